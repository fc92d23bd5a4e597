// The document splitter on arbitrary bytes: the first three bytes choose the
// skip depth (1 to 3), the piece size (1 to 64; bit 6 of the second byte cuts
// the texts outside the records as often) and the chunk size the rest is fed
// in (1 to 15, or at once). The pieces must follow each other and cover the
// document; where one parse of the whole document reports nothing, each piece
// read as its small document must report nothing either, and the records of
// all pieces, positions turned into the document's, must be those of the
// whole.
#include "Attributes.h"
#include "DocumentSplitter.h"
#include "Node.h"
#include "NodeReader.h"
#include "NodeSink.h"

#include "String.h"

#include <xercesc/util/PlatformUtils.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

[[noreturn]] void fail(char const* i_What)
{
    std::fprintf(stderr, "splitter fuzzer: %s\n", i_What);
    std::abort();
}

// The records as text, with positions in the document's numbers.
class DescribingSink : public NodeSink
{
public:
    explicit DescribingSink(DocumentPiece const* i_Piece) : m_Piece(i_Piece) {}
    void onNode(Node* i_Node) override
    {
        std::ostringstream out;
        describe(*i_Node, out);
        m_Records.push_back(out.str());
        delete i_Node;
    }
    void onWarning(String const&, int) override { ++m_Diagnostics; }
    void onError(String const&, int) override { ++m_Diagnostics; }
    void onFatalError(String const&, int) override { ++m_Diagnostics; }

    std::vector<std::string> m_Records;
    int m_Diagnostics = 0;

private:
    void describe(Node const& i_Node, std::ostringstream& o_Out) const
    {
        long long line = static_cast<long long>(i_Node.getLine());
        long long column = static_cast<long long>(i_Node.getColumn());
        if (m_Piece != nullptr)
            m_Piece->toDocumentPosition(line, column);
        o_Out << i_Node.getType() << static_cast<char const*>(i_Node.getName()) << "@" << line
              << ":" << column;
        if (Attributes const* attributes = i_Node.getAttributes())
            for (int i = 0; i < attributes->m_Keys.m_NoOfEntries; ++i)
            {
                String key, value, extra;
                attributes->getEntry(i, key, value, extra);
                o_Out << " " << static_cast<char const*>(key) << "="
                      << static_cast<char const*>(value);
            }
        o_Out << "\n";
        for (Node const* child : i_Node.getChildren())
            describe(*child, o_Out);
        o_Out << ">\n";
    }

    DocumentPiece const* m_Piece;
};

std::string scratchPath()
{
    ::mkdir(XMLNODES_FUZZ_SCRATCH, 0755);
    return std::string(XMLNODES_FUZZ_SCRATCH) + "/" + std::to_string(::getpid()) + "-piece.xml";
}

// Reads i_Text at i_Depth into i_Sink.
void read(std::string const& i_Text, int i_Depth, DescribingSink& io_Sink)
{
    std::string const path = scratchPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << i_Text;
    }
    NodeReader reader(io_Sink);
    if (reader.process(String(path.c_str()), i_Depth) != 0)
        ++io_Sink.m_Diagnostics;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    xercesc::XMLPlatformUtils::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* i_Data, std::size_t i_Size)
{
    if (i_Size < 3)
        return 0;
    int const depth = 1 + i_Data[0] % 3;
    unsigned long long const size = 1 + i_Data[1] % 64;
    std::size_t const chunk = i_Data[2] % 16;
    std::string const document(reinterpret_cast<char const*>(i_Data + 3), i_Size - 3);

    // The second byte's bit 6 also cuts the texts outside the records as often as records.
    unsigned long long const text =
        (i_Data[1] & 0x40) != 0 ? size : DocumentSplitter::DEFAULT_TEXT_PIECE_SIZE;
    DocumentSplitter splitter(depth, size, text);
    std::vector<DocumentPiece> pieces;
    DocumentPiece piece;
    std::size_t const step = chunk == 0 ? std::max<std::size_t>(document.size(), 1) : chunk;
    for (std::size_t at = 0; at < document.size(); at += step)
    {
        splitter.feed(document.data() + at, std::min(step, document.size() - at));
        while (splitter.next(piece))
            pieces.push_back(piece);
    }
    splitter.finish();
    while (splitter.next(piece))
        pieces.push_back(piece);

    unsigned long long expected = 0;
    for (DocumentPiece const& each : pieces)
    {
        if (each.m_Offset != expected)
            fail("a gap or an overlap between pieces");
        expected += each.m_Length;
    }
    if (expected != document.size() || pieces.empty())
        fail("the pieces do not cover the document");
    if (pieces.size() == 1)
        return 0;

    // In a document of another encoding than UTF-8, which passes unchecked,
    // Xerces takes a zero byte after the root element for the end of its
    // input, so whether the bytes after it are read depends on how far it has
    // read ahead: a piece may see a fault there that the whole does not. The
    // parallel target compares such documents through the reader.
    if (document.find('\0') != std::string::npos)
        return 0;
    DescribingSink whole(nullptr);
    read(document, depth, whole);
    if (whole.m_Diagnostics != 0)
        return 0;
    std::vector<std::string> records;
    for (DocumentPiece const& each : pieces)
    {
        DescribingSink sink(&each);
        read(each.prefix() + document.substr(each.m_Offset, each.m_Length) + each.suffix(), depth,
             sink);
        if (sink.m_Diagnostics != 0)
            fail("a piece of a clean document reports a diagnostic");
        records.insert(records.end(), sink.m_Records.begin(), sink.m_Records.end());
    }
    if (records != whole.m_Records)
        fail("the pieces' records differ from the whole document's");
    return 0;
}
