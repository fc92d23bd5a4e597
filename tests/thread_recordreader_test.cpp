#include "NamespaceDeclarations.h"
#include "NodeDescription.h"
#include "ScratchFiles.h"

#include "Node.h"
#include "RecordReader.h"
#include "ResultCodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{

// A document of i_Records records under i_Depth - 1 levels of shelves, with
// what a cut must respect between and inside them: namespaces declared at
// the root and on the way down, xml:space, an entity and a defaulted
// attribute of the internal subset, comments, CDATA sections and processing
// instructions that hold tags, and i_Inside in every record.
std::string generated(int i_Records, int i_Depth, std::string const& i_Inside = std::string())
{
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE catalog [\n"
                       " <!ENTITY co \"Co &#38;#38; Sons\">\n"
                       " <!ATTLIST item unit CDATA \"pc\">\n]>\n"
                       "<catalog xmlns=\"urn:c\" xmlns:p=\"urn:p\">\n";
    for (int i = 0; i < i_Records; ++i)
    {
        std::string const n = std::to_string(i);
        std::string item = "<item n=\"" + n + "\" p:maker=\"&co;\"><![CDATA[<item>]]>" +
                           "<!-- </catalog> -->" + i_Inside + "<p:price>" + n +
                           "</p:price>\n <note xml:space=\"preserve\">  </note>\xC3\xA9</item>\n";
        for (int level = 1; level < i_Depth; ++level)
            item = "<shelf xmlns:q=\"urn:q" + std::to_string(i % 2) + "\" q:l=\"" +
                   std::to_string(level) + "\" xml:space=\"" +
                   (i % 2 != 0 ? "preserve" : "default") + "\">\n" + item + "</shelf>\n";
        text += item + (i % 5 == 2 ? "<?mark <item/>?>\n" : "");
    }
    return text + "</catalog>\n";
}

// What a reader gives the application, in order: the diagnostics taken
// after each next() and the record it returned, with its ancestors and the
// declarations its namespace scope makes it need; then the end.
struct Transcript
{
    std::vector<std::string> m_Log;
    int m_Result = 0;
    int m_Errors = 0;
    bool m_OpenFailed = false;
    int m_Threads = 0;
};

int g_Taken = 0;
int g_StopAfter = -1;
bool stopAfterSome()
{
    return g_StopAfter >= 0 && g_Taken >= g_StopAfter;
}

void takeDiagnostics(RecordReader& io_Reader, std::vector<std::string>& io_Log)
{
    for (Diagnostic const& diagnostic : io_Reader.takeDiagnostics())
        io_Log.push_back(std::to_string(diagnostic.m_Kind) + " " +
                         static_cast<char const*>(diagnostic.m_Message) + " @" +
                         std::to_string(diagnostic.m_Line) + ":" +
                         std::to_string(diagnostic.m_Column) + " setting " +
                         std::to_string(diagnostic.m_Setting));
}

// Reads the rest of io_Reader's records into io_Transcript.
void readRest(RecordReader& io_Reader, Transcript& io_Transcript)
{
    while (std::unique_ptr<Node> record = io_Reader.next())
    {
        ++g_Taken;
        takeDiagnostics(io_Reader, io_Transcript.m_Log);
        EXPECT_EQ(record->getParent(), nullptr);
        io_Transcript.m_Log.push_back(describeRecord(*record, io_Reader.getAncestors()) +
                                      neededDeclarations(io_Reader.getNamespaceScope(), *record));
    }
    EXPECT_EQ(io_Reader.next(), nullptr) << "a reader at its end stays there";
    EXPECT_TRUE(io_Reader.getAncestors().empty());
    takeDiagnostics(io_Reader, io_Transcript.m_Log);
    io_Transcript.m_Result = io_Reader.getResult();
    io_Transcript.m_Errors = io_Reader.m_ErrorCount;
    io_Transcript.m_OpenFailed = io_Reader.m_OpenFailed;
    io_Transcript.m_Threads = io_Reader.m_ThreadsUsed;
}

RecordReader reader(std::string const& i_File, int i_Depth, int i_Threads,
                    unsigned long long i_PieceSize, bool i_Namespaces)
{
    RecordReader made(String(i_File.c_str()), i_Depth);
    made.m_Threads = i_Threads;
    made.m_PieceSize = i_PieceSize;
    made.m_DoNamespaces = i_Namespaces;
    made.m_WhiteSpace = ParserSettings::SPACE_PRESERVE;
    return made;
}

Transcript readAll(std::string const& i_File, int i_Depth, int i_Threads,
                   unsigned long long i_PieceSize, bool i_Namespaces, int i_StopAfter = -1)
{
    RecordReader records = reader(i_File, i_Depth, i_Threads, i_PieceSize, i_Namespaces);
    g_Taken = 0;
    g_StopAfter = i_StopAfter;
    if (i_StopAfter >= 0)
        records.m_Callback = &stopAfterSome;
    Transcript transcript;
    readRest(records, transcript);
    g_StopAfter = -1;
    return transcript;
}

void expectSame(Transcript const& i_Single, Transcript const& i_Threaded)
{
    EXPECT_EQ(i_Threaded.m_Result, i_Single.m_Result);
    EXPECT_EQ(i_Threaded.m_Errors, i_Single.m_Errors);
    EXPECT_EQ(i_Threaded.m_OpenFailed, i_Single.m_OpenFailed);
    ASSERT_EQ(i_Threaded.m_Log.size(), i_Single.m_Log.size());
    for (std::size_t i = 0; i < i_Single.m_Log.size(); ++i)
        ASSERT_EQ(i_Threaded.m_Log[i], i_Single.m_Log[i]) << "entry " << i;
}

struct Case
{
    char const* m_Name;
    std::string m_Text;
    int m_Depth;
    bool m_InPieces; // the parse in pieces applies
};

std::string const VALID = generated(30, 1);
std::size_t const MIDDLE = VALID.find("<item n=\"15\"");

Case const CASES[] = {
    {"depth1", VALID, 1, true},
    {"depth2", generated(30, 2), 2, true},
    {"depth3", generated(30, 3), 3, true},
    // A record larger than a piece.
    {"large", generated(6, 1, "<big>" + std::string(3000, 'b') + "</big>"), 1, true},
    // A fatal error in the first, a middle and the last piece: the records
    // before it, none after.
    {"fatalFirst", std::string(VALID).insert(VALID.find("<item") + 5, " <"), 1, true},
    {"fatalMiddle", std::string(VALID).insert(MIDDLE + 6, "</x>"), 1, true},
    {"fatalLast", VALID.substr(0, VALID.size() - 5), 1, true},
    {"duplicateAttribute", std::string(VALID).insert(MIDDLE + 5, " n=\"2\""), 1, true},
    // A warning of the prolog comes once, before the first record.
    {"prologWarning",
     std::string(VALID).insert(VALID.find("]>"), "<!ATTLIST item unit CDATA \"kg\">\n"), 1, true},
    // Read by the single parse, on the caller's thread.
    {"external",
     std::string(VALID).replace(VALID.find("<!DOCTYPE catalog ["), 19,
                                "<!DOCTYPE catalog SYSTEM \"none.dtd\" ["),
     1, false},
    {"depth0", VALID, 0, false},
};

class RecordReaderThreadsTest : public scratch::DirectoryTest,
                                public ::testing::WithParamInterface<Case>
{
protected:
    std::string write(std::string const& i_Name, std::string const& i_Text)
    {
        std::string const file = path(i_Name);
        scratch::writeFile(file, i_Text);
        return file;
    }
};

// On threads the reader gives what it gives on one, for pieces of one byte,
// a few records and the whole document, with and without namespaces.
TEST_P(RecordReaderThreadsTest, GivesWhatOneThreadGives)
{
    Case const& row = GetParam();
    std::string const file = write("doc.xml", row.m_Text);
    for (bool namespaces : {false, true})
    {
        Transcript const single = readAll(file, row.m_Depth, 1, 1, namespaces);
        EXPECT_EQ(single.m_Threads, 1);
        for (unsigned long long size : {1ull, 400ull, 1ull << 20})
        {
            SCOPED_TRACE(std::string(namespaces ? "namespaces" : "no namespaces") + ", pieces of " +
                         std::to_string(size));
            Transcript const threaded = readAll(file, row.m_Depth, 4, size, namespaces);
            EXPECT_EQ(threaded.m_Threads, row.m_InPieces && size < row.m_Text.size() / 2 ? 4 : 1);
            expectSame(single, threaded);
        }
    }
}

// A stop callback that says yes after some records ends both alike.
TEST_P(RecordReaderThreadsTest, AStopInTheMiddleEndsAsOnOneThread)
{
    Case const& row = GetParam();
    std::string const file = write("doc.xml", row.m_Text);
    for (int stopAfter : {1, 4, 29, 30})
    {
        SCOPED_TRACE("stop after " + std::to_string(stopAfter));
        expectSame(readAll(file, row.m_Depth, 1, 1, true, stopAfter),
                   readAll(file, row.m_Depth, 4, 300, true, stopAfter));
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, RecordReaderThreadsTest, ::testing::ValuesIn(CASES),
                         [](::testing::TestParamInfo<Case> const& i_Info)
                         { return std::string(i_Info.param.m_Name); });

class RecordReaderThreadsEndTest : public RecordReaderThreadsTest
{
};

// stop() and the destructor end the parse in pieces at once wherever it is:
// before the first record, after some, while the reader's thread waits for
// the queue to empty; the workers and the records not taken go with it (the
// sanitizer builds check leaks and races). A reader moved on goes on.
TEST_F(RecordReaderThreadsEndTest, StopDestroyAndMoveEndOrKeepTheParse)
{
    std::string const file = write("many.xml", generated(3000, 2));
    Transcript whole;
    {
        RecordReader records = reader(file, 2, 4, 200, true);
        readRest(records, whole);
        ASSERT_EQ(whole.m_Threads, 4);
    }
    for (int taken : {0, 1, 100})
    {
        SCOPED_TRACE(std::to_string(taken) + " records taken");
        RecordReader stopped = reader(file, 2, 4, 200, true);
        for (int i = 0; i < taken; ++i)
            ASSERT_NE(stopped.next(), nullptr);
        stopped.stop();
        EXPECT_EQ(stopped.next(), nullptr);
        EXPECT_EQ(stopped.getResult(), XN_ER_STOPPED);
        EXPECT_EQ(stopped.m_ErrorCount, 0);
        EXPECT_EQ(stopped.m_ThreadsUsed, taken > 0 ? 4 : 1);
        EXPECT_TRUE(stopped.getAncestors().empty());
        stopped.stop();
        EXPECT_EQ(stopped.getResult(), XN_ER_STOPPED);

        RecordReader destroyed = reader(file, 2, 4, 200, true);
        for (int i = 0; i < taken; ++i)
            ASSERT_NE(destroyed.next(), nullptr);
    }
    // Moved in the middle, by construction and by assignment: the rest
    // comes to the new owner as it would have come to the old.
    RecordReader original = reader(file, 2, 4, 200, true);
    Transcript moved;
    g_Taken = 0;
    for (int i = 0; i < 10; ++i)
    {
        std::unique_ptr<Node> record = original.next();
        ASSERT_NE(record, nullptr);
        moved.m_Log.push_back(describeRecord(*record, original.getAncestors()) +
                              neededDeclarations(original.getNamespaceScope(), *record));
    }
    RecordReader constructed(std::move(original));
    EXPECT_EQ(original.next(), nullptr);
    ASSERT_NE(constructed.next(), nullptr);
    RecordReader assigned = reader(file, 2, 4, 200, true);
    ASSERT_NE(assigned.next(), nullptr);
    assigned = std::move(constructed);
    moved.m_Log.push_back(whole.m_Log[10]);
    readRest(assigned, moved);
    expectSame(whole, moved);
    EXPECT_EQ(moved.m_Threads, 4);
}

// hasRecordWaiting() says so only where next() then gives a record: never
// before the first nor after the last. On several threads the records queued
// ahead of the caller, taken in one go, are waiting.
TEST_F(RecordReaderThreadsEndTest, ARecordSaidToWaitComesAtOnce)
{
    std::string const file = write("waiting.xml", generated(3000, 2));
    for (int threads : {1, 4})
    {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        RecordReader records = reader(file, 2, threads, 200, true);
        EXPECT_FALSE(records.hasRecordWaiting());
        int waiting = 0;
        int total = 0;
        for (;;)
        {
            bool const said = records.hasRecordWaiting();
            std::unique_ptr<Node> record = records.next();
            if (said)
            {
                ++waiting;
                EXPECT_NE(record, nullptr);
            }
            if (!record)
                break;
            ++total;
        }
        EXPECT_FALSE(records.hasRecordWaiting());
        EXPECT_EQ(records.m_ThreadsUsed, threads);
        if (threads > 1)
        {
            EXPECT_GT(waiting, 0);
        }
        EXPECT_GT(total, 1000);
    }
}

int g_Calls = 0;

// An exception of the callback reaches the caller of next() and ends the
// parse in pieces, workers and thread included.
TEST_F(RecordReaderThreadsEndTest, AnExceptionOfTheCallbackEndsTheParse)
{
    std::string const file = write("many.xml", generated(500, 1));
    RecordReader records = reader(file, 1, 4, 200, false);
    g_Calls = 0;
    records.m_Callback = []() -> bool
    {
        if (++g_Calls == 20)
            throw std::runtime_error("from the callback");
        return false;
    };
    int taken = 0;
    EXPECT_THROW(while (records.next())++ taken, std::runtime_error);
    EXPECT_GE(taken, 1);
    EXPECT_LE(taken, 19);
    EXPECT_EQ(records.next(), nullptr);
    EXPECT_EQ(records.getResult(), XN_ER_EXCEPTION);
}

} // namespace

// A command whose output the parse in pieces began and gave up on (one piece,
// or a prolog that reaches outside) is read on by the single parse, not
// started again.
TEST_F(RecordReaderThreadsEndTest, ACommandGivenUpOnRunsOnce)
{
    write("one.xml", "<r>no record</r>\n");
    std::string external = VALID;
    write("external.xml", external.replace(external.find("<!DOCTYPE catalog ["), 19,
                                           "<!DOCTYPE catalog SYSTEM \"none.dtd\" ["));
    for (char const* name : {"one.xml", "external.xml"})
    {
        SCOPED_TRACE(name);
        std::string const runs = path(std::string(name) + ".runs");
        std::string const command = "|echo run >> " + scratch::shellQuoted(runs) + "; cat " +
                                    scratch::shellQuoted(path(name));
        Transcript const threaded = readAll(command, 1, 4, 1, true);
        EXPECT_EQ(threaded.m_Threads, 1);
        EXPECT_EQ(scratch::readFile(runs), "run\n");
        expectSame(readAll("|cat " + scratch::shellQuoted(path(name)), 1, 1, 1, true), threaded);
    }
}
