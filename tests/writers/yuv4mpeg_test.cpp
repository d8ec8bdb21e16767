// Keeping the first frames of a YUV4MPEG stream, as the frame-accurate cuts
// shorten the frame decoder's output where two cuts meet inside one GOP.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/writers/Yuv4Mpeg.h"
#include "tests/writers/MuxTestFrames.h"

namespace vexlin {
namespace {

class Yuv4MpegTest : public test::WriterFilesTest {
protected:
    // A stream of `frames` frames of a 5x3 picture (4:2:0: 15 + 2 * 6 bytes),
    // frame i filled with the byte 'a' + i.
    std::string Write(const std::string& header, int frames, const std::string& frameLine = "FRAME")
    {
        const std::string path = dir_ + "/frames.y4m";
        std::ofstream out(path, std::ios::binary);
        out << header << "\n";
        for (int i = 0; i < frames; ++i)
            out << frameLine << "\n" << std::string(27, static_cast<char>('a' + i));
        return path;
    }
    std::string Read(const std::string& path)
    {
        const std::vector<uint8_t> bytes = test::ReadWholeFile(path);
        return std::string(bytes.begin(), bytes.end());
    }
};

TEST_F(Yuv4MpegTest, KeepsTheHeaderAndTheFirstFrames)
{
    const std::string header = "YUV4MPEG2 W5 H3 F30000:1001 It A10:11 C420mpeg2";
    const std::string path = Write(header, 4, "FRAME Ixyz");
    ASSERT_TRUE(KeepFirstFrames(path, 2));
    EXPECT_EQ(Read(path), header + "\nFRAME Ixyz\n" + std::string(27, 'a') + "FRAME Ixyz\n" + std::string(27, 'b'));
    ASSERT_TRUE(KeepFirstFrames(path, 0));
    EXPECT_EQ(Read(path), header + "\n");
}

TEST_F(Yuv4MpegTest, RefusesWhatItCannotShorten)
{
    EXPECT_FALSE(KeepFirstFrames(dir_ + "/none.y4m", 1));
    // Fewer frames than asked for, the file as it was.
    std::string path = Write("YUV4MPEG2 W5 H3", 2);
    const std::string before = Read(path);
    EXPECT_FALSE(KeepFirstFrames(path, 3));
    EXPECT_EQ(Read(path), before);
    // Not 4:2:0, no size, not a stream.
    for (const char* header : {"YUV4MPEG2 W5 H3 C444", "YUV4MPEG2 H3 C420jpeg", "P5 5 3 255"}) {
        path = Write(header, 2);
        EXPECT_FALSE(KeepFirstFrames(path, 1)) << header;
    }
}

} // namespace
} // namespace vexlin
