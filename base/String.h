#ifndef XMLNODES_BASE_STRING_H
#define XMLNODES_BASE_STRING_H

#include "XmlNodesExport.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cwchar>

// A wide-character string: one 32-bit wchar_t per code point. Short texts live
// inside the object, so most element names and values never touch the heap.
//
// The narrow form is UTF-8 extended to every 32-bit value (surrogates and
// values above U+10FFFF included; 0x80000000 and above take a seven-byte form
// with lead byte 0xFE). String(char const*) decodes such sequences; a byte b
// that does not begin a complete, shortest-form sequence becomes the lone
// surrogate U+DC00 + b, which the narrow form writes back as the byte b. So
// any narrow text (a path in another encoding) gives its bytes back unchanged,
// and String(char const*) of a String's narrow form gives its characters back
// unless escaped bytes in a row spell a valid sequence. Decoding never reads
// past the terminating zero byte.
class XMLNODES_API String
{
public:
    // An empty string.
    String() noexcept
        : m_Chars(m_Inline), m_Length(0), m_Capacity(INLINE_CAPACITY), m_Narrow(nullptr)
    {
        m_Inline[0] = L'\0';
    }
    // A copy of a zero-terminated wide text; null gives an empty string.
    String(wchar_t const* i_Text);
    // A copy of i_Length characters; embedded zeros end the readable text early.
    String(wchar_t const* i_Text, int i_Length);
    // Decodes a zero-terminated narrow text (see above); null gives an empty string.
    String(char const* i_Text);
    String(String const& i_Other);
    String(String&& io_Other) noexcept;
    // Strings are made and dropped in great numbers; most own nothing to release.
    ~String()
    {
        dropNarrow();
        if (!isInline())
            delete[] m_Chars;
    }

    String& operator=(String const& i_Other);
    String& operator=(String&& io_Other) noexcept;

    // Number of characters.
    int length() const noexcept { return m_Length; }
    // The character at i_Index; 0 at length() and at any index out of range.
    wchar_t charAt(int i_Index) const noexcept
    {
        return (i_Index >= 0 && i_Index < m_Length) ? m_Chars[i_Index] : L'\0';
    }
    // The characters, zero-terminated; never null, owned by the string.
    wchar_t const* getChars() const noexcept { return m_Chars; }

    // The narrow (UTF-8, escaped bytes restored) form, zero-terminated, owned
    // by the string; valid until the string changes or is destroyed. Threads
    // taking it at the same time all get the same one.
    operator char const*() const;

    // Removes leading and trailing XML white space (space, tab, line feed,
    // carriage return) in place; returns this string.
    String& trim();

    // Replaces the content with i_Length characters of i_Text.
    String& assign(wchar_t const* i_Text, int i_Length);
    // Appends i_Length characters of i_Text.
    String& append(wchar_t const* i_Text, int i_Length);
    // Appends i_Length UTF-16 code units: a surrogate pair becomes one
    // character, also a pair whose high half ended the string before; any
    // other unit, a lone surrogate among them, the character of the same value.
    String& appendUTF16(char16_t const* i_Units, int i_Length);
    // Makes room for i_Capacity characters without changing the content.
    void reserve(int i_Capacity);
    // Makes the string empty; keeps its storage for reuse.
    void clear() noexcept;

    // The decimal text of i_Value.
    static String valueOf(long i_Value);
    // Whether i_Char is XML white space (space, tab, line feed, carriage return),
    // the characters trim() removes.
    static bool isXmlSpace(wchar_t i_Char) noexcept
    {
        return i_Char == L' ' || i_Char == L'\t' || i_Char == L'\n' || i_Char == L'\r';
    }

    // Whether i_Unit is the high (first) or the low (second) half of a UTF-16
    // surrogate pair.
    static bool isHighSurrogate(std::uint32_t i_Unit) noexcept
    {
        return i_Unit >= 0xD800u && i_Unit <= 0xDBFFu;
    }
    static bool isLowSurrogate(std::uint32_t i_Unit) noexcept
    {
        return i_Unit >= 0xDC00u && i_Unit <= 0xDFFFu;
    }
    // The character of the surrogate pair i_High, i_Low.
    static wchar_t joinedPair(std::uint32_t i_High, std::uint32_t i_Low) noexcept
    {
        return static_cast<wchar_t>(0x10000u + ((i_High - 0xD800u) << 10) + (i_Low - 0xDC00u));
    }

    bool operator==(String const& i_Other) const noexcept;
    bool operator!=(String const& i_Other) const noexcept { return !(*this == i_Other); }

private:
    static constexpr int INLINE_CAPACITY = 15;

    bool isInline() const noexcept { return m_Chars == m_Inline; }
    // Most strings never make their narrow form, nor outgrow their storage.
    void dropNarrow() const noexcept
    {
        // Only a change, which no other thread may see at the same time,
        // drops the narrow form: a plain load is enough.
        if (m_Narrow.load(std::memory_order_relaxed) != nullptr)
            releaseNarrow();
    }
    void grow(int i_Capacity, bool i_KeepContent)
    {
        if (i_Capacity > m_Capacity)
            reallocate(i_Capacity, i_KeepContent);
    }
    void releaseNarrow() const noexcept;
    // Writes the characters of the i_Length UTF-16 units at i_Units to
    // o_Chars, which has room for i_Length, as appendUTF16 makes them; returns
    // how many it wrote.
    static int widenUTF16(char16_t const* i_Units, int i_Length, wchar_t* o_Chars) noexcept;
    // Joins the surrogate pairs among the i_Length characters at io_Chars in
    // place; returns how many characters there are then.
    static int joinPairs(wchar_t* io_Chars, int i_Length) noexcept;
    void reallocate(int i_Capacity, bool i_KeepContent);

    wchar_t* m_Chars;
    int m_Length;
    int m_Capacity;
    // Made on first use and published once, so that const readers on
    // several threads share one.
    mutable std::atomic<char*> m_Narrow;
    wchar_t m_Inline[INLINE_CAPACITY + 1];
};

#endif
