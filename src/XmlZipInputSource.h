#ifndef XMLNODES_XMLZIPINPUTSOURCE_H
#define XMLNODES_XMLZIPINPUTSOURCE_H

#include "String.h"

#include <xercesc/sax/InputSource.hpp>

#include <memory>
#include <string>

class InputStream;

// A Xerces input source whose document is the first entry of a ZIP archive.
class XmlZipInputSource : public xercesc::InputSource
{
public:
    // Copies the archive's path; nothing is opened until makeStream.
    explicit XmlZipInputSource(String const& i_Path);
    // Opens the first entry now and keeps it for the next makeStream. False
    // when the archive gives no document, with a message in o_Problem that
    // names the archive and the cause (no entries, a directory, an entry
    // libzip cannot open).
    bool prepare(String& o_Problem);
    ~XmlZipInputSource() override;
    XmlZipInputSource(XmlZipInputSource const&) = delete;
    XmlZipInputSource& operator=(XmlZipInputSource const&) = delete;

    // A new XmlZipInputStream over the archive's first entry, owned by the caller;
    // null when the archive cannot be read, has no entries or the first cannot
    // be opened. The archive itself is closed again before this returns.
    xercesc::BinInputStream* makeStream() const override;

private:
    InputStream* openFirstEntry(std::string& o_Problem) const;

    String m_Path;
    // Opened by prepare and handed over by the next makeStream, which is const
    // in Xerces' interface.
    mutable std::unique_ptr<InputStream> m_Prepared;
};

#endif
