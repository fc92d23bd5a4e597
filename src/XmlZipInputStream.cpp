#include "XmlZipInputStream.h"

#include "InputStream.h"
#include "Precondition.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>

#include <climits>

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
    // The base stream counts in int; a larger request is served in part.
    int const request =
        maxToRead > static_cast<XMLSize_t>(INT_MAX) ? INT_MAX : static_cast<int>(maxToRead);
    int const count = m_InputStream->read(toFill, request);
    // A negative count must not reach Xerces as a huge unsigned length.
    if (count < 0)
        throw xercesc::XMLPlatformUtilsException(__FILE__, __LINE__,
                                                 xercesc::XMLExcepts::File_CouldNotReadFromFile);
    m_Position += static_cast<std::uint64_t>(count);
    return static_cast<XMLSize_t>(count);
}

XMLCh const* XmlZipInputStream::getContentType() const
{
    return nullptr;
}

void XmlZipInputStream::reset()
{
    m_InputStream->rewind();
    m_Position = 0;
    m_Size = static_cast<std::uint64_t>(m_InputStream->size());
}

std::uint64_t XmlZipInputStream::getSize() const
{
    return m_Size;
}
