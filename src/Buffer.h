#ifndef XMLNODES_BUFFER_H
#define XMLNODES_BUFFER_H

#include "String.h"
#include "XmlNodesExport.h"

// A set of distinct strings in the order of adding, stored back to back, each
// zero-terminated, in one character pool that grows in blocks of 16
// characters. Strings are added and read, never removed. The counters are
// public for applications to read.
class XMLNODES_API Buffer
{
public:
    // Characters per block of the pool.
    static constexpr int BLOCK_SIZE = 16;

    // An empty buffer; with i_Allocate the first block is made at once.
    explicit Buffer(bool i_Allocate);
    // A copy with the same counters and a pool of its own holding the same entries.
    Buffer(Buffer const& i_Other);
    Buffer& operator=(Buffer const& i_Other);
    ~Buffer();

    // Appends a copy of i_Text unless an equal entry exists. 0; -1007 present (nothing changes).
    int add(String const& i_Text);
    // Stores the index of the entry equal to i_Text. 0; -1006 none (o_Index unchanged).
    int find(String const& i_Text, int& o_Index) const;
    // Assigns entry i_Index to o_Text and returns -1000, not 0: a delivered
    // entry is reported as -1000, which callers of this operation rely on.
    // -1002 bad index (o_Text unchanged).
    int stringAt(int i_Index, String& o_Text) const;
    // Makes a new pool of the fewest whole blocks that hold the used characters
    // and i_Chars free ones (a negative count counts as 0); it may be smaller
    // than the old one. Returns 0. Throws std::length_error, changing nothing,
    // when the pool would pass INT_MAX characters.
    int increase(int i_Chars);
    // Gives back whole free blocks covering i_Chars characters. 0; -1000 fewer free than asked.
    int decrease(int i_Chars);

    wchar_t* m_Data;   // the pool, m_NoOfBlocks * BLOCK_SIZE characters; null when none
    int m_NoOfBlocks;  // blocks in the pool
    int m_FreeChars;   // free (zero) characters at the end of the pool
    int m_NoOfEntries; // strings in the buffer

private:
    int usedChars() const { return m_NoOfBlocks * BLOCK_SIZE - m_FreeChars; }
    // Replaces the pool by one of i_Blocks blocks holding its first characters.
    void resize(int i_Blocks);
};

#endif
