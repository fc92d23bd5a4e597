#ifndef XMLNODES_NODEREADER_H
#define XMLNODES_NODEREADER_H

#include "NamespaceScope.h"
#include "NodeSink.h"
#include "ParserSettings.h"

#include "String.h"
#include "XmlNodesExport.h"

#include <vector>

class DefaultSAXHandler;
class Node;

// Reads a document into node trees in one call: the subtrees at the skip depth
// and all diagnostics go to the sink. Set the public settings (ParserSettings)
// before process(); each call hands them to a new parser.
class XMLNODES_API NodeReader : public ParserSettings
{
public:
    explicit NodeReader(NodeSink& i_Sink);
    virtual ~NodeReader();
    NodeReader(NodeReader const&) = delete;
    NodeReader& operator=(NodeReader const&) = delete;

    // Parses the document named by i_Path (a file, a ZIP archive or "|command")
    // and hands every subtree whose root stands at depth i_SkipDepth to the
    // sink. May be called again from inside the sink: the inner parse has its
    // own ancestors, scope and numbers, and the outer one's are back when it
    // returns. Returns the parser's result code (0, -1003, -1004, -1005, -1010,
    // -1011, -1012; -1004 with m_OpenFailed when the document cannot be opened).
    int process(String const& i_Path, int i_SkipDepth);
    // During the sink's onNode: the subtree's ancestors, root first, each with
    // name, attributes and position numbers but no children, owned by the
    // reader. Empty outside process() and at skip depth 0.
    std::vector<Node const*> const& getAncestors() const;
    // During the sink's onNode: the namespace bindings in force where the
    // subtree stands (those of getAncestors()), owned by the reader and kept
    // up to date as the ancestors open and close. Empty outside process().
    NamespaceScope const& getNamespaceScope() const;

    NodeSink& m_Sink;
    int m_ErrorCount = 0;           // error count of the last process() call
    bool m_OpenFailed = false;      // the last process() could not open its document
    bool (*m_Callback)() = nullptr; // stop callback; true stops the parse
    // Bytes of a piece when m_Threads reads the document in pieces.
    unsigned long long m_PieceSize = 1ull << 15;
    // Bytes after which a parse in pieces cuts a text outside the records
    // (at least m_PieceSize), so that no piece holds a long one whole.
    unsigned long long m_TextPieceSize = 1ull << 16;
    // Threads that read the document in the last process() call: 1 the single parse.
    int m_ThreadsUsed = 1;

private:
    DefaultSAXHandler const* m_Handler = nullptr; // the handler of the running process()
};

#endif
