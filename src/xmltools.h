#ifndef XMLNODES_XMLTOOLS_H
#define XMLNODES_XMLTOOLS_H

#include "String.h"
#include "XmlNodesExport.h"

#include <string>

// The rules that make any wide text fit for XML character data and attribute
// values: the five markup characters become entity references, tab, line feed
// and carriage return numeric references, the other C0 controls are dropped;
// on request everything beyond ASCII becomes a numeric reference (or "?" above
// U+10FFFF), so that the result is printable ASCII only.
namespace xmltools
{

namespace detail
{

// The longest replacement, "&#1114111;", and room to spare.
constexpr int MAX_SEQUENCE = 12;

// Whether the rules keep i_Char unchanged (decision 0).
inline bool isKept(unsigned int i_Char, bool i_AsciiOnly)
{
    if (i_Char >= 0x7F)
        return !i_AsciiOnly;
    if (i_Char >= 0x40)
        return true;
    // Below 0x40, one bit per character: 0x20 to 0x3F but for " & ' < >.
    constexpr unsigned long long KEPT_BELOW_0X40 = 0xAFFFFF3B00000000ull;
    return ((KEPT_BELOW_0X40 >> i_Char) & 1u) != 0;
}

// Whether the rules drop i_Char: the C0 controls but tab, line feed and
// carriage return, one bit per character.
inline bool isDropped(unsigned int i_Char)
{
    constexpr unsigned long DROPPED_BELOW_0X20 = 0xFFFFD9FFul;
    return i_Char < 0x20 && ((DROPPED_BELOW_0X20 >> i_Char) & 1u) != 0;
}

// "&#<decimal code>;" into o_Sequence; returns its length.
inline int numericReference(unsigned int i_Char, wchar_t* o_Sequence)
{
    wchar_t digits[10];
    int n = 0;
    do
    {
        digits[n++] = static_cast<wchar_t>(L'0' + i_Char % 10);
        i_Char /= 10;
    } while (i_Char != 0);
    int length = 0;
    o_Sequence[length++] = L'&';
    o_Sequence[length++] = L'#';
    while (n > 0)
        o_Sequence[length++] = digits[--n];
    o_Sequence[length++] = L';';
    return length;
}

inline int copySequence(wchar_t const* i_Text, wchar_t* o_Sequence)
{
    int length = 0;
    for (; i_Text[length] != L'\0'; ++length)
        o_Sequence[length] = i_Text[length];
    return length;
}

// The replacement of a character that the rules change, into o_Sequence (at
// least MAX_SEQUENCE characters); returns its length, 0 for a dropped one.
inline int replacement(unsigned int i_Char, bool i_AsciiOnly, wchar_t* o_Sequence)
{
    switch (i_Char)
    {
    case 0x09:
    case 0x0A:
    case 0x0D:
        return numericReference(i_Char, o_Sequence);
    case 0x22:
        return copySequence(L"&quot;", o_Sequence);
    case 0x26:
        return copySequence(L"&amp;", o_Sequence);
    case 0x27:
        return copySequence(L"&apos;", o_Sequence);
    case 0x3C:
        return copySequence(L"&lt;", o_Sequence);
    case 0x3E:
        return copySequence(L"&gt;", o_Sequence);
    default:
        break;
    }
    if (i_Char < 0x20 || !i_AsciiOnly)
        return 0;
    if (i_Char <= 0x10FFFF)
        return numericReference(i_Char, o_Sequence);
    return copySequence(L"?", o_Sequence);
}

// The index of the first of i_Length characters at i_Text that the rules
// change, or i_Length when they keep them all.
XMLNODES_API std::size_t firstChanged(wchar_t const* i_Text, std::size_t i_Length,
                                      bool i_AsciiOnly);

} // namespace detail

// Decides on one character: 0 keep (o_Sequence holds the character), 1 drop
// (o_Sequence empty), 2 replace (o_Sequence holds the replacement).
inline int charToXmlEscapeSequence(unsigned int i_Char, std::wstring& o_Sequence, bool i_AsciiOnly)
{
    if (detail::isKept(i_Char, i_AsciiOnly))
    {
        o_Sequence.assign(1, static_cast<wchar_t>(i_Char));
        return 0;
    }
    wchar_t sequence[detail::MAX_SEQUENCE];
    int const length = detail::replacement(i_Char, i_AsciiOnly, sequence);
    o_Sequence.assign(sequence, static_cast<std::size_t>(length));
    return length == 0 ? 1 : 2;
}

// Whether escaping the i_Length characters at i_Text, up to a zero character
// among them, gives no character at all: they are all dropped ones. Inline,
// as the writer asks it of nearly every node, and nearly always the first
// character decides.
inline bool escapesToNothing(wchar_t const* i_Text, std::size_t i_Length)
{
    for (std::size_t i = 0; i < i_Length && i_Text[i] != L'\0'; ++i)
    {
        if (!detail::isDropped(static_cast<unsigned int>(i_Text[i])))
            return false;
    }
    return true;
}

// Escapes io_Text in place; each input character is judged once, so text that
// is already escaped is escaped again.
XMLNODES_API void convertToValidXML(std::wstring& io_Text, bool i_AsciiOnly);
// The same, not reduced to ASCII.
XMLNODES_API void convertToValidXML(std::wstring& io_Text);
// Escapes io_Text up to its first zero character; io_Text is assigned only at
// the end, so it stays unchanged when an allocation throws.
XMLNODES_API void convertToValidXML(String& io_Text, bool i_AsciiOnly);
// The same, not reduced to ASCII.
XMLNODES_API void convertToValidXML(String& io_Text);

// Whether the whole of i_Name, up to its length, is an XML name: a name start
// character (a letter, "_", ":" and the ranges of XML 1.0, fifth edition),
// then name characters (also digits, "-", ".", U+00B7 and the combining
// ranges). Empty text, and text holding a zero character, is none.
XMLNODES_API bool isName(String const& i_Name);

// The value of the pseudo-attribute i_Name (version, encoding, standalone) in
// the text i_Declaration of an XML declaration, as written between its
// quotes; empty when it is not there or not written as NAME = "VALUE".
XMLNODES_API std::string declarationValue(std::string const& i_Declaration, char const* i_Name);

} // namespace xmltools

#endif
