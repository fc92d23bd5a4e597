#include "XmlFileInputSource.h"

#include "XercesProxy.h"

#include <xercesc/util/PlatformUtils.hpp>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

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
    m_Opened.reset(XmlFileInputStream::openRegular(m_Path, refusal));
    return refusal;
}

xercesc::BinInputStream* XmlFileInputSource::makeStream() const
{
    if (m_Opened)
        return m_Opened.release();
    if (m_Named)
    {
        char const* refusal = nullptr;
        return XmlFileInputStream::openRegular(m_Path, refusal);
    }
    m_OpenProblem = String();
    int problem = EISDIR;
    struct stat status;
    if (::stat(static_cast<char const*>(m_Path), &status) != 0 || !S_ISDIR(status.st_mode))
    {
        if (XmlFileInputStream* const stream = XmlFileInputStream::open(m_Path))
            return stream;
        problem = errno;
    }
    // Xerces would only say that it cannot open the document; the system's
    // reason is what the user needs.
    m_OpenProblem = String((std::string("cannot open: ") + std::strerror(problem)).c_str());
    return nullptr;
}
