#include "XmlDocumentInputSource.h"

#include "XmlDecompressInputStream.h"
#include "XmlUTF8CheckInputStream.h"

#include <xercesc/util/PlatformUtils.hpp>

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
    m_Fault->clear();
    std::unique_ptr<xercesc::BinInputStream> stream(m_Inner->makeStream());
    if (!stream)
        return nullptr;
    if (m_Decompress)
        stream.reset(new XmlDecompressInputStream(stream.release(), m_Fault));
    return new XmlUTF8CheckInputStream(stream.release(), m_Fault);
}
