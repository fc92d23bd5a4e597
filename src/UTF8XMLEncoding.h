#ifndef XMLNODES_UTF8XMLENCODING_H
#define XMLNODES_UTF8XMLENCODING_H

#include "String.h"
#include "XmlNodesExport.h"

#include <cstddef>
#include <cstdio>
#include <ostream>

// One piece of XML output: a copy of a text, optionally escaped (xmltools),
// encoded as zero-terminated UTF-8 bytes that the object owns.
class XMLNODES_API UTF8XMLEncoding
{
public:
    // Escapes when i_ReplaceInvalidChars; i_AsciiOnly reduces to printable ASCII.
    // Every constructor throws std::length_error when the (escaped) text has
    // 536,870,911 characters or more: its buffer size would not fit in an int.
    UTF8XMLEncoding(String const& i_Text, bool i_ReplaceInvalidChars, bool i_AsciiOnly);
    UTF8XMLEncoding(wchar_t const* i_Text, bool i_ReplaceInvalidChars, bool i_AsciiOnly);
    UTF8XMLEncoding(char const* i_Text, bool i_ReplaceInvalidChars, bool i_AsciiOnly);
    // Escaped, not reduced to ASCII.
    explicit UTF8XMLEncoding(String const& i_Text);
    explicit UTF8XMLEncoding(wchar_t const* i_Text);
    explicit UTF8XMLEncoding(char const* i_Text);
    virtual ~UTF8XMLEncoding();
    UTF8XMLEncoding(UTF8XMLEncoding const&) = delete;
    UTF8XMLEncoding& operator=(UTF8XMLEncoding const&) = delete;

    // Escapes m_Text in place (xmltools::convertToValidXML); returns this object.
    UTF8XMLEncoding& replaceInvalidChars();
    // Writes the UTF-8 form of m_Text into o_Buffer of i_Size bytes; returns the
    // number of characters written (utils::stringToUTF8).
    unsigned int toUTF8(unsigned char* o_Buffer, unsigned int i_Size);
    // The encoded bytes, zero-terminated; owned by this object.
    operator char const*() const;
    // Writes the encoded bytes up to the first zero byte to i_Stream.
    void printx(FILE* i_Stream);

    // Writes the i_Length characters at i_Text, up to a zero character among
    // them, to o_Out as inserting UTF8XMLEncoding(text) would: the same bytes
    // and the same stream state, for a text of any length. At most SLICE_BYTES
    // are escaped and encoded at a time, so the memory taken does not grow
    // with the text.
    static void writeEscaped(std::ostream& o_Out, wchar_t const* i_Text, std::size_t i_Length);
    static constexpr int SLICE_BYTES = 16384;

    // Collects escaped texts and markup for one stream and writes them
    // SLICE_BYTES at a time, each slice with one sputn: the same bytes and
    // the same stream state as inserting every piece on its own. What is
    // collected goes out at the latest with flush(), which must come before
    // anything else writes to the stream.
    class Output
    {
    public:
        explicit Output(std::ostream& o_Out) : m_Out(o_Out) {}
        Output(Output const&) = delete;
        Output& operator=(Output const&) = delete;

        // Appends the i_Length characters at i_Text escaped, up to a zero character among them.
        void escaped(wchar_t const* i_Text, std::size_t i_Length);
        // Appends the ASCII markup i_Bytes as it is.
        template <std::size_t N> void markup(char const (&i_Bytes)[N])
        {
            if (SLICE_BYTES - m_Used < N)
                writeSlice();
            for (std::size_t i = 0; i + 1 < N; ++i)
                m_Bytes[m_Used + i] = static_cast<unsigned char>(i_Bytes[i]);
            m_Used += N - 1;
        }
        // Writes what was collected.
        void flush();

    private:
        // Encodes the piece from i_Next on as far as it surely fits and needs
        // no replacement; returns where it stopped.
        wchar_t const* encodeWhatFits(wchar_t const* i_Next, wchar_t const* i_End);
        // What encodeWhatFits left of a piece: replacements, a zero
        // character that ends it, and the slices that fill up.
        void escapeRest(wchar_t const* i_Next, wchar_t const* i_End);
        void writeSlice();

        std::ostream& m_Out;
        std::size_t m_Used = 0;
        // Set once a slice left the stream failed: every later byte would meet
        // a sentry that fails and changes nothing.
        bool m_Stopped = false;
        unsigned char m_Bytes[SLICE_BYTES];
    };

private:
    void init(char const* i_Text, bool i_ReplaceInvalidChars, bool i_AsciiOnly);
    void init(wchar_t const* i_Text, bool i_ReplaceInvalidChars, bool i_AsciiOnly);
    void init(String const& i_Text, bool i_ReplaceInvalidChars, bool i_AsciiOnly);
    // The part of init after the text is copied: escaping, sizing and encoding.
    // Throws std::length_error, before the buffer is allocated, when the
    // escaped text has 536,870,911 characters or more.
    void encode(bool i_ReplaceInvalidChars, bool i_AsciiOnly);

    friend std::ostream& operator<<(std::ostream& os, UTF8XMLEncoding const& encoding);

    // Buffers up to this size, those of texts of up to 255 characters, live in
    // the object: short pieces never touch the heap.
    static constexpr int INLINE_BYTES = 1024;

    String m_Text;
    unsigned char* m_UTF8;
    bool m_AsciiOnly;
    int m_Bytes; // encoded bytes before the terminating zero
    unsigned char m_Inline[INLINE_BYTES];
};

// Inserts the encoded bytes up to the first zero byte into os.
XMLNODES_API std::ostream& operator<<(std::ostream& os, UTF8XMLEncoding const& encoding);

#endif
