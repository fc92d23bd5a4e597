#include "XmlFileInputSource.h"

#include "XercesProxy.h"

#include <xercesc/util/PlatformUtils.hpp>

#include <linux/magic.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>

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

// A stream on the file a document names, at i_Path; null when it cannot be
// opened, and when it may not be read, with the reason in o_Refusal.
XmlDescriptorInputStream* openRegular(char const* i_Path, char const*& o_Refusal)
{
    o_Refusal = nullptr;
    // Looked at before it is opened, as opening a device can act on it.
    struct stat status;
    if (::stat(i_Path, &status) == 0 && (o_Refusal = typeRefusal(status)) != nullptr)
        return nullptr;
    // Without blocking, and looked at again once open: the name may have
    // been given to a FIFO or a device in between.
    std::unique_ptr<XmlDescriptorInputStream> stream(
        XmlDescriptorInputStream::open(i_Path, O_NONBLOCK | O_NOCTTY));
    if (!stream)
        return nullptr;
    o_Refusal = openFileRefusal(stream->descriptor());
    return o_Refusal != nullptr ? nullptr : stream.release();
}

} // namespace

XmlFileInputSource::XmlFileInputSource(String const& i_Path, XMLCh const* i_XercesPath,
                                       bool i_Named)
    : LocalFileInputSource(i_XercesPath, xercesc::XMLPlatformUtils::fgMemoryManager),
      m_Path(i_Path), m_Named(i_Named)
{
}

XmlFileInputSource::XmlFileInputSource(XMLCh const* i_Base, String const& i_Path,
                                       XMLCh const* i_XercesPath)
    : LocalFileInputSource(i_Base, i_XercesPath, xercesc::XMLPlatformUtils::fgMemoryManager),
      m_Path(i_Path), m_Named(false)
{
}

XmlFileInputSource::XmlFileInputSource(XMLCh const* i_Path)
    : LocalFileInputSource(i_Path, xercesc::XMLPlatformUtils::fgMemoryManager), m_Named(true)
{
    XercesProxy::convertToString(getSystemId(), m_Path);
}

XmlFileInputSource::XmlFileInputSource(XMLCh const* i_Base, XMLCh const* i_Path)
    : LocalFileInputSource(i_Base, i_Path, xercesc::XMLPlatformUtils::fgMemoryManager),
      m_Named(true)
{
    // Xerces has made the path whole in the system id.
    XercesProxy::convertToString(getSystemId(), m_Path);
}

char const* XmlFileInputSource::openNamed()
{
    char const* refusal = nullptr;
    m_Opened.reset(openRegular(m_Path, refusal));
    return refusal;
}

xercesc::BinInputStream* XmlFileInputSource::makeStream() const
{
    if (m_Opened)
        return m_Opened.release();
    if (m_Named)
    {
        char const* refusal = nullptr;
        return openRegular(m_Path, refusal);
    }
    m_OpenProblem = String();
    int problem = EISDIR;
    struct stat status;
    if (::stat(static_cast<char const*>(m_Path), &status) != 0 || !S_ISDIR(status.st_mode))
    {
        if (XmlDescriptorInputStream* const stream = XmlDescriptorInputStream::open(m_Path))
            return stream;
        problem = errno;
    }
    // Xerces would only say that it cannot open the document; the system's
    // reason is what the user needs.
    m_OpenProblem = String((std::string("cannot open: ") + std::strerror(problem)).c_str());
    return nullptr;
}
