// The xmlnodes tool on several documents parsed at once: the output, the
// diagnostics and the exit status are those of one document after another.
#include "ScratchFiles.h"
#include "ToolFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

using scratch::readFile;
using scratch::shellQuoted;
using tooltest::ENDLESS;
using tooltest::LIST;
using tooltest::LIST_AT_DEPTH_1;
using tooltest::records;
using tooltest::ToolRun;
using tooltest::ToolTest;

// A document of each kind, a broken one among them, and one whose output is
// too large to be held in memory; some named twice, so that there are more
// documents than threads.
class SeveralDocumentsTest : public ToolTest
{
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        std::string const large = write("large.xml", records(3000));
        write("list.xml", LIST);
        zip("", "list.zip", "list.xml");
        write("small.xml", records(40));
        ASSERT_EQ(0, std::system(("gzip -c " + shellQuoted(path("small.xml")) + " >" +
                                  shellQuoted(path("small.xml.gz")))
                                     .c_str()));
        std::string const broken = write("broken.xml", "<r>\n<a>x</a>\n<a>y<b>\n</r>\n");
        m_Paths = {large,
                   path("list.zip"),
                   "|gzip -dc " + shellQuoted(path("small.xml.gz")),
                   broken,
                   path("small.xml"),
                   large,
                   path("list.zip"),
                   path("small.xml")};
        for (std::string const& document : m_Paths)
            m_Arguments += " " + shellQuoted(document);
    }

    std::vector<std::string> m_Paths;
    std::string m_Arguments; // every path, quoted
};

struct JobsCase
{
    char const* m_Options;
    bool m_Concatenated; // the output is that of one run per document, joined
};

TEST_F(SeveralDocumentsTest, ManyJobsWriteExactlyWhatOneJobWrites)
{
    JobsCase const cases[] = {
        {"--depth 1", true},          {"--depth 0", true},
        {"--depth 1 --max 2", true},  {"--depth 1 --wrap all", false},
        {"--count --depth 1", false},
    };
    for (JobsCase const& row : cases)
    {
        std::string const options = row.m_Options;
        ToolRun one = run(options + " --jobs 1" + m_Arguments);
        EXPECT_EQ(1, one.m_Status) << options;
        EXPECT_EQ(std::string::npos, one.m_Err.find("xmlnodes:")) << one.m_Err;
        if (row.m_Concatenated)
        {
            std::string out;
            std::string err;
            for (std::string const& document : m_Paths)
            {
                ToolRun alone = run(options + " " + shellQuoted(document));
                out += alone.m_Out;
                err += alone.m_Err;
            }
            EXPECT_EQ(out, one.m_Out) << options;
            EXPECT_EQ(err, one.m_Err) << options;
        }
        for (char const* jobs : {"-j 2", "--jobs=4", "-j8"})
        {
            ToolRun many = run(options + " " + jobs + m_Arguments);
            EXPECT_EQ(one.m_Status, many.m_Status) << options << " " << jobs;
            EXPECT_TRUE(one.m_Out == many.m_Out) << options << " " << jobs;
            EXPECT_EQ(one.m_Err, many.m_Err) << options << " " << jobs;
        }
    }
}

TEST_F(SeveralDocumentsTest, CountsEachDocumentAndTheTotal)
{
    std::string const list = shellQuoted(path("list.xml"));
    std::string const broken = path("broken.xml");
    ToolRun counted =
        run("--count --depth 1 -j 3 " + list + " " + shellQuoted(broken) + " " + list);
    EXPECT_EQ(1, counted.m_Status);
    EXPECT_EQ(path("list.xml") + ": subtrees: 3, elements: 4, text nodes: 3\n" + broken +
                  ": subtrees: 1, elements: 1, text nodes: 1\n" + path("list.xml") +
                  ": subtrees: 3, elements: 4, text nodes: 3\n"
                  "subtrees: 7\nelements: 9\ntext nodes: 7\n",
              counted.m_Out);
    EXPECT_EQ(broken + ":4: fatal error: expected end of tag 'b'\n", counted.m_Err);

    // The worst status wins: a document that cannot be opened is a failure.
    ToolRun missing = run("--count --depth 1 -j 2 " + list + " " +
                          shellQuoted(path("missing.xml")) + " " + shellQuoted(broken));
    EXPECT_EQ(3, missing.m_Status);
    EXPECT_EQ(path("missing.xml") + ": fatal error: cannot open: No such file or directory\n" +
                  broken + ":4: fatal error: expected end of tag 'b'\n",
              missing.m_Err);
}

TEST_F(SeveralDocumentsTest, AFailedWriteStopsEveryParse)
{
    ToolRun full = run("--depth 1 -j 4 --output /dev/full " + ENDLESS + " " + ENDLESS + " " +
                       ENDLESS + " " + ENDLESS + m_Arguments);
    EXPECT_EQ(3, full.m_Status);
    EXPECT_EQ("xmlnodes: cannot write to '/dev/full': No space left on device\n", full.m_Err);

    // The first document never ends, so the second is held; its output does
    // not fit in memory and finds no directory for its temporary file.
    ToolRun noDirectory = run("--depth 1 -j 2 " + ENDLESS + " " + shellQuoted(path("large.xml")),
                              "/dev/null", "TMPDIR=" + shellQuoted(path("no-such-dir")));
    EXPECT_EQ(3, noDirectory.m_Status);
    EXPECT_EQ("xmlnodes: cannot hold output in a temporary file in '" + path("no-such-dir") +
                  "': No such file or directory\n",
              noDirectory.m_Err);
}

TEST_F(SeveralDocumentsTest, HeldOutputLeavesNoFileAndIsNotInherited)
{
    ::mkdir(path("tmp").c_str(), 0755);
    // The first document takes a second; meanwhile the large one is held in a
    // temporary file and the command of the third starts and lists what it
    // can see: its open files and the temporary directory.
    std::string const slow = "|sleep 1; cat " + shellQuoted(path("list.xml"));
    std::string const look = "|readlink /proc/$$/fd/* >&2; ls -A " + shellQuoted(path("tmp")) +
                             " >&2; cat " + shellQuoted(path("list.xml"));
    ToolRun result = run("--depth 1 -j 2 " + shellQuoted(slow) + " " +
                             shellQuoted(path("large.xml")) + " " + shellQuoted(look),
                         "/dev/null", "TMPDIR=" + shellQuoted(path("tmp")));
    EXPECT_EQ(0, result.m_Status);
    EXPECT_EQ(std::string::npos, result.m_Err.find("xmlnodes-")) << result.m_Err;
    EXPECT_NE(std::string::npos, result.m_Err.find(path("stderr"))) << result.m_Err;
    ToolRun large = run("--depth 1 " + shellQuoted(path("large.xml")));
    EXPECT_TRUE(LIST_AT_DEPTH_1 + large.m_Out + LIST_AT_DEPTH_1 == result.m_Out);
    ASSERT_EQ(
        0,
        std::system(
            ("ls -A " + shellQuoted(path("tmp")) + " >" + shellQuoted(path("listing"))).c_str()));
    EXPECT_EQ("", readFile(path("listing")));
}

// The first document ends only once the second has started, so the second is
// held; it then writes until the reader of the tool's output has seen 100 kB
// of it, or gives up after 30 MB. Held until its end, it would give up.
TEST_F(SeveralDocumentsTest, AHeldDocumentStreamsOnceItsTurnComes)
{
    std::string const started = shellQuoted(path("started"));
    std::string const seen = shellQuoted(path("seen"));
    std::string const first =
        "|until [ -e " + started + " ]; do sleep 0.01; done; cat " + shellQuoted(path("list.xml"));
    std::string const second =
        "|touch " + started + "; echo '<r>'; a='<a>" + std::string(90, 'x') +
        "</a>'; a=\"$a$a$a$a$a$a$a$a$a$a\"; a=\"$a$a$a$a$a$a$a$a$a$a\"; i=0; "
        "while [ ! -e " +
        seen +
        " ] && [ $i -lt 3000 ]; do echo \"$a\"; i=$((i+1)); "
        "sleep 0.01; done; [ -e " +
        seen + " ] || touch " + shellQuoted(path("gave-up")) + "; echo '</r>'";
    std::string const command =
        shellQuoted(XMLNODES_TOOL) + " --depth 1 -j 2 " + shellQuoted(first) + " " +
        shellQuoted(second) + " 2>" + shellQuoted(path("stderr")) + " | { head -c 100000 >" +
        shellQuoted(path("got")) + "; touch " + seen + "; cat >/dev/null; }";
    ASSERT_EQ(0, std::system(command.c_str()));
    EXPECT_EQ("", readFile(path("stderr")));
    EXPECT_NE(0, ::access(path("gave-up").c_str(), F_OK)) << "the second document was held";
    std::string const got = readFile(path("got"));
    ASSERT_EQ(100000u, got.size());
    EXPECT_EQ(LIST_AT_DEPTH_1, got.substr(0, std::string(LIST_AT_DEPTH_1).size()));
}

} // namespace
