// Finding the program's own directory from its first argument.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/core/ProgramDirectory.h"
#include "tests/support/PathSandbox.h"

namespace vexlin {
namespace {

namespace fs = std::filesystem;

// Builds a small tree in a sandbox for each test, points PATH or the working directory at parts of
// it, and compares what ProgramDirectory returns with the directory that holds the real
// executable. The link in links leads to bin/tool, so the right answer for a link is bin and not
// links. PATH and the working directory belong to the whole process, so each test sets the ones it
// depends on before its calls.
class ProgramDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(root / "bin");
        fs::create_directories(root / "links");
        fs::create_directories(root / "plain");
        std::ofstream(root / "bin" / "tool") << "#!/bin/sh\n";
        fs::permissions(root / "bin" / "tool", fs::perms::owner_all);
        std::ofstream(root / "plain" / "tool") << "not executable\n"; // found first in PATH, but skipped
        fs::create_symlink(root / "bin" / "tool", root / "links" / "tool");
    }

    test::PathSandbox sandbox{"progdir_test"};
    // Refers into sandbox, so sandbox has to stay declared before it: members are initialised in
    // this order.
    const fs::path& root = sandbox.root;
};

TEST_F(ProgramDirectoryTest, PathSearchSkipsFilesThatCannotRunAndFollowsLinks)
{
    ::setenv("PATH", ((root / "plain").string() + ":" + (root / "links").string()).c_str(), 1);
    EXPECT_EQ(ProgramDirectory("tool"), (root / "bin").string());
    ::setenv("PATH", (root / "plain").string().c_str(), 1);
    // Only the file that cannot run is left on PATH, and the search gives an empty string, not
    // that file's directory.
    EXPECT_EQ(ProgramDirectory("tool"), "");
}

TEST_F(ProgramDirectoryTest, RelativeEntriesAndAnEmptyPathUseTheWorkingDirectory)
{
    fs::current_path(root);
    ::setenv("PATH", "plain:bin", 1);
    EXPECT_EQ(ProgramDirectory("tool"), (root / "bin").string());
    fs::current_path(root / "bin");
    ::setenv("PATH", "", 1);
    EXPECT_EQ(ProgramDirectory("tool"), (root / "bin").string());
    ::unsetenv("PATH");
    EXPECT_EQ(ProgramDirectory("tool"), (root / "bin").string());
}

TEST_F(ProgramDirectoryTest, ANameWithASlashIsTakenAsGiven)
{
    fs::current_path(root);
    ::setenv("PATH", "/nonexistent", 1);
    // PATH leads nowhere here, so the answer can only come from the name itself, taken from the
    // working directory.
    EXPECT_EQ(ProgramDirectory("links/tool"), (root / "bin").string());
    EXPECT_EQ(ProgramDirectory("./bin/tool"), (root / "bin").string());
    EXPECT_EQ(ProgramDirectory("missing/tool"), "");
}

// As installed: the command on PATH is a relative link into the private
// directory (and may itself be reached through another link); the program
// directory is where the program really is, where its plug-ins are.
TEST_F(ProgramDirectoryTest, AnInstalledCommandFindsTheDirectoryItsLinkLeadsTo)
{
    fs::create_directories(root / "usr/lib/vexlin");
    fs::create_directories(root / "usr/bin");
    fs::create_directories(root / "local/bin");
    // A copy and not a link, or the chain would resolve on to bin.
    fs::copy_file(root / "bin/tool", root / "usr/lib/vexlin/tool");
    fs::create_symlink("../lib/vexlin/tool", root / "usr/bin/tool");
    // Each relative target counts from its link's own directory: local/bin/tool leads to
    // usr/bin/tool, and that to usr/lib/vexlin/tool.
    fs::create_symlink("../../usr/bin/tool", root / "local/bin/tool");
    ::setenv("PATH", (root / "usr/bin").string().c_str(), 1);
    EXPECT_EQ(ProgramDirectory("tool"), (root / "usr/lib/vexlin").string());
    ::setenv("PATH", (root / "local/bin").string().c_str(), 1);
    EXPECT_EQ(ProgramDirectory("tool"), (root / "usr/lib/vexlin").string());
    fs::current_path(root / "usr");
    EXPECT_EQ(ProgramDirectory("bin/tool"), (root / "usr/lib/vexlin").string());
}

} // namespace
} // namespace vexlin
