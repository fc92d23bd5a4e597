#ifndef XMLNODES_SAXPARSER_H
#define XMLNODES_SAXPARSER_H

#include "SAXHandler.h"

#include "String.h"

// An abstract parser with public settings; set them before process().
class SAXParser
{
public:
    virtual ~SAXParser() = default;
    SAXParser(SAXParser const&) = delete;
    SAXParser& operator=(SAXParser const&) = delete;

    // One whole parse of the document named by i_Path (a file, a ZIP archive,
    // or "|command"), all events to m_Handler. i_Callback may be null; it is
    // asked between parse steps and returns true to stop. Returns 0, -1003,
    // -1004, -1005, -1010 (stopped), -1011 (no input source) or -1012
    // (the document cannot be decoded).
    virtual int process(String const& i_Path, bool (*i_Callback)()) = 0;

    SAXHandler& m_Handler;                       // receives all events; not owned
    int m_ValidationScheme = 0;                  // 0 never (no external DTD), 1 always, 2 auto
    bool m_DoNamespaces = false;                 // Xerces setDoNamespaces
    bool m_DoSchema = false;                     // Xerces setDoSchema
    bool m_ValidationSchemaFullChecking = false; // Xerces setValidationSchemaFullChecking
    int m_ErrorCount = 0;                        // error count of the last completed parse
    String m_ExternalNoNamespaceSchemaLocation;  // set on Xerces when not empty
    String m_ExternalSchemaLocation;             // "NS URI ..."; set on Xerces when not empty
    int m_ExternalAccess = 0;                 // 0 what Xerces loads, 1 local files only, 2 nothing
    unsigned long m_EntityExpansionLimit = 0; // entity expansions a document may make; 0 no limit
    unsigned long m_MaxDepth = 0;             // deepest element nesting allowed; 0 no limit
    String m_Catalogs;                        // XML Catalog files, blank-separated; empty none
    unsigned long m_FetchTimeoutMs = 30000;   // network time of one parse, all fetches together

protected:
    explicit SAXParser(SAXHandler& i_Handler) : m_Handler(i_Handler) {}
};

#endif
