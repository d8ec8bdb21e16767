// Small key files written byte by byte for the tests of Cutdesk's key file
// reader: the magic, key records with chosen fields and data, and the
// records that follow them.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace vexlin::test {

class KeyFileBytes {
public:
    explicit KeyFileBytes(const std::string& magic = "KFIDX006") : bytes_(magic.begin(), magic.end()) {}

    // A record with every header field given; returns *this for chaining.
    KeyFileBytes& record(uint32_t pts, const std::vector<uint8_t>& data, int32_t height = 480, int32_t width = 720,
                         int32_t aspect = 2, uint64_t offset = 0, uint32_t length = kDataLength)
    {
        put(static_cast<uint32_t>(count_++));
        put(pts);
        put(length == kDataLength ? static_cast<uint32_t>(data.size()) : length);
        put(static_cast<uint32_t>(height));
        put(static_cast<uint32_t>(width));
        put(static_cast<uint32_t>(aspect));
        put(static_cast<uint32_t>(offset));
        put(static_cast<uint32_t>(offset >> 32));
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return *this;
    }
    // Key record i of a run: PTS `first` + i × `step`, data naming i, source
    // offset i × 131072.
    KeyFileBytes& keys(int count, uint32_t first = 900000, uint32_t step = 45045)
    {
        for (int i = 0; i < count; ++i) {
            const uint32_t n = static_cast<uint32_t>(keys_++);
            record(first + n * step, {0, 0, 1, 0, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)}, 480, 720, 2,
                   uint64_t(n) * 131072);
        }
        return *this;
    }
    KeyFileBytes& badChunk(uint32_t chunk)
    {
        return record(static_cast<uint32_t>(-1), {static_cast<uint8_t>(chunk), static_cast<uint8_t>(chunk >> 8),
                                                  static_cast<uint8_t>(chunk >> 16), static_cast<uint8_t>(chunk >> 24)},
                      0, 0, 0);
    }
    KeyFileBytes& text(int32_t tag, const std::string& value)
    {
        std::vector<uint8_t> data(value.begin(), value.end());
        data.push_back(0);
        return record(static_cast<uint32_t>(tag), data, 0, 0, 0);
    }
    KeyFileBytes& sourcePath(const std::string& path) { return text(-2, path); }
    KeyFileBytes& sourceKind(const std::string& kind) { return text(-3, kind); }

    std::vector<uint8_t>& bytes() { return bytes_; }
    void write(const std::string& path) const
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    }

    static constexpr uint32_t kDataLength = 0xFFFFFFFFu; // "the data's own length"

private:
    void put(uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes_.push_back(static_cast<uint8_t>(value >> shift));
    }

    std::vector<uint8_t> bytes_;
    int count_ = 0;
    int keys_ = 0;
};

} // namespace vexlin::test
