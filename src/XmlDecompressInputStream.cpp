/*
 * Delivers the bytes of a source stream, decompressed on the way when they begin with the magic
 * number of gzip, bzip2, xz or zstd, and unchanged otherwise. The first readBytes looks at the
 * start of the data and picks a decoder; after that, each call moves source bytes through one
 * input block and the decoder straight into the caller's buffer. The unread part of that block
 * lies between m_Next and m_Available, which refilling, sniffing and decoding share. Compressed
 * streams that follow each other are delivered as one. Corrupt or refused data throws nothing: its
 * description goes into the shared StreamFault and the reader sees the input end early.
 */
#include "XmlDecompressInputStream.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <cstring>
#include <new>
#include <string>

namespace
{

// One read of the source; large enough that the decompressors rarely wait.
constexpr std::size_t INPUT_BLOCK = 64 * 1024;
// The most an xz stream may make its decoder hold (xz -9 needs 65 MiB).
constexpr std::uint64_t XZ_MEMORY_LIMIT = 256ull * 1024 * 1024;
// The longest magic number looked for.
constexpr std::size_t MAGIC_BYTES = 6;

bool startsWith(XMLByte const* i_Bytes, std::size_t i_Size, char const* i_Magic,
                std::size_t i_Length)
{
    // The size is tested first so that memcmp does not read past a short input. The length is
    // passed in because a magic number may contain a zero byte, where strlen would stop.
    return i_Size >= i_Length && std::memcmp(i_Bytes, i_Magic, i_Length) == 0;
}

enum Format
{
    PLAIN,
    GZIP,
    BZIP2,
    XZ,
    ZSTD
};

// The format whose magic number begins i_Bytes.
Format formatOf(XMLByte const* i_Bytes, std::size_t i_Size)
{
    if (startsWith(i_Bytes, i_Size, "\x1F\x8B", 2))
        return GZIP;
    if (startsWith(i_Bytes, i_Size, "BZh", 3))
        return BZIP2;
    // The literal is split because a hex escape takes every hex digit that follows: "\xFD7" would
    // be read as one escape. The written \0 is the sixth byte compared.
    if (startsWith(i_Bytes, i_Size,
                   "\xFD"
                   "7zXZ\0",
                   6))
        return XZ;
    if (startsWith(i_Bytes, i_Size, "\x28\xB5\x2F\xFD", 4))
        return ZSTD;
    // Empty input, or input shorter than its magic number, also ends up here.
    return PLAIN;
}

} // namespace

// One compressed format: decompresses what it is given into the room given.
class XmlDecompressInputStream::Decoder
{
public:
    // FAILED and REFUSED both end the stream; they differ only in the wording that fail() chooses.
    enum Outcome
    {
        MORE,       // went on as far as input and room allowed
        STREAM_END, // a whole stream is decompressed and delivered
        FAILED,     // the data is corrupt; o_Reason says why
        REFUSED     // the stream asks for more than is allowed; o_Reason says what
    };

    explicit Decoder(char const* i_Name) : m_Name(i_Name) {}
    virtual ~Decoder() = default;
    Decoder(Decoder const&) = delete;
    Decoder& operator=(Decoder const&) = delete;

    // Decompresses from io_In (io_InSize bytes) into io_Out (io_Room bytes),
    // advancing both; i_Last: no input follows what is given.
    virtual Outcome decode(XMLByte const*& io_In, std::size_t& io_InSize, XMLByte*& io_Out,
                           std::size_t& io_Room, bool i_Last, char const*& o_Reason) = 0;
    // Prepares for the next stream of a concatenation.
    virtual void restart() {}

    char const* name() const { return m_Name; }

private:
    // Only the pointer is kept, so the name must outlive the decoder; the decoders here pass
    // string literals.
    char const* m_Name;
};

namespace
{

class GzipDecoder : public XmlDecompressInputStream::Decoder
{
public:
    GzipDecoder() : Decoder("gzip")
    {
        // Null allocator pointers make zlib use its own allocation functions, and inflateInit2
        // reads these fields, so they must be cleared before it.
        std::memset(&m_Stream, 0, sizeof m_Stream);
        // 16 + the largest window: gzip framing only.
        if (::inflateInit2(&m_Stream, 16 + MAX_WBITS) != Z_OK)
            throw std::bad_alloc();
    }
    ~GzipDecoder() override { ::inflateEnd(&m_Stream); }

    Outcome decode(XMLByte const*& io_In, std::size_t& io_InSize, XMLByte*& io_Out,
                   std::size_t& io_Room, bool, char const*& o_Reason) override
    {
        // zlib counts in unsigned int; a block is far smaller.
        m_Stream.next_in = const_cast<Bytef*>(io_In);
        m_Stream.avail_in = static_cast<uInt>(io_InSize);
        m_Stream.next_out = io_Out;
        // Capped because avail_out may be narrower than size_t: with 32 bits, a room of 4 GiB
        // would become 0.
        m_Stream.avail_out = static_cast<uInt>(std::min<std::size_t>(io_Room, 1u << 30));
        uInt const room = m_Stream.avail_out;
        int const status = ::inflate(&m_Stream, Z_NO_FLUSH);
        io_In = m_Stream.next_in;
        io_InSize = m_Stream.avail_in;
        io_Out = m_Stream.next_out;
        // Subtracts what was written instead of copying avail_out, which knows only the capped
        // room. With a room of 3 GiB and a full 1 GiB written, 2 GiB remain.
        io_Room -= room - m_Stream.avail_out;
        switch (status)
        {
        // Data that is cut short gives no error here either; readBytes notices it when nothing
        // moves and the source has ended.
        case Z_OK:
        case Z_BUF_ERROR: // no progress possible: more input is needed
            return MORE;
        case Z_STREAM_END:
            return STREAM_END;
        case Z_NEED_DICT:
            o_Reason = "a preset dictionary is needed";
            return FAILED;
        case Z_MEM_ERROR:
            throw std::bad_alloc();
        default:
            // zlib leaves msg null for some errors, hence the fallback text.
            o_Reason = m_Stream.msg != nullptr ? m_Stream.msg : "corrupt data";
            return FAILED;
        }
    }
    // Keeps the allocated state and the gzip framing chosen in the constructor, so the next member
    // must be gzip too.
    void restart() override { ::inflateReset(&m_Stream); }

private:
    z_stream m_Stream;
};

class Bzip2Decoder : public XmlDecompressInputStream::Decoder
{
public:
    Bzip2Decoder() : Decoder("bzip2") { start(); }
    ~Bzip2Decoder() override { ::BZ2_bzDecompressEnd(&m_Stream); }

    Outcome decode(XMLByte const*& io_In, std::size_t& io_InSize, XMLByte*& io_Out,
                   std::size_t& io_Room, bool, char const*& o_Reason) override
    {
        m_Stream.next_in = reinterpret_cast<char*>(const_cast<XMLByte*>(io_In));
        m_Stream.avail_in = static_cast<unsigned int>(io_InSize);
        m_Stream.next_out = reinterpret_cast<char*>(io_Out);
        m_Stream.avail_out = static_cast<unsigned int>(std::min<std::size_t>(io_Room, 1u << 30));
        unsigned int const room = m_Stream.avail_out;
        int const status = ::BZ2_bzDecompress(&m_Stream);
        io_In = reinterpret_cast<XMLByte const*>(m_Stream.next_in);
        io_InSize = m_Stream.avail_in;
        io_Out = reinterpret_cast<XMLByte*>(m_Stream.next_out);
        io_Room -= room - m_Stream.avail_out;
        switch (status)
        {
        // bzip2 also answers BZ_OK when it merely runs out of input, so readBytes has to detect
        // truncated data.
        case BZ_OK:
            return MORE;
        case BZ_STREAM_END:
            return STREAM_END;
        case BZ_MEM_ERROR:
            throw std::bad_alloc();
        // Besides a bad first header, this is what bytes after a finished stream give when they do
        // not begin another bzip2 stream.
        case BZ_DATA_ERROR_MAGIC:
            o_Reason = "no bzip2 stream header";
            return FAILED;
        case BZ_DATA_ERROR:
            o_Reason = "data integrity error";
            return FAILED;
        default:
            o_Reason = "internal error of the decompressor";
            return FAILED;
        }
    }
    // libbz2 has no reset call, so the state is freed and built anew. If start() throws, the
    // cleared m_Stream has no state left, and the destructor's call then frees nothing twice.
    void restart() override
    {
        ::BZ2_bzDecompressEnd(&m_Stream);
        start();
    }

private:
    void start()
    {
        std::memset(&m_Stream, 0, sizeof m_Stream);
        // The two zeros select no diagnostic output and the faster algorithm rather than the one
        // that saves memory.
        if (::BZ2_bzDecompressInit(&m_Stream, 0, 0) != BZ_OK)
            throw std::bad_alloc();
    }

    bz_stream m_Stream;
};

class XzDecoder : public XmlDecompressInputStream::Decoder
{
public:
    XzDecoder() : Decoder("xz"), m_Stream(LZMA_STREAM_INIT)
    {
        // Concatenated streams and their padding are one document.
        if (::lzma_stream_decoder(&m_Stream, XZ_MEMORY_LIMIT, LZMA_CONCATENATED) != LZMA_OK)
            throw std::bad_alloc();
    }
    ~XzDecoder() override { ::lzma_end(&m_Stream); }

    Outcome decode(XMLByte const*& io_In, std::size_t& io_InSize, XMLByte*& io_Out,
                   std::size_t& io_Room, bool i_Last, char const*& o_Reason) override
    {
        m_Stream.next_in = io_In;
        m_Stream.avail_in = io_InSize;
        m_Stream.next_out = io_Out;
        m_Stream.avail_out = io_Room;
        // With LZMA_CONCATENATED the decoder cannot know whether another stream follows, so it
        // reports LZMA_STREAM_END only under LZMA_FINISH. The end therefore shows up in a call
        // with i_Last set, often one with no input left.
        lzma_ret const status = ::lzma_code(&m_Stream, i_Last ? LZMA_FINISH : LZMA_RUN);
        io_In = m_Stream.next_in;
        io_InSize = m_Stream.avail_in;
        io_Out = m_Stream.next_out;
        io_Room = m_Stream.avail_out;
        switch (status)
        {
        case LZMA_OK:
            return MORE;
        case LZMA_STREAM_END:
            return STREAM_END;
        case LZMA_MEM_ERROR:
            throw std::bad_alloc();
        case LZMA_MEMLIMIT_ERROR:
            // The number in this text must be changed together with XZ_MEMORY_LIMIT.
            o_Reason = "it needs more memory than the limit of 256 MiB";
            return REFUSED;
        case LZMA_FORMAT_ERROR:
            o_Reason = "file format not recognized";
            return FAILED;
        case LZMA_OPTIONS_ERROR:
            o_Reason = "unsupported compression options";
            return REFUSED;
        case LZMA_DATA_ERROR:
            o_Reason = "compressed data is corrupt";
            return FAILED;
        case LZMA_BUF_ERROR:
            o_Reason = "unexpected end of input";
            return FAILED;
        default:
            o_Reason = "internal error of the decompressor";
            return FAILED;
        }
    }

private:
    lzma_stream m_Stream;
};

class ZstdDecoder : public XmlDecompressInputStream::Decoder
{
public:
    ZstdDecoder() : Decoder("zstd"), m_Context(::ZSTD_createDStream())
    {
        if (m_Context == nullptr)
            throw std::bad_alloc();
    }
    ~ZstdDecoder() override { ::ZSTD_freeDStream(m_Context); }

    // Frames follow each other without a restart: the context begins the
    // next frame by itself. STREAM_END marks a frame decoded and flushed.
    Outcome decode(XMLByte const*& io_In, std::size_t& io_InSize, XMLByte*& io_Out,
                   std::size_t& io_Room, bool, char const*& o_Reason) override
    {
        ZSTD_inBuffer input = {io_In, io_InSize, 0};
        ZSTD_outBuffer output = {io_Out, io_Room, 0};
        // The result is an error code, 0 for a frame that is finished and flushed, or otherwise a
        // hint for the next input size, which is not used here.
        std::size_t const status = ::ZSTD_decompressStream(m_Context, &output, &input);
        io_In += input.pos;
        io_InSize -= input.pos;
        io_Out += output.pos;
        io_Room -= output.pos;
        if (::ZSTD_isError(status))
        {
            if (::ZSTD_getErrorCode(status) == ZSTD_error_memory_allocation)
                throw std::bad_alloc();
            o_Reason = ::ZSTD_getErrorName(status);
            ZSTD_ErrorCode const code = ::ZSTD_getErrorCode(status);
            // These two mean that the frame wants something this decoder does not grant, not that
            // its data is damaged. No window limit is set here, so the library's default decides.
            bool const refused = code == ZSTD_error_frameParameter_windowTooLarge ||
                                 code == ZSTD_error_parameter_unsupported;
            return refused ? REFUSED : FAILED;
        }
        return status == 0 ? STREAM_END : MORE;
    }

private:
    ZSTD_DStream* m_Context;
};

} // namespace

// Takes ownership of i_Source. Nothing is read and no decoder is made until the first readBytes.
XmlDecompressInputStream::XmlDecompressInputStream(xercesc::BinInputStream* i_Source,
                                                   std::shared_ptr<StreamFault> i_Fault)
    : m_Source(i_Source), m_Fault(std::move(i_Fault)), m_Input(new XMLByte[INPUT_BLOCK]), m_Next(0),
      m_Available(0), m_Sniffed(false), m_SourceEnded(false), m_StreamEnded(false), m_Ended(false),
      m_Position(0)
{
}

// Defined here because Decoder is a complete type only in this file, and destroying m_Decoder
// needs that.
XmlDecompressInputStream::~XmlDecompressInputStream() = default;

XMLFilePos XmlDecompressInputStream::curPos() const
{
    // Counts the bytes handed to the caller, after decompression, not the bytes read from the
    // source.
    return m_Position;
}

XMLCh const* XmlDecompressInputStream::getContentType() const
{
    // Needs the source, so it must not be called after releaseSource.
    return m_Source->getContentType();
}

// Reads once from the source, behind the unread bytes, and returns false at its end. The block
// must have free space once the unread bytes are moved to the front, since a read of 0 bytes
// counts as the end.
bool XmlDecompressInputStream::refill()
{
    if (m_SourceEnded)
        return false;
    if (m_Next > 0)
    {
        // With m_Next at 65530 and m_Available at 65536, the 6 unread bytes move to the front and
        // 65530 bytes become free. The regions may overlap, hence memmove.
        std::memmove(m_Input.get(), m_Input.get() + m_Next, m_Available - m_Next);
        m_Available -= m_Next;
        m_Next = 0;
    }
    XMLSize_t const count =
        m_Source->readBytes(m_Input.get() + m_Available, INPUT_BLOCK - m_Available);
    m_Available += count;
    // Remembered so that the source is not asked again; readBytes also passes it to the decoder as
    // the sign that no input follows.
    m_SourceEnded = count == 0;
    return count > 0;
}

// Only looks at the bytes: m_Next stays 0, so the decoder or the plain path still gets the magic
// number. A source shorter than MAGIC_BYTES ends the loop when refill returns false.
void XmlDecompressInputStream::sniff()
{
    m_Sniffed = true;
    // A pipe may deliver the magic number in pieces.
    while (m_Available < MAGIC_BYTES && refill())
    {
    }
    switch (formatOf(m_Input.get(), m_Available))
    {
    case GZIP:
        m_Decoder.reset(new GzipDecoder());
        break;
    case BZIP2:
        m_Decoder.reset(new Bzip2Decoder());
        break;
    case XZ:
        m_Decoder.reset(new XzDecoder());
        break;
    case ZSTD:
        m_Decoder.reset(new ZstdDecoder());
        break;
    // A null m_Decoder is what tells readBytes to pass the data through.
    case PLAIN:
        break;
    }
}

// The caller owns the returned source. m_Ended makes later reads return 0 before they touch the
// null m_Source. Bytes already taken into m_Input are not given back.
xercesc::BinInputStream* XmlDecompressInputStream::releaseSource()
{
    m_Ended = true;
    return m_Source.release();
}

bool XmlDecompressInputStream::isCompressed(XMLByte const* i_Bytes, std::size_t i_Size)
{
    // Applies the same test as sniff, so both agree given the same bytes. Recognizing xz takes six
    // bytes; with fewer the answer is false.
    return formatOf(i_Bytes, i_Size) != PLAIN;
}

// Needs m_Decoder for the format name, so only the decoding path may call it. A truncated gzip
// file gives "corrupt gzip stream: unexpected end of the compressed data".
void XmlDecompressInputStream::fail(char const* i_Reason, bool i_Corrupt)
{
    m_Ended = true;
    std::string const format = m_Decoder->name();
    std::string const message = i_Corrupt
                                    ? "corrupt " + format + " stream: " + i_Reason
                                    : "cannot decompress the " + format + " stream: " + i_Reason;
    m_Fault->m_Message = String(message.c_str());
}

// A result of 0 means the end to the caller, so the decoding loop returns it only at the real end
// or after a fault; fewer bytes than maxToRead are normal.
XMLSize_t XmlDecompressInputStream::readBytes(XMLByte* toFill, XMLSize_t maxToRead)
{
    if (m_Ended || maxToRead == 0)
        return 0;
    if (!m_Sniffed)
        sniff();
    if (!m_Decoder)
    {
        // The bytes read while sniffing go out first, over several calls if maxToRead is small.
        // Once they are used up, the source writes directly into the caller's buffer without the
        // block.
        XMLSize_t count = 0;
        if (m_Next < m_Available)
        {
            count = std::min<XMLSize_t>(maxToRead, m_Available - m_Next);
            std::memcpy(toFill, m_Input.get() + m_Next, count);
            m_Next += count;
        }
        else if (!m_SourceEnded)
            count = m_Source->readBytes(toFill, maxToRead);
        m_Position += count;
        return count;
    }
    XMLByte* out = toFill;
    std::size_t room = maxToRead;
    // Decompressors may take input without giving output yet: go on until
    // some output, the end or a fault.
    while (room == maxToRead)
    {
        if (m_Next == m_Available)
            refill();
        // Checked after the refill, because only then is it known whether bytes follow the
        // finished stream. If none do, the data is complete; otherwise they must begin another
        // stream of the same format. The flag outlives the call, as a stream may end together with
        // delivered output.
        if (m_StreamEnded)
        {
            if (m_Next == m_Available)
            {
                m_Ended = true;
                break;
            }
            m_Decoder->restart();
            m_StreamEnded = false;
        }
        XMLByte const* in = m_Input.get() + m_Next;
        std::size_t inSize = m_Available - m_Next;
        std::size_t const inBefore = inSize;
        char const* reason = nullptr;
        Decoder::Outcome const outcome =
            m_Decoder->decode(in, inSize, out, room, m_SourceEnded, reason);
        // decode leaves in inSize what it did not take: with m_Available 1000 and 300 bytes left
        // over, m_Next becomes 700.
        m_Next = m_Available - inSize;
        if (outcome == Decoder::FAILED || outcome == Decoder::REFUSED)
        {
            // Output written before the fault still counts and is returned by this call; the next
            // one returns 0.
            fail(reason, outcome == Decoder::FAILED);
            break;
        }
        m_StreamEnded = outcome == Decoder::STREAM_END;
        // All three conditions matter: a decoder may take input without output, give output it had
        // held back without taking input, or finish a stream without doing either.
        if (!m_StreamEnded && inSize == inBefore && room == maxToRead)
        {
            // No progress: the decoder waits for input that will not come.
            if (m_SourceEnded || !refill())
            {
                fail("unexpected end of the compressed data", true);
                break;
            }
        }
    }
    // A stream that ended exactly at the room's end is found on the next read.
    XMLSize_t const count = maxToRead - room;
    m_Position += count;
    return count;
}
