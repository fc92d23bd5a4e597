#include "XmlDescriptorInputStream.h"

#include "ParseEnd.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// How long a read waits for input before it asks the stop callback again.
constexpr int WAIT_MILLISECONDS = 100;

} // namespace

XmlDescriptorInputStream* XmlDescriptorInputStream::open(char const* i_Path, int i_Flags)
{
    int const descriptor = ::open(i_Path, O_RDONLY | O_CLOEXEC | i_Flags);
    if (descriptor < 0)
        return nullptr;
    XmlDescriptorInputStream* stream = nullptr;
    try
    {
        stream = new XmlDescriptorInputStream(descriptor, false);
    }
    catch (...)
    {
        ::close(descriptor);
        throw;
    }
    struct stat status;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode))
        stream->m_Size = static_cast<std::uint64_t>(status.st_size);
    return stream;
}

XmlDescriptorInputStream::XmlDescriptorInputStream(int i_Descriptor, bool i_FillReads,
                                                   bool (*i_Callback)())
    : m_Descriptor(i_Descriptor), m_Position(0), m_Size(0), m_FillReads(i_FillReads),
      m_AtEnd(false), m_Stopped(false), m_Callback(i_Callback)
{
}

XmlDescriptorInputStream::~XmlDescriptorInputStream()
{
    if (m_Descriptor >= 0)
        ::close(m_Descriptor);
}

void XmlDescriptorInputStream::adopt(int i_Descriptor) noexcept
{
    m_Descriptor = i_Descriptor;
    m_Position = 0;
    m_AtEnd = false;
    m_Stopped = false;
}

int XmlDescriptorInputStream::release() noexcept
{
    int const descriptor = m_Descriptor;
    m_Descriptor = -1;
    return descriptor;
}

XMLFilePos XmlDescriptorInputStream::curPos() const
{
    return m_Position;
}

bool XmlDescriptorInputStream::awaitInput() const
{
    for (;;)
    {
        pollfd ready = {m_Descriptor, POLLIN, 0};
        int const polled = ::poll(&ready, 1, m_Callback != nullptr ? WAIT_MILLISECONDS : -1);
        if (polled > 0)
            return true;
        if (polled < 0 && errno != EINTR)
            return true; // the read that follows reports the failure
        // Nothing came for a while, or a signal arrived that may be the
        // application's reason to stop.
        if (m_Callback != nullptr && m_Callback())
            return false;
    }
}

XMLSize_t XmlDescriptorInputStream::readBytes(XMLByte* toFill, XMLSize_t maxToRead)
{
    if (m_Descriptor < 0)
        return 0;
    std::size_t count = 0;
    while (count < maxToRead && !m_AtEnd)
    {
        if (m_Callback != nullptr && !awaitInput())
        {
            m_Stopped = true;
            noteStop();
            // Ends the Xerces parse as a stop does, without a diagnostic.
            throw ParseEnd{true};
        }
        ssize_t const got = ::read(m_Descriptor, toFill + count, maxToRead - count);
        if (got < 0)
        {
            // A signal whose handler was installed without SA_RESTART cuts a
            // waiting read short; what came so far is kept and the read goes on.
            if (errno == EINTR)
                continue;
            // A descriptor without blocking that has nothing yet is waited on;
            // with a stop callback the wait at the top asks it meanwhile.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
            {
                if (m_Callback == nullptr)
                    awaitInput();
                continue;
            }
            throwReadFailure();
        }
        if (got == 0)
            m_AtEnd = true;
        count += static_cast<std::size_t>(got);
        if (!m_FillReads && count > 0)
            break;
    }
    m_Position += count;
    return count;
}

void XmlDescriptorInputStream::throwReadFailure() const
{
    throw xercesc::XMLPlatformUtilsException(__FILE__, __LINE__,
                                             xercesc::XMLExcepts::File_CouldNotReadFromFile);
}

XMLCh const* XmlDescriptorInputStream::getContentType() const
{
    return nullptr;
}

std::uint64_t XmlDescriptorInputStream::getSize() const
{
    return m_Size;
}
