#ifndef XMLNODES_SUBTREEWRITER_H
#define XMLNODES_SUBTREEWRITER_H

#include "NodeSink.h"
#include "ParserSettings.h"
#include "ProgressLine.h"

#include "String.h"
#include "WriteOptions.h"

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

class NamespaceScope;
class Node;
class NodeReader;

// The tool's sink: writes each subtree as XML (or only counts it) and deletes
// it at once, so memory stays flat; prints the diagnostics the way compilers
// do, "PATH:LINE: error: MESSAGE". One writer serves one document.
class SubtreeWriter : public DiagnosticsInOne<NodeSink>
{
public:
    // i_Max < 0: no limit. i_Indent is the level of every subtree written.
    // io_Stop is shared by all parses: a failed write sets it, and it stops
    // them all. o_HeldDiagnostics, when not null, keeps the diagnostics
    // instead of standard error.
    SubtreeWriter(std::ostream& o_Out, std::string const& i_Path, bool i_CountOnly, long i_Max,
                  int i_Indent, ProgressLine& io_Progress, std::atomic<bool>& io_Stop,
                  std::streambuf* o_HeldDiagnostics);
    SubtreeWriter(SubtreeWriter const&) = delete;
    SubtreeWriter& operator=(SubtreeWriter const&) = delete;

    // Writes or counts the subtree, then deletes it; past the limit only deletes it.
    void onNode(Node* i_Node) override;
    // With m_PrepareAhead, subtrees are counted and written where they are
    // built (prepare(), on the workers of a document read in pieces) and
    // deleted there; onPrepared() then takes the bytes in document order.
    bool prepares() const override { return m_PrepareAhead && !m_CountOnly; }
    bool prepare(Node const& i_Node, std::vector<Node const*> const& i_Ancestors,
                 NamespaceScope const& i_Scope, std::string& o_Prepared) override;
    void onPrepared(Node* i_Node, std::string& io_Prepared) override;
    // Warnings and errors are printed at once, or held after a held fatal
    // error, so that every diagnostic keeps its place; a fatal error is held
    // until flushHeldDiagnostics(), which knows whether the line is a document
    // line. A refusal names the tool option of the setting that refused.
    void onDiagnostic(int i_Kind, String const& i_Message, int i_Line, int i_Column,
                      int i_Setting) override;

    // Adds one subtree with these counts, unless the limit is reached or the
    // output failed; the counting road (EventCounter) delivers no nodes.
    void onCountedSubtree(long i_Elements, long i_TextNodes);
    // Asked between parse steps; true when the limit is reached or a write failed.
    bool onParseStep();
    // Adds what the progress line has not yet counted.
    void updateProgress();
    // Writes one line (i_Line ends with a line feed) where the diagnostics go.
    void writeDiagnostic(std::string const& i_Line);
    // Keeps the diagnostics in o_Held from now on; null sends them to
    // standard error.
    void holdDiagnosticsIn(std::streambuf* o_Held) { m_HeldDiagnostics = o_Held; }
    // Whether a fatal error is held.
    bool holdsFatalErrors() const { return !m_Held.empty(); }
    // Prints the held diagnostics in the order they came: the first fatal
    // error and all after it. With i_LastFromDriver the last fatal error came
    // from the parse driver, whose line number is not a line of the document.
    void flushHeldDiagnostics(bool i_LastFromDriver);
    // Writes the three counts, one per line; with i_Named on one line after the path.
    void writeCounts(bool i_Named);

    long m_Subtrees = 0;  // subtrees written or counted
    long m_Elements = 0;  // elements in them
    long m_TextNodes = 0; // text nodes in them
    int m_Errors = 0;     // errors and fatal errors reported
    bool m_WriteFailed = false;
    WriteOptions m_WriteOptions; // the layout of the subtrees written
    // The reader that calls this sink, if any: each subtree is written with
    // the namespace declarations its ancestors made and it needs.
    NodeReader const* m_Reader = nullptr;
    // Whether subtrees are written where they are built (see prepares()).
    bool m_PrepareAhead = false;

private:
    struct HeldDiagnostic
    {
        DiagnosticKind m_Kind;
        String m_Message;
        int m_Line;
        int m_Setting; // an XmlNodesSetting
    };

    bool wantsMore() const;
    // The elements and text nodes of i_Node's subtree; io_Pending is room for the walk.
    static void countNodes(Node const& i_Node, std::vector<Node const*>& io_Pending,
                           long& o_Elements, long& o_TextNodes);
    void noteWriteFailure();
    void report(HeldDiagnostic const& i_Diagnostic);

    std::ostream& m_Out;
    std::string m_Path;
    bool m_CountOnly;
    long m_Max;
    int m_Indent;
    ProgressLine& m_Progress;
    std::atomic<bool>& m_Stop;
    std::streambuf* m_HeldDiagnostics;
    unsigned m_Steps = 0;
    long m_ShownSubtrees = 0; // what the progress line has counted
    long m_ShownElements = 0;
    std::vector<HeldDiagnostic> m_Held; // from the first fatal error on
    std::vector<Node const*> m_Pending; // kept between subtrees to spare allocations
};

#endif
