// Downloads of one recording from the recording server: stored as a .ty
// file of whole chunks, or fed through the demultiplexer into a writer while
// it arrives. The bytes come on the command connection (single socket) or on
// a connection the server opens back to us (double socket).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/net/ShowList.h"
#include "desktop/net/Sockets.h"

namespace vexlin::net {

class ClientReport;

// The settings' network modes, by their stored numbers.
enum class NetworkMode { kKelpo = 0, kTyStream = 1, kMultiplex = 2 };

// What a download job gives each of its recordings.
struct DownloadJob {
    std::string address; // the TiVo's address
    uint16_t port = kServerPort;
    std::string directory; // where the output goes; "/" is added when it lacks one
    bool doubleSocket = false;
    // The address the data listener binds to (double socket); empty: the
    // local address of the command connection, the one the server reaches
    // us at.
    std::string localAddress;
    // A parts download sends this list in place of the entry's part list.
    bool partsDownload = false;
    std::string partList;
    NamingOptions naming;
    int packSize = 2048;        // multiplex mode: 2048, or 2324 for (S)VCD packs
    bool autoKeyFiles = false;  // a raw download is followed by its key file
    bool makeTextFiles = false; // live download: the writer's text log
    uint64_t limitChunks = 0;   // live download: stop at this chunk count; 0 for none
    // Live download: the chunk dots and counts through the engine's
    // messages (a console with a progress line of its own leaves them out).
    bool chunkMarks = true;
};

// The most the double-socket listener waits for the server to connect back.
constexpr int kConnectBackSeconds = 10;
// The send and receive buffer sizes of a raw download's data connection.
constexpr int kRawSocketBuffer = 65536;

struct DownloadOutcome {
    bool transferred = false;   // the output was opened and the transfer loop ran
    uint64_t bytesReceived = 0; // in the transfer loop (a live download's analysis included)
    uint64_t chunksWritten = 0; // raw: whole chunks in the .ty file
    uint64_t partialBytes = 0;  // raw: bytes of an unfinished last chunk, not written
    bool stopped = false;       // the run flag ended the transfer (Abort, a write failure)
    bool receiveFailed = false;
    bool writeFailed = false;
    bool keyFileFailed = false; // raw with auto key files: the key file could not be made
    std::vector<std::string> files; // the files written
    // A transfer that ran to the server's end and wrote everything it got.
    bool complete() const
    {
        return transferred && bytesReceived > 0 && partialBytes == 0 && !stopped && !receiveFailed && !writeFailed;
    }
};

// One recording into "<label>.ty" (or "<label>-N.ty": an existing file is
// never replaced), received a whole chunk at a time. Abort (the run flag)
// ends it within a receive time-out of 50 ms, also while the server is
// silent; the file keeps the whole chunks received.
DownloadOutcome download_raw(const ShowEntry& entry, const DownloadJob& job, ClientReport& report);

// One recording through the demultiplexer into the elementary stream writer
// (Kelpo mode) or the program stream multiplexer (Multiplex mode), as one
// conversion run. Abort (the run flag) ends it at once, also while it waits
// for a silent server; a download that did not complete leaves none of its
// files empty (those are removed and not listed).
DownloadOutcome download_live(const ShowEntry& entry, const DownloadJob& job, NetworkMode mode,
                              ClientReport& report);

// The key file of a recording on disk, written beside it ("X.ty" gives
// "X.key", or a numbered name when that exists). 0 with the name it chose,
// or -1 after a message.
int make_key_file(const std::string& recordingPath, std::string* keyName);

} // namespace vexlin::net
