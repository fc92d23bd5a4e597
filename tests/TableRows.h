#ifndef XMLNODES_TABLEROWS_H
#define XMLNODES_TABLEROWS_H

#include "StringMap.h"
#include "TestStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// One row of a StringMap, as standard wide strings.
struct Row
{
    std::wstring key, value, extra;
    bool operator==(Row const& o) const
    {
        return key == o.key && value == o.value && extra == o.extra;
    }
};

// Every row of i_Map in order, each read with getEntry.
inline std::vector<Row> rowsOf(StringMap const& i_Map)
{
    std::vector<Row> rows;
    for (int i = 0; i < i_Map.m_Keys.m_NoOfEntries; ++i)
    {
        String k, v, e;
        EXPECT_EQ(i_Map.getEntry(i, k, v, e), 0);
        rows.push_back({chars(k), chars(v), chars(e)});
    }
    return rows;
}

#endif
