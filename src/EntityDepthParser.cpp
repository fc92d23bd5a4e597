#include "EntityDepthParser.h"

#include "ExternalResolver.h"

#include <xercesc/util/PlatformUtils.hpp>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

namespace
{

bool startsWith(std::u16string const& i_Text, std::size_t i_At, char16_t const* i_Prefix)
{
    return i_Text.compare(i_At, std::char_traits<char16_t>::length(i_Prefix), i_Prefix) == 0;
}

bool endsName(char16_t i_Char)
{
    return i_Char == u' ' || i_Char == u'\t' || i_Char == u'\r' || i_Char == u'\n' ||
           i_Char == u'&' || i_Char == u'<' || i_Char == u'>' || i_Char == u'%' || i_Char == u'"' ||
           i_Char == u'\'';
}

// The general entities that i_Text, a replacement text, refers to. Comments,
// CDATA sections and processing instructions refer to none.
std::vector<std::u16string> referencesIn(std::u16string const& i_Text)
{
    std::vector<std::u16string> names;
    std::size_t i = 0;
    while (i < i_Text.size())
    {
        std::size_t closing = std::u16string::npos;
        if (startsWith(i_Text, i, u"<!--"))
            closing = i_Text.find(u"-->", i + 4);
        else if (startsWith(i_Text, i, u"<![CDATA["))
            closing = i_Text.find(u"]]>", i + 9);
        else if (startsWith(i_Text, i, u"<?"))
            closing = i_Text.find(u"?>", i + 2);
        else if (i_Text[i] == u'&' && i + 1 < i_Text.size() && i_Text[i + 1] != u'#')
        {
            std::size_t end = i + 1;
            while (end < i_Text.size() && i_Text[end] != u';' && !endsName(i_Text[end]))
                ++end;
            if (end < i_Text.size() && i_Text[end] == u';' && end > i + 1)
                names.push_back(i_Text.substr(i + 1, end - i - 1));
            i = end;
            continue;
        }
        else
        {
            ++i;
            continue;
        }
        if (closing == std::u16string::npos)
            break;
        i = closing + 1;
    }
    return names;
}

// Marks an entity whose depth is being found: a reference back to it is a
// recursion, which Xerces refuses by itself.
constexpr unsigned long VISITING = ULONG_MAX;

} // namespace

EntityDepthParser::EntityDepthParser(unsigned long i_MaxEntityDepth)
    : xercesc::SAXParser(nullptr, xercesc::XMLPlatformUtils::fgMemoryManager, nullptr),
      m_MaxEntityDepth(i_MaxEntityDepth)
{
    if (m_MaxEntityDepth != 0)
        setDTDHandler(&m_NoDeclarations);
}

EntityDepthParser::~EntityDepthParser() = default;

void EntityDepthParser::startEntityReference(xercesc::XMLEntityDecl const& i_Entity)
{
    if (++m_EntityDepth > m_MaxEntityDepth && m_MaxEntityDepth != 0)
        refuse(i_Entity.getName(), m_EntityDepth);
    SAXParser::startEntityReference(i_Entity);
}

void EntityDepthParser::endEntityReference(xercesc::XMLEntityDecl const& i_Entity)
{
    if (m_EntityDepth > 0)
        --m_EntityDepth;
    SAXParser::endEntityReference(i_Entity);
}

void EntityDepthParser::entityDecl(xercesc::DTDEntityDecl const& i_Entity, bool const i_IsPEDecl,
                                   bool const i_IsIgnored)
{
    // The first declaration of a name binds it; unparsed entities are never expanded.
    if (m_MaxEntityDepth != 0 && !i_IsPEDecl && !i_IsIgnored && !i_Entity.isUnparsed())
    {
        std::u16string name = i_Entity.getName();
        if (m_Declared.find(name) == m_Declared.end())
        {
            Declared declared;
            if (!i_Entity.isExternal() && i_Entity.getValue() != nullptr)
                declared.m_References =
                    referencesIn(std::u16string(i_Entity.getValue(), i_Entity.getValueLen()));
            m_Declared.emplace(name, std::move(declared));
            m_Order.push_back(std::move(name));
        }
    }
    SAXParser::entityDecl(i_Entity, i_IsPEDecl, i_IsIgnored);
}

void EntityDepthParser::endIntSubset()
{
    checkDeclarations();
    SAXParser::endIntSubset();
}

void EntityDepthParser::endExtSubset()
{
    checkDeclarations();
    SAXParser::endExtSubset();
}

void EntityDepthParser::checkDeclarations()
{
    if (m_MaxEntityDepth == 0 || m_Declared.empty())
        return;
    // A later subset may declare what an earlier one only named.
    for (auto& entry : m_Declared)
        entry.second.m_Depth = 0;
    unsigned long const beyond = m_MaxEntityDepth + 1;
    for (std::u16string const& name : m_Order)
    {
        if (depthOf(name) < beyond)
            continue;
        // Down the chain to the entity that would open the level too many.
        std::u16string const* at = &name;
        for (unsigned long level = 1; level < beyond; ++level)
        {
            for (std::u16string const& next : m_Declared[*at].m_References)
            {
                auto const found = m_Declared.find(next);
                if (found != m_Declared.end() && found->second.m_Depth >= beyond - level)
                {
                    at = &found->first;
                    break;
                }
            }
        }
        refuse(at->c_str(), beyond);
    }
}

unsigned long EntityDepthParser::depthOf(std::u16string const& i_Name)
{
    auto const root = m_Declared.find(i_Name);
    if (root == m_Declared.end())
        return 0;
    if (root->second.m_Depth != 0)
        return root->second.m_Depth == VISITING ? 0 : root->second.m_Depth;
    unsigned long const beyond = m_MaxEntityDepth + 1;
    // Walked with a stack of its own: a chain may be far longer than the
    // call stack allows.
    std::vector<std::pair<Declared*, std::size_t>> path;
    root->second.m_Depth = VISITING;
    path.emplace_back(&root->second, 0);
    unsigned long deepest = 0; // of the entity just finished
    while (!path.empty())
    {
        Declared& current = *path.back().first;
        std::size_t& next = path.back().second;
        if (next < current.m_References.size())
        {
            auto const found = m_Declared.find(current.m_References[next++]);
            if (found == m_Declared.end() || found->second.m_Depth == VISITING)
                continue;
            if (found->second.m_Depth == 0)
            {
                found->second.m_Depth = VISITING;
                path.emplace_back(&found->second, 0);
            }
            continue;
        }
        unsigned long depth = 1;
        for (std::u16string const& reference : current.m_References)
        {
            auto const found = m_Declared.find(reference);
            if (found != m_Declared.end() && found->second.m_Depth != VISITING)
                depth = std::max(depth, std::min(beyond, found->second.m_Depth + 1));
        }
        current.m_Depth = depth;
        deepest = depth;
        path.pop_back();
    }
    return deepest;
}

void EntityDepthParser::refuse(XMLCh const* i_Name, unsigned long i_Depth)
{
    ExternalResolver::refuseDepth(*this, u"entity", i_Name, i_Depth, u"m_MaxEntityDepth",
                                  m_MaxEntityDepth);
}
