#include "XmlZipInputSource.h"

#include "InputStream.h"
#include "XmlZipInputStream.h"
#include "ZipFile.h"

#include <xercesc/util/PlatformUtils.hpp>

#include <memory>

XmlZipInputSource::XmlZipInputSource(String const& i_Path)
    : xercesc::InputSource(xercesc::XMLPlatformUtils::fgMemoryManager), m_Path(i_Path)
{
}

XmlZipInputSource::~XmlZipInputSource() = default;

bool XmlZipInputSource::prepare(String& o_Problem)
{
    std::string problem;
    m_Prepared.reset(openFirstEntry(problem));
    if (m_Prepared)
        return true;
    o_Problem = String(("no document in ZIP archive '" +
                        std::string(static_cast<char const*>(m_Path)) + "': " + problem)
                           .c_str());
    return false;
}

xercesc::BinInputStream* XmlZipInputSource::makeStream() const
{
    std::unique_ptr<InputStream> entry(std::move(m_Prepared));
    if (!entry)
    {
        std::string problem;
        entry.reset(openFirstEntry(problem));
    }
    if (!entry)
        return nullptr;
    XmlZipInputStream* const stream = new XmlZipInputStream(entry.get());
    entry.release();
    return stream;
}

InputStream* XmlZipInputSource::openFirstEntry(std::string& o_Problem) const
{
    ZipFile const archive(m_Path);
    if (archive.m_Entries.m_NoOfElements <= 0)
    {
        o_Problem = "it has no entries";
        return nullptr;
    }
    ZipEntry const* const first = archive.m_Entries[0];
    std::string problem;
    InputStream* const entry = archive.getEntryStream(first, problem);
    if (entry == nullptr)
    {
        std::string const name = first != nullptr
                                     ? std::string(static_cast<char const*>(first->getName()))
                                     : std::string();
        o_Problem = "its first entry '" + name + "' cannot be read: " + problem;
    }
    return entry;
}
