#include "OutputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

OutputFile::OutputFile() : m_Descriptor(STDOUT_FILENO)
{
    setp(m_Buffer, m_Buffer + sizeof(m_Buffer));
}

OutputFile::~OutputFile()
{
    flushBuffer();
    if (m_Owned)
        ::close(m_Descriptor);
}

bool OutputFile::open(std::string const& i_Path, int& o_Error)
{
    int const descriptor = ::open(i_Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0)
    {
        o_Error = errno;
        return false;
    }
    flushBuffer();
    if (m_Owned)
        ::close(m_Descriptor);
    m_Descriptor = descriptor;
    m_Owned = true;
    return true;
}

OutputFile::int_type OutputFile::overflow(int_type i_Char)
{
    if (!flushBuffer())
        return traits_type::eof();
    if (!traits_type::eq_int_type(i_Char, traits_type::eof()))
    {
        *pptr() = traits_type::to_char_type(i_Char);
        pbump(1);
    }
    return traits_type::not_eof(i_Char);
}

int OutputFile::sync()
{
    return flushBuffer() ? 0 : -1;
}

bool OutputFile::flushBuffer()
{
    char const* next = pbase();
    char const* const end = pptr();
    // After a failed write the rest is dropped: the output is broken anyway,
    // and a full disk or a closed pipe would fail every later write too.
    while (m_WriteError == 0 && next < end)
    {
        ssize_t const written = ::write(m_Descriptor, next, static_cast<size_t>(end - next));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            m_WriteError = written < 0 ? errno : EIO;
        else
            next += written;
    }
    setp(m_Buffer, m_Buffer + sizeof(m_Buffer));
    return m_WriteError == 0;
}
