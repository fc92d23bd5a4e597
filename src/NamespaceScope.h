#ifndef XMLNODES_NAMESPACESCOPE_H
#define XMLNODES_NAMESPACESCOPE_H

#include "Attributes.h"

#include "String.h"
#include "XmlNodesExport.h"

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class Node;

// The namespace bindings in force at one place of a document, made from the
// declarations (xmlns, xmlns:p) of the elements around it, level by level as
// they open and close; and what a subtree taken from there must declare to
// keep its names' meaning where it is written.
class XMLNODES_API NamespaceScope
{
public:
    // No bindings: the place outside every element.
    NamespaceScope() = default;
    // The bindings in force inside the last of i_Ancestors (root first), such
    // as NodeReader::getAncestors() during onNode: one level per ancestor.
    // Costs all their declarations; a reader's getNamespaceScope() is kept
    // up to date instead.
    explicit NamespaceScope(std::vector<Node const*> const& i_Ancestors);
    // The same bindings and levels, held on their own.
    NamespaceScope(NamespaceScope const& i_Other);
    NamespaceScope& operator=(NamespaceScope const& i_Other);
    NamespaceScope(NamespaceScope&& io_Other) = default;
    NamespaceScope& operator=(NamespaceScope&& io_Other) = default;
    ~NamespaceScope() = default;

    // Adds the declarations among i_Attributes (may be null) to the innermost
    // level; a prefix bound again takes the new binding, and xmlns="" leaves
    // no default namespace.
    void declare(Attributes const* i_Attributes);
    // Opens a level for an element that declares what i_Attributes (may be
    // null) declare; costs those declarations only.
    void enter(Attributes const* i_Attributes);
    // Closes the innermost level: its bindings go, those they hid are back.
    // Does nothing when no level is open.
    void leave();
    // The levels open.
    std::size_t getLevels() const { return m_Levels.size(); }
    // The namespace bound to i_Prefix (empty: the default) in o_Uri; false,
    // o_Uri untouched, when there is none.
    bool lookUp(String const& i_Prefix, String& o_Uri) const;
    // Appends to o_Declarations (name, URI, "0") each declaration that i_Node
    // needs, written where i_Outer is in force, so that its names, and the
    // prefixed names in its attribute values and texts (xsi:type="t:Order",
    // an XPath, a SOAP fault code), mean what they mean here: for every
    // prefix the subtree uses and does not declare itself, in the order of
    // first use, then the default namespace (an unprefixed name in a value
    // may mean it); xmlns="" where the outer default namespace must not
    // apply. Costs the subtree and the declarations it needs, not the
    // bindings in force.
    void declarationsFor(Node const& i_Node, NamespaceScope const& i_Outer,
                         Attributes& o_Declarations) const;

private:
    struct Binding
    {
        std::wstring m_Prefix;
        std::wstring m_Uri;
        Binding const* m_Hidden; // the binding of the same prefix it hides; null for none
    };

    void bind(std::wstring_view i_Prefix, wchar_t const* i_Uri);
    void unbindLast();
    // The URI bound to i_Prefix; null when none is (xmlns="" included).
    std::wstring const* find(std::wstring_view i_Prefix) const;

    // Every binding made, in order; a list, so that the views and pointers
    // into them stay valid as it grows and shrinks at its end, and an empty
    // scope allocates nothing.
    std::list<Binding> m_Made;
    // Prefix (a view into the oldest binding of it) to its innermost binding.
    std::unordered_map<std::wstring_view, Binding const*> m_Innermost;
    std::vector<std::size_t> m_Levels; // m_Made's size as each open level began
};

#endif
