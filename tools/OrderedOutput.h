#ifndef XMLNODES_ORDEREDOUTPUT_H
#define XMLNODES_ORDEREDOUTPUT_H

#include "OutputFile.h"
#include "ProgressLine.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

// Puts the output and the diagnostics of documents parsed at the same time in
// the order of their paths. The document whose turn it is writes straight to
// the output and standard error; every later one holds both in temporary
// files until the documents before it are written, and when its turn comes
// while it runs, it writes what it holds and goes on straight to the output.
// Documents start in order, and at most a window of them ahead of the one
// whose turn it is, so that what is held stays bounded. The output is flushed
// at the end of each document. Every operation may be called from any thread.
class OrderedOutput
{
public:
    // A document's held output and diagnostics.
    struct Held
    {
        Held();
        OutputFile m_Out;
        OutputFile m_Diagnostics;
    };

    // io_Out and io_Progress are not owned. i_Window is the number of
    // documents that may have started but not been written.
    OrderedOutput(OutputFile& io_Out, ProgressLine& io_Progress, std::size_t i_Documents,
                  std::size_t i_Window);
    OrderedOutput(OrderedOutput const&) = delete;
    OrderedOutput& operator=(OrderedOutput const&) = delete;

    // Called when document i_Index starts, after every one before it started;
    // waits while it is too far ahead. Returns where the document holds its
    // output (owned by this object), or null when it is its turn and it
    // writes straight to the output.
    Held* start(std::size_t i_Index);
    // Whether it is the turn of document i_Index; cheap enough for every parse step.
    bool isTurnOf(std::size_t i_Index) const
    {
        return m_Current.load(std::memory_order_acquire) == i_Index;
    }
    // Called by held document i_Index's own thread once its turn has come:
    // writes and flushes what it holds, and hands the emptied holder to the
    // caller, who writes straight to the output from then on and drops it
    // afterwards. Null when the turn has not come or nothing is held.
    std::unique_ptr<Held> takeTurn(std::size_t i_Index);
    // Document i_Index has ended: writes it, when it was held, and every
    // later ended one whose turn comes then, and flushes the output. A
    // document that is not i_Complete (interrupted) is the last one written:
    // the output stays a prefix of what a complete run writes. False when
    // the output could not be written.
    bool finish(std::size_t i_Index, bool i_Complete = true);
    // The errno value of the first held output that could not be written or
    // read back; 0 while there was none.
    int heldError();

private:
    void writeHeld(Held& io_Held);

    OutputFile& m_Out;
    ProgressLine& m_Progress;
    std::size_t m_Window;
    std::mutex m_Lock; // guards the members below
    std::condition_variable m_TurnMoved;
    std::vector<std::unique_ptr<Held>> m_Held; // by document; null when not held
    std::vector<bool> m_Ended;
    std::size_t m_Turn = 0;                // the first document not yet written
    std::atomic<std::size_t> m_Current{0}; // m_Turn, for isTurnOf()
    std::size_t m_End;                     // documents from this one on are not written
    int m_HeldError = 0;
    OutputFile m_Errors; // standard error, for held diagnostics
};

#endif
