#include "Node.h"
#include "TextNode.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

namespace
{

using AttributeRows = std::initializer_list<std::pair<wchar_t const*, wchar_t const*>>;

Node* element(wchar_t const* i_Name, AttributeRows i_Attributes,
              std::initializer_list<Node*> i_Children = {})
{
    Attributes* set = new Attributes(1);
    long number = 0;
    for (auto const& row : i_Attributes)
        set->addEntry(String(row.first), String(row.second), String::valueOf(number++));
    Node* node = new Node(String(i_Name), set, 1, 1, number);
    for (Node* c : i_Children)
        node->addChild(c);
    return node;
}

Node* text(wchar_t const* i_Text)
{
    return new TextNode(String(i_Text), 1, 1, 0);
}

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
    Node* tree;
    int indent;
    char const* expected;
};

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
        {"deep levels", element(L"r", {}, {element(L"s", {})}), 31,
         "                               <r>\n"
         "                                <s/>"
         "                               </r>\n"},
    };
    for (WriterCase const& c : cases)
    {
        std::unique_ptr<Node> const tree(c.tree);
        int result = -1;
        EXPECT_EQ(toXML(*tree, c.indent, &result), c.expected) << c.what;
        EXPECT_EQ(result, 0) << c.what;
    }
}

// An application's node that writes a marker and returns a code.
class FailingNode : public Node
{
public:
    explicit FailingNode(int i_Code) : Node(String(L"f"), nullptr, 0, 0, 0), m_Code(i_Code) {}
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
    std::unique_ptr<Node> const tree(
        element(L"r", {},
                {element(L"s", {}, {element(L"t", {}), new FailingNode(-7), element(L"never", {})}),
                 element(L"never", {})}));
    int result = 0;
    EXPECT_EQ(toXML(*tree, 0, &result), "<r>\n <s>\n  <t/>[2] </s>\n</r>\n");
    EXPECT_EQ(result, -7);

    std::unique_ptr<Node> const zero(element(L"a", {}, {new FailingNode(0), element(L"b", {})}));
    EXPECT_EQ(toXML(*zero, 0, &result), "<a>\n[1] <b/></a>\n");
    EXPECT_EQ(result, 0);
}

std::string dump(Node const& i_Node, int i_Indent, bool i_Recursive)
{
    std::ostringstream out;
    std::streambuf* const saved = std::cout.rdbuf(out.rdbuf());
    i_Node.dump(i_Indent, i_Recursive);
    std::cout.rdbuf(saved);
    return out.str();
}

TEST(Writer, DumpIsExact)
{
    std::unique_ptr<Node> const tree(element(L"a", {{L"x", L"1"}}, {element(L"b", {})}));
    EXPECT_EQ(dump(*tree, 0, true), "a\n{\n  x=1\n  b\n  {\n    <no attributes>\n"
                                    "    <no children>\n  }\n}\n");
    EXPECT_EQ(dump(*tree, 0, false), "a\n{\n  x=1\n  1 children\n}\n");
    EXPECT_EQ(dump(*tree, -1, false), "a\n{\nx=1\n1 children\n}\n");

    std::unique_ptr<Node> const mixed(element(L"p", {{L"k", L"<&>"}, {L"m", L"\u00e9"}},
                                              {text(L"a<b"), element(L"c", {}), text(L"d")}));
    EXPECT_EQ(dump(*mixed, 1, true),
              "  p\n  {\n    k=<&>\n    m=\xc3\xa9\n"
              "    a<b\n    {\n      <no attributes>\n      <no children>\n    }\n"
              "    c\n    {\n      <no attributes>\n      <no children>\n    }\n"
              "    d\n    {\n      <no attributes>\n      <no children>\n    }\n"
              "  }\n");
    EXPECT_EQ(dump(*mixed, 0, false), "p\n{\n  k=<&>\n  m=\xc3\xa9\n  3 children\n}\n");

    Node const bare(String(L"n"), nullptr, 0, 0, 0);
    EXPECT_EQ(dump(bare, 0, true), "n\n{\n  <no attributes>\n  <no children>\n}\n");
}

} // namespace
