// The field images of a GOP against FFmpeg's decode of the same frames,
// field by field (FFmpeg's field filter picks each field's rows): the GOP of
// a clip's key frame, trimmed as a gathering leaves it and decoded as the
// frame editor decodes it, gives two line-doubled fields per frame in
// display order, the first field first; a frame whose picture says
// repeat_first_field gives three, the third its first field again.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "cutdesk/core/FieldImages.h"
#include "cutdesk/core/GopGather.h"
#include "tests/cutdesk/PictureReference.h"

namespace vexlin::cutdesk {
namespace {

using namespace reference;
using kelpo_e2e::TempDir;

// Sets repeat_first_field in the picture coding extension of the first
// picture of `bytes`; false when it has none.
bool SetRepeatFirstField(Bytes& bytes)
{
    for (size_t at = 0; at + 8 < bytes.size(); ++at)
        if (bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 && bytes[at + 3] == 0xB5 &&
            (bytes[at + 4] >> 4) == 8) {
            bytes[at + 7] |= 0x02;
            return true;
        }
    return false;
}

// The rows of one field of a bottom-up BGR image, as top-down RGB.
Bytes FieldRows(const RgbImage& image, bool top)
{
    Bytes rgb;
    TopDownRgb(image, rgb);
    const size_t row = static_cast<size_t>(image.width) * 3;
    Bytes rows;
    for (int r = top ? 0 : 1; r < image.height; r += 2)
        rows.insert(rows.end(), rgb.begin() + static_cast<long>(r * row), rgb.begin() + static_cast<long>((r + 1) * row));
    return rows;
}

class GopFields : public ::testing::TestWithParam<bool> {};

TEST_P(GopFields, MatchFfmpegsFieldsInDisplayOrder)
{
    if (!test::OnPath("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const bool repeats = GetParam();
    TempDir dir(repeats ? "gop_fields_rff" : "gop_fields");
    test::VideoSource source;
    std::string error;
    ASSERT_TRUE(test::LoadVideoSource(test::ClipPath("ntsc.m2v"), &source, &error)) << error;

    // The second GOP and the third, in decode order, with their time stamps:
    // what a gathering of key 1 holds before it is trimmed. Every third
    // frame from the key frame on repeats its first field when asked.
    GopList gop;
    int firstDisplay = -1;
    std::set<int> repeated;
    for (const test::SourcePicture& picture : source.pictures) {
        if (picture.gop != 1 && picture.gop != 2)
            continue;
        if (picture.gop == 1 && picture.pictureType == 1)
            firstDisplay = picture.displayIndex;
        GopPicture entry{picture.bytes, static_cast<uint32_t>(900000 + source.ticksAt(picture.displayIndex)),
                         picture.pictureType};
        if (repeats && firstDisplay >= 0 && (picture.displayIndex - firstDisplay) % 3 == 1) {
            ASSERT_TRUE(SetRepeatFirstField(entry.data));
            repeated.insert(picture.displayIndex);
        }
        gop.push_back(std::move(entry));
    }
    trimGopList(&gop);
    ASSERT_GE(firstDisplay, 0);
    int nextI = -1;
    for (const test::SourcePicture& picture : source.pictures)
        if (picture.gop == 2 && picture.pictureType == 1)
            nextI = picture.displayIndex;
    const int frames = nextI - firstDisplay;

    const int width = source.width, height = source.height;
    PictureDecoder decoder;
    ASSERT_TRUE(decoder.prime(width, height, 2));
    Converter converter(width, height);
    FieldImageList list;
    std::vector<int> decodedEntries;
    decodeGop(decoder, converter, gop, EntryStart::LastPicture, &list,
              [&](int entry) { decodedEntries.push_back(entry); });
    EXPECT_EQ(decodedEntries.size(), gop.size());

    std::vector<int> expectedCounts;
    for (int d = firstDisplay; d < nextI; ++d)
        expectedCounts.push_back(repeated.count(d) ? 3 : 2);
    ASSERT_EQ(list.fieldsPerFrame(), expectedCounts);
    const int threes = static_cast<int>(std::count(expectedCounts.begin(), expectedCounts.end(), 3));
    EXPECT_EQ(threes, repeats ? (frames + 1) / 3 : 0);
    EXPECT_EQ(list.fields.size(), size_t(2 * frames + threes));

    // FFmpeg's pictures of those frames, each field on its own.
    const size_t luma = static_cast<size_t>(width) * height;
    std::vector<Bytes> planes = FfmpegFrames({"-f", "mpegvideo"}, test::ClipPath("ntsc.m2v"),
                                             {"-frames:v", std::to_string(nextI), "-pix_fmt", "yuv420p"}, luma * 3 / 2);
    ASSERT_EQ(static_cast<int>(planes.size()), nextI);
    planes.erase(planes.begin(), planes.begin() + firstDisplay);
    const std::vector<Bytes> tops = ReferenceRgb(planes, width, height, dir / "top", "field=top", height / 2);
    const std::vector<Bytes> bottoms = ReferenceRgb(planes, width, height, dir / "bottom", "field=bottom", height / 2);
    ASSERT_EQ(static_cast<int>(tops.size()), frames);
    ASSERT_EQ(static_cast<int>(bottoms.size()), frames);

    double worst = 99;
    size_t position = 0;
    for (int f = 0; f < frames; ++f) {
        const int count = expectedCounts[static_cast<size_t>(f)];
        for (int k = 0; k < count; ++k, ++position) {
            SCOPED_TRACE("frame " + std::to_string(f) + " field " + std::to_string(k));
            const FieldImage& field = list.fields[position];
            // The clip is top field first: top, bottom, (top).
            EXPECT_EQ(field.top, k != 1);
            EXPECT_EQ(list.frameOf(static_cast<int>(position)), f);
            const Bytes own = FieldRows(field.image, field.top);
            // Line-doubled: the other field's rows are copies of its own.
            EXPECT_EQ(FieldRows(field.image, !field.top), own);
            const double psnr = Psnr(own, field.top ? tops[static_cast<size_t>(f)] : bottoms[static_cast<size_t>(f)]);
            EXPECT_GT(psnr, 35);
            worst = std::min(worst, psnr);
            if (k == 2)
                EXPECT_EQ(field.image.bgr, list.fields[position - 2].image.bgr);
        }
    }
    RecordProperty("worst_psnr", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(Frames, GopFields, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "RepeatingFirstFields" : "TwoFieldsEach";
                         });

} // namespace
} // namespace vexlin::cutdesk
