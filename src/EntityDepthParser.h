#ifndef XMLNODES_ENTITYDEPTHPARSER_H
#define XMLNODES_ENTITYDEPTHPARSER_H

#include <xercesc/framework/XMLEntityDecl.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>

#include <string>
#include <unordered_map>
#include <vector>

// Xerces' SAX1 parser with a bound on how many entity expansions may be open
// at once, which Xerces lacks: every level keeps a reader with its own buffers
// and each new one is checked against all open ones, so a long chain of
// entities costs memory per level and time with the square of the levels.
// A reference in content is refused when it would open one level too many.
// Expansions in attribute values reach no callback, so at the end of each
// DTD subset the declared general entities are followed through their
// replacement texts, and a chain deeper than the bound is refused there,
// before any of it is expanded. A refusal ends the parse with a fatal error
// naming the entity and the setting. Parameter entities are not bounded.
class EntityDepthParser : public xercesc::SAXParser
{
public:
    // A parser on Xerces' memory manager; i_MaxEntityDepth 0 bounds nothing.
    explicit EntityDepthParser(unsigned long i_MaxEntityDepth);
    ~EntityDepthParser() override;
    EntityDepthParser(EntityDepthParser const&) = delete;
    EntityDepthParser& operator=(EntityDepthParser const&) = delete;

    // Xerces' callbacks, passed on to its parser after the count or check.
    void startEntityReference(xercesc::XMLEntityDecl const& i_Entity) override;
    void endEntityReference(xercesc::XMLEntityDecl const& i_Entity) override;
    void entityDecl(xercesc::DTDEntityDecl const& i_Entity, bool const i_IsPEDecl,
                    bool const i_IsIgnored) override;
    void endIntSubset() override;
    void endExtSubset() override;

private:
    struct Declared
    {
        std::vector<std::u16string> m_References; // general entities named in the text
        unsigned long m_Depth = 0;                // levels it opens; 0 not known yet
    };

    // Refuses the first declared entity whose chain goes beyond the bound.
    void checkDeclarations();
    // The levels i_Name opens, at most the bound plus one; memoised in m_Declared.
    unsigned long depthOf(std::u16string const& i_Name);
    [[noreturn]] void refuse(XMLCh const* i_Name, unsigned long i_Depth);

    unsigned long m_MaxEntityDepth;
    unsigned long m_EntityDepth = 0; // expansions open in content now
    std::unordered_map<std::u16string, Declared> m_Declared;
    std::vector<std::u16string> m_Order; // the declared names, first declared first
    // Xerces reports declarations only to a parser with a DTD handler; this
    // one passes nothing on.
    xercesc::HandlerBase m_NoDeclarations;
};

#endif
