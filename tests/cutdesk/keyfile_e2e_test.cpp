// Cutdesk's key file reader on key files that kelpo -k writes from builder
// recordings: every key record found and fetched whole, the source path,
// kind and bad chunks as the run knew them, and each key's PTS leading back
// to its key index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cutdesk/core/KeyFile.h"
#include "tests/e2e/KelpoHarness.h"
#include "tests/writers/KeyFileParse.h"

namespace vexlin::cutdesk {
namespace {

using kelpo_e2e::Kelpo;
using kelpo_e2e::TempDir;
using namespace vexlin::test;

// One recording to build and index. A chunk listed in zeroCountChunks must turn up as a bad chunk
// record in the key file; an empty list means there must be none.
struct KeyCase {
    const char* name;
    Layout layout;
    bool tmf;
    std::vector<int> zeroCountChunks;
};

class KelpoKeyFile : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KelpoKeyFile, LoadsAsKelpoWroteIt)
{
    const KeyCase& c = GetParam();
    BuildOptions options = DefaultOptions(c.layout);
    options.repeat = 2; // past 50 key records, so two samples
    options.tmf = c.tmf;
    options.zeroCountChunks = c.zeroCountChunks;
    const std::string recording = kelpo_e2e::Recording(options, nullptr);
    ASSERT_FALSE(recording.empty());
    TempDir dir(std::string("cutdesk_keys_") + c.name);
    RunResult run = RunProgram({Kelpo(), "-k", recording, dir / "out", "x"});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // A second parser, separate from the reader under test, supplies the expected values. The
    // test:: is needed because a bare KeyFile here names Cutdesk's reader.
    const test::KeyFile written = ReadKeyFile(dir / "out.key");
    ASSERT_TRUE(written.readable);
    // Points into written.records, so written has to outlive it unchanged.
    std::vector<const KeyRecord*> keys;
    std::vector<uint32_t> badChunks;
    for (const KeyRecord& record : written.records) {
        // The tag alone sorts the records: -1 carries a bad chunk number, -2 and -3 are the other
        // special records, and any other tag is a key's PTS.
        if (record.tag == -1)
            badChunks.push_back(KeyLe32(record.payload.data()));
        else if (record.tag != -2 && record.tag != -3)
            keys.push_back(&record);
    }
    ASSERT_GT(keys.size(), 50u);
    // Keeps the bad chunk comparison below from passing on two empty lists.
    EXPECT_EQ(badChunks.empty(), c.zeroCountChunks.empty());

    cutdesk::KeyFile file;
    ASSERT_EQ(file.open(dir / "out.key"), KeyFileError::None);
    EXPECT_EQ(file.width(), 720);
    EXPECT_EQ(file.height(), 480);
    EXPECT_EQ(file.aspect(), 2);
    std::vector<int> heard;
    // The scan returns the last key's index, not a count, hence the minus one.
    ASSERT_EQ(file.buildKeySamples([&](int index) { heard.push_back(index); }), static_cast<int>(keys.size()) - 1);
    // Holds for 51 to 100 keys; a 101st would add a sample at 100.
    EXPECT_EQ(heard, (std::vector<int>{0, 50}));
    EXPECT_EQ(file.sourcePath(), recording);
    EXPECT_EQ(file.sourceKind(), c.tmf ? SourceKind::TMF : SourceKind::TY);
    EXPECT_EQ(file.badChunks(), badChunks);

    for (int n = 0; n <= file.lastKeyIndex(); ++n) {
        SCOPED_TRACE(n);
        // In bounds because the scan's result was asserted against keys.size() above.
        const KeyRecord& expected = *keys[static_cast<size_t>(n)];
        KeyRecordHeader header;
        std::vector<uint8_t> data;
        ASSERT_TRUE(file.fetchKeyRecord(n, &header, &data));
        EXPECT_EQ(header.pts, static_cast<uint32_t>(expected.tag));
        EXPECT_EQ(static_cast<int64_t>(header.offset), expected.position);
        EXPECT_EQ(data, expected.payload);
        // The lookup gives the first key at or after a PTS, so getting n back also shows that no
        // earlier key has an equal or later one, even across the repeated clip.
        EXPECT_EQ(file.ptsToKeyIndex(header.pts), n);
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, KelpoKeyFile,
                         ::testing::Values(KeyCase{"series2", Layout::kSeries2, false, {}},
                                           KeyCase{"standalone_tmf", Layout::kStandalone, true, {}},
                                           KeyCase{"dtivo_bad_chunks", Layout::kDTivo, false, {5, 9}}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vexlin::cutdesk
