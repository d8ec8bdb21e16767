// The desktop program's settings and their file, Vexlin.ini: one "KEY:value"
// line per setting, keys tested in a fixed order when read and written in a
// fixed order. Reading and writing the text need no window; the start-up
// and exit steps around them are in SettingsStartup.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "desktop/ui/Window.h"

namespace vexlin::app {

inline constexpr const char* kSettingsFileName = "Vexlin.ini";
inline constexpr const char* kDefaultServerScript = "/var/hack/harvestd_mfs7 -s /var/hack/RecList.tcl";
inline constexpr const char* kDefaultTivoAddress = "192.168.1.101";
inline constexpr size_t kLineLimit = 1023;      // characters of a line that are read
inline constexpr size_t kLocalAddressLimit = 23;

struct Settings {
    std::string tivoAddress;     // the "Tivo Address:" field
    std::string localDirectory;  // the "Local Dir:" field
    std::string localAddress;    // the checked local address
    std::string dvdDirectory;
    std::string outputDirectory; // ends in "/" when set
    int networkMode = 1;         // 0 Kelpo, 1 TyStream, 2 Multiplex
    bool makeTxt = false;
    int networkTransfer = 0;     // 0 single socket, 1 double socket
    int muxPackSize = 0;         // 0 standard (2048), 1 VCD/SVCD (2324)
    bool uleadFix = false;
    bool patchAudio = false;
    bool autoKeys = false;
    bool cutdeskPopup = false;
    int transcodeMode = 0;       // 0..8
    int titleSize = 28;
    std::string titleName = "Courier New";
    int titleUnderline = 1;
    int titleAlign = 0;
    int fontSize = 15;
    std::string fontName = "Courier New";
    int fontAlign = 0;
    int chapterMode = 1;
    int chapterMinutes = 5;
    bool useDay = false, useDate = false, useStation = false, useSpaces = false;
    std::string serverScript = kDefaultServerScript;
    std::string serverPrompt;
    std::string audioExtension = "m2a";
    int startCounter = 0;
    ui::Rect serverRect{0, 0, 260, 140};
    int quality = 1;
    bool showConsole = false;
};

// What the engine gets for a transcoding mode.
struct TranscodeTarget {
    bool transcode;
    int sampleRate;
    int bitRate;
    int checkedMode; // the mode whose menu item is checked
};
TranscodeTarget TranscodeTargetFor(int mode); // mode 0..8

// Reads the text of a settings file into `settings`. `localAddresses` are
// the machine's addresses ("LOCALIP:" picks one of them). Lines the reader
// reports go to `log` ("Trancode Selected Mode: ..."). LF and CR LF line ends
// read the same; a line longer than kLineLimit is cut there.
void ReadSettings(std::string_view text, const std::vector<std::string>& localAddresses, Settings& settings,
                  std::vector<std::string>& log);

// The file's text as it is written at exit. A text value holding a line
// break (CR, LF) or a NUL cannot be stored: a reader ends the value there
// and would read the rest as a line of its own. Such a value's line is left
// out (the next start has the default) and its key is added to `refused`.
std::string FormatSettings(const Settings& settings, std::vector<std::string>* refused = nullptr);

// Whether a text value can be stored as it is.
bool StorableValue(std::string_view value);

// The leading decimal integer of a value (an optional sign, then digits), 0
// when there is none; values beyond int's range stop at its ends.
int LeadingDecimal(std::string_view text);

// The naming example menu item's text.
std::string NamingExample(const Settings& settings);

} // namespace vexlin::app
