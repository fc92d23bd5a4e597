#ifndef XMLNODES_ENTITYDEPTHPARSER_H
#define XMLNODES_ENTITYDEPTHPARSER_H

#include <xercesc/framework/XMLEntityDecl.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>

#include <string>
#include <unordered_map>
#include <vector>

class XercesProxy;

// Xerces' SAX1 parser with the entity bounds that Xerces lacks.
// Depth: every open expansion keeps a reader with its own buffers and each
// new one is checked against all open ones, so a long chain costs memory per
// level and time with the square of the levels. A reference in content is
// refused when it would open one level too many; expansions in attribute
// values reach no callback, so at the end of each DTD subset the declared
// general entities are followed through their replacement texts, and a chain
// deeper than the bound is refused there, before any of it is expanded.
// Parameter entities: Xerces counts none of their expansions and reports no
// reference to one, so each is measured when it is declared, from the
// replacement texts of those declared so far: a declaration that one
// reference would expand more often than the expansion limit, deeper than
// the depth bound or into more text than the text bound is refused. The
// references in the DTD text are summed where their text begins: Xerces
// reads the space it puts before each replacement text as white space of
// the DTD, inside the new expansion, before anything in it is expanded.
// Those declared before one that their texts name are measured again there
// too, in the internal subset, where no literal holds a reference; elsewhere
// at once.
// Text: the characters that references in content add to the document, from
// the declared texts at each outermost reference and as they arrive from
// external entities, are bounded for the whole parse. A refusal ends the
// parse with a fatal error naming the entity and the setting.
// Xerces tells no handler which parameter entity it expands, nor whether the
// text at hand is an internal entity's: those two answers come from its
// reader manager, which Xerces hands only to its parser's subclasses.
class EntityDepthParser : public xercesc::SAXParser
{
public:
    // A parser on Xerces' memory manager with the three bounds (0 bounds
    // nothing): expansions one parameter-entity reference may make, entity
    // expansions open at once, characters that entity references may add.
    // Refusals are reported through io_Proxy (not owned), which must be its
    // document handler and outlive it.
    EntityDepthParser(unsigned long i_ExpansionLimit, unsigned long i_MaxEntityDepth,
                      unsigned long i_MaxEntityText, XercesProxy& io_Proxy);
    ~EntityDepthParser() override;
    EntityDepthParser(EntityDepthParser const&) = delete;
    EntityDepthParser& operator=(EntityDepthParser const&) = delete;

    // Xerces' callbacks, passed on to its parser after the count or check.
    void startEntityReference(xercesc::XMLEntityDecl const& i_Entity) override;
    void endEntityReference(xercesc::XMLEntityDecl const& i_Entity) override;
    void docCharacters(XMLCh const* const i_Chars, XMLSize_t const i_Length,
                       bool const i_CDataSection) override;
    void entityDecl(xercesc::DTDEntityDecl const& i_Entity, bool const i_IsPEDecl,
                    bool const i_IsIgnored) override;
    void doctypeWhitespace(XMLCh const* const i_Chars, XMLSize_t const i_Length) override;
    void startAttList(xercesc::DTDElementDecl const& i_Element) override;
    void startIntSubset() override;
    void endIntSubset() override;
    void endExtSubset() override;
    // Xerces' error reporter: its own refusal by the expansion limit goes to
    // the proxy carrying the setting, as the refusals here do; the rest
    // passes on unchanged.
    void error(unsigned int const i_Code, XMLCh const* const i_Domain,
               xercesc::XMLErrorReporter::ErrTypes const i_Type, XMLCh const* const i_Text,
               XMLCh const* const i_SystemId, XMLCh const* const i_PublicId,
               XMLFileLoc const i_Line, XMLFileLoc const i_Column) override;

    // Whether the text read now is the replacement text of an internal
    // entity rather than that of a file: text only the document wrote,
    // though it may be read as part of an external DTD.
    bool readsInternalText() const;

    // The counts that the expansion limit and m_MaxEntityText bound over the
    // whole parse: the general-entity expansions Xerces has counted (0
    // without an expansion limit) and the characters references have added.
    unsigned long long expansionCount() const;
    unsigned long long entityText() const { return m_EntityText; }
    // Goes on from the counts a parse of the document's part before reached,
    // so that a parse of a later part refuses where the whole one would.
    void continueCounts(unsigned long long i_Expansions, unsigned long long i_Text);

private:
    // An entity declared or only named so far; the edges between them are
    // pointers, so that the walks below find no name twice.
    struct Declared
    {
        std::u16string const* m_Name = nullptr;
        bool m_IsDeclared = false;
        std::vector<Declared*> m_References; // entities of its kind named in the text
        std::vector<Declared*> m_NamedBy;    // declared entities whose texts name it
        unsigned long long m_Length = 0;     // characters of its text but the references
        // What one reference to it makes, found from its references; saturating.
        unsigned long m_Depth = 0;           // levels it opens; 0 not measured yet
        unsigned long long m_Expansions = 0; // expansions inside it, itself not counted
        unsigned long long m_Text = 0;       // characters it adds
    };
    // The entities of one kind, general or parameter.
    struct Kind
    {
        std::unordered_map<std::u16string, Declared> m_Entities;
        std::vector<Declared*> m_Unmeasured; // first declared first
        char16_t const* m_Sign;              // written before a name in messages
    };

    // A parameter-entity expansion Xerces has reported no word of.
    struct OpenExpansion
    {
        XMLSize_t m_Depth;  // of its reader among those open
        XMLSize_t m_Reader; // Xerces' number of its reader, one for each expansion
        bool m_External;    // its text, not declared, is counted reference by reference
    };

    // Checks the parameter entity being read and counts its expansion,
    // unless an expansion counted before holds it; refuses one past a bound.
    void beginParameterExpansion();
    // Whether the DTD read now is the document's own internal subset.
    bool inInternalSubset() const;
    // Adds a declaration to io_Kind; it and those that name it are to be measured.
    void declare(Kind& io_Kind, xercesc::DTDEntityDecl const& i_Entity, char16_t i_Sign);
    // Measures what io_Kind has not measured yet; refuses the first beyond a bound.
    void checkDeclarations(Kind& io_Kind);
    // Measures io_Declared of io_Kind; refuses it when it goes beyond a bound.
    void checkEntity(Kind const& i_Kind, Declared& io_Declared);
    // Measures io_Root and what it names, memoised; depths at most the bound plus one.
    void measure(Declared& io_Root);
    // The entity at the level one beyond the bound, down the chain from i_Root.
    Declared const& tooDeep(Declared const& i_Root) const;
    [[noreturn]] void refuseDepth(std::u16string const& i_Name, unsigned long i_Depth);
    [[noreturn]] void refuseText(std::u16string const& i_Name, unsigned long long i_Characters);

    XercesProxy& m_Proxy;
    unsigned long m_ExpansionLimit;
    unsigned long m_MaxEntityDepth;
    unsigned long m_MaxEntityText;
    unsigned long m_EntityDepth = 0;              // expansions open in content now
    unsigned long m_ExternalDepth = 0;            // of them, of external entities
    std::u16string m_ExternalName;                // the outermost external entity open
    unsigned long long m_EntityText = 0;          // characters references have added so far
    unsigned long long m_ParameterExpansions = 0; // in the DTD text so far
    std::vector<OpenExpansion> m_OpenExpansions;  // the counted ones open, outermost first
    std::u16string m_Document; // the system identifier of the internal subset; empty outside
    Kind m_General;
    Kind m_Parameter;
    // Xerces reports declarations only to a parser with a DTD handler; this
    // one passes nothing on.
    xercesc::HandlerBase m_NoDeclarations;
};

#endif
