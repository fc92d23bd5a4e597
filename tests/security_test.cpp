// Documents from strangers: the external access rule, the entity expansion
// and depth limits, catalogs and the bounded network fetch, each against real
// parts (files, a catalog, an HTTP server on the loopback address). Every
// case runs with the schema switches off and on, as the two take different
// Xerces scanners.
#include "HostileSupport.h"
#include "RecordingSAXHandler.h"
#include "ScratchFiles.h"
#include "TestHttpServer.h"

#include "NodeReader.h"
#include "RecordReader.h"
#include "ResultCodes.h"
#include "SAXParser.h"
#include "SAXParserFactory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Events = std::vector<std::string>;

// Replaces every "@" in i_Template with i_Base.
std::string fill(std::string const& i_Template, std::string const& i_Base)
{
    std::string result;
    for (char c : i_Template)
        result += c == '@' ? i_Base : std::string(1, c);
    return result;
}

struct Parse
{
    int result = 0;
    int errorCount = 0;
    RecordingSAXHandler handler;
    double seconds = 0;
};

class SecurityTest : public scratch::DirectoryTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        DirectoryTest::SetUp();
        m_Handler.reset(new RecordingSAXHandler());
        m_Handler->m_WithPositions = false;
        m_Parser.reset(SAXParserFactory().getParser(*m_Handler));
        // Schema processing needs namespaces; with both on Xerces takes
        // its general scanner, without them the DTD-only one may be taken.
        m_Parser->m_DoNamespaces = GetParam();
        m_Parser->m_DoSchema = GetParam();
    }

    // Parses i_Content written to i_Name and keeps the outcome.
    void parse(std::string const& i_Name, std::string const& i_Content,
               bool (*i_Callback)() = nullptr)
    {
        m_Handler->m_Events.clear();
        scratch::writeFile(path(i_Name), i_Content);
        auto const started = std::chrono::steady_clock::now();
        m_Result = m_Parser->process(String(path(i_Name).c_str()), i_Callback);
        m_Seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }

    Events fatals() const { return m_Handler->eventsStartingWith("fatal"); }
    bool sawEvent(std::string const& i_Event) const
    {
        for (std::string const& event : m_Handler->m_Events)
        {
            if (event.find(i_Event) != std::string::npos)
                return true;
        }
        return false;
    }

    std::unique_ptr<RecordingSAXHandler> m_Handler;
    std::unique_ptr<SAXParser> m_Parser;
    int m_Result = 0;
    double m_Seconds = 0;
};

INSTANTIATE_TEST_SUITE_P(Scanners, SecurityTest, ::testing::Bool(),
                         [](::testing::TestParamInfo<bool> const& i_Info) {
                             return i_Info.param ? std::string("WithSchema")
                                                 : std::string("WithoutSchema");
                         });

// Every road Xerces takes to the network, with the server's bodies: under 0
// each is fetched and its content used, under 1, 2 and 3 the server sees no
// connection and the parse ends with a fatal error naming the resource.
struct NetworkCase
{
    char const* name;
    char const* document; // "@" stands for the server's address
    int scheme;
    bool needsSchema;
    char const* written; // the resource the document names, under "@"
    char const* fetched; // an event that only the fetched content gives
    char const* kind;
};

NetworkCase const NETWORK_CASES[] = {
    {"general entity", "<!DOCTYPE r [<!ENTITY e SYSTEM \"@/e.ent\">]><r>&e;</r>", 0, false,
     "/e.ent", "text 'fetched'", "external entity"},
    {"parameter entity", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"@/p.ent\"> %p;]><r>&e;</r>", 0, false,
     "/p.ent", "text 'fetched'", "external entity"},
    {"external subset", "<!DOCTYPE r SYSTEM \"@/r.dtd\"><r/>", 1, false, "/r.dtd", " a=fetched#",
     "external entity"},
    {"schema hint",
     "<r xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
     "xsi:noNamespaceSchemaLocation=\"@/r.xsd\"/>",
     1, true, "/r.xsd", " a=fetched#", "schema"},
};

TestHttpServer::Bodies const BODIES = {
    {"/e.ent", "fetched"},
    {"/p.ent", "<!ENTITY e \"fetched\">"},
    {"/r.dtd", "<!ELEMENT r EMPTY><!ATTLIST r a CDATA \"fetched\">"},
    {"/r.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"r\">"
               "<xs:complexType><xs:attribute name=\"a\" default=\"fetched\"/></xs:complexType>"
               "</xs:element></xs:schema>"},
};

TEST_P(SecurityTest, NetworkIsReachedOnlyUnderAccessZero)
{
    for (NetworkCase const& row : NETWORK_CASES)
    {
        if (row.needsSchema && !GetParam())
            continue;
        for (int access = 0; access <= 3; ++access)
        {
            SCOPED_TRACE(std::string(row.name) + ", m_ExternalAccess " + std::to_string(access));
            TestHttpServer server(BODIES);
            m_Parser->m_ValidationScheme = row.scheme;
            m_Parser->m_ExternalAccess = access;
            parse("doc.xml", fill(row.document, server.url("")));
            EXPECT_EQ(m_Result, XN_OK);
            if (access == 0)
            {
                EXPECT_EQ(server.connections(), 1);
                EXPECT_EQ(server.paths(), Events{row.written});
                EXPECT_TRUE(fatals().empty()) << fatals().front();
                EXPECT_TRUE(sawEvent(row.fetched));
                EXPECT_EQ(m_Parser->m_ErrorCount, 0);
                continue;
            }
            EXPECT_EQ(server.connections(), 0);
            EXPECT_EQ(fatals(), Events{"fatal 1: " + std::string(row.kind) + " '" +
                                       server.url(row.written) + "' refused by m_ExternalAccess " +
                                       std::to_string(access) + " (m_ExternalAccess 0 allows it)"});
            EXPECT_FALSE(sawEvent(row.fetched));
            EXPECT_EQ(m_Parser->m_ErrorCount, 1);
        }
    }
}

// A local file reaches the tree as an external entity under 0 and 1, by
// path and by file URL (escapes and all), and is refused under 2 and 3; the
// text after the refused reference never arrives.
TEST_P(SecurityTest, LocalEntitiesAreRefusedUnderAccessTwoAndThree)
{
    scratch::writeFile(path("secret.txt"), "secret");
    for (std::string const& reference : {path("secret.txt"), "file://" + path("secret.txt"),
                                         "file://localhost" + path("secret%2etxt")})
    {
        for (int access = 0; access <= 3; ++access)
        {
            SCOPED_TRACE(reference + ", m_ExternalAccess " + std::to_string(access));
            m_Parser->m_ExternalAccess = access;
            parse("doc.xml",
                  "<!DOCTYPE r [<!ENTITY s SYSTEM \"" + reference + "\">]><r>&s; after</r>");
            EXPECT_EQ(m_Result, XN_OK);
            if (access < 2)
            {
                EXPECT_TRUE(fatals().empty()) << fatals().front();
                EXPECT_TRUE(sawEvent("text 'secret after'"));
                continue;
            }
            EXPECT_EQ(fatals(), Events{"fatal 1: external entity '" + reference +
                                       "' refused by m_ExternalAccess " + std::to_string(access) +
                                       " (m_ExternalAccess 1 allows it)"});
            EXPECT_FALSE(sawEvent("text 'secret"));
            EXPECT_FALSE(sawEvent("after"));
        }
    }
}

// Under 3 a document may bring in the markup of local DTDs, by its external
// subset and by parameter entities, files relative to files included, and
// local schemas; no
// file's text reaches the tree, neither as an external entity nor through a
// parameter entity that a local DTD names in a text the document gave it.
TEST_P(SecurityTest, AccessThreeReadsTheMarkupOfLocalDtdsOnly)
{
    scratch::writeFile(path("secret.txt"), "secret");
    scratch::writeFile(path("r.dtd"), "<!ENTITY % mod SYSTEM \"r.mod\"> %mod;\n"
                                      "<!ATTLIST r a CDATA \"from-dtd\">");
    scratch::writeFile(path("r.mod"), "<!ELEMENT r ANY><!ENTITY e \"from-mod\">");
    // As a DTD of the system may be: a parameter entity declared, then used.
    scratch::writeFile(path("used.dtd"), "<!ENTITY % hook \"\">\n%hook;\n");
    std::string const refusedSecret = "external entity '" + path("secret.txt") +
                                      "' refused by m_ExternalAccess 3 (m_ExternalAccess 1 "
                                      "allows it)";
    struct Row
    {
        char const* name;
        int scheme; // 2: with a schema, in the runs with schema processing only
        std::string document;
        std::string expected; // the event that shows the text read, or the fatal error
    };
    Row const rows[] = {
        {"external subset", 1, "<!DOCTYPE r SYSTEM \"r.dtd\"><r>&e;</r>", " a=from-dtd#"},
        {"entity of the subset's module", 1, "<!DOCTYPE r SYSTEM \"r.dtd\"><r>&e;</r>",
         "text 'from-mod'"},
        {"parameter entity", 0,
         "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + path("r.mod") + "\"> %p;]><r>&e;</r>",
         "text 'from-mod'"},
        {"external entity", 0, "<!DOCTYPE r [<!ENTITY s SYSTEM \"secret.txt\">]><r>&s;</r>",
         "fatal 1: external entity 'secret.txt' refused by m_ExternalAccess 3 (m_ExternalAccess 1 "
         "allows it)"},
        {"external entity declared by a parameter entity", 0,
         "<!DOCTYPE r [<!ENTITY % p SYSTEM \"decl.ent\"> %p;]><r>&s;</r>",
         "fatal 1: " + refusedSecret},
        {"parameter entity in a text given to a local DTD", 0,
         "<!DOCTYPE r [<!ENTITY % d SYSTEM \"used.dtd\">\n"
         "<!ENTITY % hook '<!ENTITY &#x25; s SYSTEM \"" +
             path("secret.txt") +
             "\"><!ENTITY &#x25; v \"<!ENTITY leak &#x27;&#x25;s;&#x27;>\">&#x25;v;'>\n"
             "%d;]><r>&leak;</r>",
         "fatal 2: " + refusedSecret + " (in '" + path("used.dtd") + "' at line 2)"},
        {"schema hint", 2,
         "<r xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xsi:noNamespaceSchemaLocation=\"r.xsd\"/>",
         " a=from-xsd#"},
        {"parameter entity in an internal parameter entity", 0,
         "<!DOCTYPE r [<!ENTITY % i '<!ENTITY &#x25; s SYSTEM \"" + path("secret.txt") +
             "\">&#x25;s;'> %i;]><r/>",
         "fatal 1: " + refusedSecret},
    };
    scratch::writeFile(path("decl.ent"), "<!ENTITY s SYSTEM \"" + path("secret.txt") + "\">");
    m_Parser->m_ExternalAccess = ParserSettings::EXTERNAL_DTD;
    scratch::writeFile(path("r.xsd"),
                       "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                       "<xs:element name=\"r\"><xs:complexType><xs:attribute name=\"a\" "
                       "default=\"from-xsd\"/></xs:complexType></xs:element></xs:schema>");
    for (Row const& row : rows)
    {
        if (row.scheme == ParserSettings::VALIDATION_AUTO && !GetParam())
            continue;
        SCOPED_TRACE(row.name);
        m_Parser->m_ValidationScheme = row.scheme;
        parse("doc.xml", row.document);
        EXPECT_EQ(m_Result, XN_OK);
        EXPECT_FALSE(sawEvent("text 'secret"));
        if (row.expected.compare(0, 6, "fatal ") != 0)
        {
            EXPECT_TRUE(fatals().empty()) << fatals().front();
            EXPECT_TRUE(sawEvent(row.expected));
            continue;
        }
        EXPECT_EQ(fatals(), Events{row.expected});
        EXPECT_EQ(m_Parser->m_ErrorCount, 1);
    }
}

// Under every rule a named local file is read only when it is a regular one:
// a FIFO without a writer would hold the parse for ever, a device or socket
// gives what its other end sends, and the kernel's files disclose the
// process. The refusal comes before the file is opened, by path or file URL,
// for an external entity and a parameter entity alike.
TEST_P(SecurityTest, NamedFilesAreReadOnlyWhenRegular)
{
    std::string const fifo = path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::mkdir(path("dir").c_str(), 0755);
    // Should a parse open the FIFO, a writer that comes and goes ends its
    // wait, and the count shows it.
    std::atomic<bool> done{false};
    std::atomic<int> openedByParse{0};
    std::thread releaser(
        [&]
        {
            while (!done)
            {
                int const fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                {
                    ++openedByParse;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    struct Stop
    {
        std::atomic<bool>& done;
        std::thread& thread;
        ~Stop()
        {
            done = true;
            thread.join();
        }
    } const stop{done, releaser};
    struct Row
    {
        std::string file;
        char const* reason;
    };
    Row const rows[] = {
        {path("fifo"), "it is a FIFO"},
        {"/dev/null", "it is a device"},
        {path("dir"), "it is a directory"},
        {"/proc/self/maps", "it is on the kernel's proc file system"},
        {"/sys/kernel/mm/transparent_hugepage/enabled", "it is on the kernel's sysfs file system"},
    };
    for (Row const& row : rows)
    {
        struct stat status;
        if (::stat(row.file.c_str(), &status) != 0)
            continue;
        for (std::string const& reference : {row.file, "file://" + row.file})
        {
            for (bool parameter : {false, true})
            {
                for (int access : {0, 1})
                {
                    SCOPED_TRACE(reference + (parameter ? " parameter" : " general") +
                                 ", m_ExternalAccess " + std::to_string(access));
                    m_Parser->m_ExternalAccess = access;
                    parse("doc.xml", parameter ? "<!DOCTYPE r [<!ENTITY % x SYSTEM \"" + reference +
                                                     "\"> %x;]><r/>"
                                               : "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + reference +
                                                     "\">]><r>&x;</r>");
                    EXPECT_EQ(m_Result, XN_OK);
                    EXPECT_EQ(fatals(),
                              Events{"fatal 1: external entity '" + reference +
                                     "' refused: " + row.reason + "; only regular files are read"});
                    EXPECT_EQ(m_Parser->m_ErrorCount, 1);
                }
            }
        }
    }
    EXPECT_EQ(openedByParse, 0);
}

// A document inside an archive names its DTD and entities relative to the
// archive's directory, not to the current one nor to the directory of the
// entry inside the archive; the rule judges the files found there.
TEST_P(SecurityTest, RelativeReferencesInAnArchiveResolveBesideIt)
{
    ::mkdir(path("docs").c_str(), 0755);
    ::mkdir(path("word").c_str(), 0755);
    scratch::writeFile(path("docs/part.ent"), "beside");
    scratch::writeFile(path("above.ent"), "above");
    scratch::writeFile(path("docs/r.dtd"), "<!ELEMENT r (#PCDATA)><!ATTLIST r a CDATA \"dtd\">");
    scratch::writeFile(path("word/document.xml"),
                       "<!DOCTYPE r SYSTEM \"r.dtd\" [<!ENTITY e SYSTEM \"part.ent\">"
                       "<!ENTITY u SYSTEM \"../above.ent\">]><r>&e; &u;</r>");
    zip("", "docs/report.docx", "word/document.xml");
    String const archive(path("docs/report.docx").c_str());
    m_Parser->m_ValidationScheme = ParserSettings::VALIDATION_ALWAYS;
    m_Parser->m_ZipEntry = String(L"word/document.xml");
    for (int access = 0; access <= 2; ++access)
    {
        SCOPED_TRACE("m_ExternalAccess " + std::to_string(access));
        m_Parser->m_ExternalAccess = access;
        m_Handler->m_Events.clear();
        EXPECT_EQ(m_Parser->process(archive, nullptr), XN_OK);
        if (access < 2)
        {
            EXPECT_EQ(m_Handler->m_Events,
                      (Events{"doc{", "<r a=dtd#0> #1", "text 'beside above' #2", "</r>", "doc}"}));
            EXPECT_EQ(m_Parser->m_ErrorCount, 0);
            continue;
        }
        EXPECT_EQ(fatals(), Events{"fatal 1: external entity 'r.dtd' refused by m_ExternalAccess 2 "
                                   "(m_ExternalAccess 1 allows it)"});
    }
}

// Scheme 0 reads no external subset, so the rule has nothing to refuse.
TEST_P(SecurityTest, SchemeZeroRefusesNoExternalSubset)
{
    m_Parser->m_ExternalAccess = ParserSettings::EXTERNAL_NONE;
    parse("doc.xml", "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/r.dtd\"><r/>");
    EXPECT_EQ(m_Result, XN_OK);
    EXPECT_EQ(m_Handler->m_Events, (Events{"doc{", "<r> #0", "</r>", "doc}"}));
}

TEST_P(SecurityTest, ExpansionLimitStopsTheBillionLaughs)
{
    m_Parser->m_EntityExpansionLimit = 10000;
    parse("laughs.xml", hostile::billionLaughs());
    EXPECT_LT(m_Seconds, 10.0);
    EXPECT_EQ(m_Result, XN_OK);
    EXPECT_EQ(fatals(), Events{"fatal 1: parser has encountered more than '10000' entity "
                               "expansions in the document; this is the limit imposed by the "
                               "application"});
    EXPECT_EQ(m_Parser->m_ErrorCount, 1);
}

TEST_P(SecurityTest, ExpansionsUpToTheLimitAreKept)
{
    m_Parser->m_EntityExpansionLimit = 11;
    parse("few.xml",
          "<!DOCTYPE r [<!ENTITY a \"x\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
          "<r>&b;</r>");
    EXPECT_TRUE(fatals().empty()) << fatals().front();
    EXPECT_TRUE(sawEvent("text 'xxxxxxxxxx'"));
}

// The element one level too deep never reaches the handler, nor anything
// inside it; up to the limit everything does.
TEST_P(SecurityTest, MaxDepthRefusesTheFirstElementBeyondIt)
{
    m_Parser->m_MaxDepth = 1000;
    for (long depth : {1000L, 1001L, 1000000L})
    {
        SCOPED_TRACE(depth);
        hostile::writeNested(path("deep.xml"), depth, true);
        m_Handler->m_Events.clear();
        m_Result = m_Parser->process(String(path("deep.xml").c_str()), nullptr);
        EXPECT_EQ(m_Result, XN_OK);
        EXPECT_EQ(m_Handler->eventsStartingWith("<a").size(), 1000u);
        if (depth == 1000)
        {
            EXPECT_TRUE(fatals().empty()) << fatals().front();
            continue;
        }
        EXPECT_EQ(fatals(), Events{"fatal 1: element 'a' at depth 1001 refused by m_MaxDepth "
                                   "1000 (a larger m_MaxDepth allows it)"});
        EXPECT_EQ(m_Parser->m_ErrorCount, 1);
    }
}

// A chain of entities is refused at the end of the DTD when it goes one
// level beyond m_MaxEntityDepth, in content and in attribute values alike,
// before anything of the document is built; up to the limit, and without
// one, it is expanded.
TEST_P(SecurityTest, MaxEntityDepthRefusesAChainOneLevelBeyondIt)
{
    struct Row
    {
        unsigned long limit;
        long levels;
        bool inAttribute;
        char const* refused; // the entity named, or null for none
    };
    Row const rows[] = {
        {5, 5, false, nullptr},  {5, 6, false, "e5"},        {5, 5, true, nullptr},
        {5, 6, true, "e5"},      {1, 1, false, nullptr},     {0, 300, false, nullptr},
        {0, 300, true, nullptr}, {40, 100000, false, "e40"},
    };
    for (bool namespaces : {false, true})
    {
        m_Parser->m_DoNamespaces = namespaces || GetParam();
        for (Row const& row : rows)
        {
            SCOPED_TRACE(std::to_string(row.limit) + " " + std::to_string(row.levels) +
                         (row.inAttribute ? " attribute" : " content") +
                         (namespaces ? " namespaces" : ""));
            m_Parser->m_MaxEntityDepth = row.limit;
            parse("chain.xml", hostile::entityChain(row.levels, row.inAttribute));
            EXPECT_EQ(m_Result, XN_OK);
            if (row.refused == nullptr)
            {
                EXPECT_TRUE(fatals().empty()) << fatals().front();
                EXPECT_TRUE(sawEvent(row.inAttribute ? " a=x#" : "text 'x'"));
                continue;
            }
            std::string const limit = std::to_string(row.limit);
            EXPECT_EQ(fatals(), Events{"fatal " + std::to_string(row.levels + 2) + ": entity '" +
                                       row.refused + "' at depth " + std::to_string(row.limit + 1) +
                                       " refused by " + "m_MaxEntityDepth " + limit +
                                       " (a larger m_MaxEntityDepth allows it)"});
            EXPECT_FALSE(sawEvent("<r"));
            EXPECT_EQ(m_Parser->m_ErrorCount, 1);
        }
    }
}

// Nesting the DTD cannot show, through an external entity's text, is
// refused at the reference that opens the level too many, inside the
// element that holds it; references side by side do not add up.
TEST_P(SecurityTest, MaxEntityDepthCountsOpenExpansionsInContent)
{
    scratch::writeFile(path("a.ent"), "&b;");
    std::string const document = "<!DOCTYPE r [<!ENTITY a SYSTEM \"a.ent\">\n"
                                 "<!ENTITY b \"&c;\"><!ENTITY c \"x\">]>\n"
                                 "<r>&c;&c;&b;&b;\n<s>&a;</s></r>";
    m_Parser->m_MaxEntityDepth = 3;
    parse("external.xml", document);
    EXPECT_TRUE(fatals().empty()) << fatals().front();
    EXPECT_TRUE(sawEvent("text 'x' #3"));

    m_Parser->m_MaxEntityDepth = 2;
    parse("external.xml", document);
    ASSERT_EQ(fatals().size(), 1u);
    EXPECT_EQ(fatals().front(), "fatal 1: entity 'c' at depth 3 refused by m_MaxEntityDepth 2 "
                                "(a larger m_MaxEntityDepth allows it) (in '" +
                                    path("a.ent") + "' at line 1)");
    EXPECT_TRUE(sawEvent("<s> #2"));
    EXPECT_FALSE(sawEvent("text 'x' #3"));
    EXPECT_FALSE(sawEvent("</s>"));
    EXPECT_EQ(m_Parser->m_ErrorCount, 1);
}

// Parameter entities reach no callback when they are referenced, so each
// declaration is measured against those declared so far and refused when one
// reference to it would go beyond a limit, before anything is expanded: in
// the internal subset, where the references are in the replacement texts,
// also when the ones named are declared later, and in an external DTD, where
// references in a literal are expanded before the declaration is seen. The
// references in the DTD text are summed as their expansions begin, those in
// an external parameter entity one by one.
TEST_P(SecurityTest, ParameterEntitiesAreRefusedWhereTheyAreDeclared)
{
    auto const expansions = [](char const* i_Limit)
    {
        return "parser has encountered more than '" + std::string(i_Limit) +
               "' entity expansions in the document; this is the limit imposed by the "
               "application";
    };
    // The laugh of three levels with its declarations in the reverse order.
    std::string backwards;
    {
        std::vector<std::string> lines;
        std::string const laugh = hostile::parameterLaugh(3, 10, "&#37;");
        for (std::size_t at = 0, end; at < laugh.size(); at = end + 1)
        {
            end = laugh.find('\n', at);
            lines.push_back(laugh.substr(at, end - at + 1));
        }
        for (std::size_t i = lines.size() - 1; i-- > 0;)
            backwards += lines[i];
        backwards += lines.back();
    }
    struct Row
    {
        char const* name;
        std::string subset; // of the document, or the external DTD under scheme 1
        int scheme;
        unsigned long limit; // m_EntityExpansionLimit
        unsigned long depth; // m_MaxEntityDepth
        unsigned long text;  // m_MaxEntityText
        std::string refused; // the message, empty for none
        int line;            // of the refused declaration
    };
    std::string const laugh3 = hostile::parameterLaugh(3, 10, "&#37;");
    std::string summed = hostile::parameterLaugh(1, 10, "&#37;");
    summed.insert(summed.size() - 1, "%p1;%p1;%p1;%p1;%p1;%p1;%p1;%p1;%p1;");
    Row const rows[] = {
        // One reference to p3 makes 1 + 10 * (1 + 10 * (1 + 10)) expansions.
        {"laugh at the limit", laugh3, 0, 1111, 0, 0, "", 0},
        {"laugh one beyond", laugh3, 0, 1110, 0, 0, expansions("1110"), 5},
        {"laugh of 10^8", hostile::parameterLaugh(8, 10, "&#37;"), 0, 100000, 0, 0,
         expansions("100000"), 7},
        // Until p0 is declared the others expand nothing; in the internal
        // subset p3 is measured again where its expansion begins, in an
        // external DTD, where a literal may name it, as soon as p0 is declared.
        {"laugh declared backwards", backwards, 0, 1110, 0, 0, expansions("1110"), 6},
        {"external DTD, laugh declared backwards", backwards, 1, 1110, 0, 0, expansions("1110"), 4},
        // Ten references to p1 in the DTD, each making 1 + 10 expansions.
        {"references in the DTD at the limit", summed, 0, 110, 0, 0, "", 0},
        {"references in the DTD one beyond", summed, 0, 109, 0, 0, expansions("109"), 4},
        {"references in an external DTD one beyond", summed, 1, 109, 0, 0, expansions("109"), 3},
        {"chain at the limit", hostile::parameterChain(5), 0, 0, 5, 0, "", 0},
        {"chain one beyond", hostile::parameterChain(6), 0, 0, 5, 0,
         "entity '%e0' at depth 6 refused by m_MaxEntityDepth 5 (a larger m_MaxEntityDepth "
         "allows it)",
         7},
        {"chain of 100,000", hostile::parameterChain(100000), 0, 0, 40, 0,
         "entity '%e0' at depth 41 refused by m_MaxEntityDepth 40 (a larger m_MaxEntityDepth "
         "allows it)",
         42},
        // p3 adds a thousand comments of seven characters.
        {"text at the limit", laugh3, 0, 0, 0, 7000, "", 0},
        {"text one beyond", laugh3, 0, 0, 0, 6999,
         "entity '%p3' refused by m_MaxEntityText 6999: entity references would add 7000 "
         "characters (a larger m_MaxEntityText allows it)",
         5},
        {"external DTD, references in replacement texts", laugh3, 1, 1110, 0, 0, expansions("1110"),
         4},
        {"external DTD, references in literals", hostile::parameterLaugh(3, 10, "%"), 1, 0, 0, 699,
         "entity '%p2' refused by m_MaxEntityText 699: entity references would add 700 "
         "characters (a larger m_MaxEntityText allows it)",
         3},
        {"external DTD, no limits", hostile::parameterLaugh(3, 10, "%"), 1, 0, 0, 0, "", 0},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_Parser->m_ValidationScheme = row.scheme;
        m_Parser->m_EntityExpansionLimit = row.limit;
        m_Parser->m_MaxEntityDepth = row.depth;
        m_Parser->m_MaxEntityText = row.text;
        std::string where;
        if (row.scheme == ParserSettings::VALIDATION_NEVER)
            parse("laugh.xml", hostile::withSubset(row.subset));
        else
        {
            scratch::writeFile(path("laugh.dtd"), row.subset);
            parse("laugh.xml", "<!DOCTYPE r SYSTEM \"laugh.dtd\">\n<r/>\n");
            where = " (in '" + path("laugh.dtd") + "' at line " + std::to_string(row.line) + ")";
        }
        EXPECT_EQ(m_Result, XN_OK);
        EXPECT_LT(m_Seconds, 10.0);
        if (row.refused.empty())
        {
            EXPECT_TRUE(fatals().empty()) << fatals().front();
            EXPECT_TRUE(sawEvent("<r>"));
            continue;
        }
        EXPECT_EQ(fatals(),
                  Events{"fatal " + std::to_string(row.line) + ": " + row.refused + where});
        EXPECT_FALSE(sawEvent("<r>"));
    }

    // Five references in the internal subset, five in the external one.
    std::string const halves = hostile::parameterLaugh(1, 10, "&#37;") + "%p1;%p1;%p1;%p1;\n";
    scratch::writeFile(path("laugh.dtd"), "%p1;%p1;%p1;%p1;\n%p1;\n");
    m_Parser->m_ValidationScheme = ParserSettings::VALIDATION_ALWAYS;
    m_Parser->m_EntityExpansionLimit = 110;
    m_Parser->m_MaxEntityDepth = 0;
    m_Parser->m_MaxEntityText = 0;
    parse("halves.xml", "<!DOCTYPE r SYSTEM \"laugh.dtd\" [\n" + halves + "]>\n<r/>\n");
    EXPECT_TRUE(fatals().empty()) << fatals().front();
    m_Parser->m_EntityExpansionLimit = 109;
    parse("halves.xml", "<!DOCTYPE r SYSTEM \"laugh.dtd\" [\n" + halves + "]>\n<r/>\n");
    EXPECT_EQ(fatals(), Events{"fatal 2: " + expansions("109") + " (in '" + path("laugh.dtd") +
                               "' at line 2)"});

    scratch::writeFile(path("references.ent"), "%p1;%p1;\n%p1;");
    std::string const external = "<!ENTITY % p0 \"<!---->\">\n<!ENTITY % p1 \"&#37;p0;&#37;p0;\">\n"
                                 "<!ENTITY % references SYSTEM \"references.ent\">\n%references;\n";
    m_Parser->m_ValidationScheme = ParserSettings::VALIDATION_NEVER;
    // The external entity itself and three times 1 + 2.
    m_Parser->m_EntityExpansionLimit = 10;
    parse("external.xml", hostile::withSubset(external));
    EXPECT_TRUE(fatals().empty()) << fatals().front();
    m_Parser->m_EntityExpansionLimit = 9;
    parse("external.xml", hostile::withSubset(external));
    EXPECT_EQ(fatals(), Events{"fatal 2: " + expansions("9") + " (in '" + path("references.ent") +
                               "' at line 2)"});
}

// Xerces expands general entities in default values as the attribute list
// is read, where it counts no expansions and the end of the DTD is still to
// come; the entities declared so far are measured before each list.
TEST_P(SecurityTest, DefaultValuesAreBoundedBeforeTheyAreRead)
{
    std::string const laugh = "<!DOCTYPE r [" + hostile::laughDeclarations(3, "\n") +
                              "<!ATTLIST r a CDATA \"&l3;\">\n<!ENTITY later \"x\">]>\n<r/>\n";
    std::string chain = hostile::entityChain(6, false);
    chain.insert(chain.find("]>"), "<!ATTLIST r a CDATA \"&e0;\">\n");

    m_Parser->m_EntityExpansionLimit = 1111;
    parse("default.xml", laugh);
    EXPECT_TRUE(fatals().empty()) << fatals().front();
    std::string value;
    for (int i = 0; i < 1000; ++i)
        value += "ha";
    EXPECT_TRUE(sawEvent(" a=" + value + "#"));

    m_Parser->m_EntityExpansionLimit = 1110;
    parse("default.xml", laugh);
    EXPECT_EQ(fatals(), Events{"fatal 5: parser has encountered more than '1110' entity "
                               "expansions in the document; this is the limit imposed by the "
                               "application"});

    m_Parser->m_EntityExpansionLimit = 0;
    m_Parser->m_MaxEntityDepth = 5;
    parse("chain.xml", chain);
    EXPECT_EQ(fatals(), Events{"fatal 8: entity 'e5' at depth 6 refused by m_MaxEntityDepth 5 "
                               "(a larger m_MaxEntityDepth allows it)"});
}

// The characters that references in content add are counted for the whole
// parse: at each outermost reference from the declared texts, before any of
// it is read, and from an external entity as its text arrives. Predefined
// entities and character references add nothing to the count. A declared
// entity that alone adds more is refused at the end of the DTD, for
// attribute values, where Xerces reports no reference.
TEST_P(SecurityTest, MaxEntityTextBoundsWhatReferencesAdd)
{
    scratch::writeFile(path("ext.txt"), "abcdefghijklmnopqrst");
    std::string const subset = "<!DOCTYPE r [<!ENTITY a \"xyz\"><!ENTITY b \"&a;<i>&a;</i>\">"
                               "<!ENTITY big \"0123456789\"><!ENTITY ext SYSTEM \"ext.txt\">]>\n";
    std::string const many = "<r>&b;&big;&big;&big;&big;&big;</r>";
    struct Row
    {
        unsigned long limit;
        std::string content;
        std::string refused; // the message, empty for none
    };
    Row const rows[] = {
        // b adds its markup too: "xyz<i>xyz</i>".
        {63, many, ""},
        {62, many,
         "fatal 2: entity 'big' refused by m_MaxEntityText 62: entity references would "
         "add 63 characters (a larger m_MaxEntityText allows it)"},
        {0, many, ""},
        {13, "<r>" + std::string(100, 'x') + "&amp;&lt;&#38;&#x26;</r>", ""},
        {40, "<r>&ext;&ext;</r>", ""},
        {39, "<r>&ext;&ext;</r>",
         "fatal 1: entity 'ext' refused by m_MaxEntityText 39: entity references would add 40 "
         "characters (a larger m_MaxEntityText allows it) (in '" +
             path("ext.txt") + "' at line 1)"},
        {12, "<r a='&b;'/>",
         "fatal 1: entity 'b' refused by m_MaxEntityText 12: entity references would add 13 "
         "characters (a larger m_MaxEntityText allows it)"},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.limit) + " " + row.content);
        m_Parser->m_MaxEntityText = row.limit;
        parse("text.xml", subset + row.content);
        EXPECT_EQ(m_Result, XN_OK);
        if (row.refused.empty())
        {
            EXPECT_TRUE(fatals().empty()) << fatals().front();
            EXPECT_TRUE(sawEvent("</r>"));
            continue;
        }
        EXPECT_EQ(fatals(), Events{row.refused});
        EXPECT_FALSE(sawEvent("</r>"));
        EXPECT_EQ(m_Parser->m_ErrorCount, 1);
    }
}

// A server that never answers holds the parse no longer than the fetch
// time, and the fatal error names the URL.
TEST_P(SecurityTest, SilentServerEndsTheParseWithinTheFetchTime)
{
    TestHttpServer silent(TestHttpServer::Bodies(), true);
    m_Parser->m_FetchTimeoutMs = 300;
    parse("doc.xml",
          fill("<!DOCTYPE r [<!ENTITY e SYSTEM \"@/e.ent\">]><r>&e;</r>", silent.url("")));
    EXPECT_LT(m_Seconds, 10.0);
    EXPECT_EQ(silent.connections(), 1);
    EXPECT_EQ(m_Result, XN_OK);
    EXPECT_EQ(fatals(), Events{"fatal 1: could not fetch '" + silent.url("/e.ent") +
                               "' within 300 ms (m_FetchTimeoutMs)"});
}

// A fetched body may have m_FetchMaxBytes bytes and no more: one byte more
// ends the parse with a fatal error naming the URL and the setting.
TEST_P(SecurityTest, FetchedBodiesAreBoundedInSize)
{
    std::string const body(100000, 'x');
    TestHttpServer server(TestHttpServer::Bodies{{"/e.ent", body}});
    for (unsigned long limit : {0ul, 100000ul, 99999ul})
    {
        SCOPED_TRACE("m_FetchMaxBytes " + std::to_string(limit));
        m_Parser->m_FetchMaxBytes = limit;
        parse("doc.xml",
              fill("<!DOCTYPE r [<!ENTITY e SYSTEM \"@/e.ent\">]><r>&e;</r>", server.url("")));
        EXPECT_EQ(m_Result, XN_OK);
        if (limit != 99999ul)
        {
            EXPECT_TRUE(fatals().empty()) << fatals().front();
            EXPECT_TRUE(sawEvent("text '" + body + "'"));
            continue;
        }
        EXPECT_EQ(fatals(), Events{"fatal 1: could not fetch '" + server.url("/e.ent") +
                                   "': it is larger than 99999 bytes (a larger m_FetchMaxBytes "
                                   "allows it)"});
        EXPECT_FALSE(sawEvent("text '" + body + "'"));
        EXPECT_EQ(m_Parser->m_ErrorCount, 1);
    }
}

// Each refusal by a setting carries that setting, so that a program can name
// it in its own words; the parser's own fatal errors carry none. The refusal
// is the one fatal error, the last diagnostic, with the locator's line and
// column: those that refuse a declaration stand at the end of the subset or
// after the declaration.
TEST_P(SecurityTest, EachRefusalCarriesTheSettingThatRefused)
{
    TestHttpServer server(TestHttpServer::Bodies{{"/e.ent", std::string(100, 'x')}});
    TestHttpServer silent(TestHttpServer::Bodies(), true);
    scratch::writeFile(path("e.ent"), "x");
    struct Row
    {
        char const* name;
        void (*set)(ParserSettings&);
        std::string document;
        int setting;
        int line;
        int column;
    };
    std::string const fetched =
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + server.url("/e.ent") + "\">]>\n<r>&e;</r>";
    std::string const unanswered =
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + silent.url("/e.ent") + "\">]>\n<r>&e;</r>";
    Row const rows[] = {
        {"element depth", [](ParserSettings& o_Settings) { o_Settings.m_MaxDepth = 1; },
         "<r>\n <a/></r>", XN_SETTING_MAX_DEPTH, 2, 6},
        {"entity depth", [](ParserSettings& o_Settings) { o_Settings.m_MaxEntityDepth = 1; },
         "<!DOCTYPE r [<!ENTITY a \"x\"><!ENTITY b \"&a;\">]>\n<r>&b;</r>",
         XN_SETTING_MAX_ENTITY_DEPTH, 1, 47},
        {"entity text", [](ParserSettings& o_Settings) { o_Settings.m_MaxEntityText = 3; },
         "<!DOCTYPE r [<!ENTITY a \"xxxx\">]>\n<r>&a;</r>", XN_SETTING_MAX_ENTITY_TEXT, 1, 33},
        {"external access", [](ParserSettings& o_Settings) { o_Settings.m_ExternalAccess = 2; },
         "<!DOCTYPE r [<!ENTITY e SYSTEM \"e.ent\">]>\n<r>&e;</r>", XN_SETTING_EXTERNAL_ACCESS, 2,
         7},
        {"expansions in content",
         [](ParserSettings& o_Settings) { o_Settings.m_EntityExpansionLimit = 3; },
         "<!DOCTYPE r [<!ENTITY a \"x\">]>\n<r>&a;&a;&a;&a;&a;</r>",
         XN_SETTING_ENTITY_EXPANSION_LIMIT, 2, 16},
        {"expansions of parameter entities",
         [](ParserSettings& o_Settings) { o_Settings.m_EntityExpansionLimit = 1110; },
         "<!DOCTYPE r [\n" + hostile::parameterLaugh(3, 10, "&#37;") + "]>\n<r/>",
         XN_SETTING_ENTITY_EXPANSION_LIMIT, 5, 98},
        {"fetched size", [](ParserSettings& o_Settings) { o_Settings.m_FetchMaxBytes = 10; },
         fetched, XN_SETTING_FETCH_MAX_BYTES, 2, 7},
        {"fetch time", [](ParserSettings& o_Settings) { o_Settings.m_FetchTimeoutMs = 200; },
         unanswered, XN_SETTING_FETCH_TIMEOUT, 2, 7},
        {"malformed", [](ParserSettings&) {}, "<r>\n<a></r>", XN_SETTING_NONE, 2, 6},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        scratch::writeFile(path("doc.xml"), row.document);
        RecordReader reader(String(path("doc.xml").c_str()), 1);
        reader.m_DoNamespaces = GetParam();
        reader.m_DoSchema = GetParam();
        row.set(reader);
        while (reader.next())
        {
        }
        EXPECT_EQ(reader.getResult(), XN_OK);
        std::vector<Diagnostic> const& diagnostics = reader.getDiagnostics();
        ASSERT_FALSE(diagnostics.empty());
        Diagnostic const& last = diagnostics.back();
        EXPECT_EQ(last.m_Kind, 2) << static_cast<char const*>(last.m_Message);
        EXPECT_EQ(last.m_Setting, row.setting) << static_cast<char const*>(last.m_Message);
        EXPECT_EQ(last.m_Line, row.line);
        EXPECT_EQ(last.m_Column, row.column);
        // The name the code gives is the one the message uses.
        if (row.setting != XN_SETTING_NONE && row.setting != XN_SETTING_ENTITY_EXPANSION_LIMIT)
        {
            EXPECT_NE(std::string(static_cast<char const*>(last.m_Message))
                          .find(xmlNodesSettingName(row.setting)),
                      std::string::npos);
        }
        for (std::size_t i = 0; i + 1 < diagnostics.size(); ++i)
        {
            EXPECT_NE(diagnostics[i].m_Kind, 2);
            EXPECT_EQ(diagnostics[i].m_Setting, XN_SETTING_NONE);
        }
    }
}

// The time is the whole parse's: after one reference used it up, a second
// one is not even tried.
TEST_P(SecurityTest, FetchTimeIsSharedByTheWholeParse)
{
    TestHttpServer silent(TestHttpServer::Bodies(), true);
    m_Parser->m_FetchTimeoutMs = 300;
    m_Parser->m_ValidationScheme = ParserSettings::VALIDATION_ALWAYS;
    parse("doc.xml", fill("<!DOCTYPE r SYSTEM \"@/r.dtd\" [<!ENTITY % p SYSTEM \"@/p.ent\"> %p;]>"
                          "<r/>",
                          silent.url("")));
    EXPECT_LT(m_Seconds, 10.0);
    EXPECT_EQ(silent.connections(), 1);
    EXPECT_EQ(fatals().size(), 1u);
}

std::atomic<TestHttpServer*> s_Server{nullptr};

bool stopOnceConnected()
{
    return s_Server.load()->connections() > 0;
}

// The stop callback is asked while the fetch waits, so it ends the parse
// long before the fetch time; a stop is no document error.
TEST_P(SecurityTest, StopCallbackIsAskedDuringAFetch)
{
    TestHttpServer silent(TestHttpServer::Bodies(), true);
    s_Server = &silent;
    parse("doc.xml",
          fill("<!DOCTYPE r [<!ENTITY e SYSTEM \"@/e.ent\">]><r>&e;</r>", silent.url("")),
          &stopOnceConnected);
    s_Server = nullptr;
    EXPECT_LT(m_Seconds, 10.0);
    EXPECT_EQ(m_Result, XN_ER_STOPPED);
    EXPECT_TRUE(fatals().empty()) << fatals().front();
    EXPECT_EQ(m_Parser->m_ErrorCount, 0);
}

// A DTD, an entity module included by it relatively and a schema, all named
// by network identifiers and all mapped to local files by a catalog: the
// document validates with the network refused and no connection made.
TEST_P(SecurityTest, CatalogMapsIdentifiersToLocalFiles)
{
    TestHttpServer server(BODIES);
    scratch::writeFile(path("r.dtd"), "<!ENTITY % mod SYSTEM \"r.mod\"> %mod;"
                                      "<!ATTLIST r a CDATA \"local\">");
    scratch::writeFile(path("r.mod"), "<!ELEMENT r EMPTY>");
    scratch::writeFile(path("r.xsd"),
                       "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                       "<xs:element name=\"r\"><xs:complexType><xs:attribute name=\"a\" "
                       "default=\"local\"/></xs:complexType></xs:element></xs:schema>");
    scratch::writeFile(path("catalog.xml"),
                       "<?xml version=\"1.0\"?>\n"
                       "<catalog xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\">\n"
                       "  <public publicId=\"-//xmlnodes tests//DTD r//EN\" uri=\"r.dtd\"/>\n"
                       "  <system systemId=\"" +
                           server.url("/r.xsd") + "\" uri=\"r.xsd\"/>\n</catalog>\n");
    m_Parser->m_Catalogs = String(("  " + path("missing.xml") + " " + path("catalog.xml")).c_str());
    m_Parser->m_ExternalAccess = ParserSettings::EXTERNAL_LOCAL;
    m_Parser->m_ValidationScheme = ParserSettings::VALIDATION_ALWAYS;
    parse("dtd.xml", fill("<!DOCTYPE r PUBLIC \"-//xmlnodes tests//DTD r//EN\" \"@/r.dtd\"><r/>",
                          server.url("")));
    EXPECT_EQ(m_Handler->m_Events,
              (Events{"warning 0: catalog '" + path("missing.xml") + "' could not be read", "doc{",
                      "<r a=local#0> #1", "</r>", "doc}"}));
    EXPECT_EQ(m_Parser->m_ErrorCount, 0);
    if (GetParam())
    {
        parse("schema.xml", fill("<r xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                 "xsi:noNamespaceSchemaLocation=\"@/r.xsd\"/>",
                                 server.url("")));
        EXPECT_TRUE(sawEvent("<r xmlns:xsi=http://www.w3.org/2001/XMLSchema-instance#0 "
                             "xsi:noNamespaceSchemaLocation=" +
                             server.url("/r.xsd") + "#1 a=local#2>"));
        EXPECT_EQ(m_Parser->m_ErrorCount, 0);
    }
    EXPECT_EQ(server.connections(), 0);
}

// An import that names its namespace alone has no location: without a
// catalog entry it is skipped under every rule, as Xerces skips it; mapped
// to the network and refused, the refusal names the namespace.
TEST_P(SecurityTest, ImportOfANamespaceAloneIsSkippedOrNamedByItsNamespace)
{
    if (!GetParam())
        GTEST_SKIP() << "imports are read by schema processing";
    TestHttpServer server(BODIES);
    scratch::writeFile(path("r.xsd"), "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                                      "<xs:import namespace=\"urn:other\"/>"
                                      "<xs:element name=\"r\" type=\"xs:string\"/></xs:schema>");
    std::string const document = "<r xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                 "xsi:noNamespaceSchemaLocation=\"r.xsd\">t</r>";
    m_Parser->m_ValidationScheme = ParserSettings::VALIDATION_ALWAYS;
    for (int access : {0, 1})
    {
        SCOPED_TRACE(access);
        m_Parser->m_ExternalAccess = access;
        parse("import.xml", document);
        EXPECT_EQ(m_Result, XN_OK);
        EXPECT_TRUE(fatals().empty()) << fatals().front();
        EXPECT_EQ(m_Parser->m_ErrorCount, 0);
    }

    scratch::writeFile(path("catalog.xml"),
                       "<?xml version=\"1.0\"?>\n"
                       "<catalog xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\">\n"
                       "  <uri name=\"urn:other\" uri=\"" +
                           server.url("/other.xsd") + "\"/>\n</catalog>\n");
    m_Parser->m_Catalogs = String(path("catalog.xml").c_str());
    parse("import.xml", document);
    EXPECT_EQ(fatals(), (Events{"fatal 1: schema 'urn:other' refused by m_ExternalAccess 1 "
                                "(m_ExternalAccess 0 allows it)"}));
    EXPECT_EQ(server.connections(), 0);
}

TEST(SecuritySettings, DefaultsKeepWhatXercesDoesAndNodeReaderCopiesThem)
{
    RecordingSAXHandler handler;
    std::unique_ptr<SAXParser> parser(SAXParserFactory().getParser(handler));
    EXPECT_EQ(parser->m_ExternalAccess, ParserSettings::EXTERNAL_ALL);
    EXPECT_EQ(parser->m_EntityExpansionLimit, 0ul);
    EXPECT_EQ(parser->m_MaxDepth, 0ul);
    EXPECT_EQ(parser->m_MaxEntityDepth, 0ul);
    EXPECT_EQ(parser->m_MaxEntityText, 0ul);
    EXPECT_EQ(parser->m_Catalogs.length(), 0);
    EXPECT_EQ(parser->m_FetchTimeoutMs, 30000ul);
    EXPECT_EQ(parser->m_FetchMaxBytes, 0ul);

    hostile::Outcome outcome;
    hostile::KeepingSink sink(outcome);
    NodeReader reader(sink);
    EXPECT_EQ(reader.m_ExternalAccess, ParserSettings::EXTERNAL_ALL);
    EXPECT_EQ(reader.m_EntityExpansionLimit, 0ul);
    EXPECT_EQ(reader.m_MaxDepth, 0ul);
    EXPECT_EQ(reader.m_MaxEntityDepth, 0ul);
    EXPECT_EQ(reader.m_MaxEntityText, 0ul);
    EXPECT_EQ(reader.m_Catalogs.length(), 0);
    EXPECT_EQ(reader.m_FetchTimeoutMs, 30000ul);
    EXPECT_EQ(reader.m_FetchMaxBytes, 0ul);

    // Each setting reaches the parser: every one of them ends this parse.
    ::mkdir(XMLNODES_TEST_TMP, 0755);
    std::string const file = std::string(XMLNODES_TEST_TMP) + "/security-reader.xml";
    struct Row
    {
        int access;
        unsigned long limit;
        unsigned long depth;
        unsigned long entityDepth;
        unsigned long entityText;
        char const* message;
    };
    Row const rows[] = {
        {2, 0, 0, 0, 0, "refused by m_ExternalAccess 2"},
        {0, 1, 0, 0, 0, "entity expansions"},
        {0, 0, 1, 0, 0, "refused by m_MaxDepth 1"},
        {0, 0, 0, 1, 0, "refused by m_MaxEntityDepth 1"},
        {0, 0, 0, 0, 1, "refused by m_MaxEntityText 1"},
    };
    scratch::writeFile(file + "2", "y");
    scratch::writeFile(file, "<!DOCTYPE r [<!ENTITY s SYSTEM \"" + file +
                                 "2\"><!ENTITY t \"&u;&u;\"><!ENTITY u \"x\">]>"
                                 "<r><a>&t;&s;</a></r>");
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.message);
        outcome = hostile::Outcome();
        reader.m_ExternalAccess = row.access;
        reader.m_EntityExpansionLimit = row.limit;
        reader.m_MaxDepth = row.depth;
        reader.m_MaxEntityDepth = row.entityDepth;
        reader.m_MaxEntityText = row.entityText;
        EXPECT_EQ(reader.process(String(file.c_str()), 0), XN_OK);
        ASSERT_EQ(outcome.diagnostics.size(), 1u);
        EXPECT_NE(outcome.diagnostics.front().find(row.message), std::string::npos)
            << outcome.diagnostics.front();
        EXPECT_TRUE(outcome.nodes.empty());
        EXPECT_EQ(reader.m_ErrorCount, 1);
    }
}

} // namespace
