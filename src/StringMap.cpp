#include "StringMap.h"

#include "BlockCache.h"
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

// The rows of a key column by the hash of their keys.
struct KeyTable
{
    std::uint32_t m_Changes = NOT_WORKED_OUT; // of the column it describes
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

    // Indexes the rows of i_Keys, which shows the change count i_Changes.
    void build(StringVector const& i_Keys, std::uint32_t i_Changes, void const* i_Owner)
    {
        auto const now = std::chrono::steady_clock::now().time_since_epoch().count();
        m_Seed = mix(static_cast<std::uint64_t>(now) ^ reinterpret_cast<std::uintptr_t>(i_Owner));
        std::size_t const rows = static_cast<std::size_t>(i_Keys.m_NoOfEntries);
        m_Changes = NOT_WORKED_OUT;
        m_Offsets.clear();
        m_Hashes.clear();
        m_Slots.clear();
        m_Offsets.reserve(rows);
        m_Hashes.reserve(rows);
        resize(rows);
        int offset = 0;
        for (std::size_t row = 0; row < rows; ++row)
        {
            wchar_t const* key = i_Keys.m_Data + offset;
            m_Offsets.push_back(offset);
            m_Hashes.push_back(hashKey(key, m_Seed));
            insert(i_Keys.m_Data, static_cast<int>(row));
            offset += static_cast<int>(std::wcslen(key)) + 1;
        }
        m_Changes = i_Changes;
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
            if (m_Hashes[row] == hash && std::wcscmp(i_Pool + m_Offsets[row], i_Key) == 0)
                return taken - 1;
        }
    }

    // Takes in the row just appended to i_Keys, whose key starts at i_Offset;
    // i_Keys now shows the change count i_Changes.
    void append(StringVector const& i_Keys, int i_Offset, std::uint32_t i_Changes)
    {
        m_Offsets.push_back(i_Offset);
        m_Hashes.push_back(hashKey(i_Keys.m_Data + i_Offset, m_Seed));
        resize(m_Offsets.size());
        insert(i_Keys.m_Data, i_Keys.m_NoOfEntries - 1);
        m_Changes = i_Changes;
    }
};

// An entry of a column located before, from which later ones are walked to.
struct Cursor
{
    std::uint32_t m_Changes = NOT_WORKED_OUT;
    int m_Index = 0;
    int m_Offset = 0;
};

} // namespace

struct StringMap::Lookup::State
{
    KeyTable m_Keys;
    Cursor m_Cursors[3];
};

StringMap::Lookup::Lookup() noexcept = default;

StringMap::Lookup::Lookup(Lookup const&) noexcept {}

StringMap::Lookup& StringMap::Lookup::operator=(Lookup const&) noexcept
{
    clear();
    return *this;
}

StringMap::Lookup::~Lookup() = default;

StringMap::Lookup::State& StringMap::Lookup::state()
{
    if (!m_State)
        m_State.reset(new State);
    return *m_State;
}

void StringMap::Lookup::clear() noexcept
{
    m_State.reset();
}

StringMap::StringMap(int i_BlockSize)
    : m_Keys(i_BlockSize), m_Values(i_BlockSize), m_Extras(i_BlockSize), m_BlockSize(i_BlockSize)
{
}

StringMap::~StringMap() = default;

void* StringMap::operator new(std::size_t i_Size)
{
    return BlockCache::allocate(i_Size);
}

void StringMap::operator delete(void* i_Block, std::size_t i_Size) noexcept
{
    BlockCache::release(i_Block, i_Size);
}

int StringMap::addEntry(String const& i_Key, String const& i_Value, String const& i_Extra)
{
    int index;
    if (findKey(i_Key, index) == XN_OK)
        return XN_ER_EXISTS;
    std::uint32_t const changesBefore[3] = {m_Keys.m_Changes, m_Values.m_Changes,
                                            m_Extras.m_Changes};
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
    // An appended row moves no entry: what held before the append holds after it.
    if (Lookup::State* state = m_Lookup.find())
    {
        if (holds(state->m_Keys.m_Changes, changesBefore[0]))
        {
            try
            {
                state->m_Keys.append(m_Keys, offset, m_Keys.m_Changes);
            }
            catch (...)
            {
                // The row is in the table already; an index that cannot follow is dropped.
                state->m_Keys.m_Changes = NOT_WORKED_OUT;
            }
        }
        for (int c = 0; c < 3; ++c)
            if (holds(state->m_Cursors[c].m_Changes, changesBefore[c]))
                state->m_Cursors[c].m_Changes = column(c).m_Changes;
    }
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
    int result = columnAt(0, i_Index, o_Key);
    if (result == XN_OK)
        result = columnAt(1, i_Index, o_Value);
    if (result == XN_OK)
        result = columnAt(2, i_Index, o_Extra);
    return result;
}

int StringMap::getEntry(int i_Index, String& o_Key, String& o_Value) const
{
    int const result = columnAt(0, i_Index, o_Key);
    if (result != XN_OK)
        return result;
    return columnAt(1, i_Index, o_Value);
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
    if (m_Keys.m_NoOfEntries < LOOKUP_ROWS)
    {
        m_Lookup.clear();
        return m_Keys.find(i_Key, o_Index);
    }
    KeyTable& keys = m_Lookup.state().m_Keys;
    if (!holds(keys.m_Changes, m_Keys.m_Changes))
        keys.build(m_Keys, m_Keys.m_Changes, this);
    int const row = keys.find(m_Keys.m_Data, i_Key.getChars());
    if (row < 0)
        return XN_ER_NOENT;
    o_Index = row;
    return XN_OK;
}

int StringMap::columnAt(int i_Column, int i_Index, String& o_Text) const
{
    StringVector const& entries = column(i_Column);
    if (m_Keys.m_NoOfEntries < LOOKUP_ROWS || i_Index < 0 || i_Index >= entries.m_NoOfEntries)
        return entries.at(i_Index, o_Text);
    Cursor& cursor = m_Lookup.state().m_Cursors[i_Column];
    int index = 0;
    int offset = 0;
    if (holds(cursor.m_Changes, entries.m_Changes) && cursor.m_Index <= i_Index)
    {
        index = cursor.m_Index;
        offset = cursor.m_Offset;
    }
    for (; index < i_Index; ++index)
        offset += static_cast<int>(std::wcslen(entries.m_Data + offset)) + 1;
    cursor.m_Changes = entries.m_Changes;
    cursor.m_Index = index;
    cursor.m_Offset = offset;
    wchar_t const* entry = entries.m_Data + offset;
    o_Text.assign(entry, static_cast<int>(std::wcslen(entry)));
    return XN_OK;
}

StringVector const& StringMap::column(int i_Column) const
{
    return i_Column == 0 ? m_Keys : i_Column == 1 ? m_Values : m_Extras;
}

bool StringMap::holds(std::uint32_t i_Recorded, std::uint32_t i_Current)
{
    return i_Recorded == i_Current && i_Current != StringVector::CHANGES_UNKNOWN;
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
