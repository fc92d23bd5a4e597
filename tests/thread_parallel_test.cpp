#include "AddressSpace.h"
#include "NodeDescription.h"
#include "ParallelComparison.h"
#include "ScratchFiles.h"

#include "Attributes.h"
#include "DocumentSplitter.h"
#include "NamespaceScope.h"
#include "Node.h"
#include "NodeReader.h"
#include "NodeSink.h"
#include "ResultCodes.h"
#include "WriteOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cwchar>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Everything a parse gives the application, written down in order: each
// record as toXML writes it and with every node's position and sequence
// number (the attributes' included), the ancestors it stands under, and
// the diagnostics.
class Transcript : public NodeSink
{
public:
    explicit Transcript(NodeReader const*& i_Reader) : m_Reader(i_Reader) {}

    void onNode(Node* i_Node) override
    {
        std::unique_ptr<Node> const node(i_Node);
        log.push_back(describeRecord(*node, m_Reader->getAncestors()));
    }
    // With the column and the setting that refused, which the three below lack.
    void onDiagnostic(int i_Kind, String const& i_Message, int i_Line, int i_Column,
                      int i_Setting) override
    {
        static char const* const KINDS[] = {"warning", "error", "fatal"};
        log.push_back(std::string(KINDS[i_Kind]) + " " + static_cast<char const*>(i_Message) +
                      " @" + std::to_string(i_Line) + ":" + std::to_string(i_Column) + " setting " +
                      std::to_string(i_Setting));
    }
    // The driver's own (a command's failure, a document that cannot be
    // opened), written apart: both parses must take the same road.
    void onWarning(String const& i_Message, int i_Line) override
    {
        plain("warning", i_Message, i_Line);
    }
    void onError(String const& i_Message, int i_Line) override
    {
        plain("error", i_Message, i_Line);
    }
    void onFatalError(String const& i_Message, int i_Line) override
    {
        plain("fatal", i_Message, i_Line);
    }

    std::vector<std::string> log;

private:
    void plain(char const* i_Kind, String const& i_Message, int i_Line)
    {
        log.push_back(std::string("plain ") + i_Kind + " " + static_cast<char const*>(i_Message) +
                      " @" + std::to_string(i_Line));
    }

    NodeReader const*& m_Reader;
};

struct Outcome
{
    std::vector<std::string> log;
    int result = 0;
    int errors = 0;
    int threads = 0;
};

int g_Records = 0;
int g_StopAfter = -1;
bool stopAfterSome()
{
    return g_StopAfter >= 0 && g_Records >= g_StopAfter;
}

class CountingTranscript : public Transcript
{
public:
    using Transcript::Transcript;
    void onNode(Node* i_Node) override
    {
        ++g_Records;
        Transcript::onNode(i_Node);
    }
};

// Reads i_File as a NodeReader with i_Threads and pieces of i_PieceSize bytes.
Outcome readWith(std::string const& i_File, int i_Depth, int i_Threads,
                 unsigned long long i_PieceSize, int i_WhiteSpace, bool i_Namespaces,
                 int i_StopAfter = -1, unsigned long i_MaxDepth = 0,
                 std::string const& i_ZipEntry = std::string(), bool (*i_Callback)() = nullptr,
                 unsigned long i_ExpansionLimit = 0, unsigned long i_MaxEntityText = 0)
{
    NodeReader const* readerSlot = nullptr;
    CountingTranscript transcript(readerSlot);
    NodeReader reader(transcript);
    readerSlot = &reader;
    reader.m_Threads = i_Threads;
    reader.m_PieceSize = i_PieceSize;
    reader.m_WhiteSpace = i_WhiteSpace;
    reader.m_DoNamespaces = i_Namespaces;
    reader.m_MaxDepth = i_MaxDepth;
    reader.m_ZipEntry = String(i_ZipEntry.c_str());
    reader.m_Callback = i_Callback;
    reader.m_EntityExpansionLimit = i_ExpansionLimit;
    reader.m_MaxEntityText = i_MaxEntityText;
    g_Records = 0;
    g_StopAfter = i_StopAfter;
    if (i_StopAfter >= 0)
        reader.m_Callback = &stopAfterSome;
    Outcome outcome;
    outcome.result = reader.process(String(i_File.c_str()), i_Depth);
    outcome.log = transcript.log;
    outcome.errors = reader.m_ErrorCount;
    outcome.threads = reader.m_ThreadsUsed;
    g_StopAfter = -1;
    return outcome;
}

void expectSame(Outcome const& i_Single, Outcome const& i_Parallel, std::string const& i_What)
{
    EXPECT_EQ(i_Parallel.result, i_Single.result) << i_What;
    EXPECT_EQ(i_Parallel.errors, i_Single.errors) << i_What;
    ASSERT_EQ(i_Parallel.log.size(), i_Single.log.size()) << i_What;
    for (std::size_t i = 0; i < i_Single.log.size(); ++i)
        ASSERT_EQ(i_Parallel.log[i], i_Single.log[i]) << i_What << ", entry " << i;
}

// n records under i_Depth - 1 groups, each record on lines of its own with
// attributes, nested elements, texts with references, a comment and a CDATA
// section that hold what looks like tags.
std::string records(int i_Count, int i_Depth, std::string const& i_Extra = std::string())
{
    std::string text;
    for (int i = 0; i < i_Count; ++i)
    {
        std::string record = "<rec id=\"" + std::to_string(i) + "\" a:k='v&lt;" +
                             std::to_string(i) + "'>\n  <name>N&amp;" + std::to_string(i) +
                             "</name><!-- <rec id=\"fake\"> --><![CDATA[</rec><rec>]]>" + i_Extra +
                             "\n  <deep><x a:y=\"\xC3\xA9\">t\xF0\x9F\x98\x80" + std::to_string(i) +
                             "</x></deep>\n</rec>\n";
        for (int level = 1; level < i_Depth; ++level)
            record = "<g l=\"" + std::to_string(level) + "\" xml:space=\"" +
                     (i % 2 != 0 ? "preserve" : "default") + "\">\n" + record + "</g> \n";
        text += record;
        // Between the records, where pieces are cut: markup that looks like tags.
        if (i % 3 == 0)
            text += "<!-- </root><rec> -->\n";
        if (i % 4 == 1)
            text += "<![CDATA[ <rec id=\"cdata\"> ]]>\n";
    }
    return text;
}

std::string document(int i_Count, int i_Depth, std::string const& i_Extra = std::string())
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE root [\n"
           "  <!ENTITY c \"&#169; ACME\">\n"
           "  <!ATTLIST rec kind CDATA \"plain\">\n"
           "]>\n"
           "<!-- before the root -->\n"
           "<root xmlns=\"urn:default\" xmlns:a=\"urn:a\" v=\"&c;\">\n  " +
           records(i_Count, i_Depth, i_Extra) + "<?pi <rec>?>\n</root>\n";
}

std::string replaceAll(std::string i_Text, std::string const& i_From, std::string const& i_To)
{
    for (std::size_t at = i_Text.find(i_From); at != std::string::npos;
         at = i_Text.find(i_From, at + i_To.size()))
        i_Text.replace(at, i_From.size(), i_To);
    return i_Text;
}

struct Case
{
    char const* m_Name;
    std::string m_Text;
    int m_Depth;
    bool m_Parallel; // the parallel parse applies
};

class ParallelParseTest : public scratch::DirectoryTest
{
protected:
    std::string write(std::string const& i_Name, std::string const& i_Text)
    {
        std::string const file = path(i_Name);
        scratch::writeFile(file, i_Text);
        return file;
    }

    // Compares the single parse with the parallel one for small and large
    // pieces, every white-space setting, with and without namespaces.
    void compare(Case const& i_Case)
    {
        std::string const file = write(std::string(i_Case.m_Name) + ".xml", i_Case.m_Text);
        for (int whiteSpace = 0; whiteSpace <= 2; ++whiteSpace)
            for (bool namespaces : {false, true})
            {
                Outcome const single = readWith(file, i_Case.m_Depth, 1, 1, whiteSpace, namespaces);
                EXPECT_EQ(single.threads, 1);
                for (unsigned long long size : {1ull, 300ull, 5000ull})
                {
                    Outcome const parallel =
                        readWith(file, i_Case.m_Depth, 4, size, whiteSpace, namespaces);
                    std::string const what =
                        std::string(i_Case.m_Name) + " space " + std::to_string(whiteSpace) +
                        (namespaces ? " namespaces" : "") + " pieces " + std::to_string(size);
                    int const threads = !i_Case.m_Parallel                ? 1
                                        : size < i_Case.m_Text.size() / 2 ? 4
                                                                          : 0;
                    if (threads != 0)
                    {
                        EXPECT_EQ(parallel.threads, threads) << what;
                    }
                    expectSame(single, parallel, what);
                }
            }
    }
};

TEST_F(ParallelParseTest, RecordsPositionsNumbersAndDiagnosticsAsOneParse)
{
    std::string const big(20000, 'b');
    std::string const valid = document(12, 1);
    std::size_t const middle = valid.find("<rec id=\"6\"");
    std::string const undeclared = "&nope;";
    Case const cases[] = {
        {"depth1", document(12, 1), 1, true},
        {"depth2", document(12, 2), 2, true},
        {"depth3", document(12, 3), 3, true},
        // A record larger than a piece, its text in one node.
        {"large", document(6, 1, big), 1, true},
        // A fatal error in the first, a middle and the last piece: the
        // records before it, none after.
        {"fatalFirst", document(12, 1, "").replace(valid.find("<rec id=\"0\""), 4, "<rec <"), 1,
         true},
        {"fatalMiddle", std::string(valid).insert(middle + 5, "</x>"), 1, true},
        {"fatalLast", valid.substr(0, valid.size() - 9), 1, true},
        {"unboundPrefix", std::string(valid).insert(middle + 4, " z:q=\"1\""), 1, true},
        {"duplicateAttribute", std::string(valid).insert(middle + 4, " id=\"2\""), 1, true},
        {"wrongEndTag", std::string(valid).insert(middle, "<rec></req>"), 1, true},
        {"afterRoot", valid + "<rec/>\n", 1, true},
        {"undeclaredEntity", std::string(valid).insert(middle + 12, undeclared), 1, true},
        // An error that the prolog brings comes once.
        {"prologWarning",
         std::string(valid).insert(valid.find("]>"), "<!ATTLIST rec kind CDATA \"other\">\n"), 1,
         true},
        // A byte that is no UTF-8 ends the stream where it stands.
        {"badByte", std::string(valid).insert(middle + 12, "\xFF"), 1, true},
        {"latin1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>" + std::string(40, ' ') +
             "<p v=\"\xE9\">\xE0\xE9</p>\n<p>\xFF</p>\n<p/>\n</r>",
         1, true},
        {"crlf", replaceAll(document(8, 2), "\n", "\r\n"), 2, true},
        {"byteOrderMark", "\xEF\xBB\xBF" + document(8, 1), 1, true},
        // Cutting stops at an entity whose text holds markup; the rest is one piece.
        {"markupEntity",
         std::string(valid)
             .insert(middle + 12, "&m;")
             .insert(valid.find("]>"), "<!ENTITY m \"<b>in</b>\">\n"),
         1, true},
        {"oneRecord", document(1, 1), 1, true},
        // Not cut: the single parse reads it.
        {"utf16", std::string("\xFF\xFE<\0r\0>\0<\0p\0/\0>\0<\0p\0/\0>\0<\0/\0r\0>\0", 26), 1,
         false},
        {"depth0", valid, 0, false},
        {"external",
         std::string(valid).replace(valid.find("<!DOCTYPE root ["), 16,
                                    "<!DOCTYPE root SYSTEM \"none.dtd\" ["),
         1, false},
    };
    for (Case const& row : cases)
        compare(row);
}

// Compressed files, ZIP entries and commands are read through the streams of
// the single parse: records, diagnostics (a failing command's, a corrupt
// stream's, a bad byte's) and results as it gives them.
TEST_F(ParallelParseTest, EveryInputKindReadsAsOneParse)
{
    std::string const valid = document(12, 2);
    std::size_t const middle = valid.find("<rec id=\"6\"");
    write("doc.xml", valid);
    write("other.xml", document(3, 1));
    write("cut.xml", valid.substr(0, valid.size() - 9));
    write("bad.xml", std::string(valid).insert(middle + 12, "\xFF"));
    write("one.xml", "<r><p/><p/></r>\n");
    write("external.xml", std::string(valid).replace(valid.find("<!DOCTYPE root ["), 16,
                                                     "<!DOCTYPE root SYSTEM \"none.dtd\" ["));
    std::string const dir = scratch::shellQuoted(m_Dir);
    std::string const tools = "cd " + dir + " && gzip -k doc.xml bad.xml && xz -k doc.xml" +
                              " && zstd -q doc.xml && bzip2 -k doc.xml";
    ASSERT_EQ(std::system(tools.c_str()), 0);
    zip("", "first.zip", "doc.xml other.xml");
    zip("", "named.zip", "other.xml doc.xml");
    // A gzip stream damaged in the middle, and one cut short.
    write("long.xml", document(60, 2));
    ASSERT_EQ(std::system(("gzip " + scratch::shellQuoted(path("long.xml"))).c_str()), 0);
    std::string const packed = scratch::readFile(path("long.xml.gz"));
    std::string damaged = packed;
    for (std::size_t i = packed.size() / 2; i < packed.size() / 2 + 16; ++i)
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    write("damaged.xml.gz", damaged);
    write("short.xml.gz", packed.substr(0, packed.size() * 2 / 3));

    struct Input
    {
        std::string m_Path;
        char const* m_Entry;
        bool m_Parallel; // the parallel parse applies
    };
    Input const inputs[] = {
        {path("doc.xml.gz"), "", true},
        {path("doc.xml.xz"), "", true},
        {path("doc.xml.zst"), "", true},
        {path("doc.xml.bz2"), "", true},
        {path("bad.xml.gz"), "", true},
        {path("damaged.xml.gz"), "", true},
        {path("short.xml.gz"), "", true},
        {path("first.zip"), "", true},
        {path("named.zip"), "doc.xml", true},
        {path("named.zip"), "missing.xml", false},
        {"|cat " + path("doc.xml"), "", true},
        {"|cat " + path("doc.xml.gz"), "", true},
        {"|cat " + path("doc.xml") + "; exit 3", "", true},
        {"|cat " + path("cut.xml") + "; exit 3", "", true},
        {"|cat " + path("bad.xml"), "", true},
        // Given up after reading: the single parse goes on with the output read.
        {"|cat " + path("external.xml") + "; exit 3", "", false},
        {"|cat " + path("one.xml"), "", false},
        {"|exit 4", "", false},
    };
    for (Input const& input : inputs)
        for (unsigned long long size : {1ull, 300ull})
        {
            Outcome const single = readWith(input.m_Path, 2, 1, 1, 0, true, -1, 0, input.m_Entry);
            Outcome const parallel =
                readWith(input.m_Path, 2, 4, size, 0, true, -1, 0, input.m_Entry);
            std::string const what =
                input.m_Path + " entry '" + input.m_Entry + "' pieces " + std::to_string(size);
            EXPECT_EQ(parallel.threads, input.m_Parallel ? 4 : 1) << what;
            expectSame(single, parallel, what);
        }
}

// A command's output that the parallel parse reads and gives up on (one
// piece; a prolog that reaches outside) is read on by the single parse: the
// command runs once.
TEST_F(ParallelParseTest, ACommandGivenUpOnRunsOnce)
{
    write("one.xml", "<r>no record</r>\n");
    write("external.xml", "<!DOCTYPE r SYSTEM \"none.dtd\">\n" +
                              records(12, 1).insert(0, "<r xmlns:a=\"urn:a\">") + "</r>\n");
    for (char const* name : {"one.xml", "external.xml"})
    {
        std::string const runs = path(std::string(name) + ".runs");
        std::string const command = "|echo run >> " + scratch::shellQuoted(runs) + "; cat " +
                                    scratch::shellQuoted(path(name));
        Outcome const parallel = readWith(command, 1, 4, 1, 0, true);
        EXPECT_EQ(parallel.threads, 1) << name;
        EXPECT_EQ(scratch::readFile(runs), "run\n") << name;
        Outcome const single =
            readWith("|cat " + scratch::shellQuoted(path(name)), 1, 1, 1, 0, true);
        expectSame(single, parallel, name);
    }
}

std::chrono::steady_clock::time_point g_StopAt;
bool stopLater()
{
    return std::chrono::steady_clock::now() >= g_StopAt;
}

// Throws once, the first time it is asked after g_StopAt.
bool g_Thrown = false;
bool throwLater()
{
    if (stopLater() && !g_Thrown)
    {
        g_Thrown = true;
        throw std::runtime_error("callback failed");
    }
    return false;
}

// A command that writes its document and then never ends: the stop callback,
// asked while its output is awaited, ends both parses, with -1010 when it
// says stop and -1005 when it throws. The single parse has delivered every
// record of the output by then; the parallel one those of the pieces cut, the
// records after the last cut waiting for the next.
TEST_F(ParallelParseTest, AStopWhileACommandIsAwaitedEndsTheParse)
{
    // More than one read of the output, so that the pieces are under way
    // when the wait begins.
    std::string const file = write("doc.xml", document(600, 1));
    std::string const command = "|cat " + scratch::shellQuoted(file) + "; exec sleep 60";
    struct Row
    {
        bool (*m_Callback)();
        int m_Result;
    } const rows[] = {{&stopLater, XN_ER_STOPPED}, {&throwLater, XN_ER_EXCEPTION}};
    for (Row const& row : rows)
    {
        g_StopAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        g_Thrown = false;
        Outcome const single = readWith(command, 1, 1, 1, 0, true, -1, 0, "", row.m_Callback);
        g_StopAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        g_Thrown = false;
        Outcome const parallel = readWith(command, 1, 4, 300, 0, true, -1, 0, "", row.m_Callback);
        EXPECT_EQ(single.result, row.m_Result);
        EXPECT_EQ(parallel.result, row.m_Result);
        EXPECT_EQ(parallel.errors, single.errors);
        ASSERT_LE(parallel.log.size(), single.log.size());
        EXPECT_TRUE(std::equal(parallel.log.begin(), parallel.log.end(), single.log.begin()));
    }
}

// A refusal by a setting in a middle piece names the setting, at the line and
// column of the single parse.
TEST_F(ParallelParseTest, ARefusalInAMiddlePieceCarriesItsSettingAndColumn)
{
    std::string const valid = document(12, 1);
    std::string const file = write(
        "deep.xml", std::string(valid).insert(valid.find(">", valid.find("<rec id=\"6\"")) + 1,
                                              "<a><b><c/></b></a>"));
    Outcome const single = readWith(file, 1, 1, 1, 1, false, -1, 4);
    Outcome const parallel = readWith(file, 1, 4, 300, 1, false, -1, 4);
    EXPECT_EQ(parallel.threads, 4);
    ASSERT_FALSE(single.log.empty());
    EXPECT_NE(single.log.back().find("setting " + std::to_string(XN_SETTING_MAX_DEPTH)),
              std::string::npos)
        << single.log.back();
    expectSame(single, parallel, "m_MaxDepth 4");
}

// The entity limits sum over the whole document: under every bound from one
// that the prolog passes to one that nothing passes, the parallel parse
// refuses in the same piece, at the same place, with the same count in the
// message, or not at all, as the single parse.
TEST_F(ParallelParseTest, EntityLimitsRefuseWhereTheSingleParseDoes)
{
    // Each record expands an entity twice in its content, a nested one in
    // an attribute and predefined ones; the root's start tag, in every
    // piece's prefix, expands one too.
    std::string const valid = document(12, 1, "&c;<e v='&n;'/>&c;");
    std::string const text =
        std::string(valid).insert(valid.find("]>"), "  <!ENTITY n \"&c;[&c;]\">\n");
    std::string const file = write("limits.xml", text);
    struct Bound
    {
        char const* m_Name;
        unsigned long m_Expansions;
        unsigned long m_Text;
    };
    std::vector<Bound> bounds;
    for (unsigned long expansions = 1; expansions <= 80; ++expansions)
        bounds.push_back({"m_EntityExpansionLimit", expansions, 0});
    for (unsigned long characters = 1; characters <= 200; characters += 3)
        bounds.push_back({"m_MaxEntityText", 0, characters});
    bounds.push_back({"both", 30, 100});
    bool refusedLate = false;
    for (Bound const& bound : bounds)
    {
        Outcome const single =
            readWith(file, 1, 1, 1, 0, true, -1, 0, "", nullptr, bound.m_Expansions, bound.m_Text);
        for (unsigned long long size : {1ull, 300ull})
        {
            Outcome const parallel = readWith(file, 1, 4, size, 0, true, -1, 0, "", nullptr,
                                              bound.m_Expansions, bound.m_Text);
            std::string const what = std::string(bound.m_Name) + " " +
                                     std::to_string(bound.m_Expansions + bound.m_Text) +
                                     " pieces " + std::to_string(size);
            EXPECT_EQ(parallel.threads, 4) << what;
            expectSame(single, parallel, what);
        }
        // Somewhere the refusal comes after several records.
        refusedLate =
            refusedLate || (single.log.size() > 6 && single.log.back().find("fatal") == 0);
    }
    EXPECT_TRUE(refusedLate);
}

TEST_F(ParallelParseTest, AStopInTheMiddleDeliversTheSameRecords)
{
    std::string const file = write("stop.xml", document(40, 2));
    for (std::string const& input : {file, "|cat " + scratch::shellQuoted(file)})
        for (int stopAfter : {0, 1, 17, 39})
        {
            Outcome const single = readWith(input, 2, 1, 1, 0, true, stopAfter);
            Outcome const parallel = readWith(input, 2, 4, 200, 0, true, stopAfter);
            EXPECT_EQ(single.result, -1010);
            EXPECT_EQ(parallel.threads, 4);
            expectSame(single, parallel, input + " stop after " + std::to_string(stopAfter));
        }
}

// A sink that throws out of the tenth record.
class ThrowingSink : public NodeSink
{
public:
    void onNode(Node* i_Node) override
    {
        std::unique_ptr<Node> const node(i_Node);
        if (++m_Records == 10)
            throw std::runtime_error("sink failed");
    }
    void onWarning(String const&, int) override {}
    void onError(String const&, int) override {}
    void onFatalError(String const&, int) override {}
    int m_Records = 0;
};

TEST_F(ParallelParseTest, AnExceptionOfTheSinkEndsEveryWorker)
{
    // As the single parse ends (-1005, no error counted) after the same
    // records; the workers are joined and every record built is released
    // (the sanitizer build checks the leaks), and the reader reads again.
    std::string const file = write("throw.xml", document(200, 1));
    ThrowingSink sink;
    NodeReader reader(sink);
    reader.m_PieceSize = 100;
    for (int threads : {1, 4})
    {
        sink.m_Records = 0;
        reader.m_Threads = threads;
        EXPECT_EQ(reader.process(String(file.c_str()), 1), XN_ER_EXCEPTION) << threads;
        EXPECT_EQ(reader.m_ErrorCount, 0) << threads;
        EXPECT_EQ(sink.m_Records, 10) << threads;
    }
    sink.m_Records = 11;
    EXPECT_EQ(reader.process(String(file.c_str()), 1), 0);
    EXPECT_EQ(reader.m_ThreadsUsed, 4);
    EXPECT_EQ(sink.m_Records, 211);
}

// Keeps every record it is given.
class KeepingSink : public NodeSink
{
public:
    void onNode(Node* i_Node) override { m_Records.emplace_back(i_Node); }
    void onWarning(String const&, int) override {}
    void onError(String const&, int) override {}
    void onFatalError(String const&, int) override {}
    std::vector<std::unique_ptr<Node>> m_Records;
};

// Reads i_File at depth 1 on i_Threads threads, every record kept.
std::vector<std::unique_ptr<Node>> keepAll(std::string const& i_File, int i_Threads)
{
    KeepingSink sink;
    NodeReader reader(sink);
    reader.m_Threads = i_Threads;
    reader.m_PieceSize = 200;
    EXPECT_EQ(reader.process(String(i_File.c_str()), 1), 0);
    EXPECT_EQ(reader.m_ThreadsUsed, i_Threads);
    return std::move(sink.m_Records);
}

std::string written(Node const& i_Node)
{
    std::ostringstream out;
    i_Node.toXML(out, 0);
    return out.str();
}

TEST_F(ParallelParseTest, RecordsOutliveTheParseAndAreTheApplicationsToEditAndDelete)
{
    // The workers' records go back to them while the parse runs; the ones
    // the application still holds afterwards are its own like any node:
    // edited, taken apart, deleted on another thread (the sanitizer builds
    // check that every block is freed once).
    std::string const file = write("kept.xml", document(300, 1));
    std::vector<std::unique_ptr<Node>> single = keepAll(file, 1);
    std::vector<std::unique_ptr<Node>> parallel = keepAll(file, 4);
    ASSERT_EQ(parallel.size(), single.size());
    std::vector<std::unique_ptr<Node>> taken;
    for (std::size_t i = 0; i < parallel.size(); ++i)
    {
        ASSERT_EQ(written(*parallel[i]), written(*single[i])) << i;
        for (auto* records : {&single, &parallel})
        {
            Node& record = *(*records)[i];
            if (i % 3 == 0)
                taken.push_back(record.removeChildAt(0));
            if (i % 3 == 1)
                record.addChild(new Node(String(L"added"), nullptr, 0, 0, 0));
        }
        EXPECT_EQ(written(*parallel[i]), written(*single[i])) << i;
    }
    std::thread other(
        [&parallel]
        {
            for (std::size_t i = 0; i < parallel.size(); i += 2)
                parallel[i].reset();
        });
    other.join();
    parallel.clear();
    for (std::size_t i = 0; i < taken.size(); i += 2)
        EXPECT_EQ(written(*taken[i]), written(*taken[i + 1])) << i;
}

TEST_F(ParallelParseTest, SequenceNumbersCountEveryPieceBefore)
{
    // Two records in pieces of their own: the second's numbers go on from
    // those of the first and of the texts between, although its own parse
    // numbered the prefix's root first.
    std::string const file =
        write("numbers.xml", "<r a=\"1\" b=\"2\">x<p q=\"1\">t</p>y<p/>  <p z=\"\"/></r>");
    Outcome const parallel = readWith(file, 1, 2, 1, 2, false);
    EXPECT_EQ(parallel.threads, 2);
    std::vector<std::string> const expected = {
        "<p q=\"1\">t</p>\n\n^r @1:16 #2 a=1#0 b=2#1\n<p @1:26 #5 q=1#4\n\"t @1:27 #6\n",
        "<p/>\n^r @1:16 #2 a=1#0 b=2#1\n<p @1:36 #8\n",
        "<p z=\"\"/>\n^r @1:16 #2 a=1#0 b=2#1\n<p @1:47 #11 z=#10\n"};
    EXPECT_EQ(parallel.log, expected);
    expectSame(readWith(file, 1, 1, 1, 2, false), parallel, "numbers");
}

// Writes each record where it is built, with what its ancestors declare, and
// drops every other one there; the log has what comes in document order.
class PreparingSink : public NodeSink
{
public:
    explicit PreparingSink(bool i_Throws = false) : m_Throws(i_Throws) {}
    bool prepares() const override { return true; }
    bool prepare(Node const& i_Node, std::vector<Node const*> const& i_Ancestors,
                 NamespaceScope const& i_Scope, std::string& o_Prepared) override
    {
        if (std::this_thread::get_id() != m_Main)
            m_Elsewhere = true;
        wchar_t const* const id = i_Node.getAttribute(String(L"id"));
        if (m_Throws && std::wcscmp(id, L"7") == 0)
            throw std::runtime_error("prepare");
        Attributes declarations(1);
        WriteOptions options;
        if (!i_Ancestors.empty())
        {
            i_Scope.declarationsFor(i_Node, NamespaceScope(), declarations);
            options.m_RootAttributes = &declarations;
        }
        std::ostringstream out;
        i_Node.toXML(out, 1, options);
        o_Prepared = out.str() + " under " + std::to_string(i_Ancestors.size());
        return std::wcstol(id, nullptr, 10) % 2 == 0;
    }
    void onPrepared(Node* i_Node, std::string& io_Prepared) override
    {
        std::unique_ptr<Node> const node(i_Node);
        log.push_back(io_Prepared + "\n" +
                      (node ? describeRecord(*node, std::vector<Node const*>()) : "dropped"));
    }
    void onNode(Node* i_Node) override
    {
        delete i_Node;
        log.push_back("onNode");
    }
    void onWarning(String const&, int) override {}
    void onError(String const&, int) override {}
    void onFatalError(String const& i_Message, int i_Line) override
    {
        log.push_back("fatal " + std::string(static_cast<char const*>(i_Message)) + " @" +
                      std::to_string(i_Line));
    }

    std::vector<std::string> log;
    std::atomic<bool> m_Elsewhere{false}; // prepare() ran on another thread than the reader's

private:
    bool m_Throws;
    std::thread::id m_Main = std::this_thread::get_id();
};

// Records prepared on the workers come in document order with what the
// single parse prepares, the dropped ones as null, the kept ones with their
// final numbers; a fatal error, and an exception of prepare(), end both
// parses after the same records.
TEST_F(ParallelParseTest, RecordsPreparedOnTheWorkersComeAsFromOneParse)
{
    std::string const valid = document(40, 2);
    std::size_t const middle = valid.find("<rec id=\"20\"");
    struct Row
    {
        char const* m_Name;
        std::string m_Text;
        bool m_Throws;
    } const rows[] = {
        {"valid", valid, false},
        {"fatal", std::string(valid).insert(middle + 5, "</x>"), false},
        {"throws", valid, true},
    };
    for (Row const& row : rows)
    {
        std::string const file = write(std::string(row.m_Name) + ".xml", row.m_Text);
        struct Read
        {
            std::vector<std::string> log;
            int result;
            int threads;
            bool elsewhere;
        } reads[2];
        for (int threads : {1, 4})
        {
            PreparingSink sink(row.m_Throws);
            NodeReader reader(sink);
            reader.m_Threads = threads;
            reader.m_PieceSize = 300;
            reader.m_DoNamespaces = true;
            Read& read = reads[threads == 1 ? 0 : 1];
            read.result = reader.process(String(file.c_str()), 2);
            read.log = sink.log;
            read.threads = reader.m_ThreadsUsed;
            read.elsewhere = sink.m_Elsewhere;
        }
        EXPECT_EQ(reads[1].threads, 4) << row.m_Name;
        EXPECT_TRUE(reads[1].elsewhere) << row.m_Name;
        EXPECT_FALSE(reads[0].elsewhere) << row.m_Name;
        EXPECT_EQ(reads[1].result, reads[0].result) << row.m_Name;
        if (row.m_Throws)
        {
            EXPECT_EQ(reads[0].result, XN_ER_EXCEPTION);
        }
        EXPECT_EQ(reads[1].log, reads[0].log) << row.m_Name;
        EXPECT_GT(reads[0].log.size(), 2u) << row.m_Name;
    }
    PreparingSink sink;
    NodeReader reader(sink);
    reader.m_DoNamespaces = true;
    ASSERT_EQ(reader.process(String(path("valid.xml").c_str()), 2), 0);
    ASSERT_EQ(sink.log.size(), 40u);
    // Record 1 as toXML writes it with its ancestors' declarations, then dropped.
    EXPECT_EQ(sink.log[1],
              " <rec xmlns=\"urn:default\" xmlns:a=\"urn:a\" id=\"1\" a:k=\"v&lt;1\" "
              "kind=\"plain\">&#10;    <name>N&amp;1</name>\n&lt;/rec&gt;&lt;rec&gt;&#10;    "
              "<deep>\n   <x a:y=\"\xC3\xA9\">t\xF0\x9F\x98\x80"
              "1</x>\n  </deep>\n&#10;</rec>\n under 2\ndropped");
}

// Small records fill pieces by their count before their bytes do: 5000 of
// them in pieces of 1 MiB still read as one parse, on several pieces.
TEST_F(ParallelParseTest, ManySmallRecordsReadAsOneParse)
{
    std::string document = "<r>";
    for (int i = 0; i < 5000; ++i)
        document += "<e n=\"" + std::to_string(i) + "\"/>" + (i % 7 == 0 ? "t" : "\n");
    std::string const file = write("small.xml", document + "</r>");
    Outcome const parallel = readWith(file, 1, 4, 1 << 20, 1, false);
    EXPECT_EQ(parallel.threads, 4);
    EXPECT_EQ(parallel.log.size(), 5000u);
    expectSame(readWith(file, 1, 1, 1 << 20, 1, false), parallel, "small records");
}

// Under a bound on address space the workers may get no thread, or no memory
// of their own: fewer start where they would not fit (none: the single
// parse), the pieces they could not parse are parsed on the calling thread,
// and the result is still the single parse's. A bound that leaves room for
// several workers still reads in pieces.
TEST_F(ParallelParseTest, UnderABoundOnAddressSpaceReadsAsOneParse)
{
    std::string const file = write("bounded.xml", document(30000, 1));
    Outcome const single = readWith(file, 1, 1, 32 << 10, 1, true);
    struct Row
    {
        std::size_t m_Megabytes; // more than the test holds
        bool m_InPieces;         // room for several workers
    };
    for (Row const row :
         {Row{128, false}, Row{192, false}, Row{256, false}, Row{384, true}, Row{1024, true}})
    {
        SCOPED_TRACE(std::to_string(row.m_Megabytes) + " MiB more");
        Outcome parallel;
        try
        {
            addressspace::Bound const bound(row.m_Megabytes << 20);
            parallel = readWith(file, 1, 8, 32 << 10, 1, true);
        }
        catch (std::bad_alloc const&)
        {
            ADD_FAILURE() << "bad_alloc";
            continue;
        }
        EXPECT_GE(parallel.threads, 1);
        if (row.m_InPieces)
        {
            EXPECT_GT(parallel.threads, 1);
        }
        expectSame(single, parallel, "bounded");
    }
}

// A text outside the records that runs longer than a piece is cut inside:
// the records after it keep their numbers whether a part of it or both are
// white space, and an error in it is reported where it stands.
TEST_F(ParallelParseTest, TextsCutBetweenRecordsKeepTheNumbers)
{
    struct Row
    {
        char const* m_Name;
        int m_Depth;
        std::string m_Text;
        bool m_Fatal;
    };
    Row const rows[] = {
        {"texts", 1, "<r>text<p a='1'>x</p> more &amp; text\n<p/>  \n  <p>y</p>tail</r>", false},
        {"spaceOnOneSide", 1, "<r><p/>   \n\n    x<p/>x    \n   <p/>\r\n\r\n<p/></r>", false},
        {"preserved", 1, "<r xml:space='preserve'>      <p/>\n\n  \n   <p/> x   y <p/></r>", false},
        {"utf8AndReferences", 1,
         "<r><p/>caf\xC3\xA9 &#x4E2D;\xF0\x9F\x98\x80 &lt;&gt;]>]]x<!-- c --><?pi?>z<p/></r>",
         false},
        {"depth2", 2, "<r>root text<g>in g <x>1</x> between <x>2</x>\n</g>\nmore<g><x/>end</g></r>",
         false},
        {"badCharacterReference", 1, "<r><p/>some text &#1; more text<p/></r>", true},
        {"badByte", 1, "<r><p/>some text \xFF more text<p/></r>", true},
        {"cdataEnd", 1, "<r><p/>some text ]]> more text<p/></r>", true},
        // The stream's fault has no column; a piece must not make one up.
        {"badByteAfterTheRoot", 1, "<r><p/>some text more text</r>\xED\xED", true},
    };
    for (Row const& row : rows)
    {
        std::string const file = write(std::string(row.m_Name) + ".xml", row.m_Text);
        for (unsigned long long size : {1ull, 2ull, 5ull})
        {
            std::string const what = std::string(row.m_Name) + " pieces " + std::to_string(size);
            DocumentSplitter splitter(row.m_Depth, size, size);
            splitter.feed(row.m_Text.data(), row.m_Text.size());
            splitter.finish();
            int inText = 0;
            for (DocumentPiece piece; splitter.next(piece);)
                inText += piece.m_InText;
            EXPECT_GT(inText, 1) << what;
            for (int whiteSpace : {ParserSettings::SPACE_DROP, ParserSettings::SPACE_PRESERVE,
                                   ParserSettings::SPACE_KEEP})
            {
                bool ranParallel = false;
                EXPECT_EQ(parallel::compareParses(file, row.m_Depth, 3, size, whiteSpace, true,
                                                  &ranParallel),
                          "")
                    << what << " space " << whiteSpace;
                EXPECT_TRUE(ranParallel) << what;
            }
            EXPECT_EQ(readWith(file, row.m_Depth, 1, 1, 0, true).errors > 0, row.m_Fatal) << what;
        }
    }
}

// Real documents of this machine, read at depths 1 and 2 both ways.
bool namedXml(std::string const& i_Path)
{
    return i_Path.size() > 4 && i_Path.compare(i_Path.size() - 4, 4, ".xml") == 0;
}

TEST(ParallelParseReal, RealDocumentsReadAsOneParse)
{
    std::vector<std::string> files;
    for (char const* directory : {"/usr/share", "/etc"})
        parallel::collectDocuments(directory, 400, &namedXml, files);
    int parallelRuns = 0;
    for (std::string const& file : files)
        for (int depth : {1, 2})
        {
            Outcome const single = readWith(file, depth, 1, 1, 0, true);
            Outcome const parallel = readWith(file, depth, 4, 512, 0, true);
            if (parallel.threads > 1)
                ++parallelRuns;
            expectSame(single, parallel, file + " depth " + std::to_string(depth));
        }
    std::cout << files.size() << " documents, " << parallelRuns << " parallel reads\n";
}

} // namespace
