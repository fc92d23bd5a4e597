#include "xmltools.h"

#include <climits>
#include <cwchar>
#include <stdexcept>

namespace xmltools
{

namespace
{

// Escapes the i_Length characters at i_Text into o_Out; returns false, leaving
// o_Out alone, when no character needs a change. Every input character is
// judged exactly once and no produced sequence is looked at again, which is
// what walking from the end to the start in place gives as well.
bool escape(wchar_t const* i_Text, std::size_t i_Length, std::wstring& o_Out, bool i_AsciiOnly)
{
    std::wstring sequence;
    std::size_t i = 0;
    while (i < i_Length && charToXmlEscapeSequence(static_cast<unsigned int>(i_Text[i]), sequence,
                                                   i_AsciiOnly) == 0)
        ++i;
    if (i == i_Length)
        return false;
    std::wstring out;
    out.reserve(i_Length + i_Length / 8 + sequence.size());
    out.append(i_Text, i);
    out += sequence;
    for (++i; i < i_Length; ++i)
    {
        // After a keep decision the sequence holds the character itself.
        charToXmlEscapeSequence(static_cast<unsigned int>(i_Text[i]), sequence, i_AsciiOnly);
        out += sequence;
    }
    o_Out.swap(out);
    return true;
}

} // namespace

void convertToValidXML(std::wstring& io_Text, bool i_AsciiOnly)
{
    std::wstring escaped;
    if (escape(io_Text.data(), io_Text.size(), escaped, i_AsciiOnly))
        io_Text.swap(escaped);
}

void convertToValidXML(std::wstring& io_Text)
{
    convertToValidXML(io_Text, false);
}

void convertToValidXML(String& io_Text, bool i_AsciiOnly)
{
    wchar_t const* chars = io_Text.getChars();
    std::size_t const length = std::wcslen(chars);
    std::wstring escaped;
    if (escape(chars, length, escaped, i_AsciiOnly))
    {
        // String counts in int; a longer result must not be cut silently.
        if (escaped.size() > static_cast<std::size_t>(INT_MAX - 1))
            throw std::length_error("convertToValidXML: escaped text too long");
        io_Text.assign(escaped.data(), static_cast<int>(escaped.size()));
    }
    else if (length != static_cast<std::size_t>(io_Text.length()))
        io_Text.assign(chars, static_cast<int>(length));
}

void convertToValidXML(String& io_Text)
{
    convertToValidXML(io_Text, false);
}

} // namespace xmltools
