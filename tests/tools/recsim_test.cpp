// recsim run as a program and spoken to over loopback sockets as the desktop
// client would: the list reply in the client's grammar, DELETE, both ways a
// recording is delivered, every fault option, and bad clients.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RecsimProcess.h"
#include "tests/support/TyBuilder.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// ParseList wants all of these in a line and nothing else, so a tag added to the server's reply
// has to be added here too.
constexpr const char* kTags[] = {"Title", "EpisodeTitle", "Description", "TyStream", "TotalSize",
                                 "Date", "Day", "Year", "Station", "FSID"};

using Recsim = vexlin::test::RecsimProcess;

// Returns a connected blocking socket that the caller must close, or -1 with nothing left open.
int Connect(uint16_t port)
{
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// Reads until the peer closes; false when that takes longer than 30 seconds.
bool ReadToClose(int socket, Bytes* bytes)
{
    uint8_t buffer[65536];
    for (;;) {
        // The 30 seconds start anew with each wait, so a slow sender that keeps sending is not cut
        // off. A timeout and a poll error both end in false, and the bytes read until then stay in
        // *bytes.
        pollfd watch{socket, POLLIN, 0};
        if (::poll(&watch, 1, 30000) != 1)
            return false;
        ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got < 0)
            return false;
        // Zero bytes from recv means the peer has closed its side in an orderly way, which is the
        // one successful end of this loop.
        if (got == 0)
            return true;
        bytes->insert(bytes->end(), buffer, buffer + got);
    }
}

// One command on a fresh connection, the reply read until the server closes.
Bytes Exchange(uint16_t port, const std::string& command)
{
    Bytes reply;
    int socket = Connect(port);
    // EXPECT does not leave the function, so the return below is needed to keep -1 away from send
    // and poll.
    EXPECT_GE(socket, 0);
    if (socket < 0)
        return reply;
    // MSG_NOSIGNAL turns a write to a connection the server has already closed into an error; a
    // SIGPIPE would end the whole test program. The sending side is not shut down afterwards, so
    // the server has to find the end of the command by itself.
    EXPECT_EQ(::send(socket, command.data(), command.size(), MSG_NOSIGNAL), ssize_t(command.size()));
    EXPECT_TRUE(ReadToClose(socket, &reply)) << "no close after " << command.substr(0, 40);
    ::close(socket);
    return reply;
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Entry = std::map<std::string, std::string>;

// The list reply checked strictly against the client's grammar: a
// "<Tcl created pool>" line first, then one line per recording holding every
// tag once, each written "<Name>:<value>", values free of "<" and ">", the
// last line ended by a line feed. False with the fault in *error.
bool ParseList(const std::string& reply, std::vector<Entry>* entries, std::string* error)
{
    // This check also guarantees that the search for a line feed below succeeds for each line, so
    // end is never npos there.
    if (reply.empty() || reply.back() != '\n')
        return (*error = "the reply does not end in a line feed"), false;
    size_t start = 0;
    bool first = true;
    while (start < reply.size()) {
        size_t end = reply.find('\n', start);
        const std::string line = reply.substr(start, end - start);
        start = end + 1;
        if (first) {
            if (line != "<Tcl created pool>")
                return (*error = "first line: " + line), false;
            first = false;
            continue;
        }
        Entry entry;
        size_t at = 0;
        while (at < line.size()) {
            // For "<Title>:<Show>" with at 0, close is 6 and valueEnd is 13. The name is the 5
            // characters from 1, the value the 4 characters from 9, and the next tag is looked for
            // at 14.
            size_t close = line.find(">:<", at);
            // A missing separator is passed on as npos, so the single test of valueEnd below
            // covers both a missing separator and an unclosed value.
            size_t valueEnd = close == std::string::npos ? close : line.find('>', close + 3);
            if (line[at] != '<' || valueEnd == std::string::npos)
                return (*error = "not a tag at " + line.substr(at)), false;
            const std::string name = line.substr(at + 1, close - at - 1);
            const std::string value = line.substr(close + 3, valueEnd - close - 3);
            // A value ends at the first ">", so it can hold no other and only "<" is looked for. A
            // stray ">" leaves text behind that does not start a tag and fails on the next round.
            if (name.find_first_of("<>") != std::string::npos || value.find('<') != std::string::npos ||
                entry.count(name))
                return (*error = "bad or repeated tag " + name), false;
            entry[name] = value;
            at = valueEnd + 1;
        }
        for (const char* tag : kTags)
            if (!entry.count(tag))
                return (*error = std::string("missing tag ") + tag + " in " + line), false;
        // Repeated names were refused and all known tags are present by now, so a different count
        // can only mean an unknown name.
        if (entry.size() != std::size(kTags))
            return (*error = "unexpected tag in " + line), false;
        const std::regex number("[0-9]+");
        // regex_match has to cover the whole text. TyStream is a slash and then numbers joined by
        // slashes or commas, such as "/12" or "/12/13"; the length is tested first so that its
        // first character and the rest exist.
        if (entry["TyStream"].size() < 2 || entry["TyStream"][0] != '/' ||
            !std::regex_match(entry["TyStream"].substr(1), std::regex("[0-9]+([/,][0-9]+)*")) ||
            !std::regex_match(entry["TotalSize"], number) || !std::regex_match(entry["FSID"], number) ||
            !std::regex_match(entry["Date"], std::regex("[0-9]{2}/[0-9]{2}")) ||
            !std::regex_match(entry["Day"], std::regex("Sun|Mon|Tue|Wed|Thu|Fri|Sat")) ||
            !std::regex_match(entry["Year"], std::regex("[0-9]+/[0-9]+/[0-9]+")))
            return (*error = "bad value in " + line), false;
        entries->push_back(entry);
    }
    return true;
}

// A reply that breaks the grammar is reported but the entries read before the fault are still
// returned. Callers therefore check the size before they use what Find gives them.
std::vector<Entry> List(uint16_t port)
{
    std::vector<Entry> entries;
    std::string error;
    EXPECT_TRUE(ParseList(Text(Exchange(port, "SHOWING")), &entries, &error)) << error;
    return entries;
}

// The pointer goes into the caller's vector, so keep that vector alive and unchanged while using
// it. An unknown title gives null.
const Entry* Find(const std::vector<Entry>& entries, const std::string& title)
{
    for (const Entry& entry : entries)
        if (entry.at("Title") == title)
            return &entry;
    return nullptr;
}

// The part list the client sends: the TyStream value without its first character.
std::string Parts(const Entry& entry) { return entry.at("TyStream").substr(1); }

// Each test gets its own folder with two recordings to serve and some decoys, and starts its own
// server on it. The tests compare what arrives with original and second, the bytes of the two
// served files.
class RecsimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        recording = vexlin::test::CachedRecording(vexlin::test::DefaultOptions(vexlin::test::Layout::kSeries2),
                                                  nullptr, &error);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests may rely on the
        // recording being there.
        ASSERT_FALSE(recording.empty()) << error;
        // The process number and the test name keep tests that run at the same time out of each
        // other's folders. What an earlier run left under the same name is removed first.
        dir = fs::temp_directory_path() /
              ("recsim_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "served");
        served = dir / "served";
        // The list shows this name as title "Show" and episode "Pilot". It is a copy because one
        // test lets the server delete it.
        fs::copy_file(recording, served / "Show-Pilot.ty");
        original = ReadFile(recording);
        // A second part: the first two chunks, so a two-part list is told apart.
        Bytes head(original.begin(), original.begin() + std::min<size_t>(original.size(), 2 * 131072));
        std::ofstream(served / "Movie_Night.ty", std::ios::binary).write(
            reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
        // Two chunks are 262144 bytes, the amount from which the slow-sending test works out its
        // times.
        second = head;
        // This text file shares the recording's stem and supplies its details. Its title holds the
        // two characters a value may not contain; each arrives as a space, so the tests look for
        // "Big  Movie " with two spaces inside and one at the end.
        std::ofstream(served / "Movie_Night.txt") << "Title: Big <Movie>\nStation: KABC\nYear: 1/5/4\n";
        // Things that must not be served: another file type, a folder, and a
        // link to a file outside the directory.
        std::ofstream(served / "notes.txt") << "not a recording\n";
        // The name has a recording's extension, so judging by extension alone would wrongly list
        // the folder. The link below tests the same with a target that exists.
        fs::create_directories(served / "folder.ty");
        std::ofstream(dir / "outside.ty") << "outside";
        fs::create_symlink(dir / "outside.ty", served / "link.ty");
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string recording;
    fs::path dir, served;
    Bytes original, second;
};

TEST_F(RecsimTest, ListReplyFollowsTheClientsGrammar)
{
    Recsim server(served, {});
    ASSERT_NE(server.port, 0) << server.firstLine;
    const std::vector<Entry> entries = List(server.port);
    // Two entries mean that the text files, the folder and the link were all left out.
    ASSERT_EQ(entries.size(), 2u);
    const Entry* show = Find(entries, "Show");
    const Entry* movie = Find(entries, "Big  Movie ");
    ASSERT_TRUE(show && movie);
    EXPECT_EQ(show->at("EpisodeTitle"), "Pilot");
    // The size is in units of 1048576 bytes, rounded up. The 262144 bytes of the other recording
    // give 1310719 / 1048576, which is 1.
    EXPECT_EQ(show->at("TotalSize"), std::to_string((original.size() + 1048575) / 1048576));
    EXPECT_EQ(show->at("TyStream"), "/" + show->at("FSID"));
    EXPECT_EQ(movie->at("EpisodeTitle"), "");
    EXPECT_EQ(movie->at("Station"), "KABC");
    EXPECT_EQ(movie->at("Year"), "1/5/4");
    EXPECT_EQ(movie->at("TotalSize"), "1");
    // The numbers stay put from one list to the next.
    const std::vector<Entry> again = List(server.port);
    // A client sends back numbers from a list it fetched earlier, so they must still name the same
    // recording later.
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(Find(again, "Show")->at("FSID"), show->at("FSID"));
}

TEST_F(RecsimTest, DeleteDropsTheRecordingAndOnlyIt)
{
    // Both passes share one folder. The copy puts back the recording if it is gone, and the new
    // server must list it again although the previous one had dropped it.
    for (bool deleteFiles : {false, true}) {
        SCOPED_TRACE(deleteFiles ? "--delete-files" : "list only");
        fs::copy_file(recording, served / "Show-Pilot.ty", fs::copy_options::overwrite_existing);
        Recsim server(served, deleteFiles ? std::vector<std::string>{"--delete-files"} : std::vector<std::string>{});
        const std::vector<Entry> before = List(server.port);
        ASSERT_EQ(before.size(), 2u);
        const std::string fsid = Find(before, "Show")->at("FSID");
        // Names, paths and unknown numbers remove nothing but still get a reply.
        for (const char* bad : {"DELETE ../outside.ty", "DELETE Show-Pilot.ty", "DELETE 99999", "DELETE 1x",
                                "DELETE 99999999999"})
            EXPECT_FALSE(Exchange(server.port, bad).empty()) << bad;
        // "1x" must not be read as 1, and 99999999999 does not fit in 32 bits, so it must not wrap
        // round to a number in use.
        EXPECT_EQ(List(server.port).size(), 2u);
        const std::string reply = Text(Exchange(server.port, "DELETE " + fsid));
        EXPECT_NE(reply.find("Deleted " + fsid), std::string::npos) << reply;
        const std::vector<Entry> after = List(server.port);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].at("Title"), "Big  Movie ");
        // Without the option the recording leaves the list but its file stays on disk.
        EXPECT_EQ(fs::exists(served / "Show-Pilot.ty"), !deleteFiles);
        EXPECT_TRUE(fs::exists(served / "Movie_Night.ty"));
        EXPECT_TRUE(fs::exists(dir / "outside.ty"));
        // The part list of a deleted recording is no longer served.
        EXPECT_TRUE(Exchange(server.port, "TYSTREAM " + fsid).empty());
    }
}

TEST_F(RecsimTest, DeleteTakesSeveralNumbersJoinedByCommas)
{
    Recsim server(served, {});
    const std::vector<Entry> before = List(server.port);
    ASSERT_EQ(before.size(), 2u);
    const std::string reply = Text(Exchange(server.port, "DELETE " + before[0].at("FSID") + "," + before[1].at("FSID")));
    EXPECT_NE(reply.find("Deleted " + before[0].at("FSID")), std::string::npos) << reply;
    EXPECT_NE(reply.find("Deleted " + before[1].at("FSID")), std::string::npos) << reply;
    EXPECT_TRUE(List(server.port).empty());
}

TEST_F(RecsimTest, TystreamSendsTheFileBytesOnTheCommandConnection)
{
    Recsim server(served, {});
    const std::vector<Entry> entries = List(server.port);
    ASSERT_EQ(entries.size(), 2u);
    const Entry& show = *Find(entries, "Show");
    const Entry& movie = *Find(entries, "Big  Movie ");
    // Equality with the whole file also shows that nothing is sent before or after the recording's
    // bytes.
    EXPECT_EQ(Exchange(server.port, "TYSTREAM " + Parts(show)), original);
    // A list of parts is sent one part after the other, with either separator.
    Bytes both = second;
    // The shorter recording is asked for first, so a server that sent the parts in its own order
    // or dropped one would not match.
    both.insert(both.end(), original.begin(), original.end());
    EXPECT_EQ(Exchange(server.port, "TYSTREAM " + Parts(movie) + "/" + Parts(show)), both);
    EXPECT_EQ(Exchange(server.port, "TYSTREAM " + Parts(movie) + "," + Parts(show)), both);
    // An unknown part anywhere in the list: nothing at all.
    EXPECT_TRUE(Exchange(server.port, "TYSTREAM " + Parts(show) + "/424242").empty());
}

// Listens on loopback the way the client's data listener does.
int DataListener(uint16_t* port)
{
    // The port is left at zero, so the system picks a free one at bind and getsockname reads it
    // back for the command. Returns -1 when listening fails; otherwise the caller closes the
    // socket.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(listener, 25) != 0)
        return -1;
    socklen_t length = sizeof local;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length);
    *port = ntohs(local.sin_port);
    return listener;
}

// What arrives on the two connections is kept apart, so a test can tell that nothing came the
// wrong way. After a connect back, commandClosed means the command connection was read to its
// close; otherwise it means that connection had something to report when the wait ran out.
struct DualResult {
    bool connectedBack = false;
    Bytes data;
    Bytes onCommandConnection;
    bool commandClosed = false;
};

// TYSTRM2 as the client runs it: listen, send the command with CR LF, wait
// up to `waitMs` for the server to connect back, read the data connection.
DualResult Tystrm2(uint16_t serverPort, const std::string& address, const std::string& parts, int waitMs)
{
    DualResult result;
    uint16_t dataPort = 0;
    // The listener has to be ready before the command is sent: the command carries its port, and
    // the server may connect at once. The backlog holds that connection until accept.
    int listener = DataListener(&dataPort);
    EXPECT_GE(listener, 0);
    int command = Connect(serverPort);
    EXPECT_GE(command, 0);
    const std::string text = "TYSTRM2 " + address + " " + std::to_string(dataPort) + " " + parts + "\r\n";
    ::send(command, text.data(), text.size(), MSG_NOSIGNAL);
    pollfd watch{listener, POLLIN, 0};
    if (::poll(&watch, 1, waitMs) == 1) {
        int data = ::accept(listener, nullptr, nullptr);
        result.connectedBack = data >= 0;
        // The data connection is read to its end first. Only then is the command connection
        // expected to close.
        EXPECT_TRUE(ReadToClose(data, &result.data));
        ::close(data);
        result.commandClosed = ReadToClose(command, &result.onCommandConnection);
    } else {
        // The command connection is still open: the server neither closed it
        // nor wrote on it.
        pollfd commandWatch{command, POLLIN, 0};
        // A zero timeout asks for the state at this moment. Any event counts, be it data, a close
        // or an error; no event means the connection is open and silent.
        result.commandClosed = ::poll(&commandWatch, 1, 0) != 0;
    }
    ::close(command);
    ::close(listener);
    return result;
}

TEST_F(RecsimTest, Tystrm2ConnectsBackAndSendsTheBytesThere)
{
    Recsim server(served, {});
    const std::vector<Entry> entries = List(server.port);
    ASSERT_EQ(entries.size(), 2u);
    // The 10 seconds are an upper limit, since the wait ends as soon as the server connects.
    DualResult result = Tystrm2(server.port, "127.0.0.1", Parts(*Find(entries, "Show")), 10000);
    ASSERT_TRUE(result.connectedBack);
    EXPECT_EQ(result.data, original);
    EXPECT_TRUE(result.onCommandConnection.empty());
    EXPECT_TRUE(result.commandClosed);
    // An address other than the client's own is never connected to.
    result = Tystrm2(server.port, "127.0.0.2", Parts(*Find(entries, "Show")), 1000);
    EXPECT_FALSE(result.connectedBack);
}

TEST_F(RecsimTest, FaultOptionsDoWhatTheySay)
{
    // More than one chunk of 131072 bytes and less than two, so the cut falls inside the second
    // chunk and not on a boundary.
    const size_t closeAfter = 200000;
    {
        Recsim server(served, {"--close-after", std::to_string(closeAfter)});
        const std::vector<Entry> entries = List(server.port);
        ASSERT_EQ(entries.size(), 2u);
        const std::string parts = Parts(*Find(entries, "Show"));
        EXPECT_EQ(Exchange(server.port, "TYSTREAM " + parts), Bytes(original.begin(), original.begin() + closeAfter));
        // The same limit has to hold for the bytes sent over the data connection.
        DualResult dual = Tystrm2(server.port, "127.0.0.1", parts, 10000);
        EXPECT_EQ(dual.data, Bytes(original.begin(), original.begin() + closeAfter));
    }
    // Slow sending: the bytes are the same, only later. The lower bound is
    // what the option promises (262144 bytes at 524288 per second, or two
    // chunks after 400 milliseconds each).
    for (std::vector<std::string> slow :
         {std::vector<std::string>{"--rate", "524288"}, std::vector<std::string>{"--block-delay", "400"}}) {
        SCOPED_TRACE(slow[0]);
        Recsim server(served, slow);
        const std::vector<Entry> entries = List(server.port);
        ASSERT_EQ(entries.size(), 2u);
        // Taken after the list was fetched, so the list does not count. The rate gives 262144 /
        // 524288, half a second, and the delay gives 2 x 400, or 800 milliseconds; the shared
        // bound of 400 lies below both.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Exchange(server.port, "TYSTREAM " + Parts(*Find(entries, "Big  Movie "))), second);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    }
    {
        Recsim server(served, {"--no-connect-back"});
        const std::vector<Entry> entries = List(server.port);
        ASSERT_EQ(entries.size(), 2u);
        // Either recording will do, as nothing should be sent. The full 1500 milliseconds pass
        // before the test looks at the command connection, which must still be open.
        DualResult dual = Tystrm2(server.port, "127.0.0.1", Parts(entries[0]), 1500);
        EXPECT_FALSE(dual.connectedBack);
        EXPECT_FALSE(dual.commandClosed);
        EXPECT_TRUE(server.alive());
    }
    {
        Recsim server(served, {"--oversized-list"});
        // That is 10 x 1048576 bytes. The reply is measured and not parsed.
        EXPECT_EQ(Exchange(server.port, "SHOWING").size(), 10485760u);
    }
    {
        Recsim server(served, {"--malformed-list"});
        const std::string reply = Text(Exchange(server.port, "SHOWING"));
        std::vector<Entry> entries;
        std::string error;
        EXPECT_FALSE(ParseList(reply, &entries, &error));
        // The first line is still correct, so a client gets past it and meets the fault among the
        // entries.
        EXPECT_EQ(reply.rfind("<Tcl created pool>\n", 0), 0u);
        EXPECT_NE(reply.find("<Bogus>:<"), std::string::npos);
    }
    {
        Recsim server(served, {"--huge-size"});
        const std::vector<Entry> entries = List(server.port);
        ASSERT_EQ(entries.size(), 2u);
        // 4294967295 is the largest unsigned 32-bit number, and the rest of the reply still
        // follows the grammar, since List parses it.
        for (const Entry& entry : entries)
            EXPECT_EQ(entry.at("TotalSize"), "4294967295");
    }
}

// A command ends once the bytes sent are in; with --command-gap only after
// that long with no byte, so a command sent in two pieces is still one.
TEST_F(RecsimTest, ACommandEndsWhenItIsInOrAfterTheGapAsked)
{
    // The flag whole tells whether the two pieces sent below are expected to be taken as one
    // command.
    struct Case {
        std::vector<std::string> options;
        bool whole;
    } cases[] = {{{}, false}, {{"--command-gap", "500"}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.whole ? "--command-gap 500" : "default");
        Recsim server(served, c.options);
        ASSERT_NE(server.port, 0) << server.firstLine;
        int socket = Connect(server.port);
        ASSERT_GE(socket, 0);
        ::send(socket, "SHOW", 4, MSG_NOSIGNAL);
        // The pause is long enough for the default server to take "SHOW" as a finished command,
        // yet well under the 500 milliseconds of the other case, where "ING" still joins it.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::send(socket, "ING", 3, MSG_NOSIGNAL);
        Bytes reply;
        EXPECT_TRUE(ReadToClose(socket, &reply));
        ::close(socket);
        if (c.whole) {
            std::vector<Entry> entries;
            std::string error;
            EXPECT_TRUE(ParseList(Text(reply), &entries, &error)) << error;
            EXPECT_EQ(entries.size(), 2u);
        } else {
            EXPECT_EQ(Text(reply), "ERROR: unknown command\n");
        }
        // An unbroken command must work in both modes, and the server must have outlived the split
        // one.
        EXPECT_EQ(List(server.port).size(), 2u);
    }
}

TEST_F(RecsimTest, BadClientsGetAnAnswerOrAClosedConnectionAndTheServerGoesOn)
{
    Recsim server(served, {});
    const std::vector<Entry> entries = List(server.port);
    ASSERT_EQ(entries.size(), 2u);
    const std::string parts = Parts(*Find(entries, "Show"));
    struct Case {
        const char* name;
        std::string command;
        std::string reply;
    };
    // An unknown or overlong command is answered with an error line, while a known command with a
    // bad part list, port or address is just closed without a word. The binary case gives its
    // length because its zero byte would otherwise end the string early.
    const Case cases[] = {
        {"unknown command", "FROBNICATE", "ERROR: unknown command\n"},
        {"lower case", "showing", "ERROR: unknown command\n"},
        {"arguments to SHOWING", "SHOWING now", "ERROR: unknown command\n"},
        {"binary", std::string("\x01\xff\x00\x7f", 4), "ERROR: unknown command\n"},
        {"overlong", std::string(20000, 'A'), "ERROR: command too long\n"},
        {"TYSTREAM without parts", "TYSTREAM", "ERROR: unknown command\n"},
        {"TYSTREAM with a path", "TYSTREAM ../outside.ty", ""},
        {"TYSTREAM with an empty list", "TYSTREAM /", ""},
        {"TYSTRM2 with a bad port", "TYSTRM2 127.0.0.1 70000 " + parts + "\r\n", ""},
        {"TYSTRM2 with a bad address", "TYSTRM2 localhost 5000 " + parts + "\r\n", ""},
    };
    // All cases go to the same server, so one that upset it would show in those after it.
    for (const Case& c : cases)
        EXPECT_EQ(Text(Exchange(server.port, c.command)), c.reply) << c.name;
    // Clients that go away: before a command, in the middle of one, and
    // while a recording is being sent to them.
    ::close(Connect(server.port));
    // Shutting down the sending side tells the server that no more will come, while the reply can
    // still be read. The server has to close by itself then; what it sends first is not checked.
    int half = Connect(server.port);
    ::send(half, "TYST", 4, MSG_NOSIGNAL);
    ::shutdown(half, SHUT_WR);
    Bytes none;
    EXPECT_TRUE(ReadToClose(half, &none));
    ::close(half);
    int leaving = Connect(server.port);
    const std::string command = "TYSTREAM " + parts;
    ::send(leaving, command.data(), command.size(), MSG_NOSIGNAL);
    uint8_t some[1000];
    // Waiting for the first bytes makes sure the server is already sending when the connection is
    // closed with most of the recording unread.
    EXPECT_GT(::recv(leaving, some, sizeof some, 0), 0);
    ::close(leaving);
    // After all of this the server must still list both recordings and deliver one in full.
    EXPECT_EQ(List(server.port).size(), 2u);
    EXPECT_EQ(Exchange(server.port, "TYSTREAM " + parts), original);
    EXPECT_TRUE(server.alive());
}

} // namespace
