// The whole DVD build on VOBs that kelpo made from builder recordings, with
// the real rasterpipe, mpeg2enc, subpack and dvdauthor: lsdvd reads the
// title sets and chapters back, libdvdread the menu's buttons, FFmpeg
// decodes the menu; make.sh rebuilds the same file set; and the builds
// that must fail say why and never claim success.
#include "desktop/dvd/DvdBuild.h"

#include "RecordingHost.h"
#include "tests/support/PathSandbox.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TyBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

namespace fs = std::filesystem;
using namespace vexlin;
using namespace vexlin::dvd;

namespace {

const std::string kBin = VEXLIN_BIN_DIR;
const std::string kTestBin = VEXLIN_TEST_BIN_DIR;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// kelpo -b on a builder recording of `passes` times the 20-second clip.
std::string MakeVob(const fs::path& dir, const std::string& name, int passes)
{
    test::BuildOptions options = test::DefaultOptions(test::Layout::kSeries2);
    options.repeat = passes;
    std::string error;
    const std::string recording = test::CachedRecording(options, nullptr, &error);
    EXPECT_FALSE(recording.empty()) << error;
    const std::string out = (dir / name).string();
    test::RunResult run = test::RunProgram({kBin + "/kelpo", "-b", recording, out, "unused"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return out + ".vob";
}

fs::path VobDir() { return fs::temp_directory_path() / ("dvd_build_vobs_" + std::to_string(getpid())); }

// The shared VOBs go with the test program.
class VobCleanup : public ::testing::Environment {
public:
    void TearDown() override { fs::remove_all(VobDir()); }
};
const auto* const kCleanup = ::testing::AddGlobalTestEnvironment(new VobCleanup);

struct Vobs {
    std::string a, b, c, c2;
};

// Built once: three titles' VOBs, the second 80 s long, and an extra one.
const Vobs& SharedVobs()
{
    static const fs::path dir = VobDir();
    static Vobs vobs = [] {
        fs::remove_all(dir);
        fs::create_directories(dir / "with space");
        Vobs v;
        v.a = MakeVob(dir, "a", 1);
        v.b = MakeVob(dir / "with space", "it's b", 4);
        v.c = MakeVob(dir, "c", 1);
        v.c2 = MakeVob(dir, "c2", 1);
        // Chapter points as Cutdesk's cut file leaves them in the chapter file.
        std::ofstream(v.a + ".chp", std::ios::app) << "CHAP: 00:00:05.000\nCHP2: 00:00:12.400\n";
        std::ofstream(v.c + ".chp", std::ios::app) << "CHAP: 00:00:04.000\nCHP2: 00:00:08.000\n";
        fs::remove(v.c2 + ".chp"); // an extra VOB without a chapter file
        return v;
    }();
    return vobs;
}

DvdJob ThreeTitleJob(const fs::path& dvdDir)
{
    const Vobs& v = SharedVobs();
    DvdJob job;
    job.dvdDirectory = dvdDir.string() + "/"; // used without the "/"
    job.vobs = {v.a, v.b, v.c};
    job.header.title = "Three Shows";
    const int modes[3] = {0, 1, 2};
    for (int i = 0; i < 3; ++i) {
        MenuElement element;
        element.title = "Show " + std::to_string(i + 1);
        element.vob = i;
        element.chapterMode = modes[i];
        element.chapterMinutes = 1;
        job.elements.push_back(element);
    }
    job.elements[2].extraVobs = v.c2 + "|";
    return job;
}

struct Title {
    int chapters = 0;
    std::vector<double> chapterStarts;
};

// lsdvd's titles with the start of each chapter (the sum of the lengths
// before it).
std::vector<Title> LsdvdTitles(const fs::path& dvdDir)
{
    test::RunResult run = test::RunProgram({"lsdvd", "-c", dvdDir.string()});
    std::vector<Title> titles;
    std::regex title(R"(^Title: \d+, Length: [\d:.]+ Chapters: (\d+))");
    std::regex chapter(R"(^\s+Chapter: \d+, Length: (\d+):(\d+):([\d.]+))");
    std::istringstream lines(run.output);
    std::string line;
    double at = 0;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_search(line, m, title)) {
            titles.push_back({std::stoi(m[1]), {}});
            at = 0;
        } else if (std::regex_search(line, m, chapter) && !titles.empty()) {
            titles.back().chapterStarts.push_back(at);
            at += std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stod(m[3]);
        }
    }
    return titles;
}

std::map<std::string, std::string> VideoTsFiles(const fs::path& dvdDir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dvdDir / "VIDEO_TS"))
        files[entry.path().filename().string()] = ReadText(entry.path());
    return files;
}

TEST(DvdBuildE2e, ThreeTitlesWithAMenu)
{
    if (!test::OnPath("lsdvd") || !fs::exists(kTestBin + "/menu_nav_dump"))
        GTEST_SKIP() << "lsdvd or libdvdread missing (scripts/install-deps.sh installs them)";
    test::PathSandbox box("dvd_build_three");
    const fs::path dvdDir = box.root / "my dvd";
    fs::create_directories(dvdDir);
    DvdJob job = ThreeTitleJob(dvdDir);
    test::RecordingHost host;
    ASSERT_EQ(buildDvd(job, host), 0) << host.lastText();
    ASSERT_FALSE(host.boxes.empty());
    EXPECT_EQ(host.boxes.back().text, "DVD successfully created!\n");
    EXPECT_EQ(host.boxes.back().caption, "Vexlin");
    EXPECT_EQ(host.boxes.size(), 1u) << host.boxes[0].text;
    EXPECT_EQ(host.advances, 5); // Menu BMP, three title sets, Create Menu
    EXPECT_FALSE(host.progressOpen_);
    EXPECT_GT(host.waits, 0);
    for (const char* name : {"menu.bmp", "overlay.bmp", "menu.yuv", "menu.m2v", "menu.mpg", "make.sh"})
        EXPECT_TRUE(fs::exists(dvdDir / name)) << name;

    // One title set per element; the chapters of each mode: 0 at 0, 5, 12;
    // 1 (every minute) at 0, 60 on 80 seconds; 2 at 0, 8, and the extra VOB
    // opens a chapter of its own at 20.
    std::vector<Title> titles = LsdvdTitles(dvdDir);
    ASSERT_EQ(titles.size(), 3u);
    const std::vector<std::vector<double>> expected{{0, 5, 12}, {0, 60}, {0, 8, 20}};
    for (size_t t = 0; t < 3; ++t) {
        ASSERT_EQ(titles[t].chapterStarts.size(), expected[t].size()) << "title " << t + 1;
        for (size_t c = 0; c < expected[t].size(); ++c)
            EXPECT_NEAR(titles[t].chapterStarts[c], expected[t][c], 0.6) << "title " << t + 1 << " chapter " << c;
    }

    // The menu's buttons: each cell widened by one pixel, jumping to its title.
    test::RunResult nav = test::RunProgram({kTestBin + "/menu_nav_dump", dvdDir.string()});
    ASSERT_EQ(nav.exitCode, 0) << nav.output;
    EXPECT_NE(nav.output.find("buttons: 3\n"), std::string::npos) << nav.output;
    for (int i = 0; i < 3; ++i) {
        const ui::Rect& cell = job.cells[i];
        char line[128];
        std::snprintf(line, sizeof line, "button %d: %d %d %d %d 300200000%03x0000\n", i + 1, cell.left - 1,
                      cell.top - 1, cell.right + 1, cell.bottom + 1, i + 1);
        EXPECT_NE(nav.output.find(line), std::string::npos) << line << nav.output;
    }
    // Highlighted text in colour 0, activated in 1; the text outside the
    // highlight in 15, white.
    EXPECT_NE(nav.output.find("group 1 colours: 000000f0 001000f0"), std::string::npos) << nav.output;
    EXPECT_NE(nav.output.find(" eb8080\n"), std::string::npos) << nav.output;

    test::RunResult decode = test::RunProgram(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", (dvdDir / "VIDEO_TS/VIDEO_TS.VOB").string(), "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.output, "");

    // The log: three title sets and the menu, quoted for the shell; run
    // again by hand it makes the same VIDEO_TS.
    const std::string log = ReadText(dvdDir / "make.sh");
    EXPECT_EQ(log.rfind("#!/bin/sh\n", 0), 0u);
    EXPECT_NE(log.find("'--file=" + job.vobs[1].substr(0, job.vobs[1].find("it's")) + "it'\\''s b.vob'"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("--button 19x84-331x126,vts1 --button 19x144-331x186,vts2 --button 19x204-331x246,vts3"),
              std::string::npos)
        << log;
    // The directory was entered with a trailing "/": used without it.
    EXPECT_NE(log.find(" -o " + ShellQuote(dvdDir.string()) + " --title -c0,5,12 "), std::string::npos) << log;
    EXPECT_NE(log.find("'--file=" + dvdDir.string() + "/menu.mpg'\n"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 8) << log; // 4 lines of set-up, 4 commands
    const auto before = VideoTsFiles(dvdDir);
    test::RunResult again = test::RunProgram({(dvdDir / "make.sh").string()});
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_TRUE(before == VideoTsFiles(dvdDir)) << "make.sh made a different VIDEO_TS";

    // A second build asks first; No keeps everything.
    host.boxes.clear();
    host.answers = {ui::result::No};
    EXPECT_EQ(buildDvd(job, host), -1);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].caption, "Vexlin DVD Data Present");
    EXPECT_TRUE(before == VideoTsFiles(dvdDir));
}

// Builds that must fail: the last box says why, and none says success.
class FailingBuild : public ::testing::Test {
protected:
    test::PathSandbox box{"dvd_build_fail"};
    fs::path dvdDir = box.root / "dvd";
    test::RecordingHost host;
    DvdJob job;

    void SetUp() override
    {
        fs::create_directories(dvdDir);
        job = ThreeTitleJob(dvdDir);
    }
    void ExpectFailure(const std::string& text)
    {
        EXPECT_EQ(buildDvd(job, host), -1);
        ASSERT_FALSE(host.boxes.empty());
        EXPECT_EQ(host.boxes.back().text.substr(0, text.size()), text) << host.boxes.back().text;
        for (const auto& b : host.boxes)
            EXPECT_EQ(b.text.find("successfully"), std::string::npos);
        EXPECT_FALSE(host.progressOpen_);
    }
};

TEST_F(FailingBuild, AMissingToolSaysWhichStep)
{
    host.tools = (box.root / "no tools").string();
    ExpectFailure("There was an error running Rasterpipe...\nPlease check the directories for the .EXE and the "
                  "menu.bmp file.\n");
    EXPECT_FALSE(fs::exists(dvdDir / "make.sh"));
}

TEST_F(FailingBuild, Mpeg2encNeitherBesideUsNorOnPath)
{
    setenv("PATH", box.root.c_str(), 1); // put back by the sandbox
    ExpectFailure("There was an error running mpg2enc...\nPlease check the directories for the .EXE.\n");
    EXPECT_TRUE(fs::exists(dvdDir / "menu.yuv")); // the steps before it ran
}

TEST_F(FailingBuild, AToolThatFailsEndsTheBuildWithItsExitStatus)
{
    const fs::path broken = box.root / "broken.vob";
    std::ofstream(broken) << "not an MPEG program stream";
    job.vobs[1] = broken.string();
    ExpectFailure("DVDAuthor failed with exit status 1.\nThe DVD was not created.\n");
    EXPECT_FALSE(fs::exists(dvdDir / "VIDEO_TS/VIDEO_TS.IFO")); // the menu step never ran
    EXPECT_EQ(host.advances, 2); // the menu picture and the first title set
}

TEST_F(FailingBuild, AnUnwritableDirectoryStopsAtTheMenuPicture)
{
    job.dvdDirectory = "/proc/self/";
    EXPECT_EQ(buildDvd(job, host), -1);
    for (const auto& b : host.boxes)
        EXPECT_EQ(b.text.find("successfully"), std::string::npos);
    EXPECT_EQ(host.drawings, 1);
    EXPECT_FALSE(host.progressOpen_);
}

TEST_F(FailingBuild, CheckMenuStops)
{
    job.dvdDirectory = (box.root / "not there").string();
    ExpectFailure("Destination directory does not exist!");
    EXPECT_EQ(host.boxes.back().caption, "Vexlin IFO Menu");
    host.boxes.clear();
    job.dvdDirectory = dvdDir.string();
    job.header.title.clear();
    ExpectFailure("Menu must have a title!");
    EXPECT_EQ(host.drawings, 0);
}

} // namespace
