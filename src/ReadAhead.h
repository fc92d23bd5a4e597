#ifndef XMLNODES_READAHEAD_H
#define XMLNODES_READAHEAD_H

#include <xercesc/util/BinInputStream.hpp>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// Reads a stream on a thread of its own, a few chunks ahead of the thread
// that takes them: the kernel's copy of a file's bytes, a ZIP entry's
// inflation or a file's decompression then run beside what is done with the
// bytes. What the stream throws reaches the taker in order, after the bytes
// read before it. Only for streams that may be read on another thread: not a
// command's output, whose stop callback runs inside its reads. Not copyable.
class ReadAhead
{
public:
    // Work done on the reading thread with each chunk, before it is taken.
    class Work
    {
    public:
        // Works on the i_Size (more than 0) bytes at i_Bytes, in the stream's
        // order. What it throws ends the stream there, as the stream's own would.
        virtual void onChunk(unsigned char const* i_Bytes, std::size_t i_Size) = 0;

    protected:
        ~Work() = default;
    };

    // Starts reading io_Stream (not owned; it must outlive this object) in
    // chunks of i_Chunk bytes, at most i_Ahead of them waiting, each given
    // to io_Work (may be null; not owned, it must outlive this object) first.
    ReadAhead(xercesc::BinInputStream& io_Stream, std::size_t i_Chunk, std::size_t i_Ahead,
              Work* io_Work = nullptr);
    // Stops the reading and waits for the thread; a read under way ends first.
    ~ReadAhead();
    ReadAhead(ReadAhead const&) = delete;
    ReadAhead& operator=(ReadAhead const&) = delete;

    // The next chunk, swapped into io_Chunk (whose old memory is read into
    // again): the number of bytes, 0 at the end of the stream. Rethrows what
    // the stream threw once the bytes before it are taken.
    std::size_t read(std::vector<unsigned char>& io_Chunk);

private:
    struct Chunk
    {
        std::vector<unsigned char> m_Bytes;
        std::size_t m_Size = 0;
    };

    void readAll() noexcept;

    xercesc::BinInputStream& m_Stream;
    Work* m_Work;
    std::size_t m_ChunkSize;
    std::size_t m_Ahead;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::deque<Chunk> m_Read;                       // in the stream's order
    std::vector<std::vector<unsigned char>> m_Free; // taken, to be read into again
    bool m_Ended = false;                           // nothing more will be read
    bool m_Stop = false;
    std::exception_ptr m_Error; // what ended the stream, for the taker
    std::thread m_Thread;       // last: started once the rest is made
};

#endif
