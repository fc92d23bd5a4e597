#include "ParallelParse.h"

#include "Attributes.h"
#include "DefaultSAXHandler.h"
#include "DocumentSplitter.h"
#include "EntityDepthParser.h"
#include "Node.h"
#include "ParseEnd.h"
#include "ReadAhead.h"
#include "RecordReturns.h"
#include "ResultCodes.h"
#include "XercesParser.h"
#include "XercesProxy.h"
#include "XmlDecompressInputStream.h"
#include "XmlPipeInputSource.h"
#include "XmlReplayInputStream.h"
#include "XmlUTF8CheckInputStream.h"
#include "XmlZipInputSource.h"

#include <xercesc/util/XMLException.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// Bytes read from the file at a time. Taking a chunk's pieces (and cutting
// them, where this thread cuts) comes between two deliveries, so about a
// piece's length keeps the records coming steadily: with 1 MiB a
// RecordReader's caller waited a third of the time (make bench, the Python
// case with eight threads).
std::size_t const CHUNK = 1 << 17;

// Records in a piece at most: a record takes far more memory parsed than its
// bytes, and a piece of tiny records held tens of thousands of them.
unsigned long long const MAX_RECORDS_PER_PIECE = 1024;

// A piece is at least this many times as long as the context its parse
// reads again (prolog, ancestors' start tags): that then costs a quarter of
// the piece's own bytes at most.
unsigned long long const CONTEXT_FACTOR = 4;

// Chunks read ahead of the splitting at most.
std::size_t const READ_AHEAD = 4;

// Cuts a document on the thread that reads it, beside the calling thread,
// which delivers the records: the splitter's scan cost that thread a tenth
// of its time. Only a document read as it is: one that thread decompresses
// keeps it busy enough (make bench, gzipped: 5 % slower cut there), and
// one read without that thread, are cut on the calling thread (cut()). The
// pieces of each chunk the reading thread cut wait here until it is taken.
class Cutting final : public ReadAhead::Work
{
public:
    // Cuts the chunks of io_Plain (may be null: none) where it passes its
    // source's bytes unchanged, with io_Splitter.
    Cutting(DocumentSplitter& io_Splitter, XmlDecompressInputStream const* i_Plain)
        : m_Splitter(io_Splitter), m_Plain(i_Plain)
    {
    }

    // What was made of a chunk once it was read.
    struct Cuts
    {
        bool m_Cut = false; // it was fed to the splitter, which made these pieces
        std::vector<DocumentPiece> m_Pieces;
        bool m_Stopped = false; // the splitter had stopped cutting
    };

    void onChunk(unsigned char const* i_Bytes, std::size_t i_Size) override
    {
        // Chosen once, at the first chunk, so that one thread feeds the splitter.
        if (m_First)
        {
            m_First = false;
            m_Here = m_Plain != nullptr && !m_Plain->decompresses();
        }
        Cuts cuts;
        if (m_Here)
            cuts = cut(i_Bytes, i_Size);
        std::lock_guard<std::mutex> const lock(m_Lock);
        m_Done.push_back(std::move(cuts));
    }

    // What was made of the oldest chunk not taken yet, which ReadAhead gave out.
    Cuts take()
    {
        std::lock_guard<std::mutex> const lock(m_Lock);
        Cuts cuts = std::move(m_Done.front());
        m_Done.pop_front();
        return cuts;
    }

    // Feeds i_Size bytes at i_Bytes to the splitter on the calling thread:
    // for a chunk the reading thread did not cut, or without one.
    Cuts cut(unsigned char const* i_Bytes, std::size_t i_Size)
    {
        m_Splitter.feed(reinterpret_cast<char const*>(i_Bytes), i_Size);
        return collect();
    }
    // Ends the document; the reading thread, if any, has ended.
    Cuts finish()
    {
        m_Splitter.finish();
        return collect();
    }

private:
    // The pieces the splitter has finished.
    Cuts collect()
    {
        Cuts cuts;
        cuts.m_Cut = true;
        DocumentPiece piece;
        while (m_Splitter.next(piece))
            cuts.m_Pieces.push_back(std::move(piece));
        cuts.m_Stopped = m_Splitter.getStopReason() != nullptr;
        return cuts;
    }

    DocumentSplitter& m_Splitter;
    XmlDecompressInputStream const* m_Plain;
    bool m_First = true; // on the reading thread, as m_Here
    bool m_Here = false;
    std::mutex m_Lock;
    std::deque<Cuts> m_Done;
};

// What a worker's parse of a piece gives, in document order.
struct PieceEvent
{
    enum Kind
    {
        OPEN,       // an ancestor's start tag inside the piece
        CLOSE,      // an ancestor's end tag inside the piece
        RECORD,     // a finished subtree, owned by the event until delivered
        DIAGNOSTIC, // of the DiagnosticKind in m_Diagnostic
        NOTHING     // a suffix's end tag, left out
    };
    Kind m_Kind;
    Node* m_Node = nullptr;
    String m_Text; // the ancestor's name or the message
    std::unique_ptr<Attributes> m_Attributes;
    long long m_Line = 0;
    long long m_Column = 0;
    long m_SequenceNo = 0;
    int m_Diagnostic = DIAGNOSTIC_WARNING; // a diagnostic's kind
    int m_Setting = XN_SETTING_NONE;       // a diagnostic's: the setting that refused
    std::size_t m_LinesEnd = 0; // a record's: where its memory ends in the piece's m_Lines
    // A record's: what the sink's prepare() made of it, in the piece's m_Prepared.
    std::size_t m_PreparedAt = 0;
    std::size_t m_PreparedLength = 0;

    explicit PieceEvent(Kind i_Kind) : m_Kind(i_Kind) {}
    PieceEvent(PieceEvent&& io_Other) noexcept
        : m_Kind(io_Other.m_Kind), m_Node(io_Other.m_Node), m_Text(io_Other.m_Text),
          m_Attributes(std::move(io_Other.m_Attributes)), m_Line(io_Other.m_Line),
          m_Column(io_Other.m_Column), m_SequenceNo(io_Other.m_SequenceNo),
          m_Diagnostic(io_Other.m_Diagnostic), m_Setting(io_Other.m_Setting),
          m_LinesEnd(io_Other.m_LinesEnd), m_PreparedAt(io_Other.m_PreparedAt),
          m_PreparedLength(io_Other.m_PreparedLength)
    {
        io_Other.m_Node = nullptr;
    }
    PieceEvent(PieceEvent const&) = delete;
    PieceEvent& operator=(PieceEvent const&) = delete;
    PieceEvent& operator=(PieceEvent&&) = delete;
    ~PieceEvent() { delete m_Node; }
};

// The worker's own stop callback: set while the parse is to end.
thread_local std::atomic<bool> const* t_Cancel = nullptr;

bool cancelled()
{
    return t_Cancel != nullptr && t_Cancel->load(std::memory_order_relaxed);
}

// Whether the prolog may name something outside the document (an external
// subset, an external entity, a parameter entity), which every piece would
// read again. Markup in comments counts too: that only costs the parallel parse.
bool reachesOutside(std::string const& i_Prolog)
{
    return i_Prolog.find("SYSTEM") != std::string::npos ||
           i_Prolog.find("PUBLIC") != std::string::npos || i_Prolog.find('%') != std::string::npos;
}

// A message that names a line and column of the small document names those
// of the whole.
void relocate(String& io_Message, DocumentPiece const& i_Piece)
{
    unsigned int byte = 0;
    unsigned long line = 0;
    unsigned long column = 0;
    if (!XmlUTF8CheckInputStream::readInvalidByte(io_Message, byte, line, column))
        return;
    long long mappedLine = static_cast<long long>(line);
    long long mappedColumn = static_cast<long long>(column);
    i_Piece.toDocumentPosition(mappedLine, mappedColumn);
    io_Message = XmlUTF8CheckInputStream::invalidByte(byte, static_cast<unsigned long>(mappedLine),
                                                      static_cast<unsigned long>(mappedColumn));
}

// What the parse keeps for the calling thread under a bound on address
// space: its pieces in flight and a piece parsed again there.
unsigned long long const CALLING_THREAD_SPACE = 64ull << 20;
// What the C library's allocator reserves for the arena of a new thread.
unsigned long long const ARENA_SPACE = 64ull << 20;

// The workers, at most i_Threads, that fit beside i_Others threads of the
// parse's own under the process's bound on address space; 1 for none. A
// thread reserves its stack and an arena far beyond what it touches, and a
// worker that finds no memory leaves its piece to the calling thread, which
// may then find none either: where they would not fit, fewer work.
int threadsInAddressSpace(int i_Threads, int i_Others)
{
    struct rlimit bound = {};
    if (::getrlimit(RLIMIT_AS, &bound) != 0 || bound.rlim_cur == RLIM_INFINITY)
        return i_Threads;
    unsigned long long pages = 0;
    if (std::FILE* const statm = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(statm, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    unsigned long long const used =
        pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
    // A thread's stack is as large as the bound on the stack; without one
    // the C library picks a size of its own, taken here as 32 MiB at most.
    struct rlimit stack = {};
    unsigned long long stackSpace = 32ull << 20;
    if (::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY)
        stackSpace = stack.rlim_cur;
    unsigned long long const limit = bound.rlim_cur;
    // Space in use unknown: the single parse, which fits wherever one thread does.
    if (used == 0 || used + CALLING_THREAD_SPACE >= limit)
        return 1;
    unsigned long long const fitting =
        (limit - used - CALLING_THREAD_SPACE) / (stackSpace + ARENA_SPACE);
    if (fitting <= static_cast<unsigned long long>(i_Others) + 1)
        return 1;
    return static_cast<int>(std::min<unsigned long long>(static_cast<unsigned long long>(i_Threads),
                                                         fitting - i_Others));
}

} // namespace

struct ParallelParse::Piece
{
    std::size_t m_Index = 0;
    DocumentPiece m_Piece;
    std::string m_Bytes; // the small document, until parsed
    String m_Fault;      // the last piece's: the fault that ended the document's stream
    std::vector<PieceEvent> m_Events;
    // The memory of the records, in the order a walk of toXML reads it: this
    // thread did not build them, so it asks for a record's lines while it
    // delivers the one before.
    std::vector<void const*> m_Lines;
    std::string m_Prepared; // what the sink's prepare() made of the records, one after another
    int m_Result = XN_OK;
    int m_ErrorCount = 0;
    bool m_Fatal = false;
    long m_Prefix = 0; // the first sequence number after the prefix's start tags
    long m_Count = 0;  // sequence numbers the piece's own bytes took
    long m_Shift = 0;  // added to the piece's numbers
    // The first number its parse gives: near the piece's own in the whole
    // document, so that its numbers nearly always keep their count of digits
    // when shifted, and are rewritten where they stand.
    long m_Base = 0;
    // A text outside the records that cuts divide takes one number in the
    // single parse, where one of its parts would take one each: whether the
    // piece's first and last numbers went to such parts, and whether its
    // bytes are all one part.
    bool m_BeginsWithText = false;
    bool m_EndsInText = false;
    bool m_TextOnly = false;
    bool m_Parsed = false;
    bool m_Ready = false; // renumbered: may be delivered
    std::exception_ptr m_Exception;

    bool m_Limited = false;     // its fatal error is a refusal by a summed entity limit
    Counts m_Counts;            // what its own bytes counted for the entity limits
    Counts m_Before;            // what the pieces before it counted, once settled
    bool m_OutOfMemory = false; // a worker ran out: the calling thread parses it again
    bool m_Again = false;       // to be parsed again from m_Before: it may pass a limit
};

namespace
{

// Collects what the piece's tree builder hands on; a record that the
// application's sink prepares is prepared here, on the worker. What it makes
// of the records goes into one string of the piece: a string per record,
// grown as it is written and freed on the delivering thread, cost both
// threads more than the copies.
class PieceSink : public DiagnosticsInOne<NodeSink>
{
public:
    PieceSink(std::vector<PieceEvent>& o_Events, bool& o_Fatal, bool& o_Limited,
              NodeSink* io_Preparer, std::string& o_Prepared)
        : m_Events(o_Events), m_Fatal(o_Fatal), m_Limited(o_Limited), m_Preparer(io_Preparer),
          m_Prepared(o_Prepared)
    {
    }
    void onNode(Node* i_Node) override
    {
        std::unique_ptr<Node> node(i_Node);
        m_Made.clear();
        if (m_Preparer != nullptr && !m_Preparer->prepare(*node, m_Builder->getAncestors(),
                                                          m_Builder->getNamespaceScope(), m_Made))
            node.reset();
        std::size_t const at = m_Prepared.size();
        m_Prepared += m_Made;
        m_Events.emplace_back(PieceEvent::RECORD);
        PieceEvent& record = m_Events.back();
        record.m_PreparedAt = at;
        record.m_PreparedLength = m_Made.size();
        record.m_Node = node.release();
        // What came back is freed a record at a time, between the records
        // made: the allocator then reuses the blocks at once, where freeing
        // a piece's worth in a row sent it down its slow paths.
        if (m_Returns != nullptr)
            m_Returns->reclaim();
    }
    void onDiagnostic(int i_Kind, String const& i_Message, int i_Line, int i_Column,
                      int i_Setting) override
    {
        if (i_Kind == DIAGNOSTIC_FATAL_ERROR)
        {
            m_Fatal = true;
            m_Limited = i_Setting == XN_SETTING_ENTITY_EXPANSION_LIMIT ||
                        i_Setting == XN_SETTING_MAX_ENTITY_TEXT;
        }
        m_Events.emplace_back(PieceEvent::DIAGNOSTIC);
        PieceEvent& diagnostic = m_Events.back();
        diagnostic.m_Diagnostic = i_Kind;
        diagnostic.m_Text = i_Message;
        diagnostic.m_Line = i_Line;
        diagnostic.m_Column = i_Column;
        diagnostic.m_Setting = i_Setting;
    }

    DefaultSAXHandler const* m_Builder = nullptr; // whose ancestors a record has
    RecordReturns* m_Returns = nullptr;           // the worker's, freed as records are made

private:
    std::vector<PieceEvent>& m_Events;
    bool& m_Fatal;
    bool& m_Limited;
    NodeSink* m_Preparer;    // the application's sink, when it prepares
    std::string& m_Prepared; // what it made of the piece's records
    std::string m_Made;      // of one record, its memory kept for the next
};

// Stands between the piece's parser and its tree builder: notes the ancestors
// that open and close inside the piece, the sequence numbers the prefix and
// the piece take, and leaves out the diagnostics of the prefix, which the
// first piece alone reports.
class PieceHandler : public DiagnosticsInOne<SAXHandler>
{
public:
    // i_Base: the first number the parse gives.
    PieceHandler(SAXHandler& io_Inner, std::vector<PieceEvent>& o_Events,
                 DocumentPiece const& i_Piece, bool i_First, int i_SkipDepth, long i_Base)
        : m_Prefix(i_Base), m_Last(i_Base - 1), m_Inner(io_Inner), m_Events(o_Events),
          m_Piece(i_Piece), m_First(i_First), m_PrefixTags(i_Piece.m_StartTags.size()),
          m_SkipDepth(i_SkipDepth)
    {
    }
    PieceHandler(PieceHandler const&) = delete;
    PieceHandler& operator=(PieceHandler const&) = delete;

    void onStartDocument() override { m_Inner.onStartDocument(); }
    void onEndDocument() override
    {
        m_Ended = true;
        m_Inner.onEndDocument();
    }
    void onStartElement(String const& i_Name, Attributes* i_Attributes, unsigned long i_Line,
                        unsigned long i_Column, long i_SequenceNo) override
    {
        std::unique_ptr<Attributes> attributes(i_Attributes);
        map(i_Line, i_Column);
        ++m_Started;
        ++m_Depth;
        m_LastIsText = false;
        // The element's number follows those of its attributes.
        m_Last = i_SequenceNo;
        if (m_Started == m_PrefixTags)
        {
            m_Prefix = i_SequenceNo + 1;
            takeBaseline();
        }
        if (m_Started > m_PrefixTags && m_Depth <= m_SkipDepth)
        {
            m_Events.emplace_back(PieceEvent::OPEN);
            PieceEvent& open = m_Events.back();
            open.m_Text = i_Name;
            open.m_Attributes.reset(new Attributes(*attributes));
            open.m_Line = i_Line;
            open.m_Column = i_Column;
            open.m_SequenceNo = i_SequenceNo;
        }
        m_Inner.onStartElement(i_Name, attributes.release(), i_Line, i_Column, i_SequenceNo);
    }
    void onEndElement(String const& i_Name) override
    {
        if (m_Depth <= m_SkipDepth)
        {
            m_Events.emplace_back(PieceEvent::CLOSE);
            m_Events.back().m_Text = i_Name;
        }
        --m_Depth;
        ++m_Ends;
        if (m_LastIsText)
            m_EndAfterText = m_Ends;
        m_LastIsText = false;
        m_Inner.onEndElement(i_Name);
    }
    void onCharacters(String const& i_Text, unsigned long i_Line, unsigned long i_Column,
                      long i_SequenceNo) override
    {
        map(i_Line, i_Column);
        noteText(i_SequenceNo);
        m_Inner.onCharacters(i_Text, i_Line, i_Column, i_SequenceNo);
    }
    void takeCharacters(String& io_Text, unsigned long i_Line, unsigned long i_Column,
                        long i_SequenceNo) override
    {
        map(i_Line, i_Column);
        noteText(i_SequenceNo);
        m_Inner.takeCharacters(io_Text, i_Line, i_Column, i_SequenceNo);
    }
    bool keepsCharacters() const override { return m_Inner.keepsCharacters(); }
    void onDiagnostic(int i_Kind, String const& i_Message, int i_Line, int i_Column,
                      int i_Setting) override
    {
        if (inPrefix())
        {
            if (i_Kind != DIAGNOSTIC_WARNING)
                ++m_Suppressed;
            return;
        }
        long long line = i_Line;
        long long column = i_Column;
        m_Piece.toDocumentPosition(line, column);
        m_Inner.onDiagnostic(i_Kind, relocated(i_Message), static_cast<int>(line),
                             static_cast<int>(column), i_Setting);
    }

    // What the prefix counted for the entity limits, once its last start tag
    // is read. The prolog and the ancestors' start tags count in every piece,
    // and the pieces before have counted them already.
    void takeBaseline()
    {
        EntityDepthParser* const counter = m_Parser != nullptr ? m_Parser->entityParser() : nullptr;
        if (counter == nullptr)
            return;
        m_Based = true;
        if (m_Before != nullptr)
        {
            counter->continueCounts(m_Before->m_Expansions, m_Before->m_Text);
            m_Baseline = *m_Before;
            return;
        }
        m_Baseline.m_Expansions = counter->expansionCount();
        m_Baseline.m_Text = counter->entityText();
    }

    // Whether the last number went to a text closed by the suffix's end tags.
    bool endsInText() const
    {
        std::size_t const closes = m_Piece.m_OpenAtEnd.size();
        return m_Ended && closes > 0 && m_EndAfterText == m_Ends - static_cast<long>(closes) + 1;
    }

    // Whether the piece's own bytes hold no tag, only a part of a text.
    bool textOnly() const
    {
        return m_Ended && m_Started == m_PrefixTags &&
               m_Ends == static_cast<long>(m_Piece.m_OpenAtEnd.size());
    }

    bool m_Ended = false;          // the parse reached the end of the small document
    bool m_BeginsWithText = false; // the first number after the prefix went to a text
    long m_Prefix;                 // the first number after the prefix
    long m_Last;                   // the last number given
    int m_Suppressed = 0;          // errors of the prefix left out

    XercesParser const* m_Parser = nullptr;          // whose counts the limits read
    ParallelParse::Counts const* m_Before = nullptr; // to go on from; null: unknown
    ParallelParse::Counts m_Baseline;                // the prefix's counts
    bool m_Based = false;                            // m_Baseline is taken

private:
    bool inPrefix() const { return !m_First && m_Started < m_PrefixTags; }
    void noteText(long i_SequenceNo)
    {
        m_Last = i_SequenceNo;
        m_LastIsText = true;
        if (m_PrefixTags > 0 && m_Started == m_PrefixTags && i_SequenceNo == m_Prefix)
            m_BeginsWithText = true;
    }
    void map(unsigned long& io_Line, unsigned long& io_Column) const
    {
        long long line = static_cast<long long>(io_Line);
        long long column = static_cast<long long>(io_Column);
        m_Piece.toDocumentPosition(line, column);
        io_Line = static_cast<unsigned long>(line);
        io_Column = static_cast<unsigned long>(column);
    }
    String relocated(String const& i_Message) const
    {
        String message = i_Message;
        relocate(message, m_Piece);
        return message;
    }

    SAXHandler& m_Inner;
    std::vector<PieceEvent>& m_Events;
    DocumentPiece const& m_Piece;
    bool m_First;
    std::size_t m_PrefixTags;
    int m_SkipDepth;
    std::size_t m_Started = 0;
    int m_Depth = 0;
    bool m_LastIsText = false; // no element event since the last number went to a text
    long m_Ends = 0;           // end tags read
    long m_EndAfterText = -1;  // m_Ends at the last end tag right after a numbered text
};

} // namespace

// The workers and what they share with the reading thread.
class ParallelParse::Pool
{
public:
    // One per worker, before the pieces: records not delivered go back too.
    std::vector<std::unique_ptr<RecordReturns>> m_Returns;
    std::mutex m_Lock;
    std::condition_variable m_Work;              // a piece to parse, or the end
    std::condition_variable m_Ready;             // a piece renumbered
    std::deque<std::unique_ptr<Piece>> m_Pieces; // in flight, in document order
    std::deque<Piece*> m_Queue;                  // not yet taken by a worker
    bool m_NoMore = false;                       // no piece will be queued
    std::atomic<bool> m_Cancel{false};
    std::size_t m_Frontier = 0;              // the first piece not parsed in order
    long m_FrontierNumber = 0;               // the sequence number at its start
    unsigned long long m_FrontierOffset = 0; // the byte it starts at
    bool m_FrontierTextNumbered = false;     // the text it may begin in took a number before it
    Counts m_FrontierCounts; // what the pieces before it counted for the entity limits
    std::vector<std::thread> m_Workers;

    // The sequence number at byte i_Offset, at or after the frontier, as the
    // numbers per byte before the frontier suggest; 0 before any is known.
    long estimateNumber(unsigned long long i_Offset) const
    {
        if (m_FrontierOffset == 0 || i_Offset < m_FrontierOffset)
            return 0;
        double const perByte = static_cast<double>(m_FrontierNumber) / m_FrontierOffset;
        return m_FrontierNumber + static_cast<long>(perByte * (i_Offset - m_FrontierOffset));
    }

    Piece* find(std::size_t i_Index)
    {
        if (m_Pieces.empty() || i_Index < m_Pieces.front()->m_Index)
            return nullptr;
        std::size_t const at = i_Index - m_Pieces.front()->m_Index;
        return at < m_Pieces.size() ? m_Pieces[at].get() : nullptr;
    }

    void shutDown() noexcept
    {
        {
            std::lock_guard<std::mutex> const lock(m_Lock);
            m_NoMore = true;
            m_Cancel = true;
        }
        m_Work.notify_all();
        for (std::thread& worker : m_Workers)
            if (worker.joinable())
                worker.join();
        m_Workers.clear();
    }
};

int ParallelParse::threadsFor(ParserSettings const& i_Settings, String const& i_Path,
                              int i_SkipDepth)
{
    int threads = i_Settings.m_Threads;
    if (threads == 0)
        threads =
            static_cast<int>(std::min(16u, std::max(1u, std::thread::hardware_concurrency())));
    threads = std::min(threads, 16);
    // Validation and schemas span the document. The entity limits summed
    // over the whole parse are summed piece by piece in document order.
    if (threads <= 1 || i_SkipDepth < 1 || i_Settings.m_ValidationScheme != 0 ||
        i_Settings.m_DoSchema || i_Settings.m_ExternalSchemaLocation.length() > 0 ||
        i_Settings.m_ExternalNoNamespaceSchemaLocation.length() > 0)
        return 1;
    if (i_Path.length() == 0)
        return 1;
    // A command's output is read on the calling thread, any other stream on one of its own.
    if (i_Path.charAt(0) == L'|')
        return threadsInAddressSpace(threads, 0);
    struct stat status;
    if (::stat(static_cast<char const*>(i_Path), &status) != 0 || !S_ISREG(status.st_mode))
        return 1;
    return threadsInAddressSpace(threads, 1);
}

ParallelParse::ParallelParse(ParserSettings const& i_Settings, int i_Threads,
                             unsigned long long i_PieceSize, unsigned long long i_TextPieceSize)
    : m_Threads(std::max(1, i_Threads)), m_PieceSize(std::max(1ull, i_PieceSize)),
      m_TextPieceSize(i_TextPieceSize), m_Pool(new Pool())
{
    i_Settings.copySettingsTo(m_Settings);
}

ParallelParse::~ParallelParse()
{
    m_Pool->shutDown();
}

namespace
{

// Adds i_Shift to the decimal number io_Digits[0, i_Length) in place; false,
// with the digits unchanged, when the result is negative or needs another
// number of digits.
bool shiftDigits(wchar_t* io_Digits, int i_Length, long i_Shift)
{
    long long value = 0;
    for (int i = 0; i < i_Length; ++i)
    {
        if (io_Digits[i] < L'0' || io_Digits[i] > L'9' || value > (1ll << 58))
            return false;
        value = value * 10 + (io_Digits[i] - L'0');
    }
    value += i_Shift;
    if (value < 0)
        return false;
    wchar_t digits[24];
    int length = 0;
    for (long long rest = value; length == 0 || rest != 0; rest /= 10)
        digits[length++] = static_cast<wchar_t>(L'0' + rest % 10);
    if (length != i_Length)
        return false;
    for (int i = 0; i < length; ++i)
        io_Digits[i] = digits[length - 1 - i];
    return true;
}

} // namespace

void ParallelParse::listLines(Node const& i_Record, std::vector<void const*>& o_Lines,
                              std::vector<Node const*>& io_Stack)
{
    io_Stack.assign(1, &i_Record);
    while (!io_Stack.empty())
    {
        Node const* const node = io_Stack.back();
        io_Stack.pop_back();
        o_Lines.push_back(node);
        // Within the node when the name is short: then asked twice, which costs nothing.
        o_Lines.push_back(node->m_Name.getChars());
        Attributes const* const attributes = node->m_Attributes;
        if (attributes != nullptr && attributes != Node::notMadeYet())
        {
            o_Lines.push_back(attributes);
            o_Lines.push_back(attributes->m_Keys.m_Data);
            o_Lines.push_back(attributes->m_Values.m_Data);
        }
        for (auto child = node->m_Children.rbegin(); child != node->m_Children.rend(); ++child)
        {
            o_Lines.push_back(&*child);
            io_Stack.push_back(*child);
        }
    }
}

void ParallelParse::renumber(Attributes& io_Attributes, long i_Shift)
{
    StringVector& numbers = io_Attributes.m_Extras;
    int const rows = numbers.m_NoOfEntries;
    if (rows == 0)
        return;
    // Nearly always every number keeps its count of digits: then they are
    // rewritten where they stand, the pool and the column's shape unchanged.
    wchar_t* entry = numbers.m_Data;
    int done = 0;
    for (; done < rows; ++done)
    {
        int const length = static_cast<int>(std::wcslen(entry));
        if (!shiftDigits(entry, length, i_Shift))
            break;
        entry += length + 1;
    }
    if (done == rows)
        return;
    // Undone, so that the set is renumbered whole from its first number.
    entry = numbers.m_Data;
    for (int i = 0; i < done; ++i)
    {
        int const length = static_cast<int>(std::wcslen(entry));
        shiftDigits(entry, length, -i_Shift);
        entry += length + 1;
    }
    // A parse numbers the attributes of an element one after another.
    String first;
    numbers.at(0, first);
    XercesProxy::renumberAttributes(io_Attributes,
                                    std::wcstoll(first.getChars(), nullptr, 10) + i_Shift);
}

void ParallelParse::renumber(Node& io_Node, long i_Shift, std::vector<Node*>& io_Stack)
{
    io_Stack.assign(1, &io_Node);
    while (!io_Stack.empty())
    {
        Node* const node = io_Stack.back();
        io_Stack.pop_back();
        node->m_SequenceNo += i_Shift;
        if (node->m_Attributes != nullptr && node->m_Attributes != Node::notMadeYet())
            renumber(*node->m_Attributes, i_Shift);
        for (Node* child : node->m_Children)
            io_Stack.push_back(child);
    }
}

void ParallelParse::parse(Piece& io_Piece, RecordReturns* io_Returns, Counts const* i_Before)
{
    try
    {
        // The written records are about as long as their bytes.
        if (m_Preparer != nullptr)
            io_Piece.m_Prepared.reserve(io_Piece.m_Bytes.size());
        PieceSink sink(io_Piece.m_Events, io_Piece.m_Fatal, io_Piece.m_Limited, m_Preparer,
                       io_Piece.m_Prepared);
        DefaultSAXHandler builder(sink, m_SkipDepth);
        sink.m_Builder = &builder;
        sink.m_Returns = io_Returns;
        PieceHandler handler(builder, io_Piece.m_Events, io_Piece.m_Piece, io_Piece.m_Index == 0,
                             m_SkipDepth, io_Piece.m_Base);
        XercesParser parser(handler);
        m_Settings.copySettingsTo(parser);
        parser.m_Bytes = &io_Piece.m_Bytes;
        parser.m_BytesFault = io_Piece.m_Fault;
        handler.m_Parser = &parser;
        handler.m_Before = i_Before;
        // Stepped here, for the counts of the limits are read before the end.
        io_Piece.m_Result = parser.begin(m_Path, &cancelled);
        if (io_Piece.m_Result == XN_OK)
        {
            parser.numberFrom(io_Piece.m_Base);
            bool stop = false;
            for (bool more = parser.step(); more && !stop; more = parser.step())
                stop = parser.askToStop(&cancelled);
            // The first piece's counts are its own; a later piece without
            // ancestors lies after the root, where nothing is expanded.
            EntityDepthParser const* const counter = parser.entityParser();
            if (counter != nullptr && (io_Piece.m_Index == 0 || handler.m_Based))
            {
                // Xerces starts its count again once it has refused.
                io_Piece.m_Counts.m_Expansions =
                    counter->expansionCount() -
                    std::min(counter->expansionCount(), handler.m_Baseline.m_Expansions);
                io_Piece.m_Counts.m_Text = counter->entityText() - handler.m_Baseline.m_Text;
            }
            io_Piece.m_Result = parser.end(stop);
        }
        io_Piece.m_ErrorCount = parser.m_ErrorCount - handler.m_Suppressed;
        io_Piece.m_Prefix = handler.m_Prefix;
        io_Piece.m_Count = handler.m_Last + 1 - handler.m_Prefix;
        io_Piece.m_BeginsWithText = handler.m_BeginsWithText;
        io_Piece.m_EndsInText = handler.endsInText();
        io_Piece.m_TextOnly = handler.textOnly();
        // The suffix's end tags close what the next pieces go on with.
        if (handler.m_Ended)
        {
            std::size_t closes = io_Piece.m_Piece.m_OpenAtEnd.size();
            for (auto event = io_Piece.m_Events.rbegin();
                 closes > 0 && event != io_Piece.m_Events.rend(); ++event)
                if (event->m_Kind == PieceEvent::CLOSE)
                {
                    event->m_Kind = PieceEvent::NOTHING;
                    --closes;
                }
        }
        std::vector<Node*> records;
        std::vector<Node const*> stack;
        for (PieceEvent& event : io_Piece.m_Events)
            if (event.m_Kind == PieceEvent::RECORD)
            {
                // A record its sink dropped where it was prepared has no memory left.
                if (event.m_Node != nullptr)
                {
                    records.push_back(event.m_Node);
                    listLines(*event.m_Node, io_Piece.m_Lines, stack);
                }
                event.m_LinesEnd = io_Piece.m_Lines.size();
            }
        if (io_Returns != nullptr)
            io_Returns->adopt(records.data(), records.size());
    }
    catch (std::bad_alloc const&)
    {
        // A worker's arena may not be had where the calling thread's may
        // (a bound on address space): the calling thread parses it again.
        if (io_Returns == nullptr)
            throw;
        io_Piece.m_OutOfMemory = true;
        return;
    }
    catch (...)
    {
        io_Piece.m_Exception = std::current_exception();
    }
    // Kept for a second parse only where the piece counted for a limit,
    // until the counts before it show whether it may pass one.
    bool const counted =
        io_Piece.m_Limited || io_Piece.m_Counts.m_Expansions != 0 || io_Piece.m_Counts.m_Text != 0;
    if (i_Before != nullptr || io_Piece.m_Index == 0 || !counted)
        std::string().swap(io_Piece.m_Bytes);
}

bool ParallelParse::mayPassLimit(Piece const& i_Piece, Counts const& i_Before) const
{
    // The first piece counts as the single parse does; a refusal of a later
    // one came at counts that did not hold what the pieces before used.
    if (i_Piece.m_Index == 0 || i_Piece.m_Exception)
        return false;
    if (i_Piece.m_Limited)
        return true;
    unsigned long long const expansions = m_Settings.m_EntityExpansionLimit;
    unsigned long long const text = m_Settings.m_MaxEntityText;
    return (expansions != 0 &&
            i_Before.m_Expansions + i_Piece.m_Counts.m_Expansions > expansions) ||
           (text != 0 && i_Before.m_Text + i_Piece.m_Counts.m_Text > text);
}

void ParallelParse::shift(Piece& io_Piece)
{
    if (io_Piece.m_Shift == 0)
        return;
    std::vector<Node*> stack;
    for (PieceEvent& event : io_Piece.m_Events)
        if (event.m_Kind == PieceEvent::RECORD && event.m_Node != nullptr)
            renumber(*event.m_Node, io_Piece.m_Shift, stack);
        else if (event.m_Kind == PieceEvent::OPEN)
        {
            event.m_SequenceNo += io_Piece.m_Shift;
            renumber(*event.m_Attributes, io_Piece.m_Shift);
        }
}

void ParallelParse::settle(Piece& io_Piece)
{
    Pool& pool = *m_Pool;
    std::vector<Piece*> known;
    Piece* retried = nullptr; // to be parsed again by the calling thread
    {
        std::lock_guard<std::mutex> const lock(pool.m_Lock);
        io_Piece.m_Parsed = true;
        // A piece's shift is known once every piece before it is parsed.
        while (Piece* const piece = pool.find(pool.m_Frontier))
        {
            if (!piece->m_Parsed)
                break;
            if (piece->m_OutOfMemory)
            {
                // Its counts come from the second parse, which goes on from here.
                if (!piece->m_Ready)
                    retried = piece;
                piece->m_Before = pool.m_FrontierCounts;
                break;
            }
            advance(*piece);
            known.push_back(piece);
        }
    }
    for (Piece* const piece : known)
    {
        piece->m_Again = mayPassLimit(*piece, piece->m_Before);
        if (!piece->m_Again)
            std::string().swap(piece->m_Bytes);
        try
        {
            shift(*piece);
        }
        catch (...)
        {
            if (!piece->m_Exception)
                piece->m_Exception = std::current_exception();
        }
    }
    {
        std::lock_guard<std::mutex> const lock(pool.m_Lock);
        for (Piece* const piece : known)
            piece->m_Ready = true;
        if (retried != nullptr)
            retried->m_Ready = true;
    }
    if (!known.empty() || retried != nullptr)
        pool.m_Ready.notify_all();
}

void ParallelParse::advance(Piece& io_Piece)
{
    Pool& pool = *m_Pool;
    // A part of a text whose earlier parts took a number takes none.
    bool const numbered = io_Piece.m_Piece.m_InText && pool.m_FrontierTextNumbered;
    long const merged = numbered && io_Piece.m_BeginsWithText;
    io_Piece.m_Shift = pool.m_FrontierNumber - io_Piece.m_Prefix - merged;
    pool.m_FrontierNumber += io_Piece.m_Count - merged;
    pool.m_FrontierOffset = io_Piece.m_Piece.m_Offset + io_Piece.m_Piece.m_Length;
    pool.m_FrontierTextNumbered = io_Piece.m_EndsInText || (io_Piece.m_TextOnly && numbered);
    io_Piece.m_Before = pool.m_FrontierCounts;
    pool.m_FrontierCounts.m_Expansions += io_Piece.m_Counts.m_Expansions;
    pool.m_FrontierCounts.m_Text += io_Piece.m_Counts.m_Text;
    ++pool.m_Frontier;
}

bool ParallelParse::run(String const& i_Path, int i_SkipDepth, NodeSink& i_Sink,
                        SAXHandler& io_Ancestors, bool (*i_Callback)(), int& o_Result,
                        int& o_ErrorCount)
{
    m_Path = i_Path;
    m_ThreadsUsed = 0;
    m_SkipDepth = i_SkipDepth;
    m_Preparer = i_Sink.prepares() ? &i_Sink : nullptr;
    Pool& pool = *m_Pool;
    // The single parse's own source and streams, but for the UTF-8 check,
    // which each piece makes where it stands.
    m_Xerces.reset(new XercesParser::Initialisation());
    if (!m_Xerces->isActive())
        return false; // the single parse reports it
    std::unique_ptr<xercesc::InputSource> source(
        XercesParser::getInputSource(i_Path, m_Settings.m_ZipEntry));
    auto* const pipe = dynamic_cast<XmlPipeInputSource*>(source.get());
    if (pipe != nullptr)
        pipe->m_Callback = i_Callback;
    std::unique_ptr<xercesc::BinInputStream> raw;
    try
    {
        raw.reset(source->makeStream());
    }
    catch (...)
    {
        // The single parse reports it as it does.
        return false;
    }
    if (!raw)
        return false;
    // A command's output cannot be asked for again: until the pieces go out,
    // what was read is kept for the single parse.
    XmlReplayInputStream* replay = nullptr;
    if (pipe != nullptr)
    {
        replay = new XmlReplayInputStream(raw.release());
        raw.reset(replay);
    }
    std::shared_ptr<StreamFault> const fault = std::make_shared<StreamFault>();
    XmlDecompressInputStream* decompress = nullptr;
    if (dynamic_cast<XmlZipInputSource*>(source.get()) == nullptr)
    {
        decompress = new XmlDecompressInputStream(raw.release(), fault);
        raw.reset(decompress);
    }
    auto giveUp = [&]
    {
        if (replay != nullptr)
        {
            if (decompress != nullptr)
                decompress->releaseSource();
            else
                raw.release();
            replay->rewind();
            pipe->hold(replay);
            m_Handover = std::move(source);
            replay = nullptr;
        }
        return false;
    };

    DocumentSplitter splitter(i_SkipDepth, m_PieceSize, m_TextPieceSize, MAX_RECORDS_PER_PIECE,
                              CONTEXT_FACTOR);
    Cutting cutting(splitter, decompress);
    // A command's stop callback runs inside its reads, which stay on this
    // thread; any other stream is read, and cut, on a thread of its own.
    std::unique_ptr<ReadAhead> readAhead;
    if (pipe == nullptr)
    {
        try
        {
            readAhead.reset(new ReadAhead(*raw, CHUNK, READ_AHEAD, &cutting));
        }
        catch (std::system_error const&)
        {
            // No thread to be had: this one reads.
        }
    }
    std::string pending;                  // the bytes read and not yet in a piece
    unsigned long long pendingOffset = 0; // where pending starts in the document
    std::size_t taken = 0;                // bytes at the start of pending in pieces
    std::unique_ptr<Piece> first;         // held until the second piece shows the prolog
    std::size_t pieces = 0;
    std::size_t const limit = 2 * static_cast<std::size_t>(m_Threads);
    std::vector<XMLByte> chunk(CHUNK);
    std::string prepared; // a record's, for onPrepared(): its memory kept for the next
    bool ended = false;
    bool started = false;

    auto startWorker = [this, &pool](RecordReturns& io_Returns)
    {
        pool.m_Workers.emplace_back(
            [this, &pool, &returns = io_Returns]
            {
                // Xerces stays initialised between the worker's pieces, even
                // when no other parse runs.
                XercesParser::Initialisation const xerces;
                t_Cancel = &pool.m_Cancel;
                RecordReturns::startReclaiming();
                for (;;)
                {
                    Piece* piece = nullptr;
                    {
                        std::unique_lock<std::mutex> lock(pool.m_Lock);
                        pool.m_Work.wait(
                            lock, [&pool]
                            { return pool.m_Cancel || pool.m_NoMore || !pool.m_Queue.empty(); });
                        if (pool.m_Cancel || pool.m_Queue.empty())
                            return;
                        piece = pool.m_Queue.front();
                        pool.m_Queue.pop_front();
                        piece->m_Base = pool.estimateNumber(piece->m_Piece.m_Offset);
                    }
                    returns.reclaim();
                    parse(*piece, &returns, nullptr);
                    settle(*piece);
                }
            });
    };
    // Queues a piece, starting the workers with the first; false when no
    // worker could be started.
    auto hand = [&](std::unique_ptr<Piece> i_Piece) -> bool
    {
        if (!started)
        {
            for (int i = 0; i < m_Threads; ++i)
                pool.m_Returns.emplace_back(new RecordReturns());
            pool.m_Workers.reserve(static_cast<std::size_t>(m_Threads));
            for (int i = 0; i < m_Threads; ++i)
            {
                try
                {
                    startWorker(*pool.m_Returns[static_cast<std::size_t>(i)]);
                }
                catch (std::system_error const&)
                {
                    // No more threads to be had (address space, a limit on
                    // processes): those started share the pieces, and with
                    // none the single parse reads the document.
                    break;
                }
            }
            m_ThreadsUsed = static_cast<int>(pool.m_Workers.size());
            if (m_ThreadsUsed == 0)
                return false;
            started = true;
            if (replay != nullptr)
                replay->stopKeeping();
        }
        {
            std::lock_guard<std::mutex> const lock(pool.m_Lock);
            pool.m_Queue.push_back(i_Piece.get());
            pool.m_Pieces.push_back(std::move(i_Piece));
        }
        pool.m_Work.notify_one();
        return true;
    };
    // Takes the pieces of io_Cuts; false when the single parse must read
    // the document instead.
    auto take = [&](Cutting::Cuts& io_Cuts) -> bool
    {
        for (DocumentPiece& cut : io_Cuts.m_Pieces)
        {
            std::unique_ptr<Piece> piece(new Piece());
            piece->m_Index = pieces++;
            std::size_t const at = static_cast<std::size_t>(cut.m_Offset - pendingOffset);
            std::size_t const length = static_cast<std::size_t>(cut.m_Length);
            std::string const prefix = cut.prefix();
            std::string const suffix = cut.suffix();
            piece->m_Bytes.reserve(prefix.size() + length + suffix.size());
            piece->m_Bytes = prefix;
            piece->m_Bytes.append(pending, at, length);
            piece->m_Bytes += suffix;
            taken = at + length;
            piece->m_Piece = std::move(cut);
            // Once the stream has ended, the one piece left is the last:
            // what cut the stream short is its to report.
            if (ended)
                piece->m_Fault = fault->m_Message;
            if (piece->m_Index == 0)
            {
                first = std::move(piece);
                continue;
            }
            if (piece->m_Index == 1)
            {
                if (piece->m_Piece.m_Prolog != nullptr && reachesOutside(*piece->m_Piece.m_Prolog))
                    return false;
                if (!hand(std::move(first)))
                    return false;
            }
            hand(std::move(piece));
        }
        // The bytes taken leave once per chunk, not once per piece: small
        // pieces would move the rest of the chunk over and over.
        pending.erase(0, taken);
        pendingOffset += taken;
        taken = 0;
        // Cutting stopped before the first cut: nothing to share out.
        return !(pieces <= 1 && io_Cuts.m_Stopped);
    };
    auto inFlight = [&pool]
    {
        std::lock_guard<std::mutex> const lock(pool.m_Lock);
        return pool.m_Pieces.size();
    };

    int errors = 0;
    // As the single parse: a command that failed by itself after its whole
    // output was read is an error once the document's own are reported.
    auto reportCommandFailure = [&]() -> int
    {
        readAhead.reset();
        raw.reset();
        if (pipe == nullptr || pipe->commandFailure().length() == 0)
            return 0;
        io_Ancestors.onError(pipe->commandFailure(), 0);
        return 1;
    };
    for (;;)
    {
        bool progressed = false;
        if (!ended && inFlight() < limit)
        {
            XMLSize_t got = 0;
            try
            {
                got =
                    readAhead ? readAhead->read(chunk) : raw->readBytes(chunk.data(), chunk.size());
            }
            catch (ParseEnd const& e)
            {
                if (!e.m_Stopped)
                    throw;
                // Asked to stop while a command's output was awaited.
                o_Result = XN_ER_STOPPED;
                o_ErrorCount = errors;
                return true;
            }
            catch (std::bad_alloc const&)
            {
                throw;
            }
            catch (xercesc::XMLException const&)
            {
                // The stream noted its fault, which the last piece reports.
                if (!started)
                    return giveUp();
            }
            catch (...)
            {
                if (!started)
                    return giveUp();
                // The stop callback's own, asked while a command's output
                // was awaited: as in the single parse.
                o_Result = XN_ER_EXCEPTION;
                o_ErrorCount = 0;
                return true;
            }
            Cutting::Cuts cuts;
            if (got == 0)
            {
                // Also a stream that failed under a parse already
                // delivering: the pieces end where its bytes do. The
                // reading thread has ended: the splitter is this thread's.
                ended = true;
                cuts = cutting.finish();
            }
            else
            {
                char const* const bytes = reinterpret_cast<char const*>(chunk.data());
                pending.append(bytes, got);
                if (readAhead)
                    cuts = cutting.take();
                if (!cuts.m_Cut)
                    cuts = cutting.cut(chunk.data(), got);
            }
            if (!take(cuts))
                return giveUp();
            if (ended && !started)
                return giveUp(); // one piece: the single parse reads it as fast
            if (ended)
            {
                std::lock_guard<std::mutex> const lock(pool.m_Lock);
                pool.m_NoMore = true;
            }
            if (ended)
                pool.m_Work.notify_all();
            progressed = true;
        }
        // Delivers the pieces at the front that are renumbered.
        for (;;)
        {
            std::unique_ptr<Piece> piece;
            {
                std::unique_lock<std::mutex> lock(pool.m_Lock);
                if (pool.m_Pieces.empty())
                    break;
                if (!pool.m_Pieces.front()->m_Ready)
                {
                    if (progressed)
                        break;
                    pool.m_Ready.wait(lock, [&pool] { return pool.m_Pieces.front()->m_Ready; });
                }
                piece = std::move(pool.m_Pieces.front());
                pool.m_Pieces.pop_front();
            }
            if (piece->m_Again || piece->m_OutOfMemory)
            {
                // Parsed again here, its counts going on from those before
                // it. Where it may pass an entity limit, the refusal comes
                // where the single parse has it, and the parse ends in this
                // piece; where its worker ran out of memory, its numbers
                // then settle those of the pieces after it, parsed meanwhile.
                bool const settles = piece->m_OutOfMemory;
                std::unique_ptr<Piece> again(new Piece());
                again->m_Index = piece->m_Index;
                again->m_Piece = piece->m_Piece;
                again->m_Bytes.swap(piece->m_Bytes);
                again->m_Shift = piece->m_Shift;
                again->m_Base = piece->m_Base;
                again->m_Before = piece->m_Before;
                piece.reset();
                parse(*again, nullptr, &again->m_Before);
                if (settles)
                {
                    std::lock_guard<std::mutex> const lock(pool.m_Lock);
                    advance(*again);
                }
                if (!again->m_Exception)
                {
                    try
                    {
                        shift(*again);
                    }
                    catch (...)
                    {
                        again->m_Exception = std::current_exception();
                    }
                }
                piece = std::move(again);
                if (settles)
                    settle(*piece);
            }
            if (piece->m_Exception)
                std::rethrow_exception(piece->m_Exception);
            std::vector<PieceEvent>& events = piece->m_Events;
            std::size_t asked = 0; // lines asked for
            std::size_t ahead = 0; // the event after the record asked for last
            auto askAhead = [&]
            {
                while (ahead < events.size() && events[ahead].m_Kind != PieceEvent::RECORD)
                    ++ahead;
                if (ahead == events.size())
                    return;
                for (; asked < events[ahead].m_LinesEnd; ++asked)
                    __builtin_prefetch(piece->m_Lines[asked]);
                ++ahead;
            };
            // Two records ahead: one record's lines arrive later than its delivery takes.
            if (m_Memory == nullptr)
            {
                askAhead();
                askAhead();
            }
            std::size_t linesBegin = 0; // the current record's lines in m_Lines
            // As in the single parse, an exception of the sink or of the stop
            // callback ends the parse with -1005; running out of memory passes.
            try
            {
                for (PieceEvent& event : events)
                    switch (event.m_Kind)
                    {
                    case PieceEvent::OPEN:
                        io_Ancestors.onStartElement(event.m_Text, event.m_Attributes.release(),
                                                    static_cast<unsigned long>(event.m_Line),
                                                    static_cast<unsigned long>(event.m_Column),
                                                    event.m_SequenceNo);
                        break;
                    case PieceEvent::CLOSE:
                        io_Ancestors.onEndElement(event.m_Text);
                        break;
                    case PieceEvent::RECORD:
                        if (i_Callback != nullptr && i_Callback())
                        {
                            o_Result = XN_ER_STOPPED;
                            o_ErrorCount = errors;
                            return true;
                        }
                        if (m_Memory == nullptr)
                            askAhead();
                        else
                            m_Memory->onRecordMemory(piece->m_Lines.data() + linesBegin,
                                                     event.m_LinesEnd - linesBegin);
                        linesBegin = event.m_LinesEnd;
                        {
                            Node* const node = event.m_Node;
                            event.m_Node = nullptr;
                            if (m_Preparer != nullptr)
                            {
                                prepared.assign(piece->m_Prepared, event.m_PreparedAt,
                                                event.m_PreparedLength);
                                i_Sink.onPrepared(node, prepared);
                            }
                            else
                                i_Sink.onNode(node);
                        }
                        break;
                    case PieceEvent::DIAGNOSTIC:
                        i_Sink.onDiagnostic(event.m_Diagnostic, event.m_Text,
                                            static_cast<int>(event.m_Line),
                                            static_cast<int>(event.m_Column), event.m_Setting);
                        break;
                    case PieceEvent::NOTHING:
                        break;
                    }
            }
            catch (std::bad_alloc const&)
            {
                throw;
            }
            catch (...)
            {
                o_Result = XN_ER_EXCEPTION;
                o_ErrorCount = 0;
                return true;
            }
            errors += piece->m_ErrorCount;
            if (piece->m_Fatal || piece->m_Result != XN_OK)
            {
                // The single parse learns a command's failure once its
                // output is read to the end, a fatal error before it or not.
                if (ended && piece->m_Result == XN_OK)
                    errors += reportCommandFailure();
                o_Result = piece->m_Result;
                // As the single parse, a parse that failed counts nothing.
                o_ErrorCount = piece->m_Result == XN_OK ? errors : 0;
                return true;
            }
            progressed = true;
            // The workers are given the next pieces before the records of
            // those parsed meanwhile are delivered: else they would all be
            // delivered first, and the workers wait while the sink works.
            if (!ended)
                break;
        }
        if (ended && inFlight() == 0)
            break;
    }
    errors += reportCommandFailure();
    o_Result = XN_OK;
    o_ErrorCount = errors;
    return true;
}
