/*
 * Checks the packed list of wide strings from the outside and the inside: the calls are public
 * operations, while the expected values are the raw pool and its counters. Most tests change a
 * list and then pass it to expectState, which compares the three counters, the pool to the
 * character and whether a pool exists. Fixed tables of steps give exact expectations for small
 * block sizes, and a seeded random run computes them from a vector of std::wstring instead. The
 * remaining tests cover lookup, copying, reserved room, requests too large for an int, adopted
 * pools and the printed dump.
 */
#include "ResultCodes.h"
#include "String.h"
#include "StringVector.h"
#include "TestStrings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace std::string_literals;

// The whole pool, free positions included.
std::wstring pool(StringVector const& v)
{
    // A list without blocks has a null m_Data; expectState checks that the two go together.
    if (v.m_Data == nullptr)
        return std::wstring();
    // The length is passed explicitly because the pool holds a zero after each entry; building
    // from the pointer alone would stop at the first one.
    return std::wstring(v.m_Data, static_cast<std::size_t>(v.m_NoOfBlocks * v.m_BlockSize));
}

// Uses EXPECT rather than ASSERT, so one wrong counter still lets the others and the pool be
// reported. Callers that loop set a SCOPED_TRACE first, since the failure lines here do not tell
// which step called.
void expectState(StringVector const& v, int i_Blocks, int i_Free, int i_Entries,
                 std::wstring const& i_Pool)
{
    EXPECT_EQ(v.m_NoOfBlocks, i_Blocks);
    EXPECT_EQ(v.m_FreeChars, i_Free);
    EXPECT_EQ(v.m_NoOfEntries, i_Entries);
    EXPECT_EQ(pool(v), i_Pool);
    // Null exactly when there are no blocks: an emptied list must give its pool up, and a list
    // with free characters but no entries must keep one.
    EXPECT_EQ(v.m_Data == nullptr, i_Blocks == 0);
}

enum class Op
{
    Add,
    Remove,
    Update,
    Increase,
    Decrease,
    Empty
};

// One operation and the list it must leave: result code, the three counters
// and the pool to the character.
struct Step
{
    Op op;
    // An index for Add, Remove and Update, a number of characters for Increase and Decrease, and
    // ignored for Empty.
    int arg;
    // Null where the operation takes no text. Add hands a null on as it is, which is how the table
    // reaches XN_ER_NULL.
    wchar_t const* text;
    int result;
    int blocks;
    int free;
    int entries;
    // A std::wstring, not a pointer, so that zeros inside the expected pool count. It must be
    // blocks times block size characters long, free ones included.
    std::wstring pool;
};

// The steps run on one list, so each row starts from what the row before left; inserting or
// removing a row changes the expectations of those after it.
struct Sequence
{
    // Becomes the suffix of the test's name, so it must be unique and made of letters and digits.
    char const* name;
    int blockSize;
    std::vector<Step> steps;
};

// Returns the list's own result code, so that refused operations are compared in the same way as
// successful ones.
int apply(StringVector& v, Step const& s)
{
    switch (s.op)
    {
    case Op::Add:
        return v.add(s.arg, s.text);
    case Op::Remove:
        return v.remove(s.arg);
    case Op::Update:
        return v.update(s.arg, String(s.text));
    case Op::Increase:
        return v.increase(s.arg);
    case Op::Decrease:
        return v.decrease(s.arg);
    case Op::Empty:
        return v.empty();
    }
    // Reached only if op holds a value outside the enumerators.
    return 1;
}

class StringVectorSequence : public testing::TestWithParam<Sequence>
{
};

// With blocks of 4, adding "abc" takes four characters with its zero and fills one block; adding
// "d" needs two more, so a second block comes and leaves two free. Steps that are refused repeat
// the state of the row before, which shows that a failure changes nothing.
TEST_P(StringVectorSequence, CountersAndPoolAfterEveryStep)
{
    Sequence const& seq = GetParam();
    StringVector v(seq.blockSize);
    // A new list has no pool until something needs one, whatever its block size.
    expectState(v, 0, 0, 0, L"");
    for (std::size_t i = 0; i < seq.steps.size(); ++i)
    {
        SCOPED_TRACE("step " + std::to_string(i));
        Step const& s = seq.steps[i];
        // The operation has to run before the state is compared; the trace above names the step
        // for both checks.
        EXPECT_EQ(apply(v, s), s.result);
        expectState(v, s.blocks, s.free, s.entries, s.pool);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    BlockSizes, StringVectorSequence,
    testing::Values(
        Sequence{"BlockSize4", 4, {
            {Op::Add, 0, L"abc", 0, 1, 0, 1, L"abc\0"s},
            {Op::Add, 1, L"d", 0, 2, 2, 2, L"abc\0d\0\0\0"s},
            {Op::Remove, 0, nullptr, 0, 1, 2, 1, L"d\0\0\0"s},
            {Op::Add, 0, L"", 0, 1, 1, 2, L"\0d\0\0"s},
            {Op::Add, 3, L"x", XN_ER_RANGE, 1, 1, 2, L"\0d\0\0"s},
            {Op::Add, -1, L"x", XN_ER_RANGE, 1, 1, 2, L"\0d\0\0"s},
            {Op::Add, 0, nullptr, XN_ER_NULL, 1, 1, 2, L"\0d\0\0"s},
            {Op::Add, 7, nullptr, XN_ER_NULL, 1, 1, 2, L"\0d\0\0"s},
            {Op::Update, 1, L"efgh", 0, 2, 2, 2, L"\0efgh\0\0\0"s},
            {Op::Update, 2, L"x", XN_ER_RANGE, 2, 2, 2, L"\0efgh\0\0\0"s},
            {Op::Remove, 2, nullptr, XN_ER_RANGE, 2, 2, 2, L"\0efgh\0\0\0"s},
            {Op::Remove, -1, nullptr, XN_ER_RANGE, 2, 2, 2, L"\0efgh\0\0\0"s},
            {Op::Remove, 1, nullptr, 0, 1, 3, 1, L"\0\0\0\0"s},
            {Op::Remove, 0, nullptr, 0, 0, 0, 0, L""},
            {Op::Add, 0, L"ab", 0, 1, 1, 1, L"ab\0\0"s},
            {Op::Increase, 1, nullptr, 0, 1, 1, 1, L"ab\0\0"s},
            {Op::Increase, 6, nullptr, 0, 3, 9, 1, L"ab\0"s + std::wstring(9, L'\0')},
            {Op::Decrease, 10, nullptr, XN_ER_NOROOM, 3, 9, 1, L"ab\0"s + std::wstring(9, L'\0')},
            {Op::Decrease, 3, nullptr, 0, 3, 9, 1, L"ab\0"s + std::wstring(9, L'\0')},
            {Op::Decrease, 9, nullptr, 0, 1, 1, 1, L"ab\0\0"s},
            {Op::Add, 1, L"cd", 0, 2, 2, 2, L"ab\0cd\0\0\0"s},
            {Op::Update, 0, L"x", 0, 2, 3, 2, L"x\0cd\0\0\0\0"s},
            {Op::Empty, 0, nullptr, 0, 0, 0, 0, L""},
        }},
        Sequence{"BlockSize1", 1, {
            {Op::Add, 0, L"", 0, 1, 0, 1, L"\0"s},
            {Op::Add, 1, L"ab", 0, 4, 0, 2, L"\0ab\0"s},
            {Op::Add, 0, L"c", 0, 6, 0, 3, L"c\0\0ab\0"s},
            {Op::Update, 2, L"xyz", 0, 7, 0, 3, L"c\0\0xyz\0"s},
            {Op::Update, 0, L"d", 0, 7, 0, 3, L"d\0\0xyz\0"s},
            {Op::Update, 1, L"", 0, 7, 0, 3, L"d\0\0xyz\0"s},
            {Op::Remove, 1, nullptr, 0, 6, 0, 2, L"d\0xyz\0"s},
            {Op::Remove, 0, nullptr, 0, 4, 0, 1, L"xyz\0"s},
            {Op::Remove, 0, nullptr, 0, 0, 0, 0, L""},
            {Op::Remove, 0, nullptr, XN_ER_RANGE, 0, 0, 0, L""},
            {Op::Increase, 3, nullptr, 0, 3, 3, 0, L"\0\0\0"s},
            {Op::Decrease, 2, nullptr, 0, 1, 1, 0, L"\0"s},
            {Op::Add, 0, L"q", 0, 2, 0, 1, L"q\0"s},
        }}),
    [](testing::TestParamInfo<Sequence> const& i_Info) { return std::string(i_Info.param.name); });
// clang-format on

TEST(StringVector, FindReportsTheLowestEqualEntry)
{
    StringVector v(1);
    ASSERT_EQ(v.add(0, L"a"), 0);
    ASSERT_EQ(v.add(1, L""), 0);
    ASSERT_EQ(v.add(2, L"b"), 0);
    ASSERT_EQ(v.add(3, L"a"), 0);
    ASSERT_EQ(v.add(4, L""), 0);
    // A value that find cannot give as an index, so a result left unwritten shows up.
    int index = -5;
    EXPECT_EQ(v.find(String(L"a"), index), 0);
    EXPECT_EQ(index, 0);
    // A default String equals the empty entry; the one at 1 is expected, not its twin at 4.
    EXPECT_EQ(v.find(String(), index), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(v.find(String(L"b"), index), 0);
    EXPECT_EQ(index, 2);

    // Set back because the last hit left 2 here; the failed searches below must leave the index
    // untouched.
    index = -5;
    EXPECT_EQ(v.find(String(L"A"), index), XN_ER_NOENT);
    EXPECT_EQ(v.find(String(L"ab"), index), XN_ER_NOENT);
    EXPECT_EQ(index, -5);
    StringVector const none(4);
    EXPECT_EQ(none.find(String(), index), XN_ER_NOENT);
    EXPECT_EQ(index, -5);
}

TEST(StringVector, AtReadsEntriesAndRejectsBadIndexes)
{
    StringVector v(4);
    ASSERT_EQ(v.add(0, L"two"), 0);
    // Inserting at 0 again pushes "two" to index 1, while the next add, at the index equal to the
    // count, appends.
    ASSERT_EQ(v.add(0, L"one"), 0);
    ASSERT_EQ(v.add(2, L""), 0);
    String out(L"keep");
    EXPECT_EQ(v.at(0, out), 0);
    EXPECT_EQ(chars(out), L"one");
    EXPECT_EQ(v.at(1, out), 0);
    EXPECT_EQ(chars(out), L"two");
    EXPECT_EQ(v.at(2, out), 0);
    EXPECT_EQ(chars(out), L"");

    // The read of the empty entry cleared the string, so it is filled again to show that a refused
    // read leaves it alone.
    out = String(L"keep");
    EXPECT_EQ(v.at(3, out), XN_ER_RANGE);
    EXPECT_EQ(v.at(-1, out), XN_ER_RANGE);
    EXPECT_EQ(chars(out), L"keep");
}

// Inserting characters that live in the list's own pool must copy them
// before the tail moves over them.
TEST(StringVector, AddsTextTakenFromItsOwnPool)
{
    // One block of 16 has room for both adds below, so the pool is not outgrown and the entries
    // are shifted within it.
    StringVector v(16);
    ASSERT_EQ(v.add(0, L"abc"), 0);
    ASSERT_EQ(v.add(1, L"de"), 0);
    // Offset 4 is the "d" of "de", behind "abc" and its zero. Inserting at 0 moves that very text
    // three places on, so reading it after the move would pick up other characters.
    ASSERT_EQ(v.add(0, v.m_Data + 4), 0);
    expectState(v, 1, 6, 3, L"de\0abc\0de\0"s + std::wstring(6, L'\0'));
    ASSERT_EQ(v.add(3, v.m_Data), 0);
    expectState(v, 1, 3, 4, L"de\0abc\0de\0de\0"s + std::wstring(3, L'\0'));
}

TEST(StringVector, CopiesAreIndependent)
{
    StringVector source(4);
    ASSERT_EQ(source.add(0, L"alpha"), 0);
    ASSERT_EQ(source.add(1, L""), 0);
    ASSERT_EQ(source.add(2, L"beta"), 0);
    std::wstring const sourcePool = pool(source);

    StringVector copy(source);
    EXPECT_NE(copy.m_Data, source.m_Data);
    expectState(copy, source.m_NoOfBlocks, source.m_FreeChars, 3, sourcePool);
    EXPECT_EQ(copy.m_BlockSize, 4);

    // The longer text makes the copy grow to 12 + 1 + 5 = 18 characters, five blocks of 4 with two
    // free, while the source shrinks below. If they shared a pool, one of the reads that follow
    // would fail.
    ASSERT_EQ(copy.update(0, String(L"gamma-delta")), 0);
    ASSERT_EQ(source.remove(2), 0);
    String out;
    EXPECT_EQ(copy.at(2, out), 0);
    EXPECT_EQ(chars(out), L"beta");
    EXPECT_EQ(source.at(0, out), 0);
    EXPECT_EQ(chars(out), L"alpha");

    // Starts with another block size and an entry of its own, so the assignment has to replace
    // both.
    StringVector assigned(1);
    ASSERT_EQ(assigned.add(0, L"old"), 0);
    assigned = copy;
    EXPECT_NE(assigned.m_Data, copy.m_Data);
    expectState(assigned, copy.m_NoOfBlocks, copy.m_FreeChars, 3, pool(copy));
    EXPECT_EQ(assigned.m_BlockSize, 4);
    ASSERT_EQ(copy.empty(), 0);
    EXPECT_EQ(assigned.at(0, out), 0);
    EXPECT_EQ(chars(out), L"gamma-delta");

    StringVector& self = assigned;
    wchar_t const* const data = assigned.m_Data;
    assigned = self;
    // Assigning a list to itself must keep the pool; releasing it before copying would lose the
    // characters.
    EXPECT_EQ(assigned.m_Data, data);
    expectState(assigned, 5, 2, 3, L"gamma-delta\0\0beta\0\0\0"s);

    // Assigning an empty list drops the pool but still takes over the block size.
    assigned = StringVector(8);
    expectState(assigned, 0, 0, 0, L"");
    EXPECT_EQ(assigned.m_BlockSize, 8);
}

// The list against a plain model through a long run of changes and reads in
// every order: the pool must always be exactly the entries, their zeros and
// the fewest whole blocks of zero free characters, whatever spare room or
// remembered read position the list keeps inside. Pools grow past a few
// thousand characters, entries are read forwards, backwards and at random.
TEST(StringVector, MatchesAPlainModelThroughChangesAndReads)
{
    for (int blockSize : {1, 3, 16})
    {
        SCOPED_TRACE("block size " + std::to_string(blockSize));
        StringVector v(blockSize);
        std::vector<std::wstring> model;
        // A fixed seed makes the run the same each time, so a step number from a failure can be
        // reached again.
        unsigned seed = 12345;
        // A linear congruential generator on unsigned arithmetic, which wraps without overflow.
        // The shift drops the low bits, whose periods are short. i_Range must not be zero, hence
        // the checks for an empty model before the calls that pick an index.
        auto next = [&seed](unsigned i_Range)
        {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % i_Range;
        };
        // About one text in five is forced to be empty, the others have 0 to 39 letters. The
        // alphabet starts at the step number, so neighbouring texts differ: step 3 with length 3
        // gives "def".
        auto text = [&next](int i_Step)
        {
            std::wstring t(next(5) == 0 ? 0 : next(40), L'a');
            for (std::size_t k = 0; k < t.size(); ++k)
                t[k] = static_cast<wchar_t>(L'a' + (i_Step + k) % 26);
            return t;
        };
        for (int step = 0; step < 3000; ++step)
        {
            SCOPED_TRACE("step " + std::to_string(step));
            int const n = static_cast<int>(model.size());
            // 0 to 3 add, 4 and 5 update, 6 reserves, 7 to 9 read and 10 to 13 remove. Removal can
            // be drawn only from 150 entries on, where it is as likely as adding, so the list
            // grows first and then stays near that size. An update drawn on an empty list falls
            // through to reading.
            unsigned const what = next(n < 150 ? 10 : 14);
            if (what < 4)
            {
                // Position n is valid and appends; a draw of 0 forces it, as random positions
                // would seldom hit the end of a long list.
                int const position = what == 0 ? n : static_cast<int>(next(n + 1));
                std::wstring const t = text(step);
                ASSERT_EQ(v.add(position, t.c_str()), 0);
                model.insert(model.begin() + position, t);
            }
            else if (what < 6 && n > 0)
            {
                int const index = static_cast<int>(next(n));
                std::wstring const t = text(step);
                ASSERT_EQ(v.update(index, String(t.c_str())), 0);
                model[index] = t;
            }
            else if (what == 6)
            {
                // The model has no counterpart: reserving must not show in the counters or the
                // pool, which the check below confirms.
                v.reserve(static_cast<int>(next(300)));
            }
            else if (what >= 10 && n > 0)
            {
                int const index = static_cast<int>(next(n));
                ASSERT_EQ(v.remove(index), 0);
                model.erase(model.begin() + index);
            }
            else
            {
                // Reads in order, backwards and at random; each may move the
                // position the list remembers.
                String out;
                int const m = static_cast<int>(model.size());
                // Strides of one to three forwards and one to seven backwards mix neighbouring
                // reads with jumps.
                for (int i = 0; i < m; i += 1 + static_cast<int>(next(3)))
                {
                    ASSERT_EQ(v.at(i, out), 0);
                    ASSERT_EQ(chars(out), model[i]) << "forward " << i;
                }
                for (int i = m - 1; i >= 0; i -= 1 + static_cast<int>(next(7)))
                {
                    ASSERT_EQ(v.at(i, out), 0);
                    ASSERT_EQ(chars(out), model[i]) << "backward " << i;
                }
                for (int k = 0; k < 5 && m > 0; ++k)
                {
                    int const i = static_cast<int>(next(m));
                    ASSERT_EQ(v.at(i, out), 0);
                    ASSERT_EQ(chars(out), model[i]) << "random " << i;
                }
            }
            std::wstring used;
            for (std::wstring const& entry : model)
                used += entry + L'\0';
            int const usedChars = static_cast<int>(used.size());
            // Division rounded up: 17 characters in blocks of 16 give (17 + 15) / 16 = 2 blocks
            // and 15 free. An empty model gives 0 blocks, matching a list without a pool.
            int const blocks = (usedChars + blockSize - 1) / blockSize;
            expectState(v, blocks, blocks * blockSize - usedChars, static_cast<int>(model.size()),
                        used + std::wstring(blocks * blockSize - usedChars, L'\0'));
            // The checks in expectState do not end the test, so it stops here at the first bad
            // step instead of reporting thousands that follow from it.
            if (testing::Test::HasFailure())
                return;
        }
    }
}

// Room made in advance takes every add of up to that many characters without
// a new pool; the pool and counters show nothing of it.
TEST(StringVector, ReservedRoomTakesAddsWithoutANewPool)
{
    StringVector v(4);
    ASSERT_EQ(v.add(0, L"ab"), 0);
    v.reserve(9);
    expectState(v, 1, 1, 1, L"ab\0\0"s);
    // This local hides the pool() helper for the rest of the test.
    wchar_t const* const pool = v.m_Data;
    // "cdef" and "ghi" take 5 and 4 characters with their zeros, exactly the 9 reserved.
    ASSERT_EQ(v.add(1, L"cdef"), 0);
    ASSERT_EQ(v.add(0, L"ghi"), 0);
    EXPECT_EQ(v.m_Data, pool);
    expectState(v, 3, 0, 3, L"ghi\0ab\0cdef\0"s);
    ASSERT_EQ(v.remove(1), 0);
    expectState(v, 3, 3, 2, L"ghi\0cdef\0\0\0\0"s);
    // Three characters are free already, so asking for six adds one block of 4 and leaves seven.
    ASSERT_EQ(v.increase(6), 0);
    expectState(v, 4, 7, 2, L"ghi\0cdef\0"s + std::wstring(7, L'\0'));

    // Reserving on an empty list must still look like no pool at all, m_Data null included.
    StringVector none(2);
    none.reserve(5);
    expectState(none, 0, 0, 0, L"");
    ASSERT_EQ(none.add(0, L"xyz"), 0);
    expectState(none, 2, 0, 1, L"xyz\0"s);
}

// A request for a pool of more characters than an int counts is refused as
// reserve refuses it, and the list stays as it was, usable as before.
TEST(StringVector, IncreasePastTheIntRangeIsRefusedLeavingTheListUnchanged)
{
    struct Request
    {
        int blockSize;
        wchar_t const* entry; // added first; null for none
        int chars;
    };
    Request const requests[] = {
        {1, L"a", INT_MAX},          // blocks plus one past the range
        {1, L"abc", INT_MAX - 2},    // used and free characters together
        {7, nullptr, INT_MAX},       // rounded up to whole blocks
        {16, nullptr, INT_MAX - 14}, // the first count that rounds past it
        {1 << 30, nullptr, INT_MAX}, // two blocks of 2^30
        {3, L"xy", INT_MAX - 1},     // blocks times block size
    };
    for (Request const& r : requests)
    {
        SCOPED_TRACE(testing::Message() << r.blockSize << ", " << r.chars);
        StringVector v(r.blockSize);
        if (r.entry != nullptr)
        {
            ASSERT_EQ(v.add(0, r.entry), 0);
        }
        int const blocks = v.m_NoOfBlocks;
        int const free = v.m_FreeChars;
        std::wstring const before = pool(v);
        wchar_t const* const data = v.m_Data;
        // With blocks of 16, INT_MAX - 14 is one more than the last multiple of 16 that fits, so
        // rounding up reaches 2^31. The refusal must come before anything is changed, as the
        // pointer and state checks below require.
        EXPECT_THROW(v.increase(r.chars), std::length_error);
        EXPECT_EQ(v.m_Data, data);
        expectState(v, blocks, free, r.entry != nullptr ? 1 : 0, before);
        // With blocks of 2^30 even a single letter would need a pool of that many wide characters,
        // so the follow-up add is left out there.
        if (r.blockSize <= 16)
        {
            ASSERT_EQ(v.add(v.m_NoOfEntries, L"z"), 0);
            String last;
            ASSERT_EQ(v.at(v.m_NoOfEntries - 1, last), 0);
            EXPECT_EQ(last, String(L"z"));
        }
    }
}

// A pool written elsewhere and handed over whole leaves the list as adding
// its entries one by one would, whatever it held before.
TEST(StringVector, AdoptedPoolCountsAsItsEntriesAddedOneByOne)
{
    std::vector<std::wstring> const entries = {L"ab", L"", L"cdefg", L"h"};
    std::wstring text;
    for (std::wstring const& entry : entries)
        text += entry + L'\0';
    int const chars = static_cast<int>(text.size());
    for (int blockSize : {1, 3, 8, 40})
    {
        SCOPED_TRACE(blockSize);
        StringVector added(blockSize);
        for (std::wstring const& entry : entries)
            ASSERT_EQ(added.add(added.m_NoOfEntries, entry.c_str()), 0);
        // Adopting has to work both on a list without a pool and on one whose old pool must give
        // way.
        for (bool filledBefore : {false, true})
        {
            StringVector adopted(blockSize);
            if (filledBefore)
            {
                ASSERT_EQ(adopted.add(0, L"old entry"), 0);
            }
            // The 12 characters rounded up to whole blocks, plus 5 spare: blocks of 8 give 16 + 5
            // = 21. The spare covers the three characters of "ij" even with block size 1, where
            // rounding leaves no room.
            int const capacity = (chars + blockSize - 1) / blockSize * blockSize + 5;
            StringVector::Pool written = StringVector::allocatePool(capacity);
            // The free characters become part of the visible pool, so they must be zero before it
            // is handed over.
            std::fill(written.get(), written.get() + capacity, L'\0');
            std::copy(text.begin(), text.end(), written.get());
            // Ownership moves to the list. The character count includes the zeros of the entries,
            // and 4 is the number of entries.
            adopted.adoptPool(std::move(written), chars, 4);
            expectState(adopted, added.m_NoOfBlocks, added.m_FreeChars, 4, pool(added));
            // The spare characters behind the pool take the next add in place.
            wchar_t const* const before = adopted.m_Data;
            ASSERT_EQ(adopted.add(4, L"ij"), 0);
            ASSERT_EQ(added.add(4, L"ij"), 0);
            EXPECT_EQ(adopted.m_Data, before);
            expectState(adopted, added.m_NoOfBlocks, added.m_FreeChars, 5, pool(added));
            // Brings the reference list back to four entries for the second pass of the inner
            // loop.
            ASSERT_EQ(added.remove(4), 0);
        }
    }
}

// EXPECT_DEATH runs the constructor in a child process and matches the pattern against what that
// writes to stderr, so the text of the check is part of the test.
TEST(StringVectorDeathTest, RejectsANonPositiveBlockSize)
{
    EXPECT_DEATH(StringVector(0), "m_BlockSize > 0");
    EXPECT_DEATH(StringVector(-3), "m_BlockSize > 0");
}

// Both stdout and std::cout are flushed before capturing, to keep earlier output out, and again
// after the dump, to get buffered text in before the capture is read.
std::string captureDump(StringVector const& v)
{
    std::fflush(stdout);
    std::cout.flush();
    testing::internal::CaptureStdout();
    v.dump();
    std::fflush(stdout);
    std::cout.flush();
    return testing::internal::GetCapturedStdout();
}

// Eight positions per line; glibc's %lc writes a zero character as a zero byte.
TEST(StringVector, DumpPrintsCountersAndEveryPosition)
{
    StringVector v(5);
    ASSERT_EQ(v.add(0, L"abcdefgh"), 0);
    // Eight letters and their zero take 9 of the 10 characters in two blocks of 5, so the second
    // line shows the ending zero and the free one. The s suffix keeps the zero bytes; a plain
    // literal would end at the first.
    EXPECT_EQ(captureDump(v), "m_NoOfBlocks: 2\nm_FreeChars: 1\nm_NoOfEntries: 1\n"
                              "61(a)  62(b)  63(c)  64(d)  65(e)  66(f)  67(g)  68(h)  \n"
                              "00(\0)  00(\0)  \n"s);

    StringVector const none(5);
    // Without a pool the counters are followed by just an empty line.
    EXPECT_EQ(captureDump(none), "m_NoOfBlocks: 0\nm_FreeChars: 0\nm_NoOfEntries: 0\n\n");
}

} // namespace
