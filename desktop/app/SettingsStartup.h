// The start-up and exit steps around Vexlin.ini: load_settings fills the
// main window from the file and runs the first steps of the program,
// save_settings writes the file once when the main window closes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app/Settings.h"
#include "desktop/ui/Window.h"

namespace vexlin::app {

// What the steps need from the machine and from the rest of the program;
// the defaults are the real ones, tests put in their own.
struct StartupEnvironment {
    std::function<std::optional<std::string>()> workingDirectory; // nullopt: it cannot be read
    std::function<std::vector<std::string>()> localAddresses;     // empty: none found
    std::function<std::string()> hostName;
    std::function<void()> startJobThread;  // the job thread (its own issue)
    std::function<void()> stopJobThread;   // quit command, signal, 25 ms
    std::function<void()> freeShowList;
    std::function<std::optional<uint64_t>(const std::string&)> freeBytes; // of a directory's file system

    static StartupEnvironment Real();
};

// The desktop program's state that the settings file carries.
struct DesktopState {
    Settings settings;
    std::string programDirectory;       // the working directory at start
    std::string settingsPath;           // empty when the working directory could not be read
    std::vector<std::string> localAddresses;
    int verbosity = 0;
    bool saved = false;                 // save_settings ran
    bool donationsShown = false;
};

// Reads Vexlin.ini from the working directory into `state` and the main
// window (fields, check marks, displays), logs "Ready...", shows the free
// space, shows the Donations window on the first and every hundredth start,
// counts the start and starts the job thread.
void load_settings(ui::Window& main, DesktopState& state, const StartupEnvironment& environment);

// Once (a second call does nothing): stops the job thread, frees the show
// list, reads the fields back and writes Vexlin.ini; a file that cannot be
// written keeps its old contents and the warning box says so.
void save_settings(ui::Window& main, DesktopState& state, const StartupEnvironment& environment);

// Pieces of the main window that the start-up uses (and the later commands).
void AppendLog(ui::Window& main, const std::string& text);
std::string FreeSpaceText(uint64_t freeBytes);
void ShowFreeSpace(ui::Window& main, const std::string& localDirectory, const StartupEnvironment& environment);
void SelectTranscodingMode(ui::Window& main, Settings& settings, int mode);
// Rebuilds the local address items from the machine's addresses and checks the first.
void BuildLocalAddressList(ui::Window& main, DesktopState& state, const StartupEnvironment& environment);
// Sets every menu mark and display from the settings.
void ShowSettings(ui::Window& main, const Settings& settings);

// The machine's IPv4 addresses (getifaddrs), loopback last.
std::vector<std::string> MachineAddresses();

// Writes `text` to `path` through a file beside it that replaces it only
// once the whole text is written; false when that fails.
bool WriteFileWhole(const std::string& path, const std::string& text);

} // namespace vexlin::app
