#ifndef XMLNODES_XMLZIPINPUTSOURCE_H
#define XMLNODES_XMLZIPINPUTSOURCE_H

#include "String.h"

#include <xercesc/sax/InputSource.hpp>

#include <memory>
#include <string>

class InputStream;

// A Xerces input source whose document is one entry of a ZIP archive: the
// named one, or the first when no name is given.
class XmlZipInputSource : public xercesc::InputSource
{
public:
    // Copies the archive's path and the entry's name (empty: the first
    // entry); nothing is opened until makeStream. The system id is the
    // archive's whole path, the base of the document's relative references.
    explicit XmlZipInputSource(String const& i_Path, String const& i_Entry = String());
    // Opens the entry now and keeps it for the next makeStream. False when
    // the archive gives no document, with a message in o_Problem that names
    // the archive and the cause (no entries, no entry of that name with the
    // first names it has, a directory, an entry libzip cannot open).
    bool prepare(String& o_Problem);
    // The message, worded as prepare's, for a file at i_Path that starts as
    // an archive but that libzip refuses with i_Error (ZipFile::isValid).
    static String refusedArchive(String const& i_Path, int i_Error);
    ~XmlZipInputSource() override;
    XmlZipInputSource(XmlZipInputSource const&) = delete;
    XmlZipInputSource& operator=(XmlZipInputSource const&) = delete;

    // A new XmlZipInputStream over the entry, owned by the caller; null when
    // the archive cannot be read or the entry is missing or cannot be opened.
    // Its first 64 KiB are read already: throws XMLPlatformUtilsException
    // (File_CouldNotReadFromFile) when they are corrupt. The archive itself
    // is closed again before this returns.
    xercesc::BinInputStream* makeStream() const override;

private:
    InputStream* openEntry(std::string& o_Problem) const;

    String m_Path;
    String m_Entry;
    // Opened by prepare and handed over by the next makeStream, which is const
    // in Xerces' interface.
    mutable std::unique_ptr<InputStream> m_Prepared;
};

#endif
