// recsim: serves a directory of .ty recordings over the recording server
// protocol, so the tool set can be tried and tested without a TiVo.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/core/DecimalText.h"
#include "engine/core/Version.h"
#include "tools/recsim/SimServer.h"

namespace {

const char* const kUsage =
    "usage: recsim [options] DIRECTORY\n"
    "  --address A          IPv4 address to listen on (default 127.0.0.1; 0.0.0.0 for every one)\n"
    "  --port N             port to listen on (default 3565; 0 picks a free one)\n"
    "  --delete-files       DELETE removes the file; otherwise only hides it from the list\n"
    "  -h, --help           this text\n"
    "  --version            the program's version\n"
    "faults for tests:\n"
    "  --close-after N      close a recording's connection after N bytes\n"
    "  --reset-after N      reset a recording's connection after N bytes\n"
    "  --silent-after N     send nothing more after N bytes, the connection kept open (a minute at most)\n"
    "  --rate N             send a recording at no more than N bytes per second\n"
    "  --block-delay MS     wait MS milliseconds before each block of a recording\n"
    "  --no-connect-back    TYSTRM2 never opens the data connection\n"
    "  --oversized-list [N] answer SHOWING with N bytes of garbage (default 10485760)\n"
    "  --malformed-list     answer SHOWING with records that break the list format\n"
    "  --huge-size          every TotalSize is 4294967295\n"
    "  --list-reply FILE    answer SHOWING with the bytes of FILE, as they are\n"
    "  --command-gap MS     take a command as ended only after MS milliseconds with no byte, as a\n"
    "                       server that cannot see its end does (default: once the bytes sent are in\n"
    "                       from this machine, after 150 ms from another)\n"
    "The first line printed names the port listened on.\n";

// The strict decimal reader kelpo and chunkslice use.
bool ParseCount(const char* text, uint64_t max, uint64_t* value)
{
    return vexlin::ParseDecimal(text, max, *value);
}

// Returns the exit status, so main can report a problem and leave in one statement.
int Usage(const char* problem)
{
    if (problem)
        std::fprintf(stderr, "recsim: %s\n", problem);
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    vexlin::recsim::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        uint64_t value = 0;
        if (option == "--address" && next) {
            options.address = argv[++i];
        } else if (option == "--port") {
            if (!ParseCount(next, 65535, &value))
                return Usage("--port needs a number from 0 to 65535");
            options.port = uint16_t(value);
            ++i;
        } else if (option == "--delete-files") {
            options.deleteFiles = true;
        } else if (option == "--close-after") {
            if (!ParseCount(next, UINT64_MAX, &value) || value == 0)
                return Usage("--close-after needs a byte count above 0");
            options.closeAfterBytes = value;
            ++i;
        } else if (option == "--reset-after") {
            if (!ParseCount(next, UINT64_MAX, &value) || value == 0)
                return Usage("--reset-after needs a byte count above 0");
            options.resetAfterBytes = value;
            ++i;
        } else if (option == "--silent-after") {
            if (!ParseCount(next, UINT64_MAX, &value) || value == 0)
                return Usage("--silent-after needs a byte count above 0");
            options.silentAfterBytes = value;
            ++i;
        } else if (option == "--rate") {
            if (!ParseCount(next, UINT64_MAX, &value) || value == 0)
                return Usage("--rate needs bytes per second above 0");
            options.bytesPerSecond = value;
            ++i;
        } else if (option == "--block-delay") {
            if (!ParseCount(next, 600000, &value))
                return Usage("--block-delay needs milliseconds (at most 600000)");
            options.blockDelayMs = unsigned(value);
            ++i;
        } else if (option == "--no-connect-back") {
            options.noConnectBack = true;
        } else if (option == "--oversized-list") {
            options.oversizedListBytes = 10485760;
            if (next && ParseCount(next, uint64_t(1) << 40, &value) && value > 0) {
                options.oversizedListBytes = value;
                ++i;
            }
        } else if (option == "--malformed-list") {
            options.malformedList = true;
        } else if (option == "--huge-size") {
            options.hugeSize = true;
        } else if (option == "--command-gap") {
            if (!ParseCount(next, 60000, &value) || value == 0)
                return Usage("--command-gap needs milliseconds from 1 to 60000");
            options.commandGapMs = int(value);
            ++i;
        } else if (option == "--list-reply" && next) {
            options.listReplyFile = argv[++i];
        } else if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (option == "--version") {
            return vexlin::PrintVersion("recsim");
        } else if (!option.empty() && option[0] != '-' && options.directory.empty()) {
            options.directory = option;
        } else {
            return Usage(("unknown or incomplete option " + option).c_str());
        }
    }
    if (options.directory.empty())
        return Usage("no directory to serve");
    std::error_code error;
    if (!std::filesystem::is_directory(options.directory, error))
        return Usage(("not a directory: " + options.directory).c_str());

    vexlin::recsim::SimServer server(options);
    std::string problem;
    const uint16_t port = server.listen(&problem);
    if (port == 0) {
        std::fprintf(stderr, "recsim: %s\n", problem.c_str());
        return 1;
    }
    std::printf("recsim listening on %s port %u\n", options.address.c_str(), unsigned(port));
    std::fflush(stdout);
    server.run();
    return 0;
}
