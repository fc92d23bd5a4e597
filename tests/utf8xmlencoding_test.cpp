#include "String.h"
#include "UTF8XMLEncoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace std::string_literals;

enum class Mode
{
    OneArgument,  // escape, keep non-ASCII
    Raw,          // false, false
    AsciiEscaped, // true, true
    Escaped       // true, false
};

std::unique_ptr<UTF8XMLEncoding> make(std::wstring const& i_Text, Mode i_Mode)
{
    switch (i_Mode)
    {
    case Mode::OneArgument:
        return std::make_unique<UTF8XMLEncoding>(i_Text.c_str());
    case Mode::Raw:
        return std::make_unique<UTF8XMLEncoding>(i_Text.c_str(), false, false);
    case Mode::AsciiEscaped:
        return std::make_unique<UTF8XMLEncoding>(i_Text.c_str(), true, true);
    case Mode::Escaped:
        return std::make_unique<UTF8XMLEncoding>(i_Text.c_str(), true, false);
    }
    return nullptr;
}

std::string streamed(UTF8XMLEncoding const& i_Encoding)
{
    std::ostringstream out;
    out << i_Encoding;
    return out.str();
}

std::string printed(UTF8XMLEncoding& i_Encoding)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), &std::fclose);
    EXPECT_NE(file, nullptr);
    i_Encoding.printx(file.get());
    std::string bytes(static_cast<std::size_t>(std::ftell(file.get())), '\0');
    std::rewind(file.get());
    EXPECT_EQ(std::fread(&bytes[0], 1, bytes.size(), file.get()), bytes.size());
    return bytes;
}

// The whole buffer as the object owns it: its bytes and all the zeros behind them.
void expectBuffer(UTF8XMLEncoding const& i_Encoding, std::string const& i_Bytes,
                  std::size_t i_EscapedLength)
{
    char const* data = i_Encoding;
    ASSERT_NE(data, nullptr);
    std::string const whole(data, 4 * i_EscapedLength + 4);
    EXPECT_EQ(whole, i_Bytes + std::string(whole.size() - i_Bytes.size(), '\0'));
}

struct Row
{
    std::wstring text;
    Mode mode;
    std::string bytes;
    std::size_t escapedLength; // characters after escaping: the buffer has 4 times that + 4
};

std::vector<Row> const rows = {
    {L"A", Mode::OneArgument, "A", 1},
    {L"A", Mode::Raw, "A", 1},
    {L"A", Mode::AsciiEscaped, "A", 1},
    {L"A", Mode::Escaped, "A", 1},
    {L"\u00e9", Mode::OneArgument, "\xc3\xa9", 1},
    {L"\u00e9", Mode::Raw, "\xc3\xa9", 1},
    {L"\u00e9", Mode::AsciiEscaped, "&#233;", 6},
    {L"\u00e9", Mode::Escaped, "\xc3\xa9", 1},
    {L"\n", Mode::OneArgument, "&#10;", 5},
    {L"\n", Mode::Raw, "\n", 1},
    {L"\n", Mode::AsciiEscaped, "&#10;", 5},
    {L"\n", Mode::Escaped, "&#10;", 5},
    {L"&", Mode::OneArgument, "&amp;", 5},
    {L"&", Mode::Raw, "&", 1},
    {L"&", Mode::AsciiEscaped, "&amp;", 5},
    {L"&", Mode::Escaped, "&amp;", 5},
    {std::wstring(1, wchar_t(0x110000)), Mode::OneArgument, "?", 1},
    {std::wstring(1, wchar_t(0x110000)), Mode::Raw, "?", 1},
    {std::wstring(1, wchar_t(0x110000)), Mode::AsciiEscaped, "?", 1},
    {std::wstring(1, wchar_t(0x110000)), Mode::Escaped, "?", 1},
    {L"a<b", Mode::OneArgument, "a&lt;b", 6},
    {L"a<b", Mode::Raw, "a<b", 3},
    {L">\n", Mode::Raw, ">\n", 2},
    {L"\U0001F600\u20ac", Mode::OneArgument, "\xf0\x9f\x98\x80\xe2\x82\xac", 2},
    {L"\U0001F600\u20ac", Mode::AsciiEscaped, "&#128512;&#8364;", 16},
    {L"", Mode::OneArgument, "", 0},
    {L"", Mode::AsciiEscaped, "", 0},
};

TEST(UTF8XMLEncoding, EncodesEveryModeToTheByte)
{
    for (Row const& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "row " << (&row - rows.data()));
        std::unique_ptr<UTF8XMLEncoding> encoding = make(row.text, row.mode);
        expectBuffer(*encoding, row.bytes, row.escapedLength);
        EXPECT_EQ(std::string(static_cast<char const*>(*encoding)), row.bytes);
        EXPECT_EQ(streamed(*encoding), row.bytes);
        EXPECT_EQ(printed(*encoding), row.bytes);
    }
}

// The String and narrow constructors copy the same text; a narrow text is
// decoded by String first.
TEST(UTF8XMLEncoding, AllThreeKindsOfInputAgree)
{
    String const text(L"x\u00e9<\ty");
    char const* narrow = text;
    std::string const escaped = "x\xc3\xa9&lt;&#9;y";
    std::string const ascii = "x&#233;&lt;&#9;y";
    std::string const raw = "x\xc3\xa9<\ty";

    EXPECT_EQ(streamed(UTF8XMLEncoding(text)), escaped);
    EXPECT_EQ(streamed(UTF8XMLEncoding(narrow)), escaped);
    EXPECT_EQ(streamed(UTF8XMLEncoding(text.getChars())), escaped);
    EXPECT_EQ(streamed(UTF8XMLEncoding(text, true, true)), ascii);
    EXPECT_EQ(streamed(UTF8XMLEncoding(narrow, true, true)), ascii);
    EXPECT_EQ(streamed(UTF8XMLEncoding(text, false, true)), raw);
    EXPECT_EQ(streamed(UTF8XMLEncoding(narrow, false, false)), raw);
}

// Bytes go out one by one, so a field width pads only the first of them.
TEST(UTF8XMLEncoding, InsertsByteByByte)
{
    UTF8XMLEncoding const encoding(L"ab");
    std::ostringstream out;
    out << std::setw(3) << std::setfill('.') << encoding << '|';
    EXPECT_EQ(out.str(), "..ab|");
}

// toUTF8 encodes the stored text again into any buffer; replaceInvalidChars
// escapes that text with the ASCII choice given at construction, even when
// the constructor did not escape. The bytes made at construction stay.
TEST(UTF8XMLEncoding, ReencodesAndEscapesTheStoredText)
{
    UTF8XMLEncoding encoding(L"a\u00e9<", false, true);
    unsigned char small[4] = {0xff, 0xff, 0xff, 0xff};
    // Room for three bytes: U+00E9 needs more than two of them and is skipped.
    EXPECT_EQ(encoding.toUTF8(small, 4), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(small), 3), "a<\0"s);

    UTF8XMLEncoding& same = encoding.replaceInvalidChars();
    EXPECT_EQ(&same, &encoding);
    unsigned char large[32] = {};
    EXPECT_EQ(encoding.toUTF8(large, sizeof large), 11u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(large)), "a&#233;&lt;");
    EXPECT_EQ(streamed(encoding), "a\xc3\xa9<");
}

} // namespace
