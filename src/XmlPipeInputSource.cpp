/*
 * Starts the command anew for each makeStream unless a held stream is waiting, and learns how it
 * ended through a status shared with the stream.
 */
#include "XmlPipeInputSource.h"

#include "XmlPipeInputStream.h"

#include <xercesc/util/PlatformUtils.hpp>

XmlPipeInputSource::XmlPipeInputSource(String const& i_Command)
    : xercesc::InputSource(xercesc::XMLPlatformUtils::fgMemoryManager), m_Command(i_Command)
{
}

XmlPipeInputSource::~XmlPipeInputSource() = default;

xercesc::BinInputStream* XmlPipeInputSource::makeStream() const
{
    // Its status is that of the command it reads.
    if (m_Held)
        return m_Held.release();
    // A fresh object each time, so an earlier stream that closes late cannot overwrite the newer
    // one's result.
    m_Status = std::make_shared<CommandStatus>();
    return new XmlPipeInputStream(m_Command, m_Status, m_Callback);
}

void XmlPipeInputSource::hold(xercesc::BinInputStream* i_Stream)
{
    m_Held.reset(i_Stream);
}

String XmlPipeInputSource::commandFailure() const
{
    return m_Status ? m_Status->m_Failure : String();
}

bool XmlPipeInputSource::stoppedWhileWaiting() const
{
    return m_Status && m_Status->m_Stopped;
}
