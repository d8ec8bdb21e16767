// The list and delete exchanges end to end: against recsim serving builder
// recordings, and against a small loopback listener that records the exact
// bytes of each command.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/net/ServerClient.h"
#include "desktop/net/Sockets.h"
#include "engine/core/Engine.h"
#include "tests/e2e/KelpoHarness.h"
#include "tests/net/CommandRecorder.h"
#include "tests/net/RecordingReport.h"
#include "tests/support/RecsimProcess.h"
#include "tests/support/TyBuilder.h"

namespace fs = std::filesystem;

namespace vexlin::net {
namespace {

using test::CommandRecorder;
using test::PortOf;
using test::RefusingPort;

// Runs list and delete exchanges over loopback sockets and compares the log, the status lines and
// the show table with exact expected text. The command tests talk to a recorder that answers from
// a function and hands back the commands it received; the fixture tests talk to recsim, which
// serves recordings copied into a temporary directory. A delete uses one connection, and a
// non-empty reply to it leads to a second connection that fetches the list into the same table.
// Indexes and entry pointers taken before a delete therefore no longer fit the table after it.
ShowEntry Entry(const std::string& title, const std::string& episode, const std::string& fsid)
{
    ShowEntry entry;
    entry.title = title;
    entry.episodeTitle = episode;
    entry.fsid = fsid;
    return entry;
}

// Three selected rows must travel as one DELETE command, and the reply must trigger a refresh that
// replaces the table. Rows are selected by index: 0, 1 and 2 become FSIDs 11, 22 and 33, while row
// 3 is not selected and its FSID must not be sent.
TEST(ServerClientCommands, ShowingAndDeleteGoOutExactly)
{
    {
        // Two commands are expected, the delete and the list request after it, so the reply is
        // chosen by the command's text.
        CommandRecorder server(2, [](const std::string& command) -> std::string {
            return command == "SHOWING" ? "<Title>:<Left><FSID>:<44>\n" : "Deleted 11\nDeleted 22\nDeleted 33\n";
        });
        ShowList list;
        list.entries[0] = Entry("Show", "Pilot", "11");
        list.entries[1] = Entry("Movie", "", "22");
        list.entries[2] = Entry("News", "", "33");
        list.entries[3] = Entry("Kept", "", "44");
        list.count = 4;
        test::RecordingReport report;
        delete_shows({"127.0.0.1", server.port}, {0, 1, 2}, &list, report);
        // The comparison is a prefix match that stops at "bytes in ", so the text after it does
        // not matter. The 26 bytes are the whole SHOWING reply with its line end: 14 for the title
        // field, 11 for the FSID field and 1 for the newline.
        EXPECT_TRUE(report.logText.starts_with(
                  "Deleting list from the server...\r\n"
                  "Deleting 'Show-Pilot'... \r\nDeleting 'Movie'... \r\nDeleting 'News'... \r\n"
                  "Connecting to '127.0.0.1'\r\nConnected...\r\n\r\n\r\n"
                  "Deleted 11\nDeleted 22\nDeleted 33\n\r\n"
                  "Clear RecList List...\r\nConnecting to '127.0.0.1'\r\nConnected...\r\nGetting RecList data...\r\n"
                  "Total Size = 26 bytes in "))
            << report.logText;
        // The count drops from 4 to 1 because the refresh rebuilds the table from the reply and
        // does not merely remove the deleted rows.
        ASSERT_EQ(list.count, 1u);
        EXPECT_EQ(list.entries[0].title, "Left");
        EXPECT_EQ(report.showLines.size(), 1u);
        // Kbytes are whole units of 1024, so 26 bytes are reported as 0.
        EXPECT_EQ(report.statusLines.back(), "Done... Read 0 kbytes");
        // The refreshed list replaced the old one; the entries after it are empty.
        EXPECT_EQ(list.entries[1].fsid, "");
        // The commands come back in the order they arrived, which also proves that the refresh
        // follows the delete.
        EXPECT_EQ(server.finish(), (std::vector<std::string>{"DELETE 11,22,33", "SHOWING"}));
    }
}

// Tells apart the two ways a delete comes to nothing: no usable selection, which opens no
// connection, and an empty reply from the server.
TEST(ServerClientCommands, EmptyRepliesAndNoSelection)
{
    // Neither unusable selection below connects, so the two expected commands are left for the
    // delete of row 0 and the fetch after it.
    CommandRecorder server(2, [](const std::string&) { return std::string(); });
    ShowList list;
    list.entries[0] = Entry("Show", "", "11");
    list.count = 1;
    test::RecordingReport report;
    delete_shows({"127.0.0.1", server.port}, {}, &list, report);
    // Index 5 lies past the single entry and is treated like an empty selection.
    delete_shows({"127.0.0.1", server.port}, {5}, &list, report);
    EXPECT_EQ(report.logText, "Deleting list from the server...\r\nSorry... You must select at least 1 show first...\r\n"
                              "Deleting list from the server...\r\nSorry... You must select at least 1 show first...\r\n");
    report.logText.clear();
    delete_shows({"127.0.0.1", server.port}, {0}, &list, report);
    EXPECT_TRUE(report.logged("\r\nSorry.. Could not delete the show.\r\n")) << report.logText;
    EXPECT_FALSE(report.logged("Clear RecList List")) << "an empty delete reply must not refresh the list";
    // A failed delete leaves the table as it was.
    EXPECT_EQ(list.count, 1u);
    report.logText.clear();
    EXPECT_EQ(fetch_show_list({"127.0.0.1", server.port}, &list, report), -1);
    EXPECT_TRUE(report.logged("Getting RecList data...\r\nSorry.. Could not obtain the list.\r\n")) << report.logText;
    // A failed fetch, in contrast, leaves the table empty: the old rows are cleared before the
    // reply is known.
    EXPECT_EQ(list.count, 0u);
}

// An entry without an FSID is named in the log and left out of the
// command; with nothing left no command goes out at all. The reply is shown
// with its control characters made harmless, and no more of it than fits.
TEST(ServerClientCommands, DeleteSkipsEntriesWithoutAnFsidAndShowsThePrintableReply)
{
    // These are 21 bytes, of which the escape and the bell are to be replaced and the newline
    // kept.
    const std::string head = "Deleted 22\x1b]0;owned\x07\n"; // a terminal title escape
    // The reply is 3021 bytes long. The expectations below need kDeleteReplyShown to lie between
    // 21 and 3021: below that the size subtraction would wrap, and above it there would be no cut
    // to report.
    const std::string longReply = head + std::string(3000, 'x');
    // The function holds longReply by reference, so the string has to be declared before the
    // server and outlive it.
    CommandRecorder server(2, [&](const std::string& command) {
        return command == "SHOWING" ? std::string("<Title>:<Left><FSID>:<44>\n") : longReply;
    });
    ShowList list;
    list.entries[0] = Entry("Nameless", "", "");
    list.entries[1] = Entry("Movie", "", "22");
    list.count = 2;
    test::RecordingReport report;
    delete_shows({"127.0.0.1", server.port}, {0, 1}, &list, report);
    EXPECT_TRUE(report.logged("'Nameless' has no FSID on the list: it cannot be deleted.\r\nDeleting 'Movie'... \r\n"))
        << report.logText;
    // Each control character becomes one "?", so the shown head is still head.size() bytes long
    // and the rest of the limit is filled with x. The remainder is counted from the length of the
    // reply as received.
    EXPECT_TRUE(report.logged("\r\n\r\nDeleted 22?]0;owned?\n" + std::string(kDeleteReplyShown - head.size(), 'x') +
                              "\r\n(" + std::to_string(longReply.size() - kDeleteReplyShown) +
                              " more bytes of the reply not shown)\r\n"))
        << report.logText;
    EXPECT_EQ(report.logText.find('\x1b'), std::string::npos);
    EXPECT_EQ(server.finish(), (std::vector<std::string>{"DELETE 22", "SHOWING"}));

    // Only entries without one: nothing is sent.
    const RefusingPort refused;
    // The refresh above put "Left" into row 0, so the nameless entry has to be set up again.
    list.entries[0] = Entry("Nameless", "", "");
    list.count = 1;
    report.logText.clear();
    // An attempt to connect would add a "Connecting" line and an error to the log, and the exact
    // comparison below would fail.
    delete_shows({"127.0.0.1", refused.port}, {0}, &list, report);
    EXPECT_EQ(report.logText, "Deleting list from the server...\r\n'Nameless' has no FSID on the list: it cannot be "
                              "deleted.\r\n");
}

// A command that would grow past its limit ends at the last whole FSID, because a cut one could
// name a different recording.
TEST(ServerClientCommands, DeleteNeverCutsAnFsid)
{
    CommandRecorder server(2, [](const std::string& command) {
        return command == "SHOWING" ? std::string() : std::string("ok\n");
    });
    ShowList list;
    list.entries[0] = Entry("Short", "", "11");
    // This FSID alone is as long as the whole command may be, so it cannot fit behind "DELETE 11".
    list.entries[1] = Entry("Long", "", std::string(kDeleteCommandLimit, '9'));
    // FSID 33 would still fit after the first one, but filling stops at the first entry that does
    // not, so this one is dropped too.
    list.entries[2] = Entry("After", "", "33");
    list.count = 3;
    test::RecordingReport report;
    delete_shows({"127.0.0.1", server.port}, {0, 1, 2}, &list, report);
    EXPECT_TRUE(report.logged("Deleting 'Short'... \r\nThe delete command is full (10240 bytes): 'Long' and the "
                              "shows after it are not deleted.\r\nConnecting"))
        << report.logText;
    EXPECT_EQ(server.finish().at(0), "DELETE 11");
}

TEST(Sockets, ListenerWaitAndAvailableBytes)
{
    // Port 0 lets the system pick a free port, which PortOf then reads back from the socket.
    const int listener = open_data_listener("127.0.0.1", 0);
    ASSERT_GE(listener, 0);
    EXPECT_EQ(wait_readable(listener, 1), 0) << "nobody connected yet";
    const int client = connect_stream("127.0.0.1", PortOf(listener));
    ASSERT_GE(client, 0);
    // A connection waiting to be accepted makes the listener readable, so the wait succeeds before
    // accept is called.
    EXPECT_GT(wait_readable(listener, 5), 0);
    const int accepted = ::accept(listener, nullptr, nullptr);
    EXPECT_EQ(bytes_available(accepted), 0);
    ASSERT_TRUE(send_all(client, "12345"));
    EXPECT_GT(wait_readable(accepted, 5), 0);
    // Asking for the available bytes does not consume them: the same five are received below.
    EXPECT_EQ(bytes_available(accepted), 5);
    close_socket(client);
    char buffer[16];
    // The client has already closed, yet the five buffered bytes are delivered first; only the
    // next call returns 0 for the end of the stream.
    EXPECT_EQ(receive_some(accepted, buffer, sizeof buffer), 5);
    EXPECT_EQ(receive_some(accepted, buffer, sizeof buffer), 0) << "the peer closed";
    close_socket(accepted);
    close_socket(listener);
    EXPECT_EQ(bytes_available(-1), -1);
}

TEST(Sockets, FailuresPrintTheirMessages)
{
    const RefusingPort refused;
    ASSERT_NE(refused.port, 0);
    const uint16_t freePort = refused.port;
    // Stays open through the loop so that its port is taken when the third case tries to bind it.
    const int holder = open_data_listener("127.0.0.1", 0);
    // The calls are stored as functions so that each one runs inside the loop, under its own
    // recorder. The host name ends in the reserved "invalid" domain and does not resolve, and the
    // last bind uses an address reserved for documentation, which is not one of this machine's
    // own.
    struct Case {
        std::function<int()> call;
        std::string message;
    } cases[] = {
        {[&] { return connect_stream("127.0.0.1", freePort); }, "ERROR: Could not connect the socket!\n"},
        {[&] { return connect_stream("no-such-host.invalid", 3565); },
         "ERROR: Host no-such-host.invalid not found...\n"},
        {[&] { return open_data_listener("127.0.0.1", PortOf(holder)); }, "ERROR: Bind called failed!\n"},
        {[&] { return open_data_listener("192.0.2.1", 0); }, "ERROR: Bind called failed!\n"},
    };
    for (const Case& c : cases) {
        // A new recorder for each case keeps the messages of earlier calls out of the comparison.
        MessageRecorder messages;
        EXPECT_EQ(c.call(), -1) << c.message;
        EXPECT_EQ(messages.text(), c.message);
    }
    close_socket(holder);

    // A failed fetch speaks in two places: the socket function's message goes to this recorder,
    // the fetch's own line to the report.
    MessageRecorder messages;
    ShowList list;
    test::RecordingReport report;
    EXPECT_EQ(fetch_show_list({"127.0.0.1", freePort}, &list, report), -1);
    EXPECT_EQ(report.logText, "Clear RecList List...\r\nConnecting to '127.0.0.1'\r\nERROR: Failed to Connect!\r\n");
    EXPECT_EQ(messages.text(), "ERROR: Could not connect the socket!\n");
}

class RecsimClientTest : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so the tests can rely on both
    // recordings being in place.
    void SetUp() override
    {
        std::string error;
        const std::string recording = vexlin::test::CachedRecording(
            vexlin::test::DefaultOptions(vexlin::test::Layout::kSeries2), nullptr, &error);
        ASSERT_FALSE(recording.empty()) << error;
        temp = std::make_unique<kelpo_e2e::TempDir>(std::string("net_client_test_") +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        served = temp->path();
        // The name alone supplies the title and the episode here: "Show-Pilot" is listed as "Show"
        // with the episode "Pilot".
        fs::copy_file(recording, served / "Show-Pilot.ty");
        fs::copy_file(recording, served / "Movie_Night.ty");
        // The text file beside the recording supplies its fields; the year 1/5/4 shows up in the
        // parsed list as 01/05/04.
        std::ofstream(served / "Movie_Night.txt") << "Title: Movie Night\nStation: KABC\nYear: 1/5/4\n";
    }

    // Returns a pointer into the list's own table, or null when no title matches. It must not be
    // used after the next fetch or delete, which rewrites the entries.
    const ShowEntry* Find(const ShowList& list, const std::string& title)
    {
        for (size_t i = 0; i < list.count; ++i)
            if (list.entries[i].title == title)
                return &list.entries[i];
        return nullptr;
    }

    std::unique_ptr<kelpo_e2e::TempDir> temp;
    fs::path served;
};

TEST_F(RecsimClientTest, FetchThenDeleteOneAndRefresh)
{
    vexlin::test::RecsimProcess server(served.string(), {});
    ASSERT_NE(server.port, 0) << server.firstLine;
    const ServerEndpoint endpoint{"127.0.0.1", server.port};
    ShowList list;
    test::RecordingReport report;
    ASSERT_EQ(fetch_show_list(endpoint, &list, report), 0) << report.logText;
    ASSERT_EQ(list.count, 2u);
    const ShowEntry* show = Find(list, "Show");
    const ShowEntry* movie = Find(list, "Movie Night");
    ASSERT_TRUE(show && movie);
    EXPECT_EQ(show->episodeTitle, "Pilot");
    EXPECT_EQ(show->tyStream, show->fsid) << "the part list is the value without its first character";
    EXPECT_EQ(movie->year, "01/05/04");
    EXPECT_EQ(movie->station, "KABC");
    EXPECT_EQ(report.showLines.size(), 2u);
    EXPECT_TRUE(report.logged("Connecting to '127.0.0.1'\r\nConnected...\r\nGetting RecList data...\r\nTotal Size = "))
        << report.logText;
    EXPECT_FALSE(report.logged("Unknown tag"));
    EXPECT_EQ(report.statusLines.back(), "Done... Read 0 kbytes");

    // Copied because show points into the table that the delete is about to refill.
    const std::string deleted = show->fsid;
    const size_t showIndex = size_t(show - &list.entries[0]);
    // Starting with a fresh report makes the count of clears below cover the refresh alone,
    // without the first fetch.
    report = {};
    delete_shows(endpoint, {showIndex}, &list, report);
    EXPECT_TRUE(report.logged("Deleting 'Show-Pilot'... \r\n")) << report.logText;
    EXPECT_TRUE(report.logged("Deleted " + deleted)) << report.logText;
    EXPECT_EQ(report.clears, 1) << "the list is fetched again after the delete";
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.entries[0].title, "Movie Night");
    EXPECT_NE(server.log().find("DELETE"), std::string::npos);
}

TEST_F(RecsimClientTest, BrokenListRepliesEndCleanly)
{
    {
        vexlin::test::RecsimProcess server(served.string(), {"--oversized-list"});
        ShowList list;
        test::RecordingReport report;
        EXPECT_EQ(fetch_show_list({"127.0.0.1", server.port}, &list, report), 0);
        // The size covers the whole reply although only its first 102400 bytes are parsed:
        // 10485760 - 102400 leaves the 10383360 ignored bytes, and 10485760 / 1024 gives the 10240
        // kbytes of the status line.
        EXPECT_TRUE(report.logged("Total Size = 10485760 bytes in ")) << report.logText;
        EXPECT_TRUE(report.logged("The list reply is longer than 102400 bytes: the rest (10383360 bytes) is "
                                  "ignored.\r\n"));
        EXPECT_EQ(report.statusLines.back(), "Done... Read 10240 kbytes");
        EXPECT_LE(list.count, ShowList::kCapacity);
        // Each kept entry gives one line in the list box, also when the reply is cut.
        EXPECT_EQ(report.showLines.size(), list.count);
        EXPECT_TRUE(server.alive());
    }
    {
        vexlin::test::RecsimProcess server(served.string(), {"--malformed-list"});
        ShowList list;
        test::RecordingReport report;
        EXPECT_EQ(fetch_show_list({"127.0.0.1", server.port}, &list, report), 0);
        // Fatal on a mismatch, since the checks below read fixed rows. Broken records still become
        // entries, so the row numbers depend on none being skipped.
        ASSERT_EQ(list.count, 7u) << report.logText;
        EXPECT_EQ(list.entries[0].title, "a value that never ends");
        EXPECT_EQ(list.entries[1].title, "");
        EXPECT_EQ(list.entries[2].fsid, "99999");
        EXPECT_EQ(list.entries[3].year, "not a date");
        // The size is kept as text, so a negative one passes through unchanged.
        EXPECT_EQ(list.entries[3].totalSize, "-12");
        EXPECT_EQ(list.entries[5].title, std::string(4000, 'x'));
        EXPECT_EQ(list.entries[6].fsid, "1001");
        EXPECT_TRUE(report.logged("Unknown tag <Bogus>\r\n\ttag data <an unknown tag>\r\n")) << report.logText;
    }
}

} // namespace
} // namespace vexlin::net
