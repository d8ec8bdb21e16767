// Cutdesk's cut file: the text it writes from its two lists, reading a cut
// file back into them, the default cut path beside the key file, and the
// settings file Cutdesk.ini.
#include "cutdesk/core/CutFile.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "cutdesk/core/KeyFile.h"
#include "engine/cuts/CutList.h"

namespace vexlin::cutdesk {

namespace {

// Cutdesk reads cut file lines of up to 254 characters and settings lines
// of up to 1023; the rest of a longer line is ignored.
constexpr size_t kCutLineLimit = 254;
constexpr size_t kSettingsLineLimit = 1023;

// "%4d": a field right-aligned in four columns.
std::string Field(int field)
{
    char text[16];
    std::snprintf(text, sizeof text, "%4d", field);
    return text;
}

std::string CutText(const std::string& start, const std::string& end) { return start + "   " + end; }

// Calls `line` with each line of `text`, cut at its first CR or LF and to
// `limit` characters.
template <typename Line>
void ForEachLine(std::string_view text, size_t limit, Line line)
{
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view whole = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // A line ends at its first CR (or NUL), as it did for C's line reading.
        whole = whole.substr(0, std::min(whole.find_first_of(std::string_view("\r\0", 2)), limit));
        line(std::string(whole));
    }
}

// The value after a settings key: an integer as atoi reads one (leading
// blanks, a sign, digits), held to the range of int.
int SettingValue(const char* text)
{
    errno = 0;
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

std::string CutFileText(const std::vector<std::string>& cutTexts, const std::vector<CutNode>& nodes,
                        const std::vector<std::string>& chapters)
{
    std::string text = "# This cut file created by the Vexlin Cutdesk...\n\n";
    for (const std::string& cutText : cutTexts) {
        for (const CutNode& node : nodes) {
            if (node.text != cutText)
                continue;
            if (node.proposed())
                text += node.proposal + "\n";
            text += CutText(formatCutTime(node.startPts), formatCutTime(node.endPts)) + "   " + Field(node.startField) +
                    " " + Field(node.endField) + "\n";
            break;
        }
    }
    text += "# Chapters!\n";
    for (const std::string& chapter : chapters)
        text += "CHAP:" + chapter + "\n";
    text += "# Done!\n";
    return text;
}

int writeCutFile(const std::string& path, const std::vector<std::string>& cutTexts, const std::vector<CutNode>& nodes,
                 const std::vector<std::string>& chapters)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return -1;
    const std::string text = CutFileText(cutTexts, nodes, chapters);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // A file that could not be written whole is no saved cut list.
    if (std::fclose(file) != 0 || !written)
        return -1;
    return 0;
}

CutLists ReadCutText(std::string_view text)
{
    CutLists lists;
    // The "# Proposed ..." line just read, for the cut line after it; any
    // other line but an empty one in between makes it stand for nothing.
    std::string proposal;
    ForEachLine(text, kCutLineLimit, [&](const std::string& line) {
        if (line.empty())
            return;
        if (line.compare(0, kProposedMarker.size(), kProposedMarker) == 0) {
            proposal = line;
            return;
        }
        std::string marked = std::move(proposal);
        proposal.clear();
        if (line[0] == '#' || line[0] == ';')
            return;
        if (strncasecmp(line.c_str(), "CHAP:", 5) == 0) {
            lists.chapters.push_back(line.substr(5));
            return;
        }
        char startText[kCutLineLimit + 1] = "", endText[kCutLineLimit + 1] = "";
        char startField[kCutLineLimit + 1] = "", endField[kCutLineLimit + 1] = "";
        const int items = std::sscanf(line.c_str(), "%254s %254s %254s %254s", startText, endText, startField, endField);

        CutNode node;
        const CutLine parsed = ParseCutLine(line.c_str());
        if (parsed.kind == CutLineKind::kSkipped || parsed.kind == CutLineKind::kChapter)
            return;
        if (parsed.kind == CutLineKind::kCut) {
            // What the multiplexers read from the line is what the lists hold.
            node.startPts = parsed.cut.start;
            node.endPts = parsed.cut.end;
            node.startField = parsed.cut.frameAccurateStart;
            node.endField = parsed.cut.frameAccurateEnd;
            // Cutdesk's own lines keep their texts as read; raw PTS values and
            // times run together with a comma are listed as time texts.
            const bool ownTexts = items >= 2 && parseCutTime(startText) == node.startPts &&
                                  parseCutTime(endText) == node.endPts;
            node.text = ownTexts ? CutText(startText, endText)
                                 : CutText(formatCutTime(node.startPts), formatCutTime(node.endPts));
        } else {
            lists.messages.push_back("ERROR PARSING CUT FILE: Unknown line format: '" + line + "'\n");
            node.startPts = parseCutTime(startText);
            node.endPts = parseCutTime(endText);
            if (items == 4) {
                node.startField = std::atoi(startField);
                node.endField = std::atoi(endField);
            }
            node.text = CutText(startText, endText);
        }
        node.proposal = std::move(marked);
        lists.cuts.push_back(std::move(node));
    });
    return lists;
}

bool readCutFile(const std::string& path, CutLists* lists)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return false;
    *lists = ReadCutText(text);
    return true;
}

bool IsProposalText(std::string_view text)
{
    return text.compare(0, kProposalHeader.size(), kProposalHeader) == 0;
}

bool IsProposalFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string first;
    return in && std::getline(in, first) && IsProposalText(first);
}

std::string DefaultCutPath(const std::string& keyFilePath)
{
    // Only a "." in the file's own name starts its extension: one in a
    // folder name above it does not.
    const size_t slash = keyFilePath.rfind('/');
    const size_t dot = keyFilePath.rfind('.');
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (extension ? keyFilePath.substr(0, dot) : keyFilePath) + ".cut";
}

CutdeskSettings ReadCutdeskSettings(std::string_view text)
{
    CutdeskSettings settings;
    ForEachLine(text, kSettingsLineLimit, [&](const std::string& line) {
        struct Key {
            const char* name;
            int* value;
        };
        const Key keys[] = {{"POSX:", &settings.posX},   {"POSY:", &settings.posY}, {"SPEED:", &settings.speed},
                            {"CUTS:", &settings.cuts},   {"BOTH:", &settings.both}, {"RESIZE:", &settings.resize}};
        for (const Key& key : keys) {
            const size_t length = std::strlen(key.name);
            if (line.compare(0, length, key.name) == 0) {
                *key.value = SettingValue(line.c_str() + length);
                return;
            }
        }
    });
    // A hand-edited value outside what the menus can choose is taken as the
    // choice made when the file is absent.
    const CutdeskSettings absent;
    if (settings.speed < 0 || settings.speed > 3)
        settings.speed = absent.speed;
    if (settings.cuts != 0 && settings.cuts != 1)
        settings.cuts = absent.cuts;
    if (settings.both != 0 && settings.both != 1)
        settings.both = absent.both;
    if (settings.resize < 0 || settings.resize > 2)
        settings.resize = absent.resize;
    return settings;
}

std::string FormatCutdeskSettings(const CutdeskSettings& settings)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "# Cutdesk.ini - This is created automatically by Cutdesk. Leave it alone!\n\n"
                  "POSX:%d\nPOSY:%d\nSPEED:%d\nCUTS:%d\nBOTH:%d\nRESIZE:%d\n",
                  settings.posX, settings.posY, settings.speed, settings.cuts, settings.both, settings.resize);
    return text;
}

} // namespace vexlin::cutdesk
