// The repair report: what one conversion run met and did (the run's
// counters), the kept segments, the outputs written and the exit status, as
// a JSON document a front end writes beside its outputs (kelpo --report,
// vexlin-net get --report).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/cuts/CutTables.h"
#include "engine/run/ConversionRun.h"
#include "engine/run/RunCounters.h"

namespace vexlin {

// The version of the report's layout: field names and meanings stay as they
// are within one version; a field may be added without a new one.
constexpr int kRepairReportVersion = 1;

// A raw download: the transfer as it went (no conversion run, or the key
// file run after it).
struct DownloadFacts {
    std::string title;        // the recording as the server lists it
    uint64_t bytesReceived = 0;
    uint64_t chunksWritten = 0; // whole chunks in the .ty file
    uint64_t partialBytes = 0;  // bytes of an unfinished last chunk, not written
    bool complete = false;
};

struct RepairReport {
    std::string program; // "kelpo", "vexlin-net"
    std::string input;   // the recording's path, or where a download came from
    // The run's outcome; empty when no conversion run was made (a raw
    // download without a key file, options that were refused).
    std::optional<RunOutcome> outcome;
    RunCounters counters;
    std::optional<DownloadFacts> download;
    int exitStatus = 0;
};

// A report of the run just made: the engine's counters and cut list as the
// run left them.
RepairReport ReportOfRun(const std::string& program, const std::string& input, const std::optional<RunOutcome>& outcome);

// One kept stretch of the recording's video, on its repaired time line.
struct KeptSegment {
    int64_t start = 0; // 90 kHz
    int64_t end = 0;
};
// The stretches the cut list leaves of the span of the kept video (the whole
// span without a cut list); empty when no video was kept.
std::vector<KeptSegment> KeptSegments(const RunCounters& counters, const CutTable& cuts);

// The document (UTF-8, ending in a line feed).
std::string RepairReportJson(const RepairReport& report);

// `text` as a JSON string with its quotes. Bytes that are no UTF-8 (a path
// may hold any) are written as the lone surrogates U+DC80..U+DCFF, the form
// Python's "surrogateescape" reads back to the same bytes.
std::string JsonString(const std::string& text);

// Refuses, with "Cannot write the report %s: %s\n", a report path whose
// directory cannot take a new file or that names a directory; checked before
// a run so that the work is not done for nothing. A file there is replaced
// only when it is empty or an earlier report (its first byte past any white
// space is "{"): a path slipped in by mistake (`--report show.ty ...`) never
// costs the file it names.
bool ReportPathUsable(const std::string& path);

// Writes the document to `path` through a temporary file beside it that is
// renamed at the end (a reader never sees half a report). False after the
// same message.
bool WriteRepairReport(const std::string& path, const RepairReport& report);

} // namespace vexlin
