// Reading a repair report in a test: Python's json module parses it (an
// independent reader) and prints every value as one "path=value" line
// ("chunks.read=29", "segments#=2" for an array's length, "outputs.0.path=
// ..."); strings are printed as hexadecimal bytes of what they name, so that
// a path of any bytes comes back exactly.
#pragma once

#include <map>
#include <sstream>
#include <string>

#include "tests/e2e/KelpoHarness.h"

namespace kelpo_e2e {

struct ReportValues {
    std::map<std::string, std::string> values;
    std::string error; // the reader's complaint; empty when it parsed

    bool has(const std::string& key) const { return values.count(key) != 0; }
    const std::string& text(const std::string& key) const
    {
        static const std::string missing = "<missing>";
        auto found = values.find(key);
        return found == values.end() ? missing : found->second;
    }
    long long number(const std::string& key) const { return has(key) ? std::stoll(text(key)) : -1; }
    double real(const std::string& key) const { return has(key) ? std::stod(text(key)) : -1e300; }
    // A string's bytes (the value was written as hexadecimal).
    std::string bytes(const std::string& key) const
    {
        std::string hex = text(key), out;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        return out;
    }
};

inline ReportValues ReadReport(const std::string& path)
{
    static const char kScript[] = R"(
import json, os, sys
with open(sys.argv[1], encoding='utf-8') as f:
    document = json.load(f)
def walk(path, value):
    if isinstance(value, dict):
        for key, item in value.items():
            walk(path + '.' + key if path else key, item)
    elif isinstance(value, list):
        print(path + '#=' + str(len(value)))
        for index, item in enumerate(value):
            walk(path + '.' + str(index), item)
    elif isinstance(value, str):
        print(path + '=' + os.fsencode(value).hex())
    elif value is None or isinstance(value, bool):
        print(path + '=' + json.dumps(value))
    else:
        print(path + '=' + repr(value))
walk('', document)
)";
    ReportValues report;
    RunResult run = RunProgram({"python3", "-c", kScript, path});
    if (run.exitCode != 0) {
        report.error = run.output.empty() ? "python3 failed" : run.output;
        return report;
    }
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            report.values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return report;
}

// ffprobe's packet count of the first stream of a kind ("video", "audio") in
// a file; -1 when it has none or ffprobe fails.
inline long long ProbedFrames(const std::string& path, const std::string& kind, const std::string& format = "")
{
    std::vector<std::string> args = {"ffprobe", "-v", "error"};
    if (!format.empty()) {
        args.push_back("-f");
        args.push_back(format);
    }
    for (const char* arg : {"-count_packets", "-show_entries", "stream=codec_type,nb_read_packets", "-of", "csv=p=0"})
        args.emplace_back(arg);
    args.push_back(path);
    RunResult run = RunProgram(args);
    if (run.exitCode != 0)
        return -1;
    for (const std::vector<std::string>& fields : CsvRows(run.output))
        if (fields.size() >= 2 && fields[0] == kind)
            return std::stoll(fields[1]);
    return -1;
}

} // namespace kelpo_e2e
