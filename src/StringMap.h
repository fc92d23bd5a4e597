#ifndef XMLNODES_STRINGMAP_H
#define XMLNODES_STRINGMAP_H

#include "BlockCached.h"
#include "StringVector.h"

#include "String.h"
#include "XmlNodesExport.h"

#include <cstdint>
#include <memory>

// A table of rows of three strings (a unique key, a value and a third string)
// kept in three StringVector columns in step. The row count is
// m_Keys.m_NoOfEntries. A failing operation leaves the table as it was. The
// const operations may run on several threads at once; a change must not
// overlap with any other operation on the same table. Tables, every element's
// attribute set among them, take their memory from BlockCache.
class XMLNODES_API StringMap : public BlockCached
{
public:
    explicit StringMap(int i_BlockSize);
    // A copy of the three columns and the block size.
    StringMap(StringMap const& i_Other);
    StringMap& operator=(StringMap const& i_Other);
    virtual ~StringMap();

    // Appends a row. 0; -1007 key present (nothing changes).
    int addEntry(String const& i_Key, String const& i_Value, String const& i_Extra);
    // Replaces value and third column of the key's row. 0; -1006 key absent.
    int updateEntry(String const& i_Key, String const& i_Value, String const& i_Extra);
    // Removes row i_Index. 0; -1002 bad index.
    int removeEntry(int i_Index);
    // Removes the key's row. 0; -1006 key absent.
    int removeEntry(String const& i_Key);
    // Reads row i_Index. 0; -1002 bad index (outputs unchanged).
    int getEntry(int i_Index, String& o_Key, String& o_Value, String& o_Extra) const;
    int getEntry(int i_Index, String& o_Key, String& o_Value) const;
    // Reads the key's row. 0; -1006 key absent (outputs unchanged).
    int getEntry(String const& i_Key, String& o_Value, String& o_Extra) const;
    int getEntry(String const& i_Key, String& o_Value) const;
    // The value of the key's row, zero-terminated, read in place in the value
    // column (valid until the table changes); null when the key is absent.
    wchar_t const* findValue(String const& i_Key) const;

    StringVector m_Keys;   // key column
    StringVector m_Values; // value column
    StringVector m_Extras; // third column
    int m_BlockSize;       // block size of the three columns

private:
    // What makes a large table quick: where each row's entry starts in every
    // column, and the rows by the hash of their keys. It describes the columns
    // at the change counts it records; applications may also change the
    // public columns directly, which those counts show.
    struct Index;

    // find() of m_Keys through i_Index.
    int findKey(Index const& i_Index, String const& i_Key, int& o_Row) const;
    // find() of m_Keys for a change of the table: a large table's index is
    // brought up to date in place, which no reader can see at the same time.
    int findKeyToChange(String const& i_Key, int& o_Row);
    // at() of column i_Column (0 key, 1 value, 2 third), through i_Index when not null.
    int columnAt(Index const* i_Index, int i_Column, int i_Row, String& o_Text) const;
    StringVector const& column(int i_Column) const;
    // Whether what was worked out about a column at change count i_Recorded
    // still holds when the column shows i_Current.
    static bool holds(std::uint32_t i_Recorded, std::uint32_t i_Current);
    // The index of a large table as the columns stand, null for a small one.
    // Const readers share one: the first that needs it makes it, and one that
    // finds the columns changed makes a new one; whoever still reads the old
    // one keeps it alive.
    std::shared_ptr<Index const> currentIndex() const;
    // Commits the prepared changes of all three columns when i_Result is 0,
    // none otherwise; returns i_Result.
    int commitRow(int i_Result, StringVector::Splice& io_Key, StringVector::Splice& io_Value,
                  StringVector::Splice& io_Extra);

    // Reached by readers through std::atomic_load and std::atomic_store only.
    mutable std::shared_ptr<Index> m_Index;
};

#endif
