#include "NamespaceScope.h"

#include "Node.h"

#include <list>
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

std::wstring_view viewOf(String const& i_Text)
{
    return std::wstring_view(i_Text.getChars(), static_cast<std::size_t>(i_Text.length()));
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
        enter(ancestor->findAttributes());
}

NamespaceScope::NamespaceScope(NamespaceScope const& i_Other) : m_Levels(i_Other.m_Levels)
{
    // The bindings point into each other: made again, in order.
    for (Binding const& binding : i_Other.m_Made)
        bind(binding.m_Prefix, binding.m_Uri.c_str());
}

NamespaceScope& NamespaceScope::operator=(NamespaceScope const& i_Other)
{
    if (this != &i_Other)
    {
        NamespaceScope copy(i_Other);
        *this = std::move(copy);
    }
    return *this;
}

void NamespaceScope::bind(std::wstring_view i_Prefix, wchar_t const* i_Uri)
{
    auto const found = m_Innermost.find(i_Prefix);
    m_Made.push_back(Binding{std::wstring(i_Prefix), i_Uri,
                             found == m_Innermost.end() ? nullptr : found->second});
    Binding const& made = m_Made.back();
    if (found != m_Innermost.end())
        found->second = &made;
    else
    {
        try
        {
            m_Innermost.emplace(made.m_Prefix, &made);
        }
        catch (...)
        {
            m_Made.pop_back();
            throw;
        }
    }
}

void NamespaceScope::unbindLast()
{
    Binding const& last = m_Made.back();
    // The oldest binding of a prefix holds the map's key, and goes last.
    if (last.m_Hidden != nullptr)
        m_Innermost.find(last.m_Prefix)->second = last.m_Hidden;
    else
        m_Innermost.erase(last.m_Prefix);
    m_Made.pop_back();
}

void NamespaceScope::declare(Attributes const* i_Attributes)
{
    if (i_Attributes == nullptr)
        return;
    wchar_t const* key = i_Attributes->m_Keys.m_Data;
    wchar_t const* value = i_Attributes->m_Values.m_Data;
    std::wstring_view prefix;
    for (int i = 0; i < i_Attributes->m_Keys.m_NoOfEntries; ++i)
    {
        std::wstring_view const name(key);
        std::size_t const length = std::char_traits<wchar_t>::length(value);
        if (declaredPrefix(name, prefix))
            bind(prefix, value);
        key += name.size() + 1;
        value += length + 1;
    }
}

void NamespaceScope::enter(Attributes const* i_Attributes)
{
    m_Levels.push_back(m_Made.size());
    try
    {
        declare(i_Attributes);
    }
    catch (...)
    {
        leave();
        throw;
    }
}

void NamespaceScope::leave()
{
    if (m_Levels.empty())
        return;
    while (m_Made.size() > m_Levels.back())
        unbindLast();
    m_Levels.pop_back();
}

std::wstring const* NamespaceScope::find(std::wstring_view i_Prefix) const
{
    auto const found = m_Innermost.find(i_Prefix);
    // xmlns="" is no binding: it takes the default namespace away.
    if (found == m_Innermost.end() || found->second->m_Uri.empty())
        return nullptr;
    return &found->second->m_Uri;
}

bool NamespaceScope::lookUp(String const& i_Prefix, String& o_Uri) const
{
    std::wstring const* const uri = find(viewOf(i_Prefix));
    if (uri == nullptr)
        return false;
    o_Uri = String(uri->c_str());
    return true;
}

void NamespaceScope::declarationsFor(Node const& i_Node, NamespaceScope const& i_Outer,
                                     Attributes& o_Declarations) const
{
    // With nothing bound here or outside no use needs a declaration, and the
    // walk over every element and attribute of the subtree is spared.
    if (m_Innermost.empty() && i_Outer.m_Innermost.empty())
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
        std::wstring const* const here = find(i_Prefix);
        std::wstring const* const outer = i_Outer.find(i_Prefix);
        std::wstring const name = i_Prefix.empty()
                                      ? std::wstring(XMLNS)
                                      : std::wstring(XMLNS) + L":" + std::wstring(i_Prefix);
        if (here != nullptr && (outer == nullptr || *here != *outer))
            o_Declarations.addEntry(String(name.c_str()), String(here->c_str()), String(L"0"));
        // A prefix cannot be undeclared; the default namespace can.
        else if (here == nullptr && outer != nullptr && i_Prefix.empty())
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
        use(prefixOf(viewOf(node->getName())));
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
