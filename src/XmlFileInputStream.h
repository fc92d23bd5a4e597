#ifndef XMLNODES_XMLFILEINPUTSTREAM_H
#define XMLNODES_XMLFILEINPUTSTREAM_H

#include <xercesc/util/BinInputStream.hpp>

#include <cstdint>

// A local file as a Xerces byte stream. The file is opened close-on-exec, so
// that commands started while it is read (by this library or by the
// application) do not inherit it. A file that a document names may only be a
// regular file with contents of its own: a FIFO would block the parse, a
// device or a socket gives what its other end sends, and the kernel's
// pseudo-files (/proc, /sys) disclose the state of the machine and process.
class XmlFileInputStream : public xercesc::BinInputStream
{
public:
    // A new stream on the file at i_Path (bytes as they are), owned by the
    // caller; null when the file cannot be opened, with errno saying why.
    static XmlFileInputStream* open(char const* i_Path);
    // The same for a file that a document names, opened without blocking;
    // also null when it may not be read, with the reason in o_Refusal ("it
    // is a FIFO", "it is on the kernel's proc file system"; a static text),
    // which is null when the file cannot be opened.
    static XmlFileInputStream* openRegular(char const* i_Path, char const*& o_Refusal);
    // Closes the file.
    ~XmlFileInputStream() override;
    XmlFileInputStream(XmlFileInputStream const&) = delete;
    XmlFileInputStream& operator=(XmlFileInputStream const&) = delete;

    // Bytes delivered so far.
    XMLFilePos curPos() const override;
    // Reads up to maxToRead bytes, 0 at the end; a read interrupted by a signal
    // is resumed. Throws XMLPlatformUtilsException (File_CouldNotReadFromFile)
    // when reading fails.
    XMLSize_t readBytes(XMLByte* toFill, XMLSize_t maxToRead) override;
    // Null: a file carries no content type.
    XMLCh const* getContentType() const override;

private:
    explicit XmlFileInputStream(int i_Descriptor);
    // A new stream on the open i_Descriptor, which it closes; null when
    // i_Descriptor is negative.
    static XmlFileInputStream* adopt(int i_Descriptor);

    int m_Descriptor;
    std::uint64_t m_Position;
};

#endif
