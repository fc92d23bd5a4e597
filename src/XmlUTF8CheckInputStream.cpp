#include "XmlUTF8CheckInputStream.h"

#include "xmltools.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace
{

constexpr std::size_t BLOCK = 64 * 1024;
// An XML declaration not ended within this many bytes is left to Xerces.
constexpr std::size_t DECLARATION_LIMIT = 4096;
constexpr std::uint64_t ONES = 0x0101010101010101ull;
constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;
// What sequenceLength gives for a sequence cut short by the end of the bytes.
constexpr std::size_t CUT = 5;

std::uint64_t word(XMLByte const* i_Bytes)
{
    std::uint64_t result;
    std::memcpy(&result, i_Bytes, sizeof result);
    return result;
}

// The place in memory of the first byte marked in i_High, which holds only
// high bits of bytes and at least one.
unsigned int firstMarked(std::uint64_t i_High)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return static_cast<unsigned int>(__builtin_ctzll(i_High)) / 8;
#else
    return static_cast<unsigned int>(__builtin_clzll(i_High)) / 8;
#endif
}

// The place in memory of the last byte marked in i_High, as for firstMarked.
unsigned int lastMarked(std::uint64_t i_High)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return static_cast<unsigned int>(63 - __builtin_clzll(i_High)) / 8;
#else
    return 7 - static_cast<unsigned int>(__builtin_ctzll(i_High)) / 8;
#endif
}

// The high bit of each byte of i_Word that equals i_Byte, and no other bit.
std::uint64_t bytesEqualTo(std::uint64_t i_Word, unsigned char i_Byte)
{
    std::uint64_t const t = i_Word ^ (ONES * i_Byte);
    return ~(((t & ~HIGH_BITS) + ~HIGH_BITS) | t) & HIGH_BITS;
}

// The length of the UTF-8 sequence that begins at i_Bytes, a byte from 0x80
// on: 0 when it begins none (a stray continuation byte, an overlong form, a
// surrogate, a code point above U+10FFFF), CUT when i_Size bytes end it too
// early to tell.
std::size_t sequenceLength(XMLByte const* i_Bytes, std::size_t i_Size)
{
    XMLByte const lead = i_Bytes[0];
    std::size_t length = 0;
    XMLByte low = 0x80;
    XMLByte high = 0xBF;
    if (lead >= 0xC2 && lead < 0xE0)
        length = 2;
    else if (lead >= 0xE0 && lead < 0xF0)
    {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong below
        else if (lead == 0xED)
            high = 0x9F; // surrogates above
    }
    else if (lead >= 0xF0 && lead < 0xF5)
    {
        length = 4;
        if (lead == 0xF0)
            low = 0x90; // overlong below
        else if (lead == 0xF4)
            high = 0x8F; // above U+10FFFF
    }
    else
        return 0;
    for (std::size_t have = 1; have < length; ++have)
    {
        if (have == i_Size)
            return CUT;
        XMLByte const next = i_Bytes[have];
        if (next < low || next > high)
            return 0;
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

// The end of the valid UTF-8 that begins at i_From: i_End, or the first byte
// that begins no sequence or one cut short by i_End.
std::size_t validEnd(XMLByte const* i_Bytes, std::size_t i_From, std::size_t i_End)
{
    std::size_t at = i_From;
    while (at < i_End)
    {
        if (i_End - at >= 8)
        {
            std::uint64_t const high = word(i_Bytes + at) & HIGH_BITS;
            if (high == 0)
            {
                at += 8;
                // Two words of ASCII in a row: a long run is likely, taken
                // 32 bytes at a time; in a text with many other letters a
                // word at a time is cheaper.
                if (i_End - at >= 8 && (word(i_Bytes + at) & HIGH_BITS) == 0)
                {
                    at += 8;
                    while (i_End - at >= 32 &&
                           ((word(i_Bytes + at) | word(i_Bytes + at + 8) | word(i_Bytes + at + 16) |
                             word(i_Bytes + at + 24)) &
                            HIGH_BITS) == 0)
                        at += 32;
                }
                continue;
            }
            at += firstMarked(high);
        }
        else if (i_Bytes[at] < 0x80)
        {
            ++at;
            continue;
        }
        // Two-byte sequences, the commonest outside ASCII in most texts, and
        // three-byte ones without the lead bytes that narrow their second.
        XMLByte const lead = i_Bytes[at];
        if (lead >= 0xC2 && lead < 0xE0 && i_End - at >= 2 && (i_Bytes[at + 1] & 0xC0) == 0x80)
        {
            at += 2;
            continue;
        }
        if (lead > 0xE0 && lead < 0xF0 && lead != 0xED && i_End - at >= 3 &&
            (i_Bytes[at + 1] & 0xC0) == 0x80 && (i_Bytes[at + 2] & 0xC0) == 0x80)
        {
            at += 3;
            continue;
        }
        std::size_t const length = sequenceLength(i_Bytes + at, i_End - at);
        if (length == 0 || length == CUT)
            return at;
        at += length;
    }
    return at;
}

// The sums of two weights over the bytes from i_From to i_To, each byte
// weighed where it stands (a weight may look at the byte after); no byte
// weighs more than MOST.
template <unsigned int MOST, typename First, typename Second>
std::pair<std::size_t, std::size_t> sums(XMLByte const* i_Bytes, std::size_t i_From,
                                         std::size_t i_To, First i_First, Second i_Second)
{
    // Chunks of a fixed size, a multiple of 16, with sums that fit in a
    // byte: the compiler weighs and adds a vector of bytes at a time.
    constexpr std::size_t CHUNK = 255 / MOST / 16 * 16;
    std::pair<std::size_t, std::size_t> totals(0, 0);
    std::size_t at = i_From;
    for (; i_To - at >= CHUNK; at += CHUNK)
    {
        unsigned char first = 0;
        unsigned char second = 0;
        for (std::size_t k = 0; k < CHUNK; ++k)
        {
            first = static_cast<unsigned char>(first + i_First(i_Bytes + at + k));
            second = static_cast<unsigned char>(second + i_Second(i_Bytes + at + k));
        }
        totals.first += first;
        totals.second += second;
    }
    for (; at < i_To; ++at)
    {
        totals.first += i_First(i_Bytes + at);
        totals.second += i_Second(i_Bytes + at);
    }
    return totals;
}

// The sum of one weight, as for sums.
template <unsigned int MOST, typename Weight>
std::size_t sum(XMLByte const* i_Bytes, std::size_t i_From, std::size_t i_To, Weight i_Weight)
{
    return sums<MOST>(i_Bytes, i_From, i_To, i_Weight, [](XMLByte const*) { return 0; }).first;
}

// The columns Xerces counts for the characters from i_From to i_To: one for
// each but two for one above U+FFFF, whose lead byte is from 0xF0 on.
std::size_t columns(XMLByte const* i_Bytes, std::size_t i_From, std::size_t i_To)
{
    return sum<2>(
        i_Bytes, i_From, i_To,
        [](XMLByte const* i_Byte)
        { return static_cast<unsigned char>(((*i_Byte & 0xC0) != 0x80) + (*i_Byte >= 0xF0)); });
}

// The place of the last LF or CR from i_From to i_To; there is one.
std::size_t lastLineEnd(XMLByte const* i_Bytes, std::size_t i_From, std::size_t i_To)
{
    std::size_t at = i_To;
    for (; at - i_From >= 8; at -= 8)
    {
        std::uint64_t const w = word(i_Bytes + at - 8);
        std::uint64_t const ends = bytesEqualTo(w, '\n') | bytesEqualTo(w, '\r');
        if (ends != 0)
            return at - 8 + lastMarked(ends);
    }
    do
        --at;
    while (i_Bytes[at] != '\n' && i_Bytes[at] != '\r');
    return at;
}

bool startsWith(XMLByte const* i_Bytes, std::size_t i_Size, char const* i_Prefix,
                std::size_t i_Length)
{
    return i_Size >= i_Length && std::memcmp(i_Bytes, i_Prefix, i_Length) == 0;
}

// The first bytes by which Xerces tells UTF-16, UCS-4 or EBCDIC: byte order
// marks and "<?" in those encodings.
bool isOtherEncoding(XMLByte const* i_Bytes, std::size_t i_Size)
{
    static char const* const MARKS[] = {"\xFE\xFF",         "\xFF\xFE",         "\x00\x00\xFE\xFF",
                                        "\x00\x3C\x00\x3F", "\x3C\x00\x3F\x00", "\x00\x00\x00\x3C",
                                        "\x3C\x00\x00\x00", "\x4C\x6F\xA7\x94"};
    for (char const* mark : MARKS)
    {
        std::size_t const length = mark[0] == '\xFE' || mark[0] == '\xFF' ? 2 : 4;
        if (startsWith(i_Bytes, i_Size, mark, length))
            return true;
    }
    return false;
}

bool isUTF8Name(std::string i_Name)
{
    std::transform(i_Name.begin(), i_Name.end(), i_Name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return i_Name == "UTF-8" || i_Name == "UTF8";
}

} // namespace

XmlUTF8CheckInputStream::XmlUTF8CheckInputStream(xercesc::BinInputStream* i_Source,
                                                 std::shared_ptr<StreamFault> i_Fault)
    : m_Source(i_Source), m_Fault(std::move(i_Fault)), m_Buffer(new XMLByte[BLOCK]), m_Next(0),
      m_Checked(0), m_End(0), m_Mode(SNIFFING), m_Xml11(false), m_AfterCR(false),
      m_SourceEnded(false), m_Stopped(false), m_Line(1), m_Column(1), m_Position(0)
{
}

XmlUTF8CheckInputStream::~XmlUTF8CheckInputStream() = default;

XMLFilePos XmlUTF8CheckInputStream::curPos() const
{
    return m_Position;
}

XMLCh const* XmlUTF8CheckInputStream::getContentType() const
{
    return m_Source->getContentType();
}

bool XmlUTF8CheckInputStream::refill()
{
    if (m_SourceEnded)
        return false;
    if (m_Next > 0)
    {
        std::memmove(m_Buffer.get(), m_Buffer.get() + m_Next, m_End - m_Next);
        m_Checked -= m_Next;
        m_End -= m_Next;
        m_Next = 0;
    }
    XMLSize_t const count = m_Source->readBytes(m_Buffer.get() + m_End, BLOCK - m_End);
    m_End += count;
    m_SourceEnded = count == 0;
    return count > 0;
}

void XmlUTF8CheckInputStream::sniff()
{
    XMLByte const* const bytes = m_Buffer.get() + m_Next;
    std::size_t const size = m_End - m_Next;
    if (size < 4 && !m_SourceEnded)
        return;
    if (isOtherEncoding(bytes, size))
    {
        m_Mode = PASSING;
        return;
    }
    // Xerces skips a UTF-8 byte order mark: it takes no column.
    std::size_t const start = startsWith(bytes, size, "\xEF\xBB\xBF", 3) ? 3 : 0;
    static char const OPENING[] = "<?xml";
    std::size_t const opening = sizeof OPENING - 1;
    std::size_t const compared = std::min(size - start, opening);
    // "<?xml-stylesheet" and the like are no declaration.
    bool const declaration =
        std::memcmp(bytes + start, OPENING, compared) == 0 &&
        (size - start <= opening || std::memchr(" \t\r\n", bytes[start + opening], 4) != nullptr);
    if (declaration)
    {
        std::string const text(reinterpret_cast<char const*>(bytes + start), size - start);
        std::size_t const close = text.find("?>");
        if (close == std::string::npos)
        {
            if (!m_SourceEnded && size < DECLARATION_LIMIT)
                return;
            if (compared == opening)
            {
                m_Mode = PASSING;
                return;
            }
        }
        else
        {
            std::string const head = text.substr(0, close);
            std::string const encoding = xmltools::declarationValue(head, "encoding");
            if (!encoding.empty() && !isUTF8Name(encoding))
            {
                m_Mode = PASSING;
                return;
            }
            m_Xml11 = xmltools::declarationValue(head, "version") == "1.1";
        }
    }
    m_Mode = CHECKING;
    m_Checked = m_Next + start;
}

void XmlUTF8CheckInputStream::check()
{
    XMLByte const* const bytes = m_Buffer.get();
    std::size_t const from = m_Checked;
    m_Checked = validEnd(bytes, from, m_End);
    // No XML document holds a zero byte, and Xerces takes one after the root
    // element for the end of its input: what follows would be dropped
    // without a word.
    if (void const* zero = std::memchr(bytes + from, 0, m_Checked - from))
        m_Checked = static_cast<std::size_t>(static_cast<XMLByte const*>(zero) - bytes);
    locate(from, m_Checked);
    // A sequence cut by the block's end may be whole with the next.
    if (m_Checked < m_End &&
        (m_SourceEnded || sequenceLength(bytes + m_Checked, m_End - m_Checked) != CUT))
        fail();
}

void XmlUTF8CheckInputStream::locate(std::size_t i_From, std::size_t i_To)
{
    if (i_From == i_To)
        return;
    XMLByte const* const bytes = m_Buffer.get();
    auto const ends = sums<1>(
        bytes, i_From, i_To,
        [](XMLByte const* i_Byte) { return static_cast<unsigned char>(*i_Byte == '\n'); },
        [](XMLByte const* i_Byte) { return static_cast<unsigned char>(*i_Byte == '\r'); });
    std::size_t const feeds = ends.first;
    std::size_t const returns = ends.second;
    // NEL and LINE SEPARATOR end with bytes that no other line end has.
    if (m_Xml11 &&
        sum<1>(bytes, i_From, i_To,
               [](XMLByte const* i_Byte)
               { return static_cast<unsigned char>((*i_Byte == 0x85) | (*i_Byte == 0xA8)); }) > 0)
    {
        locateEach(i_From, i_To);
        return;
    }
    if (feeds + returns == 0)
    {
        m_Column += columns(bytes, i_From, i_To);
        m_AfterCR = false;
        return;
    }
    // CR LF is one line end, counted at the CR; the pair may straddle two blocks.
    std::size_t pairs = m_AfterCR && bytes[i_From] == '\n' ? 1 : 0;
    if (returns > 0)
        pairs +=
            sum<1>(bytes, i_From, i_To - 1,
                   [](XMLByte const* i_Byte) {
                       return static_cast<unsigned char>((i_Byte[0] == '\r') & (i_Byte[1] == '\n'));
                   });
    m_Line += feeds + returns - pairs;
    m_Column = 1 + columns(bytes, lastLineEnd(bytes, i_From, i_To) + 1, i_To);
    m_AfterCR = bytes[i_To - 1] == '\r';
}

void XmlUTF8CheckInputStream::locateEach(std::size_t i_From, std::size_t i_To)
{
    XMLByte const* const bytes = m_Buffer.get();
    std::size_t at = i_From;
    while (at < i_To)
    {
        XMLByte const lead = bytes[at];
        bool const wasCR = m_AfterCR;
        m_AfterCR = false;
        std::size_t const length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        bool const nel = lead == 0xC2 && bytes[at + 1] == 0x85;
        if (lead == '\n' || lead == '\r' || nel ||
            (lead == 0xE2 && bytes[at + 1] == 0x80 && bytes[at + 2] == 0xA8))
        {
            // CR LF and CR NEL are one line end each, counted at the CR.
            if (!(wasCR && (lead == '\n' || nel)))
                ++m_Line;
            m_Column = 1;
            m_AfterCR = lead == '\r';
        }
        else
            m_Column += length == 4 ? 2 : 1; // Xerces counts a surrogate pair as two
        at += length;
    }
}

void XmlUTF8CheckInputStream::fail()
{
    m_Stopped = true;
    m_Fault->m_Line = m_Line;
    m_Fault->m_Column = m_Column;
    m_Fault->m_Located = true;
    // A sequence cut short by a fault of the source is that fault's doing.
    if (m_Fault->m_Message.length() > 0)
        return;
    m_Fault->m_Message = invalidByte(m_Buffer[m_Checked], m_Line, m_Column);
}

String XmlUTF8CheckInputStream::invalidByte(unsigned int i_Byte, unsigned long i_Line,
                                            unsigned long i_Column)
{
    char message[96];
    std::snprintf(message, sizeof message, "%s: byte 0x%02X at line %lu, column %lu",
                  i_Byte == 0 ? "invalid character" : "invalid UTF-8", i_Byte, i_Line, i_Column);
    return String(message);
}

bool XmlUTF8CheckInputStream::readInvalidByte(String const& i_Message, unsigned int& o_Byte,
                                              unsigned long& o_Line, unsigned long& o_Column)
{
    char const* const text = static_cast<char const*>(i_Message);
    if (std::sscanf(text, "%*[^:]: byte 0x%2X at line %lu, column %lu", &o_Byte, &o_Line,
                    &o_Column) != 3)
        return false;
    // Only the message itself, written back the same.
    return std::strcmp(static_cast<char const*>(invalidByte(o_Byte, o_Line, o_Column)), text) == 0;
}

void XmlUTF8CheckInputStream::noteEnd()
{
    m_Stopped = true;
    m_Fault->m_Line = m_Line;
    m_Fault->m_Column = m_Column;
    m_Fault->m_Located = m_Mode == CHECKING;
}

XMLSize_t XmlUTF8CheckInputStream::readBytes(XMLByte* toFill, XMLSize_t maxToRead)
{
    for (;;)
    {
        if (m_Next < m_Checked)
        {
            XMLSize_t const count = std::min<XMLSize_t>(maxToRead, m_Checked - m_Next);
            std::memcpy(toFill, m_Buffer.get() + m_Next, count);
            m_Next += count;
            m_Position += count;
            return count;
        }
        if (m_Stopped)
        {
            m_Fault->m_Ended = true;
            return 0;
        }
        if (m_Mode == PASSING && m_Next == m_End && !m_SourceEnded)
        {
            // Nothing kept: read straight into the caller's room.
            XMLSize_t const count = m_Source->readBytes(toFill, maxToRead);
            if (count > 0)
            {
                m_Position += count;
                return count;
            }
            m_SourceEnded = true;
        }
        else
            refill();
        if (m_Mode == SNIFFING)
            sniff();
        if (m_Mode == PASSING)
            m_Checked = m_End;
        else if (m_Mode == CHECKING)
            check();
        if (m_SourceEnded && m_Checked == m_End && !m_Stopped)
            noteEnd();
    }
}
