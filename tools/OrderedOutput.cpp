#include "OrderedOutput.h"

OrderedOutput::Held::Held()
{
    m_Out.holdInTemporaryFile();
    m_Diagnostics.holdInTemporaryFile();
}

OrderedOutput::OrderedOutput(OutputFile& io_Out, ProgressLine& io_Progress, std::size_t i_Documents,
                             std::size_t i_Window)
    : m_Out(io_Out), m_Progress(io_Progress), m_Window(i_Window > 0 ? i_Window : 1),
      m_Held(i_Documents), m_Ended(i_Documents, false), m_End(i_Documents), m_Errors(STDERR_FILENO)
{
}

OrderedOutput::Held* OrderedOutput::start(std::size_t i_Index)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    // The document whose turn it is has started, so its end moves the turn on.
    m_TurnMoved.wait(lock, [&] { return i_Index < m_Turn + m_Window; });
    if (i_Index == m_Turn)
        return nullptr;
    m_Held[i_Index].reset(new Held());
    return m_Held[i_Index].get();
}

std::unique_ptr<OrderedOutput::Held> OrderedOutput::takeTurn(std::size_t i_Index)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Turn != i_Index || !m_Held[i_Index])
        return nullptr;
    // Only the document whose turn it is writes to the output, so nothing
    // else reaches it until this one has ended.
    writeHeld(*m_Held[i_Index]);
    m_Out.pubsync();
    return std::move(m_Held[i_Index]);
}

bool OrderedOutput::finish(std::size_t i_Index, bool i_Complete)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Ended[i_Index] = true;
    if (!i_Complete && i_Index < m_End)
        m_End = i_Index + 1;
    std::size_t const turn = m_Turn;
    while (m_Turn < m_Ended.size() && m_Ended[m_Turn])
    {
        if (m_Held[m_Turn])
        {
            if (m_Turn < m_End)
                writeHeld(*m_Held[m_Turn]);
            m_Held[m_Turn].reset();
        }
        ++m_Turn;
    }
    if (m_Turn == turn)
        return true;
    // The end of a document is where a reader of the output may look.
    bool const written = m_Out.pubsync() == 0;
    m_Current.store(m_Turn, std::memory_order_release);
    m_TurnMoved.notify_all();
    return written;
}

void OrderedOutput::writeHeld(Held& io_Held)
{
    bool const copied = io_Held.m_Out.copyTo(m_Out);
    if (!copied && io_Held.m_Out.writeError() != 0 && m_HeldError == 0)
        m_HeldError = io_Held.m_Out.writeError();
    std::unique_lock<std::mutex> const lock = m_Progress.clear();
    io_Held.m_Diagnostics.copyTo(m_Errors);
    m_Errors.pubsync();
    if (io_Held.m_Diagnostics.writeError() != 0 && m_HeldError == 0)
        m_HeldError = io_Held.m_Diagnostics.writeError();
}

int OrderedOutput::heldError()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_HeldError;
}
