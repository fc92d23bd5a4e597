#include "XmlPipeInputStream.h"

#include "ParseEnd.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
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
constexpr long GRACE_MILLISECONDS = 2000;

// How long a read waits for output before it asks the stop callback again.
constexpr int WAIT_MILLISECONDS = 100;

[[noreturn]] void throwStartFailed()
{
    throw xercesc::XMLPlatformUtilsException(__FILE__, START_FAILED_LINE,
                                             xercesc::XMLExcepts::File_CouldNotReadFromFile);
}

void checkSetUp(int i_Result)
{
    if (i_Result != 0)
        throwStartFailed();
}

long long nowMilliseconds()
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whether the child i_Pid has ended, without reaping it: while it is not
// reaped its id, and so the id of its process group, cannot be reused.
bool hasEnded(pid_t i_Pid, int i_Options)
{
    for (;;)
    {
        siginfo_t info;
        info.si_pid = 0;
        if (::waitid(P_PID, static_cast<id_t>(i_Pid), &info, WEXITED | WNOWAIT | i_Options) == 0)
            return info.si_pid == i_Pid;
        if (errno != EINTR)
            return true; // not our child any more: nothing to wait for
    }
}

bool endsWithin(pid_t i_Pid, long i_Milliseconds)
{
    // A clock, not a count of pauses: signals cut the pauses short.
    long long const deadline = nowMilliseconds() + i_Milliseconds;
    while (!hasEnded(i_Pid, WNOHANG))
    {
        if (nowMilliseconds() >= deadline)
            return false;
        timespec const pause = {0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return true;
}

int reap(pid_t i_Pid)
{
    int status = 0;
    while (::waitpid(i_Pid, &status, 0) < 0)
        if (errno != EINTR)
            return 0;
    return status;
}

// The two ends of the pipe until the command owns its end.
class PipeEnds
{
public:
    PipeEnds()
    {
        if (::pipe2(m_Ends, O_CLOEXEC) != 0)
            throwStartFailed();
    }
    ~PipeEnds()
    {
        closeEnd(0);
        closeEnd(1);
    }
    PipeEnds(PipeEnds const&) = delete;
    PipeEnds& operator=(PipeEnds const&) = delete;

    int end(int i_Which) const { return m_Ends[i_Which]; }
    void closeEnd(int i_Which) noexcept
    {
        if (m_Ends[i_Which] >= 0)
            ::close(m_Ends[i_Which]);
        m_Ends[i_Which] = -1;
    }
    int release(int i_Which) noexcept
    {
        int const end = m_Ends[i_Which];
        m_Ends[i_Which] = -1;
        return end;
    }

private:
    int m_Ends[2];
};

// How the shell is spawned: the pipe as its standard output, a process group
// of its own (so that all it starts can be signalled together), every signal
// at its default disposition and none blocked, whatever the application set.
class SpawnSetUp
{
public:
    explicit SpawnSetUp(int i_Output)
    {
        checkSetUp(::posix_spawn_file_actions_init(&m_Actions));
        if (::posix_spawnattr_init(&m_Attributes) != 0)
        {
            ::posix_spawn_file_actions_destroy(&m_Actions);
            throwStartFailed();
        }
        try
        {
            checkSetUp(::posix_spawn_file_actions_adddup2(&m_Actions, i_Output, STDOUT_FILENO));
            sigset_t all;
            sigset_t none;
            checkSetUp(::sigfillset(&all));
            checkSetUp(::sigemptyset(&none));
            checkSetUp(::posix_spawnattr_setpgroup(&m_Attributes, 0));
            checkSetUp(::posix_spawnattr_setsigdefault(&m_Attributes, &all));
            checkSetUp(::posix_spawnattr_setsigmask(&m_Attributes, &none));
            checkSetUp(::posix_spawnattr_setflags(&m_Attributes, POSIX_SPAWN_SETPGROUP |
                                                                     POSIX_SPAWN_SETSIGDEF |
                                                                     POSIX_SPAWN_SETSIGMASK));
        }
        catch (...)
        {
            destroy();
            throw;
        }
    }
    ~SpawnSetUp() { destroy(); }
    SpawnSetUp(SpawnSetUp const&) = delete;
    SpawnSetUp& operator=(SpawnSetUp const&) = delete;

    posix_spawn_file_actions_t const* actions() const { return &m_Actions; }
    posix_spawnattr_t const* attributes() const { return &m_Attributes; }

private:
    void destroy() noexcept
    {
        ::posix_spawnattr_destroy(&m_Attributes);
        ::posix_spawn_file_actions_destroy(&m_Actions);
    }

    posix_spawn_file_actions_t m_Actions;
    posix_spawnattr_t m_Attributes;
};

} // namespace

XmlPipeInputStream::XmlPipeInputStream(String const& i_Command,
                                       std::shared_ptr<CommandStatus> i_Status,
                                       bool (*i_Callback)())
    : m_Position(0), m_Size(0), m_Command(i_Command), m_Pipe(-1), m_AtEnd(false), m_Stopped(false),
      m_Pid(-1), m_Status(std::move(i_Status)), m_Callback(i_Callback)
{
    reset();
}

XmlPipeInputStream::~XmlPipeInputStream()
{
    closePipe();
}

void XmlPipeInputStream::closePipe() noexcept
{
    if (m_Pipe < 0)
        return;
    bool const atEnd = m_AtEnd;
    ::close(m_Pipe);
    m_Pipe = -1;
    // At the end of its output the command is waited for, however long it
    // takes. Left earlier (a stopped or failed parse) it normally dies of
    // SIGPIPE at its next write; one that ignores it or no longer writes would
    // otherwise keep the caller waiting for ever.
    if (!atEnd)
    {
        if (m_Stopped || !endsWithin(m_Pid, GRACE_MILLISECONDS))
        {
            ::kill(-m_Pid, SIGTERM);
            if (!endsWithin(m_Pid, GRACE_MILLISECONDS))
                ::kill(-m_Pid, SIGKILL);
        }
        hasEnded(m_Pid, 0);
        // The shell is gone but not yet reaped, so its group is still ours:
        // whatever the abandoned command left running in it ends now.
        ::kill(-m_Pid, SIGKILL);
    }
    int const status = reap(m_Pid);
    m_Pid = -1;
    try
    {
        noteEnd(atEnd, status);
    }
    catch (...)
    {
        // Out of memory for the message: the failure goes unreported.
    }
}

void XmlPipeInputStream::noteEnd(bool i_ReadToEnd, int i_WaitStatus)
{
    if (!m_Status || !i_ReadToEnd)
        return;
    std::string how;
    if (WIFEXITED(i_WaitStatus) && WEXITSTATUS(i_WaitStatus) != 0)
        how = "' exited with status " + std::to_string(WEXITSTATUS(i_WaitStatus));
    else if (WIFSIGNALED(i_WaitStatus))
        how = "' was killed by signal " + std::to_string(WTERMSIG(i_WaitStatus));
    else
        return;
    String failure(L"command '");
    failure.append(m_Command.getChars(), m_Command.length());
    String const tail(how.c_str());
    failure.append(tail.getChars(), tail.length());
    m_Status->m_Failure = failure;
}

void XmlPipeInputStream::reset()
{
    closePipe();
    m_Position = 0;
    m_AtEnd = false;
    m_Stopped = false;
    if (m_Status)
    {
        m_Status->m_Failure.clear();
        m_Status->m_Stopped = false;
    }
    PipeEnds ends;
    SpawnSetUp const setUp(ends.end(1));
    // The command line goes to the shell unchanged: that is the feature.
    char const* const shell = "/bin/sh";
    char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                          const_cast<char*>(static_cast<char const*>(m_Command)), nullptr};
    pid_t pid = -1;
    checkSetUp(::posix_spawn(&pid, shell, setUp.actions(), setUp.attributes(), argv, environ));
    ends.closeEnd(1);
    m_Pid = pid;
    m_Pipe = ends.release(0);
    m_Size = 0;
}

XMLFilePos XmlPipeInputStream::curPos() const
{
    return m_Position;
}

bool XmlPipeInputStream::awaitOutput()
{
    for (;;)
    {
        pollfd ready = {m_Pipe, POLLIN, 0};
        int const polled = ::poll(&ready, 1, WAIT_MILLISECONDS);
        if (polled > 0)
            return true;
        if (polled < 0 && errno != EINTR)
            return true; // the read that follows reports the failure
        // Nothing came for a while, or a signal arrived that may be the
        // application's reason to stop.
        if (m_Callback())
            return false;
    }
}

XMLSize_t XmlPipeInputStream::readBytes(XMLByte* toFill, XMLSize_t maxToRead)
{
    if (m_Pipe < 0)
        return 0;
    std::size_t count = 0;
    while (count < maxToRead && !m_AtEnd)
    {
        if (m_Callback != nullptr && !awaitOutput())
        {
            m_Stopped = true;
            if (m_Status)
                m_Status->m_Stopped = true;
            // Ends the Xerces parse as a stop does, without a diagnostic.
            throw ParseEnd{true};
        }
        ssize_t const got = ::read(m_Pipe, toFill + count, maxToRead - count);
        // A signal whose handler was installed without SA_RESTART cuts a
        // waiting read short; what came so far is kept and the read goes on.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw xercesc::XMLPlatformUtilsException(
                __FILE__, READ_FAILED_LINE, xercesc::XMLExcepts::File_CouldNotReadFromFile);
        if (got == 0)
            m_AtEnd = true;
        count += static_cast<std::size_t>(got);
    }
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
