#include "UTF8XMLEncoding.h"

#include "Precondition.h"
#include "utils.h"
#include "xmltools.h"

#include <climits>
#include <cstring>
#include <stdexcept>

UTF8XMLEncoding::UTF8XMLEncoding(String const& i_Text, bool i_ReplaceInvalidChars, bool i_AsciiOnly)
    : m_UTF8(nullptr), m_AsciiOnly(false)
{
    init(i_Text, i_ReplaceInvalidChars, i_AsciiOnly);
}

UTF8XMLEncoding::UTF8XMLEncoding(wchar_t const* i_Text, bool i_ReplaceInvalidChars,
                                 bool i_AsciiOnly)
    : m_UTF8(nullptr), m_AsciiOnly(false)
{
    init(i_Text, i_ReplaceInvalidChars, i_AsciiOnly);
}

UTF8XMLEncoding::UTF8XMLEncoding(char const* i_Text, bool i_ReplaceInvalidChars, bool i_AsciiOnly)
    : m_UTF8(nullptr), m_AsciiOnly(false)
{
    init(i_Text, i_ReplaceInvalidChars, i_AsciiOnly);
}

UTF8XMLEncoding::UTF8XMLEncoding(String const& i_Text) : m_UTF8(nullptr), m_AsciiOnly(false)
{
    init(i_Text, true, false);
}

UTF8XMLEncoding::UTF8XMLEncoding(wchar_t const* i_Text) : m_UTF8(nullptr), m_AsciiOnly(false)
{
    init(i_Text, true, false);
}

UTF8XMLEncoding::UTF8XMLEncoding(char const* i_Text) : m_UTF8(nullptr), m_AsciiOnly(false)
{
    init(i_Text, true, false);
}

UTF8XMLEncoding::~UTF8XMLEncoding()
{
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
    m_Text = String(i_Text);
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
    m_UTF8 = new unsigned char[size];
    XMLNODES_REQUIRE(m_UTF8);
    std::memset(m_UTF8, 0, static_cast<std::size_t>(size));
    toUTF8(m_UTF8, static_cast<unsigned int>(size));
}

std::ostream& operator<<(std::ostream& os, UTF8XMLEncoding const& encoding)
{
    unsigned char const* bytes = encoding.m_UTF8;
    if (bytes == nullptr)
        return os;
    if (os.width() == 0)
    {
        os.write(reinterpret_cast<char const*>(bytes),
                 static_cast<std::streamsize>(std::strlen(reinterpret_cast<char const*>(bytes))));
        return os;
    }
    // A field width pads the first byte only, as inserting byte by byte does.
    for (; *bytes != 0; ++bytes)
        os << *bytes;
    return os;
}
