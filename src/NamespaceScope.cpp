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

// Whether i_Char may begin a name without a colon.
bool isNameStart(wchar_t i_Char)
{
    unsigned long const c = static_cast<unsigned long>(i_Char);
    if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_')
        return true;
    if (c < 0xC0)
        return false;
    return (c <= 0x2FF && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c <= 0x1FFF && c != 0x37E) ||
           c == 0x200C || c == 0x200D || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

// Whether i_Char may stand in a name without a colon after its first character.
bool isNameChar(wchar_t i_Char)
{
    unsigned long const c = static_cast<unsigned long>(i_Char);
    return isNameStart(i_Char) || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.' || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040;
}

// The prefix of a prefixed name whose colon is at i_Colon, in o_Prefix: the
// name before it, which goes back no further than i_From, must begin a name,
// and so must the character after it. False when there is none.
bool prefixBefore(wchar_t const* i_From, wchar_t const* i_Colon, wchar_t i_After,
                  std::wstring_view& o_Prefix)
{
    wchar_t const* start = i_Colon;
    while (start > i_From && isNameChar(start[-1]))
        --start;
    if (start == i_Colon || !isNameStart(*start) || !isNameStart(i_After))
        return false;
    o_Prefix = std::wstring_view(start, static_cast<std::size_t>(i_Colon - start));
    return true;
}

// Calls i_Use with the prefix of every prefixed name in i_Text: a name
// followed by a colon and the start of another name ("t:Order", "xs:int" in
// "xs:int xs:string", "soap:Client"). A URI's scheme ("http://") is none.
// Each character is looked at a bounded number of times.
template <typename Use> void usePrefixesIn(std::wstring_view i_Text, Use& i_Use)
{
    wchar_t const* const text = i_Text.data();
    std::size_t from = 0;
    std::wstring_view prefix;
    for (std::size_t colon = i_Text.find(L':'); colon != std::wstring_view::npos;
         colon = i_Text.find(L':', colon + 1))
    {
        wchar_t const after = colon + 1 < i_Text.size() ? text[colon + 1] : L'\0';
        if (prefixBefore(text + from, text + colon, after, prefix))
            i_Use(prefix);
        from = colon + 1;
    }
}

// The same for the zero-terminated i_Text, found in the same pass as its
// end, which it returns: attribute values are short, and their length is
// not kept.
template <typename Use> wchar_t const* usePrefixesUpToZero(wchar_t const* i_Text, Use& i_Use)
{
    wchar_t const* from = i_Text;
    wchar_t const* c = i_Text;
    std::wstring_view prefix;
    for (; *c != L'\0'; ++c)
    {
        if (*c != L':')
            continue;
        // The character after the last one is the zero, which begins no name.
        if (prefixBefore(from, c, c[1], prefix))
            i_Use(prefix);
        from = c + 1;
    }
    return c;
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
    // A prefix in a value needs a declaration only when it is bound here, and
    // many documents bind none but the default namespace: their texts and
    // values are not read.
    bool const prefixesBound = m_Innermost.size() > m_Innermost.count(std::wstring_view());
    bool rootDeclaresDefault = false;
    Node const* node = &i_Node;
    while (node != nullptr)
    {
        if (node->getType() == Node::TYPE_TEXT)
        {
            if (prefixesBound)
                usePrefixesIn(viewOf(node->getName()), use);
        }
        else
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
            if (node == &i_Node)
                rootDeclaresDefault = declaredInside.count(std::wstring_view()) > 0;
            use(prefixOf(viewOf(node->getName())));
            if (attributes != nullptr)
            {
                wchar_t const* key = attributes->m_Keys.m_Data;
                wchar_t const* value = attributes->m_Values.m_Data;
                for (int i = 0; i < attributes->m_Keys.m_NoOfEntries; ++i)
                {
                    std::wstring_view const name(key);
                    key += name.size() + 1;
                    bool const declaration = declaredPrefix(name, prefix);
                    // An attribute without a prefix is in no namespace, whatever the default.
                    if (!declaration && name.find(L':') != std::wstring_view::npos)
                        use(prefixOf(name));
                    if (!prefixesBound)
                        continue;
                    // A declaration's value is a URI, whose scheme is no prefix.
                    if (declaration)
                        value += std::char_traits<wchar_t>::length(value) + 1;
                    else
                        value = usePrefixesUpToZero(value, use) + 1;
                }
            }
        }
        node = nullptr;
        while (node == nullptr && !open.empty())
        {
            Open& top = open.back();
            if (top.next != top.node->getChildren().end())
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
    // An unprefixed name in a value (xsi:type="Order") means the default
    // namespace, and nothing tells such a value from plain text: it comes
    // along unless the subtree's root declares its own.
    if (!rootDeclaresDefault)
        use(std::wstring_view());
}
