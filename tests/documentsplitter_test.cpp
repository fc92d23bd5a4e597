/*
 * Cuts XML documents into pieces with DocumentSplitter and checks where the cuts fall, what
 * context each piece carries, and where cutting stops. Documents go through split, which feeds
 * them in chunks and collects the pieces. The equivalence tests then rebuild each piece as a small
 * document, parse it with a RecordReader and compare the printed records and diagnostics with
 * those of one parse of the whole document. Positions within a piece are mapped back to the
 * document before they are compared. Other tests look at the pieces directly: their bytes,
 * lengths, prefixes and suffixes, and the address space needed for long streams.
 */
#include "AddressSpace.h"
#include "DocumentSplitter.h"
#include "ScratchFiles.h"

#include "Attributes.h"
#include "Node.h"
#include "RecordReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace
{

// A record with names, attributes in order, texts and positions (sequence
// numbers, the attributes' included, left out), the positions turned into those of the whole
// document by i_Piece when given.
void describe(Node const& i_Node, DocumentPiece const* i_Piece, std::ostringstream& o_Out)
{
    long long line = static_cast<long long>(i_Node.getLine());
    long long column = static_cast<long long>(i_Node.getColumn());
    // Null stands for a parse of the whole document, whose positions need no conversion.
    if (i_Piece != nullptr)
        i_Piece->toDocumentPosition(line, column);
    // Any node that is not an element gets a quote mark, so an element and a text that print the
    // same name still differ.
    o_Out << (i_Node.getType() == Node::TYPE_ELEMENT ? "<" : "\"")
          << static_cast<char const*>(i_Node.getName()) << " @" << line << ":" << column;
    // A node without attributes gives null here and prints none.
    if (Attributes const* attributes = i_Node.getAttributes())
        for (int i = 0; i < attributes->m_Keys.m_NoOfEntries; ++i)
        {
            // getEntry fills all three strings, but extra stays out of the output, so a difference
            // there does not fail a comparison.
            String key, value, extra;
            attributes->getEntry(i, key, value, extra);
            o_Out << " " << static_cast<char const*>(key) << "=" << static_cast<char const*>(value);
        }
    o_Out << "\n";
    // Children are printed in document order with the same piece, so positions at every depth are
    // converted alike.
    for (Node const* child : i_Node.getChildren())
        describe(*child, i_Piece, o_Out);
    // The closing mark is written for texts as well as elements. It keeps nesting visible: b
    // inside a prints a, b, close, close, while b after a prints a, close, b, close.
    o_Out << ">\n";
}

// What a parse gave, in a form two parses can be compared by. It is filled by read for one text
// and by readPieces for all pieces joined.
struct Reading
{
    int result = 0;
    // One string per record, as printed by describe, in the order the reader delivers them.
    std::vector<std::string> records;
    std::vector<std::string> diagnostics; // "<kind> <message> @<line>", lines of the document
};

// What the splitter gave for one document. The pieces are used after the splitter is gone, so
// their prefix and suffix must not depend on it.
struct Splitting
{
    std::vector<DocumentPiece> pieces;
    std::string stopReason; // empty when cutting went on to the end
    // Meaningful when stopReason is set: the offset in the document at which cutting ended.
    unsigned long long stopOffset = 0;
};

// Splits i_Document fed in chunks of i_Chunk bytes (0: at once).
Splitting split(std::string const& i_Document, int i_Depth, unsigned long long i_Size,
                std::size_t i_Chunk,
                unsigned long long i_TextSize = DocumentSplitter::DEFAULT_TEXT_PIECE_SIZE,
                unsigned long long i_MaxRecords = 0, unsigned long long i_ContextFactor = 0)
{
    // An i_MaxRecords or i_ContextFactor of 0, the defaults, leaves that rule out, so that cuts
    // depend on the sizes alone.
    DocumentSplitter splitter(i_Depth, i_Size, i_TextSize, i_MaxRecords, i_ContextFactor);
    Splitting splitting;
    // For an empty document fed at once the chunk is 0, but the loop below then never runs, so it
    // cannot spin.
    std::size_t const chunk = i_Chunk == 0 ? i_Document.size() : i_Chunk;
    DocumentPiece piece;
    // The last chunk takes what is left: 10 bytes in chunks of 4 are fed as 4, 4 and 2.
    for (std::size_t at = 0; at < i_Document.size(); at += chunk)
    {
        splitter.feed(i_Document.data() + at, std::min(chunk, i_Document.size() - at));
        // Pieces are taken after each chunk, as a streaming caller would, so a piece completed
        // early comes out before later bytes are fed.
        while (splitter.next(piece))
            splitting.pieces.push_back(piece);
    }
    // The last piece can end only where the document does, so finish has to come before the final
    // round of next.
    splitter.finish();
    while (splitter.next(piece))
        splitting.pieces.push_back(piece);
    // A null reason means cutting was never given up. It becomes the empty string, which the tests
    // compare with.
    if (splitter.getStopReason() != nullptr)
        splitting.stopReason = splitter.getStopReason();
    splitting.stopOffset = splitter.getStopOffset();
    return splitting;
}

// Gives the tests a scratch directory and two ways of reading a document, whole or piece by piece,
// with results that can be compared directly.
class DocumentSplitterTest : public scratch::DirectoryTest
{
protected:
    // The records of i_Text at i_Depth, read as users read documents.
    Reading read(std::string const& i_Text, int i_Depth, DocumentPiece const* i_Piece)
    {
        // Each text gets a file name of its own, so no parse in a test overwrites the document of
        // an earlier one.
        std::string const file = path("document" + std::to_string(m_Files++) + ".xml");
        scratch::writeFile(file, i_Text);
        RecordReader reader(String(file.c_str()), i_Depth);
        // Whole documents and pieces are read with the same settings. Keeping white space lets a
        // space lost or added at a cut show up in the records.
        reader.m_DoNamespaces = true;
        reader.m_WhiteSpace = ParserSettings::SPACE_PRESERVE;
        Reading reading;
        while (std::unique_ptr<Node> record = reader.next())
        {
            std::ostringstream out;
            describe(*record, i_Piece, out);
            reading.records.push_back(out.str());
        }
        // Taken after the loop has drained the reader, so that it covers the whole parse and not
        // just the first records.
        reading.result = reader.getResult();
        for (Diagnostic const& diagnostic : reader.getDiagnostics())
        {
            long long line = diagnostic.m_Line;
            long long column = 0;
            if (i_Piece != nullptr)
                i_Piece->toDocumentPosition(line, column);
            // The kind comes first in the string because readPieces recognises a fatal error by
            // that first character.
            reading.diagnostics.push_back(std::to_string(diagnostic.m_Kind) + " " +
                                          static_cast<char const*>(diagnostic.m_Message) + " @" +
                                          std::to_string(line));
        }
        return reading;
    }

    // Each piece read as its small document, the records one after another.
    Reading readPieces(std::string const& i_Document, Splitting const& i_Splitting, int i_Depth)
    {
        Reading all;
        m_Failed = false;
        // Where the next piece has to start. Beginning at 0, it makes a gap, an overlap or a
        // skipped start fail the check below.
        unsigned long long expectedOffset = 0;
        for (DocumentPiece const& piece : i_Splitting.pieces)
        {
            EXPECT_EQ(piece.m_Offset, expectedOffset) << "pieces follow each other";
            expectedOffset = piece.m_Offset + piece.m_Length;
            // The small document is the piece's context, its own bytes and the end tags still
            // missing. The piece is passed along so that positions, which the prefix shifts, come
            // out as those of the document.
            Reading const reading = read(
                piece.prefix() + i_Document.substr(piece.m_Offset, piece.m_Length) + piece.suffix(),
                i_Depth, &piece);
            all.records.insert(all.records.end(), reading.records.begin(), reading.records.end());
            all.diagnostics.insert(all.diagnostics.end(), reading.diagnostics.begin(),
                                   reading.diagnostics.end());
            // A parse of all pieces stops at the first that fails.
            all.result = reading.result;
            // A fatal diagnostic counts as a failure even when the result is 0. Reading on would
            // add records and diagnostics that one parse of the whole document, ended by the same
            // error, never delivers.
            if (reading.result != 0 ||
                std::any_of(reading.diagnostics.begin(), reading.diagnostics.end(),
                            [](std::string const& i_Diagnostic) { return i_Diagnostic[0] == '2'; }))
            {
                m_Failed = true;
                break;
            }
        }
        // After a failure the remaining pieces were not visited, so their offsets say nothing
        // about coverage.
        if (!m_Failed)
        {
            EXPECT_EQ(expectedOffset, i_Document.size()) << "the pieces cover the document";
        }
        return all;
    }

    // Counts the files written by read; it starts again with each test, since gtest makes a new
    // fixture object for every one.
    int m_Files = 0;
    bool m_Failed = false; // the last readPieces stopped at a fatal error
};

// A document that is hard to cut. The name labels failures, and depth is the level of the records
// below the root: 1 for its children, 2 for its grandchildren.
struct Tricky
{
    char const* name;
    int depth;
    std::string document;
};

// Returns the text i_Times over, and an empty string for 0 or less.
std::string repeated(std::string const& i_Text, int i_Times)
{
    std::string text;
    for (int i = 0; i < i_Times; ++i)
        text += i_Text;
    return text;
}

// The documents for the equivalence test. A new row must parse without any diagnostic, hold at
// least three records at its depth and stay below 1 MiB, or the assertions there fail whatever the
// splitter does.
std::vector<Tricky> const& trickyDocuments()
{
    // Built once, on the first call, and shared by reference afterwards.
    static std::vector<Tricky> const rows = {
        {"markup_inside_comments_cdata_and_pis", 1,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- <r> -->\n<?pi <a> ?>\n<r>\n"
         " <a>x<!-- <a> </a> - > -></a> --></a>\n"
         " <!-- <a>one</a> -->\n"
         " <a><![CDATA[<a> ]> ]]]]><![CDATA[>]]></a>\n"
         " <?keep <a>?> ?>\n"
         " <a n='1'><?pi >?></a><a/>\n"
         "</r>\n"},
        {"attribute_values_with_tag_ends", 1,
         "<r><a v=\">\" w='/>'>1</a>\n<a v='\"/>' />\n<a\n v=\"&lt;!-- &apos;\"\n>2</a>"
         "<a v=\"]]>\">3</a></r>"},
        {"namespaces_xml_space_and_lang_on_the_root", 1,
         "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" xml:space=\"preserve\" xml:lang=\"fr\">\n"
         "<a p:x=\"1\"> </a>\n<p:a>  <b xml:space=\"default\"> </b></p:a>\n<a>\n\t</a></r>"},
        {"internal_subset_with_entities_and_defaults", 1,
         "<?xml version=\"1.0\"?>\n"
         "<!DOCTYPE r [\n"
         "  <!ENTITY co \"ACME &#169; ]>\">\n"
         "  <!ENTITY unused \"<b>never</b>\">\n"
         "  <!-- a comment with ]> and <!ENTITY -->\n"
         "  <?pi ]> ?>\n"
         "  <!ATTLIST a kind CDATA \"plain>\" when CDATA 'now'>\n"
         "  <!ELEMENT r ANY>\n"
         "]>\n"
         "<r><a>&co;</a>\n<a kind=\"set\">&amp;&#60;&co;</a><a/></r>"},
        {"records_at_depth_two", 2,
         "<r><g n=\"1\"><x>1</x><x>2</x></g>text<g n=\"2\"><x>3</x><!-- c --><x>4</x></g>"
         "<g n=\"3\"/><g n=\"4\"><x/></g></r>"},
        {"records_at_depth_three_across_lines", 3,
         "<r>\r\n <s>\r\n  <g>\r\n   <x a=\"1\">caf\xc3\xa9</x><x>\xf0\x9f\x98\x80</x>\r"
         "   <x>3</x>\r\n  </g>\r\n </s>\r\n <s><g><x>\xc3\xa9</x></g><g><x>5</x></g></s>\r\n"
         "</r>\r\n"},
        {"utf8_byte_order_mark_and_one_line", 1,
         "\xef\xbb\xbf<r a=\"\xc3\xa9\"><a>1</a><a>\xc3\xa9</a><a>3</a></r>"},
        {"a_record_larger_than_a_piece", 1,
         "<r><a>" + repeated("<b>big</b>", 40) + "</a><a>small</a><a>last</a></r>"},
        {"latin1_columns_count_bytes", 1,
         "<?xml version='1.0' encoding='ISO-8859-1'?><r><a>\xe9\xe9</a><a>\xe9</a><a/></r>"},
        {"dos_cyrillic_columns_count_bytes", 1,
         "<?xml version='1.0' encoding='IBM866'?>\n<r>\xa0\xa1<a>\xa2</a><a b='\xa3'/><a/></r>"},
        // Texts outside the records, cut when they run long: references,
        // CR LF, "]]" and "]>", UTF-8 sequences, a comment and a PI inside.
        {"texts_between_records", 1,
         "<!DOCTYPE r [<!ENTITY e 'plain'>]>\n<r>caf\xc3\xa9 &amp;&#x4E2D;&e;\r\n]]x]>"
         "<a>1</a>\r\n\xf0\x9f\x98\x80 &#128512;<!-- <a> -->tail<a>2</a><?pi x?>end\r\n"
         "<a>3</a>&lt;/r&gt;\r\n</r>"},
        // Tags and runs of lines longer than what the scan takes at once.
        {"long_tags_and_thousands_of_lines", 1,
         "<r>\n" +
             repeated(
                 "<a a_long_attribute_name=\"a value > with ' and more\" b='it\"s > too'"
                 "\r\n   "
                 "c=\"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\">x</a>\n",
                 3) +
             "<a>" + repeated("\n", 5000) + repeated("\r\n", 300) +
             "</a><a b=\"1\"\n/>\r<a>\xc3\xa9</a></r>"},
        {"texts_around_groups", 2,
         "<r>first &amp; <g>in g <x>1</x> between &#65; \xc3\xa9<x>2</x>\r\n</g>\n"
         "root text<g><x>3</x>last</g></r>"},
    };
    return rows;
}

// Adds nothing to the fixture; it gives the test below a suite name of its own, which gtest takes
// from the class.
class TrickyDocuments : public DocumentSplitterTest
{
};

// Whatever the piece size and however the bytes come, every piece parses as
// a small document, and its records, with lines and columns turned into the
// document's, are those of one parse of the whole document.
TEST_F(TrickyDocuments, PiecesReadAsTheWholeDocument)
{
    for (Tricky const& row : trickyDocuments())
    {
        SCOPED_TRACE(row.name);
        // Parsed once per row, as the reference for all 32 combinations of piece size, chunk and
        // text size.
        Reading const whole = read(row.document, row.depth, nullptr);
        ASSERT_EQ(whole.result, 0);
        // The message is evaluated only when the assertion fails, so the first diagnostic is not
        // read from an empty vector.
        ASSERT_TRUE(whole.diagnostics.empty()) << whole.diagnostics[0];
        ASSERT_GE(whole.records.size(), 3u);
        // Size 1 asks for a cut at every chance, 7 and 60 bytes put cuts between some of the
        // records, and 1 MiB is more than any row holds.
        for (unsigned long long size : {1ull, 7ull, 60ull, 1ull << 20})
            for (std::size_t chunk : {0, 1, 2, 5})
                for (unsigned long long text : {DocumentSplitter::DEFAULT_TEXT_PIECE_SIZE, 1ull})
                {
                    SCOPED_TRACE("piece size " + std::to_string(size) + ", chunks of " +
                                 std::to_string(chunk) + ", texts cut after " +
                                 std::to_string(text));
                    // Small chunks make tags, references, CR LF pairs and multi-byte characters
                    // arrive in parts, so the scan has to carry its state from one feed to the
                    // next.
                    Splitting const splitting = split(row.document, row.depth, size, chunk, text);
                    EXPECT_EQ(splitting.stopReason, "");
                    // However the bytes come, the cuts and their context are the same.
                    Splitting const atOnce = split(row.document, row.depth, size, 0, text);
                    // An assertion rather than an expectation, because the loop below indexes both
                    // lists by the same number.
                    ASSERT_EQ(splitting.pieces.size(), atOnce.pieces.size());
                    for (std::size_t i = 0; i < atOnce.pieces.size(); ++i)
                    {
                        DocumentPiece const& got = splitting.pieces[i];
                        DocumentPiece const& expected = atOnce.pieces[i];
                        // Compares all that decides how a piece reads: its range, its start
                        // position, its context, and whether the cut fell inside a text.
                        EXPECT_EQ(
                            std::make_tuple(got.m_Offset, got.m_Length, got.m_Line, got.m_Column,
                                            got.prefix(), got.suffix(), got.m_InText),
                            std::make_tuple(expected.m_Offset, expected.m_Length, expected.m_Line,
                                            expected.m_Column, expected.prefix(), expected.suffix(),
                                            expected.m_InText))
                            << "piece " << i;
                    }
                    if (size == 1)
                    {
                        // With a text size of 1 there are also cuts inside texts. They are left
                        // out here, so that one expected number fits both text sizes.
                        auto const atTags = std::count_if(
                            splitting.pieces.begin(), splitting.pieces.end(),
                            [](DocumentPiece const& i_Piece) { return !i_Piece.m_InText; });
                        // The extra one is the first piece, which ends before the first record: a
                        // root with three records gives four pieces.
                        EXPECT_EQ(static_cast<std::size_t>(atTags), whole.records.size() + 1)
                            << "a cut before every record";
                    }
                    if (size == 1ull << 20)
                    {
                        // This has to hold for a text size of 1 too, so a small text size must not
                        // cause cuts while the piece is still below the piece size.
                        EXPECT_EQ(splitting.pieces.size(), 1u);
                    }
                    Reading const pieces = readPieces(row.document, splitting, row.depth);
                    EXPECT_EQ(pieces.result, 0);
                    EXPECT_EQ(pieces.diagnostics, whole.diagnostics);
                    EXPECT_EQ(pieces.records, whole.records);
                }
    }
}

// A piece begins at a record's start tag, with the prolog and the ancestors'
// start tags as written and the end tags of those open where it ends.
TEST_F(DocumentSplitterTest, PieceContextIsAsWritten)
{
    std::string const document = "<?xml version=\"1.0\"?>\n<!DOCTYPE r>\n"
                                 "<r xmlns:p='urn:p'>\n<g a=\"1\">\n<x/>\n<x/></g>\n"
                                 "<g\n a=\"2\"><x/></g></r>\n";
    // Size 1 cuts before each of the three x elements at depth 2, which makes four pieces, the
    // first holding the prolog and the opening tags.
    Splitting const splitting = split(document, 2, 1, 0);
    ASSERT_EQ(splitting.pieces.size(), 4u);
    DocumentPiece const& second = splitting.pieces[1];
    EXPECT_EQ(document.substr(second.m_Offset, second.m_Length), "<x/>\n");
    // The line breaks between the ancestors' start tags are not part of the prefix, but the prolog
    // keeps its own.
    EXPECT_EQ(second.prefix(), "<?xml version=\"1.0\"?>\n<!DOCTYPE r>\n"
                               "<r xmlns:p='urn:p'><g a=\"1\">");
    EXPECT_EQ(second.suffix(), "</g></r>");
    EXPECT_EQ(second.m_Line, 5);
    EXPECT_EQ(second.m_Column, 1);
    DocumentPiece const& third = splitting.pieces[2];
    // The first g closes and the second opens within this piece. Its suffix therefore closes the
    // second g, not the one that was open where the piece began.
    EXPECT_EQ(document.substr(third.m_Offset, third.m_Length), "<x/></g>\n<g\n a=\"2\">");
    EXPECT_EQ(third.m_Line, 6);
    EXPECT_EQ(third.m_Column, 1);
    EXPECT_EQ(third.suffix(), "</g></r>");
    DocumentPiece const& last = splitting.pieces[3];
    EXPECT_EQ(document.substr(last.m_Offset), "<x/></g></r>\n");
    EXPECT_EQ(last.prefix(), "<?xml version=\"1.0\"?>\n<!DOCTYPE r>\n"
                             "<r xmlns:p='urn:p'><g\n a=\"2\">");
    EXPECT_EQ(last.m_Line, 8);
    EXPECT_EQ(last.m_Column, 8);
    // The last piece holds the document's own end tags, so nothing is left to close.
    EXPECT_EQ(last.suffix(), "");
    // The first piece contains the prolog in its own bytes; a prefix would repeat it.
    EXPECT_EQ(splitting.pieces[0].m_Prolog, nullptr);
    EXPECT_EQ(splitting.pieces[0].prefix(), "");
}

// A subtree longer than the piece size is one piece; the cut after it
// waits for the size again.
TEST_F(DocumentSplitterTest, ARecordLargerThanAPieceIsOnePiece)
{
    std::string const big = "<a>" + repeated("<b>big</b>", 40) + "</a>";
    std::string const document = "<r><a>1</a><a>2</a><a>3</a>" + big + "<a>4</a><a>5</a></r>";
    // Before the second and third records the piece holds 11 and 19 bytes, short of 20. Before the
    // big one it holds 27, so the cut comes there. The big record has 407 bytes, which forces a
    // cut right after it, and the two small ones that follow stay together at 8 bytes.
    Splitting const splitting = split(document, 1, 20, 3);
    ASSERT_EQ(splitting.pieces.size(), 3u);
    EXPECT_EQ(document.substr(0, splitting.pieces[0].m_Length), "<r><a>1</a><a>2</a><a>3</a>");
    EXPECT_EQ(document.substr(splitting.pieces[1].m_Offset, splitting.pieces[1].m_Length), big);
    EXPECT_EQ(document.substr(splitting.pieces[2].m_Offset), "<a>4</a><a>5</a></r>");
}

// A bound on the records cuts small records before the size would; the
// count starts again with each piece, whatever cut it.
TEST_F(DocumentSplitterTest, ABoundOnTheRecordsCutsBeforeTheSize)
{
    std::string const document = "<r><a/><a/><a/>\n<a/><a>" + repeated("x", 45) + "</a><a/></r>";
    // At most 2 records a piece, with a size of 40 bytes and a text size too large to matter.
    Splitting const splitting = split(document, 1, 40, 2, 1000, 2);
    ASSERT_EQ(splitting.pieces.size(), 4u);
    std::vector<std::string> texts;
    for (DocumentPiece const& piece : splitting.pieces)
        texts.push_back(document.substr(piece.m_Offset, piece.m_Length));
    // The first two cuts come from the record bound. The third comes from the size, as the long
    // record alone takes 52 bytes, and after it the count starts at one again.
    EXPECT_EQ(texts, (std::vector<std::string>{"<r><a/><a/>", "<a/>\n<a/>",
                                               "<a>" + repeated("x", 45) + "</a>", "<a/></r>"}));
}

// A long context (a root with thousands of declarations) makes each piece
// after the first at least that many times as long, records and texts
// between them alike; a short one leaves the pieces as small as asked.
TEST_F(DocumentSplitterTest, PiecesAreLongBesideALongContext)
{
    std::string declarations;
    // Grows the root's tag until the declarations alone reach LONG_CONTEXT. The first one declares
    // p0, the prefix the records use.
    for (int i = 0; declarations.size() < DocumentSplitter::LONG_CONTEXT; ++i)
        declarations += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
    std::string records;
    // Every hundredth record is followed by a text, so that cuts in texts are tried beside cuts at
    // records.
    for (int i = 0; i < 4000; ++i)
        records += "<p0:a>" + std::to_string(i) + "</p0:a>" + (i % 100 == 0 ? "text\n" : "");
    for (std::string const& root : {"<r" + declarations + ">", std::string("<r xmlns:p0='u'>")})
    {
        std::string const document = root + records + "</r>";
        SCOPED_TRACE(root.size());
        // Piece size and text size are both 1, so only the factor of 4 can make the pieces longer.
        Splitting const splitting = split(document, 1, 1, 4096, 1, 0, 4);
        ASSERT_GT(splitting.pieces.size(), 2u);
        // The first piece carries no context, so the factor does not hold it back and it ends
        // right before the first record.
        EXPECT_EQ(splitting.pieces[0].m_Length, root.size());
        std::size_t shortest = document.size();
        // The first piece has no context and the last takes whatever remains, so neither has to
        // reach the minimum length.
        for (std::size_t i = 1; i + 1 < splitting.pieces.size(); ++i)
            shortest = std::min(shortest, static_cast<std::size_t>(splitting.pieces[i].m_Length));
        if (root.size() >= DocumentSplitter::LONG_CONTEXT)
            EXPECT_GE(shortest, 4 * root.size());
        else
            EXPECT_LT(shortest, 4 * root.size());
    }
}

// Memory stays flat however long the document, its comments, CDATA sections
// and the start tags of its records are: 128 MiB of each go through a
// splitter whose address space may grow by 32 MiB. A prolog that does not
// end is held up to 8 MiB, then cutting stops.
TEST_F(DocumentSplitterTest, HoldsNoDocument)
{
    // One long document, described instead of stored: head once, unit over and over, then tail.
    // Rows that leave out stopReason expect cutting to go on to the end.
    struct Stream
    {
        char const* name;
        std::string head, unit, tail;
        std::size_t pieces; // pieces of 1 MiB expected
        char const* stopReason = "";
    };
    std::string const record = "<record id=\"1\"><v>text &amp; more</v></record>\n";
    std::vector<Stream> const rows = {
        {"records", "<?xml version=\"1.0\"?>\n<r>\n", repeated(record, 1000), "</r>\n", 128},
        {"one_comment", "<r><a/><!--", repeated("<a>-", 16384), "--><a/><a/></r>", 2},
        {"one_cdata_section", "<r><a/><a><![CDATA[", repeated("<a>]", 16384), "]]></a><a/></r>", 2},
        {"one_attribute_value", "<r><a/><a v=\"", repeated("/>'>", 16384), "\"/><a/></r>", 2},
        {"one_text_between_records", "<r><a/>", repeated("t &amp; ]>\r\n", 8192), "<a/></r>", 128},
        {"a_prolog_that_does_not_end", "<!--", repeated("<r>-", 16384), "--><r/>", 1,
         "a prolog longer than 8 MiB"},
    };
    for (Stream const& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Counts the repeated units only. A unit that does not divide it overshoots a little: 96
        // KiB units are fed 1366 times, slightly more than 128 MiB.
        std::size_t const total = std::size_t(128) << 20;
        std::size_t fed = 0;
        std::size_t pieces = 0;
        std::string stopped;
        {
            // Declared before the splitter, so the bound still holds while the splitter and its
            // piece are destroyed. The scope ends before the checks, whose messages may need
            // memory of their own.
            addressspace::Bound const bound(std::size_t(32) << 20);
            DocumentSplitter splitter(1, 1 << 20);
            DocumentPiece piece;
            splitter.feed(row.head.data(), row.head.size());
            for (; fed < total; fed += row.unit.size())
            {
                splitter.feed(row.unit.data(), row.unit.size());
                // Pieces are counted and dropped; the same object is reused, so the test itself
                // keeps no list that grows with the document.
                while (splitter.next(piece))
                    ++pieces;
            }
            splitter.feed(row.tail.data(), row.tail.size());
            splitter.finish();
            while (splitter.next(piece))
                ++pieces;
            if (splitter.getStopReason() != nullptr)
                stopped = splitter.getStopReason();
        }
        EXPECT_EQ(stopped, row.stopReason);
        // Cuts wait for the next possible place, so pieces are not exactly 1 MiB long and the
        // number may differ slightly. The upper bound catches pieces cut far too short.
        EXPECT_GE(pieces, row.pieces);
        EXPECT_LE(pieces, row.pieces + 2);
    }
}

// A document on which cutting has to stop, with the exact reason expected and the place where it
// must happen.
struct Refusal
{
    char const* name;
    std::string document;
    char const* reason;
    char const* stopsAt; // the text before which cutting stops; empty: at the start
};

// Where the pieces could not be promised to read as the whole document,
// cutting stops: what is left is one piece, and a parse of the pieces reports
// what one of the whole document reports, at the same line.
TEST_F(DocumentSplitterTest, StopsWhereItCannotCutSoundly)
{
    std::string const records = "<a>1</a><a>2</a>";
    // The UTF-16 rows pass their length, because a plain literal would end at its first zero byte.
    std::vector<Refusal> const rows = {
        {"utf16_byte_order_mark", std::string("\xff\xfe<\0r\0>\0<\0/\0r\0>\0", 16),
         "the document is in UTF-16 or UTF-32", ""},
        {"utf16_without_mark", std::string("<\0r\0/\0>\0", 8),
         "the document's encoding is not ASCII-compatible", ""},
        {"declared_shift_jis_whose_second_bytes_may_be_ascii",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r>" + records + "</r>",
         "the document's encoding is not ASCII-compatible", ""},
        {"declared_ebcdic", "<?xml version=\"1.0\" encoding=\"IBM037\"?><r/>",
         "the document's encoding is not ASCII-compatible", ""},
        {"line_breaks_in_the_xml_declaration",
         "<?xml\nversion=\"1.0\"\r\n?>\n<r>" + records + "</r>",
         "a line break inside the XML declaration", ""},
        {"xml_1_1", "<?xml version=\"1.1\"?><r>" + records + "</r>", "the document is not XML 1.0",
         ""},
        {"entity_with_markup_referenced",
         "<!DOCTYPE r [<!ENTITY m \"<a>in</a>\">]>\n<r>" + records + "&m;" + records + "</r>",
         "a reference to an entity whose text may hold markup", "&m;"},
        {"entity_with_a_character_reference_to_lt",
         "<!DOCTYPE r [<!ENTITY m \"&#60;a/>\">]>\n<r>" + records + "<a>&m;</a>" + records + "</r>",
         "a reference to an entity whose text may hold markup", "&m;</a>"},
        {"unknown_entity_of_an_external_subset",
         "<!DOCTYPE r SYSTEM \"none.dtd\">\n<r>" + records + "&e;" + records + "</r>",
         "a reference to an entity whose text may hold markup", "&e;"},
        {"end_tag_that_does_not_match", "<r>\n" + records + "\n</b>" + records + "</r>",
         "an end tag that does not match", "</b>"},
        {"element_after_the_root", "<r>" + records + "</r>\n<a/>",
         "an element after the root element", "<a/>\0"},
        {"doctype_in_content", "<r>" + records + "<!DOCTYPE r>" + records + "</r>",
         "markup the splitter does not know", "<!DOCTYPE r><a>"},
    };
    for (Refusal const& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Not checked for success: several rows are faulty documents, and the pieces have to fail
        // in the same way.
        Reading const whole = read(row.document, 1, nullptr);
        for (std::size_t chunk : {0, 1})
        {
            // Size 1 cuts wherever it is allowed, so the part before the stop is in pieces already
            // when the fault is reached.
            Splitting const splitting = split(row.document, 1, 1, chunk);
            EXPECT_EQ(splitting.stopReason, row.reason);
            // The text is looked up by its first occurrence, so in each row it must be long enough
            // not to match earlier in the document.
            std::size_t const stop = *row.stopsAt == 0 ? 0 : row.document.find(row.stopsAt);
            EXPECT_EQ(splitting.stopOffset, stop);
            ASSERT_FALSE(splitting.pieces.empty());
            // The remaining piece may begin before the stop, at the last cut that was made, but
            // not after it.
            EXPECT_LE(splitting.pieces.back().m_Offset, stop);
            Reading const pieces = readPieces(row.document, splitting, 1);
            EXPECT_EQ(pieces.result, whole.result);
            EXPECT_EQ(pieces.diagnostics, whole.diagnostics);
            EXPECT_EQ(pieces.records, whole.records);
        }
    }
}

// A plain entity (characters only, character references to other than "<"
// and "&") and one with markup that is never referenced leave cutting on;
// skip depth 0 gives one piece.
TEST_F(DocumentSplitterTest, PlainEntitiesAndDepthZero)
{
    // The entity c holds two character references, neither to a markup character. The entity m
    // holds an element but is never referenced, so it must not stop the cutting.
    std::string const document = "<!DOCTYPE r [<!ENTITY c \"&#169; &#x3e;\">"
                                 "<!ENTITY m \"<a/>\">]><r><a>&c;</a><a>&c;&lt;</a><a/></r>";
    Splitting const splitting = split(document, 1, 1, 0);
    EXPECT_EQ(splitting.stopReason, "");
    // One piece up to the first record, then one for each of the three records.
    EXPECT_EQ(splitting.pieces.size(), 4u);
    // Even with a piece size of 1, depth 0 must leave the document uncut.
    Splitting const whole = split(document, 0, 1, 0);
    ASSERT_EQ(whole.pieces.size(), 1u);
    EXPECT_EQ(whole.pieces[0].m_Length, document.size());
}

} // namespace
