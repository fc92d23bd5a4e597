/*
 * Shows the nodes of a parsed record to Python through ElementTree's element interface, reading
 * the library's tree in place. A text node keeps its characters in its name; child access skips
 * such nodes, and they surface through text, tail and itertext instead. The shared RecordTree
 * holds a table from node to Python object, which show fills and the destructor clears. Where the
 * tree's m_Namespaces is set, names pass through qualified and namespaceOf, which turn a prefix
 * into "{uri}local". Plain child names are matched here, while other paths go to Python's
 * ElementPath.
 */
#include "Element.h"

#include "Convert.h"

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace
{

bool isText(Node const* i_Node)
{
    return i_Node->getType() == Node::TYPE_TEXT;
}

bool startsWith(String const& i_Text, wchar_t const* i_Start, int i_Length)
{
    // The length test comes first, so that the comparison can't run past the end of a shorter
    // text.
    return i_Text.length() >= i_Length && std::wmemcmp(i_Text.getChars(), i_Start, i_Length) == 0;
}

// xmlns and xmlns:p, which ElementTree takes as declarations, not attributes.
bool isDeclaration(String const& i_Name)
{
    // The sixth character decides for longer names: "xmlns:p" is a declaration, "xmlnsp" is an
    // ordinary attribute.
    return startsWith(i_Name, L"xmlns", 5) && (i_Name.length() == 5 || i_Name.charAt(5) == L':');
}

// The texts of the run of text nodes from i_At on, joined; None when i_At
// is no text node.
py::object joinTexts(std::list<Node*>::const_iterator i_At, std::list<Node*>::const_iterator i_End)
{
    if (i_At == i_End || !isText(*i_At))
        return py::none();
    std::list<Node*>::const_iterator next = std::next(i_At);
    // A run of one node is converted directly, without the intermediate copy that joining needs.
    if (next == i_End || !isText(*next))
        return convert::toPython((*i_At)->getName());
    std::wstring joined;
    for (; i_At != i_End && isText(*i_At); ++i_At)
        joined.append((*i_At)->getName().getChars(),
                      static_cast<std::size_t>((*i_At)->getName().length()));
    return convert::toPython(joined);
}

// ElementTree's path language, which takes any element with its interface.
py::module_ const& elementPath()
{
    // Allocated once and never deleted, so no destructor drops a Python reference at exit, when
    // the interpreter may already be gone.
    static py::module_* module = new py::module_(py::module_::import("xml.etree.ElementPath"));
    return *module;
}

// A child's name alone, "title" or "{uri}title", which needs no path language.
bool isChildName(py::handle i_Path)
{
    if (!PyUnicode_Check(i_Path.ptr()))
        return false;
    std::wstring const path = convert::toWide(i_Path);
    std::size_t local = 0;
    if (!path.empty() && path[0] == L'{')
    {
        // Only what follows the brace is checked below, so a URI may contain slashes and colons:
        // for "{urn:x}title" the scan starts at the "t".
        local = path.find(L'}');
        if (local == std::wstring::npos)
            return false;
        ++local;
    }
    if (local == path.size())
        return false;
    // One of these characters means a path step, a predicate, a wildcard or a prefix. A null
    // character counts too, since wcschr also finds the terminator. So "title" passes, while
    // "a/b", "*" and "p:title" go to ElementPath.
    for (std::size_t i = local; i < path.size(); ++i)
        if (std::wcschr(L"/[]*.@()=:{}' \t\n\r\"", path[i]) != nullptr)
            return false;
    return true;
}

} // namespace

py::object Element::show(std::shared_ptr<RecordTree const> const& i_Tree, Node const* i_Node)
{
    // The table's pointer holds no reference count. If it did, the object could never die, and its
    // destructor is what takes the entry out.
    PyObject*& noted = i_Tree->shownOf(i_Node);
    if (noted != nullptr)
        return py::reinterpret_borrow<py::object>(noted);
    py::object shown;
    try
    {
        // The temporary Element is destroyed while its m_Shown is still unset, so its destructor
        // leaves the table alone. Only the instance inside the Python object is marked, after the
        // cast.
        shown = py::cast(Element(i_Tree, i_Node));
    }
    catch (...)
    {
        // Without a Python object no destructor would ever remove the entry that the lookup above
        // left for this node.
        i_Tree->forget(i_Node);
        throw;
    }
    shown.cast<Element&>().m_Shown = true;
    // Still valid: the table's entries stay where they are as others come and go.
    noted = shown.ptr();
    return shown;
}

Element::~Element()
{
    if (m_Shown)
        m_Tree->forget(m_Node);
}

py::object Element::text() const
{
    std::list<Node*> const& children = m_Node->getChildren();
    return joinTexts(children.begin(), children.end());
}

py::object Element::tail() const
{
    // A node without a parent has no siblings, hence no tail, even if text followed it in the
    // document.
    Node const* parent = m_Node->getParent();
    if (parent == nullptr)
        return py::none();
    std::list<Node*> const& siblings = parent->getChildren();
    // The list has to be searched for the node's own place, so the cost grows with the number of
    // siblings before it.
    auto at = std::find(siblings.begin(), siblings.end(), m_Node);
    if (at == siblings.end())
        return py::none();
    return joinTexts(std::next(at), siblings.end());
}

std::size_t Element::length() const
{
    std::list<Node*> const& children = m_Node->getChildren();
    return static_cast<std::size_t>(std::count_if(children.begin(), children.end(),
                                                  [](Node* i_Child) { return !isText(i_Child); }));
}

py::list Element::children() const
{
    py::list result;
    for (Node const* child : m_Node->getChildren())
        if (!isText(child))
            result.append(make(child));
    return result;
}

py::object Element::child(long i_Index) const
{
    long const count = static_cast<long>(length());
    // Negative indexes count from the end: with two child elements, -1 becomes 1 and -3 becomes
    // -1, which is refused.
    long index = i_Index < 0 ? i_Index + count : i_Index;
    if (index < 0 || index >= count)
        throw py::index_error("child index out of range");
    // The index drops only at elements, because && skips the decrement for text nodes. With
    // children text, a, text, b and index 1, a lowers it to 0 and b is returned.
    for (Node const* child : m_Node->getChildren())
        if (!isText(child) && index-- == 0)
            return make(child);
    throw py::index_error("child index out of range");
}

py::object Element::get(py::handle i_Key, py::object i_Default) const
{
    Attributes const* attributes = m_Node->findAttributes();
    // A key that isn't a str can match no attribute, so it yields the default rather than a
    // TypeError.
    if (attributes == nullptr || !PyUnicode_Check(i_Key.ptr()))
        return i_Default;
    std::wstring const key = convert::toWide(i_Key);
    if (!m_Tree->m_Namespaces)
    {
        // Names are compared as written in this mode, so prefixed names and xmlns declarations can
        // be asked for like any other attribute.
        wchar_t const* value =
            attributes->findValue(String(key.c_str(), static_cast<int>(key.size())));
        return value != nullptr ? py::object(convert::toPython(value, std::wcslen(value)))
                                : i_Default;
    }
    // A name in no namespace is looked up as written; one with a namespace
    // may have any prefix, so each row's name is qualified in turn.
    if (key.empty() || (key[0] != L'{' && key.find(L':') == std::wstring::npos))
    {
        String const name(key.c_str(), static_cast<int>(key.size()));
        wchar_t const* value = isDeclaration(name) ? nullptr : attributes->findValue(name);
        return value != nullptr ? py::object(convert::toPython(value, std::wcslen(value)))
                                : i_Default;
    }
    // A key such as "p:id" also comes this way. It matches only where the prefix is unbound, since
    // qualified then returns the name unchanged.
    int const rows = attributes->m_Keys.m_NoOfEntries;
    String name;
    String value;
    for (int row = 0; row < rows; ++row)
    {
        attributes->getEntry(row, name, value);
        if (!isDeclaration(name) && name.charAt(0) != 0 && qualified(m_Node, name, true) == key)
            return convert::toPython(value);
    }
    return i_Default;
}

py::list Element::keys() const
{
    // Taken from the dict of attribOf, so the names have the same form as there and declarations
    // are left out when namespaces are on.
    return py::list(attribOf(m_Node).attr("keys")());
}

py::list Element::items() const
{
    return py::list(attribOf(m_Node).attr("items")());
}

Node const* Element::findChild(std::wstring const& i_Tag) const
{
    for (Node const* child : m_Node->getChildren())
        if (!isText(child) && named(child, i_Tag))
            return child;
    return nullptr;
}

py::list Element::findChildren(std::wstring const& i_Tag) const
{
    py::list result;
    for (Node const* child : m_Node->getChildren())
        if (!isText(child) && named(child, i_Tag))
            result.append(make(child));
    return result;
}

py::object Element::find(py::object i_Self, py::object i_Path, py::object i_Namespaces) const
{
    // The path language needs the Python object itself, which is why i_Self is passed along with
    // this. A namespace map always takes this way, even for a plain name.
    if (!i_Namespaces.is_none() || !isChildName(i_Path))
        return elementPath().attr("find")(i_Self, i_Path, i_Namespaces);
    Node const* found = findChild(convert::toWide(i_Path));
    return found != nullptr ? make(found) : py::none();
}

py::object Element::findall(py::object i_Self, py::object i_Path, py::object i_Namespaces) const
{
    if (!i_Namespaces.is_none() || !isChildName(i_Path))
        return elementPath().attr("findall")(i_Self, i_Path, i_Namespaces);
    return findChildren(convert::toWide(i_Path));
}

py::object Element::iterfind(py::object i_Self, py::object i_Path, py::object i_Namespaces) const
{
    if (!i_Namespaces.is_none() || !isChildName(i_Path))
        return elementPath().attr("iterfind")(i_Self, i_Path, i_Namespaces);
    // The matches are collected before the first one is handed out, so this iterator walks a
    // finished list.
    return py::iter(findChildren(convert::toWide(i_Path)));
}

py::object Element::findtext(py::object i_Self, py::object i_Path, py::object i_Default,
                             py::object i_Namespaces) const
{
    if (!i_Namespaces.is_none() || !isChildName(i_Path))
        return elementPath().attr("findtext")(i_Self, i_Path, i_Default, i_Namespaces);
    Node const* found = findChild(convert::toWide(i_Path));
    if (found == nullptr)
        return i_Default;
    std::list<Node*> const& children = found->getChildren();
    py::object text = joinTexts(children.begin(), children.end());
    // A child that exists but has no leading text gives "", not the default, which is kept for a
    // missing child.
    return text.is_none() ? py::str("") : text;
}

bool Element::named(Node const* i_Node, std::wstring const& i_Tag) const
{
    String const& name = i_Node->getName();
    // Comparing the lengths first keeps wmemcmp within both texts and stops a mere prefix from
    // matching.
    if (!m_Tree->m_Namespaces)
        return static_cast<std::size_t>(name.length()) == i_Tag.size() &&
               std::wmemcmp(name.getChars(), i_Tag.data(), i_Tag.size()) == 0;
    return qualified(i_Node, name, false) == i_Tag;
}

py::list Element::iter(py::object i_Tag) const
{
    bool const all =
        i_Tag.is_none() || (PyUnicode_Check(i_Tag.ptr()) && py::str(i_Tag).equal(py::str("*")));
    // Any tag other than None must be a str, or toWide raises TypeError.
    std::wstring const tag = all ? std::wstring() : convert::toWide(i_Tag);
    py::list result;
    // Preorder without recursion: records may nest as deep as documents do.
    std::vector<Node const*> pending{m_Node};
    while (!pending.empty())
    {
        Node const* node = pending.back();
        pending.pop_back();
        if (all || named(node, tag))
            result.append(make(node));
        // Children are pushed last to first, so the first is popped next and its whole subtree is
        // done before its siblings. For a holding b and c, the order is a, b, what b holds, c.
        std::list<Node*> const& children = node->getChildren();
        for (auto at = children.rbegin(); at != children.rend(); ++at)
            if (!isText(*at))
                pending.push_back(*at);
    }
    return result;
}

py::list Element::itertext() const
{
    py::list result;
    std::vector<Node const*> pending{m_Node};
    while (!pending.empty())
    {
        Node const* node = pending.back();
        pending.pop_back();
        if (isText(node))
        {
            // Each text node gives its own string; unlike text and tail, adjacent ones aren't
            // joined.
            result.append(convert::toPython(node->getName()));
            continue;
        }
        std::list<Node*> const& children = node->getChildren();
        for (auto at = children.rbegin(); at != children.rend(); ++at)
            pending.push_back(*at);
    }
    return result;
}

py::object Element::toEtree() const
{
    py::module_ etree = py::module_::import("xml.etree.ElementTree");
    py::object makeElement = etree.attr("Element");
    py::object makeSubElement = etree.attr("SubElement");
    py::object root = makeElement(tagOf(m_Node), attribOf(m_Node));
    // Each entry pairs a source node with its finished copy, whose children are still to be made.
    // SubElement attaches a child at once, so the order in which entries are popped doesn't affect
    // the result.
    std::vector<std::pair<Node const*, py::object>> pending{{m_Node, root}};
    while (!pending.empty())
    {
        auto [node, element] = std::move(pending.back());
        pending.pop_back();
        std::wstring text;
        py::object last; // the child element the texts now seen are the tail of
        // Until a child element has been seen, last is a null handle and the text goes to the
        // element itself. For <p>a<b/>c</p>, "a" becomes the text of p and "c" the tail of b.
        auto flush = [&]()
        {
            if (text.empty())
                return;
            (last ? last : element).attr(last ? "tail" : "text") = convert::toPython(text);
            text.clear();
        };
        for (Node const* child : node->getChildren())
        {
            if (isText(child))
            {
                text.append(child->getName().getChars(),
                            static_cast<std::size_t>(child->getName().length()));
                continue;
            }
            // Must run before last changes, or the text collected so far would land on the new
            // child.
            flush();
            last = makeSubElement(element, tagOf(child), attribOf(child));
            pending.emplace_back(child, last);
        }
        flush();
    }
    return root;
}

py::bytes Element::toString(std::string const& i_Layout) const
{
    WriteOptions options;
    if (i_Layout == "pretty")
        options.m_Layout = WriteOptions::PRETTY;
    else if (i_Layout == "indent")
        options.m_Layout = WriteOptions::INDENT;
    else if (i_Layout == "none")
        options.m_Layout = WriteOptions::NONE;
    else
        throw py::value_error("layout must be 'pretty', 'indent' or 'none', not '" + i_Layout +
                              "'");
    std::ostringstream out;
    {
        // Other Python threads may run while the XML is written, so nothing in this block may
        // touch a Python object. The lock is back before the bytes are made.
        py::gil_scoped_release unlocked;
        // The bindings where this element stands: those around the record,
        // then the declarations of its ancestors inside the record.
        std::vector<Node const*> ancestors;
        for (Node const* up = m_Node->getParent(); up != nullptr; up = up->getParent())
            ancestors.push_back(up);
        // A copy, because entering the ancestors' declarations must not alter the scope that the
        // tree's other elements look up. They are entered outermost first, so that an inner
        // declaration of a prefix overrides an outer one.
        NamespaceScope scope(m_Tree->m_Scope);
        for (auto at = ancestors.rbegin(); at != ancestors.rend(); ++at)
            scope.enter((*at)->findAttributes());
        // The options keep only a pointer to these declarations, so they have to outlive the toXML
        // call.
        Attributes declarations(1);
        scope.declarationsFor(*m_Node, NamespaceScope(), declarations);
        options.m_RootAttributes = &declarations;
        m_Node->toXML(out, 0, options);
    }
    return py::bytes(out.str());
}

py::str Element::tagOf(Node const* i_Node) const
{
    if (!m_Tree->m_Namespaces)
        return convert::toPython(i_Node->getName());
    return convert::toPython(qualified(i_Node, i_Node->getName(), false));
}

py::dict Element::attribOf(Node const* i_Node) const
{
    py::dict result;
    Attributes const* attributes = i_Node->findAttributes();
    if (attributes == nullptr)
        return result;
    int const rows = attributes->m_Keys.m_NoOfEntries;
    String name;
    String value;
    for (int row = 0; row < rows; ++row)
    {
        attributes->getEntry(row, name, value);
        // With namespaces off, declarations stay in the dict as ordinary attributes. With them on,
        // two rows that qualify to the same name share one key, and the later value stays.
        if (!m_Tree->m_Namespaces)
            result[convert::toPython(name)] = convert::toPython(value);
        else if (!isDeclaration(name))
            result[convert::toPython(qualified(i_Node, name, true))] = convert::toPython(value);
    }
    return result;
}

std::wstring Element::qualified(Node const* i_Node, String const& i_Name, bool i_Attribute) const
{
    std::wstring name(i_Name.getChars(), static_cast<std::size_t>(i_Name.length()));
    if (!m_Tree->m_Namespaces)
        return name;
    // With p bound to "urn:x", "p:title" has its colon at 1, so the prefix is "p" and the result
    // "{urn:x}title". An unprefixed tag looks up the empty prefix, the default namespace.
    std::size_t const colon = name.find(L':');
    // An unprefixed attribute is in no namespace, whatever the default one.
    if (colon == std::wstring::npos && i_Attribute)
        return name;
    std::wstring const prefix =
        colon == std::wstring::npos ? std::wstring() : name.substr(0, colon);
    std::wstring uri;
    if (!namespaceOf(i_Node, prefix, uri))
        return name; // an unbound prefix, which the parser reported
    // An empty URI means no namespace, so the local name stands alone, without empty braces.
    if (uri.empty())
        return colon == std::wstring::npos ? name : name.substr(colon + 1);
    return L"{" + uri + L"}" + (colon == std::wstring::npos ? name : name.substr(colon + 1));
}

bool Element::namespaceOf(Node const* i_Node, std::wstring const& i_Prefix,
                          std::wstring& o_Uri) const
{
    // This prefix is bound by definition, so names like xml:lang qualify without a declaration in
    // the document.
    if (i_Prefix == L"xml")
    {
        o_Uri = L"http://www.w3.org/XML/1998/namespace";
        return true;
    }
    std::wstring const declaration = i_Prefix.empty() ? L"xmlns" : L"xmlns:" + i_Prefix;
    String const key(declaration.c_str(), static_cast<int>(declaration.size()));
    // The walk goes from the node outwards and stops at the nearest declaration, so an inner one
    // hides an outer one for the same prefix.
    for (Node const* at = i_Node; at != nullptr; at = at->getParent())
    {
        Attributes const* attributes = at->findAttributes();
        if (attributes == nullptr)
            continue;
        if (wchar_t const* uri = attributes->findValue(key))
        {
            o_Uri = uri;
            return true;
        }
    }
    // No node of the record declares the prefix, so the bindings from around the record decide.
    String uri;
    if (!m_Tree->m_Scope.lookUp(String(i_Prefix.c_str(), static_cast<int>(i_Prefix.size())), uri))
    {
        // No default namespace is no namespace; an unbound prefix stays as written.
        o_Uri.clear();
        return i_Prefix.empty();
    }
    o_Uri.assign(uri.getChars(), static_cast<std::size_t>(uri.length()));
    return true;
}
