#ifndef XMLNODES_XMLPIPEINPUTSOURCE_H
#define XMLNODES_XMLPIPEINPUTSOURCE_H

#include "XmlPipeInputStream.h"

#include "String.h"
#include "XmlNodesExport.h"

#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>

#include <memory>

// A Xerces input source whose document is the standard output of a shell command.
class XMLNODES_API XmlPipeInputSource : public xercesc::InputSource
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
    // Has the next makeStream give i_Stream (owned here until then), a
    // stream on the output of the command this source started last, in
    // place of starting the command anew: a reader that gave up hands it on.
    void hold(xercesc::BinInputStream* i_Stream);

    // How the command of the stream made last failed, once that stream is
    // closed (see CommandStatus); empty otherwise.
    String commandFailure() const;
    // Whether the stop callback ended the stream made last while it waited
    // for the command's output.
    bool stoppedWhileWaiting() const;

    // The stop callback that the streams ask while they wait for output;
    // null (the default) asks nothing.
    bool (*m_Callback)() = nullptr;

private:
    String m_Command;
    mutable std::shared_ptr<CommandStatus> m_Status;
    mutable std::unique_ptr<xercesc::BinInputStream> m_Held;
};

#endif
