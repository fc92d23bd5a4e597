#include "EntityDepthParser.h"

#include "ExternalResolver.h"

#include <xercesc/util/PlatformUtils.hpp>

#include <algorithm>
#include <climits>
#include <string>
#include <unordered_set>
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

// The entities that i_Text, a replacement text, refers to with i_Sign: '&'
// for general entities, '%' for parameter entities. Comments, CDATA sections
// and processing instructions refer to none.
std::vector<std::u16string> referencesIn(std::u16string const& i_Text, char16_t i_Sign)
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
        else if (i_Text[i] == i_Sign && i + 1 < i_Text.size() && i_Text[i + 1] != u'#')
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

// Counts past any real bound stay there instead of wrapping.
unsigned long long saturatingAdd(unsigned long long i_A, unsigned long long i_B)
{
    return i_A > ULLONG_MAX - i_B ? ULLONG_MAX : i_A + i_B;
}

} // namespace

EntityDepthParser::EntityDepthParser(unsigned long i_ExpansionLimit, unsigned long i_MaxEntityDepth,
                                     unsigned long i_MaxEntityText)
    : xercesc::SAXParser(nullptr, xercesc::XMLPlatformUtils::fgMemoryManager, nullptr),
      m_ExpansionLimit(i_ExpansionLimit), m_MaxEntityDepth(i_MaxEntityDepth),
      m_MaxEntityText(i_MaxEntityText)
{
    m_General.m_Sign = u"";
    m_Parameter.m_Sign = u"%";
    if (m_ExpansionLimit != 0 || m_MaxEntityDepth != 0 || m_MaxEntityText != 0)
        setDTDHandler(&m_NoDeclarations);
}

EntityDepthParser::~EntityDepthParser() = default;

void EntityDepthParser::startEntityReference(xercesc::XMLEntityDecl const& i_Entity)
{
    if (++m_EntityDepth > m_MaxEntityDepth && m_MaxEntityDepth != 0)
        refuseDepth(i_Entity.getName(), m_EntityDepth);
    if (m_MaxEntityText != 0 && m_EntityDepth == 1)
    {
        // The whole text of an outermost reference is known from the
        // declarations before any of it is read.
        auto const found = m_General.m_Declared.find(i_Entity.getName());
        if (found != m_General.m_Declared.end())
        {
            m_EntityText = saturatingAdd(m_EntityText, found->second.m_Text);
            if (m_EntityText > m_MaxEntityText)
                refuseText(found->first, m_EntityText);
        }
    }
    if (i_Entity.isExternal() && m_ExternalDepth++ == 0)
        m_ExternalName = i_Entity.getName();
    SAXParser::startEntityReference(i_Entity);
}

void EntityDepthParser::endEntityReference(xercesc::XMLEntityDecl const& i_Entity)
{
    if (m_EntityDepth > 0)
        --m_EntityDepth;
    if (i_Entity.isExternal() && m_ExternalDepth > 0)
        --m_ExternalDepth;
    SAXParser::endEntityReference(i_Entity);
}

void EntityDepthParser::docCharacters(XMLCh const* const i_Chars, XMLSize_t const i_Length,
                                      bool const i_CDataSection)
{
    // The text of an external entity is known only as it arrives.
    if (m_MaxEntityText != 0 && m_ExternalDepth > 0)
    {
        m_EntityText = saturatingAdd(m_EntityText, i_Length);
        if (m_EntityText > m_MaxEntityText)
            refuseText(m_ExternalName, m_EntityText);
    }
    SAXParser::docCharacters(i_Chars, i_Length, i_CDataSection);
}

void EntityDepthParser::entityDecl(xercesc::DTDEntityDecl const& i_Entity, bool const i_IsPEDecl,
                                   bool const i_IsIgnored)
{
    // The first declaration of a name binds it; unparsed entities are never expanded.
    if (!i_IsIgnored && !i_Entity.isUnparsed())
    {
        bool const bounded = m_ExpansionLimit != 0 || m_MaxEntityDepth != 0 || m_MaxEntityText != 0;
        if (!i_IsPEDecl && bounded)
            declare(m_General, i_Entity, u'&');
        else if (i_IsPEDecl && bounded)
        {
            // A reference to it may follow at once, and nothing reports one.
            declare(m_Parameter, i_Entity, u'%');
            checkDeclarations(m_Parameter);
        }
    }
    SAXParser::entityDecl(i_Entity, i_IsPEDecl, i_IsIgnored);
}

void EntityDepthParser::startAttList(xercesc::DTDElementDecl const& i_Element)
{
    // Default values are expanded as they are read, before the end of the DTD.
    checkDeclarations(m_General);
    SAXParser::startAttList(i_Element);
}

void EntityDepthParser::endIntSubset()
{
    checkDeclarations(m_General);
    SAXParser::endIntSubset();
}

void EntityDepthParser::endExtSubset()
{
    checkDeclarations(m_General);
    SAXParser::endExtSubset();
}

void EntityDepthParser::declare(Kind& io_Kind, xercesc::DTDEntityDecl const& i_Entity,
                                char16_t i_Sign)
{
    std::u16string const name = i_Entity.getName();
    if (io_Kind.m_Declared.find(name) != io_Kind.m_Declared.end())
        return;
    Declared declared;
    if (!i_Entity.isExternal() && i_Entity.getValue() != nullptr)
    {
        declared.m_References =
            referencesIn(std::u16string(i_Entity.getValue(), i_Entity.getValueLen()), i_Sign);
        // The references themselves are replaced by what they add.
        declared.m_Length = i_Entity.getValueLen();
        for (std::u16string const& reference : declared.m_References)
            declared.m_Length -= reference.size() + 2;
    }
    for (std::u16string const& reference : declared.m_References)
    {
        std::vector<std::u16string>& namedBy = io_Kind.m_NamedBy[reference];
        if (namedBy.empty() || namedBy.back() != name)
            namedBy.push_back(name);
    }
    io_Kind.m_Declared.emplace(name, std::move(declared));
    // Those declared before that name it now reach further, and so does
    // everything that names them; one not measured since has all of its
    // own marked already.
    io_Kind.m_Unmeasured.push_back(name);
    for (std::size_t i = io_Kind.m_Unmeasured.size() - 1; i < io_Kind.m_Unmeasured.size(); ++i)
    {
        auto const namedBy = io_Kind.m_NamedBy.find(io_Kind.m_Unmeasured[i]);
        if (namedBy == io_Kind.m_NamedBy.end())
            continue;
        for (std::u16string const& referrer : namedBy->second)
        {
            Declared& named = io_Kind.m_Declared[referrer];
            if (named.m_Depth != 0)
            {
                named.m_Depth = 0;
                io_Kind.m_Unmeasured.push_back(referrer);
            }
        }
    }
}

void EntityDepthParser::checkDeclarations(Kind& io_Kind)
{
    for (std::u16string const& name : io_Kind.m_Unmeasured)
    {
        Declared const* const declared = measure(io_Kind, name);
        if (m_MaxEntityDepth != 0 && declared->m_Depth > m_MaxEntityDepth)
            refuseDepth(io_Kind.m_Sign + tooDeep(io_Kind, name), m_MaxEntityDepth + 1);
        // Xerces counts general entities too as they are expanded, but not
        // in default values, and it counts them only once the work is done.
        if (m_ExpansionLimit != 0 && declared->m_Expansions >= m_ExpansionLimit)
            ExternalResolver::refuseExpansions(*this, m_ExpansionLimit);
        if (m_MaxEntityText != 0 && declared->m_Text > m_MaxEntityText)
            refuseText(io_Kind.m_Sign + name, declared->m_Text);
    }
    io_Kind.m_Unmeasured.clear();
}

EntityDepthParser::Declared const* EntityDepthParser::measure(Kind& io_Kind,
                                                              std::u16string const& i_Name)
{
    Entities& entities = io_Kind.m_Declared;
    Declared& root = entities[i_Name];
    if (root.m_Depth != 0)
        return &root;
    unsigned long const beyond = m_MaxEntityDepth == 0 ? VISITING - 1 : m_MaxEntityDepth + 1;
    // Walked with a stack of its own: a chain may be far longer than the
    // call stack allows.
    std::vector<std::pair<Declared*, std::size_t>> path;
    root.m_Depth = VISITING;
    path.emplace_back(&root, 0);
    while (!path.empty())
    {
        Declared& current = *path.back().first;
        std::size_t& next = path.back().second;
        if (next < current.m_References.size())
        {
            auto const found = entities.find(current.m_References[next++]);
            if (found != entities.end() && found->second.m_Depth == 0)
            {
                found->second.m_Depth = VISITING;
                path.emplace_back(&found->second, 0);
            }
            continue;
        }
        unsigned long depth = 1;
        unsigned long long expansions = 0;
        unsigned long long text = current.m_Length;
        for (std::u16string const& reference : current.m_References)
        {
            auto const found = entities.find(reference);
            if (found == entities.end() || found->second.m_Depth == VISITING)
                continue;
            Declared const& named = found->second;
            depth = std::max(depth, std::min(beyond, named.m_Depth + 1));
            expansions = saturatingAdd(expansions, saturatingAdd(named.m_Expansions, 1));
            text = saturatingAdd(text, named.m_Text);
        }
        current.m_Depth = depth;
        current.m_Expansions = expansions;
        current.m_Text = text;
        path.pop_back();
    }
    return &root;
}

std::u16string const& EntityDepthParser::tooDeep(Kind& io_Kind, std::u16string const& i_Name)
{
    unsigned long const beyond = m_MaxEntityDepth + 1;
    std::u16string const* at = &i_Name;
    for (unsigned long level = 1; level < beyond; ++level)
    {
        for (std::u16string const& next : io_Kind.m_Declared[*at].m_References)
        {
            auto const found = io_Kind.m_Declared.find(next);
            if (found != io_Kind.m_Declared.end() && found->second.m_Depth != VISITING &&
                found->second.m_Depth >= beyond - level)
            {
                at = &found->first;
                break;
            }
        }
    }
    return *at;
}

void EntityDepthParser::refuseDepth(std::u16string const& i_Name, unsigned long i_Depth)
{
    ExternalResolver::refuseDepth(*this, u"entity", i_Name.c_str(), i_Depth, u"m_MaxEntityDepth",
                                  m_MaxEntityDepth);
}

void EntityDepthParser::refuseText(std::u16string const& i_Name, unsigned long long i_Characters)
{
    ExternalResolver::refuseText(*this, i_Name.c_str(), i_Characters, m_MaxEntityText);
}
