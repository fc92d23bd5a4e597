#ifndef XMLNODES_TESTS_ADDRESSSPACE_H
#define XMLNODES_TESTS_ADDRESSSPACE_H

#include "Sanitized.h"

#include <sys/resource.h>

#include <cstddef>
#include <fstream>
#include <string>

// A bound on this process's address space, for tests that show memory stays
// flat: whatever would grow past it fails to allocate. The sanitizer runtime
// reserves far more address space than any such bound, so those builds run
// without one.
namespace addressspace
{

// The address space this process uses now, in bytes; 0 if unknown.
inline std::size_t usedBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 7, "VmSize:") == 0)
            return static_cast<std::size_t>(std::stoul(line.substr(7))) * 1024;
    return 0;
}

// Lets the address space grow by i_Bytes at most while it lives (unbounded
// under a sanitizer); the former limit comes back at its end.
class Bound
{
public:
    explicit Bound(std::size_t i_Bytes)
    {
        m_Active =
            !testbuild::SANITIZED && ::getrlimit(RLIMIT_AS, &m_Saved) == 0 && usedBytes() > 0;
        if (!m_Active)
            return;
        rlimit lowered = m_Saved;
        rlim_t const wanted = static_cast<rlim_t>(usedBytes() + i_Bytes);
        if (m_Saved.rlim_cur == RLIM_INFINITY || wanted < m_Saved.rlim_cur)
            lowered.rlim_cur = wanted;
        m_Active = ::setrlimit(RLIMIT_AS, &lowered) == 0;
    }
    ~Bound()
    {
        if (m_Active)
            ::setrlimit(RLIMIT_AS, &m_Saved);
    }
    Bound(Bound const&) = delete;
    Bound& operator=(Bound const&) = delete;

private:
    rlimit m_Saved{};
    bool m_Active = false;
};

} // namespace addressspace

#endif
