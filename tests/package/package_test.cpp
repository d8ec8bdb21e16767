// The Debian package of this build tree (made by the package.build fixture)
// unpacked with dpkg -x into a scratch root and run from there, its
// commands found through PATH as links into usr/lib/vexlin: every program
// starts, kelpo converts the sample, loads Recoder.so and FRAMEDEC.so from
// its own directory, vexlin-dvd finds its helpers beside it, and no process
// loads anything from the build or source tree (LD_DEBUG=files, and
// /proc/PID/maps for the window programs).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <spawn.h>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Version.h"
#include "tests/support/RunProgram.h"

// Checks the built .deb without installing it: the suite unpacks it once into a scratch root and
// puts that root's usr/bin first on PATH for its tests. Tests of console programs have the dynamic
// loader log each process into the test's work directory, then search the logs for files that must
// or must not have been loaded. The window programs keep running, so their memory maps are read
// instead before they are killed. An unpacking failure is stored and reported by each test's
// SetUp. environ is declared for the window test, which copies the environment.
extern char** environ;

namespace vexlin::test {
namespace {

namespace fs = std::filesystem;

// The programs that must have a link in usr/bin.
const std::vector<std::string> kCommands = {"kelpo",      "chunkslice", "subpack", "vexlin-net", "vexlin-dvd",
                                            "recsim",     "telsim",     "vexlin",  "cutdesk"};
// The programs that can be run with -h and end by themselves; rasterpipe and dvdauthor are among
// them although they have no link on PATH.
const std::vector<std::string> kConsolePrograms = {"kelpo",      "chunkslice", "subpack", "vexlin-net", "vexlin-dvd",
                                                   "recsim",     "telsim",     "rasterpipe", "dvdauthor"};

// Gives an empty string for a file that cannot be opened, so a caller that compares or searches
// sees a mismatch and no exception.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Takes line feeds and spaces off the end only, so that a command's output can go into a file
// name: "amd64\n" becomes "amd64".
std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The unpacked tree is shared by the whole suite through static members, while each test gets a
// work directory of its own for outputs and loader logs.
class PackageTest : public ::testing::Test {
protected:
    // Runs once before the first test. Problems go into setupError_, and each test's SetUp then
    // fails with that text. LD_LIBRARY_PATH is dropped so that it cannot lead the loader to
    // libraries outside the package.
    static void SetUpTestSuite()
    {
        // Made canonical because /proc/PID/maps shows resolved paths, and the tests compare them
        // with paths built from this one. The pid keeps test processes that run at the same time
        // apart.
        scratch_ = new fs::path(fs::canonical(fs::temp_directory_path()) /
                                ("package_test_" + std::to_string(getpid())));
        fs::remove_all(*scratch_);
        fs::create_directories(*scratch_ / "root");
        const fs::path packages = fs::path(VEXLIN_BUILD_DIR) / "package-test";
        std::vector<fs::path> found;
        if (fs::is_directory(packages))
            for (const auto& entry : fs::directory_iterator(packages))
                if (entry.path().extension() == ".deb")
                    found.push_back(entry.path());
        // With two packages in the directory it would be open which one is tested, so anything but
        // one is an error.
        if (found.size() != 1) {
            setupError_ = new std::string("expected one .deb in " + packages.string() + ", found " +
                                          std::to_string(found.size()));
            return;
        }
        deb_ = new fs::path(found[0]);
        RunResult unpack = RunProgram({"dpkg", "-x", deb_->string(), (*scratch_ / "root").string()});
        if (unpack.exitCode != 0)
            setupError_ = new std::string("dpkg -x failed: " + unpack.output);
        // getenv gives null for an unset variable, which a std::string must not be built from. The
        // value is copied before setenv replaces it.
        const char* path = std::getenv("PATH");
        savedPath_ = new std::string(path ? path : "");
        // The packaged commands first, then the system's (mpeg2enc, dvdauthor).
        ::setenv("PATH", ((*scratch_ / "root/usr/bin").string() + ":/usr/bin:/bin").c_str(), 1);
        ::unsetenv("LD_LIBRARY_PATH");
    }

    static void TearDownTestSuite()
    {
        ::setenv("PATH", savedPath_->c_str(), 1);
        // The error_code form does not throw, so a file that cannot be removed does not fail the
        // suite.
        std::error_code ignored;
        fs::remove_all(*scratch_, ignored);
    }

    // Fails with the stored reason if the package could not be unpacked; the test body is then
    // left out.
    void SetUp() override
    {
        ASSERT_EQ(setupError_, nullptr) << *setupError_;
        work = *scratch_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(work);
    }

    static fs::path Root() { return *scratch_ / "root"; }
    static fs::path Programs() { return Root() / "usr/lib/vexlin"; }

    // Runs a command with LD_DEBUG=files, each process's record in work/ld.PID.
    RunResult RunTraced(const std::vector<std::string>& args)
    {
        // The programs a traced one starts inherit these variables, and the loader adds each
        // process's pid to the file name, so helpers leave records of their own beside their
        // parent's.
        return RunProgram(args, "/dev/null", {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + (work / "ld").string()});
    }

    // Every file the traced processes loaded, with the program that loaded it
    // ("file=X [0];  needed by P" / "dynamically loaded by P").
    std::vector<std::string> TracedLines() const
    {
        std::vector<std::string> lines;
        // Takes in each ld.* record in work, whichever run it came from, so a test that traces
        // several runs has to clear the old records in between.
        for (const auto& entry : fs::directory_iterator(work))
            if (entry.path().filename().string().rfind("ld.", 0) == 0) {
                std::ifstream in(entry.path());
                // The loader also logs lines about initialisers and the like; those with file= are
                // the ones that name a loaded file.
                for (std::string line; std::getline(in, line);)
                    if (line.find("file=") != std::string::npos)
                        lines.push_back(line);
            }
        return lines;
    }

    // No traced process loaded a file of the build or source tree.
    void ExpectNothingFromTheTrees(const std::vector<std::string>& lines) const
    {
        // An empty list would pass the loop below without a single check, so it counts as a
        // failure.
        ASSERT_FALSE(lines.empty()) << "no LD_DEBUG record";
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find(VEXLIN_BUILD_DIR), std::string::npos) << line;
            EXPECT_EQ(line.find(VEXLIN_SOURCE_DIR), std::string::npos) << line;
        }
    }

    // Looks for one line that names both the file and by, which may be the loading program's path
    // or the wording for a plug-in load. The space after the file name keeps a longer name from
    // matching: in "file=libc.so.6 [0];  needed by P" the name ends right there.
    bool Loaded(const std::vector<std::string>& lines, const std::string& file, const std::string& by) const
    {
        for (const std::string& line : lines)
            if (line.find("file=" + file + " ") != std::string::npos && line.find(by) != std::string::npos)
                return true;
        return false;
    }

    fs::path work;

private:
    static fs::path* scratch_;
    static fs::path* deb_;
    // Null means that the package was found and unpacked.
    static std::string* setupError_;
    static std::string* savedPath_;
};

fs::path* PackageTest::scratch_ = nullptr;
fs::path* PackageTest::deb_ = nullptr;
std::string* PackageTest::setupError_ = nullptr;
std::string* PackageTest::savedPath_ = nullptr;

TEST_F(PackageTest, TheLayoutIsOnePrivateDirectoryWithTheCommandsLinkedOnPath)
{
    for (const std::string& command : kCommands) {
        const fs::path link = Root() / "usr/bin" / command;
        ASSERT_TRUE(fs::is_symlink(link)) << link;
        // The link's text is compared, not just its target: a relative link leads to lib/vexlin
        // under the same root wherever that is unpacked, while an absolute one would leave the
        // scratch root.
        EXPECT_EQ(fs::read_symlink(link), fs::path("../lib/vexlin") / command);
        EXPECT_TRUE(fs::is_regular_file(Programs() / command)) << command;
    }
    // The helpers only the programs start stay off PATH (our dvdauthor would
    // hide Debian's).
    for (const char* helper : {"rasterpipe", "dvdauthor"}) {
        EXPECT_TRUE(fs::is_regular_file(Programs() / helper)) << helper;
        EXPECT_FALSE(fs::exists(Root() / "usr/bin" / helper)) << helper;
    }
    for (const char* plugin : {"Recoder.so", "FRAMEDEC.so"})
        EXPECT_TRUE(fs::is_regular_file(Programs() / plugin)) << plugin;
    // Seen from usr/lib/vexlin, ../.. is usr, so this leads to usr/share/vexlin/templates in the
    // same tree.
    EXPECT_EQ(fs::read_symlink(Programs() / "templates"), "../../share/vexlin/templates");
    for (const char* name : {"TWOCOL.TMP", "GRID.TMP", "GRID.JPG", "LIST.TMP"})
        EXPECT_TRUE(fs::is_regular_file(Programs() / "templates" / name)) << name;
    for (const char* doc : {"README.md", "copyright", "changelog.gz"})
        EXPECT_TRUE(fs::is_regular_file(Root() / "usr/share/doc/vexlin" / doc)) << doc;
}

TEST_F(PackageTest, TheControlFieldsCarryTheVersionAndTheOutsideTools)
{
    const fs::path deb = fs::path(VEXLIN_BUILD_DIR) / "package-test";
    RunResult arch = RunProgram({"dpkg", "--print-architecture"});
    ASSERT_EQ(arch.exitCode, 0);
    // The expected name is put together from the version built into this test and the machine's
    // architecture, so a package left over from another version is not accepted.
    const fs::path expected = deb / ("vexlin_" + std::string(VersionText()) + "_" + Trimmed(arch.output) + ".deb");
    ASSERT_TRUE(fs::exists(expected)) << expected;
    // Depends is searched for parts of names, so libavcodec is found whatever number the package
    // name carries after it.
    RunResult fields = RunProgram({"dpkg-deb", "-f", expected.string(), "Package", "Version", "Depends"});
    ASSERT_EQ(fields.exitCode, 0) << fields.output;
    EXPECT_NE(fields.output.find("Package: vexlin\n"), std::string::npos) << fields.output;
    EXPECT_NE(fields.output.find("Version: " + std::string(VersionText()) + "\n"), std::string::npos)
        << fields.output;
    // Found by dpkg-shlibdeps in the binaries, and the programs the tools run.
    for (const char* dependency : {"mjpegtools", "dvdauthor", "libc6", "libmpeg2-4", "libavcodec", "libqt6widgets6"})
        EXPECT_NE(fields.output.find(dependency), std::string::npos) << dependency << "\n" << fields.output;
}

// -h of each console program, and --version of each that lists it.
TEST_F(PackageTest, EveryConsoleProgramRunsFromTheUnpackedTree)
{
    for (const std::string& program : kConsolePrograms) {
        SCOPED_TRACE(program);
        // TracedLines reads all the records in work, so those of the program before must go, or
        // they would be taken for this one's.
        fs::remove_all(work);
        fs::create_directories(work);
        // rasterpipe and dvdauthor have no link in usr/bin and are started from the program
        // directory.
        const bool onPath = fs::exists(Root() / "usr/bin" / program);
        // By the link on PATH, so that the loader names the package's file.
        const std::string command = ((onPath ? Root() / "usr/bin" : Programs()) / program).string();
        RunResult help = RunTraced({command, "-h"});
        // Only a negative code stops the test here; a program that answers -h with a nonzero
        // status is still accepted.
        ASSERT_GE(help.exitCode, 0) << help.output;
        // Lower-cased because a help text may write the program's name with capitals. The cast
        // matters, as tolower is undefined for negative char values.
        std::string lower = help.output;
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(lower.find(program), std::string::npos) << help.output;
        const std::vector<std::string> lines = TracedLines();
        ExpectNothingFromTheTrees(lines);
        // The loader names the program by the path it was started with, so finding command beside
        // libc.so.6 shows that this very file ran.
        EXPECT_TRUE(Loaded(lines, "libc.so.6", command)) << "not run from the package";
        if (help.output.find("--version") != std::string::npos) {
            RunResult version = RunProgram({command, "--version"});
            EXPECT_EQ(version.exitCode, 0);
            EXPECT_EQ(version.output, program + " " + VersionText() + "\n");
        }
    }
}

// Converts one sample in four ways, two of which need a plug-in. The outputs stay in work until
// the end, because the re-encoded audio is then compared with the plainly split one.
TEST_F(PackageTest, KelpoConvertsTheSampleAndLoadsItsPluginsFromItsOwnDirectory)
{
    // The sample lies in the source tree, but kelpo reads it as data and the loader does not load
    // it, so it does not show up in the file= lines.
    const std::string sample = std::string(VEXLIN_SOURCE_DIR) + "/samples/sample.ty";
    struct Case {
        // Also the stem of the outputs: kelpo is given work/vob and has to add the extension
        // itself, making vob.vob.
        std::string name;
        std::vector<std::string> options;
        std::string plugin; // loaded from the package's program directory, or ""
        std::vector<std::string> outputs;
    };
    // The temporary stream is closed at the end of this statement, so the cut list is complete on
    // disk before kelpo reads it.
    std::ofstream(work / "fa.cut") << "00:00:07.000 00:00:09.000 4 9\n";
    const std::vector<Case> cases = {
        {"split", {}, "", {"split.m2v", "split.m2a"}},
        {"vob", {"-b"}, "", {"vob.vob", "vob.vob.chp"}},
        {"recoded", {"-t", "5"}, "Recoder.so", {"recoded.m2v", "recoded.m2a"}},
        {"cut", {"-b", "-c", (work / "fa.cut").string()}, "FRAMEDEC.so", {"cut.vob"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the loader records alone; the cut list and the outputs of earlier cases are
        // still needed.
        for (const auto& entry : fs::directory_iterator(work))
            if (entry.path().filename().string().rfind("ld.", 0) == 0)
                fs::remove(entry.path());
        std::vector<std::string> args = {"kelpo"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {sample, (work / c.name).string(), (work / (c.name + ".m2a")).string()});
        RunResult run = RunTraced(args);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        // A missing file counts as size 0, since file_size would throw; the check then fails with
        // the output's name.
        for (const std::string& output : c.outputs)
            EXPECT_GT(fs::exists(work / output) ? fs::file_size(work / output) : 0, 0u) << output;
        const std::vector<std::string> lines = TracedLines();
        ExpectNothingFromTheTrees(lines);
        // Cases without a plug-in still went through the check against the trees above.
        if (!c.plugin.empty()) {
            EXPECT_TRUE(Loaded(lines, (Programs() / c.plugin).string(), "dynamically loaded by"))
                << c.plugin << " not loaded from " << Programs();
        }
    }
    // Re-encoded by the plug-in: other bytes than the copied audio.
    EXPECT_NE(ReadText(work / "recoded.m2a"), ReadText(work / "split.m2a"));
}

TEST_F(PackageTest, VexlinDvdBuildsADvdWithTheHelpersBesideIt)
{
    const std::string sample = std::string(VEXLIN_SOURCE_DIR) + "/samples/sample.ty";
    // Prepares the input and runs untraced, so the records searched below are those of vexlin-dvd
    // and the programs it starts.
    ASSERT_EQ(RunProgram({"kelpo", "-b", sample, (work / "Trip").string(), "unused"}).exitCode, 0);
    fs::create_directories(work / "dvd");
    for (const auto& entry : fs::directory_iterator(work))
        if (entry.path().filename().string().rfind("ld.", 0) == 0)
            fs::remove(entry.path());
    RunResult run = RunTraced({"vexlin-dvd", "-y", "-o", (work / "dvd").string(), "-t",
                               (Programs() / "templates/TWOCOL.TMP").string(), "-T", "Trip",
                               (work / "Trip.vob").string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(fs::exists(work / "dvd/VIDEO_TS/VIDEO_TS.IFO"));
    const std::vector<std::string> lines = TracedLines();
    ExpectNothingFromTheTrees(lines);
    // Each helper is a process with its own record. The full path tells the package's dvdauthor
    // from the system's, which is also within reach on PATH.
    for (const char* helper : {"rasterpipe", "subpack", "dvdauthor"})
        EXPECT_TRUE(Loaded(lines, "libc.so.6", (Programs() / helper).string())) << helper << " not the package's";
}

// The window programs: --version, and on the offscreen platform, up until
// they have mapped Qt's widgets, nothing of theirs from the trees; then ended.
TEST_F(PackageTest, TheWindowProgramsStartFromTheUnpackedTree)
{
    for (const std::string& program : {std::string("vexlin"), std::string("cutdesk")}) {
        SCOPED_TRACE(program);
        // The offscreen platform lets the program start on a machine without a display.
        RunResult version = RunProgram({program, "--version"}, "/dev/null", {"QT_QPA_PLATFORM=offscreen"});
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.output, program + " " + VersionText() + "\n");
        // HOME points into work, so that what the program keeps under its home directory stays in
        // the scratch tree.
        const std::string home = "HOME=" + work.string();
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", home};
        // The two variables set above are left out of the copy, since a second entry of the same
        // name would leave it open which one counts.
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("HOME=", 0) != 0 && std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0)
                env.push_back(*e);
        // These pointers go into the strings of env, which therefore must not grow or change until
        // the program is spawned.
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // argv needs writable characters, and program is const.
        std::string name = program;
        char* argv[] = {name.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (work / (program + ".log")).c_str(), O_WRONLY | O_CREAT, 0644);
        // The actions are carried out in the order they were added, so descriptor 1 is already the
        // log when 2 is made a copy of it.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // A process group of its own, apart from the test's.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        const fs::path cwd = fs::current_path();
        // The child inherits the current directory, so the test moves into work for the spawn and
        // goes back right after it.
        ASSERT_EQ(::chdir(work.c_str()), 0);
        pid_t pid = -1;
        const int spawned = posix_spawnp(&pid, name.c_str(), &actions, &attributes, argv, envp.data());
        posix_spawnattr_destroy(&attributes);
        fs::current_path(cwd);
        // posix_spawnp returns the error number itself, and 0 for success. It is checked after the
        // old directory is restored, so a failed spawn does not leave the test inside work.
        ASSERT_EQ(spawned, 0);
        ASSERT_GT(pid, 0);
        posix_spawn_file_actions_destroy(&actions);
        std::string maps;
        // The steady clock is not moved by changes of the system time, so the wait is 20 seconds
        // at most, give or take a round.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            maps = ReadText("/proc/" + std::to_string(pid) + "/maps");
            // libQt6Widgets alone could be mapped before the program's own code runs; the
            // qoffscreen plug-in is loaded later, while the application object is set up, so
            // waiting for both covers more of the start.
            if (maps.find("libQt6Widgets") != std::string::npos && maps.find("qoffscreen") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // If the program ended early or never got this far, the wait ran out and this fails, with
        // the program's log as the message.
        EXPECT_NE(maps.find("libQt6Widgets"), std::string::npos) << ReadText(work / (program + ".log"));
        // The program was started through its link in usr/bin, but the maps show the file behind
        // it, hence the path in usr/lib/vexlin.
        EXPECT_NE(maps.find((Programs() / program).string()), std::string::npos) << maps;
        EXPECT_EQ(maps.find(VEXLIN_BUILD_DIR), std::string::npos) << maps;
        EXPECT_EQ(maps.find(VEXLIN_SOURCE_DIR), std::string::npos) << maps;
    }
}

} // namespace
} // namespace vexlin::test
