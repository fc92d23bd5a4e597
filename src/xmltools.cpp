#include "xmltools.h"

#include <climits>
#include <cstring>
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

namespace
{

struct CharRange
{
    unsigned int m_First;
    unsigned int m_Last;
};

// The name start characters beyond ASCII, in ascending order.
constexpr CharRange NAME_START_RANGES[] = {{0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0x2FF},
                                           {0x370, 0x37D},   {0x37F, 0x1FFF},  {0x200C, 0x200D},
                                           {0x2070, 0x218F}, {0x2C00, 0x2FEF}, {0x3001, 0xD7FF},
                                           {0xF900, 0xFDCF}, {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF}};

bool isNameStartChar(unsigned int i_Char)
{
    if (i_Char < 0x80)
        return (i_Char >= L'a' && i_Char <= L'z') || (i_Char >= L'A' && i_Char <= L'Z') ||
               i_Char == L'_' || i_Char == L':';
    for (CharRange const& range : NAME_START_RANGES)
        if (i_Char >= range.m_First && i_Char <= range.m_Last)
            return true;
    return false;
}

bool isNameChar(unsigned int i_Char)
{
    return isNameStartChar(i_Char) || (i_Char >= L'0' && i_Char <= L'9') || i_Char == L'-' ||
           i_Char == L'.' || i_Char == 0xB7 || (i_Char >= 0x300 && i_Char <= 0x36F) ||
           i_Char == 0x203F || i_Char == 0x2040;
}

} // namespace

bool isName(String const& i_Name)
{
    wchar_t const* const chars = i_Name.getChars();
    int const length = i_Name.length();
    if (length <= 0 || !isNameStartChar(static_cast<unsigned int>(chars[0])))
        return false;
    for (int i = 1; i < length; ++i)
        if (!isNameChar(static_cast<unsigned int>(chars[i])))
            return false;
    return true;
}

std::string declarationValue(std::string const& i_Declaration, char const* i_Name)
{
    std::size_t at = i_Declaration.find(i_Name);
    if (at == std::string::npos)
        return std::string();
    at += std::strlen(i_Name);
    at = i_Declaration.find_first_not_of(" \t\r\n", at);
    if (at == std::string::npos || i_Declaration[at] != '=')
        return std::string();
    at = i_Declaration.find_first_not_of(" \t\r\n", at + 1);
    if (at == std::string::npos || (i_Declaration[at] != '"' && i_Declaration[at] != '\''))
        return std::string();
    std::size_t const end = i_Declaration.find(i_Declaration[at], at + 1);
    if (end == std::string::npos)
        return std::string();
    return i_Declaration.substr(at + 1, end - at - 1);
}

} // namespace xmltools
