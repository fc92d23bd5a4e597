// Writes the benchmark documents. Every document is a pure function of its
// kind and size, so runs on different days and machines parse the same bytes.
//
//   xmlnodes-gendoc [--size] records BYTES [OUT]     many records, about BYTES long
//   xmlnodes-gendoc [--size] attributes COUNT [OUT]  one element with COUNT attributes
//   xmlnodes-gendoc [--size] text BYTES [OUT]        one element with a text of about BYTES
//   xmlnodes-gendoc [--size] empty COUNT [OUT]       COUNT empty records under the root
//
// OUT defaults to standard output, so a document can be streamed to a parser
// through a pipe without touching the disk. With --size only the number of
// bytes the document would have is printed.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// Collects output in a large buffer and hands it to stdio in big pieces; the
// generator must run well ahead of any parser reading its output from a pipe.
class Output
{
public:
    explicit Output(std::FILE* i_File) : m_File(i_File) { m_Buffer.reserve(1 << 20); }
    Output(Output const&) = delete;
    Output& operator=(Output const&) = delete;

    void put(char const* i_Text) { put(i_Text, std::strlen(i_Text)); }
    void put(std::string const& i_Text) { put(i_Text.data(), i_Text.size()); }
    void put(char const* i_Text, std::size_t i_Length)
    {
        m_Buffer.append(i_Text, i_Length);
        m_Written += i_Length;
        if (m_Buffer.size() >= (1 << 20))
            flush();
    }
    void putNumber(unsigned long i_Value, int i_Width)
    {
        char text[32];
        int const n = std::snprintf(text, sizeof text, "%0*lu", i_Width, i_Value);
        put(text, static_cast<std::size_t>(n));
    }
    void indent(int i_Level) { put("                ", static_cast<std::size_t>(2 * i_Level)); }

    bool flush()
    {
        if (m_File != nullptr && !m_Buffer.empty() &&
            std::fwrite(m_Buffer.data(), 1, m_Buffer.size(), m_File) != m_Buffer.size())
            m_Failed = true;
        m_Buffer.clear();
        return !m_Failed;
    }
    bool failed() const { return m_Failed; }
    unsigned long long written() const { return m_Written; }

private:
    std::FILE* m_File; // null: count only
    std::string m_Buffer;
    unsigned long long m_Written = 0;
    bool m_Failed = false;
};

// xorshift64*: fast, and the same sequence everywhere.
class Random
{
public:
    explicit Random(std::uint64_t i_Seed) : m_State(i_Seed) {}
    std::uint64_t next()
    {
        m_State ^= m_State >> 12;
        m_State ^= m_State << 25;
        m_State ^= m_State >> 27;
        return m_State * 0x2545F4914F6CDD1DULL;
    }
    // Uniform enough in [i_Low, i_High].
    int range(int i_Low, int i_High)
    {
        return i_Low +
               static_cast<int>((next() >> 33) % static_cast<std::uint64_t>(i_High - i_Low + 1));
    }
    bool chance(int i_OneIn) { return range(1, i_OneIn) == 1; }

private:
    std::uint64_t m_State;
};

template <std::size_t N> char const* pick(Random& io_Random, char const* const (&i_Words)[N])
{
    return i_Words[io_Random.range(0, static_cast<int>(N) - 1)];
}

char const* const g_Words[] = {
    "data",    "stream",  "record",  "value",   "parser",   "network", "report", "archive",
    "market",  "river",   "signal",  "update",  "quarter",  "design",  "system", "library",
    "account", "balance", "harbour", "station", "material", "voltage", "yield",  "forest",
    "the",     "of",      "and",     "for",     "with",     "under",   "over",   "between"};

// Latin, Greek, Cyrillic and CJK text in UTF-8.
char const* const g_NonAscii[] = {"Müller",  "Straße", "naïve",   "café",   "Ελλάδα", "Москва",
                                  "東京",    "Zoë",    "façade",  "Łódź",   "São",    "Ærø",
                                  "Øresund", "ñandú",  "Überweg", "résumé", "Ünye",   "Kraków"};

// Characters above U+FFFF: Xerces carries them as surrogate pairs.
char const* const g_Astral[] = {"\xF0\x9D\x84\x9E", "\xF0\x9F\x98\x80", "\xF0\xA0\x80\x8B",
                                "\xF0\x9F\x8C\x8D"};

char const* const g_Entities[] = {"R&amp;D",   "a &lt; b",  "x &gt; y",  "&quot;quoted&quot;",
                                  "it&apos;s", "caf&#233;", "&#x1F600;", "&#8364;12"};

// A run of words: mostly ASCII, some non-ASCII, now and then an entity
// reference or a character outside the Basic Multilingual Plane.
void putText(Output& io_Out, Random& io_Random, int i_Words)
{
    for (int i = 0; i < i_Words; ++i)
    {
        if (i > 0)
            io_Out.put(" ", 1);
        int const kind = io_Random.range(1, 100);
        if (kind <= 70)
            io_Out.put(pick(io_Random, g_Words));
        else if (kind <= 88)
            io_Out.put(pick(io_Random, g_NonAscii));
        else if (kind <= 98)
            io_Out.put(pick(io_Random, g_Entities));
        else
            io_Out.put(pick(io_Random, g_Astral));
    }
}

char const* const g_Types[] = {"book", "article", "report", "thesis", "dataset", "map"};
char const* const g_Status[] = {"active", "archived", "draft", "withdrawn"};
char const* const g_Langs[] = {"en", "de", "fr", "el", "ru", "ja", "pl"};
char const* const g_Roles[] = {"author", "editor", "translator", "reviewer"};
char const* const g_Countries[] = {"DE", "FR", "GR", "PL", "JP", "BR", "DK"};
char const* const g_Currencies[] = {"EUR", "USD", "JPY", "GBP"};

void putRandom(Output& io_Out, Random& io_Random, int i_Low, int i_High, int i_Width)
{
    io_Out.putNumber(static_cast<unsigned long>(io_Random.range(i_Low, i_High)), i_Width);
}

// A number below i_Below with i_Digits decimals.
void putDecimal(Output& io_Out, Random& io_Random, int i_Below, int i_Digits)
{
    putRandom(io_Out, io_Random, 0, i_Below - 1, 1);
    io_Out.put(".");
    putRandom(io_Out, io_Random, 0, i_Digits == 2 ? 99 : 9999, i_Digits);
}

// <name>words</name> and a line feed.
void putTextElement(Output& io_Out, Random& io_Random, char const* i_Name, int i_MinWords,
                    int i_MaxWords)
{
    io_Out.put("<");
    io_Out.put(i_Name);
    io_Out.put(">");
    putText(io_Out, io_Random, io_Random.range(i_MinWords, i_MaxWords));
    io_Out.put("</");
    io_Out.put(i_Name);
    io_Out.put(">\n");
}

// One child of a record at level 2; some hold elements of their own (level 3).
void putRecordChild(Output& io_Out, Random& io_Random, int i_Kind, int i_Seq)
{
    io_Out.indent(2);
    switch (i_Kind)
    {
    case 0:
        putTextElement(io_Out, io_Random, "title", 3, 9);
        break;
    case 1:
        io_Out.put("<author role=\"");
        io_Out.put(pick(io_Random, g_Roles));
        io_Out.put("\" seq=\"");
        io_Out.putNumber(static_cast<unsigned long>(i_Seq), 1);
        io_Out.put("\">\n");
        io_Out.indent(3);
        io_Out.put("<name>");
        io_Out.put(pick(io_Random, g_NonAscii));
        io_Out.put(" ");
        io_Out.put(pick(io_Random, g_Words));
        io_Out.put("</name>\n");
        io_Out.indent(3);
        io_Out.put("<affiliation country=\"");
        io_Out.put(pick(io_Random, g_Countries));
        io_Out.put("\">");
        putText(io_Out, io_Random, io_Random.range(2, 5));
        io_Out.put("</affiliation>\n");
        io_Out.indent(2);
        io_Out.put("</author>\n");
        break;
    case 2:
        io_Out.put("<date format=\"iso\">");
        putRandom(io_Out, io_Random, 1990, 2024, 4);
        io_Out.put("-");
        putRandom(io_Out, io_Random, 1, 12, 2);
        io_Out.put("-");
        putRandom(io_Out, io_Random, 1, 28, 2);
        io_Out.put("</date>\n");
        break;
    case 3:
        putTextElement(io_Out, io_Random, "summary", 12, 40);
        break;
    case 4:
        io_Out.put("<price currency=\"");
        io_Out.put(pick(io_Random, g_Currencies));
        io_Out.put("\">");
        putDecimal(io_Out, io_Random, 1000, 2);
        io_Out.put("</price>\n");
        break;
    case 5:
    {
        io_Out.put("<keywords>\n");
        int const n = io_Random.range(2, 4);
        for (int i = 0; i < n; ++i)
        {
            io_Out.indent(3);
            putTextElement(io_Out, io_Random, "keyword", 1, 2);
        }
        io_Out.indent(2);
        io_Out.put("</keywords>\n");
        break;
    }
    case 6:
        io_Out.put("<location lat=\"");
        putDecimal(io_Out, io_Random, 90, 4);
        io_Out.put("\" lon=\"");
        putDecimal(io_Out, io_Random, 180, 4);
        io_Out.put("\"/>\n");
        break;
    case 7:
        putTextElement(io_Out, io_Random, "note", 4, 15);
        break;
    default:
        io_Out.put("<ref href=\"https://example.org/items?id=");
        putRandom(io_Out, io_Random, 1, 999999, 6);
        io_Out.put("&amp;v=2\"/>\n");
        break;
    }
}

constexpr int g_ChildKinds = 9;

void writeRecords(Output& io_Out, unsigned long long i_Bytes)
{
    Random random(0x9E3779B97F4A7C15ULL);
    io_Out.put(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog generator=\"xmlnodes-gendoc\">\n");
    char const* const closing = "</catalog>\n";
    unsigned long id = 0;
    while (io_Out.written() + std::strlen(closing) < i_Bytes)
    {
        ++id;
        io_Out.indent(1);
        io_Out.put("<record id=\"r");
        io_Out.putNumber(id, 8);
        io_Out.put("\" type=\"");
        io_Out.put(pick(random, g_Types));
        io_Out.put("\" status=\"");
        io_Out.put(pick(random, g_Status));
        io_Out.put("\"");
        int const extra = random.range(0, 2);
        if (extra >= 1)
        {
            io_Out.put(" lang=\"");
            io_Out.put(pick(random, g_Langs));
            io_Out.put("\"");
        }
        if (extra >= 2)
        {
            io_Out.put(" label=\"");
            putText(io_Out, random, random.range(1, 3));
            io_Out.put("\"");
        }
        io_Out.put(">\n");
        int const children = random.range(4, 8);
        int const first = random.range(0, g_ChildKinds - 1);
        for (int i = 0; i < children; ++i)
            putRecordChild(io_Out, random, (first + i) % g_ChildKinds, i + 1);
        io_Out.indent(1);
        io_Out.put("</record>\n");
    }
    io_Out.put(closing);
}

void writeAttributes(Output& io_Out, unsigned long i_Count)
{
    Random random(0xD1B54A32D192ED03ULL);
    io_Out.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<document>\n  <element");
    for (unsigned long i = 0; i < i_Count; ++i)
    {
        io_Out.put("\n    a");
        io_Out.putNumber(i, 6);
        io_Out.put("=\"");
        if (random.chance(8))
            io_Out.put(pick(random, g_NonAscii));
        else
            io_Out.putNumber(i * 7919 % 1000003, 1);
        io_Out.put("\"");
    }
    io_Out.put("/>\n</document>\n");
}

void writeText(Output& io_Out, unsigned long long i_Bytes)
{
    Random random(0x94D049BB133111EBULL);
    io_Out.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<document>\n  <text>");
    char const* const closing = "</text>\n</document>\n";
    while (io_Out.written() + std::strlen(closing) < i_Bytes)
    {
        putText(io_Out, random, random.range(8, 14));
        io_Out.put("\n");
    }
    io_Out.put(closing);
}

void writeEmptyRecords(Output& io_Out, unsigned long long i_Count)
{
    io_Out.put("<records>\n");
    for (unsigned long long i = 0; i < i_Count; ++i)
        io_Out.put("<r/>\n", 5);
    io_Out.put("</records>\n");
}

bool parseCount(char const* i_Text, unsigned long long& o_Value)
{
    char* end = nullptr;
    errno = 0;
    o_Value = std::strtoull(i_Text, &end, 10);
    return errno == 0 && end != i_Text && *end == '\0';
}

int usage()
{
    std::fprintf(stderr,
                 "usage: xmlnodes-gendoc [--size] records|attributes|text|empty COUNT [OUT]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int arg = 1;
    bool const sizeOnly = arg < argc && std::strcmp(argv[arg], "--size") == 0;
    if (sizeOnly)
        ++arg;
    if (argc - arg < 2 || argc - arg > 3)
        return usage();
    std::string const kind = argv[arg];
    unsigned long long count = 0;
    if (!parseCount(argv[arg + 1], count))
        return usage();
    char const* const path = argc - arg == 3 ? argv[arg + 2] : "-";

    std::FILE* file = nullptr;
    if (!sizeOnly)
    {
        file = std::strcmp(path, "-") == 0 ? stdout : std::fopen(path, "wb");
        if (file == nullptr)
        {
            std::fprintf(stderr, "xmlnodes-gendoc: cannot open %s: %s\n", path,
                         std::strerror(errno));
            return 1;
        }
    }
    Output out(file);
    if (kind == "records")
        writeRecords(out, count);
    else if (kind == "attributes")
        writeAttributes(out, static_cast<unsigned long>(count));
    else if (kind == "text")
        writeText(out, count);
    else if (kind == "empty")
        writeEmptyRecords(out, count);
    else
        return usage();

    bool ok = out.flush();
    if (file != nullptr && file != stdout)
        ok = std::fclose(file) == 0 && ok;
    else if (file == stdout)
        ok = std::fflush(stdout) == 0 && ok;
    if (!ok)
    {
        // A reader that stops early closes the pipe; that is no failure of ours.
        if (errno == EPIPE)
            return 0;
        std::fprintf(stderr, "xmlnodes-gendoc: cannot write %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    if (sizeOnly)
        std::printf("%llu\n", out.written());
    return 0;
}
