#ifndef XMLNODES_RECORDINGSAXHANDLER_H
#define XMLNODES_RECORDINGSAXHANDLER_H

#include "Attributes.h"
#include "SAXHandler.h"

#include "String.h"

#include <memory>
#include <string>
#include <vector>

// A SAXHandler for tests that writes every event down as one line of text, in
// order, so that a test compares a whole parse with a table of lines:
//   "doc{"  "doc}"
//   "<a x=1#0 y=2#1> 3:7 #2"   start tag, attributes with their numbers,
//                              line:column and sequence number
//   "</a>"
//   "text ' x ' 3:9 #3"
//   "warning 4: message"  "error 4: message"  "fatal 4: message"
// With m_WithPositions false the " line:column" part is left out. The texts
// are the UTF-8 form of the Strings; m_Texts keeps the texts themselves.
// keepsCharacters is false while m_UnkeptWhileOpen elements are open (1: the
// texts directly in the root; 0: never).
class RecordingSAXHandler : public SAXHandler
{
public:
    void onStartDocument() override { m_Events.push_back("doc{"); }
    void onEndDocument() override { m_Events.push_back("doc}"); }

    void onStartElement(String const& i_Name, Attributes* i_Attributes, unsigned long i_Line,
                        unsigned long i_Column, long i_SequenceNo) override
    {
        std::unique_ptr<Attributes> owned(i_Attributes);
        std::string line = "<" + narrow(i_Name);
        if (i_Attributes == nullptr)
            line += " NULL-ATTRIBUTES";
        else
        {
            String key, value, extra;
            for (int i = 0; i < i_Attributes->m_Keys.m_NoOfEntries; ++i)
            {
                i_Attributes->getEntry(i, key, value, extra);
                line += " " + narrow(key) + "=" + narrow(value) + "#" + narrow(extra);
            }
        }
        line += ">" + position(i_Line, i_Column) + " #" + std::to_string(i_SequenceNo);
        m_Events.push_back(line);
        ++m_Open;
        if (m_ThrowOnStart != nullptr)
            m_ThrowOnStart();
    }

    void onEndElement(String const& i_Name) override
    {
        m_Events.push_back("</" + narrow(i_Name) + ">");
        --m_Open;
    }

    bool keepsCharacters() const override
    {
        return m_UnkeptWhileOpen == 0 || m_Open != m_UnkeptWhileOpen;
    }

    void onCharacters(String const& i_Text, unsigned long i_Line, unsigned long i_Column,
                      long i_SequenceNo) override
    {
        m_Texts.push_back(i_Text);
        m_Events.push_back("text '" + narrow(i_Text) + "'" + position(i_Line, i_Column) + " #" +
                           std::to_string(i_SequenceNo));
    }

    void onWarning(String const& i_Message, int i_Line) override
    {
        m_Events.push_back("warning " + std::to_string(i_Line) + ": " + narrow(i_Message));
    }
    void onError(String const& i_Message, int i_Line) override
    {
        m_Events.push_back("error " + std::to_string(i_Line) + ": " + narrow(i_Message));
    }
    void onFatalError(String const& i_Message, int i_Line) override
    {
        m_Events.push_back("fatal " + std::to_string(i_Line) + ": " + narrow(i_Message));
    }

    // The events of one kind ("warning", "error", "fatal", "text", ...).
    std::vector<std::string> eventsStartingWith(std::string const& i_Prefix) const
    {
        std::vector<std::string> found;
        for (auto const& event : m_Events)
            if (event.compare(0, i_Prefix.size(), i_Prefix) == 0)
                found.push_back(event);
        return found;
    }

    std::vector<std::string> m_Events;
    std::vector<String> m_Texts;
    bool m_WithPositions = true;
    int m_UnkeptWhileOpen = 0;
    void (*m_ThrowOnStart)() = nullptr; // called after each start tag is recorded

private:
    int m_Open = 0; // elements open now

    static std::string narrow(String const& i_Text) { return static_cast<char const*>(i_Text); }
    std::string position(unsigned long i_Line, unsigned long i_Column) const
    {
        if (!m_WithPositions)
            return "";
        return " " + std::to_string(i_Line) + ":" + std::to_string(i_Column);
    }
};

#endif
