#include "UTF8XMLEncoding.h"

#include "Precondition.h"
#include "utils.h"
#include "xmltools.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>
#include <cxxabi.h>
#include <stdexcept>

UTF8XMLEncoding::UTF8XMLEncoding(String const& i_Text, bool i_ReplaceInvalidChars, bool i_AsciiOnly)
    : m_UTF8(nullptr), m_AsciiOnly(false), m_Bytes(0)
{
    init(i_Text, i_ReplaceInvalidChars, i_AsciiOnly);
}

UTF8XMLEncoding::UTF8XMLEncoding(wchar_t const* i_Text, bool i_ReplaceInvalidChars,
                                 bool i_AsciiOnly)
    : m_UTF8(nullptr), m_AsciiOnly(false), m_Bytes(0)
{
    init(i_Text, i_ReplaceInvalidChars, i_AsciiOnly);
}

UTF8XMLEncoding::UTF8XMLEncoding(char const* i_Text, bool i_ReplaceInvalidChars, bool i_AsciiOnly)
    : m_UTF8(nullptr), m_AsciiOnly(false), m_Bytes(0)
{
    init(i_Text, i_ReplaceInvalidChars, i_AsciiOnly);
}

UTF8XMLEncoding::UTF8XMLEncoding(String const& i_Text)
    : m_UTF8(nullptr), m_AsciiOnly(false), m_Bytes(0)
{
    init(i_Text, true, false);
}

UTF8XMLEncoding::UTF8XMLEncoding(wchar_t const* i_Text)
    : m_UTF8(nullptr), m_AsciiOnly(false), m_Bytes(0)
{
    init(i_Text, true, false);
}

UTF8XMLEncoding::UTF8XMLEncoding(char const* i_Text)
    : m_UTF8(nullptr), m_AsciiOnly(false), m_Bytes(0)
{
    init(i_Text, true, false);
}

UTF8XMLEncoding::~UTF8XMLEncoding()
{
    if (m_UTF8 != m_Inline)
        delete[] m_UTF8;
    m_UTF8 = nullptr;
}

UTF8XMLEncoding& UTF8XMLEncoding::replaceInvalidChars()
{
    xmltools::convertToValidXML(m_Text, m_AsciiOnly);
    return *this;
}

unsigned int UTF8XMLEncoding::toUTF8(unsigned char* o_Buffer, unsigned int i_Size)
{
    return utils::stringToUTF8(o_Buffer, i_Size, m_Text.getChars());
}

UTF8XMLEncoding::operator char const*() const
{
    return reinterpret_cast<char const*>(m_UTF8);
}

void UTF8XMLEncoding::printx(FILE* i_Stream)
{
    if (m_UTF8 != nullptr)
        std::fputs(reinterpret_cast<char const*>(m_UTF8), i_Stream);
}

void UTF8XMLEncoding::init(char const* i_Text, bool i_ReplaceInvalidChars, bool i_AsciiOnly)
{
    m_Text = String(i_Text);
    encode(i_ReplaceInvalidChars, i_AsciiOnly);
}

void UTF8XMLEncoding::init(wchar_t const* i_Text, bool i_ReplaceInvalidChars, bool i_AsciiOnly)
{
    // The same text as through a temporary String, without making one.
    if (i_Text != nullptr)
    {
        std::size_t const length = std::wcslen(i_Text);
        if (length > static_cast<std::size_t>(INT_MAX - 1))
            throw std::length_error("UTF8XMLEncoding: text too long");
        m_Text.assign(i_Text, static_cast<int>(length));
    }
    encode(i_ReplaceInvalidChars, i_AsciiOnly);
}

void UTF8XMLEncoding::init(String const& i_Text, bool i_ReplaceInvalidChars, bool i_AsciiOnly)
{
    m_Text = i_Text;
    encode(i_ReplaceInvalidChars, i_AsciiOnly);
}

void UTF8XMLEncoding::encode(bool i_ReplaceInvalidChars, bool i_AsciiOnly)
{
    m_AsciiOnly = i_AsciiOnly;
    m_UTF8 = nullptr;
    if (i_ReplaceInvalidChars)
        replaceInvalidChars();
    // Four bytes hold any character and the last four the terminator; the size
    // is a signed 32-bit count, so a longer text cannot be encoded.
    if (m_Text.length() > (INT_MAX - 4) / 4)
        throw std::length_error("UTF8XMLEncoding: text too long");
    int const size = 4 * m_Text.length() + 4;
    m_UTF8 = size <= INLINE_BYTES ? m_Inline : new unsigned char[size];
    XMLNODES_REQUIRE(m_UTF8);
    toUTF8(m_UTF8, static_cast<unsigned int>(size));
    // The encoder ends the text with a zero byte; the bytes behind it are
    // zeroed afterwards, which leaves what zeroing the buffer first leaves.
    m_Bytes = static_cast<int>(std::strlen(reinterpret_cast<char const*>(m_UTF8)));
    std::memset(m_UTF8 + m_Bytes, 0, static_cast<std::size_t>(size - m_Bytes));
}

namespace
{

// What the byte inserter does when the stream buffer throws: badbit, and the
// exception goes on when badbit is among the stream's exceptions (or when it
// unwinds a cancelled thread, i_Always). Called inside the handler.
void setBadAsTheInserterDoes(std::ostream& io_Out, bool i_Always)
{
    if (!i_Always && (io_Out.exceptions() & std::ios_base::badbit) == 0)
    {
        io_Out.setstate(std::ios_base::badbit);
        return;
    }
    try
    {
        io_Out.setstate(std::ios_base::badbit);
    }
    catch (std::ios_base::failure const&)
    {
    }
    throw;
}

// Writes i_Count bytes to the buffer of io_Out, which is ready for output.
// The stream ends as inserting the bytes one by one leaves it: the byte
// refused sets badbit and each one behind it, refused by a stream no longer
// good, failbit.
inline void putBytes(std::ostream& io_Out, char const* i_Bytes, std::streamsize i_Count)
{
    std::streamsize taken = 0;
    try
    {
        taken = io_Out.rdbuf()->sputn(i_Bytes, i_Count);
    }
    catch (abi::__forced_unwind&)
    {
        setBadAsTheInserterDoes(io_Out, true);
    }
    catch (...)
    {
        // Which byte the buffer threw on is not known; it is taken for one
        // with bytes behind it unless there is just one.
        setBadAsTheInserterDoes(io_Out, false);
        if (i_Count > 1)
            io_Out.setstate(std::ios_base::failbit);
        return;
    }
    if (taken < i_Count)
    {
        io_Out.setstate(std::ios_base::badbit);
        if (taken + 1 < i_Count)
            io_Out.setstate(std::ios_base::failbit);
    }
}

// The other streams: a field width pads only the first byte and unitbuf
// flushes after every one, which is left to inserting byte by byte; a tied or
// failed stream gets its sentry.
void insertSlowly(std::ostream& io_Out, unsigned char const* i_Bytes, std::size_t i_Count)
{
    if (io_Out.width() != 0 || (io_Out.flags() & std::ios_base::unitbuf) != 0)
    {
        for (std::size_t i = 0; i < i_Count; ++i)
            io_Out << i_Bytes[i];
        return;
    }
    std::ostream::sentry const sentry(io_Out);
    if (sentry)
        putBytes(io_Out, reinterpret_cast<char const*>(i_Bytes),
                 static_cast<std::streamsize>(i_Count));
}

// Inserts i_Count bytes, at least one, as inserting them one by one does. One
// sputn under one sentry; for a good stream without a tie, field width or
// unitbuf the sentry would neither flush nor fail, so it is made only for
// other streams.
void insertBytes(std::ostream& io_Out, unsigned char const* i_Bytes, std::size_t i_Count)
{
    if (io_Out.rdstate() == std::ios_base::goodbit && io_Out.tie() == nullptr &&
        io_Out.width() == 0 && (io_Out.flags() & std::ios_base::unitbuf) == 0)
    {
        putBytes(io_Out, reinterpret_cast<char const*>(i_Bytes),
                 static_cast<std::streamsize>(i_Count));
        return;
    }
    insertSlowly(io_Out, i_Bytes, i_Count);
}

// The most bytes one character becomes when escaped and encoded: "&quot;"
// is the longest replacement, and UTF-8 takes four bytes at most.
constexpr std::size_t MOST_BYTES = 6;

// Writes the replacement of the ASCII character i_Char that the rules change
// at o_Out, nothing for a dropped one; returns the end of the bytes.
unsigned char* replace(unsigned int i_Char, unsigned char* o_Out)
{
    // Replacements are ASCII, one byte to a character.
    wchar_t sequence[xmltools::detail::MAX_SEQUENCE];
    int const length = xmltools::detail::replacement(i_Char, false, sequence);
    for (int k = 0; k < length; ++k)
        *o_Out++ = static_cast<unsigned char>(sequence[k]);
    return o_Out;
}

} // namespace

void UTF8XMLEncoding::writeEscaped(std::ostream& o_Out, wchar_t const* i_Text, std::size_t i_Length)
{
    Output output(o_Out);
    output.escaped(i_Text, i_Length);
    output.flush();
}

// Encodes the characters from i_Next on into the slice while each has the
// room the most bytes take; returns the first one left: one the rules change,
// a zero character, or one the slice may not hold. Each character is encoded
// on its own, so slices joined give the bytes of the whole text. No call in
// the loop, so that it runs in the few registers that need no saving.
inline wchar_t const* UTF8XMLEncoding::Output::encodeWhatFits(wchar_t const* i_Next,
                                                              wchar_t const* i_End)
{
    std::size_t const room = SLICE_BYTES - m_Used;
    std::size_t const length = static_cast<std::size_t>(i_End - i_Next);
    wchar_t const* const stop = length * MOST_BYTES <= room ? i_End : i_Next + room / MOST_BYTES;
    unsigned char* out = m_Bytes + m_Used;
    wchar_t const* next = i_Next;
    for (; next < stop; ++next)
    {
        unsigned int const c = static_cast<unsigned int>(*next);
        if (c >= 0x80)
            out = utils::encodeUTF8(*next, out);
        else if (xmltools::detail::isKept(c, false))
            *out++ = static_cast<unsigned char>(c);
        else
            break;
    }
    m_Used = static_cast<std::size_t>(out - m_Bytes);
    return next;
}

void UTF8XMLEncoding::Output::escaped(wchar_t const* i_Text, std::size_t i_Length)
{
    wchar_t const* const end = i_Text + i_Length;
    // Most pieces fit into the slice whole and need no replacement.
    wchar_t const* const next = encodeWhatFits(i_Text, end);
    if (next < end)
        escapeRest(next, end);
}

void UTF8XMLEncoding::Output::escapeRest(wchar_t const* i_Next, wchar_t const* i_End)
{
    wchar_t const* next = i_Next;
    while (next < i_End && !m_Stopped)
    {
        unsigned int const c = static_cast<unsigned int>(*next);
        if (SLICE_BYTES - m_Used < MOST_BYTES)
            writeSlice();
        else if (c == 0)
            return;
        else if (c < 0x80 && !xmltools::detail::isKept(c, false))
        {
            m_Used = static_cast<std::size_t>(replace(c, m_Bytes + m_Used) - m_Bytes);
            ++next;
        }
        next = encodeWhatFits(next, i_End);
    }
}

void UTF8XMLEncoding::Output::flush()
{
    writeSlice();
    // Whatever writes next may change the stream's state.
    m_Stopped = false;
}

void UTF8XMLEncoding::Output::writeSlice()
{
    // No byte means no sentry either, so the stream is not touched.
    if (m_Used != 0 && !m_Stopped)
    {
        insertBytes(m_Out, m_Bytes, m_Used);
        m_Stopped = (m_Out.rdstate() & std::ios_base::failbit) != 0;
    }
    m_Used = 0;
}

std::ostream& operator<<(std::ostream& os, UTF8XMLEncoding const& encoding)
{
    // No byte to insert means no sentry either, so the stream is not touched.
    if (encoding.m_UTF8 != nullptr && encoding.m_Bytes != 0)
        insertBytes(os, encoding.m_UTF8, static_cast<std::size_t>(encoding.m_Bytes));
    return os;
}
