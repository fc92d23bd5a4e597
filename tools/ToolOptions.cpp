/*
 * Turns the command line into settings for the parser and for the tool itself, and prints the help
 * text. A single table of options drives name lookup, the check whether a value is needed, and the
 * help lines. Arguments are read left to right: each option is looked up, paired with its value
 * and handed to a switch that checks and stores it, while a bit mask records which options were
 * given. Defaults come after the last argument, because they depend on that mask, on --trusted and
 * on the number of jobs. The same table and the list of --external words also serve the reverse
 * way, from a setting back to the option text that a diagnostic can name.
 */
#include "ToolOptions.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{

// The values serve as bit positions in m_Given and as the case labels of apply(), so they must
// stay distinct and start at 0. Their order does not affect the help, which follows the order of
// OPTIONS. A new option needs an id here, a row in OPTIONS and a case in apply().
enum OptionId
{
    OPT_DEPTH,
    OPT_WRAP,
    OPT_VALIDATE,
    OPT_NAMESPACES,
    OPT_SCHEMA,
    OPT_FULL_CHECKING,
    OPT_SCHEMA_LOCATION,
    OPT_NO_NAMESPACE_LOCATION,
    OPT_ENTRY,
    OPT_SPACE,
    OPT_LAYOUT,
    OPT_MAX,
    OPT_JOBS,
    OPT_THREADS,
    OPT_COUNT,
    OPT_PIECES,
    OPT_PIECE,
    OPT_OUTPUT,
    OPT_PROGRESS,
    OPT_QUIET,
    OPT_EXTERNAL,
    OPT_MAX_EXPANSIONS,
    OPT_MAX_DEPTH,
    OPT_MAX_ENTITY_DEPTH,
    OPT_MAX_ENTITY_TEXT,
    OPT_MAX_FETCH,
    OPT_CATALOG,
    OPT_TRUSTED,
    OPT_HELP,
    OPT_VERSION,
    // Must stay last, since its value is the count only while the ids above it are numbered
    // without gaps.
    OPTION_IDS // not an option: the number of ids, one bit of ToolOptions::m_Given each
};
// With 64 ids the highest is 63, the last valid shift of 1ULL; a shift by 64 would be undefined.
static_assert(OPTION_IDS <= 64, "ToolOptions::m_Given has a bit for every option");

struct OptionInfo
{
    OptionId m_Id;
    char const* m_Name;
    // Shown as it stands in the help and in the "needs a value" message, so it is wording for the
    // user and not a rule that parse() checks.
    char const* m_Argument; // null: the option takes no value
    char const* m_Help;
};

// The one table that both the parser and --help read, so they cannot disagree.
OptionInfo const OPTIONS[] = {
    {OPT_DEPTH, "depth", "N", "write the subtrees at depth N (default 0)"},
    {OPT_WRAP, "wrap", "NAME", "enclose the output in element NAME"},
    {OPT_VALIDATE, "validate", "never|always|auto", "validation scheme (default never)"},
    {OPT_NAMESPACES, "namespaces", nullptr, "process namespaces"},
    {OPT_SCHEMA, "schema", nullptr, "process XML Schema (implies --namespaces)"},
    {OPT_FULL_CHECKING, "schema-full-checking", nullptr, "full schema constraint checking"},
    {OPT_SCHEMA_LOCATION, "schema-location", "'NS URI ...'", "schema locations by namespace"},
    {OPT_NO_NAMESPACE_LOCATION, "no-namespace-schema-location", "URI",
     "schema for elements in no namespace"},
    {OPT_SPACE, "space", "drop|preserve|keep", "white-space-only text (default preserve)"},
    {OPT_LAYOUT, "layout", "indent|pretty|none", "how the XML is laid out (default pretty)"},
    {OPT_ENTRY, "entry", "NAME", "the entry of a ZIP archive (default: first)"},
    {OPT_MAX, "max", "N", "stop each document after N subtrees, 0 any"},
    {OPT_JOBS, "jobs", "N", "parse up to N documents at once; also -j N"},
    {OPT_THREADS, "threads", "N", "threads per document (default <= 8); -t N"},
    {OPT_COUNT, "count", nullptr, "count subtrees, elements, texts; no XML"},
    {OPT_PIECES, "pieces", "BYTES", "list pieces of BYTES or more at --depth"},
    {OPT_PIECE, "piece", "K", "with --pieces: write piece K as a document"},
    {OPT_OUTPUT, "output", "FILE", "write to FILE, put in place at the end"},
    {OPT_PROGRESS, "progress", nullptr, "show progress even without a terminal"},
    {OPT_QUIET, "quiet", nullptr, "never show progress"},
    {OPT_EXTERNAL, "external", "all|local|dtd|none", "external resources to read (default dtd)"},
    {OPT_MAX_EXPANSIONS, "max-expansions", "N", "entity expansions, 0 any (default 100000)"},
    {OPT_MAX_DEPTH, "max-depth", "N", "deepest element nesting (default any)"},
    {OPT_MAX_ENTITY_DEPTH, "max-entity-depth", "N", "entities open at once, 0 any (default 40)"},
    {OPT_MAX_ENTITY_TEXT, "max-entity-text", "N", "text entities add, 0 any (default 64 Mi)"},
    {OPT_MAX_FETCH, "max-fetch", "BYTES", "one fetch's size, 0 any (default 64 MiB)"},
    {OPT_CATALOG, "catalog", "FILE", "XML catalog; repeatable, replaces defaults"},
    {OPT_TRUSTED, "trusted", nullptr, "read everything external, with no limits"},
    {OPT_HELP, "help", nullptr, "show this help and exit"},
    {OPT_VERSION, "version", nullptr, "show the version and exit"},
};

// What one fetched resource may have unless --max-fetch or --trusted says
// otherwise: far beyond any DTD or schema, far below what fills the memory.
constexpr unsigned long DEFAULT_FETCH_MAX_BYTES = 64UL * 1024 * 1024;

// The characters entity references may add to one document unless
// --max-entity-text or --trusted says otherwise: far beyond what the
// entities of real documents add, a bound on the memory of one held element.
constexpr unsigned long DEFAULT_MAX_ENTITY_TEXT = 64UL * 1024 * 1024;

// The name of option i_Id, as the table has it.
char const* optionName(OptionId i_Id)
{
    for (OptionInfo const& option : OPTIONS)
        if (option.m_Id == i_Id)
            return option.m_Name;
    // Reached only for an id without a row in OPTIONS; an empty name still lets callers build a
    // string, where null would not.
    return "";
}

// More threads than this would only cost memory: each has a parser and
// buffers, and no machine the tool runs on has that many cores to spare.
constexpr long MAX_JOBS = 1024;

// Threads that read one document when --threads is not given: the cores, at
// most eight, so that a document holds no more memory than eight workers'.
int defaultThreads()
{
    // hardware_concurrency() may return 0 when the number is unknown, which the inner max turns
    // into 1. So 0 gives 1 thread, 4 gives 4 and 16 gives 8.
    unsigned int const cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::min(8u, std::max(1u, cores)));
}

// The tool's own limits where the user set none and --trusted is not given.
constexpr unsigned long DEFAULT_ENTITY_EXPANSION_LIMIT = 100000;
constexpr unsigned long DEFAULT_MAX_ENTITY_DEPTH = 40;

// The setting of io_Settings that the limit option i_Id sets.
unsigned long& limit(OptionId i_Id, ParserSettings& io_Settings)
{
    // Returns a reference, so that apply() can check and store all five limits in one shared case.
    // A limit added to that case needs its own label here too, or the default branch would store
    // its number as the expansion limit.
    switch (i_Id)
    {
    case OPT_MAX_DEPTH:
        return io_Settings.m_MaxDepth;
    case OPT_MAX_ENTITY_DEPTH:
        return io_Settings.m_MaxEntityDepth;
    case OPT_MAX_ENTITY_TEXT:
        return io_Settings.m_MaxEntityText;
    case OPT_MAX_FETCH:
        return io_Settings.m_FetchMaxBytes;
    case OPT_MAX_EXPANSIONS:
    default:
        return io_Settings.m_EntityExpansionLimit;
    }
}

// Matches the whole name exactly, so no abbreviation is accepted: "max-dep" finds nothing, and
// "max" finds --max and not --max-depth. The pointer refers to the constant table and stays valid;
// null means the name is unknown.
OptionInfo const* findOption(std::string const& i_Name)
{
    for (OptionInfo const& option : OPTIONS)
    {
        if (i_Name == option.m_Name)
            return &option;
    }
    return nullptr;
}

// A whole decimal number from 0 to i_Limit; no sign, blanks or trailing text.
bool parseCount(std::string const& i_Text, long i_Limit, long& o_Value)
{
    // strtol itself would skip leading blanks and accept a sign, so the first character is checked
    // to be a digit before it is called.
    if (i_Text.empty() || i_Text[0] < '0' || i_Text[0] > '9')
        return false;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure here.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(i_Text.c_str(), &end, 10);
    // Three refusals: a number too large for a long sets errno, "12x" leaves end at the x, and a
    // number above i_Limit is out of the option's range. With LONG_MAX as the limit, errno alone
    // catches the overflow. o_Value keeps its old value on failure.
    if (errno != 0 || *end != '\0' || value > i_Limit)
        return false;
    o_Value = value;
    return true;
}

// One word of an option's choice and the setting's value it stands for.
struct Choice
{
    char const* m_Word;
    int m_Value;
};

// The value of the word i_Value among an option's choices; otherwise false
// with "--option needs a, b or c, not 'value'".
template <std::size_t N>
bool parseChoice(char const* i_Option, std::string const& i_Value, Choice const (&i_Choices)[N],
                 int& o_Value, std::string& o_Error)
{
    // Collects the words passed over so far, so that the message is complete once the loop ends
    // without a match.
    std::string words;
    for (std::size_t i = 0; i < N; ++i)
    {
        if (i_Value == i_Choices[i].m_Word)
        {
            o_Value = i_Choices[i].m_Value;
            return true;
        }
        // The separator depends on the position: none before the first word, " or " before the
        // last, a comma between. Three choices thus read "never, always or auto", and four read
        // "all, local, dtd or none".
        words += std::string(i == 0 ? "" : i + 1 == N ? " or " : ", ") + i_Choices[i].m_Word;
    }
    o_Error = std::string(i_Option) + " needs " + words + ", not '" + i_Value + "'";
    return false;
}

// --external's words, from the most allowed to the least.
Choice const EXTERNAL_CHOICES[] = {{"all", ParserSettings::EXTERNAL_ALL},
                                   {"local", ParserSettings::EXTERNAL_LOCAL},
                                   {"dtd", ParserSettings::EXTERNAL_DTD},
                                   {"none", ParserSettings::EXTERNAL_NONE}};

// Accepts the ASCII name characters of XML and any non-ASCII byte, which is
// enough to keep the enclosing element well-formed.
bool isElementName(std::string const& i_Name)
{
    if (i_Name.empty())
        return false;
    for (std::size_t i = 0; i < i_Name.size(); ++i)
    {
        // Where plain char is signed, a byte of 0x80 or more would be negative and the test for
        // non-ASCII bytes below would fail; the cast prevents that.
        unsigned char c = static_cast<unsigned char>(i_Name[i]);
        bool start =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
        bool inner = (c >= '0' && c <= '9') || c == '-' || c == '.';
        // Digits, "-" and "." are accepted only after the first character, so "a1" passes and "1a"
        // does not. The colon passes here, which lets apply() refuse a prefixed name with a
        // message of its own.
        if (!start && !(i > 0 && inner))
            return false;
    }
    return true;
}

} // namespace

// Takes the spelling from the option table, so a renamed option is named correctly in diagnostics
// without a change here. Each limit that limit() can store has its counterpart in this switch.
std::string ToolOptions::limitOption(int i_Setting)
{
    switch (i_Setting)
    {
    case XN_SETTING_MAX_DEPTH:
        return std::string("--") + optionName(OPT_MAX_DEPTH);
    case XN_SETTING_MAX_ENTITY_DEPTH:
        return std::string("--") + optionName(OPT_MAX_ENTITY_DEPTH);
    case XN_SETTING_MAX_ENTITY_TEXT:
        return std::string("--") + optionName(OPT_MAX_ENTITY_TEXT);
    case XN_SETTING_FETCH_MAX_BYTES:
        return std::string("--") + optionName(OPT_MAX_FETCH);
    case XN_SETTING_ENTITY_EXPANSION_LIMIT:
        return std::string("--") + optionName(OPT_MAX_EXPANSIONS);
    default:
        return std::string();
    }
}

// Searches the same list that --external is parsed with, in the opposite direction, so the advice
// it gives is text that parse() accepts.
std::string ToolOptions::externalOption(int i_Access)
{
    for (Choice const& choice : EXTERNAL_CHOICES)
        if (choice.m_Value == i_Access)
            return std::string("--external ") + choice.m_Word;
    return std::string();
}

// Each argument becomes a path, ends the options, or is an option whose value is applied at once.
// The first error stops the loop and leaves what was already stored in place. Paths and catalogs
// are appended and the mask is not cleared, so an object is meant for one call.
bool ToolOptions::parse(int i_Argc, char const* const* i_Argv, std::string& o_Error)
{
    bool optionsEnded = false;
    for (int i = 0; i < i_Argc; ++i)
    {
        std::string argument = i_Argv[i];
        // Only the first "--" is dropped; a later one is taken as a path, as is everything else
        // after the first.
        if (!optionsEnded && argument == "--")
        {
            optionsEnded = true;
            continue;
        }
        // A lone "-" is shorter than two characters and so counts as a path, the one for standard
        // input. Options and paths may be mixed in any order.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-')
        {
            m_Paths.push_back(argument);
            continue;
        }
        // The short options, as make spells -j: "-j N" or "-jN".
        if (argument[1] == 'j' || argument[1] == 't')
        {
            // Rewrites the short form into the long one, so that the code below handles both:
            // "-j4" becomes "--jobs=4", while "-j" becomes "--jobs" and takes its value from the
            // next argument.
            std::string const option = argument[1] == 'j' ? "--jobs" : "--threads";
            argument = argument.size() == 2 ? option : option + "=" + argument.substr(2);
        }
        // The short forms have become long ones by now, so a single dash here belongs to no known
        // option.
        if (argument[1] != '-')
        {
            o_Error = "unknown option '" + argument + "'";
            return false;
        }
        std::string name = argument.substr(2);
        std::string value;
        bool hasValue = false;
        // Splits at the first "=", so the value may hold more of them: "--output=a=b" gives the
        // name "output" and the value "a=b".
        std::size_t equals = name.find('=');
        if (equals != std::string::npos)
        {
            value = name.substr(equals + 1);
            name.erase(equals);
            hasValue = true;
        }
        OptionInfo const* option = findOption(name);
        if (option == nullptr)
        {
            o_Error = "unknown option '--" + name + "'";
            return false;
        }
        // Tests hasValue and not the text, so even "--count=" with nothing after the sign is
        // refused.
        if (option->m_Argument == nullptr && hasValue)
        {
            o_Error = "option '--" + name + "' takes no value";
            return false;
        }
        if (option->m_Argument != nullptr && !hasValue)
        {
            if (i + 1 >= i_Argc)
            {
                o_Error = "option '--" + name + "' needs a value " + option->m_Argument;
                return false;
            }
            // The next argument is taken whatever it looks like, even with a leading dash:
            // "--output --quiet" writes to a file named "--quiet". Advancing i keeps the loop from
            // reading the value again as an option or a path.
            value = i_Argv[++i];
        }
        if (!apply(option->m_Id, value, o_Error))
            return false;
    }
    // Has to follow the loop, since --trusted, --jobs or a limit may stand anywhere on the line.
    // It runs before the help and version return, so the settings are filled in that case too.
    applyDefaults();
    // Skips only the checks on paths and pieces. A bad option anywhere on the line has already
    // made parse() fail, even beside --help.
    if (m_Help || m_Version)
        return true;
    if (m_Paths.empty())
    {
        o_Error = "no document path given";
        return false;
    }
    // Piece 0 is a valid choice, so the test is for 0 or more, with -1 meaning that --piece was
    // not given. The check waits until here because --pieces and the path may follow --piece on
    // the line.
    if (m_Piece >= 0 && (m_Pieces == 0 || m_Paths.size() != 1 || m_Paths[0] == "-"))
    {
        // A piece is found again by reading the file a second time.
        o_Error = "--piece needs --pieces and one document file";
        return false;
    }
    return true;
}

// Decides by the mask and not by the stored value, because a user may give the very number that a
// field starts with. With "--trusted --max-fetch 1000", for example, the fetch limit stays 1000
// while the other limits handled here become NO_LIMIT. The nesting limit of --max-depth gets no
// default here and keeps what ParserSettings gave it.
void ToolOptions::applyDefaults()
{
    // An option given wins over --trusted wherever each stands on the line.
    auto unset = [this](OptionId i_Id) { return (m_Given & (1ULL << i_Id)) == 0; };
    if (unset(OPT_EXTERNAL))
        m_Settings.m_ExternalAccess =
            m_Trusted ? ParserSettings::EXTERNAL_ALL : ParserSettings::EXTERNAL_DTD;
    if (unset(OPT_MAX_EXPANSIONS))
        m_Settings.m_EntityExpansionLimit =
            m_Trusted ? ParserSettings::NO_LIMIT : DEFAULT_ENTITY_EXPANSION_LIMIT;
    if (unset(OPT_MAX_ENTITY_DEPTH))
        m_Settings.m_MaxEntityDepth =
            m_Trusted ? ParserSettings::NO_LIMIT : DEFAULT_MAX_ENTITY_DEPTH;
    if (unset(OPT_MAX_FETCH))
        m_Settings.m_FetchMaxBytes = m_Trusted ? ParserSettings::NO_LIMIT : DEFAULT_FETCH_MAX_BYTES;
    if (unset(OPT_MAX_ENTITY_TEXT))
        m_Settings.m_MaxEntityText = m_Trusted ? ParserSettings::NO_LIMIT : DEFAULT_MAX_ENTITY_TEXT;
    // One document takes the cores (the output is that of one thread);
    // several at once already spread over them.
    if (unset(OPT_THREADS))
        m_Settings.m_Threads = m_Jobs > 1 ? ParserSettings::THREADS_SINGLE : defaultThreads();
    // Runs unconditionally, because catalogs() does its own choosing between the given files and
    // the defaults.
    m_Settings.m_Catalogs = String(catalogs().c_str());
}

// Checks one value and stores it. A repeated option overwrites its earlier value, except
// --catalog, which collects. On failure o_Error holds the reason and the field keeps its previous
// value.
bool ToolOptions::apply(int i_Option, std::string const& i_Value, std::string& o_Error)
{
    // The constant must be an unsigned long long: a plain int 1 could not be shifted far enough
    // for the mask's upper bits. OPT_WRAP, with the value 1, sets bit 1, which is the number 2.
    m_Given |= 1ULL << i_Option;
    long number = 0;
    switch (i_Option)
    {
    case OPT_DEPTH:
        // INT_MAX as the bound makes the cast to int below lossless.
        if (!parseCount(i_Value, INT_MAX, number))
        {
            o_Error = "--depth needs a whole number of 0 or more, not '" + i_Value + "'";
            return false;
        }
        m_SkipDepth = static_cast<int>(number);
        return true;
    case OPT_WRAP:
        if (!isElementName(i_Value))
        {
            o_Error = "--wrap needs an element name, not '" + i_Value + "'";
            return false;
        }
        if (i_Value.find(':') != std::string::npos)
        {
            // Nothing would declare the prefix, so the output would be no
            // namespace-well-formed document.
            o_Error = "--wrap needs a name without a prefix, which nothing declares, not '" +
                      i_Value + "'";
            return false;
        }
        m_Wrap = i_Value;
        return true;
    case OPT_VALIDATE:
        return parseChoice("--validate", i_Value,
                           {{"never", ParserSettings::VALIDATION_NEVER},
                            {"always", ParserSettings::VALIDATION_ALWAYS},
                            {"auto", ParserSettings::VALIDATION_AUTO}},
                           m_Settings.m_ValidationScheme, o_Error);
    case OPT_NAMESPACES:
        m_Settings.m_DoNamespaces = true;
        return true;
    case OPT_SCHEMA:
        // Schemas are bound to namespaces; without them every element is undeclared.
        m_Settings.m_DoSchema = true;
        m_Settings.m_DoNamespaces = true;
        return true;
    case OPT_FULL_CHECKING:
        m_Settings.m_ValidationSchemaFullChecking = true;
        return true;
    case OPT_SCHEMA_LOCATION:
        m_Settings.m_ExternalSchemaLocation = String(i_Value.c_str());
        return true;
    case OPT_NO_NAMESPACE_LOCATION:
        m_Settings.m_ExternalNoNamespaceSchemaLocation = String(i_Value.c_str());
        return true;
    case OPT_SPACE:
        return parseChoice("--space", i_Value,
                           {{"drop", ParserSettings::SPACE_DROP},
                            {"preserve", ParserSettings::SPACE_PRESERVE},
                            {"keep", ParserSettings::SPACE_KEEP}},
                           m_Settings.m_WhiteSpace, o_Error);
    case OPT_LAYOUT:
    {
        // parseChoice() writes to an int, and m_Layout is an enumeration, so the value goes
        // through a local and is cast once it is known to be one of the three.
        int layout = 0;
        if (!parseChoice("--layout", i_Value,
                         {{"indent", WriteOptions::INDENT},
                          {"pretty", WriteOptions::PRETTY},
                          {"none", WriteOptions::NONE}},
                         layout, o_Error))
            return false;
        m_Layout = static_cast<WriteOptions::Layout>(layout);
        return true;
    }
    case OPT_ENTRY:
        m_Settings.m_ZipEntry = String(i_Value.c_str());
        return true;
    case OPT_MAX:
        if (!parseCount(i_Value, LONG_MAX, number))
        {
            o_Error = "--max needs a whole number of 0 or more, not '" + i_Value + "'";
            return false;
        }
        m_Max = number == 0 ? -1 : number; // 0 means no limit, as for every limit
        return true;
    case OPT_JOBS:
        // Zero passes parseCount() but is refused here, as at least one document has to be parsed
        // at a time.
        if (!parseCount(i_Value, MAX_JOBS, number) || number == 0)
        {
            o_Error = "--jobs needs a whole number from 1 to " + std::to_string(MAX_JOBS) +
                      ", not '" + i_Value + "'";
            return false;
        }
        m_Jobs = static_cast<int>(number);
        return true;
    case OPT_THREADS:
        // Beyond its most the library uses its most; the bound only keeps the
        // number an int.
        if (!parseCount(i_Value, MAX_JOBS, number))
        {
            o_Error = "--threads needs a whole number from 0 to " + std::to_string(MAX_JOBS) +
                      ", not '" + i_Value + "'";
            return false;
        }
        m_Settings.m_Threads = static_cast<int>(number);
        return true;
    case OPT_COUNT:
        m_Count = true;
        return true;
    case OPT_PIECES:
        // Zero is refused because m_Pieces uses it to mean that documents are parsed as usual;
        // accepting it would silently ignore the option.
        if (!parseCount(i_Value, LONG_MAX, number) || number == 0)
        {
            o_Error = "--pieces needs a whole number of 1 or more, not '" + i_Value + "'";
            return false;
        }
        m_Pieces = number;
        return true;
    case OPT_PIECE:
        // Pieces are numbered from 0, so zero is allowed here, unlike for --pieces.
        if (!parseCount(i_Value, LONG_MAX, number))
        {
            o_Error = "--piece needs a whole number of 0 or more, not '" + i_Value + "'";
            return false;
        }
        m_Piece = number;
        return true;
    case OPT_OUTPUT:
        // An empty m_Output stands for standard output, so "--output=" must be refused or it would
        // quietly write there.
        if (i_Value.empty())
        {
            o_Error = "--output needs a file name";
            return false;
        }
        m_Output = i_Value;
        return true;
    case OPT_PROGRESS:
        m_Progress = true;
        return true;
    case OPT_QUIET:
        m_Quiet = true;
        return true;
    case OPT_EXTERNAL:
        return parseChoice("--external", i_Value, EXTERNAL_CHOICES, m_Settings.m_ExternalAccess,
                           o_Error);
    case OPT_MAX_EXPANSIONS:
    case OPT_MAX_DEPTH:
    case OPT_MAX_ENTITY_DEPTH:
    case OPT_MAX_ENTITY_TEXT:
    case OPT_MAX_FETCH:
        // These five differ only in the field they set, so the name in the message comes from the
        // table and the field from limit(). Unlike for --max, a 0 is stored as 0 and not
        // translated.
        if (!parseCount(i_Value, LONG_MAX, number))
        {
            o_Error = "--" + std::string(optionName(static_cast<OptionId>(i_Option))) +
                      " needs a whole number of 0 or more, not '" + i_Value + "'";
            return false;
        }
        // parseCount() yields no negative number, so the conversion to unsigned long keeps the
        // value.
        limit(static_cast<OptionId>(i_Option), m_Settings) = static_cast<unsigned long>(number);
        return true;
    case OPT_CATALOG:
        // An empty name would still make m_Catalogs non-empty, and catalogs() would then drop the
        // defaults without having a file to put in their place.
        if (i_Value.empty())
        {
            o_Error = "--catalog needs a file name";
            return false;
        }
        m_Catalogs.push_back(i_Value);
        return true;
    case OPT_TRUSTED:
        m_Trusted = true;
        return true;
    case OPT_HELP:
        m_Help = true;
        return true;
    case OPT_VERSION:
        m_Version = true;
        return true;
    }
    // Each id of a real option returns inside the switch; this line is reached only by a number
    // that is no option.
    return true;
}

// The sources replace one another and are not merged: one --catalog is enough to leave out both
// the environment variable and the system file.
std::string ToolOptions::catalogs() const
{
    std::string list;
    for (std::string const& file : m_Catalogs)
        list += (list.empty() ? "" : " ") + file;
    // With --trusted and no --catalog the list is empty here, and returning it keeps the defaults
    // below from being consulted.
    if (!m_Catalogs.empty() || m_Trusted)
        return list;
    // getenv() returns null only when the variable is not set. A variable set to nothing is
    // therefore returned as an empty list, which lets a user switch off the system catalog.
    if (char const* files = std::getenv("XML_CATALOG_FILES"))
        return files;
    struct stat status;
    // Tests only that the path can be found, not that the file can be read or holds a catalog.
    return ::stat("/etc/xml/catalog", &status) == 0 ? "/etc/xml/catalog" : "";
}

// Prints a fixed introduction and then one line for each row of OPTIONS, in table order, so a new
// row appears without a change here.
void ToolOptions::printHelp(std::FILE* o_Out)
{
    std::fputs("Usage: xmlnodes [OPTION]... PATH...\n"
               "Writes the XML documents PATH (a file, a ZIP archive, \"|command\" or - for\n"
               "standard input) subtree by subtree, in the order given. Diagnostics go to\n"
               "standard error; exit status the worst of 0 ok, 1 document errors, 3 failure\n"
               "(cannot open, read or write, out of memory), or 2 for a usage error.\n"
               "SIGINT, SIGTERM or SIGHUP ends the parses and their commands; what was\n"
               "complete is written (whole subtrees, a closed --wrap), exit 128 + signal.\n"
               "--output FILE is written beside FILE and renamed into place once every\n"
               "document has been read; after a failure (3) FILE stays as it was.\n"
               "Documents compressed by gzip, bzip2, xz or zstd are read decompressed.\n"
               "--count counts the subtrees at depth N, the elements in them (their roots\n"
               "included, the elements above them not) and their text nodes, without\n"
               "building them; with several paths per document and in total.\n\n",
               o_Out);
    for (OptionInfo const& option : OPTIONS)
    {
        std::string left = std::string("--") + option.m_Name;
        if (option.m_Argument != nullptr)
            left += std::string(" ") + option.m_Argument;
        // The left column is 34 characters wide, exactly the length of
        // "--no-namespace-schema-location URI", its longest entry. A longer one would not be cut,
        // but would push its help text out of line.
        std::fprintf(o_Out, "  %-34s %s\n", left.c_str(), option.m_Help);
    }
}
