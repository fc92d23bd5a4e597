// The same bytes read by the single parse and by the parallel one in small
// pieces: the first bytes choose the skip depth (1 to 3), the piece size (1
// to 64; texts outside the records are cut as often), the threads (2 to 4), the entity limits (none
// or small ones, which the pieces sum in document order), the white-space setting, namespaces, and
// whether records are prepared (written, every other one dropped) where they are built.
// Both must give the same records (positions and sequence numbers, the attributes' included),
// ancestors and diagnostics up to and including the first fatal error, and the same result and
// error count.
#include "../ParallelComparison.h"

#include <xercesc/util/PlatformUtils.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{

[[noreturn]] void fail(std::string const& i_What)
{
    std::fprintf(stderr, "parallel fuzzer: %s\n", i_What.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    xercesc::XMLPlatformUtils::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* i_Data, std::size_t i_Size)
{
    if (i_Size < 4)
        return 0;
    int const depth = 1 + i_Data[0] % 3;
    unsigned long long const piece = 1 + i_Data[1] % 64;
    int const threads = 2 + i_Data[2] % 3;
    int const whiteSpace = i_Data[3] % 3;
    bool const namespaces = (i_Data[3] & 4) != 0;
    bool const prepares = (i_Data[3] & 8) != 0;
    static unsigned long const EXPANSIONS[] = {0, 2, 5, 20};
    static unsigned long const TEXT[] = {0, 5, 30, 200};
    parallel::EntityLimits limits;
    limits.m_Expansions = EXPANSIONS[(i_Data[2] >> 4) & 3];
    limits.m_Text = TEXT[(i_Data[2] >> 6) & 3];
    ::mkdir(XMLNODES_FUZZ_SCRATCH, 0755);
    std::string const path =
        std::string(XMLNODES_FUZZ_SCRATCH) + "/" + std::to_string(::getpid()) + "-parallel.xml";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(i_Data + 4),
                  static_cast<std::streamsize>(i_Size - 4));
    }
    std::string const difference = parallel::compareParses(path, depth, threads, piece, whiteSpace,
                                                           namespaces, nullptr, limits, prepares);
    if (!difference.empty())
        fail(difference);
    return 0;
}
