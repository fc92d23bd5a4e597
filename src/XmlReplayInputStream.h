#ifndef XMLNODES_XMLREPLAYINPUTSTREAM_H
#define XMLNODES_XMLREPLAYINPUTSTREAM_H

#include <xercesc/util/BinInputStream.hpp>

#include <cstdint>
#include <memory>
#include <string>

// A byte stream that passes another on and keeps what it passed, so that a
// reader that gives up early can hand the stream to another from its first
// byte: a command's output cannot be asked for twice. Keeping ends for good
// once the caller says so; memory is then that of the stream read.
class XmlReplayInputStream : public xercesc::BinInputStream
{
public:
    // Takes over i_Source (never null).
    explicit XmlReplayInputStream(xercesc::BinInputStream* i_Source);
    // Releases the source stream.
    ~XmlReplayInputStream() override;
    XmlReplayInputStream(XmlReplayInputStream const&) = delete;
    XmlReplayInputStream& operator=(XmlReplayInputStream const&) = delete;

    // Bytes delivered since the start or the last rewind.
    XMLFilePos curPos() const override;
    // The kept bytes after a rewind, then the source's; passes on what the source throws.
    XMLSize_t readBytes(XMLByte* toFill, XMLSize_t maxToRead) override;
    // The source's content type.
    XMLCh const* getContentType() const override;

    // Delivers the kept bytes again from the first; keeping goes on.
    void rewind();
    // Drops the kept bytes and keeps no more.
    void stopKeeping();

private:
    std::unique_ptr<xercesc::BinInputStream> m_Source;
    std::string m_Kept;
    std::size_t m_Next = 0; // the first kept byte not delivered since the rewind
    bool m_Keeping = true;
    std::uint64_t m_Position = 0;
};

#endif
