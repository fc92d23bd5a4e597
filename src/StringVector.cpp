/*
 * Keeps a list of zero-terminated strings end to end in one pool: the used characters come first,
 * then the free ones that the block counters cover, then spare capacity they don't count. A change
 * of one entry runs in two steps: a const prepare method checks the request, plans the layout and
 * makes any allocation, and a noexcept commit then moves characters and counters. StringMap
 * prepares all three of its columns before it commits any, which keeps them in step. No entry
 * offsets are stored, so lookups walk from the first entry. Changes to the entries end in
 * noteChange(), which tells StringMap's index that its offsets are stale; increase, decrease and
 * reserve leave it out because entries keep their offsets.
 */
#include "StringVector.h"

#include "BlockCache.h"
#include "Precondition.h"
#include "ResultCodes.h"

#include <climits>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <stdexcept>
#include <utility>

namespace
{

// wmemcpy must not see a null pointer, not even for no characters.
void copyChars(wchar_t* o_To, wchar_t const* i_From, int i_Chars)
{
    if (i_Chars > 0)
        std::wmemcpy(o_To, i_From, static_cast<std::size_t>(i_Chars));
}

// A negative count does nothing; commit relies on this when the list got longer and there is no
// gap to clear.
void zeroChars(wchar_t* o_To, int i_Chars)
{
    if (i_Chars > 0)
        std::wmemset(o_To, L'\0', static_cast<std::size_t>(i_Chars));
}

// Pools up to this size, every usual attribute set among them, are allocated
// to fit; a larger one grows by half at least, so that building it stays linear.
constexpr int EXACT_FIT_LIMIT = 256;

} // namespace

// The copy gets a pool of the counted size only, without the source's spare capacity. m_Capacity
// starts at 0 and is set by replacePool, so it stays 0 when the source has no pool, even if room
// was reserved there.
StringVector::StringVector(StringVector const& i_Other)
    : m_Data(nullptr), m_NoOfBlocks(i_Other.m_NoOfBlocks), m_FreeChars(i_Other.m_FreeChars),
      m_NoOfEntries(i_Other.m_NoOfEntries), m_BlockSize(i_Other.m_BlockSize), m_Capacity(0),
      m_Changes(0)
{
    if (i_Other.m_Data != nullptr)
    {
        int const size = poolSize();
        Pool pool = allocatePool(size);
        copyChars(pool.get(), i_Other.m_Data, size);
        replacePool(std::move(pool));
    }
}

StringVector& StringVector::operator=(StringVector const& i_Other)
{
    if (this != &i_Other)
    {
        // The copy is made first, so that a failing allocation leaves this list as it was.
        StringVector copy(i_Other);
        // Pool and capacity change hands together, because a pool is released with the capacity it
        // was allocated with.
        std::swap(m_Data, copy.m_Data);
        std::swap(m_Capacity, copy.m_Capacity);
        m_NoOfBlocks = copy.m_NoOfBlocks;
        m_FreeChars = copy.m_FreeChars;
        m_NoOfEntries = copy.m_NoOfEntries;
        m_BlockSize = copy.m_BlockSize;
        // This list's own count moves on instead of taking over the copy's, so that offsets worked
        // out before the assignment are not taken for current.
        noteChange();
    }
    return *this;
}

void StringVector::PoolRelease::operator()(wchar_t* i_Pool) const noexcept
{
    // Most columns of a tree have no pool.
    if (i_Pool != nullptr)
        BlockCache::release(i_Pool, static_cast<std::size_t>(m_Capacity) * sizeof(wchar_t));
}

StringVector::Pool StringVector::allocatePool(int i_Chars)
{
    // None for no characters, so that m_Data is null whenever the list has no pool.
    if (i_Chars <= 0)
        return Pool(nullptr, PoolRelease{0});
    std::size_t const bytes = static_cast<std::size_t>(i_Chars) * sizeof(wchar_t);
    // The deleter carries the character count, from which the release works out the same byte size
    // again; replacePool also reads m_Capacity from it.
    return Pool(static_cast<wchar_t*>(BlockCache::allocate(bytes)), PoolRelease{i_Chars});
}

int StringVector::empty()
{
    // This also forgets room asked for by reserve, since m_Capacity becomes 0.
    replacePool(Pool(nullptr, PoolRelease{0}));
    m_NoOfBlocks = 0;
    m_FreeChars = 0;
    m_NoOfEntries = 0;
    noteChange();
    return XN_OK;
}

int StringVector::add(int i_Position, wchar_t const* i_Text)
{
    Splice splice;
    int const result = prepareAdd(i_Position, i_Text, splice);
    if (result == XN_OK)
        commit(splice);
    return result;
}

int StringVector::remove(int i_Index)
{
    Splice splice;
    int const result = prepareRemove(i_Index, splice);
    if (result == XN_OK)
        commit(splice);
    return result;
}

int StringVector::update(int i_Index, String const& i_Text)
{
    Splice splice;
    int const result = prepareUpdate(i_Index, i_Text.getChars(), splice);
    if (result == XN_OK)
        commit(splice);
    return result;
}

int StringVector::at(int i_Index, String& o_Text) const
{
    if (i_Index < 0 || i_Index >= m_NoOfEntries)
        return XN_ER_RANGE;
    wchar_t const* entry = m_Data + offsetOf(i_Index);
    o_Text.assign(entry, static_cast<int>(std::wcslen(entry)));
    return XN_OK;
}

// Gives the first equal entry; o_Index is left alone when there is none.
int StringVector::find(String const& i_Text, int& o_Index) const
{
    int const index = indexOf(m_Data, m_NoOfEntries, i_Text.getChars());
    if (index < 0)
        return XN_ER_NOENT;
    o_Index = index;
    return XN_OK;
}

int StringVector::increase(int i_Chars)
{
    if (m_FreeChars >= i_Chars)
        return XN_OK;
    int const k = blocksToAdd(m_FreeChars, i_Chars);
    // Counted wide, so that a request past what an int counts is refused
    // before anything changes, as reserve refuses it.
    long long const wide = (static_cast<long long>(m_NoOfBlocks) + k) * m_BlockSize;
    if (wide > INT_MAX)
        throw std::length_error("StringVector: pool too large");
    int const size = static_cast<int>(wide);
    // The spare characters are zero, so the new blocks are free characters at once.
    if (!fits(size))
        reallocate(grownCapacity(size));
    // The counters move only after reallocate, which works out the used characters from them; a
    // failing allocation also leaves them as they were.
    m_NoOfBlocks += k;
    m_FreeChars += k * m_BlockSize;
    return XN_OK;
}

// Gives back whole blocks only, rounding down: with blocks of 10 and 25 free characters, a request
// for 19 returns one block and leaves 15 free. The new pool is made to fit, so spare capacity goes
// as well.
int StringVector::decrease(int i_Chars)
{
    if (i_Chars > m_FreeChars)
        return XN_ER_NOROOM;
    int const k = i_Chars / m_BlockSize;
    if (k <= 0)
        return XN_OK;
    reallocate((m_NoOfBlocks - k) * m_BlockSize);
    m_NoOfBlocks -= k;
    m_FreeChars -= k * m_BlockSize;
    return XN_OK;
}

// Raises the capacity but not the block counters, so the room is spare, not free. With blocks of
// 10 and 15 used characters, asking for 12 more needs 27, which rounds up to a capacity of 30.
void StringVector::reserve(int i_Chars)
{
    if (i_Chars <= 0)
        return;
    long long const wanted = static_cast<long long>(usedChars()) + i_Chars;
    long long const blocks = (wanted + m_BlockSize - 1) / m_BlockSize;
    long long const capacity = blocks * m_BlockSize;
    if (capacity <= m_Capacity)
        return;
    if (capacity > INT_MAX)
        throw std::length_error("StringVector: pool too large");
    // A list without a pool keeps it so until the first add, which then
    // allocates the room asked for.
    if (m_Data == nullptr)
        m_Capacity = static_cast<int>(capacity);
    else
        reallocate(static_cast<int>(capacity));
}

// i_Chars counts the terminators of the i_Entries strings. The pool must be zero behind them and
// have room for the whole blocks counted here: 23 characters in blocks of 10 make 3 blocks with 7
// free, so a capacity of at least 30.
void StringVector::adoptPool(Pool&& i_Pool, int i_Chars, int i_Entries) noexcept
{
    replacePool(std::move(i_Pool));
    // Adding to a list without a pool takes whole blocks until the text fits,
    // so the entries end up in the fewest blocks that hold them all.
    m_NoOfBlocks = blocksToAdd(0, i_Chars);
    m_FreeChars = m_NoOfBlocks * m_BlockSize - i_Chars;
    m_NoOfEntries = i_Entries;
    noteChange();
}

void StringVector::dump() const
{
    std::printf("m_NoOfBlocks: %d\n", m_NoOfBlocks);
    std::fflush(stdout);
    std::printf("m_FreeChars: %d\n", m_FreeChars);
    std::fflush(stdout);
    std::printf("m_NoOfEntries: %d\n", m_NoOfEntries);
    std::fflush(stdout);
    // Spare capacity is not printed, and a list without a pool shows its counters only.
    int const size = m_Data != nullptr ? m_NoOfBlocks * m_BlockSize : 0;
    for (int p = 0; p < size; ++p)
    {
        wchar_t const c = m_Data[p];
        std::printf("%s%02x(%lc)  ", (p > 0 && p % 8 == 0) ? "\n" : "", static_cast<unsigned>(c),
                    static_cast<wint_t>(c));
    }
    std::printf("\n");
    std::fflush(stdout);
}

// i_Chars includes the terminator. When the present pool has the room, m_Pool stays empty, which
// tells commitAppend to write in place.
void StringVector::prepareAppend(int i_Chars, Growth& o_Growth) const
{
    o_Growth.m_Blocks = m_NoOfBlocks + blocksToAdd(m_FreeChars, i_Chars);
    int const size = o_Growth.m_Blocks * m_BlockSize;
    if (fits(size))
        return;
    o_Growth.m_Pool = allocatePool(grownCapacity(size));
}

// i_Text must lie outside this list's pool, because a replaced pool is released before the text is
// copied.
void StringVector::commitAppend(wchar_t const* i_Text, int i_Chars, Growth& io_Growth) noexcept
{
    int const used = usedChars();
    if (io_Growth.m_Pool)
    {
        wchar_t* const pool = io_Growth.m_Pool.get();
        copyChars(pool, m_Data, used);
        // Zeroes up to the full capacity, not just the counted size, because increase later turns
        // spare characters into free ones without clearing them.
        zeroChars(pool + used, io_Growth.m_Pool.get_deleter().m_Capacity - used);
        replacePool(std::move(io_Growth.m_Pool));
    }
    copyChars(m_Data + used, i_Text, i_Chars);
    m_NoOfBlocks = io_Growth.m_Blocks;
    // Uses the count taken at the start, since m_NoOfBlocks has already changed. With blocks of
    // 10, 18 used and 5 appended, 2 blocks become 3 and 7 characters stay free.
    m_FreeChars = m_NoOfBlocks * m_BlockSize - used - i_Chars;
    ++m_NoOfEntries;
    noteChange();
}

// A position equal to the entry count appends. The splice keeps the pointer, not a copy, so the
// text must stay valid until commit. Like the other prepare methods it sets only the fields it
// needs and expects a fresh Splice.
int StringVector::prepareAdd(int i_Position, wchar_t const* i_Text, Splice& o_Splice) const
{
    if (i_Text == nullptr)
        return XN_ER_NULL;
    if (i_Position < 0 || i_Position > m_NoOfEntries)
        return XN_ER_RANGE;
    int const n = static_cast<int>(std::wcslen(i_Text)) + 1;
    o_Splice.m_Offset = offsetOf(i_Position);
    o_Splice.m_Insert = i_Text;
    o_Splice.m_InsertChars = n;
    o_Splice.m_NewBlocks = m_NoOfBlocks + blocksToAdd(m_FreeChars, n);
    o_Splice.m_EntryDelta = 1;
    preparePool(o_Splice);
    return XN_OK;
}

// Removing the last remaining entry brings the block count to 0, so that commit leaves the list
// without a pool.
int StringVector::prepareRemove(int i_Index, Splice& o_Splice) const
{
    if (i_Index < 0 || i_Index >= m_NoOfEntries)
        return XN_ER_RANGE;
    int const offset = offsetOf(i_Index);
    int const n = static_cast<int>(std::wcslen(m_Data + offset)) + 1;
    o_Splice.m_Offset = offset;
    o_Splice.m_RemoveChars = n;
    // Every whole free block goes back, as decrease(m_FreeChars) after the removal does.
    o_Splice.m_NewBlocks = m_NoOfBlocks - (m_FreeChars + n) / m_BlockSize;
    o_Splice.m_EntryDelta = -1;
    preparePool(o_Splice);
    return XN_OK;
}

// i_Text must not be null. Example with blocks of 10, 2 blocks and 4 free: replacing 8 characters
// by 15 frees 12, so one block goes and 2 characters stay free; 15 then need 2 more blocks, which
// makes 3.
int StringVector::prepareUpdate(int i_Index, wchar_t const* i_Text, Splice& o_Splice) const
{
    if (i_Index < 0 || i_Index >= m_NoOfEntries)
        return XN_ER_RANGE;
    int const offset = offsetOf(i_Index);
    int const removed = static_cast<int>(std::wcslen(m_Data + offset)) + 1;
    int const added = static_cast<int>(std::wcslen(i_Text)) + 1;
    // The pool ends up as remove followed by add would leave it, in one step.
    int const freeAfterRemove = (m_FreeChars + removed) % m_BlockSize;
    int const blocksAfterRemove = m_NoOfBlocks - (m_FreeChars + removed) / m_BlockSize;
    o_Splice.m_Offset = offset;
    o_Splice.m_RemoveChars = removed;
    o_Splice.m_Insert = i_Text;
    o_Splice.m_InsertChars = added;
    o_Splice.m_NewBlocks = blocksAfterRemove + blocksToAdd(freeAfterRemove, added);
    preparePool(o_Splice);
    return XN_OK;
}

// Runs last in each prepare method, as it reads m_NewBlocks and m_Insert.
void StringVector::preparePool(Splice& io_Splice) const
{
    int const size = poolSize();
    int const newSize = io_Splice.m_NewBlocks * m_BlockSize;
    // Text taken from this very pool would be overwritten by moving the tail in place.
    std::less_equal<wchar_t const*> const notAfter;
    // std::less_equal orders pointers into unrelated memory too, which the built-in operator does
    // not promise. Text from this pool gets a new one, and commit reads the old pool until
    // everything is copied.
    bool const aliased = io_Splice.m_Insert != nullptr && m_Data != nullptr &&
                         notAfter(m_Data, io_Splice.m_Insert) &&
                         notAfter(io_Splice.m_Insert, m_Data + m_Capacity);
    // Growing into the spare characters shows nowhere; a pool that shrinks
    // gives its memory back, as its counters say it does.
    io_Splice.m_InPlace =
        !aliased && newSize > 0 && (newSize == size || (newSize > size && fits(newSize)));
    if (!io_Splice.m_InPlace)
    {
        io_Splice.m_NewPool = allocatePool(newSize > size ? grownCapacity(newSize) : newSize);
    }
}

void StringVector::commit(Splice& io_Splice) noexcept
{
    // Taken before the counters change. With 20 used, offset 5, 4 removed and 6 inserted, the tail
    // starts at 9, has 11 characters and moves to 11; 22 are used afterwards.
    int const used = usedChars();
    int const tail = io_Splice.m_Offset + io_Splice.m_RemoveChars;
    int const tailChars = used - tail;
    int const newUsed = used - io_Splice.m_RemoveChars + io_Splice.m_InsertChars;
    int const newSize = io_Splice.m_NewBlocks * m_BlockSize;
    if (io_Splice.m_InPlace)
    {
        // The tail moves before the text is written, since a longer text would overwrite its
        // start; the two ranges may overlap, hence wmemmove.
        std::wmemmove(m_Data + io_Splice.m_Offset + io_Splice.m_InsertChars, m_Data + tail,
                      tailChars);
        copyChars(m_Data + io_Splice.m_Offset, io_Splice.m_Insert, io_Splice.m_InsertChars);
        // Everything behind the used characters stays zero, spare characters too.
        zeroChars(m_Data + newUsed, used - newUsed);
    }
    else
    {
        wchar_t* const pool = io_Splice.m_NewPool.get();
        if (pool != nullptr)
        {
            copyChars(pool, m_Data, io_Splice.m_Offset);
            copyChars(pool + io_Splice.m_Offset, io_Splice.m_Insert, io_Splice.m_InsertChars);
            copyChars(pool + io_Splice.m_Offset + io_Splice.m_InsertChars, m_Data + tail,
                      tailChars);
            zeroChars(pool + newUsed, io_Splice.m_NewPool.get_deleter().m_Capacity - newUsed);
        }
        // Comes after all copying, because it releases the pool that the entries, and perhaps the
        // inserted text, were read from.
        replacePool(std::move(io_Splice.m_NewPool));
    }
    m_NoOfBlocks = io_Splice.m_NewBlocks;
    m_FreeChars = newSize - newUsed;
    m_NoOfEntries += io_Splice.m_EntryDelta;
    noteChange();
}

// The position behind the last entry needs no walk, which also keeps an empty list without a pool
// from reading a null pointer.
int StringVector::offsetOf(int i_Index) const
{
    if (i_Index == m_NoOfEntries)
        return usedChars();
    return static_cast<int>(entryAt(m_Data, i_Index) - m_Data);
}

// Checks no bounds: i_Index must be below the number of entries in the pool.
wchar_t const* StringVector::entryAt(wchar_t const* i_Pool, int i_Index)
{
    wchar_t const* entry = i_Pool;
    for (int i = 0; i < i_Index; ++i)
        entry += std::wcslen(entry) + 1;
    return entry;
}

int StringVector::indexOf(wchar_t const* i_Pool, int i_NoOfEntries, wchar_t const* i_Text)
{
    wchar_t const* entry = i_Pool;
    for (int i = 0; i < i_NoOfEntries; ++i)
    {
        if (std::wcscmp(entry, i_Text) == 0)
            return i;
        entry += std::wcslen(entry) + 1;
    }
    return -1;
}

// The fewest whole blocks that make room: with blocks of 10, 3 free and 25 wanted, 22 are lacking;
// the division gives 2, which reaches only 23, so a third is added.
int StringVector::blocksToAdd(int i_FreeChars, int i_Chars) const
{
    if (i_FreeChars >= i_Chars)
        return 0;
    int k = (i_Chars - i_FreeChars) / m_BlockSize;
    if (i_FreeChars + k * m_BlockSize < i_Chars)
        ++k;
    return k;
}

int StringVector::grownCapacity(int i_Size) const
{
    // Without a pool, m_Capacity holds what reserve asked for, and the first allocation honours
    // it.
    if (m_Data == nullptr)
        return i_Size > m_Capacity ? i_Size : m_Capacity;
    if (i_Size <= EXACT_FIT_LIMIT)
        return i_Size;
    // A capacity of 400 that must hold 410 becomes 600; one that must hold 700 becomes 700.
    long long const grown = static_cast<long long>(m_Capacity) + m_Capacity / 2;
    return grown > i_Size ? static_cast<int>(grown < INT_MAX ? grown : INT_MAX) : i_Size;
}

// i_Capacity must cover the used characters. The allocation comes first, so a failure changes
// nothing.
void StringVector::reallocate(int i_Capacity)
{
    Pool pool = allocatePool(i_Capacity);
    int const used = usedChars();
    copyChars(pool.get(), m_Data, used);
    zeroChars(pool.get() + used, i_Capacity - used);
    replacePool(std::move(pool));
}

void StringVector::replacePool(Pool&& i_Pool) noexcept
{
    // The old pool is released before m_Capacity is overwritten, as its release needs the old
    // value.
    PoolRelease{m_Capacity}(m_Data);
    m_Capacity = i_Pool.get_deleter().m_Capacity;
    m_Data = i_Pool.release();
}
