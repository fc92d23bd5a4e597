// The XML escaping rules and the UTF-8 encoders against a model: escaping a
// text and decoding the result (UTF-8, then entity and numeric references)
// gives back the text without the characters the rules drop, and with "?"
// for values beyond Unicode where the rules say so. Also checks the narrow
// road of element names (String to its narrow form and back) and the sized
// encoder's rule of skipping what does not fit.
#include "UTF8XMLEncoding.h"
#include "utils.h"
#include "xmltools.h"

#include "String.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

[[noreturn]] void fail(char const* i_What)
{
    std::fprintf(stderr, "escape fuzzer: %s\n", i_What);
    std::abort();
}

void check(bool i_Condition, char const* i_What)
{
    if (!i_Condition)
        fail(i_What);
}

// Reads the fuzzer's bytes as wide characters; a tag byte picks the range so
// that markup, controls, the BMP, the planes and values beyond Unicode
// (negative ones included) all come up often.
std::wstring readText(std::uint8_t const* i_Data, std::size_t i_Size)
{
    std::wstring text;
    std::size_t i = 0;
    auto next = [&]() -> std::uint32_t { return i < i_Size ? i_Data[i++] : 0u; };
    while (i < i_Size)
    {
        std::uint32_t const tag = next();
        std::uint32_t c;
        if (tag < 0x80)
            c = tag;
        else if (tag < 0xC0)
            c = (next() << 8) | next();
        else if (tag < 0xF0)
            c = ((next() << 16) | (next() << 8) | next()) & 0x1FFFFFu;
        else
            c = (next() << 24) | (next() << 16) | (next() << 8) | next();
        text.push_back(static_cast<wchar_t>(c));
    }
    return text;
}

bool isDropped(std::uint32_t i_Char)
{
    return i_Char < 0x20 && i_Char != 0x09 && i_Char != 0x0A && i_Char != 0x0D;
}

// What escaping and decoding give back for i_Text.
std::wstring expectedBack(std::wstring const& i_Text, bool i_BeyondUnicodeAsQuestionMark)
{
    std::wstring out;
    for (wchar_t ch : i_Text)
    {
        std::uint32_t const c = static_cast<std::uint32_t>(ch);
        if (isDropped(c))
            continue;
        out.push_back(i_BeyondUnicodeAsQuestionMark && c > 0x10FFFF ? L'?' : ch);
    }
    return out;
}

// Decodes the references of an escaped text; fails on a bare markup
// character, a control character or a malformed reference.
std::wstring decodeReferences(std::wstring const& i_Text, bool i_AsciiOnly)
{
    std::wstring out;
    for (std::size_t i = 0; i < i_Text.size(); ++i)
    {
        std::uint32_t const c = static_cast<std::uint32_t>(i_Text[i]);
        check(c >= 0x20, "a control character is left in the escaped text");
        check(c != '<' && c != '>' && c != '"' && c != '\'', "a bare markup character");
        if (i_AsciiOnly)
            check(c < 0x7F, "a character beyond printable ASCII in ASCII mode");
        if (c != '&')
        {
            out.push_back(i_Text[i]);
            continue;
        }
        std::size_t const end = i_Text.find(L';', i);
        check(end != std::wstring::npos, "a reference without its semicolon");
        std::wstring const name = i_Text.substr(i + 1, end - i - 1);
        i = end;
        if (name == L"quot")
            out.push_back(L'"');
        else if (name == L"amp")
            out.push_back(L'&');
        else if (name == L"apos")
            out.push_back(L'\'');
        else if (name == L"lt")
            out.push_back(L'<');
        else if (name == L"gt")
            out.push_back(L'>');
        else
        {
            check(name.size() >= 2 && name[0] == L'#', "an unknown entity reference");
            check(name.size() == 2 || name[1] != L'0', "a numeric reference with a leading zero");
            std::uint64_t value = 0;
            for (std::size_t k = 1; k < name.size(); ++k)
            {
                check(name[k] >= L'0' && name[k] <= L'9', "a numeric reference with a non-digit");
                value = value * 10 + static_cast<std::uint64_t>(name[k] - L'0');
                check(value <= 0x10FFFF, "a numeric reference beyond Unicode");
            }
            out.push_back(static_cast<wchar_t>(value));
        }
    }
    return out;
}

// Strict UTF-8 (RFC 3629 forms; surrogate code points are accepted, as the
// encoder writes them like any other three-byte character).
std::wstring decodeUTF8(char const* i_Bytes)
{
    std::wstring out;
    auto const* p = reinterpret_cast<unsigned char const*>(i_Bytes);
    while (*p != 0)
    {
        unsigned int const b = *p++;
        unsigned int n;
        std::uint32_t c;
        if (b < 0x80)
        {
            out.push_back(static_cast<wchar_t>(b));
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF)
        {
            n = 1;
            c = b & 0x1F;
        }
        else if (b >= 0xE0 && b <= 0xEF)
        {
            n = 2;
            c = b & 0x0F;
        }
        else if (b >= 0xF0 && b <= 0xF4)
        {
            n = 3;
            c = b & 0x07;
        }
        else
            fail("an invalid UTF-8 lead byte");
        for (unsigned int k = 0; k < n; ++k)
        {
            check((*p & 0xC0) == 0x80, "a missing UTF-8 continuation byte");
            c = (c << 6) | (*p++ & 0x3Fu);
        }
        check((n == 2 && c >= 0x800) || (n == 3 && c >= 0x10000 && c <= 0x10FFFF) || n == 1,
              "an overlong or out-of-range UTF-8 form");
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

std::string bytesOf(UTF8XMLEncoding const& i_Encoding)
{
    return std::string(static_cast<char const*>(i_Encoding));
}

void checkEscaping(std::wstring const& i_Text, bool i_AsciiOnly)
{
    std::wstring escaped = i_Text;
    xmltools::convertToValidXML(escaped, i_AsciiOnly);
    std::wstring const expected = expectedBack(i_Text, i_AsciiOnly);
    check(decodeReferences(escaped, i_AsciiOnly) == expected,
          "escaping then decoding did not give the text back");
    if (!i_AsciiOnly)
    {
        std::wstring oneArgument = i_Text;
        xmltools::convertToValidXML(oneArgument);
        check(oneArgument == escaped, "the one-argument form differs");
    }

    // Re-assembling the per-character decisions gives the same text.
    std::wstring joined;
    std::wstring sequence = L"stale";
    for (wchar_t ch : i_Text)
    {
        int const decision =
            xmltools::charToXmlEscapeSequence(static_cast<unsigned int>(ch), sequence, i_AsciiOnly);
        check(decision >= 0 && decision <= 2, "a decision outside 0, 1, 2");
        check(decision != 0 || (sequence.size() == 1 && sequence[0] == ch), "keep changed it");
        check(decision != 1 || sequence.empty(), "drop left a sequence");
        joined += sequence;
    }
    check(joined == escaped, "the whole text differs from its characters' decisions");

    // The String form works up to the first zero character.
    std::wstring const prefix(i_Text.c_str());
    std::wstring prefixEscaped = prefix;
    xmltools::convertToValidXML(prefixEscaped, i_AsciiOnly);
    String text(i_Text.c_str());
    xmltools::convertToValidXML(text, i_AsciiOnly);
    check(std::wstring(text.getChars()) == prefixEscaped &&
              static_cast<std::size_t>(text.length()) == prefixEscaped.size(),
          "the String form differs from the wide-string form");
    // The writer lays out a text that escapes to nothing as no text at all.
    check(xmltools::escapesToNothing(i_Text.data(), i_Text.size()) == prefixEscaped.empty(),
          "escapesToNothing disagrees with the escaped text");
}

void checkEncoding(std::wstring const& i_Text)
{
    // Everything stops at the first zero character: the encoders take
    // zero-terminated texts.
    std::wstring const prefix(i_Text.c_str());
    String const text(prefix.c_str());
    check(static_cast<std::size_t>(text.length()) == prefix.size(), "String lost characters");

    // The narrow form gives the characters back, unless escaped bytes
    // (U+DC80 to U+DCFF) stand in a row that spells a valid sequence; its
    // bytes always survive the way back and forth.
    char const* narrow = text;
    String const back(narrow);
    bool const escapesBytes =
        std::any_of(prefix.begin(), prefix.end(),
                    [](wchar_t i_Char) { return i_Char >= 0xDC80 && i_Char <= 0xDCFF; });
    check(escapesBytes || back == text, "the narrow form of a String does not give it back");
    check(std::string(static_cast<char const*>(back)) == narrow,
          "the bytes of a narrow form do not survive the way back");

    UTF8XMLEncoding const escaped(prefix.c_str());
    std::string const bytes = bytesOf(escaped);
    check(bytesOf(UTF8XMLEncoding(text)) == bytes, "the String constructor differs");
    check(bytesOf(UTF8XMLEncoding(narrow)) ==
              (escapesBytes ? bytesOf(UTF8XMLEncoding(back)) : bytes),
          "the narrow constructor differs");
    check(decodeReferences(decodeUTF8(bytes.c_str()), false) == expectedBack(prefix, true),
          "escaped UTF-8 does not decode to the text");

    UTF8XMLEncoding const ascii(prefix.c_str(), true, true);
    std::string const asciiBytes = bytesOf(ascii);
    check(decodeReferences(decodeUTF8(asciiBytes.c_str()), true) == expectedBack(prefix, true),
          "ASCII-only output does not decode to the text");

    UTF8XMLEncoding const raw(prefix.c_str(), false, false);
    std::wstring rawExpected;
    for (wchar_t ch : prefix)
        rawExpected.push_back(static_cast<std::uint32_t>(ch) > 0x10FFFF ? L'?' : ch);
    check(decodeUTF8(bytesOf(raw).c_str()) == rawExpected, "unescaped UTF-8 differs");

    std::ostringstream stream;
    stream << escaped;
    check(stream.str() == bytes, "operator<< wrote other bytes");
}

std::size_t utf8Length(std::uint32_t i_Char)
{
    if (i_Char < 0x80 || i_Char > 0x10FFFF)
        return 1;
    if (i_Char < 0x800)
        return 2;
    return i_Char < 0x10000 ? 3 : 4;
}

// The sized encoder keeps one byte for the zero and writes a multi-byte
// character only when more room than its length is left; what does not fit
// is skipped and the next character tried.
void checkSizedEncoder(std::wstring const& i_Text, unsigned int i_Size)
{
    std::wstring const prefix(i_Text.c_str());
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[i_Size == 0 ? 1 : i_Size]);
    std::memset(buffer.get(), 0xEE, i_Size == 0 ? 1 : i_Size);
    unsigned int const count = utils::stringToUTF8(buffer.get(), i_Size, prefix.c_str());
    if (i_Size == 0)
    {
        check(count == 0 && buffer[0] == 0xEE, "size 0 wrote something");
        return;
    }
    std::wstring kept;
    std::size_t room = i_Size - 1;
    for (wchar_t ch : prefix)
    {
        if (room == 0)
            break;
        std::size_t const n = utf8Length(static_cast<std::uint32_t>(ch));
        if (n == 1 ? room >= 1 : room > n)
        {
            kept.push_back(static_cast<std::uint32_t>(ch) > 0x10FFFF ? L'?' : ch);
            room -= n;
        }
    }
    check(count == kept.size(), "the sized encoder counted other characters");
    check(std::memchr(buffer.get(), 0, i_Size) != nullptr, "the sized encoder wrote no zero");
    check(decodeUTF8(reinterpret_cast<char const*>(buffer.get())) == kept,
          "the sized encoder wrote other characters");

    utils::DynamicBuffer<unsigned char> dynamic;
    unsigned int const all = utils::stringToUTF8(dynamic, prefix.c_str());
    check(all == prefix.size() && dynamic.m_Size >= 6 * prefix.size() + 1,
          "the growing encoder lost characters");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* i_Data, std::size_t i_Size)
{
    if (i_Size < 1)
        return 0;
    std::wstring const text = readText(i_Data + 1, i_Size - 1);
    checkEscaping(text, false);
    checkEscaping(text, true);
    checkEncoding(text);
    checkSizedEncoder(text, i_Data[0]);
    return 0;
}
