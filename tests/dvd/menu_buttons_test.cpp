// The button data our dvdauthor front adds to Subpack's menu stream: the
// bytes spumux writes for the same buttons, and the pack it goes in.
#include "tools/dvdauthor-front/MenuButtons.h"

#include <gtest/gtest.h>

#include <string>

using namespace vexlin::front;

namespace {

std::vector<uint8_t> Hex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 3)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

TEST(ButtonData, MatchesSpumuxForTheSameButtons)
{
    // spumux 0.7.2 (dvdauthor 0.7.2) with a highlight and a select picture
    // for these three buttons wrote, after its two colours, the group's
    // colours and the buttons with their neighbours:
    const std::vector<uint8_t> spumux = Hex(
        "02 01 00 00 00 f0 00 10 00 f0 03 03 "
        "62 31 00 00 00 00 01 00 13 00 54 01 4b 00 7e 62 31 00 62 32 00 62 31 00 62 33 00 "
        "62 32 00 00 00 00 01 00 13 00 90 01 4b 00 ba 62 31 00 62 32 00 62 32 00 62 33 00 "
        "62 33 00 00 00 00 01 01 85 00 54 02 bd 00 7e 62 33 00 62 32 00 62 31 00 62 33 00 ");
    const std::vector<MenuButton> buttons{{19, 84, 331, 126, 1}, {19, 144, 331, 186, 2}, {389, 84, 701, 126, 3}};
    const std::vector<uint8_t> data = ButtonData(buttons, 12012);

    const std::vector<uint8_t> head = Hex("64 76 64 61 75 74 68 6f 72 2d 64 61 74 61 00 02 01 20 00 00 2e ec "
                                          "ff ff ff ff 01 10 ");
    ASSERT_EQ(data.size(), head.size() + 48 + spumux.size());
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + static_cast<long>(head.size())), head);
    // Sixteen colours: 0 and 1 the highlight's, 15 white.
    EXPECT_EQ(data[head.size() + 45], 235);
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + static_cast<long>(head.size() + 48), data.end()), spumux);
}

TEST(AddButtonData, PutsAPackBeforeTheFirstSubPicture)
{
    // Two packs: video, then sub-picture stream 0 with PTS 90000.
    auto pack = [](uint8_t stream, uint8_t sub) {
        std::vector<uint8_t> p{0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8};
        const size_t length = 2048 - 14 - 6;
        p.insert(p.end(), {0, 0, 1, stream, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
        p.insert(p.end(), {0x81, 0x80, 5, 0x21, 0x00, 0x05, 0xBF, 0x21, sub});
        p.resize(2048, 0xFF);
        return p;
    };
    std::vector<uint8_t> stream = pack(0xE0, 0);
    const std::vector<uint8_t> subPicture = pack(0xBD, 0x20);
    stream.insert(stream.end(), subPicture.begin(), subPicture.end());
    std::string error;
    ASSERT_TRUE(AddButtonData(stream, {{10, 10, 100, 50, 1}}, error)) << error;
    ASSERT_EQ(stream.size(), 3u * 2048);
    const uint8_t* added = &stream[2048];
    EXPECT_EQ(std::vector<uint8_t>(added, added + 14), std::vector<uint8_t>(subPicture.begin(), subPicture.begin() + 14));
    EXPECT_EQ(std::vector<uint8_t>(added + 14, added + 20), (std::vector<uint8_t>{0, 0, 1, 0xBE, 0x07, 0xEC}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(added + 20)), "dvdauthor-data");
    EXPECT_EQ(std::vector<uint8_t>(added + 38, added + 42), (std::vector<uint8_t>{0, 1, 0x5F, 0x90})); // the PTS
    EXPECT_EQ(std::vector<uint8_t>(stream.begin() + 4096, stream.end()), subPicture);

    std::vector<uint8_t> noSubPicture = pack(0xE0, 0);
    EXPECT_FALSE(AddButtonData(noSubPicture, {{10, 10, 100, 50, 1}}, error));
    EXPECT_EQ(noSubPicture.size(), 2048u);
}

} // namespace
