#ifndef XMLNODES_BASE_ZIPFILE_H
#define XMLNODES_BASE_ZIPFILE_H

#include "InputStream.h"
#include "PlainArray.h"
#include "String.h"

#include <cstdint>
#include <string>

// One entry of a ZIP archive, listed by ZipFile and handled only by pointer.
class ZipEntry
{
public:
    ZipEntry(String const& i_Name, std::uint64_t i_Index, std::int64_t i_Size)
        : m_Name(i_Name), m_Index(i_Index), m_Size(i_Size)
    {
    }

    String const& getName() const { return m_Name; }
    std::uint64_t getIndex() const { return m_Index; }
    // The uncompressed size in bytes.
    std::int64_t getSize() const { return m_Size; }

private:
    String m_Name;
    std::uint64_t m_Index;
    std::int64_t m_Size;
};

// A ZIP archive opened for reading; lists its entries in central-directory order.
// The listing is read when the object is made; each entry stream opens the
// archive anew, so streams outlive the ZipFile and do not share its state.
class ZipFile
{
public:
    // 0 when i_Path names a readable ZIP archive (a regular, non-empty file
    // whose directory agrees with its entries), otherwise a positive libzip
    // error code: a missing file, a directory, another kind of file and a
    // truncated archive are not archives.
    static int isValid(String const& i_Path);
    // Whether i_Path is a regular file that starts as a ZIP archive does (an
    // entry's header, a spanning mark or the end record of an empty one),
    // readable or not: a document that is meant to be an archive.
    static bool hasSignature(String const& i_Path);
    // libzip's text for a code of isValid and the errno value of a failed
    // system call (0: none known), with what it means for an archive read
    // here where libzip's own words mislead ("File already exists").
    static std::string errorText(int i_Error, int i_SystemError = 0);

    // Opens the archive and lists its entries; one that is not valid lists none.
    explicit ZipFile(String const& i_Path);
    ~ZipFile();
    ZipFile(ZipFile const&) = delete;
    ZipFile& operator=(ZipFile const&) = delete;

    // A new stream over the entry's uncompressed content, owned by the caller and
    // usable after this ZipFile is destroyed; its reads are negative when the
    // content is corrupt. Null for a null entry, a directory entry (it has no
    // content) and an entry that cannot be opened (encrypted, unsupported method).
    InputStream* getEntryStream(ZipEntry const* i_Entry) const;
    // The same; when there is no stream, o_Problem says why in a few words
    // ("it is a directory", libzip's text for an entry it cannot open).
    InputStream* getEntryStream(ZipEntry const* i_Entry, std::string& o_Problem) const;

    // The entry named exactly i_Name, owned by this ZipFile; null when there is none.
    ZipEntry const* findEntry(String const& i_Name) const;

    // The entries, owned by this ZipFile.
    PlainArray<ZipEntry*> m_Entries;

private:
    void deleteEntries() noexcept;

    String m_Path;
};

#endif
