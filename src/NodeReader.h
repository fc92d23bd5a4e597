#ifndef XMLNODES_NODEREADER_H
#define XMLNODES_NODEREADER_H

#include "NodeSink.h"

#include "String.h"

// Reads a document into node trees in one call: the subtrees at the skip depth
// and all diagnostics go to the sink. Set the public settings before process().
class NodeReader
{
public:
    explicit NodeReader(NodeSink& i_Sink);
    virtual ~NodeReader();
    NodeReader(NodeReader const&) = delete;
    NodeReader& operator=(NodeReader const&) = delete;

    // Parses the document named by i_Path (a file, a ZIP archive or "|command")
    // and hands every subtree whose root stands at depth i_SkipDepth to the
    // sink. Returns the parser's result code (0, -1003, -1004, -1005, -1010,
    // -1011, -1012).
    int process(String const& i_Path, int i_SkipDepth);

    NodeSink& m_Sink;
    int m_ValidationScheme = 0; // 0 never, 1 always, 2 auto
    bool m_DoNamespaces = false;
    bool m_DoSchema = false;
    bool m_ValidationSchemaFullChecking = false;
    int m_ErrorCount = 0; // error count of the last process() call
    String m_ExternalNoNamespaceSchemaLocation;
    String m_ExternalSchemaLocation;
    int m_ExternalAccess = 0; // 0 what Xerces loads, 1 local files only, 2 nothing external
    unsigned long m_EntityExpansionLimit = 0; // 0: no limit
    unsigned long m_MaxDepth = 0;             // 0: no limit
    String m_Catalogs;                        // XML Catalog files, blank-separated
    unsigned long m_FetchTimeoutMs = 30000;   // network time of one parse
    bool (*m_Callback)() = nullptr;           // stop callback; true stops the parse
};

#endif
