// The list and delete exchanges with the recording server: one command per
// connection, the reply read until the server closes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/net/ShowList.h"
#include "desktop/net/Sockets.h"

namespace vexlin::net {

class ClientReport;

struct ServerEndpoint {
    std::string address; // the "Tivo Address:" text
    uint16_t port = kServerPort;
};

// The most of a list reply that is kept; the rest is read past and dropped.
constexpr size_t kListReplyLimit = 102400;
// The longest DELETE command sent.
constexpr size_t kDeleteCommandLimit = 10240;
// The most of a delete reply that is shown; the rest is counted.
constexpr size_t kDeleteReplyShown = 2048;
// The most selected shows one delete takes.
constexpr size_t kDeleteSelectionLimit = 200;

// SHOWING: rebuilds `list` from the server's reply. 0, or -1 on failure.
int fetch_show_list(const ServerEndpoint& server, ShowList* list, ClientReport& report);

// DELETE for the entries at `selection` (table indexes), then a new list.
void delete_shows(const ServerEndpoint& server, const std::vector<size_t>& selection, ShowList* list,
                  ClientReport& report);

} // namespace vexlin::net
