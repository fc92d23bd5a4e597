#include "String.h"
#include "TestStrings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

TEST(String, EmptyIsReadableInPlace)
{
    String const s;
    ASSERT_NE(s.getChars(), nullptr);
    EXPECT_EQ(s.getChars()[0], L'\0');
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(s.charAt(0), L'\0');
    EXPECT_STREQ(static_cast<char const*>(s), "");
}

struct NarrowCase
{
    std::wstring text;
    std::string bytes;
};

// The narrow form is UTF-8 extended to every 32-bit value, an escaped byte
// excepted, and reading it back gives the same characters.
TEST(String, NarrowFormRoundTrips)
{
    NarrowCase const cases[] = {
        {L"abc", "abc"},
        {L"\u00e9", "\xc3\xa9"},
        {L"\u20ac", "\xe2\x82\xac"},
        {std::wstring(1, wchar_t(0x1F600)), "\xf0\x9f\x98\x80"},
        {std::wstring(1, wchar_t(0xD800)), "\xed\xa0\x80"},
        {std::wstring(1, wchar_t(0xDC7F)), "\xed\xb1\xbf"},
        {std::wstring(1, wchar_t(0xDCE9)), "\xe9"},
        {std::wstring(1, wchar_t(0xDD00)), "\xed\xb4\x80"},
        {std::wstring(1, wchar_t(0x110000)), "\xf4\x90\x80\x80"},
        {std::wstring(1, wchar_t(0x7FFFFFFF)), "\xfd\xbf\xbf\xbf\xbf\xbf"},
        {std::wstring(1, static_cast<wchar_t>(-1)), "\xfe\x83\xbf\xbf\xbf\xbf\xbf"},
    };
    for (auto const& c : cases)
    {
        String const s(c.text.c_str());
        char const* narrow = s;
        EXPECT_EQ(std::string(narrow), c.bytes);
        EXPECT_EQ(chars(String(narrow)), c.text);
    }
}

// Bytes that are no shortest-form sequence become the lone surrogates
// U+DC80..U+DCFF, and decoding stops at the terminating zero even inside a
// cut sequence.
TEST(String, InvalidNarrowBytesAreEscaped)
{
    struct
    {
        char const* bytes;
        std::wstring text;
    } const cases[] = {
        {"\xe9t\xe9", L"\xdce9t\xdce9"},
        {"\xc3", L"\xdcc3"},
        {"\xe2\x82", L"\xdce2\xdc82"},
        {"\xc0\x80", L"\xdcc0\xdc80"},           // overlong zero
        {"\xed\xb3\xa9", L"\xdced\xdcb3\xdca9"}, // the form of an escaped byte
        {"\xff", L"\xdcff"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(chars(String(c.bytes)), c.text) << c.bytes;
}

// Whatever the bytes, the narrow form gives them back: every byte from 0x80
// alone, beside ASCII, beside valid sequences, and after a cut sequence.
TEST(String, AnyNarrowTextRoundTrips)
{
    for (int b = 0x80; b <= 0xFF; ++b)
    {
        std::string const byte(1, static_cast<char>(b));
        for (std::string const& bytes : {byte, "a" + byte + "z", "\xc3\xa9" + byte + "\xe2\x82\xac",
                                         "\xe2\x82" + byte, byte + byte + "\xf0\x9f\x98\x80"})
        {
            String const s(bytes.c_str());
            ASSERT_EQ(std::string(static_cast<char const*>(s)), bytes) << "byte " << b;
        }
        String const alone(byte.c_str());
        ASSERT_EQ(alone.length(), 1);
        EXPECT_EQ(alone.charAt(0), static_cast<wchar_t>(0xDC00 + b));
    }
}

TEST(String, TrimRemovesOnlyXmlWhiteSpace)
{
    String s(L" \t\r\n x y \n");
    EXPECT_EQ(&s.trim(), &s);
    EXPECT_EQ(chars(s), L"x y");
    String nbsp(L"\u00a0x\u00a0");
    EXPECT_EQ(chars(nbsp.trim()), L"\u00a0x\u00a0");
    String blank(L" \n\t");
    EXPECT_EQ(blank.trim().length(), 0);
}

TEST(String, CopiesAndMovesAreIndependent)
{
    String const longText(L"a text longer than the inline storage of a string");
    String a(L"short");
    String b(longText);
    String c(a);
    a = b;
    b.append(L"!", 1);
    EXPECT_EQ(chars(a), chars(longText));
    EXPECT_EQ(chars(c), L"short");
    String moved(std::move(b));
    EXPECT_EQ(moved.length(), longText.length() + 1);
    EXPECT_EQ(b.length(), 0);
    EXPECT_TRUE(a == longText);
    EXPECT_TRUE(a != c);

    // Short texts copied into long storage and back, each with its narrow form.
    for (wchar_t const* text : {L"", L"x", L"fifteen chars!!", L"sixteen chars!!!"})
    {
        String const source(text);
        String target(longText);
        EXPECT_STREQ(static_cast<char const*>(target), static_cast<char const*>(longText));
        target = source;
        EXPECT_EQ(chars(target), text);
        EXPECT_EQ(target.getChars()[target.length()], L'\0');
        EXPECT_STREQ(static_cast<char const*>(target), static_cast<char const*>(source));
        String copy(source);
        EXPECT_TRUE(copy == source);
        target = longText;
        EXPECT_TRUE(target == longText);
        // A copy of a string whose storage outgrew the inline array.
        target.assign(text, source.length());
        String const fromLong(target);
        EXPECT_EQ(chars(fromLong), text);
        EXPECT_EQ(fromLong.getChars()[fromLong.length()], L'\0');
    }
    String const zeros(L"a\0b", 3);
    String const zerosCopy(zeros);
    EXPECT_EQ(zerosCopy.length(), 3);
    EXPECT_TRUE(zerosCopy == zeros);
}

TEST(String, NarrowFormFollowsChanges)
{
    String s(L"ab");
    EXPECT_STREQ(static_cast<char const*>(s), "ab");
    s.append(L"\u00e9", 1);
    EXPECT_STREQ(static_cast<char const*>(s), "ab\xc3\xa9");
    s.trim();
    s = String(L"x");
    EXPECT_STREQ(static_cast<char const*>(s), "x");
}

TEST(String, ValueOf)
{
    EXPECT_EQ(chars(String::valueOf(0)), L"0");
    EXPECT_EQ(chars(String::valueOf(-42)), L"-42");
    EXPECT_EQ(chars(String::valueOf(9223372036854775807L)), L"9223372036854775807");
}

TEST(String, AppendGrowsAcrossInlineLimit)
{
    String s;
    std::wstring model;
    for (int i = 0; i < 100; ++i)
    {
        wchar_t const piece[] = {wchar_t(L'a' + i % 26), L'\0'};
        s.append(piece, 1);
        model += piece;
        ASSERT_EQ(chars(s), model);
        ASSERT_EQ(s.getChars()[s.length()], L'\0');
    }
    s.append(s.getChars(), s.length()); // appending itself
    EXPECT_EQ(chars(s), model + model);
}

// UTF-16 units widen to the character of the same value, but for surrogate
// pairs, which become one character, also across two calls; a narrow form
// made before is dropped.
TEST(String, AppendsUTF16Units)
{
    struct Case
    {
        char const* m_Name;
        wchar_t const* m_Before;
        std::u16string m_First;
        std::u16string m_Second;
        std::wstring m_Expected;
    };
    std::u16string const plain = u"\u00e9\uffff?\u8000" + std::u16string(30, u'z');
    for (Case const& c : {
             Case{"plain units", L"ab", plain, u"",
                  L"ab\u00e9\uffff?\u8000" + std::wstring(30, L'z')},
             Case{"a pair among many", L"", std::u16string(20, u'a') + u"\U0001F600" + u"b", u"",
                  std::wstring(20, L'a') + L"\U0001F600b"},
             Case{"a pair cut between calls", L"x", u"y\xD83D", u"\xDE00z", L"xy\U0001F600z"},
             Case{"a high half ending the string before", L"x\xD83D", u"\xDE00", u"",
                  L"x\U0001F600"},
             Case{"lone halves", L"", std::u16string{0xDE00, u'a', 0xD83D, u'b', 0xD83D}, u"",
                  std::wstring{0xDE00, L'a', 0xD83D, L'b', 0xD83D}},
             Case{"two highs, then a low", L"", u"\xD83D\xD83D\xDE00", u"", L"\xD83D\U0001F600"},
         })
    {
        SCOPED_TRACE(c.m_Name);
        String s(c.m_Before);
        // The narrow form made now is dropped by the appends.
        EXPECT_EQ(std::string(static_cast<char const*>(s)),
                  std::string(static_cast<char const*>(String(c.m_Before))));
        s.appendUTF16(c.m_First.data(), static_cast<int>(c.m_First.size()));
        s.appendUTF16(c.m_Second.data(), static_cast<int>(c.m_Second.size()));
        s.appendUTF16(c.m_First.data(), 0);
        EXPECT_EQ(chars(s), c.m_Expected);
        EXPECT_EQ(s.getChars()[s.length()], L'\0');
        EXPECT_EQ(std::string(static_cast<char const*>(s)),
                  std::string(static_cast<char const*>(String(c.m_Expected.c_str()))));
    }
}

} // namespace
