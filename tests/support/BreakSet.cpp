// The break test set: encodes the pieces once, plans each recording (where
// the shows, spots, bounds and traps go) and writes the truth beside it.
#include "tests/support/BreakSet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <random>

#include "tests/support/RunProgram.h"

namespace vexlin::test {

namespace {

// The show's own tone, also a multiple of 125 Hz and different from each spot pitch below. At 1000
// Hz a 24 ms frame holds 24 whole cycles and a 32 ms frame 32, so show audio can be cut and
// rejoined at frame ends like that of the spots.
constexpr int kShowPitch = 1000;
// Spot sources and their tones. The pitches are multiples of 125 Hz, so a
// Layer II (24 ms) and an AC-3 (32 ms) frame each hold whole cycles and the
// frames of a clip can follow one another in any order.
struct SpotSource {
    const char* filter;
    int pitch;
};
// The position in this table is the spot's identity: entry s becomes video clip kFirstSpotClip +
// s, audio clip kFirstSpotTone + s and the "source" number in the truth. Reordering entries
// therefore changes what existing recipes play. The filter's picture and the pitch belong together
// in one airing.
const SpotSource kSpots[] = {
    {"testsrc", 500},     {"smptebars", 625},   {"rgbtestsrc", 750}, {"smptehdbars", 875},
    {"pal75bars", 1250},  {"yuvtestsrc", 1500}, {"colorchart", 1750}, {"colorspectrum", 2000},
};
constexpr int kSpotCount = (int)(sizeof kSpots / sizeof kSpots[0]);
constexpr int kMaxBlack = 30;       // black pieces of 1..30 frames
constexpr int kFadeOut = 15;        // the fade piece: 15 dimming pictures (the first at full
constexpr int kFadeHold = 12;       // light), 12 black ones, then 15 brightening ones
constexpr int kFadeIn = 15;
constexpr int kGop = 15;

// Video clip indexes in the composed options.
constexpr int kShowClip = 0;
constexpr int kFirstSpotClip = 1;
// With eight spots the video list is show 0, spots 1 to 8, black 9 to 38 and fade 39, so a 5-frame
// black is clip 13. Pieces must push its files in exactly this order.
constexpr int kFirstBlackClip = kFirstSpotClip + kSpotCount; // black of n frames: + n - 1
constexpr int kFadeClip = kFirstBlackClip + kMaxBlack;
// Audio clip indexes.
constexpr int kShowTone = 0;
constexpr int kFirstSpotTone = 1;
constexpr int kSilenceClip = kFirstSpotTone + kSpotCount;

struct Format {
    bool pal;
    bool bench;
    int width() const { return bench ? 720 : 352; }
    int height() const { return pal ? (bench ? 576 : 288) : (bench ? 480 : 240); }
    // The rate exists twice on purpose: as an exact fraction in text for ffmpeg, and in fps() as a
    // double for turning seconds into frame counts.
    const char* rate() const { return pal ? "25" : "30000/1001"; }
    double fps() const { return pal ? 25.0 : 30000.0 / 1001.0; }
    std::string size() const { return std::to_string(width()) + "x" + std::to_string(height()); }
};

// A directory that is already there counts as success. mkdir makes one level at a time, so callers
// have to create parents before children.
bool MakeDir(const std::string& path) {
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

// An empty file counts as absent, so Encode makes such a piece again instead of reusing it.
bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Runs ffmpeg into a temporary name and moves the result into place, so a
// piece is there whole or not at all, whoever makes it.
bool Encode(const std::string& path, std::vector<std::string> args, std::string* error) {
    // A finished piece is reused without looking inside. This works because the callers put a hash
    // of the arguments in the file name, so changed arguments lead to a different path.
    if (Exists(path)) return true;
    MakeDir(path.substr(0, path.rfind('/')));
    // The process id keeps two test processes that make the same piece from writing into one file.
    // The temporary file sits in the target directory, so the rename stays within one file system.
    std::string temp = path + "." + std::to_string((long)getpid()) + ".tmp";
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    command.insert(command.end(), args.begin(), args.end());
    command.push_back(temp);
    RunResult run = RunProgram(command);
    if (run.exitCode != 0 || !Exists(temp)) {
        std::remove(temp.c_str());
        if (error) *error = "ffmpeg could not make " + path + ": " + run.output;
        return false;
    }
    // rename replaces an existing file, so when two processes finish the same piece the later one
    // simply puts its equivalent copy in place and both succeed.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        if (error) *error = "cannot store " + path;
        return false;
    }
    return true;
}

// The planner cuts and repeats clips at GOP boundaries, so GOPs are closed and no picture refers
// to a neighbouring GOP. The huge scene-change threshold stops the encoder from starting extra
// GOPs at busy pictures. The explicit output format is required because Encode writes to a name
// ending in .tmp, from which ffmpeg could not tell the format.
std::vector<std::string> VideoArgs(const Format& f, const std::string& filter, int frames) {
    return {"-f", "lavfi", "-i", filter, "-frames:v", std::to_string(frames), "-c:v", "mpeg2video",
            "-pix_fmt", "yuv420p", "-q:v", f.bench ? "6" : "12", "-g", std::to_string(kGop), "-bf", "2",
            "-flags", "+cgop", "-sc_threshold", "1000000000", "-aspect", "4:3", "-f", "mpeg2video"};
}

// Gives for instance "testsrc2=size=352x288:rate=25". Pieces appends further options such as
// ":c=black" directly to this text, which works for the plain form but not for the colorchart
// form, since that one ends in other filters.
std::string Source(const Format& f, const std::string& name) {
    if (name == "colorchart") // its size follows from its patches
        return name + "=rate=" + std::string(f.rate()) + ",scale=" + f.size() + ",setsar=1";
    return name + "=size=" + f.size() + ":rate=" + f.rate();
}

// Sound does not depend on the picture format, so PAL and NTSC recordings of either size share one
// directory per coding.
std::string AudioDir(AudioCoding coding) {
    return RecordingDir() + (coding == AudioCoding::kAc3 ? "/break-pieces/ac3" : "/break-pieces/mp2");
}

// Pieces are named after what made them: the same arguments, the same piece.
std::string Key(const std::vector<std::string>& args) {
    std::string text;
    // The newline after each argument keeps lists apart that would otherwise join to the same
    // text, such as "ab", "c" and "a", "bc".
    for (const std::string& a : args) text += a + '\n';
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", (unsigned long long)Fnv1a(text));
    // Only the first 8 of the 16 hex digits are kept, the upper half of the 64-bit hash. The
    // readable piece name in front of it narrows down what could collide.
    return std::string(hex, 8);
}

std::string ToneName(int pitch) { return "tone" + std::to_string(pitch) + (pitch ? "" : "-silence"); }

// Makes the pieces of one format; fills the clip lists in the order of the
// indexes above.
bool Pieces(const Format& f, AudioCoding coding, std::vector<std::string>* video, std::vector<std::string>* audio,
            std::string* error) {
    // Parents come first because MakeDir makes one level. These two results go unchecked because a
    // missing parent makes the checked calls below fail as well.
    MakeDir(RecordingDir());
    MakeDir(RecordingDir() + "/break-pieces");
    std::string dir = BreakPieceDir(f.pal, f.bench);
    std::string adir = AudioDir(coding);
    if (!MakeDir(dir) || !MakeDir(adir)) {
        if (error) *error = "cannot make " + dir;
        return false;
    }
    video->clear();
    audio->clear();
    // Rounded to whole frames: 25 for PAL and 30 for NTSC. The NTSC show piece thus has 1800
    // frames and each spot 900.
    int second = (int)std::lround(f.fps());
    auto add = [&](const std::string& name, const std::string& filter, int frames) {
        std::vector<std::string> args = VideoArgs(f, filter, frames);
        std::string path = dir + "/" + name + "-" + Key(args) + ".m2v";
        // The path goes into the list before encoding, so the list position does not depend on the
        // result. After a failure the lists are incomplete and the caller must not use them.
        video->push_back(path);
        return Encode(path, args, error);
    };
    // The show: 60 s of testsrc2 (moving); each spot 30 s.
    if (!add("show", Source(f, "testsrc2"), 60 * second)) return false;
    for (int s = 0; s < kSpotCount; ++s) {
        if (!add("spot" + std::to_string(s), Source(f, kSpots[s].filter), 30 * second)) return false;
    }
    for (int n = 1; n <= kMaxBlack; ++n) {
        if (!add("black" + std::to_string(n), Source(f, "color") + ":c=black", n)) return false;
    }
    // The show dimmed to black, held, and brought back.
    // (Each fade leaves the other's pictures alone: a fade-in blacks out
    // what is before it.)
    // (A fade-in's first picture is still black.)
    std::string hold = std::to_string(kFadeOut), back = std::to_string(kFadeOut + kFadeHold - 1);
    // In numbers: pictures 0 to 14 dim, 15 to 26 are black and 27 to 41 brighten. The fade-in
    // starts at picture 26, one before the hold ends, as its first picture is black. It is enabled
    // from 15 on, so it leaves the dimming pictures alone, and the fade-out is off from 26 on, so
    // it does not black out the return.
    std::string fade = Source(f, "testsrc2") + ",fade=t=in:s=" + back + ":n=" + std::to_string(kFadeIn) +
                       ":enable='gte(n," + hold + ")',fade=t=out:s=0:n=" + hold + ":enable='lt(n," + back + ")'";
    if (!add("fade", fade, kFadeOut + kFadeHold + kFadeIn)) return false;

    bool ac3 = coding == AudioCoding::kAc3;
    std::vector<std::string> codec = {"-ac", "2", "-c:a", ac3 ? "ac3" : "mp2", "-b:a", "192k", "-f",
                                      ac3 ? "ac3" : "mp2"};
    // Pitch 0 selects silence. That source has no end of its own, hence the trim to 3 s. The sine
    // source is mono and the "-ac 2" in the codec arguments makes it stereo, so tone and silence
    // pieces have the same channel count.
    auto tone = [&](int pitch) {
        std::string input = pitch ? "sine=frequency=" + std::to_string(pitch) + ":sample_rate=48000:duration=6"
                                  : "anullsrc=r=48000:cl=stereo,atrim=duration=3";
        std::vector<std::string> args = {"-f", "lavfi", "-i", input};
        args.insert(args.end(), codec.begin(), codec.end());
        std::string path = adir + "/" + ToneName(pitch) + "-" + Key(args) + (ac3 ? ".ac3" : ".mp2");
        audio->push_back(path);
        return Encode(path, args, error);
    };
    if (!tone(kShowPitch)) return false;
    for (int s = 0; s < kSpotCount; ++s) {
        if (!tone(kSpots[s].pitch)) return false;
    }
    // Silence has to come last, since kSilenceClip is the index after the last spot tone.
    return tone(0);
}

// Lays the pieces end to end and keeps the truth.
class Planner {
public:
    // Options and truth are kept as references and filled in place, so they must outlive the
    // planner. The seed depends on the recipe number alone, so planning a recipe again gives the
    // same draws; adding, removing or moving a uniform() call changes everything drawn after it.
    Planner(const BreakRecordingRecipe& recipe, const std::vector<VideoSource>& clips, const AudioSource& audio,
            BuildOptions* options, BreakTruth* truth)
        : recipe_(recipe), clips_(clips), audio_(audio), options_(*options), truth_(*truth),
          random_(0x5EEDu + 7919u * (uint32_t)recipe.number) {}

    void plan();

private:
    // The show clip stands for the time base of the whole recording, as all pieces of a format are
    // encoded at the same rate.
    const VideoSource& format() const { return clips_[0]; }
    int64_t ticks(int64_t frame) const { return (int64_t)format().ticksAt(frame); }
    double fps() const { return (double)format().frameRateNum / format().frameRateDen; }
    int64_t framesOf(double seconds) const { return (int64_t)std::llround(seconds * fps()); }
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // GOP sizes of a clip.
    int gopFrames(int clip, int gop) const {
        // Counts the pictures really in the GOP instead of assuming kGop, because a clip's last
        // GOP can be shorter: a 5-frame black clip has no GOP of 15.
        int n = 0;
        for (const SourcePicture& p : clips_[(size_t)clip].pictures) n += p.gop == gop;
        return n;
    }
    // `gops` GOPs of a clip from `firstGop`; the frames they add.
    int64_t add(int clip, int firstGop, int gops) {
        // This is the one place where frame_ moves. Code that needs the start of what it adds must
        // read frame_ before calling this or a helper built on it.
        if (gops < 1) return 0;
        int64_t frames = 0;
        int count = clips_[(size_t)clip].gopCount;
        for (int g = 0; g < gops; ++g) frames += gopFrames(clip, (firstGop + g) % count);
        options_.videoSpans.push_back({clip, firstGop % count, gops});
        frame_ += frames;
        return frames;
    }
    int64_t addWhole(int clip) { return add(clip, 0, clips_[(size_t)clip].gopCount); }
    // At least `frames` of a clip (whole GOPs) from GOP *cursor on, which
    // moves past them.
    void addRun(int clip, int* cursor, int64_t frames) {
        // Whole GOPs are added until the wish is met, so the run can be longer than asked: 20
        // frames from 15-frame GOPs become 30. When the cursor wraps to GOP 0 the run so far is
        // written as one span and a new span starts at the clip's beginning. A wish of zero or
        // less adds nothing.
        int count = clips_[(size_t)clip].gopCount;
        int64_t got = 0;
        int gops = 0, first = *cursor;
        while (got < frames) {
            got += gopFrames(clip, *cursor);
            *cursor = (*cursor + 1) % count;
            ++gops;
            if (*cursor == 0 || got >= frames) {
                add(clip, first, gops);
                first = *cursor;
                gops = 0;
            }
        }
    }
    // Show, going on where the show left off.
    void addShow(int64_t frames) { addRun(kShowClip, &showGop_, frames); }
    // An entry holds a start and a clip but no end, so a sound lasts until the next entry. Calls
    // must therefore come in rising frame order.
    void audioFrom(int64_t frame, int clip) { options_.audioSpans.push_back({ticks(frame), clip}); }

    // The end is exclusive: it is the start of the first frame after the span. Seconds count from
    // the first video frame, while the PTS values add firstPts and wrap with the mask, so endPts
    // can be smaller than startPts.
    TruthSpan videoSpan(int64_t first, int64_t end) const {
        TruthSpan s;
        s.first = first, s.end = end;
        s.start = ticks(first) / 90000.0, s.stop = ticks(end) / 90000.0;
        s.startPts = (truth_.firstPts + (uint64_t)ticks(first)) & kPtsMask;
        s.endPts = (truth_.firstPts + (uint64_t)ticks(end)) & kPtsMask;
        return s;
    }
    // The audio frames whose middle lies in [from, to) video frames, by the
    // builder's rule.
    TruthSpan silenceOver(int64_t from, int64_t to) const {
        // Example for PAL, Layer II and no lead: video frame 10 covers ticks 36000 to 39600. Audio
        // frames last 2160 ticks, so frame 16 has its middle at 35640, too early, frame 17 at
        // 37800, inside, and frame 18 at 39960, too late. The result is first 17, end 18.
        int64_t t0 = ticks(from), t1 = ticks(to);
        int64_t half = (int64_t)audio_.ticksAt(1) / 2;
        TruthSpan s;
        s.first = -1;
        for (int64_t k = 0;; ++k) {
            int64_t at = (int64_t)audio_.ticksAt(k) - options_.audioLead;
            if (at + half >= t1) break;
            if (at + half < t0) continue;
            if (s.first < 0) s.first = k;
            s.end = k + 1;
        }
        if (s.first < 0) return TruthSpan();
        int64_t a0 = (int64_t)audio_.ticksAt(s.first) - options_.audioLead;
        int64_t a1 = (int64_t)audio_.ticksAt(s.end) - options_.audioLead;
        s.start = a0 / 90000.0, s.stop = a1 / 90000.0;
        // With an audio lead a0 can be negative. The unsigned addition wraps around and the mask
        // then still yields the right PTS before firstPts.
        s.startPts = (truth_.firstPts + (uint64_t)a0) & kPtsMask;
        s.endPts = (truth_.firstPts + (uint64_t)a1) & kPtsMask;
        return s;
    }

    void trap(TrapKind kind);
    std::vector<int> spotLengths();
    void brk(const std::vector<int>& lengths);

    const BreakRecordingRecipe& recipe_;
    const std::vector<VideoSource>& clips_;
    const AudioSource& audio_;
    BuildOptions& options_;
    BreakTruth& truth_;
    std::mt19937 random_;
    int64_t frame_ = 0;
    int showGop_ = 0;
    int trapTurn_ = 0;
    int lastSpot_ = -1;
    double maxBreak_ = 330;
};

// Places one decoy at the current frame and records it. Each kind lacks something a real bound
// has: the fade and the black frame keep the show's sound, the silence keeps the show's picture,
// and the last kind has both black and silence but for 1 or 2 frames, where brk uses at least 5 in
// PAL and 6 in NTSC.
void Planner::trap(TrapKind kind) {
    TruthTrap t;
    t.kind = kind;
    int64_t at = frame_;
    switch (kind) {
    case TrapKind::kFade: {
        int64_t n = addWhole(kFadeClip);
        t.span = videoSpan(at, at + n);
        t.black = videoSpan(at + kFadeOut, at + kFadeOut + kFadeHold);
        break;
    }
    case TrapKind::kSilence: {
        int64_t n = framesOf(0.5 + uniform(0, 10) / 10.0);
        audioFrom(at, kSilenceClip);
        audioFrom(at + n, kShowTone);
        // The show grows by whole GOPs and so usually runs past the n silent frames. The sound
        // returns at frame n regardless, and the truth spans cover just those n frames.
        addShow(n);
        t.silence = silenceOver(at, at + n);
        t.span = videoSpan(at, at + n);
        break;
    }
    case TrapKind::kBlackFrame:
        addWhole(kFirstBlackClip);
        t.span = t.black = videoSpan(at, at + 1);
        break;
    case TrapKind::kShortBlackSilence: {
        int n = uniform(1, 2);
        audioFrom(at, kSilenceClip);
        addWhole(kFirstBlackClip + n - 1);
        audioFrom(at + n, kShowTone);
        t.span = t.black = videoSpan(at, at + n);
        t.silence = silenceOver(at, at + n);
        break;
    }
    }
    truth_.traps.push_back(t);
}

std::vector<int> Planner::spotLengths() {
    // 2-8 spots of 10-60 s, 30 s to 5.5 min in all.
    static const int kLengths[] = {10, 15, 20, 30, 45, 60};
    int count = uniform(2, 8);
    std::vector<int> lengths;
    int total = 0;
    for (int i = 0; i < count; ++i) {
        lengths.push_back(kLengths[uniform(0, 5)]);
        total += lengths.back();
    }
    // Shortens the longest spot, first to 15 s and later to 10 s, until the break fits. With a
    // limit of 100 s, {60, 60, 45} goes from 165 to 120 to 75 s and ends as {15, 15, 45}.
    while (total > maxBreak_ && total > 30) {
        auto longest = std::max_element(lengths.begin(), lengths.end());
        // When the longest is 10 s nothing can shrink any more; without this exit the loop would
        // run forever.
        if (*longest == 10) break;
        int shorter = *longest > 15 ? 15 : 10;
        total -= *longest - shorter;
        *longest = shorter;
    }
    // Lifts very short breaks by making the first spot 30 s, so {10, 10} becomes {30, 10}.
    if (total < 35) total += 30 - lengths[0], lengths[0] = 30;
    return lengths;
}

// Lays out bound, spot, bound, spot and so on to a closing bound, so n spots have n + 1 bounds.
// Neighbouring spots share the bound between them.
void Planner::brk(const std::vector<int>& lengths) {
    TruthBreak b;
    int64_t start = frame_;
    // A bound lasts from 0.2 s to about 1 s: 5 to 25 frames in PAL, 6 to 29 in NTSC. The cap at
    // kMaxBlack keeps the clip index inside the black pieces.
    int64_t low = (int64_t)std::ceil(0.2 * fps()), high = std::min<int64_t>(kMaxBlack, (int64_t)std::floor(fps()));
    auto bound = [&]() {
        int64_t at = frame_;
        int n = uniform((int)low, (int)high);
        // Black and silence start on the same frame. Nothing here ends the silence; the next
        // spot's tone, or the show's tone after the last bound, has to follow at once.
        audioFrom(at, kSilenceClip);
        addWhole(kFirstBlackClip + n - 1);
        b.black.push_back(videoSpan(at, at + n));
        b.silence.push_back(silenceOver(at, at + n));
    };
    bound();
    for (int length : lengths) {
        int source;
        // The same spot does not air twice in a row, even across two breaks, because lastSpot_
        // outlives the call. This needs at least two spot sources, or the loop would not end.
        do source = uniform(0, kSpotCount - 1);
        while (source == lastSpot_);
        lastSpot_ = source;
        int64_t at = frame_;
        audioFrom(at, kFirstSpotTone + source);
        int cursor = 0; // every airing of a spot starts at its beginning
        // addRun rounds up to whole GOPs, so taking off half a GOP makes it round to the nearest.
        // A 20 s PAL spot wants 500 frames: it asks for 493 and gets 33 GOPs, 495 frames, instead
        // of 510. Spots longer than the 30 s piece start over within the airing.
        addRun(kFirstSpotClip + source, &cursor, framesOf(length) - kGop / 2);
        TruthSpot spot;
        spot.span = videoSpan(at, frame_);
        spot.source = source;
        spot.pitch = kSpots[source].pitch;
        b.spots.push_back(spot);
        bound();
    }
    audioFrom(frame_, kShowTone);
    b.span = videoSpan(start, frame_);
    truth_.breaks.push_back(b);
}

void Planner::plan() {
    // Breaks every 5-9 minutes; the show opens and closes the recording.
    double seconds = recipe_.seconds > 0 ? recipe_.seconds : recipe_.minutes * 60.0;
    int64_t total = framesOf(seconds);
    // One break per 450 s but at least two: 30 minutes give 4.
    int breaks = std::max(2, (int)std::lround(seconds / 450));
    // A break may take a sixth of the recording at most, up to 330 s: 300 s in a 30-minute
    // recording, 100 s in one of 10 minutes.
    maxBreak_ = std::min(330.0, seconds / 6);
    // The breaks first, then the shows share what is left.
    std::vector<std::vector<int>> spots;
    int64_t breakFrames = 0;
    for (int b = 0; b < breaks; ++b) {
        spots.push_back(spotLengths());
        // Each spot is charged 0.6 s for a bound, the middle of the 0.2 to 1 s range. The real
        // lengths are drawn later, so this is an estimate.
        for (int length : spots.back()) breakFrames += framesOf(length + 0.6);
    }
    int64_t average = (total - breakFrames) / (breaks + 1);
    audioFrom(0, kShowTone);
    int64_t showStart = 0;
    for (int segment = 0; segment <= breaks; ++segment) {
        // Earlier shows vary between 80 and 110 % of the average. The last one absorbs all
        // rounding and estimates by running to the wished total, yet keeps at least half an
        // average, so the recording can come out longer than asked.
        int64_t length = segment == breaks ? std::max<int64_t>(total - frame_, average / 2)
                                           : average * uniform(80, 110) / 100;
        int64_t end = frame_ + length;
        // 2-3 traps spread over the segment, the kinds in turn.
        int traps = uniform(2, 3);
        for (int t = 0; t < traps; ++t) {
            // Two traps fall at one and two thirds of the segment, three at its quarters. GOP
            // rounding or the previous trap may already have passed that point, in which case the
            // trap goes in right away.
            int64_t at = showStart + length * (t + 1) / (traps + 1);
            if (at > frame_) addShow(at - frame_);
            // The turn carries on from segment to segment, so all four kinds appear early. The
            // cast relies on the kinds being numbered 0 to 3.
            trap((TrapKind)(trapTurn_++ % 4));
        }
        if (end > frame_) addShow(end - frame_);
        truth_.shows.push_back(videoSpan(showStart, frame_));
        if (segment < breaks) {
            brk(spots[(size_t)segment]);
            showStart = frame_;
        }
    }
    // The truth takes the length actually laid down, not the one the recipe asked for.
    truth_.frames = frame_;
    truth_.seconds = ticks(frame_) / 90000.0;
}

// The chunk damage goes where it cannot touch a bound or a trap: chunks
// whose every frame lies 5 s or more inside a show and away from its traps.
bool PlaceDamage(const BreakRecordingRecipe& recipe, BuildOptions* options, BreakTruth* truth, std::string* error) {
    // A trial plan on a copy shows which frames land in which chunk. The damage has to be chosen
    // from that, and the caller's options stay untouched until the choice is made.
    BuildOptions clean = *options;
    clean.reportFrameBytes = false;
    BuildReport report;
    if (!PlanRecording(clean, &report, error)) return false;
    double margin = 5.0;
    auto quiet = [&](double t) {
        bool inShow = false;
        for (const TruthSpan& s : truth->shows) inShow |= t >= s.start + margin && t < s.stop - margin;
        if (!inShow) return false;
        for (const TruthTrap& trap : truth->traps) {
            if (t > trap.span.start - margin && t < trap.span.stop + margin) return false;
        }
        return true;
    };
    double frameSeconds = report.frameTicks / 90000.0;
    // Display time span of every built chunk's frames.
    std::vector<double> first(report.builtChunks, 1e30), last(report.builtChunks, -1e30);
    for (const VideoFrame& f : report.video) {
        double t = f.displayIndex * frameSeconds;
        for (int c = f.firstChunk; c >= 0 && c <= f.lastChunk; ++c) {
            first[c] = std::min(first[c], t);
            last[c] = std::max(last[c], t);
        }
    }
    std::vector<int> candidates;
    double apart = recipe.seconds > 0 ? 12 : 60;
    for (int c = 1; c + 2 < report.builtChunks; ++c) {
        // The middle is tested besides both ends, so that a trap lying between them is noticed
        // too.
        if (last[c] >= first[c] && quiet(first[c]) && quiet(last[c]) && quiet((first[c] + last[c]) / 2)) {
            // Keep them apart so that each damage stands alone.
            if (candidates.empty() || first[c] > last[candidates.back()] + apart) candidates.push_back(c);
        }
    }
    // Six distinct chunks are used: four for the chunk damages, one for the audio hole and one for
    // the garbled picture.
    if (candidates.size() < 6) {
        *error = recipe.name() + ": no room for the damage";
        return false;
    }
    // A generator of its own keeps the damage draws apart from the planner's, so changing one does
    // not shift the other.
    std::mt19937 random(0xDA4Au + (uint32_t)recipe.number);
    std::shuffle(candidates.begin(), candidates.end(), random);
    auto frames = [&](int chunk) {
        TruthSpan s;
        s.first = (int64_t)std::llround(first[chunk] / frameSeconds);
        s.end = (int64_t)std::llround(last[chunk] / frameSeconds) + 1;
        s.start = first[chunk], s.stop = last[chunk] + frameSeconds;
        s.startPts = (truth->firstPts + (uint64_t)std::llround(first[chunk] * 90000)) & kPtsMask;
        s.endPts = (truth->firstPts + (uint64_t)std::llround(s.stop * 90000)) & kPtsMask;
        return s;
    };
    auto note = [&](const char* kind, int chunk) {
        TruthDamage d;
        d.kind = kind;
        d.chunk = chunk;
        d.span = frames(chunk);
        truth->damage.push_back(d);
    };
    options->duplicateChunks = {candidates[0]};
    note("duplicate", candidates[0]);
    options->zeroCountChunks = {candidates[1]};
    note("zero-count", candidates[1]);
    options->noiseChunks = {candidates[2]};
    note("noise", candidates[2]);
    options->outOfOrderChunks = {candidates[3]};
    note("out-of-order", candidates[3]);
    // Four audio frames missing in the middle of a quiet chunk's span.
    {
        double t = (first[candidates[4]] + last[candidates[4]]) / 2;
        // Inverts the audio timing used in silenceOver: frame k starts at k times the frame length
        // minus the lead, so the lead is added before dividing.
        int64_t k = (int64_t)((t * 90000 + options->audioLead) / report.audioFrameTicks);
        options->audioHoleFrame = (int)k;
        options->audioHoleFrames = 4;
        TruthDamage d;
        d.kind = "audio-hole";
        d.span.first = k, d.span.end = k + 4;
        int64_t a0 = (int64_t)(k * report.audioFrameTicks) - options->audioLead;
        int64_t a1 = a0 + 4 * (int64_t)report.audioFrameTicks;
        d.span.start = a0 / 90000.0, d.span.stop = a1 / 90000.0;
        d.span.startPts = (truth->firstPts + (uint64_t)a0) & kPtsMask;
        d.span.endPts = (truth->firstPts + (uint64_t)a1) & kPtsMask;
        truth->damage.push_back(d);
    }
    // A P-picture's slices garbled inside another quiet chunk.
    for (size_t i = 0; i < report.video.size(); ++i) {
        const VideoFrame& f = report.video[i];
        // The picture must lie wholly in the chosen chunk, so the garbling cannot reach a
        // neighbour. Type 2 is the MPEG-2 code for a P-picture. If none fits, neither the options
        // nor the truth gets an entry.
        if (f.firstChunk == candidates[5] && f.lastChunk == candidates[5] && f.pictureType == 2) {
            options->garbleVideo.push_back({(int64_t)i, 40, 200});
            TruthDamage d;
            d.kind = "garbled-picture";
            d.span.first = f.displayIndex, d.span.end = f.displayIndex + 1;
            d.span.start = f.displayIndex * frameSeconds, d.span.stop = d.span.start + frameSeconds;
            d.span.startPts = f.pts33;
            d.span.endPts = (f.pts33 + report.frameTicks) & kPtsMask;
            truth->damage.push_back(d);
            break;
        }
    }
    // The damaged recipes of BreakSet have odd numbers, so this picks every second one of them: 1,
    // 5, 9, 13 and 17.
    options->chunksStart = recipe.number % 4 == 1;
    return true;
}

// Appends one named object without a comma before or after it; separators are the caller's job.
void JsonSpan(std::string& out, const char* name, const TruthSpan& s) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "\"%s\": {\"first\": %lld, \"end\": %lld, \"start\": %.6f, \"stop\": %.6f, \"startPts\": %llu, "
                  "\"endPts\": %llu}",
                  name, (long long)s.first, (long long)s.end, s.start, s.stop, (unsigned long long)s.startPts,
                  (unsigned long long)s.endPts);
    out += text;
}

void JsonSpans(std::string& out, const char* name, const std::vector<TruthSpan>& spans, const char* indent) {
    out += std::string("\"") + name + "\": [";
    for (size_t i = 0; i < spans.size(); ++i) {
        out += i ? ",\n" : "\n";
        out += indent;
        out += "{";
        std::string inner;
        JsonSpan(inner, "span", spans[i]);
        // The opening brace is already written, so the name and brace from JsonSpan are cut off.
        // The array elements become bare objects with the same fields.
        out += inner.substr(inner.find('{') + 1);
    }
    out += "]";
}

} // namespace

std::string BreakRecordingRecipe::name() const {
    char text[96];
    std::snprintf(text, sizeof text, "break%02d-%s-%s-%s-%s-%d%s%s", number, pal ? "pal" : "ntsc",
                  coding == AudioCoding::kAc3 ? "ac3" : "mp2", damaged ? "damaged" : "clean", LayoutName(layout),
                  seconds > 0 ? seconds : minutes, seconds > 0 ? "s" : "min", bench ? "-full" : "");
    return text;
}

// The number's low bits choose the mix: bit 0 damage, bit 1 PAL, bit 2 AC-3. Thus any eight
// neighbouring recipes cover all combinations. The NTSC layouts take turns every four recipes.
std::vector<BreakRecordingRecipe> BreakSet(bool bench) {
    std::vector<BreakRecordingRecipe> set;
    for (int i = 0; i < 20; ++i) {
        BreakRecordingRecipe s;
        s.number = i;
        s.pal = (i / 2) % 2 == 1;
        s.coding = (i / 4) % 2 == 1 ? AudioCoding::kAc3 : AudioCoding::kLayerII;
        s.damaged = i % 2 == 1;
        // Lengths run from 30 to 60 minutes. As 13 and 31 share no factor, the 20 recipes get 20
        // different lengths: 30, 43, 56, 38 and so on.
        s.minutes = 30 + (i * 13) % 31;
        static const Layout kNtsc[] = {Layout::kSeries2, Layout::kDTivo, Layout::kStandalone, Layout::kHd};
        static const Layout kPal[] = {Layout::kStandaloneUk, Layout::kSeries2};
        s.layout = s.pal ? kPal[(i / 4) % 2] : kNtsc[(i / 4) % 4];
        s.tmf = i == 9;
        s.bench = bench;
        set.push_back(s);
    }
    return set;
}

const char* TrapKindName(TrapKind kind) {
    switch (kind) {
    case TrapKind::kFade: return "fade";
    case TrapKind::kSilence: return "silence";
    case TrapKind::kBlackFrame: return "black-frame";
    case TrapKind::kShortBlackSilence: return "short-black-silence";
    }
    return "?";
}

std::string BreakPieceDir(bool pal, bool bench) {
    Format f{pal, bench};
    return RecordingDir() + "/break-pieces/" + (pal ? "pal-" : "ntsc-") + f.size();
}

bool PlanBreakRecording(const BreakRecordingRecipe& recipe, BuildOptions* options, BreakTruth* truth,
                        std::string* error) {
    std::string localError;
    // PlaceDamage writes to error without a null check, so a caller that passes none gets a local
    // string here.
    if (!error) error = &localError;
    Format f{recipe.pal, recipe.bench};
    *options = BuildOptions();
    options->layout = recipe.layout;
    options->tmf = recipe.tmf;
    if (!Pieces(f, recipe.coding, &options->videoClips, &options->audioClips, error)) return false;
    std::vector<VideoSource> clips(options->videoClips.size());
    for (size_t i = 0; i < clips.size(); ++i) {
        if (!LoadVideoSource(options->videoClips[i], &clips[i], error)) return false;
    }
    AudioSource audio;
    // One audio clip is enough for timing, as all pieces of a coding are made with the same sample
    // rate and codec.
    if (!LoadAudioSource(options->audioClips[0], &audio, error)) return false;

    *truth = BreakTruth();
    truth->name = recipe.name();
    truth->layout = recipe.layout;
    truth->coding = recipe.coding;
    truth->width = clips[0].width, truth->height = clips[0].height;
    truth->frameRateNum = clips[0].frameRateNum, truth->frameRateDen = clips[0].frameRateDen;
    truth->frameTicks = (uint32_t)clips[0].ticksAt(1);
    truth->audioFrameTicks = (uint32_t)audio.ticksAt(1);
    // Must be set before the planner runs, because each span's PTS values are computed from it.
    truth->firstPts = options->videoStartPts & kPtsMask;
    truth->showPitch = kShowPitch;
    Planner(recipe, clips, audio, options, truth).plan();
    // Damage comes last since it needs the finished spans in the options and the shows and traps
    // in the truth.
    if (recipe.damaged && !PlaceDamage(recipe, options, truth, error)) return false;
    return true;
}

// Strings go in unescaped, so names and kinds must not contain quotes or backslashes.
std::string BreakTruthJson(const BreakTruth& t) {
    std::string out = "{\n  \"version\": 1,\n";
    char text[512];
    std::snprintf(text, sizeof text,
                  "  \"name\": \"%s\",\n  \"layout\": \"%s\",\n  \"audio\": \"%s\",\n  \"width\": %d,\n"
                  "  \"height\": %d,\n  \"frameRate\": [%d, %d],\n  \"frameTicks\": %u,\n  \"audioFrameTicks\": %u,\n"
                  "  \"firstPts\": %llu,\n  \"frames\": %lld,\n  \"seconds\": %.6f,\n  \"showPitch\": %d,\n",
                  t.name.c_str(), LayoutName(t.layout), t.coding == AudioCoding::kAc3 ? "ac3" : "mp2", t.width,
                  t.height, t.frameRateNum, t.frameRateDen, t.frameTicks, t.audioFrameTicks,
                  (unsigned long long)t.firstPts, (long long)t.frames, t.seconds, t.showPitch);
    out += text;
    out += "  ";
    JsonSpans(out, "shows", t.shows, "    ");
    out += ",\n  \"breaks\": [";
    for (size_t i = 0; i < t.breaks.size(); ++i) {
        const TruthBreak& b = t.breaks[i];
        out += i ? ",\n    {" : "\n    {";
        JsonSpan(out, "span", b.span);
        out += ",\n     \"spots\": [";
        for (size_t s = 0; s < b.spots.size(); ++s) {
            out += s ? ",\n       {" : "\n       {";
            JsonSpan(out, "span", b.spots[s].span);
            out += ", \"source\": " + std::to_string(b.spots[s].source) +
                   ", \"pitch\": " + std::to_string(b.spots[s].pitch) + "}";
        }
        out += "],\n     ";
        JsonSpans(out, "black", b.black, "       ");
        out += ",\n     ";
        JsonSpans(out, "silence", b.silence, "       ");
        out += "}";
    }
    out += "],\n  \"traps\": [";
    for (size_t i = 0; i < t.traps.size(); ++i) {
        const TruthTrap& trap = t.traps[i];
        out += i ? ",\n    {" : "\n    {";
        out += std::string("\"kind\": \"") + TrapKindName(trap.kind) + "\", ";
        JsonSpan(out, "span", trap.span);
        // Traps list black and silence only where they have them, so a reader must treat both keys
        // as optional.
        if (!trap.black.empty()) out += ", ", JsonSpan(out, "black", trap.black);
        if (!trap.silence.empty()) out += ", ", JsonSpan(out, "silence", trap.silence);
        out += "}";
    }
    out += "],\n  \"damage\": [";
    for (size_t i = 0; i < t.damage.size(); ++i) {
        const TruthDamage& d = t.damage[i];
        out += i ? ",\n    {" : "\n    {";
        out += "\"kind\": \"" + d.kind + "\", \"chunk\": " + std::to_string(d.chunk) + ", ";
        JsonSpan(out, "span", d.span);
        out += "}";
    }
    out += "]\n}\n";
    return out;
}

namespace {

bool WriteText(const std::string& path, const std::string& text, std::string* error) {
    std::string temp = path + "." + std::to_string((long)getpid()) + ".tmp";
    FILE* file = std::fopen(temp.c_str(), "w");
    bool ok = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The close is checked because buffered data may fail to reach the disk only then. It stands
    // before "&& ok" so that the file is closed even after a failed write.
    if (file) ok = std::fclose(file) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::remove(temp.c_str());
        if (error) *error = "cannot write " + path;
    }
    return ok;
}

} // namespace

// Returns an empty path on failure. The truth is planned and written again on each call, also when
// the recording itself comes from the cache, and truthOut is filled only once everything has
// succeeded.
std::string BreakRecording(const BreakRecordingRecipe& recipe, BreakTruth* truthOut, std::string* error) {
    BuildOptions options;
    BreakTruth truth;
    if (!PlanBreakRecording(recipe, &options, &truth, error)) return "";
    std::string path = CachedRecording(options, nullptr, error);
    if (path.empty()) return "";
    if (!WriteText(path + ".truth.json", BreakTruthJson(truth), error)) return "";
    if (truthOut) *truthOut = std::move(truth);
    return path;
}

// Like BreakRecording but builds straight to the caller's path. If writing the truth fails, the
// finished recording stays behind without it.
bool WriteBreakRecording(const BreakRecordingRecipe& recipe, const std::string& path, const std::string& truthPath,
                         BreakTruth* truthOut, std::string* error) {
    BuildOptions options;
    BreakTruth truth;
    if (!PlanBreakRecording(recipe, &options, &truth, error)) return false;
    if (!BuildRecording(options, path, nullptr, error)) return false;
    if (!WriteText(truthPath, BreakTruthJson(truth), error)) return false;
    if (truthOut) *truthOut = std::move(truth);
    return true;
}

} // namespace vexlin::test
