#include "XmlPipeInputStream.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

// The source lines that the exceptions report; applications compare them.
constexpr unsigned int START_FAILED_LINE = 49;
constexpr unsigned int READ_FAILED_LINE = 82;

// How long a command that is left before the end of its output may take to
// finish by itself (it normally dies of SIGPIPE at once) before it is asked,
// and then forced, to end.
constexpr int GRACE_MILLISECONDS = 2000;

[[noreturn]] void throwStartFailed()
{
    throw xercesc::XMLPlatformUtilsException(__FILE__, START_FAILED_LINE,
                                             xercesc::XMLExcepts::File_CouldNotReadFromFile);
}

bool waitWithin(pid_t i_Pid, int i_Milliseconds)
{
    for (int waited = 0;; waited += 10)
    {
        pid_t const ended = ::waitpid(i_Pid, nullptr, WNOHANG);
        if (ended == i_Pid || (ended < 0 && errno != EINTR))
            return true;
        if (waited >= i_Milliseconds)
            return false;
        timespec const pause = {0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

void waitBlocking(pid_t i_Pid)
{
    while (::waitpid(i_Pid, nullptr, 0) < 0 && errno == EINTR)
    {
    }
}

} // namespace

XmlPipeInputStream::XmlPipeInputStream(String const& i_Command)
    : m_Position(0), m_Size(0), m_Command(i_Command), m_Pipe(nullptr), m_Pid(-1)
{
    reset();
}

XmlPipeInputStream::~XmlPipeInputStream()
{
    closePipe();
}

void XmlPipeInputStream::closePipe() noexcept
{
    if (m_Pipe == nullptr)
        return;
    bool const atEnd = std::feof(m_Pipe) != 0;
    std::fclose(m_Pipe);
    m_Pipe = nullptr;
    // At the end of its output the command is waited for, however long it
    // takes. Left earlier (a stopped or failed parse) it normally dies of
    // SIGPIPE at its next write; one that ignores it or no longer writes would
    // otherwise keep the caller waiting for ever.
    if (!atEnd && !waitWithin(m_Pid, GRACE_MILLISECONDS))
    {
        ::kill(m_Pid, SIGTERM);
        if (!waitWithin(m_Pid, GRACE_MILLISECONDS))
            ::kill(m_Pid, SIGKILL);
    }
    waitBlocking(m_Pid);
    m_Pid = -1;
}

void XmlPipeInputStream::reset()
{
    closePipe();
    m_Position = 0;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throwStartFailed();
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    // The command line goes to the shell unchanged: that is the feature.
    char const* const shell = "/bin/sh";
    char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                          const_cast<char*>(static_cast<char const*>(m_Command)), nullptr};
    pid_t pid = -1;
    int const spawned = ::posix_spawn(&pid, shell, &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0)
    {
        ::close(ends[0]);
        throwStartFailed();
    }
    m_Pid = pid;
    m_Pipe = ::fdopen(ends[0], "r");
    if (m_Pipe == nullptr)
    {
        ::close(ends[0]);
        ::kill(m_Pid, SIGKILL);
        waitBlocking(m_Pid);
        m_Pid = -1;
        throwStartFailed();
    }
    m_Size = 0;
}

XMLFilePos XmlPipeInputStream::curPos() const
{
    return m_Position;
}

XMLSize_t XmlPipeInputStream::readBytes(XMLByte* toFill, XMLSize_t maxToRead)
{
    if (m_Pipe == nullptr)
        return 0;
    std::size_t const count = std::fread(toFill, 1, maxToRead, m_Pipe);
    if (count < maxToRead && !std::feof(m_Pipe))
        throw xercesc::XMLPlatformUtilsException(__FILE__, READ_FAILED_LINE,
                                                 xercesc::XMLExcepts::File_CouldNotReadFromFile);
    m_Position += count;
    return count;
}

XMLCh const* XmlPipeInputStream::getContentType() const
{
    return nullptr;
}

std::uint64_t XmlPipeInputStream::getSize() const
{
    return m_Size;
}
