#ifndef XMLNODES_STRINGMAP_H
#define XMLNODES_STRINGMAP_H

#include "StringVector.h"

#include "String.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// A table of rows of three strings (a unique key, a value and a third string)
// kept in three StringVector columns in step. The row count is
// m_Keys.m_NoOfEntries. A failing operation leaves the table as it was. The
// reading operations of a large table keep private lookup state up to date,
// so not even they may run on two threads at once.
class StringMap
{
public:
    explicit StringMap(int i_BlockSize);
    virtual ~StringMap();
    // Tables, every element's attribute set among them, take their memory from BlockCache.
    static void* operator new(std::size_t i_Size);
    static void operator delete(void* i_Block, std::size_t i_Size) noexcept;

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
    // What makes a large table quick, made when first needed: an index of the
    // keys by their hash, and for each column the entry located last, from
    // which reading the rows in order goes on. It follows the rows this class
    // appends; after any other change of a column (applications may also
    // change the public columns directly), which the column's change count
    // shows, the part about that column is worked out anew. A copy of the
    // table starts without it.
    class Lookup
    {
    public:
        struct State;

        Lookup() noexcept;
        Lookup(Lookup const&) noexcept;
        Lookup& operator=(Lookup const&) noexcept;
        ~Lookup();

        // The state, made if there is none yet.
        State& state();
        State* find() const noexcept { return m_State.get(); }
        void clear() noexcept;

    private:
        std::unique_ptr<State> m_State;
    };

    // find() of m_Keys, through the index when the table is large.
    int findKey(String const& i_Key, int& o_Index) const;
    // at() of column i_Column (0 key, 1 value, 2 third), walking on from the
    // entry located last when the table is large.
    int columnAt(int i_Column, int i_Index, String& o_Text) const;
    StringVector const& column(int i_Column) const;
    // Whether what was worked out about a column at change count i_Recorded
    // still holds when the column shows i_Current.
    static bool holds(std::uint32_t i_Recorded, std::uint32_t i_Current);
    // Commits the prepared changes of all three columns when i_Result is 0,
    // none otherwise; returns i_Result.
    int commitRow(int i_Result, StringVector::Splice& io_Key, StringVector::Splice& io_Value,
                  StringVector::Splice& io_Extra);

    mutable Lookup m_Lookup;
};

#endif
