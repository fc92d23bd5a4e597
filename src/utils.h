#ifndef XMLNODES_UTILS_H
#define XMLNODES_UTILS_H

#include "XmlNodesExport.h"

#include <cstddef>
#include <cstdint>

// Conversions between wide text (one code point per wchar_t), UTF-8 bytes and
// the multibyte encoding of the current locale, which the application sets.
namespace utils
{

// An owned array that grows on demand; starts empty (null array, size 0).
template <typename T> class DynamicBuffer
{
public:
    DynamicBuffer() = default;
    // An array of i_Size value-initialised elements.
    explicit DynamicBuffer(std::uint64_t i_Size) : m_Data(new T[i_Size]()), m_Size(i_Size) {}
    ~DynamicBuffer() { delete[] m_Data; }
    DynamicBuffer(DynamicBuffer const&) = delete;
    DynamicBuffer& operator=(DynamicBuffer const&) = delete;

    // The array, made with new[] and released with delete[]; may be null.
    T* m_Data = nullptr;
    // Number of elements of m_Data.
    std::uint64_t m_Size = 0;
};

// Writes the UTF-8 form of i_Text into o_Buffer of i_Size bytes, always followed
// by a zero byte; a character that does not fit is skipped and the next one
// tried. Returns the number of characters written; 0 for a null buffer or size 0.
// Values above U+10FFFF and negative ones become "?". A null text is empty.
XMLNODES_API unsigned int stringToUTF8(unsigned char* o_Buffer, unsigned int i_Size,
                                       wchar_t const* i_Text);
// The same into io_Buffer, first enlarged to 6 bytes per character plus one when
// it is smaller; returns the number of characters written.
XMLNODES_API unsigned int stringToUTF8(DynamicBuffer<unsigned char>& io_Buffer,
                                       wchar_t const* i_Text);
// Writes the UTF-8 form of i_Char to o_Out, which has room for four bytes;
// a value above U+10FFFF or a negative one becomes "?", a zero character a
// zero byte. Returns the end of the bytes. Inline: writers call it for every
// character beyond ASCII and keep their loops free of calls.
inline unsigned char* encodeUTF8(wchar_t i_Char, unsigned char* o_Out)
{
    std::uint32_t const c = static_cast<std::uint32_t>(i_Char);
    if (c < 0x80)
        *o_Out++ = static_cast<unsigned char>(c);
    else if (c < 0x800)
    {
        *o_Out++ = static_cast<unsigned char>(0xC0 | (c >> 6));
        *o_Out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        *o_Out++ = static_cast<unsigned char>(0xE0 | (c >> 12));
        *o_Out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        *o_Out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    else if (c <= 0x10FFFF)
    {
        *o_Out++ = static_cast<unsigned char>(0xF0 | (c >> 18));
        *o_Out++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        *o_Out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        *o_Out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    else
        *o_Out++ = '?';
    return o_Out;
}
// Decodes zero-terminated UTF-8 bytes leniently into o_Buffer of i_Size
// characters, followed by a zero character; returns the number stored, 0 for a
// null buffer or size 0. Never reads past the terminating zero byte: a sequence
// cut short by it yields no character. A null text is empty.
XMLNODES_API unsigned int utf8ToWideChar(wchar_t* o_Buffer, unsigned int i_Size,
                                         unsigned char const* i_Text);
// A new[] multibyte copy of i_Text in the locale's encoding, owned by the caller
// (delete[]); empty when a character has no form there; null for a null text.
XMLNODES_API char* myWcsToMbsString(wchar_t const* i_Text);
// A new[] wide copy of the locale-encoded i_Text, owned by the caller (delete[]);
// empty for an invalid multibyte sequence; null for a null text.
XMLNODES_API wchar_t* myMbsToWcsString(char const* i_Text);

} // namespace utils

#endif
