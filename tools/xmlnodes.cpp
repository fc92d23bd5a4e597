// The xmlnodes command-line tool: reads a document subtree by subtree and
// writes each subtree back as XML, or counts them.
#include "ProgressLine.h"
#include "SubtreeWriter.h"
#include "ToolOptions.h"

#include "NodeReader.h"
#include "ResultCodes.h"
#include "String.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <unistd.h>

namespace
{

enum ExitStatus
{
    STATUS_OK = 0,
    STATUS_DOCUMENT_ERRORS = 1,
    STATUS_USAGE = 2,
    STATUS_FAILED = 3
};

// The stop callback is a plain function pointer, so it reaches the sink
// through this pointer, set for the one parse the program makes.
SubtreeWriter* s_Writer = nullptr;

bool onParseStep()
{
    return s_Writer->onParseStep();
}

int run(ToolOptions const& i_Options)
{
    std::ofstream file;
    std::ostream* out = &std::cout;
    if (!i_Options.m_Output.empty())
    {
        file.open(i_Options.m_Output, std::ios::binary | std::ios::trunc);
        if (!file)
        {
            std::fprintf(stderr, "xmlnodes: cannot open '%s' for writing: %s\n",
                         i_Options.m_Output.c_str(), std::strerror(errno));
            return STATUS_FAILED;
        }
        out = &file;
    }

    bool terminal = isatty(STDERR_FILENO) != 0;
    // Unasked, the line would scramble XML written to the same terminal.
    bool xmlOnTerminal = !i_Options.m_Count && i_Options.m_Output.empty() && isatty(STDOUT_FILENO);
    bool showProgress = i_Options.m_Progress || (terminal && !xmlOnTerminal);
    ProgressLine progress(!i_Options.m_Quiet && showProgress, i_Options.m_Progress, terminal);
    bool wrap = !i_Options.m_Count && !i_Options.m_Wrap.empty();
    SubtreeWriter writer(*out, i_Options.m_Path, i_Options.m_Count, i_Options.m_Max, wrap ? 1 : 0,
                         progress);

    NodeReader reader(writer);
    reader.m_ValidationScheme = i_Options.m_ValidationScheme;
    reader.m_DoNamespaces = i_Options.m_DoNamespaces;
    reader.m_DoSchema = i_Options.m_DoSchema;
    reader.m_ValidationSchemaFullChecking = i_Options.m_ValidationSchemaFullChecking;
    reader.m_ExternalSchemaLocation = String(i_Options.m_ExternalSchemaLocation.c_str());
    reader.m_ExternalNoNamespaceSchemaLocation =
        String(i_Options.m_ExternalNoNamespaceSchemaLocation.c_str());
    // Without a limit or a progress line the parse runs without a callback at all.
    s_Writer = &writer;
    if (i_Options.m_Max >= 0 || progress.isEnabled())
        reader.m_Callback = &onParseStep;

    if (wrap)
        *out << '<' << i_Options.m_Wrap << ">\n";
    int result = reader.process(String(i_Options.m_Path.c_str()), i_Options.m_SkipDepth);
    s_Writer = nullptr;
    if (wrap)
        *out << "</" << i_Options.m_Wrap << ">\n";

    progress.finish(writer.m_Subtrees, writer.m_Elements);
    writer.flushFatalErrors(result == XN_ER_INIT || result == XN_ER_XMLEXCEPTION);
    if (i_Options.m_Count)
        writer.writeCounts();
    out->flush();

    bool askedStop = result == XN_ER_STOPPED && i_Options.m_Max >= 0 && !writer.m_WriteFailed;
    if (writer.m_WriteFailed || !*out)
    {
        std::fprintf(stderr, "xmlnodes: cannot write to %s\n",
                     i_Options.m_Output.empty() ? "standard output" : i_Options.m_Output.c_str());
        return STATUS_FAILED;
    }
    if (result != XN_OK && !askedStop)
    {
        std::fprintf(stderr, "xmlnodes: %s: parse failed with result %d: %s\n",
                     i_Options.m_Path.c_str(), result, xmlNodesResultText(result));
        return STATUS_FAILED;
    }
    if (reader.m_ErrorCount > 0 || writer.m_Errors > 0)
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
    std::ios::sync_with_stdio(false);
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
