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

char const* refusalOf(struct stat const& i_Status, struct statfs const& i_FileSystem)
{
    if (S_ISFIFO(i_Status.st_mode))
        return "it is a FIFO";
    if (S_ISCHR(i_Status.st_mode) || S_ISBLK(i_Status.st_mode))
        return "it is a device";
    if (S_ISSOCK(i_Status.st_mode))
        return "it is a socket";
    if (S_ISDIR(i_Status.st_mode))
        return "it is a directory";
    if (!S_ISREG(i_Status.st_mode))
        return "it is not a regular file";
    for (PseudoFileSystem const& system : PSEUDO_FILE_SYSTEMS)
    {
        if (static_cast<unsigned long>(i_FileSystem.f_type) == system.m_Magic)
            return system.m_Refusal;
    }
    return nullptr;
}

} // namespace

XmlFileInputStream* XmlFileInputStream::open(char const* i_Path)
{
    return adopt(::open(i_Path, O_RDONLY | O_CLOEXEC));
}

XmlFileInputStream* XmlFileInputStream::openRegular(char const* i_Path)
{
    // Looked at before it is opened, as opening a device can act on it.
    if (whyNotRegular(i_Path) != nullptr)
        return nullptr;
    // Without blocking and looked at again once open: the name may have been
    // given to a FIFO or a device in between.
    int const descriptor = ::open(i_Path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return nullptr;
    struct stat status;
    struct statfs fileSystem;
    if (::fstat(descriptor, &status) != 0 || ::fstatfs(descriptor, &fileSystem) != 0 ||
        refusalOf(status, fileSystem) != nullptr)
    {
        ::close(descriptor);
        return nullptr;
    }
    return adopt(descriptor);
}

char const* XmlFileInputStream::whyNotRegular(char const* i_Path)
{
    struct stat status;
    struct statfs fileSystem;
    if (::stat(i_Path, &status) != 0 || ::statfs(i_Path, &fileSystem) != 0)
        return nullptr;
    return refusalOf(status, fileSystem);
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
