#include "NamespaceScope.h"

#include "Node.h"

#include <list>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace
{

constexpr std::wstring_view XMLNS = L"xmlns";

// The prefix that attribute i_Name declares into o_Prefix; false when it is
// no declaration.
bool declaredPrefix(std::wstring_view i_Name, std::wstring_view& o_Prefix)
{
    if (i_Name.substr(0, XMLNS.size()) != XMLNS)
        return false;
    if (i_Name.size() == XMLNS.size())
    {
        o_Prefix = std::wstring_view();
        return true;
    }
    if (i_Name[XMLNS.size()] != L':')
        return false;
    o_Prefix = i_Name.substr(XMLNS.size() + 1);
    return true;
}

std::wstring_view prefixOf(std::wstring_view i_Name)
{
    std::size_t const colon = i_Name.find(L':');
    return colon == std::wstring_view::npos ? std::wstring_view() : i_Name.substr(0, colon);
}

// Calls i_Visit with each key of the set, read in place in its pool.
template <typename Visit> void forEachKey(Attributes const* i_Attributes, Visit i_Visit)
{
    if (i_Attributes == nullptr)
        return;
    wchar_t const* key = i_Attributes->m_Keys.m_Data;
    for (int i = 0; i < i_Attributes->m_Keys.m_NoOfEntries; ++i)
    {
        std::wstring_view const name(key);
        i_Visit(name);
        key += name.size() + 1;
    }
}

} // namespace

NamespaceScope::NamespaceScope(std::vector<Node const*> const& i_Ancestors)
{
    for (Node const* ancestor : i_Ancestors)
        declare(ancestor->findAttributes());
}

void NamespaceScope::declare(Attributes const* i_Attributes)
{
    if (i_Attributes == nullptr)
        return;
    String key;
    String value;
    std::wstring_view prefix;
    for (int i = 0; i < i_Attributes->m_Keys.m_NoOfEntries; ++i)
    {
        i_Attributes->getEntry(i, key, value);
        if (declaredPrefix(key.getChars(), prefix))
            m_Bindings[std::wstring(prefix)] = value.getChars();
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
    // of them do, and in the order declared, to be taken back as elements
    // close; a use under such a declaration needs nothing from here. Views
    // into the subtree's own names; hashed, since a document may declare
    // thousands of prefixes.
    std::unordered_map<std::wstring_view, int> declaredInside;
    std::vector<std::wstring_view> declaredInOrder;
    std::unordered_set<std::wstring_view> handled;
    auto use = [&](std::wstring_view i_Prefix)
    {
        if (i_Prefix == L"xml" || handled.count(i_Prefix) > 0)
            return;
        auto const inside = declaredInside.find(i_Prefix);
        if (inside != declaredInside.end() && inside->second > 0)
            return;
        handled.insert(i_Prefix);
        String const prefix(std::wstring(i_Prefix).c_str());
        String here;
        String outer;
        bool const boundHere = lookUp(prefix, here);
        bool const boundOuter = i_Outer.lookUp(prefix, outer);
        std::wstring const name = i_Prefix.empty()
                                      ? std::wstring(XMLNS)
                                      : std::wstring(XMLNS) + L":" + std::wstring(i_Prefix);
        if (boundHere && (!boundOuter || !(here == outer)))
            o_Declarations.addEntry(String(name.c_str()), here, String(L"0"));
        // A prefix cannot be undeclared; the default namespace can.
        else if (!boundHere && boundOuter && i_Prefix.empty())
            o_Declarations.addEntry(String(name.c_str()), String(), String(L"0"));
    };
    struct Open
    {
        Node const* node;
        std::list<Node*>::const_iterator next;
        std::size_t declaredBefore; // declaredInOrder's size before this element
    };
    std::vector<Open> open;
    Node const* node = &i_Node;
    while (node != nullptr)
    {
        open.push_back({node, node->getChildren().begin(), declaredInOrder.size()});
        // Read without making a set for an element that has none.
        Attributes const* const attributes = node->findAttributes();
        std::wstring_view prefix;
        forEachKey(attributes,
                   [&](std::wstring_view i_Key)
                   {
                       if (declaredPrefix(i_Key, prefix))
                       {
                           ++declaredInside[prefix];
                           declaredInOrder.push_back(prefix);
                       }
                   });
        use(prefixOf(std::wstring_view(node->getName().getChars(),
                                       static_cast<std::size_t>(node->getName().length()))));
        forEachKey(attributes,
                   [&](std::wstring_view i_Key)
                   {
                       // An attribute without a prefix is in no namespace, whatever the default.
                       if (!declaredPrefix(i_Key, prefix) &&
                           i_Key.find(L':') != std::wstring_view::npos)
                           use(prefixOf(i_Key));
                   });
        node = nullptr;
        while (node == nullptr && !open.empty())
        {
            Open& top = open.back();
            std::list<Node*> const& list = top.node->getChildren();
            while (top.next != list.end() && (*top.next)->getType() == 1)
                ++top.next;
            if (top.next != list.end())
            {
                node = *top.next++;
                continue;
            }
            for (std::size_t i = top.declaredBefore; i < declaredInOrder.size(); ++i)
                --declaredInside[declaredInOrder[i]];
            declaredInOrder.resize(top.declaredBefore);
            open.pop_back();
        }
    }
}
