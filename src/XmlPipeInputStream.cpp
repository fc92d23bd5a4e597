#include "XmlPipeInputStream.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>

namespace
{

// The source lines that the exceptions report; applications compare them.
constexpr unsigned int START_FAILED_LINE = 49;
constexpr unsigned int READ_FAILED_LINE = 82;

} // namespace

XmlPipeInputStream::XmlPipeInputStream(String const& i_Command)
    : m_Position(0), m_Size(0), m_Command(i_Command), m_Pipe(nullptr)
{
    reset();
}

XmlPipeInputStream::~XmlPipeInputStream()
{
    if (m_Pipe != nullptr)
        ::pclose(m_Pipe);
    m_Pipe = nullptr;
}

void XmlPipeInputStream::reset()
{
    if (m_Pipe != nullptr)
    {
        ::pclose(m_Pipe);
        m_Pipe = nullptr;
    }
    m_Position = 0;
    // The command line goes to the shell unchanged: that is the feature.
    m_Pipe = ::popen(static_cast<char const*>(m_Command), "r");
    if (m_Pipe == nullptr)
        throw xercesc::XMLPlatformUtilsException(__FILE__, START_FAILED_LINE,
                                                 xercesc::XMLExcepts::File_CouldNotReadFromFile);
    m_Size = 0;
}

XMLFilePos XmlPipeInputStream::curPos() const
{
    return m_Position;
}

XMLSize_t XmlPipeInputStream::readBytes(XMLByte* toFill, XMLSize_t maxToRead)
{
    if (m_Pipe == nullptr)
        return 0;
    std::size_t const count = std::fread(toFill, 1, maxToRead, m_Pipe);
    if (count < maxToRead && !std::feof(m_Pipe))
        throw xercesc::XMLPlatformUtilsException(__FILE__, READ_FAILED_LINE,
                                                 xercesc::XMLExcepts::File_CouldNotReadFromFile);
    m_Position += count;
    return count;
}

XMLCh const* XmlPipeInputStream::getContentType() const
{
    return nullptr;
}

std::uint64_t XmlPipeInputStream::getSize() const
{
    return m_Size;
}
