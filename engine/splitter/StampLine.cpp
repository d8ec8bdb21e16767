// The stamp line: held nodes, the verdict of the nodes after them, and the
// re-timing of a damaged stamp from its neighbours.
#include "engine/splitter/StampLine.h"

#include <cstdlib>

#include "engine/mpeg/MpegHeaders.h"
#include "engine/mpeg/StartCode.h"

namespace vexlin {

namespace {

// Display order within the GOP, and whether the node opens a GOP.
struct FrameOrder {
    int temporalReference = -1;
    bool opensGop = false;
};

FrameOrder OrderOf(const MuxNode* node)
{
    FrameOrder order;
    int limit = static_cast<int>(node->size);
    int picture = FindPictureStart(node->data, limit);
    if (picture < 0)
        return order;
    order.temporalReference = TemporalReference(node->data, limit);
    order.opensGop = FindStartCode(node->data, static_cast<size_t>(picture), 0, 0xB8) >= 0;
    return order;
}

} // namespace

StampLine::~StampLine()
{
    for (Held& held : held_)
        FreeNode(&held.node);
}

bool StampLine::Agrees(uint32_t from, int64_t elapsed, uint32_t to)
{
    // Modulo 2^32: a clock passing 2^32 is a short step forward.
    int64_t step = static_cast<int32_t>(to - from);
    return std::llabs(step - elapsed) <= kTolerance;
}

int64_t StampLine::elapsedBetween(size_t from, size_t to) const
{
    int64_t elapsed = 0;
    for (size_t i = from; i < to; ++i)
        elapsed += held_[i].span;
    return elapsed;
}

void StampLine::take(MuxNode* node, int64_t span, std::vector<Settled>& settled)
{
    if (held_.empty() && haveReference_ &&
        Agrees(referencePts_, referenceSpan_, static_cast<uint32_t>(node->pts))) {
        settle({node, span}, false, settled);
        return;
    }
    // Off the line, or the very first stamp, which waits for a second one.
    held_.push_back({node, span});
    resolve(settled, false);
}

void StampLine::finish(std::vector<Settled>& settled)
{
    if (!held_.empty())
        resolve(settled, true);
}

bool StampLine::newestInARow(size_t count) const
{
    if (held_.size() < count || count < 2)
        return false;
    for (size_t i = held_.size() - count; i + 1 < held_.size(); ++i) {
        if (!Agrees(static_cast<uint32_t>(held_[i].node->pts), held_[i].span,
                    static_cast<uint32_t>(held_[i + 1].node->pts)))
            return false;
    }
    return true;
}

void StampLine::resolve(std::vector<Settled>& settled, bool ended)
{
    const size_t count = held_.size();
    // Back on the old line: whatever left it in between was damaged.
    if (haveReference_ && count > 1 &&
        Agrees(referencePts_, referenceSpan_ + elapsedBetween(0, count - 1),
               static_cast<uint32_t>(held_.back().node->pts))) {
        settleOnReference(true, settled);
        return;
    }
    // A new line, as many nodes in a row say: a real jump. Without a
    // reference (the first stamps) two in a row suffice; at the end of the
    // stream two are all there may be.
    size_t confirming = haveReference_ && !ended ? kConfirming : 2;
    if (newestInARow(confirming)) {
        settleAlong(count - 1, settled);
        return;
    }
    if (count < kMaxHeld && !ended)
        return;
    // Nothing settles them: they follow the line before them.
    if (haveReference_) {
        settleOnReference(false, settled);
        return;
    }
    settleKept(std::vector<bool>(held_.size(), true), settled); // nothing to go by: as stamped
}

void StampLine::settleOnReference(bool lastOnLine, std::vector<Settled>& settled)
{
    const uint32_t reference = referencePts_;
    const int64_t span = referenceSpan_;
    std::vector<bool> keep(held_.size());
    for (size_t i = 0; i < held_.size(); ++i)
        keep[i] = Agrees(reference, span + elapsedBetween(0, i), static_cast<uint32_t>(held_[i].node->pts));
    if (lastOnLine)
        keep.back() = true;
    settleKept(keep, settled);
}

void StampLine::settleAlong(size_t anchor, std::vector<Settled>& settled)
{
    const uint32_t line = static_cast<uint32_t>(held_[anchor].node->pts);
    std::vector<bool> keep(held_.size(), true);
    for (size_t i = 0; i < anchor; ++i)
        keep[i] = Agrees(static_cast<uint32_t>(held_[i].node->pts), elapsedBetween(i, anchor), line);
    settleKept(keep, settled);
}

void StampLine::settleKept(const std::vector<bool>& keep, std::vector<Settled>& settled)
{
    for (size_t i = 0; i < held_.size(); ++i) {
        if (!keep[i])
            retime(i, keep);
        settle(held_[i], !keep[i], settled);
    }
    held_.clear();
}

void StampLine::retime(size_t index, const std::vector<bool>& keep)
{
    MuxNode* node = held_[index].node;
    const int64_t span = held_[index].span;
    // The next held node that keeps its stamp is the neighbour after.
    size_t next = index + 1;
    while (next < held_.size() && !keep[next])
        ++next;
    const bool haveNext = next < held_.size();

    if (stream_ == Stream::kVideo) {
        // Within one GOP the temporal references give the display distance
        // to a neighbour exactly; across GOPs the frame period stands in.
        FrameOrder order = OrderOf(node);
        if (haveReference_ && !order.opensGop && order.temporalReference >= 0 && referenceOrder_ >= 0) {
            node->pts = static_cast<uint32_t>(referencePts_ + span * (order.temporalReference - referenceOrder_));
            return;
        }
        if (order.temporalReference >= 0 && haveNext) {
            bool sameGop = true;
            FrameOrder after;
            for (size_t i = index + 1; i <= next && sameGop; ++i) {
                after = OrderOf(held_[i].node);
                sameGop = !after.opensGop;
            }
            if (sameGop && after.temporalReference >= 0) {
                node->pts = static_cast<uint32_t>(held_[next].node->pts +
                                                  span * (order.temporalReference - after.temporalReference));
                return;
            }
        }
    }
    if (haveReference_) {
        node->pts = static_cast<uint32_t>(referencePts_ + referenceSpan_);
        return;
    }
    if (haveNext)
        node->pts = static_cast<uint32_t>(held_[next].node->pts - elapsedBetween(index, next));
}

void StampLine::settle(const Held& held, bool retimed, std::vector<Settled>& settled)
{
    haveReference_ = true;
    referencePts_ = static_cast<uint32_t>(held.node->pts);
    referenceSpan_ = held.span;
    if (stream_ == Stream::kVideo)
        referenceOrder_ = TemporalReference(held.node->data, static_cast<int>(held.node->size));
    if (retimed)
        ++retimed_;
    settled.push_back({held.node, retimed});
}

} // namespace vexlin
