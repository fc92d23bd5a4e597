#ifndef XMLNODES_NODESINK_H
#define XMLNODES_NODESINK_H

#include "String.h"
#include "XmlNodesExport.h"

class Node;

// Implemented by the application: receives each finished subtree and the
// diagnostics of a parse.
class XMLNODES_API NodeSink
{
public:
    // The root of a finished subtree at the skip depth, with a null parent;
    // the sink owns it and its subtree from this call on.
    virtual void onNode(Node* i_Node) = 0;
    // A warning of the parse, with its text and line.
    virtual void onWarning(String const& i_Message, int i_Line) = 0;
    // An error of the parse.
    virtual void onError(String const& i_Message, int i_Line) = 0;
    // A fatal error of the parse, or an inconsistent depth at the end (line 0).
    virtual void onFatalError(String const& i_Message, int i_Line) = 0;
    virtual ~NodeSink() = default;
};

#endif
