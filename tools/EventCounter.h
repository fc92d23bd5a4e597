#ifndef XMLNODES_EVENTCOUNTER_H
#define XMLNODES_EVENTCOUNTER_H

#include "SAXHandler.h"

class SubtreeWriter;

// Counts the subtrees at the skip depth, their elements and their text nodes
// straight from the parse events, building no trees, so memory stays flat at
// any depth, and holding no text. Counts exactly what the tree builder would
// hand over, by the same SubtreeDepth (a text too long for it to hold is
// counted all the same); the diagnostics go to the writer.
class EventCounter : public SAXHandler
{
public:
    // io_Writer receives each finished subtree's counts and every diagnostic.
    EventCounter(SubtreeWriter& io_Writer, int i_SkipDepth);
    EventCounter(EventCounter const&) = delete;
    EventCounter& operator=(EventCounter const&) = delete;

    void onStartDocument() override;
    // Reports a document that ended inside an element, as the tree builder does.
    void onEndDocument() override;
    // Counts the element when it is a subtree's root or inside one; deletes i_Attributes.
    void onStartElement(String const& i_Name, Attributes* i_Attributes, unsigned long i_Line,
                        unsigned long i_Column, long i_SequenceNo) override;
    // Hands the counts over when a subtree's root closes.
    void onEndElement(String const& i_Name) override;
    // Counts a text whose enclosing element is inside a subtree.
    void onCharacters(String const& i_Text, unsigned long i_Line, unsigned long i_Column,
                      long i_SequenceNo) override;
    // False: a text is counted, its characters are not needed.
    bool keepsCharacters() const override;
    // Diagnostics go to the writer as they are.
    void onDiagnostic(int i_Kind, String const& i_Message, int i_Line, int i_Column,
                      int i_Setting) override;
    void onWarning(String const& i_Message, int i_Line) override;
    void onError(String const& i_Message, int i_Line) override;
    void onFatalError(String const& i_Message, int i_Line) override;

private:
    SubtreeWriter& m_Writer;
    int m_SkipDepth;
    int m_Depth = 0;
    long m_Elements = 0;  // of the subtree not yet closed
    long m_TextNodes = 0; // of the subtree not yet closed
};

#endif
