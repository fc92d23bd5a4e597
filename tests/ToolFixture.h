#ifndef XMLNODES_TESTS_TOOLFIXTURE_H
#define XMLNODES_TESTS_TOOLFIXTURE_H

#include "RealDocuments.h"
#include "ScratchFiles.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

// The xmlnodes tool run as a program from a scratch directory, and the
// documents its tests share.
namespace tooltest
{

struct ToolRun
{
    int m_Status;
    std::string m_Out;
    std::string m_Err;
};

class ToolTest : public real::OfficeArchives
{
protected:
    std::string write(std::string const& i_Name, std::string const& i_Content)
    {
        scratch::writeFile(path(i_Name), i_Content);
        return path(i_Name);
    }

    // Runs the tool with i_Arguments, already quoted for the shell, reading
    // standard input from i_Input; i_Environment, when given, holds
    // assignments that precede the command.
    ToolRun run(std::string const& i_Arguments, std::string const& i_Input = "/dev/null",
                std::string const& i_Environment = "")
    {
        std::string command = i_Environment + " " + scratch::shellQuoted(XMLNODES_TOOL) + " " +
                              i_Arguments + " >" + scratch::shellQuoted(path("stdout")) + " 2>" +
                              scratch::shellQuoted(path("stderr")) + " <" +
                              scratch::shellQuoted(i_Input);
        int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status)) << command;
        return {WEXITSTATUS(status), scratch::readFile(path("stdout")),
                scratch::readFile(path("stderr"))};
    }
};

// Three records; the first has mixed content, the last non-ASCII text.
inline char const* const LIST = "<?xml version=\"1.0\"?>\n"
                                "<list kind=\"demo\">\n"
                                " <item n=\"1\">one &amp; <b>bold</b></item>\n"
                                " <item n=\"2\"/>\n"
                                " <item n=\"3\">drei \xc2\xb7 \xd1\x82\xd1\x80\xd0\xb8</item>\n"
                                "</list>\n";

// What the tool writes of LIST at depth 1 by default: each record as it stands.
inline char const* const LIST_AT_DEPTH_1 =
    "<item n=\"1\">one &amp; <b>bold</b></item>\n"
    "<item n=\"2\"/>\n"
    "<item n=\"3\">drei \xc2\xb7 \xd1\x82\xd1\x80\xd0\xb8</item>\n";

// Records without mixed content: writing and reading them again is exact.
inline std::string records(int i_Count)
{
    std::string document = "<records>\n";
    for (int i = 1; i <= i_Count; ++i)
    {
        document += "  <r id=\"" + std::to_string(i) +
                    "\" note=\"a &lt; b &amp; &quot;c&quot;\">\n" + "    <name>N\xc3\xa4me " +
                    std::to_string(i) + "</name>\n    <empty/>\n  </r>\n";
    }
    return document + "</records>\n";
}

// An endless document: only a stop ends its parse.
inline std::string const ENDLESS =
    scratch::shellQuoted("|sh -c 'echo \"<r>\"; while :; do echo \"<a>x</a>\"; done' 2>/dev/null");

} // namespace tooltest

#endif
