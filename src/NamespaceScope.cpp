#include "NamespaceScope.h"

#include "Node.h"

#include <list>
#include <set>

namespace
{

std::wstring const XMLNS = L"xmlns";

// The prefix that attribute i_Name declares into o_Prefix; false when it is
// no declaration.
bool declaredPrefix(std::wstring const& i_Name, std::wstring& o_Prefix)
{
    if (i_Name.compare(0, XMLNS.size(), XMLNS) != 0)
        return false;
    if (i_Name.size() == XMLNS.size())
    {
        o_Prefix.clear();
        return true;
    }
    if (i_Name[XMLNS.size()] != L':')
        return false;
    o_Prefix = i_Name.substr(XMLNS.size() + 1);
    return true;
}

std::wstring prefixOf(std::wstring const& i_Name)
{
    std::size_t const colon = i_Name.find(L':');
    return colon == std::wstring::npos ? std::wstring() : i_Name.substr(0, colon);
}

} // namespace

NamespaceScope::NamespaceScope(std::vector<Node const*> const& i_Ancestors)
{
    for (Node const* ancestor : i_Ancestors)
        declare(ancestor->getAttributes());
}

void NamespaceScope::declare(Attributes const* i_Attributes)
{
    if (i_Attributes == nullptr)
        return;
    String key;
    String value;
    std::wstring prefix;
    for (int i = 0; i < i_Attributes->m_Keys.m_NoOfEntries; ++i)
    {
        i_Attributes->getEntry(i, key, value);
        if (declaredPrefix(key.getChars(), prefix))
            m_Bindings[prefix] = value.getChars();
    }
}

bool NamespaceScope::lookUp(String const& i_Prefix, String& o_Uri) const
{
    auto const found = m_Bindings.find(i_Prefix.getChars());
    // xmlns="" is no binding: it takes the default namespace away.
    if (found == m_Bindings.end() || found->second.empty())
        return false;
    o_Uri = String(found->second.c_str());
    return true;
}

void NamespaceScope::declarationsFor(Node const& i_Node, NamespaceScope const& i_Outer,
                                     Attributes& o_Declarations) const
{
    // With nothing bound here or outside no use needs a declaration, and the
    // walk over every element and attribute of the subtree is spared.
    if (m_Bindings.empty() && i_Outer.m_Bindings.empty())
        return;
    // Prefixes that the open elements of the subtree declare, with how many
    // of them do; a use under such a declaration needs nothing from here.
    std::map<std::wstring, int> declaredInside;
    std::set<std::wstring> handled;
    auto use = [&](std::wstring const& i_Prefix)
    {
        if (i_Prefix == L"xml" || declaredInside[i_Prefix] > 0 || !handled.insert(i_Prefix).second)
            return;
        String const prefix(i_Prefix.c_str());
        String here;
        String outer;
        bool const boundHere = lookUp(prefix, here);
        bool const boundOuter = i_Outer.lookUp(prefix, outer);
        String const name(i_Prefix.empty() ? XMLNS.c_str() : (XMLNS + L":" + i_Prefix).c_str());
        if (boundHere && (!boundOuter || !(here == outer)))
            o_Declarations.addEntry(name, here, String(L"0"));
        // A prefix cannot be undeclared; the default namespace can.
        else if (!boundHere && boundOuter && i_Prefix.empty())
            o_Declarations.addEntry(name, String(), String(L"0"));
    };
    struct Open
    {
        Node const* node;
        std::list<Node*>::const_iterator next;
        std::vector<std::wstring> declared;
    };
    std::vector<Open> open;
    Node const* node = &i_Node;
    while (node != nullptr)
    {
        std::list<Node*> const* children = nullptr;
        node->getChildren(&children);
        open.push_back({node, children->begin(), {}});
        Attributes const* attributes = node->getAttributes();
        int const rows = attributes == nullptr ? 0 : attributes->m_Keys.m_NoOfEntries;
        String key;
        String value;
        std::wstring prefix;
        for (int i = 0; i < rows; ++i)
        {
            attributes->getEntry(i, key, value);
            if (declaredPrefix(key.getChars(), prefix))
            {
                ++declaredInside[prefix];
                open.back().declared.push_back(prefix);
            }
        }
        use(prefixOf(node->getName().getChars()));
        for (int i = 0; i < rows; ++i)
        {
            attributes->getEntry(i, key, value);
            std::wstring const name = key.getChars();
            // An attribute without a prefix is in no namespace, whatever the default.
            if (!declaredPrefix(name, prefix) && name.find(L':') != std::wstring::npos)
                use(prefixOf(name));
        }
        node = nullptr;
        while (node == nullptr && !open.empty())
        {
            Open& top = open.back();
            std::list<Node*> const* list = nullptr;
            top.node->getChildren(&list);
            while (top.next != list->end() && (*top.next)->getType() == 1)
                ++top.next;
            if (top.next != list->end())
            {
                node = *top.next++;
                continue;
            }
            for (std::wstring const& declared : top.declared)
                --declaredInside[declared];
            open.pop_back();
        }
    }
}
