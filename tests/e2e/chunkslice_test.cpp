// Chunkslice run as a program on generated files: ranges, the end of the
// input, progress marks, 64-bit offsets, strictly read numbers, an output
// that is the input, and every failure's exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"
#include "tests/support/TyBuilder.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// POSIX leaves the declaration of this variable to the program. It is handed to posix_spawn so
// that the child gets the test's own environment.
extern char** environ;

namespace {

// The byte totals expected in the messages are multiples of this: 3 chunks are 3 * 131072 = 393216
// bytes.
constexpr size_t kChunk = 131072;

struct RunResult {
    // Stays -1 when the pipe or the spawn fails, and is set to -1 when a signal ends the child. No
    // exit status can equal it, so such a run never passes for a success or for an expected
    // failure.
    int status = -1;
    std::string output;
};

std::string ChunksliceProgram() { return std::string(VEXLIN_BIN_DIR) + "/chunkslice"; }

// Gives the child a pipe as its standard output, reads that to its end, then collects the exit
// status. Standard error is not redirected, so the expected texts cover standard output alone.
RunResult RunChunkslice(const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = {ChunksliceProgram()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of args, so args must be complete before this loop and
    // must not change until the spawn is done.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int fds[2];
    RunResult result;
    if (::pipe(fds) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // The child has no use for the read end. Were it left open there, the child would hold a
    // reader of its own pipe.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return result;
    }
    char buffer[4096];
    ssize_t count;
    // The read returns 0 only when no write end is open any more, which is why the parent closes
    // its own copy first. Reading comes before waitpid because a child that fills the pipe would
    // block, and waiting for it first would never end.
    while ((count = ::read(fds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<size_t>(count));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Chunk n is filled with the byte n + 1, so every copied chunk says which it is.
Bytes Chunks(size_t count, size_t trailing = 0)
{
    // Chunks(5, 1000) gives 5 * 131072 + 1000 = 656360 bytes: the whole chunks hold 1 to 5 and the
    // partial one holds 6. The values repeat from 256 chunks on.
    Bytes bytes(count * kChunk + trailing);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i / kChunk + 1);
    return bytes;
}

Bytes ReadFile(const fs::path& path)
{
    // A file that cannot be opened reads as empty, so an empty result does not prove that the file
    // exists.
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Chunkslice : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's files.
        dir = fs::temp_directory_path() /
              ("vexlin_chunkslice_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        // Only the names are set here. Each test creates the input itself, and the output must not
        // exist until Chunkslice makes it.
        input = (dir / "in.ty").string();
        output = (dir / "out.ty").string();
    }
    void TearDown() override { fs::remove_all(dir); }
    void WriteInput(const Bytes& bytes)
    {
        std::ofstream(input, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string Processing() const { return "Processing '" + input + "': (10 chunks per tick)\n"; }

    fs::path dir;
    std::string input;
    std::string output;
};

} // namespace

TEST_F(Chunkslice, CopiesRangesOfWholeChunks)
{
    Bytes source = Chunks(5, 1000);
    WriteInput(source);
    struct Case {
        const char* start;
        const char* count;
        // The range expected in the output: where it starts in the source and how many chunks it
        // has. Starting at 3 of 5 whole chunks and asking for 10 leaves 5 - 3 = 2.
        size_t firstChunk, copied;
        std::string jumping;
    } cases[] = {
        {"0", "2", 0, 2, ""},
        {"1", "2", 1, 2, "Jumping 1 chunks into input (131072 total bytes)\n"},
        // More than there is: every whole chunk up to the end, not the partial one.
        {"3", "10", 3, 2, "Jumping 3 chunks into input (393216 total bytes)\n"},
        {"0", "0", 0, 0, ""},
    };
    for (const auto& c : cases) {
        // Without this, the output of the case before could pass for this one's.
        fs::remove(output);
        RunResult run = RunChunkslice({input, output, c.start, c.count});
        EXPECT_EQ(run.status, 0) << c.start << " " << c.count;
        EXPECT_EQ(run.output, Processing() + c.jumping + std::to_string(c.copied) + "\n\n");
        Bytes copied = ReadFile(output);
        // Fatal on a mismatch, since the comparison below walks the source for as many bytes as
        // were copied and must not run past its end.
        ASSERT_EQ(copied.size(), c.copied * kChunk) << c.start << " " << c.count;
        if (c.copied) {
            EXPECT_TRUE(std::equal(copied.begin(), copied.end(), source.begin() + c.firstChunk * kChunk));
        }
    }
}

TEST_F(Chunkslice, ProgressMarks)
{
    {
        // resize_file needs an existing file, so an empty one is made and closed first.
        std::ofstream(input, std::ios::binary).close();
    }
    fs::resize_file(input, 100 * kChunk);
    RunResult run = RunChunkslice({input, output, "0", "100"});
    EXPECT_EQ(run.status, 0);
    // One mark for each ten chunks: dots for 10 to 90, then the number itself at 100. The second
    // 100 is the closing count, which follows on the same line.
    EXPECT_EQ(run.output, Processing() + ".........100" + "100\n\n");
    EXPECT_EQ(fs::file_size(output), 100 * kChunk);
}

TEST_F(Chunkslice, JumpsBeyondFourGiB)
{
    // A sparse input of 40001 chunks (over 5 GiB); the last chunk is marked.
    const uint64_t start = 40000;
    {
        std::ofstream(input, std::ios::binary).close();
    }
    fs::resize_file(input, (start + 1) * kChunk);
    {
        // Opening for both reading and writing keeps the file's length; opening for writing alone
        // would truncate it.
        std::fstream marked(input, std::ios::binary | std::ios::in | std::ios::out);
        marked.seekp(static_cast<std::streamoff>(start * kChunk));
        marked.write("last chunk", 10);
    }
    RunResult run = RunChunkslice({input, output, "40000", "5"});
    EXPECT_EQ(run.status, 0);
    // 40000 * 131072 = 5242880000 is above 2^32, and in 32 bits would wrap to 947912704, which is
    // chunk 7232. Five chunks are asked for but one is left, hence the count of 1.
    EXPECT_EQ(run.output, Processing() + "Jumping 40000 chunks into input (5242880000 total bytes)\n1\n\n");
    Bytes copied = ReadFile(output);
    ASSERT_EQ(copied.size(), kChunk);
    EXPECT_EQ(std::string(copied.begin(), copied.begin() + 10), "last chunk");
}

TEST_F(Chunkslice, FailuresExitWithOne)
{
    WriteInput(Chunks(2));
    // Three arguments are one too few; the five further down are one too many.
    RunResult usage = RunChunkslice({input, output, "0"});
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.output, "Chunkslice <infile> <outfile> <starting chunk> <num chunks>\nVersion: 1.1\n"
                            "Chunkslice --version\n");
    EXPECT_EQ(RunChunkslice({input, output, "0", "1", "extra"}).status, 1);

    std::string missing = (dir / "missing.ty").string();
    RunResult unreadable = RunChunkslice({missing, output, "0", "1"});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(unreadable.output, "Processing '" + missing + "': (10 chunks per tick)\nCannot read file " + missing +
                                     "\n");

    std::string badOutput = (dir / "no" / "such" / "out.ty").string();
    RunResult unwritable = RunChunkslice({input, badOutput, "0", "1"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.output, Processing() + "Cannot write file " + badOutput + "\n");

    // Standard input from a pipe cannot be positioned.
    vexlin::test::RunResult seek =
        vexlin::test::RunProgram({"sh", "-c", "printf x | exec \"$0\" - \"$1\" 2 1", ChunksliceProgram(), output});
    // The words after the script become its $0 and $1, so the paths need no quoting inside it. A
    // pipeline's status is that of its last command, here Chunkslice.
    EXPECT_EQ(seek.exitCode, 1);
    EXPECT_EQ(seek.output, "Processing '-': (10 chunks per tick)\n"
                           "Jumping 2 chunks into input (262144 total bytes)\n"
                           "ERROR: Could not seek within the source file to chunk #2!\n");
    EXPECT_FALSE(fs::exists(output)) << "no empty output is left";

    // On Linux this device opens normally and fails each write for lack of space, so the error
    // comes while copying. The count is still printed, as 0.
    RunResult full = RunChunkslice({input, "/dev/full", "0", "2"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.output, Processing() + "Error writing /dev/full: No space left on device\n0\n\n");
}

// Nothing to copy where the range starts: an error, and no empty output.
TEST_F(Chunkslice, StartPastTheEndIsAnError)
{
    WriteInput(Chunks(5, 1000));
    // Chunk 5 is the partial one, so a start there is refused although 1000 bytes remain; 50 lies
    // beyond the file altogether.
    for (const char* start : {"5", "50"}) {
        RunResult run = RunChunkslice({input, output, start, "3"});
        EXPECT_EQ(run.status, 1) << start;
        EXPECT_EQ(run.output, Processing() + "ERROR: " + input + " holds 5 whole chunks: starting chunk #" + start +
                                  " is past its end.\n");
        EXPECT_FALSE(fs::exists(output)) << start;
    }
    // Standard input cannot tell its length ahead: it is found at the end.
    vexlin::test::RunResult piped =
        vexlin::test::RunProgram({"sh", "-c", "printf x | exec \"$0\" - \"$1\" 0 1", ChunksliceProgram(), output});
    EXPECT_EQ(piped.exitCode, 1);
    // With no length to check ahead, the copy runs first and prints its count of 0, and the error
    // follows.
    EXPECT_EQ(piped.output, "Processing '-': (10 chunks per tick)\n0\n\n"
                            "ERROR: The input holds no whole chunk from chunk #0 on: nothing was copied.\n");
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(Chunkslice, NumbersMustBeWholeDecimalCounts)
{
    WriteInput(Chunks(2));
    const std::string usage =
        "Chunkslice <infile> <outfile> <starting chunk> <num chunks>\nVersion: 1.1\nChunkslice --version\n";
    // Each is refused as the starting chunk and as the count.
    for (const char* bad : {"abc", "many", "", "-4", "-0", "+1", " 1", "1 ", "12abc", "1.5", "0x10",
                            "2147483648", "99999999999", "18446744073709551617"}) {
        // The other number is valid each time, so the refusal can only come from the bad one.
        // 2147483648 is 2^31, one above the largest count accepted, and 18446744073709551617 is
        // 2^64 + 1, which would wrap to a valid 1 in 64 bits.
        for (bool asStart : {true, false}) {
            SCOPED_TRACE(std::string(asStart ? "start '" : "count '") + bad + "'");
            RunResult run = RunChunkslice({input, output, asStart ? bad : "0", asStart ? "1" : bad});
            EXPECT_EQ(run.status, 1);
            // The usage text alone, without the Processing line: the numbers are checked before
            // any work is announced.
            EXPECT_EQ(run.output, usage);
            EXPECT_FALSE(fs::exists(output));
        }
    }
    // The largest count there is copies what there is.
    RunResult largest = RunChunkslice({input, output, "0", "2147483647"});
    EXPECT_EQ(largest.status, 0);
    EXPECT_EQ(largest.output, Processing() + "2\n\n");
    EXPECT_EQ(fs::file_size(output), 2 * kChunk);
}

TEST_F(Chunkslice, OutputThatIsTheInputIsRefused)
{
    // A recording from the builder, copied: the refusal must leave it whole.
    std::string error;
    const std::string recording = vexlin::test::CachedRecording(
        vexlin::test::DefaultOptions(vexlin::test::Layout::kSeries2), nullptr, &error);
    ASSERT_FALSE(recording.empty()) << error;
    fs::copy_file(recording, input);
    // Kept in memory both to restore the input before each case and to compare it afterwards.
    const Bytes original = ReadFile(recording);
    fs::create_symlink(input, dir / "link.ty");
    fs::create_hard_link(input, dir / "hard.ty");
    // The directory must exist for the path through "sub/.." to resolve.
    fs::create_directories(dir / "sub");

    struct Case {
        const char* name;
        std::string inputArgument;
        std::string outputArgument;
        // Only the last case replaces this, to feed the input file through standard input, where
        // no name is left to compare.
        std::string standardInput = "/dev/null";
    };
    const Case cases[] = {
        {"the same name", input, input},
        {"another spelling", input, (dir / "sub" / ".." / "in.ty").string()},
        {"a symbolic link to it", input, (dir / "link.ty").string()},
        {"a hard link to it", input, (dir / "hard.ty").string()},
        {"the input's symbolic link", (dir / "link.ty").string(), input},
        {"standard input", "-", input, input},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteInput(original); // in place, so that the links still lead to it
        vexlin::test::RunResult run =
            vexlin::test::RunProgram({ChunksliceProgram(), c.inputArgument, c.outputArgument, "0", "5"},
                                     c.standardInput);
        EXPECT_EQ(run.exitCode, 1);
        // The messages repeat both arguments as they were given, not the file they resolve to.
        EXPECT_EQ(run.output, "Processing '" + c.inputArgument + "': (10 chunks per tick)\n"
                              "Cannot write file " + c.outputArgument + ": it is the input file\n");
        // Opening the output with truncation before the check would empty the input through any of
        // these names; comparing the bytes catches that even when the message is right.
        EXPECT_TRUE(ReadFile(input) == original) << "the input was changed";
    }
}
