// The reference pictures Cutdesk's are compared with: FFmpeg decodes the
// frames on its own, their chroma is upsampled by our formulas (tested on
// their own) and FFmpeg converts them to RGB. (FFmpeg's own 4:2:0 to RGB
// path interpolates chroma with other filters, which at the test pattern's
// saturated bar edges alone costs some 10 dB.)
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "cutdesk/core/Picture.h"
#include "tests/e2e/KelpoHarness.h"

namespace vexlin::cutdesk::reference {

using Bytes = std::vector<uint8_t>;

inline double Psnr(const Bytes& a, const Bytes& b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

// A top-down RGB picture as the bottom-up BGR image Cutdesk makes.
inline RgbImage FromTopDownRgb(const uint8_t* rgb, int width, int height)
{
    RgbImage image{width, height, Bytes(static_cast<size_t>(width) * height * 3)};
    const size_t row = static_cast<size_t>(width) * 3;
    for (int r = 0; r < height; ++r)
        for (size_t x = 0; x < row; x += 3) {
            uint8_t* out = &image.bgr[static_cast<size_t>(height - 1 - r) * row + x];
            const uint8_t* in = rgb + static_cast<size_t>(r) * row + x;
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    return image;
}

inline void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// FFmpeg run on `input` with `inputOptions` before it, writing raw frames of
// `frameSize` bytes with `outputOptions`.
inline std::vector<Bytes> FfmpegFrames(const std::vector<std::string>& inputOptions, const std::string& input,
                                       const std::vector<std::string>& outputOptions, size_t frameSize)
{
    const std::string out = input + ".out";
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    args.insert(args.end(), inputOptions.begin(), inputOptions.end());
    args.push_back("-i");
    args.push_back(input);
    args.insert(args.end(), outputOptions.begin(), outputOptions.end());
    for (const char* arg : {"-fps_mode", "passthrough", "-f", "rawvideo"})
        args.push_back(arg);
    args.push_back(out);
    const test::RunResult run = test::RunProgram(args);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const Bytes all = kelpo_e2e::ReadBytes(out);
    std::vector<Bytes> result;
    for (size_t at = 0; at + frameSize <= all.size(); at += frameSize)
        result.emplace_back(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + frameSize));
    return result;
}

// The reference RGB pictures (top-down) of 4:2:0 frames FFmpeg decoded
// (`planes`, width x height each), written to `scratch`.yuv on the way;
// `filter` (FFmpeg's field filter, for one) runs after the conversion and
// gives pictures of `outHeight` rows.
inline std::vector<Bytes> ReferenceRgb(const std::vector<Bytes>& planes, int width, int height,
                                       const std::string& scratch, const std::string& filter = "",
                                       int outHeight = 0)
{
    const size_t luma = static_cast<size_t>(width) * height, chroma = luma / 4;
    Bytes full444;
    Bytes half(luma / 2);
    for (const Bytes& picture : planes) {
        full444.insert(full444.end(), picture.begin(), picture.begin() + static_cast<long>(luma));
        for (int plane = 0; plane < 2; ++plane) {
            UpsampleVertical(picture.data() + luma + plane * chroma, width / 2, height, half.data());
            const size_t at = full444.size();
            full444.resize(at + luma);
            UpsampleHorizontal(half.data(), width / 2, height, full444.data() + at);
        }
    }
    const std::string yuvPath = scratch + ".yuv";
    WriteBytes(yuvPath, full444);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string chain = "scale=in_color_matrix=bt601:out_color_matrix=bt601";
    if (!filter.empty())
        chain += "," + filter;
    return FfmpegFrames({"-f", "rawvideo", "-pix_fmt", "yuv444p", "-s", size}, yuvPath,
                        {"-vf", chain, "-pix_fmt", "rgb24"},
                        static_cast<size_t>(width) * (outHeight ? outHeight : height) * 3);
}

} // namespace vexlin::cutdesk::reference
