#ifndef XMLNODES_TEXTNODE_H
#define XMLNODES_TEXTNODE_H

#include "Node.h"
#include "XmlNodesExport.h"

// A piece of character data; the text stands where an element keeps its name.
class XMLNODES_API TextNode : public Node
{
public:
    // Makes its own empty attribute set.
    TextNode(String const& i_Text, unsigned long i_Line, unsigned long i_Column, long i_SequenceNo);
    // The same, taking the text's characters instead of copying them.
    TextNode(String&& io_Text, unsigned long i_Line, unsigned long i_Column, long i_SequenceNo);
    ~TextNode() override;

    // TYPE_TEXT.
    int getType() const override;
    // A new text node with the same text, sequence number 0 and no children.
    Node* clone() const override;
    // Writes the escaped text alone; ignores i_Indent. Returns 0.
    int toXML(std::ostream& o_Out, int i_Indent) const override;
    using Node::toXML;
};

#endif
