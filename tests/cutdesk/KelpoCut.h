// What the tests that give Cutdesk's cuts to kelpo start from: a Series 2
// recording of 14 seconds, the key file kelpo -k writes of it, and the VOBs
// kelpo -b writes of it with and without a cut file.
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

// Runs kelpo -b on the recording into `dir`/plain.vob and kelpo -b -c with
// `cutFile` into `dir`/cut.vob, the second run's result in `cutRun`. Call it
// in ASSERT_NO_FATAL_FAILURE: it stops the test when either run fails.
inline void PlainAndCutVobs(const kelpo_e2e::TempDir& dir, const std::string& recording, const std::string& cutFile,
                            test::RunResult& cutRun)
{
    test::RunResult plainRun = test::RunProgram({kelpo_e2e::Kelpo(), "-b", recording, dir / "plain", "x"});
    ASSERT_EQ(plainRun.exitCode, 0) << plainRun.output;
    cutRun = test::RunProgram({kelpo_e2e::Kelpo(), "-b", "-c", cutFile, recording, dir / "cut", "x"});
    ASSERT_EQ(cutRun.exitCode, 0) << cutRun.output;
}

} // namespace vexlin::cutdesk
