// Verbosity gating of the message function and the time text conversions.
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/TimeText.h"

using namespace vexlin;

// Messages are sent at different verbosity levels and from several threads, and a recorder or sink
// shows what arrives; the time conversions are checked in both directions. The level and the sink
// are shared engine state, so tests that change them put them back at the end. Msg ignores the
// level, MsgAt needs an exact match and MsgFrom accepts its level or higher, which is why level 3
// drops the "at2" text.
TEST(MessageGating, ExactLevelAndFromLevel)
{
    struct Case {
        int verbosity;
        const char* expected;
    } cases[] = {
        {0, "always "},
        {1, "always from1 "},
        {2, "always at2 from1 "},
        {3, "always at3 from1 "},
    };
    for (const auto& c : cases) {
        ResetEngine();
        engine().verbosity = c.verbosity;
        MessageRecorder recorder;
        Msg("always ");
        MsgAt(2, "at2 ");
        MsgAt(3, "at3 ");
        MsgFrom(1, "from1 ");
        EXPECT_EQ(recorder.text(), c.expected) << "verbosity " << c.verbosity;
    }
    ResetEngine();
}

TEST(MessageGating, LongMessagesArriveWhole)
{
    MessageRecorder recorder;
    std::string longText(5000, 'x');
    Msg("%s|%d\n", longText.c_str(), 42);
    EXPECT_EQ(recorder.text(), longText + "|42\n");
}

// A job thread prints while the window thread changes the verbosity: each
// message reaches a sink that is safe for concurrent calls whole.
TEST(MessageGating, MessagesFromSeveralThreadsArriveWhole)
{
    ResetEngine();
    std::mutex lock;
    std::vector<std::string> received;
    // The sink runs on the printing threads, so the lock protects the vector. It captures locals
    // by reference and must be removed before they go out of scope, after the threads have been
    // joined.
    SetMessageSink([&](const char* text, size_t length) {
        std::lock_guard<std::mutex> guard(lock);
        received.emplace_back(text, length);
    });
    std::vector<std::thread> printers;
    for (int thread = 0; thread < 4; ++thread)
        printers.emplace_back([thread] {
            for (int i = 0; i < 500; ++i)
                Msg("thread %d message %d with a long enough tail to be worth tearing\n", thread, i);
        });
    std::thread window([] {
        // The level changes during printing must not cost a message, since Msg is not gated: 4
        // threads with 500 messages each give the 2000 expected below.
        for (int i = 0; i < 500; ++i)
            engine().verbosity = i % 4;
    });
    for (std::thread& printer : printers)
        printer.join();
    window.join();
    SetMessageSink(nullptr);
    ResetEngine();

    ASSERT_EQ(received.size(), 2000u);
    std::vector<int> counts(4, 0);
    for (const std::string& text : received) {
        int thread = -1, index = -1;
        ASSERT_EQ(std::sscanf(text.c_str(), "thread %d message %d", &thread, &index), 2) << text;
        ASSERT_TRUE(thread >= 0 && thread < 4) << text;
        EXPECT_EQ(text, "thread " + std::to_string(thread) + " message " + std::to_string(index) +
                            " with a long enough tail to be worth tearing\n");
        // Order is required within a thread only; messages of different threads may interleave
        // freely.
        EXPECT_EQ(index, counts[thread]++) << "each thread's messages arrive in order";
    }
}

TEST(TimeText, FormatAndParse)
{
    // Times count 90 kHz ticks, 90 per millisecond: 62.005 s is 5580450.
    EXPECT_EQ(FormatTime(5580450), "00:01:02.005");
    EXPECT_EQ(FormatTime(0), "00:00:00.000");
    // The digits after the dot are a number of milliseconds, not a decimal fraction, so ".5" means
    // 5 ms.
    EXPECT_EQ(ParseTime("0:1:2.5"), 5580450u);
    EXPECT_EQ(ParseTime("00:10:00.000"), 54000000u);
    // This is the last whole millisecond that fits in 32 bits: 47721858 * 90 = 4294967220. The
    // largest tick value is 75 higher and is cut to the same text.
    EXPECT_EQ(ParseTime("13:15:21.858"), 0xFFFFFFB4u);
    EXPECT_EQ(FormatTime(0xFFFFFFFFu), "13:15:21.858");
    // Text that does not parse, including a time without all three parts, gives 0xFFFFFFFF, which
    // is not a multiple of 90.
    EXPECT_EQ(ParseTime("not a time"), 0xFFFFFFFFu);
    EXPECT_EQ(ParseTime("00:01"), 0xFFFFFFFFu);
}
