#ifndef XMLNODES_BASE_PRECONDITION_H
#define XMLNODES_BASE_PRECONDITION_H

#include <cstdio>
#include <cstdlib>

// A precondition check that stays active in every build type: a violated
// precondition prints its text and aborts, as assert does.
#define XMLNODES_REQUIRE(condition)                                                                \
    do                                                                                             \
    {                                                                                              \
        if (!(condition))                                                                          \
            ::xmlnodesPreconditionFailed(#condition, __FILE__, __LINE__);                          \
    } while (false)

[[noreturn]] inline void xmlnodesPreconditionFailed(char const* i_Text, char const* i_File,
                                                    int i_Line)
{
    std::fprintf(stderr, "%s:%d: Assertion `%s' failed.\n", i_File, i_Line, i_Text);
    std::fflush(stderr);
    std::abort();
}

#endif
