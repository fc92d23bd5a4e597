#include "Attributes.h"
#include "Node.h"
#include "NodeReader.h"
#include "NodeSink.h"
#include "SAXParserFactory.h"
#include "ScratchFiles.h"
#include "TextNode.h"

#include "String.h"

#include <xercesc/util/PlatformUtils.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr int THREADS = 8;

// Runs i_Work(t) on THREADS threads that all start at once, so that first
// uses (of an index, a narrow form, Xerces itself) meet.
void onThreads(std::function<void(int)> const& i_Work)
{
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back(
            [&, t]
            {
                ready.fetch_add(1);
                while (ready.load() < THREADS)
                    std::this_thread::yield();
                i_Work(t);
            });
    for (std::thread& thread : threads)
        thread.join();
}

std::string written(Node const& i_Node)
{
    std::ostringstream out;
    int const result = i_Node.toXML(out, 1);
    return out.str() + "=" + std::to_string(result);
}

// Writes everything a parse delivers into one text: each subtree as toXML
// writes it with its position numbers, and each diagnostic.
class WritingSink : public NodeSink
{
public:
    void onNode(Node* i_Node) override
    {
        std::unique_ptr<Node> node(i_Node);
        m_Text += written(*node) + " @" + std::to_string(node->getLine()) + ":" +
                  std::to_string(node->getColumn()) + "#" + std::to_string(node->getSequenceNo()) +
                  "\n";
    }
    void onWarning(String const& i_Message, int i_Line) override
    {
        note("warning", i_Message, i_Line);
    }
    void onError(String const& i_Message, int i_Line) override { note("error", i_Message, i_Line); }
    void onFatalError(String const& i_Message, int i_Line) override
    {
        note("fatal", i_Message, i_Line);
    }

    std::string m_Text;

private:
    void note(char const* i_Kind, String const& i_Message, int i_Line)
    {
        m_Text += std::string(i_Kind) + " " + static_cast<char const*>(i_Message) + " @" +
                  std::to_string(i_Line) + "\n";
    }
};

std::string parse(std::string const& i_Path, int i_Depth)
{
    WritingSink sink;
    NodeReader reader(sink);
    int const result = reader.process(String(i_Path.c_str()), i_Depth);
    return sink.m_Text + "result " + std::to_string(result) + " errors " +
           std::to_string(reader.m_ErrorCount);
}

// A document of its own for each number: records with attributes, text and
// characters that need escaping; every third one breaks off with a fatal error.
std::string document(int i_Number)
{
    std::string text = "<?xml version=\"1.0\"?>\n<doc n=\"" + std::to_string(i_Number) + "\">\n";
    for (int r = 0; r < 400 + 50 * i_Number; ++r)
        text += "  <rec id=\"" + std::to_string(r) + "\" doc=\"" + std::to_string(i_Number) +
                "\" note=\"a&amp;b &lt;" + std::to_string(r * i_Number) + "&gt;\"><name>r" +
                std::to_string(r) + " \xc3\xa9\xe2\x82\xac</name><v>" + std::to_string(r % 7) +
                "</v></rec>\n";
    if (i_Number % 3 == 2)
        return text + "  <broken></doc>\n";
    return text + "</doc>\n";
}

class ThreadTest : public scratch::DirectoryTest
{
protected:
    // Every document as a file, as the first entry of a ZIP archive and as
    // the output of a command.
    std::vector<std::string> makeDocuments()
    {
        std::vector<std::string> paths;
        for (int i = 0; i < 6; ++i)
        {
            std::string const name = "doc" + std::to_string(i) + ".xml";
            scratch::writeFile(path(name), document(i));
            std::string const archive = "doc" + std::to_string(i) + ".zip";
            zip("", archive, name);
            paths.push_back(path(name));
            paths.push_back(path(archive));
            paths.push_back("|cat " + scratch::shellQuoted(path(name)));
        }
        return paths;
    }

    // The documents parsed one after another, then all of them several times
    // over on several threads at once: each parse gives what it gave alone.
    void expectParallelParsesAsSequential(int i_Depth)
    {
        std::vector<std::string> const paths = makeDocuments();
        std::vector<std::string> expected;
        for (std::string const& path : paths)
            expected.push_back(parse(path, i_Depth));
        int const rounds = 3;
        std::vector<std::string> got(paths.size() * rounds);
        std::atomic<std::size_t> next{0};
        onThreads(
            [&](int)
            {
                for (std::size_t job; (job = next.fetch_add(1)) < got.size();)
                    got[job] = parse(paths[job % paths.size()], i_Depth);
            });
        for (std::size_t job = 0; job < got.size(); ++job)
            EXPECT_EQ(got[job], expected[job % paths.size()]) << paths[job % paths.size()];
    }
};

TEST_F(ThreadTest, ParsesOnSeveralThreadsGiveTheSequentialResults)
{
    expectParallelParsesAsSequential(1);
    expectParallelParsesAsSequential(0);
}

// An application that keeps Xerces initialised itself keeps it so: the
// parses only borrow the initialisation, and Xerces still works afterwards.
TEST_F(ThreadTest, AnApplicationsOwnXercesInitialisationOutlivesTheParses)
{
    scratch::writeFile(path("alone.xml"), document(1));
    std::string const alone = parse(path("alone.xml"), 1);
    xercesc::XMLPlatformUtils::Initialize();
    expectParallelParsesAsSequential(1);
    // Terminated by the last parse, Xerces would have dropped its memory manager.
    EXPECT_NE(xercesc::XMLPlatformUtils::fgMemoryManager, nullptr);
    xercesc::XMLPlatformUtils::Terminate();
    EXPECT_EQ(parse(path("alone.xml"), 1), alone);
}

TEST(ThreadFactory, OneFactoryForAllThreads)
{
    std::vector<SAXParserFactory*> got(THREADS);
    onThreads([&](int t) { got[t] = SAXParserFactory::getInstance(); });
    for (SAXParserFactory* factory : got)
        EXPECT_EQ(factory, got[0]);
}

// A tree with attribute sets large enough to have an index of their own.
std::unique_ptr<Node> sharedTree()
{
    auto attributes = [](int i_Rows, char const* i_Prefix)
    {
        std::unique_ptr<Attributes> set(new Attributes(4));
        for (int i = 0; i < i_Rows; ++i)
            set->addEntry(String((std::string(i_Prefix) + "k" + std::to_string(i)).c_str()),
                          String(("v" + std::to_string(i)).c_str()), String::valueOf(i));
        return set.release();
    };
    std::unique_ptr<Node> root(new Node(String(L"root"), attributes(200, ""), 1, 1, 0));
    for (int c = 0; c < 20; ++c)
    {
        Node* child = new Node(String(L"child"), attributes(c % 2 == 0 ? 100 : 3, "c"), 2, 1, c);
        root->addChild(child);
        child->addChild(new TextNode(String(L"text & more"), 2, 9, c));
    }
    return root;
}

// What the const reads of one tree give: written, cloned, copied and every
// attribute read by key and by row.
std::string readAll(Node const& i_Tree)
{
    std::string text = written(i_Tree);
    std::unique_ptr<Node> clone(i_Tree.clone());
    text += written(*clone);
    Node const copy(i_Tree);
    text += written(copy);
    Attributes const* attributes = i_Tree.getAttributes();
    for (int i = 0; i < attributes->m_Keys.m_NoOfEntries; ++i)
    {
        String key, value, extra, byKey;
        attributes->getEntry(i, key, value, extra);
        attributes->getEntry(key, byKey);
        text += std::string(static_cast<char const*>(key)) + "=" + static_cast<char const*>(value) +
                "/" + static_cast<char const*>(byKey) + "/" + static_cast<char const*>(extra) + ";";
    }
    return text;
}

TEST(ThreadSharedTree, ConstReadsOnSeveralThreadsAgreeWithOneThread)
{
    std::string const expected = readAll(*sharedTree());
    // Fresh, so that the threads meet at the first use of every index.
    std::unique_ptr<Node const> const shared(sharedTree());
    std::vector<int> wrong(THREADS, 0);
    onThreads(
        [&](int t)
        {
            for (int round = 0; round < 20; ++round)
                wrong[t] += readAll(*shared) == expected ? 0 : 1;
        });
    for (int t = 0; t < THREADS; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(ThreadSharedTree, ATextNodesSetMadeFirstOnSeveralThreadsIsOne)
{
    std::vector<std::unique_ptr<TextNode>> texts;
    for (int i = 0; i < 2000; ++i)
        texts.emplace_back(new TextNode(String(L"text"), 1, 1, i));
    std::vector<std::vector<Attributes*>> got(THREADS, std::vector<Attributes*>(texts.size()));
    onThreads(
        [&](int t)
        {
            for (std::size_t i = 0; i < texts.size(); ++i)
                got[t][i] = static_cast<TextNode const&>(*texts[i]).getAttributes();
        });
    for (std::size_t i = 0; i < texts.size(); ++i)
    {
        ASSERT_NE(got[0][i], nullptr);
        for (int t = 1; t < THREADS; ++t)
            ASSERT_EQ(got[t][i], got[0][i]) << "text " << i << ", thread " << t;
    }
}

TEST(ThreadString, TheNarrowFormTakenFirstOnSeveralThreadsIsOne)
{
    std::vector<String> texts;
    for (int i = 0; i < 2000; ++i)
        texts.emplace_back((L"text \u00e9\u20ac " + std::to_wstring(i)).c_str());
    std::vector<std::vector<char const*>> got(THREADS, std::vector<char const*>(texts.size()));
    onThreads(
        [&](int t)
        {
            for (std::size_t i = 0; i < texts.size(); ++i)
                got[t][i] = static_cast<char const*>(texts[i]);
        });
    for (std::size_t i = 0; i < texts.size(); ++i)
    {
        EXPECT_EQ(std::string(got[0][i]), "text \xc3\xa9\xe2\x82\xac " + std::to_string(i));
        for (int t = 1; t < THREADS; ++t)
            ASSERT_EQ(got[t][i], got[0][i]) << "text " << i << ", thread " << t;
    }
}

} // namespace
