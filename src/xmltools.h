#ifndef XMLNODES_XMLTOOLS_H
#define XMLNODES_XMLTOOLS_H

#include "String.h"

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

// Assigns "&#<decimal code>;" to o_Sequence.
inline void setNumericReference(unsigned int i_Char, std::wstring& o_Sequence)
{
    wchar_t digits[10];
    int n = 0;
    do
    {
        digits[n++] = static_cast<wchar_t>(L'0' + i_Char % 10);
        i_Char /= 10;
    } while (i_Char != 0);
    o_Sequence.assign(L"&#");
    while (n > 0)
        o_Sequence.push_back(digits[--n]);
    o_Sequence.push_back(L';');
}

// Whether charToXmlEscapeSequence keeps i_Char (decision 0), without making a sequence.
inline bool isKept(unsigned int i_Char, bool i_AsciiOnly)
{
    if (i_Char >= 0x7F)
        return !i_AsciiOnly;
    return i_Char >= 0x20 && i_Char != 0x22 && i_Char != 0x26 && i_Char != 0x27 && i_Char != 0x3C &&
           i_Char != 0x3E;
}

} // namespace detail

// Decides on one character: 0 keep (o_Sequence holds the character), 1 drop
// (o_Sequence empty), 2 replace (o_Sequence holds the replacement).
inline int charToXmlEscapeSequence(unsigned int i_Char, std::wstring& o_Sequence, bool i_AsciiOnly)
{
    o_Sequence.assign(1, static_cast<wchar_t>(i_Char));
    switch (i_Char)
    {
    case 0x09:
    case 0x0A:
    case 0x0D:
        detail::setNumericReference(i_Char, o_Sequence);
        return 2;
    case 0x22:
        o_Sequence.assign(L"&quot;");
        return 2;
    case 0x26:
        o_Sequence.assign(L"&amp;");
        return 2;
    case 0x27:
        o_Sequence.assign(L"&apos;");
        return 2;
    case 0x3C:
        o_Sequence.assign(L"&lt;");
        return 2;
    case 0x3E:
        o_Sequence.assign(L"&gt;");
        return 2;
    default:
        break;
    }
    if (i_Char < 0x20)
    {
        o_Sequence.clear();
        return 1;
    }
    if (i_Char < 0x7F || !i_AsciiOnly)
        return 0;
    if (i_Char <= 0x10FFFF)
        detail::setNumericReference(i_Char, o_Sequence);
    else
        o_Sequence.assign(L"?");
    return 2;
}

// Escapes io_Text in place; each input character is judged once, so text that
// is already escaped is escaped again.
void convertToValidXML(std::wstring& io_Text, bool i_AsciiOnly);
// The same, not reduced to ASCII.
void convertToValidXML(std::wstring& io_Text);
// Escapes io_Text up to its first zero character; io_Text is assigned only at
// the end, so it stays unchanged when an allocation throws.
void convertToValidXML(String& io_Text, bool i_AsciiOnly);
// The same, not reduced to ASCII.
void convertToValidXML(String& io_Text);

} // namespace xmltools

#endif
