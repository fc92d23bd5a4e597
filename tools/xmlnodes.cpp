// The xmlnodes command-line tool: reads documents subtree by subtree, several
// at once when asked, and writes each subtree back as XML, or counts them.
#include "EventCounter.h"
#include "OrderedOutput.h"
#include "OutputFile.h"
#include "ProgressLine.h"
#include "SubtreeWriter.h"
#include "ToolOptions.h"

#include "DocumentSplitter.h"
#include "NodeReader.h"
#include "ResultCodes.h"
#include "SAXParser.h"
#include "SAXParserFactory.h"
#include "String.h"
#include "XercesParser.h"
#include "ZipFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace
{

enum ExitStatus
{
    STATUS_OK = 0,
    STATUS_DOCUMENT_ERRORS = 1,
    STATUS_USAGE = 2,
    STATUS_FAILED = 3,
    STATUS_SIGNALLED = 128 // plus the signal's number, as shells report a death by signal
};

// The signals that end a run early but orderly. SIGPIPE is not among them:
// the reader of the output is gone, and the tool ends as filters do.
int const STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

char const* signalName(int i_Signal)
{
    switch (i_Signal)
    {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "SIGHUP";
    }
}

// What a user types for standard input, and how diagnostics name it. The
// library reads it as the output of cat, which inherits the descriptor: that
// works for pipes, terminals, sockets and files read part-way alike.
char const* const STANDARD_INPUT = "-";
char const* const STANDARD_INPUT_NAME = "<stdin>";
char const* const STANDARD_INPUT_COMMAND = "|exec cat";

// Office documents are ZIP archives whose first entry is no XML document
// (ODF's "mimetype") or not the one wanted: after a fatal error in a first
// entry, the entries --entry could name instead. Empty for anything else.
std::string firstEntryHint(std::string const& i_Name, String const& i_Path)
{
    constexpr int LISTED = 5;
    if (ZipFile::isValid(i_Path) != 0)
        return "";
    ZipFile const archive(i_Path);
    std::string others;
    int listed = 0;
    for (int i = 1; i < archive.m_Entries.m_NoOfElements && listed < LISTED; ++i)
    {
        std::string const entry = static_cast<char const*>(archive.m_Entries[i]->getName());
        if (entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".xml") == 0)
            others += (listed++ > 0 ? ", '" : "'") + entry + "'";
    }
    if (others.empty())
        return "";
    std::string const first = static_cast<char const*>(archive.m_Entries[0]->getName());
    return "xmlnodes: " + i_Name + ": the fatal error is in the archive's first entry '" + first +
           "'; --entry NAME reads another: " + others + "\n";
}

// The signal that interrupts the run (SIGINT, SIGTERM, SIGHUP), 0 while none
// came. The handler only sets it; the stop callbacks read it.
std::atomic<int> s_Signal{0};
static_assert(ATOMIC_INT_LOCK_FREE == 2, "the signal handler needs a lock-free flag");

// A second signal ends the tool at once, as if it had not been caught: the
// first may find it blocked where no stop reaches (opening a FIFO).
extern "C" void onSignal(int i_Signal)
{
    int none = 0;
    if (s_Signal.compare_exchange_strong(none, i_Signal))
        return;
    ::signal(i_Signal, SIG_DFL);
    ::raise(i_Signal);
}

bool interrupted()
{
    return s_Signal.load(std::memory_order_relaxed) != 0;
}

// What the stop callback of a parse reaches: a plain function pointer, so it
// finds the parse running on its thread through s_Document.
struct Document
{
    OrderedOutput& m_Ordered;
    std::size_t m_Index;
    OrderedOutput::Held* m_Held; // null once the document writes straight to the output
    std::ostream& m_Out;
    std::streambuf& m_Output; // where it writes in its turn
    SubtreeWriter& m_Writer;

    // Between two parse steps: once its turn has come, a held document
    // writes what it holds and goes on straight to the output.
    void takeTurnWhenDue()
    {
        if (m_Held == nullptr || !m_Ordered.isTurnOf(m_Index))
            return;
        std::unique_ptr<OrderedOutput::Held> const drained = m_Ordered.takeTurn(m_Index);
        if (!drained)
            return;
        m_Out.rdbuf(&m_Output);
        m_Writer.holdDiagnosticsIn(nullptr);
        m_Held = nullptr;
    }
};

thread_local Document* s_Document = nullptr;

bool onParseStep()
{
    s_Document->takeTurnWhenDue();
    return s_Document->m_Writer.onParseStep() || interrupted();
}

// The file behind the input, for the check against the output; false for a
// command or an input that does not exist (it cannot be overwritten then).
bool inputFile(std::string const& i_Path, struct stat& o_Status)
{
    if (i_Path == STANDARD_INPUT)
        return ::fstat(STDIN_FILENO, &o_Status) == 0;
    if (!i_Path.empty() && i_Path[0] == '|')
        return false;
    return ::stat(i_Path.c_str(), &o_Status) == 0;
}

bool sameFile(struct stat const& i_One, struct stat const& i_Other)
{
    return i_One.st_dev == i_Other.st_dev && i_One.st_ino == i_Other.st_ino;
}

// The usage error when the output would overwrite the input, else empty.
// stat follows symbolic links, and a hard link is the same inode, so each
// name of the input file is caught before anything is opened for writing.
std::string overwritesInput(ToolOptions const& i_Options, std::string const& i_Path)
{
    struct stat input;
    if (!inputFile(i_Path, input) || !S_ISREG(input.st_mode))
        return std::string();
    struct stat output;
    if (!i_Options.m_Output.empty())
    {
        if (::stat(i_Options.m_Output.c_str(), &output) == 0 && sameFile(input, output))
            return "--output '" + i_Options.m_Output + "' is the input document";
    }
    else if (::fstat(STDOUT_FILENO, &output) == 0 && sameFile(input, output))
        return "standard output is the input document";
    return std::string();
}

// What the parses of one run share.
struct Run
{
    Run(ToolOptions const& i_Options, OutputFile& io_File, OrderedOutput& io_Output,
        ProgressLine& io_Progress)
        : m_Options(i_Options), m_File(io_File), m_Output(io_Output), m_Progress(io_Progress)
    {
    }

    ToolOptions const& m_Options;
    OutputFile& m_File;
    OrderedOutput& m_Output;
    ProgressLine& m_Progress;
    std::atomic<bool> m_Stop{false};    // a write failed: every parse stops
    std::atomic<std::size_t> m_Next{0}; // the next document to start
    std::mutex m_Lock;                  // guards the members below
    long m_Subtrees = 0;
    long m_Elements = 0;
    long m_TextNodes = 0;
    int m_Status = STATUS_OK; // the worst of all documents
};

// Parses the document io_Run.m_Options.m_Paths[i_Index] and returns its exit
// status; o_Interrupted tells that a signal cut it short. A write failure is
// reported once for all, at the end.
int parseDocument(Run& io_Run, std::size_t i_Index, bool& o_Interrupted)
{
    ToolOptions const& options = io_Run.m_Options;
    std::string const& given = options.m_Paths[i_Index];
    bool const standardInput = given == STANDARD_INPUT;
    std::string const name = standardInput ? STANDARD_INPUT_NAME : given;
    String const path(standardInput ? STANDARD_INPUT_COMMAND : given.c_str());

    OrderedOutput::Held* held = io_Run.m_Output.start(i_Index);
    std::ostream out(held != nullptr ? static_cast<std::streambuf*>(&held->m_Out) : &io_Run.m_File);
    bool wrap = !options.m_Count && !options.m_Wrap.empty();
    SubtreeWriter writer(out, name, options.m_Count, options.m_Max, wrap ? 1 : 0, io_Run.m_Progress,
                         io_Run.m_Stop, held != nullptr ? &held->m_Diagnostics : nullptr);
    writer.m_WriteOptions.m_Layout = options.m_Layout;

    // A document whose turn comes after a signal is not read at all.
    o_Interrupted = interrupted();
    if (o_Interrupted)
        return STATUS_OK;
    // The callback is always installed: besides the limit and the progress
    // line it stops the parse once an output cannot be written or a signal came.
    Document document{io_Run.m_Output, i_Index, held, out, io_Run.m_File, writer};
    s_Document = &document;
    int result = XN_OK;
    int errorCount = 0;
    bool openFailed = false;
    try
    {
        if (options.m_Count)
        {
            EventCounter counter(writer, options.m_SkipDepth);
            std::unique_ptr<SAXParser> parser(SAXParserFactory::getInstance()->getParser(counter));
            // Events come from the single parse alone; m_Threads goes unused.
            options.m_Settings.copySettingsTo(*parser);
            result = parser->process(path, &onParseStep);
            errorCount = parser->m_ErrorCount;
            openFailed = parser->m_OpenFailed;
        }
        else
        {
            NodeReader reader(writer);
            writer.m_Reader = &reader;
            // Read in pieces, the workers write the subtrees too; one
            // thread writes them as it reads, without the copy (at depth 0,
            // which is never read in pieces, a copy of the whole document).
            writer.m_PrepareAhead = options.m_Settings.m_Threads != 1 && options.m_SkipDepth >= 1;
            options.m_Settings.copySettingsTo(reader);
            reader.m_Callback = &onParseStep;
            result = reader.process(path, options.m_SkipDepth);
            errorCount = reader.m_ErrorCount;
            openFailed = reader.m_OpenFailed;
        }
    }
    catch (std::bad_alloc const&)
    {
        s_Document = nullptr;
        writer.writeDiagnostic("xmlnodes: " + name + ": out of memory\n");
        return STATUS_FAILED;
    }
    s_Document = nullptr;
    bool const limitReached = options.m_Max >= 0 && writer.m_Subtrees >= options.m_Max;
    o_Interrupted = result == XN_ER_STOPPED && interrupted() && !limitReached;

    writer.updateProgress();
    bool const fatal = writer.holdsFatalErrors();
    writer.flushHeldDiagnostics(result == XN_ER_INIT || result == XN_ER_XMLEXCEPTION ||
                                result == XN_ER_UNDECODABLE);
    bool const unopened = openFailed || result == XN_ER_NOSOURCE;
    if (fatal && options.m_Settings.m_ZipEntry.length() == 0 && !unopened && !standardInput)
    {
        std::string const hint = firstEntryHint(name, path);
        if (!hint.empty())
            writer.writeDiagnostic(hint);
    }
    // The counts of an interrupted document would pass for the whole.
    if (options.m_Count && !o_Interrupted)
        writer.writeCounts(options.m_Paths.size() > 1);
    {
        std::lock_guard<std::mutex> const lock(io_Run.m_Lock);
        io_Run.m_Subtrees += writer.m_Subtrees;
        io_Run.m_Elements += writer.m_Elements;
        io_Run.m_TextNodes += writer.m_TextNodes;
    }

    if (writer.m_WriteFailed || io_Run.m_Stop.load())
        return STATUS_FAILED;
    // Undecodable bytes are the document's fault, and the diagnostic says so.
    if (result == XN_ER_UNDECODABLE)
        return STATUS_DOCUMENT_ERRORS;
    // The diagnostic already named the cause (cannot open, no document in the ZIP).
    if (unopened)
        return STATUS_FAILED;
    if (o_Interrupted)
        return STATUS_OK;
    bool askedStop = result == XN_ER_STOPPED && options.m_Max >= 0;
    if (result != XN_OK && !askedStop)
    {
        writer.writeDiagnostic("xmlnodes: " + name + ": parse failed with result " +
                               std::to_string(result) + ": " + xmlNodesResultText(result) + "\n");
        return STATUS_FAILED;
    }
    if (errorCount > 0 || writer.m_Errors > 0)
        return STATUS_DOCUMENT_ERRORS;
    return STATUS_OK;
}

// One thread's share: the next document not yet started, until none is left,
// a write failed or a signal came.
void work(Run& io_Run)
{
    std::size_t const documents = io_Run.m_Options.m_Paths.size();
    while (!io_Run.m_Stop.load() && !interrupted())
    {
        std::size_t const index = io_Run.m_Next.fetch_add(1);
        if (index >= documents)
            break;
        int status = STATUS_FAILED;
        bool cut = false;
        try
        {
            status = parseDocument(io_Run, index, cut);
        }
        catch (std::bad_alloc const&)
        {
            std::fprintf(stderr, "xmlnodes: %s: out of memory\n",
                         io_Run.m_Options.m_Paths[index].c_str());
        }
        catch (...)
        {
            std::fprintf(stderr, "xmlnodes: %s: the parse ended with an unexpected exception\n",
                         io_Run.m_Options.m_Paths[index].c_str());
        }
        // Every document that started ends, or the later ones would wait for their turn forever.
        if (!io_Run.m_Output.finish(index, !cut))
            io_Run.m_Stop.store(true);
        std::lock_guard<std::mutex> const lock(io_Run.m_Lock);
        io_Run.m_Status = std::max(io_Run.m_Status, status);
    }
}

// Documents that may be held, per thread, while an earlier one is still parsed.
constexpr std::size_t HELD_PER_THREAD = 4;

// Lets SIGINT, SIGTERM and SIGHUP stop the parses instead of killing the
// tool; one that was ignored when the tool started (nohup) stays ignored.
void catchStopSignals()
{
    for (int signal : STOP_SIGNALS)
    {
        struct sigaction action;
        if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN)
            continue;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = &onSignal;
        // Restarted calls keep every other wait as it was; a pipe's wait for
        // output (poll) is cut short all the same and asks the callback.
        action.sa_flags = SA_RESTART;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

int run(ToolOptions const& i_Options)
{
    OutputFile file;
    if (!i_Options.m_Output.empty())
    {
        int error = 0;
        if (!file.open(i_Options.m_Output, error))
        {
            std::fprintf(stderr, "xmlnodes: cannot open '%s' for writing: %s\n",
                         i_Options.m_Output.c_str(), std::strerror(error));
            return STATUS_FAILED;
        }
    }
    std::ostream out(&file);

    bool terminal = isatty(STDERR_FILENO) != 0;
    // Unasked, the line would scramble XML written to the same terminal.
    bool xmlOnTerminal = !i_Options.m_Count && i_Options.m_Output.empty() && isatty(STDOUT_FILENO);
    bool showProgress = i_Options.m_Progress || (terminal && !xmlOnTerminal);
    ProgressLine progress(!i_Options.m_Quiet && showProgress, i_Options.m_Progress, terminal);
    bool wrap = !i_Options.m_Count && !i_Options.m_Wrap.empty();

    std::size_t const documents = i_Options.m_Paths.size();
    std::size_t const threads = std::min(documents, static_cast<std::size_t>(i_Options.m_Jobs));
    OrderedOutput ordered(file, progress, documents, HELD_PER_THREAD * threads);
    Run state(i_Options, file, ordered, progress);
    if (wrap)
        out << '<' << i_Options.m_Wrap << ">\n";
    std::vector<std::thread> workers;
    try
    {
        for (std::size_t i = 1; i < threads; ++i)
            workers.emplace_back(work, std::ref(state));
    }
    catch (std::system_error const&)
    {
        // Fewer threads than asked still parse every document.
    }
    work(state);
    for (std::thread& worker : workers)
        worker.join();
    // What was written are whole subtrees, so after a signal too the closed
    // wrapper makes a well-formed document.
    if (wrap)
        out << "</" << i_Options.m_Wrap << ">\n";

    progress.finish();
    int const signal = s_Signal.load();
    if (i_Options.m_Count && documents > 1 && signal == 0)
        out << "subtrees: " << state.m_Subtrees << "\nelements: " << state.m_Elements
            << "\ntext nodes: " << state.m_TextNodes << '\n';
    out.flush();

    std::string const target =
        i_Options.m_Output.empty() ? "standard output" : "'" + i_Options.m_Output + "'";
    if (file.writeError() != 0 || !out)
    {
        std::fprintf(stderr, "xmlnodes: cannot write to %s: %s\n", target.c_str(),
                     std::strerror(file.writeError() != 0 ? file.writeError() : EIO));
        return STATUS_FAILED;
    }
    if (state.m_Stop.load())
    {
        int const error = ordered.heldError();
        std::fprintf(stderr, "xmlnodes: cannot hold output in a temporary file in '%s': %s\n",
                     OutputFile::temporaryDirectory().c_str(),
                     std::strerror(error != 0 ? error : EIO));
        return STATUS_FAILED;
    }
    // After a failure the file of --output stays as it was; the output goes
    // with the temporary file.
    int error = 0;
    if (state.m_Status != STATUS_FAILED && !file.commit(error))
    {
        std::fprintf(stderr, "xmlnodes: cannot write to %s: %s\n", target.c_str(),
                     std::strerror(error));
        return STATUS_FAILED;
    }
    if (signal != 0)
    {
        std::fprintf(stderr,
                     "xmlnodes: stopped by %s; the output ends after the last whole subtree\n",
                     signalName(signal));
        return STATUS_SIGNALLED + signal;
    }
    return state.m_Status;
}

struct CloseFile
{
    void operator()(std::FILE* i_File) const { std::fclose(i_File); }
};

// Copies i_Length bytes at i_Offset of i_File to standard output; false when
// they cannot be read whole.
bool copyRange(std::FILE* i_File, unsigned long long i_Offset, unsigned long long i_Length)
{
    if (::fseeko(i_File, static_cast<off_t>(i_Offset), SEEK_SET) != 0)
        return false;
    std::vector<char> buffer(1 << 16);
    while (i_Length > 0)
    {
        std::size_t const want =
            static_cast<std::size_t>(std::min<unsigned long long>(i_Length, buffer.size()));
        std::size_t const got = std::fread(buffer.data(), 1, want, i_File);
        if (got == 0)
            return false;
        std::fwrite(buffer.data(), 1, got, stdout);
        i_Length -= got;
    }
    return true;
}

// --pieces: cuts each document at the skip depth and prints a line per piece,
// "OFFSET LENGTH LINE COLUMN"; with --piece K, writes piece K alone as a
// document: its context (the prolog and its ancestors' start tags), its bytes
// and the end tags that close it.
int cutIntoPieces(ToolOptions const& i_Options)
{
    int status = STATUS_OK;
    for (std::string const& given : i_Options.m_Paths)
    {
        bool const standardInput = given == STANDARD_INPUT;
        std::string const name = standardInput ? STANDARD_INPUT_NAME : given;
        std::unique_ptr<std::FILE, CloseFile> opened(
            standardInput ? nullptr : std::fopen(given.c_str(), "rb"));
        std::FILE* const in = standardInput ? stdin : opened.get();
        if (in == nullptr)
        {
            std::fprintf(stderr, "%s: fatal error: cannot open: %s\n", name.c_str(),
                         std::strerror(errno));
            status = STATUS_FAILED;
            continue;
        }
        DocumentSplitter splitter(i_Options.m_SkipDepth,
                                  static_cast<unsigned long long>(i_Options.m_Pieces));
        DocumentPiece piece;
        long index = 0;
        bool found = false;
        std::vector<char> buffer(1 << 20);
        auto take = [&]()
        {
            while (!found && splitter.next(piece))
            {
                if (i_Options.m_Piece < 0)
                    std::printf("%llu %llu %lld %lld\n", piece.m_Offset, piece.m_Length,
                                piece.m_Line, piece.m_Column);
                else if (index == i_Options.m_Piece)
                    found = true;
                ++index;
            }
        };
        for (;;)
        {
            std::size_t const got = std::fread(buffer.data(), 1, buffer.size(), in);
            if (got == 0)
                break;
            splitter.feed(buffer.data(), got);
            take();
        }
        bool const readFailed = std::ferror(in) != 0;
        splitter.finish();
        take();
        if (readFailed)
        {
            std::fprintf(stderr, "%s: fatal error: cannot read: %s\n", name.c_str(),
                         std::strerror(errno));
            status = STATUS_FAILED;
            continue;
        }
        if (splitter.getStopReason() != nullptr && i_Options.m_Piece < 0)
            std::fprintf(stderr, "%s: warning: not cut after byte %llu: %s\n", name.c_str(),
                         splitter.getStopOffset(), splitter.getStopReason());
        if (i_Options.m_Piece >= 0)
        {
            if (!found)
            {
                std::fprintf(stderr, "xmlnodes: %s has %ld pieces; there is no piece %ld\n",
                             name.c_str(), index, i_Options.m_Piece);
                return STATUS_USAGE;
            }
            std::string const before = piece.prefix();
            std::fwrite(before.data(), 1, before.size(), stdout);
            if (!copyRange(in, piece.m_Offset, piece.m_Length))
            {
                std::fprintf(stderr, "%s: fatal error: cannot read the piece again\n",
                             name.c_str());
                return STATUS_FAILED;
            }
            std::string const after = piece.suffix();
            std::fwrite(after.data(), 1, after.size(), stdout);
        }
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
    {
        std::fprintf(stderr, "xmlnodes: cannot write to standard output: %s\n",
                     std::strerror(errno != 0 ? errno : EIO));
        return STATUS_FAILED;
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    ToolOptions options;
    std::string error;
    if (!options.parse(argc - 1, argv + 1, error))
    {
        std::fprintf(stderr, "xmlnodes: %s (try 'xmlnodes --help')\n", error.c_str());
        return STATUS_USAGE;
    }
    if (options.m_Help || options.m_Version)
    {
        if (options.m_Help)
            ToolOptions::printHelp(stdout);
        else
            std::printf("xmlnodes %s\n", XMLNODES_VERSION);
        // A help text that never arrived is a failed run like any other output.
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
        {
            std::fprintf(stderr, "xmlnodes: cannot write to standard output: %s\n",
                         std::strerror(errno != 0 ? errno : EIO));
            return STATUS_FAILED;
        }
        return STATUS_OK;
    }
    if (options.m_Pieces > 0)
        return cutIntoPieces(options);
    for (std::string const& path : options.m_Paths)
    {
        std::string const overwrite = overwritesInput(options, path);
        if (!overwrite.empty())
        {
            std::fprintf(stderr, "xmlnodes: %s (try 'xmlnodes --help')\n", overwrite.c_str());
            return STATUS_USAGE;
        }
    }
    catchStopSignals();
    // Xerces stays initialised from one document to the next rather than
    // starting anew for each, which costs about 2 ms a document.
    XercesParser::Initialisation const xerces;
    try
    {
        return run(options);
    }
    catch (std::bad_alloc const&)
    {
        std::fprintf(stderr, "xmlnodes: out of memory\n");
    }
    catch (std::exception const& failure)
    {
        std::fprintf(stderr, "xmlnodes: %s\n", failure.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "xmlnodes: the run ended with an unexpected exception\n");
    }
    return STATUS_FAILED;
}
