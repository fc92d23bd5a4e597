#ifndef XMLNODES_TESTS_NAMESPACEDECLARATIONS_H
#define XMLNODES_TESTS_NAMESPACEDECLARATIONS_H

#include "Attributes.h"
#include "NamespaceScope.h"
#include "Node.h"

#include "String.h"

#include <string>

// The declarations i_Scope gives i_Node for a place where i_Outer is in
// force, as "NAME=URI " each, in order.
inline std::string neededDeclarations(NamespaceScope const& i_Scope, Node const& i_Node,
                                      NamespaceScope const& i_Outer = NamespaceScope())
{
    Attributes declarations(1);
    i_Scope.declarationsFor(i_Node, i_Outer, declarations);
    std::string line;
    String key;
    String value;
    for (int i = 0; i < declarations.m_Keys.m_NoOfEntries; ++i)
    {
        declarations.getEntry(i, key, value);
        line += std::string(static_cast<char const*>(key)) + "=" + static_cast<char const*>(value) +
                " ";
    }
    return line;
}

#endif
