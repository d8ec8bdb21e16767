// Loading the settings at start-up and saving them at exit.
#include "desktop/app/SettingsStartup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop/app/DesktopResources.h"
#include "desktop/app/SmallWindows.h"

namespace vexlin::app {

namespace {

// Brings the settings from disk to the main window at start-up and back at exit. Loading finds the
// working directory, lists the machine's addresses, reads the file or falls back to defaults,
// fills the window and starts the job thread last. Saving stops that thread first, takes the two
// edit fields from the window and replaces the file in one step. Both share DesktopState, whose
// settingsPath is set by loading and needed by saving. System calls go through StartupEnvironment,
// whose real versions are here, except for reading and writing the file.
std::optional<std::string> RealWorkingDirectory() {
    std::vector<char> buffer(PATH_MAX + 1);
    if (!getcwd(buffer.data(), buffer.size())) return std::nullopt;
    return std::string(buffer.data());
}

std::string RealHostName() {
    char name[256] = {};
    // One byte is held back from the zeroed buffer, so the name stays terminated even when it is
    // cut.
    if (gethostname(name, sizeof name - 1) != 0) return "localhost";
    return name;
}

std::optional<uint64_t> RealFreeBytes(const std::string& directory) {
    struct statvfs info;
    if (directory.empty() || statvfs(directory.c_str(), &info) != 0) return std::nullopt;
    // Counts the blocks open to ordinary users, in units of f_frsize. Widening before the
    // multiplication keeps large disks from overflowing a narrower type.
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

std::string Quoted(const std::string& text) { return "  -> \"" + text + "\""; }

// The whole file into `text`: 0, or the system's error number (ENOENT
// when there is no file).
int ReadWhole(const std::string& path, std::string& text) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved before close, which may change errno. The text read so far is cleared, so a
            // caller does not take half a file for a whole one.
            int error = errno;
            close(fd);
            text.clear();
            return error;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return 0;
}

// Where a write to `path` must go so that a symbolic link stays one: the
// file at the end of its links (relative links resolved from their own
// folder). `path` itself when it is no link or the links go round.
std::string LinkTarget(const std::string& path) {
    std::string at = path;
    // The hop limit ends a circle such as a to b to a; the original path is then returned.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info;
        // A link whose target does not exist also ends here, with the target's name, so a write
        // creates that file and keeps the link.
        if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
        // Some file systems report size 0 for a link, hence PATH_MAX. The extra byte exposes a cut
        // result: readlink does not terminate its text, and a full buffer means there may be more.
        std::vector<char> buffer(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        ssize_t n = readlink(at.c_str(), buffer.data(), buffer.size());
        if (n < 0 || static_cast<size_t>(n) >= buffer.size()) return path;
        std::string target(buffer.data(), static_cast<size_t>(n));
        if (target.empty()) return path;
        if (target.front() != '/') {
            // A link /home/a/Vexlin.ini to "conf/v.ini" becomes /home/a/conf/v.ini. Without a
            // slash in the name, the target stays relative to the working directory.
            size_t slash = at.rfind('/');
            target = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + target;
        }
        at = target;
    }
    return path;
}

// The transcoding menu's one check mark: the item of the mode's target.
void CheckTranscodeItem(ui::Window& main, int mode) {
    // Clears every item first, because the item to check need not be the mode's own: mode 1 checks
    // the item of mode 2.
    for (int id : cmd::Transcode) main.checkMenuItem(id, false);
    main.checkMenuItem(cmd::Transcode[TranscodeTargetFor(mode).checkedMode], true);
}

void WarningBox(ui::Window& main, const std::string& text) {
    main.system().messageBox(nullptr, text, "Vexlin", ui::box::Ok | ui::box::IconWarning | ui::box::TaskModal);
}

} // namespace

// The thread and list hooks are functions that do nothing until a caller replaces them, so loading
// and saving can call them without a test.
StartupEnvironment StartupEnvironment::Real() {
    StartupEnvironment e;
    e.workingDirectory = RealWorkingDirectory;
    e.localAddresses = MachineAddresses;
    e.hostName = RealHostName;
    e.startJobThread = [] {};
    e.stopJobThread = [] {};
    e.freeShowList = [] {};
    e.freeBytes = RealFreeBytes;
    return e;
}

// Loopback addresses go last, so the first entry, which BuildLocalAddressList makes the default,
// is an outside one when there is any. A failed query gives an empty list.
std::vector<std::string> MachineAddresses() {
    std::vector<std::string> outside, loopback;
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    for (struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface may have no address at all, so the pointer is tested before its family.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP)) continue;
        const auto* address = reinterpret_cast<const struct sockaddr_in*>(entry->ifa_addr);
        // The address is in network byte order, so its bytes in memory are already in dotted order
        // on any machine.
        const auto* bytes = reinterpret_cast<const unsigned char*>(&address->sin_addr.s_addr);
        char text[32];
        snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
        (entry->ifa_flags & IFF_LOOPBACK ? loopback : outside).push_back(text);
    }
    freeifaddrs(list);
    outside.insert(outside.end(), loopback.begin(), loopback.end());
    return outside;
}

// Writes a temporary file beside the target and renames it over the old one, so a failure on the
// way leaves the old file whole. The same folder matters, as rename cannot cross file systems.
bool WriteFileWhole(const std::string& path, const std::string& text) {
    // A file that is there but may not be written stays as it is.
    if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0) return false;
    // Through a symbolic link to its file, which is replaced in its own folder.
    std::string file = LinkTarget(path);
    struct stat old;
    // A replaced regular file passes its permission bits on; a new one gets 0644. The fchmod below
    // is needed because mkostemp creates files that the owner alone can open.
    mode_t mode = stat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? (old.st_mode & 07777) : 0644;
    // A new name of our own (never a file or link someone put there).
    std::string temporary = file + ".XXXXXX";
    // Overwrites the six X characters in place, so the string must be writable and afterwards
    // holds the real name.
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    if (fchmod(fd, mode) != 0) {
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        // A write may take just part of the data, so the loop goes on from done until all is out
        // or an error stops it.
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    bool ok = done == text.size();
    // The close stands first so that it runs even after a short write; its own failure counts,
    // since a late write error can appear there.
    ok = (close(fd) == 0) && ok;
    if (ok) ok = rename(temporary.c_str(), file.c_str()) == 0;
    // Removes the temporary file after a failure in writing, closing or renaming.
    if (!ok) unlink(temporary.c_str());
    return ok;
}

void AppendLog(ui::Window& main, const std::string& text) {
    // The log is read once an append: the job thread's progress comes this way.
    size_t end = main.text(mainid::Log).size();
    // At 21500 characters, 5000 are cut from near the start, keeping the very first, and end
    // becomes 16500. It must follow the cut, or the insert below would aim past the text.
    if (end > 21000) {
        main.replaceText(mainid::Log, 1, 5001, "");
        end -= 5000;
    }
    // An empty range at the end makes this an insert; one call adds at most 2047 characters.
    main.replaceText(mainid::Log, end, end, text.substr(0, 2047));
}

std::string FreeSpaceText(uint64_t freeBytes) {
    char text[64];
    if (freeBytes >= 1049624576ull)
        snprintf(text, sizeof text, "Free Space: %llu Gig", static_cast<unsigned long long>(freeBytes >> 30));
    else
        snprintf(text, sizeof text, "Free Space: %llu Meg", static_cast<unsigned long long>(freeBytes >> 20));
    return text;
}

void ShowFreeSpace(ui::Window& main, const std::string& localDirectory, const StartupEnvironment& environment) {
    std::optional<uint64_t> bytes = environment.freeBytes(localDirectory);
    // A directory that is empty or cannot be queried shows as unknown, not as zero.
    main.setText(mainid::FreeSpace, bytes ? FreeSpaceText(*bytes) : "Free Space: unknown");
}

// Stores the mode asked for, not the checked one: mode 1 is saved as 1 though item 2 carries the
// mark. A mode out of range changes neither menu nor settings.
void SelectTranscodingMode(ui::Window& main, Settings& settings, int mode) {
    if (mode < 0 || mode > 8) return;
    CheckTranscodeItem(main, mode);
    settings.transcodeMode = mode;
}

// Can run again to refresh: it first removes every id an earlier run may have added, so no item
// appears twice. Each run also resets the chosen address to the first in the list.
void BuildLocalAddressList(ui::Window& main, DesktopState& state, const StartupEnvironment& environment) {
    for (int i = 0; i < cmd::AddressLimit; ++i) main.removeMenuItem(cmd::FirstAddress + i);
    state.localAddresses = environment.localAddresses();
    // The menu has ids for ten addresses, 50000 to 50009; the rest are dropped from the state too,
    // so list index and id offset stay equal.
    if (state.localAddresses.size() > static_cast<size_t>(cmd::AddressLimit))
        state.localAddresses.resize(cmd::AddressLimit);
    if (state.localAddresses.empty()) {
        AppendLog(main, "ERROR: Host " + environment.hostName() + " not found...\n");
        state.settings.localAddress.clear();
        return;
    }
    for (size_t i = 0; i < state.localAddresses.size(); ++i)
        main.appendMenuItem(cmd::NetworkingPopup, cmd::FirstAddress + static_cast<int>(i), state.localAddresses[i]);
    main.checkMenuItem(cmd::FirstAddress, true);
    state.settings.localAddress = state.localAddresses.front().substr(0, kLocalAddressLimit);
}

void ShowSettings(ui::Window& main, const Settings& s) {
    main.setText(mainid::Address, s.tivoAddress);
    main.setText(mainid::LocalDir, s.localDirectory);
    main.setMenuItemText(cmd::OutputDirDisplay, Quoted(s.outputDirectory));
    main.checkMenuItem(cmd::KelpoMode, s.networkMode == 0);
    main.checkMenuItem(cmd::TyStreamMode, s.networkMode == 1);
    main.checkMenuItem(cmd::MultiplexMode, s.networkMode == 2);
    main.checkMenuItem(cmd::MakeTxt, s.makeTxt);
    main.checkMenuItem(cmd::SingleSocket, s.networkTransfer == 0);
    main.checkMenuItem(cmd::DoubleSocket, s.networkTransfer == 1);
    main.checkMenuItem(cmd::StandardMux, s.muxPackSize == 0);
    main.checkMenuItem(cmd::VcdMux, s.muxPackSize == 1);
    main.checkMenuItem(cmd::UleadFix, s.uleadFix);
    main.checkMenuItem(cmd::PatchAudio, s.patchAudio);
    main.checkMenuItem(cmd::AutoKeys, s.autoKeys);
    main.checkMenuItem(cmd::CutdeskPopup, s.cutdeskPopup);
    main.checkMenuItem(cmd::ShowDos, s.showConsole);
    main.checkMenuItem(cmd::UseDay, s.useDay);
    main.checkMenuItem(cmd::UseDate, s.useDate);
    main.checkMenuItem(cmd::UseStation, s.useStation);
    main.checkMenuItem(cmd::UseSpaces, s.useSpaces);
    main.setMenuItemText(cmd::NamingExample, NamingExample(s));
    // Anything but "mpa" shows as m2a, the same choice FormatSettings makes when writing.
    main.checkMenuItem(cmd::UseM2a, s.audioExtension != "mpa");
    main.checkMenuItem(cmd::UseMpa, s.audioExtension == "mpa");
    CheckTranscodeItem(main, s.transcodeMode);
    main.setMenuItemText(cmd::ServerScriptDisplay, Quoted(s.serverScript));
    main.setMenuItemText(cmd::ServerPromptDisplay, Quoted(s.serverPrompt));
}

void load_settings(ui::Window& main, DesktopState& state, const StartupEnvironment& environment) {
    Settings& s = state.settings;
    std::optional<std::string> directory = environment.workingDirectory();
    state.programDirectory = directory.value_or("");
    // Must come before the file is read, because a LOCALIP line is accepted only if its address is
    // in this list.
    BuildLocalAddressList(main, state, environment);
    std::string firstAddress = s.localAddress;

    std::vector<std::string> log;
    if (!directory) {
        WarningBox(main, "We failed to get the current working directory!\n");
        s.tivoAddress = kDefaultTivoAddress;
        s.localDirectory = "/";
        s.dvdDirectory = "/";
        s.transcodeMode = 0;
        // The empty path tells save_settings that there is nowhere to write, so it warns instead.
        state.settingsPath.clear();
    } else {
        const std::string& base = *directory;
        // Avoids a double slash when the working directory is the root: "/" gives "/Vexlin.ini".
        state.settingsPath = base + (base.ends_with('/') ? "" : "/") + kSettingsFileName;
        std::string text;
        if (int error = ReadWhole(state.settingsPath, text); error != 0) {
            // No file is the first start; one that is there but cannot be
            // read (a folder of that name, no permission) is worth a line.
            if (error != ENOENT)
                log.push_back("ERROR: Could not read " + state.settingsPath + " (" + strerror(error) +
                              "), using the defaults...\r\n");
            s.tivoAddress = kDefaultTivoAddress;
            s.localDirectory = "/";
            s.outputDirectory.clear();
        } else {
            ReadSettings(text, state.localAddresses, s, log);
        }
    }
    if (s.localAddress.empty()) s.localAddress = firstAddress;
    // Moves the check mark from the first address, set while building the list, to the one the
    // file chose.
    for (size_t i = 0; i < state.localAddresses.size(); ++i)
        main.checkMenuItem(cmd::FirstAddress + static_cast<int>(i), state.localAddresses[i] == s.localAddress);

    for (const std::string& line : log) AppendLog(main, line);
    ShowSettings(main, s);
    main.listClear(mainid::ShowList);
    AppendLog(main, "Ready...\r\n");
    state.verbosity = 0;
    for (int id : {cmd::Verbose0, cmd::Verbose1, cmd::Verbose2, cmd::Verbose3}) main.checkMenuItem(id, id == cmd::Verbose0);
    ShowFreeSpace(main, s.localDirectory, environment);

    // True for a counter of 0, so on a first start, and again at 100, 200 and so on. The counter
    // is raised after the test and reaches the file at exit as NUMRUNS.
    if (s.startCounter % 100 == 0) {
        state.donationsShown = true;
        show_donations(main.system(), &main);
    }
    // Stops at INT_MAX, as adding one there would overflow.
    if (s.startCounter < INT_MAX) ++s.startCounter;
    // Started last, when settings and window are filled in.
    environment.startJobThread();
}

void save_settings(ui::Window& main, DesktopState& state, const StartupEnvironment& environment) {
    if (state.saved) return;
    // Set before any work, so a second call does nothing, even if the first could not write the
    // file.
    state.saved = true;
    environment.stopJobThread();
    environment.freeShowList();
    Settings& s = state.settings;
    // These two fields are taken from the window, where the user may have edited them; the other
    // settings are written as the state holds them.
    s.tivoAddress = main.text(mainid::Address).substr(0, kLineLimit);
    s.localDirectory = main.text(mainid::LocalDir).substr(0, kLineLimit);
    std::vector<std::string> refused;
    std::string text = FormatSettings(s, &refused);
    // The path is tested first, so nothing is written when loading found no working directory.
    if (state.settingsPath.empty() || !WriteFileWhole(state.settingsPath, text)) {
        WarningBox(main, "The preference file could not be updated!");
        return;
    }
    // Reached after a successful write: the other settings are stored, and the box names the keys
    // left out, as in "ADDR, LDIR".
    if (!refused.empty()) {
        std::string keys;
        for (const std::string& key : refused) keys += (keys.empty() ? "" : ", ") + key;
        WarningBox(main, "A line break cannot be stored in the preference file; these settings were not saved: " +
                             keys);
    }
}

} // namespace vexlin::app
