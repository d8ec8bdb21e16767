// Loading the settings at start-up and saving them at exit.
#include "desktop/app/SettingsStartup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "desktop/app/DesktopResources.h"
#include "desktop/app/SmallWindows.h"

namespace vexlin::app {

namespace {

// Brings the settings into the main window at start-up and writes them back at exit. load_settings
// lists the machine's addresses first, because the file can pick only from that list, then reads
// the file, shows the result and starts the job thread last. save_settings runs once: it stops the
// thread, takes back the two text fields and replaces the file. System calls and thread steps are
// reached through the functions in StartupEnvironment, which Real() fills in, so both steps can
// run with other functions in their place.
std::optional<std::string> RealWorkingDirectory() {
    std::vector<char> buffer(PATH_MAX + 1);
    if (!getcwd(buffer.data(), buffer.size())) return std::nullopt;
    return std::string(buffer.data());
}

std::string RealHostName() {
    char name[256] = {};
    // One byte is held back and the buffer starts zeroed, so even a name that fills the space ends
    // in NUL.
    if (gethostname(name, sizeof name - 1) != 0) return "localhost";
    return name;
}

std::optional<uint64_t> RealFreeBytes(const std::string& directory) {
    struct statvfs info;
    if (directory.empty() || statvfs(directory.c_str(), &info) != 0) return std::nullopt;
    // Counts the blocks open to ordinary users, not those reserved for root. The cast comes first
    // so that the product is formed in 64 bits.
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

std::string Quoted(const std::string& text) { return "  -> \"" + text + "\""; }

bool ReadWhole(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The transcoding menu's one check mark: the item of the mode's target.
void CheckTranscodeItem(ui::Window& main, int mode) {
    // All items are cleared first, which leaves exactly one check mark. The target's checkedMode
    // picks it, so mode 1 checks item 2.
    for (int id : cmd::Transcode) main.checkMenuItem(id, false);
    main.checkMenuItem(cmd::Transcode[TranscodeTargetFor(mode).checkedMode], true);
}

void WarningBox(ui::Window& main, const std::string& text) {
    main.system().messageBox(nullptr, text, "Vexlin", ui::box::Ok | ui::box::IconWarning | ui::box::TaskModal);
}

} // namespace

StartupEnvironment StartupEnvironment::Real() {
    StartupEnvironment e;
    e.workingDirectory = RealWorkingDirectory;
    e.localAddresses = MachineAddresses;
    e.hostName = RealHostName;
    // load_settings and save_settings call these steps without testing them, so each needs
    // something to call; these do nothing.
    e.startJobThread = [] {};
    e.stopJobThread = [] {};
    e.freeShowList = [] {};
    e.freeBytes = RealFreeBytes;
    return e;
}

// Lists IPv4 addresses of interfaces that are up, loopback ones last, because the first entry
// becomes the default local address. A failed query gives an empty list, as does a machine with no
// such address.
std::vector<std::string> MachineAddresses() {
    std::vector<std::string> outside, loopback;
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    for (struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface may have no address at all, so the pointer is tested before its family is
        // read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP)) continue;
        const auto* address = reinterpret_cast<const struct sockaddr_in*>(entry->ifa_addr);
        // The address is stored in network order, so its bytes in memory are already in printing
        // order on any processor.
        const auto* bytes = reinterpret_cast<const unsigned char*>(&address->sin_addr.s_addr);
        char text[32];
        snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
        (entry->ifa_flags & IFF_LOOPBACK ? loopback : outside).push_back(text);
    }
    freeifaddrs(list);
    outside.insert(outside.end(), loopback.begin(), loopback.end());
    return outside;
}

// Writes a second file and renames it over the old one, so a failed write leaves the old settings
// whole. Renaming needs rights on the directory and not on the file, which is why a
// write-protected file has to be tested for separately.
bool WriteFileWhole(const std::string& path, const std::string& text) {
    // A file that is there but may not be written stays as it is.
    if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0) return false;
    // Kept beside the target, since rename does not work across file systems.
    std::string temporary = path + ".new";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than asked, so the loop goes on from what was accepted; an
        // interrupted call is repeated.
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    bool ok = done == text.size();
    // close stands first so that the descriptor is released even after a failed write, and an
    // error it reports counts as failure too.
    ok = (close(fd) == 0) && ok;
    if (ok) ok = rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

void AppendLog(ui::Window& main, const std::string& text) {
    std::string current = main.text(mainid::Log);
    // Past 21000 characters the oldest 5000 after the first one are dropped, which keeps the log
    // from growing without end.
    if (current.size() > 21000) main.replaceText(mainid::Log, 1, 5001, "");
    std::string line = text.substr(0, 2047);
    // The length is read again because the trimming above may have shortened the text.
    size_t end = main.text(mainid::Log).size();
    main.replaceText(mainid::Log, end, end, line);
}

// The shifts drop fractions: 5905580032 bytes, which is 5.5 times 2^30, shows as 5 Gig, and
// 524288000 bytes show as 500 Meg.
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
    // A question mark stands for an amount that could not be found, so it is not mistaken for a
    // full disk.
    main.setText(mainid::FreeSpace, bytes ? FreeSpaceText(*bytes) : "Free Space: ?");
}

void SelectTranscodingMode(ui::Window& main, Settings& settings, int mode) {
    // A mode out of range changes neither the menu nor the setting, which keeps the two in step.
    if (mode < 0 || mode > 8) return;
    CheckTranscodeItem(main, mode);
    settings.transcodeMode = mode;
}

void BuildLocalAddressList(ui::Window& main, DesktopState& state, const StartupEnvironment& environment) {
    // Items from an earlier call are removed first, so building the list again does not double
    // them.
    for (int i = 0; i < cmd::AddressLimit; ++i) main.removeMenuItem(cmd::FirstAddress + i);
    state.localAddresses = environment.localAddresses();
    // Each address takes the next menu id from FirstAddress, so the list is held to the ids set
    // aside for it.
    if (state.localAddresses.size() > static_cast<size_t>(cmd::AddressLimit))
        state.localAddresses.resize(cmd::AddressLimit);
    if (state.localAddresses.empty()) {
        AppendLog(main, "ERROR: Host " + environment.hostName() + " not found...\n");
        state.settings.localAddress.clear();
        return;
    }
    for (size_t i = 0; i < state.localAddresses.size(); ++i)
        main.appendMenuItem(cmd::NetworkingPopup, cmd::FirstAddress + static_cast<int>(i), state.localAddresses[i]);
    // A provisional choice; load_settings moves the check mark once the file has been read.
    main.checkMenuItem(cmd::FirstAddress, true);
    state.settings.localAddress = state.localAddresses.front().substr(0, kLocalAddressLimit);
}

// Copies settings to the window and changes none of them. Items that exclude each other are each
// compared with the same value, so a new choice also clears the old check mark.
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
    // Has to come before ReadSettings, which compares LOCALIP with this list.
    BuildLocalAddressList(main, state, environment);
    std::string firstAddress = s.localAddress;

    std::vector<std::string> log;
    if (!directory) {
        WarningBox(main, "We failed to get the current working directory!\n");
        s.tivoAddress = kDefaultTivoAddress;
        s.localDirectory = "/";
        s.dvdDirectory = "/";
        s.transcodeMode = 0;
        // With no path save_settings cannot write, and warns instead.
        state.settingsPath.clear();
    } else {
        const std::string& base = *directory;
        // A slash is added only when missing, so the root directory gives "/Vexlin.ini" with one
        // slash.
        state.settingsPath = base + (base.ends_with('/') ? "" : "/") + kSettingsFileName;
        std::string text;
        // A file that cannot be read, as on a first start, is no error: three fields are set here
        // and the others keep what the state already holds.
        if (!ReadWhole(state.settingsPath, text)) {
            s.tivoAddress = kDefaultTivoAddress;
            s.localDirectory = "/";
            s.outputDirectory.clear();
        } else {
            ReadSettings(text, state.localAddresses, s, log);
        }
    }
    if (s.localAddress.empty()) s.localAddress = firstAddress;
    for (size_t i = 0; i < state.localAddresses.size(); ++i)
        main.checkMenuItem(cmd::FirstAddress + static_cast<int>(i), state.localAddresses[i] == s.localAddress);

    for (const std::string& line : log) AppendLog(main, line);
    ShowSettings(main, s);
    main.listClear(mainid::ShowList);
    AppendLog(main, "Ready...\r\n");
    // Verbosity is not part of the settings file, so each start begins at 0.
    state.verbosity = 0;
    for (int id : {cmd::Verbose0, cmd::Verbose1, cmd::Verbose2, cmd::Verbose3}) main.checkMenuItem(id, id == cmd::Verbose0);
    ShowFreeSpace(main, s.localDirectory, environment);

    // True for a counter of 0, 100, 200 and so on, thus also on a first start with no file.
    if (s.startCounter % 100 == 0) {
        state.donationsShown = true;
        show_donations(main.system(), &main);
    }
    // Counted after the test and stored at exit. It stops at INT_MAX because going past it would
    // overflow.
    if (s.startCounter < INT_MAX) ++s.startCounter;
    environment.startJobThread();
}

void save_settings(ui::Window& main, DesktopState& state, const StartupEnvironment& environment) {
    if (state.saved) return;
    // Set before any work, so a second call does nothing even when the first could not write the
    // file.
    state.saved = true;
    // The thread is stopped before the show list is freed and the settings are gathered.
    environment.stopJobThread();
    environment.freeShowList();
    Settings& s = state.settings;
    // These two fields are edited in the window itself, so their text is fetched here; the other
    // settings are written as the state holds them.
    s.tivoAddress = main.text(mainid::Address).substr(0, kLineLimit);
    s.localDirectory = main.text(mainid::LocalDir).substr(0, kLineLimit);
    if (state.settingsPath.empty() || !WriteFileWhole(state.settingsPath, FormatSettings(s)))
        WarningBox(main, "The preference file could not be updated!");
}

} // namespace vexlin::app
