#ifndef XMLNODES_WRITEOPTIONS_H
#define XMLNODES_WRITEOPTIONS_H

#include "Attributes.h"
#include "XmlNodesExport.h"

// How Node::toXML lays a subtree out, and what it adds to the subtree's root.
struct XMLNODES_API WriteOptions
{
    enum Layout
    {
        // One space per level; a text first inside an element keeps its end
        // tag on the same line. The layout toXML(o_Out, i_Indent) writes.
        INDENT = 0,
        // An element whose children are all elements gets each child on a
        // line of its own, indented, empty ones included; an element with
        // any text child, or with xml:space="preserve", is written exactly
        // as it stands, with nothing added inside it. Line feeds in text are
        // written as they are.
        PRETTY = 1,
        // No white space added at all: the subtree is one line, and line
        // feeds in text and values are written as references.
        NONE = 2
    };

    // In PRETTY and NONE a text that writes no character (an empty one, or
    // one of dropped controls) counts as none, so that an element of such
    // texts alone is written empty.
    Layout m_Layout = INDENT;
    // Written on the root's start tag before its own attributes, such as the
    // namespace declarations it needs (NamespaceScope); not owned, may be null.
    Attributes const* m_RootAttributes = nullptr;
};

#endif
