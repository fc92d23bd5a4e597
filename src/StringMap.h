#ifndef XMLNODES_STRINGMAP_H
#define XMLNODES_STRINGMAP_H

#include "StringVector.h"

#include "String.h"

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
    // Commits the prepared changes of all three columns when i_Result is 0,
    // none otherwise; returns i_Result.
    int commitRow(int i_Result, StringVector::Splice& io_Key, StringVector::Splice& io_Value,
                  StringVector::Splice& io_Extra);
};

#endif
