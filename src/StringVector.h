#ifndef XMLNODES_STRINGVECTOR_H
#define XMLNODES_STRINGVECTOR_H

#include "Precondition.h"
#include "String.h"
#include "XmlNodesExport.h"

#include <cstdint>
#include <memory>

// An ordered list of strings stored back to back, each zero-terminated, in one
// character pool that grows and shrinks in whole blocks of m_BlockSize
// characters. The counters are public: applications and StringMap read them.
// Entry i starts behind the i-th zero character of the pool; the free
// characters at the end are zero. Every operation either succeeds or leaves
// the list as it was, also when an allocation throws std::bad_alloc.
//
// Behind the pool the allocation may hold spare zero characters, so that a
// growing list is not copied on every add; nothing of it shows in the pool or
// the counters.
class XMLNODES_API StringVector
{
public:
    // An empty list; aborts on "m_BlockSize > 0" when i_BlockSize is not positive.
    explicit StringVector(int i_BlockSize)
        : m_Data(nullptr), m_NoOfBlocks(0), m_FreeChars(0), m_NoOfEntries(0),
          m_BlockSize(i_BlockSize), m_Capacity(0), m_Changes(0)
    {
        XMLNODES_REQUIRE(m_BlockSize > 0);
    }
    // A copy with the same counters and a pool of its own holding the same characters.
    StringVector(StringVector const& i_Other);
    StringVector& operator=(StringVector const& i_Other);
    // Inline, as most columns of a tree have no pool.
    ~StringVector()
    {
        if (m_Data != nullptr)
            PoolRelease{m_Capacity}(m_Data);
    }

    // Releases the pool; the counters become 0. Returns 0.
    int empty();
    // Inserts a copy of i_Text at index i_Position. 0; -1009 null text; -1002 bad position.
    int add(int i_Position, wchar_t const* i_Text);
    // Removes entry i_Index and gives back the whole free blocks. 0; -1002 bad index.
    int remove(int i_Index);
    // Replaces entry i_Index in place (as remove, then add). 0; -1002 bad index.
    int update(int i_Index, String const& i_Text);
    // Assigns entry i_Index to o_Text. 0; -1002 bad index (o_Text unchanged).
    int at(int i_Index, String& o_Text) const;
    // Stores the lowest index of an entry equal to i_Text. 0; -1006 none (o_Index unchanged).
    int find(String const& i_Text, int& o_Index) const;
    // Grows the pool by whole blocks until i_Chars characters are free. Returns 0.
    // Throws std::length_error, changing nothing, when the pool would pass
    // INT_MAX characters.
    int increase(int i_Chars);
    // Gives back whole free blocks covering i_Chars characters. 0; -1000 fewer free than asked.
    int decrease(int i_Chars);
    // Makes room for i_Chars more characters than are used, so that adding up
    // to that many allocates nothing; the pool and the counters stay as they are.
    void reserve(int i_Chars);
    // Releases a pool of m_Capacity characters as the list allocated it.
    struct PoolRelease
    {
        int m_Capacity;
        void operator()(wchar_t* i_Pool) const noexcept;
    };
    // A pool as lists allocate and release them; small ones come from
    // BlockCache, as the sets that hold them do.
    using Pool = std::unique_ptr<wchar_t[], PoolRelease>;
    // An uninitialised pool of i_Chars characters; none for 0. Throws std::bad_alloc.
    static Pool allocatePool(int i_Chars);
    // Replaces the list with the i_Entries zero-terminated entries that fill the
    // first i_Chars characters of i_Pool, which the list takes: at least the
    // whole blocks the entries need, zero from i_Chars on. The counters become
    // those of adding the entries one by one to a list without a pool. For
    // builders that know a whole list at once.
    void adoptPool(Pool&& i_Pool, int i_Chars, int i_Entries) noexcept;
    // Prints the counters and the whole pool to standard output.
    void dump() const;

    wchar_t* m_Data;   // the pool, m_NoOfBlocks * m_BlockSize characters; null when none
    int m_NoOfBlocks;  // blocks in the pool
    int m_FreeChars;   // free (zero) characters at the end of the pool
    int m_NoOfEntries; // strings in the list
    int m_BlockSize;   // characters per block, set once

private:
    // StringMap prepares the change of each of its columns before it commits
    // any, so that a row changes in all columns or in none.
    friend class StringMap;
    // Buffer lays out its pool the same way and walks it with the same helpers.
    friend class Buffer;

    // The start of entry i_Index of a pool in the layout above.
    static wchar_t const* entryAt(wchar_t const* i_Pool, int i_Index);
    // The index of the first of i_NoOfEntries entries equal to i_Text, or -1.
    static int indexOf(wchar_t const* i_Pool, int i_NoOfEntries, wchar_t const* i_Text);

    // One change of the pool, worked out in advance: a range of characters is
    // replaced by others. A new pool, when one is needed, is allocated while
    // preparing, so that committing cannot fail.
    struct Splice
    {
        int m_Offset = 0;                  // where the replaced range starts
        int m_RemoveChars = 0;             // characters of the replaced range
        wchar_t const* m_Insert = nullptr; // the characters put in its place
        int m_InsertChars = 0;
        int m_NewBlocks = 0;
        int m_EntryDelta = 0;
        bool m_InPlace = false;
        Pool m_NewPool;
    };

    // An append of i_Chars characters (the terminator included) in two steps:
    // preparing makes the larger allocation it needs, if any; committing, which
    // cannot fail, moves the pool there and appends.
    struct Growth
    {
        int m_Blocks = 0; // of the pool after the append
        Pool m_Pool;
    };
    void prepareAppend(int i_Chars, Growth& o_Growth) const;
    void commitAppend(wchar_t const* i_Text, int i_Chars, Growth& io_Growth) noexcept;

    int prepareAdd(int i_Position, wchar_t const* i_Text, Splice& o_Splice) const;
    int prepareRemove(int i_Index, Splice& o_Splice) const;
    int prepareUpdate(int i_Index, wchar_t const* i_Text, Splice& o_Splice) const;
    void preparePool(Splice& io_Splice) const;
    void commit(Splice& io_Splice) noexcept;

    int poolSize() const { return m_NoOfBlocks * m_BlockSize; }
    int usedChars() const { return poolSize() - m_FreeChars; }
    int offsetOf(int i_Index) const;
    int blocksToAdd(int i_FreeChars, int i_Chars) const;
    // Whether a pool of i_Size characters fits into the allocation.
    bool fits(int i_Size) const { return m_Data != nullptr && i_Size <= m_Capacity; }
    int grownCapacity(int i_Size) const;
    // Moves the used characters into a new allocation of i_Capacity characters.
    void reallocate(int i_Capacity);
    // Releases the list's pool and makes i_Pool its pool instead.
    void replacePool(Pool&& i_Pool) noexcept;

    // Counts the changes of the entries, so that StringMap can tell whether what
    // it worked out about a column still holds. It stops at CHANGES_UNKNOWN,
    // which tells nothing: that is never taken for unchanged.
    static constexpr std::uint32_t CHANGES_UNKNOWN = 0xFFFFFFFFu;
    void noteChange() noexcept
    {
        if (m_Changes != CHANGES_UNKNOWN)
            ++m_Changes;
    }

    // Characters allocated at m_Data, the pool's and the spare ones; without a
    // pool, the room reserve() asked for.
    int m_Capacity;
    std::uint32_t m_Changes;
};

#endif
