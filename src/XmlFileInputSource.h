#ifndef XMLNODES_XMLFILEINPUTSOURCE_H
#define XMLNODES_XMLFILEINPUTSOURCE_H

#include "String.h"
#include "XmlDescriptorInputStream.h"

#include <xercesc/framework/LocalFileInputSource.hpp>

#include <memory>

// A local file as a Xerces input source, for the document and for the DTDs,
// entities and schemas it names. Its stream is opened close-on-exec (Xerces'
// own file stream stays open across exec), so commands started meanwhile do
// not inherit it. A directory gets no stream: Xerces then reports that it
// cannot open it, as for a missing file (given the directory's stream, its
// reader fails inside its own constructor and leaks); the document's source
// keeps the system's reason for the driver. A file that a document names
// gets a stream only when it is a regular file, opened without blocking.
class XmlFileInputSource : public xercesc::LocalFileInputSource
{
public:
    // The file at i_Path, whose bytes are opened as they are; i_XercesPath
    // is the same path as Xerces' system id. i_Named: a file that a document
    // names, not the document itself.
    XmlFileInputSource(String const& i_Path, XMLCh const* i_XercesPath, bool i_Named = false);
    // The document at i_Path as above, its system id i_XercesPath woven onto
    // i_Base as Xerces weaves paths; an empty i_Base keeps i_XercesPath as
    // it is, for a relative path where the current directory is unknown.
    XmlFileInputSource(XMLCh const* i_Base, String const& i_Path, XMLCh const* i_XercesPath);
    // A file that a document names, i_Path, alone or relative to i_Base.
    // Throws what LocalFileInputSource throws for a bad path.
    explicit XmlFileInputSource(XMLCh const* i_Path);
    XmlFileInputSource(XMLCh const* i_Base, XMLCh const* i_Path);
    XmlFileInputSource(XmlFileInputSource const&) = delete;
    XmlFileInputSource& operator=(XmlFileInputSource const&) = delete;

    // Opens a named file ahead of its first stream: the reason it may not be
    // read ("it is a FIFO", "it is on the kernel's proc file system"; a
    // static text), else null, also when it cannot be opened, which the
    // stream's absence reports.
    char const* openNamed();
    // A new stream on the file, owned by the caller; null when it is a
    // directory, a named file that may not be read, or cannot be opened.
    xercesc::BinInputStream* makeStream() const override;
    // Why the document's last makeStream gave no stream, in the system's
    // words ("cannot open: Is a directory"); empty when it gave one, and for
    // a named file.
    String const& openProblem() const { return m_OpenProblem; }

private:
    String m_Path; // the bytes given to open()
    bool m_Named;
    mutable std::unique_ptr<XmlDescriptorInputStream>
        m_Opened;                 // by openNamed, for the first stream
    mutable String m_OpenProblem; // written by makeStream, which is const
};

#endif
