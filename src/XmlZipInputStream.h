#ifndef XMLNODES_XMLZIPINPUTSTREAM_H
#define XMLNODES_XMLZIPINPUTSTREAM_H

#include "XmlNodesExport.h"

#include <xercesc/util/BinInputStream.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

class InputStream;

// A base-library byte stream, such as a ZIP entry's content, as a Xerces stream.
class XMLNODES_API XmlZipInputStream : public xercesc::BinInputStream
{
public:
    // Takes over i_InputStream, which must not be null.
    explicit XmlZipInputStream(InputStream* i_InputStream);
    // Closes and deletes the base stream.
    ~XmlZipInputStream() override;
    XmlZipInputStream(XmlZipInputStream const&) = delete;
    XmlZipInputStream& operator=(XmlZipInputStream const&) = delete;

    // Bytes delivered since construction or the last reset.
    XMLFilePos curPos() const override;
    // Reads up to maxToRead bytes, 0 at the end. Throws XMLPlatformUtilsException
    // (File_CouldNotReadFromFile) when the content cannot be read, e.g. is corrupt.
    XMLSize_t readBytes(XMLByte* toFill, XMLSize_t maxToRead) override;
    // Null: an archive entry carries no content type.
    XMLCh const* getContentType() const override;

    // Reads up to i_Bytes now and keeps them for the next readBytes calls.
    // Throws as readBytes does when they cannot be read.
    void readAhead(std::size_t i_Bytes);
    // Goes back to the first byte and takes the size anew.
    void reset();
    // The size that the base stream reports.
    std::uint64_t getSize() const;

private:
    // What a failed read throws.
    [[noreturn]] static void throwReadFailure();

    std::uint64_t m_Position;
    std::uint64_t m_Size;
    InputStream* m_InputStream;
    std::unique_ptr<XMLByte[]> m_Ahead; // bytes read ahead, not yet delivered
    std::size_t m_AheadNext = 0;
    std::size_t m_AheadEnd = 0;
};

#endif
