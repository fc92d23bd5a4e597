#ifndef XMLNODES_XMLPIPEINPUTSOURCE_H
#define XMLNODES_XMLPIPEINPUTSOURCE_H

#include "String.h"

#include <xercesc/sax/InputSource.hpp>

// A Xerces input source whose document is the standard output of a shell command.
class XmlPipeInputSource : public xercesc::InputSource
{
public:
    // Copies the command; nothing runs until makeStream.
    explicit XmlPipeInputSource(String const& i_Command);
    ~XmlPipeInputSource() override;
    XmlPipeInputSource(XmlPipeInputSource const&) = delete;
    XmlPipeInputSource& operator=(XmlPipeInputSource const&) = delete;

    // Starts the command anew and returns a new XmlPipeInputStream on its output,
    // owned by the caller; throws XMLPlatformUtilsException when it cannot start.
    xercesc::BinInputStream* makeStream() const override;

private:
    String m_Command;
};

#endif
