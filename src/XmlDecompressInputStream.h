#ifndef XMLNODES_XMLDECOMPRESSINPUTSTREAM_H
#define XMLNODES_XMLDECOMPRESSINPUTSTREAM_H

#include "StreamFault.h"

#include <xercesc/util/BinInputStream.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

// A byte stream that decompresses another as it is read, when that one
// begins with the magic bytes of gzip, bzip2, xz or zstd; any other stream
// passes unchanged. Concatenated streams of one format are read one after the
// other, as their own tools do. Memory stays bounded: one input block and the
// decompressor's own state. A stream that cannot be decompressed ends after
// the bytes decompressed before the fault, which it names with the format and
// the library's reason ("corrupt gzip stream: invalid block type"); so does one
// that needs more than is allowed (an xz stream more than 256 MiB of memory).
class XmlDecompressInputStream : public xercesc::BinInputStream
{
public:
    // Takes over i_Source (never null); i_Fault (not null) learns why the
    // stream ended early.
    XmlDecompressInputStream(xercesc::BinInputStream* i_Source,
                             std::shared_ptr<StreamFault> i_Fault);
    // Releases the decompressor and the source stream.
    ~XmlDecompressInputStream() override;
    XmlDecompressInputStream(XmlDecompressInputStream const&) = delete;
    XmlDecompressInputStream& operator=(XmlDecompressInputStream const&) = delete;

    // Bytes delivered so far (decompressed).
    XMLFilePos curPos() const override;
    // Reads up to maxToRead bytes, 0 at the end or after a fault; passes on
    // what the source throws. Throws std::bad_alloc when no decompressor can be made.
    XMLSize_t readBytes(XMLByte* toFill, XMLSize_t maxToRead) override;
    // The source's content type.
    XMLCh const* getContentType() const override;

    // Hands the source stream to the caller, who then owns it; this stream
    // reads nothing more.
    xercesc::BinInputStream* releaseSource();
    // Whether it decompresses: known once the first bytes are read, false before.
    bool decompresses() const { return m_Decoder != nullptr; }

    // Whether i_Bytes, a document's first i_Size bytes, begin a stream that
    // this stream would decompress (gzip, bzip2, xz or zstd).
    static bool isCompressed(XMLByte const* i_Bytes, std::size_t i_Size);

    class Decoder;

private:
    // Reads the first bytes and chooses the decoder by them.
    void sniff();
    // Refills the input block from the source; false at its end.
    bool refill();
    // Ends the stream with the fault "corrupt FORMAT stream: REASON", or
    // "cannot decompress the FORMAT stream: REASON" when it is no corruption.
    void fail(char const* i_Reason, bool i_Corrupt);

    std::unique_ptr<xercesc::BinInputStream> m_Source;
    std::shared_ptr<StreamFault> m_Fault;
    std::unique_ptr<Decoder> m_Decoder; // null: the bytes pass unchanged
    std::unique_ptr<XMLByte[]> m_Input;
    std::size_t m_Next;      // the first byte of m_Input not yet used
    std::size_t m_Available; // the end of the bytes in m_Input
    bool m_Sniffed;
    bool m_SourceEnded;
    bool m_StreamEnded; // the decoder has finished a stream; another may follow
    bool m_Ended;
    std::uint64_t m_Position;
};

#endif
