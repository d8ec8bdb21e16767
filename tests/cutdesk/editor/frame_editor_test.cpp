// The frame editor on the in-memory windows, over the field images of a
// made-up GOP: stepping by 1, 10 and 50 within the limits, the held
// buttons' repeats on the fake clock, the position box in both modes (by
// frames, also when a frame repeats its first field), choosing, OK, Cancel,
// Esc, Enter and the close box, and playing what stays and what goes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cutdesk/core/FieldImages.h"
#include "cutdesk/editor/CutdeskResources.h"
#include "cutdesk/editor/FrameEditor.h"
#include "desktop/ui/MemoryWindow.h"

namespace vexlin::cutdesk {
namespace {

constexpr int kWidth = 64, kHeight = 32;

// A frame whose top-field rows are one grey and bottom-field rows another,
// both telling the frame apart.
DecodedFrame Frame(int n, bool repeat = false) {
    DecodedFrame frame;
    frame.width = frame.codedWidth = kWidth;
    frame.height = frame.codedHeight = kHeight;
    frame.y.resize(static_cast<size_t>(kWidth) * kHeight);
    for (int row = 0; row < kHeight; ++row)
        std::fill_n(frame.y.begin() + row * kWidth, kWidth, static_cast<uint8_t>(20 + 10 * n + (row % 2 ? 5 : 0)));
    frame.cb.assign(frame.y.size() / 4, 128);
    frame.cr.assign(frame.y.size() / 4, 128);
    frame.topFieldFirst = frame.firstFieldTop = true;
    frame.repeatFirstField = repeat;
    return frame;
}

// A GOP of `frames` frames; frame `repeated` (if any) repeats its first field.
FieldImageList Gop(int frames, int repeated = -1) {
    Converter converter(kWidth, kHeight);
    FieldImageList list;
    for (int n = 0; n < frames; ++n) buildFieldImages(Frame(n, n == repeated), converter, &list);
    return list;
}

struct Outcome {
    int result = -2;
    std::string caption;
};

// Runs the frame editor with `script` acting in it; the window is closed
// with its close box if the script leaves it open.
Outcome Edit(ui::MemoryWindowSystem& system, FrameEditorMode mode, const FieldImageList& gop, int previous,
         const std::function<void(ui::MemoryWindow&, FrameEditorController&)>& script, int resize = 0) {
    Outcome run;
    system.onDialog(dlg::FrameEditor, [&](ui::MemoryWindow& w) {
        run.caption = w.caption();
        script(w, static_cast<FrameEditorController&>(w.controller()));
    });
    run.result = runFrameEditor(system, nullptr, mode, kWidth, kHeight, gop, previous, {resize, nullptr, nullptr});
    return run;
}

void Press(ui::MemoryWindow& w, int key, bool shift = false, bool ctrl = false) {
    w.keyDown(key, shift, ctrl);
    w.keyUp(key, shift, ctrl);
}

class FrameEditor : public ::testing::Test {
protected:
    ui::MemoryWindowSystem system{CutdeskResources()};
    FieldImageList gop = Gop(15); // 30 fields: positions 0 .. 29
};

TEST_F(FrameEditor, StepsBy1And10And50WithinTheGop) {
    Edit(system, FrameEditorMode::Start, gop, -1, [&](ui::MemoryWindow& w, FrameEditorController& editor) {
        EXPECT_EQ(editor.position(), 0);
        EXPECT_EQ(w.text(fed::CounterBox), " 0/29");
        struct Step {
            int key;
            bool shift, ctrl;
            int expected;
        };
        for (const Step& step : {Step{ui::key::Right, false, false, 1}, Step{ui::key::Right, false, true, 11},
                                 Step{ui::key::Left, false, false, 10}, Step{ui::key::Right, true, true, 29},
                                 Step{ui::key::Right, false, false, 29}, Step{ui::key::Left, false, true, 19},
                                 Step{ui::key::Left, true, true, 0}, Step{ui::key::Left, false, false, 0},
                                 Step{ui::key::End, false, true, 29}, Step{ui::key::Home, false, false, 29},
                                 Step{ui::key::Home, false, true, 0}, Step{ui::key::End, false, false, 0}}) {
            Press(w, step.key, step.shift, step.ctrl);
            EXPECT_EQ(editor.position(), step.expected) << step.key << " shift " << step.shift << " ctrl " << step.ctrl;
            EXPECT_EQ(w.sliderPosition(fed::Slider), step.expected);
        }
        // The buttons step the same way, with the modifiers held.
        EXPECT_TRUE(w.click(fed::StepOn));
        EXPECT_EQ(editor.position(), 1);
        w.keyDown(ui::key::Control, false, true);
        EXPECT_TRUE(w.click(fed::StepOn));
        EXPECT_EQ(editor.position(), 11);
        w.keyDown(ui::key::Shift, true, true);
        EXPECT_TRUE(w.click(fed::StepOn));
        EXPECT_EQ(editor.position(), 29);
        EXPECT_TRUE(w.click(fed::StepBack));
        EXPECT_EQ(editor.position(), 0);
        w.keyUp(ui::key::Shift, false, true);
        w.keyUp(ui::key::Control, false, false);
        // The slider moves there too, and another key shows its code.
        EXPECT_TRUE(w.moveSlider(fed::Slider, 7));
        EXPECT_EQ(editor.position(), 7);
        EXPECT_EQ(w.text(fed::CounterBox), " 7/29");
        Press(w, 'Q');
        EXPECT_EQ(w.text(fed::CounterBox), "KeyCode = 0x51\n");
    });
}

TEST_F(FrameEditor, AHeldButtonRepeatsAfter500msThenEvery25ms) {
    Edit(system, FrameEditorMode::Start, gop, -1, [&](ui::MemoryWindow& w, FrameEditorController& editor) {
        EXPECT_TRUE(w.holdButton(fed::StepOn, 499));
        EXPECT_EQ(editor.position(), 1); // the press alone
        EXPECT_TRUE(w.holdButton(fed::StepOn, 500));
        EXPECT_EQ(editor.position(), 3); // 1 more, then the first repeat
        EXPECT_TRUE(w.holdButton(fed::StepOn, 600));
        EXPECT_EQ(editor.position(), 3 + 1 + 1 + 4);
        // Released, nothing more comes; a held "<" with Ctrl steps 10, then 1 at a time.
        system.advance(1000);
        EXPECT_EQ(editor.position(), 9);
        w.moveSlider(fed::Slider, 29);
        w.keyDown(ui::key::Control, false, true);
        EXPECT_TRUE(w.holdButton(fed::StepBack, 550));
        w.keyUp(ui::key::Control, false, false);
        EXPECT_EQ(editor.position(), 29 - 10 - 1 - 2);
        // Held to the limit, it stays there.
        EXPECT_TRUE(w.holdButton(fed::StepBack, 1000));
        EXPECT_EQ(editor.position(), 0);
    });
}

TEST_F(FrameEditor, ThePositionBoxCountsFramesUpAtAStartAndDownAtAnEnd) {
    Outcome start = Edit(system, FrameEditorMode::Start, gop, -1, [&](ui::MemoryWindow& w, FrameEditorController&) {
        for (int i = 0; i < 30; ++i) {
            w.moveSlider(fed::Slider, i);
            char expected[16];
            snprintf(expected, sizeof expected, "%d.%d", i / 2, i % 2 ? 5 : 0);
            EXPECT_EQ(w.text(fed::PositionBox), expected) << i;
            EXPECT_EQ(w.text(fed::FieldBox), i % 2 ? "B" : "T") << i;
        }
    });
    EXPECT_EQ(start.caption, "Vexlin Frame Editor  -> Start Cut");
    Outcome end = Edit(system, FrameEditorMode::End, gop, -1, [&](ui::MemoryWindow& w, FrameEditorController&) {
        for (int i = 0; i < 30; ++i) {
            w.moveSlider(fed::Slider, i);
            char expected[16];
            snprintf(expected, sizeof expected, "%d.%d", (29 - i) / 2, (29 - i) % 2 ? 5 : 0);
            EXPECT_EQ(w.text(fed::PositionBox), expected) << i;
        }
    });
    EXPECT_EQ(end.caption, "Vexlin Frame Editor  -> End Cut");
    // Frame 2 repeats its first field: fields 4, 5, 6 are its; frame 3
    // begins at 7 (not at 3.5, as halving the position would say).
    FieldImageList pulled = Gop(5, 2);
    ASSERT_EQ(pulled.lastPosition(), 10);
    EXPECT_EQ(pulled.fieldsPerFrame(), (std::vector<int>{2, 2, 3, 2, 2}));
    Edit(system, FrameEditorMode::Start, pulled, -1, [&](ui::MemoryWindow& w, FrameEditorController&) {
        const char* expected[] = {"0.0", "0.5", "1.0", "1.5", "2.0", "2.5", "2.5", "3.0", "3.5", "4.0", "4.5"};
        const char* fields = "TBTBTBTTBTB";
        for (int i = 0; i <= 10; ++i) {
            w.moveSlider(fed::Slider, i);
            EXPECT_EQ(w.text(fed::PositionBox), expected[i]) << i;
            EXPECT_EQ(w.text(fed::FieldBox), std::string(1, fields[i])) << i;
        }
    });
    Edit(system, FrameEditorMode::End, pulled, -1, [&](ui::MemoryWindow& w, FrameEditorController&) {
        const char* expected[] = {"4.5", "4.0", "3.5", "3.0", "2.5", "2.5", "2.0", "1.5", "1.0", "0.5", "0.0"};
        for (int i = 0; i <= 10; ++i) {
            w.moveSlider(fed::Slider, i);
            EXPECT_EQ(w.text(fed::PositionBox), expected[i]) << i;
        }
    });
}

TEST_F(FrameEditor, EachPositionShowsItsFieldLineDoubled) {
    Edit(system, FrameEditorMode::Start, gop, -1, [&](ui::MemoryWindow& w, FrameEditorController& editor) {
        std::vector<uint8_t> greys;
        for (int i : {0, 1, 6, 7}) {
            w.moveSlider(fed::Slider, i);
            const ui::Image& shown = editor.picture();
            ASSERT_EQ(shown.width, kWidth);
            ASSERT_EQ(shown.height, kHeight);
            // Every line the same grey: the field's own, copied onto the other field's lines.
            const uint8_t grey = shown.rgb[0];
            for (size_t at = 0; at < shown.rgb.size(); ++at) ASSERT_EQ(shown.rgb[at], grey) << i << " at " << at;
            greys.push_back(grey);
            EXPECT_EQ(w.lastPaint(0).size(), 1u);
        }
        EXPECT_LT(greys[0], greys[1]); // the bottom field is the lighter one
        EXPECT_LT(greys[1], greys[2]); // and a later frame lighter still
        EXPECT_LT(greys[2], greys[3]);
    });
    // Quartered, the picture is a quarter across and the column stands at 280.
    Edit(system, FrameEditorMode::Start, gop, -1,
         [&](ui::MemoryWindow& w, FrameEditorController& editor) {
             EXPECT_EQ(editor.picture().width, kWidth / 4);
             EXPECT_EQ(w.clientRect().width(), 280 + 200);
             EXPECT_EQ(w.clientRect().height(), 440);
             EXPECT_EQ(w.controlRect(fed::Slider).left, 280);
             EXPECT_EQ(w.controlRect(fed::Ok).top, 448);
         },
         2);
}

TEST_F(FrameEditor, ChoosingAtTheGopBoundaryKeepsThatEndGopAccurate) {
    struct Case {
        FrameEditorMode mode;
        int position, expected;
    };
    for (const Case& c : {Case{FrameEditorMode::Start, 0, -1}, Case{FrameEditorMode::Start, 1, 1},
                          Case{FrameEditorMode::Start, 29, 29}, Case{FrameEditorMode::End, 29, -1},
                          Case{FrameEditorMode::End, 0, 0}, Case{FrameEditorMode::End, 28, 28}}) {
        Outcome run = Edit(system, c.mode, gop, 5, [&](ui::MemoryWindow& w, FrameEditorController& editor) {
            EXPECT_EQ(editor.position(), 5); // the previous choice
            EXPECT_EQ(w.text(fed::ChoiceBox), " 5");
            w.moveSlider(fed::Slider, c.position);
            EXPECT_TRUE(w.click(fed::AddCut));
            EXPECT_EQ(w.text(fed::ChoiceBox), " " + std::to_string(c.expected));
            w.closeBox();
        });
        EXPECT_EQ(run.result, c.expected) << int(c.mode) << " at " << c.position;
    }
    // Delete chooses as "Add Cut" does, and so does the menu's "Set Cut".
    Outcome run = Edit(system, FrameEditorMode::Start, gop, -1, [&](ui::MemoryWindow& w, FrameEditorController&) {
        w.moveSlider(fed::Slider, 3);
        Press(w, ui::key::Delete);
        w.moveSlider(fed::Slider, 4);
        EXPECT_TRUE(w.chooseMenu(fed::SetCut));
        w.moveSlider(fed::Slider, 9);
        w.closeBox();
    });
    EXPECT_EQ(run.result, 4);
}

TEST_F(FrameEditor, OkNeedsAChoiceCancelAndEscGiveNoneTheCloseBoxKeepsIt) {
    // OK and Enter without a choice beep and leave the window open.
    Outcome run = Edit(system, FrameEditorMode::Start, gop, -1, [&](ui::MemoryWindow& w, FrameEditorController&) {
        EXPECT_TRUE(w.click(fed::Ok));
        Press(w, ui::key::Return);
        EXPECT_FALSE(w.ended());
        EXPECT_EQ(system.beeps(), 2);
        w.moveSlider(fed::Slider, 8);
        EXPECT_TRUE(w.click(fed::AddCut));
        EXPECT_TRUE(w.click(fed::Ok));
        EXPECT_TRUE(w.ended());
    });
    EXPECT_EQ(run.result, 8);
    EXPECT_EQ(Edit(system, FrameEditorMode::Start, gop, -1, [&](ui::MemoryWindow& w, FrameEditorController&) {
                  w.moveSlider(fed::Slider, 8);
                  w.click(fed::AddCut);
                  Press(w, ui::key::Return);
                  EXPECT_TRUE(w.ended());
              }).result,
              8);
    // Cancel and Esc drop the choice, even a previous one.
    EXPECT_EQ(Edit(system, FrameEditorMode::End, gop, 12, [&](ui::MemoryWindow& w, FrameEditorController&) {
                  EXPECT_TRUE(w.click(fed::Cancel));
              }).result,
              -1);
    EXPECT_EQ(Edit(system, FrameEditorMode::End, gop, 12, [&](ui::MemoryWindow& w, FrameEditorController&) {
                  Press(w, ui::key::Escape);
                  EXPECT_TRUE(w.ended());
              }).result,
              -1);
    // The close box (and Exit, and Ctrl+X) keep it.
    EXPECT_EQ(Edit(system, FrameEditorMode::End, gop, 12, [&](ui::MemoryWindow& w, FrameEditorController&) {
                  w.closeBox();
              }).result,
              12);
    EXPECT_EQ(Edit(system, FrameEditorMode::End, gop, 12, [&](ui::MemoryWindow& w, FrameEditorController&) {
                  w.chooseMenu(fed::Exit);
              }).result,
              12);
    EXPECT_EQ(Edit(system, FrameEditorMode::Start, gop, 3, [&](ui::MemoryWindow& w, FrameEditorController&) {
                  Press(w, 'X', false, true);
                  EXPECT_TRUE(w.ended());
              }).result,
              3);
    EXPECT_EQ(system.beeps(), 2);
}

TEST_F(FrameEditor, PlayShowsWhatStaysAndPlayCutWhatGoesAField15msApart) {
    // Each field on screen in turn, one every 15 ms.
    auto played = [&](ui::MemoryWindow& w, FrameEditorController& editor, int key) {
        std::vector<int> seen;
        Press(w, key);
        seen.push_back(editor.position());
        for (int tick = 0; tick < 40 && editor.playing(); ++tick) {
            system.advance(14);
            EXPECT_EQ(editor.position(), seen.back());
            system.advance(1);
            seen.push_back(editor.position());
        }
        EXPECT_FALSE(editor.playing());
        return seen;
    };
    auto range = [](int from, int to) {
        std::vector<int> r;
        for (int i = from; i <= to; ++i) r.push_back(i);
        return r;
    };
    Edit(system, FrameEditorMode::Start, gop, -1, [&](ui::MemoryWindow& w, FrameEditorController& editor) {
        // No choice: the whole GOP stays.
        EXPECT_EQ(played(w, editor, ui::key::F5), range(0, 29));
        // From field 10 (frame 5's first) the cut removes frames 5 on.
        w.moveSlider(fed::Slider, 10);
        Press(w, ui::key::Delete);
        EXPECT_EQ(played(w, editor, ui::key::F5), range(0, 9));
        EXPECT_EQ(played(w, editor, ui::key::F6), range(10, 29));
        // From frame 5's second field on: frame 5 stays whole, as the cut
        // leaves a frame whose first field it keeps.
        w.moveSlider(fed::Slider, 11);
        Press(w, ui::key::Delete);
        EXPECT_EQ(played(w, editor, ui::key::F5), range(0, 11));
        EXPECT_EQ(played(w, editor, ui::key::F6), range(12, 29));
    });
    Edit(system, FrameEditorMode::End, gop, -1, [&](ui::MemoryWindow& w, FrameEditorController& editor) {
        // No choice: nothing of the end GOP goes.
        EXPECT_EQ(played(w, editor, ui::key::F5), range(0, 29));
        Press(w, ui::key::F6);
        EXPECT_FALSE(editor.playing());
        // Through field 6 (frame 3's first): frame 3 goes whole.
        w.moveSlider(fed::Slider, 6);
        Press(w, ui::key::Delete);
        EXPECT_EQ(played(w, editor, ui::key::F5), range(8, 29));
        EXPECT_EQ(played(w, editor, ui::key::F6), range(0, 7));
        // Space (and the menu's Stop) end playing where it is.
        EXPECT_TRUE(w.chooseMenu(fed::Play));
        system.advance(45);
        Press(w, ui::key::Space);
        EXPECT_FALSE(editor.playing());
        EXPECT_EQ(editor.position(), 11);
        system.advance(100);
        EXPECT_EQ(editor.position(), 11);
    });
    EXPECT_EQ(system.beeps(), 1); // Play Cut without a choice
}

} // namespace
} // namespace vexlin::cutdesk
