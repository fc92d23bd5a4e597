#include "String.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace
{

int checkedLength(std::size_t i_Length)
{
    if (i_Length > static_cast<std::size_t>(INT_MAX - 1))
        throw std::length_error("String: text too long");
    return static_cast<int>(i_Length);
}

// A byte that begins no valid sequence is read as the lone low surrogate
// U+DC80..U+DCFF and written back as that byte, so that any narrow text
// (a file name in Latin-1, say) survives the way through a String unchanged.
constexpr std::uint32_t ESCAPE_BASE = 0xDC00u;

bool isEscapedByte(std::uint32_t i_Value)
{
    return i_Value >= ESCAPE_BASE + 0x80u && i_Value <= ESCAPE_BASE + 0xFFu;
}

// Bytes of the extended UTF-8 form of one 32-bit value.
int narrowSize(std::uint32_t i_Value)
{
    if (i_Value < 0x80u || isEscapedByte(i_Value))
        return 1;
    if (i_Value < 0x800u)
        return 2;
    if (i_Value < 0x10000u)
        return 3;
    if (i_Value < 0x200000u)
        return 4;
    if (i_Value < 0x4000000u)
        return 5;
    if (i_Value < 0x80000000u)
        return 6;
    return 7;
}

char* encodeNarrow(std::uint32_t i_Value, char* o_Out)
{
    int const n = narrowSize(i_Value);
    if (n == 1)
    {
        *o_Out++ = static_cast<char>(i_Value & 0xFFu);
        return o_Out;
    }
    // Lead bytes 110xxxxx .. 1111110x carry n-1 leading ones after the first;
    // the seven-byte form uses 0xFE and no payload bits in the lead.
    static unsigned char const leads[8] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
    for (int i = n - 1; i > 0; --i)
    {
        o_Out[i] = static_cast<char>(0x80u | (i_Value & 0x3Fu));
        i_Value >>= 6;
    }
    o_Out[0] = static_cast<char>(leads[n] | i_Value);
    return o_Out + n;
}

// Decodes one shortest-form sequence at i_Text; returns its byte count, or 0
// when the bytes do not form one (the caller then escapes the lead byte).
int decodeNarrow(unsigned char const* i_Text, std::uint32_t& o_Value)
{
    unsigned char const b = i_Text[0];
    int n;
    std::uint32_t value;
    if (b < 0x80u)
    {
        o_Value = b;
        return 1;
    }
    if (b < 0xC0u)
        return 0;
    if (b < 0xE0u)
    {
        n = 2;
        value = b & 0x1Fu;
    }
    else if (b < 0xF0u)
    {
        n = 3;
        value = b & 0x0Fu;
    }
    else if (b < 0xF8u)
    {
        n = 4;
        value = b & 0x07u;
    }
    else if (b < 0xFCu)
    {
        n = 5;
        value = b & 0x03u;
    }
    else if (b < 0xFEu)
    {
        n = 6;
        value = b & 0x01u;
    }
    else if (b == 0xFEu)
    {
        n = 7;
        value = 0;
    }
    else
        return 0;
    for (int i = 1; i < n; ++i)
    {
        // A zero byte is no continuation byte, so this stops at the terminator.
        unsigned char const c = i_Text[i];
        if ((c & 0xC0u) != 0x80u)
            return 0;
        if (n == 7 && i == 1 && (c & 0x3Cu) != 0)
            return 0; // more than 32 bits
        value = (value << 6) | (c & 0x3Fu);
    }
    // Overlong forms, and the form of an escaped byte, which would otherwise
    // come back as one byte instead of these.
    if (narrowSize(value) != n)
        return 0;
    o_Value = value;
    return n;
}

} // namespace

String::String(wchar_t const* i_Text) : String()
{
    if (i_Text != nullptr)
        assign(i_Text, checkedLength(std::wcslen(i_Text)));
}

String::String(wchar_t const* i_Text, int i_Length) : String()
{
    assign(i_Text, i_Length);
}

String::String(char const* i_Text) : String()
{
    if (i_Text == nullptr)
        return;
    auto const* bytes = reinterpret_cast<unsigned char const*>(i_Text);
    // Every character takes at least one byte, so the byte count bounds the length.
    reserve(checkedLength(std::strlen(i_Text)));
    int n = 0;
    while (*bytes != 0)
    {
        std::uint32_t value;
        int const used = decodeNarrow(bytes, value);
        if (used == 0)
        {
            value = ESCAPE_BASE + *bytes;
            bytes += 1;
        }
        else
            bytes += used;
        m_Chars[n++] = static_cast<wchar_t>(value);
    }
    m_Chars[n] = L'\0';
    m_Length = n;
}

// Every node copies its name or text: copied straight, without the checks
// of an assignment.
String::String(String const& i_Other)
    : m_Chars(m_Inline), m_Length(i_Other.m_Length), m_Capacity(INLINE_CAPACITY), m_Narrow(nullptr)
{
    if (i_Other.isInline())
    {
        std::memcpy(m_Inline, i_Other.m_Inline, sizeof m_Inline);
        return;
    }
    grow(m_Length, false);
    std::wmemcpy(m_Chars, i_Other.m_Chars, static_cast<std::size_t>(m_Length) + 1);
}

String::String(String&& io_Other) noexcept : String()
{
    *this = std::move(io_Other);
}

String& String::operator=(String const& i_Other)
{
    if (this == &i_Other)
        return *this;
    if (i_Other.isInline())
    {
        // Any storage holds the whole inline array, so it is copied as one
        // block of fixed size, which is quicker than a copy of the length.
        dropNarrow();
        std::memcpy(m_Chars, i_Other.m_Inline, sizeof m_Inline);
        m_Length = i_Other.m_Length;
        return *this;
    }
    return assign(i_Other.m_Chars, i_Other.m_Length);
}

String& String::operator=(String&& io_Other) noexcept
{
    if (this == &io_Other)
        return *this;
    dropNarrow();
    if (io_Other.isInline())
    {
        // Inline texts fit our own inline storage whatever we hold now.
        if (!isInline())
            delete[] m_Chars;
        m_Chars = m_Inline;
        m_Capacity = INLINE_CAPACITY;
        std::wmemcpy(m_Inline, io_Other.m_Inline, io_Other.m_Length + 1);
        m_Length = io_Other.m_Length;
    }
    else
    {
        if (!isInline())
            delete[] m_Chars;
        m_Chars = io_Other.m_Chars;
        m_Capacity = io_Other.m_Capacity;
        m_Length = io_Other.m_Length;
        io_Other.m_Chars = io_Other.m_Inline;
        io_Other.m_Capacity = INLINE_CAPACITY;
    }
    io_Other.dropNarrow();
    io_Other.m_Length = 0;
    io_Other.m_Inline[0] = L'\0';
    return *this;
}

void String::releaseNarrow() const noexcept
{
    delete[] m_Narrow.load(std::memory_order_relaxed);
    m_Narrow.store(nullptr, std::memory_order_relaxed);
}

void String::reallocate(int i_Capacity, bool i_KeepContent)
{
    // Doubling keeps repeated appends linear; a copy, or new content, gets
    // just the room it needs, as most strings of a tree never change.
    long long wanted = i_KeepContent ? static_cast<long long>(m_Capacity) * 2 : 0;
    if (wanted < i_Capacity)
        wanted = i_Capacity;
    if (wanted > INT_MAX - 1)
        wanted = INT_MAX - 1;
    auto* chars = new wchar_t[static_cast<std::size_t>(wanted) + 1];
    if (i_KeepContent)
        std::wmemcpy(chars, m_Chars, m_Length + 1);
    else
        chars[0] = L'\0';
    if (!isInline())
        delete[] m_Chars;
    m_Chars = chars;
    m_Capacity = static_cast<int>(wanted);
}

void String::reserve(int i_Capacity)
{
    grow(i_Capacity, true);
}

void String::clear() noexcept
{
    dropNarrow();
    m_Length = 0;
    m_Chars[0] = L'\0';
}

String& String::assign(wchar_t const* i_Text, int i_Length)
{
    if (i_Text == nullptr || i_Length < 0)
        i_Length = 0;
    dropNarrow();
    if (i_Text >= m_Chars && i_Text <= m_Chars + m_Length)
    {
        // Assigning a part of ourselves: the source stays valid in place.
        std::wmemmove(m_Chars, i_Text, i_Length);
    }
    else
    {
        grow(i_Length, false);
        if (i_Length > 0)
            std::wmemcpy(m_Chars, i_Text, i_Length);
    }
    m_Chars[i_Length] = L'\0';
    m_Length = i_Length;
    return *this;
}

String& String::append(wchar_t const* i_Text, int i_Length)
{
    if (i_Text == nullptr || i_Length <= 0)
        return *this;
    if (i_Length > INT_MAX - 1 - m_Length)
        throw std::length_error("String: text too long");
    dropNarrow();
    if (i_Text >= m_Chars && i_Text <= m_Chars + m_Length && m_Length + i_Length > m_Capacity)
    {
        String const copy(i_Text, i_Length);
        return append(copy.m_Chars, copy.m_Length);
    }
    grow(m_Length + i_Length, true);
    std::wmemcpy(m_Chars + m_Length, i_Text, i_Length);
    m_Length += i_Length;
    m_Chars[m_Length] = L'\0';
    return *this;
}

String& String::appendUTF16(char16_t const* i_Units, int i_Length)
{
    if (i_Units == nullptr || i_Length <= 0)
        return *this;
    if (i_Length > INT_MAX - 1 - m_Length)
        throw std::length_error("String: text too long");
    dropNarrow();
    // Units bound the characters; only pairs make fewer.
    grow(m_Length + i_Length, true);
    if (m_Length > 0 && isHighSurrogate(m_Chars[m_Length - 1]) && isLowSurrogate(i_Units[0]))
    {
        m_Chars[m_Length - 1] = joinedPair(m_Chars[m_Length - 1], i_Units[0]);
        ++i_Units;
        --i_Length;
    }
    m_Length += widenUTF16(i_Units, i_Length, m_Chars + m_Length);
    m_Chars[m_Length] = L'\0';
    return *this;
}

int String::widenUTF16(char16_t const* i_Units, int i_Length, wchar_t* o_Chars) noexcept
{
    // Widening and looking for surrogates in one pass, which the compiler
    // vectorises: most text has none, and only text with one is walked again.
    unsigned surrogates = 0;
    for (int i = 0; i < i_Length; ++i)
    {
        std::uint32_t const unit = i_Units[i];
        o_Chars[i] = static_cast<wchar_t>(unit);
        surrogates |= static_cast<unsigned>((unit & 0xF800u) == 0xD800u);
    }
    return surrogates != 0 ? joinPairs(o_Chars, i_Length) : i_Length;
}

int String::joinPairs(wchar_t* io_Chars, int i_Length) noexcept
{
    int k = 0;
    for (int i = 0; i < i_Length; ++i)
    {
        wchar_t c = io_Chars[i];
        if (isHighSurrogate(c) && i + 1 < i_Length && isLowSurrogate(io_Chars[i + 1]))
            c = joinedPair(c, io_Chars[++i]);
        io_Chars[k++] = c;
    }
    return k;
}

String::operator char const*() const
{
    char* published = m_Narrow.load(std::memory_order_acquire);
    if (published == nullptr)
    {
        std::size_t bytes = 1;
        for (int i = 0; i < m_Length; ++i)
            bytes += narrowSize(static_cast<std::uint32_t>(m_Chars[i]));
        char* narrow = new char[bytes];
        char* out = narrow;
        for (int i = 0; i < m_Length; ++i)
            out = encodeNarrow(static_cast<std::uint32_t>(m_Chars[i]), out);
        *out = '\0';
        // Another thread may have published its copy meanwhile: the first one
        // stays, so that every caller holds the same.
        if (m_Narrow.compare_exchange_strong(published, narrow, std::memory_order_acq_rel,
                                             std::memory_order_acquire))
            published = narrow;
        else
            delete[] narrow;
    }
    return published;
}

String& String::trim()
{
    int begin = 0;
    int end = m_Length;
    while (begin < end && isXmlSpace(m_Chars[begin]))
        ++begin;
    while (end > begin && isXmlSpace(m_Chars[end - 1]))
        --end;
    if (begin != 0 || end != m_Length)
        assign(m_Chars + begin, end - begin);
    return *this;
}

String String::valueOf(long i_Value)
{
    // Called for every attribute of a parse: digits by hand, not a formatted print.
    constexpr int SIZE = 24;
    wchar_t digits[SIZE];
    int pos = SIZE;
    unsigned long rest = i_Value < 0 ? 0ul - static_cast<unsigned long>(i_Value)
                                     : static_cast<unsigned long>(i_Value);
    do
    {
        digits[--pos] = static_cast<wchar_t>(L'0' + rest % 10u);
        rest /= 10u;
    } while (rest != 0u);
    if (i_Value < 0)
        digits[--pos] = L'-';
    return String(digits + pos, SIZE - pos);
}

bool String::operator==(String const& i_Other) const noexcept
{
    return m_Length == i_Other.m_Length && std::wmemcmp(m_Chars, i_Other.m_Chars, m_Length) == 0;
}
