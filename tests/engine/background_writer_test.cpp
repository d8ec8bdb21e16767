// The block-writing thread: blocks arrive in order and whole, and a failed
// write is reported once, on the caller's side.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/readers/BackgroundWriter.h"

using namespace vexlin;

// Full blocks handed over with submit, then the last part with finish: none
// (written on the caller's thread, no writing thread at all), one, and more
// than the writer has buffers, of uneven fill, so that the caller has to
// wait for the thread and reuse blocks.
TEST(BackgroundWriter, WritesEveryBlockInOrder)
{
    for (int blocks : {0, 1, 40}) {
        SCOPED_TRACE(blocks);
        std::string path = testing::TempDir() + "background_writer_" + std::to_string(getpid()) + ".bin";
        FileReader file;
        ASSERT_EQ(file.open(path.c_str(), "wb"), 1);
        BackgroundWriter writer;
        writer.start(&file, 4096);
        std::vector<uint8_t> expected;
        auto fill = [&](int blockIndex) {
            size_t used = 1 + (blockIndex * 997) % 4096;
            for (size_t i = 0; i < used; ++i) {
                uint8_t value = static_cast<uint8_t>(blockIndex * 31 + i);
                writer.block()[i] = value;
                expected.push_back(value);
            }
            return used;
        };
        for (int blockIndex = 0; blockIndex < blocks; ++blockIndex)
            ASSERT_EQ(writer.submit(fill(blockIndex)), 0);
        EXPECT_EQ(writer.submit(0), 0); // nothing to hand over
        EXPECT_EQ(writer.running(), blocks > 0);
        EXPECT_EQ(writer.finish(fill(blocks)), 0);
        EXPECT_FALSE(writer.running());
        file.close();

        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(written, expected);
        std::remove(path.c_str());
    }
}

// On the thread or, for an output of one block, in finish.
TEST(BackgroundWriter, FailedWriteIsReportedOnceAndStopsTheRun)
{
    for (int blocks : {0, 20}) {
        SCOPED_TRACE(blocks);
        ResetEngine();
        FileReader file;
        ASSERT_EQ(file.open("/dev/full", "wb"), 1);
        MessageRecorder recorder;
        BackgroundWriter writer;
        writer.start(&file, 1024);
        int failures = 0;
        for (int i = 0; i <= blocks; ++i) {
            std::fill(writer.block(), writer.block() + 1024, 0xAB);
            if ((i < blocks ? writer.submit(1024) : writer.finish(1024)) != 0)
                ++failures;
        }
        EXPECT_GT(failures, 0);
        EXPECT_EQ(recorder.text(), "Error writing /dev/full: No space left on device\n");
        EXPECT_EQ(engine().runFlag.load(), 0);
    }
    ResetEngine();
}
