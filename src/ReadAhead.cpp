/*
 * A background thread fills buffers from the stream and queues them; read() takes them in the same
 * order and leaves the caller's old buffer for refilling. One mutex guards the queue, the spare
 * buffers and the end state, and one condition variable wakes both sides. The stream is read
 * outside the lock, so queued chunks can be taken meanwhile.
 */
#include "ReadAhead.h"

#include <utility>

// An i_Ahead of 0 becomes 1, since no queue is shorter than 0 and the thread would never start
// reading.
ReadAhead::ReadAhead(xercesc::BinInputStream& io_Stream, std::size_t i_Chunk, std::size_t i_Ahead,
                     Work* io_Work)
    : m_Stream(io_Stream), m_Work(io_Work), m_ChunkSize(i_Chunk),
      m_Ahead(i_Ahead == 0 ? 1 : i_Ahead), m_Thread([this] { readAll(); })
{
}

ReadAhead::~ReadAhead()
{
    {
        std::lock_guard<std::mutex> const lock(m_Lock);
        m_Stop = true;
    }
    m_Changed.notify_all();
    m_Thread.join();
}

std::size_t ReadAhead::read(std::vector<unsigned char>& io_Chunk)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Changed.wait(lock, [this] { return !m_Read.empty() || m_Ended; });
    if (m_Read.empty())
    {
        // The exchange clears the error, so it is thrown once and later calls return 0.
        if (m_Error)
            std::rethrow_exception(std::exchange(m_Error, nullptr));
        return 0;
    }
    Chunk& next = m_Read.front();
    std::size_t const size = next.m_Size;
    io_Chunk.swap(next.m_Bytes);
    m_Free.push_back(std::move(next.m_Bytes));
    m_Read.pop_front();
    lock.unlock();
    m_Changed.notify_all();
    return size;
}

void ReadAhead::readAll() noexcept
{
    for (;;)
    {
        std::vector<unsigned char> bytes;
        {
            std::unique_lock<std::mutex> lock(m_Lock);
            // Only this thread adds chunks, so the room found here remains after unlocking.
            m_Changed.wait(lock, [this] { return m_Stop || m_Read.size() < m_Ahead; });
            if (m_Stop)
                return;
            if (!m_Free.empty())
            {
                bytes = std::move(m_Free.back());
                m_Free.pop_back();
            }
        }
        Chunk chunk;
        std::exception_ptr error;
        try
        {
            // A reused buffer came from read()'s caller and may have another size.
            bytes.resize(m_ChunkSize);
            chunk.m_Size = m_Stream.readBytes(bytes.data(), bytes.size());
            if (m_Work != nullptr && chunk.m_Size > 0)
                m_Work->onChunk(bytes.data(), chunk.m_Size);
            chunk.m_Bytes = std::move(bytes);
        }
        catch (...)
        {
            error = std::current_exception();
        }
        bool const last = error || chunk.m_Size == 0;
        {
            std::lock_guard<std::mutex> const lock(m_Lock);
            if (last)
            {
                m_Error = error;
                m_Ended = true;
            }
            else
                m_Read.push_back(std::move(chunk));
        }
        m_Changed.notify_all();
        if (last)
            return;
    }
}
