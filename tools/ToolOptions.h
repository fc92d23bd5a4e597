#ifndef XMLNODES_TOOLOPTIONS_H
#define XMLNODES_TOOLOPTIONS_H

#include "ParserSettings.h"
#include "WriteOptions.h"

#include <cstdio>
#include <string>
#include <vector>

// The command line of the xmlnodes tool: long options ("--name VALUE" or
// "--name=VALUE"; -j N for --jobs N, -t N for --threads N) and one or more
// document paths; "--" ends the options.
class ToolOptions
{
public:
    // Reads the arguments after the program name. Returns true on success;
    // otherwise false with a one-line reason in o_Error. With --help or
    // --version the paths may be missing.
    bool parse(int i_Argc, char const* const* i_Argv, std::string& o_Error);

    // Writes the usage line and one line per option.
    static void printHelp(std::FILE* o_Out);
    // The option that sets the limit an XmlNodesSetting code names
    // ("--max-depth"); empty for a setting that is no limit of the tool's.
    static std::string limitOption(int i_Setting);
    // The option that sets m_ExternalAccess to i_Access ("--external all");
    // empty for a value the tool does not name.
    static std::string externalOption(int i_Access);

    // What the parser is given, in one assignment. Limits left unset get the
    // tool's safer defaults, or with --trusted the library's (everything, no
    // limits); m_Catalogs is catalogs() once parse() returned.
    ParserSettings m_Settings;

    std::vector<std::string> m_Paths;
    int m_SkipDepth = 0;
    std::string m_Wrap; // empty: no enclosing element
    WriteOptions::Layout m_Layout = WriteOptions::PRETTY;
    long m_Max = -1; // -1: no limit; counted in each document
    int m_Jobs = 1;  // documents parsed at the same time
    bool m_Count = false;
    long m_Pieces = 0;       // --pieces: the piece size in bytes; 0 parse as usual
    long m_Piece = -1;       // --piece: the piece to write; -1 list them all
    std::string m_Output;    // empty: standard output
    bool m_Progress = false; // asked for even when standard error is no terminal
    bool m_Quiet = false;
    bool m_Help = false;
    bool m_Version = false;
    std::vector<std::string> m_Catalogs; // --catalog as given; empty: the defaults of catalogs()
    bool m_Trusted = false;

    // The catalog files, blank-separated: those given, else none when
    // trusted, else $XML_CATALOG_FILES, else /etc/xml/catalog when it exists.
    std::string catalogs() const;

private:
    bool apply(int i_Option, std::string const& i_Value, std::string& o_Error);
    // Gives the limits not set by an option their defaults.
    void applyDefaults();

    unsigned long long m_Given = 0; // bit i: option i was given
};

#endif
