#ifndef XMLNODES_STRINGMAP_H
#define XMLNODES_STRINGMAP_H

#include "StringVector.h"

#include "String.h"

#include <cstdint>
#include <memory>

// A table of rows of three strings (a unique key, a value and a third string)
// kept in three StringVector columns in step. The row count is
// m_Keys.m_NoOfEntries. A failing operation leaves the table as it was.
class StringMap
{
public:
    explicit StringMap(int i_BlockSize);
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

    StringVector m_Keys;   // key column
    StringVector m_Values; // value column
    StringVector m_Extras; // third column
    int m_BlockSize;       // block size of the three columns

private:
    // Finds the keys of a large table by their hash instead of comparing every
    // key. It follows the rows this class appends and is built anew after any
    // other change of m_Keys, which applications may also change directly: the
    // change count of m_Keys tells.
    class KeyIndex
    {
    public:
        KeyIndex() noexcept;
        // A copy starts empty; it is built when first needed.
        KeyIndex(KeyIndex const&) noexcept;
        KeyIndex& operator=(KeyIndex const&) noexcept;
        ~KeyIndex();

        // The lowest row of i_Keys whose key equals i_Key, or -1.
        int find(StringVector const& i_Keys, std::uint64_t i_Changes, wchar_t const* i_Key);
        // Takes in the row just appended to i_Keys, whose key starts at
        // i_Offset, if the index was up to date before (i_ChangesBefore).
        void appended(StringVector const& i_Keys, std::uint64_t i_ChangesBefore,
                      std::uint64_t i_ChangesAfter, int i_Offset);
        // Releases the index.
        void clear() noexcept;

    private:
        struct Table;
        void build(StringVector const& i_Keys, std::uint64_t i_Changes);
        std::unique_ptr<Table> m_Table;
    };

    // find() of m_Keys, through the index when the table is large.
    int findKey(String const& i_Key, int& o_Index) const;
    // Commits the prepared changes of all three columns when i_Result is 0,
    // none otherwise; returns i_Result.
    int commitRow(int i_Result, StringVector::Splice& io_Key, StringVector::Splice& io_Value,
                  StringVector::Splice& io_Extra);

    mutable KeyIndex m_Index;
};

#endif
