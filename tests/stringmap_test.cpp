/*
 * Tests StringMap, a table of rows kept in three StringVector columns for keys, values and extras.
 * The fixture's three rows serve the basic operations, and stateOf takes snapshots of the columns'
 * counters and characters, so that a refused or failed change can be shown to have left no trace.
 * The replaced operator new makes a chosen allocation fail. For larger tables, the columns' own
 * find and at give the expected answers for reads by key and by row after changes made through the
 * table or directly in a column, and the layout test builds the expected characters itself.
 */
#include "Attributes.h"
#include "ResultCodes.h"
#include "String.h"
#include "StringMap.h"
#include "TableRows.h"
#include "TestStrings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{

// Allocations of the whole program (the library's large pools included) go
// through this replacement, which can be told to fail the n-th one from now.
int g_AllocationsUntilFailure = 0;

} // namespace

// The aligned forms, which are not replaced, serve as the allocator beneath.
constexpr std::align_val_t BENEATH{alignof(std::max_align_t)};

void* operator new(std::size_t i_Size)
{
    // Zero switches the countdown off. Set to 2, it drops to 1 at the first allocation, which
    // passes, and to 0 at the second, which throws; later allocations succeed again, those made
    // while handling the exception included.
    if (g_AllocationsUntilFailure > 0 && --g_AllocationsUntilFailure == 0)
        throw std::bad_alloc();
    return ::operator new(i_Size, BENEATH);
}

// Memory obtained from the aligned form has to go back through the aligned form, so the plain
// deletes must be replaced together with new.
void operator delete(void* i_Pointer) noexcept
{
    ::operator delete(i_Pointer, BENEATH);
}

// The compiler may choose this form where it knows the size, so it must lead to the same aligned
// delete.
void operator delete(void* i_Pointer, std::size_t) noexcept
{
    ::operator delete(i_Pointer, BENEATH);
}

namespace
{

// Everything a column shows: counters and the pool to the character.
struct ColumnState
{
    int blocks;
    // Free characters lie inside the blocks and are therefore part of the pool text below.
    int free;
    int entries;
    std::wstring pool;

    bool operator==(ColumnState const& o) const
    {
        return blocks == o.blocks && free == o.free && entries == o.entries && pool == o.pool;
    }
};

ColumnState stateOf(StringVector const& v)
{
    std::wstring pool;
    // A column without data gives an empty text. The length is passed explicitly because the pool
    // has a zero after each entry, where a plain C string copy would stop.
    if (v.m_Data != nullptr)
        pool.assign(v.m_Data, static_cast<std::size_t>(v.m_NoOfBlocks * v.m_BlockSize));
    return {v.m_NoOfBlocks, v.m_FreeChars, v.m_NoOfEntries, pool};
}

struct TableState
{
    ColumnState keys, values, extras;
    bool operator==(TableState const& o) const
    {
        return keys == o.keys && values == o.values && extras == o.extras;
    }
};

TableState stateOf(StringMap const& m)
{
    return {stateOf(m.m_Keys), stateOf(m.m_Values), stateOf(m.m_Extras)};
}

class StringMapTest : public testing::Test
{
protected:
    // The tests count on these rows at 0, 1 and 2. The keys id and Id differ in case alone, and
    // the last row has an empty value.
    void SetUp() override
    {
        ASSERT_EQ(m_Map.addEntry(String(L"id"), String(L"7"), String(L"0")), 0);
        ASSERT_EQ(m_Map.addEntry(String(L"name"), String(L"n\u00e4me"), String(L"1")), 0);
        ASSERT_EQ(m_Map.addEntry(String(L"Id"), String(L""), String(L"2")), 0);
    }

    // With one character per block, the block count equals the characters used and nothing is left
    // free.
    StringMap m_Map{1};
};

TEST_F(StringMapTest, AddsRowsInOrderWithCaseSensitiveKeys)
{
    std::vector<Row> const expected = {
        {L"id", L"7", L"0"}, {L"name", L"n\u00e4me", L"1"}, {L"Id", L"", L"2"}};
    EXPECT_EQ(rowsOf(m_Map), expected);
    EXPECT_EQ(m_Map.m_BlockSize, 1);
    // Block size 1: every column's pool is exactly its characters.
    EXPECT_EQ(stateOf(m_Map.m_Keys), (ColumnState{11, 0, 3, std::wstring(L"id\0name\0Id\0", 11)}));
    // The zeros count too: 2 characters for the first value, 5 for the second and 1 for the empty
    // one make 8. The explicit length keeps the literal from ending at its first zero.
    EXPECT_EQ(stateOf(m_Map.m_Values),
              (ColumnState{8, 0, 3, std::wstring(L"7\0n\u00e4me\0\0", 8)}));
}

TEST_F(StringMapTest, RefusesAPresentKeyAndChangesNothing)
{
    TableState const before = stateOf(m_Map);
    EXPECT_EQ(m_Map.addEntry(String(L"name"), String(L"x"), String(L"9")), -1007);
    // Comparing whole snapshots would also reveal a row added halfway, such as a key without its
    // value.
    EXPECT_EQ(stateOf(m_Map), before);
}

TEST_F(StringMapTest, ReadsByIndexAndByKey)
{
    // The outputs start with marker letters, so the form without a third output can be seen to
    // leave extra at e.
    String key(L"k"), value(L"v"), extra(L"e");
    EXPECT_EQ(m_Map.getEntry(1, key, value), 0);
    EXPECT_EQ(chars(key), L"name");
    EXPECT_EQ(chars(value), L"n\u00e4me");
    EXPECT_EQ(chars(extra), L"e");
    EXPECT_EQ(m_Map.getEntry(String(L"Id"), value, extra), 0);
    EXPECT_EQ(chars(value), L"");
    EXPECT_EQ(chars(extra), L"2");
    EXPECT_EQ(m_Map.getEntry(String(L"id"), value), 0);
    EXPECT_EQ(chars(value), L"7");
}

TEST_F(StringMapTest, FailedReadsLeaveTheOutputsAlone)
{
    // These are the positions just outside rows 0 to 2.
    for (int index : {-1, 3})
    {
        String key(L"k"), value(L"v"), extra(L"e");
        EXPECT_EQ(m_Map.getEntry(index, key, value, extra), -1002);
        EXPECT_EQ(m_Map.getEntry(index, key, value), -1002);
        EXPECT_EQ(chars(key) + chars(value) + chars(extra), L"kve");
    }
    String value(L"v"), extra(L"e");
    // ID matches neither id nor Id. An absent key has its own code, distinct from the one for a
    // position out of range.
    EXPECT_EQ(m_Map.getEntry(String(L"ID"), value, extra), -1006);
    EXPECT_EQ(m_Map.getEntry(String(L""), value), -1006);
    EXPECT_EQ(chars(value) + chars(extra), L"ve");
}

TEST_F(StringMapTest, UpdatesInPlaceAndRemovesByIndexOrKey)
{
    // The new value is longer than the old one, so the characters of the later rows have to move
    // while the rows keep their order.
    EXPECT_EQ(m_Map.updateEntry(String(L"id"), String(L"seventy"), String(L"5")), 0);
    EXPECT_EQ(m_Map.updateEntry(String(L"absent"), String(L"x"), String(L"x")), -1006);
    std::vector<Row> expected = {
        {L"id", L"seventy", L"5"}, {L"name", L"n\u00e4me", L"1"}, {L"Id", L"", L"2"}};
    EXPECT_EQ(rowsOf(m_Map), expected);

    EXPECT_EQ(m_Map.removeEntry(String(L"name")), 0);
    EXPECT_EQ(m_Map.removeEntry(String(L"name")), -1006);
    // Two rows are left after the removal above, so position 2 is now just past the end.
    EXPECT_EQ(m_Map.removeEntry(2), -1002);
    EXPECT_EQ(m_Map.removeEntry(-1), -1002);
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(rowsOf(m_Map), expected);

    // The second row moves up to position 0 once the first is gone, so the same call twice empties
    // the table. The columns then count no blocks, and a row can still be added.
    EXPECT_EQ(m_Map.removeEntry(0), 0);
    EXPECT_EQ(m_Map.removeEntry(0), 0);
    EXPECT_EQ(stateOf(m_Map), (TableState{{0, 0, 0, L""}, {0, 0, 0, L""}, {0, 0, 0, L""}}));
    EXPECT_EQ(m_Map.addEntry(String(L"id"), String(L"1"), String(L"0")), 0);
    EXPECT_EQ(rowsOf(m_Map), (std::vector<Row>{{L"id", L"1", L"0"}}));
}

TEST_F(StringMapTest, CopiesAreIndependent)
{
    StringMap copy(m_Map);
    EXPECT_EQ(stateOf(copy), stateOf(m_Map));
    EXPECT_EQ(copy.m_BlockSize, 1);
    // From three rows each, the copy grows to four and the original shrinks to two. The row with
    // key id, removed from the original, must still be readable in the copy.
    ASSERT_EQ(copy.addEntry(String(L"extra"), String(L"x"), String(L"3")), 0);
    ASSERT_EQ(m_Map.removeEntry(0), 0);
    EXPECT_EQ(copy.m_Keys.m_NoOfEntries, 4);
    EXPECT_EQ(m_Map.m_Keys.m_NoOfEntries, 2);
    String value;
    EXPECT_EQ(copy.getEntry(String(L"id"), value), 0);
    EXPECT_EQ(chars(value), L"7");
}

// With the public interface no column operation of a row change can return an
// error (texts are never null, positions are always in range), so the failure
// that remains is running out of memory. Whichever allocation fails, the
// exception reaches the caller and the table is exactly as it was.
TEST_F(StringMapTest, AFailingAllocationLeavesTheTableAsItWas)
{
    // Pools of this size are beyond what the block cache keeps, so each one is
    // an allocation the replacement above sees.
    std::wstring const pad(80, L'x');
    ASSERT_EQ(
        m_Map.addEntry(String((L"long" + pad).c_str()), String(pad.c_str()), String(pad.c_str())),
        0);
    String const key(L"lang"), value(L"de-CH"), extra(L"3"), longer(L"a longer value");
    struct Operation
    {
        char const* name;
        int columnsChanged; // each changed column replaces its pool: one allocation
        std::function<int()> run;
    };
    // Adding and removing change three columns, while an update leaves the keys as they are and
    // changes two. The key lang is new to the table, and the other operations name rows that
    // exist.
    std::vector<Operation> const operations = {
        {"addEntry", 3, [&] { return m_Map.addEntry(key, value, extra); }},
        {"updateEntry", 2, [&] { return m_Map.updateEntry(String(L"name"), longer, longer); }},
        {"removeEntry by index", 3, [&] { return m_Map.removeEntry(1); }},
        {"removeEntry by key", 3, [&] { return m_Map.removeEntry(String(L"Id")); }},
    };
    for (auto const& operation : operations)
    {
        SCOPED_TRACE(operation.name);
        StringMap const original(m_Map);
        int failures = 0;
        // The failing allocation moves one further each round until the operation gets through. An
        // operation with three allocations fails for n = 1, 2 and 3 and succeeds at 4, which gives
        // three failures.
        for (int n = 1;; ++n)
        {
            // Taken before the countdown is set, because the snapshot allocates memory itself.
            TableState const before = stateOf(m_Map);
            g_AllocationsUntilFailure = n;
            bool threw = false;
            int result = 1;
            try
            {
                result = operation.run();
            }
            catch (std::bad_alloc const&)
            {
                threw = true;
            }
            // After a success the countdown has not run out: with three allocations and n = 4 it
            // stands at 1, and the next allocation of the test itself would throw.
            g_AllocationsUntilFailure = 0;
            if (!threw)
            {
                EXPECT_EQ(result, 0);
                break;
            }
            ++failures;
            EXPECT_EQ(stateOf(m_Map), before) << "allocation " << n;
        }
        // A lower bound, since an operation may allocate more than the new pools, for instance for
        // the texts it builds.
        EXPECT_GE(failures, operation.columnsChanged);
        // The successful run must have changed the table, or the failures before it would prove
        // little. The original is then put back for the next operation.
        EXPECT_FALSE(stateOf(m_Map) == stateOf(original));
        m_Map = original;
    }
}

String keyOf(int i_Number)
{
    return String((L"k" + std::to_wstring(i_Number)).c_str());
}

// getEntry of row i_Row, both forms, against what at() of each column reads
// (also where the columns no longer hold as many entries).
void expectRowAsTheColumnsRead(StringMap const& i_Map, int i_Row)
{
    // Both sides start from the same markers, so an output that a failed read leaves alone
    // compares equal.
    String key(L"k"), value(L"v"), extra(L"e");
    String expectedKey(L"k"), expectedValue(L"v"), expectedExtra(L"e");
    // The columns are read in the order key, value, extra, and the first error ends the reading.
    // If the value is missing, the key has already been read and the extra keeps its marker.
    int expected = i_Map.m_Keys.at(i_Row, expectedKey);
    if (expected == 0)
        expected = i_Map.m_Values.at(i_Row, expectedValue);
    // The result of the first two columns is kept apart, because the form without a third output
    // must not report an error from the extras. Where the extras alone are one entry short, that
    // form still gives 0 for the last row.
    String const valueOfTwo = expectedValue;
    int const expectedOfTwo = expected;
    if (expected == 0)
        expected = i_Map.m_Extras.at(i_Row, expectedExtra);
    ASSERT_EQ(i_Map.getEntry(i_Row, key, value, extra), expected) << "row " << i_Row;
    // The separator keeps texts from matching when characters have moved from one output to the
    // next, as ab and c would against a and bc.
    ASSERT_EQ(chars(key) + L"|" + chars(value) + L"|" + chars(extra),
              chars(expectedKey) + L"|" + chars(expectedValue) + L"|" + chars(expectedExtra))
        << "row " << i_Row;
    String key2(L"k"), value2(L"v");
    ASSERT_EQ(i_Map.getEntry(i_Row, key2, value2), expectedOfTwo) << "row " << i_Row;
    ASSERT_EQ(chars(key2) + L"|" + chars(value2), chars(expectedKey) + L"|" + chars(valueOfTwo))
        << "row " << i_Row;
}

// What every lookup by key must give: the row that comparing every key of
// m_Keys finds, read from the value and third column.
void expectLookupsAgreeWithTheKeyColumn(StringMap const& i_Map)
{
    // The range takes in the key numbers the tests add, up to 900, and many that are absent; k-1
    // is never added.
    for (int i = -1; i < 1000; ++i)
    {
        String const key = keyOf(i);
        int row = -5;
        int const found = i_Map.m_Keys.find(key, row);
        String value(L"unchanged"), extra(L"unchanged");
        int const result = i_Map.getEntry(key, value, extra);
        // findValue has to agree with getEntry: a null pointer for an absent key, otherwise the
        // text of the value in the same row.
        wchar_t const* const inPlace = i_Map.findValue(key);
        if (found != 0)
        {
            ASSERT_EQ(result, -1006) << "k" << i;
            ASSERT_EQ(chars(value) + chars(extra), L"unchangedunchanged");
            ASSERT_EQ(inPlace, nullptr) << "k" << i;
            continue;
        }
        String expectedValue, expectedExtra;
        ASSERT_EQ(i_Map.m_Values.at(row, expectedValue), 0);
        ASSERT_EQ(i_Map.m_Extras.at(row, expectedExtra), 0);
        ASSERT_EQ(result, 0) << "k" << i;
        ASSERT_EQ(chars(value), chars(expectedValue)) << "k" << i;
        ASSERT_NE(inPlace, nullptr) << "k" << i;
        ASSERT_EQ(std::wstring(inPlace), chars(expectedValue)) << "k" << i;
        ASSERT_EQ(chars(extra), chars(expectedExtra)) << "k" << i;
    }
    // By row index, in order, backwards and skipping.
    int const rows = i_Map.m_Keys.m_NoOfEntries;
    // Each pass begins or ends one position outside the table where it can, and the turn from
    // forwards to backwards reads the same position twice in a row.
    std::vector<int> order;
    for (int i = -1; i <= rows; ++i)
        order.push_back(i);
    for (int i = rows; i >= -1; --i)
        order.push_back(i);
    for (int i = 0; i < rows; i += 7)
        order.push_back(i);
    for (int i : order)
        expectRowAsTheColumnsRead(i_Map, i);
}

void addRows(StringMap& io_Map, int i_From, int i_To)
{
    // The upper bound is excluded. Value and extra repeat the number in the key, so a read that
    // lands on the wrong row shows.
    for (int i = i_From; i < i_To; ++i)
    {
        String const number = String::valueOf(i);
        ASSERT_EQ(io_Map.addEntry(keyOf(i), number, number), 0);
    }
}

// A large table finds its keys through an index of its own. Whatever changes
// the table, its own operations or direct changes of the public columns,
// lookups must give what comparing every key gives.
TEST(StringMapLookup, AgreesWithTheKeyColumnAfterEveryChange)
{
    StringMap map(1);
    addRows(map, 0, 300);
    expectLookupsAgreeWithTheKeyColumn(map);
    // The last and the first key are tried, and the row count must stay at 300.
    EXPECT_EQ(map.addEntry(keyOf(299), String(L"x"), String(L"x")), -1007);
    EXPECT_EQ(map.addEntry(keyOf(0), String(L"x"), String(L"x")), -1007);
    EXPECT_EQ(map.m_Keys.m_NoOfEntries, 300);

    ASSERT_EQ(map.updateEntry(keyOf(150), String(L"new"), String(L"value")), 0);
    expectLookupsAgreeWithTheKeyColumn(map);

    // Later rows move up by one and then by one more: k11 goes from row 11 to 10 and then to 9. A
    // lookup that kept the old row numbers would return a neighbour's value.
    ASSERT_EQ(map.removeEntry(keyOf(10)), 0);
    ASSERT_EQ(map.removeEntry(0), 0);
    expectLookupsAgreeWithTheKeyColumn(map);
    addRows(map, 300, 400);
    // A removed key may be added again; it now stands in the last row, behind k399.
    ASSERT_EQ(map.addEntry(keyOf(10), String(L"back"), String(L"again")), 0);
    expectLookupsAgreeWithTheKeyColumn(map);

    {
        SCOPED_TRACE("a key replaced in the column");
        // Row 5 holds k6 by now, since k0 is gone. From here k6 must be absent and k900 must give
        // the value 6.
        ASSERT_EQ(map.m_Keys.update(5, keyOf(900)), 0);
        expectLookupsAgreeWithTheKeyColumn(map);
    }
    {
        SCOPED_TRACE("values lengthened and shortened in their column");
        // Changing one column shifts the characters of its later rows while the other columns stay
        // put, so a position in one says nothing about the others.
        ASSERT_EQ(map.m_Values.update(4, String(L"a value much longer than before")), 0);
        ASSERT_EQ(map.m_Extras.update(2, String(L"")), 0);
        expectLookupsAgreeWithTheKeyColumn(map);
        ASSERT_EQ(map.m_Values.update(4, String(L"v")), 0);
        expectLookupsAgreeWithTheKeyColumn(map);
    }
    {
        SCOPED_TRACE("a duplicate key put in front");
        // Changing the columns directly gets round the table's refusal of duplicates. The three
        // are changed at the same position to keep the rows aligned, and of two equal keys the one
        // in front must win.
        ASSERT_EQ(map.m_Keys.add(0, keyOf(7).getChars()), 0);
        ASSERT_EQ(map.m_Values.add(0, L"duplicate"), 0);
        ASSERT_EQ(map.m_Extras.add(0, L"front"), 0);
        expectLookupsAgreeWithTheKeyColumn(map);
        String value;
        ASSERT_EQ(map.getEntry(keyOf(7), value), 0);
        EXPECT_EQ(chars(value), L"duplicate");
    }
    {
        SCOPED_TRACE("rows removed from the columns");
        for (StringVector* column : {&map.m_Keys, &map.m_Values, &map.m_Extras})
            ASSERT_EQ(column->remove(3), 0);
        expectLookupsAgreeWithTheKeyColumn(map);
    }
    {
        SCOPED_TRACE("columns assigned from another table");
        StringMap other(1);
        addRows(other, 500, 600);
        map.m_Keys = other.m_Keys;
        map.m_Values = other.m_Values;
        map.m_Extras = other.m_Extras;
        expectLookupsAgreeWithTheKeyColumn(map);
        // A new key must be accepted and k550 refused, which works only if the lookup follows the
        // assigned keys and not the earlier ones.
        ASSERT_EQ(map.addEntry(keyOf(700), String(L"7"), String(L"7")), 0);
        EXPECT_EQ(map.addEntry(keyOf(550), String(L"x"), String(L"x")), -1007);
        expectLookupsAgreeWithTheKeyColumn(map);
    }
    {
        SCOPED_TRACE("copies changed apart");
        StringMap copy(map);
        // Each table loses a key that the other keeps, so a lookup structure shared between them
        // would give a wrong answer in one. The same is tried again after the assignment.
        ASSERT_EQ(copy.removeEntry(keyOf(520)), 0);
        addRows(copy, 800, 850);
        ASSERT_EQ(map.removeEntry(keyOf(530)), 0);
        expectLookupsAgreeWithTheKeyColumn(copy);
        expectLookupsAgreeWithTheKeyColumn(map);
        map = copy;
        ASSERT_EQ(map.removeEntry(keyOf(840)), 0);
        expectLookupsAgreeWithTheKeyColumn(map);
        expectLookupsAgreeWithTheKeyColumn(copy);
    }
    {
        SCOPED_TRACE("shrunk to a few rows and emptied");
        // Removing from the end takes the large table down to three rows through its own
        // operation. The columns are then emptied directly, and the table is filled anew from
        // there.
        while (map.m_Keys.m_NoOfEntries > 3)
            ASSERT_EQ(map.removeEntry(map.m_Keys.m_NoOfEntries - 1), 0);
        expectLookupsAgreeWithTheKeyColumn(map);
        for (StringVector* column : {&map.m_Keys, &map.m_Values, &map.m_Extras})
            ASSERT_EQ(column->empty(), 0);
        expectLookupsAgreeWithTheKeyColumn(map);
        addRows(map, 0, 40);
        expectLookupsAgreeWithTheKeyColumn(map);
    }
}

// Reading a large table row by row walks on from the row read before; a
// change of a column in between, by the table's own operations or directly,
// must never leave a read on a stale position.
TEST(StringMapLookup, RowReadsFollowEveryChangeBetweenThem)
{
    String const longer(L"a text longer than any before it");
    std::vector<std::pair<char const*, std::function<void(StringMap&)>>> const changes = {
        {"value lengthened in its column",
         [&](StringMap& m) { ASSERT_EQ(m.m_Values.update(50, longer), 0); }},
        {"key shortened in its column",
         [&](StringMap& m) { ASSERT_EQ(m.m_Keys.update(10, String(L"")), 0); }},
        {"entry removed from one column", [&](StringMap& m) { ASSERT_EQ(m.m_Extras.remove(20), 0); }},
        {"entry put in front of one column",
         [&](StringMap& m) { ASSERT_EQ(m.m_Values.add(0, L"first"), 0); }},
        {"row updated", [&](StringMap& m) { ASSERT_EQ(m.updateEntry(keyOf(30), longer, longer), 0); }},
        {"row removed", [&](StringMap& m) { ASSERT_EQ(m.removeEntry(40), 0); }},
        {"column changed, then a row appended",
         [&](StringMap& m)
         {
             ASSERT_EQ(m.m_Values.update(60, longer), 0);
             // The table's own append follows a direct change, and it must not make a position
             // remembered from before that change count as current.
             ASSERT_EQ(m.addEntry(keyOf(900), longer, longer), 0);
         }},
        {"column assigned", [&](StringMap& m)
         {
             // The new column has 300 entries like the old one, so the count does not give the
             // change away. Row 100 starts at character 290 in the old values (10 times 2 plus 90
             // times 3) and at 400 in the new ones.
             StringMap other(1);
             addRows(other, 500, 800);
             m.m_Values = other.m_Values;
         }},
    };
    for (auto const& change : changes)
    {
        SCOPED_TRACE(change.first);
        StringMap map(1);
        addRows(map, 0, 300);
        // This read gives the table a position to walk on from before the change is made.
        expectRowAsTheColumnsRead(map, 100);
        change.second(map);
        // The rows lie ahead of the one read before, back at it, directly after it and further on.
        // Row 298 is the last that exists in the cases that take one entry away.
        for (int row : {150, 100, 101, 250, 298})
            expectRowAsTheColumnsRead(map, row);
    }
}

// The column a list of entries must make: the entries with their zeros and
// the fewest whole blocks of zero free characters.
ColumnState packedColumn(std::wstring const& i_Used, int i_BlockSize, int i_Entries)
{
    int const used = static_cast<int>(i_Used.size());
    // Rounds up to whole blocks: 10 characters in blocks of 7 need (10 + 6) / 7 = 2 blocks, which
    // leaves 4 free. No characters need no block.
    int const blocks = (used + i_BlockSize - 1) / i_BlockSize;
    int const free = blocks * i_BlockSize - used;
    return {blocks, free, i_Entries, i_Used + std::wstring(static_cast<std::size_t>(free), L'\0')};
}

// Rows go into room the columns have (made in advance, or left by earlier
// growth) where they fit; the pools must come out exactly as without it.
TEST(StringMapLayout, AppendedRowsLeaveExactlyPackedColumns)
{
    for (int blockSize : {1, 7})
    {
        SCOPED_TRACE("block size " + std::to_string(blockSize));
        StringMap map(blockSize);
        std::wstring keys, values, extras;
        for (int i = 0; i < 200; ++i)
        {
            // Happens before rows 10, 60, 110 and 160. The values get no room in advance, so one
            // append meets columns with and without it, and the reserved room must not show in the
            // counters.
            if (i % 50 == 10)
            {
                map.m_Keys.reserve(60);
                map.m_Extras.reserve(500);
            }
            std::wstring const key = L"key" + std::to_wstring(i);
            // Lengths run from 0 to 12, so every thirteenth value is empty and adds just its zero.
            std::wstring const value(static_cast<std::size_t>(i % 13), L'v');
            std::wstring const extra = std::to_wstring(i * 7);
            ASSERT_EQ(
                map.addEntry(String(key.c_str()), String(value.c_str()), String(extra.c_str())), 0);
            keys += key + L'\0';
            values += value + L'\0';
            extras += extra + L'\0';
            ASSERT_EQ(stateOf(map.m_Keys), packedColumn(keys, blockSize, i + 1)) << i;
            ASSERT_EQ(stateOf(map.m_Values), packedColumn(values, blockSize, i + 1)) << i;
            ASSERT_EQ(stateOf(map.m_Extras), packedColumn(extras, blockSize, i + 1)) << i;
        }
        EXPECT_EQ(map.addEntry(String(L"key150"), String(L"x"), String(L"x")), -1007);
        ASSERT_EQ(stateOf(map.m_Keys), packedColumn(keys, blockSize, 200));
    }
}

TEST(Attributes, IsAStringMapDeletedThroughItsOwnType)
{
    std::unique_ptr<Attributes> attributes(new Attributes(1));
    EXPECT_EQ(attributes->m_BlockSize, 1);
    EXPECT_EQ(attributes->addEntry(String(L"a"), String(L"1"), String(L"0")), 0);
    // This pointer only borrows the object; the unique_ptr deletes it as Attributes. A row added
    // through either pointer lands in the same table, so the key a is refused here even with
    // another value.
    StringMap* map = attributes.get();
    EXPECT_EQ(map->addEntry(String(L"a"), String(L"2"), String(L"1")), -1007);
    EXPECT_EQ(attributes->m_Keys.m_NoOfEntries, 1);
}

} // namespace
