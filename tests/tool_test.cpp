// The xmlnodes command-line tool, run as a program: options, output, exit
// statuses and the form of its diagnostics.
#include "HostileSupport.h"
#include "Processes.h"
#include "RealDocuments.h"
#include "RecordingNodeSink.h"
#include "Sanitized.h"
#include "ScratchFiles.h"
#include "TestHttpServer.h"
#include "ToolFixture.h"

#include "NodeReader.h"
#include "RecordReader.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using scratch::readFile;
using scratch::shellQuoted;
using scratch::writeFile;
using tooltest::ENDLESS;
using tooltest::LIST;
using tooltest::LIST_AT_DEPTH_1;
using tooltest::records;
using tooltest::ToolRun;
using tooltest::ToolTest;

// One command line the tool must refuse before it reads anything, paired with the part of the
// diagnostic that differs from case to case.
struct UsageCase
{
    // Shell text, not a list of words. A value with characters special to the shell brings its own
    // quotes, so --wrap '<x>' hands the tool the name <x>, and the quotes in the expected message
    // are the tool's.
    char const* m_Arguments;
    // Just the middle of the diagnostic. The loop puts "xmlnodes: " before it and the hint with
    // the newline after it, so neither belongs in a row.
    char const* m_Message;
};

TEST_F(ToolTest, UsageErrorsExitWithTwoAndAOneLineHint)
{
    // The numeric rows sit just outside the ranges: --jobs refuses 0 and 1025, while --threads
    // refuses -1 and 1025 because 0 is a value it takes. A short option is reported under its long
    // name, so "-j 1025" complains about --jobs. This test writes no a.xml, so status 2 instead of
    // 3 also shows that the options are checked before the document is opened.
    UsageCase const cases[] = {
        {"", "no document path given"},
        {"--jobs 0 a.xml", "--jobs needs a whole number from 1 to 1024, not '0'"},
        {"-j 1025 a.xml", "--jobs needs a whole number from 1 to 1024, not '1025'"},
        {"-j2x a.xml", "--jobs needs a whole number from 1 to 1024, not '2x'"},
        {"a.xml -j", "option '--jobs' needs a value N"},
        {"--threads -1 a.xml", "--threads needs a whole number from 0 to 1024, not '-1'"},
        {"-t1025 a.xml", "--threads needs a whole number from 0 to 1024, not '1025'"},
        {"a.xml -t", "option '--threads' needs a value N"},
        {"--frobnicate a.xml", "unknown option '--frobnicate'"},
        {"-d 1 a.xml", "unknown option '-d'"},
        {"--depth", "option '--depth' needs a value N"},
        {"--depth -1 a.xml", "--depth needs a whole number of 0 or more, not '-1'"},
        {"--depth=1x a.xml", "--depth needs a whole number of 0 or more, not '1x'"},
        {"--depth 99999999999 a.xml",
         "--depth needs a whole number of 0 or more, not '99999999999'"},
        {"--max abc a.xml", "--max needs a whole number of 0 or more, not 'abc'"},
        {"--validate=sometimes a.xml", "--validate needs never, always or auto, not 'sometimes'"},
        {"--count=yes a.xml", "option '--count' takes no value"},
        {"--wrap 1a a.xml", "--wrap needs an element name, not '1a'"},
        {"--wrap '<x>' a.xml", "--wrap needs an element name, not '<x>'"},
        {"--wrap w:doc a.xml",
         "--wrap needs a name without a prefix, which nothing declares, not 'w:doc'"},
        {"--output= a.xml", "--output needs a file name"},
        {"--pieces 0 a.xml", "--pieces needs a whole number of 1 or more, not '0'"},
        {"--piece 1 a.xml", "--piece needs --pieces and one document file"},
        {"--pieces 9 --piece 1 a.xml b.xml", "--piece needs --pieces and one document file"},
        {"--external maybe a.xml", "--external needs all, local, dtd or none, not 'maybe'"},
        {"--max-expansions -1 a.xml",
         "--max-expansions needs a whole number of 0 or more, not '-1'"},
        {"--max-depth x a.xml", "--max-depth needs a whole number of 0 or more, not 'x'"},
        {"--max-entity-depth -2 a.xml",
         "--max-entity-depth needs a whole number of 0 or more, not '-2'"},
        {"--max-entity-text 1e6 a.xml",
         "--max-entity-text needs a whole number of 0 or more, not '1e6'"},
        {"--max-fetch 1k a.xml", "--max-fetch needs a whole number of 0 or more, not '1k'"},
        {"--catalog= a.xml", "--catalog needs a file name"},
        {"--trusted=yes a.xml", "option '--trusted' takes no value"},
        {"--layout=flat a.xml", "--layout needs indent, pretty or none, not 'flat'"},
        {"--space all a.xml", "--space needs drop, preserve or keep, not 'all'"},
    };
    for (UsageCase const& row : cases)
    {
        ToolRun result = run(row.m_Arguments);
        EXPECT_EQ(2, result.m_Status) << row.m_Arguments;
        EXPECT_EQ("", result.m_Out) << row.m_Arguments;
        // The comparison covers the whole of standard error, so a second line or a missing newline
        // fails too. The row "--depth" expects "xmlnodes: option '--depth' needs a value N (try
        // 'xmlnodes --help')" and a newline.
        EXPECT_EQ(std::string("xmlnodes: ") + row.m_Message + " (try 'xmlnodes --help')\n",
                  result.m_Err);
    }
}

// Ties the help text to the list below in both number and order: an option added to the tool,
// renamed or moved in the help needs the same change here.
TEST_F(ToolTest, HelpHasOneLinePerOptionAndVersionIsTheProjectVersion)
{
    ToolRun help = run("--help");
    EXPECT_EQ(0, help.m_Status);
    EXPECT_EQ("", help.m_Err);
    // An option without a value ends in a blank here. The check compares the start of a help line,
    // so without that blank "--schema " would also accept the line of --schema-location or
    // --schema-full-checking.
    char const* const options[] = {"--depth N",
                                   "--wrap NAME",
                                   "--validate never|always|auto",
                                   "--namespaces ",
                                   "--schema ",
                                   "--schema-full-checking ",
                                   "--schema-location 'NS URI ...'",
                                   "--no-namespace-schema-location URI",
                                   "--space drop|preserve|keep",
                                   "--layout indent|pretty|none",
                                   "--entry NAME",
                                   "--max N",
                                   "--jobs N",
                                   "--threads N",
                                   "--count ",
                                   "--pieces BYTES",
                                   "--piece K",
                                   "--output FILE",
                                   "--progress ",
                                   "--quiet ",
                                   "--external all|local|dtd|none",
                                   "--max-expansions N",
                                   "--max-depth N",
                                   "--max-entity-depth N",
                                   "--max-entity-text N",
                                   "--max-fetch BYTES",
                                   "--catalog FILE",
                                   "--trusted ",
                                   "--help ",
                                   "--version "};
    std::istringstream lines(help.m_Out);
    std::vector<std::string> optionLines;
    for (std::string line; std::getline(lines, line);)
    {
        EXPECT_LE(line.size(), 80u) << line;
        // Two blanks and two dashes mark the line that introduces an option. Continuation lines
        // and headings of another form are measured for width above but do not count as options.
        if (line.compare(0, 4, "  --") == 0)
            optionLines.push_back(line);
    }
    // An ASSERT rather than an EXPECT, because the next loop runs over the lines found and uses
    // the same index for the array. With one line too many it would read past the end of the
    // options.
    ASSERT_EQ(std::size(options), optionLines.size());
    for (std::size_t i = 0; i < optionLines.size(); ++i)
        EXPECT_EQ(0u, optionLines[i].find(std::string("  ") + options[i])) << optionLines[i];

    ToolRun version = run("--version");
    EXPECT_EQ(0, version.m_Status);
    // XMLNODES_VERSION has to be a string literal, since the compiler joins it with the two
    // literals beside it. It comes from outside this source, so the expected text follows the
    // version the test was built with.
    EXPECT_EQ("xmlnodes " XMLNODES_VERSION "\n", version.m_Out);

    // Text that could not be written is a failure like any other output.
    for (char const* option : {"--help", "--version"})
    {
        // The command is put together by hand because standard output must go to /dev/full, a
        // device on which writes fail with "No space left on device". Standard error goes to a
        // scratch file to be read back.
        std::string const command = shellQuoted(XMLNODES_TOOL) + " " + option + " >/dev/full 2>" +
                                    shellQuoted(path("stderr"));
        // std::system returns a wait status, not an exit status. WEXITSTATUS has a meaning only
        // after WIFEXITED held, hence the ASSERT between the two.
        int const status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << option;
        EXPECT_EQ(3, WEXITSTATUS(status)) << option;
        EXPECT_EQ("xmlnodes: cannot write to standard output: No space left on device\n",
                  readFile(path("stderr")))
            << option;
    }
}

// Runs one small document through the default output, both layouts and --output. LIST_AT_DEPTH_1
// is the shared expectation that the tests of other input forms compare with as well.
TEST_F(ToolTest, WritesEachSubtreeOnItsOwnLines)
{
    std::string document = write("list.xml", LIST);
    ToolRun depth1 = run("--depth 1 " + shellQuoted(document));
    EXPECT_EQ(0, depth1.m_Status);
    EXPECT_EQ("", depth1.m_Err);
    EXPECT_EQ(LIST_AT_DEPTH_1, depth1.m_Out);

    // By default the mixed content of the first record is written as it
    // stands; toXML's own layout, asked for, adds its indentation inside it.
    struct LayoutCase
    {
        // Ends in a blank unless it is empty, because the quoted path is appended to it directly.
        char const* m_Options;
        char const* m_Out;
    };
    // At depth 0 the root itself is the subtree, so both expectations start with the list element.
    // Characters beyond ASCII are expected as their UTF-8 bytes, not as character references.
    LayoutCase const layouts[] = {
        {"", "<list kind=\"demo\">\n"
             " <item n=\"1\">one &amp; <b>bold</b></item>\n"
             " <item n=\"2\"/>\n"
             " <item n=\"3\">drei \xc2\xb7 \xd1\x82\xd1\x80\xd0\xb8</item>\n"
             "</list>\n"},
        {"--layout indent ",
         "<list kind=\"demo\">\n"
         " <item n=\"1\">one &amp;   <b>bold</b>\n"
         "</item>\n"
         " <item n=\"2\"/> <item n=\"3\">drei \xc2\xb7 \xd1\x82\xd1\x80\xd0\xb8</item>\n"
         "</list>\n"},
    };
    for (LayoutCase const& row : layouts)
    {
        ToolRun whole = run(row.m_Options + shellQuoted(document));
        EXPECT_EQ(0, whole.m_Status) << row.m_Options;
        EXPECT_EQ(row.m_Out, whole.m_Out) << row.m_Options;
    }

    // Writes the depth as --depth=1 where the other runs use a separate word, so both spellings
    // are covered. With --output nothing may reach standard output.
    ToolRun toFile =
        run("--depth=1 --output " + shellQuoted(path("out.xml")) + " " + shellQuoted(document));
    EXPECT_EQ(0, toFile.m_Status);
    EXPECT_EQ("", toFile.m_Out);
    EXPECT_EQ(LIST_AT_DEPTH_1, readFile(path("out.xml")));
}

TEST_F(ToolTest, ReadsFilesZipArchivesAndCommandOutputAlike)
{
    std::string document = write("list.xml", LIST);
    zip("", "list.zip", "list.xml");
    ASSERT_EQ(0, std::system(
                     ("gzip -c " + shellQuoted(document) + " >" + shellQuoted(path("list.xml.gz")))
                         .c_str()));
    // A document argument that begins with '|' is a command whose output is the document. Two
    // shells see such a form: the inner path is quoted for the command's shell, and the loop
    // quotes the whole form again for the shell that starts the tool.
    std::string const forms[] = {document, path("list.zip"),
                                 "|gzip -dc " + shellQuoted(path("list.xml.gz"))};
    for (std::string const& form : forms)
    {
        ToolRun result = run("--depth 1 " + shellQuoted(form));
        EXPECT_EQ(0, result.m_Status) << form;
        EXPECT_EQ("", result.m_Err) << form;
        EXPECT_EQ(LIST_AT_DEPTH_1, result.m_Out) << form;
    }
}

// Compressed files are told by their first bytes, also on standard input.
TEST_F(ToolTest, ReadsCompressedFilesAndStandardInputLikeThePlainDocument)
{
    std::string const document = write("list.xml", LIST);
    // The last entry carries an option of its own, so the string is placed in the command as it
    // stands and must not be quoted as one word.
    for (char const* tool : {"gzip", "bzip2", "xz", "zstd -q"})
    {
        // The name ends in .packed for each of the four tools and so says nothing about the
        // format; what is left to tell it by is the content. The file is overwritten on each pass.
        std::string const packed = path("list.packed");
        ASSERT_EQ(0, std::system((std::string(tool) + " -c " + shellQuoted(document) + " >" +
                                  shellQuoted(packed))
                                     .c_str()));
        // The second argument of run() is the file given to the tool as standard input, which the
        // document "-" reads. Both runs are over before the first check, and the list keeps their
        // results alive through the loop.
        for (ToolRun const& result :
             {run("--depth 1 " + shellQuoted(packed)), run("--depth 1 -", packed)})
        {
            EXPECT_EQ(0, result.m_Status) << tool;
            EXPECT_EQ("", result.m_Err) << tool;
            EXPECT_EQ(LIST_AT_DEPTH_1, result.m_Out) << tool;
        }
    }
}

// The records before a byte that is no UTF-8, or before the fault of a
// compressed stream, are written; the fault is a document error.
TEST_F(ToolTest, WritesTheRecordsBeforeABadByteOrACorruptStream)
{
    std::string const head = "<list>\n <item n=\"1\"/>\n <item n=\"2\"/>\n";
    std::string const latin1 =
        write("latin1.xml", head + " <item n=\"3\">caf\xE9</item>\n</list>\n");
    // The two finished records must come out although the document fails. Status 1 stands for a
    // fault in the document, as opposed to 2 for the command line and 3 for files that cannot be
    // opened or written.
    ToolRun bad = run("--depth 1 " + shellQuoted(latin1));
    EXPECT_EQ(1, bad.m_Status);
    EXPECT_EQ("<item n=\"1\"/>\n<item n=\"2\"/>\n", bad.m_Out);
    // In the fourth line the blank, the start tag and "caf" take columns 1 to 16, so the byte is
    // at 17. In UTF-8 0xE9 starts a sequence of three bytes, but a '<' follows it.
    EXPECT_EQ(latin1 + ":4: fatal error: invalid UTF-8: byte 0xE9 at line 4, column 17\n",
              bad.m_Err);

    // A second gzip member whose method byte is none that gzip knows.
    write("head.xml", head);
    // A gzip file may hold several members one after another. The first is the complete head, so
    // decompression yields its three lines before it meets the four appended bytes and fails on
    // them.
    std::string const spoilt = path("spoilt.xml.gz");
    ASSERT_EQ(0,
              std::system(("gzip -c " + shellQuoted(path("head.xml")) + " >" + shellQuoted(spoilt) +
                           " && printf '\\037\\213\\011\\000' >>" + shellQuoted(spoilt))
                              .c_str()));
    // The document is read from standard input here, which is why the diagnostic says <stdin>
    // instead of the path of the file.
    ToolRun corrupt = run("--depth 1 -", spoilt);
    EXPECT_EQ(1, corrupt.m_Status);
    EXPECT_EQ("<item n=\"1\"/>\n<item n=\"2\"/>\n", corrupt.m_Out);
    EXPECT_EQ("<stdin>:4: fatal error: corrupt gzip stream: unknown compression method\n",
              corrupt.m_Err);
}

// By default the blank run of a word-processing document is kept, as its
// xml:space="preserve" asks, and a paragraph of mixed content is written as
// it stands; read back the same way, the output is the same bytes again.
TEST_F(ToolTest, OfficeDocumentsReadBackUnchangedByDefault)
{
    makeOfficeArchives();
    std::string const w =
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
    // The start tag expected for the section properties once they are cut out of the document: the
    // prefix of the element comes first, then the one that only its child's attribute r:id uses.
    // Without that second declaration the subtree could not be read with namespaces.
    std::string const sectPr =
        "<w:sectPr " + w +
        " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
    struct OfficeCase
    {
        char const* m_Archive;
        char const* m_Options;
        std::string m_Out;
    };
    // In the default layout elements are indented, yet the run holding one blank keeps it
    // untouched. With --layout none the subtrees have no white space added inside, just the
    // newline that ends each. The paragraph of the third row mixes text and elements and stays on
    // one line.
    OfficeCase const cases[] = {
        {"report.docx", "--entry word/document.xml --depth 2",
         "<w:p " + w +
             ">\n <w:r>\n  <w:t>Hello</w:t>\n </w:r>\n <w:r>\n  <w:t xml:space=\"preserve\"> "
             "</w:t>\n"
             " </w:r>\n <w:r>\n  <w:t>world</w:t>\n </w:r>\n</w:p>\n" +
             sectPr + "\n <w:pgSz w:w=\"11906\" r:id=\"rId1\"/>\n</w:sectPr>\n"},
        {"report.docx", "--entry word/document.xml --depth 2 --layout none",
         "<w:p " + w +
             "><w:r><w:t>Hello</w:t></w:r><w:r><w:t xml:space=\"preserve\"> </w:t></w:r><w:r>"
             "<w:t>world</w:t></w:r></w:p>\n" +
             sectPr + "<w:pgSz w:w=\"11906\" r:id=\"rId1\"/></w:sectPr>\n"},
        {"report.odt", "--entry content.xml --depth 3",
         "<text:p xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "text:style-name=\"P1\">Line 1 <text:span>with span</text:span> tail</text:p>\n"},
    };
    for (OfficeCase const& row : cases)
    {
        ToolRun const first =
            run(std::string(row.m_Options) + " " + shellQuoted(path(row.m_Archive)));
        EXPECT_EQ(0, first.m_Status) << row.m_Options;
        EXPECT_EQ("", first.m_Err) << row.m_Options;
        EXPECT_EQ(row.m_Out, first.m_Out) << row.m_Options;

        // The subtrees declare their own namespaces, so an element without
        // one holds them all as one document.
        std::string const layout =
            std::string(row.m_Options).find("none") != std::string::npos ? "--layout none " : "";
        // The added root moves the subtrees to depth 1 whatever depth they had before, so the
        // second run uses --depth 1 for the three rows alike.
        std::string const copy = write("copy.xml", "<t>" + first.m_Out + "</t>");
        // The layout of the first run has to be given again, or the second output would differ by
        // its indentation alone. The other options belong to the archive and do not apply to the
        // copy.
        ToolRun const again = run(layout + "--depth 1 " + shellQuoted(copy));
        EXPECT_EQ(0, again.m_Status) << row.m_Options;
        EXPECT_EQ(first.m_Out, again.m_Out) << row.m_Options;
    }
}

// An input that cannot be opened as a document, with the cause the tool must name. Two tests share
// it: the one for entries missing from an archive and the one for files that cannot be read.
struct OpenCase
{
    // A file name inside the scratch directory; the tests turn it into a full path.
    char const* m_Name;
    // "PATH" in it stands for the full path of the input, which is not known until the test runs.
    char const* m_Cause; // after "PATH: fatal error: "
};

// Covers --entry with a good name, the hint printed when it is needed but was not given, and the
// error for a name the archive does not hold.
TEST_F(ToolTest, EntryNamesThePartOfAnOfficeArchiveToRead)
{
    makeOfficeArchives();
    std::string const docx = path("report.docx");
    ToolRun body = run("--entry word/document.xml --depth 2 " + shellQuoted(docx));
    EXPECT_EQ(0, body.m_Status);
    EXPECT_EQ("", body.m_Err);
    // Looks at the start of the output alone, which is enough to tell which entry was read; the
    // exact bytes are compared in OfficeDocumentsReadBackUnchangedByDefault.
    EXPECT_EQ(0u, body.m_Out.find("<w:p")) << body.m_Out;

    ToolRun content = run("--entry=content.xml --depth 3 " + shellQuoted(path("report.odt")));
    EXPECT_EQ(0, content.m_Status);
    EXPECT_EQ("", content.m_Err);
    EXPECT_EQ(0u, content.m_Out.find("<text:p")) << content.m_Out;

    // The first entry of an office text document is no XML at all; the
    // entries to name instead follow its fatal error. A document that reads
    // well, or a broken one that is no archive, gets no such line.
    std::string const odt = path("report.odt");
    ToolRun first = run(shellQuoted(odt));
    EXPECT_EQ(1, first.m_Status);
    EXPECT_EQ(odt + ":1: fatal error: invalid document structure\nxmlnodes: " + odt +
                  ": the fatal error is in the archive's first entry 'mimetype'; --entry NAME "
                  "reads another: 'content.xml', 'META-INF/manifest.xml'\n",
              first.m_Err);
    // The first entry of this archive is '[Content_Types].xml', as the list further down shows. It
    // parses, so nothing at all may appear on standard error.
    EXPECT_EQ("", run(shellQuoted(docx)).m_Err);
    write("broken.xml", "<a>");
    EXPECT_EQ(std::string::npos, run(shellQuoted(path("broken.xml"))).m_Err.find("first entry"));

    // Ten entries exceed what the message spells out: it names part0.xml to part7.xml, eight of
    // them, and ends with "and 2 more".
    for (int i = 0; i < 10; ++i)
        write("part" + std::to_string(i) + ".xml", "<p/>");
    zip("", "many.zip", "part*.xml");
    OpenCase const cases[] = {
        {"report.docx", "no document in ZIP archive 'PATH': it has no entry 'word/missing.xml'; "
                        "its entries are '[Content_Types].xml', '_rels/.rels', "
                        "'word/document.xml'"},
        {"many.zip", "no document in ZIP archive 'PATH': it has no entry 'word/missing.xml'; "
                     "its entries are 'part0.xml', 'part1.xml', 'part2.xml', 'part3.xml', "
                     "'part4.xml', 'part5.xml', 'part6.xml', 'part7.xml' and 2 more"},
    };
    for (OpenCase const& row : cases)
    {
        std::string const archive = path(row.m_Name);
        ToolRun missing = run("--entry word/missing.xml " + shellQuoted(archive));
        EXPECT_EQ(3, missing.m_Status);
        EXPECT_EQ("", missing.m_Out);
        // std::regex_replace treats a '$' in its replacement text as the start of a reference, so
        // the path put in for PATH is taken literally only while it holds no such sequence.
        EXPECT_EQ(archive + ": fatal error: " +
                      std::regex_replace(row.m_Cause, std::regex("PATH"), archive) + "\n",
                  missing.m_Err);
    }
}

using Bindings = std::map<std::wstring, std::wstring>;

// Rewrites a name so that it no longer depends on the prefixes chosen: with w bound to U, "w:p"
// becomes "{U}p". Two documents that use different prefixes for the same namespace then give equal
// strings. A prefix without a binding yields "{}", which differs from a bound one.
std::wstring expanded(std::wstring const& i_Name, Bindings const& i_Bindings, bool i_Attribute)
{
    std::size_t const colon = i_Name.find(L':');
    std::wstring const prefix = colon == std::wstring::npos ? L"" : i_Name.substr(0, colon);
    // The default namespace applies to elements but not to attributes, so an attribute without a
    // prefix keeps its bare name instead of being looked up under the empty prefix.
    if (i_Attribute && prefix.empty())
        return i_Name;
    auto const found = i_Bindings.find(prefix);
    std::wstring const uri = found == i_Bindings.end() ? L"" : found->second;
    // Without a colon the local part starts at 0 and is the whole name. With one it starts behind
    // it: in "w:p" the colon is at 1 and the local part at 2.
    return L"{" + uri + L"}" + i_Name.substr(colon == std::wstring::npos ? 0 : colon + 1);
}

// The expanded names of the elements at depth i_From and below, each with
// those of its prefixed attributes, resolved from the root down by hand.
void expandedNames(Node const& i_Node, Bindings i_Bindings, int i_Depth, int i_From,
                   std::vector<std::wstring>& o_Names)
{
    // Text has no name to record and ends the descent. For the other nodes the walk goes on to use
    // their name, attributes and children.
    if (i_Node.getType() == Node::TYPE_TEXT)
        return;
    Attributes const* attributes = i_Node.getAttributes();
    String key;
    String value;
    // The declarations of an element hold for its own name and for attributes written before them,
    // so they are collected in a loop of their own before anything is resolved. i_Bindings was
    // passed by value: changes reach the descendants through the recursive call but not the
    // siblings.
    for (int i = 0; attributes != nullptr && i < attributes->m_Keys.m_NoOfEntries; ++i)
    {
        attributes->getEntry(i, key, value);
        std::wstring const name = key.getChars();
        if (name == L"xmlns")
            i_Bindings[L""] = value.getChars();
        else if (name.compare(0, 6, L"xmlns:") == 0)
            i_Bindings[name.substr(6)] = value.getChars();
    }
    // Elements above i_From are left out of the result, yet their declarations have been taken
    // into i_Bindings already. That is how a record inherits the namespaces of ancestors that are
    // not listed.
    if (i_Depth >= i_From)
    {
        std::wstring line = expanded(i_Node.getName().getChars(), i_Bindings, false);
        // Namespace declarations are skipped here because the subtree may carry more of them than
        // the document had in that place. What must agree is the names they resolve to.
        for (int i = 0; attributes != nullptr && i < attributes->m_Keys.m_NoOfEntries; ++i)
        {
            attributes->getEntry(i, key, value);
            std::wstring const name = key.getChars();
            if (name != L"xmlns" && name.compare(0, 6, L"xmlns:") != 0)
                line += L" " + expanded(name, i_Bindings, true);
        }
        // One string per element, pushed before its children, so the list is in document order: a
        // start tag such as <w:pgSz w:w="1"/> with w bound to U gives "{U}pgSz {U}w".
        o_Names.push_back(line);
    }
    std::list<Node*> const* children = nullptr;
    i_Node.getChildren(&children);
    for (Node const* child : *children)
        expandedNames(*child, i_Bindings, i_Depth + 1, i_From, o_Names);
}

// Reads i_Path whole with namespaces processed; no unbound prefix may be found.
std::vector<std::wstring> readExpandedNames(std::string const& i_Path, std::string const& i_Entry,
                                            int i_From)
{
    // Uses the library in this process instead of the tool, so the expected names do not come from
    // the program under test. The namespaces are worked out from the tree by expandedNames().
    RecordingNodeSink sink;
    NodeReader reader(sink);
    reader.m_DoNamespaces = true;
    // An empty entry name is what the callers pass for plain files; the office archives need the
    // name of the part that holds the text.
    reader.m_ZipEntry = String(i_Entry.c_str());
    EXPECT_EQ(0, reader.process(String(i_Path.c_str()), 0));
    EXPECT_EQ(0, reader.m_ErrorCount) << i_Path;
    // front() would be invalid on an empty list, but googletest evaluates the streamed message
    // just when the check has failed, and then there is at least one diagnostic.
    EXPECT_TRUE(sink.diagnostics().empty()) << i_Path << ": " << sink.diagnostics().front();
    std::vector<std::wstring> names;
    // Depth 0 hands over the root as the single node. With another number of nodes the list stays
    // empty, and the comparison in the caller shows the difference instead of this line indexing a
    // missing node.
    if (sink.nodes.size() == 1)
        expandedNames(*sink.nodes[0], Bindings(), 0, i_From, names);
    return names;
}

// Subtrees written at any depth, wrapped or not and in every layout, keep the
// namespace of every element and attribute, with the declarations they need.
TEST_F(ToolTest, SubtreesKeepTheirNamespacesAtEveryDepth)
{
    makeOfficeArchives();
    struct Input
    {
        std::string m_Path;
        std::string m_Entry;
    };
    // The entry is filled in for the two archives. The documents added below are written to the
    // scratch directory as plain files and leave it empty.
    std::vector<Input> inputs = {{path("report.docx"), "word/document.xml"},
                                 {path("report.odt"), "content.xml"}};
    for (real::Document const& document : real::namespaceDocuments())
        inputs.push_back({write(document.m_Name, document.m_Text), ""});
    for (Input const& input : inputs)
    {
        for (int depth = 0; depth <= 2; ++depth)
        {
            // Taken from the untouched input once per depth: the names of the elements at that
            // depth and below, with their ancestors' declarations applied. The four option sets
            // are then held to this one list.
            std::vector<std::wstring> const expected =
                readExpandedNames(input.m_Path, input.m_Entry, depth);
            for (char const* options :
                 {"", "--wrap all", "--layout none", "--layout pretty --wrap all"})
            {
                std::string const what =
                    input.m_Path + " --depth " + std::to_string(depth) + " " + options;
                std::string arguments = "--depth " + std::to_string(depth) + " " + options;
                if (!input.m_Entry.empty())
                    arguments += " --entry " + input.m_Entry;
                ToolRun result = run(arguments + " " + shellQuoted(input.m_Path));
                ASSERT_EQ(0, result.m_Status) << what << "\n" << result.m_Err;
                bool const wrapped = std::string(options).find("--wrap") != std::string::npos;
                // Output without --wrap may hold several subtrees in a row or none, which is no
                // document, so it gets a root here. With --wrap it has one already. Either way the
                // subtrees end up at depth 1.
                std::string const output =
                    write("out.xml", wrapped ? result.m_Out : "<t>" + result.m_Out + "</t>");
                // Reading starts at depth 1 to leave out the added root, whose name is not in the
                // expected list. Indentation has no effect, since text nodes are not recorded.
                EXPECT_EQ(expected, readExpandedNames(output, "", 1)) << what << "\n"
                                                                      << result.m_Out;
            }
        }
    }
}

TEST_F(ToolTest, SpaceChoosesWhichWhiteSpaceOnlyTextsAreKept)
{
    std::string const document = write("style.xsl", real::XSLT);
    struct SpaceCase
    {
        // nullptr means that --space is not given at all, which must behave like the row for
        // preserve.
        char const* m_Mode;
        bool m_XslText;   // <xsl:text> </xsl:text> written
        bool m_Preserved; // the white space under xml:space="preserve" written
    };
    // The default (no option) is preserve: the document's own xml:space holds.
    SpaceCase const cases[] = {{"drop", false, false},
                               {"preserve", false, true},
                               {"keep", true, true},
                               {nullptr, false, true}};
    for (SpaceCase const& row : cases)
    {
        std::string const option =
            row.m_Mode != nullptr ? std::string("--space ") + row.m_Mode : "";
        ToolRun result = run(option + " " + shellQuoted(document));
        EXPECT_EQ(0, result.m_Status) << option;
        // Each row fixes both answers, so a mode that keeps too much fails just like one that
        // drops too much: drop writes neither blank, preserve the one under xml:space, keep both.
        EXPECT_EQ(row.m_XslText, result.m_Out.find("<xsl:text> </xsl:text>") != std::string::npos)
            << option << "\n"
            << result.m_Out;
        EXPECT_EQ(row.m_Preserved, result.m_Out.find("<b> </b>") != std::string::npos)
            << option << "\n"
            << result.m_Out;
    }
}

TEST_F(ToolTest, WrappedOutputIsADocumentThatReadsBackTheSame)
{
    std::string document = write("records.xml", records(4));
    ToolRun wrapped = run("--depth 1 --wrap copy " + shellQuoted(document));
    EXPECT_EQ(0, wrapped.m_Status);
    // Built by hand from the form of records(): each record is indented by one blank more than it
    // would be without a wrapper, and the special characters in the attribute must come out
    // escaped again.
    std::string expected = "<copy>\n";
    for (int i = 1; i <= 4; ++i)
    {
        expected += " <r id=\"" + std::to_string(i) +
                    "\" note=\"a &lt; b &amp; &quot;c&quot;\">\n" + "  <name>N\xc3\xa4me " +
                    std::to_string(i) + "</name>\n  <empty/>\n </r>\n";
    }
    EXPECT_EQ(expected + "</copy>\n", wrapped.m_Out);

    std::string copy = write("copy.xml", wrapped.m_Out);
    // Reads the wrapped copy with the same options. The old wrapper is now the root and is left
    // out at depth 1, and the blanks between the records are not kept, so the indentation does not
    // grow from one pass to the next.
    ToolRun again = run("--depth 1 --wrap copy " + shellQuoted(copy));
    EXPECT_EQ(0, again.m_Status);
    EXPECT_EQ("", again.m_Err);
    EXPECT_EQ(wrapped.m_Out, again.m_Out);
}

// Thousands of prefixes, declared on the ancestors of the records or inside
// one record, cost time in proportion (a scope made again for every record,
// or a search of every declaration at every use, took minutes).
TEST_F(ToolTest, ThousandsOfPrefixesCostTimeInProportion)
{
    // Large enough to make quadratic work visible: looking through 20,000 declarations for each of
    // 20,000 uses would be 400 million steps.
    int const prefixes = 20000;
    std::string declarations;
    std::string uses;
    for (int i = 0; i < prefixes; ++i)
    {
        declarations += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
        uses += "<p" + std::to_string(i) + ":x/>";
    }
    std::string const onRoot = write("root.xml", "<r" + declarations + ">" + uses + "</r>");
    // The third argument of run() is shell text placed before the tool. Here it is a program that
    // starts the tool and ends it after 60 seconds, so a slow run shows as a failed status instead
    // of a hanging test.
    ToolRun records = run("--depth 1 " + shellQuoted(onRoot), "/dev/null", "timeout 60");
    EXPECT_EQ(0, records.m_Status);
    // Each of these records must declare the one prefix it uses and none of the other 19,999 that
    // are in scope on the root.
    EXPECT_EQ(0u, records.m_Out.find("<p0:x xmlns:p0=\"urn:0\"/>\n<p1:x xmlns:p1=\"urn:1\"/>\n"));
    std::string const last = "<p19999:x xmlns:p19999=\"urn:19999\"/>\n";
    // The last record must be found exactly its own length before the end of the output, which
    // means that nothing follows it.
    EXPECT_EQ(records.m_Out.size() - last.size(), records.m_Out.rfind(last));

    // Here one record holds the declarations and the 20,000 uses, while the default namespace
    // comes from the root. The record has to declare that one in addition to its own.
    std::string const inside =
        write("inside.xml", "<r xmlns=\"urn:r\"><g" + declarations + ">" + uses + "</g></r>");
    ToolRun record =
        run("--depth 1 --layout none " + shellQuoted(inside), "/dev/null", "timeout 60");
    EXPECT_EQ(0, record.m_Status);
    EXPECT_EQ(0u, record.m_Out.find("<g xmlns=\"urn:r\" xmlns:p0=\"urn:0\""));
    // The search starts at the first element that uses a prefix. From there on no declaration may
    // appear, because the children are covered by those on the record's start tag.
    EXPECT_EQ(std::string::npos, record.m_Out.find("xmlns", record.m_Out.find("<p0:x")));

    // Each record under an element of its own: a scope made again from all
    // the ancestors for every record took 52 s of processor time for 10^4.
    std::string groups;
    // Uses p0 to p9999, half of the prefixes the root declares. As each record has a parent of its
    // own, the scope changes between one record and the next.
    for (int i = 0; i < 10000; ++i)
        groups += "<g><p" + std::to_string(i) + ":x/></g>";
    std::string const grouped = write("grouped.xml", "<r" + declarations + ">" + groups + "</r>");
    // "ulimit -t 10;" ends in a semicolon because it is a shell command of its own, not a program
    // that starts the tool. It limits processor time, which a busy machine distorts less than
    // elapsed time.
    ToolRun deeper = run("--depth 2 " + shellQuoted(grouped), "/dev/null", "ulimit -t 10;");
    EXPECT_EQ(0, deeper.m_Status) << deeper.m_Err;
    EXPECT_EQ(0u, deeper.m_Out.find("<p0:x xmlns:p0=\"urn:0\"/>\n<p1:x xmlns:p1=\"urn:1\"/>\n"));
    std::string const tenThousandth = "<p9999:x xmlns:p9999=\"urn:9999\"/>\n";
    EXPECT_EQ(deeper.m_Out.size() - tenThousandth.size(), deeper.m_Out.rfind(tenThousandth));
}

// A prefix that a record uses only in a value or a text is declared with it:
// the type of xsi:type, a SOAP fault code.
TEST_F(ToolTest, PrefixesUsedInValuesAreDeclared)
{
    struct Row
    {
        char const* m_Document;
        int m_Depth;
        char const* m_Out;
    };
    // The first row also fixes the order of the declarations: the prefix of the element, then that
    // of the attribute name, then the one found in the attribute's value. In the second row soap
    // occurs in the text alone, since the element itself has no prefix.
    Row const rows[] = {
        {"<r xmlns:o=\"urn:o\" xmlns:t=\"urn:t\" xmlns:xsi=\"urn:xsi\">"
         "<o:item xsi:type=\"t:Special\"/></r>",
         1,
         "<o:item xmlns:o=\"urn:o\" xmlns:xsi=\"urn:xsi\" xmlns:t=\"urn:t\" "
         "xsi:type=\"t:Special\"/>\n"},
        {"<soap:Envelope xmlns:soap=\"urn:soap\"><soap:Body><soap:Fault>"
         "<faultcode>soap:Client</faultcode></soap:Fault></soap:Body></soap:Envelope>",
         3, "<faultcode xmlns:soap=\"urn:soap\">soap:Client</faultcode>\n"},
    };
    for (Row const& row : rows)
    {
        std::string const document = write("values.xml", row.m_Document);
        ToolRun result =
            run("--depth " + std::to_string(row.m_Depth) + " " + shellQuoted(document));
        EXPECT_EQ(0, result.m_Status) << result.m_Err;
        EXPECT_EQ(row.m_Out, result.m_Out);
    }
}

TEST_F(ToolTest, CountsSubtreesElementsAndTextNodes)
{
    std::string document = write("list.xml", LIST);
    // LIST has three item elements at depth 1 and one b inside the first, which makes 4 elements.
    // The texts are the two pieces of the first item and the one of the third; the white space
    // between the items is not counted.
    ToolRun depth1 = run("--count --depth 1 " + shellQuoted(document));
    EXPECT_EQ(0, depth1.m_Status);
    EXPECT_EQ("subtrees: 3\nelements: 4\ntext nodes: 3\n", depth1.m_Out);

    // At depth 0 the root counts as well, which adds one element to the four. --wrap must not add
    // its own element to the figures.
    ToolRun whole = run("--count --wrap ignored " + shellQuoted(document));
    EXPECT_EQ("subtrees: 1\nelements: 5\ntext nodes: 3\n", whole.m_Out);

    // No element lies as deep as 7. That is no error and still prints the three lines, with zeros.
    ToolRun deep = run("--count --depth 7 " + shellQuoted(document));
    EXPECT_EQ("subtrees: 0\nelements: 0\ntext nodes: 0\n", deep.m_Out);
}

struct CountCase
{
    int m_Depth;
    // The test cuts the number of subtrees out of this text at index 10, right behind "subtrees:
    // ", and takes one character. A row with ten or more subtrees would need another way to get
    // it.
    char const* m_Counts;
};

// Counting builds no trees, yet must count what writing them would hand over:
// text directly in the element above the skip depth, and the elements above
// it, belong to no subtree; the diagnostics are the same.
TEST_F(ToolTest, CountsFromEventsAgreeWithTheSubtreesWritten)
{
    // The root a is at depth 0, b and e at 1, c at 2 and d at 3. For depth 1 the subtrees are b
    // and e: the elements b, c, d, e and the texts t2, t3, t4, t5, with t1 left out because it
    // stands directly in the root.
    std::string document = write("nested.xml", "<a>t1<b>t2<c>t3<d/></c>t4</b><e>t5</e></a>\n");
    CountCase const cases[] = {
        {0, "subtrees: 1\nelements: 5\ntext nodes: 5\n"},
        {1, "subtrees: 2\nelements: 4\ntext nodes: 4\n"},
        {2, "subtrees: 1\nelements: 2\ntext nodes: 1\n"},
        {3, "subtrees: 1\nelements: 1\ntext nodes: 0\n"},
        {4, "subtrees: 0\nelements: 0\ntext nodes: 0\n"},
    };
    for (CountCase const& row : cases)
    {
        std::string const depth = "--depth " + std::to_string(row.m_Depth) + " ";
        ToolRun counted = run("--count " + depth + shellQuoted(document));
        EXPECT_EQ(0, counted.m_Status) << row.m_Depth;
        EXPECT_EQ(row.m_Counts, counted.m_Out) << row.m_Depth;
        // Compares with a run that does build and write the trees. The row's own figure must
        // appear in its progress line, so the two ways of counting are held to the same number.
        ToolRun shown = run("--progress " + depth + shellQuoted(document));
        std::string const subtrees = std::string(row.m_Counts).substr(10, 1);
        EXPECT_NE(std::string::npos, shown.m_Err.find(": " + subtrees + " subtrees"))
            << shown.m_Err;
    }

    // The first a is complete and counts. The second is still open when </r> ends the parse, so
    // neither it nor its text y may appear in the figures.
    std::string broken = write("broken.xml", "<r>\n<a>x</a>\n<a>y<b>\n</r>\n");
    ToolRun counted = run("--count --depth 1 " + shellQuoted(broken));
    ToolRun written = run("--depth 1 " + shellQuoted(broken));
    EXPECT_EQ(1, counted.m_Status);
    EXPECT_EQ(written.m_Err, counted.m_Err);
    EXPECT_EQ("subtrees: 1\nelements: 1\ntext nodes: 1\n", counted.m_Out);
}

// Text that nothing keeps is not collected: 64 Mi characters, which a String
// holds in 256 MiB, pass the tool with its whole address space bound to
// 256 MiB, dropped directly in the root or counted inside a record.
TEST_F(ToolTest, TextNobodyKeepsTakesNoMemory)
{
    // 67108864 is 64 * 1024 * 1024. The characters are made on the fly by a pipeline, and as they
    // contain no newline or markup they form one single run of text.
    std::string const text = "head -c 67108864 /dev/zero | tr '\\0' x";
    std::string const inRoot = "printf '<r><a>x</a>'; " + text + "; printf '<a>y</a></r>'";
    struct Row
    {
        char const* m_Options;
        std::string m_Command;
        char const* m_Out;
    };
    // In the first two rows the long text lies between two records and belongs to neither, so the
    // count stays at the 2 texts x and y. In the third it is the content of the record and counts
    // as one text node, however many parts the parser delivers it in.
    Row const rows[] = {
        {"--depth 1", inRoot, "<a>x</a>\n<a>y</a>\n"},
        {"--depth 1 --count", inRoot, "subtrees: 2\nelements: 2\ntext nodes: 2\n"},
        {"--depth 1 --count", "printf '<r><a>'; " + text + "; printf '</a></r>'",
         "subtrees: 1\nelements: 1\ntext nodes: 1\n"},
    };
    // ulimit -v takes KiB, and 262144 KiB are the 256 MiB. Sanitized builds reserve far more
    // address space than that for their own bookkeeping and would not start under the bound.
    std::string const bound = testbuild::SANITIZED ? "" : "ulimit -v 262144;";
    for (Row const& row : rows)
    {
        SCOPED_TRACE(std::string(row.m_Options) + " " + row.m_Command);
        ToolRun const result =
            run(std::string(row.m_Options) + " " + shellQuoted("|" + row.m_Command), "/dev/null",
                bound);
        EXPECT_EQ(0, result.m_Status);
        EXPECT_EQ("", result.m_Err);
        EXPECT_EQ(row.m_Out, result.m_Out);
    }
    // Read in pieces, the text between the records is cut into pieces too.
    // Worker threads reserve address space far beyond what they touch, so
    // the bound is on the memory the tool used.
    for (Row const& row : {rows[0], rows[1]})
    {
        SCOPED_TRACE(std::string(row.m_Options) + " -t 8 " + row.m_Command);
        ToolRun const result =
            run(std::string(row.m_Options) + " -t 8 " + shellQuoted("|" + row.m_Command));
        EXPECT_EQ(0, result.m_Status);
        EXPECT_EQ("", result.m_Err);
        EXPECT_EQ(row.m_Out, result.m_Out);
    }
    // RUSAGE_CHILDREN covers the children this process has waited for, and ru_maxrss is that of
    // the largest one, in KiB on Linux. Programs started earlier by the same test process count
    // too, so a hungry one before this test would fail it here.
    struct rusage used = {};
    ASSERT_EQ(0, getrusage(RUSAGE_CHILDREN, &used));
    if (!testbuild::SANITIZED)
    {
        // 64 * 1024 KiB are 64 MiB, a quarter of what the long text would take as a String. A tool
        // that collected it would be far above the bound.
        EXPECT_LT(used.ru_maxrss, 64 * 1024) << "KiB at most in one process";
    }
}

// Each piece that --pieces lists, written alone by --piece, reads as its part
// of the document: comments, CDATA sections and attribute values that look
// like tags, namespaces and entities of the prolog all keep their meaning.
TEST_F(ToolTest, PiecesReadBackAsTheWholeDocument)
{
    std::string const document =
        write("pieces.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e \"E\">]>\n"
                            "<r xmlns:p=\"urn:p\">\n <!-- <a> -->\n <g>\n  <a n=\">\">&e;"
                            "<![CDATA[<b>]]></a>\n  <p:a n=\"2\"/>\n </g>\n <g><a>x</a></g>\n"
                            "</r>\n");
    // The same bytes are cut for two depths, since the places where a cut is allowed depend on
    // which elements are records.
    for (int depth : {1, 2})
    {
        SCOPED_TRACE(depth);
        std::string const options = "--depth " + std::to_string(depth) + " --layout none ";
        ToolRun const whole = run(options + shellQuoted(document));
        ASSERT_EQ(0, whole.m_Status) << whole.m_Err;
        // A size of 1 byte makes even this short document fall into several pieces. Listing and
        // writing must be given the same size and depth, or a piece number would mean something
        // else in the two runs.
        ToolRun const list = run("--pieces 1 " + options + shellQuoted(document));
        ASSERT_EQ(0, list.m_Status) << list.m_Err;
        EXPECT_EQ("", list.m_Err);
        std::istringstream lines(list.m_Out);
        std::string joined;
        unsigned long long expectedOffset = 0;
        int pieces = 0;
        for (std::string line; std::getline(lines, line); ++pieces)
        {
            // A line of the list starts with the offset and the length in bytes. What may follow
            // on it is not looked at.
            std::istringstream fields(line);
            unsigned long long offset = 0;
            unsigned long long length = 0;
            fields >> offset >> length;
            EXPECT_EQ(expectedOffset, offset) << line; // the pieces follow each other
            expectedOffset = offset + length;
            // The loop counter is also the number of the piece, so pieces are numbered from 0, in
            // the order of the list. It is raised after the body has used it.
            ToolRun const piece = run("--pieces 1 " + options + "--piece " +
                                      std::to_string(pieces) + " " + shellQuoted(document));
            ASSERT_EQ(0, piece.m_Status) << piece.m_Err;
            scratch::writeFile(path("piece.xml"), piece.m_Out);
            // The written piece is read like any other document, with the same depth. It therefore
            // has to carry the prolog and the enclosing elements itself, or the entity and the
            // prefix p would be unknown in it.
            ToolRun const records = run(options + shellQuoted(path("piece.xml")));
            EXPECT_EQ(0, records.m_Status) << records.m_Err;
            joined += records.m_Out;
        }
        // There are two g records at depth 1 and three records at depth 2, and in both cases the
        // list has one piece more than that.
        EXPECT_EQ(depth == 1 ? 3 : 4, pieces);
        // Offsets that follow each other without a gap and end at the file size mean that each
        // byte of the document belongs to exactly one piece.
        EXPECT_EQ(expectedOffset, scratch::readFile(document).size());
        EXPECT_EQ(whole.m_Out, joined);
    }
    // The count can be known only after the document has been looked at, so this message lacks the
    // hint at --help. It is a fault of the command line nevertheless and gives status 2.
    ToolRun const beyond = run("--pieces 1 --depth 1 --piece 9 " + shellQuoted(document));
    EXPECT_EQ(2, beyond.m_Status);
    EXPECT_EQ("xmlnodes: " + document + " has 3 pieces; there is no piece 9\n", beyond.m_Err);
}

// Days of entries, some megabytes, so that a parse in pieces has several;
// markup that a cut must not split throughout, and an element left open in
// the middle entry when i_Broken.
std::string daysOfEntries(bool i_Broken)
{
    // 400 days of 50 entries are 20,000 entries. The tests below rely on these numbers, so
    // changing them means working out their expected counts and limits again.
    constexpr int DAYS = 400;
    constexpr int ENTRIES = 50;
    std::string document =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE log [<!ENTITY who \"the writer\">]>\n"
        "<log xmlns=\"urn:log\" xmlns:m=\"urn:meta\">\n";
    for (int day = 0; day < DAYS; ++day)
    {
        document += " <day d=\"" + std::to_string(day) + "\">\n";
        for (int entry = 0; entry < ENTRIES; ++entry)
        {
            // True for a single entry: day 200, entry 25, both counted from 0. Before it come 200
            // * 50 + 25 = 10,025 whole entries.
            bool const broken = i_Broken && day == DAYS / 2 && entry == ENTRIES / 2;
            // Both the comment and the CDATA section contain an end tag that is plain text there.
            // The entity is used twice per entry, in an attribute and in the text, so the document
            // has 40,000 references of 10 characters each.
            document += "  <entry n=\"" + std::to_string(entry) +
                        "\" m:by=\"&who;\"><!-- </day> --><text xml:space=\"preserve\">  &who; "
                        "<![CDATA[</entry>]]> </text>" +
                        (broken ? "<open>" : "") + "<m:tag/></entry>\n";
        }
        document += " </day>\n";
    }
    return document + "</log>\n";
}

TEST_F(ToolTest, ThreadsOnOneDocumentWriteExactlyWhatOneThreadWrites)
{
    // The parse in pieces applies to local files, under the tool's default
    // limits too.
    std::string const brokenDocument = daysOfEntries(true);
    std::string const whole = shellQuoted(write("days.xml", daysOfEntries(false)));
    std::string const broken = shellQuoted(write("broken.xml", brokenDocument));
    std::string const small = shellQuoted(write("list.xml", LIST));
    // The third row stops after 9,000 of the 20,000 entries, so threads that have run ahead must
    // not add to the output. The last row goes without --trusted and so runs under the default
    // limits.
    char const* const options[] = {
        "--trusted --depth 1",
        "--trusted --depth 2 --namespaces --layout none",
        "--trusted --depth 2 --max 9000 --space drop --wrap w",
        "--depth 2",
    };
    for (char const* row : options)
    {
        // The strings are quoted already and go into the command as they are. The last one names
        // two documents and gives -j 2 after them, so documents in parallel and threads on one
        // document are combined, with the broken one first.
        for (std::string const& paths : {whole, broken, small, broken + " " + whole + " -j 2"})
        {
            std::string const arguments = std::string(row) + " " + paths;
            SCOPED_TRACE(arguments);
            // The run with one thread is the reference: status, diagnostics and output of the
            // other have to equal it, also for the small file and the broken one.
            ToolRun const one = run("--threads 1 " + arguments);
            ToolRun const eight = run("-t 8 " + arguments);
            EXPECT_EQ(one.m_Status, eight.m_Status);
            EXPECT_EQ(one.m_Err, eight.m_Err);
            EXPECT_TRUE(one.m_Out == eight.m_Out); // megabytes: no diff printed
        }
    }
    // Not only alike, but where the single parse has it: the fatal error
    // after the records before it.
    ToolRun const cut = run("-t 8 --trusted --depth 2 " + broken);
    EXPECT_EQ(1, cut.m_Status);
    long const line = std::count(brokenDocument.begin(),
                                 brokenDocument.begin() + brokenDocument.find("<open>"), '\n') +
                      1;
    EXPECT_EQ(path("broken.xml") + ":" + std::to_string(line) +
                  ": fatal error: expected end of tag 'open'\n",
              cut.m_Err);
    std::size_t records = 0;
    // Counts start tags by their name and the blank behind it. The end tag in the CDATA section
    // has neither, so it does not add to the number.
    for (std::size_t at = cut.m_Out.find("<entry "); at != std::string::npos;
         at = cut.m_Out.find("<entry ", at + 1))
        ++records;
    EXPECT_EQ(200u * 50 + 25, records);
}

// Limits that one document passes in its middle refuse it on eight threads
// where one thread does, with the same count, also with the default threads.
TEST_F(ToolTest, LimitsRefuseOneDocumentOnThreadsWhereOneThreadDoes)
{
    std::string const whole = shellQuoted(write("days.xml", daysOfEntries(false)));
    // The document holds 40,000 references. With 100 in each day the one that exceeds 30,001 is in
    // day 300. Their text adds up to 400,000 characters, well over 99,999. The last row sets no
    // limit and stays below the default ones, so it must pass.
    for (char const* row :
         {"--depth 1 --max-expansions 30001", "--depth 2 --max-entity-text 99999", "--depth 1"})
    {
        std::string const arguments = std::string(row) + " " + whole;
        SCOPED_TRACE(arguments);
        ToolRun const one = run("--threads 1 " + arguments);
        // Makes sure that the first two rows really run into their limit and the last does not.
        // Otherwise the comparison below could hold without a refusal having taken place.
        EXPECT_EQ(std::string(row) != "--depth 1", one.m_Status == 1);
        for (std::string const threads : {"-t 8 ", ""})
        {
            ToolRun const many = run(threads + arguments);
            EXPECT_EQ(one.m_Status, many.m_Status) << threads;
            EXPECT_EQ(one.m_Err, many.m_Err) << threads;
            EXPECT_TRUE(one.m_Out == many.m_Out) << threads; // megabytes: no diff printed
        }
    }
}

TEST_F(ToolTest, MaxStopsAfterThatManySubtreesAndIsNoError)
{
    std::string document = write("records.xml", records(5));
    ToolRun all = run("--depth 1 " + shellQuoted(document));
    ASSERT_EQ(0, all.m_Status);
    std::vector<std::string> subtrees; // each record is four lines long
    std::istringstream lines(all.m_Out);
    std::string record;
    for (std::string line; std::getline(lines, line);)
    {
        // getline takes the newline off, and the expected output needs it back. A record is
        // complete at the line with its end tag, after which collecting starts anew.
        record += line + "\n";
        if (line.find("</r>") != std::string::npos)
        {
            subtrees.push_back(record);
            record.clear();
        }
    }
    ASSERT_EQ(5u, subtrees.size());

    // Goes from no limit over part of the five records and exactly five to more than there are.
    for (int max : {0, 1, 2, 5, 9})
    {
        ToolRun limited =
            run("--depth 1 --max " + std::to_string(max) + " " + shellQuoted(document));
        EXPECT_EQ(0, limited.m_Status) << max;
        EXPECT_EQ("", limited.m_Err) << max;
        std::string expected;
        // 0 is no limit, as for every other limit.
        for (int i = 0; (max == 0 || i < max) && i < 5; ++i)
            expected += subtrees[i];
        EXPECT_EQ(expected, limited.m_Out) << max;
    }
    ToolRun counted = run("--depth 1 --max 2 --count " + shellQuoted(document));
    // Each record consists of r, name and empty and has one text, so two of them make 6 elements
    // and 2 text nodes. The limit applies to counting as it does to writing.
    EXPECT_EQ("subtrees: 2\nelements: 6\ntext nodes: 2\n", counted.m_Out);
}

TEST_F(ToolTest, MaxEndsAnEndlessDocument)
{
    // The loop of the command has no end of its own. The run returns because the tool stops
    // reading after the third record and does not wait for the command to finish by itself, and
    // the wrapper must still be closed.
    ToolRun result = run("--depth 1 --max 3 --wrap w " +
                         shellQuoted("|sh -c 'echo \"<r>\"; while :; do echo \"<i/>\"; done'"));
    EXPECT_EQ(0, result.m_Status);
    EXPECT_EQ("", result.m_Err);
    EXPECT_EQ("<w>\n <i/>\n <i/>\n <i/>\n</w>\n", result.m_Out);
}

// One set of options for a document with several faults, with the exit status and the complete
// text on standard error, in the order in which the diagnostics come.
struct DiagnosticCase
{
    char const* m_Options;
    int m_Status;
    char const* m_Diagnostics; // "PATH" stands for the document's path
};

TEST_F(ToolTest, DiagnosticsNamePathLineAndKind)
{
    std::string document = write("doc.xml", "<!DOCTYPE a [\n"
                                            "<!ELEMENT a (b)>\n"
                                            "<!ATTLIST a x CDATA #IMPLIED>\n"
                                            "<!ATTLIST a x CDATA #IMPLIED>\n"
                                            "]>\n"
                                            "<a>\n"
                                            " <c>text</c>\n"
                                            " <d>\n"
                                            "</a>\n");
    char const* const validated =
        "PATH:4: warning: attribute 'x' has already been declared for element 'a'\n"
        "PATH:5: warning: element 'b' is referenced in a content model but was never declared\n"
        "PATH:7: error: no declaration found for element 'c'\n"
        "PATH:8: error: no declaration found for element 'd'\n"
        "PATH:9: fatal error: expected end of tag 'd'\n";
    // With "never" the repeated attribute is still reported, as it is found while reading the
    // declarations, and so is the fatal error. "auto" gives the same as "always" here, where the
    // document has a DTD.
    DiagnosticCase const cases[] = {
        {"--validate never", 1,
         "PATH:4: warning: attribute 'x' has already been declared for element 'a'\n"
         "PATH:9: fatal error: expected end of tag 'd'\n"},
        {"--validate always", 1, validated},
        {"--validate auto", 1, validated},
    };
    for (DiagnosticCase const& row : cases)
    {
        ToolRun result = run(std::string(row.m_Options) + " --depth 1 " + shellQuoted(document));
        EXPECT_EQ(row.m_Status, result.m_Status) << row.m_Options;
        // Compares all of standard error at once, so the order of the lines matters as much as
        // their text.
        EXPECT_EQ(std::regex_replace(row.m_Diagnostics, std::regex("PATH"), document), result.m_Err)
            << row.m_Options;
        // What came before the fatal error is still written.
        EXPECT_EQ("<c>text</c>\n", result.m_Out) << row.m_Options;
    }
}

// The status of a failed command comes after what Xerces made of its output,
// in the tool as in the library: the tool prints RecordReader's diagnostics,
// in their order, whatever it holds back to learn whether a line is a
// document line.
TEST_F(ToolTest, AFailedCommandsStatusFollowsTheFatalErrorOfItsOutputAsInTheLibrary)
{
    struct Row
    {
        // The command without the leading '|', which the loop adds to form the name of the
        // document. The diagnostics quote it in this bare form.
        char const* m_Command;
        char const* m_Library; // RecordReader's diagnostics, "KIND@LINE MESSAGE" a line
    };
    Row const rows[] = {
        {"printf '<r><a/>'; exit 4",
         "fatal error@1 input ended before all started tags were ended; last tag started is 'r'\n"
         "error@0 command 'printf '<r><a/>'; exit 4' exited with status 4\n"},
        {"printf '<r><a/>'; kill -9 $$",
         "fatal error@1 input ended before all started tags were ended; last tag started is 'r'\n"
         "error@0 command 'printf '<r><a/>'; kill -9 $$' was killed by signal 9\n"},
        {"printf '<r><a/></r>'; exit 4",
         "error@0 command 'printf '<r><a/></r>'; exit 4' exited with status 4\n"},
    };
    // Indexed by m_Kind, so the order here has to follow the values of that type: warning, error,
    // fatal error.
    char const* const kinds[] = {"warning", "error", "fatal error"};
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.m_Command);
        std::string const document = std::string("|") + row.m_Command;
        RecordReader reader(String(document.c_str()), 1);
        // The status of the command is known only after its output has been read to the end, so
        // the records are drained before the diagnostics are looked at.
        while (reader.next())
        {
        }
        std::string library;
        std::string printed;
        for (Diagnostic const& diagnostic : reader.getDiagnostics())
        {
            std::string const message = static_cast<char const*>(diagnostic.m_Message);
            std::string const kind = kinds[diagnostic.m_Kind];
            library += kind + "@" + std::to_string(diagnostic.m_Line) + " " + message + "\n";
            printed += document +
                       (diagnostic.m_Line > 0 ? ":" + std::to_string(diagnostic.m_Line) : "") +
                       ": " + kind + ": " + message + "\n";
        }
        EXPECT_EQ(row.m_Library, library);
        // Counting takes another path through the tool than writing does, so the order of the
        // diagnostics is checked for both.
        for (char const* options : {"--depth 1", "--count --depth 1"})
        {
            ToolRun const result = run(std::string(options) + " " + shellQuoted(document));
            EXPECT_EQ(1, result.m_Status) << options;
            EXPECT_EQ(printed, result.m_Err) << options;
        }
    }
}

TEST_F(ToolTest, WarningsAloneLeaveTheStatusAtZero)
{
    std::string document = write("doc.xml", "<!DOCTYPE a [<!ELEMENT a EMPTY>\n"
                                            "<!ATTLIST a x CDATA #IMPLIED>\n"
                                            "<!ATTLIST a x CDATA #IMPLIED>]><a/>\n");
    ToolRun result = run("--validate always " + shellQuoted(document));
    EXPECT_EQ(0, result.m_Status);
    // The repeated declaration is on the third line. It must be reported, but validation finds
    // nothing wrong with the element itself, so the status stays 0 and the output is complete.
    EXPECT_EQ(document + ":3: warning: attribute 'x' has already been declared for element 'a'\n",
              result.m_Err);
    EXPECT_EQ("<a/>\n", result.m_Out);
}

TEST_F(ToolTest, SchemaOptionsReachTheParser)
{
    write("order.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
                       " <xs:element name=\"order\">\n"
                       "  <xs:complexType><xs:sequence>\n"
                       "   <xs:element name=\"qty\" type=\"xs:positiveInteger\"/>\n"
                       "  </xs:sequence></xs:complexType>\n"
                       " </xs:element>\n"
                       "</xs:schema>\n");
    // A second schema with a target namespace, since documents with and without a namespace find
    // their schemas through different options.
    write("ns.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"\n"
                    " targetNamespace=\"urn:t\" elementFormDefault=\"qualified\">\n"
                    " <xs:element name=\"n\" type=\"xs:int\"/>\n"
                    "</xs:schema>\n");
    std::string good = write("good.xml", "<order>\n<qty>3</qty>\n</order>\n");
    std::string bad = write("bad.xml", "<order>\n<qty>-3</qty>\n</order>\n");
    std::string nsBad = write("ns.xml", "<n xmlns=\"urn:t\">x</n>\n");
    // Shared start of the options. What differs between the runs is which of the two location
    // options is appended.
    std::string schema = "--validate always --namespaces --schema --schema-full-checking ";
    std::string noNamespace = schema + "--no-namespace-schema-location order.xsd ";

    ToolRun valid = run(noNamespace + shellQuoted(good));
    EXPECT_EQ(0, valid.m_Status);
    EXPECT_EQ("", valid.m_Err);

    ToolRun invalid = run(noNamespace + shellQuoted(bad));
    EXPECT_EQ(1, invalid.m_Status);
    EXPECT_EQ(
        bad +
            ":2: error: value '-3' must be greater than or equal to minInclusive facet value '1'\n",
        invalid.m_Err);

    // The value is a list of pairs, a namespace and the location of its schema, and needs quotes
    // to stay one argument.
    ToolRun withNamespace = run(schema + "--schema-location 'urn:t ns.xsd' " + shellQuoted(nsBad));
    EXPECT_EQ(1, withNamespace.m_Status);
    EXPECT_EQ(nsBad +
                  ":1: error: value 'x' does not match regular expression facet '[+\\-]?[0-9]+'\n",
              withNamespace.m_Err);

    // Reads the invalid document without any of the options. Status 0 shows that the errors above
    // come from the schema and not from the document's form.
    ToolRun unchecked = run(shellQuoted(bad));
    EXPECT_EQ(0, unchecked.m_Status);

    // --schema alone turns namespaces on: without them every element of a
    // schema-valid document would be undeclared.
    ToolRun implied = run("--validate always --schema --no-namespace-schema-location order.xsd " +
                          shellQuoted(good));
    EXPECT_EQ(0, implied.m_Status);
    EXPECT_EQ("", implied.m_Err);
}

TEST_F(ToolTest, AnInputThatCannotBeOpenedIsNamedOnceWithTheCause)
{
    write("doc.xml", LIST);
    ::mkdir(path("dir").c_str(), 0755);
    write("dir/inner.xml", LIST);
    // The end record of a ZIP archive and nothing else: 4 bytes of signature and 18 zero bytes, 22
    // in all, which is the form an archive without entries has. The length is given because a
    // literal on its own would end at the first zero byte.
    writeFile(path("empty.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    zip("-r", "dir-first.zip", "dir");
    zip("-P secret", "encrypted.zip", "doc.xml");
    write("two.xml", LIST);
    // Two entries under one name make an archive that libzip refuses to open, so its own message
    // is part of the expected text.
    zipTwins("twins.zip", "doc.xml", "two.xml");
    zip("", "whole.docx", "doc.xml");
    std::string const whole = readFile(path("whole.docx"));
    // The end record has 22 bytes when the archive carries no comment. Taking off 30 removes it
    // together with the last bytes of the directory before it, while the start still looks like a
    // ZIP file.
    writeFile(path("cut.docx"), whole.substr(0, whole.size() - 30));
    // Plain files fail with the message of the system. An archive names its path again and says
    // which step failed: no entry, an entry that cannot be read, or libzip refusing the whole.
    OpenCase const cases[] = {
        {"missing.xml", "cannot open: No such file or directory"},
        {"dir", "cannot open: Is a directory"},
        {"empty.zip", "no document in ZIP archive 'PATH': it has no entries"},
        {"dir-first.zip",
         "no document in ZIP archive 'PATH': its first entry 'dir/' cannot be read: it is a "
         "directory"},
        {"encrypted.zip",
         "no document in ZIP archive 'PATH': its first entry 'doc.xml' cannot be read: No "
         "password provided"},
        {"twins.zip", "no document in ZIP archive 'PATH': libzip cannot open it: File already "
                      "exists (two of its entries have the same name)"},
        {"cut.docx", "no document in ZIP archive 'PATH': libzip cannot open it: Not a zip "
                     "archive (its central directory is missing: cut short?)"},
    };
    for (OpenCase const& row : cases)
    {
        std::string const document = path(row.m_Name);
        // --depth 1 would produce records from a readable document, so the empty output below
        // confirms that nothing was read. Status 3 tells an input that could not be opened from a
        // faulty document, which gives 1.
        ToolRun result = run("--depth 1 " + shellQuoted(document));
        EXPECT_EQ(3, result.m_Status) << row.m_Name;
        EXPECT_EQ("", result.m_Out) << row.m_Name;
        // The library's message has no document line, and no second line follows it.
        EXPECT_EQ(document + ": fatal error: " +
                      std::regex_replace(row.m_Cause, std::regex("PATH"), document) + "\n",
                  result.m_Err);
    }
}

TEST_F(ToolTest, AnUnreadableFileSaysPermissionDenied)
{
    // The superuser may read a file whatever its mode, so the test could not produce the error it
    // looks for.
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: permission bits do not stop reading";
    std::string document = write("locked.xml", LIST);
    ::chmod(document.c_str(), 0);
    ToolRun result = run(shellQuoted(document));
    EXPECT_EQ(3, result.m_Status);
    EXPECT_EQ(document + ": fatal error: cannot open: Permission denied\n", result.m_Err);
}

TEST_F(ToolTest, UndecodableBytesAreADocumentError)
{
    // A UCS-4 byte order mark followed by no code point at all: Xerces throws
    // instead of reporting, yet the fault is the document's.
    std::string noFirstLine =
        write("ucs4.xml", std::string("\0\0\xfe\xff", 4) + std::string(16, '\x7f'));
    ToolRun thrown = run(shellQuoted(noFirstLine));
    EXPECT_EQ(1, thrown.m_Status);
    EXPECT_EQ(noFirstLine + ": fatal error: unable to decode first line in entity '" + noFirstLine +
                  "'\n",
              thrown.m_Err);

    std::string unknown =
        write("unknown.xml", "<?xml version=\"1.0\" encoding=\"NO-SUCH\"?>\n<r/>\n");
    ToolRun reported = run(shellQuoted(unknown));
    EXPECT_EQ(1, reported.m_Status);
    EXPECT_EQ(unknown + ":1: fatal error: unable to create converter for 'NO-SUCH' encoding\n",
              reported.m_Err);
}

TEST_F(ToolTest, OutputThatIsTheInputIsRefusedBeforeItIsTouched)
{
    std::string document = write("list.xml", LIST);
    zip("", "list.zip", "list.xml");
    // The target is given without a directory, so it is resolved from where the link lies, beside
    // the document.
    ASSERT_EQ(0, ::symlink("list.xml", path("link.xml").c_str()));
    // A hard link has another path and is no link that could be followed. To see that it is the
    // same file the file itself has to be compared, not its name.
    ASSERT_EQ(0, ::link(document.c_str(), path("hard.xml").c_str()));
    std::string const archive = readFile(path("list.zip"));
    // The input comes first, the output second. The rows cover the same name, a symbolic link on
    // either side, a hard link and an archive.
    char const* const cases[][2] = {
        {"list.xml", "list.xml"}, {"list.xml", "link.xml"}, {"link.xml", "list.xml"},
        {"list.xml", "hard.xml"}, {"list.zip", "list.zip"},
    };
    for (auto const& row : cases)
    {
        std::string const output = path(row[1]);
        ToolRun result =
            run("--depth 1 --output " + shellQuoted(output) + " " + shellQuoted(path(row[0])));
        EXPECT_EQ(2, result.m_Status) << row[0] << " " << row[1];
        EXPECT_EQ("xmlnodes: --output '" + output +
                      "' is the input document (try 'xmlnodes --help')\n",
                  result.m_Err);
    }
    // Checked once after the loop: had one of the refused runs emptied or replaced the document,
    // its text would no longer be LIST.
    EXPECT_EQ(LIST, readFile(document));
    EXPECT_EQ(archive, readFile(path("list.zip")));

    // Uses '>>' because the shell would empty the document with '>' before the tool could start.
    // Without the refusal the tool would append its records to the file it is reading.
    std::string const appended = shellQuoted(XMLNODES_TOOL) + " --depth 1 " +
                                 shellQuoted(document) + " >>" + shellQuoted(document) + " 2>" +
                                 shellQuoted(path("stderr"));
    int const status = std::system(appended.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_EQ("xmlnodes: standard output is the input document (try 'xmlnodes --help')\n",
              readFile(path("stderr")));
    EXPECT_EQ(LIST, readFile(document));

    // With "-" the input has no name at all, yet it is the same file as the output and must be
    // refused too.
    ToolRun standardInput = run("--depth 1 --output " + shellQuoted(document) + " -", document);
    EXPECT_EQ(2, standardInput.m_Status);
    EXPECT_EQ(LIST, readFile(document));
}

// The names in the scratch directory, sorted: a temporary file left behind shows.
std::vector<std::string> namesIn(std::string const& i_Directory)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(i_Directory.c_str());
    for (dirent* entry = ::readdir(dir); entry != nullptr; entry = ::readdir(dir))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            names.push_back(entry->d_name);
    ::closedir(dir);
    // readdir gives names in no defined order, so two listings can be compared only after sorting.
    std::sort(names.begin(), names.end());
    return names;
}

mode_t modeOf(std::string const& i_Path)
{
    struct stat status;
    EXPECT_EQ(0, ::stat(i_Path.c_str(), &status)) << i_Path;
    // The mask takes off the bits for the type of the file and leaves the permissions with the
    // set-user, set-group and sticky bits, so the result compares directly with values such as
    // 0640.
    return status.st_mode & 07777;
}

// The file of --output is replaced only once every document has been read: a
// command may read it, and after a failure it stays as it was. What takes its
// place has its mode; through a symbolic link the file it names is replaced,
// and a file with other hard links is written in place, so all of them see it.
TEST_F(ToolTest, OutputReplacesItsFileOnlyAtTheEnd)
{
    std::string const document = shellQuoted(write("list.xml", LIST));
    std::string const output = write("out.xml", LIST);
    std::string const toOutput = "--depth 1 --output " + shellQuoted(output) + " ";
    // The output file is also what the command prints, and that is not refused because the input
    // is the command. The run succeeds only if the file still has its old content while cat reads
    // it.
    ToolRun const throughCommand = run(toOutput + shellQuoted("|cat " + shellQuoted(output)));
    EXPECT_EQ(0, throughCommand.m_Status);
    EXPECT_EQ("", throughCommand.m_Err);
    EXPECT_EQ(LIST_AT_DEPTH_1, readFile(output));

    writeFile(output, "keep\n");
    ASSERT_EQ(0, ::chmod(output.c_str(), 0640));
    // Taken after a first run, so files that run() itself leaves in the directory are in the list
    // already. A difference later on is then due to the tool.
    std::vector<std::string> const before = namesIn(path(""));
    // Nothing can be read here, so the output must keep both its text and its place, and no
    // temporary file may remain beside it.
    ToolRun const missing = run(toOutput + shellQuoted(path("missing.xml")));
    EXPECT_EQ(3, missing.m_Status);
    EXPECT_EQ(path("missing.xml") + ": fatal error: cannot open: No such file or directory\n",
              missing.m_Err);
    EXPECT_EQ("keep\n", readFile(output));
    EXPECT_EQ(before, namesIn(path("")));

    EXPECT_EQ(0, run(toOutput + document).m_Status);
    EXPECT_EQ(LIST_AT_DEPTH_1, readFile(output));
    // The file that takes the place is a new one. Without its mode being copied it would follow
    // the umask and the 0640 set above would be lost.
    EXPECT_EQ(0640u, modeOf(output));
    EXPECT_EQ(before, namesIn(path("")));
    std::string const created = path("new.xml");
    // The file does not exist before, so its mode comes from the umask: 0666 without the bits of
    // 026 is 0640.
    EXPECT_EQ(0, run("--output " + shellQuoted(created) + " " + document, "/dev/null", "umask 026;")
                     .m_Status);
    EXPECT_EQ(0640u, modeOf(created));

    ASSERT_EQ(0, ::symlink("out.xml", path("link.xml").c_str()));
    ASSERT_EQ(0, ::link(output.c_str(), path("hard.xml").c_str()));
    std::string const whole = readFile(created);
    // From here on out.xml has a second hard link in both passes. Putting a new file in its place
    // would leave hard.xml with the old text, so both names are read after each run.
    for (char const* name : {"link.xml", "hard.xml"})
    {
        writeFile(output, "old\n");
        EXPECT_EQ(0, run("--output " + shellQuoted(path(name)) + " " + document).m_Status);
        EXPECT_EQ(whole, readFile(output)) << name;
        EXPECT_EQ(whole, readFile(path("hard.xml"))) << name;
        struct stat link;
        // lstat looks at the link itself, where stat would follow it. If link.xml had been
        // replaced by a regular file, the earlier comparisons would still hold.
        ASSERT_EQ(0, ::lstat(path("link.xml").c_str(), &link));
        EXPECT_TRUE(S_ISLNK(link.st_mode)) << name;
    }
}

// Where no file can be made beside the output (a directory that may not be
// written) it waits in $TMPDIR and is copied in; where the rename is refused
// (a sticky directory, another user's file) it is copied in too. Root may do
// all of this, so under root the tool runs as nobody.
TEST_F(ToolTest, OutputIsCopiedInWhereItCannotBeRenamedIntoPlace)
{
    bool const root = ::geteuid() == 0;
    if (root && std::system("command -v setpriv >/dev/null") != 0)
        GTEST_SKIP() << "running as root without setpriv to run the tool as nobody";
    // The prefix that runs the tool under the ids 65534 and without further groups. It stays empty
    // when the tests run as an ordinary user, whom the directory modes already restrict.
    std::string const asUser = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
    std::string const document = shellQuoted(write("list.xml", LIST));
    // Tries as that user whether the tool can be executed and the document read. The build or
    // scratch directory may lie below one that nobody may enter, and then the test is skipped
    // instead of failing.
    std::string const reachable =
        asUser + " sh -c " +
        shellQuoted("test -x " + shellQuoted(XMLNODES_TOOL) + " && test -r " + document);
    if (root && std::system(reachable.c_str()) != 0)
        GTEST_SKIP() << "nobody cannot run the tool or read its scratch directory here";
    struct Row
    {
        char const* m_Directory;
        mode_t m_Mode;
    };
    // Mode 0555 lets no new file be made in the directory. The sticky case needs a file that
    // belongs to someone else, which is so when root creates it and nobody runs the tool, hence
    // the added row for root.
    std::vector<Row> rows = {{"locked", 0555}};
    if (root)
        rows.push_back({"sticky", 01777});
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.m_Directory);
        std::string const directory = path(row.m_Directory);
        ASSERT_EQ(0, ::mkdir(directory.c_str(), 0755));
        std::string const output = directory + "/out.xml";
        writeFile(output, "old\n");
        // The file itself must be writable for the user of the tool, as copying into it is what is
        // left when it cannot be replaced.
        ASSERT_EQ(0, ::chmod(output.c_str(), 0666));
        // Set after the file has been made, because 0555 would prevent that, and taken back at the
        // end of the pass so that the directory can be cleaned up.
        ASSERT_EQ(0, ::chmod(directory.c_str(), row.m_Mode));
        ToolRun const copied =
            run("--depth 1 --output " + shellQuoted(output) + " " + document, "/dev/null", asUser);
        EXPECT_EQ(0, copied.m_Status);
        EXPECT_EQ("", copied.m_Err);
        EXPECT_EQ(LIST_AT_DEPTH_1, readFile(output));
        // The output must be the sole name in the directory: a temporary file made in the sticky
        // directory has to be gone after the copy.
        EXPECT_EQ(std::vector<std::string>{"out.xml"}, namesIn(directory));
        ::chmod(directory.c_str(), 0755);
    }
    // The directory is left over from the first pass of the loop. This time there is no old file
    // to copy into, so the output cannot be made at all and the run ends with status 3.
    std::string const created = path("locked/new.xml");
    ::chmod(path("locked").c_str(), 0555);
    ToolRun const refused =
        run("--output " + shellQuoted(created) + " " + document, "/dev/null", asUser);
    ::chmod(path("locked").c_str(), 0755);
    EXPECT_EQ(3, refused.m_Status);
    EXPECT_EQ("xmlnodes: cannot open '" + created + "' for writing: Permission denied\n",
              refused.m_Err);
}

TEST_F(ToolTest, AFailedWriteStopsTheParse)
{
    // The document has no end, so the run can finish only if the failed write stops the parse.
    ToolRun full = run("--depth 1 --output /dev/full " + ENDLESS);
    EXPECT_EQ(3, full.m_Status);
    EXPECT_EQ("xmlnodes: cannot write to '/dev/full': No space left on device\n", full.m_Err);

    // With SIGPIPE ignored a closed pipe shows only as failed writes.
    std::string const command = "trap '' PIPE; { " + shellQuoted(XMLNODES_TOOL) + " --depth 1 " +
                                ENDLESS + " 2>" + shellQuoted(path("stderr")) + "; echo $? >" +
                                shellQuoted(path("status")) + "; } | head -c 100 >/dev/null";
    // A pipeline has the status of its last command, here head, so the tool's own status is
    // written to a file inside the braces. The ignored signal is inherited by the tool, which then
    // gets an error from its writes instead of being ended.
    ASSERT_EQ(0, std::system(command.c_str()));
    EXPECT_EQ("3\n", readFile(path("status")));
    EXPECT_EQ("xmlnodes: cannot write to standard output: Broken pipe\n", readFile(path("stderr")));
}

// A signal sent to the tool in the middle of a run, with the options that decide how much output
// is complete at that moment.
struct SignalCase
{
    char const* m_Name;
    // Added to 128 for the expected exit status: 143 for TERM, 130 for INT and 129 for HUP.
    int m_Number;
    std::string m_Options;
    bool m_First; // the command is the first document, not the second
};

// The second document's command signals the tool and then keeps silent. The
// tool ends its parse, ends the command, writes what was complete (a prefix
// of what a whole run writes: with --jobs, nothing after the interrupted
// document, and with --wrap a closed wrapper) and exits 128 + the signal.
TEST_F(ToolTest, ASignalEndsTheRunWithTheCompleteOutputAndNoCommandLeft)
{
    std::string const document = shellQuoted(write("list.xml", LIST));
    std::string const output = path("out.xml");
    // Covers plain output, a file, a wrapper that has to be closed, and counting with two jobs. In
    // the last row the silent command comes first, so nothing behind it may be reported, even if
    // the second document is done.
    SignalCase const cases[] = {
        {"TERM", 15, "--depth 1", false},
        {"INT", 2, "--depth 1 --output " + shellQuoted(output), false},
        {"HUP", 1, "--depth 1 --wrap all", false},
        {"TERM", 15, "--count --depth 1 -j 2", true},
    };
    for (SignalCase const& row : cases)
    {
        SCOPED_TRACE(row.m_Options);
        bool const toFile = row.m_Options.find("--output") != std::string::npos;
        std::string const pidFile = path("pid");
        writeFile(pidFile, "");
        // $PPID is the process that started the command's shell, which is the tool. exec makes
        // sleep take over that shell, so the number written to the file remains the one of the
        // process that must be gone at the end.
        std::string const command =
            shellQuoted("|echo $$ > " + shellQuoted(pidFile) + "; kill -s " + row.m_Name +
                        " $PPID; exec sleep 30");
        // The run over the document alone gives what the interrupted run has to deliver. Its
        // output file is read on the next line and then removed, so a file found later was written
        // by the interrupted run.
        ToolRun const whole = run(row.m_Options + " " + document);
        std::string const complete = row.m_First ? "" : toFile ? readFile(output) : whole.m_Out;
        ::unlink(output.c_str());
        ToolRun const stopped =
            run(row.m_Options + " " +
                (row.m_First ? command + " " + document : document + " " + command));
        EXPECT_EQ(128 + row.m_Number, stopped.m_Status);
        EXPECT_EQ(std::string("xmlnodes: stopped by SIG") + row.m_Name +
                      "; the output ends after the last whole subtree\n",
                  stopped.m_Err);
        EXPECT_EQ(complete, toFile ? readFile(output) : stopped.m_Out);
        std::string const pid = readFile(pidFile);
        // An empty file would mean that the command did not get as far as its first step, and
        // std::stol would throw on it.
        ASSERT_FALSE(pid.empty());
        EXPECT_FALSE(processes::isRunning(static_cast<pid_t>(std::stol(pid))));
    }
}

TEST_F(ToolTest, TheOutputFileIsNotInheritedByACommand)
{
    std::string document = write("list.xml", LIST);
    std::string output = path("out.xml");
    // The command lists the files its shell has open on standard error.
    ToolRun result = run("--depth 1 --output " + shellQuoted(output) + " " +
                         shellQuoted("|readlink /proc/$$/fd/* >&2; cat " + shellQuoted(document)));
    EXPECT_EQ(0, result.m_Status);
    EXPECT_EQ(LIST_AT_DEPTH_1, readFile(output));
    // Finding the file behind standard error proves that the listing worked. Without this the next
    // check would also hold for an empty listing.
    EXPECT_NE(std::string::npos, result.m_Err.find(path("stderr"))) << result.m_Err;
    // Searches for the path as part of the text, so a temporary file whose name merely begins with
    // that of the output would be noticed too.
    EXPECT_EQ(std::string::npos, result.m_Err.find(output)) << result.m_Err;
}

TEST_F(ToolTest, DashReadsStandardInput)
{
    std::string document = write("list.xml", LIST);
    ToolRun result = run("--depth 1 -", document);
    EXPECT_EQ(0, result.m_Status);
    EXPECT_EQ("", result.m_Err);
    EXPECT_EQ(LIST_AT_DEPTH_1, result.m_Out);

    std::string broken = write("broken.xml", "<r>\n<a>x</b>\n</r>\n");
    ToolRun named = run("--count --depth 1 -", broken);
    EXPECT_EQ(1, named.m_Status);
    EXPECT_EQ("<stdin>:2: fatal error: expected end of tag 'a'\n", named.m_Err);

    // A file named "-" is still reachable by another name for it.
    write("-", LIST);
    // The path has a directory before the dash, so it is no longer the argument "-" and names an
    // ordinary file.
    ToolRun file = run("--count --depth 1 " + shellQuoted(path("-")));
    EXPECT_EQ("subtrees: 3\nelements: 4\ntext nodes: 3\n", file.m_Out);
}

TEST_F(ToolTest, FailuresExitWithThreeAndNameTheResultCode)
{
    std::string document = write("list.xml", LIST);
    // None of the directories exists, and the tool is expected to report this rather than to make
    // them.
    std::string output = path("no/such/dir/out.xml");
    ToolRun unwritable = run("--output " + shellQuoted(output) + " " + shellQuoted(document));
    EXPECT_EQ(3, unwritable.m_Status);
    EXPECT_EQ("xmlnodes: cannot open '" + output + "' for writing: No such file or directory\n",
              unwritable.m_Err);
}

TEST_F(ToolTest, ProgressOnlyWhenAskedAndNotWhenQuiet)
{
    std::string document = write("list.xml", LIST);
    ToolRun asked = run("--progress --depth 1 --count " + shellQuoted(document));
    EXPECT_EQ(0, asked.m_Status);
    // regex_match needs the whole text to fit, so nothing but this one line may be printed. The
    // two counts are fixed; the time and the rate depend on the machine and are matched by their
    // form.
    EXPECT_TRUE(std::regex_match(
        asked.m_Err,
        std::regex("xmlnodes: 3 subtrees, 4 elements, [0-9]+\\.[0-9] s, [0-9]+ elements/s\n")))
        << asked.m_Err;

    // --quiet wins over --progress when both are given.
    ToolRun quiet = run("--progress --quiet --depth 1 --count " + shellQuoted(document));
    EXPECT_EQ("", quiet.m_Err);
    ToolRun unasked = run("--depth 1 --count " + shellQuoted(document));
    EXPECT_EQ("", unasked.m_Err);
}

} // namespace

namespace
{

// One document under one set of options, with all that can be seen of the run: status, output,
// diagnostics and the requests that reached the test server.
struct GuardCase
{
    char const* m_Options;
    char const* m_Document; // "URL" stands for the server, "DIR" for the test directory
    int m_Status;
    char const* m_Out;
    char const* m_Err; // after "PATH:"; empty for none
    // For refused entities 0 shows that the decision falls before a connection is made. A refusal
    // for size comes after one.
    int m_Connections;
};

} // namespace

// The tool's defaults read the markup of local DTDs only, no external entity,
// and limit expansions and their nesting; each refusal names the option that
// would allow it; --trusted allows everything.
TEST_F(ToolTest, GuardsAgainstDocumentsFromStrangersByDefault)
{
    write("local.txt", "local");
    write("laughs.xml", hostile::billionLaughs());
    char const* const network = "<!DOCTYPE r [<!ENTITY e SYSTEM \"URL/e.ent\">]><r>&e;</r>";
    char const* const local = "<!DOCTYPE r [<!ENTITY e SYSTEM \"DIR/local.txt\">]><r>&e;</r>";
    // The server's text "fetched" has 7 bytes, so --max-fetch 7 takes it and 6 does not. Nesting
    // is counted from 1: in a, b, c the third is at depth 3 and exceeds 2. Two references to "yy"
    // add 4 characters, one more than the 3 allowed. In "--trusted --external none" the explicit
    // option still holds.
    GuardCase const cases[] = {
        {"", network, 1, "",
         "1: fatal error: external entity 'URL/e.ent' refused by --external dtd "
         "(--external all allows it)\n",
         0},
        {"--external local", network, 1, "",
         "1: fatal error: external entity 'URL/e.ent' refused by --external local "
         "(--external all allows it)\n",
         0},
        {"--external none", network, 1, "",
         "1: fatal error: external entity 'URL/e.ent' refused by --external none "
         "(--external all allows it)\n",
         0},
        {"--external all", network, 0, "<r>fetched</r>\n", "", 1},
        {"--external all --max-fetch 7", network, 0, "<r>fetched</r>\n", "", 1},
        {"--external all --max-fetch 6", network, 1, "",
         "1: fatal error: could not fetch 'URL/e.ent': it is larger than 6 bytes (a larger "
         "--max-fetch allows it)\n",
         1},
        {"--trusted", network, 0, "<r>fetched</r>\n", "", 1},
        {"", local, 1, "",
         "1: fatal error: external entity 'DIR/local.txt' refused by --external dtd "
         "(--external local allows it)\n",
         0},
        {"--external local", local, 0, "<r>local</r>\n", "", 0},
        {"--trusted", local, 0, "<r>local</r>\n", "", 0},
        {"--external none", local, 1, "",
         "1: fatal error: external entity 'DIR/local.txt' refused by --external none "
         "(--external local allows it)\n",
         0},
        {"--trusted --external none", local, 1, "",
         "1: fatal error: external entity 'DIR/local.txt' refused by --external none "
         "(--external local allows it)\n",
         0},
        {"--max-depth 2", "<a><b><c/></b></a>", 1, "",
         "1: fatal error: element 'c' at depth 3 refused by --max-depth 2 (a larger --max-depth "
         "allows it)\n",
         0},
        {"", "<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"&c;\"><!ENTITY c \"x\">]><r>&a;</r>", 0,
         "<r>x</r>\n", "", 0},
        {"--max-entity-depth 2",
         "<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"&c;\"><!ENTITY c \"x\">]><r>&a;</r>", 1, "",
         "1: fatal error: entity 'c' at depth 3 refused by --max-entity-depth 2 (a larger "
         "--max-entity-depth allows it)\n",
         0},
        {"--max-expansions 3", "<!DOCTYPE r [<!ENTITY x \"y\">]><r>&x;&x;&x;&x;</r>", 1, "",
         "1: fatal error: parser has encountered more than '3' entity expansions in the document; "
         "this is the limit imposed by the application (a larger --max-expansions allows it)\n",
         0},
        {"--max-entity-text 3", "<!DOCTYPE r [<!ENTITY x \"yy\">]><r>&x;&x;</r>", 1, "",
         "1: fatal error: entity 'x' refused by --max-entity-text 3: entity references would add "
         "4 characters (a larger --max-entity-text allows it)\n",
         0},
    };
    for (GuardCase const& row : cases)
    {
        SCOPED_TRACE(std::string(row.m_Options) + " " + row.m_Document);
        // A server for each row, so that its count of connections starts from nothing. Its address
        // is known only once it runs, which is why the rows hold placeholders.
        TestHttpServer server(TestHttpServer::Bodies{{"/e.ent", "fetched"}});
        std::string const document = std::regex_replace(
            std::regex_replace(row.m_Document, std::regex("URL"), server.url("")),
            std::regex("DIR"), m_Dir);
        std::string const file = write("doc.xml", document);
        ToolRun result = run(std::string(row.m_Options) + " " + shellQuoted(file));
        EXPECT_EQ(row.m_Status, result.m_Status);
        EXPECT_EQ(row.m_Out, result.m_Out);
        std::string const err =
            std::regex_replace(std::regex_replace(row.m_Err, std::regex("URL"), server.url("")),
                               std::regex("DIR"), m_Dir);
        // An empty expectation means no output on standard error at all. The path is put in front
        // just when a diagnostic is expected.
        EXPECT_EQ(err.empty() ? "" : file + ":" + err, result.m_Err);
        EXPECT_EQ(row.m_Connections, server.connections());
    }
    // A chain of 41 entities: one level beyond the default, allowed when
    // switched off; the longest chains are refused as quickly.
    for (long levels : {41L, 100000L})
    {
        write("chain.xml", hostile::entityChain(levels, false));
        ToolRun chain = run(shellQuoted(path("chain.xml")));
        EXPECT_EQ(1, chain.m_Status);
        EXPECT_EQ("", chain.m_Out);
        EXPECT_EQ(path("chain.xml") + ":" + std::to_string(levels + 2) +
                      ": fatal error: entity 'e40' at depth 41 refused by --max-entity-depth 40 "
                      "(a larger --max-entity-depth allows it)\n",
                  chain.m_Err);
    }
    // The same 41 levels in another form of the document: the output shows that the entity's text
    // ends up in an attribute value, where the limit must be lifted just as well.
    write("chain.xml", hostile::entityChain(41, true));
    // 0 switches this limit off, as it does for --max, and --trusted has the same effect.
    for (char const* options : {"--max-entity-depth 0 ", "--trusted "})
    {
        ToolRun chain = run(options + shellQuoted(path("chain.xml")));
        EXPECT_EQ(0, chain.m_Status) << options << chain.m_Err;
        EXPECT_EQ("<r a=\"x\"/>\n", chain.m_Out) << options;
    }
    ToolRun laughs = run(shellQuoted(path("laughs.xml")));
    EXPECT_EQ(1, laughs.m_Status);
    EXPECT_NE(std::string::npos,
              laughs.m_Err.find("more than '100000' entity expansions in the document; this is "
                                "the limit imposed by the application (a larger --max-expansions "
                                "allows it)"))
        << laughs.m_Err;
    // Parameter entities: the laugh of 10^8 expansions and the chain of
    // 100,000 levels are refused where they are declared.
    write("pe-laugh.xml", hostile::withSubset(hostile::parameterLaugh(8, 10, "&#37;")));
    ToolRun peLaugh = run(shellQuoted(path("pe-laugh.xml")));
    EXPECT_EQ(1, peLaugh.m_Status);
    EXPECT_EQ(path("pe-laugh.xml") +
                  ":7: fatal error: parser has encountered more than '100000' entity expansions "
                  "in the document; this is the limit imposed by the application (a larger "
                  "--max-expansions allows it)\n",
              peLaugh.m_Err);
    write("pe-chain.xml", hostile::withSubset(hostile::parameterChain(100000)));
    ToolRun peChain = run(shellQuoted(path("pe-chain.xml")));
    EXPECT_EQ(1, peChain.m_Status);
    EXPECT_EQ(path("pe-chain.xml") +
                  ":42: fatal error: entity '%e0' at depth 41 refused by --max-entity-depth 40 "
                  "(a larger --max-entity-depth allows it)\n",
              peChain.m_Err);
    // 7,000 references to an entity of 10 KiB, within the expansions
    // allowed, add more text than the default lets in.
    std::string references;
    for (int i = 0; i < 7000; ++i)
        references += "&t;";
    write("text.xml", "<!DOCTYPE r [<!ENTITY t \"" + std::string(10240, 't') + "\">]><r>" +
                          references + "</r>");
    // 7,000 times 10,240 would be 71,680,000 characters. The 6,554th reference brings the sum to
    // 67,112,960, the first value above 67,108,864, and that is the figure in the message. The
    // references stay far below the 100,000 expansions allowed.
    ToolRun text = run("--count " + shellQuoted(path("text.xml")));
    EXPECT_EQ(1, text.m_Status);
    EXPECT_EQ(path("text.xml") +
                  ":1: fatal error: entity 't' refused by --max-entity-text 67108864: entity "
                  "references would add 67112960 characters (a larger --max-entity-text allows "
                  "it)\n",
              text.m_Err);
}

// A stranger's document cannot put a local file into the output: at the
// defaults every external entity is refused, however the file is named and
// however the entity is declared; parameter entities, read for their markup,
// must be regular files outside the kernel's file systems, under every
// option, and nothing waits on a FIFO.
TEST_F(ToolTest, DefaultsPutNoLocalFileIntoTheOutput)
{
    std::string const fifo = path("fifo");
    // No process opens this FIFO for writing, so opening it to read would block.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    // An external set of declarations that itself declares an entity for a local file. Reading it
    // is permitted by default; using the entity it declares must still be refused.
    write("decl.ent", "<!ENTITY x SYSTEM \"/etc/passwd\">");
    // Declares hook with an empty text and then uses it. In XML the first declaration of an entity
    // counts, so a document that declares hook before reading this file decides what is inserted
    // here.
    write("used.dtd", "<!ENTITY % hook \"\">\n%hook;\n");
    // Given to the tool as standard input, so the row for /dev/stdin would have something to read
    // if the entity were not refused.
    std::string const input = write("input.txt", "standard input");
    char const* const passwdRefused = "fatal error: external entity '/etc/passwd' refused by "
                                      "--external dtd (--external local allows it)";
    // The status and the output are not part of a row, since the loop expects status 1 and no
    // output for each of them. The error text lacks its newline, which the loop adds.
    struct Row
    {
        char const* options;
        char const* document; // "DIR" stands for the test directory
        std::string err;      // after "PATH:"
    };
    // Two different refusals occur. A general entity is refused by the level of --external, with
    // the option that would allow it. A file of the wrong kind is refused without such a hint,
    // also under --trusted and --external all, because no option lifts that rule.
    Row const rows[] = {
        {"", "<!DOCTYPE a [<!ENTITY x SYSTEM \"/etc/passwd\">]><a>&x;</a>",
         std::string("1: ") + passwdRefused},
        {"", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>",
         "1: fatal error: external entity 'file:///etc/passwd' refused by --external dtd "
         "(--external local allows it)"},
        {"", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://localhost/etc/passwd\">]><a>&x;</a>",
         "1: fatal error: external entity 'file://localhost/etc/passwd' refused by --external "
         "dtd (--external local allows it)"},
        {"",
         "<!DOCTYPE a [<!ENTITY x SYSTEM \"../../../../../../../../../etc/passwd\">]>\n"
         "<a>&x;</a>",
         "2: fatal error: external entity '../../../../../../../../../etc/passwd' refused by "
         "--external dtd (--external local allows it)"},
        {"", "<!DOCTYPE a [<!ENTITY % p SYSTEM \"decl.ent\"> %p;]><a>&x;</a>",
         std::string("1: ") + passwdRefused},
        {"", "<!DOCTYPE a [<!ENTITY x SYSTEM \"/proc/self/maps\">]><a>&x;</a>",
         "1: fatal error: external entity '/proc/self/maps' refused by --external dtd "
         "(--external local allows it)"},
        {"", "<!DOCTYPE a [<!ENTITY x SYSTEM \"fifo\">]><a>&x;</a>",
         "1: fatal error: external entity 'fifo' refused by --external dtd (--external local "
         "allows it)"},
        {"", "<!DOCTYPE a [<!ENTITY x SYSTEM \"/dev/stdin\">]><a>&x;</a>",
         "1: fatal error: external entity '/dev/stdin' refused by --external dtd (--external "
         "local allows it)"},
        // A local DTD that uses a parameter entity the document may declare
        // first, with a text that would make an entity of the password file.
        {"",
         "<!DOCTYPE a [<!ENTITY % d SYSTEM \"used.dtd\">\n"
         "<!ENTITY % hook '<!ENTITY &#x25; s SYSTEM \"/etc/passwd\">"
         "<!ENTITY &#x25; v \"<!ENTITY leak &#x27;&#x25;s;&#x27;>\">&#x25;v;'>\n%d;]>"
         "<a>&leak;</a>",
         std::string("2: ") + passwdRefused + " (in 'DIR/used.dtd' at line 2)"},
        {"", "<!DOCTYPE a [<!ENTITY % p SYSTEM \"fifo\"> %p;]><a/>",
         "1: fatal error: external entity 'fifo' refused: it is a FIFO; only regular files are "
         "read"},
        {"", "<!DOCTYPE a [<!ENTITY % p SYSTEM \"/proc/self/environ\"> %p;]><a/>",
         "1: fatal error: external entity '/proc/self/environ' refused: it is on the kernel's "
         "proc file system; only regular files are read"},
        {"--external local", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://DIR/fifo\">]><a>&x;</a>",
         "1: fatal error: external entity 'file://DIR/fifo' refused: it is a FIFO; only regular "
         "files are read"},
        {"--trusted", "<!DOCTYPE a [<!ENTITY x SYSTEM \"/dev/zero\">]><a>&x;</a>",
         "1: fatal error: external entity '/dev/zero' refused: it is a device; only regular "
         "files are read"},
        {"--external all", "<!DOCTYPE a [<!ENTITY x SYSTEM \"/proc/self/maps\">]><a>&x;</a>",
         "1: fatal error: external entity '/proc/self/maps' refused: it is on the kernel's proc "
         "file system; only regular files are read"},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(std::string(row.options) + " " + row.document);
        // Relative names such as "fifo" and "decl.ent" lie beside this document. Names that have
        // to be absolute are written with DIR and get the scratch directory here.
        std::string const file =
            write("doc.xml", std::regex_replace(row.document, std::regex("DIR"), m_Dir));
        // Should the FIFO be waited on, the time limit ends the wait.
        ToolRun result =
            run(std::string(row.options) + " " + shellQuoted(file), input, "timeout 20");
        EXPECT_EQ(1, result.m_Status);
        EXPECT_EQ("", result.m_Out);
        EXPECT_EQ(file + ":" + std::regex_replace(row.err, std::regex("DIR"), m_Dir) + "\n",
                  result.m_Err);
    }
}

// A DTD named by a network identifier is read from the local file the
// catalog maps it to: from --catalog, else from XML_CATALOG_FILES; --trusted
// uses no catalog and fetches it.
TEST_F(ToolTest, CatalogsMapIdentifiersToLocalFiles)
{
    // The two copies of the DTD differ in the default value of one attribute. The tool writes that
    // default into the output, so it shows which copy was read.
    TestHttpServer server(TestHttpServer::Bodies{
        {"/r.dtd", "<!ELEMENT r EMPTY><!ATTLIST r from CDATA \"network\">"}});
    write("r.dtd", "<!ELEMENT r EMPTY><!ATTLIST r from CDATA \"catalog\">");
    // Maps the exact address of the DTD on the test server to r.dtd, a relative name that lies
    // beside the catalog. The address contains the port of this run, so the catalog is written
    // anew each time.
    std::string const catalog =
        write("catalog.xml", "<catalog xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\">"
                             "<system systemId=\"" +
                                 server.url("/r.dtd") + "\" uri=\"r.dtd\"/></catalog>");
    std::string const document =
        write("doc.xml", "<!DOCTYPE r SYSTEM \"" + server.url("/r.dtd") + "\"><r/>");

    // Without --external all the network may not be used, so the DTD can come from the catalog
    // alone. Validation is switched on to show that the local copy fits the document.
    ToolRun given =
        run("--validate always --catalog " + shellQuoted(catalog) + " " + shellQuoted(document));
    EXPECT_EQ(0, given.m_Status) << given.m_Err;
    EXPECT_EQ("<r from=\"catalog\"/>\n", given.m_Out);

    ::setenv("XML_CATALOG_FILES", catalog.c_str(), 1);
    // The variable set just before is inherited by the tool. No --catalog is given here, so the
    // mapping can come from nowhere else.
    ToolRun fromEnvironment = run("--validate always " + shellQuoted(document));
    // Read before the --trusted run, which does connect. The value covers both runs with a catalog
    // and has to be 0; the final check then finds the single fetch of the last run.
    int const connections = server.connections();
    ToolRun trusted = run("--validate always --trusted " + shellQuoted(document));
    ::unsetenv("XML_CATALOG_FILES");
    EXPECT_EQ(0, fromEnvironment.m_Status) << fromEnvironment.m_Err;
    EXPECT_EQ("<r from=\"catalog\"/>\n", fromEnvironment.m_Out);
    EXPECT_EQ(0, connections);
    EXPECT_EQ(0, trusted.m_Status) << trusted.m_Err;
    EXPECT_EQ("<r from=\"network\"/>\n", trusted.m_Out);
    EXPECT_EQ(1, server.connections());
}
