#ifndef XMLNODES_TESTS_PROCESSES_H
#define XMLNODES_TESTS_PROCESSES_H

#include "ScratchFiles.h"

#include <dirent.h>
#include <sys/types.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

// What the command tests ask of /proc: whether the processes a command
// started have ended.
namespace processes
{

// The state letter and the process group of i_Pid from /proc; state 0 when
// there is no such process.
inline std::pair<char, long> processState(std::string const& i_Pid)
{
    std::istringstream stat(scratch::readFile("/proc/" + i_Pid + "/stat"));
    std::string const text = stat.str();
    std::size_t const afterName = text.rfind(')');
    if (afterName == std::string::npos)
        return {0, 0};
    std::istringstream fields(text.substr(afterName + 1));
    char state = 0;
    long parent = 0;
    long group = 0;
    fields >> state >> parent >> group;
    return {state, group};
}

// Whether i_Pid names a process that has not ended; a zombie has ended, as
// nobody may reap an orphan here.
inline bool isRunning(pid_t i_Pid)
{
    char const state = processState(std::to_string(i_Pid)).first;
    return state != 0 && state != 'Z';
}

// The processes of group i_Group that have not ended.
inline int runningInGroup(pid_t i_Group)
{
    int running = 0;
    DIR* dir = ::opendir("/proc");
    for (dirent* entry = ::readdir(dir); entry != nullptr; entry = ::readdir(dir))
    {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        std::pair<char, long> const state = processState(entry->d_name);
        if (state.second == i_Group && state.first != 'Z' && state.first != 0)
            ++running;
    }
    ::closedir(dir);
    return running;
}

inline bool endsWithin(pid_t i_Pid, int i_Milliseconds)
{
    for (int waited = 0; isRunning(i_Pid); waited += 20)
    {
        if (waited >= i_Milliseconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace processes

#endif
