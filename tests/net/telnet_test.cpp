// The telnet launcher: the negotiation answers and the prompt test on
// their own, and whole launcher runs against telsim on loopback.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "desktop/net/TelnetLauncher.h"
#include "tests/app/TempDir.h"
#include "tests/net/TelsimProcess.h"

namespace vexlin::net {
namespace {

// Tests the telnet launcher in two layers: the negotiation answers and the prompt rule as plain
// function calls, then whole runs against a simulated shell that can start recsim. In a run the
// launcher connects, refuses the offered options, waits for a prompt, sends its command and relays
// what comes back. It reports through a recording output guarded by a mutex, and the tests wait on
// that output or on the simulator's log before checking results. The end of a run is seen through
// ended(), after which the count of prompt boxes is read.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string out;
    // The values are passed as int because those above 127 do not fit a signed char without an
    // explicit conversion.
    for (int b : bytes) out += char(b);
    return out;
}

// A command is three bytes: 255, a verb and an option. DO (253) and DONT (254) are answered with
// WONT (252), WILL (251) and WONT with DONT, and the option is repeated unchanged. So 255 253 1
// gives 255 252 1.
TEST(TelnetNegotiation, EveryOptionIsRefusedAndOnlyTheFirstCommandAnswered) {
    struct Case {
        std::string block, reply, text;
    } cases[] = {
        {Bytes({255, 253, 1}), Bytes({255, 252, 1}), "IAC DO ECHO\r\nReply: DO -> WONT\r\n\r\n"},
        {Bytes({255, 251, 3}), Bytes({255, 254, 3}), "IAC WILL Suppress-Go-Ahead\r\nReply: WILL -> DONT\r\n\r\n"},
        {Bytes({255, 252, 24}), Bytes({255, 254, 24}), "IAC WONT Terminal Type\r\nReply: WONT -> DONT\r\n\r\n"},
        {Bytes({255, 254, 36}), Bytes({255, 252, 36}), "IAC DONT Env Variables\r\nReply: DONT -> WONT\r\n\r\n"},
        // Another verb goes back unchanged; unnamed options show their number.
        {Bytes({255, 250, 99}), Bytes({255, 250, 99}), "IAC 250 99 \r\n"},
        // Two commands in one block: only the first is answered.
        {Bytes({255, 253, 1, 255, 251, 3}), Bytes({255, 252, 1}), "IAC DO ECHO\r\nReply: DO -> WONT\r\n\r\n"},
        // Too short to be a command: nothing is sent.
        {Bytes({255, 253}), "", ""},
    };
    for (const Case& c : cases) {
        TelnetAnswer answer = AnswerTelnetCommand(c.block);
        EXPECT_EQ(answer.reply, c.reply) << answer.text;
        EXPECT_EQ(answer.text, c.text);
    }
}

// The built-in rule wants text that begins like a shell's, such as "bash" or "/var/hack", and a
// "#" as its second to last character. A configured prompt may stand anywhere in the text but must
// be there in full, so "tivo" does not satisfy "tivo$".
TEST(TelnetPrompt, TheBuiltInRuleAndTheConfiguredPrompt) {
    struct Case {
        const char* received;
        const char* prompt;
        bool recognised;
    } cases[] = {
        {"bash-2.02# ", "", true},
        {"/var/hack # ", "", true},
        {"login: ", "", false},
        {"bash-2.02#", "", false},      // the "#" must be second to last
        {"Welcome\r\nbash# ", "", false}, // the text since the connection must begin like a shell's
        {"Welcome to the TiVo\r\ntivo$ ", "tivo$", true},
        {"tivo", "tivo$", false},
        {"bash-2.02# ", "tivo$", true}, // the built-in rule holds beside a configured prompt
        {"", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsShellPrompt(c.received, c.prompt), c.recognised) << c.received;
}

// Keeps what the launcher shows, as the window would with its edits applied
// (a line ends in CR LF; erasing deletes back to the last line end).
class RecordingOutput : public TelnetOutput {
public:
    // Applies one batch under a single lock, so a waiting test sees either none of it or all of
    // it.
    void write(OutputBatch batch) override {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t bytes = 0;
        for (const OutputPiece& piece : batch) {
            // Cuts back to just after the last newline, or to nothing when there is none:
            // "a\r\n10%" becomes "a\r\n", and the piece's own text then follows.
            if (piece.eraseLine) shown_.resize(shown_.rfind('\n') == std::string::npos ? 0 : shown_.rfind('\n') + 1);
            shown_ += piece.text;
            bytes += piece.text.size();
        }
        // Counts all text ever received, including what was erased or trimmed, so it can be far
        // larger than shown_.
        total_ += bytes;
        biggestBatch_ = std::max(biggestBatch_, bytes);
        // Only the end is kept, as the window keeps only its last 21000 characters.
        if (shown_.size() > 100000) shown_.erase(0, shown_.size() - 50000);
        changed_.notify_all();
    }
    // Wakes nobody, because neither wait function looks at this count. Tests read it after waiting
    // for something else.
    void promptMissing() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++promptBoxes_;
    }
    void ended() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    // The condition is checked before sleeping, so text that arrived earlier is found too. Only
    // the kept end of the output is searched, and false means that the time ran out.
    bool waitFor(const std::string& part, int milliseconds = 10000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                 [&] { return shown_.find(part) != std::string::npos; });
    }
    bool waitEnded(int milliseconds = 10000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return ended_; });
    }
    // Returns a copy, so the caller can search it while the launcher goes on writing.
    std::string shown() {
        std::lock_guard<std::mutex> lock(mutex_);
        return shown_;
    }
    int promptBoxes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return promptBoxes_;
    }
    size_t biggestBatch() {
        std::lock_guard<std::mutex> lock(mutex_);
        return biggestBatch_;
    }
    size_t total() {
        std::lock_guard<std::mutex> lock(mutex_);
        return total_;
    }

private:
    // Guards all the fields below, which are written through the launcher's callbacks and read by
    // the test's thread.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string shown_;
    size_t total_ = 0, biggestBatch_ = 0;
    int promptBoxes_ = 0;
    bool ended_ = false;
};

// A loopback port that nothing listens on.
uint16_t RefusedPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    // The port stays 0, so bind picks a free one. The socket never listens and is closed before
    // its number is returned.
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local);
    // getsockname reads this as the size of the buffer and overwrites it with the size of the
    // address.
    socklen_t length = sizeof local;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
    ::close(s);
    return ntohs(local.sin_port);
}

class TelnetLauncherRun : public ::testing::Test {
protected:
    // Short waits keep the runs quick: 1.5 seconds without a prompt end the launcher, well inside
    // the 10 seconds that the output's wait functions allow by default.
    TelnetOptions Options(uint16_t port) {
        TelnetOptions o;
        o.address = "127.0.0.1";
        o.port = port;
        o.command = "/var/hack/harvestd_mfs7 -s /var/hack/RecList.tcl";
        o.settleMilliseconds = 50;
        o.promptWaitMilliseconds = 1500;
        return o;
    }
    // The command line telsim uses for recsim. Port 0 lets the system choose, so runs do not
    // compete for a fixed port.
    std::vector<std::string> Recsim() { return {"--address", "127.0.0.1", "--port", "0", served.path()}; }

    TempDir served;
    // Shared with the launcher, so the output lives as long as either of them holds it.
    std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
};

TEST_F(TelnetLauncherRun, StartsTheServerAndRelaysItsOutputUntilStopped) {
    test::TelsimProcess telsim({}, Recsim());
    ASSERT_NE(telsim.port, 0) << telsim.firstLine;
    TelnetOptions options = Options(telsim.port);
    // At this level the negotiation is part of the output, which the checks below need.
    options.verbosity = 1;
    auto launcher = std::make_unique<TelnetLauncher>(options, output);
    // This line comes from recsim itself, so the connection, the negotiation, the prompt and the
    // command are all in the text by the time it is copied.
    ASSERT_TRUE(output->waitFor("recsim listening on 127.0.0.1 port")) << output->shown();
    const std::string shown = output->shown();
    EXPECT_EQ(shown.find("Telneting to the TIVO...\r\nConnecting to '127.0.0.1'\r\nConnected...\r\n"), 0u) << shown;
    EXPECT_NE(shown.find("IAC DO ECHO\r\nReply: DO -> WONT\r\n\r\nIAC WILL Suppress-Go-Ahead\r\nReply: WILL -> DONT\r\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("We got 'bash-2.02# ' which is the prompt!\r\nbash-2.02# "
                         "/var/hack/harvestd_mfs7 -s /var/hack/RecList.tcl\r\n"),
              std::string::npos)
        << shown;
    // What telsim was answered, and that it ran recsim for the command.
    EXPECT_TRUE(telsim.waitFor("recsim started"));
    EXPECT_NE(telsim.log().find("sent IAC DO 1, got IAC WONT 1"), std::string::npos) << telsim.log();
    EXPECT_NE(telsim.log().find("sent IAC WILL 3, got IAC DONT 3"), std::string::npos) << telsim.log();
    // The launcher stays connected after sending the command, since the server's output arrives
    // over the same connection.
    EXPECT_TRUE(launcher->running());

    // Stop closes the connection, and the server ends with it.
    launcher->stop();
    EXPECT_TRUE(output->waitEnded());
    EXPECT_TRUE(telsim.waitFor("connection closed"));
    EXPECT_TRUE(telsim.waitFor("recsim stopped"));
    EXPECT_EQ(output->promptBoxes(), 0);
}

// The greeting before the prompt does not begin like a shell's and the prompt has no "#", so only
// the configured text can match.
TEST_F(TelnetLauncherRun, AConfiguredPromptIsFoundAnywhere) {
    test::TelsimProcess telsim({"--prompt", "Welcome to the TiVo\r\ntivo$ "}, Recsim());
    ASSERT_NE(telsim.port, 0) << telsim.firstLine;
    TelnetOptions options = Options(telsim.port);
    options.prompt = "tivo$";
    TelnetLauncher launcher(options, output);
    ASSERT_TRUE(output->waitFor("recsim listening")) << output->shown();
    EXPECT_EQ(output->promptBoxes(), 0);
    // Below verbosity 1 the negotiation is not shown.
    EXPECT_EQ(output->shown().find("IAC"), std::string::npos);
    // Without the configured prompt the same shell is not recognised.
    test::TelsimProcess other({"--prompt", "Welcome to the TiVo\r\ntivo$ "}, Recsim());
    // A separate output keeps this launcher's prompt box out of the count of the first one, which
    // is still running.
    auto unrecognised = std::make_shared<RecordingOutput>();
    TelnetLauncher plain(Options(other.port), unrecognised);
    EXPECT_TRUE(unrecognised->waitEnded());
    EXPECT_EQ(unrecognised->promptBoxes(), 1);
}

TEST_F(TelnetLauncherRun, NoPromptWithinTheWaitEndsTheLauncherWithItsBox) {
    test::TelsimProcess telsim({"--no-prompt"}, Recsim());
    ASSERT_NE(telsim.port, 0) << telsim.firstLine;
    TelnetLauncher launcher(Options(telsim.port), output);
    ASSERT_TRUE(output->waitEnded(10000));
    EXPECT_EQ(output->promptBoxes(), 1);
    EXPECT_FALSE(launcher.running());
    EXPECT_TRUE(telsim.waitFor("connection closed"));
    // The command must not have been sent, since no shell was recognised.
    EXPECT_EQ(telsim.log().find("recsim started"), std::string::npos);
}

TEST_F(TelnetLauncherRun, AShellThatHangsUpAtOnceFailsWithoutTheWholeWait) {
    test::TelsimProcess telsim({"--close-at-once"}, Recsim());
    ASSERT_NE(telsim.port, 0) << telsim.firstLine;
    TelnetOptions options = Options(telsim.port);
    // The wait is set to a minute so that an end within the limits below can only come from
    // noticing the closed connection.
    options.promptWaitMilliseconds = 60000;
    const auto started = std::chrono::steady_clock::now();
    TelnetLauncher launcher(options, output);
    ASSERT_TRUE(output->waitEnded(20000));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    // A connection that closes before a prompt counts as a missing prompt and brings up the same
    // box.
    EXPECT_EQ(output->promptBoxes(), 1);
}

TEST_F(TelnetLauncherRun, ARefusedConnectionIsShownAndTheLauncherIdlesUntilStopped) {
    TelnetLauncher launcher(Options(RefusedPort()), output);
    ASSERT_TRUE(output->waitFor("ERROR: Failed to Connect!\r\n"));
    EXPECT_EQ(output->shown(), "Telneting to the TIVO...\r\nConnecting to '127.0.0.1'\r\nERROR: Failed to Connect!\r\n");
    // Gives the launcher time to end by itself, so that finding it still running means something.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(launcher.running());
    launcher.stop();
    EXPECT_TRUE(output->waitEnded());
    // The box is for a shell that showed no prompt; a refused connection is told in the output
    // alone.
    EXPECT_EQ(output->promptBoxes(), 0);
}

TEST_F(TelnetLauncherRun, AFloodOfOutputIsRelayedInBoundedBatches) {
    // 10u << 20 is 10485760 bytes, so the total checked below must exceed 9437184.
    const uint64_t flood = 10u << 20;
    test::TelsimProcess telsim({"--flood-bytes", std::to_string(flood)}, Recsim());
    ASSERT_NE(telsim.port, 0) << telsim.firstLine;
    TelnetLauncher launcher(Options(telsim.port), output);
    // The marker is sent after the flood, so once it is seen the totals cover everything before
    // it. It is found because trimming removes text from the front only.
    ASSERT_TRUE(output->waitFor("flood done\r\n", 60000)) << output->total();
    // Everything passed (CR LF kept, the progress lines rewritten) and no
    // batch held more than the launcher reads ahead.
    EXPECT_GT(output->total(), flood * 9 / 10);
    // Holds the launcher to its read-ahead: 16384 bytes plus two blocks in any one batch, however
    // fast the shell sends.
    EXPECT_LE(output->biggestBatch(), 16384u + kTelnetBlock * 2);
    const std::string shown = output->shown();
    // The progress lines overwrite each other in place, so only the last value, 30%, remains on
    // its line and the earlier 10% is gone.
    EXPECT_NE(shown.find("\n30%\r\n"), std::string::npos);
    EXPECT_EQ(shown.find("10%"), std::string::npos);
}

} // namespace
} // namespace vexlin::net
