// Reading and writing Vexlin.ini.
#include "desktop/app/Settings.h"

#include <climits>
#include <cstdio>

namespace vexlin::app {

// Translates between the text of Vexlin.ini and a Settings value, without touching the file
// itself. Reading cuts the text into lines and matches each against known key prefixes, changing
// just the field that line names, so a setting with no line keeps what the caller put there.
// Numbers go through one forgiving parser that stops at int's limits. Writing emits the same keys,
// and leaves out text values that the reader could not get back whole. The transcoding table and
// the naming example serve the menus and work from the same settings.
TranscodeTarget TranscodeTargetFor(int mode) {
    // The last column can differ from the row's own number: modes 1 and 2 have equal targets and
    // both point at item 2.
    static const TranscodeTarget table[9] = {
        {false, 48000, 160000, 0}, {true, 44100, 192000, 2}, {true, 44100, 192000, 2},
        {true, 44100, 224000, 3},  {true, 48000, 160000, 4}, {true, 48000, 192000, 5},
        {true, 48000, 224000, 6},  {true, 48000, 384000, 7}, {true, 48000, 384000, 8},
    };
    // A mode outside the table gets row 0, which does not transcode.
    return (mode >= 0 && mode <= 8) ? table[mode] : table[0];
}

// Text after the digits is ignored: " -12abc" gives -12, while "abc" and a lone "-" give 0.
int LeadingDecimal(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // Capping after each digit keeps the next multiplication far inside long long however many
        // digits follow. The cap is one above INT_MAX so that "-2147483648" can still reach
        // INT_MIN.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) return static_cast<int>(-value < INT_MIN ? INT_MIN : -value);
    return static_cast<int>(value > INT_MAX ? INT_MAX : value);
}

// With useSpaces and useDay set the text is "-> Title - Episode-Day"; the parts have a fixed
// order.
std::string NamingExample(const Settings& s) {
    std::string text = "-> Title";
    text += s.useSpaces ? " - Episode" : "-Episode";
    if (s.useDay) text += "-Day";
    if (s.useDate) text += "-01/01/04";
    if (s.useStation) text += "-ABC";
    return text;
}

namespace {

// The value: from after the key to the first CR, LF or NUL.
std::string ValueAfter(std::string_view line, size_t keyLength) {
    std::string_view value = line.substr(keyLength);
    // The explicit length 3 is needed, since a plain literal would end at its NUL. When none of
    // the three is found, the whole rest of the line is the value.
    size_t end = value.find_first_of(std::string_view("\r\n\0", 3));
    return std::string(value.substr(0, end));
}

// The four numbers of "%d,%d,%d,%d": those read before the first that is
// missing are taken, the rest keep their values.
void ReadRect(const std::string& value, ui::Rect& rect) {
    // "10,20,x,40" sets left to 10 and top to 20, then stops at the x, so right and bottom keep
    // their values.
    int* fields[4] = {&rect.left, &rect.top, &rect.right, &rect.bottom};
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        size_t start = at;
        while (start < value.size() && (value[start] == ' ' || value[start] == '\t')) ++start;
        size_t digits = start;
        if (digits < value.size() && (value[digits] == '-' || value[digits] == '+')) ++digits;
        size_t end = digits;
        while (end < value.size() && value[end] >= '0' && value[end] <= '9') ++end;
        // A sign without digits counts as a missing number.
        if (end == digits) return;
        *fields[i] = LeadingDecimal(std::string_view(value).substr(start, end - start));
        if (i < 3) {
            // The comma must follow the digits directly: "10 ,20" sets left and nothing more.
            if (end >= value.size() || value[end] != ',') return;
            at = end + 1;
        }
    }
}

void ReadLine(std::string_view line, const std::vector<std::string>& addresses, Settings& s,
              std::vector<std::string>& log) {
    // Compares the start of the line exactly, case included, so a space before the key means no
    // match. A line shorter than the key is simply unequal.
    auto is = [&](std::string_view key) { return line.substr(0, key.size()) == key; };
    auto value = [&](std::string_view key) { return ValueAfter(line, key.size()); };
    auto number = [&](std::string_view key) { return LeadingDecimal(value(key)); };

    // The first matching key wins. Most flags react to ON and have no branch for OFF, so an OFF
    // line leaves the field as it was; the caller should pass Settings that still hold their
    // defaults.
    if (is("ADDR:")) s.tivoAddress = value("ADDR:");
    else if (is("LDIR:")) s.localDirectory = value("LDIR:");
    else if (is("DVDDIR:")) s.dvdDirectory = value("DVDDIR:");
    else if (is("OUTDIR:")) s.outputDirectory = value("OUTDIR:");
    else if (is("MODE:TyStream")) s.networkMode = 1;
    else if (is("MODE:KELPO")) s.networkMode = 0;
    else if (is("MODE:MULTIPLEX")) s.networkMode = 2;
    else if (is("MTXT:ON")) s.makeTxt = true;
    else if (is("NET:OLD")) s.networkTransfer = 0;
    else if (is("NET:NEW")) s.networkTransfer = 1;
    else if (is("MUX:STD")) s.muxPackSize = 0;
    else if (is("MUX:VCD")) s.muxPackSize = 1;
    else if (is("ULEAD:ON")) s.uleadFix = true;
    else if (is("PATCHAUDIO:ON")) s.patchAudio = true;
    else if (is("AUTOKEYS:ON")) s.autoKeys = true;
    else if (is("GOPPOPUP:ON")) s.cutdeskPopup = true;
    else if (is("TRANSCODE:")) {
        std::string text = value("TRANSCODE:");
        // Logged before the range test: "TRANSCODE:12" shows up in the log but leaves the mode
        // unchanged.
        log.push_back("Trancode Selected Mode: " + text + "\r\n");
        int mode = LeadingDecimal(text);
        if (mode >= 0 && mode <= 8) s.transcodeMode = mode;
    } else if (is("TITLESIZE:")) s.titleSize = number("TITLESIZE:");
    else if (is("TITLENAME:")) s.titleName = value("TITLENAME:");
    else if (is("TITLEUNDERLINE:")) s.titleUnderline = number("TITLEUNDERLINE:");
    else if (is("TITLEALIGN:")) s.titleAlign = number("TITLEALIGN:");
    else if (is("FONTSIZE:")) s.fontSize = number("FONTSIZE:");
    else if (is("FONTNAME:")) s.fontName = value("FONTNAME:");
    else if (is("FONTALIGN:")) s.fontAlign = number("FONTALIGN:");
    else if (is("CHAPMODE:")) s.chapterMode = number("CHAPMODE:");
    else if (is("CHAPMINS:")) s.chapterMinutes = number("CHAPMINS:");
    else if (is("LOCALIP:")) {
        std::string address = value("LOCALIP:");
        // A saved address is taken when the machine still has it; otherwise the address chosen
        // earlier stays.
        for (const std::string& known : addresses)
            if (known == address) s.localAddress = known;
    } else if (is("USEDAY:ON")) s.useDay = true;
    else if (is("USEDATE:ON")) s.useDate = true;
    else if (is("USESTATION:ON")) s.useStation = true;
    else if (is("USESPACE:ON")) s.useSpaces = true;
    else if (is("SERVERSCRIPT:")) s.serverScript = value("SERVERSCRIPT:");
    else if (is("SERVERPROMPT:")) s.serverPrompt = value("SERVERPROMPT:");
    else if (is("AUDEXT:")) {
        std::string ext = value("AUDEXT:");
        if (ext == "m2a" || ext == "mpa") s.audioExtension = ext;
    } else if (is("NUMRUNS:")) s.startCounter = number("NUMRUNS:");
    else if (is("SERVERRECT:")) ReadRect(value("SERVERRECT:"), s.serverRect);
    else if (is("QUALITY:")) s.quality = number("QUALITY:");
    else if (is("SHOWDOS:")) {
        std::string flag = value("SHOWDOS:");
        // Unlike the other flags this one reads OFF too; other text changes nothing.
        if (flag == "ON") s.showConsole = true;
        else if (flag == "OFF") s.showConsole = false;
    }
}

} // namespace

void ReadSettings(std::string_view text, const std::vector<std::string>& addresses, Settings& settings,
                  std::vector<std::string>& log) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The next start is fixed before the line is cut. The tail of a 1500 character line is
        // therefore skipped, not read as a line of its own. A last line without LF runs to the end
        // of the text.
        size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(at, std::min(next - at, kLineLimit));
        ReadLine(line, addresses, settings, log);
        at = next;
    }
}

// Tests for the same three characters at which ValueAfter ends a value; the two sets must stay
// alike.
bool StorableValue(std::string_view value) { return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

std::string FormatSettings(const Settings& s, std::vector<std::string>* refused) {
    std::string out;
    auto line = [&](const char* key, const std::string& value) {
        if (StorableValue(value)) {
            out += key + value + "\n";
        } else if (refused) {
            std::string name = key;
            // Drops the colon, so "LDIR:" is reported as "LDIR".
            refused->push_back(name.substr(0, name.size() - 1));
        }
    };
    auto flag = [&](const char* key, bool on) { line(key, on ? "ON" : "OFF"); };
    auto number = [&](const char* key, int value) { line(key, std::to_string(value)); };
    line("ADDR:", s.tivoAddress);
    line("LOCALIP:", s.localAddress);
    line("LDIR:", s.localDirectory);
    line("DVDDIR:", s.dvdDirectory);
    line("OUTDIR:", s.outputDirectory);
    line("SERVERSCRIPT:", s.serverScript);
    line("SERVERPROMPT:", s.serverPrompt);
    // A mode other than 0 or 2 is written as TyStream, so the line is one the reader knows.
    line("MODE:", s.networkMode == 0 ? "KELPO" : s.networkMode == 2 ? "MULTIPLEX" : "TyStream");
    // No line is written when off; the next read then leaves the default, which is false.
    if (s.makeTxt) line("MTXT:", "ON");
    line("NET:", s.networkTransfer ? "NEW" : "OLD");
    line("MUX:", s.muxPackSize ? "VCD" : "STD");
    flag("ULEAD:", s.uleadFix);
    flag("PATCHAUDIO:", s.patchAudio);
    flag("AUTOKEYS:", s.autoKeys);
    flag("GOPPOPUP:", s.cutdeskPopup);
    flag("USEDAY:", s.useDay);
    flag("USEDATE:", s.useDate);
    flag("USESTATION:", s.useStation);
    flag("USESPACE:", s.useSpaces);
    line("AUDEXT:", s.audioExtension == "mpa" ? "mpa" : "m2a");
    number("TRANSCODE:", s.transcodeMode);
    number("TITLESIZE:", s.titleSize);
    line("TITLENAME:", s.titleName);
    number("TITLEUNDERLINE:", s.titleUnderline);
    number("TITLEALIGN:", s.titleAlign);
    number("FONTSIZE:", s.fontSize);
    line("FONTNAME:", s.fontName);
    number("FONTALIGN:", s.fontAlign);
    number("CHAPMODE:", s.chapterMode);
    number("CHAPMINS:", s.chapterMinutes);
    number("NUMRUNS:", s.startCounter);
    // Four ints of up to 11 characters, three commas and the NUL need 48 bytes.
    char rect[64];
    snprintf(rect, sizeof rect, "%d,%d,%d,%d", s.serverRect.left, s.serverRect.top, s.serverRect.right,
             s.serverRect.bottom);
    line("SERVERRECT:", rect);
    number("QUALITY:", s.quality);
    flag("SHOWDOS:", s.showConsole);
    return out;
}

} // namespace vexlin::app
