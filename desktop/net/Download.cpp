// TYSTREAM and TYSTRM2: the delivery of a recording, the raw transfer loop
// into a .ty file and the live one through the demultiplexer.
#include "desktop/net/Download.h"

#include <arpa/inet.h>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cinttypes>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include "desktop/net/ClientReport.h"
#include "desktop/net/TransferMeter.h"
#include "engine/core/Engine.h"
#include "engine/core/Progress.h"
#include "engine/readers/FileReader.h"
#include "engine/readers/InputSelect.h"
#include "engine/run/ConversionRun.h"
#include "engine/splitter/BaseSplitter.h"
#include "engine/ty/TyFormat.h"
#include "engine/writers/OutputChoice.h"

namespace vexlin::net {

namespace {

constexpr uint64_t kMiB = 1048576;
constexpr auto kPausedReceiveGap = std::chrono::seconds(1);
// How often a wait for the server's bytes looks at the run flag.
constexpr int kRunFlagPollMs = 50;

using Clock = std::chrono::steady_clock;

int64_t MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The download directory with its trailing separator, then the label.
std::string OutputPath(const ShowEntry& entry, const DownloadJob& job)
{
    std::string path = job.directory;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + make_show_label(entry, job.naming);
}

bool AddressOf(int socket, bool peer, sockaddr_in* address)
{
    socklen_t length = sizeof *address;
    auto* raw = reinterpret_cast<sockaddr*>(address);
    return (peer ? ::getpeername(socket, raw, &length) : ::getsockname(socket, raw, &length)) == 0 &&
           address->sin_family == AF_INET;
}

std::string DottedOf(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// The connections of one recording, closed on every way out.
struct Connections {
    Connections() = default;
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;
    ~Connections() { close(); }
    void close()
    {
        if (data != command)
            close_socket(data);
        close_socket(command);
        close_socket(listener);
        command = data = listener = -1;
    }
    int command = -1;
    int data = -1;
    int listener = -1;
};

// Waits for the server's data connection until the deadline, or until the
// run flag is cleared (Abort). A connection from any other address is closed
// and the wait goes on: only the server we asked may send the recording.
int AcceptFromServer(int listener, const in_addr& server, ClientReport& report)
{
    const auto deadline = Clock::now() + std::chrono::seconds(kConnectBackSeconds);
    for (;;) {
        if (!engine().runFlag) {
            report.log("The wait for the data connection was stopped.\r\n");
            return -1;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd watch{listener, POLLIN, 0};
        const int ready = left > 0 ? ::poll(&watch, 1, int(std::min<int64_t>(left, kRunFlagPollMs))) : 0;
        if ((ready < 0 && errno == EINTR) || (ready == 0 && left > kRunFlagPollMs))
            continue;
        if (ready <= 0) {
            report.log("Data socket connect failed!\r\n");
            return -1;
        }
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int data = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
        if (data < 0) {
            report.log("ERROR: Bad socket on Accept!\r\n");
            return -1;
        }
        if (peer.sin_family == AF_INET && peer.sin_addr.s_addr == server.s_addr)
            return data;
        report.log(Format("Refused a data connection from %s: only the server (%s) may send the recording.\r\n",
                          DottedOf(peer.sin_addr).c_str(), DottedOf(server).c_str()));
        close_socket(data);
    }
}

// Connects, sends the command and opens the data connection. False when
// the recording ends here (the message logged).
bool Deliver(const std::string& outputPath, const std::string& partList, const DownloadJob& job,
             ClientReport& report, Connections* connections)
{
    report.log(Format("\r\nName = '%s'\r\n", outputPath.c_str()));
    report.log(Format("\tfsIDs = '%s'\r\n", partList.c_str()));
    report.log(Format("\tTivo Address = '%s'\r\n", job.address.c_str()));
    if (partList.empty()) {
        // A command without a part would leave the recording to the
        // server's guess.
        report.log("\tThe recording has no FSID of its parts on the list: it cannot be downloaded.\r\n");
        return false;
    }
    connections->command = connect_stream(job.address, job.port);
    if (connections->command < 0) {
        report.log("Could not connect!\r\n");
        return false;
    }
    report.log("\tConnected...\r\n");

    if (!job.doubleSocket) {
        const std::string command = Format("TYSTREAM %s", partList.c_str());
        report.log(Format("\tcmd => '%s'\r\n", command.c_str()));
        if (!send_all(connections->command, command)) {
            report.log("Could not send the command!\r\n");
            return false;
        }
        connections->data = connections->command;
        return true;
    }

    sockaddr_in server{};
    sockaddr_in local{};
    if (!AddressOf(connections->command, true, &server) || !AddressOf(connections->command, false, &local)) {
        report.log("Could not connect!\r\n");
        return false;
    }
    connections->listener =
        open_data_listener(job.localAddress.empty() ? DottedOf(local.sin_addr) : job.localAddress, 0);
    sockaddr_in bound{};
    if (connections->listener < 0 || !AddressOf(connections->listener, false, &bound)) {
        report.log("ERROR: We failed to create the data socket...\r\n");
        return false;
    }
    const std::string command =
        Format("TYSTRM2 %s %d %s\r\n", DottedOf(bound.sin_addr).c_str(), int(ntohs(bound.sin_port)), partList.c_str());
    if (!send_all(connections->command, command)) {
        report.log("Could not send the command!\r\n");
        return false;
    }
    connections->data = AcceptFromServer(connections->listener, server.sin_addr, report);
    close_socket(connections->listener);
    connections->listener = -1;
    return connections->data >= 0;
}

// "X.ty", else "X-1.ty", "X-2.ty" ...: created new, never opened over a file
// that exists. The descriptor, or -1 with errno set.
int CreateNumbered(const std::string& base, std::string* name)
{
    for (int number = 0; number <= BaseWriter::kMaxNameNumber; ++number) {
        *name = number == 0 ? base + ".ty" : Format("%s-%d.ty", base.c_str(), number);
        const int file = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file >= 0 || errno != EEXIST)
            return file;
    }
    errno = EEXIST;
    return -1;
}

// `length` bytes by calls of `step(done)`, each writing what is left after
// the `done` bytes so far, across short writes: the count written, with
// *error set when short.
template <typename Step>
size_t WriteAllBy(size_t length, int* error, Step step)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t now = step(done);
        if (now < 0 && errno == EINTR)
            continue;
        if (now <= 0) {
            *error = now < 0 ? errno : ENOSPC;
            break;
        }
        done += size_t(now);
    }
    return done;
}

// All bytes, across short writes: the count written.
size_t WriteAll(int file, const uint8_t* bytes, size_t length, int* error)
{
    return WriteAllBy(length, error, [&](size_t done) { return ::write(file, bytes + done, length - done); });
}

// Pause: one second's sleep before a receive, so the transfer goes on
// slowly and the server never waits long on us; Abort ends the sleep. True
// when the run goes on.
bool PauseBeforeReceive()
{
    if (engine().pauseFlag) {
        const auto until = Clock::now() + kPausedReceiveGap;
        for (auto now = Clock::now(); engine().runFlag && now < until; now = Clock::now())
            std::this_thread::sleep_for(std::min<Clock::duration>(until - now, std::chrono::milliseconds(kRunFlagPollMs)));
    }
    return engine().runFlag != 0;
}

// Waits until the connection has bytes (or has ended) or the run flag is
// cleared, so that Abort also ends a transfer whose server went silent.
// True when there is something to receive.
bool WaitForBytes(int socket)
{
    while (engine().runFlag) {
        pollfd watch{socket, POLLIN, 0};
        const int ready = ::poll(&watch, 1, kRunFlagPollMs);
        if (ready != 0 && !(ready < 0 && errno == EINTR))
            return true; // readable, closed or failed: the receive tells which
    }
    return false;
}

void SetBufferSize(int socket, int option, const char* name, ClientReport& report)
{
    const int size = kRawSocketBuffer;
    if (::setsockopt(socket, SOL_SOCKET, option, &size, sizeof size) != 0)
        report.warning(Format("setsockopt: %s failed == %d\n", name, errno));
}

// A receive that waits this long returns, with what came so far or with
// EAGAIN, so that a transfer looks at the run flag again without waiting
// for readiness before every receive. False when the socket refused it.
bool SetReceiveTimeout(int socket)
{
    const timeval timeout{0, kRunFlagPollMs * 1000};
    return ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0;
}

// The kernel's way from the connection to the file without a copy through
// this process: the connection's bytes are spliced into a pipe that holds
// more than a chunk, and each whole chunk goes on from the pipe into the file
// (the bytes of an unfinished chunk stay in the pipe, never written). Where
// the pipe cannot be made, or splicing is refused or the pipe's slots run
// out before a chunk is whole, the download receives into its chunk buffer.
class ChunkPipe {
public:
    ChunkPipe()
    {
        if (::pipe2(ends_, O_CLOEXEC) != 0) {
            ends_[0] = ends_[1] = -1;
            return;
        }
        if (::fcntl(ends_[1], F_SETPIPE_SZ, kPipeBytes) < kPipeBytes)
            close();
    }
    ~ChunkPipe() { close(); }
    ChunkPipe(const ChunkPipe&) = delete;
    ChunkPipe& operator=(const ChunkPipe&) = delete;

    bool open() const { return ends_[0] >= 0; }

    // Up to `length` bytes from the connection into the pipe, as recv
    // returns; EAGAIN also when the pipe has no free slot (full() tells).
    ssize_t receive(int socket, size_t length)
    {
        ssize_t got;
        do
            got = ::splice(socket, nullptr, ends_[1], nullptr, length, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        while (got < 0 && errno == EINTR && engine().runFlag);
        return got;
    }
    bool full() const
    {
        pollfd watch{ends_[1], POLLOUT, 0};
        return ::poll(&watch, 1, 0) == 0;
    }

    // `length` bytes from the pipe into the file: the count moved, with
    // *error set when short.
    size_t write(int file, size_t length, int* error)
    {
        return WriteAllBy(length, error, [&](size_t done) {
            return ::splice(ends_[0], nullptr, file, nullptr, length - done, SPLICE_F_MOVE);
        });
    }

    // The pipe's `length` bytes into `buffer`, and the pipe closed. False
    // when they could not all be read back.
    bool leave(uint8_t* buffer, size_t length)
    {
        size_t done = 0;
        while (done < length) {
            const ssize_t now = ::read(ends_[0], buffer + done, length - done);
            if (now < 0 && errno == EINTR)
                continue;
            if (now <= 0)
                break;
            done += size_t(now);
        }
        close();
        return done == length;
    }

private:
    static constexpr int kPipeBytes = 1048576; // 256 slots of a page: a chunk in slots of 512 bytes still fits
    void close()
    {
        for (int& end : ends_)
            if (end >= 0)
                ::close(end), end = -1;
    }
    int ends_[2] = {-1, -1};
};

std::string Summary(int64_t elapsedMs)
{
    const double seconds = double(elapsedMs) * 0.001;
    return Format("\r\n\tDiffTime = %lf (%d) == %lf Minutes\r\n", seconds, int(elapsedMs), seconds / 60.0);
}

// The data connection as the run's input. The analysis reads its first
// chunks straight from the connection (each wait also ends when the run
// flag is cleared); from the pump's first chunk on, a thread of its own
// receives whole chunks ahead into a small ring (sleeping before each
// receive while paused), so that receiving and demultiplexing overlap, and
// the pump parses them in the ring. Every byte taken counts in the running
// total, reported at every whole MiB.
class TransferReader : public BaseReader {
public:
    TransferReader(int socket, std::string prefix, TransferMeter& meter, Clock::time_point start,
                   ClientReport& report)
        : socket_(socket), prefix_(std::move(prefix)), meter_(meter), start_(start), report_(report)
    {
        openFlag = 1;
    }
    ~TransferReader() override { stop(); }
    TransferReader(const TransferReader&) = delete;
    TransferReader& operator=(const TransferReader&) = delete;

    // Ends the receiving thread, also when it waits on a server that sends
    // nothing.
    void stop()
    {
        if (!receiver_.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        ::shutdown(socket_, SHUT_RD);
        receiver_.join();
    }

    // The pump takes the ring's chunks in place, one a call; a chunk stays
    // the pump's until its next call.
    bool lends() const override { return true; }
    int lend(int length, const uint8_t*& bytes) override
    {
        if (!receiver_.joinable()) {
            if (direct_.ended) {
                bytes = nullptr;
                return direct_.failed ? -1 : 0;
            }
            slots_.resize(kSlots);
            for (Slot& slot : slots_)
                slot.bytes = std::make_unique_for_overwrite<uint8_t[]>(kChunkSize);
            receiver_ = std::thread([this] { receive(); });
        }
        std::unique_lock<std::mutex> lock(mutex_);
        releaseLent();
        while (filled_ == 0) {
            // Abort ends a wait on a server that sends nothing.
            if (ended_ || !engine().runFlag) {
                bytes = nullptr;
                if (!failed_)
                    return 0;
                errno = receiveError_; // the connection's own error, for the pump's message
                return -1;
            }
            changed_.wait_for(lock, kRunFlagPoll);
        }
        // Whole chunks but the last: a shorter one ends the recording.
        const Slot& slot = slots_[head_];
        lent_ = true;
        bytes = slot.bytes.get();
        const int have = int(std::min(slot.size, size_t(length)));
        lock.unlock();
        count(have, length);
        return have;
    }
    // The analysis's reads, before the pump: straight from the connection,
    // across short receives, until the request is met, the server ends or
    // the run is stopped.
    int read(uint8_t* buffer, int length) override
    {
        if (receiver_.joinable() || direct_.ended)
            return 0;
        int have = 0;
        while (have < length) {
            if (!PauseBeforeReceive() || !WaitForBytes(socket_)) {
                direct_.ended = true;
                break;
            }
            const ssize_t got = receive_some(socket_, buffer + have, size_t(length - have));
            if (got <= 0) {
                direct_.ended = true;
                direct_.failed = got < 0;
                break;
            }
            have += int(got);
        }
        // The marks start after the analysis's chunks, as the transfer
        // loop's total does.
        count(have, length, false);
        return have == 0 && direct_.failed ? -1 : have;
    }
    int write(const uint8_t*, int) override { return -1; }

    uint64_t total() const { return total_; }
    bool failed() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return failed_ || direct_.failed;
    }
    uint64_t partial = 0;

private:
    static constexpr size_t kSlots = 16;
    static constexpr auto kRunFlagPoll = std::chrono::milliseconds(kRunFlagPollMs);

    struct Slot {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
    };

    // Bytes taken: the running total, its MiB marks, a short last piece.
    void count(int have, int length, bool marks = true)
    {
        for (uint64_t mark = (total_ / kMiB + 1) * kMiB; marks && mark <= total_ + uint64_t(have); mark += kMiB)
            reportMark(mark);
        total_ += uint64_t(have);
        bytesRead += uint64_t(have);
        if (have < length)
            partial = uint64_t(have);
    }

    // Hands the chunk the pump had back to the receiving thread.
    void releaseLent()
    {
        if (!lent_)
            return;
        lent_ = false;
        head_ = (head_ + 1) % kSlots;
        --filled_;
        changed_.notify_all();
    }

    void reportMark(uint64_t bytes)
    {
        const TransferMeter::Mark mark = meter_.mark(bytes, MillisecondsSince(start_));
        report_.status(Format("%s: looping total = %" PRIu64 " meg (%d sec) [%4.2lf m/s] %02" PRIu64 ":%02" PRIu64
                              ":%02" PRIu64 " remaining...",
                              prefix_.c_str(), mark.mib, int(mark.seconds), mark.rate, mark.hours, mark.minutes,
                              mark.secs));
        report_.progress(bytes);
    }

    void receive()
    {
        for (;;) {
            Slot* slot = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return stopping_ || filled_ < kSlots; });
                if (stopping_)
                    break;
                slot = &slots_[tail_];
            }
            size_t have = 0;
            bool end = false;
            bool failed = false;
            int error = 0;
            while (have < size_t(kChunkSize)) {
                if (!PauseBeforeReceive()) {
                    end = true;
                    break;
                }
                // One receive for the whole chunk where the connection allows.
                const ssize_t got =
                    receive_some(socket_, slot->bytes.get() + have, size_t(kChunkSize) - have, MSG_WAITALL);
                if (got <= 0) {
                    end = true;
                    failed = got < 0;
                    if (failed)
                        error = errno;
                    break;
                }
                have += size_t(got);
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (have > 0) {
                    slot->size = have;
                    tail_ = (tail_ + 1) % kSlots;
                    ++filled_;
                }
                if (failed && !failed_)
                    receiveError_ = error;
                failed_ = failed_ || failed;
                ended_ = end;
            }
            changed_.notify_all();
            if (end)
                return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }

    int socket_;
    uint64_t total_ = 0;
    struct {
        bool ended = false; // the analysis's reads met the end, a failure or a stop
        bool failed = false;
    } direct_;
    std::string prefix_;
    TransferMeter& meter_;
    Clock::time_point start_;
    ClientReport& report_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    size_t head_ = 0; // the next slot to read
    size_t tail_ = 0; // the next slot to fill
    size_t filled_ = 0;
    bool lent_ = false; // the slot at head_ is the pump's
    bool ended_ = false;
    bool failed_ = false;
    int receiveError_ = 0; // errno of the receive that failed
    bool stopping_ = false;
    std::thread receiver_;
};

// What a live download writes: one program stream (Multiplex mode) or the
// elementary streams (Kelpo mode), never over a file that exists.
OutputDescription LiveOutput(const DownloadJob& job, NetworkMode mode)
{
    OutputDescription output;
    if (mode == NetworkMode::kMultiplex) {
        output.kind = kOutputProgram;
        output.packSize = job.packSize;
    }
    output.textLog = job.makeTextFiles;
    output.keepExistingFiles = true;
    return output;
}

std::vector<std::string> OpenedFiles(const BaseWriter& writer)
{
    std::vector<std::string> files{writer.mainName};
    if (writer.openSecondFile && writer.outputKind != kOutputKeyFile)
        files.push_back(writer.secondName);
    if (writer.textLogFlag)
        files.push_back(writer.logName);
    return files;
}

// A download that did not go through leaves no empty file behind: those are
// removed (and no longer listed, the log says which); files with bytes stay.
void RemoveEmptyFiles(std::vector<std::string>& files, ClientReport& report)
{
    std::erase_if(files, [&report](const std::string& name) {
        struct stat info;
        if (::lstat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0 ||
            ::unlink(name.c_str()) != 0)
            return false;
        report.log(Format("\tNothing was written to %s: it is removed.\r\n", name.c_str()));
        return true;
    });
}

} // namespace

DownloadOutcome download_raw(const ShowEntry& entry, const DownloadJob& job, ClientReport& report)
{
    DownloadOutcome outcome;
    const std::string outputPath = OutputPath(entry, job);
    Connections connections;
    if (!Deliver(outputPath, job.partsDownload ? job.partList : entry.tyStream, job, report, &connections))
        return outcome;
    SetBufferSize(connections.data, SO_SNDBUF, "SO_SNDBUF", report);
    SetBufferSize(connections.data, SO_RCVBUF, "SO_RCVBUF", report);

    std::string name;
    const int file = CreateNumbered(outputPath, &name);
    if (file < 0) {
        Msg("Failed to open file %s: %s\n", name.c_str(), std::strerror(errno));
        report.log("Could not open an output file!\n");
        return outcome;
    }
    outcome.transferred = true;
    outcome.files.push_back(name);

    // Each receive asks for the rest of the chunk (into the pipe: what has
    // come; into memory: all of it) and returns early when the server ends
    // or at the time-out; without the time-out each receive waits for
    // readiness first, so Abort is seen either way.
    const bool timed = SetReceiveTimeout(connections.data);
    TransferMeter meter(entry.totalSize);
    std::vector<uint8_t> chunk(kChunkSize);
    ChunkPipe pipe;
    size_t filled = 0;
    uint64_t total = 0;
    int receiveError = 0;
    // The pipe's bytes back into the chunk buffer: from here on the
    // download receives there. False when they are lost.
    auto leavePipe = [&] {
        if (pipe.leave(chunk.data(), filled))
            return true;
        receiveError = EIO;
        outcome.receiveFailed = true;
        filled = 0;
        return false;
    };
    const auto start = Clock::now();
    while (PauseBeforeReceive() && (timed || WaitForBytes(connections.data))) {
        ssize_t got;
        if (pipe.open()) {
            got = pipe.receive(connections.data, chunk.size() - filled);
            if (got < 0 && errno == EAGAIN && pipe.full()) {
                if (!leavePipe())
                    break;
                continue;
            }
            if (got < 0 && errno == EINVAL && total == 0) {
                pipe.leave(nullptr, 0); // this connection is not spliced
                continue;
            }
        } else {
            got = ::recv(connections.data, chunk.data() + filled, chunk.size() - filled, MSG_WAITALL);
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue; // the time-out or a signal with nothing received: the run flag again
        if (got <= 0) {
            outcome.receiveFailed = got < 0;
            receiveError = errno;
            break;
        }
        filled += size_t(got);
        total += uint64_t(got);
        if (filled == chunk.size()) {
            int error = 0;
            size_t written = pipe.open() ? pipe.write(file, chunk.size(), &error) : 0;
            if (pipe.open() && written == 0 && error == EINVAL) {
                // The file takes no spliced bytes: written from memory.
                if (!leavePipe())
                    break;
            }
            if (!pipe.open())
                written = WriteAll(file, chunk.data(), chunk.size(), &error);
            if (written != chunk.size()) {
                // A chunk not written whole would shift every chunk after
                // it: the transfer ends with the chunks written so far.
                const std::string text =
                    Format("ERROR: Tried to write %d bytes to disk and wrote %d instead!!!\n", kChunkSize, int(written));
                report.log(text);
                report.warning(text);
                Msg("Error writing %s: %s\n", name.c_str(), std::strerror(error));
                // What the failed write left of its chunk goes again.
                if (written > 0 && ::ftruncate(file, off_t(outcome.chunksWritten * kChunkSize)) != 0)
                    Msg("Error writing %s: %s\n", name.c_str(), std::strerror(errno));
                engine().runFlag = 0;
                outcome.writeFailed = true;
                filled = 0;
                break;
            }
            ++outcome.chunksWritten;
            filled = 0;
        }
        if (total % kMiB == 0) {
            const TransferMeter::Mark mark = meter.mark(total, MillisecondsSince(start));
            report.status(Format("looping total = %" PRIu64 " mbytes (%d seconds) [%4.2lf meg/sec] %02" PRIu64
                                 ":%02" PRIu64 ":%02" PRIu64 " remaining...",
                                 mark.mib, int(mark.seconds), mark.rate, mark.hours, mark.minutes, mark.secs));
            report.progress(total);
        }
    }
    outcome.stopped = !engine().runFlag;
    outcome.bytesReceived = total;
    outcome.partialBytes = filled;

    const int64_t elapsedMs = MillisecondsSince(start);
    report.log(Summary(elapsedMs));
    if (::close(file) != 0 && !outcome.writeFailed) {
        Msg("Error writing %s: %s\n", name.c_str(), std::strerror(errno));
        outcome.writeFailed = true;
    }
    report.log(Format("\ttotal = %" PRIu64 "\r\n", total));
    if (outcome.receiveFailed)
        report.log(Format("\tThe connection failed: %s\r\n", std::strerror(receiveError)));
    if (filled > 0)
        report.log(Format("\tThe last %zu bytes are no whole chunk and were not written.\r\n", filled));
    if (total == 0)
        report.log("\tThe server sent nothing.\r\n");
    report.status(Format("looping total = %" PRIu64 " meg (%d sec) - Finished.", total / kMiB, int(elapsedMs / 1000)));
    connections.close();
    RemoveEmptyFiles(outcome.files, report);

    // An aborted recording ends here: its key file would stop at once too.
    if (job.autoKeyFiles && !outcome.stopped && outcome.chunksWritten > 0) {
        report.log(Format("Generating KeyFrame File: %s\r\n", name.c_str()));
        std::string keyName;
        if (make_key_file(name, &keyName) == 0)
            outcome.files.push_back(keyName);
        else
            outcome.keyFileFailed = true;
    }
    report.refreshFreeSpace();
    return outcome;
}

DownloadOutcome download_live(const ShowEntry& entry, const DownloadJob& job, NetworkMode mode,
                              ClientReport& report)
{
    DownloadOutcome outcome;
    const std::string outputPath = OutputPath(entry, job);
    const std::string prefix = make_show_label(entry, job.naming); // the output's file name
    Connections connections;
    if (!Deliver(outputPath, job.partsDownload ? job.partList : entry.tyStream, job, report, &connections))
        return outcome;

    std::unique_ptr<BaseWriter> writer = MakeWriter(LiveOutput(job, mode));
    const auto start = Clock::now();
    TransferMeter meter(entry.totalSize);
    TransferReader reader(connections.data, prefix, meter, start, report);
    RunSettings settings;
    settings.output = outputPath;
    settings.inputName = "the connection to " + job.address;
    settings.limitChunks = job.limitChunks;
    settings.liveInput = true;
    settings.endProgressLine = false;
    if (job.chunkMarks)
        settings.progress = [](uint64_t counter) { PrintProgressMark(counter, kPumpMarks); };
    settings.afterPump = [&] {
        outcome.transferred = true;
        reader.stop();
        const int64_t elapsedMs = MillisecondsSince(start);
        Msg("%s", Summary(elapsedMs).c_str());
        Msg("\ttotal = %" PRIu64 "\r\n", reader.total());
        report.status(Format("%s: looping total = %" PRIu64 " meg (%d sec) - Finished.", prefix.c_str(),
                             reader.total() / kMiB, int(elapsedMs / 1000)));
    };
    const RunOutcome run = RunConversion(reader, InputKind::TyStream, *writer, settings);
    reader.stop();
    if (run.end == RunEnd::OpenFailed) {
        // This recording ends; the job goes on with the next one.
        report.log(Format("Cannout open the output file(s): %s\n", outputPath.c_str()));
        return outcome;
    }
    outcome.files = OpenedFiles(*writer);
    outcome.receiveFailed = run.end == RunEnd::ReadFailed || reader.failed();
    outcome.writeFailed = writer->outputErrors != 0;
    outcome.stopped = !engine().runFlag;
    outcome.partialBytes = reader.partial;
    outcome.bytesReceived = reader.total();
    if (!run.started && !engine().runFlag)
        Msg("The download was stopped before its first %d chunks arrived.\n", BaseSplitter::kAnalysisChunks);
    writer.reset();
    connections.close();
    if (!outcome.complete())
        RemoveEmptyFiles(outcome.files, report);
    report.refreshFreeSpace();
    return outcome;
}

int make_key_file(const std::string& recordingPath, std::string* keyName)
{
    std::unique_ptr<FileReader> reader;
    InputKind kind = InputKind::TyStream;
    if (OpenInput(recordingPath.c_str(), reader, kind) != OpenInputResult::Ok)
        return -1;
    OutputDescription output;
    output.kind = kOutputKeyFile;
    output.keySource = recordingPath;
    output.keepExistingFiles = true;
    std::unique_ptr<BaseWriter> keys = MakeWriter(output);
    // A key file holds no audio: nothing to patch or transcode on the way.
    struct AudioStagesOff {
        AudioStageSettings saved = engine().audio;
        AudioStagesOff() { engine().audio = AudioStageSettings{}; }
        ~AudioStagesOff() { engine().audio = saved; }
    } audioStagesOff;
    RunSettings settings;
    settings.output = recordingPath;
    if (settings.output.size() > 3 && settings.output.compare(settings.output.size() - 3, 3, ".ty") == 0)
        settings.output.resize(settings.output.size() - 3);
    settings.inputName = recordingPath;
    settings.progress = [](uint64_t counter) { PrintProgressMark(counter, kPumpMarks); };
    const RunOutcome run = RunConversion(*reader, kind, *keys, settings);
    if (run.end == RunEnd::OpenFailed) {
        Msg("Cannout open the output file(s): %s\n", settings.output.c_str());
        return -1;
    }
    *keyName = keys->mainName;
    return run.succeeded() ? 0 : -1;
}

} // namespace vexlin::net
