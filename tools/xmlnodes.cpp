// The xmlnodes command-line tool: reads a document subtree by subtree and
// writes each subtree back as XML, or counts them.
#include "EventCounter.h"
#include "OutputFile.h"
#include "ProgressLine.h"
#include "SubtreeWriter.h"
#include "ToolOptions.h"

#include "NodeReader.h"
#include "ResultCodes.h"
#include "SAXParser.h"
#include "SAXParserFactory.h"
#include "String.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <string>

namespace
{

enum ExitStatus
{
    STATUS_OK = 0,
    STATUS_DOCUMENT_ERRORS = 1,
    STATUS_USAGE = 2,
    STATUS_FAILED = 3
};

// What a user types for standard input, and how diagnostics name it. The
// library reads it as the output of cat, which inherits the descriptor: that
// works for pipes, terminals, sockets and files read part-way alike.
char const* const STANDARD_INPUT = "-";
char const* const STANDARD_INPUT_NAME = "<stdin>";
char const* const STANDARD_INPUT_COMMAND = "|exec cat";

// The stop callback is a plain function pointer, so it reaches the sink
// through this pointer, set for the one parse the program makes.
SubtreeWriter* s_Writer = nullptr;

bool onParseStep()
{
    return s_Writer->onParseStep();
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
std::string overwritesInput(ToolOptions const& i_Options)
{
    struct stat input;
    if (!inputFile(i_Options.m_Path, input) || !S_ISREG(input.st_mode))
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

// The same settings reach the parser directly (counting) or through the reader.
template <class Settings> void applySettings(ToolOptions const& i_Options, Settings& o_Target)
{
    o_Target.m_ValidationScheme = i_Options.m_ValidationScheme;
    o_Target.m_DoNamespaces = i_Options.m_DoNamespaces;
    o_Target.m_DoSchema = i_Options.m_DoSchema;
    o_Target.m_ValidationSchemaFullChecking = i_Options.m_ValidationSchemaFullChecking;
    o_Target.m_ExternalSchemaLocation = String(i_Options.m_ExternalSchemaLocation.c_str());
    o_Target.m_ExternalNoNamespaceSchemaLocation =
        String(i_Options.m_ExternalNoNamespaceSchemaLocation.c_str());
    o_Target.m_ExternalAccess = i_Options.m_ExternalAccess;
    o_Target.m_EntityExpansionLimit = static_cast<unsigned long>(i_Options.m_EntityExpansionLimit);
    o_Target.m_MaxDepth = i_Options.m_MaxDepth;
    o_Target.m_Catalogs = String(i_Options.catalogs().c_str());
    o_Target.m_WhiteSpace = i_Options.m_WhiteSpace;
    o_Target.m_ZipEntry = String(i_Options.m_ZipEntry.c_str());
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

    bool const standardInput = i_Options.m_Path == STANDARD_INPUT;
    std::string const name = standardInput ? STANDARD_INPUT_NAME : i_Options.m_Path;
    String const path(standardInput ? STANDARD_INPUT_COMMAND : i_Options.m_Path.c_str());

    bool terminal = isatty(STDERR_FILENO) != 0;
    // Unasked, the line would scramble XML written to the same terminal.
    bool xmlOnTerminal = !i_Options.m_Count && i_Options.m_Output.empty() && isatty(STDOUT_FILENO);
    bool showProgress = i_Options.m_Progress || (terminal && !xmlOnTerminal);
    ProgressLine progress(!i_Options.m_Quiet && showProgress, i_Options.m_Progress, terminal);
    bool wrap = !i_Options.m_Count && !i_Options.m_Wrap.empty();
    SubtreeWriter writer(out, name, i_Options.m_Count, i_Options.m_Max, wrap ? 1 : 0, progress);
    writer.m_WriteOptions.m_Layout = static_cast<WriteOptions::Layout>(i_Options.m_Layout);

    // The callback is always installed: besides the limit and the progress
    // line it stops the parse once the output cannot be written.
    s_Writer = &writer;
    if (wrap)
        out << '<' << i_Options.m_Wrap << ">\n";
    int result = XN_OK;
    int errorCount = 0;
    if (i_Options.m_Count)
    {
        EventCounter counter(writer, i_Options.m_SkipDepth);
        std::unique_ptr<SAXParser> parser(SAXParserFactory::getInstance()->getParser(counter));
        applySettings(i_Options, *parser);
        result = parser->process(path, &onParseStep);
        errorCount = parser->m_ErrorCount;
    }
    else
    {
        NodeReader reader(writer);
        writer.m_Reader = &reader;
        applySettings(i_Options, reader);
        reader.m_Callback = &onParseStep;
        result = reader.process(path, i_Options.m_SkipDepth);
        errorCount = reader.m_ErrorCount;
    }
    s_Writer = nullptr;
    if (wrap)
        out << "</" << i_Options.m_Wrap << ">\n";

    progress.finish(writer.m_Subtrees, writer.m_Elements);
    writer.flushFatalErrors(result == XN_ER_INIT || result == XN_ER_XMLEXCEPTION ||
                            result == XN_ER_UNDECODABLE);
    if (i_Options.m_Count)
        writer.writeCounts();
    out.flush();

    if (file.writeError() != 0 || writer.m_WriteFailed || !out)
    {
        std::string const target =
            i_Options.m_Output.empty() ? "standard output" : "'" + i_Options.m_Output + "'";
        std::fprintf(stderr, "xmlnodes: cannot write to %s: %s\n", target.c_str(),
                     std::strerror(file.writeError() != 0 ? file.writeError() : EIO));
        return STATUS_FAILED;
    }
    // Undecodable bytes are the document's fault, and the diagnostic says so.
    if (result == XN_ER_UNDECODABLE)
        return STATUS_DOCUMENT_ERRORS;
    // The diagnostic already named the cause (cannot open, no document in the ZIP).
    if (result == XN_ER_NOSOURCE)
        return STATUS_FAILED;
    bool askedStop = result == XN_ER_STOPPED && i_Options.m_Max >= 0;
    if (result != XN_OK && !askedStop)
    {
        std::fprintf(stderr, "xmlnodes: %s: parse failed with result %d: %s\n", name.c_str(),
                     result, xmlNodesResultText(result));
        return STATUS_FAILED;
    }
    if (errorCount > 0 || writer.m_Errors > 0)
        return STATUS_DOCUMENT_ERRORS;
    return STATUS_OK;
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
    if (options.m_Help)
    {
        ToolOptions::printHelp(stdout);
        return STATUS_OK;
    }
    if (options.m_Version)
    {
        std::printf("xmlnodes %s\n", XMLNODES_VERSION);
        return STATUS_OK;
    }
    std::string const overwrite = overwritesInput(options);
    if (!overwrite.empty())
    {
        std::fprintf(stderr, "xmlnodes: %s (try 'xmlnodes --help')\n", overwrite.c_str());
        return STATUS_USAGE;
    }
    try
    {
        return run(options);
    }
    catch (std::bad_alloc const&)
    {
        std::fprintf(stderr, "xmlnodes: %s: out of memory\n", options.m_Path.c_str());
    }
    catch (...)
    {
        std::fprintf(stderr, "xmlnodes: %s: the parse ended with an unexpected exception\n",
                     options.m_Path.c_str());
    }
    return STATUS_FAILED;
}
