#include "XmlZipInputSource.h"

#include "XmlZipInputStream.h"
#include "ZipFile.h"

#include <xercesc/util/PlatformUtils.hpp>

#include <memory>

XmlZipInputSource::XmlZipInputSource(String const& i_Path)
    : xercesc::InputSource(xercesc::XMLPlatformUtils::fgMemoryManager), m_Path(i_Path)
{
}

XmlZipInputSource::~XmlZipInputSource() = default;

xercesc::BinInputStream* XmlZipInputSource::makeStream() const
{
    ZipFile const archive(m_Path);
    if (archive.m_Entries.m_NoOfElements <= 0)
        return nullptr;
    ZipEntry const* const first = archive.m_Entries[0];
    if (first == nullptr)
        return nullptr;
    std::unique_ptr<InputStream> entry(archive.getEntryStream(first));
    if (!entry)
        return nullptr;
    XmlZipInputStream* const stream = new XmlZipInputStream(entry.get());
    entry.release();
    return stream;
}
