#ifndef XMLNODES_EXTERNALRESOLVER_H
#define XMLNODES_EXTERNALRESOLVER_H

#include "SAXHandler.h"
#include "SAXParser.h"

#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>

#include <memory>

class EntityDepthParser;
class XercesProxy;

// The one road by which a parse reaches anything outside its document:
// external entities and subsets, schemas and schema hints. Identifiers are
// mapped through the catalogs first, then the access rule applies; allowed
// network resources are fetched here, within the parse's time budget, and a
// refusal ends the parse with a fatal error that names the resource and the
// setting, and carries the setting's code. Under every rule a local file is
// read only when it is a regular one, outside the kernel's file systems.
// Serves one parse.
class ExternalResolver : public xercesc::XMLEntityResolver
{
public:
    // Takes the access rule, expansion limit, catalogs and time budget from
    // i_Settings; unreadable catalogs are warned of through its handler.
    // i_Callback (may be null) is asked during network fetches.
    ExternalResolver(SAXParser const& i_Settings, bool (*i_Callback)());
    ~ExternalResolver() override;
    ExternalResolver(ExternalResolver const&) = delete;
    ExternalResolver& operator=(ExternalResolver const&) = delete;

    // Installs itself and, with an expansion limit, the security manager on
    // i_Parser (not owned); both must stay until its parse has ended. Refusals
    // are reported through i_Proxy (not owned), the parser's document handler,
    // which also tells whether a reference stands in content.
    void install(EntityDepthParser& i_Parser, XercesProxy& i_Proxy);

    // Called by Xerces: a new input source, owned by Xerces, for the
    // resource, or null when it names no location; a refused one ends the parse.
    xercesc::InputSource* resolveEntity(xercesc::XMLResourceIdentifier* i_Resource) override;

    // Whether the stop callback ended the parse during a fetch.
    bool stopped() const { return m_Stopped; }

    // Refuses a nesting limit through io_Proxy (XercesProxy::refuse, which
    // throws ParseEnd): "i_Kind 'i_Name' at depth N refused by i_Setting L (a
    // larger i_Setting allows it)", carrying i_Code (XmlNodesSetting).
    [[noreturn]] static void refuseDepth(XercesProxy& io_Proxy, char16_t const* i_Kind,
                                         XMLCh const* i_Name, unsigned long i_Depth,
                                         char16_t const* i_Setting, unsigned long i_Limit,
                                         int i_Code);
    // The same for the expansion limit, in Xerces' own words for it.
    [[noreturn]] static void refuseExpansions(XercesProxy& io_Proxy, unsigned long i_Limit);
    // The same for the entity text: "entity 'i_Name' refused by m_MaxEntityText
    // L: entity references would add N characters (a larger m_MaxEntityText allows it)".
    [[noreturn]] static void refuseText(XercesProxy& io_Proxy, XMLCh const* i_Name,
                                        unsigned long long i_Characters, unsigned long i_Limit);

private:
    class CatalogSet;

    // The resource fetched over the network, or the end of the parse: a
    // refusal, or ParseEnd as a stop when the stop callback asked for one.
    xercesc::InputSource* fetch(XMLCh const* i_Url, XMLCh const* i_Written);
    [[noreturn]] void refuse(xercesc::XMLResourceIdentifier const& i_Resource, bool i_Network);
    // Ends the parse: the local file named is not one that may be read.
    [[noreturn]] void refuseFile(xercesc::XMLResourceIdentifier const& i_Resource,
                                 char const* i_Reason);

    EntityDepthParser const* m_Parser = nullptr;
    XercesProxy* m_Proxy = nullptr;
    int m_ExternalAccess;
    unsigned long m_EntityExpansionLimit;
    long long m_RemainingMs; // what is left of the parse's network time
    unsigned long m_FetchTimeoutMs;
    unsigned long m_FetchMaxBytes;
    bool (*m_Callback)();
    bool m_Stopped = false;
    std::unique_ptr<CatalogSet> m_Catalogs;
    xercesc::SecurityManager m_SecurityManager;
};

#endif
