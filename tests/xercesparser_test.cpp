/*
 * Runs whole parses of small documents through XercesParser and compares the handler's recorded
 * event strings, the return code and the error count with fixed expectations. Together the tests
 * pin down one contract. A parse that ran gives 0, even when the document has errors, and sets the
 * count afresh. A stop request gives -1010 and sets it too. An XMLException or an unopenable
 * document gives -1004, another exception -1005, and memory failure leaves as std::bad_alloc,
 * these three keeping the old count. Stop callbacks talk to the tests through two globals, which
 * the fixture resets before each test.
 */
#include "XercesParser.h"

#include "RecordingSAXHandler.h"
#include "SAXParserFactory.h"
#include "XercesProxy.h"
#include "XmlPipeInputSource.h"
#include "XmlZipInputSource.h"

#include <gtest/gtest.h>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define XMLNODES_TEST_SANITIZED
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XMLNODES_TEST_SANITIZED
#endif
#endif

namespace
{

using Events = std::vector<std::string>;

// Ends in a slash, so file names are appended directly and the string by itself names a directory,
// which one of the unreadable cases relies on. It must stay above the constants built from it, as
// globals of one source file are initialised in order of definition.
std::string const DATA = std::string(XMLNODES_TEST_DATA) + "/sax/";

// A scratch path of this test program; each test uses names of its own, as
// ctest runs the tests side by side.
std::string scratch(std::string const& i_Name)
{
    ::mkdir(XMLNODES_TEST_TMP, 0755);
    // The result of mkdir is ignored because the directory normally exists from an earlier call.
    // If it could not be made, writing the file fails and reports the path.
    return std::string(XMLNODES_TEST_TMP) + "/xercesparser-" + i_Name;
}

// ASSERT_TRUE leaves this function only. A caller carries on after a failed write, with the
// failure already recorded.
void writeFile(std::string const& i_Path, std::string const& i_Content)
{
    // Binary mode and truncation make the file hold exactly the given bytes, with nothing left
    // from an earlier run.
    std::ofstream out(i_Path, std::ios::binary | std::ios::trunc);
    out << i_Content;
    ASSERT_TRUE(out.good()) << i_Path;
}

// A new ZIP archive holding <first n="1"/> and then <second/>; empty on failure.
std::string makeArchive(std::string const& i_Name)
{
    std::string const first = scratch(i_Name + "-first.xml");
    std::string const second = scratch(i_Name + "-second.xml");
    std::string const archive = scratch(i_Name + ".zip");
    writeFile(first, "<first n=\"1\"/>");
    writeFile(second, "<second/>");
    // zip adds to an archive that already exists, so an old one is removed to keep the entries and
    // their order as given here.
    std::remove(archive.c_str());
    // -j stores the bare file names without their directories. The order of the arguments puts the
    // <first> document in front, which the tests for the first entry depend on.
    std::string const command = "zip -q -j '" + archive + "' '" + first + "' '" + second + "'";
    if (std::system(command.c_str()) != 0)
    {
        // ASSERT macros need a function returning void, so the failure is added by hand and the
        // empty string tells the caller to stop.
        ADD_FAILURE() << command;
        return "";
    }
    return archive;
}

// Works on its own copy of the list, so callers can pass literals or shared constants. Only parses
// that reach the end of the document have the closing "doc}"; for the others the tests spell out
// the list without it.
Events withDocument(Events i_Inner)
{
    i_Inner.insert(i_Inner.begin(), "doc{");
    i_Inner.push_back("doc}");
    return i_Inner;
}

// The number after # runs through attributes, elements and texts together, and an element's
// attributes are numbered before the element itself. Here kind is 0, list 1, the first n 2, its
// item 3 and the text 'one' 4. End tags carry no number.
Events const PLAIN_EVENTS =
    withDocument({"<list kind=plain#0> #1", "<item n=1#2> #3", "text 'one' #4", "</item>",
                  "<item n=2#5> #6", "</item>", "</list>"});

// Stop callbacks are plain functions, so they share this state.
int g_Calls = 0;
// Compared for equality with a call counter that is already raised, so it counts from 1 and 0 can
// never match.
int g_StopAtCall = 0; // answer true on this call; 0: never
bool countingCallback()
{
    ++g_Calls;
    return g_Calls == g_StopAtCall;
}
bool throwingCallback()
{
    throw std::runtime_error("callback failed");
}
bool xmlExceptionCallback()
{
    throw xercesc::XMLPlatformUtilsException("callback.cpp", 77,
                                             xercesc::XMLExcepts::File_CouldNotReadFromFile);
}

// Gives each test a fresh handler and parser. The parser keeps its settings between calls, so a
// test that parses twice also shows what carries over and what starts anew.
class XercesParserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Calls = 0;
        g_StopAtCall = 0;
        // A handler records line and column unless told otherwise, as the "1:5" in the current
        // directory test shows. Most tests leave them out to keep the expected events short.
        m_Handler.m_WithPositions = false;
    }

    // Parses i_Path with fresh events and the counting callback.
    int parse(std::string const& i_Path)
    {
        // Only the events are cleared here. g_Calls runs on over several parses of one test, and a
        // test that stops at a certain call in a later parse must reset it first.
        m_Handler.m_Events.clear();
        return m_Parser.process(String(i_Path.c_str()), countingCallback);
    }

    // Xerces needs namespace processing for schema processing, so the three settings go together.
    // The schema's location is left to the test.
    void validateWithSchemas()
    {
        m_Parser.m_ValidationScheme = ParserSettings::VALIDATION_ALWAYS;
        m_Parser.m_DoNamespaces = true;
        m_Parser.m_DoSchema = true;
    }

    RecordingSAXHandler m_Handler;
    // Declared after m_Handler because the parser refers to that very object: the handler must be
    // built first and destroyed last.
    XercesParser m_Parser{m_Handler};
};

TEST(SAXParserFactory, GivesOneFactoryAndNewParsersWithInitialSettings)
{
    SAXParserFactory* factory = SAXParserFactory::getInstance();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(SAXParserFactory::getInstance(), factory);
    EXPECT_EQ(SAXParserFactory::m_Singleton, factory);

    RecordingSAXHandler handler;
    std::unique_ptr<SAXParser> parser(factory->getParser(handler));
    ASSERT_NE(dynamic_cast<XercesParser*>(parser.get()), nullptr);
    // Compares addresses, since the parser must report to the caller's handler and not to a copy.
    // The handler therefore has to outlive the parser.
    EXPECT_EQ(&parser->m_Handler, &handler);
    EXPECT_EQ(parser->m_ValidationScheme, ParserSettings::VALIDATION_NEVER);
    EXPECT_FALSE(parser->m_DoNamespaces);
    EXPECT_FALSE(parser->m_DoSchema);
    EXPECT_FALSE(parser->m_ValidationSchemaFullChecking);
    EXPECT_EQ(parser->m_ErrorCount, 0);
    EXPECT_EQ(parser->m_ExternalNoNamespaceSchemaLocation.length(), 0);
    EXPECT_EQ(parser->m_ExternalSchemaLocation.length(), 0);
    // A factory made directly works like the shared one. Each call hands out a new parser that the
    // caller owns, hence the unique_ptr.
    std::unique_ptr<SAXParser> other(SAXParserFactory().getParser(handler));
    EXPECT_NE(other.get(), parser.get());
}

TEST_F(XercesParserTest, ParsesALocalFileWithoutCallback)
{
    // A value the parse cannot produce by itself shows that the count is set to 0 and not merely
    // left alone. Other tests use 42 the opposite way, to show that it is kept.
    m_Parser.m_ErrorCount = 99;
    EXPECT_EQ(m_Parser.process(String((DATA + "plain.xml").c_str()), nullptr), 0);
    EXPECT_EQ(m_Handler.m_Events, PLAIN_EVENTS);
    EXPECT_EQ(m_Parser.m_ErrorCount, 0);
}

TEST_F(XercesParserTest, EveryParseNumbersFromZeroAgain)
{
    // With positions on, the comparison of both runs also covers line and column, so a position
    // carried over from the first parse would show up.
    m_Handler.m_WithPositions = true;
    ASSERT_EQ(parse(DATA + "plain.xml"), 0);
    Events const first = m_Handler.m_Events;
    ASSERT_EQ(parse(DATA + "plain.xml"), 0);
    EXPECT_EQ(m_Handler.m_Events, first);
    EXPECT_EQ(first.at(1), "<list kind=plain#0> 3:20 #1");
}

// printf repeats its '%s' format for each further argument and joins the results, so the parser
// reads <a x="1"> t </a>. The quotes and blanks survive only if the command line reaches the shell
// unaltered.
TEST_F(XercesParserTest, ParsesTheStandardOutputOfACommand)
{
    // Everything after the "|" goes to the shell as it is.
    EXPECT_EQ(parse("|printf '%s' '<a x=\"1\">' ' t ' '</a>'"), 0);
    EXPECT_EQ(m_Handler.m_Events, withDocument({"<a x=1#0> #1", "text ' t ' #2", "</a>"}));
}

TEST_F(XercesParserTest, ParsesTheFirstEntryOfAZipArchive)
{
    std::string const archive = makeArchive("parse");
    ASSERT_FALSE(archive.empty());
    EXPECT_EQ(parse(archive), 0);
    EXPECT_EQ(m_Handler.m_Events, withDocument({"<first n=1#0> #1", "</first>"}));
}

// A command that cannot be found is a failing command: the shell exits with 127.
TEST_F(XercesParserTest, EmptyCommandLinesGiveAnEmptyDocument)
{
    // The redirection drops the shell's own "not found" message. It is part of the command text,
    // so it appears again in the expected diagnostic.
    std::string const missing = "/nonexistent/xmlnodes-command 2>/dev/null";
    for (std::string const& path : std::vector<std::string>{"|", "|true", "|" + missing})
    {
        EXPECT_EQ(parse(path), 0) << path;
        Events expected{"doc{", "fatal 1: invalid document structure"};
        if (path == "|" + missing)
            expected.push_back("error 0: command '" + missing + "' exited with status 127");
        EXPECT_EQ(m_Handler.m_Events, expected) << path;
        // Every event but "doc{" is a counted diagnostic: two events give a count of 1, and the
        // three of the missing command give 2.
        EXPECT_EQ(m_Parser.m_ErrorCount, static_cast<int>(expected.size()) - 1) << path;
        EXPECT_EQ(g_Calls, 0) << path;
    }
}

TEST_F(XercesParserTest, OnlyALeadingBarMakesACommand)
{
    // The blank has to be the first character of the path, which no absolute path allows. The file
    // is therefore opened relative to a directory of its own.
    std::string const directory = scratch("bar-dir");
    ::mkdir(directory.c_str(), 0755);
    writeFile(directory + "/ |x", "<file/>");
    char previous[PATH_MAX];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(directory.c_str()), 0);
    // The result is kept and checked only after the old directory is restored, so that a failing
    // expectation cannot leave later tests in the wrong place.
    int const result = parse(" |x");
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(m_Handler.m_Events, withDocument({"<file> #0", "</file>"}));
}

TEST_F(XercesParserTest, PathWithACharacterAboveTheBasicPlaneOpensThatFile)
{
    // The decoy carries the name that the low 16 bits of U+1F600 would give.
    writeFile(scratch("emoji-\xF0\x9F\x98\x80.xml"), "<right/>");
    // U+1F600 cut to 16 bits is U+F600, which is EF 98 80 in UTF-8. A conversion that lost the
    // upper bits would open this file and report <wrong>.
    writeFile(scratch("emoji-\xEF\x98\x80.xml"), "<wrong/>");
    // The path is built as a wide string so that the character above U+FFFF enters as a single
    // code point. The cast through unsigned char keeps a byte above 0x7F from being sign-extended
    // on its way to wchar_t.
    std::wstring path;
    for (char c : scratch("emoji-"))
        path += static_cast<wchar_t>(static_cast<unsigned char>(c));
    path += L"\U0001F600.xml";
    EXPECT_EQ(m_Parser.process(String(path.c_str()), nullptr), 0);
    EXPECT_EQ(m_Handler.m_Events, withDocument({"<right> #0", "</right>"}));
}

// A path in another encoding reaches open() and the shell byte for byte: the
// decoys carry the name that re-encoding the Latin-1 byte as UTF-8 would give.
TEST_F(XercesParserTest, PathBytesThatAreNoUtf8ReachTheSystemUnchanged)
{
    // 0xE9 followed by a dot is not valid UTF-8. Read as Latin-1 and written as UTF-8 it would
    // become C3 A9, the name of the decoy in the next line.
    writeFile(scratch("lat\xe9.xml"), "<right/>");
    writeFile(scratch("lat\xc3\xa9.xml"), "<wrong/>");
    for (std::string const& path :
         {scratch("lat\xe9.xml"), "|cat '" + scratch("lat\xe9.xml") + "'"})
    {
        EXPECT_EQ(parse(path), 0) << path;
        EXPECT_EQ(m_Handler.m_Events, withDocument({"<right> #0", "</right>"})) << path;
    }
    // The archive takes a third way through the parser, so the same odd byte is tried there as
    // well.
    std::string const archive = makeArchive("zip\xe9");
    ASSERT_FALSE(archive.empty());
    EXPECT_EQ(parse(archive), 0);
    EXPECT_EQ(m_Handler.m_Events, withDocument({"<first n=1#0> #1", "</first>"}));
}

// One row of the table of documents that cannot be opened. m_Name becomes part of the test's name,
// so it must be unique within the table and made of letters, digits or underscores.
struct UnreadableCase
{
    char const* m_Name;
    std::string m_Path;
    std::string m_Fatal; // the one diagnostic, without its line
};

// GoogleTest finds this by the parameter's type and prints the row's name in its messages instead
// of the bytes of the struct. It must stay in the same namespace as the type.
void PrintTo(UnreadableCase const& i_Case, std::ostream* o_Out)
{
    *o_Out << i_Case.m_Name;
}

class XercesParserUnreadableTest : public XercesParserTest,
                                   public ::testing::WithParamInterface<UnreadableCase>
{
};

// Xerces finds that the document cannot be opened when it asks for its
// stream; the source's reason replaces Xerces' own words.
TEST_P(XercesParserUnreadableTest, GivesOneFatalErrorAndKeepsTheErrorCount)
{
    UnreadableCase const& row = GetParam();
    m_Parser.m_ErrorCount = 42;
    EXPECT_EQ(parse(row.m_Path), -1004);
    // There is no "doc{" before the diagnostic: the handler hears of a document only once its
    // stream is open. The line is 0 because nothing has been read.
    EXPECT_EQ(m_Handler.m_Events, (Events{"fatal 0: " + row.m_Fatal}));
    EXPECT_EQ(m_Parser.m_ErrorCount, 42);
    // The return code alone does not tell an unopenable document from an XMLException later in the
    // parse, as both give -1004. This flag does.
    EXPECT_TRUE(m_Parser.m_OpenFailed);
    EXPECT_EQ(g_Calls, 0);
    // The next parse of the same parser tells for itself.
    EXPECT_EQ(parse(DATA + "plain.xml"), 0);
    EXPECT_FALSE(m_Parser.m_OpenFailed);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, XercesParserUnreadableTest,
    ::testing::Values(UnreadableCase{"MissingFile", DATA + "no-such-file.xml",
                                     "cannot open: No such file or directory"},
                      UnreadableCase{"EmptyPath", "", "cannot open: No such file or directory"},
                      UnreadableCase{"Directory", DATA, "cannot open: Is a directory"}),
    [](::testing::TestParamInfo<UnreadableCase> const& i_Info) { return i_Info.param.m_Name; });

// Kept out of the table above because it needs a file without permissions and has to be skipped
// for root.
TEST_F(XercesParserTest, UnreadableFileGivesOneFatalError)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files without read permission";
    std::string const path = scratch("unreadable.xml");
    writeFile(path, "<a/>");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_EQ(parse(path), -1004);
    EXPECT_EQ(m_Handler.m_Events, (Events{"fatal 0: cannot open: Permission denied"}));
    EXPECT_TRUE(m_Parser.m_OpenFailed);
}

// The child lowers its own limit to 64 descriptors so that the loop soon uses them up, and leaves
// the test program's limit alone. It exits with -1000 minus the result, so -1004 becomes exit code
// 4, and its events travel through stderr, which was open before.
TEST(XercesParserDeathTest, CommandThatCannotBeStartedGivesOneFatalError)
{
#ifdef XMLNODES_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime needs free file descriptors itself";
#endif
    // Run in a child whose file descriptors are all in use, so that the
    // pipe to the command cannot be made.
    EXPECT_EXIT(
        {
            RecordingSAXHandler handler;
            XercesParser parser(handler);
            rlimit limit;
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = 64;
            ::setrlimit(RLIMIT_NOFILE, &limit);
            while (::open("/dev/null", O_RDONLY) >= 0)
            {
            }
            int const result = parser.process(String("|printf '<a/>'"), nullptr);
            for (auto const& event : handler.m_Events)
                std::fprintf(stderr, "[%s]", event.c_str());
            std::fprintf(stderr, "\n");
            ::_exit(-1000 - result);
        },
        ::testing::ExitedWithCode(4), "^\\[fatal 49: unable to read data from file\\]\n$");
}

// Xerces makes a relative document path whole with the current directory;
// where that cannot be had (longer than Xerces takes, or removed) the path
// is still opened as it is. Run in a child, whose current directory may change.
TEST(XercesParserDeathTest, RelativePathWithoutAKnownCurrentDirectoryIsOpenedAsGiven)
{
    // Both paths are made before the child changes its directory. The 25 nested levels of 200
    // characters and a slash come to 5025 characters, beyond Linux's PATH_MAX of 4096. Levels left
    // by an earlier run are accepted through EEXIST.
    std::string const deep = scratch("deep");
    // The child enters this directory and then removes it, so the second parse finds neither a
    // current directory nor doc.xml. Events are not cleared in between, hence the one pattern for
    // both parses. Exit codes 1 to 3 mean that the preparation failed, 4 that a parse gave the
    // wrong result.
    std::string const gone = scratch("gone");
    EXPECT_EXIT(
        {
            RecordingSAXHandler handler;
            XercesParser parser(handler);
            std::string const level(200, 'd');
            ::mkdir(deep.c_str(), 0755);
            if (::chdir(deep.c_str()) != 0)
                ::_exit(1);
            for (int i = 0; i < 25; ++i)
                if ((::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) ||
                    ::chdir(level.c_str()) != 0)
                    ::_exit(2);
            writeFile("doc.xml", "<a/>");
            int const read = parser.process(String("doc.xml"), nullptr);
            ::mkdir(gone.c_str(), 0755);
            if (::chdir(gone.c_str()) != 0 || ::rmdir(gone.c_str()) != 0)
                ::_exit(3);
            int const missing = parser.process(String("doc.xml"), nullptr);
            for (auto const& event : handler.m_Events)
                std::fprintf(stderr, "[%s]", event.c_str());
            std::fprintf(stderr, "\n");
            ::_exit(read == 0 && missing == -1004 ? 0 : 4);
        },
        ::testing::ExitedWithCode(0),
        "^\\[doc\\{\\]\\[<a> 1:5 #0\\]\\[</a>\\]\\[doc\\}\\]"
        "\\[fatal 0: cannot open: No such file or directory\\]\n$");
}

struct ValidationCase
{
    char const* m_Name;
    char const* m_File;
    // A plain int, so that the table can also hold values outside 0 to 2, such as 3 and -1.
    int m_Scheme;
    Events m_Diagnostics;
    int m_ErrorCount;
};

void PrintTo(ValidationCase const& i_Case, std::ostream* o_Out)
{
    *o_Out << i_Case.m_Name;
}

class XercesParserValidationTest : public XercesParserTest,
                                   public ::testing::WithParamInterface<ValidationCase>
{
};

TEST_P(XercesParserValidationTest, FollowsTheValidationScheme)
{
    ValidationCase const& row = GetParam();
    m_Parser.m_ValidationScheme = row.m_Scheme;
    EXPECT_EQ(parse(DATA + row.m_File), 0);
    // Errors are collected first and fatal errors after them, so the expected lists are grouped by
    // kind and do not show the order between the two kinds.
    Events diagnostics = m_Handler.eventsStartingWith("error");
    for (auto const& fatal : m_Handler.eventsStartingWith("fatal"))
        diagnostics.push_back(fatal);
    EXPECT_EQ(diagnostics, row.m_Diagnostics);
    // The result above is 0 for every row, even with a fatal error. Only this count and the
    // diagnostics tell a caller that the document had faults.
    EXPECT_EQ(m_Parser.m_ErrorCount, row.m_ErrorCount);
}

Events const INVALID_ERRORS = {
    "error 8: no declaration found for element 'thing'",
    "error 9: element 'thing' is not allowed for content model '(item)*'"};
std::string const UNREACHABLE_DTD =
    "fatal 2: unable to open DTD document '" + DATA + "no-such-directory/list.dtd'";

// Schemes other than 0, 1 and 2 leave Xerces' defaults: no validation, but
// the external DTD is loaded.
INSTANTIATE_TEST_SUITE_P(
    Schemes, XercesParserValidationTest,
    ::testing::Values(
        ValidationCase{"InvalidNever", "invalid-internal-dtd.xml", 0, {}, 0},
        ValidationCase{"InvalidAlways", "invalid-internal-dtd.xml", 1, INVALID_ERRORS, 2},
        ValidationCase{"InvalidAuto", "invalid-internal-dtd.xml", 2, INVALID_ERRORS, 2},
        ValidationCase{"InvalidOther", "invalid-internal-dtd.xml", 3, {}, 0},
        ValidationCase{"NoGrammarAlways",
                       "no-grammar.xml",
                       1,
                       {"error 1: no declaration found for element 'list'",
                        "error 2: no declaration found for element 'item'"},
                       2},
        ValidationCase{"NoGrammarAuto", "no-grammar.xml", 2, {}, 0},
        ValidationCase{"UnreachableDtdNever", "unreachable-external-dtd.xml", 0, {}, 0},
        ValidationCase{
            "UnreachableDtdOther", "unreachable-external-dtd.xml", 3, {UNREACHABLE_DTD}, 1},
        ValidationCase{
            "UnreachableDtdNegative", "unreachable-external-dtd.xml", -1, {UNREACHABLE_DTD}, 1}),
    [](::testing::TestParamInfo<ValidationCase> const& i_Info) { return i_Info.param.m_Name; });

TEST_F(XercesParserTest, UnreachableExternalDtdIsNotLoadedWhenNeverValidating)
{
    EXPECT_EQ(parse(DATA + "unreachable-external-dtd.xml"), 0);
    // Compares all events, not just the diagnostics as the table does, so it also shows that the
    // document is read to its end without the DTD.
    EXPECT_EQ(m_Handler.m_Events, withDocument({"<list> #0", "</list>"}));
}

Events const QTY_OUT_OF_RANGE = {
    "error 2: value '-3' must be greater than or equal to minInclusive facet value '1'"};

TEST_F(XercesParserTest, ValidatesAgainstTheExternalSchemaWithoutNamespace)
{
    validateWithSchemas();
    m_Parser.m_ExternalNoNamespaceSchemaLocation = String((DATA + "order.xsd").c_str());
    EXPECT_EQ(parse(DATA + "order-valid.xml"), 0);
    EXPECT_EQ(m_Handler.m_Events,
              withDocument({"<order> #0", "<qty> #1", "text '3' #2", "</qty>", "</order>"}));
    EXPECT_EQ(m_Parser.m_ErrorCount, 0);

    // The same parser is used without setting it up again, so the schema location and the flags
    // must outlast a parse. The count describes this document alone.
    EXPECT_EQ(parse(DATA + "order-invalid.xml"), 0);
    EXPECT_EQ(m_Handler.eventsStartingWith("error"), QTY_OUT_OF_RANGE);
    EXPECT_EQ(m_Parser.m_ErrorCount, 1);
}

TEST_F(XercesParserTest, ValidatesAgainstTheExternalSchemaOfANamespace)
{
    validateWithSchemas();
    // The value is a list of pairs, namespace and then schema file, separated by blanks. The
    // setting for schemas without a namespace takes just the file.
    m_Parser.m_ExternalSchemaLocation =
        String(("urn:xmlnodes:order " + DATA + "order-ns.xsd").c_str());
    EXPECT_EQ(parse(DATA + "order-ns-invalid.xml"), 0);
    EXPECT_EQ(m_Handler.eventsStartingWith("error"), QTY_OUT_OF_RANGE);
    EXPECT_EQ(m_Parser.m_ErrorCount, 1);
}

TEST_F(XercesParserTest, FullSchemaCheckingFindsAnAmbiguousContentModel)
{
    // The document is valid and stays the same in both parses. The fault lies in the schema, where
    // a <qty> could match either of two particles, and it is reported only with full checking
    // switched on.
    validateWithSchemas();
    m_Parser.m_ExternalNoNamespaceSchemaLocation = String((DATA + "order-ambiguous.xsd").c_str());
    EXPECT_EQ(parse(DATA + "order-valid.xml"), 0);
    EXPECT_EQ(m_Parser.m_ErrorCount, 0);

    m_Parser.m_ValidationSchemaFullChecking = true;
    EXPECT_EQ(parse(DATA + "order-valid.xml"), 0);
    EXPECT_EQ(m_Handler.eventsStartingWith("error"),
              (Events{"error 1: complex type '__AnonC0' violates the unique particle attribution "
                      "rule in its components 'qty' and 'qty'"}));
    EXPECT_EQ(m_Parser.m_ErrorCount, 1);
}

TEST_F(XercesParserTest, ADiagnosticOfABrokenSchemaNamesTheSchema)
{
    validateWithSchemas();
    std::string const schema = scratch("broken.xsd");
    writeFile(schema, "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
                      "<xs:element name=\"order\"><xs:bogus/></xs:element></xs:schema>\n");
    m_Parser.m_ExternalNoNamespaceSchemaLocation = String(schema.c_str());
    EXPECT_EQ(parse(DATA + "order-valid.xml"), 0);
    Events const errors = m_Handler.eventsStartingWith("error");
    ASSERT_FALSE(errors.empty());
    // The line is the schema's, so the message says whose it is.
    EXPECT_EQ(errors[0].rfind("error 2: "), 0u) << errors[0];
    EXPECT_NE(errors[0].find("(in '" + schema + "' at line 2)"), std::string::npos) << errors[0];
}

TEST_F(XercesParserTest, StopAtOnceMakesOneMoreStep)
{
    g_StopAtCall = 1;
    m_Parser.m_ErrorCount = 99;
    EXPECT_EQ(parse(DATA + "plain.xml"), -1010);
    EXPECT_EQ(g_Calls, 1);
    // parseFirst reads the prolog, the one parseNext the root's start tag.
    EXPECT_EQ(m_Handler.m_Events, (Events{"doc{", "<list kind=plain#0> #1"}));
    // The 99 is gone: a stopped parse still sets the count for the part it has read, unlike a
    // parse that ends with an exception.
    EXPECT_EQ(m_Parser.m_ErrorCount, 0);
}

TEST_F(XercesParserTest, StopBeforeTheLastStepStillCounts)
{
    m_Parser.m_ValidationScheme = ParserSettings::VALIDATION_ALWAYS;
    // The first run is not stopped and measures how often the callback is asked. Stopping at
    // exactly that call leaves one step, which finishes the document.
    ASSERT_EQ(parse(DATA + "invalid-internal-dtd.xml"), 0);
    Events const complete = m_Handler.m_Events;
    int const steps = g_Calls;
    ASSERT_GT(steps, 1);

    g_Calls = 0;
    g_StopAtCall = steps;
    m_Parser.m_ErrorCount = 99;
    // The whole document has been delivered, yet the result is -1010 and not 0. A caller therefore
    // cannot infer from the code that events are missing.
    EXPECT_EQ(parse(DATA + "invalid-internal-dtd.xml"), -1010);
    EXPECT_EQ(g_Calls, steps);
    EXPECT_EQ(m_Handler.m_Events, complete);
    EXPECT_EQ(m_Parser.m_ErrorCount, 2);
}

TEST_F(XercesParserTest, CallbackIsNotAskedWhenTheFirstStepFails)
{
    std::string const path = scratch("bad-prolog.xml");
    // The document type declaration breaks off right after its keyword, so the step that reads the
    // prolog already fails.
    writeFile(path, "<?xml version=\"1.0\"?><!DOCTYPE");
    EXPECT_EQ(parse(path), 0);
    EXPECT_EQ(g_Calls, 0);
    EXPECT_EQ(m_Handler.m_Events, (Events{"doc{", "fatal 1: whitespace expected"}));
    EXPECT_EQ(m_Parser.m_ErrorCount, 1);
}

// The throwing functions are plain functions because they are hooked into the handler through
// m_ThrowOnStart. The handler records the start tag before it calls the hook, so the tests still
// see that element.
void throwRuntimeError()
{
    throw std::runtime_error("handler failed");
}
void throwBadAlloc()
{
    throw std::bad_alloc();
}

TEST_F(XercesParserTest, OtherExceptionsOfTheHandlerOrCallbackGiveMinus1005)
{
    m_Handler.m_ThrowOnStart = throwRuntimeError;
    m_Parser.m_ErrorCount = 42;
    EXPECT_EQ(parse(DATA + "plain.xml"), -1005);
    EXPECT_EQ(m_Handler.m_Events, (Events{"doc{", "<list kind=plain#0> #1"}));
    EXPECT_EQ(m_Parser.m_ErrorCount, 42);

    m_Handler.m_ThrowOnStart = nullptr;
    m_Handler.m_Events.clear();
    // Calls process directly, as parse() always passes the counting callback, and so clears the
    // events itself. Only "doc{" follows because the callback is first asked between the prolog
    // and the root element.
    EXPECT_EQ(m_Parser.process(String((DATA + "plain.xml").c_str()), throwingCallback), -1005);
    EXPECT_EQ(m_Handler.m_Events, (Events{"doc{"}));
    EXPECT_EQ(m_Parser.m_ErrorCount, 42);
}

TEST_F(XercesParserTest, XmlExceptionOfTheCallbackGivesOneFatalErrorWithItsLine)
{
    m_Parser.m_ErrorCount = 42;
    EXPECT_EQ(m_Parser.process(String((DATA + "plain.xml").c_str()), xmlExceptionCallback), -1004);
    // The number comes from the exception, not from a position in the document, and the source
    // file name given to it does not appear.
    EXPECT_EQ(m_Handler.m_Events, (Events{"doc{", "fatal 77: unable to read data from file"}));
    EXPECT_EQ(m_Parser.m_ErrorCount, 42);
    EXPECT_FALSE(m_Parser.m_OpenFailed);
}

TEST_F(XercesParserTest, OutOfMemoryPassesAndTheNextParseStillWorks)
{
    m_Handler.m_ThrowOnStart = throwBadAlloc;
    m_Parser.m_ErrorCount = 42;
    // Memory failure is not turned into a return code as other exceptions are; the caller has to
    // catch it.
    EXPECT_THROW(parse(DATA + "plain.xml"), std::bad_alloc);
    EXPECT_EQ(m_Parser.m_ErrorCount, 42);

    // The failed call released Xerces, so a new one starts cleanly.
    m_Handler.m_ThrowOnStart = nullptr;
    EXPECT_EQ(parse(DATA + "plain.xml"), 0);
    EXPECT_EQ(m_Handler.m_Events, PLAIN_EVENTS);
}

// Xerces' memory manager, failing the n-th allocation from the moment it is
// armed, as Xerces' own does when the system has no more memory. Xerces
// skips its clean-up after running out of memory; what it leaves is freed
// with the manager, so that the leak checker looks at the library alone.
class FailingMemoryManager : public xercesc::MemoryManager
{
public:
    FailingMemoryManager() = default;
    // A copy would free the same blocks a second time.
    FailingMemoryManager(FailingMemoryManager const&) = delete;
    FailingMemoryManager& operator=(FailingMemoryManager const&) = delete;
    ~FailingMemoryManager() override
    {
        for (void* block : m_Live)
            std::free(block);
    }

    xercesc::MemoryManager* getExceptionMemoryManager() override { return this; }
    void* allocate(XMLSize_t i_Size) override
    {
        // 0 means not armed. Armed with 3, it lets two allocations pass and fails the third; the
        // counter is then 0, so later ones succeed again and the parser can clean up.
        if (m_AllocationsUntilFailure > 0 && --m_AllocationsUntilFailure == 0)
        {
            // Lets the test tell a run in which the failure took place from one that ended before
            // reaching it.
            m_Failed = true;
            throw xercesc::OutOfMemoryException();
        }
        // malloc may return null for size 0, which would look like exhausted memory, so at least
        // one byte is requested.
        void* memory = std::malloc(i_Size == 0 ? 1 : i_Size);
        if (memory == nullptr)
            throw xercesc::OutOfMemoryException();
        m_Live.insert(memory);
        return memory;
    }
    void deallocate(void* i_Pointer) override
    {
        m_Live.erase(i_Pointer);
        std::free(i_Pointer);
    }

    int m_AllocationsUntilFailure = 0;
    bool m_Failed = false;

private:
    std::unordered_set<void*> m_Live;
};

// Arms the manager for the parse only: Xerces cannot release its objects
// when an allocation in its destructors fails.
class ArmingHandler : public RecordingSAXHandler
{
public:
    explicit ArmingHandler(FailingMemoryManager& io_Manager) : m_Manager(io_Manager) {}
    void onStartDocument() override
    {
        // Recording comes before arming here and after disarming in onEndDocument, so the
        // recorder's own work lies outside the counted stretch.
        RecordingSAXHandler::onStartDocument();
        m_Manager.m_AllocationsUntilFailure = m_FailAt;
    }
    void onEndDocument() override
    {
        m_Manager.m_AllocationsUntilFailure = 0;
        RecordingSAXHandler::onEndDocument();
    }
    // Only a reference: the manager has to outlive the handler.
    FailingMemoryManager& m_Manager;
    int m_FailAt = 0;
};

// Whichever of Xerces' allocations fails during the parse, the caller gets
// std::bad_alloc, and every object of the call is released.
TEST(XercesParserOutOfMemory, FailedAllocationOfXercesReachesTheCallerAsBadAlloc)
{
    // Xerces counts its initialisations: the parser's own keeps this manager.
    FailingMemoryManager manager;
    xercesc::XMLPlatformUtils::Initialize(xercesc::XMLUni::fgXercescDefaultLocale, nullptr, nullptr,
                                          &manager);
    // Manager, handler and parser are declared in this order so that they are destroyed in
    // reverse, each before the object it refers to.
    ArmingHandler handler(manager);
    XercesParser parser(handler);
    parser.m_ValidationScheme = ParserSettings::VALIDATION_ALWAYS;
    parser.m_ErrorCount = 42;
    String const path((DATA + "invalid-internal-dtd.xml").c_str());
    int failures = 0;
    // Run n fails the n-th allocation after the start of the document. The loop ends with the
    // first run that needs fewer than n allocations and so meets no failure; the bound only guards
    // against a loop without end.
    for (int n = 1; n < 100000; ++n)
    {
        handler.m_FailAt = n;
        manager.m_Failed = false;
        int result = 1;
        bool threw = false;
        try
        {
            result = parser.process(path, nullptr);
        }
        catch (std::bad_alloc const&)
        {
            threw = true;
        }
        // A parse that ends by an exception does not reach onEndDocument, so the manager is
        // disarmed here before anything else is done.
        manager.m_AllocationsUntilFailure = 0;
        if (!manager.m_Failed)
        {
            EXPECT_EQ(result, 0);
            break;
        }
        ++failures;
        ASSERT_TRUE(threw) << "allocation " << n << " gave " << result;
        // The failed runs must all keep the 42, since the same parser goes through every one of
        // them.
        ASSERT_EQ(parser.m_ErrorCount, 42) << "allocation " << n;
    }
    // Makes sure that the loop did provoke failures. A manager that Xerces did not use would let
    // the first run succeed and prove nothing.
    EXPECT_GT(failures, 10);
    // This is the count of the one complete run. Had the loop hit its bound instead, it would
    // still be 42.
    EXPECT_EQ(parser.m_ErrorCount, 2);
    xercesc::XMLPlatformUtils::Terminate();
}

void throwRefusal()
{
    throw ParseEnd();
}

// The proxy has reported a refusal and throws: the parse ends at once, as
// after a fatal error of the document, which the error count includes.
TEST_F(XercesParserTest, RefusalEndsTheParseAsACountedFatalError)
{
    m_Handler.m_ThrowOnStart = throwRefusal;
    m_Parser.m_ValidationScheme = ParserSettings::VALIDATION_ALWAYS;
    m_Parser.m_ErrorCount = 42;
    EXPECT_EQ(parse(DATA + "invalid-internal-dtd.xml"), 0);
    // There is no diagnostic in the list because the hook only throws and reports nothing itself.
    EXPECT_EQ(m_Handler.m_Events, (Events{"doc{", "<list> #0"}));
    EXPECT_EQ(g_Calls, 1);
    // The 1 stands for the refusal alone. A full parse of this document counts two validation
    // errors, but they come after the root's start tag, where this parse ends.
    EXPECT_EQ(m_Parser.m_ErrorCount, 1);
}

// A row holds the document itself instead of a file name, along with the scheme, the stop call and
// everything expected. The name also goes into the scratch file's name, which keeps rows apart
// when they run side by side.
struct PendingTextCase
{
    char const* m_Name;
    std::string m_Document;
    int m_Scheme;
    int m_StopAtCall;
    int m_Result;
    Events m_Events;
};

void PrintTo(PendingTextCase const& i_Case, std::ostream* o_Out)
{
    *o_Out << i_Case.m_Name;
}

class XercesParserPendingTextTest : public XercesParserTest,
                                    public ::testing::WithParamInterface<PendingTextCase>
{
};

// Whatever ends a text, Xerces' diagnostics or the end of the parse, the text
// comes first and whole.
TEST_P(XercesParserPendingTextTest, TextGoesOutBeforeWhatFollowsIt)
{
    PendingTextCase const& row = GetParam();
    std::string const path = scratch(std::string("pending-") + row.m_Name + ".xml");
    writeFile(path, row.m_Document);
    m_Parser.m_ValidationScheme = row.m_Scheme;
    // In the row StopRequest this is 2: the first call lets <r> through, the second asks to stop,
    // and the one further step reads 'abc'. That text is still delivered, while 'def' is not
    // reached.
    g_StopAtCall = row.m_StopAtCall;
    EXPECT_EQ(parse(path), row.m_Result);
    // The joined row shows that x, the entity &amp; and the CDATA section arrive as the single
    // text 'x&y' with the single number 1, ahead of the error that follows them.
    EXPECT_EQ(m_Handler.m_Events, row.m_Events);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, XercesParserPendingTextTest,
    ::testing::Values(
        PendingTextCase{
            "FatalError",
            "<a>hello world</b>",
            0,
            0,
            0,
            {"doc{", "<a> #0", "text 'hello world' #1", "fatal 1: expected end of tag 'a'"}},
        PendingTextCase{"ValidationError", "<!DOCTYPE a [<!ELEMENT a (#PCDATA)>]><a>one<c/>two</a>",
                        1, 0, 0,
                        withDocument({"<a> #0", "text 'one' #1",
                                      "error 1: no declaration found for element 'c'", "<c> #2",
                                      "</c>", "text 'two' #3",
                                      "error 1: element 'c' is not allowed for content model "
                                      "'(#PCDATA)'",
                                      "</a>"})},
        PendingTextCase{
            "ErrorAfterJoinedPieces",
            "<!DOCTYPE a [<!ELEMENT a (#PCDATA)>]><a>x&amp;<![CDATA[y]]><c/></a>", 1, 0, 0,
            withDocument({"<a> #0", "text 'x&y' #1",
                          "error 1: no declaration found for element 'c'", "<c> #2", "</c>",
                          "error 1: element 'c' is not allowed for content model "
                          "'(#PCDATA)'",
                          "</a>"})},
        PendingTextCase{
            "StopRequest", "<r>abc<?p?>def</r>", 0, 2, -1010, {"doc{", "<r> #0", "text 'abc' #1"}}),
    [](::testing::TestParamInfo<PendingTextCase> const& i_Info) { return i_Info.param.m_Name; });

// By the path's form alone: nothing is opened or reported yet, so a missing
// file and an archive cut short get their sources too.
TEST_F(XercesParserTest, GetInputSourceChoosesBySyntaxThenArchiveThenFile)
{
    std::string const archive = makeArchive("choose");
    std::string const file = DATA + "plain.xml";
    std::string const cut = scratch("choose-cut.zip");
    // Starts with the signature of a ZIP entry but has no entry or directory behind it, so reading
    // it would fail. It still gets the ZIP source, which leaves the failure to the parse.
    writeFile(cut, "PK\x03\x04 and nothing more");
    // Xerces must be running for its sources to be made.
    xercesc::XMLPlatformUtils::Initialize();
    {
        // The caller owns each source. The inner block destroys them all before Terminate, after
        // which Xerces objects must not be released any more.
        std::unique_ptr<xercesc::InputSource> pipe(m_Parser.getInputSource(String("|cat x")));
        std::unique_ptr<xercesc::InputSource> bar(m_Parser.getInputSource(String("|")));
        std::unique_ptr<xercesc::InputSource> zip(m_Parser.getInputSource(String(archive.c_str())));
        std::unique_ptr<xercesc::InputSource> refused(m_Parser.getInputSource(String(cut.c_str())));
        std::unique_ptr<xercesc::InputSource> local(m_Parser.getInputSource(String(file.c_str())));
        // A blank first makes it a file name; there is no such file.
        std::unique_ptr<xercesc::InputSource> blank(m_Parser.getInputSource(String(" |x")));
        EXPECT_NE(dynamic_cast<XmlPipeInputSource*>(pipe.get()), nullptr);
        EXPECT_NE(dynamic_cast<XmlPipeInputSource*>(bar.get()), nullptr);
        EXPECT_NE(dynamic_cast<XmlZipInputSource*>(zip.get()), nullptr);
        EXPECT_NE(dynamic_cast<XmlZipInputSource*>(refused.get()), nullptr);
        auto* localFile = dynamic_cast<xercesc::LocalFileInputSource*>(local.get());
        // An assertion and not an expectation, because the pointer is used right below.
        ASSERT_NE(localFile, nullptr);
        String systemId;
        XercesProxy::convertToString(localFile->getSystemId(), systemId);
        // The system identifier must be the given path unchanged, since diagnostics can name the
        // document by it.
        EXPECT_EQ(std::string(static_cast<char const*>(systemId)), file);
        EXPECT_NE(dynamic_cast<xercesc::LocalFileInputSource*>(blank.get()), nullptr);
        EXPECT_EQ(m_Handler.m_Events, Events{});
    }
    xercesc::XMLPlatformUtils::Terminate();
}

} // namespace
