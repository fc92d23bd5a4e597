/*
 * Sums the counts of all parses and prints them on standard error with the elapsed time and the
 * average rate since construction. add() raises atomic totals without the lock and draws only if
 * it gets the lock at once, while clear() and finish() wait for it. draw() takes no lock itself,
 * so its callers must hold it.
 */
#include "ProgressLine.h"

#include <cstdio>

namespace
{

constexpr std::chrono::milliseconds TERMINAL_INTERVAL(250);
// A log file gets fewer lines than a terminal gets redraws.
constexpr std::chrono::milliseconds LOG_INTERVAL(1000);
constexpr std::chrono::milliseconds FIRST_UNASKED_UPDATE(1000);

} // namespace

ProgressLine::ProgressLine(bool i_Enabled, bool i_Forced, bool i_Terminal)
    : m_Enabled(i_Enabled), m_Forced(i_Forced), m_Terminal(i_Terminal),
      m_Start(std::chrono::steady_clock::now()), m_Last(m_Start)
{
}

void ProgressLine::add(long i_Subtrees, long i_Elements)
{
    if (!m_Enabled)
        return;
    // Added before the lock is tried, so counts from a call that draws nothing still show in the
    // next drawing.
    m_Subtrees.fetch_add(i_Subtrees, std::memory_order_relaxed);
    m_Elements.fetch_add(i_Elements, std::memory_order_relaxed);
    // A parse never waits for another one's drawing: the next update will do.
    std::unique_lock<std::mutex> lock(m_Lock, std::try_to_lock);
    if (!lock)
        return;
    auto now = std::chrono::steady_clock::now();
    // m_Last starts equal to m_Start, so even a forced line first appears after one interval, 250
    // ms on a terminal.
    if (now - m_Last < (m_Terminal ? TERMINAL_INTERVAL : LOG_INTERVAL))
        return;
    if (!m_Forced && now - m_Start < FIRST_UNASKED_UPDATE)
        return;
    draw(now);
}

std::unique_lock<std::mutex> ProgressLine::clear()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    // Set only for a terminal, so the erase sequence never reaches a log.
    if (m_OnScreen)
    {
        std::fputs("\r\033[K", stderr);
        m_OnScreen = false;
    }
    return lock;
}

void ProgressLine::finish()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_Enabled || (!m_Shown && !m_Forced))
        return;
    draw(std::chrono::steady_clock::now());
    // In a log, draw() has already ended the line.
    if (m_OnScreen)
    {
        std::fputc('\n', stderr);
        m_OnScreen = false;
    }
}

void ProgressLine::draw(std::chrono::steady_clock::time_point i_Now)
{
    long const subtrees = m_Subtrees.load(std::memory_order_relaxed);
    long const elements = m_Elements.load(std::memory_order_relaxed);
    double seconds = std::chrono::duration<double>(i_Now - m_Start).count();
    double rate = seconds > 0 ? elements / seconds : 0;
    std::fprintf(stderr, "%sxmlnodes: %ld subtrees, %ld elements, %.1f s, %.0f elements/s%s",
                 m_Terminal ? "\r" : "", subtrees, elements, seconds, rate,
                 m_Terminal ? "\033[K" : "\n");
    std::fflush(stderr);
    m_Shown = true;
    m_OnScreen = m_Terminal;
    m_Last = i_Now;
}
