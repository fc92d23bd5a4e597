#include "Node.h"
#include "String.h"
#include "TextNode.h"
#include "UTF8XMLEncoding.h"
#include "utils.h"
#include "xmltools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <memory>
#include <sstream>
#include <stdexcept>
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

// Short texts are encoded inside the object, longer ones in a buffer of its
// own; around the size where one gives way to the other, every kind of
// input, escaped or not, must give the same bytes and zeros behind them.
TEST(UTF8XMLEncoding, ShortAndLongBuffersGiveTheSameBytes)
{
    struct Filler
    {
        char const* name;
        std::wstring unit;  // repeated to make the text
        std::string bytes;  // its bytes when escaped
        std::size_t length; // its characters when escaped
    };
    std::vector<Filler> const fillers = {
        {"ascii", L"a", "a", 1},
        {"two bytes", L"\u00e9", "\xc3\xa9", 1},
        {"four bytes", L"\U0001F600", "\xf0\x9f\x98\x80", 1},
        {"escaped", L"&", "&amp;", 5},
        {"mixed", L"x<\u20ac", "x&lt;\xe2\x82\xac", 6},
    };
    for (Filler const& filler : fillers)
    {
        for (std::size_t units = 0; units <= 80; ++units)
        {
            std::size_t const escapedLength = units * filler.length;
            if (escapedLength < 50 || escapedLength > 80)
                continue;
            SCOPED_TRACE(testing::Message() << filler.name << " x " << units);
            std::wstring text;
            std::string bytes;
            for (std::size_t k = 0; k < units; ++k)
            {
                text += filler.unit;
                bytes += filler.bytes;
            }
            String const string(text.c_str());
            std::vector<std::unique_ptr<UTF8XMLEncoding>> encodings;
            encodings.push_back(std::make_unique<UTF8XMLEncoding>(string));
            encodings.push_back(std::make_unique<UTF8XMLEncoding>(text.c_str()));
            encodings.push_back(
                std::make_unique<UTF8XMLEncoding>(static_cast<char const*>(string)));
            for (auto& encoding : encodings)
            {
                expectBuffer(*encoding, bytes, escapedLength);
                EXPECT_EQ(streamed(*encoding), bytes);
                EXPECT_EQ(printed(*encoding), bytes);
            }
            UTF8XMLEncoding raw(string, false, false);
            std::string rawBytes;
            char const* narrow = string;
            rawBytes = narrow;
            expectBuffer(raw, rawBytes, text.size());
            EXPECT_EQ(streamed(raw), rawBytes);
        }
    }
}

// Takes the first i_Room characters and then refuses the next one, or with
// i_Throws throws on it.
class LimitedBuffer : public std::streambuf
{
public:
    LimitedBuffer(std::size_t i_Room, bool i_Throws) : m_Room(i_Room), m_Throws(i_Throws) {}
    std::string m_Taken;
    std::vector<std::size_t> m_Writes; // where each bulk write started

protected:
    int_type overflow(int_type i_Char) override
    {
        if (traits_type::eq_int_type(i_Char, traits_type::eof()))
            return traits_type::not_eof(i_Char);
        if (m_Taken.size() >= m_Room)
            return refuse();
        m_Taken.push_back(traits_type::to_char_type(i_Char));
        return i_Char;
    }
    std::streamsize xsputn(char const* i_Chars, std::streamsize i_Count) override
    {
        m_Writes.push_back(m_Taken.size());
        std::size_t const n = std::min(static_cast<std::size_t>(i_Count), m_Room - m_Taken.size());
        m_Taken.append(i_Chars, n);
        if (n < static_cast<std::size_t>(i_Count))
            refuse();
        return static_cast<std::streamsize>(n);
    }

private:
    int_type refuse()
    {
        if (m_Throws)
            throw std::runtime_error("full");
        return traits_type::eof();
    }

    std::size_t m_Room;
    bool m_Throws;
};

// What a stream shows after an insertion: the bytes taken, its state and
// whether the insertion threw.
struct Outcome
{
    std::string taken;
    std::string flushed; // what a tied stream had delivered by then
    std::ios_base::iostate state;
    int threw; // 0 nothing, 1 std::ios_base::failure, 2 the buffer's own exception
    bool operator==(Outcome const& o) const
    {
        return taken == o.taken && flushed == o.flushed && state == o.state && threw == o.threw;
    }
};

void PrintTo(Outcome const& i_Outcome, std::ostream* o_Out)
{
    *o_Out << '"' << i_Outcome.taken << "\" flushed \"" << i_Outcome.flushed << "\" state "
           << i_Outcome.state << " threw " << i_Outcome.threw;
}

struct StreamSetup
{
    char const* name;
    std::ios_base::iostate state;      // set before inserting
    std::ios_base::iostate exceptions; // set before inserting
    bool unitbuf;
    bool tied; // to a stream holding output not yet delivered
};

// Holds what is written until it is flushed.
class HoldingBuffer : public std::streambuf
{
public:
    HoldingBuffer() { setp(m_Area, m_Area + sizeof m_Area); }
    std::string m_Delivered;

protected:
    int sync() override
    {
        m_Delivered.append(pbase(), pptr());
        setp(m_Area, m_Area + sizeof m_Area);
        return 0;
    }

private:
    char m_Area[64];
};

template <class Insert>
Outcome insertInto(std::size_t i_Room, bool i_Throws, StreamSetup const& i_Setup, Insert&& i_Insert)
{
    LimitedBuffer buffer(i_Room, i_Throws);
    std::ostream out(&buffer);
    HoldingBuffer held;
    std::ostream tied(&held);
    if (i_Setup.tied)
    {
        tied << "pending";
        out.tie(&tied);
    }
    out.setstate(i_Setup.state);
    if (i_Setup.unitbuf)
        out << std::unitbuf;
    int threw = 0;
    try
    {
        out.exceptions(i_Setup.exceptions);
        i_Insert(out);
    }
    catch (std::ios_base::failure const&)
    {
        threw = 1;
    }
    catch (std::runtime_error const&)
    {
        threw = 2;
    }
    return {buffer.m_Taken, held.m_Delivered, out.rdstate(), threw};
}

// However a stream takes the bytes (all, some or none; failing already;
// throwing on failbit or badbit; flushing after every insertion; tied to
// another; its buffer refusing a byte or throwing on it), it ends up as
// inserting every byte on its own leaves it. A buffer that throws on the
// last of several bytes is the one case left out: the bulk write cannot tell
// that byte from the others and sets failbit as for them.
TEST(UTF8XMLEncoding, AStreamEndsAsInsertingEachByteLeavesIt)
{
    std::vector<StreamSetup> const setups = {
        {"plain", std::ios_base::goodbit, std::ios_base::goodbit, false, false},
        {"failing", std::ios_base::failbit, std::ios_base::goodbit, false, false},
        {"throws on failbit", std::ios_base::goodbit, std::ios_base::failbit, false, false},
        {"throws on badbit", std::ios_base::goodbit, std::ios_base::badbit, false, false},
        {"unitbuf", std::ios_base::goodbit, std::ios_base::goodbit, true, false},
        {"tied", std::ios_base::goodbit, std::ios_base::goodbit, false, true},
        {"tied and failing", std::ios_base::badbit, std::ios_base::goodbit, false, true},
    };
    for (std::wstring const& text : {L"ab\u00e9<"s, L"x"s, L""s})
    {
        UTF8XMLEncoding const encoding(text.c_str());
        std::string const bytes = static_cast<char const*>(encoding);
        for (StreamSetup const& setup : setups)
        {
            for (bool throws : {false, true})
            {
                for (std::size_t room = 0; room <= bytes.size(); ++room)
                {
                    if (throws && bytes.size() > 1 && room + 1 == bytes.size())
                        continue;
                    SCOPED_TRACE(testing::Message()
                                 << setup.name << ", " << bytes.size() << " bytes, room " << room
                                 << ", throws " << throws);
                    Outcome const whole = insertInto(
                        room, throws, setup, [&](std::ostream& o_Out) { o_Out << encoding; });
                    Outcome const single = insertInto(room, throws, setup,
                                                      [&](std::ostream& o_Out)
                                                      {
                                                          for (char c : bytes)
                                                              o_Out
                                                                  << static_cast<unsigned char>(c);
                                                      });
                    EXPECT_EQ(whole, single);
                    if (setup.state == std::ios_base::goodbit)
                    {
                        EXPECT_EQ(whole.taken, bytes.substr(0, room));
                    }
                }
            }
        }
    }
}

// Where a stream may stop taking the bytes that i_Write gives it: none,
// one, all but one, all, and around the start of every bulk write after the
// first; empty when i_Write writes other bytes or in fewer than three writes.
template <class Write>
std::vector<std::size_t> roomsAroundWrites(std::string const& i_Bytes, Write&& i_Write)
{
    LimitedBuffer counted(i_Bytes.size(), false);
    std::ostream out(&counted);
    i_Write(out);
    if (counted.m_Taken != i_Bytes || counted.m_Writes.size() < 3)
        return {};
    std::vector<std::size_t> rooms = {0, 1, i_Bytes.size() - 1, i_Bytes.size()};
    for (std::size_t k = 1; k < counted.m_Writes.size(); ++k)
        for (std::size_t room :
             {counted.m_Writes[k] - 1, counted.m_Writes[k], counted.m_Writes[k] + 1})
            rooms.push_back(room);
    return rooms;
}

// A text written in several slices leaves the stream as inserting each of
// its bytes does, wherever the stream stops taking them: in the first slice,
// at the start or end of a later one, at the last byte.
TEST(UTF8XMLEncoding, SlicedWritesEndAsInsertingEachByteLeavesIt)
{
    std::wstring text;
    while (text.size() < 3 * UTF8XMLEncoding::SLICE_BYTES / 2)
        text += L"ab\u00e9<\U0001F600";
    std::string const bytes = static_cast<char const*>(UTF8XMLEncoding(text.c_str()));
    auto write = [&](std::ostream& o_Out)
    { UTF8XMLEncoding::writeEscaped(o_Out, text.data(), text.size()); };

    std::vector<std::size_t> const rooms = roomsAroundWrites(bytes, write);
    ASSERT_FALSE(rooms.empty());

    std::vector<StreamSetup> const setups = {
        {"plain", std::ios_base::goodbit, std::ios_base::goodbit, false, false},
        {"failing", std::ios_base::failbit, std::ios_base::goodbit, false, false},
        {"throws on failbit", std::ios_base::goodbit, std::ios_base::failbit, false, false},
        {"throws on badbit", std::ios_base::goodbit, std::ios_base::badbit, false, false},
        {"tied", std::ios_base::goodbit, std::ios_base::goodbit, false, true},
    };
    for (StreamSetup const& setup : setups)
    {
        for (bool throws : {false, true})
        {
            for (std::size_t room : rooms)
            {
                if (throws && room + 1 == bytes.size())
                    continue;
                SCOPED_TRACE(testing::Message()
                             << setup.name << ", room " << room << ", throws " << throws);
                Outcome const sliced = insertInto(room, throws, setup, write);
                Outcome const single = insertInto(room, throws, setup,
                                                  [&](std::ostream& o_Out)
                                                  {
                                                      for (char c : bytes)
                                                          o_Out << static_cast<unsigned char>(c);
                                                  });
                EXPECT_EQ(sliced, single);
            }
        }
    }
}

// A subclass that writes itself as Node does, so the walk hands it the stream.
class OwnClassNode : public Node
{
public:
    using Node::Node;
};

// A tree's markup, names, values and texts are collected across elements
// into shared slices, in every layout and around a child of another class
// that gets the stream itself; the stream still ends as inserting each byte
// does, wherever it stops taking them.
TEST(UTF8XMLEncoding, TreeWrittenInSharedSlicesEndsAsInsertingEachByteLeavesIt)
{
    Node root(String(L"r\u00e9"), nullptr, 1, 1, 0);
    for (int i = 0; i < 1200; ++i)
    {
        Attributes* attributes = new Attributes(1);
        attributes->addEntry(String(L"a"), String(L"<\U0001F600>"), String(L"0"));
        Node* child = new Node(String(L"c"), attributes, 1, 1, 0);
        child->addChild(new TextNode(String(L"t&x\ny"), 1, 1, 0));
        root.addChild(child);
        if (i % 3 == 0)
        {
            Node* holder = new Node(String(L"d"), nullptr, 1, 1, 0);
            holder->addChild(new Node(String(L"e"), nullptr, 1, 1, 0));
            root.addChild(holder);
        }
        if (i == 600)
            root.addChild(new OwnClassNode(String(L"o"), nullptr, 1, 1, 0));
    }
    Attributes declarations(1);
    declarations.addEntry(String(L"xmlns:p"), String(L"urn:\"p\""), String(L"0"));
    WriteOptions pretty;
    pretty.m_Layout = WriteOptions::PRETTY;
    pretty.m_RootAttributes = &declarations;
    WriteOptions none;
    none.m_Layout = WriteOptions::NONE;
    struct Layout
    {
        char const* name;
        WriteOptions const* options; // null: toXML(o_Out, 0)
    };
    std::vector<Layout> const layouts = {{"indent", nullptr}, {"pretty", &pretty}, {"none", &none}};
    std::vector<StreamSetup> const setups = {
        {"plain", std::ios_base::goodbit, std::ios_base::goodbit, false, false},
        {"failing", std::ios_base::failbit, std::ios_base::goodbit, false, false},
        {"throws on badbit", std::ios_base::goodbit, std::ios_base::badbit, false, false},
        {"unitbuf", std::ios_base::goodbit, std::ios_base::goodbit, true, false},
    };
    for (Layout const& layout : layouts)
    {
        auto write = [&](std::ostream& o_Out)
        { layout.options ? root.toXML(o_Out, 0, *layout.options) : root.toXML(o_Out, 0); };
        std::ostringstream whole;
        write(whole);
        std::string const bytes = whole.str();
        std::vector<std::size_t> const rooms = roomsAroundWrites(bytes, write);
        ASSERT_FALSE(rooms.empty()) << layout.name;
        for (StreamSetup const& setup : setups)
        {
            for (std::size_t room : rooms)
            {
                SCOPED_TRACE(testing::Message()
                             << layout.name << ", " << setup.name << ", room " << room);
                Outcome const sliced = insertInto(room, false, setup, write);
                Outcome const single = insertInto(room, false, setup,
                                                  [&](std::ostream& o_Out)
                                                  {
                                                      for (char c : bytes)
                                                          o_Out << static_cast<unsigned char>(c);
                                                  });
                EXPECT_TRUE(sliced == single)
                    << "taken " << sliced.taken.size() << " against " << single.taken.size()
                    << ", state " << sliced.state << " against " << single.state;
            }
        }
    }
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

// Pieces that fit inside the object keep their text only as its bytes; read
// back for toUTF8 and replaceInvalidChars, it must be the escaped text
// exactly, for characters of every kind and in both escaping modes.
TEST(UTF8XMLEncoding, StoredTextIsExactForEveryKindOfCharacter)
{
    std::vector<std::uint32_t> characters;
    for (std::uint32_t c = 1; c < 0x3000; ++c)
        characters.push_back(c);
    for (std::uint32_t c = 0x3000; c < 0x110000; c += (c >= 0xD700 && c < 0xE100) ? 1 : 97)
        characters.push_back(c);
    for (std::uint32_t c : {0xFFFFu, 0x10000u, 0x10FFFFu, 0x110000u, 0x7FFFFFFFu, 0xFFFFFFFFu})
        characters.push_back(c);
    auto bytesOf = [](std::wstring const& i_Text)
    {
        std::vector<unsigned char> buffer(4 * i_Text.size() + 4);
        utils::stringToUTF8(buffer.data(), static_cast<unsigned int>(buffer.size()),
                            i_Text.c_str());
        return std::string(reinterpret_cast<char const*>(buffer.data()));
    };
    for (bool asciiOnly : {false, true})
    {
        for (std::uint32_t c : characters)
        {
            std::wstring const text = L"a" + std::wstring(1, static_cast<wchar_t>(c)) + L"&b";
            std::wstring once = text;
            xmltools::convertToValidXML(once, asciiOnly);
            std::wstring twice = once;
            xmltools::convertToValidXML(twice, asciiOnly);
            UTF8XMLEncoding encoding(text.c_str(), true, asciiOnly);
            unsigned char again[96] = {};
            encoding.toUTF8(again, sizeof again);
            ASSERT_EQ(std::string(encoding), bytesOf(once)) << std::hex << c;
            ASSERT_EQ(std::string(reinterpret_cast<char*>(again)), bytesOf(once)) << std::hex << c;
            encoding.replaceInvalidChars();
            unsigned char escaped[192] = {};
            encoding.toUTF8(escaped, sizeof escaped);
            ASSERT_EQ(std::string(reinterpret_cast<char*>(escaped)), bytesOf(twice))
                << std::hex << c;
        }
    }
}

// Printable ASCII without markup takes a quicker road at construction; the
// stored text is still there to encode and escape again.
TEST(UTF8XMLEncoding, PlainTextIsStoredAsWell)
{
    String const text(L"id r-1.x");
    UTF8XMLEncoding fromString(text);
    UTF8XMLEncoding fromWide(L"id r-1.x", false, true);
    for (UTF8XMLEncoding* encoding : {&fromString, &fromWide})
    {
        expectBuffer(*encoding, "id r-1.x", 8);
        for (int round = 0; round < 2; ++round)
        {
            unsigned char again[16] = {};
            EXPECT_EQ(encoding->toUTF8(again, sizeof again), 8u);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(again)), "id r-1.x");
            encoding->replaceInvalidChars();
        }
        EXPECT_EQ(streamed(*encoding), "id r-1.x");
    }
}

} // namespace
