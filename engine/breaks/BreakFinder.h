// The break finder: one pass of the engine's demultiplexer over a recording
// (a TyStream, a .tmf or a program stream) with the measuring writer, the
// break rules, and the proposal: a cut file that kelpo cuts with and that
// Cutdesk opens with the cuts marked as proposed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/breaks/BreakRules.h"
#include "engine/breaks/BreakSettings.h"
#include "engine/breaks/BreakSignals.h"

namespace vexlin {

enum class BreakSearchEnd {
    Proposed,     // the rules ran (the proposal may hold no break)
    Unreadable,   // the input could not be opened or read, or is no recording (message printed)
    NoVideo,      // no picture to look at
    NoAudio,      // no sound, or none that could be decoded: silence cannot be told
    AllQuiet,     // black and silent throughout: nothing to tell breaks apart by
};

struct BreakSearch {
    BreakSearchEnd end = BreakSearchEnd::Proposed;
    BreakSignals signals;
    BreakVerdicts verdicts;
    std::vector<int64_t> chapters; // where the show's segments after the breaks start (I-frames)
};

// Runs the search; prints the engine's messages and, for an end other than
// Proposed, one message saying why nothing is proposed.
BreakSearch FindBreaks(const std::string& recording, const BreakSettings& settings);

// The proposal's text.
std::string ProposalText(const BreakSearch& search);

// The recording's path with its extension (from the last "." of its file
// name) replaced by ".cut", or ".cut" added when it has none.
std::string DefaultProposalPath(const std::string& recording);

// False (message printed) when a file of that name exists already: asked
// before the search, so that a long recording is not read for nothing.
bool NameIsFree(const std::string& path);

// Writes the text to a new file: false (message printed) when the file
// exists or cannot be written whole.
bool WriteNewFile(const std::string& path, const std::string& text);

} // namespace vexlin
