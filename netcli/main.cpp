// vexlin-net: lists, downloads and deletes recordings on a TiVo's recording
// server from a console, over the same client the desktop program uses.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "desktop/net/ClientReport.h"
#include "desktop/net/Download.h"
#include "desktop/net/ServerClient.h"
#include "desktop/net/ShowList.h"
#include "engine/core/DecimalText.h"
#include "engine/core/Engine.h"
#include "engine/core/Version.h"
#include "engine/run/RepairReport.h"

namespace {

using namespace vexlin::net;

// Help and usage errors print this same text. The port, the option names and the exit statuses in
// it are plain words, so a change to any of them in the code has to be made here by hand.
const char* const kUsage =
    "usage: vexlin-net HOST[:PORT] list\n"
    "       vexlin-net HOST[:PORT] get N... [-o DIR] [--live kelpo|mux] [--keys] [--double-socket]\n"
    "                          [--report DIR]\n"
    "       vexlin-net HOST[:PORT] delete N...\n"
    "  list             the recordings on the server, numbered\n"
    "  get N...         download recordings by the numbers list prints: a .ty file each, or with\n"
    "                   --live kelpo the .m2v and .m2a streams, with --live mux one .mpg\n"
    "  delete N...      delete recordings by their numbers\n"
    "  -o DIR           where downloads go (default: the current directory)\n"
    "  --keys           also write the key file of each .ty download\n"
    "  --double-socket  the server sends the recording on a connection it opens back to us\n"
    "  --report DIR     write a JSON report of each download (its repairs, frames and files)\n"
    "                   into DIR, named after the download: NAME.report.json\n"
    "  -h, --help       this text\n"
    "  --version        the program's version\n"
    "The port is 3565 unless given. An existing file is never replaced. Ctrl-C ends the\n"
    "running download (its whole chunks kept) and skips the rest.\n"
    "Exit status: 0 all done, 1 some item failed, 2 usage.\n";

// Returns the exit status itself, so main can refuse an argument with a single return. A null
// problem prints the usage text alone.
int Usage(const char* problem)
{
    if (problem)
        std::fprintf(stderr, "vexlin-net: %s\n", problem);
    std::fputs(kUsage, stderr);
    return 2;
}

// Help asked for is no usage error: the text on standard output, exit 0.
int Help()
{
    std::fputs(kUsage, stdout);
    return 0;
}

bool IsHelp(const char* arg) { return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0; }
bool IsVersion(const char* arg) { return std::strcmp(arg, "--version") == 0; }

// The log and the Part's messages go to standard error (line feeds only);
// on a terminal the status line is one line rewritten in place.
class ConsoleReport : public ClientReport {
public:
    // The terminal test is made once, on standard error, because that is where the status line
    // goes. Redirecting standard output alone leaves the status line on.
    ConsoleReport() : terminal_(::isatty(STDERR_FILENO) == 1) {}
    ~ConsoleReport() override { endStatusLine(); }

    void log(const std::string& text) override { print(text); }
    void status(const std::string& text) override
    {
        // Without a terminal the status text is dropped, so a redirected log holds no carriage
        // returns or escape sequences from it.
        if (!terminal_)
            return;
        // The carriage return goes back to the first column, and the escape sequence after the
        // text erases what a longer previous status left to its right.
        std::fprintf(stderr, "\r%s\033[K", text.c_str());
        std::fflush(stderr);
        statusShown_ = true;
    }
    // Only the number of calls matters: main compares it before and after a delete to learn
    // whether the list was fetched again.
    void clearShowLines() override { ++clears; }
    void addShowLine(const std::string&) override {}
    void warning(const std::string& text) override { print("warning: " + text); }
    void refreshFreeSpace() override {}
    void progress(uint64_t) override {}

    // Engine messages come here too.
    void print(const std::string& text)
    {
        // The status line has no line feed, so it must be erased first, or the message would be
        // appended to it.
        endStatusLine();
        std::string plain;
        plain.reserve(text.size());
        // Drops a carriage return only when a line feed follows it in the same text: "a\r\nb"
        // becomes "a\nb", while a lone one, or one that ends the text, stays.
        for (size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
                plain += text[i];
        std::fputs(plain.c_str(), stderr);
        std::fflush(stderr);
    }
    void endStatusLine()
    {
        // The flag makes repeated calls harmless: with no status line showing, nothing is written.
        if (statusShown_)
            std::fputs("\r\033[K", stderr);
        statusShown_ = false;
    }

    bool terminal() const { return terminal_; }
    int clears = 0;

private:
    bool terminal_;
    bool statusShown_ = false;
};

// Ctrl-C: the running download ends as an Abort ends it; a second one ends
// the program.
void OnInterrupt(int)
{
    vexlin::engine().runFlag = 0;
    // This flag carries the interrupt past the current download. The loop in main sets runFlag to
    // 1 again for each recording, so runFlag alone would stop one download and let the next one
    // start.
    vexlin::engine().abortAll = 1;
    std::signal(SIGINT, SIG_DFL);
}

bool ParseServer(const std::string& text, ServerEndpoint* server)
{
    // Without a colon rfind gives npos, substr then takes the whole text as the address, and the
    // port keeps the value the endpoint was built with. "box:80" gives address "box" and port 80;
    // ":80" fails for its empty address, "box:0" for its port.
    const size_t colon = text.rfind(':');
    server->address = text.substr(0, colon);
    if (server->address.empty())
        return false;
    if (colon == std::string::npos)
        return true;
    uint64_t port = 0;
    if (!vexlin::ParseDecimal(text.c_str() + colon + 1, 65535, port) || port == 0)
        return false;
    server->port = uint16_t(port);
    return true;
}

// Takes the number as printed, counted from 1. Empty fields are left out together with their
// separators, so entry 7 with only a title and a station gives "  7  Title  Station".
std::string ListLine(size_t number, const ShowEntry& entry)
{
    std::string line = Format("%3zu  %s", number, entry.title.c_str());
    if (!entry.episodeTitle.empty())
        line += " - " + entry.episodeTitle;
    for (const std::string* field : {&entry.date, &entry.day, &entry.year, &entry.station})
        if (!field->empty())
            line += "  " + *field;
    if (!entry.totalSize.empty())
        line += "  " + entry.totalSize + " MB";
    return line;
}

// The list indexes of the numbers `list` printed (from 1); false (with a
// message) for a number with no recording.
bool Pick(const std::vector<uint64_t>& numbers, const ShowList& list, std::vector<size_t>* indexes)
{
    // A bad number does not end the search: on a list of 5, the numbers 2 and 9 give index 1 and
    // the result false. Order and duplicates are kept, so a number given twice is picked twice.
    bool all = true;
    for (uint64_t number : numbers) {
        if (number < 1 || number > list.count) {
            std::fprintf(stderr, "vexlin-net: no recording %llu on the list (it holds %zu)\n",
                         (unsigned long long)number, list.count);
            all = false;
            continue;
        }
        indexes->push_back(size_t(number - 1));
    }
    return all;
}

// The report of one download, named after its first file ("X.ty" or
// "X.m2v" gives "X.report.json"; the label when nothing was written), never
// over an existing file.
std::string ReportPath(const std::string& directory, const DownloadOutcome& outcome, const std::string& label)
{
    std::string base = label;
    if (!outcome.files.empty()) {
        base = outcome.files.front();
        const size_t slash = base.rfind('/');
        if (slash != std::string::npos)
            base.erase(0, slash + 1);
        // Only the last extension goes, so "A.1.ty" becomes "A.1". A name whose only dot is its
        // first character is kept whole, since cutting there would leave nothing.
        const size_t dot = base.rfind('.');
        if (dot != std::string::npos && dot > 0)
            base.erase(dot);
    }
    std::string prefix = directory;
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    std::string path = prefix + base + ".report.json";
    struct stat info;
    // lstat looks at a link itself, so even a dangling link counts as a name already taken. The
    // names tried are X.report.json, X-1.report.json, X-2.report.json and so on, until one is
    // free.
    for (int number = 1; ::lstat(path.c_str(), &info) == 0; ++number)
        path = prefix + base + "-" + std::to_string(number) + ".report.json";
    return path;
}

} // namespace

// All arguments are checked before anything is sent to the server, so a usage error in a later
// argument leaves no download or delete half done. Then come the report directory, the message
// sink and the list, which every command needs.
int main(int argc, char** argv)
{
    // A write to a connection or pipe whose other end has closed then fails with an error instead
    // of killing the program.
    std::signal(SIGPIPE, SIG_IGN);
    // Help and version are looked for ahead of the argument count, because they may stand alone
    // without a server.
    if (argc > 1 && IsHelp(argv[1]))
        return Help();
    if (argc > 1 && IsVersion(argv[1]))
        return vexlin::PrintVersion("vexlin-net");
    if (argc < 3)
        return Usage("a server and a command are needed");
    ServerEndpoint server;
    if (!ParseServer(argv[1], &server))
        return Usage("the server is HOST or HOST:PORT (port 1 to 65535)");
    const std::string command = argv[2];
    if (command != "list" && command != "get" && command != "delete")
        return Usage(("unknown command " + command).c_str());

    DownloadJob job;
    job.address = server.address;
    job.port = server.port;
    std::string live;
    std::string reportDirectory;
    bool keys = false;
    std::vector<uint64_t> numbers;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        // With list or delete these options match no branch and end as a usage error. So does an
        // option that needs a value but comes last.
        const bool getOption = command == "get";
        if (IsHelp(argv[i])) {
            return Help();
        } else if (IsVersion(argv[i])) {
            return vexlin::PrintVersion("vexlin-net");
        } else if (getOption && arg == "-o" && i + 1 < argc) {
            // The next argument is taken as the value whatever it looks like, even when it starts
            // with a dash.
            job.directory = argv[++i];
        } else if (getOption && arg == "--live" && i + 1 < argc) {
            live = argv[++i];
            if (live != "kelpo" && live != "mux")
                return Usage("--live takes kelpo or mux");
        } else if (getOption && arg == "--keys") {
            keys = true;
        } else if (getOption && arg == "--double-socket") {
            job.doubleSocket = true;
        } else if (getOption && arg == "--report" && i + 1 < argc) {
            reportDirectory = argv[++i];
            if (reportDirectory.empty())
                return Usage("--report takes a directory");
        } else if (command != "list" && !arg.empty() && arg[0] != '-') {
            uint64_t number = 0;
            // Zero is refused because the list counts from 1. Whether the number is on the list
            // can only be told after the fetch, in Pick.
            if (!vexlin::ParseDecimal(arg.c_str(), UINT32_MAX, number) || number == 0)
                return Usage(("not a recording number: " + arg).c_str());
            numbers.push_back(number);
        } else {
            return Usage(("unknown or incomplete argument " + arg).c_str());
        }
    }
    if (command != "list" && numbers.empty())
        return Usage("which recordings? give their numbers from list");
    // Checked after the loop, since the two options may come in either order.
    if (keys && !live.empty())
        return Usage("--keys goes with .ty downloads, not with --live");
    job.autoKeyFiles = keys;
    // A directory that cannot take the reports is found before the downloads.
    if (!reportDirectory.empty()) {
        struct stat info;
        if (::stat(reportDirectory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            std::fprintf(stderr, "vexlin-net: Cannot write the reports into %s: %s\n", reportDirectory.c_str(),
                         std::strerror(errno ? errno : ENOTDIR));
            return 1;
        }
        // Creating a file in a directory takes both write and search permission on it.
        if (::access(reportDirectory.c_str(), W_OK | X_OK) != 0) {
            std::fprintf(stderr, "vexlin-net: Cannot write the reports into %s: %s\n", reportDirectory.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }

    ConsoleReport report;
    vexlin::SetMessageSink([&report](const char* text, size_t length) { report.print(std::string(text, length)); });
    // Chunk marks are asked for only where the status line is not shown.
    job.chunkMarks = !report.terminal();

    ShowList list;
    // The numbers given are positions in the list fetched here, not in one printed by an earlier
    // run.
    if (fetch_show_list(server, &list, report) != 0)
        return 1;
    if (command == "list") {
        for (size_t i = 0; i < list.count; ++i)
            std::printf("%s\n", ListLine(i + 1, list.entries[i]).c_str());
        return 0;
    }
    std::vector<size_t> picked;
    // Numbers not on the list make the exit status 1, but the recordings that were found are still
    // processed.
    bool allDone = Pick(numbers, list, &picked);

    if (command == "delete") {
        if (picked.empty())
            return 1;
        // The ids are copied out before the delete, because the list is handed over to be refilled
        // and the picked indexes may then point at other recordings.
        std::vector<std::string> fsids;
        for (size_t index : picked) {
            if (list.entries[index].fsid.empty())
                allDone = false; // not asked for: the log says why
            else
                fsids.push_back(list.entries[index].fsid);
        }
        // The first fetch may have raised the count already, so only the change across the delete
        // tells anything.
        const int clearsBefore = report.clears;
        delete_shows(server, picked, &list, report);
        if (report.clears == clearsBefore)
            return 1; // no reply, or no connection: the list was not fetched again
        // Success is judged by the new list: an id still on it was not deleted. Ids are compared,
        // not positions, since the entries move up when one goes.
        for (const std::string& fsid : fsids)
            for (size_t i = 0; i < list.count; ++i)
                if (list.entries[i].fsid == fsid) {
                    std::fprintf(stderr, "vexlin-net: '%s' is still on the list after the delete\n",
                                 list.entries[i].title.c_str());
                    allDone = false;
                }
        return allDone ? 0 : 1;
    }

    // Installed only for downloads: during list and delete Ctrl-C keeps its default effect and
    // ends the program at once.
    std::signal(SIGINT, OnInterrupt);
    size_t started = 0;
    for (size_t index : picked) {
        if (vexlin::engine().abortAll)
            break;
        ++started;
        vexlin::engine().runFlag = 1;
        const ShowEntry entry = list.entries[index];
        // Zeroed for each recording, so that one download's counts do not run into the next one's.
        vexlin::engine().counters = vexlin::RunCounters{};
        DownloadOutcome outcome;
        if (live.empty())
            outcome = download_raw(entry, job, report);
        else
            outcome = download_live(entry, job, live == "mux" ? NetworkMode::kMultiplex : NetworkMode::kKelpo,
                                    report);
        // Erased before the file names are printed, as both streams may share one terminal.
        report.endStatusLine();
        for (const std::string& file : outcome.files)
            std::printf("%s\n", file.c_str());
        // Standard output is block-buffered when piped; the flush passes on the names as soon as
        // each download ends.
        std::fflush(stdout);
        bool done = outcome.complete() && !outcome.keyFileFailed;
        const std::string label = make_show_label(entry, job.naming);
        // A download that completed before the interrupt took effect is done and gets no message
        // here.
        if (!done && outcome.stopped && vexlin::engine().abortAll)
            std::fprintf(stderr, "vexlin-net: %zu (%s) was interrupted: %s\n", index + 1, label.c_str(),
                         !outcome.transferred ? "nothing was written"
                         : live.empty()       ? "the whole chunks received so far are kept"
                                              : "its output ends where the transfer stopped");
        else if (!done)
            std::fprintf(stderr, "vexlin-net: %zu (%s) did not download completely\n", index + 1, label.c_str());
        // Failed and interrupted downloads get a report as well.
        if (!reportDirectory.empty()) {
            vexlin::RepairReport repair = vexlin::ReportOfRun(
                "vexlin-net", server.address + ":" + std::to_string(server.port), outcome.run);
            vexlin::DownloadFacts facts;
            facts.title = entry.title;
            if (!entry.episodeTitle.empty())
                facts.title += " - " + entry.episodeTitle;
            facts.bytesReceived = outcome.bytesReceived;
            facts.chunksWritten = outcome.chunksWritten;
            facts.partialBytes = outcome.partialBytes;
            // This covers the transfer alone: when just the key file failed, the report says
            // complete yet carries exit status 1.
            facts.complete = outcome.complete();
            repair.download = facts;
            repair.counters.outputs = outcome.files; // the .ty of a raw download too
            repair.exitStatus = done ? 0 : 1;
            if (!vexlin::WriteRepairReport(ReportPath(reportDirectory, outcome, label), repair))
                done = false;
        }
        allDone = allDone && done;
    }
    // An interrupt makes the exit status 1 even if it came during the last recording. With 5
    // picked and the second one interrupted, started is 2 and the message counts 3 more.
    if (vexlin::engine().abortAll) {
        allDone = false;
        // The last line says why the rest did not come.
        if (started < picked.size())
            std::fprintf(stderr, "vexlin-net: interrupted: %zu more recording%s not downloaded\n",
                         picked.size() - started, picked.size() - started == 1 ? "" : "s");
    }
    return allDone ? 0 : 1;
}
