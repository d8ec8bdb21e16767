// The bash completion of kelpo and vexlin-net, sourced into bash and asked
// as bash asks it (COMP_WORDS, COMP_CWORD): options, option values, the
// recordings and cut files of a folder, the commands and the host names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/PathSandbox.h"
#include "tests/support/RunProgram.h"
#include "tests/tools/HelpOptions.h"

namespace fs = std::filesystem;
using vexlin::test::RunProgram;
using vexlin::test::RunResult;
using Words = std::set<std::string>;

namespace {

// Complete() appends the program's name to this path, so each script under test has to be a file
// named exactly like the program it completes.
const fs::path kCompletion = fs::path(VEXLIN_SOURCE_DIR) / "dist" / "completion";

// Wraps text as one single-quoted shell word. An embedded quote closes the string, adds an escaped
// quote and reopens it, so it's becomes 'it'\''s'. Empty text gives '', which keeps an empty last
// word as an array element; without it COMP_CWORD would point at the word before.
std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class BashCompletion : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One file for each way a name can be sorted: recordings, one with an upper-case
        // extension, a cut file and a plain text file. show.ty and show.cut share a prefix, so
        // completing "s" shows which kinds were let through.
        for (const char* name : {"show.ty", "Other.TMF", "clip.mpg", "notes.txt", "show.cut"})
            std::ofstream(folder.root / name) << "x";
        fs::create_directory(folder.root / "recordings");
        std::ofstream(folder.root / "hosts") << "192.168.1.20 tivo-den\n";
    }

    // What the completion function registered for words[0] offers for the
    // last word of `words`.
    Words Complete(const std::vector<std::string>& words)
    {
        std::string array;
        for (const std::string& word : words)
            array += " " + Quoted(word);
        // Plays bash's part. "complete -p" prints the registration, and the two expansions keep
        // the word after "-F ", the function's name. That function then gets the command, the
        // current word and the previous one: for kelpo -t 7, COMP_CWORD is 2 and the arguments are
        // kelpo, 7 and -t. A setup step that fails exits with 9.
        const std::string script = "cd " + Quoted(folder.root.string()) + " || exit 9\n"
                                   "export HOSTFILE=$PWD/hosts\n"
                                   "source " + Quoted((kCompletion / words[0]).string()) + " || exit 9\n"
                                   "registered=$(complete -p " + Quoted(words[0]) + ") || exit 9\n"
                                   "function=${registered#*-F }; function=${function%% *}\n"
                                   "COMP_WORDS=(" + array + ")\n"
                                   "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                                   "COMP_LINE=\"${COMP_WORDS[*]}\"; COMP_POINT=${#COMP_LINE}\n"
                                   "\"$function\" \"${COMP_WORDS[0]}\" \"${COMP_WORDS[COMP_CWORD]}\" "
                                   "\"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
                                   "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
        RunResult run = RunProgram({"bash", "--norc", "--noprofile", "-c", script});
        // The status is that of the closing printf, so this catches a failed setup step, not a
        // non-zero return from the completion function.
        EXPECT_EQ(run.exitCode, 0) << run.output;
        Words offered;
        std::istringstream lines(run.output);
        // With an empty COMPREPLY printf still writes one blank line. Skipping it makes "nothing
        // offered" an empty set.
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                offered.insert(line);
        return offered;
    }

    static std::set<std::string> HelpOptions(const std::string& program, const std::vector<std::string>& args)
    {
        std::vector<std::string> command = {(fs::path(VEXLIN_BIN_DIR) / program).string()};
        command.insert(command.end(), args.begin(), args.end());
        return vexlin::test::OptionsOfHelp(RunProgram(command).output, program);
    }

    vexlin::test::PathSandbox folder{"bash_completion"};
};

TEST_F(BashCompletion, KelpoOffersTheOptionsItsHelpLists)
{
    // The expected set comes from running the built program, so an option added to the help text
    // but not to the completion script fails here.
    EXPECT_EQ(Complete({"kelpo", "-"}), HelpOptions("kelpo", {"-h"}));
    EXPECT_EQ(Complete({"kelpo", "--v"}), Words({"--version"}));
    // After "--" a word that starts with "-" is an operand.
    EXPECT_EQ(Complete({"kelpo", "--", "-"}), Words());
}

TEST_F(BashCompletion, KelpoOptionValues)
{
    // The last word is the one being completed; an empty one stands for a cursor after a space.
    // With -j nothing is offered, not even recordings, because the word is the option's value and
    // not the input.
    const struct {
        std::vector<std::string> words;
        Words offered;
    } cases[] = {
        {{"kelpo", "-c", ""}, {"show.cut", "recordings"}},
        {{"kelpo", "-kc", ""}, {"show.cut", "recordings"}},
        // -c takes the rest of the word: "k" is the cut file, the next
        // word the input.
        {{"kelpo", "-ck", "s"}, {"show.ty"}},
        {{"kelpo", "-t", ""}, {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {{"kelpo", "-t", "7"}, {"7"}},
        {{"kelpo", "-j", ""}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[1]);
        EXPECT_EQ(Complete(c.words), c.offered);
    }
}

// The input is a recording (any case of its extension); the output names
// after it are anything.
TEST_F(BashCompletion, KelpoOperands)
{
    // The folder belongs to the set because a recording may lie inside it.
    const Words recordings = {"show.ty", "Other.TMF", "clip.mpg", "recordings"};
    EXPECT_EQ(Complete({"kelpo", ""}), recordings);
    // show.cut and 5 are values of -c and -j. Counting either as an operand would make the empty
    // word an output name and offer all files.
    EXPECT_EQ(Complete({"kelpo", "-b", "-c", "show.cut", "-j", "5", ""}), recordings);
    EXPECT_EQ(Complete({"kelpo", "-k", "s"}), Words({"show.ty"}));
    EXPECT_EQ(Complete({"kelpo", "-k", "show.ty", "s"}), Words({"show.ty", "show.cut"}));
    EXPECT_EQ(Complete({"kelpo", "-k", "show.ty", "out", "n"}), Words({"notes.txt"}));
}

TEST_F(BashCompletion, VexlinNetHostsCommandsAndOptions)
{
    // Offered before a host is given and after "list". After "get" the full set from the help text
    // is expected instead.
    const Words general = {"-h", "--help", "--version"};
    EXPECT_EQ(Complete({"vexlin-net", "ti"}), Words({"tivo-den"}));
    EXPECT_EQ(Complete({"vexlin-net", "-"}), general);
    EXPECT_EQ(Complete({"vexlin-net", "tivo-den", ""}), Words({"list", "get", "delete"}));
    EXPECT_EQ(Complete({"vexlin-net", "tivo-den", "d"}), Words({"delete"}));
    EXPECT_EQ(Complete({"vexlin-net", "tivo-den", "get", "3", "-"}), HelpOptions("vexlin-net", {"-h"}));
    EXPECT_EQ(Complete({"vexlin-net", "tivo-den", "get", "--live", ""}), Words({"kelpo", "mkv", "mp4", "mux"}));
    // The value of -o is a folder, so none of the plain files are offered.
    EXPECT_EQ(Complete({"vexlin-net", "tivo-den", "get", "2", "-o", ""}), Words({"recordings"}));
    EXPECT_EQ(Complete({"vexlin-net", "tivo-den", "list", "-"}), general);
    EXPECT_EQ(Complete({"vexlin-net", "tivo-den", "delete", "4", "--"}), Words({"--help", "--version"}));
}

} // namespace
