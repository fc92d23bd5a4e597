#include "OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

OutputFile::OutputFile(int i_Descriptor) : m_Descriptor(i_Descriptor)
{
    setp(m_Buffer, m_Buffer + sizeof(m_Buffer));
}

OutputFile::~OutputFile()
{
    if (!m_Held)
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

void OutputFile::holdInTemporaryFile()
{
    flushBuffer();
    if (m_Owned)
        ::close(m_Descriptor);
    // The file is made only when the buffer overflows: most held output fits.
    m_Descriptor = -1;
    m_Owned = false;
    m_Held = true;
}

bool OutputFile::createTemporaryFile()
{
    char const* directory = std::getenv("TMPDIR");
    std::string name = directory != nullptr && *directory != '\0' ? directory : "/tmp";
    name += "/xmlnodes-XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    int const descriptor = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (descriptor < 0)
    {
        m_WriteError = errno;
        return false;
    }
    ::unlink(buffer.data());
    m_Descriptor = descriptor;
    m_Owned = true;
    return true;
}

bool OutputFile::copyTo(std::streambuf& o_Target)
{
    if (!m_Held || m_WriteError != 0)
        return m_WriteError == 0;
    if (m_Descriptor < 0)
    {
        // Never spilled: the buffer holds all of it.
        std::streamsize const size = pptr() - pbase();
        bool const copied = o_Target.sputn(pbase(), size) == size;
        setp(m_Buffer, m_Buffer + sizeof(m_Buffer));
        return copied;
    }
    if (!flushBuffer())
        return false;
    if (::lseek(m_Descriptor, 0, SEEK_SET) < 0)
    {
        m_WriteError = errno;
        return false;
    }
    // The buffer is empty after the flush and serves for reading back.
    for (;;)
    {
        ssize_t const got = ::read(m_Descriptor, m_Buffer, sizeof(m_Buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            m_WriteError = errno;
            return false;
        }
        if (got == 0)
            break;
        if (o_Target.sputn(m_Buffer, got) != got)
            return false;
    }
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
    // Held output stays in the buffer while it fits; copyTo() takes it from there.
    if (m_Held)
        return m_WriteError == 0 ? 0 : -1;
    return flushBuffer() ? 0 : -1;
}

bool OutputFile::flushBuffer()
{
    char const* next = pbase();
    char const* const end = pptr();
    if (m_Held && m_Descriptor < 0 && next < end && m_WriteError == 0)
        createTemporaryFile();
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
