#include "String.h"
#include "TestStrings.h"
#include "xmltools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace std::string_literals;

std::wstring one(unsigned int i_Char)
{
    return std::wstring(1, static_cast<wchar_t>(i_Char));
}

// The decision on one character in both modes.
struct CharRow
{
    unsigned int code;
    int result;            // i_AsciiOnly false
    std::wstring sequence; // i_AsciiOnly false
    int asciiResult;       // i_AsciiOnly true
    std::wstring asciiSequence;
};

std::vector<CharRow> const charRows = {
    {0x00, 1, L"", 1, L""},
    {0x01, 1, L"", 1, L""},
    {0x08, 1, L"", 1, L""},
    {0x09, 2, L"&#9;", 2, L"&#9;"},
    {0x0A, 2, L"&#10;", 2, L"&#10;"},
    {0x0B, 1, L"", 1, L""},
    {0x0C, 1, L"", 1, L""},
    {0x0D, 2, L"&#13;", 2, L"&#13;"},
    {0x0E, 1, L"", 1, L""},
    {0x1F, 1, L"", 1, L""},
    {0x20, 0, L" ", 0, L" "},
    {0x21, 0, L"!", 0, L"!"},
    {0x22, 2, L"&quot;", 2, L"&quot;"},
    {0x23, 0, L"#", 0, L"#"},
    {0x26, 2, L"&amp;", 2, L"&amp;"},
    {0x27, 2, L"&apos;", 2, L"&apos;"},
    {0x3B, 0, L";", 0, L";"},
    {0x3C, 2, L"&lt;", 2, L"&lt;"},
    {0x3D, 0, L"=", 0, L"="},
    {0x3E, 2, L"&gt;", 2, L"&gt;"},
    {0x41, 0, L"A", 0, L"A"},
    {0x7E, 0, L"~", 0, L"~"},
    {0x7F, 0, one(0x7F), 2, L"&#127;"},
    {0x80, 0, one(0x80), 2, L"&#128;"},
    {0x9F, 0, one(0x9F), 2, L"&#159;"},
    {0xE9, 0, one(0xE9), 2, L"&#233;"},
    {0x20AC, 0, one(0x20AC), 2, L"&#8364;"},
    {0xD800, 0, one(0xD800), 2, L"&#55296;"},
    {0xDFFF, 0, one(0xDFFF), 2, L"&#57343;"},
    {0xFFFE, 0, one(0xFFFE), 2, L"&#65534;"},
    {0xFFFF, 0, one(0xFFFF), 2, L"&#65535;"},
    {0x1F600, 0, one(0x1F600), 2, L"&#128512;"},
    {0x10FFFF, 0, one(0x10FFFF), 2, L"&#1114111;"},
    {0x110000, 0, one(0x110000), 2, L"?"},
    {0x7FFFFFFF, 0, one(0x7FFFFFFF), 2, L"?"},
    {0xFFFFFFFF, 0, one(0xFFFFFFFF), 2, L"?"},
};

TEST(XmlTools, DecidesOnEveryKindOfCharacterInBothModes)
{
    for (CharRow const& row : charRows)
    {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << row.code);
        for (bool ascii : {false, true})
        {
            int const result = ascii ? row.asciiResult : row.result;
            std::wstring const& sequence = ascii ? row.asciiSequence : row.sequence;
            // Whatever the sequence held before is discarded.
            std::wstring out = L"previous";
            EXPECT_EQ(xmltools::charToXmlEscapeSequence(row.code, out, ascii), result) << ascii;
            EXPECT_EQ(out, sequence) << ascii;

            // A text of that one character becomes the sequence, in all four forms.
            std::wstring text = one(row.code);
            xmltools::convertToValidXML(text, ascii);
            EXPECT_EQ(text, sequence) << ascii;
            // A String holds no zero character, so U+0000 is the empty String.
            String s(one(row.code).c_str());
            xmltools::convertToValidXML(s, ascii);
            EXPECT_EQ(chars(s), sequence) << ascii;
            if (!ascii)
            {
                text = one(row.code);
                xmltools::convertToValidXML(text);
                EXPECT_EQ(text, sequence);
                s = String(one(row.code).c_str());
                xmltools::convertToValidXML(s);
                EXPECT_EQ(chars(s), sequence);
            }
        }
    }
}

struct TextRow
{
    std::wstring text;
    std::wstring escaped;      // i_AsciiOnly false
    std::wstring asciiEscaped; // i_AsciiOnly true
};

std::vector<TextRow> const textRows = {
    {L"", L"", L""},
    {L"plain text", L"plain text", L"plain text"},
    {L"a<b&c", L"a&lt;b&amp;c", L"a&lt;b&amp;c"},
    // Each input character is judged once: references in the input are escaped again,
    // produced sequences are not.
    {L"&lt;", L"&amp;lt;", L"&amp;lt;"},
    {L"&amp;lt;", L"&amp;amp;lt;", L"&amp;amp;lt;"},
    {L"&#9;\t", L"&amp;#9;&#9;", L"&amp;#9;&#9;"},
    {L"\"'<>&", L"&quot;&apos;&lt;&gt;&amp;", L"&quot;&apos;&lt;&gt;&amp;"},
    {L"\x01\x02\x08\x0b\x0c\x0e\x1f", L"", L""},
    {L"a\x01"
     L"b\x1f"
     L"c",
     L"abc", L"abc"},
    {L"a\0b\0"s, L"ab", L"ab"},
    {L"line\r\nnext\tcol", L"line&#13;&#10;next&#9;col", L"line&#13;&#10;next&#9;col"},
    {L"caf\u00e9 \u20ac5", L"caf\u00e9 \u20ac5", L"caf&#233; &#8364;5"},
    {L"x\U0010FFFF" + one(0x110000) + L"y", L"x\U0010FFFF" + one(0x110000) + L"y",
     L"x&#1114111;?y"},
    {L"\u00e9&\u00e9", L"\u00e9&amp;\u00e9", L"&#233;&amp;&#233;"},
};

TEST(XmlTools, EscapesWholeTextsInPlace)
{
    for (TextRow const& row : textRows)
    {
        for (bool ascii : {false, true})
        {
            SCOPED_TRACE(testing::Message()
                         << "row " << (&row - textRows.data()) << " ascii " << ascii);
            std::wstring const& expected = ascii ? row.asciiEscaped : row.escaped;
            std::wstring text = row.text;
            xmltools::convertToValidXML(text, ascii);
            EXPECT_EQ(text, expected);
            if (!ascii)
            {
                text = row.text;
                xmltools::convertToValidXML(text);
                EXPECT_EQ(text, expected);
            }
        }
    }
}

// The String forms read the text up to its first zero character.
TEST(XmlTools, EscapesStringsUpToTheirFirstZero)
{
    for (TextRow const& row : textRows)
    {
        if (row.text.find(L'\0') != std::wstring::npos)
            continue;
        for (bool ascii : {false, true})
        {
            String s(row.text.c_str());
            xmltools::convertToValidXML(s, ascii);
            EXPECT_EQ(chars(s), ascii ? row.asciiEscaped : row.escaped);
        }
        String s(row.text.c_str());
        xmltools::convertToValidXML(s);
        EXPECT_EQ(chars(s), row.escaped);
    }
    String cut(L"a<\0b>", 5);
    xmltools::convertToValidXML(cut, true);
    EXPECT_EQ(chars(cut), L"a&lt;");
    String clean(L"ab\0cd", 5);
    xmltools::convertToValidXML(clean);
    EXPECT_EQ(chars(clean), L"ab");
}

// Every code up to U+2FFF and the edges above: surrogates, the last Unicode
// value, values beyond it, and values whose low bits are those of markup.
std::vector<unsigned int> manyCodes()
{
    std::vector<unsigned int> codes;
    for (unsigned int c = 0; c < 0x3000; ++c)
        codes.push_back(c);
    for (unsigned int c :
         {0x7FFFu, 0x8000u, 0xD7FFu, 0xD800u, 0xE000u, 0xFFFDu, 0x10000u, 0x10022u, 0x10026u,
          0x1003Cu, 0x10FFFFu, 0x110000u, 0x80000000u, 0x80000026u, 0xFFFF003Eu, 0xFFFFFFFFu})
        codes.push_back(c);
    return codes;
}

// The quick test for characters that stay must agree with the full decision,
// and texts mixing long runs of them with changed characters must come out
// as escaping each character on its own gives.
TEST(XmlTools, QuickKeepTestAgreesWithTheDecision)
{
    std::vector<unsigned int> const codes = manyCodes();
    std::wstring sequence;
    for (bool ascii : {false, true})
    {
        std::wstring text;
        std::wstring expected;
        for (unsigned int c : codes)
        {
            bool const kept = xmltools::charToXmlEscapeSequence(c, sequence, ascii) == 0;
            ASSERT_EQ(xmltools::detail::isKept(c, ascii), kept) << "U+" << std::hex << c;
            std::wstring const run(c % 37, L'r');
            text += run + one(c);
            expected += run + sequence;
        }
        std::wstring converted = text;
        xmltools::convertToValidXML(converted, ascii);
        EXPECT_EQ(converted, expected) << ascii;
        // The String form stops at U+0000, the first code.
        String s((L"lead" + text.substr(1)).c_str());
        xmltools::convertToValidXML(s, ascii);
        EXPECT_EQ(chars(s), L"lead" + expected) << ascii;
    }
}

// A text escapes to nothing exactly when each of its characters up to the
// first zero is dropped, whatever comes behind that zero.
TEST(XmlTools, EscapesToNothingAgreesWithTheDecision)
{
    std::wstring sequence;
    for (unsigned int c : manyCodes())
    {
        bool const dropped = xmltools::charToXmlEscapeSequence(c, sequence, false) == 1;
        std::wstring const alone = one(c);
        EXPECT_EQ(xmltools::escapesToNothing(alone.data(), 1), dropped) << "U+" << std::hex << c;
        std::wstring const behindDropped = L"\x01\x1f" + alone + L"\x0b";
        EXPECT_EQ(xmltools::escapesToNothing(behindDropped.data(), behindDropped.size()), dropped)
            << "U+" << std::hex << c;
    }
    EXPECT_TRUE(xmltools::escapesToNothing(L"", 0));
    // Only the length given counts.
    EXPECT_TRUE(xmltools::escapesToNothing(L"\x01x", 1));
}

// With the ASCII reduction every possible result is printable ASCII.
TEST(XmlTools, AsciiOnlyResultsArePrintableAscii)
{
    std::vector<unsigned int> const codes = manyCodes();
    std::wstring sequence;
    for (unsigned int c : codes)
    {
        xmltools::charToXmlEscapeSequence(c, sequence, true);
        for (wchar_t w : sequence)
            ASSERT_TRUE(w >= 0x20 && w <= 0x7E) << "U+" << std::hex << c;
    }
}

// Characters at the edges of the name ranges, each first in a name and
// behind a letter; then whole texts.
TEST(XmlTools, NamesFollowTheNameCharacterRanges)
{
    struct NameRow
    {
        unsigned int code;
        bool starts;  // "c" alone is a name
        bool follows; // "ac" is a name
    };
    NameRow const rows[] = {
        {'a', true, true},          {'Z', true, true},       {'_', true, true},
        {':', true, true},          {'0', false, true},      {'9', false, true},
        {'-', false, true},         {'.', false, true},      {' ', false, false},
        {'<', false, false},        {'&', false, false},     {'"', false, false},
        {0x0, false, false},        {0x9, false, false},     {0x7F, false, false},
        {0xB7, false, true},        {0xBF, false, false},    {0xC0, true, true},
        {0xD7, false, false},       {0xF7, false, false},    {0x2FF, true, true},
        {0x300, false, true},       {0x36F, false, true},    {0x370, true, true},
        {0x37E, false, false},      {0x1FFF, true, true},    {0x2000, false, false},
        {0x200C, true, true},       {0x203F, false, true},   {0x2040, false, true},
        {0x2070, true, true},       {0x2190, false, false},  {0x3000, false, false},
        {0x3001, true, true},       {0xD800, false, false},  {0xFDD0, false, false},
        {0xFFFD, true, true},       {0xFFFE, false, false},  {0x10000, true, true},
        {0xEFFFF, true, true},      {0xF0000, false, false}, {0x110000, false, false},
        {0xFFFFFFFF, false, false},
    };
    for (NameRow const& row : rows)
    {
        std::wstring const alone = one(row.code);
        std::wstring const behind = L"a" + alone;
        EXPECT_EQ(xmltools::isName(String(alone.c_str(), 1)), row.starts)
            << "U+" << std::hex << row.code;
        EXPECT_EQ(xmltools::isName(String(behind.c_str(), 2)), row.follows)
            << "U+" << std::hex << row.code;
    }
    EXPECT_FALSE(xmltools::isName(String(L"")));
    EXPECT_TRUE(xmltools::isName(String(L"xsl:value-of")));
    EXPECT_TRUE(xmltools::isName(String(L"\u5c71\u6c34.\u00b7-1")));
    EXPECT_FALSE(xmltools::isName(String(L"name ")));
}

TEST(XmlTools, DeclarationValuesAreReadAsWrittenBetweenTheirQuotes)
{
    struct Row
    {
        char const* declaration;
        char const* name;
        char const* value;
    };
    Row const rows[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "encoding", "UTF-8"},
        {"<?xml version = '1.1' ?>", "version", "1.1"},
        {"<?xml version=\"1.0\"\n  encoding\t=\t'iso-8859-1'?>", "encoding", "iso-8859-1"},
        {"<?xml version=\"1.0\"?>", "encoding", ""},
        {"<?xml version=\"1.0\" encoding=UTF-8?>", "encoding", ""},
        {"<?xml version=\"1.0\" encoding=\"UTF-8?>", "encoding", ""},
        {"<?xml encoding?>", "encoding", ""},
    };
    for (Row const& row : rows)
        EXPECT_EQ(xmltools::declarationValue(row.declaration, row.name), row.value)
            << row.declaration;
}

} // namespace
