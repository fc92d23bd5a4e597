#ifndef XMLNODES_XMLDOCUMENTINPUTSOURCE_H
#define XMLNODES_XMLDOCUMENTINPUTSOURCE_H

#include "StreamFault.h"

#include <xercesc/sax/InputSource.hpp>

#include <memory>

// The document's input source as the parse driver hands it to Xerces: the
// stream of another source, decompressed when it is gzip, bzip2, xz or zstd
// (unless told not to: a ZIP entry is read as it is), then checked as UTF-8
// where the document is UTF-8. What stopped the stream early is kept for the
// driver to report.
class XmlDocumentInputSource : public xercesc::InputSource
{
public:
    // Takes over i_Inner (never null) and takes its system and public ids.
    XmlDocumentInputSource(std::unique_ptr<xercesc::InputSource> i_Inner, bool i_Decompress);
    ~XmlDocumentInputSource() override;
    XmlDocumentInputSource(XmlDocumentInputSource const&) = delete;
    XmlDocumentInputSource& operator=(XmlDocumentInputSource const&) = delete;

    // A new stream on the inner source's stream, owned by the caller; null
    // when the inner source gives none. Clears the fault.
    xercesc::BinInputStream* makeStream() const override;

    // The source wrapped.
    xercesc::InputSource const& inner() const { return *m_Inner; }
    // Why the stream made last ended early; its message is empty when it did not.
    StreamFault& fault() const { return *m_Fault; }
    // Notes i_Message as the fault of the streams made next once their bytes
    // end, as a decompressed stream cut short notes its own: the bytes are
    // what an earlier reading of a faulty stream gave. Empty: none.
    void faultAtEnd(String const& i_Message) { m_FaultAtEnd = i_Message; }

private:
    std::unique_ptr<xercesc::InputSource> m_Inner;
    bool m_Decompress;
    std::shared_ptr<StreamFault> m_Fault;
    String m_FaultAtEnd;
};

#endif
