#ifndef XMLNODES_TESTS_HOSTILESUPPORT_H
#define XMLNODES_TESTS_HOSTILESUPPORT_H

#include "ScratchFiles.h"

#include "Node.h"
#include "NodeReader.h"
#include "NodeSink.h"

#include "String.h"

#include <gtest/gtest.h>

#include <iostream>
#include <list>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

// What the hostile-input tests share: reading a path into kept nodes and
// diagnostics, and the deep-nesting check that runs at two depths.
namespace hostile
{

// Everything a parse left with its sink, and the reader's result.
struct Outcome
{
    int result = 0;
    int errorCount = 0;
    bool openFailed = false;
    std::vector<std::string> diagnostics; // "warning|error|fatal <message> @<line>"
    std::vector<std::unique_ptr<Node>> nodes;
};

class KeepingSink : public NodeSink
{
public:
    explicit KeepingSink(Outcome& o_Outcome) : m_Outcome(o_Outcome) {}
    void onNode(Node* i_Node) override { m_Outcome.nodes.emplace_back(i_Node); }
    void onWarning(String const& i_Message, int i_Line) override
    {
        note("warning", i_Message, i_Line);
    }
    void onError(String const& i_Message, int i_Line) override { note("error", i_Message, i_Line); }
    void onFatalError(String const& i_Message, int i_Line) override
    {
        note("fatal", i_Message, i_Line);
    }

private:
    void note(char const* i_Kind, String const& i_Message, int i_Line)
    {
        m_Outcome.diagnostics.push_back(std::string(i_Kind) + " " +
                                        static_cast<char const*>(i_Message) + " @" +
                                        std::to_string(i_Line));
    }

    Outcome& m_Outcome;
};

inline Outcome readDocument(std::string const& i_Path, int i_SkipDepth = 0, int i_Scheme = 0,
                            bool (*i_Callback)() = nullptr)
{
    Outcome outcome;
    KeepingSink sink(outcome);
    NodeReader reader(sink);
    reader.m_ValidationScheme = i_Scheme;
    reader.m_Callback = i_Callback;
    outcome.result = reader.process(String(i_Path.c_str()), i_SkipDepth);
    outcome.errorCount = reader.m_ErrorCount;
    outcome.openFailed = reader.m_OpenFailed;
    return outcome;
}

inline std::list<Node*> const& children(Node const& i_Node)
{
    std::list<Node*> const* list = nullptr;
    i_Node.getChildren(&list);
    return *list;
}

inline std::string toXML(Node const& i_Node, int i_Indent = 0)
{
    std::ostringstream out;
    EXPECT_EQ(i_Node.toXML(out, i_Indent), 0);
    return out.str();
}

// Levels of a chain of single children, counted without recursion.
inline long chainDepth(Node const& i_Root)
{
    long depth = 1;
    for (Node const* node = &i_Root; !children(*node).empty(); node = children(*node).front())
    {
        EXPECT_EQ(children(*node).size(), 1u);
        ++depth;
    }
    return depth;
}

// Counts what is written to it and keeps nothing.
class CountingBuffer : public std::streambuf
{
public:
    long m_Bytes = 0;
    long m_Lines = 0;

protected:
    int_type overflow(int_type i_Char) override
    {
        if (i_Char != traits_type::eof())
        {
            ++m_Bytes;
            if (i_Char == '\n')
                ++m_Lines;
        }
        return traits_type::not_eof(i_Char);
    }
};

// Standard output goes to a CountingBuffer for the lifetime of the object.
class CountedStdout
{
public:
    CountedStdout() : m_Saved(std::cout.rdbuf(&m_Buffer)) {}
    ~CountedStdout() { std::cout.rdbuf(m_Saved); }
    CountedStdout(CountedStdout const&) = delete;
    CountedStdout& operator=(CountedStdout const&) = delete;

    CountingBuffer m_Buffer;

private:
    std::streambuf* m_Saved;
};

// A document of i_Depth nested elements a, optionally without its end tags,
// written without building it in memory twice.
inline void writeNested(std::string const& i_Path, long i_Depth, bool i_Closed)
{
    std::string content;
    content.reserve(static_cast<std::size_t>(i_Depth) * 7);
    for (long i = 0; i < i_Depth; ++i)
        content += "<a>";
    for (long i = 0; i < i_Depth && i_Closed; ++i)
        content += "</a>";
    scratch::writeFile(i_Path, content);
}

// Parses i_Depth nested elements and runs every walk over the tree: delete,
// copy, clone, assign, toXML, dump, and a second parse of the written text.
// toXML and dump indent by level, which is quadratic in the depth; a level
// below -i_Depth keeps every line unindented, so the walks stay linear.
inline void checkDeepNesting(std::string const& i_Dir, long i_Depth)
{
    std::string const path = i_Dir + "/deep.xml";
    writeNested(path, i_Depth, true);
    Outcome outcome = readDocument(path);
    ASSERT_EQ(outcome.result, 0);
    ASSERT_TRUE(outcome.diagnostics.empty()) << outcome.diagnostics.front();
    ASSERT_EQ(outcome.nodes.size(), 1u);
    Node const& root = *outcome.nodes.front();
    EXPECT_EQ(chainDepth(root), i_Depth);

    int const level = static_cast<int>(-i_Depth - 1);
    std::string expected;
    expected.reserve(static_cast<std::size_t>(i_Depth) * 9);
    for (long i = 1; i < i_Depth; ++i)
        expected += "<a>\n";
    expected += "<a/>";
    for (long i = 1; i < i_Depth; ++i)
        expected += "</a>\n";
    std::string const written = toXML(root, level);
    EXPECT_TRUE(written == expected) << "toXML of the deep tree differs";

    {
        Node const copy(root);
        EXPECT_EQ(chainDepth(copy), i_Depth);
        EXPECT_TRUE(toXML(copy, level) == expected) << "the copy writes other text";
    }
    {
        std::unique_ptr<Node> const clone(root.clone());
        EXPECT_EQ(chainDepth(*clone), i_Depth);
        EXPECT_TRUE(toXML(*clone, level) == expected) << "the clone writes other text";
    }
    {
        Node assigned(String(L"old"), nullptr, 0, 0, 0);
        assigned.addChild(new Node(String(L"child"), nullptr, 0, 0, 0));
        assigned = root;
        EXPECT_EQ(chainDepth(assigned), i_Depth);
        EXPECT_TRUE(toXML(assigned, level) == expected) << "the assigned node writes other text";
    }
    {
        // Per node "a", "{", "<no attributes>" and "}"; the innermost also
        // "<no children>".
        CountedStdout counted;
        root.dump(level, true);
        EXPECT_EQ(counted.m_Buffer.m_Lines, 4 * i_Depth + 1);
        EXPECT_EQ(counted.m_Buffer.m_Bytes, 22 * i_Depth + 14);
    }

    // The written text reads back as the same chain, here handed over below
    // the root.
    std::string const again = i_Dir + "/deep-written.xml";
    scratch::writeFile(again, written);
    outcome.nodes.clear();
    Outcome reread = readDocument(again, 1);
    EXPECT_EQ(reread.result, 0);
    EXPECT_TRUE(reread.diagnostics.empty());
    ASSERT_EQ(reread.nodes.size(), 1u);
    EXPECT_EQ(chainDepth(*reread.nodes.front()), i_Depth - 1);
}

// General entities l0 ("ha") to l<i_Levels>, each naming the one below it
// ten times, a declaration after each i_Between.
inline std::string laughDeclarations(int i_Levels, std::string const& i_Between)
{
    std::string text = "<!ENTITY l0 \"ha\">" + i_Between;
    for (int level = 1; level <= i_Levels; ++level)
    {
        text += "<!ENTITY l" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            text += "&l" + std::to_string(level - 1) + ";";
        text += "\">" + i_Between;
    }
    return text;
}

// Ten levels of ten entity references each: 10^10 expansions unless limited.
inline std::string billionLaughs()
{
    return "<!DOCTYPE r [" + laughDeclarations(10, "") + "]><r>&l10;</r>";
}

// i_Levels general entities, each but the last naming the next, one
// declaration a line; the root's content (or its attribute a) names the
// first, which opens i_Levels expansions at once. The DTD ends on line
// i_Levels + 2, the root is on the next.
inline std::string entityChain(long i_Levels, bool i_InAttribute)
{
    std::string document = "<!DOCTYPE r [\n";
    for (long i = 0; i + 1 < i_Levels; ++i)
        document += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i + 1) + ";\">\n";
    document += "<!ENTITY e" + std::to_string(i_Levels - 1) + " \"x\">\n]>\n";
    return document + (i_InAttribute ? "<r a='&e0;'/>\n" : "<r>&e0;</r>\n");
}

// i_Levels parameter entities above p0, a comment, each naming the one
// below it i_Fanout times, then a reference to the top one, all one
// declaration a line: p0 on the first, the reference on line i_Levels + 2.
// i_Percent writes the references: "&#37;" in an internal subset, which
// refuses a reference inside a literal, so that the replacement texts hold
// them; "%" in an external DTD, where they are expanded as the literal is read.
inline std::string parameterLaugh(int i_Levels, int i_Fanout, std::string const& i_Percent)
{
    std::string text = "<!ENTITY % p0 \"<!---->\">\n";
    for (int level = 1; level <= i_Levels; ++level)
    {
        text += "<!ENTITY % p" + std::to_string(level) + " \"";
        for (int i = 0; i < i_Fanout; ++i)
            text += i_Percent + "p" + std::to_string(level - 1) + ";";
        text += "\">\n";
    }
    return text + "%p" + std::to_string(i_Levels) + ";\n";
}

// A document whose internal subset, from its second line on, is i_Subset.
inline std::string withSubset(std::string const& i_Subset)
{
    return "<!DOCTYPE r [\n" + i_Subset + "]>\n<r/>\n";
}

// i_Levels parameter entities, each but e0 (a comment) naming the one
// declared before it, one a line from the first; a reference to the last
// opens i_Levels expansions at once.
inline std::string parameterChain(long i_Levels)
{
    std::string text = "<!ENTITY % e0 \"<!---->\">\n";
    for (long i = 1; i < i_Levels; ++i)
        text += "<!ENTITY % e" + std::to_string(i) + " \"&#37;e" + std::to_string(i - 1) + ";\">\n";
    return text + "%e" + std::to_string(i_Levels - 1) + ";\n";
}

// The same depth without end tags: the parse fails at the end and the
// handler releases the open, never delivered tree.
inline void checkDeepUnclosed(std::string const& i_Dir, long i_Depth)
{
    std::string const path = i_Dir + "/deep-unclosed.xml";
    writeNested(path, i_Depth, false);
    Outcome const outcome = readDocument(path);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.errorCount, 1);
    EXPECT_EQ(outcome.diagnostics,
              std::vector<std::string>{"fatal input ended before all started tags were ended; "
                                       "last tag started is 'a' @1"});
    EXPECT_TRUE(outcome.nodes.empty());
}

} // namespace hostile

#endif
