// The document stream on arbitrary bytes, read in pieces of arbitrary sizes.
// The first byte chooses the road, the declaration and the piece size:
//  - even: "<r>" (or an XML 1.1 declaration and "<r>") and the bytes go
//    through the UTF-8 check, compared with a decoder written from the
//    definition (a code point from its bits, then overlong forms,
//    surrogates, values above U+10FFFF and the zero byte refused): the bytes
//    delivered are exactly those before the first invalid sequence, the
//    fault names that byte at the line and column counted by characters, and
//    the stream's end is placed at the line and column after the last byte
//    delivered;
//  - odd: the bytes as they are go through decompression and then the check,
//    which must end without a crash and deliver no more than was given
//    when nothing is compressed.
#include "PieceStream.h"
#include "StreamFault.h"
#include "XmlDecompressInputStream.h"
#include "XmlUTF8CheckInputStream.h"

#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{

struct Model
{
    std::size_t valid = 0;  // bytes before the first invalid sequence
    std::string message;    // empty when all are valid
    unsigned long line = 1; // the position after the valid bytes
    unsigned long column = 1;
};

// In XML 1.1 NEL and LINE SEPARATOR end lines too, and CR NEL is one end.
Model model(std::string const& i_Bytes, bool i_Xml11)
{
    Model result;
    unsigned long line = 1;
    unsigned long column = 1;
    bool afterCR = false;
    std::size_t at = 0;
    while (at < i_Bytes.size())
    {
        unsigned int const lead = static_cast<unsigned char>(i_Bytes[at]);
        std::size_t length = lead < 0x80    ? 1
                             : lead >= 0xF8 ? 0 // five and six bytes are no UTF-8
                             : lead >= 0xF0 ? 4
                             : lead >= 0xE0 ? 3
                             : lead >= 0xC0 ? 2
                                            : 0;
        std::uint32_t point = length == 1   ? lead
                              : length == 2 ? lead & 0x1F
                              : length == 3 ? lead & 0x0F
                                            : lead & 0x07;
        bool ok = length != 0 && at + length <= i_Bytes.size();
        for (std::size_t k = 1; ok && k < length; ++k)
        {
            unsigned int const next = static_cast<unsigned char>(i_Bytes[at + k]);
            ok = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        std::uint32_t const least[] = {0, 0, 0x80, 0x800, 0x10000};
        ok =
            ok && point >= least[length] && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
        result.line = line;
        result.column = column;
        if (!ok || lead == 0)
        {
            char message[96];
            std::snprintf(message, sizeof message, "%s: byte 0x%02X at line %lu, column %lu",
                          ok ? "invalid character" : "invalid UTF-8", lead, line, column);
            result.message = message;
            return result;
        }
        bool const xml11End = i_Xml11 && (point == 0x85 || point == 0x2028);
        if (point == '\n' || point == '\r' || xml11End)
        {
            if (!afterCR || point == '\r' || point == 0x2028)
                ++line;
            column = 1;
        }
        else
            column += point > 0xFFFF ? 2 : 1;
        afterCR = point == '\r';
        at += length;
        result.valid = at;
    }
    result.line = line;
    result.column = column;
    return result;
}

std::string readAll(xercesc::BinInputStream& io_Stream, std::size_t i_Room)
{
    std::string bytes;
    std::string room(i_Room, '\0');
    for (;;)
    {
        XMLSize_t const count = io_Stream.readBytes(reinterpret_cast<XMLByte*>(&room[0]), i_Room);
        if (count == 0)
            return bytes;
        bytes.append(room, 0, count);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    xercesc::XMLPlatformUtils::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* i_Data, std::size_t i_Size)
{
    if (i_Size == 0)
        return 0;
    // Small pieces cut sequences and line ends; large ones give the check
    // long blocks at once.
    std::size_t const choice = (i_Data[0] >> 2) % 20;
    std::size_t const piece = choice < 17 ? choice + 1 : std::size_t(64) << 3 * (choice - 17);
    std::string const bytes(reinterpret_cast<char const*>(i_Data + 1), i_Size - 1);
    auto fault = std::make_shared<StreamFault>();
    if ((i_Data[0] & 1) == 0)
    {
        bool const xml11 = (i_Data[0] & 2) != 0;
        std::string const document = (xml11 ? "<?xml version='1.1'?><r>" : "<r>") + bytes;
        XmlUTF8CheckInputStream stream(new PieceStream(document, piece), fault);
        std::string const delivered = readAll(stream, piece + 2);
        Model const expected = model(document, xml11);
        if (delivered != document.substr(0, expected.valid) ||
            std::string(static_cast<char const*>(fault->m_Message)) != expected.message ||
            !fault->m_Located || fault->m_Line != expected.line ||
            fault->m_Column != expected.column)
        {
            std::fprintf(stderr,
                         "delivered %zu of %zu bytes, model %zu; fault '%s' at %lu:%lu, model "
                         "'%s' at %lu:%lu\n",
                         delivered.size(), document.size(), expected.valid,
                         static_cast<char const*>(fault->m_Message), fault->m_Line, fault->m_Column,
                         expected.message.c_str(), expected.line, expected.column);
            std::abort();
        }
        return 0;
    }
    XmlUTF8CheckInputStream stream(
        new XmlDecompressInputStream(new PieceStream(bytes, piece), fault), fault);
    std::string const delivered = readAll(stream, piece + 100);
    bool const compressed = bytes.size() >= 2 && (bytes.compare(0, 2, "\x1F\x8B") == 0 ||
                                                  bytes.compare(0, 3, "BZh") == 0 ||
                                                  bytes.compare(0, 4, "\x28\xB5\x2F\xFD") == 0 ||
                                                  bytes.compare(0, 6,
                                                                std::string("\xFD"
                                                                            "7zXZ\0",
                                                                            6)) == 0);
    if (!compressed && bytes.compare(0, delivered.size(), delivered) != 0)
        std::abort();
    return 0;
}
