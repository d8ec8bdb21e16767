// Test material for the program stream writers' unit tests: pictures with
// real sequence, GOP and picture headers around filler that holds no start
// code and no audio sync, a directory for the files the writers leave, and
// reading them back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Engine.h"

namespace vexlin::test {

// A fresh engine and a private directory for the files a writer leaves,
// both gone after the test.
class WriterFilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetEngine();
        char pattern[] = "/tmp/writer_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir_);
        ResetEngine();
    }

    std::string dir_;
};

inline std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Filler that holds no start code, no MPEG audio sync and no AC-3 sync.
inline void FillWithoutCodes(std::vector<uint8_t>& bytes, size_t from, std::mt19937& random)
{
    for (size_t i = from; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(0x20 + random() % 0x60);
}

// A coded picture of `size` bytes (type 1 I, 2 P, 3 B); an I-picture opens
// with a 720x480 sequence header and a GOP header.
inline std::vector<uint8_t> PictureBytes(int type, int temporalReference, size_t size, std::mt19937& random)
{
    std::vector<uint8_t> bytes(size);
    size_t at = 0;
    if (type == 1) {
        const uint8_t headers[] = {0, 0, 1, 0xB3, 0x2D, 0x01, 0xE0, 0x24, 0x1D, 0x4C, 0x23, 0x81,
                                   0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00};
        std::memcpy(bytes.data(), headers, sizeof headers);
        at = sizeof headers;
    }
    const uint8_t picture[] = {0, 0, 1, 0, static_cast<uint8_t>(temporalReference >> 2),
                               static_cast<uint8_t>((temporalReference & 3) << 6 | type << 3), 0xFF, 0xF8};
    std::memcpy(bytes.data() + at, picture, sizeof picture);
    FillWithoutCodes(bytes, at + sizeof picture, random);
    return bytes;
}

} // namespace vexlin::test
