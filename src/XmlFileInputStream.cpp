#include "XmlFileInputStream.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>

#include <linux/magic.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace
{

struct PseudoFileSystem
{
    unsigned long m_Magic;
    char const* m_Refusal;
};

// The kernel's file systems whose files are made as they are read: their
// sizes say nothing, and their contents are the machine's and the reading
// process's own state.
PseudoFileSystem const PSEUDO_FILE_SYSTEMS[] = {
    {PROC_SUPER_MAGIC, "it is on the kernel's proc file system"},
    {SYSFS_MAGIC, "it is on the kernel's sysfs file system"},
    {DEBUGFS_MAGIC, "it is on the kernel's debugfs file system"},
    {TRACEFS_MAGIC, "it is on the kernel's tracefs file system"},
    {SECURITYFS_MAGIC, "it is on the kernel's securityfs file system"},
    {CGROUP_SUPER_MAGIC, "it is on the kernel's cgroup file system"},
    {CGROUP2_SUPER_MAGIC, "it is on the kernel's cgroup2 file system"},
    {EFIVARFS_MAGIC, "it is on the kernel's efivarfs file system"},
    {BPF_FS_MAGIC, "it is on the kernel's bpf file system"},
};

// Why a file of this type may not be read; null for a regular file.
char const* typeRefusal(struct stat const& i_Status)
{
    if (S_ISREG(i_Status.st_mode))
        return nullptr;
    if (S_ISFIFO(i_Status.st_mode))
        return "it is a FIFO";
    if (S_ISCHR(i_Status.st_mode) || S_ISBLK(i_Status.st_mode))
        return "it is a device";
    if (S_ISSOCK(i_Status.st_mode))
        return "it is a socket";
    if (S_ISDIR(i_Status.st_mode))
        return "it is a directory";
    return "it is not a regular file";
}

// Why the open file i_Descriptor may not be read; null when it may.
char const* openFileRefusal(int i_Descriptor)
{
    struct stat status;
    struct statfs fileSystem;
    if (::fstat(i_Descriptor, &status) != 0 || ::fstatfs(i_Descriptor, &fileSystem) != 0)
        return "its type cannot be told";
    if (char const* refusal = typeRefusal(status))
        return refusal;
    for (PseudoFileSystem const& system : PSEUDO_FILE_SYSTEMS)
    {
        if (static_cast<unsigned long>(fileSystem.f_type) == system.m_Magic)
            return system.m_Refusal;
    }
    return nullptr;
}

} // namespace

XmlFileInputStream* XmlFileInputStream::open(char const* i_Path)
{
    return adopt(::open(i_Path, O_RDONLY | O_CLOEXEC));
}

XmlFileInputStream* XmlFileInputStream::openRegular(char const* i_Path, char const*& o_Refusal)
{
    o_Refusal = nullptr;
    // Looked at before it is opened, as opening a device can act on it.
    struct stat status;
    if (::stat(i_Path, &status) == 0 && (o_Refusal = typeRefusal(status)) != nullptr)
        return nullptr;
    // Without blocking, and looked at again once open: the name may have
    // been given to a FIFO or a device in between.
    int const descriptor = ::open(i_Path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return nullptr;
    o_Refusal = openFileRefusal(descriptor);
    if (o_Refusal != nullptr)
    {
        ::close(descriptor);
        return nullptr;
    }
    return adopt(descriptor);
}

XmlFileInputStream* XmlFileInputStream::adopt(int i_Descriptor)
{
    if (i_Descriptor < 0)
        return nullptr;
    try
    {
        return new XmlFileInputStream(i_Descriptor);
    }
    catch (...)
    {
        ::close(i_Descriptor);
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
