#include "XmlUTF8CheckInputStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

constexpr std::size_t BLOCK = 64 * 1024;
// An XML declaration not ended within this many bytes is left to Xerces.
constexpr std::size_t DECLARATION_LIMIT = 4096;
constexpr std::uint64_t ONES = 0x0101010101010101ull;
constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;

// Whether every byte of a word is ASCII from 0x0E on, past CR and LF.
inline bool isPlainAscii(std::uint64_t i_Word)
{
    // A byte below 0x0E borrows and so sets its high bit, whatever comes from below.
    return (((i_Word - ONES * 0x0E) | i_Word) & HIGH_BITS) == 0;
}

// The high bit of each byte of i_Word that equals i_Byte, and no other bit.
inline std::uint64_t bytesEqualTo(std::uint64_t i_Word, unsigned char i_Byte)
{
    std::uint64_t const t = i_Word ^ (ONES * i_Byte);
    return ~(((t & ~HIGH_BITS) + ~HIGH_BITS) | t) & HIGH_BITS;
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

// The value of the pseudo-attribute i_Name in the declaration i_Declaration;
// empty when it is not there.
std::string pseudoAttribute(std::string const& i_Declaration, char const* i_Name)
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
            std::string const encoding = pseudoAttribute(head, "encoding");
            if (!encoding.empty() && !isUTF8Name(encoding))
            {
                m_Mode = PASSING;
                return;
            }
            m_Xml11 = pseudoAttribute(head, "version") == "1.1";
        }
    }
    m_Mode = CHECKING;
    m_Checked = m_Next + start;
}

void XmlUTF8CheckInputStream::check()
{
    XMLByte const* const bytes = m_Buffer.get();
    std::size_t at = m_Checked;
    std::size_t const end = m_End;
    unsigned long line = m_Line;
    unsigned long column = m_Column;
    bool afterCR = m_AfterCR;
    bool const xml11 = m_Xml11;
    bool stopped = false; // at an invalid byte or a sequence cut by the block's end
    bool invalid = false;
    while (at < end && !stopped)
    {
        // Runs of ASCII, eight bytes at a time, line feeds among them.
        if (end - at >= 8)
        {
            std::uint64_t word;
            std::memcpy(&word, bytes + at, 8);
            if (isPlainAscii(word))
            {
                column += 8;
                afterCR = false;
                at += 8;
                continue;
            }
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            if ((word & HIGH_BITS) == 0 && !afterCR && bytesEqualTo(word, '\r') == 0)
            {
                std::uint64_t const feeds = bytesEqualTo(word, '\n');
                if (feeds == 0)
                    column += 8; // tabs and other controls take a column each
                else
                {
                    // The columns after the last feed, the word's first byte lowest.
                    column = 8 - static_cast<unsigned long>((63 - __builtin_clzll(feeds)) / 8);
                    // Mostly one feed: cheaper than a call for the count of bits.
                    for (std::uint64_t rest = feeds; rest != 0; rest &= rest - 1)
                        ++line;
                }
                at += 8;
                continue;
            }
#endif
        }
        // This word's characters one by one, without trying each as a word.
        std::size_t const stop = std::min(end, at + 8);
        while (at < stop)
        {
            XMLByte const lead = bytes[at];
            bool const wasCR = afterCR;
            afterCR = false;
            if (lead < 0x80)
            {
                ++at;
                if (lead > '\r')
                    ++column;
                else if (lead == '\n')
                {
                    // CR LF is one line end, counted at the CR.
                    if (!wasCR)
                        ++line;
                    column = 1;
                }
                else if (lead == '\r')
                {
                    ++line;
                    column = 1;
                    afterCR = true;
                }
                else
                    ++column;
                continue;
            }
            // Two-byte sequences, the commonest outside ASCII in most texts.
            if (lead >= 0xC2 && lead < 0xE0 && end - at >= 2 && (bytes[at + 1] & 0xC0) == 0x80 &&
                !(xml11 && lead == 0xC2 && bytes[at + 1] == 0x85))
            {
                ++column;
                at += 2;
                continue;
            }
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
            invalid = length == 0;
            std::size_t have = 1;
            for (; !invalid && have < length && at + have < end; ++have)
            {
                XMLByte const next = bytes[at + have];
                invalid = next < (have == 1 ? low : 0x80) || next > (have == 1 ? high : 0xBF);
            }
            if (invalid || have < length)
            {
                // A sequence cut by the block's end may be whole with the next.
                invalid = invalid || m_SourceEnded;
                afterCR = wasCR;
                stopped = true;
                break;
            }
            bool const nel = length == 2 && lead == 0xC2 && bytes[at + 1] == 0x85;
            bool const separator =
                length == 3 && lead == 0xE2 && bytes[at + 1] == 0x80 && bytes[at + 2] == 0xA8;
            if (xml11 && (nel || separator))
            {
                // XML 1.1 line ends; CR NEL is one.
                if (!(nel && wasCR))
                    ++line;
                column = 1;
            }
            else
                column += length == 4 ? 2 : 1; // Xerces counts a surrogate pair as two
            at += length;
        }
    }
    m_Checked = at;
    m_Line = line;
    m_Column = column;
    m_AfterCR = afterCR;
    if (invalid)
        fail();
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
    std::snprintf(message, sizeof message, "invalid UTF-8: byte 0x%02X at line %lu, column %lu",
                  i_Byte, i_Line, i_Column);
    return String(message);
}

bool XmlUTF8CheckInputStream::readInvalidByte(String const& i_Message, unsigned int& o_Byte,
                                              unsigned long& o_Line, unsigned long& o_Column)
{
    char const* const text = static_cast<char const*>(i_Message);
    if (std::sscanf(text, "invalid UTF-8: byte 0x%2X at line %lu, column %lu", &o_Byte, &o_Line,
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
