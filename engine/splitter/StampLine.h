// One stream's time stamps checked against the line of the stamps before
// them. A stamp that leaves the line is held back, with the nodes after it,
// until those tell a real jump (they go on from the new stamp) from a damaged
// stamp (they go on from the old line); a damaged stamp is re-timed from its
// neighbours. Stamps are compared modulo 2^32, so a clock that passes 2^32
// (or the stream's 33-bit clock passing 2^33) stays on its line, while a step
// back of the same size leaves it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "engine/mux/MuxNode.h"

namespace vexlin {

class StampLine {
public:
    enum class Stream { kVideo, kAudio };

    // Further than this from where the line says (0.3 s, the demultiplexer's
    // out-of-band limit) is off the line; within it lie the reordering of
    // B-frames and the frame rates the frame period does not name exactly.
    static constexpr int64_t kTolerance = 27000;
    // Nodes in a row that make a new line after a jump.
    static constexpr size_t kConfirming = 3;
    // Held nodes that settle nothing: past this many they follow the old line.
    static constexpr size_t kMaxHeld = 16;

    struct Settled {
        MuxNode* node;
        bool retimed; // its stamp was replaced
    };

    explicit StampLine(Stream stream) : stream_(stream) {}
    ~StampLine();
    StampLine(const StampLine&) = delete;
    StampLine& operator=(const StampLine&) = delete;

    // Takes a node of `span` ticks (its frame's duration); appends to
    // `settled`, in order, every node whose stamp is now settled.
    void take(MuxNode* node, int64_t span, std::vector<Settled>& settled);
    // The stream ended: every held node is settled.
    void finish(std::vector<Settled>& settled);

    bool holding() const { return !held_.empty(); }
    uint64_t retimedCount() const { return retimed_; }

private:
    struct Held {
        MuxNode* node;
        int64_t span;
    };
    static bool Agrees(uint32_t from, int64_t elapsed, uint32_t to);
    void resolve(std::vector<Settled>& settled, bool ended);
    // The newest `count` held nodes follow one another.
    bool newestInARow(size_t count) const;
    // Settles every held node: those on the line through held node `anchor`
    // keep their stamps, the others are re-timed.
    void settleAlong(size_t anchor, std::vector<Settled>& settled);
    // Settles every held node on the reference's line (the newest one,
    // `lastOnLine`, is known to be on it).
    void settleOnReference(bool lastOnLine, std::vector<Settled>& settled);
    // Settles every held node in order; those not kept are re-timed first.
    void settleKept(const std::vector<bool>& keep, std::vector<Settled>& settled);
    // Re-times held node `index` from the node before it (the reference)
    // and the next held node that keeps its stamp (`keep`).
    void retime(size_t index, const std::vector<bool>& keep);
    void settle(const Held& held, bool retimed, std::vector<Settled>& settled);
    int64_t elapsedBetween(size_t from, size_t to) const; // spans of held [from, to)

    Stream stream_;
    std::deque<Held> held_;
    bool haveReference_ = false;
    uint32_t referencePts_ = 0;
    int64_t referenceSpan_ = 0;
    int referenceOrder_ = -1;       // video: the temporal reference of the frame
    uint64_t retimed_ = 0;
};

} // namespace vexlin
