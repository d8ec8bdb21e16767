// A reading of a built recording by the record rules (which subtypes start
// frames and packets, where PES headers sit), for the builder's own tests:
// it checks that what the builder writes says what its report says.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/mpeg/MpegHeaders.h"
#include "engine/ty/TyFormat.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TyBuilder.h"

namespace vexlin::test::rules {

constexpr size_t kChunk = 131072;

inline std::vector<uint8_t> Load(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(ReadFile(path, &bytes, &error)) << error;
    return bytes;
}

// What a program run with an argument vector prints (output and errors).
inline std::string Output(const std::vector<std::string>& args) { return RunProgram(args).output; }

// The lines of a program's output.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

inline bool Has(const uint8_t* p, size_t n, const uint8_t* what, size_t whatLength) {
    for (size_t i = 0; i + whatLength <= n; ++i) {
        if (std::memcmp(p + i, what, whatLength) == 0) return true;
    }
    return false;
}
inline const uint8_t kVideoPes[4] = {0, 0, 1, 0xE0};
inline const uint8_t kSequence[4] = {0, 0, 1, 0xB3};

inline bool Standalone(Layout l) { return l == Layout::kStandalone || l == Layout::kStandaloneUk; }
inline bool Embedded(Layout l) { return l == Layout::kSeries2 || l == Layout::kHd; }

// What a reading of the recording by the record rules yields: video frames
// with the embedded or separate PES header taken out, audio frames without
// their header and with the tails that rode in the next packet put back.
struct Unit {
    std::vector<uint8_t> bytes;
    uint32_t pts = 0;
};
struct Reading {
    std::vector<Unit> video, audio;
};

class RuleReader {
public:
    RuleReader(Layout layout, AudioCoding coding) : layout_(layout), coding_(coding) {}

    void chunk(const uint8_t* c) {
        vexlin::PayloadWalk walk(c);
        vexlin::TyRecord r;
        uint32_t offset;
        while (walk.next(r, offset)) {
            const uint8_t* p = c + offset;
            uint32_t n = r.payloadLength();
            if (r.type == 0xE0) video(r.subtype, p, n);
            else if (r.type == 0xC0 && n > 0) audio(r.subtype, p, n);
        }
    }
    Reading finish() {
        flushVideo();
        if (havePacket_) packet();
        if (haveFrame_) out_.audio.push_back(frame_);
        return std::move(out_);
    }

private:
    void video(int subtype, const uint8_t* p, uint32_t n) {
        if (!sync_ && subtype != 7) return;
        sync_ = true;
        if (Embedded(layout_)) {
            if (subtype == 7 || subtype == 10 || subtype == 11) flushVideo();
            buffer_.insert(buffer_.end(), p, p + n);
            return;
        }
        if (subtype == 7) {
            flushVideo();
            buffer_.insert(buffer_.end(), p, p + n);
            seqStarted_ = true;
        } else if (subtype == 6 && n == 16) {
            if (!seqStarted_) flushVideo();
            seqStarted_ = false;
            pts_ = (uint32_t)ReadPesPts(p, n);
        } else {
            buffer_.insert(buffer_.end(), p, p + n);
        }
    }
    void flushVideo() {
        if (buffer_.empty()) return;
        Unit u;
        if (Embedded(layout_)) {
            int at = vexlin::FindVideoPes(buffer_.data(), (int)buffer_.size());
            EXPECT_EQ(at, 0);
            int length = vexlin::PesHeaderLength(buffer_.data(), (int)buffer_.size());
            u.pts = vexlin::PesPts(buffer_.data(), buffer_.size());
            u.bytes.assign(buffer_.begin() + length, buffer_.end());
        } else {
            u.pts = pts_;
            u.bytes = buffer_;
        }
        out_.video.push_back(std::move(u));
        buffer_.clear();
    }
    void audio(int subtype, const uint8_t* p, uint32_t n) {
        if (subtype == 2 || subtype == 4) {
            if (havePacket_) packetBytes_.insert(packetBytes_.end(), p, p + n);
            return;
        }
        if (havePacket_) packet();
        packetBytes_.assign(p, p + n);
        havePacket_ = true;
    }
    // One packet: bytes ahead of its header finish the previous frame.
    void packet() {
        std::vector<uint8_t>& b = packetBytes_;
        size_t at = 0;
        while (at + 4 <= b.size() && !(b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1 &&
                                       (b[at + 3] == 0xC0 || b[at + 3] == 0xBD))) {
            ++at;
        }
        if (haveFrame_) {
            frame_.bytes.insert(frame_.bytes.end(), b.begin(), b.begin() + (long)std::min(at, b.size()));
            out_.audio.push_back(std::move(frame_));
        }
        haveFrame_ = false;
        if (at + 4 > b.size()) return;
        size_t header = coding_ == AudioCoding::kAc3 ? 14 : layout_ == Layout::kDTivo ? 11 : 16;
        frame_ = Unit();
        frame_.pts = (uint32_t)ReadPesPts(&b[at], b.size() - at);
        frame_.bytes.assign(b.begin() + (long)(at + header), b.end());
        haveFrame_ = true;
        b.clear();
        havePacket_ = false;
    }

    Layout layout_;
    AudioCoding coding_;
    bool sync_ = false, seqStarted_ = false;
    uint32_t pts_ = 0;
    std::vector<uint8_t> buffer_;
    bool havePacket_ = false, haveFrame_ = false;
    std::vector<uint8_t> packetBytes_;
    Unit frame_;
    Reading out_;
};

inline Reading ReadBack(const std::vector<uint8_t>& file, const BuildReport& report) {
    RuleReader reader(report.layout, report.audioCoding);
    for (size_t offset = 0; offset + kChunk <= file.size(); offset += kChunk) {
        reader.chunk(&file[offset]);
    }
    return reader.finish();
}

// Only the chunks the report calls sound, at their place in the file.
inline Reading ReadBackSound(const std::vector<uint8_t>& file, const BuildReport& report) {
    RuleReader reader(report.layout, report.audioCoding);
    for (const ChunkInfo& c : report.chunks) {
        if (c.fault == ChunkFault::kNone && c.fileOffset + kChunk <= file.size()) reader.chunk(&file[c.fileOffset]);
    }
    return reader.finish();
}

} // namespace vexlin::test::rules
