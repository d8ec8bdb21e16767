// Pins every writer's output to the bit: kelpo in each output mode on two
// fixed builder recordings (Series2 with Layer II audio, DTivo with AC-3) and
// subpack on a fixed menu must write exactly the files whose SHA-256 sums are
// recorded in tests/e2e/golden/outputs.sha256. A change of output bytes is a
// change of behaviour and has to be recorded there on purpose:
//   VEXLIN_RECORD_GOLDEN=1 build/bin/golden_output_test
// rewrites the file from what this build writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/KelpoHarness.h"
#include "tests/subpack/BmpFixture.h"

namespace {

using namespace kelpo_e2e;

const std::string kGoldenFile = std::string(VEXLIN_SOURCE_DIR) + "/tests/e2e/golden/outputs.sha256";

std::string Sha256(const std::string& path)
{
    RunResult result = RunProgram({"sha256sum", "-b", path});
    if (result.exitCode != 0 || result.output.size() < 64)
        return "sha256sum failed: " + result.output;
    return result.output.substr(0, 64);
}

std::map<std::string, std::string> ReadGolden()
{
    std::map<std::string, std::string> sums;
    std::ifstream in(kGoldenFile);
    std::string hash, name;
    while (in >> hash >> name)
        sums[name] = hash;
    return sums;
}

struct Recording {
    const char* name;
    Layout layout;
    AudioCoding coding;
};

struct Mode {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> extensions; // the files the run writes
};

const Recording kRecordings[] = {
    {"series2-layer2", Layout::kSeries2, AudioCoding::kLayerII},
    {"dtivo-ac3", Layout::kDTivo, AudioCoding::kAc3},
};

const Mode kModes[] = {
    {"es", {}, {".m2v", ".m2a"}},
    {"mpg", {"-m"}, {".mpg"}},
    {"svcd", {"-m", "-d"}, {".mpg"}},
    {"vob", {"-b"}, {".vob", ".vob.chp"}},
    {"new-vob", {"-w", "-b"}, {".vob", ".vob.chp"}},
    {"new-mpg", {"-w", "-m"}, {".mpg"}},
};

class GoldenOutput : public ::testing::Test {
protected:
    // Every output file of this build, by its name in the golden file.
    static std::map<std::string, std::string> WriteAll(const TempDir& dir)
    {
        std::map<std::string, std::string> sums;
        for (const Recording& recording : kRecordings) {
            BuildOptions options = DefaultOptions(recording.layout, recording.coding);
            options.seconds = 12;
            std::string input = kelpo_e2e::Recording(options, nullptr);
            for (const Mode& mode : kModes) {
                std::string base = dir / (std::string(recording.name) + "-" + mode.name);
                std::vector<std::string> args = {Kelpo()};
                args.insert(args.end(), mode.options.begin(), mode.options.end());
                args.insert(args.end(), {input, base, base + ".m2a"});
                RunResult run = RunProgram(args);
                EXPECT_EQ(run.exitCode, 0) << recording.name << " " << mode.name << "\n" << run.output;
                for (const std::string& extension : mode.extensions) {
                    std::string leaf = std::string(recording.name) + "-" + mode.name + extension;
                    sums[leaf] = Sha256(base + extension);
                }
            }
        }

        // A fixed menu: the first 300000 bytes of the NTSC clip and a
        // highlight bitmap with two buttons.
        std::vector<uint8_t> clip = ReadBytes(ClipPath("ntsc.m2v"));
        EXPECT_GE(clip.size(), 300000u);
        clip.resize(300000);
        WriteBytes(dir / "menu.m2v", clip);
        std::vector<uint8_t> pixels =
            vexlin::testing::PaintRects(720, 480, {{100, 100, 300, 150, 1}, {400, 300, 620, 360, 2}});
        WriteBytes(dir / "overlay.bmp", vexlin::testing::MakeBmp(720, 480, pixels));
        RunResult run = RunProgram({std::string(VEXLIN_BIN_DIR) + "/subpack", dir / "menu.m2v",
                                    dir / "overlay.bmp", dir / "menu.mpg"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        sums["subpack-menu.mpg"] = Sha256(dir / "menu.mpg");
        return sums;
    }

    static void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

TEST_F(GoldenOutput, EveryWriterWritesTheRecordedBytes)
{
    TempDir dir("golden_output");
    std::map<std::string, std::string> actual = WriteAll(dir);

    if (const char* record = std::getenv("VEXLIN_RECORD_GOLDEN"); record && *record) {
        std::ofstream out(kGoldenFile);
        for (const auto& [name, hash] : actual)
            out << hash << "  " << name << "\n";
        GTEST_SKIP() << "recorded " << actual.size() << " sums in " << kGoldenFile;
    }

    std::map<std::string, std::string> expected = ReadGolden();
    ASSERT_FALSE(expected.empty()) << "no recorded sums in " << kGoldenFile;
    std::ostringstream differences;
    for (const auto& [name, hash] : expected) {
        auto found = actual.find(name);
        if (found == actual.end())
            differences << "  " << name << ": not written\n";
        else if (found->second != hash)
            differences << "  " << name << ": " << found->second << " (recorded " << hash << ")\n";
    }
    for (const auto& [name, hash] : actual)
        if (!expected.count(name))
            differences << "  " << name << ": not recorded\n";
    EXPECT_TRUE(differences.str().empty()) << "outputs differ from " << kGoldenFile << ":\n" << differences.str();
}

} // namespace
