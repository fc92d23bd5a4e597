#ifndef XMLNODES_STRINGVECTOR_H
#define XMLNODES_STRINGVECTOR_H

#include "String.h"

// An ordered list of strings stored back to back, each zero-terminated, in one
// character pool that grows and shrinks in whole blocks of m_BlockSize
// characters. The counters are public: applications and StringMap read them.
class StringVector
{
public:
    // An empty list; aborts on "m_BlockSize > 0" when i_BlockSize is not positive.
    explicit StringVector(int i_BlockSize);
    StringVector(StringVector const& i_Other);
    StringVector& operator=(StringVector const& i_Other);
    ~StringVector();

    // Releases the pool; the counters become 0. Returns 0.
    int empty();
    // Inserts a copy of i_Text at index i_Position. 0; -1009 null text; -1002 bad position.
    int add(int i_Position, wchar_t const* i_Text);
    // Removes entry i_Index. 0; -1002 bad index.
    int remove(int i_Index);
    // Replaces entry i_Index in place. 0; -1002 bad index.
    int update(int i_Index, String const& i_Text);
    // Assigns entry i_Index to o_Text. 0; -1002 bad index (o_Text unchanged).
    int at(int i_Index, String& o_Text) const;
    // Stores the lowest index of an entry equal to i_Text. 0; -1006 none (o_Index unchanged).
    int find(String const& i_Text, int& o_Index) const;
    // Grows the pool by whole blocks until i_Chars characters are free. Returns 0.
    int increase(int i_Chars);
    // Gives back whole free blocks covering i_Chars characters. 0; -1000 fewer free than asked.
    int decrease(int i_Chars);
    // Prints the counters and the whole pool to standard output.
    void dump() const;

    wchar_t* m_Data;   // the pool, m_NoOfBlocks * m_BlockSize characters; null when none
    int m_NoOfBlocks;  // blocks in the pool
    int m_FreeChars;   // free (zero) characters at the end of the pool
    int m_NoOfEntries; // strings in the list
    int m_BlockSize;   // characters per block, set once
};

#endif
