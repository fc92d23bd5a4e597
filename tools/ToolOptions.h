#ifndef XMLNODES_TOOLOPTIONS_H
#define XMLNODES_TOOLOPTIONS_H

#include <cstdio>
#include <string>
#include <vector>

// The command line of the xmlnodes tool: long options ("--name VALUE" or
// "--name=VALUE"; -j N for --jobs N) and one or more document paths; "--"
// ends the options.
class ToolOptions
{
public:
    // Reads the arguments after the program name. Returns true on success;
    // otherwise false with a one-line reason in o_Error. With --help or
    // --version the paths may be missing.
    bool parse(int i_Argc, char const* const* i_Argv, std::string& o_Error);

    // Writes the usage line and one line per option.
    static void printHelp(std::FILE* o_Out);

    std::vector<std::string> m_Paths;
    int m_SkipDepth = 0;
    std::string m_Wrap; // empty: no enclosing element
    int m_ValidationScheme = 0;
    bool m_DoNamespaces = false;
    bool m_DoSchema = false;
    bool m_ValidationSchemaFullChecking = false;
    std::string m_ExternalSchemaLocation;
    std::string m_ExternalNoNamespaceSchemaLocation;
    int m_WhiteSpace = 1;   // white-space-only text: 0 drop, 1 preserve, 2 keep
    int m_Layout = 1;       // WriteOptions::Layout: 0 indent, 1 pretty, 2 none
    std::string m_ZipEntry; // empty: a ZIP archive's first entry
    long m_Max = -1;        // -1: no limit; counted in each document
    int m_Jobs = 1;         // documents parsed at the same time
    bool m_Count = false;
    long m_Pieces = 0;       // --pieces: the piece size in bytes; 0 parse as usual
    long m_Piece = -1;       // --piece: the piece to write; -1 list them all
    std::string m_Output;    // empty: standard output
    bool m_Progress = false; // asked for even when standard error is no terminal
    bool m_Quiet = false;
    bool m_Help = false;
    bool m_Version = false;
    // What a document may reach. Left unset, --trusted gives the library's
    // defaults (everything, no limits), else the tool's safer ones.
    int m_ExternalAccess = -1;           // 0 all, 1 local, 2 none, 3 dtd; -1 unset
    long m_EntityExpansionLimit = -1;    // 0 no limit; -1 unset
    unsigned long m_MaxDepth = 0;        // 0 no limit
    long m_MaxEntityDepth = -1;          // 0 no limit; -1 unset
    long m_MaxEntityText = -1;           // 0 no limit; -1 unset
    long m_FetchMaxBytes = -1;           // 0 no limit; -1 unset
    std::vector<std::string> m_Catalogs; // empty: the defaults of catalogs()
    bool m_Trusted = false;

    // The catalog files, blank-separated: those given, else none when
    // trusted, else $XML_CATALOG_FILES, else /etc/xml/catalog when it exists.
    std::string catalogs() const;

private:
    bool apply(int i_Option, std::string const& i_Value, std::string& o_Error);
};

#endif
