// Hostile inputs of a size that the sanitizer build leaves out: a million
// levels of nesting, one element with 100,000 attributes, 100 MB of text in
// one element, a text that escapes to over 536 million characters, millions
// of records. Each must finish with the whole content; how long it takes is
// measured by the benchmarks, not here.
#include "HostileSupport.h"
#include "ScratchFiles.h"

#include "Node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <malloc.h>
#include <streambuf>
#include <string>

namespace
{

using hostile::children;
using hostile::Outcome;
using hostile::readDocument;

class SlowHostileTest : public scratch::DirectoryTest
{
};

TEST_F(SlowHostileTest, MillionLevelsSurviveEveryWalk)
{
    hostile::checkDeepNesting(m_Dir, 1000000);
}

TEST_F(SlowHostileTest, MillionUnclosedLevelsAreReleased)
{
    hostile::checkDeepUnclosed(m_Dir, 1000000);
}

TEST_F(SlowHostileTest, HundredThousandAttributesOnOneElement)
{
    int const count = 100000;
    std::string attributes;
    for (int i = 0; i < count; ++i)
        attributes += " a" + std::to_string(i) + "=\"" + std::to_string(count - i) + "\"";
    scratch::writeFile(path("attributes.xml"), "<r" + attributes + "/>");

    Outcome const outcome = readDocument(path("attributes.xml"));
    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(outcome.diagnostics.empty());
    ASSERT_EQ(outcome.nodes.size(), 1u);
    Node const& root = *outcome.nodes.front();
    ASSERT_NE(root.getAttributes(), nullptr);
    EXPECT_EQ(root.getAttributes()->m_Keys.m_NoOfEntries, count);
    // The attributes take the numbers before their element.
    EXPECT_EQ(root.getSequenceNo(), count);
    String value;
    String extra;
    EXPECT_EQ(root.getAttributes()->getEntry(String(L"a99999"), value, extra), 0);
    EXPECT_EQ(value, String(L"1"));
    EXPECT_EQ(extra, String(L"99999"));
    EXPECT_TRUE(hostile::toXML(root) == "<r" + attributes + "/>") << "the written element differs";
}

TEST_F(SlowHostileTest, HundredMegabytesOfTextInOneElement)
{
    // A line of printable text repeated, with a reference in each, so that
    // the text arrives in many pieces of both kinds.
    std::string const line = "0123456789 abcdefghijklmnopqrstuvwxyz &amp; ABCDEFGHIJKLMNOP\n";
    long const lines = 100L * 1000 * 1000 / static_cast<long>(line.size());
    {
        std::ofstream out(path("text.xml"), std::ios::binary);
        out << "<r>";
        for (long i = 0; i < lines; ++i)
            out << line;
        out << "</r>";
    }
    long const lineLength = static_cast<long>(line.size()) - 4;
    long const expectedLength = lines * lineLength;

    Outcome outcome = readDocument(path("text.xml"));
    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(outcome.diagnostics.empty());
    ASSERT_EQ(outcome.nodes.size(), 1u);
    std::list<Node*> const& texts = children(*outcome.nodes.front());
    ASSERT_EQ(texts.size(), 1u);
    String const& text = texts.front()->getName();
    ASSERT_EQ(text.length(), expectedLength);
    EXPECT_EQ(text.charAt(static_cast<int>(lineLength) + 38), L'&');
    EXPECT_EQ(text.charAt(expectedLength - 1), L'\n');

    {
        std::ofstream out(path("written.xml"), std::ios::binary);
        EXPECT_EQ(outcome.nodes.front()->toXML(out, 0), 0);
    }
    outcome.nodes.clear();
    Outcome const again = readDocument(path("written.xml"));
    EXPECT_EQ(again.result, 0);
    EXPECT_TRUE(again.diagnostics.empty());
    ASSERT_EQ(again.nodes.size(), 1u);
    ASSERT_EQ(children(*again.nodes.front()).size(), 1u);
    EXPECT_EQ(children(*again.nodes.front()).front()->getName().length(), expectedLength);
}

// The heap in use when the first records have gone and when the last one
// has: records read at depth 1 and deleted leave nothing behind, in the
// library nor in Xerces.
class HeapSamplingSink : public NodeSink
{
public:
    void onNode(Node* i_Node) override
    {
        delete i_Node;
        if (++m_Nodes == SAMPLE_AT)
            m_Early = inUse();
        m_Late = inUse();
    }
    void onWarning(String const&, int) override { ++m_Diagnostics; }
    void onError(String const&, int) override { ++m_Diagnostics; }
    void onFatalError(String const&, int) override { ++m_Diagnostics; }

    static std::size_t inUse()
    {
        struct mallinfo2 const info = ::mallinfo2();
        return info.uordblks + info.hblkhd;
    }

    static constexpr long SAMPLE_AT = 100000;
    long m_Nodes = 0;
    int m_Diagnostics = 0;
    std::size_t m_Early = 0;
    std::size_t m_Late = 0;
};

TEST(SlowHostile, MillionsOfRecordsAtDepthOneKeepTheHeapFlat)
{
    long const records = 3000000;
    HeapSamplingSink sink;
    NodeReader reader(sink);
    std::string const command =
        "|printf '<r>'; yes '<x/>' | head -n " + std::to_string(records) + "; printf '</r>'";
    EXPECT_EQ(reader.process(String(command.c_str()), 1), 0);
    EXPECT_EQ(sink.m_Diagnostics, 0);
    EXPECT_EQ(sink.m_Nodes, records);
    // Kept per record, a few bytes each would make tens of megabytes here.
    EXPECT_LT(sink.m_Late, sink.m_Early + (1u << 20))
        << "heap in use " << sink.m_Early << " after " << HeapSamplingSink::SAMPLE_AT
        << " records, " << sink.m_Late << " after " << records;
}

// Counts the bytes it is given and keeps the first and the last few.
class CountingBuffer : public std::streambuf
{
public:
    unsigned long long m_Count = 0;
    std::string m_Head;
    std::string m_Tail;

protected:
    int_type overflow(int_type i_Char) override
    {
        if (traits_type::eq_int_type(i_Char, traits_type::eof()))
            return traits_type::not_eof(i_Char);
        char const c = traits_type::to_char_type(i_Char);
        xsputn(&c, 1);
        return i_Char;
    }
    std::streamsize xsputn(char const* i_Chars, std::streamsize i_Count) override
    {
        std::size_t const n = static_cast<std::size_t>(i_Count);
        if (m_Head.size() < 64)
            m_Head.append(i_Chars, std::min(n, 64 - m_Head.size()));
        m_Tail.append(i_Chars, n);
        if (m_Tail.size() > 64)
            m_Tail.erase(0, m_Tail.size() - 64);
        m_Count += n;
        return i_Count;
    }
};

// 90,000,000 quotation marks escape to 540,000,000 characters, more than one
// UTF8XMLEncoding can hold; the text is still written whole, and the record
// behind it still comes.
TEST_F(SlowHostileTest, TextEscapedPastTheLimitOfOnePieceIsWrittenWhole)
{
    long const quotes = 90L * 1000 * 1000;
    {
        std::ofstream out(path("quotes.xml"), std::ios::binary);
        out << "<r><t>" << std::string(static_cast<std::size_t>(quotes), '"')
            << "</t><u>after</u></r>";
    }
    Outcome const outcome = readDocument(path("quotes.xml"), 1);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(outcome.diagnostics.empty());
    ASSERT_EQ(outcome.nodes.size(), 2u);

    CountingBuffer buffer;
    std::ostream out(&buffer);
    EXPECT_EQ(outcome.nodes[0]->toXML(out, 0), 0);
    EXPECT_TRUE(out.good());
    EXPECT_EQ(buffer.m_Count, 3 + 6ull * quotes + 5);
    EXPECT_EQ(buffer.m_Head.substr(0, 15), "<t>&quot;&quot;");
    EXPECT_EQ(buffer.m_Tail.substr(buffer.m_Tail.size() - 17), "&quot;&quot;</t>\n");
    EXPECT_EQ(hostile::toXML(*outcome.nodes[1]), "<u>after</u>\n");
}

} // namespace
