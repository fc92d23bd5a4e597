#ifndef XMLNODES_PROGRESSLINE_H
#define XMLNODES_PROGRESSLINE_H

#include <chrono>

// The progress report on standard error: on a terminal one line redrawn in
// place at most four times a second, elsewhere one line a second.
class ProgressLine
{
public:
    // i_Enabled false makes every operation a no-op. i_Forced shows the line
    // from the start and always at the end; otherwise it appears only on runs
    // longer than a second. i_Terminal: standard error is a terminal.
    ProgressLine(bool i_Enabled, bool i_Forced, bool i_Terminal);

    bool isEnabled() const { return m_Enabled; }
    // Redraws the line when the last update is old enough; cheap otherwise.
    void tick(long i_Subtrees, long i_Elements);
    // Takes the line off the terminal so that a diagnostic starts in column 1.
    void clear();
    // Shows the final figures and ends the line, when a line is due at all.
    void finish(long i_Subtrees, long i_Elements);

private:
    void draw(long i_Subtrees, long i_Elements, std::chrono::steady_clock::time_point i_Now);

    bool m_Enabled;
    bool m_Forced;
    bool m_Terminal;
    bool m_Shown = false;    // something was drawn
    bool m_OnScreen = false; // the terminal line is drawn and not yet ended
    unsigned m_Calls = 0;
    std::chrono::steady_clock::time_point m_Start;
    std::chrono::steady_clock::time_point m_Last;
};

#endif
