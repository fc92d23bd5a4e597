#include "Buffer.h"

#include "ResultCodes.h"
#include "StringVector.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <stdexcept>
#include <utility>

Buffer::Buffer(bool i_Allocate) : m_Data(nullptr), m_NoOfBlocks(0), m_FreeChars(0), m_NoOfEntries(0)
{
    if (i_Allocate)
        increase(BLOCK_SIZE);
}

Buffer::Buffer(Buffer const& i_Other)
    : m_Data(nullptr), m_NoOfBlocks(0), m_FreeChars(0), m_NoOfEntries(i_Other.m_NoOfEntries)
{
    if (i_Other.m_Data != nullptr)
    {
        int const used = i_Other.usedChars();
        m_Data = new wchar_t[static_cast<std::size_t>(i_Other.m_NoOfBlocks) * BLOCK_SIZE]();
        std::wmemcpy(m_Data, i_Other.m_Data, static_cast<std::size_t>(used));
    }
    m_NoOfBlocks = i_Other.m_NoOfBlocks;
    m_FreeChars = i_Other.m_FreeChars;
}

Buffer& Buffer::operator=(Buffer const& i_Other)
{
    if (this != &i_Other)
    {
        // The copy is made first, so that a failing allocation leaves this buffer as it was.
        Buffer copy(i_Other);
        std::swap(m_Data, copy.m_Data);
        m_NoOfBlocks = copy.m_NoOfBlocks;
        m_FreeChars = copy.m_FreeChars;
        m_NoOfEntries = copy.m_NoOfEntries;
    }
    return *this;
}

Buffer::~Buffer()
{
    delete[] m_Data;
}

int Buffer::add(String const& i_Text)
{
    int index;
    if (find(i_Text, index) == XN_OK)
        return XN_ER_EXISTS;
    // Measured to the first zero, as find compares: an embedded zero would split the entry.
    wchar_t const* text = i_Text.getChars();
    int const n = static_cast<int>(std::wcslen(text)) + 1;
    if (n > m_FreeChars)
        increase(n);
    std::wmemcpy(m_Data + usedChars(), text, static_cast<std::size_t>(n));
    m_FreeChars -= n;
    m_NoOfEntries += 1;
    return XN_OK;
}

int Buffer::find(String const& i_Text, int& o_Index) const
{
    int const index = StringVector::indexOf(m_Data, m_NoOfEntries, i_Text.getChars());
    if (index < 0)
        return XN_ER_NOENT;
    o_Index = index;
    return XN_OK;
}

int Buffer::stringAt(int i_Index, String& o_Text) const
{
    if (i_Index < 0 || i_Index >= m_NoOfEntries)
        return XN_ER_RANGE;
    wchar_t const* entry = StringVector::entryAt(m_Data, i_Index);
    o_Text.assign(entry, static_cast<int>(std::wcslen(entry)));
    return XN_ER_NOROOM;
}

int Buffer::increase(int i_Chars)
{
    // Below 0 the new free room could be negative and cut off used characters.
    i_Chars = std::max(i_Chars, 0);
    int k = (i_Chars - m_FreeChars) / BLOCK_SIZE;
    if (m_FreeChars + BLOCK_SIZE * k < i_Chars)
        ++k;
    // Counted wide, so that a pool past what an int counts is refused before
    // anything changes.
    if ((static_cast<long long>(m_NoOfBlocks) + k) * BLOCK_SIZE > INT_MAX)
        throw std::length_error("Buffer: pool too large");
    if (k != 0)
        resize(m_NoOfBlocks + k);
    m_FreeChars += BLOCK_SIZE * k;
    return XN_OK;
}

int Buffer::decrease(int i_Chars)
{
    if (i_Chars > m_FreeChars)
        return XN_ER_NOROOM;
    int const k = i_Chars / BLOCK_SIZE;
    if (k < 1)
        return XN_OK;
    resize(m_NoOfBlocks - k);
    m_FreeChars -= BLOCK_SIZE * k;
    return XN_OK;
}

void Buffer::resize(int i_Blocks)
{
    wchar_t* pool = nullptr;
    // A pool of no characters is no pool: m_Data stays null while nothing is stored.
    if (i_Blocks > 0)
    {
        int const size = i_Blocks * BLOCK_SIZE;
        pool = new wchar_t[static_cast<std::size_t>(size)]();
        int const kept = std::min(size, m_NoOfBlocks * BLOCK_SIZE);
        if (kept > 0)
            std::wmemcpy(pool, m_Data, static_cast<std::size_t>(kept));
    }
    delete[] m_Data;
    m_Data = pool;
    m_NoOfBlocks = i_Blocks;
}
