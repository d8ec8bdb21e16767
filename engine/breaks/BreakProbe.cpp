// The break finder's measuring writer.
#include "engine/breaks/BreakProbe.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Engine.h"
#include "engine/mpeg/MpegHeaders.h"
#include "engine/mpeg/StartCode.h"

namespace vexlin {

namespace {

// Video is settled at the latest when this much of it is held: a recording
// whose sound stops (or never starts) must not pile up its video.
constexpr int64_t kMostHeldTicks = 10 * 90000;
// Sound blocks closer than this count as one stretch of silence.
constexpr int64_t kSilenceJoinTicks = 90;

bool StartsWithSequenceHeader(const MuxNode* node)
{
    return node->size >= 4 && node->data[0] == 0 && node->data[1] == 0 && node->data[2] == 1 &&
           node->data[3] == 0xB3;
}

} // namespace

void BREAKPROBE::Gop::release()
{
    for (MuxNode*& node : frames)
        FreeNode(&node);
    frames.clear();
}

BREAKPROBE::BREAKPROBE(const BreakSettings& settings) : settings_(settings), pictures_(settings.blackPixelLuma) {}

BREAKPROBE::~BREAKPROBE()
{
    current_.release();
    for (Gop& gop : held_)
        gop.release();
    previous_.release();
}

int BREAKPROBE::open(const char*) { return 0; }

void BREAKPROBE::takeStreamFacts(const StreamFacts& facts)
{
    BaseWriter::takeStreamFacts(facts);
    coding_ = facts.audioCoding;
}

void BREAKPROBE::finish(int) {}

void BREAKPROBE::process(MuxNode* node)
{
    if (!node)
        return;
    if (node->kind == kNodeVideo)
        takeVideo(node);
    else if (node->kind == kNodeAudio)
        takeAudio(node);
    else
        FreeNode(&node);
}

void BREAKPROBE::takeVideo(MuxNode* node)
{
    signals_.frameDuration = engine().frameDuration;
    const int64_t frame = signals_.frameDuration;
    ++signals_.videoFrames;
    ++videoFramesWritten;
    if (signals_.firstVideoPts < 0 || node->pts < signals_.firstVideoPts)
        signals_.firstVideoPts = node->pts;
    signals_.lastVideoEnd = std::max(signals_.lastVideoEnd, node->pts + frame);

    if (StartsWithSequenceHeader(node)) {
        const int picture = FindPictureStart(node->data, static_cast<int>(node->size));
        if (picture > 0)
            sequenceHeader_.assign(node->data, node->data + picture);
    }
    if (FrameTypeOf(node->data, node->size) == kFrameI) {
        signals_.iFrames.push_back(node->pts);
        if (!current_.frames.empty())
            held_.push_back(std::move(current_));
        current_ = Gop();
    }
    if (current_.frames.empty()) {
        current_.firstPts = current_.lastPts = node->pts;
    } else {
        current_.firstPts = std::min(current_.firstPts, node->pts);
        current_.lastPts = std::max(current_.lastPts, node->pts);
    }
    current_.frames.push_back(node);
    // A GOP that goes on and on (a recording with one I-frame) is held in
    // pieces: its later pieces are decoded only in a run that began before
    // them, as their references are gone otherwise.
    if (current_.lastPts - current_.firstPts >= kMostHeldTicks) {
        held_.push_back(std::move(current_));
        current_ = Gop();
        current_.continued = true;
    }
    settleHeldGops(false);
}

size_t BREAKPROBE::heldFrames() const
{
    size_t frames = current_.frames.size() + previous_.frames.size();
    for (const Gop& gop : held_)
        frames += gop.frames.size();
    return frames;
}

void BREAKPROBE::takeAudio(MuxNode* node)
{
    const int64_t duration = audioFrameDuration ? audioFrameDuration : 2160;
    ++signals_.audioFrames;
    if (signals_.firstAudioPts < 0 || node->pts < signals_.firstAudioPts)
        signals_.firstAudioPts = node->pts;
    signals_.lastAudioEnd = std::max(signals_.lastAudioEnd, node->pts + duration);
    if (!soundTried_) {
        soundTried_ = true;
        AudioCoding coding = coding_;
        if (coding == kAudioUnknown)
            coding = FrameCoding(node->data, node->size);
        soundDecodable_ = coding != kAudioUnknown && sound_.open(coding);
    }
    sound_.decode(node->data, node->size, node->pts, duration, [this](const SoundBlock& block) {
        if (block.levelDb > settings_.silenceDb)
            return;
        signals_.silentTicks += block.duration;
        if (!silence_.empty() && block.pts <= silence_.back().end + kSilenceJoinTicks &&
            block.pts >= silence_.back().start) {
            silence_.back().end = std::max(silence_.back().end, block.pts + block.duration);
            return;
        }
        silence_.push_back({block.pts, block.pts + block.duration});
        // Sound that arrives out of order (damage) is put in its place.
        for (size_t at = silence_.size() - 1; at > 0 && silence_[at].start < silence_[at - 1].start; --at)
            std::swap(silence_[at], silence_[at - 1]);
    });
    latestAudioPts_ = std::max(latestAudioPts_, node->pts);
    FreeNode(&node);
    settleHeldGops(false);
}

void BREAKPROBE::settleHeldGops(bool all)
{
    const int64_t lead = static_cast<int64_t>(settings_.audioLeadSeconds * 90000);
    while (!held_.empty()) {
        const Gop& front = held_.front();
        const int64_t heldSpan = (held_.back().lastPts - front.firstPts);
        if (!all && front.lastPts + lead > latestAudioPts_ && heldSpan < kMostHeldTicks)
            return;
        Gop gop = std::move(held_.front());
        held_.pop_front();
        settle(gop);
    }
}

bool BREAKPROBE::silenceMeets(int64_t from, int64_t to) const
{
    // The first stretch that ends after `from`.
    auto at = std::lower_bound(silence_.begin(), silence_.end(), from,
                               [](const Interval& interval, int64_t time) { return interval.end <= time; });
    // Stretches are in start order but a long one may hold later short ones:
    // a linear look over the few near `from` is enough.
    for (; at != silence_.end() && at->start < to; ++at)
        if (at->end > from)
            return true;
    return false;
}

bool BREAKPROBE::silentAt(int64_t pts) const { return silenceMeets(pts, pts + 1); }

void BREAKPROBE::settle(Gop& gop)
{
    const int64_t frame = signals_.frameDuration;
    bool wanted = silenceMeets(gop.firstPts - frame, gop.lastPts + 2 * frame);
    // The rest of a long GOP starts no run: its pictures' references are
    // gone unless the piece before it (a GOP's start) is there to lead.
    if (wanted && !decoding_ && gop.continued && (previous_.frames.empty() || previous_.continued))
        wanted = false;
    if (wanted) {
        if (!decoding_) {
            decoding_ = true;
            runGoesOn_ = false;
            untrusted_.clear();
            if (!previous_.frames.empty()) {
                decodeGop(previous_, true);
                decodeGop(gop, false);
            } else {
                decodeGop(gop, true);
            }
        } else {
            decodeGop(gop, false);
        }
    } else if (decoding_) {
        endRun();
    }
    previous_.release();
    previous_ = std::move(gop);
    gop = Gop();
}

void BREAKPROBE::decodeGop(const Gop& gop, bool lead)
{
    if (gop.frames.empty())
        return;
    if (lead) {
        // The B-pictures before the first P-picture of the run's first GOP
        // may refer to a picture before it. (A run starts after a GOP that
        // was not decoded, so no picture is measured twice.)
        for (size_t index = 1; index < gop.frames.size(); ++index) {
            const MuxNode* node = gop.frames[index];
            if (FrameTypeOf(node->data, node->size) != kFrameB)
                break;
            untrusted_.push_back(node->pts);
        }
        if (!StartsWithSequenceHeader(gop.frames.front()) && !sequenceHeader_.empty())
            pictures_.decode(sequenceHeader_.data(), sequenceHeader_.size(), -1,
                             [this](const PictureLight& light) { takePicture(light); });
    }
    for (const MuxNode* node : gop.frames)
        pictures_.decode(node->data, node->size, node->pts, [this](const PictureLight& light) { takePicture(light); });
}

void BREAKPROBE::endRun()
{
    decoding_ = false;
    pictures_.endRun([this](const PictureLight& light) { takePicture(light); });
    runGoesOn_ = false;
}

void BREAKPROBE::takePicture(const PictureLight& light)
{
    if (std::find(untrusted_.begin(), untrusted_.end(), light.pts) != untrusted_.end())
        return;
    const int64_t frame = signals_.frameDuration;
    ++signals_.decodedPictures;
    const bool black = light.meanLuma <= settings_.blackMeanLuma && light.brightShare <= settings_.blackBrightShare;
    if (black)
        ++signals_.blackPictures;
    const bool quiet = black && silentAt(light.pts + frame / 2);
    // Pictures follow one another within a decoded run, in display order;
    // their stamps need not be regular (a program stream's missing ones are
    // filled in by guess).
    const bool follows = runGoesOn_;
    runGoesOn_ = true;
    if (momentOpen_ && (!quiet || !follows))
        closeMoment();
    if (!quiet)
        return;
    if (!momentOpen_) {
        momentOpen_ = true;
        moment_ = QuietMoment();
        moment_.start = light.pts;
        moment_.end = light.pts + frame;
    }
    moment_.start = std::min(moment_.start, light.pts);
    moment_.end = std::max(moment_.end, light.pts + frame);
    ++moment_.frames;
}

void BREAKPROBE::closeMoment()
{
    if (!momentOpen_)
        return;
    momentOpen_ = false;
    signals_.longestMoment = std::max(signals_.longestMoment, moment_.end - moment_.start);
    signals_.moments.push_back(moment_);
}

void BREAKPROBE::close()
{
    if (!current_.frames.empty()) {
        held_.push_back(std::move(current_));
        current_ = Gop();
    }
    settleHeldGops(true);
    if (decoding_)
        endRun();
    closeMoment();
    previous_.release();
    BaseWriter::close();
}

} // namespace vexlin

