// Loading the key file of a two-hour recording in Cutdesk: open with the
// version check, then the scan that builds the sparse index (every record's
// header read, every data block seeked over). The key file is made here, as
// kelpo -k lays one out for two hours of 29.97 Hz video in GOPs of 15
// (14386 key records, I-frame blocks of 20 to 60 KB, about 560 MB), with its
// data blocks left as holes of a sparse file, so it takes no disk space; the
// loader reads only the headers, so the holes cost what data would once
// cached. Beside it, in the same run, the floor: the same headers read by a
// bare pread loop. Then the lookups the editor makes on every move: a key
// record fetched, a PTS turned into a key index. Figures are medians.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/Timing.h"
#include "cutdesk/core/KeyFile.h"

using namespace vexlin;
using namespace vexlin::bench;

namespace {

constexpr int kKeys = 2 * 3600 * 30000 / 1001 / 15;

void Put32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

std::vector<uint8_t> Header(uint32_t index, uint32_t tag, uint32_t length, bool picture, uint64_t offset)
{
    std::vector<uint8_t> header;
    for (uint32_t value : {index, tag, length, picture ? 480u : 0u, picture ? 720u : 0u, picture ? 2u : 0u,
                           static_cast<uint32_t>(offset), static_cast<uint32_t>(offset >> 32)})
        Put32(header, value);
    return header;
}

bool WriteAt(int fd, const void* bytes, size_t length, uint64_t at)
{
    return ::pwrite(fd, bytes, length, static_cast<off_t>(at)) == static_cast<ssize_t>(length);
}

// The key file; false when it cannot be written.
bool MakeKeyFile(const std::string& path, uint64_t* size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    std::mt19937 random(25);
    bool good = WriteAt(fd, "KFIDX006", 8, 0);
    uint64_t at = 8;
    uint32_t index = 0;
    for (int k = 0; k < kKeys && good; ++k, ++index) {
        const uint32_t length = 20000 + random() % 40000;
        const std::vector<uint8_t> header = Header(index, 450000u + static_cast<uint32_t>(k) * 45045u, length, true,
                                                   static_cast<uint64_t>(k) * 393216);
        good = WriteAt(fd, header.data(), header.size(), at);
        // The picture start code; the rest of the block is a hole.
        const uint8_t start[4] = {0, 0, 1, 0};
        good = good && WriteAt(fd, start, sizeof start, at + 32);
        at += 32 + length;
    }
    const std::string source = "/media/tivo/A two-hour recording.ty";
    std::vector<uint8_t> tail;
    for (uint32_t chunk : {7u, 9u}) {
        std::vector<uint8_t> record = Header(index++, static_cast<uint32_t>(-1), 4, false, 0);
        Put32(record, chunk);
        tail.insert(tail.end(), record.begin(), record.end());
    }
    for (const auto& [tag, text] : {std::pair{-2, source}, std::pair{-3, std::string("TY")}}) {
        std::vector<uint8_t> record =
            Header(index++, static_cast<uint32_t>(tag), static_cast<uint32_t>(text.size() + 1), false, 0);
        record.insert(record.end(), text.begin(), text.end());
        record.push_back(0);
        tail.insert(tail.end(), record.begin(), record.end());
    }
    good = good && WriteAt(fd, tail.data(), tail.size(), at);
    *size = at + tail.size();
    return ::close(fd) == 0 && good;
}

// Every header read and every block passed over, nothing kept: the least
// any loader of this layout does.
int BareScan(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    uint8_t header[32];
    uint64_t at = 8;
    int records = 0;
    while (::pread(fd, header, 32, static_cast<off_t>(at)) == 32) {
        const uint32_t length = header[8] | header[9] << 8 | header[10] << 16 | static_cast<uint32_t>(header[11]) << 24;
        at += 32 + length;
        ++records;
    }
    ::close(fd);
    return records;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : "/tmp/key_load_bench.key";
    uint64_t size = 0;
    if (!MakeKeyFile(path, &size)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    // Once to bring the headers' pages into the cache, as a key file just
    // written by kelpo is.
    BareScan(path);

    std::vector<double> load, bare;
    int last = -1, records = 0;
    for (int run = 0; run < 11; ++run) {
        Clock::time_point start = Clock::now();
        cutdesk::KeyFile file;
        if (file.open(path) != cutdesk::KeyFileError::None)
            return 1;
        last = file.buildKeySamples();
        load.push_back(Since(start));
        start = Clock::now();
        records = BareScan(path);
        bare.push_back(Since(start));
    }

    cutdesk::KeyFile file;
    file.open(path);
    file.buildKeySamples();
    std::mt19937 random(9);
    std::vector<double> fetch, find;
    std::vector<uint8_t> data;
    for (int run = 0; run < 11; ++run) {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < 1000; ++i) {
            cutdesk::KeyRecordHeader header;
            file.fetchKeyRecord(static_cast<int>(random() % kKeys), &header, &data);
        }
        fetch.push_back(Since(start) / 1000);
        start = Clock::now();
        for (int i = 0; i < 1000; ++i)
            file.ptsToKeyIndex(450000u + static_cast<uint32_t>(random() % kKeys) * 45045u + 1000u);
        find.push_back(Since(start) / 1000);
    }

    std::printf("key file: %d key records (%d records), %.0f MB, %zu samples\n", last + 1, records,
                static_cast<double>(size) / 1e6, file.samples().size());
    std::printf("open + buildKeySamples: %.2f ms (limit 200 ms)\n", Median(load));
    std::printf("bare header scan (the floor): %.2f ms; ratio %.2f\n", Median(bare), Median(load) / Median(bare));
    std::printf("fetchKeyRecord (header and its data block): %.1f us\n", Median(fetch) * 1000);
    std::printf("ptsToKeyIndex: %.1f us\n", Median(find) * 1000);
    ::unlink(path.c_str());
    return 0;
}
