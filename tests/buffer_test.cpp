/*
 * Checks a pool that stores texts back to back, each closed by a zero, in one array of whole
 * 16-character blocks. The tests call a method, compare its numeric result, then pass the buffer
 * to a helper that checks the counters and the pool's full contents together. Most of the expected
 * numbers follow from one sum: blocks times 16, less the characters used, closing zeros included,
 * gives the free characters.
 */
#include "Buffer.h"
#include "ResultCodes.h"
#include "String.h"
#include "TestStrings.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>

namespace
{

using namespace std::string_literals;

// Reads the whole pool, free part included, by its block count rather than up to a zero, since
// zeros also separate the entries.
std::wstring pool(Buffer const& b)
{
    if (b.m_Data == nullptr)
        return std::wstring();
    return std::wstring(b.m_Data, static_cast<std::size_t>(b.m_NoOfBlocks * Buffer::BLOCK_SIZE));
}

// i_Used must spell out every closing zero. The free characters are expected to be zeros too, so
// stale text left behind by a resize fails here, and the data pointer must be null exactly when
// there are no blocks.
void expectState(Buffer const& b, int i_Blocks, int i_Free, int i_Entries,
                 std::wstring const& i_Used)
{
    EXPECT_EQ(b.m_NoOfBlocks, i_Blocks);
    EXPECT_EQ(b.m_FreeChars, i_Free);
    EXPECT_EQ(b.m_NoOfEntries, i_Entries);
    EXPECT_EQ(b.m_Data == nullptr, i_Blocks == 0);
    EXPECT_EQ(pool(b), i_Used + std::wstring(static_cast<std::size_t>(i_Free), L'\0'));
}

TEST(Buffer, FirstBlockIsMadeOnRequestOrByTheFirstAdd)
{
    for (bool allocate : {false, true})
    {
        SCOPED_TRACE(allocate);
        Buffer b(allocate);
        if (allocate)
            expectState(b, 1, 16, 0, L"");
        else
            expectState(b, 0, 0, 0, L"");
        EXPECT_EQ(b.add(String(L"abc")), 0);
        // The s suffix keeps the zero in the literal; a plain wchar_t pointer would end the
        // expected text before it.
        expectState(b, 1, 12, 1, L"abc\0"s);
        EXPECT_EQ(b.add(String(L"abc")), -1007);
        expectState(b, 1, 12, 1, L"abc\0"s);
        // An empty text is an entry of its own and costs one character, its closing zero: 12 free
        // become 11.
        EXPECT_EQ(b.add(String(L"")), 0);
        expectState(b, 1, 11, 2, L"abc\0\0"s);
    }
}

TEST(Buffer, GrowsByTheFewestWholeBlocks)
{
    Buffer b(true);
    std::wstring const sixteen = L"0123456789abcdef";
    // Sixteen characters and the zero need 17, one more than the free block holds, so a second is
    // added: 32 - 17 = 15 free.
    EXPECT_EQ(b.add(String(sixteen.c_str())), 0);
    expectState(b, 2, 15, 1, sixteen + L'\0');
    std::wstring const fifteen = L"ABCDEFGHIJKLMNO";
    // With its zero this takes 16 where 15 are free, so one block is added: 15 + 16 - 16 leaves 15
    // again.
    EXPECT_EQ(b.add(String(fifteen.c_str())), 0);
    expectState(b, 3, 15, 2, sixteen + L'\0' + fifteen + L'\0');
    EXPECT_EQ(b.add(String(L"z")), 0);
    expectState(b, 3, 13, 3, sixteen + L'\0' + fifteen + L'\0' + L"z\0"s);
}

// A pool of more characters than an int counts is refused before anything
// changes; the buffer goes on as before.
TEST(Buffer, IncreasePastTheIntRangeIsRefusedLeavingTheBufferUnchanged)
{
    struct Request
    {
        bool allocate;
        wchar_t const* entry; // added first; null for none
        int chars;
    };
    // The largest multiple of 16 an int holds is INT_MAX - 15, so a total above that rounds up to
    // a block count whose characters overflow.
    Request const requests[] = {
        {false, nullptr, INT_MAX},      // one block past the range
        {false, nullptr, INT_MAX - 14}, // the first count that rounds past it
        {true, nullptr, INT_MAX},       // the free block counts
        {true, L"abc", INT_MAX - 12},   // with used characters
    };
    for (Request const& r : requests)
    {
        SCOPED_TRACE(testing::Message() << r.allocate << ", " << r.chars);
        Buffer b(r.allocate);
        if (r.entry != nullptr)
        {
            ASSERT_EQ(b.add(String(r.entry)), 0);
        }
        int const blocks = b.m_NoOfBlocks;
        int const free = b.m_FreeChars;
        int const entries = b.m_NoOfEntries;
        std::wstring const before = pool(b);
        wchar_t const* const data = b.m_Data;
        EXPECT_THROW(b.increase(r.chars), std::length_error);
        EXPECT_EQ(b.m_Data, data);
        EXPECT_EQ(b.m_NoOfBlocks, blocks);
        EXPECT_EQ(b.m_FreeChars, free);
        EXPECT_EQ(b.m_NoOfEntries, entries);
        EXPECT_EQ(pool(b), before);
        ASSERT_EQ(b.add(String(L"z")), 0);
        int index = -1;
        EXPECT_EQ(b.find(String(L"z"), index), 0);
        // Indexes count from 0, so the new entry's index equals the number of entries before it.
        EXPECT_EQ(index, entries);
    }
}

TEST(Buffer, IncreaseAndDecreaseResizeThePool)
{
    Buffer b(false);
    EXPECT_EQ(b.increase(40), 0);
    expectState(b, 3, 48, 0, L"");
    EXPECT_EQ(b.decrease(49), -1000);
    expectState(b, 3, 48, 0, L"");
    // 48 - 15 leaves 33 free characters to keep, which still take three blocks; giving up 17
    // leaves 31, which fit in two.
    EXPECT_EQ(b.decrease(15), 0);
    expectState(b, 3, 48, 0, L"");
    EXPECT_EQ(b.decrease(17), 0);
    expectState(b, 2, 32, 0, L"");

    ASSERT_EQ(b.add(String(L"kept")), 0);
    // Asking for less room than there is makes the pool as small as it can be.
    EXPECT_EQ(b.increase(3), 0);
    expectState(b, 1, 11, 1, L"kept\0"s);
    // A negative request still keeps the block that holds the used characters.
    EXPECT_EQ(b.increase(-40), 0);
    expectState(b, 1, 11, 1, L"kept\0"s);
    EXPECT_EQ(b.decrease(11), 0);
    expectState(b, 1, 11, 1, L"kept\0"s);
}

TEST(Buffer, FindAndStringAt)
{
    Buffer b(false);
    int index = -5;
    // A failed search leaves the index as the caller set it.
    EXPECT_EQ(b.find(String(), index), -1006);
    EXPECT_EQ(index, -5);
    ASSERT_EQ(b.add(String(L"one")), 0);
    ASSERT_EQ(b.add(String(L"two")), 0);
    EXPECT_EQ(b.find(String(L"two"), index), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(b.find(String(L"Two"), index), -1006);
    EXPECT_EQ(index, 1);

    // A delivered entry is reported as -1000.
    String out(L"keep");
    EXPECT_EQ(b.stringAt(1, out), -1000);
    EXPECT_EQ(chars(out), L"two");
    EXPECT_EQ(b.stringAt(0, out), -1000);
    EXPECT_EQ(chars(out), L"one");
    out = String(L"keep");
    EXPECT_EQ(b.stringAt(2, out), -1002);
    EXPECT_EQ(b.stringAt(-1, out), -1002);
    EXPECT_EQ(chars(out), L"keep");
}

// An embedded zero would split an entry in two and break the entry count.
TEST(Buffer, StoresATextUpToItsFirstZero)
{
    Buffer b(false);
    EXPECT_EQ(b.add(String(L"ab\0cd", 5)), 0);
    expectState(b, 1, 13, 1, L"ab\0"s);
    EXPECT_EQ(b.add(String(L"ab")), -1007);
}

TEST(Buffer, CopiesAreIndependent)
{
    Buffer source(false);
    ASSERT_EQ(source.add(String(L"alpha")), 0);
    ASSERT_EQ(source.add(String(L"beta")), 0);

    Buffer copy(source);
    EXPECT_NE(copy.m_Data, source.m_Data);
    // The entries take 6 + 5 characters, leaving 5 free; "gamma" needs 6, so only the copy grows,
    // to 32 - 17 = 15 free.
    expectState(copy, 1, 5, 2, L"alpha\0beta\0"s);
    ASSERT_EQ(copy.add(String(L"gamma")), 0);
    expectState(copy, 2, 15, 3, L"alpha\0beta\0gamma\0"s);
    expectState(source, 1, 5, 2, L"alpha\0beta\0"s);

    Buffer assigned(true);
    ASSERT_EQ(assigned.add(String(L"old")), 0);
    assigned = copy;
    EXPECT_NE(assigned.m_Data, copy.m_Data);
    expectState(assigned, 2, 15, 3, L"alpha\0beta\0gamma\0"s);
    Buffer& self = assigned;
    // Self-assignment must keep the text, which releasing the old pool before copying would lose.
    assigned = self;
    expectState(assigned, 2, 15, 3, L"alpha\0beta\0gamma\0"s);
    assigned = Buffer(false);
    expectState(assigned, 0, 0, 0, L"");
    expectState(copy, 2, 15, 3, L"alpha\0beta\0gamma\0"s);
}

} // namespace
