#include "ExternalResolver.h"

#include "EntityDepthParser.h"
#include "ParseEnd.h"
#include "ParserSettings.h"
#include "XercesProxy.h"
#include "XmlFileInputSource.h"

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/XMLBuffer.hpp>
#include <xercesc/framework/XMLErrorCodes.hpp>
#include <xercesc/util/BinMemInputStream.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLMsgLoader.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLURL.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/util/XMLUri.hpp>

#include <curl/curl.h>
#include <libxml/catalog.h>
#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{

std::string toUTF8(XMLCh const* i_Text)
{
    if (i_Text == nullptr || *i_Text == 0)
        return std::string();
    xercesc::TranscodeToStr utf8(i_Text, "UTF-8");
    return std::string(reinterpret_cast<char const*>(utf8.str()), utf8.length());
}

std::u16string fromUTF8(char const* i_Text)
{
    xercesc::TranscodeFromStr wide(reinterpret_cast<XMLByte const*>(i_Text), std::strlen(i_Text),
                                   "UTF-8");
    return std::u16string(wide.str(), wide.length());
}

// The bytes that the %XX escapes of i_Text stand for, the rest as it is; %00
// stays, as a path ends at a zero byte.
std::string percentDecoded(std::string const& i_Text)
{
    auto digit = [](char i_Char) -> int
    {
        if (i_Char >= '0' && i_Char <= '9')
            return i_Char - '0';
        if (i_Char >= 'a' && i_Char <= 'f')
            return i_Char - 'a' + 10;
        if (i_Char >= 'A' && i_Char <= 'F')
            return i_Char - 'A' + 10;
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i < i_Text.size(); ++i)
    {
        int const high = i + 2 < i_Text.size() && i_Text[i] == '%' ? digit(i_Text[i + 1]) : -1;
        int const low = high >= 0 ? digit(i_Text[i + 2]) : -1;
        if (low >= 0 && high * 16 + low != 0)
        {
            bytes += static_cast<char>(high * 16 + low);
            i += 2;
            continue;
        }
        bytes += i_Text[i];
    }
    return bytes;
}

std::u16string decimal(unsigned long long i_Number)
{
    std::string const digits = std::to_string(i_Number);
    return std::u16string(digits.begin(), digits.end());
}

// How the document names the resource: a schema import may give its
// namespace alone, which a catalog can still map.
XMLCh const* writtenName(xercesc::XMLResourceIdentifier const& i_Resource)
{
    XMLCh const* const system = i_Resource.getSystemId();
    return system != nullptr ? system : i_Resource.getNameSpace();
}

bool isSchema(xercesc::XMLResourceIdentifier const& i_Resource)
{
    return i_Resource.getResourceIdentifierType() !=
               xercesc::XMLResourceIdentifier::ExternalEntity &&
           i_Resource.getResourceIdentifierType() != xercesc::XMLResourceIdentifier::UnKnown;
}

// The resource as a refusal names it: "schema 'NAME'" or "external entity 'NAME'".
std::u16string refusedName(xercesc::XMLResourceIdentifier const& i_Resource)
{
    return (isSchema(i_Resource) ? u"schema '" : u"external entity '") +
           std::u16string(writtenName(i_Resource)) + u"'";
}

// A resource fetched whole; every stream made of it has its own copy, as
// Xerces deletes the source once its reader is made.
class FetchedSource : public xercesc::InputSource
{
public:
    FetchedSource(std::vector<XMLByte> i_Body, XMLCh const* i_Url)
        : InputSource(i_Url), m_Body(std::move(i_Body))
    {
        if (m_Body.empty())
            m_Body.reserve(1);
    }

    xercesc::BinInputStream* makeStream() const override
    {
        return new xercesc::BinMemInputStream(m_Body.data(), m_Body.size(),
                                              xercesc::BinMemInputStream::BufOpt_Copy);
    }

private:
    std::vector<XMLByte> m_Body;
};

enum FetchOutcome
{
    FETCHED,
    TIMED_OUT,
    STOPPED,
    TOO_LARGE,
    FAILED
};

struct Transfer
{
    std::vector<XMLByte>* m_Body;
    bool (*m_Callback)();
    unsigned long m_MaxBytes; // 0 any
    bool m_Stopped;
    bool m_TooLarge;
};

std::size_t keepBytes(char* i_Data, std::size_t i_Size, std::size_t i_Count, void* io_Transfer)
{
    Transfer& transfer = *static_cast<Transfer*>(io_Transfer);
    std::vector<XMLByte>& body = *transfer.m_Body;
    std::size_t const bytes = i_Size * i_Count;
    // A body is held whole until Xerces reads it, so a server that sends
    // without end must not fill the memory.
    if (transfer.m_MaxBytes > 0 && bytes > transfer.m_MaxBytes - body.size())
    {
        transfer.m_TooLarge = true;
        return 0;
    }
    body.insert(body.end(), reinterpret_cast<XMLByte*>(i_Data),
                reinterpret_cast<XMLByte*>(i_Data) + bytes);
    return bytes;
}

// libcurl calls this while it waits too, so a silent server cannot keep the
// stop callback from being asked.
int askToStop(void* io_Transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    Transfer& transfer = *static_cast<Transfer*>(io_Transfer);
    if (transfer.m_Callback != nullptr && transfer.m_Callback())
    {
        transfer.m_Stopped = true;
        return 1;
    }
    return 0;
}

struct CurlCleanup
{
    void operator()(CURL* i_Curl) const { curl_easy_cleanup(i_Curl); }
};

// Fetches i_Url into o_Body within i_TimeoutMs (at least 1) and
// i_MaxBytes (0 any), following redirects among the protocols Xerces itself
// would fetch.
FetchOutcome fetchUrl(std::string const& i_Url, long long i_TimeoutMs, unsigned long i_MaxBytes,
                      bool (*i_Callback)(), std::vector<XMLByte>& o_Body, std::string& o_Error)
{
    std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
    if (!curl)
    {
        o_Error = "libcurl could not be initialised";
        return FAILED;
    }
    char error[CURL_ERROR_SIZE] = {};
    Transfer transfer{&o_Body, i_Callback, i_MaxBytes, false, false};
    long const timeout = static_cast<long>(std::max(i_TimeoutMs, 1LL));
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, i_Url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout);
    // No SIGALRM for name lookups: the library must not touch the
    // application's signals.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &keepBytes);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &askToStop);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    CURLcode const code = curl_easy_perform(handle);
    if (transfer.m_Stopped)
        return STOPPED;
    if (transfer.m_TooLarge)
        return TOO_LARGE;
    if (code == CURLE_OPERATION_TIMEDOUT)
        return TIMED_OUT;
    if (code != CURLE_OK)
    {
        o_Error = error[0] != '\0' ? error : curl_easy_strerror(code);
        return FAILED;
    }
    return FETCHED;
}

} // namespace

// The catalogs of one parse, asked in the order given; the first that maps
// an identifier wins.
class ExternalResolver::CatalogSet
{
public:
    CatalogSet(String const& i_Files, SAXHandler& io_Handler)
    {
        xmlInitParser();
        std::string const files = static_cast<char const*>(i_Files);
        std::size_t start = 0;
        while (start < files.size())
        {
            // Blanks separate the files, as in XML_CATALOG_FILES.
            std::size_t const end = files.find_first_of(" \t\r\n", start);
            std::string const file =
                files.substr(start, end == std::string::npos ? std::string::npos : end - start);
            start = end == std::string::npos ? files.size() : end + 1;
            if (file.empty())
                continue;
            xmlCatalogPtr const catalog = xmlLoadACatalog(file.c_str());
            if (catalog != nullptr)
                m_Catalogs.push_back(catalog);
            else
                io_Handler.onWarning(String(("catalog '" + file + "' could not be read").c_str()),
                                     0);
        }
    }

    ~CatalogSet()
    {
        for (xmlCatalogPtr catalog : m_Catalogs)
            xmlFreeCatalog(catalog);
    }
    CatalogSet(CatalogSet const&) = delete;
    CatalogSet& operator=(CatalogSet const&) = delete;

    // Whether a catalog maps the resource; its new location in o_Location.
    bool map(xercesc::XMLResourceIdentifier const& i_Resource, std::u16string& o_Location) const
    {
        std::string const system = toUTF8(i_Resource.getSystemId());
        std::string const publicId = toUTF8(i_Resource.getPublicId());
        std::string const space = isSchema(i_Resource) ? toUTF8(i_Resource.getNameSpace()) : "";
        auto text = [](std::string const& i_Text)
        { return i_Text.empty() ? nullptr : reinterpret_cast<xmlChar const*>(i_Text.c_str()); };
        for (xmlCatalogPtr catalog : m_Catalogs)
        {
            xmlChar* found = nullptr;
            // Schemas are commonly listed as URIs, by location or namespace.
            if (!space.empty() || isSchema(i_Resource))
            {
                if (!system.empty())
                    found = xmlACatalogResolveURI(catalog, text(system));
                if (found == nullptr && !space.empty())
                    found = xmlACatalogResolveURI(catalog, text(space));
            }
            if (found == nullptr && (!system.empty() || !publicId.empty()))
                found = xmlACatalogResolve(catalog, text(publicId), text(system));
            if (found != nullptr)
            {
                o_Location = fromUTF8(reinterpret_cast<char const*>(found));
                xmlFree(found);
                return true;
            }
        }
        return false;
    }

private:
    std::vector<xmlCatalogPtr> m_Catalogs;
};

ExternalResolver::ExternalResolver(SAXParser const& i_Settings, bool (*i_Callback)())
    : m_ExternalAccess(i_Settings.m_ExternalAccess),
      m_EntityExpansionLimit(i_Settings.m_EntityExpansionLimit),
      m_RemainingMs(static_cast<long long>(i_Settings.m_FetchTimeoutMs)),
      m_FetchTimeoutMs(i_Settings.m_FetchTimeoutMs), m_FetchMaxBytes(i_Settings.m_FetchMaxBytes),
      m_Callback(i_Callback)
{
    if (i_Settings.m_Catalogs.length() > 0)
        m_Catalogs.reset(new CatalogSet(i_Settings.m_Catalogs, i_Settings.m_Handler));
}

ExternalResolver::~ExternalResolver() = default;

void ExternalResolver::install(EntityDepthParser& i_Parser, XercesProxy& i_Proxy)
{
    m_Parser = &i_Parser;
    m_Proxy = &i_Proxy;
    i_Parser.setXMLEntityResolver(this);
    if (m_EntityExpansionLimit > 0)
    {
        m_SecurityManager.setEntityExpansionLimit(static_cast<XMLSize_t>(m_EntityExpansionLimit));
        i_Parser.setSecurityManager(&m_SecurityManager);
    }
}

xercesc::InputSource* ExternalResolver::resolveEntity(xercesc::XMLResourceIdentifier* i_Resource)
{
    XMLCh const* location = i_Resource->getSystemId();
    XMLCh const* base = i_Resource->getBaseURI();
    std::u16string mapped;
    if (m_Catalogs && m_Catalogs->map(*i_Resource, mapped))
    {
        location = mapped.c_str();
        base = nullptr;
    }
    // Nothing to read: Xerces goes on without the resource, as it does
    // when no resolver is installed.
    if (location == nullptr)
        return nullptr;
    // Where the resource is, decided as Xerces decides when no resolver
    // answers: an absolute URL, else a path relative to the base.
    xercesc::XMLURL url;
    bool const isUrl = url.setURL(base, location, url) && !url.isRelative();
    XMLCh const* host = isUrl ? url.getHost() : nullptr;
    bool const local =
        !isUrl ||
        (url.getProtocol() == xercesc::XMLURL::File &&
         (host == nullptr || *host == 0 ||
          xercesc::XMLString::compareIString(host, xercesc::XMLUni::fgLocalHostString) == 0));
    // Under 3 only the markup of DTDs is read. A general entity is never
    // expanded inside the DTD, so one resolved there is the external subset
    // or a parameter entity. A parameter entity named in an internal entity's
    // text is refused too: a document can give a local DTD's parameter entity
    // such a text, one that declares an entity of another file's contents.
    bool const contents =
        !isSchema(*i_Resource) && (m_Proxy->inContent() || m_Parser->readsInternalText());
    // Values beyond the named ones allow nothing, as 2; those below 0 all, as 0.
    if (m_ExternalAccess == ParserSettings::EXTERNAL_NONE ||
        m_ExternalAccess > ParserSettings::EXTERNAL_DTD ||
        (m_ExternalAccess != ParserSettings::EXTERNAL_ALL && !local) ||
        (m_ExternalAccess == ParserSettings::EXTERNAL_DTD && contents))
        refuse(*i_Resource, !local);
    if (!local)
        return fetch(url.getURLText(), writtenName(*i_Resource));
    std::unique_ptr<XmlFileInputSource> source;
    if (isUrl)
    {
        // Opened as Xerces opens a file URL, by its path with the escapes
        // replaced, but as a named file; the URL stays the system id.
        String const path(percentDecoded(toUTF8(url.getPath())).c_str());
        source.reset(new XmlFileInputSource(path, url.getPath(), true));
        source->setSystemId(url.getURLText());
    }
    else
    {
        xercesc::XMLBuffer normalized;
        xercesc::XMLUri::normalizeURI(location, normalized);
        source.reset(base == nullptr || *base == 0
                         ? new XmlFileInputSource(normalized.getRawBuffer())
                         : new XmlFileInputSource(base, normalized.getRawBuffer()));
    }
    if (char const* reason = source->openNamed())
        refuseFile(*i_Resource, reason);
    return source.release();
}

xercesc::InputSource* ExternalResolver::fetch(XMLCh const* i_Url, XMLCh const* i_Written)
{
    std::vector<XMLByte> body;
    std::string error;
    FetchOutcome outcome = TIMED_OUT;
    if (m_RemainingMs > 0)
    {
        auto const started = std::chrono::steady_clock::now();
        outcome = fetchUrl(toUTF8(i_Url), m_RemainingMs, m_FetchMaxBytes, m_Callback, body, error);
        m_RemainingMs -= std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
    }
    switch (outcome)
    {
    case FETCHED:
        return new FetchedSource(std::move(body), i_Url);
    case STOPPED:
        // Asked to stop: the parse ends without a diagnostic; the driver
        // reports the stop.
        m_Stopped = true;
        throw ParseEnd{true};
    case TIMED_OUT:
        m_Proxy->refuse((u"could not fetch '" + std::u16string(i_Written) + u"' within " +
                         decimal(m_FetchTimeoutMs) + u" ms (m_FetchTimeoutMs)")
                            .c_str(),
                        XN_SETTING_FETCH_TIMEOUT);
    case TOO_LARGE:
        m_Proxy->refuse((u"could not fetch '" + std::u16string(i_Written) +
                         u"': it is larger than " + decimal(m_FetchMaxBytes) +
                         u" bytes (a larger m_FetchMaxBytes allows it)")
                            .c_str(),
                        XN_SETTING_FETCH_MAX_BYTES);
    case FAILED:
        break;
    }
    m_Proxy->refuse(
        (u"could not fetch '" + std::u16string(i_Written) + u"': " + fromUTF8(error.c_str()))
            .c_str(),
        XN_SETTING_NONE);
}

void ExternalResolver::refuse(xercesc::XMLResourceIdentifier const& i_Resource, bool i_Network)
{
    std::u16string message = refusedName(i_Resource) + u" refused by m_ExternalAccess " +
                             decimal(static_cast<unsigned>(m_ExternalAccess));
    message += i_Network ? u" (m_ExternalAccess 0 allows it)" : u" (m_ExternalAccess 1 allows it)";
    m_Proxy->refuse(message.c_str(), XN_SETTING_EXTERNAL_ACCESS);
}

void ExternalResolver::refuseFile(xercesc::XMLResourceIdentifier const& i_Resource,
                                  char const* i_Reason)
{
    m_Proxy->refuse((refusedName(i_Resource) + u" refused: " + fromUTF8(i_Reason) +
                     u"; only regular files are read")
                        .c_str(),
                    XN_SETTING_NONE);
}

void ExternalResolver::refuseDepth(XercesProxy& io_Proxy, char16_t const* i_Kind,
                                   XMLCh const* i_Name, unsigned long i_Depth,
                                   char16_t const* i_Setting, unsigned long i_Limit, int i_Code)
{
    std::u16string const setting = i_Setting;
    std::u16string const message = std::u16string(i_Kind) + u" '" + i_Name + u"' at depth " +
                                   decimal(i_Depth) + u" refused by " + setting + u" " +
                                   decimal(i_Limit) + u" (a larger " + setting + u" allows it)";
    io_Proxy.refuse(message.c_str(), i_Code);
}

void ExternalResolver::refuseExpansions(XercesProxy& io_Proxy, unsigned long i_Limit)
{
    // Xerces' catalogue holds its messages; the room is what it gives its own.
    std::unique_ptr<xercesc::XMLMsgLoader> const messages(
        xercesc::XMLPlatformUtils::loadMsgSet(xercesc::XMLUni::fgXMLErrDomain));
    XMLCh text[1024] = {};
    if (!messages || !messages->loadMsg(xercesc::XMLErrs::EntityExpansionLimitExceeded, text,
                                        sizeof text / sizeof text[0] - 1, decimal(i_Limit).c_str()))
        io_Proxy.refuse((u"more than " + decimal(i_Limit) + u" entity expansions").c_str(),
                        XN_SETTING_ENTITY_EXPANSION_LIMIT);
    io_Proxy.refuse(text, XN_SETTING_ENTITY_EXPANSION_LIMIT);
}

void ExternalResolver::refuseText(XercesProxy& io_Proxy, XMLCh const* i_Name,
                                  unsigned long long i_Characters, unsigned long i_Limit)
{
    std::u16string const message = u"entity '" + std::u16string(i_Name) +
                                   u"' refused by m_MaxEntityText " + decimal(i_Limit) +
                                   u": entity references would add " + decimal(i_Characters) +
                                   u" characters (a larger m_MaxEntityText allows it)";
    io_Proxy.refuse(message.c_str(), XN_SETTING_MAX_ENTITY_TEXT);
}
