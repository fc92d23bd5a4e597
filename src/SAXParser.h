#ifndef XMLNODES_SAXPARSER_H
#define XMLNODES_SAXPARSER_H

#include "ParserSettings.h"
#include "SAXHandler.h"

#include "String.h"
#include "XmlNodesExport.h"

// An abstract parser with public settings (ParserSettings); set them before process().
class XMLNODES_API SAXParser : public ParserSettings
{
public:
    virtual ~SAXParser() = default;
    SAXParser(SAXParser const&) = delete;
    SAXParser& operator=(SAXParser const&) = delete;

    // One whole parse of the document named by i_Path (a file, a ZIP archive,
    // or "|command"), all events to m_Handler. i_Callback may be null; it is
    // asked between parse steps (and while a command's output is awaited)
    // and returns true to stop. Returns 0, -1003, -1004 (also when the
    // document cannot be opened: m_OpenFailed), -1005, -1010 (stopped),
    // -1011 (no input source) or -1012 (the document cannot be decoded).
    virtual int process(String const& i_Path, bool (*i_Callback)()) = 0;

    SAXHandler& m_Handler; // receives all events; not owned
    int m_ErrorCount = 0;  // error count of the last completed parse
    // The last parse ended with -1004 because its document could not be
    // opened (a file, or an archive that gives no document); written by
    // every parse.
    bool m_OpenFailed = false;

protected:
    explicit SAXParser(SAXHandler& i_Handler) : m_Handler(i_Handler) {}
};

#endif
