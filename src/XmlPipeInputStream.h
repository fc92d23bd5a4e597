#ifndef XMLNODES_XMLPIPEINPUTSTREAM_H
#define XMLNODES_XMLPIPEINPUTSTREAM_H

#include "String.h"
#include "XmlNodesExport.h"

#include <xercesc/util/BinInputStream.hpp>

#include <cstdint>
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
class XMLNODES_API XmlPipeInputStream : public xercesc::BinInputStream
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

    // Bytes delivered since the command was last started.
    XMLFilePos curPos() const override;
    // Reads up to maxToRead bytes; fewer only at the end of the output (0 once it
    // is over). A read interrupted by a signal is resumed. While no output
    // comes the stop callback is asked at least every 100 ms and after each
    // signal; when it asks to stop, the read throws XMLErrs::XMLException_Fatal,
    // which ends the Xerces parse without a diagnostic, and m_Stopped is noted.
    // Throws XMLPlatformUtilsException when the pipe fails before its end.
    XMLSize_t readBytes(XMLByte* toFill, XMLSize_t maxToRead) override;
    // Null: a command's output carries no content type.
    XMLCh const* getContentType() const override;

    // Closes a running command and starts it anew; throws as the constructor does.
    void reset();
    // Always 0: the length of a command's output is not known in advance.
    std::uint64_t getSize() const;

private:
    // True once the pipe has output to read (or failed); false when the stop
    // callback asked to stop while none came.
    bool awaitOutput();
    void closePipe() noexcept;
    void noteEnd(bool i_ReadToEnd, int i_WaitStatus);

    std::uint64_t m_Position;
    std::uint64_t m_Size;
    String m_Command;
    int m_Pipe;     // the read end of the pipe; -1 when none is open
    bool m_AtEnd;   // the command's output was read to its end
    bool m_Stopped; // the stop callback ended the read
    pid_t m_Pid;    // the shell running m_Command, leader of its group; -1 when none
    std::shared_ptr<CommandStatus> m_Status;
    bool (*m_Callback)();
};

#endif
