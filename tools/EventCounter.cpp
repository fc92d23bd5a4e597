/*
 * Counts elements and text nodes by their depth and hands both totals to the SubtreeWriter
 * whenever a subtree's root closes. Diagnostics, warnings and errors are passed on to the same
 * writer unchanged.
 */
#include "EventCounter.h"

#include "SubtreeWriter.h"

#include "DefaultSAXHandler.h"
#include "SubtreeDepth.h"

#include <memory>

EventCounter::EventCounter(SubtreeWriter& io_Writer, int i_SkipDepth)
    : m_Writer(io_Writer), m_SkipDepth(i_SkipDepth)
{
}

void EventCounter::onStartDocument() {}

void EventCounter::onEndDocument()
{
    // Start and end events that did not pair up leave a depth other than zero.
    if (m_Depth != 0)
        m_Writer.onFatalError(String(DefaultSAXHandler::INCONSISTENT_DEPTH), 0);
}

void EventCounter::onStartElement(String const&, Attributes* i_Attributes, unsigned long,
                                  unsigned long, long)
{
    // Takes ownership, so the attributes are freed on return although the count ignores them.
    std::unique_ptr<Attributes> attributes(i_Attributes);
    if (SubtreeDepth::placeOf(m_Depth, m_SkipDepth) != SubtreeDepth::ABOVE)
        ++m_Elements;
    ++m_Depth;
}

void EventCounter::onEndElement(String const&)
{
    // Lowered before the test, so an element's end sees the same depth as its start, which tests
    // before raising it.
    --m_Depth;
    if (SubtreeDepth::placeOf(m_Depth, m_SkipDepth) == SubtreeDepth::ROOT)
    {
        m_Writer.onCountedSubtree(m_Elements, m_TextNodes);
        m_Elements = 0;
        m_TextNodes = 0;
    }
}

void EventCounter::onCharacters(String const&, unsigned long, unsigned long, long)
{
    if (SubtreeDepth::holdsText(m_Depth, m_SkipDepth))
        ++m_TextNodes;
}

bool EventCounter::keepsCharacters() const
{
    return false;
}

void EventCounter::onDiagnostic(int i_Kind, String const& i_Message, int i_Line, int i_Column,
                                int i_Setting)
{
    m_Writer.onDiagnostic(i_Kind, i_Message, i_Line, i_Column, i_Setting);
}

void EventCounter::onWarning(String const& i_Message, int i_Line)
{
    m_Writer.onWarning(i_Message, i_Line);
}

void EventCounter::onError(String const& i_Message, int i_Line)
{
    m_Writer.onError(i_Message, i_Line);
}

void EventCounter::onFatalError(String const& i_Message, int i_Line)
{
    m_Writer.onFatalError(i_Message, i_Line);
}
