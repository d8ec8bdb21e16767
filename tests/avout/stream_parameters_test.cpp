// What the media file writer reads from the frames and the recording's
// sidecar: stream parameters from the builder's source clips, dates of the
// list's Year tag, the NAME.txt beside a recording and the metadata keys of
// each container.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/avout/RecordingTags.h"
#include "engine/avout/StreamParameters.h"
#include "tests/support/TyBuilder.h"

namespace vexlin {
namespace {

std::vector<uint8_t> Clip(const std::string& name)
{
    std::ifstream in(test::ClipPath(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StreamParameters, VideoOfEachClip)
{
    struct Case {
        const char* clip;
        int width, height, pixelNum, pixelDen, rateNum, rateDen;
        FieldOrder order;
    } cases[] = {
        {"ntsc.m2v", 720, 480, 8, 9, 30000, 1001, FieldOrder::kTopFirst},
        {"pal.m2v", 720, 576, 16, 15, 25, 1, FieldOrder::kTopFirst},
        {"hd.m2v", 1280, 720, 1, 1, 30000, 1001, FieldOrder::kProgressive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        const std::vector<uint8_t> clip = Clip(c.clip);
        ASSERT_GT(clip.size(), 1000u);
        VideoParameters video;
        ASSERT_TRUE(ReadVideoParameters(clip.data(), clip.size(), video));
        EXPECT_EQ(video.width, c.width);
        EXPECT_EQ(video.height, c.height);
        EXPECT_EQ(video.pixelAspectNum, c.pixelNum);
        EXPECT_EQ(video.pixelAspectDen, c.pixelDen);
        EXPECT_EQ(video.frameRateNum, c.rateNum);
        EXPECT_EQ(video.frameRateDen, c.rateDen);
        EXPECT_EQ(video.fieldOrder, c.order);
        // The sequence header and its extension, up to the GOP header.
        ASSERT_GE(video.sequenceHeader.size(), 12u + 10u);
        EXPECT_EQ(video.sequenceHeader[3], 0xB3);
        const std::vector<uint8_t> gop = {0, 0, 1, 0xB8};
        EXPECT_TRUE(std::equal(gop.begin(), gop.end(), clip.begin() + long(video.sequenceHeader.size())));
        // A picture without a sequence header is not enough.
        EXPECT_FALSE(ReadVideoParameters(clip.data() + video.sequenceHeader.size(),
                                         clip.size() - video.sequenceHeader.size(), video));
    }
}

TEST(StreamParameters, AudioOfEachClip)
{
    struct Case {
        const char* clip;
        AudioCoding coding;
        int rate, channels, bitRate;
        uint32_t duration;
    } cases[] = {
        {"tone48.mp2", kLayerII, 48000, 2, 192000, 2160},
        {"tone32.mp2", kLayerII, 32000, 2, 192000, 3240},
        {"tone48.ac3", kAc3, 48000, 6, 384000, 2880},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        const std::vector<uint8_t> clip = Clip(c.clip);
        AudioParameters audio;
        ASSERT_TRUE(ReadAudioParameters(clip.data(), clip.size(), audio));
        EXPECT_EQ(audio.coding, c.coding);
        EXPECT_EQ(audio.sampleRate, c.rate);
        EXPECT_EQ(audio.channels, c.channels);
        EXPECT_EQ(audio.bitRate, c.bitRate);
        EXPECT_EQ(audio.frameDuration, c.duration);
        EXPECT_FALSE(ReadAudioParameters(clip.data() + 1, clip.size() - 1, audio));
    }
    // Layer II mode 3 is one channel.
    std::vector<uint8_t> mono = Clip("tone48.mp2");
    mono[3] |= 0xC0;
    AudioParameters audio;
    ASSERT_TRUE(ReadAudioParameters(mono.data(), mono.size(), audio));
    EXPECT_EQ(audio.channels, 1);
}

TEST(RecordingTags, DatesOfTheListsYearTag)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1/2/27", "2027-01-02"}, {"12/31/99", "1999-12-31"}, {"03/04/05", "2005-03-04"}, {"7/4/2003", "2003-07-04"},
        {"13/1/05", ""},          {"1/32/05", ""},            {"01/02", ""},            {"1/2/05x", ""},
        {"", ""},
    };
    for (const auto& [year, date] : cases)
        EXPECT_EQ(DateFromListYear(year), date) << year;
}

TEST(RecordingTags, TheSidecarBesideTheRecording)
{
    EXPECT_EQ(SidecarPath("/rec/Show-Pilot.ty"), "/rec/Show-Pilot.txt");
    EXPECT_EQ(SidecarPath("/rec.d/Show"), "/rec.d/Show.txt");
    EXPECT_EQ(SidecarPath("-"), "");

    const std::string dir = ::testing::TempDir();
    const std::string recording = dir + "/tags_sidecar.ty";
    std::ofstream(dir + "/tags_sidecar.txt")
        << "Title:  Night Show \r\nEpisodeTitle: The Pilot\nno colon here\nDescription: A: B\nStation: KSIM\n"
        << "Year: 1/2/27\nDate: 01/02\nTyStream: /1001\nDescription2: x\n";
    const RecordingInfo info = ReadRecordingSidecar(recording);
    EXPECT_EQ(info.title, "Night Show");
    EXPECT_EQ(info.episodeTitle, "The Pilot");
    EXPECT_EQ(info.description, "A: B");
    EXPECT_EQ(info.station, "KSIM");
    EXPECT_EQ(info.date, "2027-01-02");
    // None: nothing known.
    const RecordingInfo none = ReadRecordingSidecar(dir + "/no_such_recording.ty");
    EXPECT_TRUE(none.title.empty() && none.date.empty());
    // An overlong value is cut.
    std::ofstream(dir + "/tags_long.txt") << "Title: " << std::string(5000, 'x') << "\n";
    EXPECT_EQ(ReadRecordingSidecar(dir + "/tags_long.ty").title.size(), 1000u);
}

// The tags go where only UTF-8 may go: a value is cut before a character,
// never inside one, and a byte that is no UTF-8 (a Latin-1 file) is read as
// the Latin-1 character, also in a list entry's values.
TEST(RecordingTags, ValuesAreValidUtf8)
{
    const std::string dir = ::testing::TempDir();
    std::string accents;
    for (int i = 0; i < 700; ++i)
        accents += "\xC3\xA9"; // é
    std::ofstream(dir + "/tags_utf8.txt", std::ios::binary)
        << "Title: a" << accents << "\nStation: K\xE9SIM\nDescription: \xE2\x82\n";
    const RecordingInfo info = ReadRecordingSidecar(dir + "/tags_utf8.ty");
    EXPECT_EQ(info.title, "a" + accents.substr(0, 998));
    EXPECT_EQ(info.station, "K\xC3\xA9SIM");
    EXPECT_EQ(info.description, "\xC3\xA2\xC2\x82");
    const auto keys = MetadataFor({"Caf\xE9", "", "", "", ""}, ContainerFormat::kMatroska);
    EXPECT_EQ(keys[0].second, "Caf\xC3\xA9");
}

TEST(RecordingTags, EachContainersKeys)
{
    const RecordingInfo info{"Night Show", "The Pilot", "Where it begins.", "KSIM", "2027-01-02"};
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(MetadataFor(info, ContainerFormat::kMatroska),
              (Pairs{{"title", "Night Show"},
                     {"subtitle", "The Pilot"},
                     {"description", "Where it begins."},
                     {"distributed_by", "KSIM"},
                     {"date_recorded", "2027-01-02"}}));
    EXPECT_EQ(MetadataFor(info, ContainerFormat::kMp4),
              (Pairs{{"title", "The Pilot"},
                     {"show", "Night Show"},
                     {"description", "Where it begins."},
                     {"network", "KSIM"},
                     {"date", "2027-01-02"},
                     {"media_type", "10"}}));
    // Without an episode title the MP4's name is the title; with nothing
    // known it is no TV episode.
    EXPECT_EQ(MetadataFor({"Movie", "", "", "", ""}, ContainerFormat::kMp4)[0].second, "Movie");
    EXPECT_EQ(MetadataFor({}, ContainerFormat::kMp4).back().second, "");
}

} // namespace
} // namespace vexlin
