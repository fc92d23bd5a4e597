#ifndef XMLNODES_PYTHON_ELEMENT_H
#define XMLNODES_PYTHON_ELEMENT_H

#include <xmlnodes/xmlnodes.h>

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

// One record as the reader handed it over, with the namespace bindings in
// force where it stood; shared by every Element that shows a part of it, so
// that a child outlives neither its record nor the bindings its names need.
struct RecordTree
{
    RecordTree(std::unique_ptr<Node> i_Root, NamespaceScope const& i_Scope, bool i_Namespaces)
        : m_Root(std::move(i_Root)), m_Scope(i_Scope), m_Namespaces(i_Namespaces)
    {
    }

    std::unique_ptr<Node> m_Root;
    NamespaceScope m_Scope;
    bool m_Namespaces; // names are shown as {uri}local and declarations left out of attrib
    // The Python object of each node that has one, borrowed: a node is shown
    // by one object at a time, so that "is" holds as with ElementTree, whose
    // path language compares elements so. The root's apart: most loops show
    // no other node, and then a record costs no table.
    mutable PyObject* m_RootShown = nullptr;
    mutable std::unordered_map<Node const*, PyObject*> m_Shown;

    // Where the object of i_Node is noted (null: none yet).
    PyObject*& shownOf(Node const* i_Node) const
    {
        return i_Node == m_Root.get() ? m_RootShown : m_Shown[i_Node];
    }
    void forget(Node const* i_Node) const
    {
        if (i_Node == m_Root.get())
            m_RootShown = nullptr;
        else
            m_Shown.erase(i_Node);
    }
};

// An element of a record, shown through ElementTree's read-only interface.
// Reads the record's tree in place: nothing is converted before it is asked
// for, so a loop that reads one attribute of each record pays for that one.
class Element
{
public:
    // The one Python object that shows i_Node of i_Tree, made when there is none.
    static pybind11::object show(std::shared_ptr<RecordTree const> const& i_Tree,
                                 Node const* i_Node);
    Element(Element&& io_Other) noexcept
        : m_Tree(std::move(io_Other.m_Tree)), m_Node(io_Other.m_Node),
          m_Shown(std::exchange(io_Other.m_Shown, false))
    {
    }
    Element(Element const&) = delete;
    Element& operator=(Element const&) = delete;
    // Ends the node's entry among the shown ones.
    ~Element();

    // The name, {uri}local when namespaces are on.
    pybind11::str tag() const { return tagOf(m_Node); }
    // A new dict of the attributes, namespace declarations left out when namespaces are on.
    pybind11::dict attrib() const { return attribOf(m_Node); }
    // The text before the first child element; None when there is none.
    pybind11::object text() const;
    // The text after this element up to its next sibling element; None when there is none.
    pybind11::object tail() const;
    // The number of child elements.
    std::size_t length() const;
    // The child elements in order.
    pybind11::list children() const;
    // The child element at i_Index (negative from the end); IndexError beyond.
    pybind11::object child(long i_Index) const;
    // The value of the attribute i_Key, or i_Default.
    pybind11::object get(pybind11::handle i_Key, pybind11::object i_Default) const;
    pybind11::list keys() const;
    pybind11::list items() const;
    // ElementTree's find, findall, iterfind and findtext on i_Self, which
    // shows this element. A child's name alone ("title", "{uri}title")
    // is looked up here; any other path in ElementTree's path language.
    pybind11::object find(pybind11::object i_Self, pybind11::object i_Path,
                          pybind11::object i_Namespaces) const;
    pybind11::object findall(pybind11::object i_Self, pybind11::object i_Path,
                             pybind11::object i_Namespaces) const;
    pybind11::object iterfind(pybind11::object i_Self, pybind11::object i_Path,
                              pybind11::object i_Namespaces) const;
    pybind11::object findtext(pybind11::object i_Self, pybind11::object i_Path,
                              pybind11::object i_Default, pybind11::object i_Namespaces) const;
    // This element and its descendants in document order, those named i_Tag
    // when it is not None or "*".
    pybind11::list iter(pybind11::object i_Tag) const;
    // Every text of the subtree in document order (this element's tail not among them).
    pybind11::list itertext() const;
    // A copy as an xml.etree.ElementTree.Element, texts and tails included.
    pybind11::object toEtree() const;
    // The subtree as our writer writes it (i_Layout "pretty", "indent" or
    // "none"), with the namespace declarations it needs on its root.
    pybind11::bytes toString(std::string const& i_Layout) const;

    unsigned long line() const { return m_Node->getLine(); }
    unsigned long column() const { return m_Node->getColumn(); }
    long sequence() const { return m_Node->getSequenceNo(); }
    bool operator==(Element const& i_Other) const { return m_Node == i_Other.m_Node; }
    std::size_t hash() const { return std::hash<Node const*>()(m_Node); }

private:
    // The first child element named i_Tag; null for none.
    Node const* findChild(std::wstring const& i_Tag) const;
    pybind11::list findChildren(std::wstring const& i_Tag) const;
    // Whether i_Name, an element's name, is i_Tag as ElementTree writes it.
    bool named(Node const* i_Node, std::wstring const& i_Tag) const;
    pybind11::str tagOf(Node const* i_Node) const;
    pybind11::dict attribOf(Node const* i_Node) const;
    // The name as ElementTree writes it: {uri}local for a name in a namespace.
    std::wstring qualified(Node const* i_Node, String const& i_Name, bool i_Attribute) const;
    // The namespace of i_Prefix at i_Node: its own and its record ancestors'
    // declarations first, then those in force around the record.
    bool namespaceOf(Node const* i_Node, std::wstring const& i_Prefix, std::wstring& o_Uri) const;
    pybind11::object make(Node const* i_Node) const { return show(m_Tree, i_Node); }
    Element(std::shared_ptr<RecordTree const> i_Tree, Node const* i_Node)
        : m_Tree(std::move(i_Tree)), m_Node(i_Node)
    {
    }

    std::shared_ptr<RecordTree const> m_Tree;
    Node const* m_Node;
    bool m_Shown = false; // this object is the node's entry in m_Tree->m_Shown
};

#endif
