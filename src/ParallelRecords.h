#ifndef XMLNODES_PARALLELRECORDS_H
#define XMLNODES_PARALLELRECORDS_H

#include "NamespaceScope.h"
#include "Node.h"
#include "ParallelParse.h"
#include "ParserSettings.h"
#include "RecordReader.h"

#include "String.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// The parse in pieces behind a RecordReader: a thread of its own runs it and
// hands the records and diagnostics, in document order, through a small
// bounded queue to the reader's caller, who takes them one at a time. The
// application's callback is never asked on that thread. The thread has ended
// when end() or the destructor returns. Not copyable.
class ParallelRecords
{
public:
    // The open elements above a record as they stood when it was complete,
    // copied for the caller, who keeps them while the records under the same
    // elements come.
    class Ancestors
    {
    public:
        Ancestors() = default;
        Ancestors(Ancestors const&) = delete;
        Ancestors& operator=(Ancestors const&) = delete;

        // Root first, owned by this object.
        std::vector<Node const*> const& getNodes() const { return m_View; }
        // Their namespace bindings, made on the first call.
        NamespaceScope const& getNamespaceScope() const;

    private:
        friend class ParallelRecords;
        std::vector<std::unique_ptr<Node>> m_Nodes;
        std::vector<Node const*> m_View;
        mutable std::unique_ptr<NamespaceScope> m_Scope;
    };

    // What take() hands over.
    enum Kind : int
    {
        NOTHING_YET, // nothing came within the wait
        RECORD,
        DIAGNOSTIC,
        END // the parse has ended or was declined: see end()
    };
    struct Item
    {
        Kind m_Kind = NOTHING_YET;
        std::unique_ptr<Node> m_Record;
        // A record's: its ancestors where they differ from the record's before; else null.
        std::unique_ptr<Ancestors> m_Ancestors;
        std::unique_ptr<Diagnostic> m_Diagnostic;
        // A record's memory to ask for ahead: its addresses in the queue's list.
        std::size_t m_LinesBegin = 0;
        std::size_t m_LinesEnd = 0;
    };

    // Starts the thread, which reads i_Path at i_SkipDepth with i_Settings
    // on i_Threads workers in pieces of i_PieceSize bytes, texts outside the
    // records cut after i_TextPieceSize. Throws std::system_error when no
    // thread can be started.
    ParallelRecords(ParserSettings const& i_Settings, int i_Threads, unsigned long long i_PieceSize,
                    unsigned long long i_TextPieceSize, String const& i_Path, int i_SkipDepth);
    // Ends the parse, as end(true) does.
    ~ParallelRecords();
    ParallelRecords(ParallelRecords const&) = delete;
    ParallelRecords& operator=(ParallelRecords const&) = delete;

    // Moves the next item into o_Item and returns its kind; waits at most
    // i_Wait for one. END once the thread has delivered its last item.
    Kind take(Item& o_Item, std::chrono::milliseconds i_Wait);
    // Whether take() would give a record at once, without a lock.
    bool hasRecordTaken() const
    {
        return m_Next < m_Taking.size() && m_Taking[m_Next].m_Kind == RECORD;
    }
    // Ends the parse (i_Stop: at once, what is not taken yet is deleted) and
    // waits for the thread. Then, unless it threw: whether the parallel parse
    // ran (false where the document needs the single parse, with nothing
    // delivered), and its result code and error count in o_Result and
    // o_ErrorCount. Rethrows what the parse threw.
    bool end(bool i_Stop, int& o_Result, int& o_ErrorCount);
    // After end(): the workers the parse in pieces started (see
    // ParallelParse::threadsUsed()).
    int threadsUsed() const { return m_ThreadsUsed; }
    // After end() found that the parse in pieces gave up on a command: its
    // output from the first byte, for the single parse's XercesParser::m_Source
    // (this object must outlive that parse); else null.
    std::unique_ptr<xercesc::InputSource> takeSource();

private:
    // The thread's sink: copies of the ancestors where they change, records
    // and diagnostics into the queue.
    class Sink;

    // Queues i_Item with i_Count addresses of its memory (i_Lines), waiting
    // while the queue is full; drops it once a stop is asked.
    void put(Item&& i_Item, void const* const* i_Lines = nullptr, std::size_t i_Count = 0);
    // Asks for the memory of the item i_Ahead places after the next one.
    void askAhead(std::size_t i_Ahead) const;
    void run(ParserSettings const& i_Settings, String const& i_Path, int i_SkipDepth);
    void stopAndJoin() noexcept;

    int m_Threads;
    unsigned long long m_PieceSize;
    unsigned long long m_TextPieceSize;
    std::mutex m_Lock;
    std::condition_variable m_Filled;        // an item queued, or the end
    std::condition_variable m_Room;          // the queue taken, or a stop
    std::vector<Item> m_Filling;             // queued by the thread
    std::vector<Item> m_Taking;              // taken from the queue, handed out from m_Next on
    std::vector<void const*> m_FillingLines; // the memory of the records in m_Filling
    std::vector<void const*> m_TakingLines;  // and of those in m_Taking
    std::size_t m_Next = 0;
    bool m_TakerWaits = false;
    bool m_PutterWaits = false;
    std::atomic<bool> m_Stop{false};
    bool m_Done = false; // the thread has queued its last item
    bool m_Ran = false;
    int m_ThreadsUsed = 0;
    int m_Result = 0;
    int m_ErrorCount = 0;
    std::exception_ptr m_Exception;
    // Made by the thread and kept past it: a command's output it began
    // stays readable by the single parse.
    std::unique_ptr<ParallelParse> m_Parallel;
    std::thread m_Thread; // last: started once everything above is there
};

#endif
