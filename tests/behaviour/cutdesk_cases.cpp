// Cutdesk on every side: opened on a key file of the bundled sample
// recording (kelpo -k), stepped with the keys and their modifiers, the
// slider dragged, cuts marked with the mouse and with the keys and saved
// with Ctrl+S; the saved file, given to kelpo -b -c, takes out exactly the
// marked frames. A held step button repeats at the editor's own rate.
#include <stdlib.h>

#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cutdesk/core/KeyFile.h"
#include "cutdesk/editor/CutdeskResources.h"
#include "cutdesk/editor/EditorController.h"
#include "cutdesk/editor/FrameEditor.h"
#include "desktop/ui/MemoryWindow.h"
#include "engine/cuts/CutFields.h"
#include "desktop/qtui/QtWindow.h"
#include "tests/behaviour/Side.h"
#include "tests/behaviour/Sides.h"

namespace vexlin::behaviour {

namespace {

namespace fs = std::filesystem;
using cutdesk::EditorController;
namespace ctl = cutdesk::ctl;

const std::string kKelpo = std::string(VEXLIN_BIN_DIR) + "/kelpo";

// The sample recording's key file, made once, and each key frame's PTS.
struct SampleKeys {
    std::string dir, keyFile;
    std::vector<uint32_t> pts;
    SampleKeys() {
        char pattern[] = "/tmp/vexlin-cutdesk-cases-XXXXXX";
        dir = mkdtemp(pattern);
        keyFile = dir + "/sample.key";
        RunWhilePumping({kKelpo, "-k", std::string(VEXLIN_SOURCE_DIR) + "/samples/sample.ty", dir + "/sample", "unused"},
                        true);
        cutdesk::KeyFile file;
        if (file.open(keyFile) != cutdesk::KeyFileError::None) return;
        for (int i = 0, last = file.buildKeySamples(); i <= last; ++i) {
            cutdesk::KeyRecordHeader header;
            if (file.fetchKeyRecord(i, &header, nullptr)) pts.push_back(header.pts);
        }
    }
    ~SampleKeys() { fs::remove_all(dir); }
    // A copy of its own for a case, so that what it saves stays its own.
    std::string copy(const std::string& name) const {
        std::string path = dir + "/" + name + ".key";
        fs::copy_file(keyFile, path, fs::copy_options::overwrite_existing);
        return path;
    }
};

const SampleKeys& Sample() {
    static SampleKeys keys;
    return keys;
}

// The Qt sides show message boxes: here they are answered as the memory
// side answers them (Ok), for as long as the case runs.
class QuietBoxes {
public:
    explicit QuietBoxes(ui::WindowSystem& system) : qt_(dynamic_cast<qtui::QtWindowSystem*>(&system)) {
        if (qt_) qt_->setBoxHook([](const std::string&, const std::string&, uint32_t) { return ui::result::Ok; });
    }
    ~QuietBoxes() {
        if (qt_) qt_->setBoxHook(nullptr);
    }

private:
    qtui::QtWindowSystem* qt_;
};

// Opens Cutdesk as its command line does, on `keyFile`.
ui::Window* OpenCutdesk(Side& side, const std::string& keyFile, EditorController** editor) {
    auto controller = std::make_unique<EditorController>();
    controller->setCommandLineFile(keyFile);
    *editor = controller.get();
    ui::Window* window = side.open(cutdesk::dlg::Main, std::move(controller));
    side.settle();
    return window;
}

std::string Counter(int at, int last) { return " " + std::to_string(at) + "/" + std::to_string(last); }

// The number of video frames in a file, as ffprobe decodes them (-1 when it cannot).
int FramesIn(const std::string& path) {
    std::string out = path + ".frames";
    int status = RunWhilePumping({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                  "stream=nb_read_frames", "-of", "csv=p=0", "-o", out, path},
                                 true);
    std::ifstream in(out);
    int frames = -1;
    if (status != 0 || !(in >> frames)) return -1;
    return frames;
}

// Runs `script` in the next frame editor window once it is on the screen
// (inside its own loop), on every side.
class InFrameEditor {
public:
    InFrameEditor(Side& side, std::function<void(ui::Window&)> script) : side_(side) {
        if (auto* memory = dynamic_cast<ui::MemoryWindowSystem*>(&side.system())) {
            memory->onDialog(cutdesk::dlg::FrameEditor, [script](ui::MemoryWindow& w) { script(w); });
        } else if ((qt_ = dynamic_cast<qtui::QtWindowSystem*>(&side.system()))) {
            qt_->setShownHook([script](qtui::QtWindow& w) {
                if (w.dialogId() == cutdesk::dlg::FrameEditor) script(w);
            });
        }
    }
    ~InFrameEditor() {
        if (qt_) qt_->setShownHook(nullptr);
    }

private:
    Side& side_;
    qtui::QtWindowSystem* qt_ = nullptr;
};

} // namespace

TEST_F(Behaviour, CutdeskOpensAKeyFileAndStepsWithTheKeys) {
    const SampleKeys& sample = Sample();
    ASSERT_EQ(sample.pts.size(), 21u);
    const int last = 20;
    EditorController* editor;
    ui::Window* w = OpenCutdesk(side, sample.copy("steps"), &editor);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->caption(), "Vexlin Cutdesk - " + sample.dir + "/steps.key");
    EXPECT_EQ(w->text(ctl::FrameBox), Counter(0, last));
    EXPECT_EQ(w->clientRect(), (ui::Rect{0, 0, 920, 480}));
    EXPECT_EQ(editor->picture().width, 720);
    struct Case {
        const char* chord;
        int at;
    };
    const Case cases[] = {
        {"Right", 1},       {"ctrl+Right", 11}, {"ctrl+shift+Left", 0}, {"ctrl+End", last}, {"Left", last - 1},
        {"ctrl+Home", 0},   {"equal", 1},       {"ctrl+equal", last},   {"minus", last - 1}, {"ctrl+minus", 0},
        {"shift+Right", 1}, {"1", last},        {"shift+1", 0},         {"ctrl+Right", 10},
    };
    for (const Case& c : cases) {
        side.key(*w, c.chord);
        EXPECT_EQ(w->sliderPosition(ctl::Slider), c.at) << c.chord;
        EXPECT_EQ(w->text(ctl::FrameBox), Counter(c.at, last)) << c.chord;
        EXPECT_EQ(w->text(ctl::CurrentBox), " " + cutdesk::formatCutTime(sample.pts[c.at])) << c.chord;
    }
    // A key without an action says which it was; F8 changes the mode.
    side.key(*w, "Pause");
    EXPECT_EQ(w->text(ctl::FrameBox), "KeyCode = 0x13\n");
    side.key(*w, "F8");
    EXPECT_EQ(editor->mode(), cutdesk::EditorMode::Chapters);
    EXPECT_TRUE(w->isShown(ctl::ChapterList));
    EXPECT_FALSE(w->isShown(ctl::CutList));
    side.key(*w, "F8");
    EXPECT_TRUE(w->isChecked(ctl::CutMode));
    // Playing, and stopping with Space.
    side.key(*w, "F5");
    side.wait(200);
    side.key(*w, "space");
    EXPECT_EQ(editor->state(), cutdesk::EditorState::Idle);
    EXPECT_GT(w->sliderPosition(ctl::Slider), 10);
    side.close(*w);
}

TEST_F(Behaviour, CutdeskMarksCutsWithTheMouseAndTheKeysAndSavesThem) {
    const SampleKeys& sample = Sample();
    ASSERT_EQ(sample.pts.size(), 21u);
    QuietBoxes quiet(side.system());
    EditorController* editor;
    const std::string keyFile = sample.copy("marks");
    ui::Window* w = OpenCutdesk(side, keyFile, &editor);
    ASSERT_NE(w, nullptr);
    side.dragSlider(*w, ctl::Slider, {3, 6});
    EXPECT_EQ(w->sliderPosition(ctl::Slider), 6);
    EXPECT_EQ(w->text(ctl::FrameBox), Counter(6, 20));
    side.click(*w, ctl::MarkStart);
    EXPECT_EQ(w->text(ctl::StartBox), " " + cutdesk::formatCutTime(sample.pts[6]));
    side.click(*w, ctl::StepOn);
    side.click(*w, ctl::StepOn);
    side.click(*w, ctl::MarkEnd);
    EXPECT_EQ(w->text(ctl::StopBox), " " + cutdesk::formatCutTime(sample.pts[8]));
    side.click(*w, ctl::AddCut);
    // From key 18 to the end of the recording, with the keys.
    side.key(*w, "ctrl+Right");
    side.key(*w, "Home");
    side.key(*w, "ctrl+End");
    side.key(*w, "End");
    EXPECT_EQ(w->text(ctl::StopBox), " 13:15:21.858");
    side.key(*w, "Delete");
    const std::string first = cutdesk::formatCutTime(sample.pts[6]) + "   " + cutdesk::formatCutTime(sample.pts[8]);
    const std::string second = cutdesk::formatCutTime(sample.pts[18]) + "   13:15:21.858";
    ASSERT_EQ(w->listCount(ctl::CutList), 2);
    EXPECT_EQ(w->listText(ctl::CutList, 0), first);
    EXPECT_EQ(w->listText(ctl::CutList, 1), second);
    EXPECT_TRUE(editor->unsaved());
    side.key(*w, "ctrl+s");
    EXPECT_FALSE(editor->unsaved());
    const std::string cutFile = sample.dir + "/marks.cut";
    std::ifstream in(cutFile, std::ios::binary);
    const std::string saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(saved, "# This cut file created by the Vexlin Cutdesk...\n\n" + first + "     -1   -1\n" + second +
                         "     -1   -1\n# Chapters!\n# Done!\n");
    side.close(*w);

    // What kelpo leaves out: key 6 up to key 8 (which stays), and from the
    // two B-frames shown before key 18 (they refer to it) to the end.
    const std::string plain = sample.dir + "/plain", cut = sample.dir + "/cut";
    const std::string recording = std::string(VEXLIN_SOURCE_DIR) + "/samples/sample.ty";
    ASSERT_EQ(RunWhilePumping({kKelpo, "-b", recording, plain, "unused"}, true), 0);
    ASSERT_EQ(RunWhilePumping({kKelpo, "-b", "-c", cutFile, recording, cut, "unused"}, true), 0);
    auto display = [&](int n) { return static_cast<int>((sample.pts[n] - sample.pts[0]) / 3003); };
    const int plainFrames = FramesIn(plain + ".vob");
    if (plainFrames < 0) GTEST_SKIP() << "ffprobe cannot count the frames here";
    EXPECT_GT(plainFrames, display(18));
    EXPECT_EQ(FramesIn(cut + ".vob"), display(18) - 2 - (display(8) - display(6)));
}

TEST_F(Behaviour, CutdeskOpensAProposalBesideTheKeyFileAndKeepsItsCuts) {
    const SampleKeys& sample = Sample();
    ASSERT_EQ(sample.pts.size(), 21u);
    QuietBoxes quiet(side.system());
    auto cut = [&](int from, int to) {
        return cutdesk::formatCutTime(sample.pts[from]) + "   " + cutdesk::formatCutTime(sample.pts[to]);
    };
    const std::string keyFile = sample.copy("proposal"), cutFile = sample.dir + "/proposal.cut";
    auto read = [&] {
        std::ifstream in(cutFile, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    std::ofstream(cutFile, std::ios::binary) << "# This cut file proposed by vexlin-breaks...\n\n"
                                                "# Proposed break 1: 2 spots\n" + cut(3, 6) + "     -1   -1\n"
                                                "# Proposed break 2: 3 spots\n" + cut(12, 15) + "     -1   -1\n"
                                                "# Chapters!\nCHAP:" + cutdesk::formatCutTime(sample.pts[6]) +
                                                    "\n# Done!\n";
    EditorController* editor;
    ui::Window* w = OpenCutdesk(side, keyFile, &editor);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->listCount(ctl::CutList), 2);
    EXPECT_EQ(w->listCount(ctl::ChapterList), 1);
    EXPECT_EQ(w->text(ctl::Status), " 2 cuts proposed: K keeps");
    EXPECT_FALSE(editor->unsaved());
    // The first one kept (Down selects it), saved half-reviewed.
    side.key(*w, "Down");
    side.key(*w, "k");
    EXPECT_EQ(w->text(ctl::Status), " 1 cut proposed: K keeps");
    ASSERT_EQ(editor->cutNodes().size(), 2u);
    EXPECT_FALSE(editor->cutNodes()[0].proposed());
    EXPECT_TRUE(editor->cutNodes()[1].proposed());
    EXPECT_TRUE(editor->unsaved());
    side.key(*w, "ctrl+s");
    EXPECT_EQ(read(), "# This cut file created by the Vexlin Cutdesk...\n\n" + cut(3, 6) +
                          "     -1   -1\n# Proposed break 2: 3 spots\n" + cut(12, 15) + "     -1   -1\n# Chapters!\nCHAP:" +
                          cutdesk::formatCutTime(sample.pts[6]) + "\n# Done!\n");
    // Every one left kept; the second one then dropped.
    side.key(*w, "ctrl+k");
    EXPECT_EQ(w->text(ctl::Status), " ");
    EXPECT_FALSE(editor->cutNodes()[1].proposed());
    side.key(*w, "Down");
    side.key(*w, "BackSpace");
    EXPECT_EQ(w->listCount(ctl::CutList), 1);
    EXPECT_EQ(w->listText(ctl::CutList, 0), cut(3, 6));
    side.key(*w, "ctrl+s");
    EXPECT_EQ(read().find("# Proposed"), std::string::npos);
    side.close(*w);
}

TEST_F(TimedBehaviour, CutdeskRepeatsAHeldStepButton) {
    const SampleKeys& sample = Sample();
    EditorController* editor;
    ui::Window* w = OpenCutdesk(side, sample.copy("held"), &editor);
    ASSERT_NE(w, nullptr);
    // One step, the first repeat after 500 ms, then one every 25 ms.
    side.holdButton(*w, ctl::StepOn, 650);
    EXPECT_NEAR(w->sliderPosition(ctl::Slider), 1 + 1 + 6, 2);
    int at = w->sliderPosition(ctl::Slider);
    side.wait(200);
    EXPECT_EQ(w->sliderPosition(ctl::Slider), at); // released: no more
    side.close(*w);
}

TEST_F(Behaviour, CutdeskFrameEditorPicksTheFieldsKelpoCutsAt) {
    const SampleKeys& sample = Sample();
    ASSERT_EQ(sample.pts.size(), 21u);
    QuietBoxes quiet(side.system());
    EditorController* editor;
    const std::string keyFile = sample.copy("fields");
    ui::Window* w = OpenCutdesk(side, keyFile, &editor);
    ASSERT_NE(w, nullptr);
    namespace fed = cutdesk::fed;

    // The start at key 5: 10 fields on with Ctrl, one more, chosen with
    // Delete, accepted with OK.
    std::string caption, position, choice;
    int fields = 0;
    {
        InFrameEditor script(side, [&](ui::Window& f) {
            caption = f.caption();
            side.key(f, "ctrl+End");
            fields = f.sliderPosition(fed::Slider) + 1;
            side.key(f, "ctrl+Home");
            side.key(f, "ctrl+Right");
            side.key(f, "Right");
            position = f.text(fed::PositionBox);
            side.key(f, "Delete");
            choice = f.text(fed::ChoiceBox);
            side.click(f, fed::Ok);
        });
        side.dragSlider(*w, ctl::Slider, {5});
        side.key(*w, "Prior");
        side.settle();
    }
    EXPECT_EQ(caption, "Vexlin Frame Editor  -> Start Cut");
    EXPECT_GT(fields, 20);
    EXPECT_EQ(position, "5.5");
    EXPECT_EQ(choice, " 11");
    EXPECT_EQ(w->text(ctl::StartFieldBox), " 11");
    const std::vector<int> startFrames = editor->fieldImages().fieldsPerFrame();
    // The end at key 7: from the GOP's end two fields back, with the "<" button.
    {
        InFrameEditor script(side, [&](ui::Window& f) {
            caption = f.caption();
            side.key(f, "ctrl+End");
            side.click(f, fed::StepBack);
            side.click(f, fed::StepBack);
            position = f.text(fed::PositionBox);
            side.click(f, fed::AddCut);
            side.click(f, fed::Ok);
        });
        side.dragSlider(*w, ctl::Slider, {7});
        side.click(*w, ctl::FrameEnd);
        side.settle();
    }
    EXPECT_EQ(caption, "Vexlin Frame Editor  -> End Cut");
    EXPECT_EQ(position, "1.0");
    const int endField = editor->fieldImages().lastPosition() - 2;
    EXPECT_EQ(w->text(ctl::StopFieldBox), " " + std::to_string(endField));
    const std::vector<int> endFrames = editor->fieldImages().fieldsPerFrame();
    side.key(*w, "Delete");
    side.key(*w, "ctrl+s");
    EXPECT_FALSE(editor->unsaved());
    const std::string line = cutdesk::formatCutTime(sample.pts[5]) + "   " + cutdesk::formatCutTime(sample.pts[7]);
    char fieldsText[32];
    snprintf(fieldsText, sizeof fieldsText, "   %4d %4d\n", 11, endField);
    std::ifstream in(sample.dir + "/fields.cut", std::ios::binary);
    const std::string saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(saved, "# This cut file created by the Vexlin Cutdesk...\n\n" + line + fieldsText +
                         "# Chapters!\n# Done!\n");
    side.close(*w);

    // Kelpo leaves out the frames from the first one of field 11 on, through
    // the one of the end field.
    const std::string plain = sample.dir + "/fields-plain", cut = sample.dir + "/fields-cut";
    const std::string recording = std::string(VEXLIN_SOURCE_DIR) + "/samples/sample.ty";
    ASSERT_EQ(RunWhilePumping({kKelpo, "-b", recording, plain, "unused"}, true), 0);
    ASSERT_EQ(RunWhilePumping({kKelpo, "-b", "-c", sample.dir + "/fields.cut", recording, cut, "unused"}, true), 0);
    auto display = [&](int n) { return static_cast<int>((sample.pts[n] - sample.pts[0]) / 3003); };
    const int from = display(5) + CutFrameOfField(CutSide::kStart, 11, startFrames);
    const int to = display(7) + CutFrameOfField(CutSide::kEnd, endField, endFrames);
    const int plainFrames = FramesIn(plain + ".vob");
    if (plainFrames < 0) GTEST_SKIP() << "ffprobe cannot count the frames here";
    EXPECT_EQ(FramesIn(cut + ".vob"), plainFrames - (to - from));
}

} // namespace vexlin::behaviour
