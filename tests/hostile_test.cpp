// Hostile and broken inputs: every one ends with a diagnostic through the sink
// or a result code, never a crash, a hang or a leak (the sanitizer build runs
// these with leak detection).
#include "AddressSpace.h"
#include "HostileSupport.h"
#include "Processes.h"
#include "ScratchFiles.h"

#include "Node.h"
#include "NodeReader.h"
#include "NodeSink.h"
#include "XmlPipeInputStream.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using hostile::children;
using hostile::Outcome;
using hostile::readDocument;
using hostile::toXML;
using Diagnostics = std::vector<std::string>;

std::string const dataDir = std::string(XMLNODES_TEST_DATA) + "/hostile/";

class HostileTest : public scratch::DirectoryTest
{
};

// The parse ended with result 0 and these diagnostics, and left either no
// tree (i_Written empty) or one root that toXML writes as i_Written.
void expectEnded(Outcome const& i_Outcome, Diagnostics const& i_Diagnostics,
                 std::string const& i_Written)
{
    EXPECT_EQ(i_Outcome.result, 0);
    EXPECT_EQ(i_Outcome.diagnostics, i_Diagnostics);
    if (i_Written.empty())
    {
        EXPECT_TRUE(i_Outcome.nodes.empty());
        return;
    }
    ASSERT_EQ(i_Outcome.nodes.size(), 1u);
    EXPECT_EQ(toXML(*i_Outcome.nodes.front()), i_Written);
}

// Deep enough that a walk recursing over the depth overflows the stack of a
// sanitizer build; the million levels are in the slow suite.
TEST_F(HostileTest, DeepNestingSurvivesEveryWalk)
{
    hostile::checkDeepNesting(m_Dir, 100000);
}

TEST_F(HostileTest, DeepUnclosedNestingIsReleased)
{
    hostile::checkDeepUnclosed(m_Dir, 100000);
}

// What Xerces does with entities under each validation scheme. Scheme 0 never
// validates and loads no external DTD; 1 always validates; 2 validates when
// the document has a grammar, and an internal subset is one.
struct EntityCase
{
    char const* file;
    int scheme;
    Diagnostics diagnostics;
    char const* written; // toXML of the one root, or "" for none
};

class EntityTest : public ::testing::TestWithParam<EntityCase>
{
};

TEST_P(EntityTest, RecordsWhatXercesDoes)
{
    EntityCase const& c = GetParam();
    expectEnded(readDocument(dataDir + c.file, 0, c.scheme), c.diagnostics, c.written);
}

std::string const undeclaredLolz = "error no declaration found for element 'lolz' @9";
std::string const undeclaredR = "error no declaration found for element 'r' @5";
std::string const missingDtd = "fatal unable to open DTD document '" + dataDir + "missing.dtd' @2";

// An external general entity is read from the local file under every scheme,
// scheme 0 included: a document can pull any readable file into its tree.
INSTANTIATE_TEST_SUITE_P(
    Schemes, EntityTest,
    ::testing::Values(
        EntityCase{"external-entity.xml", 0, {}, "<r>not for the document&#10;</r>\n"},
        EntityCase{"external-entity.xml", 1, {undeclaredR}, "<r>not for the document&#10;</r>\n"},
        EntityCase{"external-entity.xml", 2, {undeclaredR}, "<r>not for the document&#10;</r>\n"},
        EntityCase{"external-dtd.xml", 0, {}, "<r/>"},
        EntityCase{"external-dtd.xml", 1, {missingDtd}, ""},
        EntityCase{"external-dtd.xml", 2, {missingDtd}, ""}));

// Ten thousand expansions of a three-letter entity arrive as as many tiny
// character events; the front end joins them, so the tree holds one text
// node, not one per event.
TEST(EntityExpansion, TinyEventsBecomeOneTextNode)
{
    std::string const text = []
    {
        std::string lol;
        for (int i = 0; i < 10000; ++i)
            lol += "lol";
        return lol;
    }();
    for (int scheme = ParserSettings::VALIDATION_NEVER; scheme <= ParserSettings::VALIDATION_AUTO;
         ++scheme)
    {
        SCOPED_TRACE("scheme " + std::to_string(scheme));
        Outcome const outcome = readDocument(dataDir + "laughs.xml", 0, scheme);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.diagnostics, scheme == ParserSettings::VALIDATION_NEVER
                                           ? Diagnostics{}
                                           : Diagnostics{undeclaredLolz});
        ASSERT_EQ(outcome.nodes.size(), 1u);
        std::list<Node*> const& texts = children(*outcome.nodes.front());
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts.front()->getType(), Node::TYPE_TEXT);
        EXPECT_EQ(std::string(static_cast<char const*>(texts.front()->getName())), text);
    }
}

// Text that no node keeps is not collected. At depth 1 the root's own text is
// dropped: 64 Mi characters of it, which a String holds in 256 MiB, are read
// while the address space may grow by 96 MiB, whether they come straight from
// a command or from references to a long entity.
TEST_F(HostileTest, DroppedRootTextTakesNoMemory)
{
    std::string references;
    for (int i = 0; i < 8192; ++i)
        references += "&e;";
    scratch::writeFile(path("references.xml"), "<!DOCTYPE r [<!ENTITY e \"" +
                                                   std::string(4096, ' ') + std::string(4096, 'e') +
                                                   "\">]>\n<r><a>x</a>" + references +
                                                   "<a>y</a></r>\n");
    std::string const blanks = "|printf '<r><a>x</a>'; head -c 67108864 /dev/zero | tr '\\0' ' ';"
                               " printf '<a>y</a></r>'";
    for (std::string const& document : {blanks, path("references.xml")})
    {
        SCOPED_TRACE(document);
        Outcome outcome;
        bool exhausted = false;
        {
            addressspace::Bound const bound(std::size_t(96) << 20);
            try
            {
                outcome = readDocument(document, 1);
            }
            catch (std::bad_alloc const&)
            {
                exhausted = true;
            }
        }
        EXPECT_FALSE(exhausted) << "the dropped text was held";
        if (exhausted)
            continue;
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.diagnostics, Diagnostics{});
        ASSERT_EQ(outcome.nodes.size(), 2u);
        EXPECT_EQ(toXML(*outcome.nodes[0]) + toXML(*outcome.nodes[1]), "<a>x</a>\n<a>y</a>\n");
    }
}

// Archives that cannot deliver their first entry. Truncated archives are no
// archives: they are read as local files and fail as XML.
TEST_F(HostileTest, BrokenArchivesFailWithADiagnostic)
{
    std::string document = "<doc>";
    for (int i = 0; i < 2000; ++i)
        document +=
            "<item n=\"" + std::to_string(i) + "\">entry " + std::to_string(i * 7919) + "</item>";
    document += "</doc>";
    scratch::writeFile(path("doc.xml"), document);
    // A fixed time stamp makes the archive, and so the diagnostics, the same in every run.
    timespec const stamp[2] = {{1577836800, 0}, {1577836800, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path("doc.xml").c_str(), stamp, 0), 0);
    zip("", "good.zip", "doc.xml");
    std::string const good = scratch::readFile(path("good.zip"));

    scratch::writeFile(path("truncated.zip"), good.substr(0, good.size() / 2));
    // Flipped bits in the compressed data: the archive's directory is intact.
    std::string corrupt = good;
    for (std::size_t i = 200; i < 400; ++i)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x55);
    scratch::writeFile(path("corrupt.zip"), corrupt);
    ASSERT_EQ(::mkdir(path("dir").c_str(), 0755), 0);
    scratch::writeFile(path("dir/doc.xml"), document);
    zip("", "directory-first.zip", "dir/ dir/doc.xml");
    zip("-P secret", "encrypted.zip", "doc.xml");
    // The end-of-central-directory record alone.
    scratch::writeFile(path("empty.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    scratch::writeFile(path("cod.xml"), document);
    zipTwins("twins.zip", "doc.xml", "cod.xml");

    std::string const noDocument = "fatal no document in ZIP archive '";
    struct Row
    {
        char const* file;
        int result;
        bool openFailed; // all but a corrupt entry, whose bytes fail as they are read
        std::string diagnostic;
    };
    Row const rows[] = {
        {"truncated.zip", -1004, true,
         noDocument + path("truncated.zip") +
             "': libzip cannot open it: Not a zip archive (its central directory is missing: "
             "cut short?) @0"},
        {"corrupt.zip", -1004, false, "fatal unable to read data from file"},
        {"directory-first.zip", -1004, true,
         noDocument + path("directory-first.zip") +
             "': its first entry 'dir/' cannot be read: it is a directory @0"},
        {"encrypted.zip", -1004, true,
         noDocument + path("encrypted.zip") +
             "': its first entry 'doc.xml' cannot be read: No password provided @0"},
        {"empty.zip", -1004, true, noDocument + path("empty.zip") + "': it has no entries @0"},
        {"twins.zip", -1004, true,
         noDocument + path("twins.zip") +
             "': libzip cannot open it: File already exists (two of its entries have the same "
             "name) @0"},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.file);
        Outcome const outcome = readDocument(path(row.file), 1);
        EXPECT_EQ(outcome.result, row.result);
        EXPECT_EQ(outcome.openFailed, row.openFailed);
        ASSERT_EQ(outcome.diagnostics.size(), 1u);
        // The line of a read failure is a source line of the stream, not of
        // the document; only its presence is fixed.
        EXPECT_EQ(outcome.diagnostics[0].substr(0, row.diagnostic.size()), row.diagnostic);
    }
    Outcome const intact = readDocument(path("good.zip"), 1);
    EXPECT_EQ(intact.result, 0);
    EXPECT_EQ(intact.nodes.size(), 2000u);
}

TEST_F(HostileTest, UnreadablePathsFailWithADiagnostic)
{
    scratch::writeFile(path("empty.xml"), "");
    struct Row
    {
        std::string path;
        int result;
        std::string diagnostic;
    };
    Row const rows[] = {
        {path("missing.xml"), -1004, "fatal cannot open: No such file or directory @0"},
        {path("empty.xml"), 0, "fatal invalid document structure @1"},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.path);
        Outcome const outcome = readDocument(row.path);
        EXPECT_EQ(outcome.result, row.result);
        EXPECT_EQ(outcome.openFailed, row.result != 0);
        ASSERT_EQ(outcome.diagnostics.size(), 1u);
        EXPECT_EQ(outcome.diagnostics[0].substr(0, row.diagnostic.size()), row.diagnostic);
        EXPECT_TRUE(outcome.nodes.empty());
    }
}

TEST_F(HostileTest, FileWithoutReadPermissionFails)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    std::string const file = path("locked.xml");
    scratch::writeFile(file, "<r/>");
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    Outcome const outcome = readDocument(file);
    EXPECT_EQ(outcome.result, -1004);
    EXPECT_EQ(outcome.diagnostics, Diagnostics{"fatal cannot open: Permission denied @0"});
}

// A FIFO is read like a file once a writer is attached, which is what process
// substitution hands over. The writers here open the FIFO from another
// thread; opening blocks until the parse opens the other end.
TEST_F(HostileTest, FifoIsReadOnceAWriterIsThere)
{
    std::string const fifo = path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Row
    {
        std::string content;
        int nodes;
        Diagnostics diagnostics;
    };
    Row const rows[] = {
        {"<doc><a/><b>x</b></doc>", 2, {}},
        {"", 0, {"fatal invalid document structure @1"}},
    };
    for (Row const& row : rows)
    {
        std::thread writer(
            [&]
            {
                int const fd = ::open(fifo.c_str(), O_WRONLY);
                if (fd >= 0)
                {
                    ssize_t const written = ::write(fd, row.content.data(), row.content.size());
                    (void)written;
                    ::close(fd);
                }
            });
        Outcome const outcome = readDocument(fifo, 1);
        // Should the parse not have opened the FIFO, this lets the writer go.
        int const release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        writer.join();
        ::close(release);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.diagnostics, row.diagnostics);
        EXPECT_EQ(outcome.nodes.size(), static_cast<std::size_t>(row.nodes));
    }
}

class HostileCommandTest : public HostileTest
{
};

// A command that fails after its whole output was read is an error of its
// own, after whatever Xerces made of the output; what was complete before the
// failure is still handed over. A command that succeeds adds nothing.
TEST_F(HostileCommandTest, FailingCommandsAreReported)
{
    scratch::writeFile(path("good.xml"), "<doc><item>one</item></doc>");
    std::string const cat = "cat " + scratch::shellQuoted(path("good.xml")) + " " +
                            scratch::shellQuoted(path("missing.xml")) + " 2>/dev/null";
    std::string const noDocument = "fatal invalid document structure @1";
    struct Row
    {
        std::string command;
        std::vector<char const*> written;
        Diagnostics diagnostics;
    };
    Row const rows[] = {
        {"false", {}, {noDocument, "error command 'false' exited with status 1 @0"}},
        {"exit 3", {}, {noDocument, "error command 'exit 3' exited with status 3 @0"}},
        {"kill -9 $$", {}, {noDocument, "error command 'kill -9 $$' was killed by signal 9 @0"}},
        {cat, {"<item>one</item>\n"}, {"error command '" + cat + "' exited with status 1 @0"}},
        {"xmlnodes-no-such-command 2>/dev/null",
         {},
         {noDocument,
          "error command 'xmlnodes-no-such-command 2>/dev/null' exited with status 127 @0"}},
        {"printf '<doc><item>one</item><item>tw'; exit 3",
         {"<item>one</item>\n"},
         {"fatal input ended before all started tags were ended; last tag started is 'item' @1",
          "error command 'printf '<doc><item>one</item><item>tw'; exit 3' exited with status 3 "
          "@0"}},
        {"printf '\\000\\377\\376\\001garbage'",
         {},
         {"fatal invalid character: byte 0x00 at line 1, column 1 @1"}},
        {"printf '<doc><a/>\\001</doc>'", {"<a/>"}, {"fatal invalid character 0x1 @1"}},
        {"printf '<doc><a/></doc>'; true", {"<a/>"}, {}},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.command);
        Outcome const outcome = readDocument("|" + row.command, 1);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.errorCount, static_cast<int>(row.diagnostics.size()));
        EXPECT_EQ(outcome.diagnostics, row.diagnostics);
        std::vector<std::string> written;
        for (auto const& node : outcome.nodes)
            written.push_back(toXML(*node));
        EXPECT_EQ(written, std::vector<std::string>(row.written.begin(), row.written.end()));
    }
}

int g_Steps = 0;

bool stopAfterThousandSteps()
{
    return ++g_Steps >= 1000;
}

// The command writes forever; the stop callback ends the parse, and closing
// the pipe ends the command (its next write fails), so the reader returns.
TEST(HostileCommand, EndlessCommandIsStoppedByTheCallback)
{
    g_Steps = 0;
    Outcome const outcome =
        readDocument("|printf '<r>'; yes '<a/>'", 1, 0, &stopAfterThousandSteps);
    EXPECT_EQ(outcome.result, -1010);
    EXPECT_EQ(g_Steps, 1000);
    EXPECT_TRUE(outcome.diagnostics.empty());
    // One step per empty element, one per line end between them.
    EXPECT_EQ(outcome.nodes.size(), 500u);
}

// A command that ignores SIGPIPE (as every command of an application that
// ignores it does) keeps writing after the pipe is closed. The stream ends it
// after a grace period instead of waiting for ever; should that fail, a
// watchdog kills it by the process id it wrote first, so the test fails
// rather than hangs.
TEST_F(HostileCommandTest, EndlessCommandIgnoringSigpipeIsStopped)
{
    std::string const pidFile = path("pid");
    std::atomic<bool> returned{false};
    std::atomic<bool> killedByWatchdog{false};
    std::thread watchdog(
        [&]
        {
            for (int i = 0; i < 300 && !returned; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (returned)
                return;
            killedByWatchdog = true;
            long const pid = std::stol(scratch::readFile(pidFile));
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        });
    g_Steps = 0;
    Outcome const outcome = readDocument("|echo $$ > " + scratch::shellQuoted(pidFile) +
                                             "; trap '' PIPE; printf '<r>'; "
                                             "while :; do echo '<a/>'; done 2>/dev/null",
                                         1, 0, &stopAfterThousandSteps);
    returned = true;
    watchdog.join();
    EXPECT_FALSE(killedByWatchdog) << "closing the pipe waited for the endless command";
    EXPECT_EQ(outcome.result, -1010);
}

// The pipeline's subshell ignores SIGPIPE and, once cat is gone, loops for
// ever on failing writes while the shell waits for it. Stopping the parse
// must end the whole pipeline, not only the shell, and report nothing.
TEST_F(HostileCommandTest, StoppedPipelineLeavesNoProcess)
{
    std::string const pids = path("pids");
    g_Steps = 0;
    Outcome const outcome =
        readDocument("|echo $$ > " + scratch::shellQuoted(pids) +
                         "; trap '' PIPE; (sh -c 'echo $PPID' >> " + scratch::shellQuoted(pids) +
                         "; printf '<r>'; while :; do printf '<x/>'; done) 2>/dev/null | cat",
                     1, 0, &stopAfterThousandSteps);
    EXPECT_EQ(outcome.result, -1010);
    EXPECT_TRUE(outcome.diagnostics.empty());
    std::istringstream written(scratch::readFile(pids));
    pid_t shell = 0;
    pid_t subshell = 0;
    ASSERT_TRUE(written >> shell >> subshell) << written.str();
    EXPECT_FALSE(processes::isRunning(shell));
    bool const ended = processes::endsWithin(subshell, 5000);
    EXPECT_TRUE(ended) << "the subshell of the stopped pipeline still runs";
    if (!ended)
        ::kill(subshell, SIGKILL);
    EXPECT_EQ(processes::runningInGroup(shell), 0) << "the command's process group is not empty";
}

std::string g_PidFile;

// Stops once the command has written its process id and still runs: only a
// callback asked while the parse waits for the command can see that.
bool stopWhileTheCommandRuns()
{
    std::string const pid = scratch::readFile(g_PidFile);
    return !pid.empty() && processes::isRunning(static_cast<pid_t>(std::stol(pid)));
}

// A command that keeps its output back writes nothing that could end it: the
// callback is asked while the parse waits, and the stop ends the command.
TEST_F(HostileCommandTest, SilentCommandIsStoppedWhileTheParseWaits)
{
    g_PidFile = path("pid");
    for (char const* silence : {"", "printf '<r><a/>'; "})
    {
        SCOPED_TRACE(silence);
        scratch::writeFile(g_PidFile, "");
        Outcome const outcome =
            readDocument("|" + std::string(silence) + "echo $$ > " +
                             scratch::shellQuoted(g_PidFile) + "; exec sleep 5; echo '<r/>'",
                         1, 0, &stopWhileTheCommandRuns);
        EXPECT_EQ(outcome.result, -1010);
        EXPECT_TRUE(outcome.diagnostics.empty());
        std::string const pid = scratch::readFile(g_PidFile);
        ASSERT_FALSE(pid.empty());
        EXPECT_FALSE(processes::isRunning(static_cast<pid_t>(std::stol(pid))));
    }
}

// Signals that the application ignores or blocks stay its own: the command
// starts with every signal at its default disposition and none blocked.
TEST(HostileCommand, CommandStartsWithDefaultSignals)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction savedPipe;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &savedPipe), 0);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigset_t savedMask;
    ASSERT_EQ(::sigprocmask(SIG_BLOCK, &usr1, &savedMask), 0);
    Outcome const outcome =
        readDocument("|printf '<r>'; sed -n 's/^\\(Sig[BI][lg][kn]\\):.*\\([0-9a-f]\\{4\\}\\)$/"
                     "<i>\\1 \\2<\\/i>/p' /proc/self/status; printf '</r>'",
                     1);
    ::sigprocmask(SIG_SETMASK, &savedMask, nullptr);
    ::sigaction(SIGPIPE, &savedPipe, nullptr);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(outcome.diagnostics.empty());
    std::vector<std::string> written;
    for (auto const& node : outcome.nodes)
        written.push_back(toXML(*node));
    EXPECT_EQ(written, (std::vector<std::string>{"<i>SigBlk 0000</i>\n", "<i>SigIgn 0000</i>\n"}));
}

volatile std::sig_atomic_t g_Alarms = 0;

void countAlarm(int)
{
    g_Alarms = g_Alarms + 1;
}

// A timer whose handler is installed without SA_RESTART interrupts the reads
// that wait for the command; they are taken up again, and every record comes.
TEST_F(HostileCommandTest, InterruptedReadsLoseNothing)
{
    int const records = 200000;
    std::string document = "<r>";
    for (int i = 0; i < records; ++i)
        document += "<a/>";
    scratch::writeFile(path("big.xml"), document + "</r>");

    struct sigaction alarm = {};
    alarm.sa_handler = &countAlarm;
    alarm.sa_flags = 0;
    sigemptyset(&alarm.sa_mask);
    struct sigaction saved;
    ASSERT_EQ(::sigaction(SIGALRM, &alarm, &saved), 0);
    itimerval const often = {{0, 200}, {0, 200}};
    ASSERT_EQ(::setitimer(ITIMER_REAL, &often, nullptr), 0);
    g_Alarms = 0;
    // The command trickles its output, so that reads wait and signals find them waiting.
    Outcome const outcome = readDocument("|cat " + scratch::shellQuoted(path("big.xml")) +
                                             " | dd bs=4096 status=none iflag=fullblock",
                                         1);
    itimerval const off = {};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &saved, nullptr);

    EXPECT_GT(g_Alarms, 0);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(outcome.diagnostics.empty());
    EXPECT_EQ(outcome.nodes.size(), static_cast<std::size_t>(records));
}

// At each record, lists the descriptors that a command started then holds.
class DescriptorListingSink : public NodeSink
{
public:
    void onNode(Node* i_Node) override
    {
        delete i_Node;
        XmlPipeInputStream stream(String("ls -l /proc/$$/fd"));
        XMLByte buffer[4096];
        for (XMLSize_t count; (count = stream.readBytes(buffer, sizeof buffer)) > 0;)
            m_Listing.append(reinterpret_cast<char const*>(buffer), count);
    }
    void onWarning(String const&, int) override {}
    void onError(String const&, int) override {}
    void onFatalError(String const&, int) override {}

    std::string m_Listing;
};

// The document being read, a file or a ZIP archive, and an external entity it
// reads records from are not open in a command that the application starts
// meanwhile.
TEST_F(HostileCommandTest, OpenDocumentsAreNotInherited)
{
    scratch::writeFile(path("doc.xml"), "<r><a/></r>");
    zip("", "doc.zip", "doc.xml");
    scratch::writeFile(path("records.ent"), "<a/><a/>");
    scratch::writeFile(path("entity.xml"),
                       "<!DOCTYPE r [<!ENTITY e SYSTEM \"records.ent\">]><r>&e;</r>");
    for (std::string const name : {"doc.xml", "doc.zip", "entity.xml"})
    {
        SCOPED_TRACE(name);
        DescriptorListingSink sink;
        NodeReader reader(sink);
        EXPECT_EQ(reader.process(String(path(name).c_str()), 1), 0);
        EXPECT_NE(sink.m_Listing.find("pipe:"), std::string::npos) << sink.m_Listing;
        EXPECT_EQ(sink.m_Listing.find(m_Dir), std::string::npos) << sink.m_Listing;
    }
}

// Documents in other encodings, and broken ones: the bytes are given exactly.
struct EncodingCase
{
    char const* name;
    std::string bytes;
    Diagnostics diagnostics;
    char const* written; // toXML of the root in UTF-8, or "" when there is none
};

class EncodingTest : public HostileTest, public ::testing::WithParamInterface<EncodingCase>
{
};

std::string utf16(std::u16string const& i_Text, bool i_BigEndian)
{
    std::string bytes;
    for (char16_t unit : i_Text)
    {
        char const high = static_cast<char>(unit >> 8);
        char const low = static_cast<char>(unit & 0xFF);
        bytes += i_BigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

std::u16string const declaredUtf16 =
    u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r a=\"\u00e9\">\u20ac\U0001F600</r>";
std::u16string const undeclaredUtf16 = u"<r a=\"\u00e9\">\u20ac</r>";
char const* const writtenUtf16 = "<r a=\"\xC3\xA9\">\xE2\x82\xAC\xF0\x9F\x98\x80</r>\n";
char const* const writtenUndeclared = "<r a=\"\xC3\xA9\">\xE2\x82\xAC</r>\n";

// Clean documents must also read back from what toXML writes.
TEST_P(EncodingTest, EndsCleanlyOrWithADiagnostic)
{
    EncodingCase const& c = GetParam();
    scratch::writeFile(path("doc.xml"), c.bytes);
    expectEnded(readDocument(path("doc.xml")), c.diagnostics, c.written);
    if (*c.written == 0)
        return;
    std::string const written = c.written;
    scratch::writeFile(path("written.xml"), written);
    Outcome const again = readDocument(path("written.xml"));
    EXPECT_EQ(again.result, 0);
    EXPECT_TRUE(again.diagnostics.empty());
    ASSERT_EQ(again.nodes.size(), 1u);
    EXPECT_EQ(toXML(*again.nodes.front()), written);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, EncodingTest,
    ::testing::Values(
        EncodingCase{"Utf16LeWithBom", "\xFF\xFE" + utf16(declaredUtf16, false), {}, writtenUtf16},
        EncodingCase{"Utf16BeWithBom", "\xFE\xFF" + utf16(declaredUtf16, true), {}, writtenUtf16},
        EncodingCase{"Utf16LeDeclaredWithoutBom", utf16(declaredUtf16, false), {}, writtenUtf16},
        EncodingCase{"Utf16BeDeclaredWithoutBom", utf16(declaredUtf16, true), {}, writtenUtf16},
        EncodingCase{"Utf16LeWithBomUndeclared",
                     "\xFF\xFE" + utf16(undeclaredUtf16, false),
                     {},
                     writtenUndeclared},
        // Neither mark nor declaration: the bytes are taken as UTF-8, and the
        // zero byte after '<' ends them, no XML character.
        EncodingCase{"Utf16LeWithoutBomUndeclared",
                     utf16(undeclaredUtf16, false),
                     {"fatal invalid character: byte 0x00 at line 1, column 2 @1"},
                     ""},
        // The declaration wins over what the bytes look like.
        EncodingCase{"Utf8DeclaredLatin1",
                     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xC3\xA9</r>",
                     {},
                     "<r>caf\xC3\x83\xC2\xA9</r>\n"},
        EncodingCase{"Latin1DeclaredUtf8",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>caf\xE9</r>",
                     {"fatal invalid UTF-8: byte 0xE9 at line 1, column 45 @1"},
                     ""},
        EncodingCase{"Utf16DeclaredOnAsciiBytes",
                     "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>x</r>",
                     {"warning encoding 'UTF-16' from XML declaration or manually set "
                      "contradicts the auto-sensed encoding; ignoring @1"},
                     "<r>x</r>\n"},
        EncodingCase{"UnknownEncoding",
                     "<?xml version=\"1.0\" encoding=\"x-no-such\"?><r>x</r>",
                     {"fatal unable to create converter for 'X-NO-SUCH' encoding @1"},
                     ""},
        EncodingCase{"NulByte",
                     std::string("<r>a\0b</r>", 10),
                     {"fatal invalid character: byte 0x00 at line 1, column 5 @1"},
                     ""},
        // Xerces alone would take it for the end and drop what follows.
        EncodingCase{"NulByteAfterTheRoot",
                     std::string("<r>a</r>\0<r/>", 13),
                     {"fatal invalid character: byte 0x00 at line 1, column 9 @1"},
                     "<r>a</r>\n"},
        EncodingCase{"SurrogateInUtf8",
                     "<r>a\xED\xA0\x80"
                     "b</r>",
                     {"fatal invalid UTF-8: byte 0xED at line 1, column 5 @1"},
                     ""},
        EncodingCase{"SurrogateReference",
                     "<r>a&#xD800;b</r>",
                     {"fatal invalid character reference @1"},
                     ""},
        EncodingCase{"LoneLeadingSurrogateInUtf16Text",
                     "\xFF\xFE" + utf16(u"<r>a", false) + std::string("\x00\xD8", 2) +
                         utf16(u"b</r>", false),
                     {"fatal leading surrogate character is not followed by a legal second "
                      "character @1"},
                     ""},
        EncodingCase{"LoneTrailingSurrogateInUtf16Text",
                     "\xFF\xFE" + utf16(u"<r>a", false) + std::string("\x00\xDC", 2) +
                         utf16(u"b</r>", false),
                     {"fatal unexpected trailing surrogate character @1"},
                     ""}),
    [](::testing::TestParamInfo<EncodingCase> const& i_Info) { return i_Info.param.name; });

} // namespace
