#ifndef XMLNODES_XMLPIPEINPUTSTREAM_H
#define XMLNODES_XMLPIPEINPUTSTREAM_H

#include "String.h"
#include "XmlDescriptorInputStream.h"
#include "XmlNodesExport.h"

#include <memory>
#include <sys/types.h>

// How a command behind a pipe stream ended, filled in when the stream closes.
struct XMLNODES_API CommandStatus
{
    // "command '...' exited with status N" or "... was killed by signal N" for
    // a command whose output was read to its end and that failed by itself;
    // empty while it runs, when it succeeded and when the stream ended it.
    String m_Failure;
    // The stop callback asked for the end while the stream waited for output.
    bool m_Stopped = false;
};

// The standard output of a shell command (run by /bin/sh -c) as a Xerces byte
// stream. The command runs from construction (or reset) until the stream is
// destroyed, in a process group of its own with default signal dispositions.
// Its output is read as any descriptor is (curPos, readBytes, getSize: always
// 0, the length of a command's output is not known in advance), each read
// filled unless the output ends first; a read that fails before the end
// throws XMLPlatformUtilsException from source line 82, and one ended by the
// stop callback notes m_Stopped in the status.
class XMLNODES_API XmlPipeInputStream : public XmlDescriptorInputStream
{
public:
    // Copies i_Command and starts it through the shell; throws
    // XMLPlatformUtilsException (File_CouldNotReadFromFile) when it cannot start.
    // i_Status (may be null) is shared with the caller and learns how the
    // command ended. i_Callback (may be null) is the parse's stop callback,
    // asked while a read waits for output.
    explicit XmlPipeInputStream(String const& i_Command,
                                std::shared_ptr<CommandStatus> i_Status = nullptr,
                                bool (*i_Callback)() = nullptr);
    // Closes the pipe and waits for the command to end. A command left before
    // the end of its output that has not ended two seconds later is sent
    // SIGTERM, and SIGKILL two seconds after that, each to its whole process
    // group; what is left of the group then is killed. One stopped while the
    // stream waited for its output writes nothing that could end it, so it
    // is sent SIGTERM at once.
    ~XmlPipeInputStream() override;
    XmlPipeInputStream(XmlPipeInputStream const&) = delete;
    XmlPipeInputStream& operator=(XmlPipeInputStream const&) = delete;

    // Closes a running command and starts it anew; throws as the constructor does.
    void reset();

protected:
    // Notes the stop in the shared status.
    void noteStop() override;
    // Throws from this stream's source and line 82, which applications compare.
    [[noreturn]] void throwReadFailure() const override;

private:
    void closePipe() noexcept;
    void noteEnd(bool i_ReadToEnd, int i_WaitStatus);

    String m_Command;
    pid_t m_Pid; // the shell running m_Command, leader of its group; -1 when none
    std::shared_ptr<CommandStatus> m_Status;
};

#endif
