#include "HostileSupport.h"
#include "NamespaceDeclarations.h"
#include "Processes.h"
#include "RecordReader.h"
#include "ScratchFiles.h"
#include "TestStrings.h"
#include "xmlnodes.h"

#include "Node.h"
#include "ResultCodes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace
{

char const* const KINDS[] = {"warning", "error", "fatal"};

// A tree with everything a record carries: class, name or text, positions
// (sequence numbers included), attributes in order and children.
void describe(Node const& i_Node, std::ostringstream& o_Out)
{
    o_Out << (i_Node.getType() == Node::TYPE_ELEMENT ? "<" : "\"")
          << static_cast<char const*>(i_Node.getName()) << " @" << i_Node.getLine() << ":"
          << i_Node.getColumn() << "#" << i_Node.getSequenceNo();
    if (Attributes const* attributes = i_Node.getAttributes())
        for (int i = 0; i < attributes->m_Keys.m_NoOfEntries; ++i)
        {
            String key, value, extra;
            attributes->getEntry(i, key, value, extra);
            o_Out << " " << static_cast<char const*>(key) << "=" << static_cast<char const*>(value)
                  << "#" << static_cast<char const*>(extra);
        }
    o_Out << (i_Node.getParent() == nullptr ? " root" : "") << "\n";
    for (Node const* child : i_Node.getChildren())
        describe(*child, o_Out);
    o_Out << ">\n";
}

struct Reading
{
    int result = 0;
    int errorCount = 0;
    bool openFailed = false;
    std::vector<std::string> diagnostics; // "warning|error|fatal <message> @<line>"
    std::vector<std::string> records;
};

Reading described(hostile::Outcome const& i_Outcome)
{
    Reading reading{
        i_Outcome.result, i_Outcome.errorCount, i_Outcome.openFailed, i_Outcome.diagnostics, {}};
    for (auto const& node : i_Outcome.nodes)
    {
        std::ostringstream out;
        describe(*node, out);
        reading.records.push_back(out.str());
    }
    return reading;
}

void note(RecordReader const& i_Reader, Reading& io_Reading)
{
    io_Reading.result = i_Reader.getResult();
    io_Reading.errorCount = i_Reader.m_ErrorCount;
    io_Reading.openFailed = i_Reader.m_OpenFailed;
    for (Diagnostic const& diagnostic : i_Reader.getDiagnostics())
        io_Reading.diagnostics.push_back(std::string(KINDS[diagnostic.m_Kind]) + " " +
                                         static_cast<char const*>(diagnostic.m_Message) + " @" +
                                         std::to_string(diagnostic.m_Line));
}

// Reads with next(), or with the range when i_AsRange.
Reading readRecords(std::string const& i_Path, int i_SkipDepth, int i_Scheme, bool (*i_Callback)(),
                    bool i_AsRange)
{
    Reading reading;
    RecordReader reader(String(i_Path.c_str()), i_SkipDepth);
    reader.m_ValidationScheme = i_Scheme;
    reader.m_Callback = i_Callback;
    auto keep = [&](Node const& i_Record)
    {
        EXPECT_EQ(i_Record.getParent(), nullptr);
        std::ostringstream out;
        describe(i_Record, out);
        reading.records.push_back(out.str());
    };
    if (i_AsRange)
        for (auto& record : reader)
            keep(*record);
    else
        while (std::unique_ptr<Node> record = reader.next())
            keep(*record);
    EXPECT_EQ(reader.next(), nullptr) << "a reader at its end stays there";
    note(reader, reading);
    return reading;
}

void expectSameReading(Reading const& i_Expected, Reading const& i_Actual)
{
    EXPECT_EQ(i_Actual.result, i_Expected.result);
    EXPECT_EQ(i_Actual.errorCount, i_Expected.errorCount);
    EXPECT_EQ(i_Actual.openFailed, i_Expected.openFailed);
    EXPECT_EQ(i_Actual.diagnostics, i_Expected.diagnostics);
    ASSERT_EQ(i_Actual.records.size(), i_Expected.records.size());
    for (std::size_t i = 0; i < i_Expected.records.size(); ++i)
        EXPECT_EQ(i_Actual.records[i], i_Expected.records[i]) << "record " << i;
}

int g_Steps = 0;

bool stopAfterFiftySteps()
{
    return ++g_Steps >= 50;
}

bool failAfterFiftySteps()
{
    if (++g_Steps >= 50)
        throw std::runtime_error("from the callback");
    return false;
}

class RecordReaderTest : public scratch::DirectoryTest
{
protected:
    // Records with attributes, nested children, text, references, non-ASCII
    // text and text directly in the root.
    std::string document() const
    {
        std::string text = "<?xml version=\"1.0\"?>\n<shop name=\"S\">loose\n";
        for (int i = 0; i < 40; ++i)
            text += " <order id=\"" + std::to_string(i) +
                    "\" state=\"open\"><item n=\"1\">caf\xc3\xa9 " +
                    "&amp; more</item><item n=\"2\"><note>x" + std::to_string(i) +
                    "</note></item>tail</order>\n";
        return text + "</shop>\n";
    }
};

// Whatever the path and depth, the reader hands out what NodeReader gives its
// sink, with the same diagnostics, result and error count; the range gives
// the same again.
TEST_F(RecordReaderTest, RecordsEqualThoseOfNodeReader)
{
    scratch::writeFile(path("shop.xml"), document());
    zip("", "shop.zip", "shop.xml");
    scratch::writeFile(path("broken.xml"), "<r><a>1</a><a>2</b></r>");
    scratch::writeFile(path("invalid.xml"), "<!DOCTYPE r [<!ELEMENT r (a)*><!ELEMENT a EMPTY>]>"
                                            "<r><a/><b/><a>text</a></r>");
    struct Row
    {
        std::string path;
        int scheme;
        bool (*callback)();
    };
    std::vector<Row> const rows = {
        {path("shop.xml"), 0, nullptr},
        {path("shop.zip"), 0, nullptr},
        {"|cat " + scratch::shellQuoted(path("shop.xml")), 0, nullptr},
        {"|cat " + scratch::shellQuoted(path("shop.xml")) + "; exit 3", 0, nullptr},
        {path("broken.xml"), 0, nullptr},
        {path("invalid.xml"), 1, nullptr},
        {path("missing.xml"), 0, nullptr},
        {path("shop.xml"), 0, stopAfterFiftySteps},
        {path("shop.xml"), 0, failAfterFiftySteps},
    };
    for (Row const& row : rows)
        for (int depth = 0; depth <= 2; ++depth)
        {
            SCOPED_TRACE(row.path + " at depth " + std::to_string(depth));
            g_Steps = 0;
            Reading const expected =
                described(hostile::readDocument(row.path, depth, row.scheme, row.callback));
            g_Steps = 0;
            expectSameReading(expected,
                              readRecords(row.path, depth, row.scheme, row.callback, false));
            g_Steps = 0;
            expectSameReading(expected,
                              readRecords(row.path, depth, row.scheme, row.callback, true));
        }
}

std::string describedAncestors(std::vector<Node const*> const& i_Ancestors)
{
    std::ostringstream out;
    for (Node const* ancestor : i_Ancestors)
        describe(*ancestor, out);
    return out.str();
}

// Writes down NodeReader's ancestors, and the declarations its scope gives,
// while each record is handed over.
class AncestorsSink : public NodeSink
{
public:
    void onNode(Node* i_Node) override
    {
        std::unique_ptr<Node> record(i_Node);
        m_Seen.push_back(describedAncestors(m_Reader->getAncestors()) +
                         neededDeclarations(m_Reader->getNamespaceScope(), *record));
    }
    void onWarning(String const&, int) override {}
    void onError(String const&, int) override {}
    void onFatalError(String const&, int) override {}

    NodeReader const* m_Reader = nullptr;
    std::vector<std::string> m_Seen;
};

// Each record comes with the ancestors NodeReader shows its sink for it:
// records under one open element and under the next, also where an entity
// brings several at once, at every depth. The scopes both readers keep agree
// with one made afresh from the ancestors, also where bindings hide others
// and come back, and where the scope is asked for at some records only.
TEST_F(RecordReaderTest, AncestorsAreThoseOfEachRecord)
{
    scratch::writeFile(path("shop.xml"), document());
    scratch::writeFile(path("nested.xml"),
                       "<!DOCTYPE a:r [<!ENTITY two \"<g n='3'><i/></g><g n='4'><i/></g>\">]>"
                       "<a:r xmlns:a=\"urn:a\" v=\"1\"><g n=\"1\" xmlns:a=\"urn:b\"><a:i/><i/>"
                       "</g><g n=\"2\" xmlns=\"urn:d\"><i><j/></i><a:i/></g>&two;<g/>"
                       "<g xmlns=\"urn:e\"><i xmlns=\"\"><a:j/></i><i t=\"a:x\"/></g></a:r>");
    for (char const* name : {"shop.xml", "nested.xml"})
        for (int depth = 0; depth <= 3; ++depth)
        {
            SCOPED_TRACE(std::string(name) + " at depth " + std::to_string(depth));
            AncestorsSink sink;
            NodeReader nodeReader(sink);
            sink.m_Reader = &nodeReader;
            ASSERT_EQ(nodeReader.process(String(path(name).c_str()), depth), 0);
            RecordReader reader(String(path(name).c_str()), depth);
            EXPECT_TRUE(reader.getAncestors().empty());
            std::vector<std::string> seen;
            for (int i = 0; std::unique_ptr<Node> record = reader.next(); ++i)
            {
                NamespaceScope const fresh(reader.getAncestors());
                NamespaceScope const& scope = i % 3 == 1 ? reader.getNamespaceScope() : fresh;
                seen.push_back(describedAncestors(reader.getAncestors()) +
                               neededDeclarations(scope, *record));
            }
            EXPECT_EQ(seen, sink.m_Seen);
            EXPECT_TRUE(reader.getAncestors().empty());
        }
}

// Diagnostics taken as the records come are, put together, all there are;
// the reader keeps none that were taken.
TEST_F(RecordReaderTest, DiagnosticsTakenAsTheyComeAreAllOfThem)
{
    std::string text = "<!DOCTYPE r [<!ELEMENT r (a)*><!ELEMENT a EMPTY>]><r>";
    for (int i = 0; i < 20; ++i)
        text += i % 3 == 0 ? "<b/>" : "<a/>";
    scratch::writeFile(path("invalid.xml"), text + "<a>text</a></r>");
    RecordReader keeping(String(path("invalid.xml").c_str()), 1);
    keeping.m_ValidationScheme = ParserSettings::VALIDATION_ALWAYS;
    while (keeping.next())
    {
    }
    RecordReader taking(String(path("invalid.xml").c_str()), 1);
    taking.m_ValidationScheme = ParserSettings::VALIDATION_ALWAYS;
    std::vector<Diagnostic> taken;
    while (taking.next())
    {
        for (Diagnostic& diagnostic : taking.takeDiagnostics())
            taken.push_back(std::move(diagnostic));
        EXPECT_TRUE(taking.getDiagnostics().empty());
    }
    for (Diagnostic& diagnostic : taking.takeDiagnostics())
        taken.push_back(std::move(diagnostic));
    auto lines = [](std::vector<Diagnostic> const& i_Diagnostics)
    {
        std::vector<std::string> result;
        for (Diagnostic const& diagnostic : i_Diagnostics)
            result.push_back(std::to_string(diagnostic.m_Kind) + " " +
                             static_cast<char const*>(diagnostic.m_Message));
        return result;
    };
    ASSERT_EQ(keeping.getDiagnostics().size(), 9u); // seven elements b, the text, the content model
    EXPECT_EQ(lines(taken), lines(keeping.getDiagnostics()));
    EXPECT_EQ(taking.m_ErrorCount, keeping.m_ErrorCount);
}

// A document that breaks off gives the records before the break, then its
// fatal error with the line, and no result code.
TEST_F(RecordReaderTest, BrokenDocumentEndsWithItsFatalError)
{
    scratch::writeFile(path("broken.xml"), "<r>\n<a>1</a>\n<a>2</a>\n<a>3</b>\n<a>4</a>\n</r>\n");
    RecordReader reader(String(path("broken.xml").c_str()), 1);
    std::vector<std::wstring> texts;
    while (std::unique_ptr<Node> record = reader.next())
        texts.push_back(chars(*record->getText()));
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"1", L"2"}));
    EXPECT_EQ(reader.getResult(), 0);
    EXPECT_EQ(reader.m_ErrorCount, 1);
    ASSERT_EQ(reader.getDiagnostics().size(), 1u);
    Diagnostic const& fatal = reader.getDiagnostics()[0];
    EXPECT_EQ(fatal.m_Kind, DIAGNOSTIC_FATAL_ERROR);
    EXPECT_EQ(fatal.m_Line, 4);
    EXPECT_EQ(chars(fatal.m_Message), L"expected end of tag 'a'");
}

// The settings reach Xerces, as they stand when the first next() starts the
// parse; changing them afterwards changes nothing.
TEST_F(RecordReaderTest, SettingsAreReadWhenTheParseStarts)
{
    scratch::writeFile(path("a.xml"), "<a><b/><c/></a>");
    RecordReader reader(String(path("a.xml").c_str()), 1);
    reader.m_ValidationScheme = ParserSettings::VALIDATION_ALWAYS;
    ASSERT_NE(reader.next(), nullptr);
    reader.m_ValidationScheme = ParserSettings::VALIDATION_NEVER;
    ASSERT_NE(reader.next(), nullptr);
    EXPECT_EQ(reader.next(), nullptr);
    EXPECT_EQ(reader.getResult(), 0);
    EXPECT_EQ(reader.m_ErrorCount, 3);
    std::vector<std::pair<int, std::wstring>> diagnostics;
    for (Diagnostic const& diagnostic : reader.getDiagnostics())
    {
        EXPECT_EQ(diagnostic.m_Line, 1);
        diagnostics.emplace_back(diagnostic.m_Kind, chars(diagnostic.m_Message));
    }
    EXPECT_EQ(diagnostics, (std::vector<std::pair<int, std::wstring>>{
                               {1, L"no declaration found for element 'a'"},
                               {1, L"no declaration found for element 'b'"},
                               {1, L"no declaration found for element 'c'"}}));
}

// stop() ends the parse with -1010 and the error count so far; before the
// first next() nothing is opened. A moved reader goes on where it was; the
// one moved from reads nothing.
TEST_F(RecordReaderTest, StopAndMove)
{
    scratch::writeFile(path("r.xml"), "<r><a/><b/><c/><d><open/></d></r>");
    String const file(path("r.xml").c_str());

    RecordReader stopped(file, 1);
    std::unique_ptr<Node> first = stopped.next();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(chars(first->getName()), L"a");
    stopped.stop();
    EXPECT_EQ(stopped.next(), nullptr);
    EXPECT_EQ(stopped.getResult(), XN_ER_STOPPED);
    EXPECT_EQ(stopped.m_ErrorCount, 0);
    stopped.stop();
    EXPECT_EQ(stopped.getResult(), XN_ER_STOPPED);

    RecordReader never(String(path("missing.xml").c_str()), 1);
    never.stop();
    EXPECT_EQ(never.next(), nullptr);
    EXPECT_EQ(never.getResult(), XN_ER_STOPPED);
    EXPECT_TRUE(never.getDiagnostics().empty());

    RecordReader original(file, 1);
    ASSERT_NE(original.next(), nullptr);
    RecordReader moved(std::move(original));
    EXPECT_EQ(original.next(), nullptr);
    EXPECT_TRUE(original.getDiagnostics().empty());
    std::unique_ptr<Node> second = moved.next();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(chars(second->getName()), L"b");
    RecordReader assigned(file, 0);
    assigned = std::move(moved);
    EXPECT_EQ(chars(assigned.next()->getName()), L"c");
    EXPECT_EQ(chars(assigned.next()->getName()), L"d");
    EXPECT_EQ(assigned.next(), nullptr);
    EXPECT_EQ(assigned.getResult(), 0);
}

// Running out of memory inside a step reaches the caller and ends the parse.
TEST_F(RecordReaderTest, OutOfMemoryEndsTheParse)
{
    scratch::writeFile(path("r.xml"), "<r><a/><b/><c/></r>");
    RecordReader reader(String(path("r.xml").c_str()), 1);
    g_Steps = 0;
    reader.m_Callback = []() -> bool
    {
        if (++g_Steps == 3)
            throw std::bad_alloc();
        return false;
    };
    ASSERT_NE(reader.next(), nullptr);
    EXPECT_THROW(reader.next(), std::bad_alloc);
    EXPECT_EQ(reader.next(), nullptr);
    EXPECT_EQ(reader.getResult(), XN_ER_EXCEPTION);
}

// A reader given up after the first record of a command that never ends
// returns at once and leaves no process of the command behind, also when the
// command's pipeline ignores SIGPIPE.
TEST_F(RecordReaderTest, ReaderLeftEarlyEndsAnEndlessCommand)
{
    std::string const pids = path("pids");
    std::vector<std::string> const commands = {
        "|echo $$ > " + scratch::shellQuoted(pids) + "; printf '<r>'; yes '<a>x</a>'",
        "|echo $$ > " + scratch::shellQuoted(pids) + "; trap '' PIPE; (sh -c 'echo $PPID' >> " +
            scratch::shellQuoted(pids) +
            "; printf '<r>'; while :; do printf '<x/>'; done) 2>/dev/null | cat",
    };
    for (std::string const& command : commands)
    {
        SCOPED_TRACE(command);
        auto const started = std::chrono::steady_clock::now();
        {
            RecordReader reader(String(command.c_str()), 1);
            std::unique_ptr<Node> record = reader.next();
            ASSERT_NE(record, nullptr);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        std::istringstream written(scratch::readFile(pids));
        pid_t shell = 0;
        ASSERT_TRUE(written >> shell);
        EXPECT_FALSE(processes::isRunning(shell));
        for (pid_t subshell = 0; written >> subshell;)
        {
            bool const ended = processes::endsWithin(subshell, 5000);
            EXPECT_TRUE(ended) << "the subshell still runs";
            if (!ended)
                ::kill(subshell, SIGKILL);
        }
        EXPECT_EQ(processes::runningInGroup(shell), 0)
            << "the command's process group is not empty";
    }
}

// The namespace names the very classes, so both spellings mix freely.
static_assert(std::is_same<xmlnodes::RecordReader, RecordReader>::value, "");
static_assert(std::is_same<xmlnodes::Node, Node>::value, "");
static_assert(std::is_same<xmlnodes::String, String>::value, "");

} // namespace
