// Measures the library against raw Xerces and three peers on the same documents.
//
//   xmlnodes-bench [--reps N] [--cases A,B,...] [--gendoc PATH] NAME=PATH...
//   xmlnodes-bench --case CASE PATH      (CASE "idle" measures a process doing nothing)
//   xmlnodes-bench --list
//
// Every run of every case is its own process (this program again, with
// --case), so each peak memory figure belongs to that case alone; the runs
// of the cases alternate, so a slow spell of the machine hits them all alike.
// The documents NAME=PATH are files; the PATH of --case may also be
// "|command", whose standard output is then the document.
//
// Environment: BENCH_REPS (runs per case, default 5), BENCH_CASES (the cases
// to run, comma-separated), BENCH_LARGE=1 adds a 500 MB record document
// streamed from the generator given with --gendoc (the streaming cases only,
// BENCH_LARGE_REPS runs, default 1), BENCH_LIMIT (default 30): a run taking
// over that many times as long as the floor, plus 10 s, is cut off. With
// --gendoc the streaming cases also read 1 M and 16 M empty records, for
// their peak memory.

#include "cases.h"

#include <libxml/xmlversion.h>
#include <xercesc/util/XercesVersion.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

struct Document
{
    std::string m_Name;
    std::string m_Path;
    unsigned long long m_Bytes = 0;
    bool m_StreamingOnly = false;
    int m_Reps = 0;
};

struct Run
{
    bool m_Ok = false;
    double m_Seconds = 0;
    long m_PeakKiB = 0;
    unsigned long long m_Events = 0;
    unsigned long long m_OutputBytes = 0;
    bool m_CutOff = false;
    std::string m_Error;
    std::string m_NotApplicable; // the case does not apply to the document: why
};

long peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The child's side: one run, one line on standard output.
int runChild(std::string const& i_Case, std::string const& i_Path)
{
    CaseResult result;
    if (i_Case != "idle" && !runCase(i_Case, i_Path, result))
    {
        std::fprintf(stderr, "xmlnodes-bench: no case %s\n", i_Case.c_str());
        return 2;
    }
    std::fflush(stdout);
    if (!result.m_Error.empty())
    {
        std::replace(result.m_Error.begin(), result.m_Error.end(), '\n', ' ');
        std::printf("\nerror %s\n", result.m_Error.c_str());
        return 1;
    }
    if (!result.m_NotApplicable.empty())
    {
        std::printf("\nn/a %s\n", result.m_NotApplicable.c_str());
        return 0;
    }
    long const peak = result.m_PeakKiB > 0 ? result.m_PeakKiB : peakResidentKiB();
    std::printf("\nok %.6f %ld %llu %llu\n", result.m_Seconds, peak, result.m_Events,
                result.m_OutputBytes);
    return 0;
}

// Runs one case in a fresh process of this program and reads its report.
// A run still going after i_LimitSeconds (0: no limit) is killed.
Run spawn(std::string const& i_Case, std::string const& i_Path, double i_LimitSeconds = 0)
{
    Run run;
    int fds[2];
    if (pipe(fds) != 0)
    {
        run.m_Error = std::strerror(errno);
        return run;
    }
    std::fflush(nullptr);
    pid_t const pid = fork();
    if (pid < 0)
    {
        run.m_Error = std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return run;
    }
    if (pid == 0)
    {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        char const* args[] = {"xmlnodes-bench", "--case", i_Case.c_str(), i_Path.c_str(), nullptr};
        execv("/proc/self/exe", const_cast<char* const*>(args));
        _exit(127);
    }
    close(fds[1]);
    std::string output;
    auto const deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(i_LimitSeconds);
    for (;;)
    {
        int wait = -1;
        if (i_LimitSeconds > 0)
        {
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
            {
                kill(pid, SIGKILL);
                run.m_CutOff = true;
                break;
            }
            wait = static_cast<int>(left.count());
        }
        pollfd ready = {fds[0], POLLIN, 0};
        int const events = poll(&ready, 1, wait);
        if (events < 0 && errno != EINTR)
            break;
        if (events <= 0)
            continue;
        char chunk[4096];
        ssize_t const n = read(fds[0], chunk, sizeof chunk);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
        if (n > 0)
            output.append(chunk, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }

    std::string report;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 3, "ok ") == 0 || line.compare(0, 6, "error ") == 0 ||
            line.compare(0, 4, "n/a ") == 0)
            report = line;
    if (report.compare(0, 3, "ok ") == 0)
    {
        std::istringstream fields(report.substr(3));
        fields >> run.m_Seconds >> run.m_PeakKiB >> run.m_Events >> run.m_OutputBytes;
        run.m_Ok = !fields.fail() && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (report.compare(0, 4, "n/a ") == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        run.m_NotApplicable = report.substr(4);
    else if (run.m_CutOff)
    {
        char text[64];
        std::snprintf(text, sizeof text, "cut off after %.1f s", i_LimitSeconds);
        run.m_Error = text;
    }
    else if (!run.m_Ok)
    {
        if (report.compare(0, 6, "error ") == 0)
            run.m_Error = report.substr(6);
        else if (WIFSIGNALED(status))
            run.m_Error = "killed by signal " + std::to_string(WTERMSIG(status));
        else
            run.m_Error = "exit status " + std::to_string(WEXITSTATUS(status));
    }
    return run;
}

double median(std::vector<double> io_Values)
{
    std::sort(io_Values.begin(), io_Values.end());
    std::size_t const n = io_Values.size();
    return n % 2 == 1 ? io_Values[n / 2] : (io_Values[n / 2 - 1] + io_Values[n / 2]) / 2;
}

// Reads a file once so that the first measured run finds it in the page cache.
void warmUp(Document const& i_Document)
{
    if (i_Document.m_Path.empty() || i_Document.m_Path[0] == '|')
        return;
    std::ifstream in(i_Document.m_Path, std::ios::binary);
    static char chunk[1 << 20];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
    {
    }
}

std::vector<std::string> splitList(std::string const& i_Text)
{
    std::vector<std::string> items;
    std::stringstream in(i_Text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty())
            items.push_back(item);
    return items;
}

int intFromEnvironment(char const* i_Name, int i_Default)
{
    char const* const text = std::getenv(i_Name);
    if (text == nullptr || *text == '\0')
        return i_Default;
    int const value = std::atoi(text);
    return value > 0 ? value : i_Default;
}

std::string shellQuote(std::string const& i_Text)
{
    std::string quoted = "'";
    for (char c : i_Text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool generatedSize(std::string const& i_Generator, std::string const& i_Arguments,
                   unsigned long long& o_Bytes)
{
    std::string const command = shellQuote(i_Generator) + " --size " + i_Arguments;
    std::FILE* const pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    bool const ok = std::fscanf(pipe, "%llu", &o_Bytes) == 1;
    return pclose(pipe) == 0 && ok;
}

struct CaseSummary
{
    bool m_Ran = false;
    bool m_CutOff = false;
    std::string m_Error;
    std::string m_NotApplicable; // the case does not apply to the document: why
    double m_Median = 0;
    // The fastest run: on a shared machine noise only adds time, so this is
    // the steadier figure when medians move from run to run.
    double m_Fastest = 0;
    long m_PeakKiB = 0;
    unsigned long long m_Events = 0;
    unsigned long long m_OutputBytes = 0;
};

// Runs every case i_Document.m_Reps times, the cases taking turns. After the
// first run of the floor, a run that takes over i_LimitRatio times as long
// (plus a few seconds) is cut off, and its case is not run again.
std::vector<CaseSummary> measure(Document const& i_Document, std::vector<CaseInfo> const& i_Cases,
                                 double i_LimitRatio)
{
    std::vector<std::vector<Run>> runs(i_Cases.size());
    double limit = 0;
    warmUp(i_Document);
    for (int rep = 0; rep < i_Document.m_Reps; ++rep)
    {
        std::fprintf(stderr, "%s, run %d of %d:", i_Document.m_Name.c_str(), rep + 1,
                     i_Document.m_Reps);
        for (std::size_t c = 0; c < i_Cases.size(); ++c)
        {
            if (!runs[c].empty() && runs[c].back().m_CutOff)
                continue;
            Run const run = spawn(i_Cases[c].m_Name, i_Document.m_Path, limit);
            if (run.m_Ok)
                std::fprintf(stderr, " %s %.2fs", i_Cases[c].m_Name, run.m_Seconds);
            else
                std::fprintf(stderr, " %s %s", i_Cases[c].m_Name,
                             run.m_CutOff                   ? "CUT OFF"
                             : !run.m_NotApplicable.empty() ? "n/a"
                                                            : "FAILED");
            // A case far slower than the floor says enough in one run; waiting
            // minutes for it would make the whole benchmark useless to run.
            if (c == 0 && rep == 0 && run.m_Ok)
                limit = i_LimitRatio * run.m_Seconds + 10;
            runs[c].push_back(run);
        }
        std::fprintf(stderr, "\n");
    }

    std::vector<CaseSummary> summaries(i_Cases.size());
    for (std::size_t c = 0; c < i_Cases.size(); ++c)
    {
        CaseSummary& summary = summaries[c];
        summary.m_Ran = true;
        std::vector<double> times;
        for (Run const& run : runs[c])
        {
            if (!run.m_Ok)
            {
                summary.m_Error = run.m_Error;
                summary.m_NotApplicable = run.m_NotApplicable;
                summary.m_CutOff = run.m_CutOff;
                break;
            }
            times.push_back(run.m_Seconds);
            summary.m_PeakKiB = std::max(summary.m_PeakKiB, run.m_PeakKiB);
            summary.m_Events = run.m_Events;
            summary.m_OutputBytes = run.m_OutputBytes;
        }
        if (summary.m_Error.empty() && !times.empty())
        {
            summary.m_Median = median(times);
            summary.m_Fastest = *std::min_element(times.begin(), times.end());
        }
    }
    return summaries;
}

void printTable(Document const& i_Document, std::vector<CaseInfo> const& i_Cases,
                std::vector<CaseSummary> const& i_Summaries)
{
    double const megabytes = static_cast<double>(i_Document.m_Bytes) / 1e6;
    std::printf("\n%s: %.1f MB (%llu bytes)%s, median of %d run%s\n", i_Document.m_Name.c_str(),
                megabytes, i_Document.m_Bytes, i_Document.m_Path[0] == '|' ? " through a pipe" : "",
                i_Document.m_Reps, i_Document.m_Reps == 1 ? "" : "s");
    std::printf("  %-16s %10s %9s %8s %10s %8s %10s %10s %10s\n", "case", "median s", "MB/s",
                "x floor", "fastest s", "x floor", "peak MiB", "output MB", "items");
    double floor = 0;
    double fastestFloor = 0;
    for (std::size_t c = 0; c < i_Cases.size(); ++c)
    {
        CaseSummary const& summary = i_Summaries[c];
        if (!summary.m_NotApplicable.empty())
        {
            std::printf("  %-16s n/a: %s\n", i_Cases[c].m_Name, summary.m_NotApplicable.c_str());
            continue;
        }
        if (!summary.m_Error.empty())
        {
            std::printf("  %-16s %s%s\n", i_Cases[c].m_Name,
                        summary.m_CutOff ? "" : "FAILED: ", summary.m_Error.c_str());
            continue;
        }
        if (c == 0)
        {
            floor = summary.m_Median;
            fastestFloor = summary.m_Fastest;
        }
        char ratio[32] = "-";
        if (floor > 0)
            std::snprintf(ratio, sizeof ratio, "%.2f", summary.m_Median / floor);
        char fastestRatio[32] = "-";
        if (fastestFloor > 0)
            std::snprintf(fastestRatio, sizeof fastestRatio, "%.2f",
                          summary.m_Fastest / fastestFloor);
        char output[32] = "-";
        if (summary.m_OutputBytes > 0)
            std::snprintf(output, sizeof output, "%.1f",
                          static_cast<double>(summary.m_OutputBytes) / 1e6);
        char items[32] = "-";
        if (summary.m_Events > 0)
            std::snprintf(items, sizeof items, "%llu", summary.m_Events);
        std::printf("  %-16s %10.3f %9.1f %8s %10.3f %8s %10.1f %10s %10s\n", i_Cases[c].m_Name,
                    summary.m_Median, summary.m_Median > 0 ? megabytes / summary.m_Median : 0.0,
                    ratio, summary.m_Fastest, fastestRatio,
                    static_cast<double>(summary.m_PeakKiB) / 1024.0, output, items);
    }
    std::fflush(stdout);
}

// Whether memory stays flat when the document grows: the peak of each
// streaming case on the large document against the same case on the 100 MB one.
void printMemoryGrowth(
    std::vector<Document> const& i_Documents,
    std::vector<std::vector<std::pair<std::string, CaseSummary>>> const& i_Results)
{
    auto find = [&](char const* i_Name) -> std::vector<std::pair<std::string, CaseSummary>> const*
    {
        for (std::size_t d = 0; d < i_Documents.size(); ++d)
            if (i_Documents[d].m_Name == i_Name)
                return &i_Results[d];
        return nullptr;
    };
    auto const* const large = find("records-500mb");
    auto const* const medium = find("records-100mb");
    if (large == nullptr || medium == nullptr)
        return;
    std::printf("\npeak memory, records-500mb against records-100mb\n");
    for (auto const& [name, summary] : *large)
        for (auto const& [otherName, other] : *medium)
            if (name == otherName && summary.m_Error.empty() && other.m_Error.empty() &&
                summary.m_PeakKiB > 0 && other.m_PeakKiB > 0)
                std::printf("  %-16s %8.1f MiB / %8.1f MiB = %.2f\n", name.c_str(),
                            static_cast<double>(summary.m_PeakKiB) / 1024.0,
                            static_cast<double>(other.m_PeakKiB) / 1024.0,
                            static_cast<double>(summary.m_PeakKiB) /
                                static_cast<double>(other.m_PeakKiB));
}

// Whether memory stays flat as the records under the root grow in number:
// the peak of each streaming case reading 1 M and then 16 M empty records
// from the generator, one run each.
bool printRecordCountMemory(std::string const& i_Generator, std::vector<CaseInfo> const& i_Cases)
{
    if (i_Generator.empty())
        return true;
    std::printf("\npeak memory, 16 M against 1 M empty records streamed from the generator\n");
    bool ok = true;
    for (CaseInfo const& info : i_Cases)
    {
        if (!info.m_Streaming)
            continue;
        Run const small = spawn(info.m_Name, "|" + shellQuote(i_Generator) + " empty 1000000");
        Run const large = spawn(info.m_Name, "|" + shellQuote(i_Generator) + " empty 16000000");
        if (!small.m_NotApplicable.empty() || !large.m_NotApplicable.empty())
        {
            std::printf("  %-16s n/a: %s\n", info.m_Name,
                        (small.m_NotApplicable.empty() ? large : small).m_NotApplicable.c_str());
            continue;
        }
        if (!small.m_Ok || !large.m_Ok)
        {
            std::printf("  %-16s FAILED: %s\n", info.m_Name,
                        (small.m_Ok ? large : small).m_Error.c_str());
            ok = false;
            continue;
        }
        std::printf("  %-16s %8.1f MiB / %8.1f MiB = %.2f\n", info.m_Name,
                    static_cast<double>(large.m_PeakKiB) / 1024.0,
                    static_cast<double>(small.m_PeakKiB) / 1024.0,
                    static_cast<double>(large.m_PeakKiB) / static_cast<double>(small.m_PeakKiB));
    }
    std::fflush(stdout);
    return ok;
}

// Documents per second of the many-documents cases, and the speed-up of
// each over the one with a single thread.
void printManyDocuments(Document const& i_Document, std::vector<CaseInfo> const& i_Cases,
                        std::vector<CaseSummary> const& i_Summaries)
{
    std::printf("\n%s, %d copies parsed at depth 1 and written, threads in one process "
                "(the tool: --jobs), median of %d runs\n",
                i_Document.m_Name.c_str(), MANY_DOCUMENTS, i_Document.m_Reps);
    std::printf("  %-16s %8s %10s %10s %9s %10s\n", "case", "threads", "median s", "docs/s",
                "speed-up", "peak MiB");
    double single = 0;
    for (std::size_t c = 0; c < i_Cases.size(); ++c)
    {
        CaseSummary const& summary = i_Summaries[c];
        if (!summary.m_Error.empty() || summary.m_Median <= 0)
        {
            std::printf("  %-16s FAILED: %s\n", i_Cases[c].m_Name, summary.m_Error.c_str());
            continue;
        }
        if (i_Cases[c].m_Threads == 1)
            single = summary.m_Median;
        char speedUp[32] = "-";
        if (single > 0)
            std::snprintf(speedUp, sizeof speedUp, "%.2f", single / summary.m_Median);
        std::printf("  %-16s %8d %10.3f %10.1f %9s %10.1f\n", i_Cases[c].m_Name,
                    i_Cases[c].m_Threads, summary.m_Median, MANY_DOCUMENTS / summary.m_Median,
                    speedUp, static_cast<double>(summary.m_PeakKiB) / 1024.0);
    }
    std::fflush(stdout);
}

int usage()
{
    std::fprintf(stderr, "usage: xmlnodes-bench [--reps N] [--cases A,B,...] [--gendoc PATH] "
                         "NAME=PATH...\n       xmlnodes-bench --case CASE PATH\n"
                         "       xmlnodes-bench --list\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--case") == 0)
        return runChild(argv[2], argv[3]);
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0)
    {
        for (CaseInfo const& info : benchCases())
            std::printf("%-16s %s\n", info.m_Name, info.m_Description);
        return 0;
    }

    int reps = intFromEnvironment("BENCH_REPS", 5);
    double const limitRatio = intFromEnvironment("BENCH_LIMIT", 30);
    std::vector<std::string> wanted;
    if (char const* const cases = std::getenv("BENCH_CASES"))
        wanted = splitList(cases);
    std::string generator;
    std::vector<Document> documents;
    for (int i = 1; i < argc; ++i)
    {
        std::string const arg = argv[i];
        if (arg == "--reps" && i + 1 < argc)
            reps = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--cases" && i + 1 < argc)
            wanted = splitList(argv[++i]);
        else if (arg == "--gendoc" && i + 1 < argc)
            generator = argv[++i];
        else if (arg.find('=') != std::string::npos && arg[0] != '-')
        {
            Document document;
            document.m_Name = arg.substr(0, arg.find('='));
            document.m_Path = arg.substr(arg.find('=') + 1);
            struct stat info;
            if (document.m_Path.empty() || document.m_Path[0] == '|' ||
                stat(document.m_Path.c_str(), &info) != 0)
            {
                std::fprintf(stderr, "xmlnodes-bench: no file %s\n", document.m_Path.c_str());
                return 2;
            }
            document.m_Bytes = static_cast<unsigned long long>(info.st_size);
            documents.push_back(document);
        }
        else
            return usage();
    }
    for (Document& document : documents)
        document.m_Reps = reps;

    char const* const large = std::getenv("BENCH_LARGE");
    if (large != nullptr && std::strcmp(large, "1") == 0)
    {
        std::string const arguments = "records 500000000";
        Document document;
        document.m_Name = "records-500mb";
        document.m_Path = "|" + shellQuote(generator) + " " + arguments;
        document.m_StreamingOnly = true;
        document.m_Reps = intFromEnvironment("BENCH_LARGE_REPS", 1);
        if (generator.empty() || !generatedSize(generator, arguments, document.m_Bytes))
        {
            std::fprintf(stderr, "xmlnodes-bench: BENCH_LARGE needs a working --gendoc\n");
            return 2;
        }
        documents.push_back(document);
    }
    if (documents.empty())
        return usage();

    std::vector<CaseInfo> cases;
    for (CaseInfo const& info : benchCases())
        if (wanted.empty() || std::find(wanted.begin(), wanted.end(), info.m_Name) != wanted.end())
            cases.push_back(info);
    if (cases.empty())
    {
        std::fprintf(stderr, "xmlnodes-bench: no such case; --list names them\n");
        return 2;
    }

    char date[32];
    std::time_t const now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
    std::printf("xmlnodes benchmark, %s, %ld cores, Xerces-C++ %s, libxml2 %s\n", date,
                sysconf(_SC_NPROCESSORS_ONLN), XERCES_FULLVERSIONDOT, LIBXML_DOTTED_VERSION);
    std::printf("Each run is a process of its own; peak MiB is its VmHWM. x floor compares "
                "with %s.\n",
                cases.front().m_Name);
    for (CaseInfo const& info : cases)
        std::printf("  %-16s %s\n", info.m_Name, info.m_Description);
    // The shared libraries alone make up a good part of every peak below.
    Run const idle = spawn("idle", documents.front().m_Path);
    if (idle.m_Ok)
        std::printf("A run that parses nothing peaks at %.1f MiB.\n",
                    static_cast<double>(idle.m_PeakKiB) / 1024.0);
    std::fflush(stdout);

    bool allOk = true;
    std::vector<std::vector<std::pair<std::string, CaseSummary>>> results;
    for (Document const& document : documents)
    {
        std::vector<CaseInfo> selected;
        std::vector<CaseInfo> many;
        for (CaseInfo const& info : cases)
            if (info.m_Threads > 0)
                many.push_back(info);
            else if (info.m_Streaming || !document.m_StreamingOnly)
                selected.push_back(info);
        std::vector<CaseSummary> const summaries = measure(document, selected, limitRatio);
        if (!selected.empty())
            printTable(document, selected, summaries);
        // Many copies of the small record document only: one of the larger
        // ones would take minutes per run.
        if (document.m_Name == "records-10mb" && !many.empty())
        {
            std::vector<CaseSummary> const manySummaries = measure(document, many, limitRatio);
            printManyDocuments(document, many, manySummaries);
            for (CaseSummary const& summary : manySummaries)
                allOk = allOk && summary.m_Error.empty();
        }
        results.emplace_back();
        for (std::size_t c = 0; c < selected.size(); ++c)
        {
            results.back().emplace_back(selected[c].m_Name, summaries[c]);
            allOk = allOk && (summaries[c].m_Error.empty() || summaries[c].m_CutOff);
        }
    }
    printMemoryGrowth(documents, results);
    allOk = printRecordCountMemory(generator, cases) && allOk;
    return allOk ? 0 : 1;
}
