// The subpack program as the DVD build runs it: a menu video made by mpeg2enc
// and a highlight bitmap become a menu program stream that ffmpeg reads as
// MPEG-2 video with a DVD subtitle showing exactly the highlighted areas;
// inputs that are no menu and an output that is an input are refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/subpack/BmpFixture.h"
#include "tests/support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using vexlin::testing::BmpLayout;
using vexlin::testing::MakeBmp;
using vexlin::testing::PaintRects;
using vexlin::testing::Rect;
using vexlin::test::OnPath;
using vexlin::test::RunProgram;
using vexlin::test::RunResult;

// The program stream is read in fixed steps of this size: pack k starts at byte k * 2048, so a
// damaged pack does not hide the ones after it.
constexpr int kPack = 2048;
// Counted in the 27 MHz units that ParsePacks builds from the SCR, so pack 0 is expected at 0,
// pack 1 at 43885 and pack 2 at 87770.
constexpr uint64_t kScrStep = 43885;
constexpr int kWidth = 720;
constexpr int kHeight = 480;

// A file that cannot be opened gives an empty vector, not an error, so callers check the exit
// code, the size or the parsed packs before they trust a comparison.
std::vector<uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the content of an existing file without making a new one, which keeps hard and symbolic
// links to it valid.
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

const std::string kSubpack = std::string(VEXLIN_BIN_DIR) + "/subpack";

// --- an independent reading of the packs -----------------------------------

uint64_t Bits(const uint8_t* data, int firstBit, int count)
{
    // Bit 0 is the highest bit of data[0] and the result is built most significant bit first: the
    // bytes 00 00 01 read with (0, 24) give 1. Nothing checks the length of the data; the caller
    // must have the bytes, and a count above 64 would push out the first bits.
    uint64_t value = 0;
    for (int i = firstBit; i < firstBit + count; ++i)
        value = (value << 1) | ((data[i / 8] >> (7 - i % 8)) & 1);
    return value;
}

// The 33 bits come in groups of 3, 15 and 15, each followed by a marker bit (7, 23 and 39) that is
// skipped and not checked. The bytes 21 00 01 7D 29 give 16020: the first two groups are zero and
// 0x7D29 >> 1 is 16020.
uint64_t TimeStamp(const uint8_t* p)
{
    return (Bits(p, 4, 3) << 30) | (Bits(p, 8, 15) << 15) | Bits(p, 24, 15);
}

// One video or private stream 1 packet. A time of -1 means that the header carries no such stamp;
// the fields are signed so that this cannot be mistaken for a 33-bit time.
struct PesPacket {
    int pack = 0;
    uint8_t streamId = 0;
    int64_t pts = -1;
    int64_t dts = -1;
    std::vector<uint8_t> payload; // after the PES header (and the sub-stream byte)
};

// scrs, muxRates and packetIds get one entry for each pack with a good start, so their indices
// equal pack numbers as long as no pack was rejected. The tests therefore require errors to be
// empty before they index them.
struct ParsedStream {
    std::vector<uint64_t> scrs;
    std::vector<uint32_t> muxRates;
    std::vector<std::vector<uint8_t>> packetIds; // per pack
    std::vector<PesPacket> pes;
    std::string errors;
};

// Walks the file pack by pack and, inside each pack, packet by packet. Faults are gathered as text
// instead of ending the reading, so a failed assertion prints them together.
ParsedStream ParsePacks(const std::vector<uint8_t>& file)
{
    ParsedStream parsed;
    // The loop below takes whole packs, so an incomplete tail would go unnoticed without this
    // check.
    if (file.size() % kPack != 0)
        parsed.errors += "size not a multiple of 2048; ";
    for (size_t at = 0; at + kPack <= file.size(); at += kPack) {
        const uint8_t* pack = file.data() + at;
        const int index = static_cast<int>(at / kPack);
        // Besides the start code 00 00 01 BA, the next two bits must be 01, the mark of an MPEG-2
        // pack header; an MPEG-1 header has a different layout and would give wrong numbers below.
        if (Bits(pack, 0, 32) != 0x1BA || Bits(pack, 32, 2) != 1) {
            parsed.errors += "bad pack start at " + std::to_string(index) + "; ";
            continue;
        }
        // The clock is a 33-bit base in 90 kHz ticks, split by marker bits like a time stamp,
        // times 300, plus a 9-bit extension in 27 MHz ticks. The expected 43885 of pack 1 is base
        // 146 and extension 85: 146 * 300 + 85.
        parsed.scrs.push_back(((Bits(pack, 34, 3) << 30) | (Bits(pack, 38, 15) << 15) | Bits(pack, 54, 15)) * 300 +
                              Bits(pack, 70, 9));
        parsed.muxRates.push_back(static_cast<uint32_t>(Bits(pack, 80, 22)));
        parsed.packetIds.emplace_back();
        // The fixed header is 14 bytes long; the low three bits of its last byte tell how many
        // stuffing bytes (0 to 7) follow before the first packet.
        int p = 14 + static_cast<int>(pack[13] & 7);
        // The packets must fill the pack to its last byte: a gap or a rest shorter than a packet's
        // six leading bytes counts as a bad packet. Unused room thus has to be covered by a
        // padding packet.
        while (p < kPack) {
            if (p + 6 > kPack || Bits(pack + p, 0, 24) != 1) {
                parsed.errors += "bad packet in pack " + std::to_string(index) + "; ";
                break;
            }
            const uint8_t id = pack[p + 3];
            // The big-endian length counts the bytes after the length field itself, hence the 6
            // added below. A system header with length 0x12 takes 6 + 18 = 24 bytes.
            const int length = pack[p + 4] * 256 + pack[p + 5];
            const int end = p + 6 + length;
            // Checked before the payload is copied, so that the end of the copy stays inside this
            // pack.
            if (end > kPack) {
                parsed.errors += "packet past the pack end in pack " + std::to_string(index) + "; ";
                break;
            }
            parsed.packetIds.back().push_back(id);
            // Other packets, such as the system header, navigation data and padding, leave their
            // id in packetIds but are not taken apart: their content need not follow the PES
            // header layout read here.
            if (id == 0xE0 || id == 0xBD) {
                PesPacket pes;
                pes.pack = index;
                pes.streamId = id;
                const uint8_t* h = pack + p;
                // The top two bits say which stamps are present: 2 is a PTS alone, 3 is a PTS and
                // a DTS. Each takes five bytes, so the DTS starts at 14 when the PTS starts at 9.
                const int flags = h[7] >> 6;
                if (flags & 2)
                    pes.pts = static_cast<int64_t>(TimeStamp(h + 9));
                if (flags == 3)
                    pes.dts = static_cast<int64_t>(TimeStamp(h + 14));
                // h[8] is the length of the optional header part after byte 8, stamps and stuffing
                // included, so the data is found whatever the header holds.
                int data = p + 9 + h[8];
                if (id == 0xBD) {
                    // A private stream 1 packet opens with a sub-stream number, 0x20 for the first
                    // DVD sub-picture stream. It is repeated in each packet and is dropped here,
                    // so that the payloads joined together are the sub-picture unit itself.
                    if (pack[data] != 0x20)
                        parsed.errors += "sub-stream not 0x20 in pack " + std::to_string(index) + "; ";
                    ++data;
                }
                pes.payload.assign(pack + data, pack + end);
                parsed.pes.push_back(std::move(pes));
            }
            p = end;
        }
    }
    return parsed;
}

// --- the fixture: a menu video from a still picture --------------------------

class SubpackProgram : public ::testing::Test {
protected:
    // Runs once before the tests, because encoding the menu video is needed only once. A missing
    // tool is just noted in missing_: SetUp then skips each test, and dir_ stays empty so that
    // there is nothing to remove afterwards.
    static void SetUpTestSuite()
    {
        for (const char* tool : {"ffmpeg", "ffprobe", "mpeg2enc"})
            if (!OnPath(tool)) {
                missing_ = tool;
                return;
            }
        // A writable array, because mkdtemp puts the final name in place of the X characters.
        char pattern[] = "/tmp/subpack_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const fs::path still = dir_ / "menu.y4m";
        // A dark blue still, so that the white-ish highlight changes every pixel it covers.
        const RunResult ffmpeg = RunProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                      "color=c=0x203080:s=720x480:r=30000/1001", "-frames:v", "4", "-pix_fmt",
                                      "yuv420p", "-f", "yuv4mpegpipe", "-y", still.string()});
        ASSERT_EQ(ffmpeg.exitCode, 0) << ffmpeg.output;
        // The still goes to the encoder as its standard input, the second argument of RunProgram.
        const RunResult encoder = RunProgram({"mpeg2enc", "-f", "8", "-o", (dir_ / "menu.m2v").string()}, still.string());
        ASSERT_EQ(encoder.exitCode, 0) << encoder.output;
        video_ = ReadFile(dir_ / "menu.m2v");
        // One video pack goes before the sub-picture and the rest after it. A video that fitted
        // one pack would leave nothing for the second part, and the pack order test could not
        // hold.
        ASSERT_GT(video_.size(), 2u * kPack) << "the menu video should need several packs";
    }

    static void TearDownTestSuite()
    {
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

    void SetUp() override
    {
        if (!missing_.empty())
            GTEST_SKIP() << missing_ << " is not installed";
        ASSERT_TRUE(fs::exists(kSubpack)) << kSubpack;
    }

    static fs::path Path(const std::string& name) { return dir_ / name; }

    // Shared by the tests of the suite. menu.m2v and video_ hold the same bytes and must stay
    // unchanged by the tests, which write their own files under other names in dir_.
    static inline fs::path dir_;
    static inline std::string missing_;
    static inline std::vector<uint8_t> video_;
};

// What the sub-picture shows at (column, row): the coded rows are 2 to H - 2
// (to H - 1 when H is odd), columns 0 to 718 decide the runs and the last run
// fills column 719.
bool ExpectedHighlight(const std::vector<uint8_t>& pixels, int width, int height, int column, int row)
{
    // Heights 480 and 479 both end at row 478: with 480 rows the last one, 479, is not shown, with
    // 479 rows the last one is.
    const int lastShown = height % 2 != 0 ? height - 1 : height - 2;
    if (row < 2 || row > lastShown || row >= height)
        return false;
    // Column 719 takes the value of column 718 whatever the bitmap has there. In a bitmap narrower
    // than the picture, the columns past its width count as not highlighted, and the width test
    // must come first to keep the index inside the row.
    const int source = column < 718 ? column : 718;
    return source < width && pixels[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(source)] != 0;
}

// Compares the decoded menu pixel by pixel with and without the sub-picture, so both a missing and
// a surplus highlight are found. Each case aims at other edges of the conversion: area limits, row
// padding and row order, odd height.
TEST_F(SubpackProgram, MenuStreamShowsExactlyTheHighlightedAreas)
{
    struct OverlayCase {
        const char* name;
        int width;
        BmpLayout layout;
        std::vector<Rect> rects;
        int height = kHeight;
    };
    const std::vector<OverlayCase> cases = {
        {"menu overlay as the DVD build writes it",
         720,
         {},
         {{200, 100, 399, 139, 1},  // a button
          {51, 301, 132, 351, 5},   // odd edges, another non-zero value
          {10, 0, 60, 5, 1},        // rows 0 and 1 lie above the display area
          {700, 200, 719, 210, 1},  // reaches the last column
          {719, 250, 719, 252, 1},  // column 719 alone follows column 718: not shown
          {300, 476, 420, 478, 1}}}, // the last coded rows
        {"narrow, padded, top-down bitmap with a gap before the pixels",
         601,
         {.coloursUsed = 2, .gapAfterPalette = 64, .topDown = true},
         {{0, 40, 600, 41, 1}, {555, 3, 600, 90, 1}, {2, 2, 2, 477, 1}}},
        {"odd height: the last row is a top field row",
         720,
         {},
         {{100, 3, 200, 3, 1}, {300, 470, 400, 478, 1}},
         479},
    };
    for (const OverlayCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> pixels = PaintRects(c.width, c.height, c.rects);
        WriteFile(Path("overlay.bmp"), MakeBmp(c.width, c.height, pixels, c.layout));
        // The cases share one output name; without this, a run that wrote nothing could be judged
        // by the stream of the case before.
        fs::remove(Path("menu.mpg"));
        const RunResult run =
            RunProgram({kSubpack, Path("menu.m2v").string(), Path("overlay.bmp").string(), Path("menu.mpg").string()});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output, "");

        const RunResult probe = RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,codec_type",
                                            "-of", "default=nw=1", Path("menu.mpg").string()});
        ASSERT_EQ(probe.exitCode, 0) << probe.output;
        EXPECT_NE(probe.output.find("codec_name=mpeg2video\ncodec_type=video\n"), std::string::npos) << probe.output;
        EXPECT_NE(probe.output.find("codec_name=dvd_subtitle\ncodec_type=subtitle\n"), std::string::npos)
            << probe.output;
        const RunResult decode = RunProgram({"ffmpeg", "-v", "error", "-i", Path("menu.mpg").string(), "-f", "null", "-"});
        EXPECT_EQ(decode.exitCode, 0);
        EXPECT_EQ(decode.output, "");

        // Luma of the first frame with and without the sub-picture. Luma is
        // blended at full resolution, so the comparison is exact per pixel;
        // chroma (4:2:0) would smear every area edge by a pixel and is left out.
        const RunResult overlaid = RunProgram({"ffmpeg", "-v", "error", "-y", "-i", Path("menu.mpg").string(),
                                        "-filter_complex", "[0:v][0:s]overlay", "-frames:v", "1", "-f", "rawvideo",
                                        "-pix_fmt", "gray", Path("overlaid.gray").string()});
        ASSERT_EQ(overlaid.exitCode, 0) << overlaid.output;
        const RunResult plain = RunProgram({"ffmpeg", "-v", "error", "-y", "-i", Path("menu.mpg").string(), "-map", "0:v",
                                     "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", Path("plain.gray").string()});
        ASSERT_EQ(plain.exitCode, 0) << plain.output;
        const std::vector<uint8_t> withHighlight = ReadFile(Path("overlaid.gray"));
        const std::vector<uint8_t> without = ReadFile(Path("plain.gray"));
        // Gray output has one byte per pixel, so one frame is 720 * 480 = 345600 bytes. The size
        // must be right before the loop below indexes both buffers.
        ASSERT_EQ(withHighlight.size(), static_cast<size_t>(kWidth * kHeight));
        ASSERT_EQ(without.size(), withHighlight.size());

        // Changed: the luma moves by 32 or more (the highlight is far brighter
        // than the dark blue menu); unchanged: by at most 1.
        int highlighted = 0, wrong = 0;
        std::string firstWrong;
        for (int row = 0; row < kHeight; ++row)
            for (int column = 0; column < kWidth; ++column) {
                const size_t i = static_cast<size_t>(row) * kWidth + static_cast<size_t>(column);
                const int delta = std::abs(withHighlight[i] - without[i]);
                const bool expected = ExpectedHighlight(pixels, c.width, c.height, column, row);
                highlighted += expected;
                // A change of 2 to 31 is wrong for either kind of pixel, so a weak or smeared
                // highlight fails instead of passing as one or the other.
                if (expected ? delta >= 32 : delta <= 1)
                    continue;
                // Every wrong pixel is counted but only the first five are described, which keeps
                // the message readable when a whole area is off.
                if (wrong++ < 5)
                    firstWrong += " (" + std::to_string(column) + "," + std::to_string(row) +
                                  (expected ? " should change" : " should not change") + ", delta " +
                                  std::to_string(delta) + ")";
            }
        // Guards against a case that would pass because it expects nothing. The limit is close:
        // the odd-height case expects 101 pixels in row 3 and 101 * 9 in rows 470 to 478, 1010
        // together.
        EXPECT_GT(highlighted, 1000);
        EXPECT_EQ(wrong, 0) << firstWrong;
    }
}

// Checks the layout that the decoders do not insist on: clock steps, navigation pack, stream
// order, time stamps and the fields of the sub-picture unit.
TEST_F(SubpackProgram, PacksHoldTheVideoAndTheUnitInOrder)
{
    const std::vector<uint8_t> pixels = PaintRects(kWidth, kHeight, {{100, 100, 300, 150, 1}});
    WriteFile(Path("packs.bmp"), MakeBmp(kWidth, kHeight, pixels));
    const RunResult run = RunProgram({kSubpack, Path("menu.m2v").string(), Path("packs.bmp").string(), Path("packs.mpg").string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<uint8_t> file = ReadFile(Path("packs.mpg"));
    const ParsedStream parsed = ParsePacks(file);
    ASSERT_EQ(parsed.errors, "");
    // The smallest stream with this layout has a navigation pack, a video pack, a sub-picture pack
    // and a second video pack.
    ASSERT_GE(parsed.scrs.size(), 4u);
    for (size_t k = 0; k < parsed.scrs.size(); ++k) {
        EXPECT_EQ(parsed.scrs[k], k * kScrStep) << "pack " << k;
        EXPECT_EQ(parsed.muxRates[k], 760000u) << "pack " << k;
    }
    // The navigation pack: system header and the two private stream 2 packets.
    EXPECT_EQ(parsed.packetIds[0], (std::vector<uint8_t>{0xBB, 0xBF, 0xBF}));
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 14, file.begin() + 38),
              (std::vector<uint8_t>{0x00, 0x00, 0x01, 0xBB, 0x00, 0x12, 0x80, 0xC4, 0xE1, 0x04, 0xE1, 0x7F,
                                    0xB9, 0xE0, 0xE8, 0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02}));

    // One video pack, the sub-picture packs, then the rest of the video.
    std::vector<uint8_t> videoBytes, unit;
    // Runs of packets of one stream are folded into one entry, so E0 BD BD E0 E0 becomes E0 BD E0
    // and the check does not depend on how many packs each part needs.
    std::vector<uint8_t> order;
    for (const PesPacket& pes : parsed.pes) {
        if (order.empty() || order.back() != pes.streamId)
            order.push_back(pes.streamId);
        (pes.streamId == 0xE0 ? videoBytes : unit).insert((pes.streamId == 0xE0 ? videoBytes : unit).end(),
                                                          pes.payload.begin(), pes.payload.end());
    }
    EXPECT_EQ(order, (std::vector<uint8_t>{0xE0, 0xBD, 0xE0}));
    ASSERT_EQ(parsed.pes[0].pack, 1);
    EXPECT_EQ(parsed.pes[0].pts, 16020);
    // The first picture is decoded 16020 - 7011 = 9009 ticks before it is shown, three frames of
    // 3003 ticks at 30000/1001 frames per second.
    EXPECT_EQ(parsed.pes[0].dts, 7011);
    EXPECT_EQ(parsed.pes[1].streamId, 0xBD);
    // The same time as the first picture, so the highlight is due together with it.
    EXPECT_EQ(parsed.pes[1].pts, 16020);
    EXPECT_EQ(parsed.pes[1].dts, -1);
    // Later packets continue a picture or the unit already begun, and they are expected without a
    // stamp.
    for (size_t i = 2; i < parsed.pes.size(); ++i)
        EXPECT_EQ(parsed.pes[i].pts, -1) << "packet " << i;
    EXPECT_TRUE(videoBytes == video_) << "the video comes through unchanged";

    ASSERT_GE(unit.size(), 4u);
    // The unit opens with two big-endian 16-bit numbers: its own total size and the offset of its
    // control part. The size matches only if the packets were joined completely and without their
    // sub-stream bytes.
    EXPECT_EQ(unit[0] * 256u + unit[1], unit.size());
    const size_t control = unit[2] * 256u + unit[3];
    // The control part has a fixed length of 25 bytes here and ends the unit. Asserting this also
    // makes sure that the bytes up to control + 18 read below exist.
    ASSERT_EQ(control + 25, unit.size());
    // Display area columns 0-719, rows 2-479.
    EXPECT_EQ(std::vector<uint8_t>(unit.begin() + static_cast<long>(control) + 11, unit.begin() + static_cast<long>(control) + 18),
              (std::vector<uint8_t>{0x05, 0x00, 0x02, 0xCF, 0x00, 0x21, 0xDF}));
}

TEST_F(SubpackProgram, SmallVideoAndStandardInput)
{
    // A video smaller than one pack's room: the navigation pack and one video
    // pack come before the sub-picture.
    WriteFile(Path("small.m2v"), std::vector<uint8_t>(video_.begin(), video_.begin() + 500));
    WriteFile(Path("small.bmp"), MakeBmp(kWidth, kHeight, PaintRects(kWidth, kHeight, {})));
    RunResult run = RunProgram({kSubpack, Path("small.m2v").string(), Path("small.bmp").string(), Path("small.mpg").string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<uint8_t> fromFile = ReadFile(Path("small.mpg"));
    const ParsedStream parsed = ParsePacks(fromFile);
    ASSERT_EQ(parsed.errors, "");
    ASSERT_EQ(parsed.pes.size(), 2u); // the empty bitmap's unit fits one pack
    EXPECT_EQ(parsed.pes[0].pack, 1);
    EXPECT_EQ(parsed.pes[0].payload.size(), 500u);
    // The padding packet 0xBE fills the room that 500 bytes of video leave in the pack.
    EXPECT_EQ(parsed.packetIds[1], (std::vector<uint8_t>{0xE0, 0xBE}));
    EXPECT_EQ(parsed.pes[1].pack, 2);
    EXPECT_EQ(parsed.scrs.size(), 3u);

    // "-" reads the video from standard input, with the same result.
    run = RunProgram({kSubpack, "-", Path("small.bmp").string(), Path("stdin.mpg").string()}, Path("small.m2v").string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(ReadFile(Path("stdin.mpg")) == fromFile);
}

// Runs subpack bounded in time and in output size: on inputs that never end
// a fault shows as a failed run, not as a hung test or a full disk.
RunResult RunBounded(const std::vector<std::string>& args, const std::string& standardInput = "/dev/null")
{
    // The shell ignores XFSZ, and the ignored signal stays ignored across exec, so a write past
    // the limit returns an error to subpack instead of killing it. The limit is in 512-byte
    // blocks: 262144 of them are 128 MiB. The first word after the script becomes $0, hence
    // kSubpack there and the arguments in $@. On a timeout the exit code is 124, which none of the
    // tests expects.
    std::vector<std::string> bounded = {"timeout", "120", "sh", "-c",
                                        "trap '' XFSZ; ulimit -f 262144; exec \"$0\" \"$@\"", kSubpack};
    bounded.insert(bounded.end(), args.begin(), args.end());
    return RunProgram(bounded, standardInput);
}

TEST_F(SubpackProgram, FailuresSayWhyAndExitNonZero)
{
    const std::string video = Path("menu.m2v").string();
    const std::string bitmap = Path("good.bmp").string();
    const std::string out = Path("failed.mpg").string();
    WriteFile(bitmap, MakeBmp(kWidth, kHeight, PaintRects(kWidth, kHeight, {{1, 1, 5, 5, 1}})));
    WriteFile(Path("24bit.bmp"), MakeBmp(kWidth, kHeight, PaintRects(kWidth, kHeight, {}), {.bitsPerPixel = 24}));
    std::vector<uint8_t> notBmp = MakeBmp(kWidth, kHeight, PaintRects(kWidth, kHeight, {}));
    // Turns the signature BM into BA and leaves the rest of the bitmap valid.
    notBmp[1] = 'A';
    WriteFile(Path("notbmp.bmp"), notBmp);
    std::vector<uint8_t> checkerboard(kWidth * kHeight);
    // Neighbours differ along a row, and adding the row number shifts the pattern by one per row:
    // pixel 0 is 0 and pixel 720, the start of row 1, is (720 + 1) % 2 = 1. No run is longer than
    // one pixel, the worst case for run-length coding.
    for (size_t i = 0; i < checkerboard.size(); ++i)
        checkerboard[i] = static_cast<uint8_t>((i + i / kWidth) % 2);
    WriteFile(Path("checker.bmp"), MakeBmp(kWidth, kHeight, checkerboard));
    int tallHeight = 0;
    // Sets tallHeight as well, so it has to run before MakeBmp uses the height. This bitmap must
    // get past the run-length check that stops the checkerboard and fail at the later one for the
    // whole unit, as the two messages in the table show.
    const std::vector<uint8_t> tall = vexlin::testing::PaintWithRleSize(53210, tallHeight);
    WriteFile(Path("toobig.bmp"), MakeBmp(kWidth, tallHeight, tall));
    WriteFile(Path("empty.m2v"), {});
    // A directory can be opened for reading but its bytes cannot be read, which leads to the read
    // error and not to the message about opening.
    fs::create_directories(Path("adirectory"));
    // Bytes from a fixed generator: no sequence header at the start.
    std::vector<uint8_t> noise(100000);
    // The fixed start value gives the same bytes on each run, so a failure can be repeated.
    uint32_t state = 12345;
    for (uint8_t& byte : noise) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    WriteFile(Path("noise.m2v"), noise);
    // A real menu video run on to 70 MB (a sparse file: no disk used).
    WriteFile(Path("huge.m2v"), video_);
    // 70 MiB is above the limit of 64 MiB that the message names. The real video at the start gets
    // the file past the sequence header check, so the size is what is refused.
    fs::resize_file(Path("huge.m2v"), 70u << 20);
    // The headers of a bitmap far wider than any menu, nothing after them.
    std::vector<uint8_t> wide = MakeBmp(8, kHeight, PaintRects(8, kHeight, {}));
    const uint32_t wideWidth = 1000000;
    // The width is the little-endian 32-bit field at byte 18: 1000000 is 0x000F4240, stored as 40
    // 42 0F 00.
    for (int i = 0; i < 4; ++i)
        wide[18 + static_cast<size_t>(i)] = static_cast<uint8_t>(wideWidth >> (8 * i));
    // Keeps the 54 bytes of headers and a palette of 256 entries of 4 bytes.
    wide.resize(54 + 1024);
    WriteFile(Path("wide.bmp"), wide);

    const std::string usage =
        "USAGE: Subpack <in.m2v> <in.bmp> <out.mpg>\n  Version: 1.02\n       Subpack --version\n";
    const std::string bitmapFailed = "ERROR: Reading the bitmap file!\n";
    const std::string noSequenceHeader = "ERROR: The menu video does not start with a sequence header!\n";
    struct FailureCase {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string output;
    };
    // The output must match to the letter. Bitmap errors have two lines, the exact cause and then
    // the common bitmapFailed line, while errors found after the bitmap was read have just their
    // own.
    const std::vector<FailureCase> cases = {
        {"no arguments", {}, 1, usage},
        {"two arguments", {video, bitmap}, 1, usage},
        {"four arguments", {video, bitmap, out, out}, 1, usage},
        {"missing video", {Path("none.m2v").string(), bitmap, out}, 255,
         "errno = 2\nCannot open the input file: " + Path("none.m2v").string() + "\n"},
        {"missing bitmap", {video, Path("none.bmp").string(), out}, 1, "Failed to open the file!\n" + bitmapFailed},
        {"24-bit bitmap", {video, Path("24bit.bmp").string(), out}, 1,
         "ERROR: Only 8bit BMPs are supported!\n" + bitmapFailed},
        {"not a BMP", {video, Path("notbmp.bmp").string(), out}, 1,
         "ERROR: It is not a DIB bitmap file!\n" + bitmapFailed},
        {"run-length data too large", {video, Path("checker.bmp").string(), out}, 1,
         "Error: RLE Image data too large!\n"},
        {"unit too big for the buffer", {video, Path("toobig.bmp").string(), out}, 1,
         "ERROR: Sub-Picture Image is too big for the buffer!\n"},
        {"empty video", {Path("empty.m2v").string(), bitmap, out}, 254, "ERROR: Could not read the input data!\n"},
        {"unreadable video", {Path("adirectory").string(), bitmap, out}, 254,
         "ERROR: Could not read the input data!\n"},
        {"output folder missing", {video, bitmap, Path("nofolder/out.mpg").string()}, 254,
         "errno = 2\nCannot open the output file: " + Path("nofolder/out.mpg").string() + "\n"},
        {"endless zeros as the video", {"/dev/zero", bitmap, out}, 254, noSequenceHeader},
        {"random bytes as the video", {Path("noise.m2v").string(), bitmap, out}, 254, noSequenceHeader},
        {"a video larger than any menu", {Path("huge.m2v").string(), bitmap, out}, 254,
         "ERROR: The menu video is larger than any menu can be (more than 64 MiB)!\n"},
        {"endless zeros as the bitmap", {video, "/dev/zero", out}, 1,
         "ERROR: It is not a DIB bitmap file!\n" + bitmapFailed},
        {"a bitmap larger than any menu", {video, Path("wide.bmp").string(), out}, 1,
         "ERROR: The bitmap is larger than any menu can be!\n" + bitmapFailed},
    };
    for (const FailureCase& c : cases) {
        const RunResult run = RunBounded(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(run.output, c.output) << c.name;
        // The cases share this output name and it is not removed between them, so a file left by
        // one case makes the later ones fail too; look at the first name reported.
        EXPECT_FALSE(fs::exists(out)) << c.name << ": no output is written";
    }
}


TEST_F(SubpackProgram, OutputThatIsAnInputIsRefused)
{
    const std::string video = Path("same.m2v").string();
    const std::string bitmap = Path("same.bmp").string();
    const std::vector<uint8_t> bitmapBytes = MakeBmp(kWidth, kHeight, PaintRects(kWidth, kHeight, {{9, 9, 99, 99, 1}}));
    // Creating a link fails with an exception when its name is taken, while removing a name that
    // does not exist is no error.
    fs::remove(Path("same-link.mpg"));
    fs::remove(Path("same-hard.mpg"));
    // The video must exist before the hard link is made, since a hard link is a second name for an
    // existing file.
    WriteFile(video, video_);
    fs::create_symlink(video, Path("same-link.mpg"));
    fs::create_hard_link(video, Path("same-hard.mpg"));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input; // the input the message names
        std::string standardInput = "/dev/null";
    };
    // Comparing the path texts would catch the first case and the bitmap but not the other
    // spelling, the links or standard input, where the input has no name at all. For these the
    // files themselves have to be compared.
    const std::vector<Case> cases = {
        {"the video", {video, bitmap, video}, video},
        {"another spelling of the video", {video, bitmap, Path("./same.m2v").string()}, video},
        {"a symbolic link to the video", {video, bitmap, Path("same-link.mpg").string()}, video},
        {"a hard link to the video", {video, bitmap, Path("same-hard.mpg").string()}, video},
        {"the bitmap", {video, bitmap, bitmap}, bitmap},
        {"the video on standard input", {"-", bitmap, video}, "-", video},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten in place, so that the links still lead to the files.
        WriteFile(video, video_);
        WriteFile(bitmap, bitmapBytes);
        const RunResult run = RunBounded(c.args, c.standardInput);
        EXPECT_EQ(run.exitCode, 254);
        // Both names appear as they were given on the command line, so a link is reported by its
        // own name and standard input as "-".
        EXPECT_EQ(run.output, "ERROR: The output file " + c.args[2] + " is the input file " + c.input + "!\n");
        // Opening the output for writing would already empty the input, so the refusal has to come
        // before that.
        EXPECT_TRUE(ReadFile(video) == video_) << "the video was changed";
        EXPECT_TRUE(ReadFile(bitmap) == bitmapBytes) << "the bitmap was changed";
    }
}

TEST_F(SubpackProgram, BitmapIsReadNoFurtherThanItsHeadersSay)
{
    const std::string bitmap = Path("endless.bmp").string();
    WriteFile(bitmap, MakeBmp(kWidth, kHeight, PaintRects(kWidth, kHeight, {{100, 100, 300, 150, 1}})));
    // The run on the plain file gives the reference for the piped one.
    const RunResult fromFile = RunBounded({Path("menu.m2v").string(), bitmap, Path("bounded-file.mpg").string()});
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.output;
    // The same bitmap on standard input with zeros after it that never end.
    const RunResult endless = RunProgram({"timeout", "120", "sh", "-c",
                                          "cat \"$1\" /dev/zero | exec \"$0\" \"$2\" - \"$3\"", kSubpack, bitmap,
                                          Path("menu.m2v").string(), Path("bounded-pipe.mpg").string()});
    ASSERT_EQ(endless.exitCode, 0) << endless.output;
    EXPECT_EQ(endless.output, "");
    EXPECT_TRUE(ReadFile(Path("bounded-pipe.mpg")) == ReadFile(Path("bounded-file.mpg")));
}

} // namespace
