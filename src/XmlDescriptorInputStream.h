#ifndef XMLNODES_XMLDESCRIPTORINPUTSTREAM_H
#define XMLNODES_XMLDESCRIPTORINPUTSTREAM_H

#include "XmlNodesExport.h"

#include <xercesc/util/BinInputStream.hpp>

#include <cstdint>

// An open file descriptor, a local file or the read end of a pipe, as a
// Xerces byte stream. Descriptors it opens are close-on-exec, so that
// commands started while it is read (by this library or by the application)
// do not inherit them. Signals and a descriptor that is not ready yet only
// make a read wait longer.
class XMLNODES_API XmlDescriptorInputStream : public xercesc::BinInputStream
{
public:
    // A new stream on the file at i_Path (bytes as they are), opened
    // read-only and close-on-exec with i_Flags added (O_NONBLOCK, ...);
    // owned by the caller; null when it cannot be opened, with errno saying
    // why.
    static XmlDescriptorInputStream* open(char const* i_Path, int i_Flags = 0);
    // Closes the descriptor.
    ~XmlDescriptorInputStream() override;
    XmlDescriptorInputStream(XmlDescriptorInputStream const&) = delete;
    XmlDescriptorInputStream& operator=(XmlDescriptorInputStream const&) = delete;

    // Bytes delivered since the descriptor was taken on.
    XMLFilePos curPos() const override;
    // Reads up to maxToRead bytes, 0 at the end of the input (and with no
    // descriptor). A stream that fills its reads gives fewer only at the end;
    // one that does not gives what has come (a FIFO's writer is followed as
    // it writes). A read interrupted by a signal is resumed. With a stop
    // callback, while no input comes the callback is asked at least every
    // 100 ms and after each signal; when it asks to stop, the read throws
    // ParseEnd (a stop), which ends the Xerces parse without a diagnostic. Throws
    // XMLPlatformUtilsException (File_CouldNotReadFromFile) when reading fails before the end.
    XMLSize_t readBytes(XMLByte* toFill, XMLSize_t maxToRead) override;
    // Null: neither a file nor a pipe carries a content type.
    XMLCh const* getContentType() const override;

    // The size of a regular file when it was opened; 0 for other input, whose
    // length is not known in advance.
    std::uint64_t getSize() const;
    // The descriptor read; -1 when none is open.
    int descriptor() const { return m_Descriptor; }

protected:
    // Takes over i_Descriptor (-1: none yet). i_FillReads: each read waits
    // until the buffer is full or the input ends. i_Callback (may be null) is
    // the parse's stop callback, asked while a read waits for input.
    XmlDescriptorInputStream(int i_Descriptor, bool i_FillReads, bool (*i_Callback)() = nullptr);

    // Takes over i_Descriptor in place of the one open, which must have been
    // released: the position, the end and the stop start anew.
    void adopt(int i_Descriptor) noexcept;
    // Hands the descriptor to the caller, who closes it; none is open then.
    int release() noexcept;
    // The input was read to its end.
    bool atEnd() const { return m_AtEnd; }
    // The stop callback ended a read.
    bool stopped() const { return m_Stopped; }

    // Told when the stop callback ends a read, before the read throws.
    virtual void noteStop() {}
    // Throws what a failed read throws; the stream's kind names its source.
    [[noreturn]] virtual void throwReadFailure() const;

private:
    // True once the descriptor has input to read (or failed); false when
    // the stop callback asked to stop while none came.
    bool awaitInput() const;

    int m_Descriptor;
    std::uint64_t m_Position;
    std::uint64_t m_Size;
    bool m_FillReads;
    bool m_AtEnd;
    bool m_Stopped;
    bool (*m_Callback)();
};

#endif
