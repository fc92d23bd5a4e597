#include "utils.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace utils
{

unsigned int stringToUTF8(unsigned char* o_Buffer, unsigned int i_Size, wchar_t const* i_Text)
{
    if (o_Buffer == nullptr || i_Size == 0)
        return 0;
    unsigned int room = i_Size - 1;
    unsigned int count = 0;
    unsigned char* out = o_Buffer;
    if (i_Text == nullptr)
        room = 0;
    for (wchar_t const* p = i_Text; room > 0; ++p)
    {
        std::uint32_t const c = static_cast<std::uint32_t>(*p);
        // ASCII first: it is most of every text, and its zero ends the text.
        if (c - 1u < 0x7Fu)
        {
            *out++ = static_cast<unsigned char>(c);
            room -= 1;
        }
        else if (c == 0)
        {
            break;
        }
        // Multi-byte characters keep one byte of room more than they need.
        else if (c < 0x800)
        {
            if (room <= 2)
                continue;
            *out++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
            room -= 2;
        }
        else if (c < 0x10000)
        {
            if (room <= 3)
                continue;
            *out++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
            room -= 3;
        }
        else if (c <= 0x10FFFF)
        {
            if (room <= 4)
                continue;
            *out++ = static_cast<unsigned char>(0xF0 | (c >> 18));
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
            room -= 4;
        }
        else
        {
            *out++ = '?';
            room -= 1;
        }
        ++count;
    }
    *out = 0;
    return count;
}

unsigned int stringToUTF8(DynamicBuffer<unsigned char>& io_Buffer, wchar_t const* i_Text)
{
    std::size_t const length = i_Text != nullptr ? std::wcslen(i_Text) : 0;
    unsigned int const size = static_cast<unsigned int>(6 * length + 1);
    if (size > io_Buffer.m_Size || io_Buffer.m_Data == nullptr)
    {
        unsigned char* const data = new unsigned char[size]();
        delete[] io_Buffer.m_Data;
        io_Buffer.m_Data = data;
        io_Buffer.m_Size = size;
    }
    return stringToUTF8(io_Buffer.m_Data, size, i_Text);
}

unsigned int utf8ToWideChar(wchar_t* o_Buffer, unsigned int i_Size, unsigned char const* i_Text)
{
    if (o_Buffer == nullptr || i_Size == 0)
        return 0;
    unsigned int count = 0;
    unsigned char const* p =
        i_Text != nullptr ? i_Text : reinterpret_cast<unsigned char const*>("");
    while (*p != 0 && count < i_Size - 1)
    {
        unsigned int const b = *p++;
        std::uint32_t c;
        if (b < 0xC0)
        {
            // A continuation byte where a character should begin keeps its low bits.
            c = b < 0x80 ? b : (b & 0x3F);
        }
        else
        {
            unsigned int mask = 0x40;
            unsigned int following = 0;
            std::uint32_t accumulator = 0;
            bool cut = false;
            while ((b & mask) != 0)
            {
                mask >>= 1;
                if (*p == 0)
                {
                    cut = true;
                    break;
                }
                accumulator = (accumulator << 6) | (*p++ & 0x3Fu);
                ++following;
            }
            if (cut)
                break;
            unsigned int const shift = 6 * following;
            std::uint32_t const lead = b & (mask - 1);
            c = (shift < 32 ? (lead << shift) : 0) | accumulator;
        }
        o_Buffer[count++] = static_cast<wchar_t>(c);
    }
    o_Buffer[count] = L'\0';
    return count;
}

char* myWcsToMbsString(wchar_t const* i_Text)
{
    if (i_Text == nullptr)
        return nullptr;
    std::size_t const n = MB_CUR_MAX * std::wcslen(i_Text);
    char* const result = new char[n + 3]();
    if (std::wcstombs(result, i_Text, n + 1) == static_cast<std::size_t>(-1))
        result[0] = '\0';
    return result;
}

wchar_t* myMbsToWcsString(char const* i_Text)
{
    if (i_Text == nullptr)
        return nullptr;
    std::size_t const n = std::strlen(i_Text);
    wchar_t* const result = new wchar_t[n + 3]();
    if (std::mbstowcs(result, i_Text, n + 1) == static_cast<std::size_t>(-1))
        result[0] = L'\0';
    return result;
}

} // namespace utils
