// Fuzz target: a recording server list reply into the show list, each
// entry's list box line and output name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/net/ClientReport.h"
#include "desktop/net/ShowList.h"

using namespace vexlin::net;

namespace {

// Drops every message and keeps only a tally of list box lines. Clearing the lines resets the
// tally, so it counts those added since the last clear.
class CountingReport : public ClientReport {
public:
    void log(const std::string&) override {}
    void status(const std::string&) override {}
    void clearShowLines() override { lines = 0; }
    void addShowLine(const std::string&) override { ++lines; }
    void warning(const std::string&) override {}
    void refreshFreeSpace() override {}
    void progress(uint64_t) override {}
    size_t lines = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ShowList list;
    // The list outlives each call while the report starts at zero, so entries left from the last
    // input must not reach the comparison below.
    list.clear();
    CountingReport report;
    ParseListReply(std::string(reinterpret_cast<const char*>(data), size), &list, report);
    // The parser must add exactly one line per stored entry and stay within capacity; aborting
    // makes the fuzzer keep the input.
    if (list.count > ShowList::kCapacity || report.lines != list.count)
        std::abort();
    const NamingOptions naming{true, true, true, true};
    for (size_t i = 0; i < list.count; ++i) {
        (void)ShowLine(list.entries[i]);
        // The output name must hold neither path separators nor the other listed characters,
        // whatever text the reply supplied.
        if (make_show_label(list.entries[i], naming).find_first_of("/\\:*?\"<>") != std::string::npos)
            std::abort();
    }
    return 0;
}
