// What the tests that give Cutdesk's cuts to kelpo start from: a Series 2
// recording of 14 seconds and the key file kelpo -k writes of it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/KelpoHarness.h"

namespace vexlin::cutdesk {

// Builds the recording into `recording` and writes its key file as
// `dir`/show.key. Call it in ASSERT_NO_FATAL_FAILURE: it stops the test when
// either is missing.
inline void KeyedRecording(const kelpo_e2e::TempDir& dir, std::string& recording)
{
    test::BuildOptions options = test::DefaultOptions(test::Layout::kSeries2);
    options.seconds = 14;
    recording = kelpo_e2e::Recording(options, nullptr);
    ASSERT_FALSE(recording.empty());
    test::RunResult keys = test::RunProgram({kelpo_e2e::Kelpo(), "-k", recording, dir / "show", "x"});
    ASSERT_EQ(keys.exitCode, 0) << keys.output;
}

} // namespace vexlin::cutdesk
