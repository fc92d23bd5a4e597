#include "ParallelRecords.h"

#include "Attributes.h"
#include "DefaultSAXHandler.h"
#include "NodeSink.h"
#include "ParallelParse.h"
#include "ResultCodes.h"

namespace
{

// Items the thread may queue before it waits for the caller: a few records,
// and as many again on the caller's side, so memory stays that of a handful
// of records; enough that the two threads seldom wake each other.
std::size_t const CAPACITY = 64;
// The addresses of a record's memory asked for ahead at most.
std::size_t const LINES_AHEAD = 64;

// The stop flag of the parse running on this thread, for its callback, which
// takes no argument.
thread_local std::atomic<bool> const* t_Stop = nullptr;

bool stopAsked()
{
    return t_Stop != nullptr && t_Stop->load(std::memory_order_relaxed);
}

// A copy of an ancestor as the builder holds it: name, attributes with their
// numbers, position; no children. A set not made yet stays so.
std::unique_ptr<Node> copyAncestor(Node const& i_Ancestor)
{
    std::unique_ptr<Attributes> owned;
    Attributes* attributes = nullptr;
    if (Attributes const* found = i_Ancestor.findAttributes())
    {
        owned.reset(new Attributes(*found));
        attributes = owned.get();
    }
    else if (i_Ancestor.getAttributes() != nullptr)
        attributes = Node::notMadeYet();
    std::unique_ptr<Node> copy(new Node(i_Ancestor.getName(), attributes, i_Ancestor.getLine(),
                                        i_Ancestor.getColumn(), i_Ancestor.getSequenceNo()));
    owned.release();
    return copy;
}

} // namespace

NamespaceScope const& ParallelRecords::Ancestors::getNamespaceScope() const
{
    if (!m_Scope)
        m_Scope.reset(new NamespaceScope(m_View));
    return *m_Scope;
}

class ParallelRecords::Sink : public DiagnosticsInOne<NodeSink>, public ParallelParse::RecordMemory
{
public:
    explicit Sink(ParallelRecords& io_Records) : m_Records(io_Records) {}
    Sink(Sink const&) = delete;
    Sink& operator=(Sink const&) = delete;

    void onNode(Node* i_Node) override
    {
        Item item;
        item.m_Kind = RECORD;
        item.m_Record.reset(i_Node);
        // The builder's ancestors change while the caller still reads the
        // records before: they go over as copies, once per change. An
        // element's number tells it from another at the same address.
        std::vector<Node const*> const& ancestors = m_Handler->getAncestors();
        bool same = ancestors.size() == m_Sent.size();
        for (std::size_t i = 0; same && i < ancestors.size(); ++i)
            same = m_Sent[i].first == ancestors[i] &&
                   m_Sent[i].second == ancestors[i]->getSequenceNo();
        if (!same)
        {
            std::unique_ptr<Ancestors> copies(new Ancestors());
            std::vector<std::pair<Node const*, long>> sent;
            for (Node const* ancestor : ancestors)
            {
                copies->m_Nodes.push_back(copyAncestor(*ancestor));
                copies->m_View.push_back(copies->m_Nodes.back().get());
                sent.emplace_back(ancestor, ancestor->getSequenceNo());
            }
            item.m_Ancestors = std::move(copies);
            m_Sent.swap(sent);
        }
        m_Records.put(std::move(item), m_Lines, m_LineCount);
        m_LineCount = 0;
    }
    void onRecordMemory(void const* const* i_Lines, std::size_t i_Count) override
    {
        m_Lines = i_Lines;
        m_LineCount = i_Count;
    }
    void onDiagnostic(int i_Kind, String const& i_Message, int i_Line, int i_Column,
                      int i_Setting) override
    {
        Item item;
        item.m_Kind = DIAGNOSTIC;
        item.m_Diagnostic.reset(new Diagnostic{i_Kind, i_Line, i_Message, i_Column, i_Setting});
        m_Records.put(std::move(item));
    }

    DefaultSAXHandler const* m_Handler = nullptr; // keeps the ancestors
    void const* const* m_Lines = nullptr;         // the next record's memory
    std::size_t m_LineCount = 0;

private:
    ParallelRecords& m_Records;
    std::vector<std::pair<Node const*, long>> m_Sent; // the ancestors sent last
};

ParallelRecords::ParallelRecords(ParserSettings const& i_Settings, int i_Threads,
                                 unsigned long long i_PieceSize, unsigned long long i_TextPieceSize,
                                 String const& i_Path, int i_SkipDepth)
    : m_Threads(i_Threads), m_PieceSize(i_PieceSize), m_TextPieceSize(i_TextPieceSize)
{
    m_Filling.reserve(CAPACITY);
    m_Taking.reserve(CAPACITY);
    ParserSettings settings;
    i_Settings.copySettingsTo(settings);
    m_Thread =
        std::thread([this, settings, i_Path, i_SkipDepth] { run(settings, i_Path, i_SkipDepth); });
}

ParallelRecords::~ParallelRecords()
{
    stopAndJoin();
}

void ParallelRecords::run(ParserSettings const& i_Settings, String const& i_Path, int i_SkipDepth)
{
    t_Stop = &m_Stop;
    bool ran = false;
    int result = XN_OK;
    int errors = 0;
    std::exception_ptr thrown;
    try
    {
        // As NodeReader::process: the workers end before the ancestors go.
        Sink sink(*this);
        DefaultSAXHandler ancestors(sink, i_SkipDepth);
        sink.m_Handler = &ancestors;
        m_Parallel.reset(new ParallelParse(i_Settings, m_Threads, m_PieceSize, m_TextPieceSize));
        m_Parallel->setRecordMemory(&sink);
        ran = m_Parallel->run(i_Path, i_SkipDepth, sink, ancestors, &stopAsked, result, errors);
    }
    catch (...)
    {
        thrown = std::current_exception();
    }
    t_Stop = nullptr;
    {
        std::lock_guard<std::mutex> const lock(m_Lock);
        m_Done = true;
        m_Ran = ran;
        m_ThreadsUsed = m_Parallel ? m_Parallel->threadsUsed() : 0;
        m_Result = result;
        m_ErrorCount = errors;
        m_Exception = thrown;
    }
    m_Filled.notify_one();
}

std::unique_ptr<xercesc::InputSource> ParallelRecords::takeSource()
{
    // Read once the thread has ended, which end() waited for.
    return m_Parallel ? m_Parallel->takeSource() : nullptr;
}

void ParallelRecords::put(Item&& i_Item, void const* const* i_Lines, std::size_t i_Count)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    while (m_Filling.size() >= CAPACITY && !m_Stop.load(std::memory_order_relaxed))
    {
        m_PutterWaits = true;
        m_Room.wait(lock);
        m_PutterWaits = false;
    }
    if (m_Stop.load(std::memory_order_relaxed))
        return;
    // What the caller reads first of a record: its start, not the whole of a large one.
    std::size_t const count = std::min(i_Count, LINES_AHEAD);
    i_Item.m_LinesBegin = m_FillingLines.size();
    m_FillingLines.insert(m_FillingLines.end(), i_Lines, i_Lines + count);
    i_Item.m_LinesEnd = m_FillingLines.size();
    m_Filling.push_back(std::move(i_Item));
    if (m_TakerWaits)
        m_Filled.notify_one();
}

ParallelRecords::Kind ParallelRecords::take(Item& o_Item, std::chrono::milliseconds i_Wait)
{
    if (m_Next == m_Taking.size())
    {
        m_Taking.clear();
        m_Next = 0;
        std::unique_lock<std::mutex> lock(m_Lock);
        if (m_Filling.empty() && !m_Done)
        {
            m_TakerWaits = true;
            m_Filled.wait_for(lock, i_Wait, [this] { return !m_Filling.empty() || m_Done; });
            m_TakerWaits = false;
        }
        if (m_Filling.empty())
            return m_Done ? END : NOTHING_YET;
        // Everything queued at once: one lock, and one wake-up of the thread
        // for as many items.
        m_Taking.swap(m_Filling);
        m_TakingLines.clear();
        m_TakingLines.swap(m_FillingLines);
        if (m_PutterWaits)
            m_Room.notify_one();
        askAhead(0);
        askAhead(1);
    }
    // Two records ahead: the caller reads what another thread built, which
    // is in no cache of its own.
    askAhead(2);
    o_Item = std::move(m_Taking[m_Next++]);
    return o_Item.m_Kind;
}

void ParallelRecords::askAhead(std::size_t i_Ahead) const
{
    if (m_Next + i_Ahead >= m_Taking.size())
        return;
    Item const& item = m_Taking[m_Next + i_Ahead];
    for (std::size_t i = item.m_LinesBegin; i < item.m_LinesEnd; ++i)
        __builtin_prefetch(m_TakingLines[i]);
}

void ParallelRecords::stopAndJoin() noexcept
{
    {
        std::lock_guard<std::mutex> const lock(m_Lock);
        m_Stop = true;
    }
    m_Room.notify_one();
    if (m_Thread.joinable())
        m_Thread.join();
}

bool ParallelRecords::end(bool i_Stop, int& o_Result, int& o_ErrorCount)
{
    if (i_Stop)
        stopAndJoin();
    else if (m_Thread.joinable())
        m_Thread.join();
    m_Taking.clear();
    m_Filling.clear();
    m_TakingLines.clear();
    m_FillingLines.clear();
    m_Next = 0;
    // After a stop, what the parse threw on its way out concerns nobody.
    if (m_Exception && !i_Stop)
        std::rethrow_exception(m_Exception);
    o_Result = m_Result;
    o_ErrorCount = m_ErrorCount;
    return m_Ran;
}
