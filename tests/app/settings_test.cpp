// Vexlin.ini: reading every key form, the exact file written at exit, the
// start counter, the working directory, and files that are damaged or that
// cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "desktop/app/DesktopResources.h"
#include "desktop/app/SettingsStartup.h"
#include "desktop/ui/MemoryWindow.h"
#include "tests/app/TempDir.h"

using namespace vexlin;
using namespace vexlin::app;

namespace {

// Adds no handling of its own, so the main window exists here without start-up behaviour and each
// test calls the load and save steps itself.
struct MainStub : ui::dlgController {};

// A main window in memory and the start-up steps around it.
class SettingsTest : public ::testing::Test {
protected:
    // The cast gives the tests the in-memory window's queries, such as checked items and menu
    // texts. The hooks capture `this`, so `environment` and its copies must not be called after
    // the fixture has gone.
    SettingsTest() : system(DesktopResources()) {
        main = dynamic_cast<ui::MemoryWindow*>(system.createModeless(dlg::Main, std::make_unique<MainStub>(), nullptr));
        // Points load and save at the test's own folder, so that no preference file outside it is
        // read or overwritten.
        environment.workingDirectory = [this]() -> std::optional<std::string> { return dir.path(); };
        // Two addresses, so that the fallback to the first can be told from a stored choice of the
        // second.
        environment.localAddresses = [] { return std::vector<std::string>{"10.0.0.5", "192.168.7.2"}; };
        environment.hostName = [] { return std::string("testhost"); };
        // The three hooks start or free nothing; they only note their name, which lets a test
        // compare the order of the calls.
        environment.startJobThread = [this] { steps.push_back("start jobs"); };
        environment.stopJobThread = [this] { steps.push_back("stop jobs"); };
        environment.freeShowList = [this] { steps.push_back("free shows"); };
        environment.freeBytes = [](const std::string&) -> std::optional<uint64_t> { return 5ull << 30; };
    }

    // The file has to be in place first, because load_settings reads it during the call.
    void load(const std::string& file) {
        dir.write(kSettingsFileName, file);
        load_settings(*main, state, environment);
    }
    // Returns the bytes on disk, not the formatted settings. One state is written only once, so a
    // second call in the same test would return whatever the file then holds.
    std::string saved() {
        save_settings(*main, state, environment);
        return dir.read(kSettingsFileName);
    }

    TempDir dir;
    ui::MemoryWindowSystem system;
    ui::MemoryWindow* main = nullptr;
    StartupEnvironment environment;
    DesktopState state;
    std::vector<std::string> steps;
};

// Gives an empty text for a box that was never shown, so a missing message fails the comparison
// instead of indexing past the end. A box with empty text looks the same; where that matters,
// tests look at the number of boxes.
std::string Box(const ui::MemoryWindowSystem& system, size_t i) {
    return i < system.boxes().size() ? system.boxes()[i].text : "";
}

} // namespace

// One line is enough to count as a file: the keys it lacks keep the values of a fresh Settings.
TEST_F(SettingsTest, AFileOfOneOffLineIsRewrittenInFullInItsOrder) {
    load("ULEAD:OFF\n");
    EXPECT_FALSE(state.settings.uleadFix);
    EXPECT_FALSE(main->isMenuItemChecked(cmd::UleadFix));
    // ADDR and LDIR stay empty because a file was read; the default address and "/" are used when
    // none could be. LOCALIP falls back to the first machine address, NUMRUNS goes from 0 to 1,
    // and MTXT has no line while it is off.
    EXPECT_EQ(saved(),
              "ADDR:\nLOCALIP:10.0.0.5\nLDIR:\nDVDDIR:\nOUTDIR:\n"
              "SERVERSCRIPT:/var/hack/harvestd_mfs7 -s /var/hack/RecList.tcl\nSERVERPROMPT:\n"
              "MODE:TyStream\nNET:OLD\nMUX:STD\nULEAD:OFF\nPATCHAUDIO:OFF\nAUTOKEYS:OFF\nGOPPOPUP:OFF\n"
              "USEDAY:OFF\nUSEDATE:OFF\nUSESTATION:OFF\nUSESPACE:OFF\nAUDEXT:m2a\nTRANSCODE:0\n"
              "TITLESIZE:28\nTITLENAME:Courier New\nTITLEUNDERLINE:1\nTITLEALIGN:0\nFONTSIZE:15\n"
              "FONTNAME:Courier New\nFONTALIGN:0\nCHAPMODE:1\nCHAPMINS:5\nNUMRUNS:1\n"
              "SERVERRECT:0,0,260,140\nQUALITY:1\nSHOWDOS:OFF\n");
    // Comparing the whole list fixes the order, with the jobs stopped before the show list is
    // freed, and also catches a step that runs twice.
    EXPECT_EQ(steps, (std::vector<std::string>{"start jobs", "stop jobs", "free shows"}));
    // The close and the destroy notification both ask; the file is written once.
    dir.write(kSettingsFileName, "kept");
    // Same state as before. The text "kept" makes a second write visible, which would otherwise
    // produce identical bytes and go unnoticed.
    save_settings(*main, state, environment);
    EXPECT_EQ(dir.read(kSettingsFileName), "kept");
}

// Each value differs from the one the previous test expects in its output, so a key that is
// skipped on reading or writing cannot pass by matching it.
TEST_F(SettingsTest, EveryKeyReadsBackAndShowsInTheMenus) {
    const std::string file =
        "ADDR:10.1.1.9\nLOCALIP:192.168.7.2\nLDIR:/home/me/tivo\nDVDDIR:/home/me/dvd\nOUTDIR:/out dir/\n"
        "SERVERSCRIPT:/bin/start it\nSERVERPROMPT:tivo$\nMODE:MULTIPLEX\nMTXT:ON\nNET:NEW\nMUX:VCD\nULEAD:ON\n"
        "PATCHAUDIO:ON\nAUTOKEYS:ON\nGOPPOPUP:ON\nUSEDAY:ON\nUSEDATE:ON\nUSESTATION:ON\nUSESPACE:ON\nAUDEXT:mpa\n"
        "TRANSCODE:7\nTITLESIZE:30\nTITLENAME:Liberation Serif\nTITLEUNDERLINE:0\nTITLEALIGN:-1\nFONTSIZE:12\n"
        "FONTNAME:Liberation Sans\nFONTALIGN:1\nCHAPMODE:2\nCHAPMINS:7\nNUMRUNS:41\nSERVERRECT:5,6,300,200\n"
        "QUALITY:2\nSHOWDOS:ON\n";
    load(file);
    EXPECT_EQ(main->text(mainid::Address), "10.1.1.9");
    EXPECT_EQ(main->text(mainid::LocalDir), "/home/me/tivo");
    // The path holds a space: a value runs to the end of its line, and the menu shows it in
    // quotes.
    EXPECT_EQ(main->menuItemText(cmd::OutputDirDisplay), "  -> \"/out dir/\"");
    EXPECT_EQ(main->menuItemText(cmd::ServerScriptDisplay), "  -> \"/bin/start it\"");
    EXPECT_EQ(main->menuItemText(cmd::NamingExample), "-> Title - Episode-Day-01/01/04-ABC");
    for (int id : {cmd::MultiplexMode, cmd::MakeTxt, cmd::DoubleSocket, cmd::VcdMux, cmd::UleadFix, cmd::PatchAudio,
                   cmd::AutoKeys, cmd::CutdeskPopup, cmd::ShowDos, cmd::UseMpa, cmd::Transcode[7],
                   cmd::FirstAddress + 1, cmd::Verbose0})
        EXPECT_TRUE(main->isMenuItemChecked(id)) << id;
    // The alternatives to the items above. Setting a choice must also clear the other items of its
    // group, or the menu would show two at once.
    for (int id : {cmd::TyStreamMode, cmd::SingleSocket, cmd::StandardMux, cmd::UseM2a, cmd::Transcode[0],
                   cmd::FirstAddress})
        EXPECT_FALSE(main->isMenuItemChecked(id)) << id;
    EXPECT_EQ(main->menuItemText(cmd::FirstAddress + 1), "192.168.7.2");
    // The log is compared exactly, spelling and line ends included, so changing the program's
    // message means changing this text too.
    EXPECT_EQ(main->text(mainid::Log), "Trancode Selected Mode: 7\r\nReady...\r\n");
    EXPECT_EQ(main->text(mainid::FreeSpace), "Free Space: 5 Gig");
    EXPECT_TRUE(system.boxes().empty()); // 41 starts: no Donations window
    // Written back in the written order, the counter one up.
    std::string expected =
        "ADDR:10.1.1.9\nLOCALIP:192.168.7.2\nLDIR:/home/me/tivo\nDVDDIR:/home/me/dvd\nOUTDIR:/out dir/\n"
        "SERVERSCRIPT:/bin/start it\nSERVERPROMPT:tivo$\nMODE:MULTIPLEX\nMTXT:ON\nNET:NEW\nMUX:VCD\nULEAD:ON\n"
        "PATCHAUDIO:ON\nAUTOKEYS:ON\nGOPPOPUP:ON\nUSEDAY:ON\nUSEDATE:ON\nUSESTATION:ON\nUSESPACE:ON\nAUDEXT:mpa\n"
        "TRANSCODE:7\nTITLESIZE:30\nTITLENAME:Liberation Serif\nTITLEUNDERLINE:0\nTITLEALIGN:-1\nFONTSIZE:12\n"
        "FONTNAME:Liberation Sans\nFONTALIGN:1\nCHAPMODE:2\nCHAPMINS:7\nNUMRUNS:42\nSERVERRECT:5,6,300,200\n"
        "QUALITY:2\nSHOWDOS:ON\n";
    EXPECT_EQ(saved(), expected);
}

// Single lines and what they leave, read from the text alone.
TEST(SettingsText, LinesThatAreReadAndLinesThatAreNot) {
    // `holds` looks only at the fields its text is about; the others are not checked.
    struct Case {
        const char* text;
        std::function<bool(const Settings&)> holds;
    };
    const std::vector<std::string> addresses{"10.0.0.5"};
    // The last valid line for a key wins, while an unknown value such as SHOWDOS:maybe leaves the
    // earlier one standing. Keys and values are case sensitive. Numbers are read from their
    // leading digits: "12pt" gives 12, "abc" gives 0, and 99999999999999 stops at 2147483647. A
    // rectangle with two numbers keeps the default 260 and 140 for the rest. A carriage return
    // ends the line even without a line feed.
    const Case cases[] = {
        {"MUX:STD\nMUX:VCD\n", [](const Settings& s) { return s.muxPackSize == 1; }},
        {"MUX:VCD\nMUX:STD\n", [](const Settings& s) { return s.muxPackSize == 0; }},
        {"AUDEXT:MPA\n", [](const Settings& s) { return s.audioExtension == "m2a"; }},
        {"AUDEXT:mpa\r\n", [](const Settings& s) { return s.audioExtension == "mpa"; }},
        {"USEDAY:OFF\nMTXT:OFF\n", [](const Settings& s) { return !s.useDay && !s.makeTxt; }},
        {"SHOWDOS:ON\nSHOWDOS:maybe\n", [](const Settings& s) { return s.showConsole; }},
        {"SHOWDOS:ON\nSHOWDOS:OFF\n", [](const Settings& s) { return !s.showConsole; }},
        {"TRANSCODE:9\n", [](const Settings& s) { return s.transcodeMode == 0; }},
        {"TRANSCODE:-1\n", [](const Settings& s) { return s.transcodeMode == 0; }},
        {"TITLESIZE:abc\nFONTSIZE:12pt\n", [](const Settings& s) { return s.titleSize == 0 && s.fontSize == 12; }},
        {"CHAPMINS:99999999999999\n", [](const Settings& s) { return s.chapterMinutes == 2147483647; }},
        {"LOCALIP:10.0.0.9\n", [](const Settings& s) { return s.localAddress.empty(); }},
        {"LOCALIP:10.0.0.5 \n", [](const Settings& s) { return s.localAddress.empty(); }},
        {"SERVERRECT:1,2\n", [](const Settings& s) { return s.serverRect == ui::Rect{1, 2, 260, 140}; }},
        {"SERVERRECT:-5,-6,-7,-8\n", [](const Settings& s) { return s.serverRect == ui::Rect{-5, -6, -7, -8}; }},
        {"MODE:KELPO\nmode:MULTIPLEX\n", [](const Settings& s) { return s.networkMode == 0; }},
        {"ADDR:a\rb\n", [](const Settings& s) { return s.tivoAddress == "a"; }},
        {"ADDR:last line without end", [](const Settings& s) { return s.tivoAddress == "last line without end"; }},
    };
    for (const Case& c : cases) {
        // Fresh settings for each text, since a value left by an earlier case could make a line
        // that is ignored look as if it had been read.
        Settings settings;
        std::vector<std::string> log;
        ReadSettings(c.text, addresses, settings, log);
        EXPECT_TRUE(c.holds(settings)) << c.text;
    }
}

TEST(SettingsText, WindowsAndUnixLineEndsReadTheSame) {
    std::string unix = "ADDR:10.0.0.2\nLDIR:/data/tivo\nOUTDIR:/o/\nMUX:VCD\nTRANSCODE:3\nSERVERRECT:1,2,3,4\n";
    std::string windows;
    // Only the line ends change, so any difference between the two results comes from them.
    for (char c : unix) windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
    Settings a, b;
    std::vector<std::string> logA, logB;
    ReadSettings(unix, {}, a, logA);
    ReadSettings(windows, {}, b, logB);
    // Comparing the formatted text covers all the written settings at once. The next check looks
    // at one value directly, because two equally wrong readings would also compare equal.
    EXPECT_EQ(FormatSettings(a), FormatSettings(b));
    EXPECT_EQ(b.localDirectory, "/data/tivo");
    // The mode is logged as 3 with no stray carriage return from the input; the \r\n belongs to
    // the message itself.
    EXPECT_EQ(logB, (std::vector<std::string>{"Trancode Selected Mode: 3\r\n"}));
}

// Mode and menu position differ here: mode 1 checks item 2 and leaves item 1 clear and disabled,
// whereas mode 7 checks item 7. The file and the target lookup use the mode, not the position.
TEST_F(SettingsTest, TranscodeOneChecksTheSecondItemAndIsWrittenBackAsOne) {
    load("TRANSCODE:1\n");
    EXPECT_TRUE(main->isMenuItemChecked(cmd::Transcode[2]));
    EXPECT_FALSE(main->isMenuItemChecked(cmd::Transcode[1]));
    EXPECT_FALSE(main->isMenuItemEnabled(cmd::Transcode[1]));
    TranscodeTarget target = TranscodeTargetFor(state.settings.transcodeMode);
    EXPECT_TRUE(target.transcode);
    EXPECT_EQ(target.sampleRate, 44100);
    EXPECT_EQ(target.bitRate, 192000);
    std::string file = saved();
    // The line feeds on both sides tie the match to a whole line, so that a value such as 10 would
    // not pass.
    EXPECT_NE(file.find("\nTRANSCODE:1\n"), std::string::npos);
    EXPECT_EQ(file.find("MTXT"), std::string::npos); // make .txt files off: no line at all
    // Out-of-range modes change nothing.
    SelectTranscodingMode(*main, state.settings, 9);
    // Selecting from code has the same range rule as reading: 9 is ignored and the earlier mode 1
    // stays.
    EXPECT_EQ(state.settings.transcodeMode, 1);
}

TEST_F(SettingsTest, TheDonationsWindowShowsOnTheFirstAndEveryHundredthStart) {
    struct Case {
        int stored;
        bool shown;
    };
    // The stored count decides, before it goes up by one: 100 shows the window and becomes 101,
    // while 99 becomes 100 and shows nothing. A stored 0 counts as a multiple of 100.
    for (Case c : {Case{0, true}, Case{1, false}, Case{10, false}, Case{99, false}, Case{100, true},
                   Case{200, true}, Case{101, false}}) {
        // A new window system for each case, because a Donations window opened by an earlier case
        // would still be in the list searched below.
        ui::MemoryWindowSystem fresh(DesktopResources());
        ui::Window* window = fresh.createModeless(dlg::Main, std::make_unique<MainStub>(), nullptr);
        DesktopState run;
        dir.write(kSettingsFileName, "NUMRUNS:" + std::to_string(c.stored) + "\n");
        load_settings(*window, run, environment);
        bool shown = std::find(fresh.opened().begin(), fresh.opened().end(), dlg::Donations) != fresh.opened().end();
        EXPECT_EQ(shown, c.shown) << c.stored;
        EXPECT_EQ(run.settings.startCounter, c.stored + 1);
    }
}

TEST_F(SettingsTest, AnotherWorkingDirectoryReadsAndWritesAnotherFile) {
    TempDir other;
    dir.write(kSettingsFileName, "ADDR:first\n");
    other.write(kSettingsFileName, "ADDR:second\n");
    char before[4096];
    // The working directory belongs to the whole process, so it is noted here and put back after
    // the loop for the tests that follow.
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    StartupEnvironment real = environment;
    // Only the directory lookup is the real one; addresses, job hooks and free space stay faked.
    real.workingDirectory = StartupEnvironment::Real().workingDirectory;
    for (const TempDir* d : {&dir, &other}) {
        ASSERT_EQ(chdir(d->path().c_str()), 0);
        ui::MemoryWindowSystem fresh(DesktopResources());
        ui::Window* window = fresh.createModeless(dlg::Main, std::make_unique<MainStub>(), nullptr);
        DesktopState run;
        load_settings(*window, run, real);
        // Changes the field and not the state: saving takes the address from the window, so the
        // suffix must turn up in the file.
        window->setText(mainid::Address, window->text(mainid::Address) + "-saved");
        save_settings(*window, run, real);
    }
    ASSERT_EQ(chdir(before), 0);
    // 18 characters are the 16 of "ADDR:first-saved", the line feed and the first letter of the
    // next line, which shows that the value ends there and the file goes on.
    EXPECT_EQ(dir.read(kSettingsFileName).substr(0, 18), "ADDR:first-saved\nL");
    EXPECT_EQ(other.read(kSettingsFileName).substr(0, 19), "ADDR:second-saved\nL");
}

TEST_F(SettingsTest, AMissingFileGivesTheDefaults) {
    // No file has been written to the folder, which is the normal first start: defaults are used
    // and nobody is warned.
    load_settings(*main, state, environment);
    EXPECT_EQ(main->text(mainid::Address), kDefaultTivoAddress);
    EXPECT_EQ(main->text(mainid::LocalDir), "/");
    EXPECT_EQ(state.settings.localAddress, "10.0.0.5");
    EXPECT_TRUE(main->isMenuItemChecked(cmd::FirstAddress));
    EXPECT_EQ(Box(system, 0), ""); // silent (the Donations window is not a box)
}

TEST_F(SettingsTest, AnUnreadableWorkingDirectoryWarnsAndWritesNothing) {
    dir.write(kSettingsFileName, "ADDR:never read\n");
    // Without a directory there is no path to the file, so the one lying in the test folder must
    // be neither read nor changed.
    environment.workingDirectory = []() -> std::optional<std::string> { return std::nullopt; };
    load_settings(*main, state, environment);
    EXPECT_EQ(Box(system, 0), "We failed to get the current working directory!\n");
    // Masked, so that the box may carry other flags, such as its buttons, beside the warning icon.
    EXPECT_EQ(system.boxes()[0].flags & ui::box::IconWarning, ui::box::IconWarning);
    EXPECT_EQ(main->text(mainid::Address), kDefaultTivoAddress);
    EXPECT_EQ(main->text(mainid::LocalDir), "/");
    EXPECT_EQ(state.settings.dvdDirectory, "/");
    save_settings(*main, state, environment);
    // Index 1, since the warning from loading is still box 0.
    EXPECT_EQ(Box(system, 1), "The preference file could not be updated!");
    EXPECT_EQ(dir.read(kSettingsFileName), "ADDR:never read\n");
}

TEST_F(SettingsTest, NoAddressesLogsTheHost) {
    environment.localAddresses = [] { return std::vector<std::string>{}; };
    load_settings(*main, state, environment);
    // The first 34 characters are exactly this message with its line feed; what is logged after it
    // is left open.
    EXPECT_EQ(main->text(mainid::Log).substr(0, 34), "ERROR: Host testhost not found...\n");
    EXPECT_TRUE(main->menuItemText(cmd::FirstAddress).empty());
}

TEST_F(SettingsTest, AFileThatCannotBeWrittenKeepsItsContents) {
    load("ADDR:10.0.0.7\n");
    // A directory where the file should be: nothing can replace it.
    ASSERT_EQ(unlink((dir / kSettingsFileName).c_str()), 0);
    ASSERT_EQ(mkdir((dir / kSettingsFileName).c_str(), 0755), 0);
    // With a file inside, the folder cannot be removed as an empty one either, so every way of
    // putting a file in its place has to fail.
    dir.write(std::string(kSettingsFileName) + "/inside", "untouched");
    save_settings(*main, state, environment);
    ASSERT_EQ(system.boxes().size(), 1u);
    EXPECT_EQ(Box(system, 0), "The preference file could not be updated!");
    EXPECT_EQ(dir.read(std::string(kSettingsFileName) + "/inside"), "untouched");
    // A failed save must also clear away its temporary file.
    EXPECT_FALSE(std::filesystem::exists(dir / (std::string(kSettingsFileName) + ".new")));
}

TEST_F(SettingsTest, RandomBytesAndOverlongLinesReadWithinBounds) {
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(17);
    std::string noise;
    for (int i = 0; i < 200000; ++i) noise += static_cast<char>(random() & 0xFF);
    load(noise);
    // What the noise sets is not predictable by eye, so only the shape is checked: the file opens
    // with its first key and reaches its last.
    std::string file = saved();
    EXPECT_EQ(file.substr(0, 5), "ADDR:");
    EXPECT_NE(file.find("\nSHOWDOS:"), std::string::npos);

    // A 100000-character line: its value stops at the line limit, and what
    // lies beyond it is not read as lines of its own.
    Settings settings;
    std::vector<std::string> log;
    std::string line = "ADDR:" + std::string(100000, 'x') + "\n";
    // MUX:VCD starts exactly at the limit, where a reader that cut long lines into pieces would
    // begin the next one. A pack size still at 0 shows that the rest of the line is dropped.
    std::string hidden = std::string(kLineLimit, 'y') + "MUX:VCD" + std::string(100000, 'y') + "\n";
    ReadSettings(line + hidden + "LDIR:/after\n", {}, settings, log);
    // The limit counts the key as well: the 5 characters of "ADDR:" leave kLineLimit - 5 for the
    // value.
    EXPECT_EQ(settings.tivoAddress.size(), kLineLimit - 5);
    EXPECT_EQ(settings.muxPackSize, 0);
    EXPECT_EQ(settings.localDirectory, "/after");
}

TEST(SettingsText, FreeSpaceTexts) {
    // Up to 1000 MiB the text is in Meg. From 1001 on it is in whole Gig, rounded down, and 1001 /
    // 1024 gives 0.
    EXPECT_EQ(FreeSpaceText(1000ull << 20), "Free Space: 1000 Meg");
    EXPECT_EQ(FreeSpaceText(1001ull << 20), "Free Space: 0 Gig");
    EXPECT_EQ(FreeSpaceText(5ull << 30), "Free Space: 5 Gig");
}

TEST(SettingsText, MachineAddressesAreDottedQuads) {
    // These are the real addresses of the machine running the test, so only their form can be
    // checked; a machine without any passes.
    for (const std::string& address : MachineAddresses()) {
        unsigned a, b, c, d;
        char rest;
        // The trailing %c makes the count exact: text after the fourth number gives 5, and a
        // missing number gives less than 4.
        EXPECT_EQ(sscanf(address.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest), 4) << address;
    }
}

TEST_F(SettingsTest, AnUnreadableFileGivesTheDefaultsAndSaysSo) {
    // A folder where the file should be: reading it fails.
    ASSERT_EQ(mkdir((dir / kSettingsFileName).c_str(), 0755), 0);
    load_settings(*main, state, environment);
    EXPECT_EQ(main->text(mainid::Address), kDefaultTivoAddress);
    EXPECT_EQ(main->text(mainid::LocalDir), "/");
    // Unlike a missing file, one that cannot be read is reported, but in the log and not in a box.
    // That is why the failed save below is box 0.
    EXPECT_EQ(main->text(mainid::Log), "ERROR: Could not read " + dir / kSettingsFileName +
                                           " (Is a directory), using the defaults...\r\nReady...\r\n");
    save_settings(*main, state, environment);
    EXPECT_EQ(Box(system, 0), "The preference file could not be updated!");
}

TEST_F(SettingsTest, ASymbolicLinkStaysOneAndItsFileIsUpdated) {
    struct Case {
        const char* link;   // what Vexlin.ini points at
        const char* target; // the file that is read and written, under the test folder
        bool exists;
    };
    // The links are relative, relative through "..", absolute (an empty `link` is replaced by the
    // full path), and dangling, where the target appears only on saving.
    for (Case c : {Case{"real.ini", "real.ini", true}, Case{"sub/../elsewhere/real.ini", "elsewhere/real.ini", true},
                   Case{"", "absolute.ini", true}, Case{"not-yet.ini", "not-yet.ini", false}}) {
        TempDir place;
        std::filesystem::create_directories(place / "elsewhere");
        // Must exist even though nothing is stored in it: the system resolves "sub" before it
        // applies the "..".
        std::filesystem::create_directories(place / "sub");
        std::string link = *c.link ? std::string(c.link) : place / c.target;
        if (c.exists) {
            place.write(c.target, "ADDR:10.9.8.7\nMUX:VCD\n");
            // Differs from the 0644 of a newly made file, so lost permissions would show below.
            ASSERT_EQ(chmod((place / c.target).c_str(), 0600), 0);
        }
        ASSERT_EQ(symlink(link.c_str(), (place / kSettingsFileName).c_str()), 0);
        ui::MemoryWindowSystem fresh(DesktopResources());
        ui::Window* window = fresh.createModeless(dlg::Main, std::make_unique<MainStub>(), nullptr);
        StartupEnvironment here = environment;
        // Holds a reference to this round's folder, so `here` is a copy made for the round and the
        // shared environment stays as it was.
        here.workingDirectory = [&place]() -> std::optional<std::string> { return place.path(); };
        DesktopState run;
        load_settings(*window, run, here);
        EXPECT_EQ(window->text(mainid::Address), c.exists ? "10.9.8.7" : kDefaultTivoAddress) << c.target;
        window->setText(mainid::Address, "10.1.2.3");
        save_settings(*window, run, here);
        EXPECT_TRUE(fresh.boxes().empty()) << c.target;
        struct stat info;
        // lstat looks at the link itself. stat would follow it and could not tell a kept link from
        // a file that had replaced it.
        ASSERT_EQ(lstat((place / kSettingsFileName).c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << c.target;
        EXPECT_EQ(place.read(c.target).substr(0, 14), "ADDR:10.1.2.3\n") << c.target;
        ASSERT_EQ(stat((place / c.target).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, c.exists ? 0600u : 0644u) << c.target;
        // Searches the whole tree, since a temporary file could lie beside the target as well as
        // beside the link. The final dot in ".ini." keeps the proper files from matching.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(place.path()))
            EXPECT_EQ(entry.path().filename().string().find(".ini."), std::string::npos) << entry.path(); // no leftovers
    }
}

TEST_F(SettingsTest, AValueWithALineBreakIsRefusedAndTheFileReadsBackAsWritten) {
    load("MUX:STD\n");
    // Written as it stands, the part after the line feed would be read back as a line of its own,
    // starting with MUX.
    state.settings.outputDirectory = "/data/two\nMUX:VCD/";    // a folder whose name holds a line feed
    state.settings.serverPrompt = "tivo$\r";
    state.settings.titleName = "Liberation Serif";
    // Set through the window, because saving takes this directory from its field; the three values
    // above go straight into the state.
    main->setText(mainid::LocalDir, "/home/me/tivo");
    std::string file = saved();
    EXPECT_EQ(Box(system, 0),
              "A line break cannot be stored in the preference file; these settings were not saved: OUTDIR, SERVERPROMPT");
    EXPECT_EQ(file.find("OUTDIR:"), std::string::npos);
    EXPECT_EQ(file.find("SERVERPROMPT:"), std::string::npos);
    // Every line is one setting: what is read back is what was written.
    Settings again;
    std::vector<std::string> log;
    ReadSettings(file, {"10.0.0.5"}, again, log);
    EXPECT_EQ(again.muxPackSize, 0);
    EXPECT_EQ(again.outputDirectory, "");
    EXPECT_EQ(again.localDirectory, "/home/me/tivo");
    EXPECT_EQ(again.titleName, "Liberation Serif");
    // Saving leaves the refused values in the running state, so they are cleared in a copy before
    // comparing.
    Settings stored = state.settings; // what the file holds: the refused values at their defaults
    stored.outputDirectory.clear();
    stored.serverPrompt.clear();
    EXPECT_EQ(FormatSettings(again), FormatSettings(stored));
    EXPECT_TRUE(StorableValue("/data/a b/"));
    // The explicit length keeps the zero byte in the string; from the bare literal it would be
    // just "a", which can be stored.
    EXPECT_FALSE(StorableValue(std::string("a\0b", 3)));
}
