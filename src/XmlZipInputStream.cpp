/*
 * Adapts a base-library InputStream to the stream interface Xerces reads from. Bytes reach the
 * caller by two paths: readBytes first empties the buffer that readAhead filled, then reads the
 * base stream directly. Both draw on the same base stream position, so buffered bytes must go out
 * before any direct read.
 */
#include "XmlZipInputStream.h"

#include "InputStream.h"
#include "Precondition.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

XmlZipInputStream::XmlZipInputStream(InputStream* i_InputStream)
    : m_Position(0), m_Size(0), m_InputStream(i_InputStream)
{
    XMLNODES_REQUIRE(i_InputStream != 0);
    m_Size = static_cast<std::uint64_t>(m_InputStream->size());
}

XmlZipInputStream::~XmlZipInputStream()
{
    m_InputStream->close();
    delete m_InputStream;
}

XMLFilePos XmlZipInputStream::curPos() const
{
    return m_Position;
}

XMLSize_t XmlZipInputStream::readBytes(XMLByte* toFill, XMLSize_t maxToRead)
{
    // One call does not mix buffer and stream, so it may return less than asked: with 65536 bytes
    // ahead, requests of 49152 yield 49152, then 16384, and the third reads the stream.
    if (m_AheadNext < m_AheadEnd)
    {
        std::size_t const count = std::min<std::size_t>(maxToRead, m_AheadEnd - m_AheadNext);
        std::memcpy(toFill, m_Ahead.get() + m_AheadNext, count);
        m_AheadNext += count;
        if (m_AheadNext == m_AheadEnd)
            m_Ahead.reset();
        m_Position += count;
        return count;
    }
    // The base stream counts in int; a larger request is served in part.
    int const request =
        maxToRead > static_cast<XMLSize_t>(INT_MAX) ? INT_MAX : static_cast<int>(maxToRead);
    int const count = m_InputStream->read(toFill, request);
    // A negative count must not reach Xerces as a huge unsigned length.
    if (count < 0)
        throwReadFailure();
    m_Position += static_cast<std::uint64_t>(count);
    return static_cast<XMLSize_t>(count);
}

void XmlZipInputStream::readAhead(std::size_t i_Bytes)
{
    std::unique_ptr<XMLByte[]> ahead(new XMLByte[i_Bytes]);
    std::size_t got = 0;
    while (got < i_Bytes)
    {
        std::size_t const left = i_Bytes - got;
        int const count = m_InputStream->read(
            ahead.get() + got,
            left > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(left));
        if (count < 0)
            throwReadFailure();
        if (count == 0)
            break;
        got += static_cast<std::size_t>(count);
    }
    // Stored only after the loop, so a read that throws leaves no half-filled buffer to deliver.
    // Bytes still held from an earlier call are dropped here. m_Position stays put, as it counts
    // delivered bytes only.
    m_Ahead = std::move(ahead);
    m_AheadNext = 0;
    m_AheadEnd = got;
}

void XmlZipInputStream::throwReadFailure()
{
    throw xercesc::XMLPlatformUtilsException(__FILE__, __LINE__,
                                             xercesc::XMLExcepts::File_CouldNotReadFromFile);
}

XMLCh const* XmlZipInputStream::getContentType() const
{
    return nullptr;
}

void XmlZipInputStream::reset()
{
    // Bytes held from before the rewind would otherwise be delivered ahead of the first byte.
    m_Ahead.reset();
    m_AheadNext = 0;
    m_AheadEnd = 0;
    m_InputStream->rewind();
    m_Position = 0;
    m_Size = static_cast<std::uint64_t>(m_InputStream->size());
}

std::uint64_t XmlZipInputStream::getSize() const
{
    return m_Size;
}
