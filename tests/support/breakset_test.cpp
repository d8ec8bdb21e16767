// Tests of the break test set: the plans keep the set's rules, and a
// recording, turned into a program stream by kelpo and decoded by ffmpeg,
// shows black pictures, silence and tones exactly where its truth says.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "tests/support/BreakSet.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TyBuilder.h"

using namespace vexlin::test;

namespace {

std::string ScratchDir(const std::string& name) {
    std::string dir = testing::TempDir() + "breakset-" + name;
    mkdir(dir.c_str(), 0755);
    return dir;
}

double Fps(const BreakTruth& t) { return (double)t.frameRateNum / t.frameRateDen; }

bool Inside(const TruthSpan& inner, const TruthSpan& outer) {
    return inner.first >= outer.first && inner.end <= outer.end;
}

// Every recording of the set keeps the rules a break finder is measured by.
TEST(BreakSetPlan, EveryRecordingKeepsTheRules) {
    std::vector<BreakRecordingSpec> set = BreakSet();
    ASSERT_GE(set.size(), 20u);
    std::set<std::string> kinds; // rate / coding / damage combinations
    for (const BreakRecordingSpec& spec : set) {
        SCOPED_TRACE(spec.name());
        BuildOptions options;
        BreakTruth t;
        std::string error;
        ASSERT_TRUE(PlanBreakRecording(spec, &options, &t, &error)) << error;
        kinds.insert(std::string(spec.pal ? "pal" : "ntsc") + (spec.coding == AudioCoding::kAc3 ? "ac3" : "mp2") +
                     (spec.damaged ? "damaged" : "clean"));
        double fps = Fps(t);
        EXPECT_EQ(t.frameRateNum, spec.pal ? 25 : 30000);
        EXPECT_GE(t.seconds, 30 * 60.0);
        EXPECT_LE(t.seconds, 61 * 60.0);

        // The builder lays down exactly the frames the truth counts.
        BuildReport report;
        options.reportFrameBytes = false;
        ASSERT_TRUE(PlanRecording(options, &report, &error)) << error;
        EXPECT_EQ((int64_t)report.video.size(), t.frames);

        // Shows and breaks alternate and cover the recording.
        ASSERT_EQ(t.shows.size(), t.breaks.size() + 1);
        EXPECT_EQ(t.shows.front().first, 0);
        EXPECT_EQ(t.shows.back().end, t.frames);
        for (size_t b = 0; b < t.breaks.size(); ++b) {
            const TruthBreak& br = t.breaks[b];
            EXPECT_EQ(br.span.first, t.shows[b].end);
            EXPECT_EQ(br.span.end, t.shows[b + 1].first);
            double length = br.span.stop - br.span.start;
            EXPECT_GE(length, 30.0);
            EXPECT_LE(length, 360.0);
            ASSERT_GE(br.spots.size(), 2u);
            ASSERT_LE(br.spots.size(), 8u);
            ASSERT_EQ(br.black.size(), br.spots.size() + 1);
            ASSERT_EQ(br.silence.size(), br.black.size());
            EXPECT_EQ(br.black.front().first, br.span.first);
            EXPECT_EQ(br.black.back().end, br.span.end);
            for (size_t s = 0; s < br.spots.size(); ++s) {
                EXPECT_EQ(br.spots[s].span.first, br.black[s].end);
                EXPECT_EQ(br.spots[s].span.end, br.black[s + 1].first);
                double spot = br.spots[s].span.stop - br.spots[s].span.start;
                EXPECT_GE(spot, 9.5);
                EXPECT_LE(spot, 61.0);
                EXPECT_NE(br.spots[s].pitch, t.showPitch);
                if (s > 0) EXPECT_NE(br.spots[s].source, br.spots[s - 1].source);
            }
            for (size_t k = 0; k < br.black.size(); ++k) {
                double black = (br.black[k].end - br.black[k].first) / fps;
                EXPECT_GE(black, 0.2 - 1e-3);
                EXPECT_LE(black, 1.0 + 1e-3);
                // The silence lies over the black to within one audio frame.
                double slack = t.audioFrameTicks / 90000.0;
                EXPECT_NEAR(br.silence[k].start, br.black[k].start, slack);
                EXPECT_NEAR(br.silence[k].stop, br.black[k].stop, slack);
            }
        }
        // Traps of every kind, inside the shows, none within 20 s of another.
        std::map<TrapKind, int> traps;
        for (size_t i = 0; i < t.traps.size(); ++i) {
            const TruthTrap& trap = t.traps[i];
            ++traps[trap.kind];
            bool inShow = false;
            for (const TruthSpan& show : t.shows) inShow |= Inside(trap.span, show);
            EXPECT_TRUE(inShow) << TrapKindName(trap.kind) << " at " << trap.span.start;
            if (i > 0) EXPECT_GT(trap.span.start, t.traps[i - 1].span.stop + 20);
            int64_t black = trap.black.end - trap.black.first;
            switch (trap.kind) {
            case TrapKind::kFade:
                EXPECT_GE(black, 3);
                EXPECT_TRUE(trap.silence.empty());
                break;
            case TrapKind::kSilence:
                EXPECT_EQ(black, 0);
                EXPECT_GE(trap.silence.stop - trap.silence.start, 0.4);
                break;
            case TrapKind::kBlackFrame:
                EXPECT_EQ(black, 1);
                EXPECT_TRUE(trap.silence.empty());
                break;
            case TrapKind::kShortBlackSilence:
                EXPECT_GE(black, 1);
                EXPECT_LT(black, 3);
                EXPECT_FALSE(trap.silence.empty());
                break;
            }
        }
        EXPECT_EQ(traps.size(), 4u);
        // Damage only where the shows go on.
        EXPECT_EQ(t.damage.empty(), !spec.damaged);
        for (const TruthDamage& d : t.damage) {
            bool inShow = false;
            for (const TruthSpan& show : t.shows) inShow |= d.span.start > show.start + 2 && d.span.stop < show.stop - 2;
            EXPECT_TRUE(inShow) << d.kind << " at " << d.span.start;
        }
    }
    EXPECT_EQ(kinds.size(), 8u);
}

// What ffmpeg decodes from a recording.
struct Decoded {
    std::map<int64_t, double> luma; // display frame -> average luma
    std::vector<float> audio;       // mono, 48 kHz, from the first displayed picture
};

double Number(const std::string& text, const char* key) {
    size_t at = text.find(key);
    return at == std::string::npos ? NAN : std::atof(text.c_str() + at + std::strlen(key));
}

// The recording through kelpo (a program stream), then ffmpeg: the luma of
// every picture by its time stamp, and the audio resampled onto the video's
// clock (holes filled with silence).
bool Decode(const std::string& recording, const BreakTruth& t, const std::string& dir, Decoded* out,
            std::string* error) {
    std::string base = dir + "/rec";
    std::remove((base + ".mpg").c_str());
    RunResult kelpo = RunProgram({std::string(VEXLIN_BIN_DIR) + "/kelpo", "-m", recording, base, base + ".mp2"});
    if (kelpo.exitCode != 0) {
        *error = "kelpo: " + kelpo.output;
        return false;
    }
    std::string mpg = base + ".mpg";
    RunResult probe = RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,start_time", "-of",
                                  "compact", mpg});
    double videoStart = NAN, audioStart = NAN;
    for (size_t at = 0; (at = probe.output.find("stream|", at)) != std::string::npos; ++at) {
        std::string line = probe.output.substr(at, probe.output.find('\n', at) - at);
        (line.find("codec_type=video") != std::string::npos ? videoStart : audioStart) =
            Number(line, "start_time=");
    }
    if (std::isnan(videoStart) || std::isnan(audioStart)) {
        *error = "ffprobe: " + probe.output;
        return false;
    }
    std::string lumaFile = dir + "/luma.txt", pcm = dir + "/audio.raw";
    RunResult run = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", mpg, "-map", "0:v", "-fps_mode",
                                "passthrough", "-vf",
                                "signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=" + lumaFile, "-f",
                                "null", "-", "-map", "0:a", "-af", "aresample=async=1000", "-ac", "1",
                                "-ar", "48000", "-f", "f32le", pcm});
    if (run.exitCode != 0) {
        *error = "ffmpeg: " + run.output;
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!ReadFile(lumaFile, &bytes, error)) return false;
    std::string text(bytes.begin(), bytes.end());
    // The first picture shown is the recording's first (damage never takes it).
    double pts = NAN, origin = NAN;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.rfind("frame:", 0) == 0) pts = Number(line, "pts_time:");
        else if (line.find("YAVG=") != std::string::npos) {
            if (std::isnan(origin)) origin = pts;
            int64_t frame = std::llround((pts - origin) * Fps(t));
            out->luma[frame] = Number(line, "YAVG=");
        }
        at = end + 1;
    }
    if (!ReadFile(pcm, &bytes, error)) return false;
    // The audio's first sample lies (audioStart - videoStart) from the first picture.
    int64_t lead = std::llround((videoStart - audioStart) * 48000);
    size_t samples = bytes.size() / 4;
    for (size_t i = (size_t)std::max<int64_t>(lead, 0); i < samples; ++i) {
        float v;
        std::memcpy(&v, &bytes[4 * i], 4);
        out->audio.push_back(v);
    }
    return true;
}

// Power of one frequency over [from, to) seconds (Goertzel), and the level.
double Power(const std::vector<float>& a, double from, double to, double hz) {
    size_t i0 = (size_t)std::max(0.0, from * 48000), i1 = std::min(a.size(), (size_t)(to * 48000));
    double w = 2 * M_PI * hz / 48000, c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (size_t i = i0; i < i1; ++i) {
        double s = a[i] + c * s1 - s2;
        s2 = s1, s1 = s;
    }
    double n = i1 > i0 ? (double)(i1 - i0) : 1;
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / (n * n);
}
double Rms(const std::vector<float>& a, double from, double to) {
    size_t i0 = (size_t)std::max(0.0, from * 48000), i1 = std::min(a.size(), (size_t)(to * 48000));
    double sum = 0;
    for (size_t i = i0; i < i1; ++i) sum += (double)a[i] * a[i];
    return i1 > i0 ? std::sqrt(sum / (double)(i1 - i0)) : -1;
}

// The strongest of the set's pitches over a window.
int Pitch(const std::vector<float>& a, double from, double to) {
    static const int kPitches[] = {500, 625, 750, 875, 1000, 1250, 1500, 1750, 2000};
    int best = 0;
    double bestPower = 0;
    for (int p : kPitches) {
        double power = Power(a, from, to, p);
        if (power > bestPower) bestPower = power, best = p;
    }
    return best;
}

struct DecodeCase {
    const char* name;
    bool pal;
    AudioCoding coding;
    bool damaged;
    Layout layout;
};

class BreakRecordingDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(BreakRecordingDecode, BlackSilenceAndTonesLieWhereTheTruthSays) {
    const DecodeCase& c = GetParam();
    BreakRecordingSpec spec;
    spec.number = 40 + (int)c.pal * 2 + (int)c.damaged;
    spec.pal = c.pal;
    spec.coding = c.coding;
    spec.damaged = c.damaged;
    spec.layout = c.layout;
    spec.seconds = 300;
    BreakTruth t;
    std::string error;
    std::string path = BreakRecording(spec, &t, &error);
    ASSERT_FALSE(path.empty()) << error;
    struct stat st {};
    EXPECT_EQ(stat((path + ".truth.json").c_str(), &st), 0);
    Decoded d;
    ASSERT_TRUE(Decode(path, t, ScratchDir(c.name), &d, &error)) << error;

    // kelpo closes the gap a lost chunk leaves, so the stamps after one no
    // longer tell the truth's frames: the times are checked up to the first
    // frame lost, and the black runs over the whole recording, in order.
    int64_t until = t.frames - (int64_t)Fps(t); // (kelpo leaves out the pictures of the last moment)
    for (const TruthDamage& damage : t.damage) {
        if (damage.kind == "zero-count" || damage.kind == "noise" || damage.kind == "out-of-order")
            until = std::min(until, damage.span.first - 15);
    }
    double untilSeconds = until / Fps(t);
    std::vector<int64_t> truthRuns, decodedRuns;
    std::set<int64_t> black;
    auto blackSpan = [&](const TruthSpan& s) {
        for (int64_t f = s.first; f < s.end; ++f) black.insert(f);
    };
    for (const TruthBreak& b : t.breaks) {
        for (const TruthSpan& s : b.black) blackSpan(s);
    }
    for (const TruthTrap& trap : t.traps) blackSpan(trap.black);
    for (int64_t f = 0; f < t.frames; ++f) {
        if (black.count(f) && !black.count(f - 1)) truthRuns.push_back(0);
        if (black.count(f)) ++truthRuns.back();
    }
    int64_t previous = -2;
    for (const auto& [f, luma] : d.luma) {
        if (luma < 16.5) {
            if (f != previous + 1) decodedRuns.push_back(0);
            ++decodedRuns.back();
            previous = f;
        }
    }
    EXPECT_EQ(decodedRuns, truthRuns);
    // Black where the truth says, and nowhere else.
    for (int64_t f = 0; f < until; ++f) {
        auto at = d.luma.find(f);
        if (at == d.luma.end()) {
            ADD_FAILURE() << "frame " << f << " missing";
            continue;
        }
        if (black.count(f)) EXPECT_LT(at->second, 16.5) << "frame " << f << " should be black";
        else EXPECT_GT(at->second, 17.5) << "frame " << f << " should not be black: " << at->second;
    }

    // Silence over every bound and every silent trap; the spots' tones in
    // their middles, the show's between its traps.
    double frame = t.audioFrameTicks / 90000.0;
    auto silent = [&](const TruthSpan& s, const std::string& what) {
        if (s.stop > untilSeconds) return;
        EXPECT_LT(Rms(d.audio, s.start + frame, s.stop - frame), 1e-3) << what << " at " << s.start;
        EXPECT_GT(Rms(d.audio, s.start - 0.1, s.start - frame), 0.02) << "sound before " << what << " at " << s.start;
    };
    for (const TruthBreak& b : t.breaks) {
        for (const TruthSpan& s : b.silence) silent(s, "bound");
        for (const TruthSpot& spot : b.spots) {
            if (spot.span.stop > untilSeconds) continue;
            double mid = (spot.span.start + spot.span.stop) / 2;
            EXPECT_EQ(Pitch(d.audio, mid - 0.25, mid + 0.25), spot.pitch) << "spot at " << spot.span.start;
        }
    }
    for (const TruthTrap& trap : t.traps) {
        if (!trap.silence.empty()) silent(trap.silence, TrapKindName(trap.kind));
        // The show's tone goes on over a fade and a single black frame.
        if ((trap.kind == TrapKind::kFade || trap.kind == TrapKind::kBlackFrame) && trap.span.stop < untilSeconds) {
            EXPECT_EQ(Pitch(d.audio, trap.span.start, trap.span.stop + 0.05), t.showPitch);
            EXPECT_GT(Rms(d.audio, trap.span.start, trap.span.stop), 0.02);
        }
    }
    for (const TruthSpan& show : t.shows) {
        double mid = show.start + 3;
        if (mid > untilSeconds) continue;
        EXPECT_EQ(Pitch(d.audio, mid - 0.25, mid + 0.25), t.showPitch) << "show at " << show.start;
    }
}

const DecodeCase kDecodeCases[] = {
    {"ntsc_mp2_clean", false, AudioCoding::kLayerII, false, Layout::kSeries2},
    {"pal_ac3_damaged", true, AudioCoding::kAc3, true, Layout::kSeries2},
    {"pal_mp2_damaged", true, AudioCoding::kLayerII, true, Layout::kStandaloneUk},
};
INSTANTIATE_TEST_SUITE_P(Cases, BreakRecordingDecode, testing::ValuesIn(kDecodeCases),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// tybuild --break-set writes each recording with its truth beside it.
TEST(BreakSetCommand, WritesARecordingAndItsTruth) {
    std::string dir = ScratchDir("command");
    RunResult run = RunProgram({std::string(VEXLIN_BIN_DIR) + "/tybuild", "--break-set", dir, "--only", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::string name = BreakSet()[3].name();
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(ReadFile(dir + "/" + name + ".truth.json", &bytes, &error)) << error;
    std::string json(bytes.begin(), bytes.end());
    EXPECT_NE(json.find("\"version\": 1"), std::string::npos);
    EXPECT_NE(json.find("\"breaks\": ["), std::string::npos);
    EXPECT_NE(json.find("\"kind\": \"short-black-silence\""), std::string::npos);
    EXPECT_NE(json.find("\"kind\": \"zero-count\""), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat((dir + "/" + name + ".ty").c_str(), &st), 0);
    EXPECT_GT(st.st_size, 50 << 20);
    std::remove((dir + "/" + name + ".ty").c_str());
}

} // namespace
