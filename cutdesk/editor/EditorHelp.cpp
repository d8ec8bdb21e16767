// The help box's list of keyboard short-cuts.
#include "cutdesk/editor/EditorController.h"

namespace vexlin::cutdesk {

// Walks the table once and joins it into a single string. The first row becomes "Home", two tabs,
// "Mark the start of a GAE cut" and a newline. The table is static, so it is built on the first
// call and reused, while the returned string is the caller's own. The half sign is spelled as its
// two UTF-8 bytes, which keeps the text UTF-8 whatever encoding the source is saved in.
std::string EditorController::ShortcutsText() {
    // Groups of key and description, an empty line between groups.
    static const std::vector<std::vector<std::pair<const char*, const char*>>> groups = {
        {{"Home", "Mark the start of a GAE cut"},
         {"End", "Mark the end of a GAE cut"},
         {"Page Up", "Do a FAE start cut"},
         {"Page Down", "Do a FAE end cut"},
         {"DEL", "Add it to the cut list"},
         {"Insert", "Add a chapter point"}},
        {{"Left Arrow", "Move by 1 to the left"},
         {"Right Arrow", "Move by 1 to the right"},
         {"Ctrl-Left Arrow", "Move by 10 to the left"},
         {"Ctrl-Right Arrow", "Move by 10 to the right"},
         {"Ctrl-Home", "Jump to the beginning of the file"},
         {"Ctrl-End", "Jump to the end of the file"},
         {"Ctrl-Shift-Left", "Move by 50 to the left"},
         {"Ctrl-Shift-Right", "Move by 50 to the right"}},
        {{"1", "Skip forward 30 seconds"},
         {"2", "Skip forward 60 seconds"},
         {"3", "Skip forward 90 seconds"},
         {"4", "Skip forward 120 seconds (2 minutes)"},
         {"5", "Skip forward 150 seconds (2 \xC2\xBD minutes)"},
         {"6", "Skip forward 180 seconds (3 minutes)"}},
        {{"7", "Jump to the start of the selected cut"},
         {"8", "Jump to the end of the selected cut"},
         {"9", "Jump to the start of the current un-set cut"},
         {"0", "Jump to the end of the current un-set cut"}},
        {{"F1", "Preview the current GOP (plays each field in order)"},
         {"F2", "Play only the cuts. Will start with the first one and play each in order"},
         {"F3", "Play the selected cut backwards (from the end of the cut to the start)"},
         {"F4", "Play backwards from the current Key frame to the start of the file"},
         {"F5", "Play forwards from the current Key frame to the end of the file"},
         {"F6", "Play the selected cut forwards (from the start of the cut to the end)"},
         {"F8", "Toggle between the cut and chapter modes"},
         {"Space", "Stop playing in any of the playing modes"}},
        {{"K", "Keep the selected proposed cut (a ? after its times)"},
         {"Ctrl-K", "Keep all the proposed cuts (kelpo cuts with all of them either way)"}},
        {{"Ctrl-R", "Clear the list box for the current mode (cut or chapter)"},
         {"Ctrl-S", "Save the current cut/chapter list"}},
    };
    std::string text;
    for (size_t g = 0; g < groups.size(); ++g) {
        // Rows end with their own newline, so one more here makes the empty line. Group 0 is
        // skipped, or the text would open with a blank line.
        if (g) text += "\n";
        for (const auto& [key, what] : groups[g]) {
            // Keys up to eight characters take two tabs, so the texts line up.
            text += key;
            // With tab stops eight columns apart, "Home" needs two tabs to reach column 16, and
            // "Page Down", nine characters, needs one. A key of exactly eight characters would get
            // one tab, since it already fills the first stop.
            text += std::string(key).size() < 8 ? "\t\t" : "\t";
            text += what;
            text += "\n";
        }
    }
    // The last row keeps its newline, so the text ends with a line break.
    return text;
}

} // namespace vexlin::cutdesk
