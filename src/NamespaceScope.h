#ifndef XMLNODES_NAMESPACESCOPE_H
#define XMLNODES_NAMESPACESCOPE_H

#include "Attributes.h"

#include "String.h"

#include <map>
#include <string>
#include <vector>

class Node;

// The namespace bindings in force at one place of a document, made from the
// declarations (xmlns, xmlns:p) of the elements around it; and what a
// subtree taken from there must declare to keep its names' meaning where it
// is written.
class NamespaceScope
{
public:
    // No bindings: the place outside every element.
    NamespaceScope() = default;
    // The bindings in force inside the last of i_Ancestors (root first), such
    // as NodeReader::getAncestors() during onNode.
    explicit NamespaceScope(std::vector<Node const*> const& i_Ancestors);

    // Adds the declarations among i_Attributes (may be null); a prefix bound
    // again takes the new binding, and xmlns="" leaves no default namespace.
    void declare(Attributes const* i_Attributes);
    // The namespace bound to i_Prefix (empty: the default) in o_Uri; false,
    // o_Uri untouched, when there is none.
    bool lookUp(String const& i_Prefix, String& o_Uri) const;
    // Appends to o_Declarations (name, URI, "0") each declaration that i_Node
    // needs, written where i_Outer is in force, so that its element and
    // attribute names mean what they mean here: for every prefix it uses and
    // does not declare itself, in the order of first use; xmlns="" where the
    // outer default namespace must not apply.
    void declarationsFor(Node const& i_Node, NamespaceScope const& i_Outer,
                         Attributes& o_Declarations) const;

private:
    std::map<std::wstring, std::wstring> m_Bindings; // prefix ("" the default) to URI
};

#endif
