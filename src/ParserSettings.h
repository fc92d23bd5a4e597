#ifndef XMLNODES_PARSERSETTINGS_H
#define XMLNODES_PARSERSETTINGS_H

#include "String.h"
#include "XmlNodesExport.h"

// The kinds of diagnostic a parse reports, as Diagnostic::m_Kind holds them;
// a sink receives them as onWarning, onError and onFatalError.
enum DiagnosticKind : int
{
    DIAGNOSTIC_WARNING = 0,
    DIAGNOSTIC_ERROR = 1,
    DIAGNOSTIC_FATAL_ERROR = 2 // the parse ends with it
};

// The settings of a parse, public, set before it starts. SAXParser and the
// readers carry them through this one base, so a reader hands all of them to
// its parser with one assignment and a new setting is declared once.
class XMLNODES_API ParserSettings
{
public:
    // The values of the integer settings below; the fields hold them as int.
    enum ValidationScheme : int
    {
        VALIDATION_NEVER = 0, // and no external DTD is loaded
        VALIDATION_ALWAYS = 1,
        VALIDATION_AUTO = 2 // when the document has a grammar
    };
    enum ExternalAccess : int
    {
        EXTERNAL_ALL = 0,   // whatever Xerces loads, the network included
        EXTERNAL_LOCAL = 1, // local files only
        EXTERNAL_NONE = 2,  // nothing outside the document
        EXTERNAL_DTD = 3    // local DTDs and schemas, no external entities
    };
    enum WhiteSpace : int
    {
        SPACE_DROP = 0,     // white-space-only text is dropped
        SPACE_PRESERVE = 1, // kept where xml:space="preserve" is in force
        SPACE_KEEP = 2      // always kept
    };
    enum Threads : int
    {
        THREADS_ALL_CORES = 0, // one per core, 16 at most
        THREADS_SINGLE = 1     // the single parse
    };
    // The value of every limit below that sets none.
    enum Limit : unsigned long
    {
        NO_LIMIT = 0
    };

    int m_ValidationScheme = VALIDATION_NEVER;       // a ValidationScheme
    bool m_DoNamespaces = false;                     // Xerces setDoNamespaces
    bool m_DoSchema = false;                         // Xerces setDoSchema
    bool m_ValidationSchemaFullChecking = false;     // Xerces setValidationSchemaFullChecking
    String m_ExternalNoNamespaceSchemaLocation;      // set on Xerces when not empty
    String m_ExternalSchemaLocation;                 // "NS URI ..."; set on Xerces when not empty
    int m_ExternalAccess = EXTERNAL_ALL;             // an ExternalAccess: what a document may read
    unsigned long m_EntityExpansionLimit = NO_LIMIT; // entity expansions a document may make
    unsigned long m_MaxDepth = NO_LIMIT;             // deepest element nesting allowed
    unsigned long m_MaxEntityDepth = NO_LIMIT;       // entity expansions open at once
    unsigned long m_MaxEntityText = NO_LIMIT;        // characters entity references may add
    String m_Catalogs;                        // XML Catalog files, blank-separated; empty none
    unsigned long m_FetchTimeoutMs = 30000;   // network time of one parse, all fetches together
    unsigned long m_FetchMaxBytes = NO_LIMIT; // bytes one fetched resource may have
    int m_WhiteSpace = SPACE_PRESERVE;        // a WhiteSpace: which white-space-only text stays
    String m_ZipEntry;              // the entry of a ZIP archive to read; empty: the first
    int m_Threads = THREADS_SINGLE; // threads reading one document, or THREADS_ALL_CORES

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
