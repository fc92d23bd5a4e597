#include "RecordReader.h"

#include "DefaultSAXHandler.h"
#include "NodeSink.h"
#include "ParallelParse.h"
#include "ParallelRecords.h"
#include "ResultCodes.h"
#include "XercesParser.h"

#include <chrono>
#include <deque>
#include <system_error>
#include <utility>

namespace
{

// Keeps what the tree builder hands over until next() takes it: the finished
// records, in order, and every diagnostic.
class RecordQueue : public DiagnosticsInOne<NodeSink>
{
public:
    void onNode(Node* i_Node) override
    {
        std::unique_ptr<Node> record(i_Node);
        m_Records.push_back(std::move(record));
    }
    void onDiagnostic(int i_Kind, String const& i_Message, int i_Line, int i_Column,
                      int i_Setting) override
    {
        m_Diagnostics.push_back(Diagnostic{i_Kind, i_Line, i_Message, i_Column, i_Setting});
    }

    std::deque<std::unique_ptr<Node>> m_Records;
    std::vector<Diagnostic> m_Diagnostics;
};

// How long next() waits for the parse in pieces before it asks the callback again.
std::chrono::milliseconds const CALLBACK_INTERVAL(10);

} // namespace

// The parse behind a reader, on the heap so that the handler's reference to
// the queue and the parser's to the handler survive a move of the reader.
// Declared in the order that releases the parser (and with it Xerces and the
// input) first, then the handler with its unfinished record, then the queue.
class RecordReader::Parse
{
public:
    Parse(String const& i_Path, int i_SkipDepth)
        : m_Path(i_Path), m_SkipDepth(i_SkipDepth),
          m_Handler(new DefaultSAXHandler(m_Queue, i_SkipDepth)),
          m_Parser(new XercesParser(*m_Handler))
    {
    }

    String m_Path;
    int m_SkipDepth;
    RecordQueue m_Queue;
    std::unique_ptr<DefaultSAXHandler> m_Handler; // holds the unfinished record
    // A parse in pieces that gave up on a command whose output the single
    // parse goes on with: it holds that output and must outlive the parser.
    std::unique_ptr<ParallelRecords> m_Declined;
    std::unique_ptr<XercesParser> m_Parser; // deleting it ends the parse without a word

    bool m_Started = false;
    bool m_Begun = false; // the single parse has begun
    bool m_Ended = false;
    bool m_Delivered = false; // next() returned a record last

    // The ancestors of the record the parse in pieces handed over last.
    std::unique_ptr<ParallelRecords::Ancestors> m_Current;
    int m_HandedErrors = 0; // errors and fatal errors among the diagnostics handed over
    // Last, so that its thread ends before anything else goes.
    std::unique_ptr<ParallelRecords> m_Handover;
};

RecordReader::RecordReader(String const& i_Path, int i_SkipDepth)
    : m_Parse(new Parse(i_Path, i_SkipDepth))
{
}

RecordReader::~RecordReader() = default;

RecordReader::RecordReader(RecordReader&& io_Other) noexcept = default;

RecordReader& RecordReader::operator=(RecordReader&& io_Other) noexcept
{
    if (this != &io_Other)
    {
        stop();
        ParserSettings::operator=(std::move(io_Other));
        m_ErrorCount = io_Other.m_ErrorCount;
        m_OpenFailed = io_Other.m_OpenFailed;
        m_Callback = io_Other.m_Callback;
        m_PieceSize = io_Other.m_PieceSize;
        m_TextPieceSize = io_Other.m_TextPieceSize;
        m_ThreadsUsed = io_Other.m_ThreadsUsed;
        m_Parse = std::move(io_Other.m_Parse);
        m_Result = io_Other.m_Result;
    }
    return *this;
}

std::unique_ptr<Node> RecordReader::next()
{
    if (!m_Parse)
        return nullptr;
    Parse& parse = *m_Parse;
    parse.m_Delivered = false;
    try
    {
        if (!parse.m_Started && !parse.m_Ended)
            start(parse);
        if (parse.m_Handover)
        {
            std::unique_ptr<Node> record = handOver(parse);
            if (record || parse.m_Handover || parse.m_Ended)
                return record;
        }
        fill(parse);
    }
    catch (...)
    {
        // Xerces cannot go on after an exception inside a step.
        parse.m_Ended = true;
        parse.m_Handover.reset();
        parse.m_Current.reset();
        parse.m_Parser.reset();
        parse.m_Queue.m_Records.clear();
        m_Result = XN_ER_EXCEPTION;
        throw;
    }
    if (parse.m_Queue.m_Records.empty())
        return nullptr;
    std::unique_ptr<Node> record = std::move(parse.m_Queue.m_Records.front());
    parse.m_Queue.m_Records.pop_front();
    parse.m_Delivered = true;
    return record;
}

bool RecordReader::hasRecordWaiting() const
{
    if (!m_Parse || !m_Parse->m_Started)
        return false;
    Parse const& parse = *m_Parse;
    return parse.m_Handover ? parse.m_Handover->hasRecordTaken() : !parse.m_Queue.m_Records.empty();
}

void RecordReader::fill(Parse& io_Parse)
{
    // The same steps as XercesParser::process: a callback that asks to stop
    // still lets the step after it run.
    while (io_Parse.m_Queue.m_Records.empty() && !io_Parse.m_Ended)
    {
        bool stopAsked = false;
        if (!io_Parse.m_Begun)
        {
            io_Parse.m_Begun = true;
            copySettingsTo(*io_Parse.m_Parser);
            int const started = io_Parse.m_Parser->begin(io_Parse.m_Path, m_Callback);
            if (started != XN_OK)
            {
                io_Parse.m_Ended = true;
                m_Result = started;
                m_ErrorCount = io_Parse.m_Parser->m_ErrorCount;
                m_OpenFailed = io_Parse.m_Parser->m_OpenFailed;
                return;
            }
        }
        else
            stopAsked = io_Parse.m_Parser->askToStop(m_Callback);
        bool const more = io_Parse.m_Parser->step();
        if (!more || stopAsked)
            finish(stopAsked);
    }
}

void RecordReader::stop()
{
    if (!m_Parse || m_Parse->m_Ended)
        return;
    if (m_Parse->m_Handover)
        endHandover(*m_Parse, true);
    else if (m_Parse->m_Begun)
        finish(true);
    else
    {
        m_Parse->m_Ended = true;
        m_Result = XN_ER_STOPPED;
    }
    // Records not taken and the unfinished one go with the parse; the parser
    // first, since it refers to the handler.
    m_Parse->m_Queue.m_Records.clear();
    m_Parse->m_Parser.reset();
    m_Parse->m_Handler.reset();
}

std::vector<Node const*> const& RecordReader::getAncestors() const
{
    // The builder's own: a parse step completes at most one record, and
    // next() hands it over before the next step, so they are still the
    // record's.
    static std::vector<Node const*> const none;
    if (!m_Parse || !m_Parse->m_Handler || !m_Parse->m_Delivered)
        return none;
    if (m_Parse->m_Current)
        return m_Parse->m_Current->getNodes();
    return m_Parse->m_Handler->getAncestors();
}

NamespaceScope const& RecordReader::getNamespaceScope() const
{
    static NamespaceScope const none;
    if (!m_Parse || !m_Parse->m_Handler || !m_Parse->m_Delivered)
        return none;
    if (m_Parse->m_Current)
        return m_Parse->m_Current->getNamespaceScope();
    return m_Parse->m_Handler->getNamespaceScope();
}

std::vector<Diagnostic> RecordReader::takeDiagnostics()
{
    std::vector<Diagnostic> taken;
    if (m_Parse)
        taken.swap(m_Parse->m_Queue.m_Diagnostics);
    return taken;
}

std::vector<Diagnostic> const& RecordReader::getDiagnostics() const
{
    static std::vector<Diagnostic> const none;
    return m_Parse ? m_Parse->m_Queue.m_Diagnostics : none;
}

void RecordReader::finish(bool i_Stopped)
{
    Parse& parse = *m_Parse;
    parse.m_Ended = true;
    m_Result = parse.m_Parser->end(i_Stopped);
    // As NodeReader: the parser's count, which only a parse that ran to its
    // end or was stopped writes.
    m_ErrorCount = parse.m_Parser->m_ErrorCount;
    m_OpenFailed = parse.m_Parser->m_OpenFailed;
}

void RecordReader::start(Parse& io_Parse)
{
    io_Parse.m_Started = true;
    m_ThreadsUsed = 1;
    int const threads = ParallelParse::threadsFor(*this, io_Parse.m_Path, io_Parse.m_SkipDepth);
    if (threads <= 1)
        return;
    try
    {
        io_Parse.m_Handover.reset(new ParallelRecords(*this, threads, m_PieceSize, m_TextPieceSize,
                                                      io_Parse.m_Path, io_Parse.m_SkipDepth));
    }
    catch (std::system_error const&)
    {
        // No thread to be had: one reads as well.
    }
}

std::unique_ptr<Node> RecordReader::handOver(Parse& io_Parse)
{
    ParallelRecords::Item item;
    for (;;)
    {
        ParallelRecords::Kind const kind = io_Parse.m_Handover->take(item, CALLBACK_INTERVAL);
        // As the single parse asks it before every step: before whatever
        // comes next, the end included, and while that is awaited.
        if (m_Callback != nullptr && m_Callback())
        {
            endHandover(io_Parse, true);
            return nullptr;
        }
        switch (kind)
        {
        case ParallelRecords::NOTHING_YET:
            break;
        case ParallelRecords::DIAGNOSTIC:
            if (item.m_Diagnostic->m_Kind != DIAGNOSTIC_WARNING)
                ++io_Parse.m_HandedErrors;
            io_Parse.m_Queue.m_Diagnostics.push_back(std::move(*item.m_Diagnostic));
            break;
        case ParallelRecords::RECORD:
            if (item.m_Ancestors)
                io_Parse.m_Current = std::move(item.m_Ancestors);
            io_Parse.m_Delivered = true;
            return std::move(item.m_Record);
        case ParallelRecords::END:
            endHandover(io_Parse, false);
            return nullptr;
        }
    }
}

void RecordReader::endHandover(Parse& io_Parse, bool i_Stopped)
{
    std::unique_ptr<ParallelRecords> handover = std::move(io_Parse.m_Handover);
    io_Parse.m_Current.reset();
    int result = XN_OK;
    int errors = 0;
    bool const ran = handover->end(i_Stopped, result, errors);
    if (!ran && !i_Stopped)
    {
        // The single parse reads the document: nothing was handed over. A
        // command begun is not started again.
        io_Parse.m_Parser->m_Source = handover->takeSource();
        io_Parse.m_Declined = std::move(handover);
        return;
    }
    io_Parse.m_Ended = true;
    m_ThreadsUsed = ran ? handover->threadsUsed() : 1;
    m_OpenFailed = false;
    if (i_Stopped)
    {
        // The errors the application was told of, as a single parse stopped there counts them.
        m_Result = XN_ER_STOPPED;
        m_ErrorCount = io_Parse.m_HandedErrors;
    }
    else
    {
        m_Result = result;
        m_ErrorCount = errors;
    }
}

RecordReader::Iterator::Iterator(RecordReader* i_Reader) : m_Reader(i_Reader)
{
    if (m_Reader != nullptr)
        m_Record = m_Reader->next();
}

RecordReader::Iterator& RecordReader::Iterator::operator++()
{
    m_Record = m_Reader->next();
    return *this;
}
