#include "Node.h"
#include "ResultCodes.h"
#include "TableRows.h"
#include "TextNode.h"

#include <gtest/gtest.h>

#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

// Exposes the child count that only addChild and assignment change.
class CountingNode : public Node
{
public:
    using Node::Node;
    using Node::operator=;
    unsigned long noOfChildren() const { return m_NoOfChildren; }
};

// An application's subclass: records its destruction, and overrides clone.
class TracedNode : public Node
{
public:
    TracedNode(char const* i_Name, std::vector<std::string>& io_Log)
        : Node(String(i_Name), nullptr, 0, 0, 0), m_Log(io_Log)
    {
    }
    // Logs the name and the children this node still holds when it goes.
    ~TracedNode() override
    {
        m_Log.push_back(std::string(static_cast<char const*>(m_Name)) + ":" +
                        std::to_string(m_Children.size()));
    }
    Node* clone() const override
    {
        std::string const name = std::string(static_cast<char const*>(m_Name)) + "'";
        return new TracedNode(name.c_str(), m_Log);
    }

private:
    std::vector<std::string>& m_Log;
};

Attributes* attributes(std::vector<std::pair<char const*, char const*>> const& i_Rows,
                       int i_BlockSize = 1)
{
    Attributes* result = new Attributes(i_BlockSize);
    long extra = 7;
    for (auto const& row : i_Rows)
        result->addEntry(String(row.first), String(row.second), String::valueOf(extra++));
    return result;
}

std::list<Node*> const& children(Node const& i_Node)
{
    std::list<Node*> const* list = nullptr;
    EXPECT_EQ(i_Node.getChildren(&list), 0);
    return *list;
}

Node* child(Node const& i_Node, std::size_t i_Index)
{
    auto it = children(i_Node).begin();
    std::advance(it, static_cast<long>(i_Index));
    return *it;
}

std::string name(Node const& i_Node)
{
    return static_cast<char const*>(i_Node.getName());
}

TEST(Node, NewNodeHoldsItsValuesAndNothingElse)
{
    Attributes* set = attributes({{"x", "1"}});
    Node const node(String(L"e"), set, 3, 9, 42);
    EXPECT_EQ(name(node), "e");
    EXPECT_EQ(node.getAttributes(), set);
    EXPECT_EQ(node.getLine(), 3u);
    EXPECT_EQ(node.getColumn(), 9u);
    EXPECT_EQ(node.getSequenceNo(), 42);
    EXPECT_EQ(node.getType(), Node::TYPE_ELEMENT);
    EXPECT_EQ(node.getParent(), nullptr);
    EXPECT_TRUE(children(node).empty());
}

TEST(Node, AddChildKeepsOrderAndLeavesParentsAlone)
{
    CountingNode root(String(L"r"), nullptr, 0, 0, 0);
    Node* a = new Node(String(L"a"), nullptr, 0, 0, 1);
    Node* b = new TextNode(String(L"b"), 0, 0, 2);
    Node* c = new Node(String(L"c"), nullptr, 0, 0, 3);
    EXPECT_EQ(root.addChild(a), 0);
    EXPECT_EQ(root.addChild(b), 0);
    EXPECT_EQ(root.addChild(c), 0);
    EXPECT_EQ(children(root), (std::list<Node*>{a, b, c}));
    EXPECT_EQ(root.noOfChildren(), 3u);
    EXPECT_EQ(a->getParent(), nullptr);
    c->setParent(&root);
    EXPECT_EQ(c->getParent(), &root);
    EXPECT_EQ(children(*c).size(), 0u);
}

// Children added after deleted nodes gave their list cells up, on this thread
// and on one that ends, stand in order; more cells than are kept are freed.
TEST(Node, ChildrenAfterDeletedTreesKeepTheirOrder)
{
    auto build = [](int i_Children)
    {
        std::unique_ptr<CountingNode> root(new CountingNode(String(L"r"), nullptr, 0, 0, 0));
        std::list<Node*> expected;
        for (int i = 0; i < i_Children; ++i)
        {
            Node* const child = i % 2 == 0 ? new Node(String(L"e"), nullptr, 0, 0, i)
                                           : new TextNode(String(L"t"), 0, 0, i);
            root->addChild(child);
            expected.push_back(child);
        }
        EXPECT_EQ(children(*root), expected);
        EXPECT_EQ(root->noOfChildren(), static_cast<unsigned long>(i_Children));
        return root;
    };
    auto rounds = [&build]
    {
        for (int children : {3000, 10, 1500, 0, 2500})
        {
            std::unique_ptr<CountingNode> first = build(children);
            // A nested subtree hands its cells up as it goes.
            first->addChild(build(40).release());
            first.reset();
        }
    };
    rounds();
    std::thread(rounds).join();
}

// An attribute read by name points at its value in the set, also behind
// empty values and values of other lengths; an absent name, a node without a
// set and a value column out of step with the keys give null.
TEST(Node, AttributeByNameReadsTheValueInPlace)
{
    Node const node(
        String(L"e"),
        attributes(
            {{"a", "1"}, {"empty", ""}, {"long", "a longer value"}, {"z", "\xc3\xa9t\xc3\xa9"}}),
        0, 0, 0);
    std::vector<std::pair<wchar_t const*, wchar_t const*>> const rows = {
        {L"a", L"1"}, {L"empty", L""}, {L"long", L"a longer value"}, {L"z", L"\u00e9t\u00e9"}};
    for (auto const& row : rows)
    {
        wchar_t const* value = node.getAttribute(String(row.first));
        ASSERT_NE(value, nullptr) << static_cast<char const*>(String(row.first));
        EXPECT_EQ(std::wstring(value), row.second);
    }
    EXPECT_EQ(node.getAttribute(String(L"absent")), nullptr);
    EXPECT_EQ(node.getAttribute(String(L"")), nullptr);
    EXPECT_EQ(Node(String(L"bare"), nullptr, 0, 0, 0).getAttribute(String(L"a")), nullptr);

    Node skewed(String(L"e"), attributes({{"a", "1"}, {"b", "2"}}), 0, 0, 0);
    skewed.getAttributes()->m_Values.remove(1);
    EXPECT_EQ(std::wstring(skewed.getAttribute(String(L"a"))), L"1");
    EXPECT_EQ(skewed.getAttribute(String(L"b")), nullptr);
}

// The text of a node: a text node's own, an element's only when its one child
// is text; the children list reference is the node's own list.
TEST(Node, TextAndChildrenConveniences)
{
    Node title(String(L"title"), nullptr, 0, 0, 0);
    EXPECT_EQ(title.getText(), nullptr);
    EXPECT_EQ(&title.getChildren(), &children(title));
    TextNode* text = new TextNode(String(L"Fish & Chips"), 1, 2, 3);
    title.addChild(text);
    ASSERT_NE(title.getText(), nullptr);
    EXPECT_EQ(title.getText(), &text->getName());
    EXPECT_EQ(text->getText(), &text->getName());
    EXPECT_EQ(title.getChildren(), (std::list<Node*>{text}));

    Node mixed(String(L"p"), nullptr, 0, 0, 0);
    mixed.addChild(new TextNode(String(L"one"), 0, 0, 0));
    mixed.addChild(new Node(String(L"b"), nullptr, 0, 0, 0));
    EXPECT_EQ(mixed.getText(), nullptr);
    Node twoTexts(String(L"p"), nullptr, 0, 0, 0);
    twoTexts.addChild(new TextNode(String(L"one"), 0, 0, 0));
    twoTexts.addChild(new TextNode(String(L"two"), 0, 0, 0));
    EXPECT_EQ(twoTexts.getText(), nullptr);
    Node wrapper(String(L"w"), nullptr, 0, 0, 0);
    wrapper.addChild(new Node(String(L"inner"), nullptr, 0, 0, 0));
    EXPECT_EQ(wrapper.getText(), nullptr);
}

// Every form of copy treats the attribute set alike: none stays none; rows keep
// key, value and order, the third column reads "0", the block size is kept.
TEST(Node, EveryCopyCopiesTheAttributeSetTheSameWay)
{
    Node withNone(String(L"n"), nullptr, 1, 2, 3);
    Node withRows(String(L"w"), attributes({{"b", "2"}, {"a", "1"}, {"c", ""}}, 5), 1, 2, 3);
    std::vector<Row> const expected = {{L"b", L"2", L"0"}, {L"a", L"1", L"0"}, {L"c", L"", L"0"}};
    ASSERT_EQ(rowsOf(*withRows.getAttributes())[0].extra, L"7");

    for (Node const* source : {&withNone, &withRows})
    {
        Node const copied(*source);
        std::unique_ptr<Node> const cloned(source->clone());
        Node assigned(String(L"old"), attributes({{"z", "9"}}), 0, 0, 0);
        assigned = *source;
        for (Node const* copy : std::vector<Node const*>{&copied, cloned.get(), &assigned})
        {
            if (source->getAttributes() == nullptr)
            {
                EXPECT_EQ(copy->getAttributes(), nullptr);
                continue;
            }
            ASSERT_NE(copy->getAttributes(), nullptr);
            EXPECT_NE(copy->getAttributes(), source->getAttributes());
            EXPECT_EQ(rowsOf(*copy->getAttributes()), expected);
            EXPECT_EQ(copy->getAttributes()->m_BlockSize, 5);
        }
    }
}

TEST(Node, CopyKeepsNumbersAndParentCloneResetsThem)
{
    Node parent(String(L"p"), nullptr, 0, 0, 0);
    Node source(String(L"s"), nullptr, 4, 5, 6);
    source.setParent(&parent);
    source.addChild(new Node(String(L"c"), nullptr, 7, 8, 9));

    Node const copied(source);
    EXPECT_EQ(name(copied), "s");
    EXPECT_EQ(copied.getLine(), 4u);
    EXPECT_EQ(copied.getColumn(), 5u);
    EXPECT_EQ(copied.getSequenceNo(), 6);
    EXPECT_EQ(copied.getParent(), &parent);
    EXPECT_EQ(children(parent).size(), 0u);
    // The children of a copy are clones.
    EXPECT_EQ(child(copied, 0)->getSequenceNo(), 0);
    EXPECT_EQ(child(copied, 0)->getLine(), 7u);

    std::unique_ptr<Node> const cloned(source.clone());
    EXPECT_EQ(cloned->getLine(), 4u);
    EXPECT_EQ(cloned->getColumn(), 5u);
    EXPECT_EQ(cloned->getSequenceNo(), 0);
    EXPECT_EQ(cloned->getParent(), nullptr);
}

TEST(Node, CloneIsDeepAndKeepsEachChildsClass)
{
    Node source(String(L"a"), attributes({{"x", "1"}}), 1, 1, 5);
    Node* element = new Node(String(L"b"), nullptr, 2, 3, 6);
    element->setParent(&source);
    element->addChild(new TextNode(String(L"inner"), 2, 4, 7));
    source.addChild(element);
    source.addChild(new TextNode(String(L"t"), 3, 1, 8));

    for (std::unique_ptr<Node> const& copy :
         {std::unique_ptr<Node>(source.clone()), std::unique_ptr<Node>(new Node(source))})
    {
        ASSERT_EQ(children(*copy).size(), 2u);
        Node* b = child(*copy, 0);
        Node* t = child(*copy, 1);
        EXPECT_NE(b, element);
        EXPECT_EQ(b->getType(), Node::TYPE_ELEMENT);
        EXPECT_EQ(name(*b), "b");
        EXPECT_EQ(b->getParent(), nullptr);
        EXPECT_EQ(b->getSequenceNo(), 0);
        EXPECT_EQ(b->getAttributes(), nullptr);
        ASSERT_EQ(children(*b).size(), 1u);
        EXPECT_EQ(child(*b, 0)->getType(), Node::TYPE_TEXT);
        EXPECT_EQ(name(*child(*b, 0)), "inner");
        EXPECT_EQ(child(*b, 0)->getSequenceNo(), 0);
        EXPECT_EQ(child(*b, 0)->getColumn(), 4u);
        EXPECT_EQ(t->getType(), Node::TYPE_TEXT);
        EXPECT_NE(dynamic_cast<TextNode*>(t), nullptr);
        EXPECT_EQ(name(*t), "t");
    }
}

TEST(Node, AssignmentReplacesTheChildren)
{
    std::vector<std::string> log;
    CountingNode target(String(L"target"), attributes({{"old", "1"}}), 9, 9, 9);
    for (char const* n : {"o1", "o2", "o3", "o4", "o5"})
        target.addChild(new TracedNode(n, log));
    CountingNode source(String(L"source"), nullptr, 1, 2, 3);
    source.addChild(new Node(String(L"n1"), nullptr, 0, 0, 0));
    source.addChild(new TextNode(String(L"n2"), 0, 0, 0));

    target = source;
    EXPECT_EQ(log, (std::vector<std::string>{"o1:0", "o2:0", "o3:0", "o4:0", "o5:0"}));
    EXPECT_EQ(target.noOfChildren(), 2u);
    ASSERT_EQ(children(target).size(), 2u);
    EXPECT_EQ(name(*child(target, 0)), "n1");
    EXPECT_NE(child(target, 0), child(source, 0));
    EXPECT_EQ(child(target, 1)->getType(), Node::TYPE_TEXT);
    EXPECT_EQ(name(target), "source");
    EXPECT_EQ(target.getSequenceNo(), 3);
    EXPECT_EQ(target.getAttributes(), nullptr);
}

TEST(Node, SelfAssignmentChangesNothing)
{
    CountingNode node(String(L"n"), attributes({{"k", "v"}}), 1, 2, 3);
    Node* kid = new Node(String(L"c"), nullptr, 0, 0, 0);
    node.addChild(kid);
    Attributes* const set = node.getAttributes();
    Node& same = node;
    node = same;
    EXPECT_EQ(node.getAttributes(), set);
    EXPECT_EQ(rowsOf(*set)[0].extra, L"7");
    EXPECT_EQ(children(node), (std::list<Node*>{kid}));
    EXPECT_EQ(node.noOfChildren(), 1u);
}

// A node assigned from its own descendant or ancestor becomes a copy of that
// node as it was before the assignment.
TEST(Node, AssignmentFromOwnSubtreeCopiesBeforeDeleting)
{
    Node root(String(L"r"), nullptr, 0, 0, 0);
    Node* mid = new Node(String(L"m"), attributes({{"a", "b"}}), 0, 0, 1);
    mid->addChild(new TextNode(String(L"leaf"), 0, 0, 2));
    root.addChild(mid);
    root = *mid;
    EXPECT_EQ(name(root), "m");
    ASSERT_EQ(children(root).size(), 1u);
    EXPECT_EQ(name(*child(root, 0)), "leaf");
    EXPECT_EQ(rowsOf(*root.getAttributes())[0].value, L"b");

    Node* inner = new Node(String(L"i"), nullptr, 0, 0, 3);
    root.addChild(inner);
    *inner = root;
    EXPECT_EQ(name(*inner), "m");
    ASSERT_EQ(children(*inner).size(), 2u);
    EXPECT_EQ(name(*child(*inner, 1)), "i");
    EXPECT_TRUE(children(*child(*inner, 1)).empty());
}

TEST(TextNode, IsALeafWithAnEmptyAttributeSet)
{
    TextNode text(String(L"a <b> & c"), 4, 5, 6);
    EXPECT_EQ(text.getType(), Node::TYPE_TEXT);
    ASSERT_NE(text.getAttributes(), nullptr);
    EXPECT_EQ(text.getAttributes()->m_Keys.m_NoOfEntries, 0);
    EXPECT_EQ(text.getAttributes()->m_BlockSize, 1);
    text.addChild(new Node(String(L"stray"), nullptr, 0, 0, 0));
    std::unique_ptr<Node> const copy(text.clone());
    EXPECT_EQ(copy->getType(), Node::TYPE_TEXT);
    EXPECT_EQ(name(*copy), "a <b> & c");
    EXPECT_EQ(copy->getLine(), 4u);
    EXPECT_EQ(copy->getColumn(), 5u);
    EXPECT_EQ(copy->getSequenceNo(), 0);
    EXPECT_TRUE(children(*copy).empty());
    ASSERT_NE(copy->getAttributes(), nullptr);
    EXPECT_NE(copy->getAttributes(), text.getAttributes());
}

// A text node's set is made when first asked for, and every road that copies
// one, before or after that, gives the copy an empty set of its own that
// stays the same from then on; an attribute added to it stays in that node.
TEST(TextNode, EveryCopyHasItsOwnEmptySet)
{
    for (bool askedFirst : {false, true})
    {
        SCOPED_TRACE(askedFirst ? "set made before copying" : "set not made before copying");
        TextNode text(String(L"t"), 1, 2, 3);
        if (askedFirst)
            text.getAttributes();
        std::unique_ptr<Node> const clone(text.clone());
        Node const asElement(text);
        Node assigned(String(L"e"), nullptr, 0, 0, 0);
        assigned = text;
        std::unique_ptr<Node> parent(new Node(String(L"p"), nullptr, 0, 0, 0));
        parent->addChild(text.clone());
        std::unique_ptr<Node> const deep(parent->clone());
        Node const* copies[] = {&text, clone.get(), &asElement, &assigned,
                                deep->getChildren().front()};
        for (Node const* copy : copies)
        {
            Attributes* const set = copy->getAttributes();
            ASSERT_NE(set, nullptr);
            EXPECT_EQ(set->m_Keys.m_NoOfEntries, 0);
            EXPECT_EQ(set->m_BlockSize, 1);
            EXPECT_EQ(copy->getAttributes(), set);
            for (Node const* other : copies)
                EXPECT_TRUE(other == copy || other->getAttributes() != set);
        }
        text.getAttributes()->addEntry(String(L"k"), String(L"v"), String(L"0"));
        EXPECT_STREQ(text.getAttribute(String(L"k")), L"v");
        EXPECT_EQ(clone->getAttribute(String(L"k")), nullptr);
        std::ostringstream out;
        text.toXML(out, 0);
        EXPECT_EQ(out.str(), "t");
    }
}

// Deletion runs children before their parent, in document order, for the
// library's own nodes and an application's subclass mixed at any level; and
// a subclass's clone is used wherever it stands.
TEST(Node, SubclassesAreDeletedAndClonedInTreeOrder)
{
    std::vector<std::string> log;
    auto* root = new TracedNode("root", log);
    auto* plain = new Node(String(L"plain"), nullptr, 0, 0, 0);
    auto* t1 = new TracedNode("t1", log);
    auto* t2 = new TracedNode("t2", log);
    auto* deep = new Node(String(L"deep"), nullptr, 0, 0, 0);
    t2->addChild(new TracedNode("t3", log));
    deep->addChild(new TracedNode("t4", log));
    t2->addChild(deep);
    plain->addChild(t1);
    plain->addChild(new TextNode(String(L"x"), 0, 0, 0));
    plain->addChild(t2);
    root->addChild(plain);
    root->addChild(new TracedNode("t5", log));

    std::unique_ptr<Node> copy(new Node(*root));
    Node* copiedPlain = child(*copy, 0);
    EXPECT_EQ(name(*child(*copiedPlain, 0)), "t1'");
    EXPECT_EQ(name(*child(*copiedPlain, 2)), "t2'");
    EXPECT_EQ(name(*child(*copy, 1)), "t5'");
    // The subclass's clone copies no children.
    EXPECT_TRUE(children(*child(*copiedPlain, 2)).empty());
    copy.reset();
    log.clear();

    delete root;
    EXPECT_EQ(log, (std::vector<std::string>{"root:2", "t1:0", "t2:2", "t3:0", "t4:0", "t5:0"}));
}

struct CountingBuffer : std::streambuf
{
    std::size_t bytes = 0;
    std::size_t lineFeeds = 0;
    int overflow(int c) override
    {
        ++bytes;
        lineFeeds += c == '\n';
        return c;
    }
};

// A chain a million elements deep, ending in a text, goes through every walk
// without exhausting the call stack. At most two trees are alive at a time.
TEST(Node, MillionDeepTreeSurvivesEveryWalk)
{
    constexpr int depth = 1000000;
    std::unique_ptr<Node> root(new Node(String(L"e"), nullptr, 0, 0, 1));
    Node* last = root.get();
    for (int i = 1; i < depth; ++i)
    {
        Node* next = new Node(String(L"e"), nullptr, 0, 0, 1);
        last->addChild(next);
        last = next;
    }
    last->addChild(new TextNode(String(L"end"), 0, 0, 2));

    {
        std::unique_ptr<Node> const cloned(root->clone());
        int levels = 0;
        Node const* walk = cloned.get();
        while (walk->getType() == Node::TYPE_ELEMENT && levels <= depth)
        {
            ASSERT_EQ(walk->getSequenceNo(), 0);
            ASSERT_EQ(children(*walk).size(), 1u);
            walk = children(*walk).front();
            ++levels;
        }
        EXPECT_EQ(levels, depth);
        EXPECT_EQ(name(*walk), "end");
    }
    {
        // A level far below zero keeps every line free of indentation: "<e>\n"
        // per element but the last, "<e>end", and "</e>\n" for each element.
        std::unique_ptr<Node> const copied(new Node(*root));
        CountingBuffer counter;
        std::ostream out(&counter);
        EXPECT_EQ(copied->toXML(out, -2 * depth), 0);
        EXPECT_EQ(counter.bytes, static_cast<std::size_t>((depth - 1) * 4 + 3 + 3 + depth * 5));
        EXPECT_EQ(counter.lineFeeds, static_cast<std::size_t>(2 * depth - 1));
    }
    {
        Node assigned(String(L"x"), nullptr, 0, 0, 0);
        assigned = *root;
        root.reset();
        CountingBuffer dumped;
        std::streambuf* const saved = std::cout.rdbuf(&dumped);
        assigned.dump(-2 * depth - 2, true);
        std::cout.rdbuf(saved);
        // Each element: its name, "{", "<no attributes>" and "}"; the text
        // also "<no children>".
        EXPECT_EQ(dumped.lineFeeds, static_cast<std::size_t>(4 * depth + 5));
        EXPECT_EQ(name(assigned), "e");
    }
}

// An element, its name checked before the change; a text node has no name.
TEST(NodeEditing, RenamesElementsToXmlNamesOnly)
{
    Node element(String(L"price"), nullptr, 1, 2, 3);
    EXPECT_EQ(element.setName(String(L"cost")), XN_OK);
    EXPECT_EQ(name(element), "cost");
    EXPECT_EQ(element.setName(String(L"x:\u00e9t\u00e9-2")), XN_OK);
    EXPECT_EQ(element.getName(), String(L"x:\u00e9t\u00e9-2"));
    for (String const& bad :
         {String(L""), String(L"2nd"), String(L"a b"), String(L"a<b"), String(L"a\0b", 3)})
    {
        EXPECT_EQ(element.setName(bad), XN_ER_NAME) << static_cast<char const*>(bad);
        EXPECT_EQ(element.getName(), String(L"x:\u00e9t\u00e9-2"));
    }
    TextNode text(String(L"words"), 0, 0, 0);
    EXPECT_EQ(text.setName(String(L"other")), XN_ER_KIND);
    EXPECT_EQ(name(text), "words");
}

// setText on each kind of node: a text node and the only text child of an
// element change in place, keeping their numbers; any other element's
// children are deleted and one new text node holds the text.
TEST(NodeEditing, SetTextLeavesTheTextWhereGetTextFindsIt)
{
    TextNode text(String(L"old"), 4, 5, 6);
    String const* const own = text.getText();
    EXPECT_EQ(text.setText(String(L"new")), XN_OK);
    EXPECT_EQ(text.getText(), own);
    EXPECT_EQ(*own, String(L"new"));

    CountingNode price(String(L"price"), nullptr, 0, 0, 0);
    auto* const kept = new TextNode(String(L"18.29"), 7, 8, 9);
    price.addChild(kept);
    EXPECT_EQ(price.setText(String(L"19.99")), XN_OK);
    EXPECT_EQ(price.getChildren(), (std::list<Node*>{kept}));
    EXPECT_EQ(*price.getText(), String(L"19.99"));
    EXPECT_EQ(kept->getLine(), 7u);
    EXPECT_EQ(kept->getSequenceNo(), 9);

    std::vector<std::string> log;
    CountingNode mixed(String(L"note"), nullptr, 0, 0, 0);
    mixed.addChild(new TextNode(String(L"Signed "), 0, 0, 0));
    auto* const em = new TracedNode("em", log);
    em->addChild(new TracedNode("inner", log));
    mixed.addChild(em);
    CountingNode empty(String(L"e"), nullptr, 0, 0, 0);
    for (CountingNode* element : {&mixed, &empty})
    {
        EXPECT_EQ(element->setText(String(L"a & b")), XN_OK);
        ASSERT_EQ(element->getChildren().size(), 1u);
        Node const* const made = element->getChildren().front();
        EXPECT_EQ(made->getType(), Node::TYPE_TEXT);
        EXPECT_EQ(made->getLine(), 0u);
        EXPECT_EQ(made->getColumn(), 0u);
        EXPECT_EQ(made->getSequenceNo(), -1);
        EXPECT_EQ(made->getParent(), nullptr);
        EXPECT_EQ(*element->getText(), String(L"a & b"));
        EXPECT_EQ(element->noOfChildren(), 1u);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"em:1", "inner:0"}));
}

// Insertion at the front, inside and at the end; an element child points to
// its new parent, a text child keeps a null one; the count follows.
TEST(NodeEditing, InsertChildAtEveryPosition)
{
    CountingNode root(String(L"r"), nullptr, 0, 0, 0);
    Node* const b = new Node(String(L"b"), nullptr, 0, 0, 0);
    root.addChild(b);
    Node* const a = new Node(String(L"a"), nullptr, 0, 0, 0);
    Node* const d = new Node(String(L"d"), nullptr, 0, 0, 0);
    Node* const c = new TextNode(String(L"c"), 0, 0, 0);
    EXPECT_EQ(root.insertChild(0, a), XN_OK);
    EXPECT_EQ(root.insertChild(2, d), XN_OK);
    EXPECT_EQ(root.insertChild(2, c), XN_OK);
    EXPECT_EQ(root.getChildren(), (std::list<Node*>{a, b, c, d}));
    EXPECT_EQ(root.noOfChildren(), 4u);
    EXPECT_EQ(a->getParent(), &root);
    EXPECT_EQ(d->getParent(), &root);
    EXPECT_EQ(c->getParent(), nullptr);
    std::ostringstream out;
    root.toXML(out, 0);
    EXPECT_EQ(out.str(), "<r>\n <a/> <b/>c <d/></r>\n");
}

// Every refused insertion changes nothing and leaves the node with the caller
// (the sanitizers see a double delete or a leak otherwise).
TEST(NodeEditing, RefusedInsertionsChangeNothing)
{
    CountingNode root(String(L"r"), nullptr, 0, 0, 0);
    Node* const mid = new Node(String(L"m"), nullptr, 0, 0, 0);
    root.insertChild(0, mid);
    Node* const leaf = new Node(String(L"l"), nullptr, 0, 0, 0);
    mid->insertChild(0, leaf);
    TextNode text(String(L"t"), 0, 0, 0);
    std::unique_ptr<Node> stranger(new Node(String(L"s"), nullptr, 0, 0, 0));

    struct Refusal
    {
        char const* what;
        Node* target;
        std::size_t position;
        Node* child;
        int expected;
    };
    Refusal const refusals[] = {
        {"null child", &root, 0, nullptr, XN_ER_NULL},
        {"beyond the end", &root, 2, stranger.get(), XN_ER_RANGE},
        {"itself", mid, 0, mid, XN_ER_EXISTS},
        {"its parent", leaf, 0, mid, XN_ER_EXISTS},
        {"its root", leaf, 0, &root, XN_ER_EXISTS},
        {"still a child elsewhere", &root, 0, leaf, XN_ER_EXISTS},
        {"into a text node", &text, 0, stranger.get(), XN_ER_KIND},
    };
    for (Refusal const& r : refusals)
    {
        EXPECT_EQ(r.target->insertChild(r.position, r.child), r.expected) << r.what;
        EXPECT_EQ(root.getChildren(), (std::list<Node*>{mid})) << r.what;
        EXPECT_EQ(mid->getChildren(), (std::list<Node*>{leaf})) << r.what;
        EXPECT_TRUE(text.getChildren().empty()) << r.what;
        EXPECT_EQ(stranger->getParent(), nullptr) << r.what;
    }
    EXPECT_EQ(root.noOfChildren(), 1u);
    EXPECT_EQ(leaf->getParent(), mid);
    // A copy points to the original's parent but stands in no list: it goes in.
    Node* const copy = new Node(*leaf);
    EXPECT_EQ(copy->getParent(), mid);
    EXPECT_EQ(root.insertChild(1, copy), XN_OK);
    EXPECT_EQ(copy->getParent(), &root);
}

// A removed child is the caller's, with a null parent, and can go into
// another tree; a node that is no child, or an index past the end, gives null.
TEST(NodeEditing, RemovedChildrenAreHandedBack)
{
    CountingNode root(String(L"r"), nullptr, 0, 0, 0);
    Node* const a = new Node(String(L"a"), nullptr, 0, 0, 0);
    Node* const t = new TextNode(String(L"t"), 0, 0, 0);
    Node* const b = new Node(String(L"b"), nullptr, 0, 0, 0);
    for (Node* child : {a, t, b})
        root.insertChild(root.getChildren().size(), child);
    Node other(String(L"o"), nullptr, 0, 0, 0);

    EXPECT_EQ(root.removeChild(&other), nullptr);
    EXPECT_EQ(root.removeChild(nullptr), nullptr);
    EXPECT_EQ(root.removeChildAt(3), nullptr);
    EXPECT_EQ(root.getChildren(), (std::list<Node*>{a, t, b}));
    EXPECT_EQ(root.noOfChildren(), 3u);

    std::unique_ptr<Node> removedT = root.removeChildAt(1);
    EXPECT_EQ(removedT.get(), t);
    std::unique_ptr<Node> removedB = root.removeChild(b);
    EXPECT_EQ(removedB.get(), b);
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(root.getChildren(), (std::list<Node*>{a}));
    EXPECT_EQ(root.noOfChildren(), 1u);
    EXPECT_EQ(other.insertChild(0, removedB.release()), XN_OK);
    EXPECT_EQ(b->getParent(), &other);
    EXPECT_EQ(root.removeChild(b), nullptr);
}

// Many children go in one pass, in their order; a throwing test takes none.
// A million children, every other one taken, take one walk over them.
TEST(NodeEditing, RemoveChildrenTakesWhatTheTestPicks)
{
    CountingNode book(String(L"book"), nullptr, 0, 0, 0);
    std::vector<Node*> made;
    for (wchar_t const* n : {L"note", L"title", L"note", L"price", L"note"})
    {
        made.push_back(new Node(String(n), nullptr, 0, 0, 0));
        book.insertChild(book.getChildren().size(), made.back());
    }
    auto const isNote = [](Node const& i_Child) { return i_Child.getName() == String(L"note"); };
    int asked = 0;
    auto const throwing = [&asked](Node const&) -> bool
    {
        if (++asked == 3)
            throw std::runtime_error("no");
        return true;
    };
    EXPECT_THROW(book.removeChildren(throwing), std::runtime_error);
    EXPECT_EQ(book.getChildren().size(), 5u);
    std::vector<std::unique_ptr<Node>> const notes = book.removeChildren(isNote);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].get(), made[0]);
    EXPECT_EQ(notes[1].get(), made[2]);
    EXPECT_EQ(notes[2].get(), made[4]);
    EXPECT_EQ(made[2]->getParent(), nullptr);
    EXPECT_EQ(book.getChildren(), (std::list<Node*>{made[1], made[3]}));
    EXPECT_EQ(book.noOfChildren(), 2u);
    EXPECT_TRUE(book.removeChildren(isNote).empty());

    CountingNode wide(String(L"w"), nullptr, 0, 0, 0);
    constexpr int children = 1000000;
    for (int i = 0; i < children; ++i)
        wide.addChild(new TextNode(String(i % 2 == 0 ? L"keep" : L"take"), 0, 0, i));
    std::vector<std::unique_ptr<Node>> const taken = wide.removeChildren(
        [](Node const& i_Child) { return i_Child.getName() == String(L"take"); });
    EXPECT_EQ(taken.size(), static_cast<std::size_t>(children / 2));
    EXPECT_EQ(taken.back()->getSequenceNo(), children - 1);
    EXPECT_EQ(wide.noOfChildren(), static_cast<unsigned long>(children / 2));
}

// The new child stands where the old one stood; the old one is the caller's.
// A refused replacement changes nothing and leaves the new node with the caller.
TEST(NodeEditing, ReplaceChildSwapsInPlace)
{
    CountingNode root(String(L"r"), nullptr, 0, 0, 0);
    Node* const a = new Node(String(L"a"), nullptr, 0, 0, 0);
    Node* const b = new Node(String(L"b"), nullptr, 0, 0, 0);
    Node* const c = new TextNode(String(L"c"), 0, 0, 0);
    for (Node* child : {a, b, c})
        root.insertChild(root.getChildren().size(), child);
    std::unique_ptr<Node> fresh(new Node(String(L"n"), nullptr, 0, 0, 0));
    Node other(String(L"o"), nullptr, 0, 0, 0);

    EXPECT_EQ(root.replaceChild(&other, fresh.get()), nullptr);
    EXPECT_EQ(root.replaceChild(b, nullptr), nullptr);
    EXPECT_EQ(root.replaceChild(b, b), nullptr);
    EXPECT_EQ(root.replaceChild(b, a), nullptr);
    EXPECT_EQ(root.replaceChild(b, &root), nullptr);
    EXPECT_EQ(root.getChildren(), (std::list<Node*>{a, b, c}));
    EXPECT_EQ(fresh->getParent(), nullptr);

    Node* const n = fresh.get();
    std::unique_ptr<Node> const old = root.replaceChild(b, fresh.release());
    EXPECT_EQ(old.get(), b);
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(n->getParent(), &root);
    EXPECT_EQ(root.getChildren(), (std::list<Node*>{a, n, c}));
    EXPECT_EQ(root.noOfChildren(), 3u);
    std::unique_ptr<Node> const text = root.replaceChild(c, new TextNode(String(L"d"), 0, 0, 0));
    EXPECT_EQ(text.get(), c);
    EXPECT_EQ(*root.getChildren().back()->getText(), String(L"d"));
}

// Setting and removing attributes on every kind of set a node can hold: none,
// one not made yet and one read from a document. A value set anew keeps its
// row and third column; a new attribute comes last with "-1".
TEST(NodeEditing, AttributesAreSetAndRemovedByName)
{
    Node none(String(L"e"), nullptr, 0, 0, 0);
    Node notMade(String(L"e"), Node::notMadeYet(), 0, 0, 0);
    Node read(String(L"e"), attributes({{"id", "b001"}, {"lang", "zh"}}), 0, 0, 0);
    std::vector<std::pair<Node*, std::vector<Row>>> const cases = {
        {&none, {{L"year", L"1999", L"-1"}}},
        {&notMade, {{L"year", L"1999", L"-1"}}},
        {&read, {{L"id", L"b002", L"7"}, {L"year", L"1999", L"-1"}}},
    };
    for (auto const& c : cases)
    {
        Node& node = *c.first;
        EXPECT_EQ(node.removeAttribute(String(L"lang2")), XN_ER_NOENT);
        EXPECT_EQ(node.setAttribute(String(L"year"), String(L"1998")), XN_OK);
        EXPECT_EQ(node.setAttribute(String(L"year"), String(L"1999")), XN_OK);
        if (&node == &read)
        {
            EXPECT_EQ(node.setAttribute(String(L"id"), String(L"b002")), XN_OK);
            EXPECT_EQ(node.removeAttribute(String(L"lang")), XN_OK);
        }
        EXPECT_EQ(node.setAttribute(String(L"bad name"), String(L"x")), XN_ER_NAME);
        EXPECT_EQ(node.setAttribute(String(L""), String(L"x")), XN_ER_NAME);
        ASSERT_NE(node.findAttributes(), nullptr);
        EXPECT_EQ(rowsOf(*node.findAttributes()), c.second);
        EXPECT_STREQ(node.getAttribute(String(L"year")), L"1999");
    }
    EXPECT_EQ(none.removeAttribute(String(L"year")), XN_OK);
    EXPECT_EQ(none.removeAttribute(String(L"year")), XN_ER_NOENT);
    EXPECT_EQ(none.getAttribute(String(L"year")), nullptr);

    TextNode text(String(L"t"), 0, 0, 0);
    EXPECT_EQ(text.setAttribute(String(L"a"), String(L"1")), XN_ER_KIND);
    EXPECT_EQ(text.removeAttribute(String(L"a")), XN_ER_NOENT);
    EXPECT_EQ(text.findAttributes(), nullptr);
}

// A set large enough to be looked up through its index stays right through
// a run of changes: every value and every absence is found as it should be.
TEST(NodeEditing, LargeAttributeSetsStayConsistentThroughEdits)
{
    std::vector<std::pair<std::string, std::string>> rows;
    for (int i = 0; i < 100; ++i)
        rows.emplace_back("a" + std::to_string(i), "v" + std::to_string(i));
    Node node(String(L"e"), new Attributes(1), 0, 0, 0);
    for (auto const& row : rows)
        node.getAttributes()->addEntry(String(row.first.c_str()), String(row.second.c_str()),
                                       String(L"3"));
    std::map<std::string, std::string> expected(rows.begin(), rows.end());
    for (int i = 0; i < 99; i += 3)
    {
        std::string const key = "a" + std::to_string(i);
        std::string const longer = std::string(static_cast<std::size_t>(i), 'x');
        ASSERT_EQ(node.setAttribute(String(key.c_str()), String(longer.c_str())), XN_OK);
        expected[key] = longer;
        std::string const gone = "a" + std::to_string(i + 1);
        ASSERT_EQ(node.removeAttribute(String(gone.c_str())), XN_OK) << gone;
        expected.erase(gone);
        std::string const added = "n" + std::to_string(i);
        ASSERT_EQ(node.setAttribute(String(added.c_str()), String(L"new")), XN_OK);
        expected[added] = "new";
        for (auto const& row : expected)
        {
            wchar_t const* value = node.getAttribute(String(row.first.c_str()));
            ASSERT_NE(value, nullptr) << row.first << " after step " << i;
            ASSERT_EQ(std::string(static_cast<char const*>(String(value))), row.second);
        }
        ASSERT_EQ(node.getAttribute(String(gone.c_str())), nullptr);
    }
    EXPECT_EQ(static_cast<std::size_t>(node.findAttributes()->m_Keys.m_NoOfEntries),
              expected.size());
}

// A chain a million elements deep built top down by insertChild, each
// element also given a text: the checks of a new leaf walk no parents, so
// this takes moments where walking them would take hours.
TEST(NodeEditing, MillionDeepTreeBuiltByInsertion)
{
    constexpr int depth = 1000000;
    std::unique_ptr<Node> root(new Node(String(L"e"), nullptr, 0, 0, 0));
    Node* last = root.get();
    for (int i = 1; i < depth; ++i)
    {
        Node* next = new Node(String(L"e"), nullptr, 0, 0, 0);
        ASSERT_EQ(last->insertChild(0, next), XN_OK);
        ASSERT_EQ(last->insertChild(1, new TextNode(String(L"t"), 0, 0, 0)), XN_OK);
        last = next;
    }
    EXPECT_EQ(last->getParent()->getParent()->getChildren().size(), 2u);
    // Moving a subtree with children still finds its own parents.
    EXPECT_EQ(last->insertChild(0, root->getChildren().front()), XN_ER_EXISTS);
}

} // namespace
