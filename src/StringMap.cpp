#include "StringMap.h"

#include "ResultCodes.h"

#include <chrono>
#include <cwchar>
#include <vector>

namespace
{

// Below this many rows comparing every key is as quick as hashing one.
constexpr int KEY_INDEX_ROWS = 32;

std::uint64_t mix(std::uint64_t i_Value)
{
    i_Value ^= i_Value >> 33;
    i_Value *= 0xff51afd7ed558ccdull;
    i_Value ^= i_Value >> 33;
    i_Value *= 0xc4ceb9fe1a85ec53ull;
    i_Value ^= i_Value >> 33;
    return i_Value;
}

// The characters up to the first zero, as wcscmp compares them. The seed
// differs from table to table, so that a document cannot be made of keys
// that all collide.
std::uint32_t hashKey(wchar_t const* i_Key, std::uint64_t i_Seed)
{
    std::uint64_t hash = i_Seed;
    for (; *i_Key != L'\0'; ++i_Key)
        hash = (hash ^ static_cast<std::uint32_t>(*i_Key)) * 0x100000001b3ull;
    return static_cast<std::uint32_t>(mix(hash));
}

} // namespace

struct StringMap::KeyIndex::Table
{
    std::uint64_t m_Changes = 0; // the change count of the keys it describes
    std::uint64_t m_Seed = 0;
    std::vector<int> m_Offsets;          // per row, where its key starts in the pool
    std::vector<std::uint32_t> m_Hashes; // per row, the hash of its key
    std::vector<int> m_Slots;            // open addressing: row + 1, or 0 for a free slot

    // Puts i_Row into the slots unless a lower row has the same key.
    void insert(wchar_t const* i_Pool, int i_Row)
    {
        std::size_t const mask = m_Slots.size() - 1;
        std::uint32_t const hash = m_Hashes[static_cast<std::size_t>(i_Row)];
        wchar_t const* key = i_Pool + m_Offsets[static_cast<std::size_t>(i_Row)];
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask)
        {
            int const taken = m_Slots[slot];
            if (taken == 0)
            {
                m_Slots[slot] = i_Row + 1;
                return;
            }
            std::size_t const row = static_cast<std::size_t>(taken - 1);
            if (m_Hashes[row] == hash && std::wcscmp(i_Pool + m_Offsets[row], key) == 0)
                return;
        }
    }

    // Twice as many slots as rows at least, so that probe runs stay short.
    void resize(std::size_t i_Rows)
    {
        std::size_t slots = 64;
        while (slots < 2 * i_Rows)
            slots *= 2;
        if (slots == m_Slots.size())
            return;
        std::vector<int> old(slots, 0);
        old.swap(m_Slots);
        std::size_t const mask = slots - 1;
        for (int taken : old)
        {
            if (taken == 0)
                continue;
            std::size_t slot = m_Hashes[static_cast<std::size_t>(taken - 1)] & mask;
            while (m_Slots[slot] != 0)
                slot = (slot + 1) & mask;
            m_Slots[slot] = taken;
        }
    }
};

StringMap::KeyIndex::KeyIndex() noexcept = default;

StringMap::KeyIndex::KeyIndex(KeyIndex const&) noexcept {}

StringMap::KeyIndex& StringMap::KeyIndex::operator=(KeyIndex const&) noexcept
{
    clear();
    return *this;
}

StringMap::KeyIndex::~KeyIndex() = default;

void StringMap::KeyIndex::clear() noexcept
{
    m_Table.reset();
}

int StringMap::KeyIndex::find(StringVector const& i_Keys, std::uint64_t i_Changes,
                              wchar_t const* i_Key)
{
    if (!m_Table || m_Table->m_Changes != i_Changes)
        build(i_Keys, i_Changes);
    Table const& table = *m_Table;
    std::uint32_t const hash = hashKey(i_Key, table.m_Seed);
    std::size_t const mask = table.m_Slots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask)
    {
        int const taken = table.m_Slots[slot];
        if (taken == 0)
            return -1;
        std::size_t const row = static_cast<std::size_t>(taken - 1);
        if (table.m_Hashes[row] == hash &&
            std::wcscmp(i_Keys.m_Data + table.m_Offsets[row], i_Key) == 0)
            return taken - 1;
    }
}

void StringMap::KeyIndex::appended(StringVector const& i_Keys, std::uint64_t i_ChangesBefore,
                                   std::uint64_t i_ChangesAfter, int i_Offset)
{
    if (!m_Table || m_Table->m_Changes != i_ChangesBefore)
        return;
    Table& table = *m_Table;
    int const row = i_Keys.m_NoOfEntries - 1;
    try
    {
        table.m_Offsets.push_back(i_Offset);
        table.m_Hashes.push_back(hashKey(i_Keys.m_Data + i_Offset, table.m_Seed));
        table.resize(table.m_Offsets.size());
    }
    catch (...)
    {
        // The row is in the table already; an index that cannot follow is dropped.
        clear();
        return;
    }
    table.insert(i_Keys.m_Data, row);
    table.m_Changes = i_ChangesAfter;
}

void StringMap::KeyIndex::build(StringVector const& i_Keys, std::uint64_t i_Changes)
{
    std::unique_ptr<Table> table(new Table);
    auto const now = std::chrono::steady_clock::now().time_since_epoch().count();
    table->m_Seed = mix(static_cast<std::uint64_t>(now) ^ reinterpret_cast<std::uintptr_t>(this));
    std::size_t const rows = static_cast<std::size_t>(i_Keys.m_NoOfEntries);
    table->m_Offsets.reserve(rows);
    table->m_Hashes.reserve(rows);
    table->resize(rows);
    int offset = 0;
    for (std::size_t row = 0; row < rows; ++row)
    {
        wchar_t const* key = i_Keys.m_Data + offset;
        table->m_Offsets.push_back(offset);
        table->m_Hashes.push_back(hashKey(key, table->m_Seed));
        table->insert(i_Keys.m_Data, static_cast<int>(row));
        offset += static_cast<int>(std::wcslen(key)) + 1;
    }
    table->m_Changes = i_Changes;
    m_Table = std::move(table);
}

StringMap::StringMap(int i_BlockSize)
    : m_Keys(i_BlockSize), m_Values(i_BlockSize), m_Extras(i_BlockSize), m_BlockSize(i_BlockSize)
{
}

StringMap::~StringMap() = default;

int StringMap::addEntry(String const& i_Key, String const& i_Value, String const& i_Extra)
{
    int index;
    if (findKey(i_Key, index) == XN_OK)
        return XN_ER_EXISTS;
    std::uint64_t const changesBefore = m_Keys.m_Changes;
    int const offset = m_Keys.usedChars();
    int const keyChars = static_cast<int>(std::wcslen(i_Key.getChars())) + 1;
    int const valueChars = static_cast<int>(std::wcslen(i_Value.getChars())) + 1;
    int const extraChars = static_cast<int>(std::wcslen(i_Extra.getChars())) + 1;
    // Every allocation the row needs is made before any column changes: a
    // failing one leaves the table as it was, which takes the place of
    // removing the entries already added. Committing cannot fail.
    StringVector::Growth key, value, extra;
    m_Keys.prepareAppend(keyChars, key);
    m_Values.prepareAppend(valueChars, value);
    m_Extras.prepareAppend(extraChars, extra);
    m_Keys.commitAppend(i_Key.getChars(), keyChars, key);
    m_Values.commitAppend(i_Value.getChars(), valueChars, value);
    m_Extras.commitAppend(i_Extra.getChars(), extraChars, extra);
    m_Index.appended(m_Keys, changesBefore, m_Keys.m_Changes, offset);
    return XN_OK;
}

int StringMap::updateEntry(String const& i_Key, String const& i_Value, String const& i_Extra)
{
    int index;
    int result = findKey(i_Key, index);
    if (result != XN_OK)
        return result;
    StringVector::Splice value, extra;
    result = m_Values.prepareUpdate(index, i_Value.getChars(), value);
    if (result == XN_OK)
        result = m_Extras.prepareUpdate(index, i_Extra.getChars(), extra);
    if (result != XN_OK)
        return result;
    m_Values.commit(value);
    m_Extras.commit(extra);
    return XN_OK;
}

int StringMap::removeEntry(int i_Index)
{
    StringVector::Splice key, value, extra;
    int result = m_Keys.prepareRemove(i_Index, key);
    if (result == XN_OK)
        result = m_Values.prepareRemove(i_Index, value);
    if (result == XN_OK)
        result = m_Extras.prepareRemove(i_Index, extra);
    return commitRow(result, key, value, extra);
}

int StringMap::removeEntry(String const& i_Key)
{
    int index;
    int const result = findKey(i_Key, index);
    if (result != XN_OK)
        return result;
    return removeEntry(index);
}

int StringMap::getEntry(int i_Index, String& o_Key, String& o_Value, String& o_Extra) const
{
    int result = m_Keys.at(i_Index, o_Key);
    if (result == XN_OK)
        result = m_Values.at(i_Index, o_Value);
    if (result == XN_OK)
        result = m_Extras.at(i_Index, o_Extra);
    return result;
}

int StringMap::getEntry(int i_Index, String& o_Key, String& o_Value) const
{
    int const result = m_Keys.at(i_Index, o_Key);
    if (result != XN_OK)
        return result;
    return m_Values.at(i_Index, o_Value);
}

int StringMap::getEntry(String const& i_Key, String& o_Value, String& o_Extra) const
{
    int index;
    int result = findKey(i_Key, index);
    if (result == XN_OK)
        result = m_Values.at(index, o_Value);
    if (result == XN_OK)
        result = m_Extras.at(index, o_Extra);
    return result;
}

int StringMap::getEntry(String const& i_Key, String& o_Value) const
{
    int index;
    int const result = findKey(i_Key, index);
    if (result != XN_OK)
        return result;
    return m_Values.at(index, o_Value);
}

int StringMap::findKey(String const& i_Key, int& o_Index) const
{
    if (m_Keys.m_NoOfEntries < KEY_INDEX_ROWS)
    {
        m_Index.clear();
        return m_Keys.find(i_Key, o_Index);
    }
    int const row = m_Index.find(m_Keys, m_Keys.m_Changes, i_Key.getChars());
    if (row < 0)
        return XN_ER_NOENT;
    o_Index = row;
    return XN_OK;
}

int StringMap::commitRow(int i_Result, StringVector::Splice& io_Key, StringVector::Splice& io_Value,
                         StringVector::Splice& io_Extra)
{
    if (i_Result != XN_OK)
        return i_Result;
    m_Keys.commit(io_Key);
    m_Values.commit(io_Value);
    m_Extras.commit(io_Extra);
    return XN_OK;
}
