// The document's byte stream between its source and Xerces: decompression,
// the UTF-8 check, and how the parse reports a stream that ends early.
#include "RecordingSAXHandler.h"
#include "ScratchFiles.h"
#include "StreamFault.h"
#include "XercesParser.h"
#include "XmlDecompressInputStream.h"
#include "XmlUTF8CheckInputStream.h"
#include "fuzz/PieceStream.h"

#include <gtest/gtest.h>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using scratch::shellQuoted;

class XercesEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { xercesc::XMLPlatformUtils::Initialize(); }
    void TearDown() override { xercesc::XMLPlatformUtils::Terminate(); }
};

::testing::Environment* const XERCES = ::testing::AddGlobalTestEnvironment(new XercesEnvironment);

// Everything a stream delivers in reads of i_Room bytes, up to its first 0.
std::string readAll(xercesc::BinInputStream& io_Stream, std::size_t i_Room)
{
    std::string bytes;
    std::vector<XMLByte> room(i_Room);
    for (;;)
    {
        XMLSize_t const count = io_Stream.readBytes(room.data(), room.size());
        if (count == 0)
            return bytes;
        bytes.append(reinterpret_cast<char const*>(room.data()), count);
        EXPECT_EQ(io_Stream.curPos(), bytes.size());
    }
}

std::string narrow(String const& i_Text)
{
    return static_cast<char const*>(i_Text);
}

struct CheckCase
{
    char const* name;
    std::string bytes;
    std::size_t delivered; // bytes delivered before the stream ends
    char const* message;   // the fault; "" for none
};

class UTF8CheckTest : public ::testing::TestWithParam<CheckCase>
{
};

// Each case is read whole and a byte at a time: a sequence cut between two
// reads of the source is judged only once it is whole.
TEST_P(UTF8CheckTest, DeliversEverythingBeforeTheFirstInvalidByteAndNamesIt)
{
    CheckCase const& c = GetParam();
    for (std::size_t piece : {std::size_t(1), std::size_t(1) << 20})
    {
        SCOPED_TRACE(piece);
        auto fault = std::make_shared<StreamFault>();
        XmlUTF8CheckInputStream stream(new PieceStream(c.bytes, piece), fault);
        // Sizes first: a report of the difference of long texts takes long.
        std::string const delivered = readAll(stream, piece == 1 ? 3 : 4096);
        EXPECT_EQ(delivered.size(), c.delivered);
        EXPECT_TRUE(delivered == c.bytes.substr(0, c.delivered));
        EXPECT_EQ(narrow(fault->m_Message), c.message);
        EXPECT_TRUE(fault->m_Ended || *c.message == 0);
        XMLByte more;
        EXPECT_EQ(stream.readBytes(&more, 1), 0u);
    }
}

std::string repeated(std::string const& i_Unit, std::size_t i_Count)
{
    std::string text;
    for (std::size_t i = 0; i < i_Count; ++i)
        text += i_Unit;
    return text;
}

// The check reads its source in blocks of 64 KiB.
std::size_t const BLOCK = 64 * 1024;

std::string const MIXED = "<r>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\xF4\x8F\xBF\xBF</r>";

INSTANTIATE_TEST_SUITE_P(
    Bytes, UTF8CheckTest,
    ::testing::Values(
        CheckCase{"ValidSequencesOfEveryLength", MIXED, MIXED.size(), ""},
        CheckCase{"Empty", "", 0, ""},
        CheckCase{"Latin1Byte", "<r>caf\xE9 au lait</r>", 6,
                  "invalid UTF-8: byte 0xE9 at line 1, column 7"},
        CheckCase{"LeadWithoutContinuation", "<r>\xC3(</r>", 3,
                  "invalid UTF-8: byte 0xC3 at line 1, column 4"},
        CheckCase{"StrayContinuation", "<r>\x80</r>", 3,
                  "invalid UTF-8: byte 0x80 at line 1, column 4"},
        CheckCase{"OverlongTwoBytes", "<r>\xC0\x80</r>", 3,
                  "invalid UTF-8: byte 0xC0 at line 1, column 4"},
        CheckCase{"OverlongThreeBytes", "<r>\xE0\x9F\xBF</r>", 3,
                  "invalid UTF-8: byte 0xE0 at line 1, column 4"},
        CheckCase{"OverlongFourBytes", "<r>\xF0\x8F\xBF\xBF</r>", 3,
                  "invalid UTF-8: byte 0xF0 at line 1, column 4"},
        CheckCase{"Surrogate", "<r>a\xED\xA0\x80</r>", 4,
                  "invalid UTF-8: byte 0xED at line 1, column 5"},
        CheckCase{"AboveTheLastCodePoint", "<r>\xF4\x90\x80\x80</r>", 3,
                  "invalid UTF-8: byte 0xF4 at line 1, column 4"},
        CheckCase{"NeverALead", "<r>\xF5\x80\x80\x80</r>", 3,
                  "invalid UTF-8: byte 0xF5 at line 1, column 4"},
        CheckCase{"CutByTheEnd", "<r>ab\xE2\x82", 5,
                  "invalid UTF-8: byte 0xE2 at line 1, column 6"},
        // Xerces would take a zero byte after the root for the end.
        CheckCase{"ZeroByteAfterTheRoot", std::string("<r/>\0<r/>", 9), 4,
                  "invalid character: byte 0x00 at line 1, column 5"},
        CheckCase{"ZeroByteInALongRun", "<r>\n" + std::string(100, 'x') + '\0' + "</r>", 104,
                  "invalid character: byte 0x00 at line 2, column 101"},
        // Lines end at LF, CR and CR LF; a character above U+FFFF takes two
        // columns and a byte order mark none, as in Xerces' positions.
        CheckCase{"LineEnds", "<r>\r\n\n\rab\r\n\xE9", 11,
                  "invalid UTF-8: byte 0xE9 at line 5, column 1"},
        CheckCase{"LinesInOneWord", "a\nb\n\tc\nd\xE9", 8,
                  "invalid UTF-8: byte 0xE9 at line 4, column 2"},
        CheckCase{"AfterAPairOfColumns", "<r>\xF0\x9F\x98\x80x\xE9", 8,
                  "invalid UTF-8: byte 0xE9 at line 1, column 7"},
        CheckCase{"AfterAByteOrderMark", "\xEF\xBB\xBF<r>\xE9", 6,
                  "invalid UTF-8: byte 0xE9 at line 1, column 4"},
        CheckCase{"LongAsciiRun",
                  "<r>" + std::string(100, 'x') + "\n" + std::string(37, 'y') + "\xE9", 141,
                  "invalid UTF-8: byte 0xE9 at line 2, column 38"},
        // NEL and LINE SEPARATOR end lines in XML 1.1 only.
        CheckCase{"NelInXml10", "<?xml version='1.0'?>\n\xC2\x85\xE9", 24,
                  "invalid UTF-8: byte 0xE9 at line 2, column 2"},
        CheckCase{"NelInXml11", "<?xml version='1.1'?>\r\xC2\x85\xE2\x80\xA8\xE9", 27,
                  "invalid UTF-8: byte 0xE9 at line 3, column 1"},
        CheckCase{"DeclaredUtf8", "<?xml version=\"1.0\" encoding=\"utf-8\"?><r>\xE9</r>", 41,
                  "invalid UTF-8: byte 0xE9 at line 1, column 42"},
        // Other encodings pass as they are, for Xerces to decode.
        CheckCase{"DeclaredLatin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>",
                  51, ""},
        CheckCase{"Utf16WithMark", std::string("\xFF\xFE<\0r\0>\0\xE9\0", 10), 10, ""},
        CheckCase{"Utf16DeclaredWithoutMark", std::string("<\0?\0x\0m\0l\0\xE9\xD8", 12), 12, ""},
        // Lines longer than a block, and line ends and sequences where one
        // block ends and the next begins.
        CheckCase{"LineLongerThanBlocks", "<r>" + repeated("\xC3\xA9xxxxx", 40000) + "\xE9", 280003,
                  "invalid UTF-8: byte 0xE9 at line 1, column 240004"},
        CheckCase{"AfterALongLine",
                  "<r>\n" + std::string(3 * BLOCK, 'y') +
                      "\n\xF0\x9D\x84\x9E"
                      "ab\xE9",
                  3 * BLOCK + 11, "invalid UTF-8: byte 0xE9 at line 3, column 5"},
        CheckCase{"CRLFAcrossBlocks", std::string(BLOCK - 1, 'x') + "\r\na\xE9", BLOCK + 2,
                  "invalid UTF-8: byte 0xE9 at line 2, column 2"},
        CheckCase{"LoneCRAtABlocksEnd", std::string(BLOCK - 1, 'x') + "\ra\xE9", BLOCK + 1,
                  "invalid UTF-8: byte 0xE9 at line 2, column 2"},
        CheckCase{"PairAcrossBlocks", std::string(BLOCK - 2, 'x') + "\xF0\x9D\x84\x9E\xE9",
                  BLOCK + 2, "invalid UTF-8: byte 0xE9 at line 1, column 65537"},
        CheckCase{"EveryLineEndOverManyBlocks", repeated("ab\r\ncd\ref\n\r\n", 20000) + "gh\xE9",
                  240002, "invalid UTF-8: byte 0xE9 at line 80001, column 3"},
        CheckCase{"Xml11LineEndsOverManyBlocks",
                  "<?xml version='1.1'?>" +
                      repeated("a\xC2\x85\r\xC2\x85\xE2\x80\xA8\xC3\x85\r\xE2\x80\xA8", 10000) +
                      "\xC3\x85\xE9",
                  21 + 150000 + 2, "invalid UTF-8: byte 0xE9 at line 50001, column 2"},
        CheckCase{"NelAndSeparatorInXml10", repeated("a\xC2\x85\xE2\x80\xA8\n", 20000) + "\xE9",
                  140000, "invalid UTF-8: byte 0xE9 at line 20001, column 1"}),
    [](::testing::TestParamInfo<CheckCase> const& i_Info) { return i_Info.param.name; });

struct UTF8EndCase
{
    char const* name;
    std::string bytes;
    unsigned long line; // where the delivered bytes end
    unsigned long column;
};

class UTF8CheckEndTest : public ::testing::TestWithParam<UTF8EndCase>
{
};

// A stream of valid UTF-8 places its end after its last character, for a
// fault of the source there: whole and a byte at a time.
TEST_P(UTF8CheckEndTest, PlacesTheEndAfterTheLastCharacter)
{
    UTF8EndCase const& c = GetParam();
    for (std::size_t piece : {std::size_t(1), std::size_t(1) << 20})
    {
        SCOPED_TRACE(piece);
        auto fault = std::make_shared<StreamFault>();
        XmlUTF8CheckInputStream stream(new PieceStream(c.bytes, piece), fault);
        std::string const delivered = readAll(stream, piece == 1 ? 3 : 4096);
        EXPECT_EQ(delivered.size(), c.bytes.size());
        EXPECT_TRUE(delivered == c.bytes);
        EXPECT_EQ(narrow(fault->m_Message), "");
        EXPECT_TRUE(fault->m_Located);
        EXPECT_EQ(fault->m_Line, c.line);
        EXPECT_EQ(fault->m_Column, c.column);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, UTF8CheckEndTest,
    ::testing::Values(UTF8EndCase{"Empty", "", 1, 1},
                      UTF8EndCase{"AfterAByteOrderMark", "\xEF\xBB\xBF<r/>", 1, 5},
                      UTF8EndCase{"AfterALoneCR", "<r/>\r", 2, 1},
                      UTF8EndCase{"AfterCRLF", "<r/>\r\n", 2, 1},
                      UTF8EndCase{"AfterText", "<r>\na\xF0\x9D\x84\x9E\xC3\xA9", 2, 5},
                      UTF8EndCase{"LongLastLine", "<r>\n\r\n" + repeated("\xE2\x82\xACx", 50000), 3,
                                  100001},
                      UTF8EndCase{"Xml11", "<?xml version='1.1'?>\r\xC2\x85x\xE2\x80\xA8yz", 3, 3}),
    [](::testing::TestParamInfo<UTF8EndCase> const& i_Info) { return i_Info.param.name; });

// Compressed files made by the formats' own tools.
class CompressedTest : public scratch::DirectoryTest
{
protected:
    std::string compress(std::string const& i_Tool, std::string const& i_Bytes)
    {
        scratch::writeFile(path("plain"), i_Bytes);
        // Through a pipe: the size is unknown to the tool, as for a stream.
        std::string const command = "cat " + shellQuoted(path("plain")) + " | " + i_Tool +
                                    " -c > " + shellQuoted(path("packed"));
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return scratch::readFile(path("packed"));
    }
};

char const* const TOOLS[] = {"gzip", "bzip2", "xz", "zstd -q"};

std::string records(int i_From, int i_To)
{
    std::string text;
    for (int i = i_From; i <= i_To; ++i)
        text += "<r id=\"" + std::to_string(i) + "\">record " + std::to_string(i) + "</r>\n";
    return text;
}

// Whole, concatenated, in pieces of one byte and in small reads: the bytes
// that went in come out.
TEST_F(CompressedTest, EveryFormatGivesBackItsBytesWhateverThePieces)
{
    std::string const first = records(1, 20000);
    std::string const second = records(20001, 20010);
    for (char const* tool : TOOLS)
    {
        SCOPED_TRACE(tool);
        std::string const packed = compress(tool, first) + compress(tool, second);
        for (std::size_t piece : {std::size_t(1), std::size_t(1) << 20})
        {
            auto fault = std::make_shared<StreamFault>();
            XmlDecompressInputStream stream(new PieceStream(packed, piece), fault);
            EXPECT_TRUE(readAll(stream, piece == 1 ? 1000 : 65536) == first + second);
            EXPECT_EQ(narrow(fault->m_Message), "");
        }
    }
}

// Shorter than any magic number, or just not compressed: unchanged.
TEST_F(CompressedTest, OtherBytesPassUnchanged)
{
    for (std::string const& bytes :
         {std::string(), std::string("<"), std::string("BZ"), std::string("\x1F", 1),
          std::string("\xFD"
                      "7zXZ",
                      5),
          std::string("<r>\xE9</r>"), records(1, 5000)})
    {
        auto fault = std::make_shared<StreamFault>();
        XmlDecompressInputStream stream(new PieceStream(bytes, 2), fault);
        EXPECT_EQ(readAll(stream, 4096), bytes);
        EXPECT_EQ(narrow(fault->m_Message), "");
    }
}

struct CorruptCase
{
    char const* tool;
    void (*spoil)(std::string& io_Packed); // spoils the second of two streams
    char const* message;
};

// The first stream's records come out; the second's fault ends the stream
// with the format and the library's reason.
TEST_F(CompressedTest, ACorruptStreamEndsAfterTheBytesBeforeItWithTheFormatAndReason)
{
    auto const cutLast = [](std::string& io_Packed) { io_Packed.resize(io_Packed.size() - 3); };
    auto const flipNearEnd = [](std::string& io_Packed) {
        io_Packed[io_Packed.size() - 6] = static_cast<char>(io_Packed[io_Packed.size() - 6] ^ 0x10);
    };
    auto const junk = [](std::string& io_Packed) { io_Packed = "junk after the end"; };
    CorruptCase const rows[] = {
        {"gzip", [](std::string& io_Packed) { io_Packed[2] = 9; },
         "corrupt gzip stream: unknown compression method"},
        {"gzip", [](std::string& io_Packed) { io_Packed[io_Packed.size() - 8] ^= 1; },
         "corrupt gzip stream: incorrect data check"},
        {"gzip", cutLast, "corrupt gzip stream: unexpected end of the compressed data"},
        {"gzip", junk, "corrupt gzip stream: incorrect header check"},
        {"bzip2", flipNearEnd, "corrupt bzip2 stream: data integrity error"},
        {"bzip2", cutLast, "corrupt bzip2 stream: unexpected end of the compressed data"},
        {"bzip2", junk, "corrupt bzip2 stream: no bzip2 stream header"},
        {"xz", flipNearEnd, "corrupt xz stream: compressed data is corrupt"},
        {"xz", cutLast, "corrupt xz stream: unexpected end of the compressed data"},
        {"zstd -q", cutLast, "corrupt zstd stream: unexpected end of the compressed data"},
        {"zstd -q", junk, "corrupt zstd stream: Unknown frame descriptor"},
    };
    std::string const first = records(1, 3);
    for (CorruptCase const& row : rows)
    {
        SCOPED_TRACE(row.message);
        std::string second = compress(row.tool, records(4, 6));
        row.spoil(second);
        auto fault = std::make_shared<StreamFault>();
        XmlDecompressInputStream stream(new PieceStream(compress(row.tool, first) + second, 4096),
                                        fault);
        std::string const delivered = readAll(stream, 4096);
        EXPECT_EQ(delivered.substr(0, first.size()), first);
        EXPECT_EQ(narrow(fault->m_Message), row.message);
        XMLByte more;
        EXPECT_EQ(stream.readBytes(&more, 1), 0u);
    }
}

// A stream that asks for more memory than allowed is refused, not corrupt.
TEST_F(CompressedTest, AWindowLargerThanAllowedIsRefused)
{
    auto fault = std::make_shared<StreamFault>();
    XmlDecompressInputStream stream(
        new PieceStream(compress("zstd -q --long=31", records(1, 20000)), 4096), fault);
    EXPECT_EQ(readAll(stream, 4096).size(), 0u);
    EXPECT_EQ(narrow(fault->m_Message),
              "cannot decompress the zstd stream: Frame requires too much memory for decoding");
}

class DocumentStreamParseTest : public CompressedTest
{
protected:
    int parse(std::string const& i_Path)
    {
        m_Handler.m_Events.clear();
        return m_Parser.process(String(i_Path.c_str()), nullptr);
    }
    long count(std::string const& i_Prefix) const
    {
        return static_cast<long>(m_Handler.eventsStartingWith(i_Prefix).size());
    }

    RecordingSAXHandler m_Handler;
    XercesParser m_Parser{m_Handler};
};

// Xerces decodes a block ahead of the records it delivers: checked behind
// it, a Latin-1 byte far into a UTF-8 document ends the parse right there.
TEST_F(DocumentStreamParseTest, ABadByteEndsTheParseWhereItStandsAfterEveryRecordBeforeIt)
{
    std::string const document = "<list>\n" + records(2, 3000) + "<r id=\"3001\">caf\xE9</r>\n" +
                                 records(3002, 6000) + "</list>\n";
    scratch::writeFile(path("doc.xml"), document);
    EXPECT_EQ(parse(path("doc.xml")), 0);
    EXPECT_EQ(count("</r>"), 2999);
    EXPECT_EQ(count("fatal"), 1);
    EXPECT_EQ(m_Handler.m_Events.back(),
              "fatal 3001: invalid UTF-8: byte 0xE9 at line 3001, column 17");
    EXPECT_EQ(m_Parser.m_ErrorCount, 1);
}

struct EndCase
{
    char const* name;
    std::string bytes;
    std::vector<std::string> last; // the last events
    int result;
};

class DocumentStreamEndTest : public DocumentStreamParseTest,
                              public ::testing::WithParamInterface<EndCase>
{
};

// Wherever the bad byte stands, one fatal error ends the parse: the
// byte's, unless Xerces found a fault of the document before it.
TEST_P(DocumentStreamEndTest, GivesOneFatalError)
{
    EndCase const& c = GetParam();
    m_Handler.m_WithPositions = false;
    scratch::writeFile(path("doc.xml"), c.bytes);
    EXPECT_EQ(parse(path("doc.xml")), c.result);
    std::vector<std::string> const& events = m_Handler.m_Events;
    ASSERT_GE(events.size(), c.last.size());
    EXPECT_EQ(
        std::vector<std::string>(events.end() - static_cast<long>(c.last.size()), events.end()),
        c.last);
    EXPECT_EQ(count("fatal"), 1);
    EXPECT_EQ(m_Parser.m_ErrorCount, c.result == 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Places, DocumentStreamEndTest,
    ::testing::Values(
        // The document is whole before it: reported once Xerces is done.
        EndCase{"AfterTheRoot",
                "<r><a/></r>\n\xE9",
                {"</a>", "</r>", "doc}", "fatal 2: invalid UTF-8: byte 0xE9 at line 2, column 1"},
                0},
        EndCase{"InAName",
                "<r><a/><b\xE9/></r>",
                {"</a>", "fatal 1: invalid UTF-8: byte 0xE9 at line 1, column 10"},
                0},
        EndCase{"InAComment",
                "<r>\n<!-- \xE9 -->",
                {"doc{", "<r> #0", "fatal 2: invalid UTF-8: byte 0xE9 at line 2, column 6"},
                0},
        EndCase{"InTheDeclaration",
                "<?xml version=\"1.0\"\xE9?><r/>",
                {"fatal 1: invalid UTF-8: byte 0xE9 at line 1, column 20"},
                0},
        EndCase{
            "FirstByte", "\xE9<r/>", {"fatal 1: invalid UTF-8: byte 0xE9 at line 1, column 1"}, 0},
        EndCase{"AfterAFaultOfXerces",
                "<r><a></b>\xE9</r>",
                {"<a> #1", "fatal 1: expected end of tag 'a'"},
                0},
        // Right before it, a fault that Xerces finds without reading further
        // stands first, however far Xerces had read ahead: in a short
        // document it has asked for the bytes past it before it scans...
        EndCase{"RightAfterACharacterXercesRefuses",
                "<r><a>x\x1F\xE9</a></r>",
                {"<a> #1", "fatal 1: invalid character 0x1F"},
                0},
        EndCase{"RightAfterACharacterXercesRefusesInXml11",
                "<?xml version=\"1.1\"?><r>x\x7F\xE9</r>",
                {"<r> #0", "fatal 1: invalid character 0x7F"},
                0},
        EndCase{"RightAfterMarkupXercesRefuses",
                "<r>]]>\xE9</r>",
                {"<r> #0", "fatal 1: ']]>' sequence is not allowed in character data"},
                0},
        // ... far into a long one it has not.
        EndCase{"RightAfterACharacterXercesRefusesFarIn",
                "<list>\n" + records(1, 20000) + "<a>x\x1F\xE9</a></list>",
                {"</r>", "<a> #60001", "fatal 20002: invalid character 0x1F"},
                0},
        // Where Xerces needs the bytes past it to tell, the bad byte is the fault.
        EndCase{"WhereXercesLooksFurther",
                "<r><a>x&\xE9</a></r>",
                {"text 'x' #2", "fatal 1: invalid UTF-8: byte 0xE9 at line 1, column 9"},
                0}),
    [](::testing::TestParamInfo<EndCase> const& i_Info) { return i_Info.param.name; });

// A compressed document reads like the plain one; a corrupt one ends after
// the records before the fault, which names the format.
TEST_F(DocumentStreamParseTest, CompressedDocumentsReadLikeThePlainOne)
{
    std::string const document = "<list>\n" + records(1, 500) + "</list>\n";
    scratch::writeFile(path("doc.xml"), document);
    ASSERT_EQ(parse(path("doc.xml")), 0);
    std::vector<std::string> const plain = m_Handler.m_Events;
    for (char const* tool : TOOLS)
    {
        SCOPED_TRACE(tool);
        scratch::writeFile(path("doc.packed"), compress(tool, document));
        EXPECT_EQ(parse(path("doc.packed")), 0);
        EXPECT_TRUE(m_Handler.m_Events == plain);
        EXPECT_EQ(parse("|cat " + shellQuoted(path("doc.packed"))), 0);
        EXPECT_TRUE(m_Handler.m_Events == plain);
    }
    std::string spoilt = compress("gzip", "<list>\n" + records(1, 2)) + compress("gzip", "x");
    spoilt[spoilt.size() - 8] = static_cast<char>(spoilt[spoilt.size() - 8] ^ 1);
    scratch::writeFile(path("spoilt.gz"), spoilt);
    EXPECT_EQ(parse(path("spoilt.gz")), 0);
    EXPECT_EQ(count("</r>"), 2);
    EXPECT_EQ(m_Handler.m_Events.back(), "fatal 4: corrupt gzip stream: incorrect data check");
    EXPECT_EQ(count("fatal"), 1);

    // In another encoding than UTF-8 the lines are Xerces' alone: found after
    // the whole document, the fault has none.
    std::string latin1 =
        compress("gzip", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>caf\xE9</r>\n");
    latin1[latin1.size() - 8] = static_cast<char>(latin1[latin1.size() - 8] ^ 1);
    scratch::writeFile(path("latin1.gz"), latin1);
    m_Handler.m_WithPositions = false;
    EXPECT_EQ(parse(path("latin1.gz")), 0);
    EXPECT_EQ(m_Handler.m_Events,
              (std::vector<std::string>{"doc{", "<r> #0", "text 'caf\xC3\xA9' #1", "</r>", "doc}",
                                        "fatal 0: corrupt gzip stream: incorrect data check"}));
}

} // namespace
