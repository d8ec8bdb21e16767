// The manual pages against the programs they describe: every page renders
// without a warning, documents exactly the options its program's -h lists,
// and every program answers --version with its name and the tool set's
// version.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Version.h"
#include "tests/support/RunProgram.h"
#include "tests/tools/HelpOptions.h"

namespace fs = std::filesystem;
using vexlin::test::RunProgram;
using vexlin::test::RunResult;

namespace {

const fs::path kPages = fs::path(VEXLIN_BUILD_DIR) / "man" / "man1";
const fs::path kPrograms = VEXLIN_BIN_DIR;

// Helpers the other programs start from the program directory (the DVD
// build's picture converter, and its dvdauthor front, which answers to the
// system dvdauthor's name): no page. The rest of the program directory is
// the programs a user runs, each with a page.
const std::set<std::string> kHelperPrograms = {"rasterpipe", "dvdauthor"};

// The programs of the program directory (the plug-ins and folders aside).
std::vector<std::string> BuiltPrograms()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kPrograms)) {
        const fs::path& path = entry.path();
        if (entry.is_regular_file() && path.extension() != ".so" && ::access(path.c_str(), X_OK) == 0)
            names.push_back(path.filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The pages there are, by program name.
std::vector<std::string> PagedPrograms()
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(kPages, error))
        if (entry.path().extension() == ".1")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Program(const std::string& name) { return (kPrograms / name).string(); }

RunResult Shell(const std::string& command) { return RunProgram({"sh", "-c", command}); }

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

} // namespace

TEST(ManPages, EveryProgramAUserRunsHasOne)
{
    const std::vector<std::string> paged = PagedPrograms();
    const std::vector<std::string> built = BuiltPrograms();
    ASSERT_FALSE(built.empty());
    for (const std::string& program : built)
        if (kHelperPrograms.count(program) == 0)
            EXPECT_NE(std::find(paged.begin(), paged.end(), program), paged.end()) << program << " has no page";
    for (const std::string& program : paged)
        EXPECT_NE(std::find(built.begin(), built.end(), program), built.end())
            << "a page for " << program << ", which is not built";
}

// The converter runs as a program of its own too; the dvdauthor front takes
// only the DVD build's command lines.
TEST(ManPages, TheConverterAnswersVersionToo)
{
    RunResult run = RunProgram({Program("rasterpipe"), "--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, std::string("rasterpipe ") + vexlin::VersionText() + "\n");
}

class ManPage : public ::testing::TestWithParam<std::string> {
protected:
    std::string program() const { return GetParam(); }
    fs::path page() const { return kPages / (program() + ".1"); }
};

TEST_P(ManPage, VersionPrintsTheNameAndTheToolSetsVersion)
{
    RunResult run = RunProgram({Program(program()), "--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, program() + " " + vexlin::VersionText() + "\n");
    EXPECT_NE(ReadText(page()).find(std::string("\"Vexlin ") + vexlin::VersionText() + "\""), std::string::npos)
        << "the page's heading carries the version";
}

// Compared as sets, not as text: each -h names its options its own way
// ("-j#", "-o DIR", "-h, --help"), a page formats them as man pages do.
TEST_P(ManPage, DocumentsExactlyTheOptionsHelpLists)
{
    RunResult help = RunProgram({Program(program()), "-h"});
    ASSERT_NE(help.exitCode, -1000) << program() << " did not start";
    const std::set<std::string> helpOptions = vexlin::test::OptionsOfHelp(help.output, program());
    EXPECT_EQ(helpOptions.count("--version"), 1u) << "-h does not list --version:\n" << help.output;

    bool hasOptions = false;
    const std::set<std::string> pageOptions = vexlin::test::OptionsOfPage(ReadText(page()), &hasOptions);
    ASSERT_TRUE(hasOptions) << page() << " has no OPTIONS section";

    std::set<std::string> missing, extra;
    std::set_difference(helpOptions.begin(), helpOptions.end(), pageOptions.begin(), pageOptions.end(),
                        std::inserter(missing, missing.end()));
    std::set_difference(pageOptions.begin(), pageOptions.end(), helpOptions.begin(), helpOptions.end(),
                        std::inserter(extra, extra.end()));
    EXPECT_TRUE(missing.empty()) << "-h lists options " << page() << " does not document: "
                                 << vexlin::test::Joined(missing);
    EXPECT_TRUE(extra.empty()) << page() << " documents options -h does not list: " << vexlin::test::Joined(extra);
}

// As lintian reads a page, the installed (compressed) form included.
TEST_P(ManPage, RendersWithoutWarnings)
{
    for (const fs::path& path : {page(), fs::path(page().string() + ".gz")}) {
        SCOPED_TRACE(path.string());
        ASSERT_TRUE(fs::exists(path));
        RunResult warnings = Shell("LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z " +
                                   Quoted(path.string()) + " 2>&1 >/dev/null");
        EXPECT_EQ(warnings.exitCode, 0);
        EXPECT_EQ(warnings.output, "");

        RunResult text = Shell("LC_ALL=C MANWIDTH=80 MANPAGER=cat man -l " + Quoted(path.string()) + " 2>&1");
        EXPECT_EQ(text.exitCode, 0);
        EXPECT_NE(text.output.find("NAME\n       " + program() + " - "), std::string::npos) << text.output;
        for (const char* section : {"\nSYNOPSIS\n", "\nDESCRIPTION\n", "\nOPTIONS\n", "\nSEE ALSO\n"})
            EXPECT_NE(text.output.find(section), std::string::npos) << section;
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, ManPage, ::testing::ValuesIn(PagedPrograms()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });
