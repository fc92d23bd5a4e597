/*
 * Tests how a tree of nodes is written as XML, to a stream or a string, and how it is dumped to
 * std::cout. Small helpers build the trees, or a reader takes them from scratch files, and the
 * output is compared with exact bytes under the default, pretty and none layouts. Node classes of
 * the test's own check how result codes and foreign output pass through a parent, and a recording
 * stream buffer checks the size of single writes. The file tests feed written output back to a
 * reader and expect a second writing to change nothing. Children are handed over to their parent,
 * so the tests hold just the root.
 */
#include "ScratchFiles.h"

#include "Node.h"
#include "NodeReader.h"
#include "NodeSink.h"
#include "RecordReader.h"
#include "ResultCodes.h"
#include "TextNode.h"
#include "UTF8XMLEncoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{

using AttributeRows = std::initializer_list<std::pair<wchar_t const*, wchar_t const*>>;

// Builds an element from literals. Attributes keep the order of the rows, and the node takes over
// both the attribute set and the children, so the caller is left with one pointer to look after.
Node* element(wchar_t const* i_Name, AttributeRows i_Attributes,
              std::initializer_list<Node*> i_Children = {})
{
    Attributes* set = new Attributes(1);
    // Each attribute gets its row number as text, and the node gets the final value: two rows are
    // numbered "0" and "1", and the node is given 2.
    long number = 0;
    for (auto const& row : i_Attributes)
        set->addEntry(String(row.first), String(row.second), String::valueOf(number++));
    Node* node = new Node(String(i_Name), set, 1, 1, number);
    for (Node* c : i_Children)
        node->addChild(c);
    return node;
}

// The caller owns the result until it is handed to a parent.
Node* text(wchar_t const* i_Text)
{
    return new TextNode(String(i_Text), 1, 1, 0);
}

// Does not check the result code itself; a test that cares passes o_Result.
std::string toXML(Node const& i_Node, int i_Indent, int* o_Result = nullptr)
{
    std::ostringstream out;
    int const result = i_Node.toXML(out, i_Indent);
    if (o_Result != nullptr)
        *o_Result = result;
    return out.str();
}

struct WriterCase
{
    char const* what;
    // A raw pointer, so that the table can be written with plain braces; the loop over the cases
    // takes ownership.
    Node* tree;
    int indent;
    char const* expected;
};

// In the default layout a line feed follows an end tag, and a start tag whose first child is an
// element, but not the tag of an empty element. That is why b and c, each with the one space of
// level 1, end up on the same line, and why the end tag of s gets its own space right behind t.
TEST(Writer, LayoutIsExact)
{
    WriterCase const cases[] = {
        {"empty element", element(L"e", {}), 0, "<e/>"},
        {"no attribute set", new Node(String(L"e"), nullptr, 0, 0, 0), 0, "<e/>"},
        {"empty element indented", element(L"e", {}), 3, "   <e/>"},
        {"element children share the line after the first", //
         element(L"a", {{L"x", L"1"}}, {element(L"b", {}), element(L"c", {})}), 0,
         "<a x=\"1\">\n <b/> <c/></a>\n"},
        {"nested elements", element(L"r", {}, {element(L"s", {}, {element(L"t", {})})}), 0,
         "<r>\n <s>\n  <t/> </s>\n</r>\n"},
        {"text only", element(L"p", {}, {text(L"hi")}), 0, "<p>hi</p>\n"},
        {"text only indented", element(L"p", {}, {text(L"hi")}), 2, "  <p>hi</p>\n"},
        {"text first, then an element", element(L"a", {}, {text(L"t"), element(L"b", {})}), 0,
         "<a>t <b/></a>\n"},
        {"element first, then a text", element(L"a", {}, {element(L"b", {}), text(L"t")}), 1,
         " <a>\n  <b/>t </a>\n"},
        {"escaped text", element(L"p", {}, {text(L"a<b & \"c\"")}), 0,
         "<p>a&lt;b &amp; &quot;c&quot;</p>\n"},
        {"controls and non-ASCII in text",
         element(L"p", {}, {text(L"\u00e9\n\t\r\x01>\U0001F600")}), 0,
         "<p>\xc3\xa9&#10;&#9;&#13;&gt;\xf0\x9f\x98\x80</p>\n"},
        {"attributes in order, values escaped", //
         element(L"e", {{L"q", L"say \"hi\""}, {L"a", L"it's"}, {L"n", L"1\n2\t<&>"}, {L"z", L""}}),
         0, "<e q=\"say &quot;hi&quot;\" a=\"it&apos;s\" n=\"1&#10;2&#9;&lt;&amp;&gt;\" z=\"\"/>"},
        {"non-ASCII names", element(L"\u00e9l\u00e9ment", {{L"\u00e4", L"\u00f6"}}), 0,
         "<\xc3\xa9l\xc3\xa9ment \xc3\xa4=\"\xc3\xb6\"/>"},
        {"negative level", element(L"r", {}, {element(L"s", {}, {element(L"t", {})})}), -1,
         "<r>\n<s>\n <t/></s>\n</r>\n"},
        {"text alone ignores the level", text(L"x & y"), 4, "x &amp; y"},
        {"a zero character ends its own name or text, nothing behind it",
         []
         {
             // The explicit lengths carry the characters behind the zero into the strings. The
             // element helper takes a plain pointer and no length, so this tree is built by a
             // lambda called on the spot.
             Node* const node = new Node(String(L"n\0m", 3), nullptr, 0, 0, 0);
             node->addChild(new TextNode(String(L"x\0<y", 4), 1, 1, 0));
             node->addChild(element(L"b", {}));
             return node;
         }(),
         0, "<n>x <b/></n>\n"},
        {"deep levels", element(L"r", {}, {element(L"s", {})}), 31,
         "                               <r>\n"
         "                                <s/>"
         "                               </r>\n"},
    };
    for (WriterCase const& c : cases)
    {
        std::unique_ptr<Node> const tree(c.tree);
        // Starts at a value other than the expected 0, so a result that was never stored would be
        // noticed.
        int result = -1;
        EXPECT_EQ(toXML(*tree, c.indent, &result), c.expected) << c.what;
        EXPECT_EQ(result, 0) << c.what;
    }
}

// One tree with its expected bytes in two layouts. Both are written from the same tree, so writing
// must leave it unchanged.
struct LayoutCase
{
    char const* what;
    Node* tree;
    int indent;
    char const* pretty;
    char const* none;
};

// Unlike the overload above, this one expects success itself, so it does not suit trees with a
// failing node.
std::string toXML(Node const& i_Node, int i_Indent, WriteOptions const& i_Options)
{
    std::ostringstream out;
    EXPECT_EQ(i_Node.toXML(out, i_Indent, i_Options), 0);
    return out.str();
}

// Pretty gives every element a line of its own until a child text writes a character; from there
// down nothing is added, since added white space would become part of the content. A line feed
// stays as it is in pretty text but is a reference in attribute values, where an XML parser would
// turn a bare one into a space.
TEST(Writer, PrettyAndNoneLayoutsAreExact)
{
    LayoutCase const cases[] = {
        {"empty element", element(L"e", {}), 0, "<e/>\n", "<e/>"},
        {"empty siblings each on a line",
         element(L"a", {{L"x", L"1"}}, {element(L"b", {}), element(L"c", {})}), 1,
         " <a x=\"1\">\n  <b/>\n  <c/>\n </a>\n", "<a x=\"1\"><b/><c/></a>"},
        {"nested elements",
         element(L"r", {}, {element(L"s", {}, {element(L"t", {})}), element(L"u", {})}), 0,
         "<r>\n <s>\n  <t/>\n </s>\n <u/>\n</r>\n", "<r><s><t/></s><u/></r>"},
        {"mixed content gets nothing added inside",
         element(L"r", {},
                 {element(L"text", {},
                          {text(L"Re"), element(L"tspan", {}, {element(L"b", {})}), text(L"qu")}),
                  element(L"e", {})}),
         0, "<r>\n <text>Re<tspan><b/></tspan>qu</text>\n <e/>\n</r>\n",
         "<r><text>Re<tspan><b/></tspan>qu</text><e/></r>"},
        {"line feeds in text as they are in pretty only",
         element(L"p", {{L"v", L"1\n2"}}, {text(L"a\nb\n\tc\r")}), 0,
         "<p v=\"1&#10;2\">a\nb\n&#9;c&#13;</p>\n", "<p v=\"1&#10;2\">a&#10;b&#10;&#9;c&#13;</p>"},
        {"a text alone", text(L"x\ny"), 2, "x\ny", "x&#10;y"},
        {"texts that write no character count as none",
         element(L"a", {},
                 {text(L"\x01\x1f"), element(L"b", {}, {text(L"")}),
                  new TextNode(String(L"\0x", 2), 1, 1, 0), element(L"c", {}, {text(L"\x0b")})}),
         0, "<a>\n <b/>\n <c/>\n</a>\n", "<a><b/><c/></a>"},
        {"nothing added where xml:space preserves, also below an inner default",
         element(L"r", {},
                 {element(L"pre", {{L"xml:space", L"preserve"}},
                          {element(L"b", {}, {element(L"i", {})}),
                           element(L"q", {{L"xml:space", L"default"}}, {element(L"c", {})})}),
                  element(L"s", {{L"xml:space", L"default"}}, {element(L"d", {})})}),
         0,
         "<r>\n <pre xml:space=\"preserve\"><b><i/></b><q xml:space=\"default\"><c/></q></pre>\n"
         " <s xml:space=\"default\">\n  <d/>\n </s>\n</r>\n",
         "<r><pre xml:space=\"preserve\"><b><i/></b><q xml:space=\"default\"><c/></q></pre><s "
         "xml:space=\"default\"><d/></s></r>"},
        {"one text that writes a character keeps the element as it stands",
         element(L"a", {}, {text(L"\x02"), element(L"b", {}), text(L"\x02t")}), 0, "<a><b/>t</a>\n",
         "<a><b/>t</a>"},
    };
    for (LayoutCase const& c : cases)
    {
        // Takes over the tree of this case and frees it at the end of the pass.
        std::unique_ptr<Node> const tree(c.tree);
        WriteOptions options;
        options.m_Layout = WriteOptions::PRETTY;
        EXPECT_EQ(toXML(*tree, c.indent, options), c.pretty) << c.what;
        options.m_Layout = WriteOptions::NONE;
        EXPECT_EQ(toXML(*tree, c.indent, options), c.none) << c.what;
        // The default options write what the plain toXML writes.
        EXPECT_EQ(toXML(*tree, c.indent, WriteOptions()), toXML(*tree, c.indent)) << c.what;
    }
}

// The added attributes appear on w:p alone, not on its child w:r, and their values are escaped
// like any other.
TEST(Writer, AddedAttributesGoOnTheRootBeforeItsOwn)
{
    std::unique_ptr<Node> const tree(
        element(L"w:p", {{L"w:x", L"1"}}, {element(L"w:r", {}, {text(L"t")})}));
    Attributes added(1);
    added.addEntry(String(L"xmlns:w"), String(L"urn:w&\"1\""), String(L"0"));
    WriteOptions options;
    // The options keep just a pointer, so the added set has to outlive the last write that uses
    // them.
    options.m_RootAttributes = &added;
    EXPECT_EQ(toXML(*tree, 0, options),
              "<w:p xmlns:w=\"urn:w&amp;&quot;1&quot;\" w:x=\"1\">\n <w:r>t</w:r>\n</w:p>\n");
    options.m_Layout = WriteOptions::NONE;
    EXPECT_EQ(toXML(*tree, 0, options),
              "<w:p xmlns:w=\"urn:w&amp;&quot;1&quot;\" w:x=\"1\"><w:r>t</w:r></w:p>");
}

// An application's node that writes a marker and returns a code.
class FailingNode : public Node
{
public:
    explicit FailingNode(int i_Code) : Node(String(L"f"), nullptr, 0, 0, 0), m_Code(i_Code) {}
    // Overrides the form without options. Writing the level it was given makes visible in the
    // output what the parent passed down.
    int toXML(std::ostream& o_Out, int i_Indent) const override
    {
        o_Out << "[" << i_Indent << "]";
        return m_Code;
    }

private:
    int m_Code;
};

// A child's non-zero result stops the further children of every enclosing
// element, each of which still writes its end tag and passes the code up.
TEST(Writer, ChildFailureStopsSiblingsButClosesEveryElement)
{
    // The failing node stands between two siblings at level 2, and its parent s has a sibling too,
    // so the stop is checked at both levels.
    std::unique_ptr<Node> const tree(
        element(L"r", {},
                {element(L"s", {}, {element(L"t", {}), new FailingNode(-7), element(L"never", {})}),
                 element(L"never", {})}));
    int result = 0;
    // The marker shows level 2. After it s still writes its one space and end tag, and r closes as
    // well, while neither element named "never" appears.
    EXPECT_EQ(toXML(*tree, 0, &result), "<r>\n <s>\n  <t/>[2] </s>\n</r>\n");
    EXPECT_EQ(result, -7);

    // A result of 0 from a foreign node is no failure: the next sibling b follows, with its own
    // indentation.
    std::unique_ptr<Node> const zero(element(L"a", {}, {new FailingNode(0), element(L"b", {})}));
    EXPECT_EQ(toXML(*zero, 0, &result), "<a>\n[1] <b/></a>\n");
    EXPECT_EQ(result, 0);
}

// appendXML adds to a string what toXML writes to a stream, its result and
// a child's own bytes included, after what the string held.
TEST(Writer, AppendXMLAddsWhatToXMLWrites)
{
    // The code -3 has to come back from both ways of writing and in both layouts, with a text
    // already written before the failing node.
    std::unique_ptr<Node> const tree(
        element(L"r", {{L"a", L"<&>"}},
                {text(L"\u00e9 \U0001F600"), new FailingNode(-3), element(L"e", {})}));
    WriteOptions none;
    none.m_Layout = WriteOptions::NONE;
    for (WriteOptions const& options : {WriteOptions(), none})
    {
        std::ostringstream stream;
        int const written = tree->toXML(stream, 2, options);
        // Starting with some content shows that the string is extended and not replaced.
        std::string appended = "kept";
        EXPECT_EQ(tree->appendXML(appended, 2, options), written);
        EXPECT_EQ(written, -3);
        EXPECT_EQ(appended, "kept" + stream.str());
    }
}

// An application's node that writes itself as Node does.
class OwnClassNode : public Node
{
public:
    using Node::Node;
};

// Nodes of another class are each handed the stream, so a chain of them nests
// one walk per node; each walk must stay small on the call stack. The bytes
// are those of the same chain of plain nodes.
TEST(Writer, DeepChainOfAnotherClassIsWrittenAsPlainNodesAre)
{
    constexpr int depth = 2000;
    std::unique_ptr<Node> const own(new OwnClassNode(String(L"e"), nullptr, 0, 0, 0));
    std::unique_ptr<Node> const plain(new Node(String(L"e"), nullptr, 0, 0, 0));
    // Borrowed pointers to the innermost node of each chain. They let the loop hang on the next
    // level directly, while the two roots own everything.
    Node* lastOwn = own.get();
    Node* lastPlain = plain.get();
    for (int i = 1; i < depth; ++i)
    {
        Node* const nextOwn = new OwnClassNode(String(L"e"), nullptr, 0, 0, 0);
        lastOwn->addChild(nextOwn);
        lastOwn = nextOwn;
        Node* const nextPlain = new Node(String(L"e"), nullptr, 0, 0, 0);
        lastPlain->addChild(nextPlain);
        lastPlain = nextPlain;
    }
    // Text with a character to escape at the very bottom, so the comparison also covers escaping
    // after 2000 nested elements.
    lastOwn->addChild(new TextNode(String(L"a&b"), 0, 0, 0));
    lastPlain->addChild(new TextNode(String(L"a&b"), 0, 0, 0));
    std::string const expected = toXML(*plain, 0);
    EXPECT_EQ(toXML(*own, 0), expected);
}

// Keeps what it is given and notes the largest single write.
class RecordingBuffer : public std::streambuf
{
public:
    // No put area is ever set, so single characters arrive in overflow and blocks in xsputn; both
    // append here, which keeps the bytes in order.
    std::string m_Bytes;
    std::streamsize m_LargestWrite = 0;

protected:
    // A call with eof carries no character and must store nothing. not_eof turns it into another
    // value, because returning eof would report a failure to the stream.
    int_type overflow(int_type i_Char) override
    {
        if (!traits_type::eq_int_type(i_Char, traits_type::eof()))
            m_Bytes.push_back(traits_type::to_char_type(i_Char));
        return traits_type::not_eof(i_Char);
    }
    std::streamsize xsputn(char const* i_Chars, std::streamsize i_Count) override
    {
        // Only block writes are measured; characters that come through overflow are one byte each.
        m_LargestWrite = std::max(m_LargestWrite, i_Count);
        m_Bytes.append(i_Chars, static_cast<std::size_t>(i_Count));
        return i_Count;
    }
};

// A text that spans several slices is written in pieces of bounded size that
// join to the bytes of the whole text escaped at once, wherever the slice
// boundaries fall: in a run of characters of one to four bytes, on a
// reference, on a dropped control, on a character beyond Unicode. Names and
// values take the same road. A zero character ends the text, as it ends the
// escaped text of a whole UTF8XMLEncoding.
TEST(Writer, LongTextsJoinFromSlicesToTheBytesOfTheWholeText)
{
    // The units cover one to four bytes, three references, a dropped control and the last Unicode
    // character. The value beyond Unicode is given as a number, since no character escape can
    // express it.
    std::wstring const units[] = {L"a",  L"\u00e9", L"\u20ac", L"\U0001F600", L"&",
                                  L"\"", L"\n",     L"\x01",   L"\U0010FFFF", {wchar_t(0x110000)}};
    std::wstring pattern;
    for (std::wstring const& unit : units)
        pattern += unit;
    std::size_t const slice = UTF8XMLEncoding::SLICE_BYTES;
    // Each leading 'x' moves what follows by one byte. The longest output of a unit is the six
    // bytes of an escaped quote, so twelve shifts carry a unit past each offset inside it.
    for (std::size_t shift = 0; shift < 12; ++shift)
    {
        for (std::wstring const& unit : units)
        {
            SCOPED_TRACE(testing::Message() << "shift " << shift << ", unit " << int(unit[0]));
            // Runs of one unit and the mixed pattern in turn, shifted, over
            // more than three slices.
            std::size_t const unitBytes = std::strlen(UTF8XMLEncoding(unit.c_str()));
            std::wstring chars(shift, L'x');
            // Counts escaped bytes, not characters. The mixed pattern takes 1 + 2 + 3 + 4 + 5 + 6
            // + 5 + 0 + 4 + 1 = 31, which also keeps the loop advancing for the control, whose own
            // output is empty. It ends past three slices, as the assertion below requires.
            for (std::size_t bytes = shift; bytes <= 3 * slice; bytes += 300 * unitBytes + 31)
            {
                for (int k = 0; k < 300; ++k)
                    chars += unit;
                chars += pattern;
            }
            String const whole(chars.c_str());
            // The pointer belongs to a temporary that ends with this statement, so the bytes are
            // copied into a string at once.
            std::string const expected = static_cast<char const*>(UTF8XMLEncoding(whole));
            ASSERT_GT(expected.size(), 3 * slice);

            RecordingBuffer buffer;
            std::ostream out(&buffer);
            TextNode const node(whole, 1, 1, 0);
            EXPECT_EQ(node.toXML(out, 0), 0);
            // Compared as a plain truth value, so that a failure prints the short message and not
            // two long texts.
            EXPECT_TRUE(buffer.m_Bytes == expected) << "the written text differs";
            EXPECT_LE(buffer.m_LargestWrite, static_cast<std::streamsize>(slice));

            // The same long text serves as element name, attribute name and value, and is expected
            // in the same escaped form in all three places.
            std::unique_ptr<Node> const named(
                element(chars.c_str(), {{chars.c_str(), chars.c_str()}}));
            EXPECT_TRUE(toXML(*named, 0) ==
                        "<" + expected + " " + expected + "=\"" + expected + "\"/>")
                << "the written element differs";
        }
    }

    std::wstring zeroed(3 * slice, L'\u00e9');
    // Puts the zero beyond the second slice's worth of characters, with more text behind it that
    // must not appear.
    zeroed[2 * slice + 1] = L'\0';
    String cut;
    // Assigned with its length, so that the string holds the zero and the characters after it.
    cut.assign(zeroed.data(), static_cast<int>(zeroed.size()));
    RecordingBuffer buffer;
    std::ostream out(&buffer);
    TextNode(cut, 1, 1, 0).toXML(out, 0);
    EXPECT_TRUE(buffer.m_Bytes == static_cast<char const*>(UTF8XMLEncoding(cut)));
    // 2 * slice + 1 characters stand before the zero, at two bytes each.
    EXPECT_EQ(buffer.m_Bytes.size(), 2 * (2 * slice + 1));
}

class NodeKeeper : public NodeSink
{
public:
    // Takes ownership of each node, so the nodes stay valid for as long as the sink lives.
    void onNode(Node* i_Node) override { m_Nodes.emplace_back(i_Node); }
    void onWarning(String const&, int) override {}
    void onError(String const&, int) override {}
    // Counted because fatal errors are the only reports the tests look at; warnings and plain
    // errors are ignored.
    void onFatalError(String const&, int) override { ++m_Fatal; }
    std::vector<std::unique_ptr<Node>> m_Nodes;
    int m_Fatal = 0;
};

class WriterFileTest : public scratch::DirectoryTest
{
};

// A text escaped to more bytes than many slices hold reads back as it was
// and writes the same bytes again.
TEST_F(WriterFileTest, LongEscapedTextReadsBackAndWritesTheSameBytes)
{
    std::wstring const chars =
        std::wstring(1000000, L'"') + L"<\U0001F600&" + std::wstring(1000, L'\u00e9');
    std::unique_ptr<Node> const tree(element(L"r", {}, {element(L"t", {}, {text(chars.c_str())})}));
    std::string const written = toXML(*tree, 0);
    // In order: start tag of r with its line feed, space and start tag of t, a million quotes at
    // six bytes, the escaped less-than sign, the four-byte character, the escaped ampersand, a
    // thousand characters at two bytes, and the two end tags with their line feeds.
    EXPECT_EQ(written.size(), 4 + 4 + 6000000 + 4 + 4 + 5 + 2000 + 5 + 5);
    scratch::writeFile(path("long.xml"), written);

    NodeKeeper sink;
    NodeReader reader(sink);
    // With 0 the whole document arrives as a single node, its root element.
    EXPECT_EQ(reader.process(String(path("long.xml").c_str()), 0), 0);
    EXPECT_EQ(sink.m_Fatal, 0);
    ASSERT_EQ(sink.m_Nodes.size(), 1u);
    // For the bytes to match, the line feed and space written between r and t must not come back
    // as text.
    EXPECT_TRUE(toXML(*sink.m_Nodes.front(), 0) == written) << "the rewritten document differs";
}

// A record read from a document, edited by every kind of change and written,
// gives the exact bytes of the edited record, which read back as written.
TEST_F(WriterFileTest, EditedRecordIsWrittenBack)
{
    scratch::writeFile(path("books.xml"),
                       "<catalogue><book id=\"b001\" lang=\"zh\" year=\"1973\">"
                       "<title>Fish</title><price currency=\"CNY\">18.29</price>"
                       "<note>Signed &amp; <em>numbered</em></note></book></catalogue>");
    // With 1 the records are the children of the root, so the first one is the book and not the
    // catalogue.
    RecordReader reader(String(path("books.xml").c_str()), 1);
    std::unique_ptr<Node> book = reader.next();
    ASSERT_NE(book, nullptr);
    // Searches the current children on each call, so it sees earlier edits. The pointer it returns
    // is borrowed from the book and null when no child has the name.
    auto childNamed = [&book](wchar_t const* i_Name)
    {
        for (Node* child : book->getChildren())
            if (child->getName() == String(i_Name))
                return child;
        // The cast gives both returns the same type, which the deduced return type of the lambda
        // needs.
        return static_cast<Node*>(nullptr);
    };
    Node* const price = childNamed(L"price");
    ASSERT_NE(price, nullptr);
    EXPECT_EQ(price->setText(String(L"19.99 < 20")), XN_OK);
    // An existing attribute keeps its place and changes its value, while a new one goes to the
    // end: after lang is removed the order is id, year, available.
    EXPECT_EQ(price->setAttribute(String(L"currency"), String(L"EUR")), XN_OK);
    EXPECT_EQ(book->setAttribute(String(L"available"), String(L"no \"yet\"")), XN_OK);
    EXPECT_EQ(book->removeAttribute(String(L"lang")), XN_OK);
    EXPECT_EQ(childNamed(L"title")->setName(String(L"heading")), XN_OK);
    // The removed child is handed back to the caller and freed at the end of the test, no longer
    // part of the book.
    std::unique_ptr<Node> const note = book->removeChild(childNamed(L"note"));
    ASSERT_NE(note, nullptr);
    auto* const author = new Node(String(L"author"), nullptr, 0, 0, -1);
    author->setText(String(L"\u5c71\u7530"));
    // Without the note the children are heading and price, so index 1 puts the author between
    // them. The book takes over the new node.
    EXPECT_EQ(book->insertChild(1, author), XN_OK);
    // The replaced node comes back to the caller, so price is still valid below, now owned by old.
    std::unique_ptr<Node> const old =
        book->replaceChild(price, new Node(String(L"isbn"), nullptr, 0, 0, -1));
    ASSERT_EQ(old.get(), price);
    // An index equal to the number of children appends. The clone carries the edited text and
    // attribute, while old stays a separate node.
    EXPECT_EQ(book->insertChild(book->getChildren().size(), old->clone()), XN_OK);
    // Null marks the end of the records; the result code then has to confirm that reading ended
    // without a failure.
    EXPECT_EQ(reader.next(), nullptr);
    EXPECT_EQ(reader.getResult(), XN_OK);

    // isbn is empty, and the default layout adds no line feed after an empty element, so price
    // follows on the same line.
    std::string const expected =
        "<book id=\"b001\" year=\"1973\" available=\"no &quot;yet&quot;\">\n"
        " <heading>Fish</heading>\n"
        " <author>\xe5\xb1\xb1\xe7\x94\xb0</author>\n"
        " <isbn/> <price currency=\"EUR\">19.99 &lt; 20</price>\n"
        "</book>\n";
    std::string const written = toXML(*book, 0);
    EXPECT_EQ(written, expected);
    scratch::writeFile(path("edited.xml"), written);
    // Here the book is the root of the written file, so it is read with 0.
    RecordReader again(String(path("edited.xml").c_str()), 0);
    std::unique_ptr<Node> const reread = again.next();
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(again.m_ErrorCount, 0);
    EXPECT_EQ(toXML(*reread, 0), expected);
}

// A text that writes no character is not there when the output is read
// back, so it must not decide the layout of the first pass either.
TEST_F(WriterFileTest, TextsThatWriteNothingLeavePrettyAndNoneAtTheirFixedPoint)
{
    struct FixedPointCase
    {
        char const* document;
        // Used when reading the given document only; the second pass always keeps white space.
        int whiteSpace;
        char const* pretty;
        char const* none;
    };
    // References to control characters such as number 1 are allowed in XML 1.1 but not in 1.0,
    // hence the declarations. An empty CDATA section is the other way to get a text without
    // characters.
    FixedPointCase const cases[] = {
        {"<?xml version=\"1.1\"?><a>&#1;<b/></a>", 0, "<a>\n <b/>\n</a>\n", "<a><b/></a>"},
        {"<a><![CDATA[]]><b/></a>", 2, "<a>\n <b/>\n</a>\n", "<a><b/></a>"},
        {"<?xml "
         "version=\"1.1\"?><r><a>&#2;<b><![CDATA[]]></b>&#3;<c>&#4;</c></a><d>t<e>&#5;</e></d></r>",
         2, "<r>\n <a>\n  <b/>\n  <c/>\n </a>\n <d>t<e/></d>\n</r>\n",
         "<r><a><b/><c/></a><d>t<e/></d></r>"},
    };
    for (FixedPointCase const& c : cases)
    {
        for (WriteOptions::Layout layout : {WriteOptions::PRETTY, WriteOptions::NONE})
        {
            WriteOptions options;
            options.m_Layout = layout;
            // Each pass replaces this with its own output, so the second pass reads what the first
            // one wrote.
            std::string written = c.document;
            for (int pass = 0; pass < 2; ++pass)
            {
                scratch::writeFile(path("doc.xml"), written);
                NodeKeeper sink;
                NodeReader reader(sink);
                // Keeping white space in the second pass turns the added line feeds and spaces
                // into texts. Pretty then treats the element as mixed, adds nothing and writes
                // line feeds as they are, so the bytes repeat.
                reader.m_WhiteSpace = pass == 0 ? c.whiteSpace : ParserSettings::SPACE_KEEP;
                EXPECT_EQ(reader.process(String(path("doc.xml").c_str()), 0), 0);
                EXPECT_EQ(sink.m_Fatal, 0) << c.document;
                ASSERT_EQ(sink.m_Nodes.size(), 1u) << c.document;
                written = toXML(*sink.m_Nodes.front(), 0, options);
                EXPECT_EQ(written, layout == WriteOptions::PRETTY ? c.pretty : c.none)
                    << c.document << " pass " << pass << " layout " << layout;
            }
        }
    }
}

// Indentation grows one space per level up to level 60 and stays there, so
// output grows in proportion to the depth; shallower trees are written as
// ever, one space per level.
TEST(Writer, IndentationStopsAtSixtySpaces)
{
    // A chain of i_Depth elements, the innermost empty, and what it gives
    // with i_Spaces(level) spaces before each tag.
    auto chain = [](int i_Depth)
    {
        std::unique_ptr<Node> root(element(L"e", {}));
        Node* innermost = root.get();
        // The root counts as the first element, so a depth of 61 gives levels 0 to 60.
        for (int level = 1; level < i_Depth; ++level)
        {
            Node* child = element(L"e", {});
            innermost->addChild(child);
            innermost = child;
        }
        return root;
    };
    auto expected = [](int i_Depth, int i_Start, int i_Cap)
    {
        auto spaces = [&](int i_Level) { return std::string(std::min(i_Level, i_Cap), ' '); };
        std::string opening;
        std::string closing;
        // Covers all levels but the innermost. End tags are put in front of those collected so
        // far, so the deepest one comes first.
        for (int level = i_Start; level < i_Start + i_Depth - 1; ++level)
        {
            opening += spaces(level) + "<e>\n";
            closing = spaces(level) + "</e>\n" + closing;
        }
        // The innermost element is empty and gets no line feed, so the first end tag follows on
        // its line.
        return opening + spaces(i_Start + i_Depth - 1) + "<e/>" + closing;
    };
    // Larger than any level used here, so the minimum is always the level itself.
    int const unbounded = 1 << 30;
    // Levels 0 to 60: the bytes of one space per level.
    EXPECT_TRUE(toXML(*chain(61), 0) == expected(61, 0, unbounded));
    // Level 61 is the first whose indentation is capped.
    std::string const capped = toXML(*chain(63), 0);
    EXPECT_TRUE(capped == expected(63, 0, 60));
    EXPECT_NE(capped, expected(63, 0, unbounded));
    // Levels 61 and 62 both get 60 spaces, and the line feed in front makes sure that there are no
    // more.
    EXPECT_NE(capped.find("\n" + std::string(60, ' ') + "<e>\n" + std::string(60, ' ') + "<e/>"),
              std::string::npos);
    // Starting above the limit, all three levels get 60 spaces.
    EXPECT_TRUE(toXML(*chain(3), 100) == expected(3, 100, 60));

    // 10^5 levels: "<e>\n" and "</e>\n" on each of levels 0 to 99,998 with
    // min(level, 60) spaces before each, then 60 spaces and "<e/>":
    // 9 * 99,999 + 2 * (1,830 + 60 * 99,938) + 64 bytes. One space per level
    // would make about 10^10.
    std::unique_ptr<Node> const deep(chain(100000));
    RecordingBuffer buffer;
    std::ostream out(&buffer);
    EXPECT_EQ(deep->toXML(out, 0), 0);
    // Adds up as 899,991 + 11,996,220 + 64.
    EXPECT_EQ(buffer.m_Bytes.size(), 12896275u);
}

std::string dump(Node const& i_Node, int i_Indent, bool i_Recursive)
{
    std::ostringstream out;
    // dump writes to std::cout, so its buffer is swapped for the time of the call. It has to be
    // put back before out is destroyed, or std::cout would be left with a dangling buffer.
    std::streambuf* const saved = std::cout.rdbuf(out.rdbuf());
    i_Node.dump(i_Indent, i_Recursive);
    std::cout.rdbuf(saved);
    return out.str();
}

TEST(Writer, DumpIsExact)
{
    // Each level takes two spaces, with the braces level with the name and the contents one level
    // deeper.
    std::unique_ptr<Node> const tree(element(L"a", {{L"x", L"1"}}, {element(L"b", {})}));
    EXPECT_EQ(dump(*tree, 0, true), "a\n{\n  x=1\n  b\n  {\n    <no attributes>\n"
                                    "    <no children>\n  }\n}\n");
    // Without recursion a single line with the number of children takes the place of the children.
    EXPECT_EQ(dump(*tree, 0, false), "a\n{\n  x=1\n  1 children\n}\n");
    // At level -1 the name has no spaces, and the contents, one level deeper, are at level 0 and
    // have none either.
    EXPECT_EQ(dump(*tree, -1, false), "a\n{\nx=1\n1 children\n}\n");

    std::unique_ptr<Node> const mixed(element(L"p", {{L"k", L"<&>"}, {L"m", L"\u00e9"}},
                                              {text(L"a<b"), element(L"c", {}), text(L"d")}));
    // Values and texts are dumped as UTF-8 without escaping, and a text shows its characters where
    // an element shows its name.
    EXPECT_EQ(dump(*mixed, 1, true),
              "  p\n  {\n    k=<&>\n    m=\xc3\xa9\n"
              "    a<b\n    {\n      <no attributes>\n      <no children>\n    }\n"
              "    c\n    {\n      <no attributes>\n      <no children>\n    }\n"
              "    d\n    {\n      <no attributes>\n      <no children>\n    }\n"
              "  }\n");
    EXPECT_EQ(dump(*mixed, 0, false), "p\n{\n  k=<&>\n  m=\xc3\xa9\n  3 children\n}\n");

    // A node without an attribute set is dumped just like b above, whose set is there but empty.
    Node const bare(String(L"n"), nullptr, 0, 0, 0);
    EXPECT_EQ(dump(bare, 0, true), "n\n{\n  <no attributes>\n  <no children>\n}\n");
}

} // namespace
