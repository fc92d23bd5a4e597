/*
 * Drives XercesProxy and checks what it passes on: one joined text between element events,
 * sequence numbers, positions and diagnostics. Most tests parse a document with real Xerces;
 * RecordingSAXHandler writes each call as a line such as "<r a=1#0> #1", and the test compares the
 * list of lines. Others call the proxy's SAX methods by hand, for input that a parse cannot be
 * relied on to deliver, such as a surrogate pair split between two calls. The last tests call the
 * static conversions between UTF-16 XMLCh strings and String directly. A parse needs Xerces
 * initialized first, and its parser destroyed before Terminate.
 */
#include "XercesProxy.h"

#include "RecordingSAXHandler.h"

#include <gtest/gtest.h>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/AttributeList.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{

using Events = std::vector<std::string>;

// Runs real Xerces over an in-memory document with a proxy as its handlers.
class XercesProxyTest : public ::testing::Test
{
protected:
    // GoogleTest runs this once before the first test of a suite, and again for the suite of the
    // derived XercesProxyDocumentTest. Each Initialize is paired with the Terminate below, and no
    // parser may exist outside the two.
    static void SetUpTestSuite() { xercesc::XMLPlatformUtils::Initialize(); }
    static void TearDownTestSuite() { xercesc::XMLPlatformUtils::Terminate(); }

    // Parses i_Document into m_Handler; returns the proxy's next sequence number.
    std::int64_t parse(std::string const& i_Document,
                       xercesc::SAXParser::ValSchemes i_Scheme = xercesc::SAXParser::Val_Never,
                       int i_MaxTextLength = XercesProxy::MAX_TEXT_LENGTH, int i_WhiteSpace = 0)
    {
        // Parser, proxy and source are locals, so they are gone before TearDownTestSuite ends
        // Xerces, also when the parse is left by an exception.
        xercesc::SAXParser parser;
        parser.setValidationScheme(i_Scheme);
        // A new proxy for each call starts the numbers at 0 again, while m_Handler goes on
        // collecting. A test that parses twice must therefore clear or replace the handler's
        // records itself.
        XercesProxy proxy(m_Handler);
        proxy.m_MaxTextLength = i_MaxTextLength;
        proxy.m_WhiteSpace = i_WhiteSpace;
        // The same proxy takes document events and errors, so a diagnostic lands in the event list
        // at the point where it happened.
        parser.setDocumentHandler(&proxy);
        parser.setErrorHandler(&proxy);
        // The source refers to the caller's bytes without copying or owning them, so i_Document
        // has to stay unchanged until parse returns.
        xercesc::MemBufInputSource source(reinterpret_cast<XMLByte const*>(i_Document.data()),
                                          i_Document.size(), "doc");
        // A text over the limit leaves here as ParseEnd. There is then no return value, but
        // m_Handler still holds the events up to the fatal error.
        parser.parse(source);
        return proxy.m_SequenceCounter;
    }

    // GoogleTest builds a new fixture for each test, so records are shared between the parses of
    // one test but not between tests.
    RecordingSAXHandler m_Handler;
};

// One document and the events it must give, without positions.
struct DocumentCase
{
    // Also becomes the end of the test's name, so it must be unique among the rows and made of
    // letters and digits only.
    char const* m_Name;
    std::string m_Document;
    Events m_Expected; // between "doc{" and "doc}"
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DocumentCase. A failing row is then shown by its name and not as raw bytes.
void PrintTo(DocumentCase const& i_Case, std::ostream* o_Out)
{
    *o_Out << i_Case.m_Name;
}

// WithParamInterface is used because XercesProxyTest already derives from ::testing::Test;
// TestWithParam would bring in that base a second time.
class XercesProxyDocumentTest : public XercesProxyTest,
                                public ::testing::WithParamInterface<DocumentCase>
{
};

// Each row lists only the events inside the document; the frame "doc{" and "doc}" is put around
// them here before comparing.
TEST_P(XercesProxyDocumentTest, GivesTheEventsInOrderWithTheirNumbers)
{
    DocumentCase const& row = GetParam();
    // Without positions a line reads "<a> #0" where it would otherwise read "<a> 1:4 #0". It is
    // set before the parse, as the lines are recorded while parsing.
    m_Handler.m_WithPositions = false;
    parse(row.m_Document);
    Events expected = row.m_Expected;
    expected.insert(expected.begin(), "doc{");
    expected.push_back("doc}");
    EXPECT_EQ(m_Handler.m_Events, expected);
}

// These rows run with m_WhiteSpace 0, where a text of white space only is neither passed on nor
// numbered. In the worked example a takes 0, b 1, their element r 2, c 3 and the text 4; end tags
// take no number. References, CDATA sections, comments and processing instructions do not end a
// text, so "x", "y" and "z" around them come as one 'xyz'.
INSTANTIATE_TEST_SUITE_P(
    Documents, XercesProxyDocumentTest,
    ::testing::Values(
        // Attributes first, then their element; the empty child comes with an
        // empty (not null) attribute set.
        DocumentCase{"WorkedExample",
                     R"(<r a="1" b="2"><c/>text</r>)",
                     {"<r a=1#0 b=2#1> #2", "<c> #3", "</c>", "text 'text' #4", "</r>"}},
        DocumentCase{"WhiteSpaceBetweenElementsTakesNoNumber",
                     "<r>\n  <c/>\n\t<d/>\r\n</r>",
                     {"<r> #0", "<c> #1", "</c>", "<d> #2", "</d>", "</r>"}},
        DocumentCase{
            "TextIsNumberedBeforeTheAttributesOfTheNextChild",
            R"(<r>t<c x="1" y="2"/>u</r>)",
            {"<r> #0", "text 't' #1", "<c x=1#2 y=2#3> #4", "</c>", "text 'u' #5", "</r>"}},
        DocumentCase{"EntityReferenceJoinsIntoOneText",
                     "<q> &amp;x</q>",
                     {"<q> #0", "text ' &x' #1", "</q>"}},
        DocumentCase{"CharacterReferencesJoinIntoOneText",
                     "<s>&#9;&#9;x</s>",
                     {"<s> #0", "text '\t\tx' #1", "</s>"}},
        DocumentCase{"BlanksAroundTextAreKept", "<a> x </a>", {"<a> #0", "text ' x ' #1", "</a>"}},
        DocumentCase{"ProcessingInstructionsAndCommentsAreIgnoredAndDoNotSplitText",
                     "<?xml version=\"1.0\"?><?first data?><a>x<?p q?>y<!--c-->z</a><?last?>",
                     {"<a> #0", "text 'xyz' #1", "</a>"}},
        DocumentCase{"CDataJoinsWithTheTextAround",
                     "<a>x<![CDATA[<&> ]]>y</a>",
                     {"<a> #0", "text 'x<&> y' #1", "</a>"}},
        DocumentCase{"InternalEntityJoinsWithTheTextAround",
                     "<!DOCTYPE a [<!ENTITY e \" mid \">]><a>x&e;y</a>",
                     {"<a> #0", "text 'x mid y' #1", "</a>"}},
        DocumentCase{"WhiteSpaceOnlyMadeOfReferencesIsDropped",
                     "<a>&#32;&#9;<b/>&#10;&#13;</a>",
                     {"<a> #0", "<b> #1", "</b>", "</a>"}},
        DocumentCase{
            "EachTextBetweenElementEventsIsOneText",
            "<a>1<b>2</b>3</a>",
            {"<a> #0", "text '1' #1", "<b> #2", "text '2' #3", "</b>", "text '3' #4", "</a>"}},
        DocumentCase{"NonBreakingSpaceIsNoWhiteSpace",
                     "<a>\xC2\xA0</a>",
                     {"<a> #0", "text '\xC2\xA0' #1", "</a>"}},
        // The UTF-8 of a character above U+FFFF differs from that of its two
        // UTF-16 halves, so these lines only match if each arrived whole.
        DocumentCase{
            "CharactersAboveTheBasicPlaneArriveWhole",
            "<a\xF0\x9F\x98\x80 v=\"\xF0\x9F\x98\x80\">&#x1F600;\xF0\x9F\x98\x80</a\xF0\x9F"
            "\x98\x80>",
            {"<a\xF0\x9F\x98\x80 v=\xF0\x9F\x98\x80#0> #1",
             "text '\xF0\x9F\x98\x80\xF0\x9F\x98\x80' #2", "</a\xF0\x9F\x98\x80>"}}),
    [](::testing::TestParamInfo<DocumentCase> const& i_Info) { return i_Info.param.m_Name; });

// xml:space holds below its element until an inner one sets it again; the
// white space after an element belongs to its parent's scope.
TEST_F(XercesProxyTest, WhiteSpaceIsKeptAsAskedAndNumberedLikeAnyText)
{
    // The nesting tells the scopes apart: q switches back to default inside p, s comes after q and
    // so is under p's preserve again, and the line end after p belongs to r. The value "other"
    // does not switch keeping on.
    std::string const document = "<r> <p xml:space=\"preserve\"> <q xml:space=\"default\">"
                                 "\t</q><s>\n</s></p>\r\n<t xml:space=\"other\"> </t></r>";
    // Indexed by m_WhiteSpace: 0 drops white space only, 1 keeps it where xml:space="preserve" is
    // in force, 2 keeps it everywhere. A kept text takes a number and so moves the later ones: t
    // is #7, #9 and #12 in turn. The "\r\n" arrives as "\n", since an XML parser normalizes line
    // ends.
    Events const expected[] = {
        {"doc{", "<r> #0", "<p xml:space=preserve#1> #2", "<q xml:space=default#3> #4", "</q>",
         "<s> #5", "</s>", "</p>", "<t xml:space=other#6> #7", "</t>", "</r>", "doc}"},
        {"doc{", "<r> #0", "<p xml:space=preserve#1> #2", "text ' ' #3",
         "<q xml:space=default#4> #5", "</q>", "<s> #6", "text '\n' #7", "</s>", "</p>",
         "<t xml:space=other#8> #9", "</t>", "</r>", "doc}"},
        {"doc{", "<r> #0", "text ' ' #1", "<p xml:space=preserve#2> #3", "text ' ' #4",
         "<q xml:space=default#5> #6", "text '\t' #7", "</q>", "<s> #8", "text '\n' #9", "</s>",
         "</p>", "text '\n' #10", "<t xml:space=other#11> #12", "text ' ' #13", "</t>", "</r>",
         "doc}"},
    };
    m_Handler.m_WithPositions = false;
    for (int mode = 0; mode < 3; ++mode)
    {
        // The handler outlives each parse, so without this the second mode would be compared with
        // the events of the first two together.
        m_Handler.m_Events.clear();
        parse(document, xercesc::SAXParser::Val_Never, XercesProxy::MAX_TEXT_LENGTH, mode);
        EXPECT_EQ(m_Handler.m_Events, expected[mode]) << "m_WhiteSpace " << mode;
    }
}

// A document parsed with the root's own texts unkept, under a given white space mode. The name is
// only shown in a trace, so it may hold blanks and punctuation.
struct UnkeptCase
{
    char const* m_Name;
    std::string m_Document;
    int m_WhiteSpace;
    Events m_Expected; // between "doc{" and "doc}", the root's own texts not kept
};

// A text the handler does not keep comes empty, yet exactly where, when and
// with the number and position it would have come with its characters: white
// space only is still told from content, across pieces and references.
TEST_F(XercesProxyTest, TextsNotKeptComeEmptyWithTheirNumbersAndPositions)
{
    // The third row shows why white space has to be followed across pieces: "\n  ", then " " from
    // a reference, then "&" make one text with content, which takes #1. The "\n" after c has no
    // content and takes no number.
    UnkeptCase const rows[] = {
        {"mixed content",
         "<r>one<c>two</c>three</r>",
         0,
         {"<r> #0", "text '' #1", "<c> #2", "text 'two' #3", "</c>", "text '' #4", "</r>"}},
        {"white space only, also by references, takes no number",
         "<r> &#32;\n<c/>&#9;<!--x--> </r>",
         0,
         {"<r> #0", "<c> #1", "</c>", "</r>"}},
        {"content after white space in another piece",
         "<r>\n  <!--c-->&#32; &amp;<c/>\n</r>",
         0,
         {"<r> #0", "text '' #1", "<c> #2", "</c>", "</r>"}},
        {"a character above U+FFFF is content",
         "<r>&#x1F600;<c/></r>",
         0,
         {"<r> #0", "text '' #1", "<c> #2", "</c>", "</r>"}},
        {"white space kept everywhere",
         "<r> <c> </c>\n</r>",
         2,
         {"<r> #0", "text '' #1", "<c> #2", "text ' ' #3", "</c>", "text '' #4", "</r>"}},
        {"white space kept where preserved",
         "<r xml:space=\"preserve\"> <c xml:space=\"default\"> </c>\t</r>",
         1,
         {"<r xml:space=preserve#0> #1", "text '' #2", "<c xml:space=default#3> #4", "</c>",
          "text '' #5", "</r>"}},
    };
    for (UnkeptCase const& row : rows)
    {
        SCOPED_TRACE(row.m_Name);
        // Replacing the whole handler resets its settings as well as its records; clearing
        // m_Events would leave m_UnkeptWhileOpen set from the row before.
        m_Handler = RecordingSAXHandler();
        parse(row.m_Document, xercesc::SAXParser::Val_Never, XercesProxy::MAX_TEXT_LENGTH,
              row.m_WhiteSpace);
        // The first run keeps all texts and has positions on. It serves as the reference for the
        // second run, which must give the same events at the same places.
        Events const kept = m_Handler.m_Events;
        m_Handler = RecordingSAXHandler();
        // With 1, the texts that come while just the root is open are not kept. Texts one level
        // deeper, such as 'two' in the first row, still arrive with their characters.
        m_Handler.m_UnkeptWhileOpen = 1;
        parse(row.m_Document, xercesc::SAXParser::Val_Never, XercesProxy::MAX_TEXT_LENGTH,
              row.m_WhiteSpace);
        Events const unkept = m_Handler.m_Events;
        // This has to stop the test, because the loop below uses one index for both lists.
        ASSERT_EQ(unkept.size(), kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i)
        {
            // The eight characters compared are "text '' ", the start of a line whose text came
            // empty. Other lines must be equal as a whole.
            if (unkept[i].compare(0, 8, "text '' ") != 0)
                EXPECT_EQ(unkept[i], kept[i]);
            else // the same position and number after the characters
                EXPECT_EQ(unkept[i].substr(7), kept[i].substr(kept[i].rfind('\'') + 1));
        }

        // A third run without positions is compared with the literal list, so that an error common
        // to the two runs above would still be noticed.
        m_Handler = RecordingSAXHandler();
        m_Handler.m_WithPositions = false;
        m_Handler.m_UnkeptWhileOpen = 1;
        parse(row.m_Document, xercesc::SAXParser::Val_Never, XercesProxy::MAX_TEXT_LENGTH,
              row.m_WhiteSpace);
        Events expected = row.m_Expected;
        expected.insert(expected.begin(), "doc{");
        expected.push_back("doc}");
        EXPECT_EQ(m_Handler.m_Events, expected);
    }
}

// Nothing of a text the handler does not keep is held, so its length is no
// error; the texts it keeps are limited as before.
TEST_F(XercesProxyTest, TextNotKeptIsNotLimited)
{
    m_Handler.m_WithPositions = false;
    m_Handler.m_UnkeptWhileOpen = 1;
    // The limit is 10. The root's first text has 10 + 1 + 10 = 21 characters and its second 11,
    // and both pass because they are not kept; the text of c is kept and has exactly 10.
    parse("<r>0123456789&amp;0123456789<c>0123456789</c>0123456789x</r>",
          xercesc::SAXParser::Val_Never, 10);
    EXPECT_EQ(m_Handler.m_Events,
              (Events{"doc{", "<r> #0", "text '' #1", "<c> #2", "text '0123456789' #3", "</c>",
                      "text '' #4", "</r>", "doc}"}));

    m_Handler = RecordingSAXHandler();
    m_Handler.m_WithPositions = false;
    m_Handler.m_UnkeptWhileOpen = 1;
    // Both texts have 11 characters. The root's is not kept and passes as an empty text; the one
    // in c is kept, so it is refused.
    EXPECT_THROW(parse("<r>0123456789x<c>0123456789x</c></r>", xercesc::SAXParser::Val_Never, 10),
                 ParseEnd);
    EXPECT_EQ(m_Handler.m_Events,
              (Events{"doc{", "<r> #0", "text '' #1", "<c> #2",
                      "fatal 1: text longer than 10 characters cannot be held"}));
}

TEST_F(XercesProxyTest, ElementsAndTextsCarryTheLocatorPosition)
{
    // A text takes the locator's position at its first piece (here the one
    // that ends at the reference), not that at its end.
    parse("<r>\n"
          "  <c a=\"1\"/>\n"
          "  one &amp;\n"
          "  two<d>x</d>\n"
          "</r>");
    EXPECT_EQ(m_Handler.m_Events, (Events{"doc{", "<r> 1:4 #0", "<c a=1#1> 2:13 #2", "</c>",
                                          "text '\n  one &\n  two' 3:8 #3", "<d> 4:9 #4",
                                          "text 'x' 4:10 #5", "</d>", "</r>", "doc}"}));
}

// Inside an internal entity the position is the reference's in the document;
// inside an external one it is the position in that entity.
TEST_F(XercesProxyTest, PositionsInsideEntitiesAreThoseOfTheLocator)
{
    ::mkdir(XMLNODES_TEST_TMP, 0755);
    // The document itself is in memory, but a SYSTEM entity is read from disk, so this one needs a
    // real file.
    std::string const external = std::string(XMLNODES_TEST_TMP) + "/proxy-positions-entity.xml";
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before the parse opens it.
    std::ofstream(external) << "<x>\n  <y/> tail\n</x>";
    parse("<!DOCTYPE r [\n"
          "<!ENTITY in \"<i>inner</i>\">\n"
          "<!ENTITY ex SYSTEM '" +
          external +
          "'>\n"
          "]>\n"
          "<r>&in;\n"
          "  &ex;</r>");
    std::remove(external.c_str());
    EXPECT_EQ(m_Handler.m_Events, (Events{"doc{", "<r> 5:4 #0", "<i> 5:8 #1", "text 'inner' 5:8 #2",
                                          "</i>", "<x> 1:4 #3", "<y> 2:7 #4", "</y>",
                                          "text ' tail\n' 3:1 #5", "</x>", "</r>", "doc}"}));
}

// Compares, at every element and text event, the position the proxy reads
// from Xerces' reader manager with what the locator itself answers.
class LocatorCheck : public RecordingSAXHandler
{
public:
    // The check comes first, inside the callback, while the parser still stands at this event;
    // after the parse there would be nothing left to compare.
    void onStartElement(String const& i_Name, Attributes* i_Attributes, unsigned long i_Line,
                        unsigned long i_Column, long i_SequenceNo) override
    {
        check();
        RecordingSAXHandler::onStartElement(i_Name, i_Attributes, i_Line, i_Column, i_SequenceNo);
    }
    // An end event carries no position, but the proxy can still be asked for one here, which adds
    // a point of comparison.
    void onEndElement(String const& i_Name) override
    {
        check();
        RecordingSAXHandler::onEndElement(i_Name);
    }
    void onCharacters(String const& i_Text, unsigned long i_Line, unsigned long i_Column,
                      long i_SequenceNo) override
    {
        check();
        RecordingSAXHandler::onCharacters(i_Text, i_Line, i_Column, i_SequenceNo);
    }

    // ASSERT_NE returns from the function it stands in, so this must be a void function. A failure
    // ends only this check; the handler's method and the parse go on.
    void check()
    {
        ASSERT_NE(m_Proxy->m_Locator, nullptr);
        unsigned long line = 0;
        unsigned long column = 0;
        // The proxy's own reading of the position, which the two comparisons below hold against
        // the locator's public methods.
        m_Proxy->locate(line, column);
        // Counted before the comparisons, so the number printed with a failure tells which event,
        // from 1 on, it belongs to.
        ++m_Checks;
        EXPECT_EQ(line, m_Proxy->m_Locator->getLineNumber()) << m_Checks;
        EXPECT_EQ(column, m_Proxy->m_Locator->getColumnNumber()) << m_Checks;
    }

    // Set after construction because the proxy needs the handler first. It must point to the proxy
    // before the parse starts, since check() uses it without a test.
    XercesProxy* m_Proxy = nullptr;
    int m_Checks = 0;
};

// The reader manager is no part of Xerces' interface; should a release read
// it otherwise, this fails before any position is wrong: in the document,
// in internal entities, in an external one and in one named inside it.
TEST(XercesProxyEvents, PositionsFromTheReaderManagerAreTheLocatorsOwn)
{
    // This test does not use the fixture, so it starts and ends Xerces itself.
    xercesc::XMLPlatformUtils::Initialize();
    ::mkdir(XMLNODES_TEST_TMP, 0755);
    // The file name differs from that of the other entity test, so the two do not disturb each
    // other when run at the same time.
    std::string const external = std::string(XMLNODES_TEST_TMP) + "/proxy-locator-entity.xml";
    // The file uses the entity "in", which is declared in the document, so an internal entity is
    // read from inside an external one.
    std::ofstream(external) << "<x>\n  <y/> tail &in;\n</x>";
    std::string const document = "<!DOCTYPE r [\n"
                                 "<!ENTITY in \"<i>inner<j/></i>\">\n"
                                 "<!ENTITY ex SYSTEM '" +
                                 external +
                                 "'>\n"
                                 "]>\n"
                                 "<r>&in; text\n"
                                 "  &ex;<z>&in;</z></r>";
    {
        // The inner block destroys the parser, and the source with it, before Terminate is called
        // below.
        LocatorCheck handler;
        XercesProxy proxy(handler);
        handler.m_Proxy = &proxy;
        xercesc::SAXParser parser;
        parser.setDocumentHandler(&proxy);
        parser.setErrorHandler(&proxy);
        xercesc::MemBufInputSource source(reinterpret_cast<XMLByte const*>(document.data()),
                                          document.size(), "doc");
        parser.parse(source);
        // A fatal error would cut the document short and leave the later positions unchecked.
        EXPECT_TRUE(handler.eventsStartingWith("fatal").empty());
        // Keeps the test from passing with hardly any comparison made. The three uses of "in" give
        // 5 events each, the tags of r, x, y and z 8 and the texts between them 2, which makes 25
        // without white space.
        EXPECT_GE(handler.m_Checks, 20);
    }
    std::remove(external.c_str());
    xercesc::XMLPlatformUtils::Terminate();
}

TEST_F(XercesProxyTest, EachDiagnosticIsOneCallWithMessageAndLine)
{
    std::string const document = "<?xml version=\"1.0\"?>\n"
                                 "<!DOCTYPE a [\n"
                                 "<!ELEMENT a (b)>\n"
                                 "<!ELEMENT b EMPTY>\n"
                                 "<!ATTLIST b x CDATA #IMPLIED>\n"
                                 "<!ATTLIST b x CDATA #IMPLIED>\n"
                                 "]>\n"
                                 "<a>\n"
                                 "<b/><b/>\n"
                                 "</x>\n";
    m_Handler.m_WithPositions = false;
    parse(document, xercesc::SAXParser::Val_Always);
    EXPECT_EQ(m_Handler.m_Events,
              (Events{"doc{", "warning 6: attribute 'x' has already been declared for element 'b'",
                      "<a> #0", "<b> #1", "</b>", "<b> #2", "</b>",
                      "fatal 10: expected end of tag 'a'"}));
}

TEST_F(XercesProxyTest, ValidationErrorsReachOnError)
{
    m_Handler.m_WithPositions = false;
    parse("<!DOCTYPE a [<!ELEMENT a EMPTY>]>\n\n<a><c/></a>", xercesc::SAXParser::Val_Always);
    EXPECT_EQ(m_Handler.eventsStartingWith("error"),
              (Events{"error 3: no declaration found for element 'c'",
                      "error 3: element 'c' is not allowed for content model 'EMPTY'"}));
}

// Records which road each text took.
class TakingHandler : public RecordingSAXHandler
{
public:
    // The text comes by non-const reference, so a handler may take its contents over. This one
    // notes the length and then records it as an ordinary text, so m_Texts holds texts from both
    // roads in order.
    void takeCharacters(String& io_Text, unsigned long i_Line, unsigned long i_Column,
                        long i_SequenceNo) override
    {
        m_Taken.push_back(io_Text.length());
        RecordingSAXHandler::onCharacters(io_Text, i_Line, i_Column, i_SequenceNo);
        // Leaves foreign content in the proxy's string. The test then expects the next text to be
        // exactly "after", so nothing left here may leak into it.
        io_Text = String(L"left behind");
    }
    // Lengths of the texts offered through takeCharacters; shorter ones go straight to
    // onCharacters and do not appear.
    std::vector<int> m_Taken;
};

TEST_F(XercesProxyTest, LongTextWithReferencesArrivesAsOneText)
{
    // Large enough for Xerces to hand it over in many pieces, with a
    // character above U+FFFF at every piece boundary Xerces might choose; just
    // short of and just long enough for the handler to be offered to take it.
    for (int pairs : {XercesProxy::LONG_TEXT / 2 - 1, XercesProxy::LONG_TEXT / 2})
    {
        std::string body;
        std::wstring expected;
        for (int i = 0; i < pairs; ++i)
        {
            // Each round adds two characters, U+1F600 and "&", though they are three UTF-16 units.
            // The text thus has pairs * 2 characters: two short of LONG_TEXT in the first run and,
            // LONG_TEXT being even, exactly LONG_TEXT in the second.
            body += "\xF0\x9F\x98\x80&amp;";
            expected += L"\U0001F600&";
        }
        TakingHandler handler;
        xercesc::SAXParser parser;
        XercesProxy proxy(handler);
        parser.setDocumentHandler(&proxy);
        std::string const document = "<r><a>" + body + "</a><b>after</b></r>";
        xercesc::MemBufInputSource source(reinterpret_cast<XMLByte const*>(document.data()),
                                          document.size(), "doc");
        parser.parse(source);
        ASSERT_EQ(handler.m_Texts.size(), 2u);
        EXPECT_TRUE(handler.m_Texts[0] == String(expected.c_str()));
        EXPECT_EQ(handler.m_Texts[1], String(L"after"));
        // Only the long text may be listed, and only when it reaches LONG_TEXT; "after" is too
        // short in both runs.
        EXPECT_EQ(handler.m_Taken, pairs * 2 >= XercesProxy::LONG_TEXT ? std::vector<int>{pairs * 2}
                                                                       : std::vector<int>{});
    }
}

TEST_F(XercesProxyTest, TextAboveTheBasicPlaneSurvivesWriteAndReparse)
{
    parse("<a>x&#x1F600;&#x10FFFF;y</a>");
    ASSERT_EQ(m_Handler.m_Texts.size(), 1u);
    String const first = m_Handler.m_Texts[0];
    // Four characters and not six: a character above U+FFFF takes one wchar_t in a String, which
    // relies on wchar_t having 32 bits.
    ASSERT_EQ(first.length(), 4);
    EXPECT_EQ(first.charAt(1), static_cast<wchar_t>(0x1F600));
    EXPECT_EQ(first.charAt(2), static_cast<wchar_t>(0x10FFFF));

    m_Handler.m_Texts.clear();
    // The document has no encoding declaration, so Xerces reads it as UTF-8. The narrow form of
    // the String must therefore be UTF-8 for the text to come back equal.
    parse("<a>" + std::string(static_cast<char const*>(first)) + "</a>");
    ASSERT_EQ(m_Handler.m_Texts.size(), 1u);
    EXPECT_TRUE(m_Handler.m_Texts[0] == first);
}

// The limit counts characters, pairs combined, over all the pieces of one
// text; a longer text is reported and ends the parse, nothing of it passed on.
TEST_F(XercesProxyTest, TextLongerThanTheLimitIsRefusedAsAFatalError)
{
    // The text is put between "<t>" and "</t>", so a row may also hold markup that closes and
    // reopens t.
    struct Row
    {
        char const* name;
        std::string text;
        bool refused;
    };
    std::string const pair = "\xF0\x9F\x98\x80";
    // The limit is 10 characters. Five pairs and "01234" are 15 UTF-16 units but 10 characters and
    // pass. "01234", "&", "5678" and "9" come to 11 over several pieces and fail. White space is
    // counted before it is known whether the text will be dropped, so 5 + 1 + 5 blanks are
    // refused, while 4 + 1 + 5 pass.
    Row const rows[] = {
        {"at the limit", "0123456789", false},
        {"one over", "0123456789x", true},
        {"pairs count once", pair + pair + pair + pair + pair + "01234", false},
        {"over in pairs", pair + pair + pair + pair + pair + "012345", true},
        {"over across pieces", "01234&amp;5678<!--c-->9", true},
        {"earlier texts do not count", "0123456789</t><t>0123456789", false},
        {"white space counts", "     &amp;     ", true},
        {"white space alone counts", "     &#32;     ", true},
        {"white space at the limit", "    &#32;     ", false},
    };
    m_Handler.m_WithPositions = false;
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_Handler.m_Events.clear();
        std::string const document = "<r>\n<t>" + row.text + "</t><u/></r>";
        if (!row.refused)
        {
            parse(document, xercesc::SAXParser::Val_Never, 10);
            // Reaching the end of the document shows that the parse was not cut short.
            EXPECT_EQ(m_Handler.m_Events.back(), "doc}");
            EXPECT_EQ(m_Handler.eventsStartingWith("fatal"), Events{});
            continue;
        }
        // The fatal line must be the last one: neither the text, nor the end of t, nor u may
        // follow it.
        EXPECT_THROW(parse(document, xercesc::SAXParser::Val_Never, 10), ParseEnd);
        EXPECT_EQ(m_Handler.m_Events,
                  (Events{"doc{", "<r> #0", "<t> #1",
                          "fatal 2: text longer than 10 characters cannot be held"}));
    }
}

TEST(XercesProxyEvents, PairAcrossPiecesCountsOnceAgainstTheLimit)
{
    RecordingSAXHandler handler;
    XercesProxy proxy(handler);
    proxy.m_MaxTextLength = 3;
    // Three units, the last being the first half of a pair. With its other half from the next call
    // they are still 3 characters, just at the limit, so only the "x" after them is too much.
    XMLCh const high[] = {u'a', u'b', 0xD83D};
    XMLCh const low[] = {0xDE00};
    XMLCh const more[] = {u'x'};
    proxy.characters(high, 3);
    proxy.characters(low, 1);
    EXPECT_THROW(proxy.characters(more, 1), ParseEnd);
    EXPECT_EQ(handler.m_Events, Events{"fatal 0: text longer than 3 characters cannot be held"});
    // The refused text is gone, not passed on later.
    proxy.endDocument();
    EXPECT_EQ(handler.m_Events.back(), "doc}");
    EXPECT_EQ(handler.m_Events.size(), 2u);
}

TEST_F(XercesProxyTest, ReturnsTheNextFreeNumberAfterTheLastEvent)
{
    // The attribute takes 0, a 1, "t" 2 and b 3; the two blanks are dropped without a number,
    // which leaves 4.
    EXPECT_EQ(parse(R"(<a x="1">t<b/>  </a>)"), 4);
}

// An attribute list for calling the proxy's events by hand.
class NoAttributes : public xercesc::AttributeList
{
public:
    // With a length of 0 there is no valid index, so the getters below have nothing to return but
    // null. They are there because the Xerces interface declares them pure virtual.
    XMLSize_t getLength() const override { return 0; }
    XMLCh const* getName(XMLSize_t) const override { return nullptr; }
    XMLCh const* getType(XMLSize_t) const override { return nullptr; }
    XMLCh const* getValue(XMLSize_t) const override { return nullptr; }
    XMLCh const* getType(XMLCh const* const) const override { return nullptr; }
    XMLCh const* getValue(XMLCh const* const) const override { return nullptr; }
    XMLCh const* getValue(char const* const) const override { return nullptr; }
};

// A locator of the application's own, not Xerces' reader manager.
class FixedLocator : public xercesc::Locator
{
public:
    XMLCh const* getPublicId() const override { return nullptr; }
    XMLCh const* getSystemId() const override { return nullptr; }
    // Line and column differ, so a swap of the two would show in the expected "7:12".
    XMLFileLoc getLineNumber() const override { return 7; }
    XMLFileLoc getColumnNumber() const override { return 12; }
};

// Positions are 0 without a locator and come from any locator given; the
// numbers count on either way.
TEST(XercesProxyEvents, PositionsComeFromAnyLocatorOrAreZero)
{
    FixedLocator fixed;
    struct Row
    {
        // Null stands for a proxy that was never given a locator; setDocumentLocator is then not
        // called at all.
        xercesc::Locator const* m_Locator;
        Events m_Expected;
    };
    for (Row const& row : {Row{nullptr, {"<a> 0:0 #0", "text 'xy' 0:0 #1", "</a>"}},
                           Row{&fixed, {"<a> 7:12 #0", "text 'xy' 7:12 #1", "</a>"}}})
    {
        RecordingSAXHandler handler;
        XercesProxy proxy(handler);
        if (row.m_Locator != nullptr)
            proxy.setDocumentLocator(row.m_Locator);
        NoAttributes none;
        // A name is passed without a length and so needs its terminating zero; characters() gets a
        // count, so the text below has none.
        XMLCh const name[] = {u'a', 0};
        XMLCh const text[] = {u'x', u'y'};
        proxy.startElement(name, none);
        proxy.characters(text, 2);
        // The text is still pending at this point; the end of the element sends it out first.
        proxy.endElement(name);
        EXPECT_EQ(handler.m_Events, row.m_Expected);
    }
}

// Names equal to the one before, longer, shorter or above the basic plane:
// each event carries its own.
TEST(XercesProxyEvents, EveryElementEventCarriesItsOwnName)
{
    RecordingSAXHandler handler;
    XercesProxy proxy(handler);
    NoAttributes none;
    std::u16string const a = u"a";
    std::u16string const ab = u"ab";
    std::u16string const pair = u"\U00010400";
    // The casts allow for an XMLCh that is another 16-bit type than char16_t. The order of calls
    // makes each name differ in length or content from an earlier one, and the last "a" comes
    // after two longer names whose characters must not show through.
    proxy.startElement(reinterpret_cast<XMLCh const*>(a.c_str()), none);
    proxy.startElement(reinterpret_cast<XMLCh const*>(ab.c_str()), none);
    proxy.endElement(reinterpret_cast<XMLCh const*>(ab.c_str()));
    proxy.startElement(reinterpret_cast<XMLCh const*>(pair.c_str()), none);
    proxy.endElement(reinterpret_cast<XMLCh const*>(pair.c_str()));
    proxy.endElement(reinterpret_cast<XMLCh const*>(a.c_str()));
    EXPECT_EQ(handler.m_Events,
              (Events{"<a> 0:0 #0", "<ab> 0:0 #1", "</ab>", "<\xf0\x90\x90\x80> 0:0 #2",
                      "</\xf0\x90\x90\x80>", "</a>"}));
}

TEST(XercesProxyEvents, PairSplitBetweenTwoCharacterEventsIsJoined)
{
    RecordingSAXHandler handler;
    XercesProxy proxy(handler);
    // The halves 0xD83D and 0xDE00 give 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. The proxy can
    // finish that character only when the second call arrives.
    XMLCh const high[] = {u'x', 0xD83D};
    XMLCh const low[] = {0xDE00, u'y'};
    proxy.characters(high, 2);
    proxy.characters(low, 2);
    // Without a following event the text would stay pending, and m_Texts would be empty.
    proxy.endDocument();
    ASSERT_EQ(handler.m_Texts.size(), 1u);
    EXPECT_TRUE(handler.m_Texts[0] == String(L"x\U0001F600y"));
}

TEST(XercesProxyEvents, PendingTextGoesOutBeforeTheEndOfTheDocument)
{
    RecordingSAXHandler handler;
    XercesProxy proxy(handler);
    // The leading blank must be held until the text is known to have content, and then go out with
    // it.
    XMLCh const text[] = {u' ', u'z'};
    proxy.characters(text, 2);
    proxy.endDocument();
    EXPECT_EQ(handler.m_Events, (Events{"text ' z' 0:0 #0", "doc}"}));
}

// An attribute list of given names and values.
class ListOf : public NoAttributes
{
public:
    // Holds its own copy of the rows, since the getters return pointers into them that are valid
    // only while this list lives.
    explicit ListOf(std::vector<std::pair<std::u16string, std::u16string>> i_Rows)
        : m_Rows(std::move(i_Rows))
    {
    }
    XMLSize_t getLength() const override { return m_Rows.size(); }
    XMLCh const* getName(XMLSize_t i_Index) const override
    {
        return reinterpret_cast<XMLCh const*>(m_Rows[i_Index].first.c_str());
    }
    XMLCh const* getValue(XMLSize_t i_Index) const override
    {
        // An empty value gives a pointer to a terminating zero, not null, so the proxy sees an
        // empty string.
        return reinterpret_cast<XMLCh const*>(m_Rows[i_Index].second.c_str());
    }

private:
    std::vector<std::pair<std::u16string, std::u16string>> m_Rows;
};

// Compares the inner state of two columns, not just their entries: the counters and the whole
// buffer, including the part behind the last entry. A way of adding that leaves the same strings
// but another layout fails here.
void expectSameColumn(StringVector const& i_Actual, StringVector const& i_Expected)
{
    EXPECT_EQ(i_Actual.m_NoOfBlocks, i_Expected.m_NoOfBlocks);
    EXPECT_EQ(i_Actual.m_FreeChars, i_Expected.m_FreeChars);
    EXPECT_EQ(i_Actual.m_NoOfEntries, i_Expected.m_NoOfEntries);
    std::size_t const size =
        static_cast<std::size_t>(i_Expected.m_NoOfBlocks * i_Expected.m_BlockSize);
    // Must stop here if just one of the two has no buffer, since the comparison below reads both.
    ASSERT_EQ(i_Actual.m_Data == nullptr, i_Expected.m_Data == nullptr);
    if (size > 0)
    {
        // Built with an explicit size, so the strings run on past the zeros between entries to the
        // end of the last block.
        EXPECT_EQ(std::wstring(i_Actual.m_Data, size), std::wstring(i_Expected.m_Data, size));
    }
}

// However the set looks when the attributes arrive, its rows and counters end
// as adding each attribute with addEntry leaves them, numbers counted on.
TEST(XercesProxyEvents, AttributesEndAsAddedOneByOne)
{
    // The values cover an empty one, a proper pair, two halves kept apart by "z" that must not be
    // joined, and one of 70 characters.
    ListOf const list({{u"id", u"r1"},
                       {u"empty", u""},
                       {u"pair", u"x\U0001F600y"},
                       {u"lone", {0xD83D, u'z', 0xDE00}},
                       {u"long", std::u16string(70, u'v')}});
    struct Start
    {
        char const* m_Name;
        int m_BlockSize;
        bool m_RowBefore;
        long m_First; // the proxy's next number
    };
    // The five numbers cross a change in length: 98 to 102 goes from two digits to three,
    // 999999997 to 1000000001 from nine to ten, and -2 to 2 loses the sign. A row added before
    // checks that existing content is kept and appended to.
    for (Start const& start :
         {Start{"new, block 1, from 98", 1, false, 98},
          Start{"new, block 5, to ten digits", 5, false, 999999997},
          Start{"new, from below zero", 1, false, -2}, Start{"with a row, block 1", 1, true, 0},
          Start{"with a row, block 4", 4, true, 98}})
    {
        SCOPED_TRACE(start.m_Name);
        RecordingSAXHandler handler;
        XercesProxy proxy(handler);
        proxy.m_SequenceCounter = start.m_First;
        Attributes actual(start.m_BlockSize);
        Attributes expected(start.m_BlockSize);
        if (start.m_RowBefore)
        {
            actual.addEntry(String(L"first"), String(L"v"), String(L"7"));
            expected.addEntry(String(L"first"), String(L"v"), String(L"7"));
        }
        // The cast is needed because the parameter is a non-const reference, while the list is
        // declared const.
        proxy.convertToAttributes(const_cast<ListOf&>(list), &actual);
        long number = start.m_First;
        for (XMLSize_t i = 0; i < list.getLength(); ++i)
        {
            String name;
            String value;
            XercesProxy::convertToString(list.getName(i), name);
            XercesProxy::convertToString(list.getValue(i), value);
            // Builds the reference the slow way, through the same conversion and addEntry, with
            // the number as text in the third column.
            expected.addEntry(name, value, String::valueOf(number++));
        }
        EXPECT_EQ(proxy.m_SequenceCounter, start.m_First + 5);
        expectSameColumn(actual.m_Keys, expected.m_Keys);
        expectSameColumn(actual.m_Values, expected.m_Values);
        expectSameColumn(actual.m_Extras, expected.m_Extras);
        String value;
        // A result of 0 means the key was found. This also checks the filled set through its
        // normal lookup, not only by its layout.
        ASSERT_EQ(actual.getEntry(String(L"pair"), value), 0);
        EXPECT_TRUE(value == String(L"x\U0001F600y"));
    }
}

// The call must end the process, so EXPECT_DEATH runs it in a child and looks for the text in its
// error output. GoogleTest runs suites whose names end in DeathTest before the others.
TEST(XercesProxyEventsDeathTest, NullAttributeSetIsAPreconditionViolation)
{
    RecordingSAXHandler handler;
    XercesProxy proxy(handler);
    NoAttributes none;
    EXPECT_DEATH(proxy.convertToAttributes(none, nullptr), "o_Out != 0");
}

// The same text as UTF-16 units and as wide characters. Both directions are tested with each row,
// so it may hold only text that converts back to the same units.
struct ConversionCase
{
    char const* m_Name;
    std::u16string m_Units;
    std::wstring m_Chars;
};

void PrintTo(ConversionCase const& i_Case, std::ostream* o_Out)
{
    *o_Out << i_Case.m_Name;
}

// The conversions are static and need no parser, so this suite does without the fixture that
// starts Xerces.
class XercesProxyConversionTest : public ::testing::TestWithParam<ConversionCase>
{
};

TEST_P(XercesProxyConversionTest, ToStringCombinesOnlyProperPairs)
{
    ConversionCase const& row = GetParam();
    // Starts with content to show that the conversion replaces the string and does not append to
    // it.
    String out(L"old content");
    XercesProxy::convertToString(reinterpret_cast<XMLCh const*>(row.m_Units.c_str()), out);
    // Compared over the full length, so a zero character within the result would count too.
    EXPECT_EQ(std::vector<wchar_t>(out.getChars(), out.getChars() + out.length()),
              std::vector<wchar_t>(row.m_Chars.begin(), row.m_Chars.end()));
}

TEST_P(XercesProxyConversionTest, ToXMLChWritesPairsAndTheTerminator)
{
    ConversionCase const& row = GetParam();
    XMLCh* out = nullptr;
    // The function allocates the result and hands it to the caller, who must release it with
    // free().
    XercesProxy::convertToXMLCh(String(row.m_Chars.c_str()), out);
    ASSERT_NE(out, nullptr);
    // The length is found by looking for the terminating zero, so a result without one would not
    // compare equal. The copy is made before the buffer is freed.
    std::u16string const converted(reinterpret_cast<char16_t const*>(out));
    std::free(out);
    EXPECT_EQ(converted, row.m_Units);
}

// "Extremes" holds the first and the last character that need a pair. The long row has pairs at
// the start, side by side and at the end, with runs of 40 and 300 plain characters between them.
INSTANTIATE_TEST_SUITE_P(
    Texts, XercesProxyConversionTest,
    ::testing::Values(ConversionCase{"Empty", u"", L""},
                      ConversionCase{"BasicPlane", u"a\u00E9\uFFFD\uFFFF", L"a\u00E9\uFFFD\uFFFF"},
                      ConversionCase{"Pair", u"x\U0001F600y", L"x\U0001F600y"},
                      ConversionCase{"Extremes", u"\U00010000\U0010FFFF", L"\U00010000\U0010FFFF"},
                      ConversionCase{
                          "PairsAmongLongRuns",
                          u"\U0001F600" + std::u16string(40, u'a') + u"\U0001F600\U00010000" +
                              std::u16string(300, u'b') + u"\U0010FFFF",
                          L"\U0001F600" + std::wstring(40, L'a') + L"\U0001F600\U00010000" +
                              std::wstring(300, L'b') + L"\U0010FFFF"}),
    [](::testing::TestParamInfo<ConversionCase> const& i_Info) { return i_Info.param.m_Name; });

TEST(XercesProxyConversion, LoneSurrogatesPassUnchanged)
{
    struct Row
    {
        std::vector<char16_t> m_Units;
        std::vector<wchar_t> m_Chars;
    };
    // Only a first half directly followed by a second half is joined. In the reversed row both
    // stay as they are; in the last row the first 0xD83D stays alone and the second joins 0xDE00,
    // giving two characters from three units.
    std::vector<Row> const rows = {
        {{0xD83D, u'x'}, {0xD83D, L'x'}},
        {{0xDE00, u'x'}, {0xDE00, L'x'}},
        {{u'x', 0xD83D}, {L'x', 0xD83D}},
        {{0xDE00, 0xD83D}, {0xDE00, 0xD83D}},
        {{0xD83D, 0xD83D, 0xDE00}, {0xD83D, 0x1F600}},
    };
    for (Row const& row : rows)
    {
        std::vector<char16_t> units = row.m_Units;
        // A vector has no terminator of its own, and the conversion is given no length.
        units.push_back(0);
        String out;
        XercesProxy::convertToString(reinterpret_cast<XMLCh const*>(units.data()), out);
        EXPECT_EQ(std::vector<wchar_t>(out.getChars(), out.getChars() + out.length()), row.m_Chars);
    }
}

// A null pointer is accepted as input: the old content goes, and what remains is an empty string
// that still has its terminator.
TEST(XercesProxyConversion, NullBecomesEmpty)
{
    String out(L"old content");
    XercesProxy::convertToString(nullptr, out);
    EXPECT_EQ(out.length(), 0);
    EXPECT_EQ(out.getChars()[0], L'\0');
}

} // namespace
