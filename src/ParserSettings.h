#ifndef XMLNODES_PARSERSETTINGS_H
#define XMLNODES_PARSERSETTINGS_H

#include "String.h"

// The settings of a parse, public, set before it starts. SAXParser and the
// readers carry them through this one base, so a reader hands all of them to
// its parser with one assignment and a new setting is declared once.
class ParserSettings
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

// Which setting refused a document: the fatal error that ends such a parse
// carries one of these (Diagnostic::m_Setting, the i_Setting of
// SAXHandler::onDiagnostic and NodeSink::onDiagnostic), so that a program
// can name the setting in its own terms; every other diagnostic carries
// XN_SETTING_NONE.
enum XmlNodesSetting : int
{
    XN_SETTING_NONE = 0,
    XN_SETTING_MAX_DEPTH = 1,             // m_MaxDepth
    XN_SETTING_MAX_ENTITY_DEPTH = 2,      // m_MaxEntityDepth
    XN_SETTING_MAX_ENTITY_TEXT = 3,       // m_MaxEntityText
    XN_SETTING_EXTERNAL_ACCESS = 4,       // m_ExternalAccess
    XN_SETTING_FETCH_MAX_BYTES = 5,       // m_FetchMaxBytes
    XN_SETTING_FETCH_TIMEOUT = 6,         // m_FetchTimeoutMs
    XN_SETTING_ENTITY_EXPANSION_LIMIT = 7 // m_EntityExpansionLimit
};

// The name of the setting i_Code names, as the library's refusals write it
// ("m_MaxDepth"; those of the expansion limit are in Xerces' words, which
// name none); empty for XN_SETTING_NONE and unknown codes.
inline char const* xmlNodesSettingName(int i_Code)
{
    switch (i_Code)
    {
    case XN_SETTING_MAX_DEPTH:
        return "m_MaxDepth";
    case XN_SETTING_MAX_ENTITY_DEPTH:
        return "m_MaxEntityDepth";
    case XN_SETTING_MAX_ENTITY_TEXT:
        return "m_MaxEntityText";
    case XN_SETTING_EXTERNAL_ACCESS:
        return "m_ExternalAccess";
    case XN_SETTING_FETCH_MAX_BYTES:
        return "m_FetchMaxBytes";
    case XN_SETTING_FETCH_TIMEOUT:
        return "m_FetchTimeoutMs";
    case XN_SETTING_ENTITY_EXPANSION_LIMIT:
        return "m_EntityExpansionLimit";
    default:
        return "";
    }
}

#endif
