// The recording builder's timeline: which pictures and audio frames are
// recorded, with which time stamps, and the records each becomes in the
// chosen layout.
#include <algorithm>
#include <random>

#include "tests/support/BuilderInternal.h"

namespace vexlin::test::detail {

// Lays out a recording as two lists of units, pictures in decode order and audio frames in time
// order, and turns one unit at a time into time-stamped records. init has to run first: it checks
// the options, loads the clips and fills the lists, either by repeating one clip or by splicing
// spans of several. Each unit keeps plain tick counts for ordering next to the masked stamp that
// goes into its PES header. videoRecords and audioRecords then read the lists, build the header
// the layout calls for and cut the bytes into records, with videoBytes applying time code changes,
// padding and damage on a copy.
void PutPts(uint8_t* f, uint64_t pts, int prefixNibble) {
    // The 33 bits are split 3, 15 and 15, with a marker bit of 1 after each group. With nibble 2 a
    // PTS of 90000 becomes 21 00 05 BF 21 in hex.
    f[0] = (uint8_t)((prefixNibble << 4) | (((pts >> 30) & 7) << 1) | 1);
    f[1] = (uint8_t)(pts >> 22);
    f[2] = (uint8_t)((((pts >> 15) & 0x7F) << 1) | 1);
    f[3] = (uint8_t)(pts >> 7);
    f[4] = (uint8_t)(((pts & 0x7F) << 1) | 1);
}

namespace {

void PutLength(uint8_t* at, size_t length) {
    if (length > 0xFFFF) length = 0; // unbounded (video only in practice)
    at[0] = (uint8_t)(length >> 8);
    at[1] = (uint8_t)length;
}

// 16 bytes: start code, length, 84 80 07, PTS, two stuffing bytes.
std::vector<uint8_t> PesHeader16(uint8_t stream, uint64_t pts, size_t payloadLength) {
    std::vector<uint8_t> h = {0, 0, 1, stream, 0, 0, 0x84, 0x80, 0x07, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    // The length field counts what follows it: two flag bytes, the header length byte and its 7
    // bytes make 10, then the payload.
    PutLength(&h[4], 10 + payloadLength);
    PutPts(&h[9], pts, 2);
    return h;
}

int NominalRate(const VideoSource& v) {
    // Adding half the denominator rounds to the nearest rate: 30000/1001 gives 30500 / 1001 = 30,
    // where plain division would give 29.
    return (v.frameRateNum + v.frameRateDen / 2) / v.frameRateDen;
}

bool DropFrameRate(const VideoSource& v) {
    // The multiple of 30 keeps 24000/1001 out: its nominal rate is 24, which has no drop-frame
    // counting.
    return v.frameRateDen == 1001 && NominalRate(v) % 30 == 0;
}

// Picture count of a GOP time code and back (drop-frame counting at 29.97
// and 59.94 Hz when the drop flag is set).
int64_t TimeCodeFrames(int hours, int minutes, int seconds, int pictures, int rate, bool drop) {
    int64_t frames = ((int64_t)hours * 3600 + minutes * 60 + seconds) * rate + pictures;
    if (drop) {
        int dropped = rate / 15; // 2 at 30, 4 at 60
        int64_t totalMinutes = 60 * hours + minutes;
        // Numbers are skipped at each minute except every tenth. At 30, 00:10:00:00 is 18000 - 2 *
        // (10 - 1) = 17982 pictures.
        frames -= dropped * (totalMinutes - totalMinutes / 10);
    }
    return frames;
}

void FramesTimeCode(int64_t frames, int rate, bool drop, int* h, int* m, int* s, int* p) {
    if (drop) {
        int dropped = rate / 15;
        // Ten minutes at 30 hold 18000 - 18 = 17982 pictures, and a minute that drops numbers
        // holds 1798.
        int64_t perTen = (int64_t)rate * 600 - dropped * 9;
        int64_t perMinute = (int64_t)rate * 60 - dropped;
        int64_t tens = frames / perTen, rest = frames % perTen;
        frames += dropped * 9 * tens;
        // Puts back the skipped numbers of the minutes begun since the last full ten. Picture 1799
        // stays 1799 and reads 00:00:59:29; picture 1800 gives (1800 - 2) / 1798 = 1, becomes 1802
        // and reads 00:01:00:02. The first minute of each ten skips nothing, hence the subtraction
        // before the division.
        if (rest > dropped) frames += dropped * ((rest - dropped) / perMinute);
    }
    *p = (int)(frames % rate);
    int64_t secondsTotal = frames / rate;
    *s = (int)(secondsTotal % 60);
    *m = (int)(secondsTotal / 60 % 60);
    *h = (int)(secondsTotal / 3600 % 24);
}

} // namespace

std::vector<uint8_t> VideoPesHeader(uint64_t pts, size_t payloadLength) {
    return PesHeader16(0xE0, pts, payloadLength);
}
std::vector<uint8_t> AudioPesHeader16(uint64_t pts, size_t payloadLength) {
    return PesHeader16(0xC0, pts, payloadLength);
}
std::vector<uint8_t> AudioPesHeader11(uint64_t pts, size_t payloadLength) {
    std::vector<uint8_t> h = {0, 0, 1, 0xC0, 0, 0, 0, 0, 0, 0, 0};
    // This short form has no flag or header length bytes, so only the 5 PTS bytes count besides
    // the payload.
    PutLength(&h[4], 5 + payloadLength);
    PutPts(&h[6], pts, 2);
    return h;
}
std::vector<uint8_t> Ac3PesHeader14(uint64_t pts, size_t payloadLength) {
    std::vector<uint8_t> h = {0, 0, 1, 0xBD, 0, 0, 0x84, 0x80, 0x05, 0, 0, 0, 0, 0};
    // Three flag and length bytes and the 5 PTS bytes; without the two stuffing bytes of the
    // 16-byte form the count is 8, not 10.
    PutLength(&h[4], 8 + payloadLength);
    PutPts(&h[9], pts, 2);
    return h;
}

bool Timeline::standaloneLayout() const {
    return options_.layout == Layout::kStandalone || options_.layout == Layout::kStandaloneUk;
}

namespace {

// The PTS written for a unit `ticks` after the first displayed picture,
// lowered by the time-stamp reset when it is muxed after it.
uint64_t WrittenPts(const BuildOptions& options, int64_t ticks, int64_t muxTime, bool* reset) {
    // The sum is signed because ticks are negative for audio that leads the first picture; the
    // mask at the end wraps such a value round to the top of the range. The reset is decided by
    // the mux time, not the display time, so among reordered pictures it follows decode order.
    int64_t value = (int64_t)(options.videoStartPts & kPtsMask) + ticks;
    *reset = options.ptsResetAt >= 0 && muxTime >= options.ptsResetAt;
    if (*reset) value -= options.ptsResetBy;
    return (uint64_t)value & kPtsMask;
}

// Whether the GOP header in a picture's bytes has its closed_gop flag set.
bool ClosedGop(const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i + 7 < bytes.size(); ++i) {
        // The 25-bit time code fills bytes 4 to 6 and the top bit of byte 7, which puts closed_gop
        // at 0x40. Without a GOP header the result is false, and composeVideo then refuses the
        // GOP.
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB8)
            return (bytes[i + 7] & 0x40) != 0;
    }
    return false;
}

} // namespace

bool Timeline::loadSources(std::string* error) {
    videoSources_.clear();
    audioSources_.clear();
    // Naming any video span switches both streams to the clip lists; otherwise each list holds
    // just the one named file.
    bool composed = !options_.videoSpans.empty();
    std::vector<std::string> videoPaths = composed ? options_.videoClips : std::vector<std::string>{options_.video};
    std::vector<std::string> audioPaths = composed ? options_.audioClips : std::vector<std::string>{options_.audio};
    if (videoPaths.empty() || audioPaths.empty()) {
        if (error) *error = "a composed recording needs video and audio clips";
        return false;
    }
    for (const std::string& path : videoPaths) {
        videoSources_.emplace_back();
        if (!LoadVideoSource(path, &videoSources_.back(), error)) return false;
        const VideoSource& first = videoSources_.front();
        const VideoSource& v = videoSources_.back();
        // All clips are stamped from the one clock of video(), so a clip with another frame rate
        // would get wrong times. The first clip is compared with itself and passes.
        if (v.width != first.width || v.height != first.height || v.frameRateCode != first.frameRateCode) {
            if (error) *error = path + ": not the size and frame rate of " + videoPaths[0];
            return false;
        }
    }
    for (const std::string& path : audioPaths) {
        audioSources_.emplace_back();
        if (!LoadAudioSource(path, &audioSources_.back(), error)) return false;
        const AudioSource& first = audioSources_.front();
        const AudioSource& a = audioSources_.back();
        if (a.coding != first.coding || a.sampleRate != first.sampleRate) {
            if (error) *error = path + ": not the coding and sample rate of " + audioPaths[0];
            return false;
        }
    }
    return true;
}

bool Timeline::composeVideo(std::string* error) {
    // Decode-order index of every GOP's first picture, per clip.
    std::vector<std::vector<int>> gopStart(videoSources_.size());
    for (size_t c = 0; c < videoSources_.size(); ++c) {
        const VideoSource& v = videoSources_[c];
        // One entry more than there are GOPs, filled with the picture count, so the last GOP also
        // finds its end in the entry after it. The backward walk overwrites until the lowest index
        // of each GOP remains.
        gopStart[c].assign((size_t)v.gopCount + 1, (int)v.pictures.size());
        for (int i = (int)v.pictures.size() - 1; i >= 0; --i) gopStart[c][(size_t)v.pictures[i].gop] = i;
    }
    int64_t display = 0, decode = 0;
    int gop = 0;
    int64_t frame = video().ticksAt(1);
    for (const BuildOptions::VideoSpan& span : options_.videoSpans) {
        if (span.clip < 0 || span.clip >= (int)videoSources_.size() || span.gops < 1 || span.firstGop < 0) {
            if (error) *error = "a video span names clip " + std::to_string(span.clip) + " of " +
                                std::to_string(videoSources_.size()) + " or no GOPs";
            return false;
        }
        const VideoSource& v = videoSources_[(size_t)span.clip];
        for (int g = 0; g < span.gops; ++g) {
            // A span may run past the end of its clip and goes on from the front: with 3 GOPs, a
            // span of 2 from GOP 2 takes GOPs 2 and 0.
            int sourceGop = (span.firstGop + g) % v.gopCount;
            int first = gopStart[(size_t)span.clip][(size_t)sourceGop];
            int end = gopStart[(size_t)span.clip][(size_t)sourceGop + 1];
            // The leading B-pictures of an open GOP may refer to the GOP before it, which after a
            // splice is a different one.
            if (!ClosedGop(v.pictures[(size_t)first].bytes)) {
                if (error) *error = options_.videoClips[(size_t)span.clip] + ": GOP " + std::to_string(sourceGop) +
                                    " is not closed";
                return false;
            }
            // The clip's display index of the GOP's temporal reference 0. A first picture at
            // display index 14 with temporal reference 2 gives base 12, so when this GOP starts at
            // 30 it lands on 32.
            int base = v.pictures[(size_t)first].displayIndex - v.pictures[(size_t)first].temporalReference;
            for (int i = first; i < end; ++i) {
                const SourcePicture& p = v.pictures[(size_t)i];
                VideoUnit u;
                u.clip = span.clip;
                u.source = i;
                u.gop = gop;
                u.gopDisplay = display;
                u.displayIndex = display + (p.displayIndex - base);
                u.ptsTicks = video().ticksAt(u.displayIndex);
                // Decoding runs one frame ahead of the count so that reordered pictures are not
                // decoded after they are shown. In the order I0 P3 B1 B2, B1 is the third decoded:
                // 2 - 1 = 1 frame, just its display time.
                u.dtsTicks = (int64_t)video().ticksAt(decode++) - frame;
                u.pts33 = WrittenPts(options_, u.ptsTicks, u.dtsTicks, &u.reset);
                // The size before the push is this unit's own index. Only the written stamp moves;
                // the ticks that order the records stay.
                if ((int64_t)videoUnits_.size() == options_.shiftVideoPts.frame)
                    u.pts33 = (u.pts33 - (uint64_t)options_.shiftVideoPts.ticks) & kPtsMask;
                videoUnits_.push_back(u);
            }
            display += end - first;
            ++gop;
        }
    }
    // composeAudio takes the end of the video from this, so it must run after this method.
    usedDisplay_ = (int)display;
    return true;
}

bool Timeline::composeAudio(std::string* error) {
    const std::vector<BuildOptions::AudioSpan>& spans = options_.audioSpans;
    for (size_t i = 0; i < spans.size(); ++i) {
        // Time order matters because the walk below only moves forward through the spans.
        if (spans[i].clip < 0 || spans[i].clip >= (int)audioSources_.size() ||
            (i > 0 && spans[i].fromTicks < spans[i - 1].fromTicks)) {
            if (error) *error = "the audio spans must name known clips in time order";
            return false;
        }
    }
    int64_t videoEnd = video().ticksAt(usedDisplay_);
    // With frames of 2160 ticks and a span starting at 1000, the frame at 0 already takes the new
    // clip, as its middle is at 1080.
    int64_t half = (int64_t)audio().ticksAt(1) / 2;
    size_t span = 0;
    for (int64_t k = 0;; ++k) {
        int64_t ticks = (int64_t)audio().ticksAt(k) - options_.audioLead;
        if (ticks >= videoEnd) break;
        // The clip whose span holds the middle of the frame.
        while (span + 1 < spans.size() && spans[span + 1].fromTicks <= ticks + half) ++span;
        AudioUnit u;
        u.index = k;
        u.clip = spans.empty() ? 0 : spans[span].clip;
        const AudioSource& a = audioSources_[(size_t)u.clip];
        int frames = (int)a.frames.size();
        // Leaves out frames at both ends of a clip, but only if some remain, which also keeps the
        // divisor below above zero. With 100 frames and a skip of 10, sources 10 to 89 are used in
        // turn and k = 80 is back at 10; with 20 frames nothing is skipped.
        int skip = 2 * options_.audioClipSkip < frames ? options_.audioClipSkip : 0;
        u.source = skip + (int)(k % (int64_t)(frames - 2 * skip));
        u.ptsTicks = ticks;
        u.pts33 = WrittenPts(options_, ticks, ticks, &u.reset);
        if (k == options_.shiftAudioPts.frame) u.pts33 = (u.pts33 - (uint64_t)options_.shiftAudioPts.ticks) & kPtsMask;
        // Units in the hole are marked and stay in the list, so the indices and stamps of later
        // frames do not move.
        u.dropped = options_.audioHoleFrame >= 0 && k >= options_.audioHoleFrame &&
                    k < (int64_t)options_.audioHoleFrame + options_.audioHoleFrames;
        audioUnits_.push_back(u);
    }
    return true;
}

// Checks run in stages: options alone first, then those that need the loaded clips, and last those
// that need the composed unit counts. On failure the text goes to error if one was given.
bool Timeline::init(const BuildOptions& options, std::string* error) {
    options_ = options;
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    bool composed = !options.videoSpans.empty();
    if (options.repeat < 1) return fail("--repeat needs a count of 1 or more");
    // The lower limit also leaves room for picture data behind the 16-byte PES header that
    // videoRecords may put into a record.
    if (options.videoRecordSize < 64 || options.videoRecordSize > 65536)
        return fail("the video record size must lie between 64 and 65536 bytes");
    // A padded I-picture still fits the demultiplexer's 2 MiB frame.
    if (options.padIFrames < 0 || options.padIFrames > 1800000)
        return fail("I-picture padding must lie between 0 and 1800000 bytes");
    if (!composed && (options.video.empty() || options.audio.empty()))
        return fail("both a video and an audio stream are needed");
    if (!loadSources(error)) return false;
    const VideoSource& video_ = video();
    const AudioSource& audio_ = audio();
    if (options.layout == Layout::kStandalone && video_.frameRateCode == 3)
        return fail("the standalone layout is the US one: use standalone-uk for 25 Hz video");
    if (options.layout == Layout::kStandaloneUk && video_.frameRateCode != 3)
        return fail("the standalone-uk layout needs 25 Hz video");
    if (options.audioTailBytes < 0) return fail("the audio tail size must not be negative");
    // In the standalone layouts the header has a record of its own, and audioRecords returns there
    // before it looks at tails.
    if (options.audioTailBytes > 0 && standaloneLayout())
        return fail("audio tails need a layout with embedded audio headers (not standalone)");
    // With a first frame of 576 bytes the largest tail accepted is 287.
    if (options.audioTailBytes > 0 && (unsigned)options.audioTailBytes * 2 >= audio_.frames[0].bytes.size())
        return fail("the audio tail must be shorter than half an audio frame");

    // Emptied so that a second init does not add to the units of the first.
    videoUnits_.clear();
    audioUnits_.clear();
    if (composed) {
        if (!composeVideo(error) || !composeAudio(error)) return false;
    } else {
        composeRepeats();
    }
    if (options.audioHoleFrame >= 0 &&
        (options.audioHoleFrames < 1 || options.audioHoleFrame + options.audioHoleFrames > (int64_t)audioUnits_.size()))
        return fail("the audio hole lies outside the recording's " + std::to_string(audioUnits_.size()) +
                    " audio frames");
    // An offset beyond the picture's end is accepted here; videoBytes clamps the range, so such an
    // entry changes nothing.
    for (const BuildOptions::VideoGarble& g : options.garbleVideo) {
        if (g.frame < 0 || g.frame >= (int64_t)videoUnits_.size() || g.offset < 0 || g.length < 1)
            return fail("the garbled video frame " + std::to_string(g.frame) + " (from byte " +
                        std::to_string(g.offset) + ", " + std::to_string(g.length) +
                        " bytes) is not in the recording's " + std::to_string(videoUnits_.size()) + " video frames");
    }
    // Just the upper end is checked: a negative frame number matches no unit and means no shift.
    if (options.shiftVideoPts.frame >= (int64_t)videoUnits_.size())
        return fail("the shifted video frame lies outside the recording's " + std::to_string(videoUnits_.size()) +
                    " video frames");
    if (options.shiftAudioPts.frame >= (int64_t)audioUnits_.size())
        return fail("the shifted audio frame lies outside the recording's " + std::to_string(audioUnits_.size()) +
                    " audio frames");
    return true;
}

void Timeline::composeRepeats() {
    const BuildOptions& options = options_;
    const VideoSource& video_ = video();
    const AudioSource& audio_ = audio();
    // Whole GOPs of each pass, cut to `seconds` when asked.
    int gopLimit = video_.gopCount;
    if (options.seconds > 0) {
        // The earliest display index of each GOP, which need not be that of its first picture in
        // decode order.
        std::vector<int> gopFirst(video_.gopCount, -1);
        for (const SourcePicture& p : video_.pictures) {
            if (gopFirst[p.gop] < 0 || p.displayIndex < gopFirst[p.gop]) gopFirst[p.gop] = p.displayIndex;
        }
        gopLimit = 0;
        // Counts the GOPs that start before the limit, so the last one is kept whole and may run
        // past it. With GOPs of half a second and a limit of 1.2 seconds, those at 0, 0.5 and 1.0
        // stay and the pass lasts 1.5 seconds.
        while (gopLimit < video_.gopCount &&
               (double)video_.ticksAt(gopFirst[gopLimit]) < options.seconds * 90000.0) {
            ++gopLimit;
        }
        if (gopLimit == 0) gopLimit = 1;
    }
    // The loop below takes the first usedPictures_ pictures, which relies on the source holding
    // them GOP by GOP.
    usedPictures_ = 0;
    for (const SourcePicture& p : video_.pictures) {
        if (p.gop < gopLimit) ++usedPictures_;
    }
    usedDisplay_ = usedPictures_;

    auto written = [&](int64_t ticks, int64_t muxTime, bool* reset) {
        return WrittenPts(options, ticks, muxTime, reset);
    };
    int64_t frame = video_.ticksAt(1);
    for (int pass = 0; pass < options.repeat; ++pass) {
        for (int i = 0; i < usedPictures_; ++i) {
            const SourcePicture& p = video_.pictures[i];
            VideoUnit u;
            u.source = i;
            u.pass = pass;
            // GOP, display and decode numbers run on across passes: with 4 GOPs and 120 pictures a
            // pass, GOP 2 of pass 1 is 6 and its picture 3 decodes as number 123.
            u.gop = pass * gopLimit + p.gop;
            u.displayIndex = (int64_t)pass * usedDisplay_ + p.displayIndex;
            u.ptsTicks = video_.ticksAt(u.displayIndex);
            u.dtsTicks = (int64_t)video_.ticksAt((int64_t)pass * usedPictures_ + i) - frame;
            u.pts33 = written(u.ptsTicks, u.dtsTicks, &u.reset);
            if ((int64_t)videoUnits_.size() == options.shiftVideoPts.frame)
                u.pts33 = (u.pts33 - (uint64_t)options.shiftVideoPts.ticks) & kPtsMask;
            videoUnits_.push_back(u);
        }
    }

    // Audio from `audioLead` before the first picture to the end of the last.
    int64_t videoEnd = video_.ticksAt((int64_t)options.repeat * usedDisplay_);
    // The audio wraps at its own frame count, not at the start of a pass, so its stamps keep an
    // even spacing whatever the lengths of the two clips.
    for (int64_t k = 0;; ++k) {
        int64_t ticks = (int64_t)audio_.ticksAt(k) - options.audioLead;
        if (ticks >= videoEnd) break;
        AudioUnit u;
        u.index = k;
        u.source = (int)(k % (int64_t)audio_.frames.size());
        u.ptsTicks = ticks;
        u.pts33 = written(ticks, ticks, &u.reset);
        if (k == options.shiftAudioPts.frame) u.pts33 = (u.pts33 - (uint64_t)options.shiftAudioPts.ticks) & kPtsMask;
        u.dropped = options.audioHoleFrame >= 0 && k >= options.audioHoleFrame &&
                    k < (int64_t)options.audioHoleFrame + options.audioHoleFrames;
        audioUnits_.push_back(u);
    }
}

// Works on a copy, in a fixed order: time code, padding, then damage, so that the damage can also
// fall on the padding.
std::vector<uint8_t> Timeline::videoBytes(size_t unit) const {
    const VideoUnit& u = videoUnits_[unit];
    const SourcePicture& p = picture(unit);
    const VideoSource& video_ = video();
    bool composed = !options_.videoSpans.empty();
    std::vector<uint8_t> bytes = p.bytes;
    // The first pass of a repeated recording keeps the time codes of its source.
    if ((u.pass > 0 || composed) && p.gopHeader) {
        // Move the GOP's time code on by the passes before this one.
        for (size_t i = 0; i + 7 < bytes.size(); ++i) {
            if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB8) {
                uint8_t* b = &bytes[i + 4];
                // From the top bit down: drop flag, 5 bits of hours, 6 of minutes, a marker bit, 6
                // of seconds, 6 of pictures, and 7 bits that are not time code.
                uint32_t bits = ((uint32_t)b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
                bool drop = bits >> 31;
                int hours = (bits >> 26) & 31, minutes = (bits >> 20) & 63;
                int seconds = (bits >> 13) & 63, pictures = (bits >> 7) & 63;
                int rate = NominalRate(video_);
                // A drop flag at a rate without drop-frame counting is written back as it was, but
                // the count ignores it.
                bool dropCount = drop && DropFrameRate(video_);
                // Composed recordings count from their first picture.
                int64_t frames = composed ? u.gopDisplay
                                          : TimeCodeFrames(hours, minutes, seconds, pictures, rate, dropCount) +
                                                (int64_t)u.pass * usedDisplay_;
                // With 450 pictures a pass at 30 Hz, a code of 00:00:00:00 in pass 2 becomes 900
                // pictures and thus 00:00:30:00.
                FramesTimeCode(frames, rate, dropCount, &hours, &minutes, &seconds, &pictures);
                // The low 7 bits, closed_gop and broken_link among them, are carried over; the
                // marker bit is set to 1.
                bits = (bits & 0x7F) | ((uint32_t)drop << 31) | ((uint32_t)hours << 26) | ((uint32_t)minutes << 20) |
                       (1u << 19) | ((uint32_t)seconds << 13) | ((uint32_t)pictures << 7);
                b[0] = (uint8_t)(bits >> 24), b[1] = (uint8_t)(bits >> 16), b[2] = (uint8_t)(bits >> 8),
                b[3] = (uint8_t)bits;
                break;
            }
        }
    }
    if (p.pictureType == 1 && options_.padIFrames > 0) {
        // Zero bytes after the picture's data are stuffing to an MPEG decoder, so the picture
        // grows without changing.
        bytes.insert(bytes.end(), (size_t)options_.padIFrames, 0);
    }
    for (const BuildOptions::VideoGarble& g : options_.garbleVideo) {
        if (g.frame != (int64_t)unit) continue;
        // The same noise for the same damage, build after build.
        std::mt19937 noise((uint32_t)(g.frame * 7919 + g.offset));
        size_t end = std::min(bytes.size(), (size_t)g.offset + (size_t)g.length);
        // Values run from 2 to 255. With no 0 or 1 among them, the noise cannot form a start code
        // that would split the picture.
        for (size_t i = (size_t)g.offset; i < end; ++i) bytes[i] = (uint8_t)(2 + noise() % 254);
    }
    return bytes;
}

// Refers to the bytes inside the loaded source, so the reference ends with the next init, which
// loads the sources anew.
const std::vector<uint8_t>& Timeline::audioBytes(size_t unit) const {
    const AudioUnit& u = audioUnits_[unit];
    return audioSources_[(size_t)u.clip].frames[(size_t)u.source].bytes;
}

namespace {

// Finds the picture start code, 00 00 01 00, and so the length of the headers before it. The
// result is also 0 when there is none.
size_t FirstPictureStart(const std::vector<uint8_t>& b) {
    for (size_t i = 0; i + 3 < b.size(); ++i) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0) return i;
    }
    return 0;
}

} // namespace

void Timeline::videoRecords(size_t unit, std::vector<PendingRecord>* out) const {
    const VideoUnit& u = videoUnits_[unit];
    const SourcePicture& p = picture(unit);
    std::vector<uint8_t> bytes = videoBytes(unit);
    // Built from the final bytes, padding included; a picture too long for the 16-bit field gets
    // length 0.
    std::vector<uint8_t> pes = VideoPesHeader(u.pts33, bytes.size());
    Owner owner{1, (int64_t)unit};
    // Decides where the PES header goes: at the front of the picture's first record, or in a
    // record of its own with subtype 6.
    bool embedded = !standaloneLayout() && options_.layout != Layout::kDTivo;
    size_t max = (size_t)options_.videoRecordSize;

    out->clear();
    auto add = [&](int subtype, std::vector<uint8_t> payload, size_t prefix, bool splittable) {
        PendingRecord r;
        r.type = 0xE0;
        r.subtype = subtype;
        r.payload = std::move(payload);
        r.prefix = prefix;
        r.splittable = splittable;
        r.owner = owner;
        out->push_back(std::move(r));
    };

    size_t pos = 0;
    int firstDataSubtype = p.pictureType == 3 ? 11 : 10;
    // The sequence and GOP headers go into one record of subtype 7 that may not be split. Embedded
    // layouts put the PES header in front of them and continue with 8, because 10 would start a
    // new frame for a reader such as RuleReader. The other layouts send the PES header as the next
    // record, and the data follows as 10.
    if (p.sequenceHeader) {
        size_t picture = FirstPictureStart(bytes);
        std::vector<uint8_t> headers(bytes.begin(), bytes.begin() + picture);
        if (embedded) {
            headers.insert(headers.begin(), pes.begin(), pes.end());
            add(7, headers, headers.size(), false);
            firstDataSubtype = 8;
        } else {
            add(7, headers, headers.size(), false);
            add(6, pes, pes.size(), false);
            firstDataSubtype = 10;
        }
        pos = picture;
    } else if (!embedded) {
        add(6, pes, pes.size(), false);
    }
    bool first = true;
    while (pos < bytes.size()) {
        size_t room = max;
        std::vector<uint8_t> payload;
        size_t prefix = 0;
        if (first && embedded && !p.sequenceHeader) {
            payload = pes;
            prefix = pes.size();
            // The PES header counts towards the record size. At a size of 1000, a picture of 2500
            // bytes gives 984, 1000 and 516 bytes; the first record has subtype 10 or 11 and the
            // others 2.
            room = max > pes.size() ? max - pes.size() : 1;
        }
        size_t take = std::min(room, bytes.size() - pos);
        payload.insert(payload.end(), bytes.begin() + pos, bytes.begin() + pos + take);
        add(first ? firstDataSubtype : 2, std::move(payload), prefix, true);
        pos += take;
        first = false;
    }
    // Spread the frame's records over its period so that audio interleaves.
    int64_t period = frameTicks();
    // Multiplying before dividing keeps the steps even: three records over a period of 3003 ticks
    // go out at 0, 1001 and 2002 after the decode time.
    for (size_t j = 0; j < out->size(); ++j) {
        (*out)[j].time = u.dtsTicks + period * (int64_t)j / (int64_t)out->size();
    }
}

// tailFrom is the unit whose last bytes ride ahead of this header, negative for none; cutTail
// holds back this frame's own last bytes. A caller that cuts a frame has to pass it as tailFrom
// for a later packet, or those bytes are lost.
void Timeline::audioRecords(size_t unit, int64_t tailFrom, bool cutTail, std::vector<PendingRecord>* out) const {
    const AudioUnit& u = audioUnits_[unit];
    const std::vector<uint8_t>& frame = audioBytes(unit);
    bool ac3 = audio().coding == AudioCoding::kAc3;
    size_t tail = (size_t)options_.audioTailBytes;
    out->clear();
    PendingRecord r;
    r.type = 0xC0;
    r.time = u.ptsTicks;
    r.owner = Owner{2, (int64_t)unit};

    if (standaloneLayout()) {
        // A bare 16-byte header record, then the frame in its own record.
        size_t inHeader = 0;
        if (ac3) {
            r.payload = Ac3PesHeader14(u.pts33, frame.size());
            // The AC-3 header is 14 bytes, so two bytes of the frame fill the record up to 16. The
            // body below starts after them, while the PES length still counts the whole frame.
            inHeader = 2;
            r.payload.insert(r.payload.end(), frame.begin(), frame.begin() + inHeader);
        } else {
            r.payload = AudioPesHeader16(u.pts33, frame.size());
        }
        r.subtype = 3;
        r.prefix = r.payload.size();
        r.markExtension = true;
        out->push_back(r);
        PendingRecord body;
        body.type = 0xC0;
        body.subtype = 2;
        body.time = u.ptsTicks;
        body.owner = r.owner;
        body.splittable = true;
        body.continuationSubtype = 4;
        body.payload.assign(frame.begin() + inHeader, frame.end());
        out->push_back(std::move(body));
        return;
    }

    std::vector<uint8_t> payload;
    if (tailFrom >= 0 && tail > 0) {
        const std::vector<uint8_t>& previous = audioBytes((size_t)tailFrom);
        payload.assign(previous.end() - tail, previous.end());
        // Part of this record belongs to another frame, so that frame is noted beside the record's
        // own owner.
        r.tailOwner = Owner{2, tailFrom};
    }
    std::vector<uint8_t> header;
    // AC-3 is tested before the layout, so it gets the 14-byte header and subtype 9 in the DTivo
    // layout as well.
    if (ac3) {
        header = Ac3PesHeader14(u.pts33, frame.size());
        r.subtype = 9;
    } else if (options_.layout == Layout::kDTivo) {
        header = AudioPesHeader11(u.pts33, frame.size());
        r.subtype = 3;
    } else {
        header = AudioPesHeader16(u.pts33, frame.size());
        r.subtype = 3;
    }
    payload.insert(payload.end(), header.begin(), header.end());
    // Covers the borrowed tail as well as the header: 100 tail bytes and a 16-byte header give
    // 116.
    r.prefix = payload.size();
    // The header was built for the full frame and its length does not shrink with the cut: a frame
    // of 576 bytes with a tail of 100 puts 476 here, yet the 16-byte header still says 586.
    size_t keep = cutTail && tail > 0 ? frame.size() - tail : frame.size();
    payload.insert(payload.end(), frame.begin(), frame.begin() + keep);
    r.payload = std::move(payload);
    r.splittable = true;
    r.continuationSubtype = 4;
    out->push_back(std::move(r));
}

} // namespace vexlin::test::detail
