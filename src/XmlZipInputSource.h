#ifndef XMLNODES_XMLZIPINPUTSOURCE_H
#define XMLNODES_XMLZIPINPUTSOURCE_H

#include "String.h"
#include "XmlNodesExport.h"

#include <xercesc/sax/InputSource.hpp>

#include <string>

class InputStream;

// A Xerces input source whose document is one entry of a ZIP archive: the
// named one, or the first when no name is given.
class XMLNODES_API XmlZipInputSource : public xercesc::InputSource
{
public:
    // Copies the archive's path and the entry's name (empty: the first
    // entry); nothing is opened until makeStream. The system id is the
    // archive's whole path, the base of the document's relative references.
    explicit XmlZipInputSource(String const& i_Path, String const& i_Entry = String());
    ~XmlZipInputSource() override;
    XmlZipInputSource(XmlZipInputSource const&) = delete;
    XmlZipInputSource& operator=(XmlZipInputSource const&) = delete;

    // A new XmlZipInputStream over the entry, owned by the caller; null when
    // the archive gives no document (libzip refuses it, no entries, no entry
    // of that name, a directory, an entry libzip cannot open), and
    // openProblem() then says why. Its first 64 KiB are read already: throws
    // XMLPlatformUtilsException (File_CouldNotReadFromFile) when they are
    // corrupt. The archive itself is closed again before this returns.
    xercesc::BinInputStream* makeStream() const override;
    // Why the last makeStream gave no stream, naming the archive and the
    // cause ("no document in ZIP archive 'a.zip': it has no entries", with
    // the first names it has for a missing entry); empty when it gave one.
    String const& openProblem() const { return m_OpenProblem; }

private:
    InputStream* openEntry(std::string& o_Problem) const;

    String m_Path;
    String m_Entry;
    mutable String m_OpenProblem; // written by makeStream, which is const in Xerces' interface
};

#endif
