// The show list: one entry per recording on the TiVo, the parser that fills
// it from the server's list reply, and the names made from an entry.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vexlin::net {

class ClientReport;

struct ShowEntry {
    std::string title;
    std::string episodeTitle;
    std::string description;
    std::string tyStream; // the part list, sent with TYSTREAM/TYSTRM2
    std::string totalSize; // megabytes, decimal text
    std::string date;
    std::string day;
    std::string year; // re-formatted as "%0.2d/%0.2d/%0.2d"
    std::string station;
    std::string fsid; // what DELETE takes
};

// A fixed table of kCapacity slots; `count` of them are in use, in the order
// of the main window's list box.
struct ShowList {
    static constexpr size_t kCapacity = 2048;
    ShowList() : entries(kCapacity) {}
    void clear();
    std::vector<ShowEntry> entries;
    size_t count = 0;
};

// Parses a list reply into `list` (appending), reporting one list-box line
// per entry and every unknown tag through `report`. Stops with a message
// when the table is full.
void ParseListReply(const std::string& reply, ShowList* list, ClientReport& report);

// The list box line of an entry.
std::string ShowLine(const ShowEntry& entry);

struct NamingOptions {
    bool useDay = false;
    bool useDate = false;
    bool useStation = false;
    bool useSpaces = false;
};

// The output base name of a recording, made safe for a file name: never
// empty ("Untitled", with the FSID when there is one) and never beginning
// with a dot (leading dots become hyphens), so never a hidden file.
std::string make_show_label(const ShowEntry& entry, const NamingOptions& naming);
// Each of / \ : * ? " < > becomes a hyphen.
std::string sanitize_file_name(std::string text);

// The server's text as it may be shown in a log or on a console: control
// characters (but line ends and tabs) and bytes outside printable ASCII
// become '?'.
std::string PrintableText(std::string_view text);

// printf-style formatting into a string of any length.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace vexlin::net
