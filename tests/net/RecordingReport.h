// A ClientReport that keeps everything the client reported, for the tests.
#pragma once

#include <string>
#include <vector>

#include "desktop/net/ClientReport.h"

namespace vexlin::net::test {

// Stores what the client reports in public fields that a test reads afterwards, keeping call order
// within each field but not between them. Nothing is locked, so reports and reads must not overlap
// on different threads.
class RecordingReport : public ClientReport {
public:
    void log(const std::string& text) override { logText += text; }
    void status(const std::string& text) override { statusLines.push_back(text); }
    // The counter tells a list that was emptied from one never filled.
    void clearShowLines() override { showLines.clear(); ++clears; }
    void addShowLine(const std::string& line) override { showLines.push_back(line); }
    void warning(const std::string& text) override { warnings.push_back(text); }
    void refreshFreeSpace() override { ++freeSpaceRefreshes; }
    void progress(uint64_t bytes) override { progressBytes.push_back(bytes); }

    // Finds text even when it was logged in several pieces.
    bool logged(const std::string& part) const { return logText.find(part) != std::string::npos; }

    std::string logText;
    std::vector<std::string> statusLines;
    std::vector<std::string> showLines;
    std::vector<std::string> warnings;
    std::vector<uint64_t> progressBytes;
    int clears = 0;
    int freeSpaceRefreshes = 0;
};

} // namespace vexlin::net::test
