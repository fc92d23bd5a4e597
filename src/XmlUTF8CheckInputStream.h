#ifndef XMLNODES_XMLUTF8CHECKINPUTSTREAM_H
#define XMLNODES_XMLUTF8CHECKINPUTSTREAM_H

#include "StreamFault.h"

#include "String.h"

#include <xercesc/util/BinInputStream.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

// A byte stream that passes another on and, when the document is UTF-8 (no
// byte order mark of another encoding and no declaration of one), checks
// every byte. It stops before the first byte that begins no valid UTF-8
// sequence (stray continuation bytes, overlong forms, surrogates, code points
// above U+10FFFF, a sequence cut short) or a zero byte, so that Xerces
// delivers everything before it, and names the byte where it stands, lines
// and columns counted as Xerces counts them: "invalid UTF-8: byte 0xE9 at
// line 3001, column 17", "invalid character: byte 0x00 at line 2, column 5".
// Other encodings pass unchecked. It also keeps the position of the end of
// the bytes delivered, for a fault of the stream it reads.
class XmlUTF8CheckInputStream : public xercesc::BinInputStream
{
public:
    // Takes over i_Source (never null); i_Fault (not null) learns about the
    // first invalid byte and where the delivered bytes end.
    XmlUTF8CheckInputStream(xercesc::BinInputStream* i_Source,
                            std::shared_ptr<StreamFault> i_Fault);
    // Releases the source stream.
    ~XmlUTF8CheckInputStream() override;
    XmlUTF8CheckInputStream(XmlUTF8CheckInputStream const&) = delete;
    XmlUTF8CheckInputStream& operator=(XmlUTF8CheckInputStream const&) = delete;

    // Bytes delivered so far.
    XMLFilePos curPos() const override;
    // Reads up to maxToRead bytes, 0 at the end or before an invalid byte;
    // passes on what the source throws.
    XMLSize_t readBytes(XMLByte* toFill, XMLSize_t maxToRead) override;
    // The source's content type.
    XMLCh const* getContentType() const override;

    // The message of i_Byte, no UTF-8 or zero, at i_Line and i_Column.
    static String invalidByte(unsigned int i_Byte, unsigned long i_Line, unsigned long i_Column);
    // Reads a message of invalidByte() back; false when i_Message is no such message.
    static bool readInvalidByte(String const& i_Message, unsigned int& o_Byte,
                                unsigned long& o_Line, unsigned long& o_Column);

private:
    enum Mode
    {
        SNIFFING, // the encoding is not known yet
        CHECKING, // UTF-8: every byte is checked
        PASSING   // another encoding: bytes pass as they are
    };

    // Reads more of the source behind the bytes kept; false at its end.
    bool refill();
    // Chooses the mode once the first bytes, up to the end of an XML
    // declaration, are at hand.
    void sniff();
    // Checks the bytes from m_Checked on, as far as they are valid UTF-8.
    void check();
    // Moves m_Line, m_Column and m_AfterCR from the position of the checked
    // byte i_From to that of i_To.
    void locate(std::size_t i_From, std::size_t i_To);
    // The same, one character at a time, for XML 1.1 line ends.
    void locateEach(std::size_t i_From, std::size_t i_To);
    // Records the invalid byte at m_Checked.
    void fail();
    // Records where the delivered bytes end once the source has ended.
    void noteEnd();

    std::unique_ptr<xercesc::BinInputStream> m_Source;
    std::shared_ptr<StreamFault> m_Fault;
    std::unique_ptr<XMLByte[]> m_Buffer;
    std::size_t m_Next;    // the first byte not yet delivered
    std::size_t m_Checked; // bytes before it may be delivered
    std::size_t m_End;     // the end of the bytes read
    Mode m_Mode;
    bool m_Xml11;         // NEL and LINE SEPARATOR end lines too
    bool m_AfterCR;       // the last character was a carriage return
    bool m_SourceEnded;   // the source has delivered its last byte
    bool m_Stopped;       // nothing more is delivered after m_Checked
    unsigned long m_Line; // the position of m_Checked, in CHECKING mode
    unsigned long m_Column;
    std::uint64_t m_Position;
};

#endif
