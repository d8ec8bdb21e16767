// The server side of the recording server protocol over a RecordingShelf:
// one command per connection, each connection on a thread of its own, and
// the faults a test can ask for.
#pragma once

#include <cstdint>
#include <string>

#include "tools/recsim/RecordingShelf.h"

namespace vexlin::recsim {

struct ServerOptions {
    std::string directory;
    // This machine only, unless told otherwise: the simulator serves and
    // deletes without a login.
    std::string address = "127.0.0.1";
    uint16_t port = 3565;
    bool deleteFiles = false;
    // A command ends after this many milliseconds with no byte; 0: from
    // this machine as soon as the bytes sent have arrived and no more wait,
    // from another after 150 ms with no byte.
    int commandGapMs = 0;
    // Faults.
    uint64_t closeAfterBytes = 0;  // a recording's connection closes after this many bytes; 0: never
    uint64_t resetAfterBytes = 0;  // the same, ended with a reset
    uint64_t silentAfterBytes = 0; // after this many bytes a recording's connection stays open, silent; 0: never
    uint64_t bytesPerSecond = 0;   // a recording is sent no faster than this; 0: as fast as it goes
    unsigned blockDelayMs = 0;     // pause before each block of a recording
    bool noConnectBack = false;    // TYSTRM2 never opens the data connection
    uint64_t oversizedListBytes = 0; // SHOWING answers with this many bytes of garbage
    bool malformedList = false;    // SHOWING answers with records that break the list format
    bool hugeSize = false;         // every TotalSize is 4294967295
    std::string listReplyFile;     // SHOWING answers with this file's bytes, as they are
};

// The reply to SHOWING under the malformed-list fault.
std::string MalformedListReply();

class SimServer {
public:
    explicit SimServer(const ServerOptions& options);
    ~SimServer();

    // Binds and listens; returns the port bound (the chosen one for port 0),
    // or 0 with *error set.
    uint16_t listen(std::string* error);
    // Accepts connections until the process ends.
    void run();

private:
    void serve(int connection);

    ServerOptions options_;
    RecordingShelf shelf_;
    int listener_ = -1;
};

} // namespace vexlin::recsim
