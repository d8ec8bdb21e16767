// The hand-on step of the GOP gathering on small hand-made pictures (the
// two-picture split, the bytes carried back onto the held-back picture) and
// trimming gathered lists to what the decoder needs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cutdesk/core/GopGather.h"

namespace vexlin::cutdesk {
namespace {

using Bytes = std::vector<uint8_t>;

// A picture header of the given coding type followed by `body` bytes of
// slice-like data that hold no start code.
Bytes Picture(int type, int body, uint8_t fill = 0x55)
{
    Bytes bytes = {0, 0, 1, 0, 0x00, static_cast<uint8_t>(type << 3), 0xFF, 0xF8};
    bytes.insert(bytes.end(), static_cast<size_t>(body), fill);
    return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// What the hand-on step printed to standard output while `run` ran.
template <typename Run>
std::string StandardOutput(Run run)
{
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    run();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(FlushPicture, HoldsTheNewestPictureBack)
{
    GopList list;
    PictureHandOn handOn(&list);
    handOn.flushPicture(Picture(1, 20).data(), 28, 1000);
    EXPECT_TRUE(list.empty());
    ASSERT_TRUE(handOn.holding());
    handOn.flushPicture(Picture(2, 30).data(), 38, 4003);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].data, Picture(1, 20));
    EXPECT_EQ(list[0].pts, 1000u);
    EXPECT_EQ(list[0].type, 1);
    EXPECT_EQ(handOn.held().data, Picture(2, 30));
    handOn.reset();
    EXPECT_FALSE(handOn.holding());
}

TEST(FlushPicture, SplitsAnEntryOfExactlyTwoPictures)
{
    GopList list;
    PictureHandOn handOn(&list);
    const Bytes sequence = {0, 0, 1, 0xB3, 0x2D, 0x01, 0xE0, 0x24};
    const Bytes two = Join({sequence, Picture(1, 40), Picture(3, 12)});
    handOn.flushPicture(two.data(), two.size(), 90000);
    handOn.flushPicture(Picture(2, 9).data(), 17, 99009); // pushes both parts out
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].data, Join({sequence, Picture(1, 40)}));
    EXPECT_EQ(list[0].pts, 90000u);
    EXPECT_EQ(list[0].type, 1);
    EXPECT_EQ(list[1].data, Picture(3, 12));
    EXPECT_EQ(list[1].pts, 90000u + 12012u);
    EXPECT_EQ(list[1].type, 3);

    // One picture or three stay whole.
    for (int pictures : {1, 3}) {
        GopList whole;
        PictureHandOn other(&whole);
        Bytes bytes;
        for (int i = 0; i < pictures; ++i)
            bytes = Join({bytes, Picture(i == 0 ? 1 : 3, 10)});
        other.flushPicture(bytes.data(), bytes.size(), 5);
        other.flushPicture(Picture(2, 3).data(), 11, 6);
        ASSERT_EQ(whole.size(), 1u) << pictures;
        EXPECT_EQ(whole[0].data, bytes);
    }
}

TEST(FlushPicture, CarriesBytesBeforeTheFirstStartCodeBack)
{
    struct Case {
        size_t carried;
        bool warns;
    };
    for (const Case& c : {Case{0, false}, Case{1, false}, Case{3, false}, Case{4, true}, Case{9, true}}) {
        SCOPED_TRACE(c.carried);
        GopList list;
        PictureHandOn handOn(&list);
        const Bytes tail(c.carried, 0xA7); // the end of the first picture, in the next picture's record
        const Bytes first = Picture(1, 20);
        const Bytes next = Join({tail, Picture(3, 11)});
        std::string printed = StandardOutput([&] {
            handOn.flushPicture(first.data(), first.size(), 100);
            handOn.flushPicture(next.data(), next.size(), 200);
        });
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].data, Join({first, tail}));
        EXPECT_EQ(list[0].pts, 100u);
        EXPECT_EQ(handOn.held().data, Picture(3, 11));
        EXPECT_EQ(handOn.held().pts, 200u);
        if (c.warns)
            EXPECT_EQ(printed, "\n\nWARNING: Found a video skip that is > 3 @ " + std::to_string(c.carried) + "\n");
        else
            EXPECT_EQ(printed, "");
    }

    // Nothing held back yet: the leading bytes are dropped.
    GopList list;
    PictureHandOn handOn(&list);
    const Bytes lead = Join({Bytes{0xA7, 0xA7}, Picture(1, 5)});
    handOn.flushPicture(lead.data(), lead.size(), 1);
    EXPECT_EQ(handOn.held().data, Picture(1, 5));
}

// A gathered list from its types and PTS values (in frame units).
GopList List(const std::string& types, std::initializer_list<int> pts)
{
    GopList list;
    auto stamp = pts.begin();
    for (char letter : types) {
        GopPicture picture;
        picture.type = letter == 'I' ? 1 : letter == 'P' ? 2 : 3;
        picture.pts = static_cast<uint32_t>(*stamp++) * 3003u + 900000u;
        picture.data = Picture(picture.type, 4);
        list.push_back(picture);
    }
    return list;
}

std::string Describe(const GopList& list)
{
    std::string text;
    for (const GopPicture& picture : list)
        text += std::string(1, "?IPB"[picture.type]) + std::to_string((picture.pts - 900000u) / 3003u) + " ";
    return text;
}

TEST(TrimGopList, KeepsTheKeyGopAndTheNextIPictureWithItsLeadingBs)
{
    struct Case {
        const char* name;
        GopList list;
        const char* kept;
    };
    const Case cases[] = {
        // An open GOP: its leading B pictures show before the key picture.
        {"open", List("IBBPBBPBBIBBPBBI", {2, 0, 1, 5, 3, 4, 8, 6, 7, 11, 9, 10, 14, 12, 13, 17}),
         "I2 P5 B3 B4 P8 B6 B7 I11 B9 B10 "},
        // A closed GOP: B pictures only after the first P picture.
        {"closed", List("IPBBPBBIBBPI", {0, 3, 1, 2, 6, 4, 5, 9, 7, 8, 12, 15}), "I0 P3 B1 B2 P6 B4 B5 I9 B7 B8 "},
        // The next GOP starts with its I picture (no leading B pictures).
        {"next closed", List("IPBBIPBB", {0, 3, 1, 2, 4, 7, 5, 6}), "I0 P3 B1 B2 I4 "},
        // No second I picture: nothing after the key GOP to cut.
        {"one GOP", List("IBBPBB", {2, 0, 1, 5, 3, 4}), "I2 P5 B3 B4 "},
        {"key only", List("I", {0}), "I0 "},
        {"empty", GopList(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GopList list = c.list;
        trimGopList(&list);
        EXPECT_EQ(Describe(list), c.kept);
    }
}

} // namespace
} // namespace vexlin::cutdesk
