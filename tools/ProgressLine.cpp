#include "ProgressLine.h"

#include <cstdio>

namespace
{

constexpr std::chrono::milliseconds TERMINAL_INTERVAL(250);
// A log file gets fewer lines than a terminal gets redraws.
constexpr std::chrono::milliseconds LOG_INTERVAL(1000);
constexpr std::chrono::milliseconds FIRST_UNASKED_UPDATE(1000);
// Reading the clock on every parse step would cost more than the step itself.
constexpr unsigned CALLS_PER_CLOCK_READ = 256;

} // namespace

ProgressLine::ProgressLine(bool i_Enabled, bool i_Forced, bool i_Terminal)
    : m_Enabled(i_Enabled), m_Forced(i_Forced), m_Terminal(i_Terminal),
      m_Start(std::chrono::steady_clock::now()), m_Last(m_Start)
{
}

void ProgressLine::tick(long i_Subtrees, long i_Elements)
{
    if (!m_Enabled || ++m_Calls % CALLS_PER_CLOCK_READ != 0)
        return;
    auto now = std::chrono::steady_clock::now();
    if (now - m_Last < (m_Terminal ? TERMINAL_INTERVAL : LOG_INTERVAL))
        return;
    if (!m_Forced && now - m_Start < FIRST_UNASKED_UPDATE)
        return;
    draw(i_Subtrees, i_Elements, now);
}

void ProgressLine::clear()
{
    if (m_OnScreen)
    {
        std::fputs("\r\033[K", stderr);
        m_OnScreen = false;
    }
}

void ProgressLine::finish(long i_Subtrees, long i_Elements)
{
    if (!m_Enabled || (!m_Shown && !m_Forced))
        return;
    draw(i_Subtrees, i_Elements, std::chrono::steady_clock::now());
    if (m_OnScreen)
    {
        std::fputc('\n', stderr);
        m_OnScreen = false;
    }
}

void ProgressLine::draw(long i_Subtrees, long i_Elements,
                        std::chrono::steady_clock::time_point i_Now)
{
    double seconds = std::chrono::duration<double>(i_Now - m_Start).count();
    double rate = seconds > 0 ? i_Elements / seconds : 0;
    std::fprintf(stderr, "%sxmlnodes: %ld subtrees, %ld elements, %.1f s, %.0f elements/s%s",
                 m_Terminal ? "\r" : "", i_Subtrees, i_Elements, seconds, rate,
                 m_Terminal ? "\033[K" : "\n");
    std::fflush(stderr);
    m_Shown = true;
    m_OnScreen = m_Terminal;
    m_Last = i_Now;
}
