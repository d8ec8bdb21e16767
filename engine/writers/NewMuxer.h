// NEWMUXER: the new-format program stream multiplexer. It shares intake,
// start and close with MUXER but runs at a constant 10.08 Mbit/s: the SCR of
// every pack follows from the bytes written so far, every frame gets a
// decoding time stamp, and each access unit enters the stream no earlier
// than 24024 ticks before it is due.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/writers/Muxer.h"

namespace vexlin {

class NEWMUXER : public MUXER {
public:
    void finish(int mode) override;

    uint64_t streamPosition = 0; // B: bytes written, idle pack intervals included
    std::optional<int64_t> rebaseOffset; // subtracted from every time stamp
    std::optional<int64_t> referenceDts; // the DTS the next I- or P-frame gets
    // The PTS of the I-frame that begins the next GOP (none when no such
    // frame is queued).
    std::optional<int64_t> limitPts;
    uint64_t droppedAudio = 0;   // frames that would land before the output's start

protected:
    void writeDregs() override;
    uint64_t nextScr() const override { return scrAtPosition(); }

private:
    friend class NewMuxLane;

    void multiplexGop(MuxNode* gop, MuxNode* audio);
    void rebase(MuxNode* gop, MuxNode** audio);
    uint64_t scrAtPosition() const;
    uint64_t idlePacksUntil(const MuxNode* video, const MuxNode* audio) const;
    void flushVideo();
    void flushAudio();
    void writeNavigation();
};

} // namespace vexlin
