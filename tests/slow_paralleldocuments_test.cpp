#include "ParallelComparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace
{

// Whether the file's first bytes look like XML: a declaration, or markup
// after a byte-order mark and white space.
bool looksLikeXml(std::string const& i_Path)
{
    std::ifstream in(i_Path, std::ios::binary);
    char head[64] = {};
    in.read(head, sizeof head);
    std::string const start(head, static_cast<std::size_t>(in.gcount()));
    std::size_t at = start.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    at = start.find_first_not_of(" \t\r\n", at);
    return at != std::string::npos && start[at] == '<' && at + 1 < start.size() &&
           (start[at + 1] == '?' || start[at + 1] == '!' ||
            std::isalpha(static_cast<unsigned char>(start[at + 1])));
}

TEST(ParallelDocumentsTest, EveryDocumentOfThisMachineReadsAsOneParse)
{
    // Pieces far smaller than usual, so that nearly every document is cut
    // many times; depths 1 to 3 put the cuts at other levels, and at depth 2
    // the records are written where they are built.
    std::vector<std::string> files;
    for (char const* directory : {"/usr/share", "/etc"})
        parallel::collectDocuments(directory, ~std::size_t(0), &looksLikeXml, files);
    int parallelRuns = 0;
    for (std::string const& file : files)
        for (int depth = 1; depth <= 3; ++depth)
        {
            bool ranParallel = false;
            EXPECT_EQ(parallel::compareParses(file, depth, 4, 256, 1, depth != 2, &ranParallel,
                                              parallel::EntityLimits(), depth == 2),
                      "")
                << file << " at depth " << depth;
            parallelRuns += ranParallel ? 1 : 0;
        }
    std::cout << files.size() << " documents, " << parallelRuns << " parallel reads\n";
    EXPECT_GT(parallelRuns, 0);
}

} // namespace
