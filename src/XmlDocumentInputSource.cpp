/*
 * Builds the chain of streams a document is read through: the inner source's stream, then
 * decompression if asked for, then a preset fault at the end if one is set, with the UTF-8 check
 * outermost. The layers share one fault record with the source, so it outlives the streams. Each
 * makeStream call clears that record, so a fault must be read before the next call.
 */
#include "XmlDocumentInputSource.h"

#include "XmlDecompressInputStream.h"
#include "XmlUTF8CheckInputStream.h"

#include <xercesc/util/PlatformUtils.hpp>

namespace
{

// Passes a stream on and notes a fault where it ends.
class FaultAtEndStream : public xercesc::BinInputStream
{
public:
    FaultAtEndStream(xercesc::BinInputStream* i_Source, std::shared_ptr<StreamFault> i_Fault,
                     String const& i_Message)
        : m_Source(i_Source), m_Fault(std::move(i_Fault)), m_Message(i_Message)
    {
    }
    XMLFilePos curPos() const override { return m_Source->curPos(); }
    XMLSize_t readBytes(XMLByte* toFill, XMLSize_t maxToRead) override
    {
        XMLSize_t const count = m_Source->readBytes(toFill, maxToRead);
        // A request for 0 bytes also returns 0, so only an empty answer to a real request counts
        // as the end. A message that a layer below has already noted is kept.
        if (count == 0 && maxToRead > 0 && m_Fault->m_Message.length() == 0)
            m_Fault->m_Message = m_Message;
        return count;
    }
    XMLCh const* getContentType() const override { return m_Source->getContentType(); }

private:
    std::unique_ptr<xercesc::BinInputStream> m_Source;
    std::shared_ptr<StreamFault> m_Fault;
    String m_Message;
};

} // namespace

XmlDocumentInputSource::XmlDocumentInputSource(std::unique_ptr<xercesc::InputSource> i_Inner,
                                               bool i_Decompress)
    : xercesc::InputSource(xercesc::XMLPlatformUtils::fgMemoryManager), m_Inner(std::move(i_Inner)),
      m_Decompress(i_Decompress), m_Fault(std::make_shared<StreamFault>())
{
    // Xerces names the document by them and resolves relative references against the system id.
    if (m_Inner->getSystemId() != nullptr)
        setSystemId(m_Inner->getSystemId());
    if (m_Inner->getPublicId() != nullptr)
        setPublicId(m_Inner->getPublicId());
}

XmlDocumentInputSource::~XmlDocumentInputSource() = default;

xercesc::BinInputStream* XmlDocumentInputSource::makeStream() const
{
    // Cleared before the inner source is asked, so no old message remains even when null is
    // returned.
    m_Fault->clear();
    std::unique_ptr<xercesc::BinInputStream> stream(m_Inner->makeStream());
    if (!stream)
        return nullptr;
    if (m_Decompress)
        stream.reset(new XmlDecompressInputStream(stream.release(), m_Fault));
    if (m_FaultAtEnd.length() > 0)
        stream.reset(new FaultAtEndStream(stream.release(), m_Fault, m_FaultAtEnd));
    return new XmlUTF8CheckInputStream(stream.release(), m_Fault);
}
