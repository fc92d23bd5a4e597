#ifndef XMLNODES_PARALLELPARSE_H
#define XMLNODES_PARALLELPARSE_H

#include "NodeSink.h"
#include "ParserSettings.h"
#include "SAXHandler.h"
#include "XercesParser.h"

#include "String.h"

#include <memory>
#include <vector>

class Attributes;
class Node;
class RecordReturns;

// The parse of one document on several threads: this thread reads the bytes
// through the streams the single parse reads (a file, a ZIP entry or a
// command's output, decompressed where it is compressed) and cuts them with a
// DocumentSplitter, worker threads read the pieces with parsers of their own,
// and the records, the ancestors' events and the diagnostics come back here in
// document order with the lines, columns and sequence numbers of a single
// parse. The entity limits that count the whole document are summed piece by
// piece in document order, and a piece that may pass one is parsed again from
// the counts before it, on this thread. At most twice as many pieces as
// workers are in flight. Every worker has ended when run() returns or throws.
// Not copyable.
class ParallelParse
{
public:
    // Told the memory of each record just before the sink gets it, in the
    // order toXML reads it: a sink that hands the records to another thread
    // has that thread ask for it, which this one would ask for in vain.
    class RecordMemory
    {
    public:
        virtual ~RecordMemory() = default;
        // i_Lines (i_Count addresses) are valid during the call only.
        virtual void onRecordMemory(void const* const* i_Lines, std::size_t i_Count) = 0;
    };

    // What the entity limits summed over the whole parse count.
    struct Counts
    {
        unsigned long long m_Expansions = 0;
        unsigned long long m_Text = 0;
    };

    // The worker threads a parse of i_Path at i_SkipDepth with i_Settings
    // would use: 1 where only the single parse gives the same result.
    static int threadsFor(ParserSettings const& i_Settings, String const& i_Path, int i_SkipDepth);

    // Pieces of about i_PieceSize bytes; a text outside the records is cut
    // after i_TextPieceSize bytes.
    ParallelParse(ParserSettings const& i_Settings, int i_Threads, unsigned long long i_PieceSize,
                  unsigned long long i_TextPieceSize);
    // Stops the workers and waits for them.
    ~ParallelParse();
    ParallelParse(ParallelParse const&) = delete;
    ParallelParse& operator=(ParallelParse const&) = delete;

    // Reads i_Path at i_SkipDepth: records and diagnostics to i_Sink, the
    // ancestors' start and end events to io_Ancestors, i_Callback (may be
    // null) asked before each record and while a command's output is
    // awaited. False, with nothing delivered, where the document turns out
    // to need the single parse (it cannot be opened, its prolog reaches
    // outside, the splitter cannot cut it early on, or it is one piece); a
    // command is not started again: takeSource() then gives its output from
    // the first byte. Else true with the single parse's result code (0,
    // -1004, -1005, -1010, -1012) and error count.
    bool run(String const& i_Path, int i_SkipDepth, NodeSink& i_Sink, SAXHandler& io_Ancestors,
             bool (*i_Callback)(), int& o_Result, int& o_ErrorCount);
    // Tells i_Memory (not owned; null: nobody) of each record's memory in
    // the next run(), instead of fetching it on this thread.
    void setRecordMemory(RecordMemory* i_Memory) { m_Memory = i_Memory; }
    // The workers the last run() started: fewer than asked for where no
    // more threads could be had (0 where it returned false).
    int threadsUsed() const { return m_ThreadsUsed; }
    // After run() gave up on a command: its source, for XercesParser::m_Source,
    // made under a share of Xerces that this object keeps; else null.
    std::unique_ptr<xercesc::InputSource> takeSource() { return std::move(m_Handover); }

private:
    struct Piece;
    class Pool;

    // Shifts the sequence numbers of i_Node's subtree, its attributes'
    // included, by i_Shift; io_Stack is room for the walk.
    static void renumber(Node& io_Node, long i_Shift, std::vector<Node*>& io_Stack);
    static void renumber(Attributes& io_Attributes, long i_Shift);
    // Appends the addresses of i_Record's memory, in the order toXML reads
    // it, to o_Lines; io_Stack is room for the walk.
    static void listLines(Node const& i_Record, std::vector<void const*>& o_Lines,
                          std::vector<Node const*>& io_Stack);
    // Parses one piece on the calling thread, its records registered to
    // io_Returns (may be null: kept by this thread). i_Before (may be null:
    // unknown) is what the pieces before it counted, which its own counts
    // then go on from.
    void parse(Piece& io_Piece, RecordReturns* io_Returns, Counts const* i_Before);
    // Renumbers the parsed pieces whose shift is now known.
    void settle(Piece& io_Piece);
    // Gives io_Piece, the first piece not settled, its shift and the counts
    // before it, and moves the frontier past it. Under the pool's lock.
    void advance(Piece& io_Piece);
    // Adds the piece's shift to its records' and ancestors' numbers.
    static void shift(Piece& io_Piece);
    // Whether i_Piece, after pieces that counted i_Before, may pass an
    // entity limit where its own parse did not show it: then it is parsed
    // again, going on from those counts.
    bool mayPassLimit(Piece const& i_Piece, Counts const& i_Before) const;

    ParserSettings m_Settings;
    int m_Threads;
    int m_ThreadsUsed = 0;
    unsigned long long m_PieceSize;
    unsigned long long m_TextPieceSize;
    String m_Path;
    int m_SkipDepth = 1;
    std::unique_ptr<Pool> m_Pool;
    std::unique_ptr<XercesParser::Initialisation> m_Xerces; // for the reading side's streams
    std::unique_ptr<xercesc::InputSource> m_Handover;
    RecordMemory* m_Memory = nullptr;
    NodeSink* m_Preparer = nullptr; // run()'s sink, when it prepares: its workers call prepare()
};

#endif
