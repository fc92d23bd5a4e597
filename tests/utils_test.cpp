/*
 * Tests the conversions between wide text and UTF-8 bytes, and between wide text and the multibyte
 * text of the current locale. Tables of cases fix exact results, a second encoder written out in
 * the test serves as the reference for mixed text at many sizes, and a round trip feeds the
 * encoder's output to the decoder. The table-driven tests and the reference comparison prefill
 * their buffers with a marker and make them longer than the size they pass on, so a write past
 * that size shows as a changed element. The locale tests change state of the whole process, which
 * a scope object puts back.
 */
#include "utils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

// Differs from zero and from the bytes the cases expect, so an element that was never written can
// be told from a terminating zero.
constexpr unsigned char SENTINEL = 0xEE;

// Takes numbers so that lone surrogates and values beyond Unicode can be given too. Values above
// 0xFFFF survive the cast only where wchar_t has 32 bits.
std::wstring wide(std::initializer_list<std::uint32_t> i_Codes)
{
    std::wstring text;
    for (std::uint32_t code : i_Codes)
        text.push_back(static_cast<wchar_t>(code));
    return text;
}

struct EncodeCase
{
    std::wstring text;
    // Capacity in bytes handed to the encoder, the terminating zero included: with 3, "abc" gives
    // two bytes and the zero.
    unsigned int size;
    Bytes written; // the bytes before the terminating zero
    // Counts characters, not bytes, and leaves out skipped ones: 0x20AC alone gives three bytes
    // and a count of 1.
    unsigned int count;
};

class StringToUTF8 : public ::testing::TestWithParam<EncodeCase>
{
};

// Every written byte is checked, and the bytes behind the terminating zero must
// stay untouched.
TEST_P(StringToUTF8, WritesExactBytes)
{
    EncodeCase const& c = GetParam();
    // The four extra bytes lie outside the size passed on, so an overrun lands on markers instead
    // of foreign memory.
    Bytes buffer(c.size + 4, SENTINEL);
    unsigned int const count = utils::stringToUTF8(buffer.data(), c.size, c.text.c_str());
    EXPECT_EQ(count, c.count);
    Bytes expected = c.written;
    expected.push_back(0);
    // resize fills only the added elements. For "abc" with size 3 this gives 61 62 00 and then
    // four markers, seven bytes like the buffer.
    expected.resize(buffer.size(), SENTINEL);
    EXPECT_EQ(buffer, expected);
}

// One byte of the size goes to the zero, and a multi-byte character needs one byte more than its
// own length. With size 4, 'a' leaves room 2, so 0xE9 is skipped; with size 5 it leaves room 3 and
// 0xE9 is written.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringToUTF8,
    ::testing::Values(EncodeCase{L"abc", 1, {}, 0},                 // only the zero fits
                      EncodeCase{L"abc", 3, {0x61, 0x62}, 2},       // room ends the text
                      EncodeCase{wide({0x61, 0xE9}), 4, {0x61}, 1}, // 2 bytes need room 3
                      EncodeCase{wide({0x61, 0xE9}), 5, {0x61, 0xC3, 0xA9}, 2}, //
                      EncodeCase{wide({0xE9, 0x61}), 3, {0x61}, 1},         // skipped, next tried
                      EncodeCase{wide({0x20AC, 0x61}), 4, {0x61}, 1},       // 3 bytes need room 4
                      EncodeCase{wide({0x20AC}), 5, {0xE2, 0x82, 0xAC}, 1}, //
                      EncodeCase{wide({0x1F600, 0x61}), 5, {0x61}, 1},      // 4 bytes need room 5
                      EncodeCase{wide({0x1F600}), 6, {0xF0, 0x9F, 0x98, 0x80}, 1}, //
                      EncodeCase{wide({0x110000}), 2, {'?'}, 1},                   // beyond Unicode
                      EncodeCase{
                          wide({0xFFFFFFFF, 0x80000000}), 3, {'?', '?'}, 2}, // negative values
                      EncodeCase{wide({0xD800}), 8, {0xED, 0xA0, 0x80}, 1},  // a lone surrogate
                      EncodeCase{wide({0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF}),
                                 40,
                                 {0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF,
                                  0xF0, 0x90, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF},
                                 7},
                      EncodeCase{L"", 4, {}, 0}));

// The encoding character by character, as the rules say: a character that
// does not fit is skipped, multi-byte ones keep one byte of room spare.
Bytes encodeOneByOne(std::wstring const& i_Text, unsigned int i_Size, unsigned int& o_Count)
{
    Bytes out;
    o_Count = 0;
    // Sets the terminating zero's byte aside. The size must be at least 1, since 0 would wrap
    // round to the largest unsigned value; the caller below starts at 1.
    unsigned int room = i_Size - 1;
    for (wchar_t w : i_Text)
    {
        // Only used-up room ends the loop. A character that is merely too long is passed over,
        // because a shorter one behind it may still fit.
        if (room == 0)
            break;
        // Where wchar_t is signed, a value such as 0x80000000 is negative; unsigned, it falls
        // through to the question mark instead of passing for ASCII.
        std::uint32_t const c = static_cast<std::uint32_t>(w);
        Bytes bytes;
        if (c < 0x80)
            bytes = {static_cast<unsigned char>(c)};
        else if (c < 0x800)
            bytes = {static_cast<unsigned char>(0xC0 | (c >> 6)),
                     static_cast<unsigned char>(0x80 | (c & 0x3F))};
        else if (c < 0x10000)
            bytes = {static_cast<unsigned char>(0xE0 | (c >> 12)),
                     static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)),
                     static_cast<unsigned char>(0x80 | (c & 0x3F))};
        else if (c <= 0x10FFFF)
            bytes = {static_cast<unsigned char>(0xF0 | (c >> 18)),
                     static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F)),
                     static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)),
                     static_cast<unsigned char>(0x80 | (c & 0x3F))};
        else
            bytes = {'?'};
        // A single byte may take the last room, a longer sequence may not: with room 2, 'a' is
        // accepted but the two bytes of 0xE9 are refused.
        if (bytes.size() > 1 && room <= bytes.size())
            continue;
        out.insert(out.end(), bytes.begin(), bytes.end());
        room -= static_cast<unsigned int>(bytes.size());
        ++o_Count;
    }
    return out;
}

// Long runs of ASCII are encoded in blocks; wherever other characters stand
// among them and however much room there is, the bytes and the count must be
// those of encoding one character after the other.
TEST(StringToUTF8Limits, AsciiRunsAndOtherCharactersInAnyRoom)
{
    std::vector<std::wstring> texts = {std::wstring(40, L'a'), std::wstring(16, L'b'),
                                       std::wstring(15, L'c')};
    // Positions 15 to 17 and 31, 32 lie at or next to multiples of 16, and 0 and 39 are the ends
    // of the text, so the odd character interrupts the ASCII run at its edges as well as inside.
    for (std::size_t at : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 39u})
        for (std::uint32_t other : {0xE9u, 0x20ACu, 0x1F600u, 0x110000u})
        {
            std::wstring text(40, L'x');
            text[at] = static_cast<wchar_t>(other);
            texts.push_back(text);
        }
    // At small sizes all twenty three-byte characters are skipped and the ASCII behind them is
    // still reached: size 3 gives "yy".
    texts.push_back(std::wstring(20, static_cast<wchar_t>(0x4E2D)) + std::wstring(20, L'y'));
    for (std::wstring const& text : texts)
    {
        // Four bytes per character is the longest encoding, so the upper sizes have room for the
        // whole text, the spare byte and the zero.
        for (unsigned int size = 1; size <= 4 * text.size() + 4; ++size)
        {
            SCOPED_TRACE(testing::Message() << "size " << size << ", text of " << text.size());
            unsigned int expectedCount = 0;
            Bytes expected = encodeOneByOne(text, size, expectedCount);
            Bytes buffer(size + 4, SENTINEL);
            ASSERT_EQ(utils::stringToUTF8(buffer.data(), size, text.c_str()), expectedCount);
            expected.push_back(0);
            expected.resize(buffer.size(), SENTINEL);
            ASSERT_EQ(buffer, expected);
        }
    }
}

// With size zero there is no place even for the terminating zero, so the first byte must keep its
// marker.
TEST(StringToUTF8Limits, NullBufferOrSizeZeroWritesNothing)
{
    unsigned char buffer[4] = {SENTINEL, SENTINEL, SENTINEL, SENTINEL};
    EXPECT_EQ(utils::stringToUTF8(buffer, 0, L"abc"), 0u);
    EXPECT_EQ(buffer[0], SENTINEL);
    EXPECT_EQ(utils::stringToUTF8(nullptr, 4, L"abc"), 0u);
}

// The sizes expected here match six bytes per character plus one for the zero. Ten characters need
// 61, which 100 covers, so the array stays; twenty need 121, so it grows although this text takes
// only 22 bytes.
TEST(StringToUTF8Dynamic, GrowsOnlyWhenTooSmallForAnyTextOfThatLength)
{
    utils::DynamicBuffer<unsigned char> buffer(100);
    unsigned char* const original = buffer.m_Data;

    EXPECT_EQ(utils::stringToUTF8(buffer, L"0123456789"), 10u);
    EXPECT_EQ(buffer.m_Data, original);
    EXPECT_EQ(buffer.m_Size, 100u);
    EXPECT_STREQ(reinterpret_cast<char const*>(buffer.m_Data), "0123456789");

    std::wstring const twenty = wide({0x20AC}) + L"123456789abcdefghij";
    EXPECT_EQ(utils::stringToUTF8(buffer, twenty.c_str()), 20u);
    EXPECT_EQ(buffer.m_Size, 121u);
    EXPECT_STREQ(reinterpret_cast<char const*>(buffer.m_Data), "\xE2\x82\xAC"
                                                               "123456789abcdefghij");
}

TEST(StringToUTF8Dynamic, EmptyBufferGetsAnArray)
{
    utils::DynamicBuffer<unsigned char> buffer;
    EXPECT_EQ(buffer.m_Data, nullptr);
    EXPECT_EQ(buffer.m_Size, 0u);
    std::wstring const text = wide({0x1F600, 0x1F600});
    EXPECT_EQ(utils::stringToUTF8(buffer, text.c_str()), 2u);
    // Two characters at six bytes each, plus the zero.
    EXPECT_EQ(buffer.m_Size, 13u);
    EXPECT_STREQ(reinterpret_cast<char const*>(buffer.m_Data), "\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
}

struct DecodeCase
{
    Bytes text; // zero-terminated by the test; may hold further bytes behind a zero
    // Capacity in wide characters, the terminating zero included.
    unsigned int size;
    std::wstring chars;
};

class Utf8ToWideChar : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(Utf8ToWideChar, DecodesLeniently)
{
    DecodeCase const& c = GetParam();
    Bytes text = c.text;
    text.push_back(0);
    std::vector<wchar_t> buffer(c.size + 2, L'#');
    unsigned int const count = utils::utf8ToWideChar(buffer.data(), c.size, text.data());
    // Must stop the test on a mismatch, because the count is used as an index into the buffer
    // below.
    ASSERT_EQ(count, c.chars.size());
    // Built from pointer and count, since a stored zero character would otherwise cut the
    // comparison short.
    EXPECT_EQ(std::wstring(buffer.data(), count), c.chars);
    EXPECT_EQ(buffer[count], L'\0');
    // When the text fills the size, this element is the first one outside it: for "abc" with size
    // 3 the count is 2 and index 3 is checked.
    EXPECT_EQ(buffer[count + 1], L'#');
}

// A following byte gives its low six bits unchecked: 0xC3 0x41 becomes 3 * 64 + 1 = 0xC1. A stray
// one gives the same bits alone, so 0xBF becomes 0x3F and 0x80 becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToWideChar,
    ::testing::Values(DecodeCase{{0xC3, 0xA9}, 8, wide({0xE9})},
                      DecodeCase{{0xE2, 0x82, 0xAC}, 8, wide({0x20AC})},
                      DecodeCase{{0xF0, 0x9F, 0x98, 0x80}, 8, wide({0x1F600})},
                      DecodeCase{{0xBF}, 8, wide({0x3F})}, // stray continuation byte
                      DecodeCase{
                          {0x80, 0x61}, 8, wide({0x0, 0x61})}, // yields a stored zero character
                      DecodeCase{{'a', 'b', 'c'}, 3, L"ab"},   // the size bounds the characters
                      DecodeCase{{'a', 'b', 'c'}, 1, L""},     //
                      DecodeCase{{}, 4, L""},                  //
                      DecodeCase{{0xC3, 0xA9, 0xC3, 0xA9}, 2, wide({0xE9})}, //
                      DecodeCase{{0xC3, 0x41}, 8, wide({0xC1})}, // following bytes are not checked
                      DecodeCase{{0xC0, 0x80}, 8, wide({0x0})},  // overlong forms pass
                      DecodeCase{{0xED, 0xA0, 0x80}, 8, wide({0xD800})},
                      DecodeCase{{0xF4, 0x90, 0x80, 0x80}, 8, wide({0x110000})},
                      DecodeCase{{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, 8, wide({0x7FFFFFFF})},
                      DecodeCase{{0xFE, 0x83, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, 8, wide({0xFFFFFFFF})},
                      DecodeCase{{0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81}, 8, wide({0x1})},
                      // A zero inside a sequence ends the text; the cut character is dropped and
                      // nothing behind the zero is read.
                      DecodeCase{{'a', 0xE2, 0x82, 0x00, 0xAC, 'b'}, 8, L"a"},
                      DecodeCase{{0xFF, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, 8, L""}));

TEST(Utf8ToWideCharLimits, NullBufferOrSizeZeroWritesNothing)
{
    wchar_t buffer[2] = {L'#', L'#'};
    unsigned char const text[] = "abc";
    EXPECT_EQ(utils::utf8ToWideChar(buffer, 0, text), 0u);
    EXPECT_EQ(buffer[0], L'#');
    EXPECT_EQ(utils::utf8ToWideChar(nullptr, 2, text), 0u);
}

TEST(Utf8RoundTrip, EncodedTextDecodesToTheSameCharacters)
{
    // Holds both sides of the length limits 0x7FF/0x800 and 0xFFFF/0x10000, and a lone surrogate,
    // which both directions let through.
    std::wstring const text =
        wide({'<', 0xE9, 0x7FF, 0x800, 0x20AC, 0xD800, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF, '>'});
    utils::DynamicBuffer<unsigned char> bytes;
    ASSERT_EQ(utils::stringToUTF8(bytes, text.c_str()), text.size());
    std::vector<wchar_t> back(text.size() + 1);
    ASSERT_EQ(
        utils::utf8ToWideChar(back.data(), static_cast<unsigned int>(back.size()), bytes.m_Data),
        text.size());
    EXPECT_EQ(std::wstring(back.data()), text);
}

// Switches the locale for one test and restores the previous one.
class LocaleScope
{
public:
    // setlocale with a null name only asks. The string it returns may be overwritten by a later
    // call, so it is copied before the body switches the locale.
    explicit LocaleScope(char const* i_Name) : m_Previous(std::setlocale(LC_ALL, nullptr))
    {
        // setlocale returns null and changes nothing when the locale does not exist, so callers
        // have to ask active() first.
        m_Active = std::setlocale(LC_ALL, i_Name) != nullptr;
    }
    ~LocaleScope() { std::setlocale(LC_ALL, m_Previous.c_str()); }
    bool active() const { return m_Active; }

private:
    std::string m_Previous;
    bool m_Active = false;
};

// Null comes back as null, whereas a failed conversion of real text gives an empty string, as the
// tests below show.
TEST(LocaleConversions, NullGivesNull)
{
    EXPECT_EQ(utils::myWcsToMbsString(nullptr), nullptr);
    EXPECT_EQ(utils::myMbsToWcsString(nullptr), nullptr);
}

TEST(LocaleConversions, PosixLocaleCannotEncodeBeyondAscii)
{
    LocaleScope const locale("C");
    ASSERT_TRUE(locale.active());

    // The caller owns the returned array, here released with delete[] by the unique_ptr.
    std::unique_ptr<char[]> const empty(utils::myWcsToMbsString(L""));
    EXPECT_STREQ(empty.get(), "");
    std::unique_ptr<char[]> const ascii(utils::myWcsToMbsString(L"plain text"));
    EXPECT_STREQ(ascii.get(), "plain text");
    std::wstring const accented = wide({'a', 0xE9});
    // One character that cannot be encoded empties the whole result; the 'a' before it is not
    // kept.
    std::unique_ptr<char[]> const failed(utils::myWcsToMbsString(accented.c_str()));
    EXPECT_STREQ(failed.get(), "");

    std::unique_ptr<wchar_t[]> const back(utils::myMbsToWcsString("plain text"));
    EXPECT_STREQ(back.get(), L"plain text");
    std::unique_ptr<wchar_t[]> const invalid(utils::myMbsToWcsString("a\xE9"));
    EXPECT_STREQ(invalid.get(), L"");
}

TEST(LocaleConversions, Utf8LocaleRoundTrips)
{
    LocaleScope const locale("C.UTF-8");
    if (!locale.active())
        GTEST_SKIP() << "no C.UTF-8 locale";

    std::wstring const text = wide({'a', 0xE9, 0x20AC, 0x1F600});
    std::unique_ptr<char[]> const bytes(utils::myWcsToMbsString(text.c_str()));
    EXPECT_STREQ(bytes.get(), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    std::unique_ptr<wchar_t[]> const back(utils::myMbsToWcsString(bytes.get()));
    EXPECT_EQ(std::wstring(back.get()), text);

    // The text ends in the middle of a two-byte sequence, and "ok" is given up with it.
    std::unique_ptr<wchar_t[]> const invalid(utils::myMbsToWcsString("ok\xC3"));
    EXPECT_STREQ(invalid.get(), L"");
}

} // namespace
