// The same bytes read by the single parse and by the parallel one in small
// pieces: the first bytes choose the skip depth (1 to 3), the piece size (1
// to 64), the threads (2 to 4), the white-space setting and namespaces. Both
// must give the same records (positions and sequence numbers, the
// attributes' included), ancestors and diagnostics up to and including the
// first fatal error, and the same result and error count.
#include "../NodeDescription.h"

#include "Node.h"
#include "NodeReader.h"
#include "NodeSink.h"

#include "String.h"

#include <xercesc/util/PlatformUtils.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Everything the reader gives the application, in order, until the first
// fatal error.
class Transcript : public NodeSink
{
public:
    void onNode(Node* i_Node) override
    {
        std::unique_ptr<Node> const node(i_Node);
        if (m_Ended)
            return;
        m_Log.push_back(describeRecord(*node, m_Reader->getAncestors()));
    }
    void onWarning(String const& i_Message, int i_Line) override { add("W", i_Message, i_Line); }
    void onError(String const& i_Message, int i_Line) override { add("E", i_Message, i_Line); }
    void onFatalError(String const& i_Message, int i_Line) override
    {
        add("F", i_Message, i_Line);
        m_Ended = true;
    }

    NodeReader const* m_Reader = nullptr;
    std::vector<std::string> m_Log;

private:
    void add(char const* i_Kind, String const& i_Message, int i_Line)
    {
        if (!m_Ended)
            m_Log.push_back(std::string(i_Kind) + static_cast<char const*>(i_Message) + "@" +
                            std::to_string(i_Line));
    }

    bool m_Ended = false;
};

struct Outcome
{
    std::vector<std::string> m_Log;
    int m_Result = 0;
    int m_Errors = 0;
};

Outcome read(std::string const& i_Path, int i_Depth, int i_Threads, unsigned long long i_Piece,
             int i_WhiteSpace, bool i_Namespaces)
{
    Transcript transcript;
    NodeReader reader(transcript);
    transcript.m_Reader = &reader;
    reader.m_Threads = i_Threads;
    reader.m_PieceSize = i_Piece;
    reader.m_WhiteSpace = i_WhiteSpace;
    reader.m_DoNamespaces = i_Namespaces;
    Outcome outcome;
    outcome.m_Result = reader.process(String(i_Path.c_str()), i_Depth);
    outcome.m_Errors = reader.m_ErrorCount;
    outcome.m_Log = transcript.m_Log;
    return outcome;
}

// Whether i_Single and i_Parallel name two faults at one place: a byte that
// is no UTF-8 right after a character Xerces refuses. Which of them the parse
// reports depends on whether Xerces had asked for the bytes past the first
// before it scanned it, which is a matter of how much it reads at a time.
bool sameFaultNamedOtherwise(std::string const& i_Single, std::string const& i_Parallel)
{
    auto const line = [](std::string const& i_Entry) { return i_Entry.substr(i_Entry.rfind('@')); };
    bool const fatal = i_Single[0] == 'F' && i_Parallel[0] == 'F';
    bool const oneIsTheStreams = (i_Single.compare(1, 15, "invalid UTF-8: ") == 0) !=
                                 (i_Parallel.compare(1, 15, "invalid UTF-8: ") == 0);
    return fatal && oneIsTheStreams && line(i_Single) == line(i_Parallel);
}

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
    ::mkdir(XMLNODES_FUZZ_SCRATCH, 0755);
    std::string const path =
        std::string(XMLNODES_FUZZ_SCRATCH) + "/" + std::to_string(::getpid()) + "-parallel.xml";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(i_Data + 4),
                  static_cast<std::streamsize>(i_Size - 4));
    }
    Outcome const single = read(path, depth, 1, piece, whiteSpace, namespaces);
    Outcome const parallel = read(path, depth, threads, piece, whiteSpace, namespaces);
    for (std::size_t i = 0; i < single.m_Log.size() && i < parallel.m_Log.size(); ++i)
        if (single.m_Log[i] != parallel.m_Log[i] &&
            !sameFaultNamedOtherwise(single.m_Log[i], parallel.m_Log[i]))
            fail("entry " + std::to_string(i) + " differs:\n" + single.m_Log[i] + "\n---\n" +
                 parallel.m_Log[i]);
    if (single.m_Log.size() != parallel.m_Log.size())
        fail("the single parse gives " + std::to_string(single.m_Log.size()) +
             " entries, the parallel one " + std::to_string(parallel.m_Log.size()));
    if (single.m_Result != parallel.m_Result)
        fail("result " + std::to_string(single.m_Result) + " against " +
             std::to_string(parallel.m_Result));
    if (single.m_Errors != parallel.m_Errors)
        fail("error count " + std::to_string(single.m_Errors) + " against " +
             std::to_string(parallel.m_Errors));
    return 0;
}
