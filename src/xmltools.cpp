#include "xmltools.h"

#include <climits>
#include <cwchar>
#include <stdexcept>
#include <utility>

namespace xmltools
{

namespace
{

void appendChars(std::wstring& io_Out, wchar_t const* i_Chars, std::size_t i_Count)
{
    io_Out.append(i_Chars, i_Count);
}

void appendChars(String& io_Out, wchar_t const* i_Chars, std::size_t i_Count)
{
    // String counts in int; a longer result must not be cut silently.
    if (i_Count > static_cast<std::size_t>(INT_MAX - 1 - io_Out.length()))
        throw std::length_error("convertToValidXML: escaped text too long");
    io_Out.append(i_Chars, static_cast<int>(i_Count));
}

// Appends the escaped form of the i_Length characters at i_Text to o_Out; the
// first i_First of them are known to be kept. Every input character is judged
// exactly once and no produced sequence is looked at again, which is what
// walking from the end to the start in place gives as well.
template <class Text>
void appendEscaped(wchar_t const* i_Text, std::size_t i_Length, std::size_t i_First,
                   bool i_AsciiOnly, Text& o_Out)
{
    appendChars(o_Out, i_Text, i_First);
    wchar_t sequence[detail::MAX_SEQUENCE];
    std::size_t i = i_First;
    while (i < i_Length)
    {
        int const length =
            detail::replacement(static_cast<unsigned int>(i_Text[i]), i_AsciiOnly, sequence);
        appendChars(o_Out, sequence, static_cast<std::size_t>(length));
        ++i;
        // Runs of kept characters go in whole.
        std::size_t const kept = detail::firstChanged(i_Text + i, i_Length - i, i_AsciiOnly);
        appendChars(o_Out, i_Text + i, kept);
        i += kept;
    }
}

} // namespace

namespace detail
{

std::size_t firstChanged(wchar_t const* i_Text, std::size_t i_Length, bool i_AsciiOnly)
{
    std::size_t i = 0;
    while (i < i_Length && detail::isKept(static_cast<unsigned int>(i_Text[i]), i_AsciiOnly))
        ++i;
    return i;
}

} // namespace detail

void convertToValidXML(std::wstring& io_Text, bool i_AsciiOnly)
{
    std::size_t const first = detail::firstChanged(io_Text.data(), io_Text.size(), i_AsciiOnly);
    if (first == io_Text.size())
        return;
    std::wstring escaped;
    escaped.reserve(io_Text.size() + io_Text.size() / 8 + 8);
    appendEscaped(io_Text.data(), io_Text.size(), first, i_AsciiOnly, escaped);
    io_Text.swap(escaped);
}

void convertToValidXML(std::wstring& io_Text)
{
    convertToValidXML(io_Text, false);
}

void convertToValidXML(String& io_Text, bool i_AsciiOnly)
{
    wchar_t const* chars = io_Text.getChars();
    std::size_t const length = static_cast<std::size_t>(io_Text.length());
    std::size_t const first = detail::firstChanged(chars, length, i_AsciiOnly);
    if (first == length)
        return;
    // Only the text up to the first zero character counts; a zero is changed
    // (dropped), so when it comes first the kept part before it is the result.
    if (chars[first] == L'\0')
    {
        io_Text.assign(chars, static_cast<int>(first));
        return;
    }
    std::size_t const end = first + std::wcslen(chars + first);
    String escaped;
    std::size_t const room = end + end / 8 + 8;
    escaped.reserve(room < static_cast<std::size_t>(INT_MAX - 1) ? static_cast<int>(room)
                                                                 : INT_MAX - 1);
    appendEscaped(chars, end, first, i_AsciiOnly, escaped);
    io_Text = std::move(escaped);
}

void convertToValidXML(String& io_Text)
{
    convertToValidXML(io_Text, false);
}

} // namespace xmltools
