// SHOWING and DELETE as the main window runs them.
#include "desktop/net/ServerClient.h"

#include <algorithm>
#include <chrono>

#include "desktop/net/ClientReport.h"

namespace vexlin::net {

namespace {

// Reads blocks of up to 1024 bytes until the server closes or a receive
// fails, keeping at most `keep` bytes in *reply. The byte count read.
unsigned long ReadReply(int socket, size_t keep, std::string* reply, ClientReport* statusReport)
{
    // The return value counts what arrived, not what was kept, so a caller that finds it above
    // `keep` knows the reply was cut.
    char block[1024];
    unsigned long count = 0;
    for (;;) {
        const ssize_t got = receive_some(socket, block, sizeof block);
        // Zero for the server's close and a negative error end the loop alike; the caller gets
        // only the count reached so far.
        if (got <= 0)
            return count;
        // This test also keeps `keep - reply->size()` from wrapping below zero. With a limit of
        // 102400 and 102000 bytes held, a block of 1024 adds its first 400.
        if (reply->size() < keep)
            reply->append(block, std::min(size_t(got), keep - reply->size()));
        count += static_cast<unsigned long>(got);
        if (statusReport && count % 1024 == 0)
            statusReport->status(Format("Read %lu kbytes", count / 1024));
    }
}

std::string EntryLabel(const ShowEntry& entry)
{
    return entry.episodeTitle.empty() ? entry.title : entry.title + "-" + entry.episodeTitle;
}

} // namespace

// The list is emptied before the connection is tried, so a -1 leaves it empty. A 0 means that
// reply bytes arrived, even if no record was found in them.
int fetch_show_list(const ServerEndpoint& server, ShowList* list, ClientReport& report)
{
    report.log("Clear RecList List...\r\n");
    report.clearShowLines();
    list->clear();

    report.log(Format("Connecting to '%s'\r\n", server.address.c_str()));
    SocketGuard connection(connect_stream(server.address, server.port));
    if (connection.get() < 0) {
        report.log("ERROR: Failed to Connect!\r\n");
        return -1;
    }
    report.log("Connected...\r\n");
    report.log("Getting RecList data...\r\n");
    const auto start = std::chrono::steady_clock::now();
    send_all(connection.get(), "SHOWING");

    std::string reply;
    const unsigned long count = ReadReply(connection.get(), kListReplyLimit, &reply, &report);
    report.status(Format("Done... Read %lu kbytes", count / 1024));
    if (count == 0) {
        report.log("Sorry.. Could not obtain the list.\r\n");
        return -1;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    report.log(Format("Total Size = %lu bytes in %f seconds...\r\n", count, double(elapsed) * 0.001));
    // A reply of exactly the limit passes untouched. A longer one with no line feed in the kept
    // part becomes empty text, which parses to no entries and still returns 0.
    if (count > kListReplyLimit) {
        // A record cut by the limit is not a record: keep whole lines only.
        const size_t lastLine = reply.rfind('\n');
        reply.resize(lastLine == std::string::npos ? 0 : lastLine + 1);
        report.log(Format("The list reply is longer than %zu bytes: the rest (%lu bytes) is ignored.\r\n",
                          kListReplyLimit, count - (unsigned long)kListReplyLimit));
    }
    ParseListReply(reply, list, report);
    return 0;
}

void delete_shows(const ServerEndpoint& server, const std::vector<size_t>& selection, ShowList* list,
                  ClientReport& report)
{
    report.log("Deleting list from the server...\r\n");
    std::vector<size_t> chosen;
    for (size_t index : selection)
        if (index < list->count && chosen.size() < kDeleteSelectionLimit)
            chosen.push_back(index);
    if (chosen.empty()) {
        report.log("Sorry... You must select at least 1 show first...\r\n");
        return;
    }
    std::string command = "DELETE ";
    bool first = true;
    for (size_t index : chosen) {
        const ShowEntry& entry = list->entries[index];
        if (entry.fsid.empty()) {
            // Nothing names it to the server: an empty id would leave the
            // command to the server's guess.
            report.log(Format("'%s' has no FSID on the list: it cannot be deleted.\r\n", EntryLabel(entry).c_str()));
            continue;
        }
        const size_t grown = command.size() + (first ? 0 : 1) + entry.fsid.size();
        if (grown > kDeleteCommandLimit) {
            // An FSID is never cut: a part of one could name another recording.
            report.log(Format("The delete command is full (%zu bytes): '%s' and the shows after it are not "
                              "deleted.\r\n",
                              kDeleteCommandLimit, EntryLabel(entry).c_str()));
            break;
        }
        report.log(Format("Deleting '%s'... \r\n", EntryLabel(entry).c_str()));
        if (!first)
            command += ",";
        command += entry.fsid;
        first = false;
    }
    if (first)
        return;

    report.log(Format("Connecting to '%s'\r\n", server.address.c_str()));
    {
        SocketGuard connection(connect_stream(server.address, server.port));
        if (connection.get() < 0) {
            report.log("ERROR: Failed to Connect!\r\n");
            return;
        }
        report.log("Connected...\r\n");
        send_all(connection.get(), command);
        report.log("\r\n\r\n");
        // The reply is the server's text: shown with its control characters
        // made harmless, and no more of it than a screen holds.
        std::string reply;
        const unsigned long count = ReadReply(connection.get(), kDeleteReplyShown, &reply, nullptr);
        report.log(PrintableText(reply));
        if (count > kDeleteReplyShown)
            report.log(Format("\r\n(%lu more bytes of the reply not shown)", count - (unsigned long)kDeleteReplyShown));
        report.status(Format("Done... Read %lu kbytes", count / 1024));
        report.log("\r\n");
        if (count == 0) {
            report.log("Sorry.. Could not delete the show.\r\n");
            return;
        }
    }
    fetch_show_list(server, list, report);
}

} // namespace vexlin::net
