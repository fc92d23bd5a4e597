#ifndef XMLNODES_XERCESPROXY_H
#define XMLNODES_XERCESPROXY_H

#include "Attributes.h"
#include "ParseEnd.h"
#include "SAXHandler.h"

#include "String.h"
#include "XmlNodesExport.h"

#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

struct StreamFault;

XERCES_CPP_NAMESPACE_BEGIN
class ReaderMgr;
XERCES_CPP_NAMESPACE_END

// The document and error handler of one Xerces SAX1 parse: turns Xerces'
// UTF-16 events into SAXHandler calls with Strings, a new Attributes set per
// element and position numbers. Sequence numbers count from 0 across
// attributes, elements and texts, attributes before their element. The
// character events between two element events are joined into one text, which
// is passed on right before the next element start, element end or end of
// document, before any diagnostic and when the driver ends the parse, unless
// it is white space only and m_WhiteSpace drops it. A text the handler does not
// keep (SAXHandler::keepsCharacters) is not collected: only whether it is white
// space only is noted, and it is passed on empty. Positions come from
// Xerces' locator; before it has been handed over, line and column are 0.
// Diagnostics reach the handler through SAXHandler::onDiagnostic.
class XMLNODES_API XercesProxy : public xercesc::HandlerBase
{
public:
    // The longest text a String holds.
    static constexpr int MAX_TEXT_LENGTH = INT_MAX - 1;
    // Texts of this many characters or more go to the handler's
    // takeCharacters: copying them costs more than a fresh buffer for the next.
    static constexpr int LONG_TEXT = 1 << 16;

    // Binds i_Handler (not owned); no locator yet, numbering from 0.
    explicit XercesProxy(SAXHandler& i_Handler);
    // Releases nothing of its own; the handler is not touched.
    ~XercesProxy() override;
    XercesProxy(XercesProxy const&) = delete;
    XercesProxy& operator=(XercesProxy const&) = delete;

    // A new zero-terminated UTF-16 copy of i_String in o_Out, characters above
    // U+FFFF as surrogate pairs; allocated with malloc, the caller frees it
    // with free. Throws std::bad_alloc.
    static void convertToXMLCh(String const& i_String, XMLCh*& o_Out);
    // Replaces o_Out with the zero-terminated UTF-16 text i_Text (null gives
    // an empty string); a surrogate pair becomes one character, a lone
    // surrogate stays as it is. Throws std::bad_alloc.
    static void convertToString(XMLCh const* i_Text, String& o_Out);
    // Appends every attribute of i_List to o_Out (name, value, sequence
    // number as decimal text), numbering each one.
    void convertToAttributes(xercesc::AttributeList& i_List, Attributes* o_Out);
    // Numbers the rows of io_Set anew from i_First on, as a parse numbers
    // them; std::bad_alloc leaves the set as it was.
    static void renumberAttributes(Attributes& io_Set, std::int64_t i_First);
    // Refuses elements nested deeper than i_MaxDepth (0: no limit): the parse
    // ends with a fatal error before such an element reaches the handler.
    void limitDepth(unsigned long i_MaxDepth) { m_MaxDepth = i_MaxDepth; }
    // Whether the root element has started and not yet ended.
    bool inContent() const { return m_Depth > 0; }
    // Reports i_Message as the fatal error of the document where the locator
    // stands, as Xerces reports one of its own (the joined text first; the
    // fault of a stream that ended early instead, as fatalError does), with
    // i_Setting (XmlNodesSetting) the setting that refused; then throws
    // ParseEnd, which ends the parse. The driver counts the error.
    [[noreturn]] void refuse(XMLCh const* i_Message, int i_Setting);
    // fatalError() for a fatal error that i_Setting (XmlNodesSetting) refused:
    // the joined text goes first, then i_Exception, or the fault of a stream
    // that ended early in its place.
    void reportFatal(xercesc::SAXParseException const& i_Exception, int i_Setting);
    // The locator's line and column; 0 and 0 without a locator. Read from
    // Xerces' reader manager where the locator is one; public so that a
    // test holds it to the locator's own answers.
    void locate(unsigned long& o_Line, unsigned long& o_Column) const;

    // Passes the joined text on, unless there is none or it is white space
    // only and m_WhiteSpace drops it.
    void flushText();

    // Xerces' document handler. characters() and startElement() throw
    // ParseEnd after a refusal.
    void characters(XMLCh const* const i_Chars, XMLSize_t const i_Length) override;
    void endDocument() override;
    void endElement(XMLCh const* const i_Name) override;
    void processingInstruction(XMLCh const* const i_Target, XMLCh const* const i_Data) override;
    void setDocumentLocator(xercesc::Locator const* const i_Locator) override;
    void startDocument() override;
    void startElement(XMLCh const* const i_Name, xercesc::AttributeList& i_Attributes) override;

    // Xerces' error handler; the joined text goes first. None of them
    // throws or stops the parse.
    void error(xercesc::SAXParseException const& i_Exception) override;
    void fatalError(xercesc::SAXParseException const& i_Exception) override;
    void warning(xercesc::SAXParseException const& i_Exception) override;

    // Xerces' DTD handler; declarations are not passed on.
    void notationDecl(XMLCh const* const i_Name, XMLCh const* const i_PublicId,
                      XMLCh const* const i_SystemId) override;
    void unparsedEntityDecl(XMLCh const* const i_Name, XMLCh const* const i_PublicId,
                            XMLCh const* const i_SystemId,
                            XMLCh const* const i_NotationName) override;

    SAXHandler& m_Handler;             // receives the converted events; not owned
    xercesc::Locator const* m_Locator; // Xerces' document locator; null until handed over
    std::int64_t m_SequenceCounter;    // the next sequence number to give out
    // White-space-only text: 0 dropped, 1 kept where xml:space="preserve" is
    // in scope, 2 kept everywhere; by default that of ParserSettings.
    int m_WhiteSpace;
    int m_MaxTextLength; // longer texts are refused; MAX_TEXT_LENGTH
    // The fault that ended the document's stream early, if any (not owned;
    // may be null): the fatal error Xerces raises at that early end is
    // reported as this fault instead.
    StreamFault* m_StreamFault = nullptr;

private:
    class ColumnFill;

    // Notes a piece of a text the handler does not keep: its start, and
    // whether it is white space only.
    void skipCharacters(XMLCh const* i_Chars, XMLSize_t i_Length);
    // Reports that the joined text would pass m_MaxTextLength and throws ParseEnd.
    [[noreturn]] void refuseText();
    // The message of a diagnostic; one raised in another entity than the
    // document (a schema, an external DTD or entity) names that entity, since
    // its line is a line of that entity.
    void convertMessage(xercesc::SAXParseException const& i_Exception, String& o_Message) const;
    // Makes m_Name the element name i_Name (zero-terminated; null gives an empty name).
    void convertName(XMLCh const* i_Name);
    // convertToAttributes for a set without rows or pools: each column's pool
    // is written in one go.
    void fillAttributes(xercesc::AttributeList& i_List, Attributes& o_Out);

    // Reports the stream's fault in place of i_Exception when the exception
    // is Xerces' complaint about the early end; true when it did.
    bool reportStreamFault(xercesc::SAXParseException const& i_Exception);
    // Passes i_Exception on as a diagnostic of i_Kind.
    void report(int i_Kind, xercesc::SAXParseException const& i_Exception, int i_Setting);

    // Whether the text at hand is kept when it is white space only.
    bool keepsWhiteSpace() const;

    // With m_WhiteSpace 1: per open element, whether xml:space preserves there.
    std::vector<bool> m_Preserving;
    String m_Text;      // the character events since the last element event
    bool m_TextStarted; // whether a character event came since then
    // The handler's answer to keepsCharacters for the text at hand; while
    // false, m_Text stays empty and m_TextHasContent tells whether the text is
    // white space only.
    bool m_KeepsText = true;
    bool m_TextHasContent = false;
    unsigned long m_TextLine; // the locator's position at the first piece (0 without one)
    unsigned long m_TextColumn;
    // Reused for every element and attribute, so that their storage is kept.
    String m_Name;
    String m_AttributeName;
    String m_AttributeValue;
    // fillAttributes' names and values, in turn, of the element at hand.
    std::vector<XMLCh const*> m_AttributeTexts;
    unsigned long m_Depth = 0; // elements open now
    unsigned long m_MaxDepth = 0;
    // The locator when it is Xerces' reader manager, which tells line and
    // column in one call; null otherwise. Asking the locator for both costs
    // two searches for the innermost external entity per element and text:
    // 3 to 5 % more time for a parse of short records. The reader manager is
    // no part of Xerces' interface, so a test compares the two.
    xercesc::ReaderMgr const* m_Readers = nullptr;
    std::u16string m_DocumentId; // the document's system id, as the locator gives it at its start
};

#endif
