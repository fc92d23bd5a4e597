#include "XmlFileInputStream.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

XmlFileInputStream* XmlFileInputStream::open(char const* i_Path)
{
    int const descriptor = ::open(i_Path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    try
    {
        return new XmlFileInputStream(descriptor);
    }
    catch (...)
    {
        ::close(descriptor);
        throw;
    }
}

XmlFileInputStream::XmlFileInputStream(int i_Descriptor) : m_Descriptor(i_Descriptor), m_Position(0)
{
}

XmlFileInputStream::~XmlFileInputStream()
{
    ::close(m_Descriptor);
}

XMLFilePos XmlFileInputStream::curPos() const
{
    return m_Position;
}

XMLSize_t XmlFileInputStream::readBytes(XMLByte* toFill, XMLSize_t maxToRead)
{
    for (;;)
    {
        ssize_t const count = ::read(m_Descriptor, toFill, maxToRead);
        if (count >= 0)
        {
            m_Position += static_cast<std::uint64_t>(count);
            return static_cast<XMLSize_t>(count);
        }
        if (errno != EINTR)
            throw xercesc::XMLPlatformUtilsException(
                __FILE__, __LINE__, xercesc::XMLExcepts::File_CouldNotReadFromFile);
    }
}

XMLCh const* XmlFileInputStream::getContentType() const
{
    return nullptr;
}
