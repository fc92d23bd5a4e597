#ifndef XMLNODES_XMLZIPINPUTSOURCE_H
#define XMLNODES_XMLZIPINPUTSOURCE_H

#include "String.h"

#include <xercesc/sax/InputSource.hpp>

// A Xerces input source whose document is the first entry of a ZIP archive.
class XmlZipInputSource : public xercesc::InputSource
{
public:
    // Copies the archive's path; nothing is opened until makeStream.
    explicit XmlZipInputSource(String const& i_Path);
    ~XmlZipInputSource() override;
    XmlZipInputSource(XmlZipInputSource const&) = delete;
    XmlZipInputSource& operator=(XmlZipInputSource const&) = delete;

    // A new XmlZipInputStream over the archive's first entry, owned by the caller;
    // null when the archive cannot be read, has no entries or the first cannot
    // be opened. The archive itself is closed again before this returns.
    xercesc::BinInputStream* makeStream() const override;

private:
    String m_Path;
};

#endif
