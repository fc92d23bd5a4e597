#ifndef XMLNODES_BASE_ZIPFILE_H
#define XMLNODES_BASE_ZIPFILE_H

#include "InputStream.h"
#include "PlainArray.h"
#include "String.h"

#include <cstdint>

struct zip;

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
class ZipFile
{
public:
    // 0 when i_Path names a readable ZIP archive, otherwise non-zero.
    static int isValid(String const& i_Path);

    // Opens the archive; an archive that cannot be opened lists no entries.
    explicit ZipFile(String const& i_Path);
    ~ZipFile();
    ZipFile(ZipFile const&) = delete;
    ZipFile& operator=(ZipFile const&) = delete;

    // A new stream over the entry's uncompressed content, or null. The caller
    // owns it; it stays usable after this ZipFile is destroyed.
    InputStream* getEntryStream(ZipEntry const* i_Entry) const;

    // The entries, owned by this ZipFile.
    PlainArray<ZipEntry*> m_Entries;

private:
    String m_Path;
};

#endif
