#include "DocumentSplitter.h"

#include "xmltools.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

std::size_t const NAME_CARRY_LIMIT = 4096; // a deeper tag carried keeps no more than its name needs
std::size_t const REFERENCE_LIMIT = 256;   // a longer "&...;" is taken for malformed
std::size_t const OPENER_LENGTH = 9;       // "<![CDATA["
// The longest prolog held: every piece repeats it, and an unfinished one would
// otherwise hold the document.
std::size_t const PROLOG_LIMIT = std::size_t(8) << 20;

bool isSpace(char i_Char)
{
    return i_Char == ' ' || i_Char == '\t' || i_Char == '\r' || i_Char == '\n';
}

// The bytes that may not start an element name (any non-ASCII byte may).
struct NotNameStart
{
    bool m_Bytes[256] = {};
    constexpr NotNameStart()
    {
        char const* const bytes = " \t\r\n<>/=\"'!?&;[]()%#,|-.0123456789";
        for (char const* at = bytes; *at != 0; ++at)
            m_Bytes[static_cast<unsigned char>(*at)] = true;
        m_Bytes[0] = true;
    }
};
constexpr NotNameStart NOT_NAME_START;

// Whether i_Char may start an element name: asked at every tag, so a table.
bool startsName(char i_Char)
{
    return !NOT_NAME_START.m_Bytes[static_cast<unsigned char>(i_Char)];
}

// The end of the name at i_Begin: white space, "/" or ">".
char const* nameEnd(char const* i_Begin, char const* i_End)
{
    char const* end = i_Begin;
    while (end < i_End && !isSpace(*end) && *end != '/' && *end != '>')
        ++end;
    return end;
}

char const* findByte(char const* i_Begin, char const* i_End, char i_Byte)
{
    return i_Begin < i_End ? static_cast<char const*>(std::memchr(
                                 i_Begin, i_Byte, static_cast<std::size_t>(i_End - i_Begin)))
                           : nullptr;
}

// The first byte in [i_Begin, i_End) that is i_A, i_B or i_C; i_End when none
// is. Tags are short between their quoted values: sixteen bytes compared at
// once here beat both a plain loop and a call of memchr per kind.
char const* findFirstOf(char const* i_Begin, char const* i_End, char i_A, char i_B, char i_C)
{
    char const* at = i_Begin;
#if defined(__SSE2__)
    __m128i const a = _mm_set1_epi8(i_A);
    __m128i const b = _mm_set1_epi8(i_B);
    __m128i const c = _mm_set1_epi8(i_C);
    for (; i_End - at >= 16; at += 16)
    {
        __m128i const block = _mm_loadu_si128(reinterpret_cast<__m128i const*>(at));
        __m128i const hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, a), _mm_cmpeq_epi8(block, b)),
                         _mm_cmpeq_epi8(block, c));
        if (int const mask = _mm_movemask_epi8(hits))
            return at + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    for (; at < i_End; ++at)
        if (*at == i_A || *at == i_B || *at == i_C)
            return at;
    return i_End;
}

// The ">" that ends a tag, quoted values followed through io_Quote; null when
// it is not in the range, io_Quote then telling the quote the range ends in.
char const* findTagEnd(char const* i_Begin, char const* i_End, char& io_Quote)
{
    char const* at = i_Begin;
    while (at < i_End)
    {
        if (io_Quote != 0)
        {
            char const* close = findByte(at, i_End, io_Quote);
            if (close == nullptr)
                return nullptr;
            io_Quote = 0;
            at = close + 1;
            continue;
        }
        at = findFirstOf(at, i_End, '>', '"', '\'');
        if (at == i_End)
            break;
        if (*at == '>')
            return at;
        io_Quote = *at++;
    }
    return nullptr;
}

// How many of the bytes in [i_Begin, i_End) are i_Byte: the line breaks of
// every byte read are counted, so in sixteen one-byte counters at once.
long long countByte(char const* i_Begin, char const* i_End, char i_Byte)
{
    long long count = 0;
    char const* at = i_Begin;
#if defined(__SSE2__)
    __m128i const wanted = _mm_set1_epi8(i_Byte);
    __m128i const zero = _mm_setzero_si128();
    while (i_End - at >= 16)
    {
        // A counter of one byte holds 255 hits at most.
        std::size_t const blocks =
            std::min<std::size_t>(static_cast<std::size_t>(i_End - at) / 16, 255);
        __m128i counters = zero;
        for (std::size_t i = 0; i < blocks; ++i, at += 16)
            counters = _mm_sub_epi8(
                counters,
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(at)), wanted));
        __m128i const sums = _mm_sad_epu8(counters, zero);
        count += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
#endif
    return count + std::count(at, i_End, i_Byte);
}

// Characters of UTF-8 bytes as the parser counts columns: one per character,
// two for one outside the Basic Multilingual Plane.
long long characters(char const* i_Begin, char const* i_End, bool i_SingleByte)
{
    if (i_SingleByte)
        return i_End - i_Begin;
    long long count = 0;
    for (char const* at = i_Begin; at < i_End; ++at)
    {
        unsigned char const byte = static_cast<unsigned char>(*at);
        count += (byte & 0xC0) != 0x80;
        count += (byte & 0xF8) == 0xF0;
    }
    return count;
}

// The last CR or LF in the range, null when there is none.
char const* lastBreak(char const* i_Begin, char const* i_End)
{
    for (char const* at = i_End; at > i_Begin;)
        if (*--at == '\n' || *at == '\r')
            return at;
    return nullptr;
}

// Line breaks (CR LF, CR or LF) in a range whose neighbours are no breaks.
long long lineBreaks(char const* i_Begin, char const* i_End)
{
    long long count = countByte(i_Begin, i_End, '\n');
    for (char const* cr = findByte(i_Begin, i_End, '\r'); cr != nullptr;
         cr = findByte(cr + 1, i_End, '\r'))
        count += cr + 1 == i_End || cr[1] != '\n';
    return count;
}

// 1 when i_Text at i_At starts with i_Literal, 0 when it does not, -1 when it
// is too short to tell.
int matches(std::string const& i_Text, std::size_t i_At, char const* i_Literal)
{
    std::size_t const length = std::strlen(i_Literal);
    std::size_t const available = std::min(length, i_Text.size() - std::min(i_At, i_Text.size()));
    if (i_Text.compare(i_At, available, i_Literal, available) != 0)
        return 0;
    return available == length ? 1 : -1;
}

// Whether an entity's literal value expands to plain text: no "<", no
// reference to another entity, no character reference to "<" or "&".
bool isPlainValue(std::string const& i_Value)
{
    if (i_Value.find_first_of("<%") != std::string::npos)
        return false;
    for (std::size_t amp = i_Value.find('&'); amp != std::string::npos;
         amp = i_Value.find('&', amp + 1))
    {
        std::size_t const semi = i_Value.find(';', amp);
        if (amp + 1 >= i_Value.size() || i_Value[amp + 1] != '#' || semi == std::string::npos)
            return false;
        bool const hex = amp + 2 < i_Value.size() && i_Value[amp + 2] == 'x';
        std::string const digits = i_Value.substr(amp + (hex ? 3 : 2), semi - amp - (hex ? 3 : 2));
        if (digits.empty() || digits.size() > 8 ||
            digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
                std::string::npos)
            return false;
        unsigned long const code = std::stoul(digits, nullptr, hex ? 16 : 10);
        if (code == '<' || code == '&')
            return false;
    }
    return true;
}

// Whether the declared encoding keeps ASCII bytes as ASCII characters, one
// byte each; o_SingleByte when every byte is a character.
bool isAsciiCompatible(std::string i_Name, bool& o_SingleByte)
{
    for (char& c : i_Name)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    o_SingleByte = false;
    if (i_Name == "UTF-8" || i_Name == "UTF8")
        return true;
    o_SingleByte = true;
    for (char const* name : {"US-ASCII", "ASCII", "LATIN1", "KOI8-R", "KOI8-U", "MACCYRILLIC",
                             "TIS-620", "WINDOWS-874"})
        if (i_Name == name)
            return true;
    // IBM8nn and CP8nn are the DOS code pages, not EBCDIC.
    for (char const* family :
         {"ISO-8859-", "ISO8859-", "ISO_8859-", "WINDOWS-125", "CP125", "IBM8", "CP8"})
    {
        std::size_t const length = std::strlen(family);
        if (i_Name.compare(0, length, family) == 0 && i_Name.size() > length &&
            i_Name.size() <= length + 2 &&
            i_Name.find_first_not_of("0123456789", length) == std::string::npos)
            return true;
    }
    return false;
}

} // namespace

std::string DocumentPiece::prefix() const
{
    std::string text = m_Prolog != nullptr ? *m_Prolog : std::string();
    for (std::string const& tag : m_StartTags)
        text += tag;
    return text;
}

std::string DocumentPiece::suffix() const
{
    std::string text;
    for (auto name = m_OpenAtEnd.rbegin(); name != m_OpenAtEnd.rend(); ++name)
        text += "</" + *name + ">";
    return text;
}

void DocumentPiece::toDocumentPosition(long long& io_Line, long long& io_Column) const
{
    if (io_Line <= m_PrefixLineBreaks)
        return;
    // A column of 0 says none is known, as for a fault of the stream.
    if (io_Line == m_PrefixLineBreaks + 1 && io_Column != 0)
        io_Column += m_Column - 1 - m_PrefixTailChars;
    io_Line += m_Line - 1 - m_PrefixLineBreaks;
}

DocumentSplitter::DocumentSplitter(int i_SkipDepth, unsigned long long i_PieceSize,
                                   unsigned long long i_TextPieceSize,
                                   unsigned long long i_MaxRecords,
                                   unsigned long long i_ContextFactor)
    : m_SkipDepth(i_SkipDepth), m_PieceSize(i_PieceSize),
      m_TextPieceSize(std::max({i_PieceSize, i_TextPieceSize, 1ULL})), m_MaxRecords(i_MaxRecords),
      m_ContextFactor(i_ContextFactor)
{
}

void DocumentSplitter::feed(char const* i_Bytes, std::size_t i_Size)
{
    if (m_Finished || i_Size == 0)
        return;
    unsigned long long const offset = m_Fed;
    m_Fed += i_Size;
    if (m_State == State::Prolog)
    {
        m_Held.append(i_Bytes, i_Size);
        // Each try reads the held bytes from the start; trying again only
        // once they have doubled keeps the work linear.
        if (m_Held.size() >= m_NextPrologTry || m_Held.size() > PROLOG_LIMIT)
            tryProlog(false);
        if (m_State == State::Prolog && m_Held.size() > PROLOG_LIMIT)
            stop("a prolog longer than 8 MiB", offset);
        return;
    }
    if (m_State != State::Stopped)
        scan(i_Bytes, i_Bytes + i_Size, offset);
}

void DocumentSplitter::finish()
{
    if (m_Finished)
        return;
    if (m_State == State::Prolog)
        tryProlog(true);
    m_Finished = true;
    m_Current.m_Length = m_Fed - m_Current.m_Offset;
    m_Ready.push_back(std::move(m_Current));
    m_Current = DocumentPiece();
    m_Held = std::string();
    m_Carry = std::string();
}

bool DocumentSplitter::next(DocumentPiece& o_Piece)
{
    if (m_Ready.empty())
        return false;
    o_Piece = std::move(m_Ready.front());
    m_Ready.pop_front();
    return true;
}

void DocumentSplitter::tryProlog(bool i_Final)
{
    std::string const& text = m_Held;
    std::size_t const size = text.size();
    m_NextPrologTry = 2 * size + 1;
    m_Entities.clear();
    m_WatchReferences = false;
    // Too short to tell yet: wait for more bytes, or at the end give up.
    auto more = [&]
    {
        if (i_Final)
            stop("the document ends before its root element", m_Fed);
    };
    if (size < 4 && !i_Final)
        return;
    unsigned char const* const bytes = reinterpret_cast<unsigned char const*>(text.data());
    std::size_t at = 0;
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        at = 3;
    else if (size >= 2 &&
             ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE)))
        return stop("the document is in UTF-16 or UTF-32", 0);
    else if (std::memchr(bytes, 0, std::min<std::size_t>(size, 4)) != nullptr)
        return stop("the document's encoding is not ASCII-compatible", 0);
    else if (size >= 4 && bytes[0] == 0x4C && bytes[1] == 0x6F && bytes[2] == 0xA7 &&
             bytes[3] == 0x94)
        return stop("the document is in EBCDIC", 0);

    int const declaration = matches(text, at, "<?xml");
    if (declaration < 0 || (declaration > 0 && size == at + 5))
        return more();
    if (declaration > 0 && isSpace(text[at + 5]))
    {
        std::size_t const end = text.find("?>", at);
        if (end == std::string::npos)
            return more();
        std::string const content = text.substr(at, end - at);
        // The parser counts lines inside the declaration its own way.
        if (content.find_first_of("\r\n") != std::string::npos)
            return stop("a line break inside the XML declaration", 0);
        std::string const version = xmltools::declarationValue(content, "version");
        if (version != "1.0")
            return stop("the document is not XML 1.0", 0);
        std::string const encoding = xmltools::declarationValue(content, "encoding");
        if (!encoding.empty() && !isAsciiCompatible(encoding, m_SingleByteCharacters))
            return stop("the document's encoding is not ASCII-compatible", 0);
        at = end + 2;
    }

    // The first '>' outside quotes from i_From; npos when there is none yet.
    auto declarationEnd = [&](std::size_t i_From)
    {
        char quote = 0;
        char const* gt = findTagEnd(text.data() + i_From, text.data() + size, quote);
        return gt == nullptr ? std::string::npos : static_cast<std::size_t>(gt - text.data());
    };
    auto skipSpace = [&]
    {
        while (at < size && isSpace(text[at]))
            ++at;
    };
    // Comments and PIs, in the prolog as in the internal subset: 1 when one
    // was passed, 0 when none stands at 'at', -1 when it is unfinished.
    auto commentOrPI = [&]
    {
        for (auto const& kind : {std::make_pair("<!--", "-->"), std::make_pair("<?", "?>")})
        {
            int const found = matches(text, at, kind.first);
            if (found < 0)
                return -1;
            if (found == 0)
                continue;
            std::size_t const end = text.find(kind.second, at + std::strlen(kind.first));
            if (end == std::string::npos)
                return -1;
            at = end + std::strlen(kind.second);
            return 1;
        }
        return 0;
    };

    for (;;)
    {
        skipSpace();
        if (at == size)
            return more();
        if (text[at] != '<')
            return stop("text before the root element", at);
        if (at + 1 == size)
            return more();
        if (startsName(text[at + 1]))
            break;
        int const passed = commentOrPI();
        if (passed < 0)
            return more();
        if (passed > 0)
            continue;
        int const doctype = matches(text, at, "<!DOCTYPE");
        if (doctype < 0)
            return more();
        if (doctype == 0)
            return stop("markup before the root element that the splitter does not know", at);
        // The name and external identifier, up to the internal subset or the end.
        std::size_t const open = at;
        at += 9;
        char quote = 0;
        while (at < size && (quote != 0 || (text[at] != '[' && text[at] != '>')))
        {
            if (quote == 0 && (text[at] == '"' || text[at] == '\''))
                quote = text[at];
            else if (quote == text[at])
                quote = 0;
            ++at;
        }
        if (at == size)
            return more();
        std::string const head = text.substr(open, at - open);
        // An external subset may declare entities with markup.
        if (head.find("SYSTEM") != std::string::npos || head.find("PUBLIC") != std::string::npos)
            m_WatchReferences = true;
        if (text[at++] == '>')
            continue;
        for (;;)
        {
            skipSpace();
            if (at == size)
                return more();
            if (text[at] == ']')
            {
                ++at;
                skipSpace();
                if (at == size)
                    return more();
                if (text[at] != '>')
                    return stop("a malformed DOCTYPE", at);
                ++at;
                break;
            }
            if (text[at] == '%')
            {
                // A parameter entity may bring declarations nobody here reads.
                std::size_t const semi = text.find(';', at);
                if (semi == std::string::npos)
                    return more();
                m_WatchReferences = true;
                at = semi + 1;
                continue;
            }
            int const skipped = commentOrPI();
            if (skipped < 0)
                return more();
            if (skipped > 0)
                continue;
            int const markup = matches(text, at, "<!");
            if (markup < 0)
                return more();
            if (markup == 0)
                return stop("a malformed internal subset", at);
            std::size_t const end = declarationEnd(at + 2);
            if (end == std::string::npos)
                return more();
            if (matches(text, at, "<!ENTITY") > 0)
            {
                std::size_t name = text.find_first_not_of(" \t\r\n", at + 8);
                if (name < end && text[name] != '%')
                {
                    std::size_t const nameEnd = text.find_first_of(" \t\r\n", name);
                    std::size_t const value = text.find_first_not_of(" \t\r\n", nameEnd);
                    bool plain = false;
                    if (value < end && (text[value] == '"' || text[value] == '\''))
                    {
                        std::size_t const close = text.find(text[value], value + 1);
                        plain = isPlainValue(text.substr(value + 1, close - value - 1));
                    }
                    // The first declaration of a name is the one that holds.
                    m_Entities.emplace(text.substr(name, nameEnd - name), plain);
                    m_WatchReferences = m_WatchReferences || !plain;
                }
            }
            at = end + 1;
        }
    }

    // The root's start tag begins at 'at': the prolog is what stands before.
    std::string held = std::move(m_Held);
    m_Held = std::string();
    m_Prolog = std::make_shared<std::string const>(held, 0, at);
    m_State = State::Text;
    m_Buffer = held.data();
    m_BufferOffset = 0;
    m_Counted = held.data();
    if (at >= 3 && matches(held, 0, "\xEF\xBB\xBF") > 0)
        m_ColumnChars = -1; // the parser does not count the byte order mark
    countTo(held.data() + at);
    scan(held.data() + at, held.data() + held.size(), at);
}

void DocumentSplitter::scan(char const* i_Begin, char const* i_End, unsigned long long i_Offset)
{
    m_Buffer = i_Begin;
    m_BufferOffset = i_Offset;
    m_Counted = i_Begin;
    char const* at = i_Begin;
    while (at < i_End)
    {
        switch (m_State)
        {
        case State::Text:
        {
            char const* next = findByte(at, i_End, '<');
            if (m_WatchReferences)
                if (char const* amp = findByte(at, next != nullptr ? next : i_End, '&'))
                    next = amp;
            if (m_Depth >= 1 && m_Depth <= m_SkipDepth && !m_RootClosed)
                textRun(at, next != nullptr ? next : i_End);
            if (next == nullptr)
                at = i_End;
            else if (char const* after = token(next, i_End))
            {
                at = after;
                if (*next == '<')
                    beginText(after);
            }
            else
                at = i_End;
            break;
        }
        case State::Carry:
            at = resumeCarry(at, i_End);
            if (m_State == State::Text)
                beginText(at);
            break;
        case State::Comment:
        case State::CData:
        case State::PI:
        {
            static char const* const terminators[] = {"-->", "]]>", "?>"};
            int const kind = m_State == State::Comment ? 0 : m_State == State::CData ? 1 : 2;
            char const* after =
                findTerminator(at, i_End, terminators[kind], std::strlen(terminators[kind]));
            if (after != nullptr)
            {
                m_State = State::Text;
                beginText(after);
            }
            at = after != nullptr ? after : i_End;
            break;
        }
        case State::Prolog:
        case State::Stopped:
            at = i_End;
            break;
        }
    }
    if (m_State != State::Stopped)
        countTo(i_End);
}

char const* DocumentSplitter::token(char const* i_At, char const* i_End)
{
    if (*i_At == '<')
        return markup(i_At, i_End, false);
    std::size_t const available = static_cast<std::size_t>(i_End - i_At);
    if (char const* semi = findByte(i_At + 1, i_At + std::min(available, REFERENCE_LIMIT), ';'))
    {
        reference(i_At, semi + 1);
        return semi + 1;
    }
    if (available >= REFERENCE_LIMIT)
    {
        stop("a malformed entity reference", offsetOf(i_At));
        return nullptr;
    }
    m_Carry.assign(i_At, i_End);
    m_CarryKind = CarryKind::Reference;
    m_CarryOffset = offsetOf(i_At);
    m_State = State::Carry;
    return nullptr;
}

char const* DocumentSplitter::markup(char const* i_At, char const* i_End, bool i_Carried)
{
    std::size_t const available = static_cast<std::size_t>(i_End - i_At);
    auto carryOpener = [&]() -> char const*
    {
        if (!i_Carried)
        {
            // A start tag may follow: the counts where it begins are kept.
            countTo(i_At);
            m_CarryLineBreaks = m_LineBreaks;
            m_CarryColumnChars = m_ColumnChars;
        }
        m_Carry.assign(i_At, i_End);
        m_CarryKind = CarryKind::Opener;
        m_CarryOffset = offsetOf(i_At);
        m_State = State::Carry;
        return nullptr;
    };
    if (available < 2)
        return carryOpener();
    char const second = i_At[1];
    if (second == '?')
    {
        m_State = State::PI;
        m_Tail[0] = m_Tail[1] = 0;
        return i_At + 2;
    }
    if (second == '!')
    {
        for (char const* opener : {"<!--", "<![CDATA["})
        {
            std::size_t const length = std::strlen(opener);
            std::size_t const compared = std::min(length, available);
            if (std::memcmp(i_At, opener, compared) != 0)
                continue;
            if (compared < length)
                return carryOpener();
            if (length > 4 && m_Depth == 0)
                break;
            m_State = length == 4 ? State::Comment : State::CData;
            m_Tail[0] = m_Tail[1] = 0;
            return i_At + length;
        }
        stop("markup the splitter does not know", offsetOf(i_At));
        return nullptr;
    }
    if (second != '/' && !startsName(second))
    {
        stop("a malformed tag", offsetOf(i_At));
        return nullptr;
    }
    if (i_Carried)
        return i_At; // the caller goes on with the tag itself

    char quote = 0;
    if (char const* gt = findTagEnd(i_At + 1, i_End, quote))
    {
        if (second == '/')
            endTag(i_At, gt + 1);
        else
            startTag(i_At, gt + 1, gt[-1] == '/');
        return gt + 1;
    }
    // The tag goes on in the next chunk: its line and column are counted now,
    // its bytes (all of them above the skip depth, else what the name needs) kept.
    countTo(i_At);
    m_CarryKind = CarryKind::Tag;
    m_CarryOffset = offsetOf(i_At);
    m_CarryWhole = second != '/' && m_Depth < m_SkipDepth;
    m_Quote = quote;
    m_CarryLast = i_End[-1];
    m_Carry.assign(i_At, m_CarryWhole ? available : std::min(available, NAME_CARRY_LIMIT));
    m_State = State::Carry;
    m_CarryLineBreaks = m_LineBreaks;
    m_CarryColumnChars = m_ColumnChars;
    return nullptr;
}

char const* DocumentSplitter::resumeCarry(char const* i_Begin, char const* i_End)
{
    if (m_CarryKind == CarryKind::Opener)
    {
        std::size_t const taken =
            std::min(OPENER_LENGTH - m_Carry.size(), static_cast<std::size_t>(i_End - i_Begin));
        std::string opener = m_Carry + std::string(i_Begin, taken);
        std::size_t const carried = m_Carry.size();
        m_State = State::Text;
        // The opener is judged on a copy; its offset is that of the carry.
        unsigned long long const offset = m_CarryOffset;
        char const* const buffer = m_Buffer;
        unsigned long long const bufferOffset = m_BufferOffset;
        m_Buffer = opener.data();
        m_BufferOffset = offset;
        char const* const counted = m_Counted;
        m_Counted = opener.data();
        char const* after = markup(opener.data(), opener.data() + opener.size(), true);
        m_Buffer = buffer;
        m_BufferOffset = bufferOffset;
        m_Counted = counted;
        if (m_State == State::Stopped)
            return i_End;
        if (m_State == State::Carry)
        {
            // Still too short to tell: all the chunk's bytes are in the opener.
            m_CarryOffset = offset;
            return i_Begin + taken;
        }
        if (m_State != State::Text)
            return i_Begin + (static_cast<std::size_t>(after - opener.data()) - carried);
        // A start or end tag: the carry holds its "<" alone and goes on as a tag.
        m_CarryKind = CarryKind::Tag;
        m_CarryWhole = opener[1] != '/' && m_Depth < m_SkipDepth;
        m_Quote = 0;
        m_CarryLast = m_Carry.back();
        m_CarryOffset = offset;
        m_State = State::Carry;
    }
    if (m_CarryKind == CarryKind::Reference)
    {
        char const* semi = findByte(i_Begin, i_End, ';');
        char const* end = semi != nullptr ? semi + 1 : i_End;
        if (m_Carry.size() + static_cast<std::size_t>(end - i_Begin) > REFERENCE_LIMIT)
        {
            stop("a malformed entity reference", m_CarryOffset);
            return i_End;
        }
        m_Carry.append(i_Begin, end);
        if (semi == nullptr)
            return i_End;
        m_State = State::Text;
        reference(m_Carry.data(), m_Carry.data() + m_Carry.size());
        return end;
    }
    char const* gt = findTagEnd(i_Begin, i_End, m_Quote);
    char const* end = gt != nullptr ? gt + 1 : i_End;
    std::size_t const room =
        m_CarryWhole ? static_cast<std::size_t>(end - i_Begin)
                     : std::min(static_cast<std::size_t>(end - i_Begin),
                                NAME_CARRY_LIMIT - std::min(NAME_CARRY_LIMIT, m_Carry.size()));
    m_Carry.append(i_Begin, room);
    if (gt == nullptr)
    {
        m_CarryLast = i_End[-1];
        return i_End;
    }
    bool const empty = (gt > i_Begin ? gt[-1] : m_CarryLast) == '/';
    m_State = State::Text;
    char const* const tag = m_Carry.data();
    if (tag[1] == '/')
        endTag(tag, tag + m_Carry.size());
    else
        startTag(tag, tag + m_Carry.size(), empty);
    m_Carry.clear();
    return end;
}

void DocumentSplitter::startTag(char const* i_At, char const* i_End, bool i_Empty)
{
    // Inside a record only the depth matters: a wrong end tag there is an
    // error inside the piece, which a parse of the piece reports as it stands.
    if (m_Depth > m_SkipDepth)
    {
        m_Depth += !i_Empty;
        return;
    }
    bool const carried = i_At == m_Carry.data();
    unsigned long long const offset = carried ? m_CarryOffset : offsetOf(i_At);
    if (m_RootClosed)
        return stop("an element after the root element", offset);
    bool const atRecord = m_Depth == m_SkipDepth && m_SkipDepth > 0;
    if (atRecord && offset > m_Current.m_Offset && offset - m_Current.m_Offset >= m_Least &&
        (offset - m_Current.m_Offset >= m_PieceSize ||
         (m_MaxRecords != 0 && m_Records >= m_MaxRecords)))
    {
        // Lines are counted per chunk, and up to here only where a piece begins.
        if (!carried)
            countTo(i_At);
        cut(offset, carried ? m_CarryLineBreaks : m_LineBreaks,
            carried ? m_CarryColumnChars : m_ColumnChars);
    }
    m_Records += atRecord;
    if (i_Empty)
    {
        m_RootClosed = m_Depth == 0;
        return;
    }
    if (m_Open.size() <= static_cast<std::size_t>(m_Depth))
        m_Open.emplace_back();
    Open& open = m_Open[static_cast<std::size_t>(m_Depth)];
    open.m_Name.assign(i_At + 1, nameEnd(i_At + 1, i_End));
    if (m_Depth < m_SkipDepth)
        open.m_StartTag.assign(i_At, i_End);
    ++m_Depth;
}

void DocumentSplitter::endTag(char const* i_At, char const* i_End)
{
    if (m_Depth > m_SkipDepth + 1)
    {
        --m_Depth;
        return;
    }
    bool const carried = i_At == m_Carry.data();
    char const* const name = i_At + 2;
    std::size_t const length = static_cast<std::size_t>(nameEnd(name, i_End) - name);
    if (m_Depth == 0 || m_Open[static_cast<std::size_t>(m_Depth - 1)].m_Name.compare(
                            0, std::string::npos, name, length) != 0)
        return stop("an end tag that does not match", carried ? m_CarryOffset : offsetOf(i_At));
    --m_Depth;
    m_RootClosed = m_Depth == 0;
}

void DocumentSplitter::reference(char const* i_At, char const* i_End)
{
    std::string const name(i_At + 1, i_End - 1);
    if (name.empty() || name[0] == '#' || name == "lt" || name == "gt" || name == "amp" ||
        name == "apos" || name == "quot")
        return;
    auto const entity = m_Entities.find(name);
    if (entity == m_Entities.end() || !entity->second)
        stop("a reference to an entity whose text may hold markup",
             i_At == m_Carry.data() ? m_CarryOffset : offsetOf(i_At));
}

void DocumentSplitter::beginText(char const* i_At)
{
    m_TextBegin = offsetOf(i_At);
    m_InReference = false;
    m_TextLast = 0;
}

void DocumentSplitter::textRun(char const* i_At, char const* i_End)
{
    // Follows the references through [i_Begin, i_Stop): only whether one is
    // open at its end matters, and '&' always begins one.
    auto follow = [this](char const* i_Begin, char const* i_Stop)
    {
        if (i_Begin == i_Stop)
            return;
        std::size_t const size = static_cast<std::size_t>(i_Stop - i_Begin);
        if (void const* amp = memrchr(i_Begin, '&', size))
            m_InReference = findByte(static_cast<char const*>(amp), i_Stop, ';') == nullptr;
        else if (findByte(i_Begin, i_Stop, ';') != nullptr)
            m_InReference = false;
        m_TextLast = i_Stop[-1];
    };
    // No reference, no CR LF pair, no "]]>" and no UTF-8 sequence spans the
    // place before i_Place, and no control character stands beside it: Xerces
    // takes a zero byte at the start of a piece for the end of its input.
    auto plain = [](char i_Byte)
    {
        unsigned char const byte = static_cast<unsigned char>(i_Byte);
        return byte < 0x80 && (byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r');
    };
    auto mayCutBefore = [this, &plain](char const* i_Place)
    {
        char const byte = *i_Place;
        return !m_InReference && plain(byte) && (m_TextLast == 0 || plain(m_TextLast)) &&
               byte != ']' && byte != '>' && !(byte == '\n' && m_TextLast == '\r');
    };
    while (i_At < i_End)
    {
        unsigned long long const from =
            std::max(std::max(m_TextBegin, m_Current.m_Offset) + m_TextPieceSize,
                     m_Current.m_Offset + m_Least);
        char const* at = i_End;
        if (from < offsetOf(i_End))
            at = from <= offsetOf(i_At) ? i_At : m_Buffer + (from - m_BufferOffset);
        follow(i_At, at);
        while (at < i_End && !mayCutBefore(at))
        {
            follow(at, at + 1);
            ++at;
        }
        if (at == i_End)
            return;
        countTo(at);
        cut(offsetOf(at), m_LineBreaks, m_ColumnChars, true);
        i_At = at;
    }
}

char const* DocumentSplitter::findTerminator(char const* i_Begin, char const* i_End,
                                             char const* i_Terminator, std::size_t i_Length)
{
    // The byte i_Back places before i_At, from the bytes seen before this range if need be.
    auto before = [&](char const* i_At, std::ptrdiff_t i_Back)
    {
        std::ptrdiff_t const inRange = i_At - i_Begin;
        return i_Back <= inRange ? i_At[-i_Back] : m_Tail[2 - (i_Back - inRange)];
    };
    for (char const* at = i_Begin;;)
    {
        char const* gt = findByte(at, i_End, '>');
        if (gt == nullptr)
        {
            char const last = before(i_End, 1);
            m_Tail[0] = before(i_End, 2);
            m_Tail[1] = last;
            return nullptr;
        }
        bool found = true;
        for (std::size_t back = 1; back < i_Length && found; ++back)
            found =
                before(gt, static_cast<std::ptrdiff_t>(back)) == i_Terminator[i_Length - 1 - back];
        if (found)
            return gt + 1;
        at = gt + 1;
    }
}

void DocumentSplitter::cut(unsigned long long i_Offset, long long i_LineBreaks,
                           long long i_ColumnChars, bool i_InText)
{
    std::size_t const depth = static_cast<std::size_t>(m_Depth);
    m_Records = 0;
    m_Current.m_Length = i_Offset - m_Current.m_Offset;
    m_Current.m_OpenAtEnd.clear();
    for (std::size_t i = 0; i < depth; ++i)
        m_Current.m_OpenAtEnd.push_back(m_Open[i].m_Name);
    m_Ready.push_back(std::move(m_Current));

    m_Current = DocumentPiece();
    m_Current.m_Offset = i_Offset;
    m_Current.m_Line = i_LineBreaks + 1;
    m_Current.m_Column = i_ColumnChars + 1;
    m_Current.m_Prolog = m_Prolog;
    m_Current.m_InText = i_InText;
    long long breaks = 0;
    long long tail = 0;
    auto count = [&](std::string const& i_Text)
    {
        char const* const begin = i_Text.data();
        char const* const end = begin + i_Text.size();
        breaks += lineBreaks(begin, end);
        char const* last = lastBreak(begin, end);
        tail = last != nullptr ? characters(last + 1, end, m_SingleByteCharacters)
                               : tail + characters(begin, end, m_SingleByteCharacters);
    };
    if (m_Prolog->compare(0, 3, "\xEF\xBB\xBF") == 0)
        tail = -1;
    count(*m_Prolog);
    std::size_t context = m_Prolog->size();
    for (std::size_t i = 0; i < depth; ++i)
    {
        m_Current.m_StartTags.push_back(m_Open[i].m_StartTag);
        count(m_Open[i].m_StartTag);
        context += m_Open[i].m_StartTag.size();
    }
    m_Current.m_PrefixLineBreaks = breaks;
    m_Current.m_PrefixTailChars = tail;
    m_Least = context >= LONG_CONTEXT ? m_ContextFactor * context : 0;
}

void DocumentSplitter::stop(char const* i_Reason, unsigned long long i_Offset)
{
    m_State = State::Stopped;
    m_StopReason = i_Reason;
    m_StopOffset = i_Offset;
    m_Carry = std::string();
    m_Held = std::string();
}

void DocumentSplitter::countTo(char const* i_To)
{
    char const* from = m_Counted;
    if (i_To <= from)
        return;
    m_Counted = i_To;
    if (m_PendingCR && *from == '\n')
        --m_LineBreaks; // the LF after a CR counted before
    m_PendingCR = i_To[-1] == '\r';
    m_LineBreaks += lineBreaks(from, i_To);
    char const* last = lastBreak(from, i_To);
    m_ColumnChars = last != nullptr
                        ? characters(last + 1, i_To, m_SingleByteCharacters)
                        : m_ColumnChars + characters(from, i_To, m_SingleByteCharacters);
}
