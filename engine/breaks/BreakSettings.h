// The break finder's tunables, in one place: what counts as black, as
// silent, as a spot and as a break. The defaults are those the generated
// test set (tests/breaks) is measured with.
#pragma once

namespace vexlin {

struct BreakSettings {
    // A picture is black when its mean luma (0..255, black is 16) is at most
    // blackMeanLuma and at most blackBrightShare of its sampled pixels are
    // brighter than blackPixelLuma (a dark scene still has lit parts).
    int blackMeanLuma = 28;
    int blackPixelLuma = 48;
    double blackBrightShare = 0.02;

    // Audio is silent where its RMS level, measured over a quarter of an
    // audio frame at a time, is at or below this many dB of full scale.
    double silenceDb = -50.0;

    // A spot boundary: black and silent frames together, at least this many
    // frames in a row (shorter ones are a flash or a glitch) and at most
    // this long (longer ones are the programme itself: a black title card,
    // a recording of nothing).
    int momentMinFrames = 3;
    double momentMaxSeconds = 8.0;

    // A spot lies between two boundaries this far apart (from the end of
    // one to the start of the next), and a break, from its first boundary's
    // start to its last one's end, lasts this long.
    double spotMinSeconds = 9.0;
    double spotMaxSeconds = 125.0;
    double breakMinSeconds = 28.0;
    double breakMaxSeconds = 370.0;

    // Video is held this long behind the latest audio, so that the silence
    // around a picture is known when the picture's fate is decided.
    double audioLeadSeconds = 3.0;
};

} // namespace vexlin
