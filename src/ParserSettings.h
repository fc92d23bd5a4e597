#ifndef XMLNODES_PARSERSETTINGS_H
#define XMLNODES_PARSERSETTINGS_H

#include "String.h"
#include "XmlNodesExport.h"

// The settings of a parse, public, set before it starts. SAXParser and the
// readers carry them through this one base, so a reader hands all of them to
// its parser with one assignment and a new setting is declared once.
class XMLNODES_API ParserSettings
{
public:
    int m_ValidationScheme = 0;                  // 0 never (no external DTD), 1 always, 2 auto
    bool m_DoNamespaces = false;                 // Xerces setDoNamespaces
    bool m_DoSchema = false;                     // Xerces setDoSchema
    bool m_ValidationSchemaFullChecking = false; // Xerces setValidationSchemaFullChecking
    String m_ExternalNoNamespaceSchemaLocation;  // set on Xerces when not empty
    String m_ExternalSchemaLocation;             // "NS URI ..."; set on Xerces when not empty
    int m_ExternalAccess = 0;                 // 0 what Xerces loads, 1 local files only, 2 nothing,
                                              // 3 local DTDs and schemas, no external entities
    unsigned long m_EntityExpansionLimit = 0; // entity expansions a document may make; 0 no limit
    unsigned long m_MaxDepth = 0;             // deepest element nesting allowed; 0 no limit
    unsigned long m_MaxEntityDepth = 0;       // entity expansions open at once; 0 no limit
    unsigned long m_MaxEntityText = 0;        // characters entity references may add; 0 no limit
    String m_Catalogs;                        // XML Catalog files, blank-separated; empty none
    unsigned long m_FetchTimeoutMs = 30000;   // network time of one parse, all fetches together
    unsigned long m_FetchMaxBytes = 0;        // bytes one fetched resource may have; 0 any
    int m_WhiteSpace = 1; // white-space-only text: 0 drop, 1 keep under xml:space, 2 keep
    String m_ZipEntry;    // the entry of a ZIP archive to read; empty: the first
    int m_Threads = 1;    // threads reading one document: 1 one parse, 0 the cores (16 at most)

    // Gives o_Target every setting of this one.
    void copySettingsTo(ParserSettings& o_Target) const { o_Target = *this; }
};

#endif
