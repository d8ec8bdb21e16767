// The GOP preview and the frame-accurate edit's failures on the in-memory
// windows: the preview decodes and shows a GOP a field at a time, replays it
// without reading the source again, and stops on Esc or Space; a source
// that is missing, cut short, replaced by another file, or reached through a
// garbage offset gives the messages and leaves the editor idle, the marks
// as they were and the frame editor unopened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/cutdesk/editor/EditorFixture.h"

namespace vexlin::cutdesk::testing {
namespace {

const std::string kNotEnough = "Cutdesk: We could not read enough data from the file for a frame accurate process...";

class GopPreview : public ::testing::Test {
protected:
    const TestKeyFile& keys = KelpoKeyFile(1);
    EditorWindow e;
    void SetUp() override {
        ASSERT_GT(keys.last(), 20);
        ASSERT_EQ(e.editor->loadKeyFile(keys.path), 0);
    }
    // Runs the clock 15 ms at a time while the preview is on; the status
    // texts it shows on the way.
    std::vector<std::string> Run(int most = 200) {
        std::vector<std::string> status{e.text(ctl::Status)};
        while (e.editor->state() == EditorState::Busy && most-- > 0) {
            e.system.advance(15);
            if (status.back() != e.text(ctl::Status)) status.push_back(e.text(ctl::Status));
        }
        return status;
    }
};

TEST_F(GopPreview, DecodesOnceThenReplaysTheFieldsOfTheKeyFramesGop) {
    e.moveTo(5);
    const int64_t shown = e.editor->framesShown();
    e.key(ui::key::F1);
    EXPECT_EQ(e.editor->state(), EditorState::Busy);
    EXPECT_EQ(e.editor->gopsGathered(), 1);
    // While busy the other commands wait: no mark, no move, no closing.
    e.key(ui::key::Home);
    e.key(ui::key::Right);
    e.window->closeBox();
    EXPECT_EQ(e.editor->startMark().pts, 0u);
    EXPECT_EQ(e.at(), 5);
    EXPECT_FALSE(e.window->ended());
    const std::vector<std::string> decoding = Run();
    ASSERT_GE(decoding.size(), 4u);
    EXPECT_EQ(decoding[0], " Decoding: 5 -> 0");
    EXPECT_EQ(decoding[1], " Decoding: 5 -> 1");
    EXPECT_EQ(decoding.back(), " ");
    EXPECT_EQ(e.editor->state(), EditorState::Idle);
    EXPECT_EQ(e.editor->fieldImages().keyIndex, 5);
    EXPECT_EQ(e.editor->fieldImages().fields.size(), 30u);
    // The key frame is on screen again.
    EXPECT_EQ(e.editor->framesShown(), shown + 1);
    EXPECT_EQ(e.editor->currentPts(), keys.pts[5]);

    // Again on key 5: the same fields, from memory, 15 ms apart, then 250 ms.
    e.window->chooseMenu(cmd::GopPreview);
    EXPECT_EQ(e.editor->gopsGathered(), 1);
    EXPECT_EQ(e.text(ctl::Status), " Displaying: 5 -> 0");
    e.system.advance(15 * 29);
    EXPECT_EQ(e.text(ctl::Status), " Displaying: 5 -> 29");
    e.system.advance(15 + 249);
    EXPECT_EQ(e.editor->state(), EditorState::Busy);
    e.system.advance(1);
    EXPECT_EQ(e.editor->state(), EditorState::Idle);
    EXPECT_EQ(e.text(ctl::Status), " ");

    // Esc stops a replay; the fields still belong to key 5.
    e.key(ui::key::F1);
    e.system.advance(45);
    e.key(ui::key::Escape);
    e.system.advance(250);
    EXPECT_EQ(e.editor->state(), EditorState::Idle);
    EXPECT_EQ(e.editor->fieldImages().keyIndex, 5);
}

// The slider dragged while a preview runs, or a step button held when it
// began, changes nothing: afterwards the slider shows the previewed key frame.
TEST_F(GopPreview, TheSliderAndAHeldStepButtonWaitForThePreview) {
    e.moveTo(4);
    e.editor->command(ctl::StepOn, ui::notify::Pressed); // one step at once, then held
    ASSERT_EQ(e.at(), 5);
    e.key(ui::key::F1);
    e.moveTo(12);
    e.system.advance(200);
    ASSERT_EQ(e.editor->state(), EditorState::Busy);
    e.editor->command(ctl::StepOn, ui::notify::Released); // let go while the preview runs
    Run();
    e.system.advance(1000);
    EXPECT_EQ(e.editor->state(), EditorState::Idle);
    EXPECT_EQ(e.at(), 5);
    EXPECT_EQ(e.editor->currentPts(), keys.pts[5]);
    EXPECT_EQ(e.editor->fieldImages().fields.size(), 30u);
}

TEST_F(GopPreview, ADecodingStoppedBelongsToNoKeyFrameAndTheFrameEditorsDoes) {
    e.moveTo(6);
    e.key(ui::key::F1);
    e.system.advance(30);
    e.key(ui::key::Space);
    EXPECT_EQ(e.editor->fieldImages().keyIndex, -1);
    e.system.advance(250);
    EXPECT_EQ(e.editor->state(), EditorState::Idle);
    EXPECT_EQ(e.editor->currentPts(), keys.pts[6]);
    // Started again, it reads the source again.
    e.key(ui::key::F1);
    EXPECT_EQ(e.editor->gopsGathered(), 2);
    Run();
    EXPECT_EQ(e.editor->fieldImages().keyIndex, 6);
    // A frame-accurate edit on key 8 leaves its GOP's fields; the preview
    // there replays them.
    e.system.onDialog(dlg::FrameEditor, [](ui::MemoryWindow& w) { w.click(fed::Cancel); });
    e.moveTo(8);
    e.key(ui::key::PageDown);
    EXPECT_EQ(e.editor->gopsGathered(), 3);
    EXPECT_EQ(e.editor->fieldImages().keyIndex, 8);
    e.key(ui::key::F1);
    EXPECT_EQ(e.editor->gopsGathered(), 3);
    EXPECT_EQ(e.text(ctl::Status), " Displaying: 8 -> 0");
    Run();
}

TEST_F(GopPreview, TheLastGopsOfATyStreamCannotBeGathered) {
    // The last two GOPs, and with the clip's two-picture last GOP the one
    // before them too.
    for (int n : {keys.last(), keys.last() - 1, keys.last() - 2}) {
        e.moveTo(n);
        e.key(ui::key::PageUp);
        EXPECT_EQ(e.newBoxes(), (std::vector<std::string>{kNotEnough})) << n;
        EXPECT_EQ(e.editor->state(), EditorState::Idle);
        EXPECT_EQ(e.editor->startMark().index, n); // the mark is set all the same
        EXPECT_EQ(e.editor->startMark().field, -1);
        e.key(ui::key::F1);
        EXPECT_EQ(e.newBoxes(), (std::vector<std::string>{kNotEnough})) << n;
        EXPECT_EQ(e.editor->state(), EditorState::Idle);
    }
    for (int id : e.system.opened()) EXPECT_NE(id, dlg::FrameEditor);
    // Those before them can.
    for (int n = keys.last() - 3; n > keys.last() - 6; --n) {
        e.system.onDialog(dlg::FrameEditor, [](ui::MemoryWindow& w) { w.click(fed::Cancel); });
        e.moveTo(n);
        e.key(ui::key::PageUp);
        EXPECT_TRUE(e.newBoxes().empty()) << n;
    }
}

// A key file of its own recording, for damaging the recording.
class BadSource : public ::testing::Test {
protected:
    TempDir dir{"cutdesk_bad_source"};
    std::string source = dir / "show.ty";
    std::string keyPath = dir / "show.key";
    EditorWindow e;
    int last = 0;

    void SetUp() override {
        std::string recording;
        KelpoKeyFile(1, &recording);
        std::filesystem::copy_file(recording, source);
        test::RunResult run = test::RunProgram({Kelpo(), "-k", source, dir / "show", "x"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    void Load() {
        ASSERT_EQ(e.editor->loadKeyFile(keyPath), 0);
        last = e.editor->lastKeyIndex();
        ASSERT_GT(last, 20);
    }
    // Page Up at key n: the boxes it shows; the frame editor must not open.
    std::vector<std::string> EditAt(int n) {
        const size_t opened = e.system.opened().size();
        e.moveTo(n);
        e.newBoxes();
        e.key(ui::key::PageUp);
        EXPECT_EQ(e.editor->state(), EditorState::Idle);
        EXPECT_EQ(e.editor->startMark().index, n);
        EXPECT_EQ(e.editor->startMark().field, -1);
        for (size_t i = opened; i < e.system.opened().size(); ++i) EXPECT_NE(e.system.opened()[i], dlg::FrameEditor);
        return e.newBoxes();
    }
};

TEST_F(BadSource, AMissingSourceSaysWhereItWasLooked) {
    Load();
    std::filesystem::rename(source, source + ".moved");
    EXPECT_EQ(EditAt(3), (std::vector<std::string>{"Cutdesk: Error! Could't open the source TyFile '" + source +
                                                       "'\r\n\r\n   Either you have deleted the .TY file\r\n   or you "
                                                       "have moved it since the key was made.\r\n\r\nPlease rebuild "
                                                       "the keyfile and try again.",
                                                   kNotEnough}));
    // Back where it was, the same key frame gathers.
    std::filesystem::rename(source + ".moved", source);
    e.system.onDialog(dlg::FrameEditor, [](ui::MemoryWindow& w) { w.click(fed::Cancel); });
    e.key(ui::key::PageUp);
    EXPECT_TRUE(e.newBoxes().empty());
}

TEST_F(BadSource, ASourceShorterThanTheKeyFileSays) {
    Load();
    std::filesystem::resize_file(source, std::filesystem::file_size(source) / 2);
    EXPECT_EQ(EditAt(last - 5), (std::vector<std::string>{kNotEnough}));
    // A cut that is not whole chunks.
    std::filesystem::resize_file(source, std::filesystem::file_size(source) - 1000);
    EXPECT_EQ(EditAt(last / 2 - 2), (std::vector<std::string>{kNotEnough}));
}

TEST_F(BadSource, AnotherFileInItsPlace) {
    Load();
    // Bytes that are no recording at all, and a recording of another clip.
    std::vector<char> noise(std::filesystem::file_size(source));
    uint32_t seed = 11;
    for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    std::ofstream(source, std::ios::binary | std::ios::trunc).write(noise.data(), static_cast<std::streamsize>(noise.size()));
    EXPECT_EQ(EditAt(4), (std::vector<std::string>{kNotEnough}));
    test::BuildOptions options = test::DefaultOptions(test::Layout::kStandaloneUk);
    options.video = test::ClipPath("pal.m2v");
    std::filesystem::copy_file(kelpo_e2e::Recording(options, nullptr), source,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(EditAt(4), (std::vector<std::string>{kNotEnough}));
}

TEST_F(BadSource, AKeyRecordWhoseOffsetPointsIntoGarbage) {
    // Key record 4's source offset moved into the middle of a chunk, and
    // record 6's far past the end of the recording.
    std::vector<uint8_t> bytes = kelpo_e2e::ReadBytes(keyPath);
    size_t at = 8;
    for (int record = 0; at + 32 <= bytes.size(); ++record) {
        uint64_t offset = 0;
        for (int b = 0; b < 8; ++b) offset |= uint64_t(bytes[at + 24 + b]) << (8 * b);
        if (record == 4) offset += 70001;
        if (record == 6) offset = uint64_t(1) << 40;
        for (int b = 0; b < 8; ++b) bytes[at + 24 + b] = static_cast<uint8_t>(offset >> (8 * b));
        const uint32_t length = bytes[at + 8] | bytes[at + 9] << 8 | bytes[at + 10] << 16 | uint32_t(bytes[at + 11]) << 24;
        at += 32 + length;
    }
    std::ofstream(keyPath, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Load();
    for (int n : {4, 6}) {
        std::vector<std::string> boxes = EditAt(n);
        EXPECT_EQ(boxes, (std::vector<std::string>{kNotEnough})) << n;
    }
}

} // namespace
} // namespace vexlin::cutdesk::testing
