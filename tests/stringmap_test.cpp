#include "Attributes.h"
#include "ResultCodes.h"
#include "String.h"
#include "StringMap.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{

// Array allocations of the whole program (the library's pools included) go
// through this replacement, which can be told to fail the n-th one from now.
int g_AllocationsUntilFailure = 0;

} // namespace

void* operator new[](std::size_t i_Size)
{
    if (g_AllocationsUntilFailure > 0 && --g_AllocationsUntilFailure == 0)
        throw std::bad_alloc();
    return ::operator new(i_Size);
}

void operator delete[](void* i_Pointer) noexcept
{
    ::operator delete(i_Pointer);
}

void operator delete[](void* i_Pointer, std::size_t) noexcept
{
    ::operator delete(i_Pointer);
}

namespace
{

std::wstring chars(String const& s)
{
    return std::wstring(s.getChars(), static_cast<std::size_t>(s.length()));
}

// Everything a column shows: counters and the pool to the character.
struct ColumnState
{
    int blocks;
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

struct Row
{
    std::wstring key, value, extra;
    bool operator==(Row const& o) const
    {
        return key == o.key && value == o.value && extra == o.extra;
    }
};

std::vector<Row> rowsOf(StringMap const& m)
{
    std::vector<Row> rows;
    for (int i = 0; i < m.m_Keys.m_NoOfEntries; ++i)
    {
        String k, v, e;
        EXPECT_EQ(m.getEntry(i, k, v, e), 0);
        rows.push_back({chars(k), chars(v), chars(e)});
    }
    return rows;
}

class StringMapTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_Map.addEntry(String(L"id"), String(L"7"), String(L"0")), 0);
        ASSERT_EQ(m_Map.addEntry(String(L"name"), String(L"n\u00e4me"), String(L"1")), 0);
        ASSERT_EQ(m_Map.addEntry(String(L"Id"), String(L""), String(L"2")), 0);
    }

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
    EXPECT_EQ(stateOf(m_Map.m_Values),
              (ColumnState{8, 0, 3, std::wstring(L"7\0n\u00e4me\0\0", 8)}));
}

TEST_F(StringMapTest, RefusesAPresentKeyAndChangesNothing)
{
    TableState const before = stateOf(m_Map);
    EXPECT_EQ(m_Map.addEntry(String(L"name"), String(L"x"), String(L"9")), -1007);
    EXPECT_EQ(stateOf(m_Map), before);
}

TEST_F(StringMapTest, ReadsByIndexAndByKey)
{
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
    for (int index : {-1, 3})
    {
        String key(L"k"), value(L"v"), extra(L"e");
        EXPECT_EQ(m_Map.getEntry(index, key, value, extra), -1002);
        EXPECT_EQ(m_Map.getEntry(index, key, value), -1002);
        EXPECT_EQ(chars(key) + chars(value) + chars(extra), L"kve");
    }
    String value(L"v"), extra(L"e");
    EXPECT_EQ(m_Map.getEntry(String(L"ID"), value, extra), -1006);
    EXPECT_EQ(m_Map.getEntry(String(L""), value), -1006);
    EXPECT_EQ(chars(value) + chars(extra), L"ve");
}

TEST_F(StringMapTest, UpdatesInPlaceAndRemovesByIndexOrKey)
{
    EXPECT_EQ(m_Map.updateEntry(String(L"id"), String(L"seventy"), String(L"5")), 0);
    EXPECT_EQ(m_Map.updateEntry(String(L"absent"), String(L"x"), String(L"x")), -1006);
    std::vector<Row> expected = {
        {L"id", L"seventy", L"5"}, {L"name", L"n\u00e4me", L"1"}, {L"Id", L"", L"2"}};
    EXPECT_EQ(rowsOf(m_Map), expected);

    EXPECT_EQ(m_Map.removeEntry(String(L"name")), 0);
    EXPECT_EQ(m_Map.removeEntry(String(L"name")), -1006);
    EXPECT_EQ(m_Map.removeEntry(2), -1002);
    EXPECT_EQ(m_Map.removeEntry(-1), -1002);
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(rowsOf(m_Map), expected);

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
    String const key(L"lang"), value(L"de-CH"), extra(L"3"), longer(L"a longer value");
    struct Operation
    {
        char const* name;
        int columnsChanged; // each changed column replaces its pool: one allocation
        std::function<int()> run;
    };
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
        for (int n = 1;; ++n)
        {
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
            g_AllocationsUntilFailure = 0;
            if (!threw)
            {
                EXPECT_EQ(result, 0);
                break;
            }
            ++failures;
            EXPECT_EQ(stateOf(m_Map), before) << "allocation " << n;
        }
        EXPECT_GE(failures, operation.columnsChanged);
        EXPECT_FALSE(stateOf(m_Map) == stateOf(original));
        m_Map = original;
    }
}

TEST(Attributes, IsAStringMapDeletedThroughItsOwnType)
{
    std::unique_ptr<Attributes> attributes(new Attributes(1));
    EXPECT_EQ(attributes->m_BlockSize, 1);
    EXPECT_EQ(attributes->addEntry(String(L"a"), String(L"1"), String(L"0")), 0);
    StringMap* map = attributes.get();
    EXPECT_EQ(map->addEntry(String(L"a"), String(L"2"), String(L"1")), -1007);
    EXPECT_EQ(attributes->m_Keys.m_NoOfEntries, 1);
}

} // namespace
