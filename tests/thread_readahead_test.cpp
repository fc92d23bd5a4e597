/*
 * Runs a document through ReadAhead and compares what the consumer takes with what the attached
 * work saw, once to a normal end and once with work that throws. Both tests drain the reader
 * through takeAll, which turns an exception into a message, so bytes delivered before a failure
 * can still be checked.
 */
#include "ReadAhead.h"

#include "fuzz/PieceStream.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// Notes every chunk it sees; throws at the chunk i_FailAt (0: never).
class NotingWork : public ReadAhead::Work
{
public:
    explicit NotingWork(std::size_t i_FailAt = 0) : m_FailAt(i_FailAt) {}
    void onChunk(unsigned char const* i_Bytes, std::size_t i_Size) override
    {
        // Counting comes before the comparison, so the first chunk is 1 and 0 never matches. The
        // throw skips the append, keeping the failing chunk out of m_Seen.
        if (++m_Chunks == m_FailAt)
            throw std::runtime_error("work failed");
        m_Seen.append(reinterpret_cast<char const*>(i_Bytes), i_Size);
    }

    std::size_t m_FailAt;
    std::size_t m_Chunks = 0;
    std::string m_Seen;
};

// Takes every chunk: the bytes in order, and the message of what ended them, if anything.
std::string takeAll(ReadAhead& io_Reader, std::string& o_Failure)
{
    std::string taken;
    std::vector<unsigned char> chunk;
    try
    {
        // A size of zero ends the loop; o_Failure then stays as the caller left it.
        while (std::size_t const size = io_Reader.read(chunk))
            taken.append(reinterpret_cast<char const*>(chunk.data()), size);
    }
    catch (std::exception const& e)
    {
        o_Failure = e.what();
    }
    return taken;
}

std::string document()
{
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += "<r n=\"" + std::to_string(i) + "\"/>\n";
    return bytes;
}

} // namespace

TEST(ReadAhead, WorkSeesEveryChunkInOrderBeforeItIsTaken)
{
    std::string const bytes = document();
    PieceStream stream(bytes, 1000);
    NotingWork work;
    std::string failure;
    std::string taken;
    {
        // The inner scope destroys the reader before m_Seen is checked.
        ReadAhead reader(stream, 4096, 2, &work);
        taken = takeAll(reader, failure);
    }
    EXPECT_EQ(taken, bytes);
    EXPECT_EQ(work.m_Seen, bytes);
    EXPECT_EQ(failure, "");
}

TEST(ReadAhead, FailingWorkEndsTheStreamAfterTheChunksBefore)
{
    std::string const bytes = document();
    PieceStream stream(bytes, 1000);
    NotingWork work(3);
    std::string failure;
    std::string taken;
    {
        ReadAhead reader(stream, 1000, 2, &work);
        taken = takeAll(reader, failure);
    }
    // Chunks 1 and 2 give 2 * 1000 bytes; chunk 3 throws and is never delivered.
    EXPECT_EQ(taken, bytes.substr(0, 2000));
    EXPECT_EQ(work.m_Seen, taken);
    EXPECT_EQ(failure, "work failed");
}
