#include "StringMap.h"

#include "ResultCodes.h"

StringMap::StringMap(int i_BlockSize)
    : m_Keys(i_BlockSize), m_Values(i_BlockSize), m_Extras(i_BlockSize), m_BlockSize(i_BlockSize)
{
}

StringMap::~StringMap() = default;

int StringMap::addEntry(String const& i_Key, String const& i_Value, String const& i_Extra)
{
    int index;
    if (m_Keys.find(i_Key, index) == XN_OK)
        return XN_ER_EXISTS;
    // All three appends are prepared before any is made: a failing one (or a
    // failing allocation) leaves every column as it was, which takes the place
    // of removing the entries already added.
    StringVector::Splice key, value, extra;
    int result = m_Keys.prepareAdd(m_Keys.m_NoOfEntries, i_Key.getChars(), key);
    if (result == XN_OK)
        result = m_Values.prepareAdd(m_Values.m_NoOfEntries, i_Value.getChars(), value);
    if (result == XN_OK)
        result = m_Extras.prepareAdd(m_Extras.m_NoOfEntries, i_Extra.getChars(), extra);
    return commitRow(result, key, value, extra);
}

int StringMap::updateEntry(String const& i_Key, String const& i_Value, String const& i_Extra)
{
    int index;
    int result = m_Keys.find(i_Key, index);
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
    int const result = m_Keys.find(i_Key, index);
    if (result != XN_OK)
        return result;
    return removeEntry(index);
}

int StringMap::getEntry(int i_Index, String& o_Key, String& o_Value, String& o_Extra) const
{
    int result = m_Keys.at(i_Index, o_Key);
    if (result == XN_OK)
        result = m_Values.at(i_Index, o_Value);
    if (result == XN_OK)
        result = m_Extras.at(i_Index, o_Extra);
    return result;
}

int StringMap::getEntry(int i_Index, String& o_Key, String& o_Value) const
{
    int const result = m_Keys.at(i_Index, o_Key);
    if (result != XN_OK)
        return result;
    return m_Values.at(i_Index, o_Value);
}

int StringMap::getEntry(String const& i_Key, String& o_Value, String& o_Extra) const
{
    int index;
    int result = m_Keys.find(i_Key, index);
    if (result == XN_OK)
        result = m_Values.at(index, o_Value);
    if (result == XN_OK)
        result = m_Extras.at(index, o_Extra);
    return result;
}

int StringMap::getEntry(String const& i_Key, String& o_Value) const
{
    int index;
    int const result = m_Keys.find(i_Key, index);
    if (result != XN_OK)
        return result;
    return m_Values.at(index, o_Value);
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
