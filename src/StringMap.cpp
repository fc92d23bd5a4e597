#include "StringMap.h"

#include "ResultCodes.h"

#include <chrono>
#include <cwchar>
#include <vector>

namespace
{

// Below this many rows comparing every key, or walking to an entry from the
// first, is as quick as anything else.
constexpr int LOOKUP_ROWS = 32;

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

// A change count that matches no column's: nothing worked out yet.
constexpr std::uint32_t NOT_WORKED_OUT = 0xFFFFFFFFu;

} // namespace

struct StringMap::Index
{
    std::uint32_t m_Changes[3] = {NOT_WORKED_OUT, NOT_WORKED_OUT, NOT_WORKED_OUT};
    std::vector<int> m_Offsets[3];       // per column and row, where its entry starts
    std::uint64_t m_Seed = 0;            // of the key hashes
    std::vector<std::uint32_t> m_Hashes; // per row, the hash of its key
    std::vector<int> m_Slots;            // open addressing: row + 1, or 0 for a free slot

    bool describes(StringMap const& i_Map) const
    {
        for (int c = 0; c < 3; ++c)
            if (!holds(m_Changes[c], i_Map.column(c).m_Changes))
                return false;
        return true;
    }

    // Works out anew what no longer holds about the columns of i_Map.
    void refresh(StringMap const& i_Map)
    {
        for (int c = 0; c < 3; ++c)
        {
            StringVector const& entries = i_Map.column(c);
            if (holds(m_Changes[c], entries.m_Changes))
                continue;
            // Should an allocation fail, the column stays worked out as nothing.
            m_Changes[c] = NOT_WORKED_OUT;
            std::vector<int>& offsets = m_Offsets[c];
            offsets.clear();
            offsets.reserve(static_cast<std::size_t>(entries.m_NoOfEntries));
            int offset = 0;
            for (int row = 0; row < entries.m_NoOfEntries; ++row)
            {
                offsets.push_back(offset);
                offset += static_cast<int>(std::wcslen(entries.m_Data + offset)) + 1;
            }
            if (c == 0)
                hashKeys(entries, &i_Map);
            m_Changes[c] = entries.m_Changes;
        }
    }

    // Takes in the row just appended to i_Map, whose entries start at
    // i_Offsets, for each column that was worked out at i_ChangesBefore.
    void append(StringMap const& i_Map, int const i_Offsets[3],
                std::uint32_t const i_ChangesBefore[3])
    {
        for (int c = 0; c < 3; ++c)
        {
            if (!holds(m_Changes[c], i_ChangesBefore[c]))
                continue;
            StringVector const& entries = i_Map.column(c);
            m_Changes[c] = NOT_WORKED_OUT;
            m_Offsets[c].push_back(i_Offsets[c]);
            if (c == 0)
            {
                m_Hashes.push_back(hashKey(entries.m_Data + i_Offsets[c], m_Seed));
                resize(m_Hashes.size());
                insert(entries.m_Data, entries.m_NoOfEntries - 1);
            }
            m_Changes[c] = entries.m_Changes;
        }
    }

    // The lowest row whose key equals i_Key, or -1.
    int find(wchar_t const* i_Pool, wchar_t const* i_Key) const
    {
        std::uint32_t const hash = hashKey(i_Key, m_Seed);
        std::size_t const mask = m_Slots.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask)
        {
            int const taken = m_Slots[slot];
            if (taken == 0)
                return -1;
            std::size_t const row = static_cast<std::size_t>(taken - 1);
            if (m_Hashes[row] == hash && std::wcscmp(i_Pool + m_Offsets[0][row], i_Key) == 0)
                return taken - 1;
        }
    }

private:
    void hashKeys(StringVector const& i_Keys, void const* i_Owner)
    {
        auto const now = std::chrono::steady_clock::now().time_since_epoch().count();
        m_Seed = mix(static_cast<std::uint64_t>(now) ^ reinterpret_cast<std::uintptr_t>(i_Owner));
        std::size_t const rows = m_Offsets[0].size();
        m_Hashes.clear();
        m_Slots.clear();
        m_Hashes.reserve(rows);
        resize(rows);
        for (std::size_t row = 0; row < rows; ++row)
        {
            m_Hashes.push_back(hashKey(i_Keys.m_Data + m_Offsets[0][row], m_Seed));
            insert(i_Keys.m_Data, static_cast<int>(row));
        }
    }

    // Puts i_Row into the slots unless a lower row has the same key.
    void insert(wchar_t const* i_Pool, int i_Row)
    {
        std::size_t const mask = m_Slots.size() - 1;
        std::uint32_t const hash = m_Hashes[static_cast<std::size_t>(i_Row)];
        wchar_t const* key = i_Pool + m_Offsets[0][static_cast<std::size_t>(i_Row)];
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask)
        {
            int const taken = m_Slots[slot];
            if (taken == 0)
            {
                m_Slots[slot] = i_Row + 1;
                return;
            }
            std::size_t const row = static_cast<std::size_t>(taken - 1);
            if (m_Hashes[row] == hash && std::wcscmp(i_Pool + m_Offsets[0][row], key) == 0)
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

StringMap::StringMap(int i_BlockSize)
    : m_Keys(i_BlockSize), m_Values(i_BlockSize), m_Extras(i_BlockSize), m_BlockSize(i_BlockSize)
{
}

StringMap::StringMap(StringMap const& i_Other)
    : m_Keys(i_Other.m_Keys), m_Values(i_Other.m_Values), m_Extras(i_Other.m_Extras),
      m_BlockSize(i_Other.m_BlockSize)
{
}

StringMap& StringMap::operator=(StringMap const& i_Other)
{
    if (this != &i_Other)
    {
        // The index stays this table's own; the columns' change counts show it stale.
        m_Keys = i_Other.m_Keys;
        m_Values = i_Other.m_Values;
        m_Extras = i_Other.m_Extras;
        m_BlockSize = i_Other.m_BlockSize;
    }
    return *this;
}

StringMap::~StringMap() = default;

int StringMap::addEntry(String const& i_Key, String const& i_Value, String const& i_Extra)
{
    int index;
    if (findKeyToChange(i_Key, index) == XN_OK)
        return XN_ER_EXISTS;
    std::uint32_t const changesBefore[3] = {m_Keys.m_Changes, m_Values.m_Changes,
                                            m_Extras.m_Changes};
    int const offsets[3] = {m_Keys.usedChars(), m_Values.usedChars(), m_Extras.usedChars()};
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
    // An appended row moves no entry: what held before the append holds after it.
    if (m_Index)
    {
        try
        {
            m_Index->append(*this, offsets, changesBefore);
        }
        catch (...)
        {
            // The row is in the table already; an index that cannot follow is dropped.
            m_Index.reset();
        }
    }
    return XN_OK;
}

int StringMap::updateEntry(String const& i_Key, String const& i_Value, String const& i_Extra)
{
    int index;
    int result = findKeyToChange(i_Key, index);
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
    int const result = findKeyToChange(i_Key, index);
    if (result != XN_OK)
        return result;
    return removeEntry(index);
}

int StringMap::getEntry(int i_Index, String& o_Key, String& o_Value, String& o_Extra) const
{
    std::shared_ptr<Index const> const index = currentIndex();
    int result = columnAt(index.get(), 0, i_Index, o_Key);
    if (result == XN_OK)
        result = columnAt(index.get(), 1, i_Index, o_Value);
    if (result == XN_OK)
        result = columnAt(index.get(), 2, i_Index, o_Extra);
    return result;
}

int StringMap::getEntry(int i_Index, String& o_Key, String& o_Value) const
{
    std::shared_ptr<Index const> const index = currentIndex();
    int const result = columnAt(index.get(), 0, i_Index, o_Key);
    if (result != XN_OK)
        return result;
    return columnAt(index.get(), 1, i_Index, o_Value);
}

int StringMap::getEntry(String const& i_Key, String& o_Value, String& o_Extra) const
{
    std::shared_ptr<Index const> const index = currentIndex();
    int row;
    int result = index ? findKey(*index, i_Key, row) : m_Keys.find(i_Key, row);
    if (result == XN_OK)
        result = columnAt(index.get(), 1, row, o_Value);
    if (result == XN_OK)
        result = columnAt(index.get(), 2, row, o_Extra);
    return result;
}

wchar_t const* StringMap::findValue(String const& i_Key) const
{
    std::shared_ptr<Index const> const index = currentIndex();
    int row;
    if ((index ? findKey(*index, i_Key, row) : m_Keys.find(i_Key, row)) != XN_OK)
        return nullptr;
    // The columns are public, so an application may have put them out of step.
    if (row >= m_Values.m_NoOfEntries)
        return nullptr;
    if (index)
        return m_Values.m_Data + index->m_Offsets[1][row];
    return StringVector::entryAt(m_Values.m_Data, row);
}

int StringMap::getEntry(String const& i_Key, String& o_Value) const
{
    std::shared_ptr<Index const> const index = currentIndex();
    int row;
    int const result = index ? findKey(*index, i_Key, row) : m_Keys.find(i_Key, row);
    if (result != XN_OK)
        return result;
    return columnAt(index.get(), 1, row, o_Value);
}

int StringMap::findKey(Index const& i_Index, String const& i_Key, int& o_Row) const
{
    int const row = i_Index.find(m_Keys.m_Data, i_Key.getChars());
    if (row < 0)
        return XN_ER_NOENT;
    o_Row = row;
    return XN_OK;
}

int StringMap::findKeyToChange(String const& i_Key, int& o_Row)
{
    if (m_Keys.m_NoOfEntries < LOOKUP_ROWS)
    {
        // What a table that shrank worked out is of no more use.
        m_Index.reset();
        return m_Keys.find(i_Key, o_Row);
    }
    if (!m_Index)
        m_Index = std::make_shared<Index>();
    m_Index->refresh(*this);
    return findKey(*m_Index, i_Key, o_Row);
}

int StringMap::columnAt(Index const* i_Index, int i_Column, int i_Row, String& o_Text) const
{
    StringVector const& entries = column(i_Column);
    if (i_Index == nullptr || i_Row < 0 || i_Row >= entries.m_NoOfEntries)
        return entries.at(i_Row, o_Text);
    wchar_t const* entry = entries.m_Data + i_Index->m_Offsets[i_Column][i_Row];
    o_Text.assign(entry, static_cast<int>(std::wcslen(entry)));
    return XN_OK;
}

bool StringMap::holds(std::uint32_t i_Recorded, std::uint32_t i_Current)
{
    return i_Recorded == i_Current && i_Current != StringVector::CHANGES_UNKNOWN;
}

StringVector const& StringMap::column(int i_Column) const
{
    return i_Column == 0 ? m_Keys : i_Column == 1 ? m_Values : m_Extras;
}

std::shared_ptr<StringMap::Index const> StringMap::currentIndex() const
{
    if (m_Keys.m_NoOfEntries < LOOKUP_ROWS)
        return nullptr;
    std::shared_ptr<Index const> index = std::atomic_load(&m_Index);
    if (index && index->describes(*this))
        return index;
    // Readers that come here at the same time each make one; the last stored
    // stays, and each reader goes on with its own.
    std::shared_ptr<Index> fresh = std::make_shared<Index>();
    fresh->refresh(*this);
    std::atomic_store(&m_Index, fresh);
    return fresh;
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
