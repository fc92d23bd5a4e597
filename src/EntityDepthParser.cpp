#include "EntityDepthParser.h"

#include "ExternalResolver.h"
#include "ParserSettings.h"
#include "XercesProxy.h"

#include <xercesc/framework/XMLErrorCodes.hpp>
#include <xercesc/internal/ReaderMgr.hpp>
#include <xercesc/internal/XMLReader.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/util/XercesVersion.hpp>

#include <algorithm>
#include <climits>
#include <string>
#include <unordered_set>
#include <utility>

// The reader manager is no part of Xerces' interface: a release may change
// it without a word. It is used as Xerces 3.2 has it, and the parameter
// entity tests of the security suite fail when its answers change.
#if XERCES_VERSION_MAJOR != 3 || XERCES_VERSION_MINOR != 2
#error "EntityDepthParser reads Xerces' reader manager as Xerces 3.2 has it; check it anew"
#endif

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

// Xerces keeps its count of expansions to its scanner and its subclasses;
// one that is never made names the member for the counters below.
struct ScannerCount : xercesc::XMLScanner
{
    static XMLSize_t xercesc::XMLScanner::*member() { return &ScannerCount::fEntityExpansionCount; }
};

} // namespace

EntityDepthParser::EntityDepthParser(unsigned long i_ExpansionLimit, unsigned long i_MaxEntityDepth,
                                     unsigned long i_MaxEntityText, XercesProxy& io_Proxy)
    : xercesc::SAXParser(nullptr, xercesc::XMLPlatformUtils::fgMemoryManager, nullptr),
      m_Proxy(io_Proxy), m_ExpansionLimit(i_ExpansionLimit), m_MaxEntityDepth(i_MaxEntityDepth),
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
        auto const found = m_General.m_Entities.find(i_Entity.getName());
        if (found != m_General.m_Entities.end() && found->second.m_IsDeclared)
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
            // A reference to it may follow at once, and nothing reports one;
            // those that name it are checked as they are expanded, unless a
            // literal may name them.
            declare(m_Parameter, i_Entity, u'%');
            if (inInternalSubset())
                checkEntity(m_Parameter, m_Parameter.m_Entities[i_Entity.getName()]);
            else
                checkDeclarations(m_Parameter);
        }
    }
    SAXParser::entityDecl(i_Entity, i_IsPEDecl, i_IsIgnored);
}

void EntityDepthParser::doctypeWhitespace(XMLCh const* const i_Chars, XMLSize_t const i_Length)
{
    if (m_ExpansionLimit != 0 || m_MaxEntityDepth != 0 || m_MaxEntityText != 0)
        beginParameterExpansion();
    SAXParser::doctypeWhitespace(i_Chars, i_Length);
}

bool EntityDepthParser::inInternalSubset() const
{
    if (m_Document.empty() || m_Proxy.m_Locator == nullptr)
        return false;
    // An external parameter entity read from it is external text; the
    // locator names the innermost external entity.
    XMLCh const* const entity = m_Proxy.m_Locator->getSystemId();
    return entity != nullptr && m_Document == entity;
}

bool EntityDepthParser::readsInternalText() const
{
    xercesc::XMLReader const* const reader = getScanner().getReaderMgr()->getCurrentReader();
    return reader != nullptr && reader->getSource() == xercesc::XMLReader::Source_Internal;
}

unsigned long long EntityDepthParser::expansionCount() const
{
    xercesc::XMLScanner const& scanner = getScanner();
    return scanner.getSecurityManager() != nullptr ? scanner.*ScannerCount::member() : 0;
}

void EntityDepthParser::continueCounts(unsigned long long i_Expansions, unsigned long long i_Text)
{
    // The scanner is this parser's own; Xerces hands it out only as const.
    xercesc::XMLScanner& scanner = const_cast<xercesc::XMLScanner&>(getScanner());
    if (scanner.getSecurityManager() != nullptr)
        scanner.*ScannerCount::member() = static_cast<XMLSize_t>(i_Expansions);
    m_EntityText = i_Text;
}

void EntityDepthParser::beginParameterExpansion()
{
    xercesc::ReaderMgr const& readers = *getScanner().getReaderMgr();
    XMLSize_t const depth = readers.getReaderDepth();
    XMLSize_t const reader = readers.getCurrentReaderNum();
    // Those deeper have ended, and so has one as deep with another reader.
    while (!m_OpenExpansions.empty() && m_OpenExpansions.back().m_Depth > depth)
        m_OpenExpansions.pop_back();
    if (!m_OpenExpansions.empty() && m_OpenExpansions.back().m_Depth == depth)
    {
        if (m_OpenExpansions.back().m_Reader == reader)
            return;
        m_OpenExpansions.pop_back();
    }
    xercesc::XMLEntityDecl const* const entity = readers.getCurrentEntity();
    if (entity == nullptr)
        return;
    auto const found = m_Parameter.m_Entities.find(entity->getName());
    if (found == m_Parameter.m_Entities.end() || !found->second.m_IsDeclared)
        return;
    checkEntity(m_Parameter, found->second);
    if (m_ExpansionLimit == 0)
        return;
    if (m_OpenExpansions.empty() || m_OpenExpansions.back().m_External)
    {
        m_ParameterExpansions =
            saturatingAdd(m_ParameterExpansions, saturatingAdd(found->second.m_Expansions, 1));
        if (m_ParameterExpansions > m_ExpansionLimit)
            ExternalResolver::refuseExpansions(m_Proxy, m_ExpansionLimit);
    }
    m_OpenExpansions.push_back({depth, reader, entity->isExternal()});
}

void EntityDepthParser::startAttList(xercesc::DTDElementDecl const& i_Element)
{
    // Default values are expanded as they are read, before the end of the DTD.
    checkDeclarations(m_General);
    SAXParser::startAttList(i_Element);
}

void EntityDepthParser::startIntSubset()
{
    XMLCh const* const document =
        m_Proxy.m_Locator != nullptr ? m_Proxy.m_Locator->getSystemId() : nullptr;
    m_Document = document != nullptr ? document : u"";
    SAXParser::startIntSubset();
}

void EntityDepthParser::endIntSubset()
{
    // The external subset is read by a reader of its own, at the depth of
    // the last expansion seen, and its literals may name any entity.
    m_OpenExpansions.clear();
    m_Document.clear();
    checkDeclarations(m_Parameter);
    checkDeclarations(m_General);
    SAXParser::endIntSubset();
}

void EntityDepthParser::endExtSubset()
{
    checkDeclarations(m_General);
    SAXParser::endExtSubset();
}

void EntityDepthParser::error(unsigned int const i_Code, XMLCh const* const i_Domain,
                              xercesc::XMLErrorReporter::ErrTypes const i_Type,
                              XMLCh const* const i_Text, XMLCh const* const i_SystemId,
                              XMLCh const* const i_PublicId, XMLFileLoc const i_Line,
                              XMLFileLoc const i_Column)
{
    if (i_Code == xercesc::XMLErrs::EntityExpansionLimitExceeded &&
        i_Type == xercesc::XMLErrorReporter::ErrType_Fatal &&
        xercesc::XMLString::equals(i_Domain, xercesc::XMLUni::fgXMLErrDomain))
    {
        m_Proxy.reportFatal(
            xercesc::SAXParseException(i_Text, i_PublicId, i_SystemId, i_Line, i_Column),
            XN_SETTING_ENTITY_EXPANSION_LIMIT);
        return;
    }
    SAXParser::error(i_Code, i_Domain, i_Type, i_Text, i_SystemId, i_PublicId, i_Line, i_Column);
}

void EntityDepthParser::declare(Kind& io_Kind, xercesc::DTDEntityDecl const& i_Entity,
                                char16_t i_Sign)
{
    auto const entry = io_Kind.m_Entities.try_emplace(i_Entity.getName()).first;
    Declared& declared = entry->second;
    if (declared.m_IsDeclared)
        return;
    declared.m_Name = &entry->first;
    declared.m_IsDeclared = true;
    declared.m_Depth = 0;
    if (!i_Entity.isExternal() && i_Entity.getValue() != nullptr)
    {
        // The references themselves are replaced by what they add.
        declared.m_Length = i_Entity.getValueLen();
        for (std::u16string const& name :
             referencesIn(std::u16string(i_Entity.getValue(), i_Entity.getValueLen()), i_Sign))
        {
            declared.m_Length -= name.size() + 2;
            auto const named = io_Kind.m_Entities.try_emplace(name).first;
            named->second.m_Name = &named->first;
            declared.m_References.push_back(&named->second);
            std::vector<Declared*>& namedBy = named->second.m_NamedBy;
            if (namedBy.empty() || namedBy.back() != &declared)
                namedBy.push_back(&declared);
        }
    }
    // Those declared before that name it now reach further, and so does
    // everything that names them; one not measured since has all of its
    // own marked already.
    std::size_t next = io_Kind.m_Unmeasured.size();
    io_Kind.m_Unmeasured.push_back(&declared);
    for (; next < io_Kind.m_Unmeasured.size(); ++next)
    {
        for (Declared* referrer : io_Kind.m_Unmeasured[next]->m_NamedBy)
        {
            if (referrer->m_Depth != 0)
            {
                referrer->m_Depth = 0;
                io_Kind.m_Unmeasured.push_back(referrer);
            }
        }
    }
}

void EntityDepthParser::checkDeclarations(Kind& io_Kind)
{
    for (Declared* declared : io_Kind.m_Unmeasured)
        checkEntity(io_Kind, *declared);
    io_Kind.m_Unmeasured.clear();
}

void EntityDepthParser::checkEntity(Kind const& i_Kind, Declared& io_Declared)
{
    if (io_Declared.m_Depth != 0)
        return;
    measure(io_Declared);
    if (m_MaxEntityDepth != 0 && io_Declared.m_Depth > m_MaxEntityDepth)
        refuseDepth(i_Kind.m_Sign + *tooDeep(io_Declared).m_Name, m_MaxEntityDepth + 1);
    // Xerces counts general entities too as they are expanded, but not in
    // default values, and it counts them only once the work is done.
    if (m_ExpansionLimit != 0 && io_Declared.m_Expansions >= m_ExpansionLimit)
        ExternalResolver::refuseExpansions(m_Proxy, m_ExpansionLimit);
    if (m_MaxEntityText != 0 && io_Declared.m_Text > m_MaxEntityText)
        refuseText(i_Kind.m_Sign + *io_Declared.m_Name, io_Declared.m_Text);
}

void EntityDepthParser::measure(Declared& io_Root)
{
    if (io_Root.m_Depth != 0)
        return;
    unsigned long const beyond = m_MaxEntityDepth == 0 ? VISITING - 1 : m_MaxEntityDepth + 1;
    // Walked with a stack of its own: a chain may be far longer than the
    // call stack allows.
    std::vector<std::pair<Declared*, std::size_t>> path;
    io_Root.m_Depth = VISITING;
    path.emplace_back(&io_Root, 0);
    while (!path.empty())
    {
        Declared& current = *path.back().first;
        std::size_t& next = path.back().second;
        if (next < current.m_References.size())
        {
            Declared* const named = current.m_References[next++];
            if (named->m_IsDeclared && named->m_Depth == 0)
            {
                named->m_Depth = VISITING;
                path.emplace_back(named, 0);
            }
            continue;
        }
        unsigned long depth = 1;
        unsigned long long expansions = 0;
        unsigned long long text = current.m_Length;
        for (Declared const* named : current.m_References)
        {
            // What is not declared expands to nothing; a recursion is
            // refused by Xerces itself.
            if (!named->m_IsDeclared || named->m_Depth == VISITING)
                continue;
            depth = std::max(depth, std::min(beyond, named->m_Depth + 1));
            expansions = saturatingAdd(expansions, saturatingAdd(named->m_Expansions, 1));
            text = saturatingAdd(text, named->m_Text);
        }
        current.m_Depth = depth;
        current.m_Expansions = expansions;
        current.m_Text = text;
        path.pop_back();
    }
}

EntityDepthParser::Declared const& EntityDepthParser::tooDeep(Declared const& i_Root) const
{
    unsigned long const beyond = m_MaxEntityDepth + 1;
    Declared const* at = &i_Root;
    for (unsigned long level = 1; level < beyond; ++level)
    {
        for (Declared const* named : at->m_References)
        {
            if (named->m_IsDeclared && named->m_Depth != VISITING &&
                named->m_Depth >= beyond - level)
            {
                at = named;
                break;
            }
        }
    }
    return *at;
}

void EntityDepthParser::refuseDepth(std::u16string const& i_Name, unsigned long i_Depth)
{
    ExternalResolver::refuseDepth(m_Proxy, u"entity", i_Name.c_str(), i_Depth, u"m_MaxEntityDepth",
                                  m_MaxEntityDepth, XN_SETTING_MAX_ENTITY_DEPTH);
}

void EntityDepthParser::refuseText(std::u16string const& i_Name, unsigned long long i_Characters)
{
    ExternalResolver::refuseText(m_Proxy, i_Name.c_str(), i_Characters, m_MaxEntityText);
}
