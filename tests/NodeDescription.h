#ifndef XMLNODES_TESTS_NODEDESCRIPTION_H
#define XMLNODES_TESTS_NODEDESCRIPTION_H

#include "Attributes.h"
#include "Node.h"

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

// A node's name, position and sequence number and its attributes with
// theirs, on a line after i_Mark: what two parses must agree on beyond what
// toXML writes.
inline void describeNode(Node const& i_Node, char const* i_Mark, std::ostream& o_Out)
{
    o_Out << i_Mark << static_cast<char const*>(i_Node.getName()) << " @" << i_Node.getLine() << ":"
          << i_Node.getColumn() << " #" << i_Node.getSequenceNo();
    if (Attributes const* attributes = i_Node.findAttributes())
        for (int i = 0; i < attributes->m_Keys.m_NoOfEntries; ++i)
        {
            String key, value, number;
            attributes->getEntry(i, key, value, number);
            o_Out << " " << static_cast<char const*>(key) << "=" << static_cast<char const*>(value)
                  << "#" << static_cast<char const*>(number);
        }
    o_Out << "\n";
}

// describeNode() for i_Node and every node below it, in document order;
// elements marked "<", texts '"'.
inline void describeSubtree(Node const& i_Node, std::ostream& o_Out)
{
    describeNode(i_Node, i_Node.getType() == 0 ? "<" : "\"", o_Out);
    for (Node const* child : i_Node.getChildren())
        describeSubtree(*child, o_Out);
}

// A record as toXML writes it, then the ancestors it stands under ("^") and
// describeSubtree() of the record.
inline std::string describeRecord(Node const& i_Record, std::vector<Node const*> const& i_Ancestors)
{
    std::ostringstream out;
    i_Record.toXML(out, 0);
    out << "\n";
    for (Node const* ancestor : i_Ancestors)
        describeNode(*ancestor, "^", out);
    describeSubtree(i_Record, out);
    return out.str();
}

#endif
