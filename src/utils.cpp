#include "utils.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace utils
{

namespace
{

// Characters looked at together when they may all be ASCII.
constexpr std::size_t OCTET = 8;

// Writes the OCTET characters at i_Text, none of them the terminating zero,
// as bytes to o_Out if all are below U+0080; returns whether it did.
bool encodeAsciiOctet(wchar_t const* i_Text, unsigned char* o_Out)
{
    // No branch inside, so that the compiler takes the eight at once.
    std::uint32_t beyond = 0;
    for (std::size_t k = 0; k < OCTET; ++k)
        beyond |= static_cast<std::uint32_t>(i_Text[k]) >> 7;
    if (beyond != 0)
        return false;
    for (std::size_t k = 0; k < OCTET; ++k)
        o_Out[k] = static_cast<unsigned char>(i_Text[k]);
    return true;
}

// Writes the UTF-8 form of i_Char at io_Out if it fits into io_Room bytes,
// advancing both; returns 1 if it was written, 0 if it was skipped.
// Multi-byte characters keep one byte of room more than they need.
unsigned int encodeCharacter(std::uint32_t i_Char, unsigned char*& io_Out, unsigned int& io_Room)
{
    unsigned int const bytes = i_Char < 0x80 || i_Char > 0x10FFFF ? 1
                               : i_Char < 0x800                   ? 2
                               : i_Char < 0x10000                 ? 3
                                                                  : 4;
    if (bytes > 1 && io_Room <= bytes)
        return 0;
    io_Out = encodeUTF8(static_cast<wchar_t>(i_Char), io_Out);
    io_Room -= bytes;
    return 1;
}

} // namespace

unsigned int stringToUTF8(unsigned char* o_Buffer, unsigned int i_Size, wchar_t const* i_Text)
{
    if (o_Buffer == nullptr || i_Size == 0)
        return 0;
    unsigned int room = i_Size - 1;
    unsigned int count = 0;
    unsigned char* out = o_Buffer;
    std::size_t const length = i_Text != nullptr ? std::wcslen(i_Text) : 0;
    std::size_t i = 0;
    while (i < length && room > 0)
    {
        // Most text is ASCII: eight characters of it that fit go at once; any
        // other eight go one by one.
        if (length - i >= OCTET && room >= OCTET && encodeAsciiOctet(i_Text + i, out))
        {
            i += OCTET;
            out += OCTET;
            room -= OCTET;
            count += OCTET;
            continue;
        }
        std::size_t const end = length - i < OCTET ? length : i + OCTET;
        while (i < end && room > 0)
            count += encodeCharacter(static_cast<std::uint32_t>(i_Text[i++]), out, room);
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
