/*
 * Passes a source through while recording it, so that after a rewind the same bytes come again
 * before the source is read on.
 */
#include "XmlReplayInputStream.h"

#include <algorithm>
#include <cstring>

XmlReplayInputStream::XmlReplayInputStream(xercesc::BinInputStream* i_Source) : m_Source(i_Source)
{
}

XmlReplayInputStream::~XmlReplayInputStream() = default;

XMLFilePos XmlReplayInputStream::curPos() const
{
    return m_Position;
}

XMLSize_t XmlReplayInputStream::readBytes(XMLByte* toFill, XMLSize_t maxToRead)
{
    XMLSize_t count = 0;
    if (m_Next < m_Kept.size())
    {
        // Stops at the last kept byte: with 10 kept and 8 delivered, a request for 5 gives 2.
        count = std::min<XMLSize_t>(maxToRead, m_Kept.size() - m_Next);
        std::memcpy(toFill, m_Kept.data() + m_Next, count);
        m_Next += count;
    }
    else
    {
        count = m_Source->readBytes(toFill, maxToRead);
        if (m_Keeping)
        {
            m_Kept.append(reinterpret_cast<char const*>(toFill), count);
            m_Next = m_Kept.size();
        }
    }
    m_Position += count;
    return count;
}

XMLCh const* XmlReplayInputStream::getContentType() const
{
    return m_Source->getContentType();
}

void XmlReplayInputStream::rewind()
{
    m_Next = 0;
    m_Position = 0;
}

// Kept bytes not yet delivered again are lost, so call this only once a replay has caught up.
void XmlReplayInputStream::stopKeeping()
{
    m_Keeping = false;
    std::string().swap(m_Kept);
    m_Next = 0;
}
