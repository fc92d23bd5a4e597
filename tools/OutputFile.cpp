#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

// Writes all of i_Data to i_Descriptor; 0, or the errno value of the failure.
int writeAll(int i_Descriptor, char const* i_Data, std::size_t i_Size)
{
    while (i_Size > 0)
    {
        ssize_t const written = ::write(i_Descriptor, i_Data, i_Size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : EIO;
        i_Data += written;
        i_Size -= static_cast<std::size_t>(written);
    }
    return 0;
}

} // namespace

OutputFile::OutputFile(int i_Descriptor) : m_Descriptor(i_Descriptor)
{
    setp(m_Buffer, m_Buffer + sizeof(m_Buffer));
}

OutputFile::~OutputFile()
{
    if (!m_Held)
        flushBuffer();
    closeOwned();
    if (!m_Temporary.empty())
        ::unlink(m_Temporary.c_str());
}

void OutputFile::closeOwned()
{
    if (m_Owned)
        ::close(m_Descriptor);
    m_Owned = false;
}

bool OutputFile::open(std::string const& i_Path, int& o_Error)
{
    flushBuffer();
    closeOwned();
    struct stat status;
    bool const exists = ::stat(i_Path.c_str(), &status) == 0;
    if (!exists && errno != ENOENT)
    {
        o_Error = errno;
        return false;
    }
    if (exists && !S_ISREG(status.st_mode))
    {
        // A device or a FIFO loses nothing by being opened, and a rename
        // would replace the node itself.
        int const descriptor =
            ::open(i_Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (descriptor < 0)
        {
            o_Error = errno;
            return false;
        }
        m_Descriptor = descriptor;
        m_Owned = true;
        return true;
    }
    struct stat link;
    bool const dangling = !exists && ::lstat(i_Path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    m_Target = i_Path;
    if (exists)
    {
        // The file a symbolic link names is replaced, not the link.
        std::unique_ptr<char, void (*)(void*)> const real(::realpath(i_Path.c_str(), nullptr),
                                                          &std::free);
        if (real)
            m_Target = real.get();
    }
    // A rename would part the file from its other names, and a dangling link
    // names no file to write beside.
    bool const renamable = !dangling && !(exists && status.st_nlink > 1);
    int const error = renamable ? createBeside(exists ? &status : nullptr) : 0;
    if (renamable && error == 0)
        return true;
    if (!exists && !dangling)
    {
        m_Target.clear();
        o_Error = error;
        return false;
    }
    // The target is there to be written at the end; the output waits elsewhere.
    int const probe =
        ::open(m_Target.c_str(), O_WRONLY | O_CLOEXEC | (dangling ? O_CREAT : 0), 0666);
    if (probe < 0 || !createTemporaryFile())
    {
        o_Error = probe < 0 ? errno : m_WriteError;
        if (probe >= 0)
            ::close(probe);
        m_WriteError = 0;
        m_Target.clear();
        return false;
    }
    ::close(probe);
    return true;
}

int OutputFile::createBeside(struct stat const* i_Existing)
{
    std::size_t const slash = m_Target.rfind('/');
    std::size_t const base = slash == std::string::npos ? 0 : slash + 1;
    std::string name = m_Target.substr(0, base) + "." + m_Target.substr(base) + ".XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    int const descriptor = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    m_Temporary = buffer.data();
    m_Descriptor = descriptor;
    m_Owned = true;
    // The permissions the file has (no set-id bits on a new file), or would
    // have been created with; the umask is read before any thread starts.
    mode_t mode = 0;
    if (i_Existing != nullptr)
    {
        mode = i_Existing->st_mode & 0777;
        // Only root may give a file away; for others it stays theirs.
        if (i_Existing->st_uid != ::geteuid() || i_Existing->st_gid != ::getegid())
            (void)::fchown(descriptor, i_Existing->st_uid, i_Existing->st_gid);
    }
    else
    {
        mode_t const mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(descriptor, mode);
    return 0;
}

bool OutputFile::commit(int& o_Error)
{
    if (m_Target.empty())
        return true;
    if (!flushBuffer())
    {
        o_Error = m_WriteError;
        return false;
    }
    if (!m_Temporary.empty())
    {
        int const closed = ::close(m_Descriptor);
        m_Owned = false;
        if (closed != 0)
        {
            o_Error = errno;
            return false;
        }
        if (::rename(m_Temporary.c_str(), m_Target.c_str()) == 0)
        {
            m_Temporary.clear();
            m_Target.clear();
            return true;
        }
        // A sticky directory lets only a file's owner replace it; the
        // output is written into the file then.
        m_Descriptor = ::open(m_Temporary.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_Descriptor < 0)
        {
            o_Error = errno;
            return false;
        }
        m_Owned = true;
    }
    int const target = ::open(m_Target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (target < 0)
    {
        o_Error = errno;
        return false;
    }
    bool copied = copyInto(target, o_Error);
    if (::close(target) != 0 && copied)
    {
        o_Error = errno;
        copied = false;
    }
    m_Target.clear();
    return copied;
}

bool OutputFile::copyInto(int i_Target, int& o_Error)
{
    OutputFile target(i_Target);
    o_Error = 0;
    if (!readBack(target, o_Error))
    {
        if (o_Error == 0)
            o_Error = target.writeError() != 0 ? target.writeError() : EIO;
        return false;
    }
    if (target.pubsync() != 0)
    {
        o_Error = target.writeError();
        return false;
    }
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

std::string OutputFile::temporaryDirectory()
{
    char const* directory = std::getenv("TMPDIR");
    return directory != nullptr && *directory != '\0' ? directory : "/tmp";
}

bool OutputFile::createTemporaryFile()
{
    std::string name = temporaryDirectory() + "/xmlnodes-XXXXXX";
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
    return readBack(o_Target, m_WriteError);
}

bool OutputFile::readBack(std::streambuf& o_Target, int& o_Error)
{
    if (::lseek(m_Descriptor, 0, SEEK_SET) < 0)
    {
        o_Error = errno;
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
            o_Error = errno;
            return false;
        }
        if (got == 0)
            return true;
        if (o_Target.sputn(m_Buffer, got) != got)
            return false;
    }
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
    if (m_WriteError == 0 && next < end)
        m_WriteError = writeAll(m_Descriptor, next, static_cast<std::size_t>(end - next));
    setp(m_Buffer, m_Buffer + sizeof(m_Buffer));
    return m_WriteError == 0;
}
