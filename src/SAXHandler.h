#ifndef XMLNODES_SAXHANDLER_H
#define XMLNODES_SAXHANDLER_H

#include "Attributes.h"
#include "NodeSink.h"

#include "String.h"
#include "XmlNodesExport.h"

// Receives the events of a parse, in document order, on the parsing thread.
// Line and column come from the parser's locator; sequence numbers count from
// 0 in each parse across attributes, elements and texts, attributes first.
class XMLNODES_API SAXHandler
{
public:
    // The start of the document.
    virtual void onStartDocument() = 0;
    // The end of the document.
    virtual void onEndDocument() = 0;
    // The start of an element; i_Attributes is never null and belongs to the
    // handler from this call on.
    virtual void onStartElement(String const& i_Name, Attributes* i_Attributes,
                                unsigned long i_Line, unsigned long i_Column,
                                long i_SequenceNo) = 0;
    // The end of an element.
    virtual void onEndElement(String const& i_Name) = 0;
    // A text between two element events that is not white space only, untrimmed.
    virtual void onCharacters(String const& i_Text, unsigned long i_Line, unsigned long i_Column,
                              long i_SequenceNo) = 0;
    // The same event for a long text the handler may take instead of copying
    // it; whatever it leaves in io_Text is dropped. Calls onCharacters unless
    // overridden.
    virtual void takeCharacters(String& io_Text, unsigned long i_Line, unsigned long i_Column,
                                long i_SequenceNo)
    {
        onCharacters(io_Text, i_Line, i_Column, i_SequenceNo);
    }
    // Whether the handler uses the characters of the text that starts now,
    // after the last element event; asked once per text, before its first
    // piece. When not, the text is not collected and no length limit applies
    // to it: it still comes, with its position and number, but empty. True
    // unless overridden.
    virtual bool keepsCharacters() const { return true; }
    // A warning of the parser, with the document line it concerns.
    virtual void onWarning(String const& i_Message, int i_Line) = 0;
    // An error of the parser (validation errors among them).
    virtual void onError(String const& i_Message, int i_Line) = 0;
    // A fatal error of the parser, or a failure of the parse driver.
    virtual void onFatalError(String const& i_Message, int i_Line) = 0;
    // Every diagnostic comes here first: i_Kind, a DiagnosticKind (0 warning,
    // 1 error, 2 fatal error), with its line and column (0 where there is none) and, when a
    // setting refused the document, which one (XmlNodesSetting in
    // ParserSettings.h; XN_SETTING_NONE otherwise). Passes it on to
    // onWarning, onError or onFatalError unless overridden.
    virtual void onDiagnostic(int i_Kind, String const& i_Message, int i_Line, int i_Column,
                              int i_Setting)
    {
        static_cast<void>(i_Column);
        static_cast<void>(i_Setting);
        passDiagnosticOn(*this, i_Kind, i_Message, i_Line);
    }
};

#endif
