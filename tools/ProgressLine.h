#ifndef XMLNODES_PROGRESSLINE_H
#define XMLNODES_PROGRESSLINE_H

#include <atomic>
#include <chrono>
#include <mutex>

// The progress report on standard error: on a terminal one line redrawn in
// place at most four times a second, elsewhere one line a second. Shows the
// sum over all parses; every operation may be called from any thread.
class ProgressLine
{
public:
    // Parse steps between two add() calls of one parse: reading the clock on
    // every step would cost more than the step itself.
    static constexpr unsigned STEPS_PER_UPDATE = 256;

    // i_Enabled false makes every operation a no-op. i_Forced shows the line
    // from the start and always at the end; otherwise it appears only on runs
    // longer than a second. i_Terminal: standard error is a terminal.
    ProgressLine(bool i_Enabled, bool i_Forced, bool i_Terminal);
    ProgressLine(ProgressLine const&) = delete;
    ProgressLine& operator=(ProgressLine const&) = delete;

    bool isEnabled() const { return m_Enabled; }
    // Adds a parse's subtrees and elements since its last call, and redraws
    // the line when the last update is old enough and no other thread draws.
    void add(long i_Subtrees, long i_Elements);
    // Takes the line off the terminal so that a diagnostic starts in column 1;
    // the line stays off and undrawn while the returned lock is held.
    std::unique_lock<std::mutex> clear();
    // Shows the final figures and ends the line, when a line is due at all.
    void finish();

private:
    void draw(std::chrono::steady_clock::time_point i_Now);

    bool m_Enabled;
    bool m_Forced;
    bool m_Terminal;
    std::atomic<long> m_Subtrees{0};
    std::atomic<long> m_Elements{0};
    std::mutex m_Lock;       // guards standard error and the members below
    bool m_Shown = false;    // something was drawn
    bool m_OnScreen = false; // the terminal line is drawn and not yet ended
    std::chrono::steady_clock::time_point m_Start;
    std::chrono::steady_clock::time_point m_Last;
};

#endif
