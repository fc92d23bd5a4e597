/*
 * Builds, copies and writes text nodes, whose characters sit unescaped in the inherited m_Name
 * until output.
 */
#include "TextNode.h"

#include "UTF8XMLEncoding.h"

#include <utility>

TextNode::TextNode(String const& i_Text, unsigned long i_Line, unsigned long i_Column,
                   long i_SequenceNo)
    : Node(i_Text, notMadeYet(), i_Line, i_Column, i_SequenceNo)
{
}

TextNode::TextNode(String&& io_Text, unsigned long i_Line, unsigned long i_Column,
                   long i_SequenceNo)
    : Node(String(), notMadeYet(), i_Line, i_Column, i_SequenceNo)
{
    // The base was built with an empty name; the text moves in only here.
    m_Name = std::move(io_Text);
}

TextNode::~TextNode() = default;

int TextNode::getType() const
{
    return TYPE_TEXT;
}

Node* TextNode::clone() const
{
    // m_Name is an lvalue, so the copying constructor runs and this node keeps its text.
    return new TextNode(m_Name, m_Line, m_Column, 0);
}

int TextNode::toXML(std::ostream& o_Out, int) const
{
    // In slices: a text too long to escape as a whole is still written whole.
    UTF8XMLEncoding::writeEscaped(o_Out, m_Name.getChars(),
                                  static_cast<std::size_t>(m_Name.length()));
    // Also 0 after a failed write: only the stream's state tells.
    return 0;
}
