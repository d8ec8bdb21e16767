// The desktop entries of the desktop program and Cutdesk: desktop-file-
// validate finds nothing to say, each starts a program we build under the
// icon we ship, and the icon draws at the sizes a menu shows it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "tests/support/PathSandbox.h"
#include "tests/support/RunProgram.h"

namespace fs = std::filesystem;
using vexlin::test::RunProgram;
using vexlin::test::RunResult;

namespace {

struct Entry {
    const char* program;
    const char* entry; // from the source root
    const char* icon;
};
const Entry kEntries[] = {
    {"vexlin", "desktop/vexlin/vexlin.desktop", "desktop/vexlin/vexlin.svg"},
    {"cutdesk", "cutdesk/cutdesk.desktop", "cutdesk/cutdesk.svg"},
};

fs::path Source(const char* path) { return fs::path(VEXLIN_SOURCE_DIR) / path; }

// The keys of the [Desktop Entry] group.
std::map<std::string, std::string> Keys(const fs::path& path)
{
    std::map<std::string, std::string> keys;
    std::ifstream in(path);
    bool inGroup = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '[')
            inGroup = line == "[Desktop Entry]";
        else if (inGroup && line.find('=') != std::string::npos)
            keys[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
    return keys;
}

} // namespace

TEST(DesktopEntries, ValidateWithoutErrorsWarningsOrHints)
{
    for (const Entry& entry : kEntries) {
        RunResult run = RunProgram({"desktop-file-validate", Source(entry.entry).string()});
        EXPECT_EQ(run.exitCode, 0) << entry.entry;
        EXPECT_EQ(run.output, "") << entry.entry;
    }
}

TEST(DesktopEntries, StartABuiltProgramUnderOurIcon)
{
    for (const Entry& entry : kEntries) {
        SCOPED_TRACE(entry.entry);
        std::map<std::string, std::string> keys = Keys(Source(entry.entry));
        const std::string exec = keys["Exec"];
        EXPECT_EQ(exec.substr(0, exec.find(' ')), entry.program);
        EXPECT_TRUE(fs::exists(fs::path(VEXLIN_BIN_DIR) / entry.program));
        // Looked up by name in the icon theme, where it is installed as
        // <name>.svg.
        EXPECT_EQ(keys["Icon"], fs::path(entry.icon).stem().string());
    }
}

TEST(DesktopEntries, IconsDrawSquareAtMenuSizes)
{
    vexlin::test::PathSandbox folder("desktop_icons");
    for (const Entry& entry : kEntries) {
        for (int size : {16, 48}) {
            SCOPED_TRACE(std::string(entry.icon) + " at " + std::to_string(size));
            const fs::path png = folder.root / (std::to_string(size) + ".png");
            RunResult draw = RunProgram({"rsvg-convert", "-w", std::to_string(size), "-h", std::to_string(size),
                                         Source(entry.icon).string(), "-o", png.string()});
            ASSERT_EQ(draw.exitCode, 0) << draw.output;
            // Width and height from the PNG header.
            std::ifstream in(png, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ASSERT_GT(bytes.size(), 24u);
            auto be32 = [&](size_t at) {
                return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
                       (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
            };
            EXPECT_EQ(be32(16), uint32_t(size));
            EXPECT_EQ(be32(20), uint32_t(size));
        }
        // The drawing has its own square view box, so that it scales.
        std::ifstream svg(Source(entry.icon));
        std::string text((std::istreambuf_iterator<char>(svg)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("viewBox=\"0 0 48 48\""), std::string::npos);
    }
}
