#include "ZipFile.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace
{

struct ArchiveDiscard
{
    void operator()(zip_t* i_Archive) const noexcept { zip_discard(i_Archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

// Opens i_Path read-only and checks the directory against the entries' local
// headers, so a truncated archive is refused. libzip would take an empty file
// for an empty archive and block on a FIFO; neither is a ZIP archive.
Archive openArchive(char const* i_Path, int& o_Error)
{
    struct stat info;
    if (::stat(i_Path, &info) != 0)
    {
        o_Error = errno == ENOENT ? ZIP_ER_NOENT : ZIP_ER_OPEN;
        return nullptr;
    }
    if (!S_ISREG(info.st_mode) || info.st_size == 0)
    {
        o_Error = ZIP_ER_NOZIP;
        return nullptr;
    }
    o_Error = ZIP_ER_OK;
    Archive archive(zip_open(i_Path, ZIP_RDONLY | ZIP_CHECKCONS, &o_Error));
    if (!archive && o_Error == ZIP_ER_OK)
        o_Error = ZIP_ER_INTERNAL;
    return archive;
}

// One entry's uncompressed content, read through its own archive handle.
class ZipEntryStream : public InputStream
{
public:
    ZipEntryStream(String const& i_Path, zip_uint64_t i_Index) : m_Path(i_Path), m_Index(i_Index) {}
    ~ZipEntryStream() override { close(); }

    // Opens the archive and the entry; false with libzip's reason when either
    // cannot be opened.
    bool open(std::string& o_Problem)
    {
        int error = ZIP_ER_OK;
        m_Archive = openArchive(m_Path, error);
        if (!m_Archive)
        {
            o_Problem = ZipFile::errorText(error, errno);
            return false;
        }
        zip_stat_t info;
        zip_stat_init(&info);
        if (zip_stat_index(m_Archive.get(), m_Index, 0, &info) == 0 &&
            (info.valid & ZIP_STAT_SIZE) != 0)
            m_Size = static_cast<std::int64_t>(info.size);
        if (openEntry())
            return true;
        o_Problem = zip_strerror(m_Archive.get());
        return false;
    }

    int read(unsigned char* o_Buffer, int i_Size) override
    {
        if (m_Failed)
            return -1;
        if (m_File == nullptr || i_Size <= 0)
            return 0;
        zip_int64_t const n = zip_fread(m_File, o_Buffer, static_cast<zip_uint64_t>(i_Size));
        if (n < 0)
        {
            // Corrupt data or a CRC mismatch: the stream stays failed until rewound.
            m_Failed = true;
            return -1;
        }
        return static_cast<int>(n);
    }

    std::int64_t size() override { return m_Size; }

    void close() override
    {
        closeEntry();
        m_Archive.reset();
        m_Failed = false;
    }

    // Compressed data cannot seek, so the entry is opened anew.
    void rewind() override
    {
        closeEntry();
        int error = ZIP_ER_OK;
        if (!m_Archive)
            m_Archive = openArchive(m_Path, error);
        m_Failed = !m_Archive || !openEntry();
    }

private:
    bool openEntry()
    {
        m_File = zip_fopen_index(m_Archive.get(), m_Index, 0);
        return m_File != nullptr;
    }

    void closeEntry() noexcept
    {
        if (m_File != nullptr)
            zip_fclose(m_File);
        m_File = nullptr;
    }

    String m_Path;
    zip_uint64_t m_Index;
    std::int64_t m_Size = 0;
    Archive m_Archive;
    zip_file_t* m_File = nullptr;
    bool m_Failed = false;
};

} // namespace

int ZipFile::isValid(String const& i_Path)
{
    int error = ZIP_ER_OK;
    Archive const archive = openArchive(i_Path, error);
    return archive ? 0 : error;
}

bool ZipFile::hasSignature(String const& i_Path)
{
    char const* const path = static_cast<char const*>(i_Path);
    // Only a regular file is opened: opening a FIFO would block, or release
    // a writer waiting for its reader.
    struct stat info;
    if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    int const descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    unsigned char head[4] = {};
    std::size_t got = 0;
    while (got < sizeof head)
    {
        ssize_t const n = ::read(descriptor, head + got, sizeof head - got);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(descriptor);
    if (got != sizeof head || head[0] != 'P' || head[1] != 'K')
        return false;
    // An entry's header, the mark of a spanned archive, the end records of
    // an empty one (ZIP64 or not).
    unsigned int const kind = head[2] * 256u + head[3];
    return kind == 0x0304 || kind == 0x0708 || kind == 0x0506 || kind == 0x0606;
}

std::string ZipFile::errorText(int i_Error, int i_SystemError)
{
    // For the code of a failed system call libzip would take errno, which
    // by now belongs to some later call.
    zip_error_t reason;
    zip_error_init(&reason);
    zip_error_set(&reason, i_Error, i_SystemError);
    std::string text = zip_error_strerror(&reason);
    zip_error_fini(&reason);
    // Without a system's error libzip would still name one ("Read error: Success").
    std::string const noSystemError = std::string(": ") + std::strerror(0);
    if (text.size() > noSystemError.size() &&
        text.compare(text.size() - noSystemError.size(), std::string::npos, noSystemError) == 0)
        text.resize(text.size() - noSystemError.size());
    // Read-only, the consistency check reports two entries of one name so.
    if (i_Error == ZIP_ER_EXISTS)
        text += " (two of its entries have the same name)";
    else if (i_Error == ZIP_ER_NOZIP)
        text += " (its central directory is missing: cut short?)";
    else if (i_Error == ZIP_ER_INCONS)
        text += " (its central directory disagrees with its entries: cut short or damaged?)";
    return text;
}

ZipFile::ZipFile(String const& i_Path) : m_Path(i_Path)
{
    int error = ZIP_ER_OK;
    Archive const archive = openArchive(m_Path, error);
    if (!archive)
        return;
    zip_int64_t const count = zip_get_num_entries(archive.get(), 0);
    try
    {
        for (zip_int64_t i = 0; i < count; ++i)
        {
            zip_uint64_t const index = static_cast<zip_uint64_t>(i);
            zip_stat_t info;
            zip_stat_init(&info);
            zip_stat_index(archive.get(), index, 0, &info);
            char const* name = (info.valid & ZIP_STAT_NAME) != 0 ? info.name : "";
            std::int64_t const size =
                (info.valid & ZIP_STAT_SIZE) != 0 ? static_cast<std::int64_t>(info.size) : 0;
            std::unique_ptr<ZipEntry> entry(new ZipEntry(String(name), index, size));
            m_Entries.append(entry.get());
            entry.release();
        }
    }
    catch (...)
    {
        deleteEntries();
        throw;
    }
}

ZipFile::~ZipFile()
{
    deleteEntries();
}

void ZipFile::deleteEntries() noexcept
{
    for (int i = 0; i < m_Entries.m_NoOfElements; ++i)
        delete m_Entries[i];
    m_Entries = PlainArray<ZipEntry*>();
}

ZipEntry const* ZipFile::findEntry(String const& i_Name) const
{
    for (int i = 0; i < m_Entries.m_NoOfElements; ++i)
    {
        if (m_Entries[i]->getName() == i_Name)
            return m_Entries[i];
    }
    return nullptr;
}

InputStream* ZipFile::getEntryStream(ZipEntry const* i_Entry) const
{
    std::string problem;
    return getEntryStream(i_Entry, problem);
}

InputStream* ZipFile::getEntryStream(ZipEntry const* i_Entry, std::string& o_Problem) const
{
    if (i_Entry == nullptr)
    {
        o_Problem = "there is no entry";
        return nullptr;
    }
    String const& name = i_Entry->getName();
    if (name.length() > 0 && name.charAt(name.length() - 1) == L'/')
    {
        o_Problem = "it is a directory";
        return nullptr;
    }
    std::unique_ptr<ZipEntryStream> stream(new ZipEntryStream(m_Path, i_Entry->getIndex()));
    if (!stream->open(o_Problem))
        return nullptr;
    return stream.release();
}
