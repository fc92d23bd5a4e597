#ifndef XMLNODES_BENCH_CASES_H
#define XMLNODES_BENCH_CASES_H

#include <string>
#include <vector>

// What one run of a measured case found out.
struct CaseResult
{
    double m_Seconds = 0;                 // wall time of the parse (and writing), set-up included
    unsigned long long m_Events = 0;      // events, nodes or subtrees seen; 0 where nothing counts
    unsigned long long m_OutputBytes = 0; // bytes written to the discarding output
    long m_PeakKiB = 0;                   // peak of the program the case ran; 0: this one's
    std::string m_Error;                  // empty when the run succeeded
    // Why the case does not apply to the document (the parse in pieces
    // declined it); empty when it does. Not a failure.
    std::string m_NotApplicable;
};

// One way of reading a document, named on the command line.
struct CaseInfo
{
    char const* m_Name;
    char const* m_Description;
    bool m_Streaming;  // memory stays flat however large the document is
    int m_Threads = 0; // above 0: many copies of the document on that many threads
};

// Documents parsed by a many-documents case, each on one of its threads.
constexpr int MANY_DOCUMENTS = 32;

// All cases, in the order the table shows them; the first is the floor.
std::vector<CaseInfo> const& benchCases();

// Runs the case named i_Name once over i_Path (a file, or "|command" whose
// standard output is the document). Returns false for an unknown name.
bool runCase(std::string const& i_Name, std::string const& i_Path, CaseResult& o_Result);

#endif
