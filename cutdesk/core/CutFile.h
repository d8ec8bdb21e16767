// Cutdesk's cut file (what it writes, and reading one back into its lists)
// and its settings file, Cutdesk.ini.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexlin::cutdesk {

// One cut as the editor keeps it.
struct CutNode {
    std::string text;       // the list text: start time text, three spaces, end time text
    uint32_t startPts = 0;
    int startField = -1;    // -1: the cut starts on a GOP boundary
    uint32_t endPts = 0;    // 0xFFFFFFFF: to the end of the recording
    int endField = -1;
    // A cut proposed by vexlin-breaks and not yet kept: the "# Proposed ..."
    // line that came before it in the file, written again before it when
    // the list is saved. Empty for an ordinary cut.
    std::string proposal;
    bool proposed() const { return !proposal.empty(); }
};

// The first line of a proposal vexlin-breaks writes, and the start of the
// comment line before each cut it proposes. The multiplexers skip both as
// comments and cut with every cut in the file.
inline constexpr std::string_view kProposalHeader = "# This cut file proposed by vexlin-breaks";
inline constexpr std::string_view kProposedMarker = "# Proposed";

struct CutLists {
    std::vector<CutNode> cuts;          // in the order they were added (or read)
    std::vector<std::string> chapters;  // time texts
    // One "ERROR PARSING CUT FILE: Unknown line format: '%s'\n" for each line
    // in none of the cut file's formats (it is listed all the same, with
    // unreadable times), for the editor to show.
    std::vector<std::string> messages;
};

// The file's text: `cutTexts` and `chapters` in the order of their list
// boxes, each cut's values looked up in `nodes` by its text.
std::string CutFileText(const std::vector<std::string>& cutTexts, const std::vector<CutNode>& nodes,
                        const std::vector<std::string>& chapters);
// 0, or -1 when the file cannot be created.
int writeCutFile(const std::string& path, const std::vector<std::string>& cutTexts,
                 const std::vector<CutNode>& nodes, const std::vector<std::string>& chapters);
// Reads a cut file's text into lists; never fails (unparsable times give -1).
CutLists ReadCutText(std::string_view text);
// False when the file cannot be opened (the lists are then left alone).
bool readCutFile(const std::string& path, CutLists* lists);
// Whether a cut file's first line is that of a proposal by vexlin-breaks
// (false too when it cannot be read).
bool IsProposalText(std::string_view text);
bool IsProposalFile(const std::string& path);

// The key file path with everything from its last "." replaced by ".cut".
std::string DefaultCutPath(const std::string& keyFilePath);

struct CutdeskSettings {
    int posX = 0, posY = 0;
    int speed = 0;  // 0 fastest .. 3 slowest
    int cuts = 1;   // play with cuts
    int both = 0;   // 0 double first field, 1 both fields
    int resize = 0; // 0 none, 1 half, 2 quarter
};
inline constexpr const char* kCutdeskSettingsName = "Cutdesk.ini";
CutdeskSettings ReadCutdeskSettings(std::string_view text);
std::string FormatCutdeskSettings(const CutdeskSettings& settings);

} // namespace vexlin::cutdesk
