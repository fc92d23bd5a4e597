#ifndef XMLNODES_TESTS_PARALLELCOMPARISON_H
#define XMLNODES_TESTS_PARALLELCOMPARISON_H

#include "NodeDescription.h"

#include "NamespaceScope.h"
#include "Node.h"
#include "NodeReader.h"
#include "NodeSink.h"
#include "WriteOptions.h"

#include "String.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// The single parse of a document beside the parallel one: what each gives
// the application up to and including the first fatal error.
namespace parallel
{

// Everything the reader gives the application, in order, until the first
// fatal error. With m_Prepares, each record is first written where it is
// built, as the tool writes it, and every other one dropped there.
class Transcript : public DiagnosticsInOne<NodeSink>
{
public:
    bool prepares() const override { return m_Prepares; }
    bool prepare(Node const& i_Node, std::vector<Node const*> const& i_Ancestors,
                 NamespaceScope const& i_Scope, std::string& o_Prepared) override
    {
        Attributes declarations(1);
        WriteOptions options;
        options.m_Layout = WriteOptions::NONE;
        i_Scope.declarationsFor(i_Node, NamespaceScope(), declarations);
        options.m_RootAttributes = &declarations;
        i_Node.appendXML(o_Prepared, 0, options);
        o_Prepared += " under " + std::to_string(i_Ancestors.size());
        return o_Prepared.size() % 2 == 0;
    }
    void onPrepared(Node* i_Node, std::string& io_Prepared) override
    {
        std::unique_ptr<Node> const node(i_Node);
        if (!m_Ended)
            m_Log.push_back(io_Prepared + "\n" +
                            (node ? describeRecord(*node, m_Reader->getAncestors()) : "dropped"));
    }
    void onNode(Node* i_Node) override
    {
        std::unique_ptr<Node> const node(i_Node);
        if (m_Ended)
            return;
        m_Log.push_back(describeRecord(*node, m_Reader->getAncestors()));
    }
    // With the column and the setting that refused, which the three below lack.
    void onDiagnostic(int i_Kind, String const& i_Message, int i_Line, int i_Column,
                      int i_Setting) override
    {
        static char const* const KINDS[] = {"W", "E", "F"};
        add(KINDS[i_Kind], i_Message,
            std::to_string(i_Line) + ":" + std::to_string(i_Column) + "/" +
                std::to_string(i_Setting));
        if (i_Kind == DIAGNOSTIC_FATAL_ERROR)
            m_Ended = true;
    }

    NodeReader const* m_Reader = nullptr;
    std::vector<std::string> m_Log;
    bool m_Prepares = false;

private:
    void add(char const* i_Kind, String const& i_Message, std::string const& i_Position)
    {
        if (!m_Ended)
            m_Log.push_back(std::string(i_Kind) + static_cast<char const*>(i_Message) + "@" +
                            i_Position);
    }

    bool m_Ended = false;
};

struct Outcome
{
    std::vector<std::string> m_Log;
    int m_Result = 0;
    int m_Errors = 0;
    int m_Threads = 1;
};

// The entity limits of a read, none by default.
struct EntityLimits
{
    unsigned long m_Expansions = 0;
    unsigned long m_Text = 0;
};

inline Outcome read(std::string const& i_Path, int i_Depth, int i_Threads,
                    unsigned long long i_Piece, int i_WhiteSpace, bool i_Namespaces,
                    EntityLimits const& i_Limits = EntityLimits(), bool i_Prepares = false)
{
    Transcript transcript;
    transcript.m_Prepares = i_Prepares;
    NodeReader reader(transcript);
    transcript.m_Reader = &reader;
    reader.m_Threads = i_Threads;
    reader.m_PieceSize = i_Piece;
    // Texts outside the records are cut as often as records: the numbers of
    // the texts a cut divides are the hardest to keep.
    reader.m_TextPieceSize = i_Piece;
    reader.m_WhiteSpace = i_WhiteSpace;
    reader.m_DoNamespaces = i_Namespaces;
    reader.m_EntityExpansionLimit = i_Limits.m_Expansions;
    reader.m_MaxEntityText = i_Limits.m_Text;
    Outcome outcome;
    outcome.m_Result = reader.process(String(i_Path.c_str()), i_Depth);
    outcome.m_Errors = reader.m_ErrorCount;
    outcome.m_Log = transcript.m_Log;
    outcome.m_Threads = reader.m_ThreadsUsed;
    return outcome;
}

// Reads i_Path with one thread and with i_Threads in pieces of i_Piece
// bytes: empty when both give the same records, ancestors, diagnostics up to
// the first fatal error, result and error count, else the first difference.
// i_Parallel (may be null) is set to whether the parallel parse ran. With
// i_Prepares the records are prepared (written) where they are built.
inline std::string compareParses(std::string const& i_Path, int i_Depth, int i_Threads,
                                 unsigned long long i_Piece, int i_WhiteSpace, bool i_Namespaces,
                                 bool* o_Parallel = nullptr,
                                 EntityLimits const& i_Limits = EntityLimits(),
                                 bool i_Prepares = false)
{
    Outcome const single =
        read(i_Path, i_Depth, 1, i_Piece, i_WhiteSpace, i_Namespaces, i_Limits, i_Prepares);
    Outcome const parallel =
        read(i_Path, i_Depth, i_Threads, i_Piece, i_WhiteSpace, i_Namespaces, i_Limits, i_Prepares);
    if (o_Parallel != nullptr)
        *o_Parallel = parallel.m_Threads > 1;
    for (std::size_t i = 0; i < single.m_Log.size() && i < parallel.m_Log.size(); ++i)
        if (single.m_Log[i] != parallel.m_Log[i])
            return "entry " + std::to_string(i) + " differs:\n" + single.m_Log[i] + "\n---\n" +
                   parallel.m_Log[i];
    if (single.m_Log.size() != parallel.m_Log.size())
        return "the single parse gives " + std::to_string(single.m_Log.size()) +
               " entries, the parallel one " + std::to_string(parallel.m_Log.size());
    if (single.m_Result != parallel.m_Result)
        return "result " + std::to_string(single.m_Result) + " against " +
               std::to_string(parallel.m_Result);
    if (single.m_Errors != parallel.m_Errors)
        return "error count " + std::to_string(single.m_Errors) + " against " +
               std::to_string(parallel.m_Errors);
    return std::string();
}

// Appends the regular files under i_Directory, in name order, smaller than 4
// MiB, that i_Accept takes, until io_Files holds i_Limit.
inline void collectDocuments(std::string const& i_Directory, std::size_t i_Limit,
                             bool (*i_Accept)(std::string const& i_Path),
                             std::vector<std::string>& io_Files)
{
    DIR* const directory = ::opendir(i_Directory.c_str());
    if (directory == nullptr)
        return;
    std::vector<std::string> names;
    while (dirent* const entry = ::readdir(directory))
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    for (std::string const& name : names)
    {
        if (io_Files.size() >= i_Limit)
            return;
        std::string const path = i_Directory + "/" + name;
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode))
            collectDocuments(path, i_Limit, i_Accept, io_Files);
        else if (S_ISREG(status.st_mode) && status.st_size > 0 && status.st_size < (4 << 20) &&
                 i_Accept(path))
            io_Files.push_back(path);
    }
}

} // namespace parallel

#endif
