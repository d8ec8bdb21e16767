// Verbosity gating of the message function and the time text conversions.
#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/TimeText.h"

using namespace vexlin;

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

TEST(TimeText, FormatAndParse)
{
    EXPECT_EQ(FormatTime(5580450), "00:01:02.005");
    EXPECT_EQ(FormatTime(0), "00:00:00.000");
    EXPECT_EQ(ParseTime("0:1:2.5"), 5580450u);
    EXPECT_EQ(ParseTime("00:10:00.000"), 54000000u);
    EXPECT_EQ(ParseTime("13:15:21.858"), 0xFFFFFFB4u);
    EXPECT_EQ(FormatTime(0xFFFFFFFFu), "13:15:21.858");
    EXPECT_EQ(ParseTime("not a time"), 0xFFFFFFFFu);
    EXPECT_EQ(ParseTime("00:01"), 0xFFFFFFFFu);
}
