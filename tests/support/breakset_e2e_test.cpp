// Tests of the break test set's recordings: each, turned into a program
// stream by kelpo and decoded by ffmpeg, shows black pictures, silence and
// tones where its truth says; and tybuild --break-set.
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
#include "tests/support/PathSandbox.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TyBuilder.h"

using namespace vexlin::test;

namespace {

// A folder of the test's own (runs of other build trees may be at the same
// cases), removed when the test ends.
struct ScratchDir {
    explicit ScratchDir(const std::string& name) : box("breakset-" + name) {}
    operator std::string() const { return box.root.string(); }
    PathSandbox box;
};

double Fps(const BreakTruth& t) { return (double)t.frameRateNum / t.frameRateDen; }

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
    bool read = ReadFile(pcm, &bytes, error);
    std::remove(pcm.c_str()); // (these are big)
    std::remove(mpg.c_str());
    std::remove((base + ".mp2").c_str());
    if (!read) return false;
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
    BreakRecordingRecipe recipe;
    recipe.number = 40 + (int)c.pal * 4 + (c.coding == AudioCoding::kAc3) * 2 + (int)c.damaged;
    recipe.pal = c.pal;
    recipe.coding = c.coding;
    recipe.damaged = c.damaged;
    recipe.layout = c.layout;
    recipe.seconds = 300;
    BreakTruth t;
    std::string error;
    std::string path = BreakRecording(recipe, &t, &error);
    ASSERT_FALSE(path.empty()) << error;
    struct stat st {};
    EXPECT_EQ(stat((path + ".truth.json").c_str(), &st), 0);
    Decoded d;
    const ScratchDir scratch(c.name);
    ASSERT_TRUE(Decode(path, t, scratch, &d, &error)) << error;

    std::set<int64_t> black;
    auto blackSpan = [&](const TruthSpan& s) {
        for (int64_t f = s.first; f < s.end; ++f) black.insert(f);
    };
    for (const TruthBreak& b : t.breaks) {
        for (const TruthSpan& s : b.black) blackSpan(s);
    }
    for (const TruthTrap& trap : t.traps) blackSpan(trap.black);
    // The black runs (first frame, length), as planned and as decoded.
    std::vector<std::pair<int64_t, int64_t>> truthRuns, decodedRuns;
    for (int64_t f = 0; f < t.frames; ++f) {
        if (black.count(f) && !black.count(f - 1)) truthRuns.push_back({f, 0});
        if (black.count(f)) ++truthRuns.back().second;
    }
    int64_t previous = -2;
    for (const auto& [f, luma] : d.luma) {
        if (luma < 16.5) {
            if (f != previous + 1) decodedRuns.push_back({f, 0});
            ++decodedRuns.back().second;
            previous = f;
        }
    }
    ASSERT_EQ(decodedRuns.size(), truthRuns.size());
    for (size_t k = 0; k < truthRuns.size(); ++k) EXPECT_EQ(decodedRuns[k].second, truthRuns[k].second) << k;

    // kelpo closes the gap a lost chunk leaves: after one, the decoded frames
    // lie earlier by what was lost. The stretches between losses (and their
    // GOPs) are checked, each at the shift its first black run shows.
    struct Stretch {
        int64_t from, to, shift;
    };
    std::vector<std::pair<int64_t, int64_t>> losses;
    for (const TruthDamage& damage : t.damage) {
        if (damage.kind == "zero-count" || damage.kind == "noise" || damage.kind == "out-of-order")
            losses.push_back({damage.span.first - 15, damage.span.end + 15});
    }
    std::sort(losses.begin(), losses.end());
    losses.push_back({t.frames - (int64_t)Fps(t), t.frames}); // (kelpo leaves out the last moment's pictures)
    std::vector<Stretch> stretches;
    int64_t from = 0;
    for (const auto& [lossFrom, lossTo] : losses) {
        Stretch stretch{from, lossFrom, 0};
        bool known = from == 0;
        for (size_t k = 0; !known && k < truthRuns.size(); ++k) {
            if (truthRuns[k].first >= from && truthRuns[k].first < lossFrom) {
                stretch.shift = decodedRuns[k].first - truthRuns[k].first;
                known = true;
            }
        }
        if (known && lossFrom > from) stretches.push_back(stretch);
        from = lossTo;
    }
    int64_t checked = 0;
    for (const Stretch& stretch : stretches) checked += stretch.to - stretch.from;
    EXPECT_GT(checked, t.frames / 2);
    // The audio of a stretch may lie elsewhere again (a hole closed, audio
    // dropped with a lost chunk): its shift is where its first silence
    // starts, looked for near where the pictures put it.
    std::vector<TruthSpan> silenceSpans;
    for (const TruthBreak& b : t.breaks) silenceSpans.insert(silenceSpans.end(), b.silence.begin(), b.silence.end());
    for (const TruthTrap& trap : t.traps) {
        if (!trap.silence.empty()) silenceSpans.push_back(trap.silence);
    }
    std::sort(silenceSpans.begin(), silenceSpans.end(),
              [](const TruthSpan& a, const TruthSpan& b) { return a.start < b.start; });
    std::vector<double> audioCuts = {0};
    for (const auto& loss : losses) audioCuts.push_back(loss.first / Fps(t));
    for (const TruthDamage& damage : t.damage) {
        if (damage.kind == "audio-hole") audioCuts.push_back(damage.span.stop + 0.05);
    }
    std::sort(audioCuts.begin(), audioCuts.end());
    auto silentAt = [&](double at) { // 20 ms of nothing from here
        size_t i0 = (size_t)std::max(0.0, at * 48000), i1 = std::min(d.audio.size(), i0 + 960);
        for (size_t i = i0; i < i1; ++i) {
            if (std::fabs(d.audio[i]) > 1e-4) return false;
        }
        return i1 > i0;
    };
    struct AudioStretch {
        double from, to, shift;
    };
    std::vector<AudioStretch> audioStretches;
    for (const Stretch& stretch : stretches) {
        for (size_t c = 0; c < audioCuts.size(); ++c) {
            double from = std::max(stretch.from / Fps(t), audioCuts[c]);
            double to = std::min(stretch.to / Fps(t), c + 1 < audioCuts.size() ? audioCuts[c + 1] : 1e30);
            if (to <= from) continue;
            for (const TruthSpan& silence : silenceSpans) {
                if (silence.start < from + 0.2 || silence.stop > to) continue;
                double predicted = silence.start + stretch.shift / Fps(t);
                for (double at = predicted - 0.5; at < predicted + 0.5; at += 0.001) {
                    if (!silentAt(at) || silentAt(at - 0.001)) continue;
                    audioStretches.push_back({from, to, at - silence.start});
                    break;
                }
                break;
            }
        }
    }
    double audioChecked = 0;
    for (const AudioStretch& stretch : audioStretches) {
        audioChecked += stretch.to - stretch.from;
        // Undamaged, sound and pictures keep their times (to within the
        // decoder's delay).
        if (t.damage.empty()) {
            EXPECT_NEAR(stretch.shift, 0, t.audioFrameTicks / 90000.0) << stretch.from;
        }
    }
    EXPECT_GT(audioChecked, t.seconds / 2);
    // Where a stretch of truth time lies in the decoded audio, if it can be told.
    auto decodedTime = [&](double start, double stop, double* at) {
        for (const AudioStretch& stretch : audioStretches) {
            if (start >= stretch.from && stop <= stretch.to) {
                *at = start + stretch.shift;
                return true;
            }
        }
        return false;
    };

    // Black where the truth says, and nowhere else.
    for (const Stretch& stretch : stretches) {
        for (int64_t f = stretch.from; f < stretch.to; ++f) {
            auto at = d.luma.find(f + stretch.shift);
            if (at == d.luma.end()) {
                ADD_FAILURE() << "frame " << f << " missing";
                continue;
            }
            if (black.count(f)) EXPECT_LT(at->second, 16.5) << "frame " << f << " should be black";
            else EXPECT_GT(at->second, 17.5) << "frame " << f << " should not be black: " << at->second;
        }
    }

    // Silence over every bound and every silent trap; the spots' tones in
    // their middles, the show's over the fades and black frames and after
    // the start of every show.
    double frame = t.audioFrameTicks / 90000.0;
    int silences = 0, tones = 0;
    auto silent = [&](const TruthSpan& s, const std::string& what) {
        double at;
        if (!decodedTime(s.start - 0.1, s.stop, &at)) return;
        at += 0.1;
        ++silences;
        double length = s.stop - s.start;
        EXPECT_LT(Rms(d.audio, at + frame, at + length - frame), 1e-3) << what << " at " << s.start;
        EXPECT_GT(Rms(d.audio, at - 0.1, at - frame), 0.02) << "sound before " << what << " at " << s.start;
    };
    auto tone = [&](double start, double stop, int pitch, const std::string& what) {
        double at;
        if (!decodedTime(start, stop, &at)) return;
        ++tones;
        EXPECT_EQ(Pitch(d.audio, at, at + stop - start), pitch) << what << " at " << start;
        EXPECT_GT(Rms(d.audio, at, at + stop - start), 0.02) << what << " at " << start;
    };
    for (const TruthBreak& b : t.breaks) {
        for (const TruthSpan& s : b.silence) silent(s, "bound");
        for (const TruthSpot& spot : b.spots) {
            double mid = (spot.span.start + spot.span.stop) / 2;
            tone(mid - 0.25, mid + 0.25, spot.pitch, "spot");
        }
    }
    for (const TruthTrap& trap : t.traps) {
        if (!trap.silence.empty()) silent(trap.silence, TrapKindName(trap.kind));
        if (trap.kind == TrapKind::kFade || trap.kind == TrapKind::kBlackFrame)
            tone(trap.span.start, trap.span.stop + 0.05, t.showPitch, TrapKindName(trap.kind));
    }
    for (const TruthSpan& show : t.shows) tone(show.start + 2.75, show.start + 3.25, t.showPitch, "show");
    EXPECT_GT(silences, 8);
    EXPECT_GT(tones, 8);
}

const DecodeCase kDecodeCases[] = {
    {"ntsc_mp2_clean", false, AudioCoding::kLayerII, false, Layout::kSeries2},
    {"ntsc_ac3_clean", false, AudioCoding::kAc3, false, Layout::kDTivo},
    {"pal_ac3_damaged", true, AudioCoding::kAc3, true, Layout::kSeries2},
    {"pal_mp2_damaged", true, AudioCoding::kLayerII, true, Layout::kStandaloneUk},
};
INSTANTIATE_TEST_SUITE_P(Cases, BreakRecordingDecode, testing::ValuesIn(kDecodeCases),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// tybuild --break-set writes each recording with its truth beside it.
TEST(BreakSetCommand, WritesARecordingAndItsTruth) {
    const ScratchDir scratch("command");
    const std::string dir = scratch;
    RunResult run = RunProgram({std::string(VEXLIN_TEST_BIN_DIR) + "/tybuild", "--break-set", dir, "--only", "3"});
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
