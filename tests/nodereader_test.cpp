#include "NodeReader.h"
#include "TestStrings.h"

#include "NamespaceDeclarations.h"
#include "NamespaceScope.h"
#include "Node.h"
#include "RealDocuments.h"
#include "RecordingNodeSink.h"
#include "ResultCodes.h"
#include "TextNode.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace
{

std::string const dataDir = std::string(XMLNODES_TEST_DATA) + "/nodes/";

// Writes i_Content to a scratch file of this program, named after the
// running test, and returns its path.
String scratchDocument(std::string const& i_Content, char const* i_Suffix = ".xml")
{
    ::mkdir(XMLNODES_TEST_TMP, 0755);
    ::testing::TestInfo const* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string const path =
        std::string(XMLNODES_TEST_TMP) + "/nodereader_" + test->name() + i_Suffix;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << i_Content;
    return String(path.c_str());
}

std::list<Node*> const& children(Node const& i_Node)
{
    std::list<Node*> const* list = nullptr;
    i_Node.getChildren(&list);
    return *list;
}

std::string toXML(Node const& i_Node)
{
    std::ostringstream out;
    EXPECT_EQ(i_Node.toXML(out, 0), 0);
    return out.str();
}

// The two trees agree in structure, class, names and texts, and attributes
// with their order; a difference is reported with the path to it.
void expectSameTree(Node const& i_Expected, Node const& i_Actual, std::string const& i_Path = "")
{
    std::string const path = i_Path + "/" + static_cast<char const*>(i_Expected.getName());
    ASSERT_EQ(i_Expected.getType(), i_Actual.getType()) << path;
    ASSERT_EQ(chars(i_Expected.getName()), chars(i_Actual.getName())) << path;
    Attributes const* expected = i_Expected.getAttributes();
    Attributes const* actual = i_Actual.getAttributes();
    ASSERT_EQ(expected == nullptr, actual == nullptr) << path;
    if (expected != nullptr)
    {
        ASSERT_EQ(expected->m_Keys.m_NoOfEntries, actual->m_Keys.m_NoOfEntries) << path;
        for (int i = 0; i < expected->m_Keys.m_NoOfEntries; ++i)
        {
            String expectedKey, expectedValue, actualKey, actualValue;
            expected->getEntry(i, expectedKey, expectedValue);
            actual->getEntry(i, actualKey, actualValue);
            EXPECT_EQ(chars(expectedKey), chars(actualKey)) << path << " attribute " << i;
            EXPECT_EQ(chars(expectedValue), chars(actualValue)) << path << " attribute " << i;
        }
    }
    std::list<Node*> const& expectedChildren = children(i_Expected);
    std::list<Node*> const& actualChildren = children(i_Actual);
    ASSERT_EQ(expectedChildren.size(), actualChildren.size()) << path;
    for (auto e = expectedChildren.begin(), a = actualChildren.begin(); e != expectedChildren.end();
         ++e, ++a)
        expectSameTree(**e, **a, path);
}

Node const* find(Node const& i_Root, wchar_t const* i_Name)
{
    for (Node const* child : children(i_Root))
    {
        if (child->getType() == Node::TYPE_ELEMENT && chars(child->getName()) == i_Name)
            return child;
        if (Node const* inner = find(*child, i_Name))
            return inner;
    }
    return nullptr;
}

std::wstring textOf(Node const& i_Root, wchar_t const* i_Name)
{
    Node const* element = find(i_Root, i_Name);
    if (element == nullptr || children(*element).size() != 1)
        return L"<missing>";
    return chars(children(*element).front()->getName());
}

std::wstring attributeOf(Node const& i_Root, wchar_t const* i_Name, wchar_t const* i_Key)
{
    Node const* element = find(i_Root, i_Name);
    String value;
    if (element == nullptr || element->getAttributes()->getEntry(String(i_Key), value) != 0)
        return L"<missing>";
    return chars(value);
}

TEST(NodeReader, StartsWithTheParserDefaults)
{
    RecordingNodeSink sink;
    NodeReader const reader(sink);
    EXPECT_EQ(&reader.m_Sink, &sink);
    EXPECT_EQ(reader.m_ValidationScheme, ParserSettings::VALIDATION_NEVER);
    EXPECT_FALSE(reader.m_DoNamespaces);
    EXPECT_FALSE(reader.m_DoSchema);
    EXPECT_FALSE(reader.m_ValidationSchemaFullChecking);
    EXPECT_EQ(reader.m_ErrorCount, 0);
    EXPECT_EQ(reader.m_ExternalNoNamespaceSchemaLocation.length(), 0);
    EXPECT_EQ(reader.m_ExternalSchemaLocation.length(), 0);
    EXPECT_EQ(reader.m_Callback, nullptr);
    EXPECT_EQ(reader.m_ZipEntry.length(), 0);
    EXPECT_EQ(reader.m_WhiteSpace, ParserSettings::SPACE_PRESERVE);
}

// Reads i_Path whole with the white-space setting i_WhiteSpace.
std::unique_ptr<Node> readWhole(String const& i_Path, int i_WhiteSpace)
{
    RecordingNodeSink sink;
    NodeReader reader(sink);
    reader.m_WhiteSpace = i_WhiteSpace;
    EXPECT_EQ(reader.process(i_Path, 0), 0);
    EXPECT_EQ(reader.m_ErrorCount, 0) << static_cast<char const*>(i_Path);
    EXPECT_EQ(sink.nodes.size(), 1u);
    return sink.nodes.empty() ? nullptr : std::move(sink.nodes[0]);
}

std::string write(Node const& i_Node, WriteOptions::Layout i_Layout)
{
    WriteOptions options;
    options.m_Layout = i_Layout;
    std::ostringstream out;
    EXPECT_EQ(i_Node.toXML(out, 0, options), 0);
    return out.str();
}

void collectTexts(Node const& i_Node, std::vector<std::wstring>& o_Texts)
{
    if (i_Node.getType() == Node::TYPE_TEXT)
        o_Texts.push_back(chars(i_Node.getName()));
    for (Node const* child : children(i_Node))
        collectTexts(*child, o_Texts);
}

bool isWhiteSpace(std::wstring const& i_Text)
{
    return i_Text.find_first_not_of(L" \t\r\n") == std::wstring::npos;
}

// Pretty and none reach their fixed point at once: what they write, read
// back with every white space kept, is written as the very same bytes. With
// every white space kept from the start, none keeps each text as it was and
// pretty adds only white space, between elements that had no text.
TEST(NodeReader, PrettyAndNoneLayoutsAreFixedPoints)
{
    std::vector<real::Document> documents = real::namespaceDocuments();
    std::string const roundtrip = dataDir + "roundtrip.xml";
    std::ifstream in(roundtrip, std::ios::binary);
    std::string const catalogue((std::istreambuf_iterator<char>(in)), {});
    documents.push_back({"roundtrip.xml", catalogue.c_str()});
    // Elements alone where white space is preserved: pretty adds nothing there.
    documents.push_back({"preserved.xml", "<r><p xml:space=\"preserve\"><a><b/></a><c "
                                          "xml:space=\"default\"><d/></c></p><e><f/></e></r>"});
    for (real::Document const& document : documents)
    {
        for (WriteOptions::Layout layout : {WriteOptions::PRETTY, WriteOptions::NONE})
        {
            for (int whiteSpace : {ParserSettings::SPACE_DROP, ParserSettings::SPACE_PRESERVE,
                                   ParserSettings::SPACE_KEEP})
            {
                std::string const what = std::string(document.m_Name) + " layout " +
                                         std::to_string(layout) + " white space " +
                                         std::to_string(whiteSpace);
                std::unique_ptr<Node> const original =
                    readWhole(scratchDocument(document.m_Text), whiteSpace);
                ASSERT_NE(original, nullptr) << what;
                std::string const once = write(*original, layout);
                std::unique_ptr<Node> const again =
                    readWhole(scratchDocument(once, "_2.xml"), ParserSettings::SPACE_KEEP);
                ASSERT_NE(again, nullptr) << what;
                EXPECT_EQ(write(*again, layout), once) << what;
                if (whiteSpace == ParserSettings::SPACE_PRESERVE)
                {
                    // Read back as it was read, the texts are the same.
                    std::unique_ptr<Node> const same =
                        readWhole(scratchDocument(once, "_3.xml"), whiteSpace);
                    ASSERT_NE(same, nullptr) << what;
                    std::vector<std::wstring> before;
                    std::vector<std::wstring> after;
                    collectTexts(*original, before);
                    collectTexts(*same, after);
                    EXPECT_EQ(after, before) << what;
                }
                if (whiteSpace != ParserSettings::SPACE_KEEP)
                    continue;
                std::vector<std::wstring> before;
                std::vector<std::wstring> after;
                collectTexts(*original, before);
                collectTexts(*again, after);
                if (layout == WriteOptions::NONE)
                {
                    EXPECT_EQ(after, before) << what;
                    continue;
                }
                auto next = before.begin();
                for (std::wstring const& text : after)
                {
                    if (next != before.end() && text == *next)
                        ++next;
                    else
                        EXPECT_TRUE(isWhiteSpace(text)) << what;
                }
                EXPECT_TRUE(next == before.end()) << what;
            }
        }
    }
}

// Sees the reader's ancestors and the declarations each subtree needs, from
// the scope the reader keeps; a scope made afresh from the ancestors agrees.
class AncestorSink : public RecordingNodeSink
{
public:
    void onNode(Node* i_Node) override
    {
        std::string line;
        for (Node const* ancestor : m_Reader->getAncestors())
            line += std::string(static_cast<char const*>(ancestor->getName())) + "@" +
                    std::to_string(ancestor->getLine()) + ":" +
                    std::to_string(ancestor->getSequenceNo()) + " ";
        std::string const declarations =
            neededDeclarations(m_Reader->getNamespaceScope(), *i_Node, m_Outer);
        EXPECT_EQ(declarations,
                  neededDeclarations(NamespaceScope(m_Reader->getAncestors()), *i_Node, m_Outer));
        m_Lines.push_back(line + declarations + static_cast<char const*>(i_Node->getName()));
        RecordingNodeSink::onNode(i_Node);
    }

    NodeReader const* m_Reader = nullptr;
    NamespaceScope m_Outer;
    std::vector<std::string> m_Lines;
};

TEST(NodeReader, AncestorsAndTheDeclarationsASubtreeNeeds)
{
    String const path = scratchDocument(real::REDECLARED);
    AncestorSink sink;
    NodeReader reader(sink);
    sink.m_Reader = &reader;
    EXPECT_TRUE(reader.getAncestors().empty());
    ASSERT_EQ(reader.process(path, 2), 0);
    EXPECT_EQ(sink.m_Lines, (std::vector<std::string>{
                                "a:root@1:2 group@2:4 xmlns:a=urn:two xmlns=urn:default a:item",
                                "a:root@1:2 group@2:4 xmlns:a=urn:two plain"}));
    EXPECT_TRUE(reader.getAncestors().empty());

    // Written inside an element with a default namespace of its own, the
    // subtree needs it undone; one bound the same needs nothing.
    Attributes outer(1);
    outer.addEntry(String(L"xmlns"), String(L"urn:elsewhere"), String(L"0"));
    outer.addEntry(String(L"xmlns:a"), String(L"urn:one"), String(L"1"));
    sink.m_Outer.declare(&outer);
    sink.m_Lines.clear();
    ASSERT_EQ(reader.process(path, 1), 0);
    EXPECT_EQ(sink.m_Lines, (std::vector<std::string>{"a:root@1:2 xmlns=urn:default group",
                                                      "a:root@1:2 xmlns=urn:default a:item"}));
}

// Reads another document with the same reader from inside onNode, at the
// records named in m_Inner, and writes down what each record sees.
class ReenteringSink : public RecordingNodeSink
{
public:
    void onNode(Node* i_Node) override
    {
        std::string line = std::string(static_cast<char const*>(i_Node->getName())) + " #" +
                           std::to_string(i_Node->getSequenceNo()) + " under";
        for (Node const* ancestor : m_Reader->getAncestors())
            line += std::string(" ") + static_cast<char const*>(ancestor->getName()) + " #" +
                    std::to_string(ancestor->getSequenceNo());
        log.push_back(line + ": " + neededDeclarations(m_Reader->getNamespaceScope(), *i_Node));
        std::unique_ptr<Node> const record(i_Node);
        auto const inner = m_Inner.find(chars(i_Node->getName()));
        if (inner != m_Inner.end())
            log.push_back("inner " + std::to_string(m_Reader->process(inner->second, 1)));
    }

    NodeReader* m_Reader = nullptr;
    std::map<std::wstring, String> m_Inner;
};

// A parse started from inside onNode numbers from 0 and sees its own
// ancestors and scope; when it ends, well or not, the outer parse's are back.
TEST(NodeReader, AParseInsideOnNodeGivesTheOuterOneItsStateBack)
{
    ReenteringSink sink;
    NodeReader reader(sink);
    sink.m_Reader = &reader;
    sink.m_Inner[L"o:a"] =
        scratchDocument("<i:r xmlns:i=\"urn:i\"><i:x/><i:y/></i:r>", "_inner.xml");
    sink.m_Inner[L"o:b"] = String(XMLNODES_TEST_TMP "/nodereader_no_such_document.xml");
    String const outer = scratchDocument("<o:r xmlns:o=\"urn:o\"><o:a/><o:b/><o:c/></o:r>");
    ASSERT_EQ(reader.process(outer, 1), XN_OK);
    EXPECT_EQ(sink.log, (std::vector<std::string>{"o:a #2 under o:r #1: xmlns:o=urn:o ",
                                                  "i:x #2 under i:r #1: xmlns:i=urn:i ",
                                                  "i:y #3 under i:r #1: xmlns:i=urn:i ", "inner 0",
                                                  "o:b #3 under o:r #1: xmlns:o=urn:o ",
                                                  "fatal cannot open: No such file or directory @0",
                                                  "inner " + std::to_string(XN_ER_XMLEXCEPTION),
                                                  "o:c #4 under o:r #1: xmlns:o=urn:o "}));
    EXPECT_TRUE(reader.getAncestors().empty());
}

using NodeReaderArchive = real::OfficeArchives;

// The entry setting reaches the parser on every call; without it the first
// entry is read, which in an office archive is no document.
TEST_F(NodeReaderArchive, ReadsTheNamedEntry)
{
    makeOfficeArchives();
    String const odt(path("report.odt").c_str());
    RecordingNodeSink sink;
    NodeReader reader(sink);
    reader.m_ZipEntry = String(L"content.xml");
    ASSERT_EQ(reader.process(odt, 1), XN_OK);
    EXPECT_EQ(sink.log, (std::vector<std::string>{"node office:body"}));

    sink.log.clear();
    reader.m_ZipEntry = String(L"styles.xml");
    EXPECT_EQ(reader.process(odt, 1), XN_ER_XMLEXCEPTION);
    EXPECT_TRUE(reader.m_OpenFailed);
    EXPECT_EQ(sink.log, (std::vector<std::string>{
                            "fatal no document in ZIP archive '" + path("report.odt") +
                            "': it has no entry 'styles.xml'; its entries are 'mimetype', "
                            "'content.xml', 'META-INF/manifest.xml' @0"}));

    sink.log.clear();
    reader.m_ZipEntry = String();
    EXPECT_EQ(reader.process(odt, 1), XN_OK);
    EXPECT_EQ(reader.m_ErrorCount, 1);
    ASSERT_EQ(sink.log.size(), 1u);
    EXPECT_EQ(sink.log[0].rfind("fatal ", 0), 0u) << sink.log[0];
}

// By default a white-space-only text is kept where the document says
// xml:space="preserve": the blank run between two words of a word-processing
// document, which takes a sequence number like any text. Without
// xml:space it is dropped, as between the elements here.
TEST_F(NodeReaderArchive, KeepsTheWhiteSpaceADocumentPreservesByDefault)
{
    makeOfficeArchives();
    RecordingNodeSink sink;
    NodeReader reader(sink);
    reader.m_ZipEntry = String(L"word/document.xml");
    ASSERT_EQ(reader.process(String(path("report.docx").c_str()), 2), XN_OK);
    EXPECT_EQ(sink.log, (std::vector<std::string>{"node w:p", "node w:sectPr"}));
    std::vector<std::wstring> texts;
    std::vector<long> numbers;
    for (Node const* run : children(*sink.nodes[0]))
    {
        for (Node const* text : children(*children(*run).front()))
        {
            texts.push_back(chars(text->getName()));
            numbers.push_back(text->getSequenceNo());
        }
    }
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"Hello", L" ", L"world"}));
    EXPECT_EQ(numbers, (std::vector<long>{7, 11, 14}));
    EXPECT_EQ(sink.nodes[1]->getSequenceNo(), 15);

    std::unique_ptr<Node> const spaced = readWhole(
        scratchDocument("<p xml:space=\"preserve\"> <b> </b>\n</p>"), reader.m_WhiteSpace);
    std::unique_ptr<Node> const plain =
        readWhole(scratchDocument("<p> <b> </b>\n</p>", "_plain.xml"), reader.m_WhiteSpace);
    ASSERT_TRUE(spaced && plain);
    EXPECT_EQ(write(*spaced, WriteOptions::NONE), "<p xml:space=\"preserve\"> <b> </b>&#10;</p>");
    EXPECT_EQ(write(*plain, WriteOptions::NONE), "<p><b/></p>");
}

// What is read, written and read again is the same tree: references,
// both quotation marks, tabs, line feeds and carriage returns in values,
// blanks around a text, non-ASCII text and characters above U+FFFF.
TEST(NodeReader, WriteAndReadAgainGivesTheSameTree)
{
    RecordingNodeSink first;
    NodeReader reader(first);
    ASSERT_EQ(reader.process(String((dataDir + "roundtrip.xml").c_str()), 0), 0);
    EXPECT_EQ(reader.m_ErrorCount, 0);
    EXPECT_TRUE(first.diagnostics().empty());
    ASSERT_EQ(first.nodes.size(), 1u);
    Node const& original = *first.nodes[0];

    // The fixture really holds what it is meant to.
    EXPECT_EQ(attributeOf(original, L"entry", L"note"), L"tab\there\nline two\rend");
    EXPECT_EQ(textOf(original, L"title"), L"Fish & Chips <deluxe> \"quoted\" 'single'");
    EXPECT_EQ(textOf(original, L"publisher"), L"Gr\u00fcn & S\u00f6hne");
    EXPECT_EQ(textOf(original, L"text"), L"  leading and trailing blanks stay  ");
    EXPECT_EQ(textOf(original, L"refs"), L"\t\ttabbed\nand a line feedAA");
    EXPECT_EQ(textOf(original, L"astral"), L"\U0001F600 and \U0001F680 and \U00010348");
    EXPECT_EQ(textOf(original, L"cdata"), L"<not a tag> & not an entity");
    String quote;
    ASSERT_EQ(original.getAttributes()->getEntry(String(L"quote"), quote), 0);
    EXPECT_EQ(chars(quote), L"He said \"yes\" & she said 'no'");

    std::string const written = toXML(original);
    RecordingNodeSink second;
    NodeReader again(second);
    ASSERT_EQ(again.process(scratchDocument(written), 0), 0);
    EXPECT_TRUE(second.diagnostics().empty());
    ASSERT_EQ(second.nodes.size(), 1u);
    expectSameTree(original, *second.nodes[0]);
    EXPECT_EQ(toXML(*second.nodes[0]), written);
}

// Many records at depth 1: each arrives once, in document order, as a root of
// its own; the text directly in the document element is dropped.
TEST(NodeReader, DepthOneDeliversEveryRecordOnceInOrder)
{
    constexpr int records = 3000;
    std::string document = "<records count=\"3000\">loose text";
    for (int i = 0; i < records; ++i)
        document += "\n  <record id=\"" + std::to_string(i) + "\"><value>v" + std::to_string(i) +
                    " &amp; more</value><flag/></record>";
    document += "\n</records>\n";
    RecordingNodeSink sink;
    NodeReader reader(sink);
    ASSERT_EQ(reader.process(scratchDocument(document), 1), 0);
    EXPECT_TRUE(sink.diagnostics().empty());
    ASSERT_EQ(sink.nodes.size(), static_cast<std::size_t>(records));
    long lastSequenceNo = -1;
    for (int i = 0; i < records; ++i)
    {
        Node const& record = *sink.nodes[static_cast<std::size_t>(i)];
        ASSERT_EQ(chars(record.getName()), L"record");
        EXPECT_EQ(record.getParent(), nullptr);
        String id;
        ASSERT_EQ(record.getAttributes()->getEntry(String(L"id"), id), 0);
        EXPECT_EQ(chars(id), std::to_wstring(i));
        EXPECT_GT(record.getSequenceNo(), lastSequenceNo);
        lastSequenceNo = record.getSequenceNo();
        EXPECT_EQ(toXML(record), "<record id=\"" + std::to_string(i) + "\">\n <value>v" +
                                     std::to_string(i) +
                                     " &amp; more</value>\n <flag/></record>\n");
        for (Node const* child : children(record))
            EXPECT_EQ(child->getParent(), &record);
    }
}

// Each call counts on its own, with the settings of that call; a document
// that breaks off delivers nothing of its open elements.
TEST(NodeReader, EachCallHasItsOwnSettingsAndErrorCount)
{
    String const path = scratchDocument("<a><b/></a>");
    RecordingNodeSink sink;
    NodeReader reader(sink);
    reader.m_ValidationScheme = ParserSettings::VALIDATION_ALWAYS;
    ASSERT_EQ(reader.process(path, 0), 0);
    EXPECT_EQ(reader.m_ErrorCount, 2);
    EXPECT_EQ(sink.log, (std::vector<std::string>{"error no declaration found for element 'a' @1",
                                                  "error no declaration found for element 'b' @1",
                                                  "node a"}));

    reader.m_ValidationScheme = ParserSettings::VALIDATION_NEVER;
    sink.log.clear();
    ASSERT_EQ(reader.process(path, 0), 0);
    EXPECT_EQ(reader.m_ErrorCount, 0);
    EXPECT_EQ(sink.log, (std::vector<std::string>{"node a"}));

    sink.log.clear();
    ASSERT_EQ(reader.process(scratchDocument("<a><b><c>text</c><d>", "_broken.xml"), 1), 0);
    EXPECT_EQ(reader.m_ErrorCount, 1);
    std::vector<std::string> const diagnostics = sink.diagnostics();
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].rfind("fatal ", 0), 0u) << diagnostics[0];
    EXPECT_EQ(sink.log.size(), 1u);
}

int g_Steps = 0;

bool stopAtOnce()
{
    ++g_Steps;
    return true;
}

bool runOutOfMemoryLater()
{
    if (++g_Steps == 3)
        throw std::bad_alloc();
    return false;
}

// A parse that is stopped, or left by an exception, while a subtree is open
// hands over nothing more and leaks nothing (checked under the leak checker).
TEST(NodeReader, StoppedOrFailedParseReleasesTheOpenSubtree)
{
    std::string document = "<r>";
    for (int i = 0; i < 20000; ++i)
        document += "<e a=\"" + std::to_string(i) + "\">text</e>";
    document += "</r>";
    String const path = scratchDocument(document);

    RecordingNodeSink sink;
    NodeReader reader(sink);
    reader.m_ErrorCount = 5;
    reader.m_Callback = stopAtOnce;
    g_Steps = 0;
    EXPECT_EQ(reader.process(path, 0), -1010);
    EXPECT_EQ(g_Steps, 1);
    EXPECT_EQ(reader.m_ErrorCount, 0);
    EXPECT_TRUE(sink.nodes.empty());

    reader.m_Callback = runOutOfMemoryLater;
    reader.m_ErrorCount = 5;
    g_Steps = 0;
    EXPECT_THROW(reader.process(path, 0), std::bad_alloc);
    EXPECT_EQ(reader.m_ErrorCount, 5);
    EXPECT_TRUE(sink.nodes.empty());

    // The reader is still good for a whole parse afterwards.
    reader.m_Callback = nullptr;
    EXPECT_EQ(reader.process(path, 1), 0);
    EXPECT_EQ(sink.nodes.size(), 20000u);
}

struct CountingBuffer : std::streambuf
{
    std::size_t bytes = 0;
    int overflow(int c) override
    {
        ++bytes;
        return c;
    }
};

// A document nested a million deep is read, written and deleted.
TEST(NodeReader, MillionDeepDocument)
{
    constexpr int depth = 1000000;
    std::string document;
    document.reserve(depth * 7 + 1);
    for (int i = 0; i < depth; ++i)
        document += "<d>";
    document += "x";
    for (int i = 0; i < depth; ++i)
        document += "</d>";
    RecordingNodeSink sink;
    NodeReader reader(sink);
    ASSERT_EQ(reader.process(scratchDocument(document), 0), 0);
    EXPECT_TRUE(sink.diagnostics().empty());
    ASSERT_EQ(sink.nodes.size(), 1u);
    // Below level -depth no line is indented: "<d>\n" per element but the
    // innermost, which gives "<d>x", and "</d>\n" per element.
    CountingBuffer counter;
    std::ostream out(&counter);
    EXPECT_EQ(sink.nodes[0]->toXML(out, -depth - 1), 0);
    EXPECT_EQ(counter.bytes, static_cast<std::size_t>((depth - 1) * 4 + 4 + depth * 5));
}

TEST(NodeReaderDeathTest, NegativeSkipDepthAborts)
{
    RecordingNodeSink sink;
    NodeReader reader(sink);
    EXPECT_DEATH(reader.process(String((dataDir + "roundtrip.xml").c_str()), -1),
                 "m_SkipDepth >= 0");
}

} // namespace
