// The outside programs the engine runs: where they are looked for, and what
// a run reports (exit status, the signal that ended it, what it printed, a
// program that cannot be started). Arguments reach the program as they are.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/ChildProcess.h"
#include "tests/support/PathSandbox.h"

namespace vexlin {
namespace {

namespace fs = std::filesystem;

class ChildProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* folder : {"program", "path", "work"})
            fs::create_directories(root / folder);
    }
    std::string script(const fs::path& where, const std::string& body)
    {
        std::ofstream(where) << "#!/bin/sh\n" << body;
        fs::permissions(where, fs::perms::owner_all);
        return where.string();
    }

    test::PathSandbox sandbox{"child_process_test"};
    const fs::path& root = sandbox.root;
};

TEST_F(ChildProcessTest, TheProgramDirectoryComesBeforePathAndTheWorkingDirectoryNever)
{
    const std::string onPath = script(root / "path" / "helper", "exit 0\n");
    script(root / "work" / "helper", "exit 0\n");
    fs::current_path(root / "work");
    // An empty entry would be the working directory: it is passed over.
    ::setenv("PATH", (":" + (root / "path").string()).c_str(), 1);
    EXPECT_EQ(FindHelperProgram((root / "program").string(), "helper"), onPath);
    const std::string beside = script(root / "program" / "helper", "exit 0\n");
    EXPECT_EQ(FindHelperProgram((root / "program").string(), "helper"), beside);
    ::setenv("PATH", ":", 1);
    EXPECT_EQ(FindHelperProgram("", "helper"), "");
    // Not executable: not a helper.
    std::ofstream(root / "path" / "plain") << "text\n";
    ::setenv("PATH", (root / "path").string().c_str(), 1);
    EXPECT_EQ(FindHelperProgram((root / "program").string(), "plain"), "");
}

TEST_F(ChildProcessTest, RunsReportExitSignalOutputAndStartFailures)
{
    // Arguments with blanks and quotes arrive whole, one each.
    const std::string echo = script(root / "echo", "for a in \"$@\"; do echo \"[$a]\"; done\necho oops >&2\nexit 3\n");
    ChildRun run = RunChildProgram({echo, "a b", "\"q\"", "$HOME"});
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.succeeded());
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.outputTail, "[a b]\n[\"q\"]\n[$HOME]\noops\n");

    // Only the end of a long output is kept.
    const std::string chatty = script(root / "chatty", "i=0; while [ $i -lt 2000 ]; do echo line $i; i=$((i+1)); done\n");
    run = RunChildProgram({chatty});
    EXPECT_TRUE(run.succeeded());
    EXPECT_LE(run.outputTail.size(), 4096u);
    EXPECT_NE(run.outputTail.find("line 1999\n"), std::string::npos);

    const std::string killed = script(root / "killed", "kill -9 $$\n");
    run = RunChildProgram({killed});
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.signal, 9);
    EXPECT_FALSE(run.succeeded());

    run = RunChildProgram({(root / "missing").string()});
    EXPECT_FALSE(run.started);
    EXPECT_FALSE(run.error.empty());
    EXPECT_FALSE(run.succeeded());
}

} // namespace
} // namespace vexlin
