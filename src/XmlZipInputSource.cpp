#include "XmlZipInputSource.h"

#include "InputStream.h"
#include "XercesProxy.h"
#include "XmlZipInputStream.h"
#include "ZipFile.h"

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include <cstdlib>
#include <memory>
#include <string>

namespace
{

// More than Xerces' reader takes while it is made (48 KiB).
constexpr std::size_t READ_AHEAD_BYTES = 64 * 1024;

// Enough names to recognise the archive's kind and spot a misspelt entry.
constexpr int LISTED_ENTRIES = 8;

std::string narrow(String const& i_Text)
{
    return std::string(static_cast<char const*>(i_Text));
}

// "it has no entry 'x'; its entries are 'a', 'b' and 3 more".
std::string missingEntry(ZipFile const& i_Archive, String const& i_Name)
{
    int const count = i_Archive.m_Entries.m_NoOfElements;
    std::string text = "it has no entry '" + narrow(i_Name) + "'; its entries are ";
    for (int i = 0; i < count && i < LISTED_ENTRIES; ++i)
        text += (i > 0 ? ", '" : "'") + narrow(i_Archive.m_Entries[i]->getName()) + "'";
    if (count > LISTED_ENTRIES)
        text += " and " + std::to_string(count - LISTED_ENTRIES) + " more";
    return text;
}

} // namespace

XmlZipInputSource::XmlZipInputSource(String const& i_Path, String const& i_Entry)
    : xercesc::InputSource(xercesc::XMLPlatformUtils::fgMemoryManager), m_Path(i_Path),
      m_Entry(i_Entry)
{
    // The archive's path, made whole as Xerces makes a local file's, is the
    // document's system id: relative entities, DTDs and schemas then resolve
    // against the archive's directory, whatever directory the entry names
    // inside it, and the access rule judges what is found there.
    XMLCh* converted = nullptr;
    XercesProxy::convertToXMLCh(i_Path, converted);
    std::unique_ptr<XMLCh, void (*)(void*)> const guard(converted, &std::free);
    try
    {
        xercesc::LocalFileInputSource const file(converted,
                                                 xercesc::XMLPlatformUtils::fgMemoryManager);
        setSystemId(file.getSystemId());
    }
    catch (xercesc::XMLException const&)
    {
        // A relative path without a current directory cannot be made whole;
        // references then resolve as they would without a base.
    }
}

XmlZipInputSource::~XmlZipInputSource() = default;

xercesc::BinInputStream* XmlZipInputSource::makeStream() const
{
    m_OpenProblem = String();
    std::string problem;
    std::unique_ptr<InputStream> entry(openEntry(problem));
    if (!entry)
    {
        m_OpenProblem =
            String(("no document in ZIP archive '" + narrow(m_Path) + "': " + problem).c_str());
        return nullptr;
    }
    std::unique_ptr<XmlZipInputStream> stream(new XmlZipInputStream(entry.get()));
    entry.release();
    // Xerces makes its first read inside its reader's constructor, which
    // leaks the reader's copy of the system id when the read throws; a
    // corrupt entry is found in the bytes read here instead.
    stream->readAhead(READ_AHEAD_BYTES);
    return stream.release();
}

InputStream* XmlZipInputSource::openEntry(std::string& o_Problem) const
{
    ZipFile const archive(m_Path);
    if (archive.m_Entries.m_NoOfElements <= 0)
    {
        // An archive that libzip refuses lists no entries either; its
        // reason is the cause then.
        int const refusal = ZipFile::isValid(m_Path);
        o_Problem = refusal != 0 ? "libzip cannot open it: " + ZipFile::errorText(refusal)
                                 : "it has no entries";
        return nullptr;
    }
    bool const first = m_Entry.length() == 0;
    ZipEntry const* const entry = first ? archive.m_Entries[0] : archive.findEntry(m_Entry);
    if (entry == nullptr)
    {
        o_Problem = missingEntry(archive, m_Entry);
        return nullptr;
    }
    std::string problem;
    InputStream* const stream = archive.getEntryStream(entry, problem);
    if (stream == nullptr)
        o_Problem = std::string(first ? "its first entry '" : "its entry '") +
                    narrow(entry->getName()) + "' cannot be read: " + problem;
    return stream;
}
