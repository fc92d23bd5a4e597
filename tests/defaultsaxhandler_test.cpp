#include "DefaultSAXHandler.h"
#include "Node.h"
#include "NodeStack.h"
#include "ParserSettings.h"
#include "RecordingNodeSink.h"
#include "TextNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// An attribute set that counts its deletions.
class CountedAttributes : public Attributes
{
public:
    explicit CountedAttributes(int& io_Deleted) : Attributes(1), m_Deleted(io_Deleted) {}
    ~CountedAttributes() override { ++m_Deleted; }

private:
    int& m_Deleted;
};

// Drives a handler with events as a parser would, numbering them in order.
class Events
{
public:
    explicit Events(SAXHandler& i_Handler) : m_Handler(i_Handler) {}
    Events& start(wchar_t const* i_Name, Attributes* i_Attributes = nullptr)
    {
        if (i_Attributes == nullptr)
            i_Attributes = new Attributes(1);
        m_Handler.onStartElement(String(i_Name), i_Attributes, ++m_Line, 1, m_Sequence++);
        return *this;
    }
    Events& end(wchar_t const* i_Name)
    {
        m_Handler.onEndElement(String(i_Name));
        return *this;
    }
    Events& chars(wchar_t const* i_Text)
    {
        m_Handler.onCharacters(String(i_Text), ++m_Line, 2, m_Sequence++);
        return *this;
    }
    // A text handed over to be taken, as the parser does with long ones.
    Events& take(wchar_t const* i_Text)
    {
        String text(i_Text);
        m_Handler.takeCharacters(text, ++m_Line, 2, m_Sequence++);
        return *this;
    }

private:
    SAXHandler& m_Handler;
    unsigned long m_Line = 0;
    long m_Sequence = 0;
};

std::string xml(Node const& i_Node)
{
    std::ostringstream out;
    i_Node.toXML(out, -1000);
    return out.str();
}

std::list<Node*> const& children(Node const& i_Node)
{
    std::list<Node*> const* list = nullptr;
    i_Node.getChildren(&list);
    return *list;
}

// The list/item example: skip depth 1 hands over each item on its own, builds
// nothing of the root and drops the root's own text.
TEST(DefaultSAXHandler, SkipDepthOneDeliversEachRecord)
{
    RecordingNodeSink sink;
    int deleted = 0;
    {
        DefaultSAXHandler handler(sink, 1);
        Events events(handler);
        handler.onStartDocument();
        auto* rootAttributes = new CountedAttributes(deleted);
        rootAttributes->addEntry(String(L"n"), String(L"2"), String(L"0"));
        events.start(L"list", rootAttributes);
        // Kept, childless, as the ancestor of the records while it is open.
        EXPECT_EQ(deleted, 0);
        ASSERT_EQ(handler.getAncestors().size(), 1u);
        EXPECT_EQ(handler.getAncestors()[0]->getAttributes(), rootAttributes);
        events.chars(L"dropped");
        events.start(L"item").chars(L"x").start(L"sub").end(L"sub");
        EXPECT_TRUE(sink.nodes.empty());
        events.end(L"item");
        EXPECT_EQ(sink.log, (std::vector<std::string>{"node item"}));
        events.chars(L"dropped too").start(L"item").end(L"item");
        EXPECT_TRUE(children(*handler.getAncestors()[0]).empty());
        events.end(L"list");
        EXPECT_EQ(deleted, 1);
        EXPECT_TRUE(handler.getAncestors().empty());
        handler.onEndDocument();
    }
    EXPECT_EQ(sink.log, (std::vector<std::string>{"node item", "node item"}));
    ASSERT_EQ(sink.nodes.size(), 2u);
    Node const& first = *sink.nodes[0];
    EXPECT_EQ(first.getParent(), nullptr);
    EXPECT_EQ(first.getSequenceNo(), 2);
    EXPECT_EQ(first.getLine(), 3u);
    EXPECT_EQ(xml(first), "<item>x<sub/></item>\n");
    Node* text = children(first).front();
    Node* sub = children(first).back();
    EXPECT_EQ(text->getType(), Node::TYPE_TEXT);
    EXPECT_EQ(text->getParent(), nullptr);
    EXPECT_EQ(text->getSequenceNo(), 3);
    EXPECT_EQ(text->getColumn(), 2u);
    EXPECT_EQ(sub->getParent(), &first);
    EXPECT_EQ(xml(*sink.nodes[1]), "<item/>");
    EXPECT_EQ(sink.nodes[1]->getParent(), nullptr);
}

TEST(DefaultSAXHandler, SkipDepthZeroDeliversTheWholeTreeBeforeTheEnd)
{
    RecordingNodeSink sink;
    DefaultSAXHandler handler(sink, 0);
    Events events(handler);
    auto* attributes = new Attributes(1);
    attributes->addEntry(String(L"k"), String(L"v"), String(L"0"));
    events.start(L"r", attributes).chars(L" a ").start(L"e").start(L"f").chars(L"deep");
    events.end(L"f").end(L"e").chars(L"b").chars(L"c");
    EXPECT_TRUE(sink.nodes.empty());
    events.end(L"r");
    ASSERT_EQ(sink.nodes.size(), 1u);
    handler.onEndDocument();
    EXPECT_EQ(sink.log, (std::vector<std::string>{"node r"}));
    Node const& root = *sink.nodes[0];
    EXPECT_EQ(root.getAttributes(), attributes);
    EXPECT_EQ(root.getParent(), nullptr);
    // Neighbouring texts stay separate nodes.
    EXPECT_EQ(children(root).size(), 4u);
    EXPECT_EQ(xml(root), "<r k=\"v\"> a <e>\n<f>deep</f>\n</e>\nbc</r>\n");
    Node const* e = *std::next(children(root).begin());
    Node const* f = children(*e).front();
    EXPECT_EQ(e->getParent(), &root);
    EXPECT_EQ(f->getParent(), e);
}

// An element given an empty set as the parser makes it keeps none until asked,
// then reads as such a set; any other set is the node's own, as given.
TEST(DefaultSAXHandler, AnElementWithoutAttributesMakesItsSetWhenAsked)
{
    int deleted = 0;
    auto* counted = new CountedAttributes(deleted);
    auto* wider = new Attributes(2);
    auto* withRow = new Attributes(1);
    withRow->addEntry(String(L"k"), String(L"v"), String(L"0"));
    RecordingNodeSink sink;
    DefaultSAXHandler handler(sink, 1);
    Events events(handler);
    events.start(L"r").start(L"i").start(L"c", counted).end(L"c").start(L"w", wider).end(L"w");
    events.start(L"e", withRow).end(L"e").end(L"i").end(L"r");
    ASSERT_EQ(sink.nodes.size(), 1u);
    Node const& item = *sink.nodes[0];
    Attributes* const made = item.getAttributes();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_Keys.m_NoOfEntries, 0);
    EXPECT_EQ(made->m_BlockSize, 1);
    EXPECT_EQ(item.getAttributes(), made);
    std::vector<Attributes const*> const given{counted, wider, withRow};
    std::size_t i = 0;
    for (Node const* child : children(item))
        EXPECT_EQ(child->getAttributes(), given[i++]);
    EXPECT_EQ(xml(item), "<i>\n<c/><w/><e k=\"v\"/></i>\n");
    EXPECT_EQ(deleted, 0);
}

// A subclass that watches the texts through onCharacters.
class WatchingHandler : public DefaultSAXHandler
{
public:
    using DefaultSAXHandler::DefaultSAXHandler;
    void onCharacters(String const& i_Text, unsigned long i_Line, unsigned long i_Column,
                      long i_SequenceNo) override
    {
        m_Seen.push_back(static_cast<char const*>(i_Text));
        DefaultSAXHandler::onCharacters(i_Text, i_Line, i_Column, i_SequenceNo);
    }
    std::vector<std::string> m_Seen;
};

// Taken texts make the same nodes as given ones, dropped where those are;
// a subclass still sees every text through onCharacters.
TEST(DefaultSAXHandler, TakenTextsBuildWhatGivenOnesDo)
{
    RecordingNodeSink plainSink;
    RecordingNodeSink watchedSink;
    DefaultSAXHandler plain(plainSink, 1);
    WatchingHandler watching(watchedSink, 1);
    for (SAXHandler* handler :
         {static_cast<SAXHandler*>(&plain), static_cast<SAXHandler*>(&watching)})
    {
        Events events(*handler);
        events.start(L"r").take(L"dropped").start(L"i").take(L"a text too long to be inline");
        events.chars(L"given").take(L"t").end(L"i").end(L"r");
        handler->onEndDocument();
    }
    for (RecordingNodeSink const* sink : {&plainSink, &watchedSink})
    {
        ASSERT_EQ(sink->nodes.size(), 1u);
        EXPECT_EQ(xml(*sink->nodes[0]), "<i>a text too long to be inlinegivent</i>\n");
        EXPECT_EQ(children(*sink->nodes[0]).back()->getSequenceNo(), 5);
    }
    EXPECT_EQ(watching.m_Seen,
              (std::vector<std::string>{"dropped", "a text too long to be inline", "given", "t"}));
}

// The handler keeps the characters of exactly the texts that go into a node;
// a subclass, which may watch every text, keeps them all.
TEST(DefaultSAXHandler, KeepsTheCharactersOfTheTextsItBuilds)
{
    struct Row
    {
        int skipDepth;
        char const* plain; // the answer at the start, then after each event
    };
    Row const rows[] = {
        {0, "-+++++-"},
        {1, "--+++--"},
        {2, "---+---"},
        {3, "-------"},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.skipDepth);
        RecordingNodeSink sink;
        DefaultSAXHandler plain(sink, row.skipDepth);
        WatchingHandler watching(sink, row.skipDepth);
        for (DefaultSAXHandler* handler : {&plain, static_cast<DefaultSAXHandler*>(&watching)})
        {
            std::string answers(1, handler->keepsCharacters() ? '+' : '-');
            Events events(*handler);
            for (int step = 0; step < 6; ++step)
            {
                wchar_t const* const names[] = {L"a", L"b", L"c", L"c", L"b", L"a"};
                if (step < 3)
                    events.start(names[step]);
                else
                    events.end(names[step]);
                answers += handler->keepsCharacters() ? '+' : '-';
            }
            EXPECT_EQ(answers, handler == &plain ? row.plain : "+++++++");
        }
    }
}

TEST(DefaultSAXHandler, DeeperSkipDepthBuildsNothing)
{
    RecordingNodeSink sink;
    int deleted = 0;
    DefaultSAXHandler handler(sink, 3);
    Events events(handler);
    events.start(L"a", new CountedAttributes(deleted)).chars(L"t");
    events.start(L"b", new CountedAttributes(deleted)).chars(L"u");
    events.start(L"c", new CountedAttributes(deleted)).chars(L"v");
    events.end(L"c").end(L"b").end(L"a");
    handler.onEndDocument();
    EXPECT_EQ(deleted, 3);
    EXPECT_TRUE(sink.log.empty());
}

TEST(DefaultSAXHandler, OpenElementsAtTheEndGiveOneFatalError)
{
    RecordingNodeSink sink;
    {
        DefaultSAXHandler handler(sink, 1);
        Events events(handler);
        events.start(L"r").start(L"a").start(L"b").chars(L"partial");
        handler.onEndDocument();
        handler.onEndDocument();
    }
    EXPECT_TRUE(sink.nodes.empty());
    std::string const fatal = "fatal Malformed XML: inconsistent depth at end of document @0";
    EXPECT_EQ(sink.log, (std::vector<std::string>{fatal, fatal}));

    // Too many ends count as inconsistent too, and pop nothing.
    RecordingNodeSink other;
    DefaultSAXHandler handler(other, 0);
    Events(handler).start(L"r").end(L"r").end(L"r");
    handler.onEndDocument();
    EXPECT_EQ(other.log, (std::vector<std::string>{"node r", fatal}));
}

TEST(DefaultSAXHandler, DiagnosticsPassThroughUnchanged)
{
    RecordingNodeSink sink;
    DefaultSAXHandler handler(sink, 0);
    handler.onWarning(String(L"w \u00e9"), 3);
    handler.onError(String(L"e"), -1);
    handler.onFatalError(String(L""), 2147483647);
    EXPECT_EQ(sink.log, (std::vector<std::string>{"warning w \xc3\xa9 @3", "error e @-1",
                                                  "fatal  @2147483647"}));
}

// A sink that wants the column and the refusing setting as well.
class DetailSink : public RecordingNodeSink
{
public:
    void onDiagnostic(int i_Kind, String const& i_Message, int i_Line, int i_Column,
                      int i_Setting) override
    {
        log.push_back(std::to_string(i_Kind) + " " + static_cast<char const*>(i_Message) + " @" +
                      std::to_string(i_Line) + ":" + std::to_string(i_Column) + " setting " +
                      std::to_string(i_Setting));
    }
};

// The handler passes the column and the setting on whole; a subclass that
// watches the three kinds of diagnostic sees each of them through those
// three, and a sink that overrides none of the detail gets the three calls.
TEST(DefaultSAXHandler, DetailedDiagnosticsReachTheSinkOrTheSubclass)
{
    DetailSink detail;
    DefaultSAXHandler handler(detail, 0);
    handler.onDiagnostic(0, String(L"w"), 1, 2, XN_SETTING_NONE);
    handler.onDiagnostic(2, String(L"f"), 3, 4, XN_SETTING_MAX_DEPTH);
    EXPECT_EQ(detail.log, (std::vector<std::string>{"0 w @1:2 setting 0", "2 f @3:4 setting 1"}));

    DetailSink watchedSink;
    WatchingHandler watching(watchedSink, 0);
    RecordingNodeSink plainSink;
    DefaultSAXHandler plain(plainSink, 0);
    for (SAXHandler* each : std::vector<SAXHandler*>{&watching, &plain})
    {
        each->onDiagnostic(0, String(L"w"), 1, 2, XN_SETTING_NONE);
        each->onDiagnostic(1, String(L"e"), 3, 4, XN_SETTING_NONE);
        each->onDiagnostic(2, String(L"f"), 5, 6, XN_SETTING_MAX_ENTITY_TEXT);
    }
    std::vector<std::string> const three{"warning w @1", "error e @3", "fatal f @5"};
    EXPECT_EQ(watchedSink.log, three);
    EXPECT_EQ(plainSink.log, three);
}

// Discarded after a stopped parse, the handler deletes what it still holds;
// whatever was handed over stays with the sink. Run under a leak checker.
TEST(DefaultSAXHandler, StoppedParseLeavesNothingBehind)
{
    RecordingNodeSink sink;
    int deleted = 0;
    {
        DefaultSAXHandler handler(sink, 1);
        Events events(handler);
        events.start(L"r").start(L"done").end(L"done");
        events.start(L"open", new CountedAttributes(deleted)).chars(L"t");
        events.start(L"inner", new CountedAttributes(deleted)).start(L"innermost");
    }
    EXPECT_EQ(deleted, 2);
    ASSERT_EQ(sink.nodes.size(), 1u);
    EXPECT_EQ(xml(*sink.nodes[0]), "<done/>");
}

TEST(DefaultSAXHandlerDeathTest, NegativeSkipDepthAborts)
{
    RecordingNodeSink sink;
    EXPECT_DEATH(DefaultSAXHandler(sink, -1), "m_SkipDepth >= 0");
}

// A document nested a million deep is built, handed over and deleted.
TEST(DefaultSAXHandler, MillionDeepDocument)
{
    constexpr int depth = 1000000;
    RecordingNodeSink sink;
    DefaultSAXHandler handler(sink, 0);
    Events events(handler);
    for (int i = 0; i < depth; ++i)
        events.start(L"d");
    events.chars(L"x");
    for (int i = 0; i < depth; ++i)
        events.end(L"d");
    handler.onEndDocument();
    ASSERT_EQ(sink.nodes.size(), 1u);
    EXPECT_EQ(sink.log.size(), 1u);
    Node const* walk = sink.nodes[0].get();
    int levels = 0;
    while (walk->getType() == Node::TYPE_ELEMENT && levels <= depth)
    {
        ASSERT_EQ(children(*walk).size(), 1u);
        walk = children(*walk).front();
        ++levels;
    }
    EXPECT_EQ(levels, depth);
}

TEST(NodeStack, IsLastInFirstOutAndOwnsNoNodes)
{
    Node a(String(L"a"), nullptr, 0, 0, 0);
    Node b(String(L"b"), nullptr, 0, 0, 0);
    NodeStack stack;
    EXPECT_EQ(stack.pop(), nullptr);
    EXPECT_EQ(stack.top(), nullptr);
    stack.flush();
    stack.reset();
    stack.push(&a);
    stack.push(&b);
    stack.push(&a);
    EXPECT_EQ(stack.top(), &a);
    EXPECT_EQ(stack.pop(), &a);
    EXPECT_EQ(stack.pop(), &b);
    EXPECT_EQ(stack.top(), &a);
    stack.flush();
    EXPECT_EQ(stack.pop(), nullptr);
    stack.push(&b);
    stack.push(&b);
    stack.reset();
    EXPECT_EQ(stack.top(), nullptr);
    stack.push(&a);
    EXPECT_EQ(stack.pop(), &a);
    EXPECT_EQ(stack.pop(), nullptr);
}

} // namespace
