// Reading and writing Cutdesk.ini.
#include "cutdesk/editor/SettingsFile.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace vexlin::cutdesk {

// Moves the settings between Cutdesk.ini and memory as one block of text, leaving its parsing and
// formatting to the CutFile functions, with binary mode at both ends so that line endings stay as
// written.
std::string SettingsFilePath(const std::string& startDirectory) {
    if (!startDirectory.empty() && startDirectory.back() == '/') return startDirectory + kCutdeskSettingsName;
    return startDirectory + "/" + kCutdeskSettingsName;
}

CutdeskSettings ReadSettingsFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return CutdeskSettings{};
    std::ostringstream text;
    text << in.rdbuf();
    return ReadCutdeskSettings(text.str());
}

bool WriteSettingsFile(const std::string& path, const CutdeskSettings& settings) {
    std::string text = FormatCutdeskSettings(settings);
    FILE* out = fopen(path.c_str(), "wb");
    if (!out) return false;
    bool written = fwrite(text.data(), 1, text.size(), out) == text.size();
    // Closed even after a short write; buffered data may fail only here, so both results count.
    return fclose(out) == 0 && written;
}

} // namespace vexlin::cutdesk
