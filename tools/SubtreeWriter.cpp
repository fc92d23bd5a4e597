#include "SubtreeWriter.h"

#include "NamespaceScope.h"
#include "Node.h"
#include "NodeReader.h"
#include "OptionNames.h"

#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

namespace
{

// The word of each DiagnosticKind, as diagnostics are written.
char const* const KIND_WORDS[] = {"warning", "error", "fatal error"};
static_assert(DIAGNOSTIC_FATAL_ERROR == 2, "one word for each kind, in the order of the values");

// The two ends a subtree is written to: the output, or a string prepared on a worker.
void writeXML(Node const& i_Node, int i_Indent, WriteOptions const& i_Options, std::ostream& o_Out)
{
    i_Node.toXML(o_Out, i_Indent, i_Options);
}
void writeXML(Node const& i_Node, int i_Indent, WriteOptions const& i_Options, std::string& o_Out)
{
    i_Node.appendXML(o_Out, i_Indent, i_Options);
}
void writeLineFeed(std::ostream& o_Out)
{
    o_Out << '\n';
}
void writeLineFeed(std::string& o_Out)
{
    o_Out += '\n';
}

// Writes i_Node as the tool does, to a stream or a string: with what
// i_Ancestors declare that it needs (in i_Scope) where i_Declare, and on a
// line of its own.
template <class Out>
void writeSubtree(Node const& i_Node, std::vector<Node const*> const& i_Ancestors,
                  NamespaceScope const& i_Scope, bool i_Declare, WriteOptions const& i_Options,
                  int i_Indent, Out& o_Out)
{
    // Neither the wrapping element nor the previous subtrees declare
    // anything, so all a subtree needs from above goes on its root.
    Attributes declarations(1);
    WriteOptions options = i_Options;
    if (i_Declare && !i_Ancestors.empty())
    {
        i_Scope.declarationsFor(i_Node, NamespaceScope(), declarations);
        options.m_RootAttributes = &declarations;
    }
    writeXML(i_Node, i_Indent, options, o_Out);
    // An empty element ends without a line feed, and so does every
    // subtree without added white space; give each its own line.
    std::list<Node*> const* children = nullptr;
    i_Node.getChildren(&children);
    if (i_Options.m_Layout == WriteOptions::NONE ||
        (i_Options.m_Layout == WriteOptions::INDENT && children->empty()))
        writeLineFeed(o_Out);
}

} // namespace

SubtreeWriter::SubtreeWriter(std::ostream& o_Out, std::string const& i_Path, bool i_CountOnly,
                             long i_Max, int i_Indent, ProgressLine& io_Progress,
                             std::atomic<bool>& io_Stop, std::streambuf* o_HeldDiagnostics)
    : m_Out(o_Out), m_Path(i_Path), m_CountOnly(i_CountOnly), m_Max(i_Max), m_Indent(i_Indent),
      m_Progress(io_Progress), m_Stop(io_Stop), m_HeldDiagnostics(o_HeldDiagnostics)
{
}

void SubtreeWriter::countNodes(Node const& i_Node, std::vector<Node const*>& io_Pending,
                               long& o_Elements, long& o_TextNodes)
{
    o_Elements = 0;
    o_TextNodes = 0;
    // An explicit stack: documents can nest deeper than the call stack allows.
    io_Pending.assign(1, &i_Node);
    while (!io_Pending.empty())
    {
        Node const* node = io_Pending.back();
        io_Pending.pop_back();
        if (node->getType() == Node::TYPE_TEXT)
        {
            ++o_TextNodes;
            continue;
        }
        ++o_Elements;
        std::list<Node*> const* children = nullptr;
        node->getChildren(&children);
        io_Pending.insert(io_Pending.end(), children->begin(), children->end());
    }
}

void SubtreeWriter::onNode(Node* i_Node)
{
    std::unique_ptr<Node> const node(i_Node);
    if (!wantsMore())
        return;
    long elements = 0;
    long textNodes = 0;
    countNodes(*node, m_Pending, elements, textNodes);
    onCountedSubtree(elements, textNodes);
    if (m_CountOnly)
        return;
    static std::vector<Node const*> const none;
    static NamespaceScope const outside;
    writeSubtree(*node, m_Reader != nullptr ? m_Reader->getAncestors() : none,
                 m_Reader != nullptr ? m_Reader->getNamespaceScope() : outside, m_Reader != nullptr,
                 m_WriteOptions, m_Indent, m_Out);
    if (!m_Out)
        noteWriteFailure();
}

namespace
{

// A prepared subtree: its two counts, then its bytes.
constexpr std::size_t COUNTS_BYTES = 2 * sizeof(long);

} // namespace

bool SubtreeWriter::prepare(Node const& i_Node, std::vector<Node const*> const& i_Ancestors,
                            NamespaceScope const& i_Scope, std::string& o_Prepared)
{
    // Runs on several workers at once: only what no other call changes.
    thread_local std::vector<Node const*> pending;
    long counts[2] = {0, 0};
    countNodes(i_Node, pending, counts[0], counts[1]);
    o_Prepared.assign(reinterpret_cast<char const*>(counts), COUNTS_BYTES);
    writeSubtree(i_Node, i_Ancestors, i_Scope, m_Reader != nullptr, m_WriteOptions, m_Indent,
                 o_Prepared);
    return false;
}

void SubtreeWriter::onPrepared(Node* i_Node, std::string& io_Prepared)
{
    delete i_Node;
    if (!wantsMore() || io_Prepared.size() < COUNTS_BYTES)
        return;
    long counts[2];
    std::memcpy(counts, io_Prepared.data(), COUNTS_BYTES);
    onCountedSubtree(counts[0], counts[1]);
    m_Out.write(io_Prepared.data() + COUNTS_BYTES,
                static_cast<std::streamsize>(io_Prepared.size() - COUNTS_BYTES));
    if (!m_Out)
        noteWriteFailure();
}

void SubtreeWriter::onCountedSubtree(long i_Elements, long i_TextNodes)
{
    if (!wantsMore())
        return;
    ++m_Subtrees;
    m_Elements += i_Elements;
    m_TextNodes += i_TextNodes;
}

bool SubtreeWriter::wantsMore() const
{
    // The parser makes one more step after a stop request, which may still
    // deliver subtrees; they are past the limit and only freed.
    return (m_Max < 0 || m_Subtrees < m_Max) && !m_WriteFailed;
}

void SubtreeWriter::noteWriteFailure()
{
    m_WriteFailed = true;
    m_Stop.store(true, std::memory_order_relaxed);
}

void SubtreeWriter::onDiagnostic(int i_Kind, String const& i_Message, int i_Line, int,
                                 int i_Setting)
{
    HeldDiagnostic diagnostic{static_cast<DiagnosticKind>(i_Kind), i_Message, i_Line, i_Setting};
    if (i_Kind != DIAGNOSTIC_WARNING)
        ++m_Errors;
    // What comes after a held fatal error (the status of a command whose
    // output Xerces found broken) waits behind it.
    if (i_Kind == DIAGNOSTIC_FATAL_ERROR || !m_Held.empty())
        m_Held.push_back(std::move(diagnostic));
    else
        report(diagnostic);
}

bool SubtreeWriter::onParseStep()
{
    if (++m_Steps % ProgressLine::STEPS_PER_UPDATE == 0)
        updateProgress();
    return m_WriteFailed || m_Stop.load(std::memory_order_relaxed) ||
           (m_Max >= 0 && m_Subtrees >= m_Max);
}

void SubtreeWriter::updateProgress()
{
    if (!m_Progress.isEnabled())
        return;
    m_Progress.add(m_Subtrees - m_ShownSubtrees, m_Elements - m_ShownElements);
    m_ShownSubtrees = m_Subtrees;
    m_ShownElements = m_Elements;
}

void SubtreeWriter::flushHeldDiagnostics(bool i_LastFromDriver)
{
    std::size_t lastFatal = m_Held.size();
    for (std::size_t i = 0; i < m_Held.size(); ++i)
    {
        if (m_Held[i].m_Kind == DIAGNOSTIC_FATAL_ERROR)
            lastFatal = i;
    }
    for (std::size_t i = 0; i < m_Held.size(); ++i)
    {
        // The driver's line number is not a line of the document.
        if (i_LastFromDriver && i == lastFatal)
            m_Held[i].m_Line = 0;
        report(m_Held[i]);
    }
    m_Held.clear();
}

void SubtreeWriter::writeCounts(bool i_Named)
{
    if (i_Named)
        m_Out << m_Path << ": subtrees: " << m_Subtrees << ", elements: " << m_Elements
              << ", text nodes: " << m_TextNodes << '\n';
    else
        m_Out << "subtrees: " << m_Subtrees << "\nelements: " << m_Elements
              << "\ntext nodes: " << m_TextNodes << '\n';
    if (!m_Out)
        noteWriteFailure();
}

void SubtreeWriter::writeDiagnostic(std::string const& i_Line)
{
    if (m_HeldDiagnostics != nullptr)
    {
        m_HeldDiagnostics->sputn(i_Line.data(), static_cast<std::streamsize>(i_Line.size()));
        return;
    }
    std::unique_lock<std::mutex> const lock = m_Progress.clear();
    std::fputs(i_Line.c_str(), stderr);
}

void SubtreeWriter::report(HeldDiagnostic const& i_Diagnostic)
{
    // The library names its settings; the user knows the options.
    String const message =
        optionnames::withOptionNames(i_Diagnostic.m_Message, i_Diagnostic.m_Setting);
    // Line 0 means no line is known (the depth check at the end, a failure of
    // the input); the path alone is the honest location then.
    std::string line = m_Path;
    if (i_Diagnostic.m_Line > 0)
        line += ":" + std::to_string(i_Diagnostic.m_Line);
    line += std::string(": ") + KIND_WORDS[i_Diagnostic.m_Kind] + ": " +
            static_cast<char const*>(message) + "\n";
    writeDiagnostic(line);
}
