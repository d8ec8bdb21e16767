// A proposal of vexlin-breaks in the editor: opened with the key file
// beside it (and only a proposal: Cutdesk's own cut files wait for Load Cut
// List), its cuts drawn as proposed, kept one by one or all at once, moved
// through the marks, dropped, and saved half-reviewed so that the same cuts
// load back proposed.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cutdesk/editor/EditorFixture.h"

namespace vexlin::cutdesk::testing {
namespace {

namespace fs = std::filesystem;
using kelpo_e2e::ReadText;

class EditorProposal : public ::testing::Test {
protected:
    const TestKeyFile& keys = KelpoKeyFile(2);
    TempDir dir{"cutdesk_editor_proposal_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())};
    std::string keyPath = dir / "Show.key";
    std::string cutPath = dir / "Show.cut";
    void SetUp() override {
        ASSERT_GT(keys.last(), 60);
        fs::copy_file(keys.path, keyPath);
    }
    std::string T(int index) const { return formatCutTime(keys.pts[index]); }
    std::string Cut(int from, int to) const { return T(from) + "   " + T(to); }
    // A proposal as vexlin-breaks writes it: three breaks (the second one's
    // start refined to a field), a chapter point after each.
    std::string Proposal() const {
        return "# This cut file proposed by vexlin-breaks...\n\n"
               "# Proposed break 1: 3 spots\n" + Cut(5, 10) + "     -1   -1\n"
               "# Proposed break 2: 2 spots\n" + Cut(20, 25) + "      2   -1\n"
               "# Proposed break 3: 4 spots\n" + Cut(40, 50) + "     -1   -1\n"
               "# Chapters!\nCHAP:" + T(10) + "\nCHAP:" + T(25) + "\nCHAP:" + T(50) + "\n# Done!\n";
    }
    std::vector<bool> Proposed(const EditorWindow& e) const {
        std::vector<bool> flags;
        for (const CutNode& node : e.editor->cutNodes()) flags.push_back(node.proposed());
        return flags;
    }
};

TEST_F(EditorProposal, StartingOnAKeyFileOpensTheProposalBesideIt) {
    WriteText(cutPath, Proposal());
    EditorWindow e({}, keyPath);
    EXPECT_EQ(e.cuts(), (std::vector<std::string>{Cut(5, 10), Cut(20, 25), Cut(40, 50)}));
    EXPECT_EQ(e.chapters(), (std::vector<std::string>{T(10), T(25), T(50)}));
    EXPECT_EQ(Proposed(e), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(e.editor->cutNodes()[1].startField, 2);
    EXPECT_FALSE(e.editor->unsaved()); // nothing changed yet: closing asks nothing
    EXPECT_TRUE(e.newBoxes().empty());
    EXPECT_EQ(e.text(ctl::Status), " 3 cuts proposed: K keeps");
    // On amber, a "?" after the times; a half refined to a field stays cyan.
    const int mark = 2 + ui::RecordingCanvas(195, 16).textSize(Cut(5, 10)).width + 4;
    const std::string markText = "text " + std::to_string(mark) + ",0 0,0,0 ?";
    EXPECT_EQ(e.window->paintItem(ctl::CutList, 0),
              (std::vector<std::string>{"fill 0,0,195,16 255,204,102", "text 2,0 0,0,0 " + Cut(5, 10), markText}));
    EXPECT_EQ(e.window->paintItem(ctl::CutList, 1),
              (std::vector<std::string>{"fill 0,0,195,16 255,204,102", "fill 0,0,88,16 0,255,255",
                                        "text 2,0 0,0,0 " + Cut(20, 25), markText}));
    e.window->closeBox();
    EXPECT_TRUE(e.window->ended());
    EXPECT_EQ(ReadText(cutPath), Proposal());

    // Cutdesk's own cut file there is not loaded until asked for.
    const std::string own = "# This cut file created by the Vexlin Cutdesk...\n\n" + Cut(5, 10) +
                            "     -1   -1\n# Chapters!\n# Done!\n";
    WriteText(cutPath, own);
    EditorWindow started({}, keyPath);
    EXPECT_TRUE(started.cuts().empty());
    EXPECT_EQ(started.text(ctl::Status), "");
    started.key('L', false, true); // no dialog answer queued: cancelled
    started.system.answerFileDialog(cutPath);
    started.key('L', false, true);
    EXPECT_EQ(started.cuts(), (std::vector<std::string>{Cut(5, 10)}));
    EXPECT_EQ(Proposed(started), (std::vector<bool>{false}));
    EXPECT_EQ(started.text(ctl::Status), "");

    // Another key file opened later brings its proposal only into empty
    // lists: nothing of the user's is replaced.
    const std::string other = dir / "Other.key";
    fs::copy_file(keyPath, other);
    WriteText(dir / "Other.cut", Proposal());
    ASSERT_EQ(started.editor->loadKeyFile(other), 0);
    EXPECT_EQ(started.cuts(), (std::vector<std::string>{Cut(5, 10)}));
    started.key('R', false, true);
    started.key(ui::key::F8);
    started.key('R', false, true);
    started.key(ui::key::F8);
    ASSERT_EQ(started.editor->loadKeyFile(other), 0);
    EXPECT_EQ(started.cuts().size(), 3u);
    EXPECT_EQ(Proposed(started), (std::vector<bool>{true, true, true}));
}

TEST_F(EditorProposal, ProposedCutsAreKeptMovedAndDropped) {
    WriteText(cutPath, Proposal());
    EditorWindow e({}, keyPath);
    ASSERT_EQ(e.cuts().size(), 3u);
    int beeps = e.system.beeps();
    // Keep: nothing selected beeps; the selected one becomes ordinary.
    e.key('K');
    EXPECT_EQ(e.system.beeps(), beeps + 1);
    EXPECT_FALSE(e.editor->unsaved());
    e.window->select(ctl::CutList, 0);
    e.key('K');
    EXPECT_EQ(Proposed(e), (std::vector<bool>{false, true, true}));
    EXPECT_TRUE(e.editor->unsaved());
    EXPECT_EQ(e.text(ctl::Status), " 2 cuts proposed: K keeps");
    const std::vector<std::string> kept = e.window->paintItem(ctl::CutList, 0);
    EXPECT_EQ(kept, (std::vector<std::string>{"fill 0,0,195,16 255,255,255", "text 2,0 0,0,0 " + Cut(5, 10)}));
    e.key('K'); // already kept
    EXPECT_EQ(e.system.beeps(), beeps + 2);
    // Not in chapter mode.
    e.key(ui::key::F8);
    e.window->chooseMenu(cmd::KeepAllProposed);
    EXPECT_EQ(e.system.beeps(), beeps + 3);
    e.key(ui::key::F8);

    // Move: double-clicked, its ends are the marks; deleted, the marks
    // stay; the end moved and the cut added again: an ordinary cut.
    e.window->doubleClickAt(ctl::CutList, 40, 2 * 16 + 5);
    EXPECT_EQ(e.editor->startMark().index, 40);
    EXPECT_EQ(e.editor->endMark().index, 50);
    e.key(ui::key::Back);
    EXPECT_EQ(e.cuts().size(), 2u);
    e.moveTo(52);
    e.key(ui::key::End);
    e.key(ui::key::Delete);
    EXPECT_EQ(e.cuts(), (std::vector<std::string>{Cut(5, 10), Cut(20, 25), Cut(40, 52)}));
    EXPECT_EQ(Proposed(e), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(e.text(ctl::Status), " 1 cut proposed: K keeps");

    // Saved half-reviewed: the marker before the one still proposed only.
    e.key('S', false, true);
    EXPECT_FALSE(e.editor->unsaved());
    const std::string half = "# This cut file created by the Vexlin Cutdesk...\n\n" + Cut(5, 10) +
                             "     -1   -1\n"
                             "# Proposed break 2: 2 spots\n" + Cut(20, 25) + "      2   -1\n" +
                             Cut(40, 52) + "     -1   -1\n"
                             "# Chapters!\nCHAP:" + T(10) + "\nCHAP:" + T(25) + "\nCHAP:" + T(50) + "\n# Done!\n";
    EXPECT_EQ(ReadText(cutPath), half);
    // Loaded back, the same cut is proposed; Ctrl+K keeps every one left.
    e.key('R', false, true);
    e.system.answerFileDialog(cutPath);
    e.window->chooseMenu(cmd::LoadCutList);
    EXPECT_EQ(Proposed(e), (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(e.editor->unsaved());
    e.key('K', false, true);
    EXPECT_EQ(Proposed(e), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(e.editor->unsaved());
    EXPECT_EQ(e.text(ctl::Status), " ");
    e.key('K', false, true); // none left
    EXPECT_EQ(e.system.beeps(), beeps + 4);

    // Drop: deleting a proposed cut is a change like any other.
    e.system.answerFileDialog(cutPath);
    e.window->chooseMenu(cmd::LoadCutList);
    e.key('S', false, true);
    e.window->select(ctl::CutList, 1);
    e.window->chooseMenu(cmd::DeleteCut);
    EXPECT_EQ(e.cuts(), (std::vector<std::string>{Cut(5, 10), Cut(40, 52)}));
    EXPECT_TRUE(e.editor->unsaved());
    e.system.answerBox(ui::result::Yes);
    e.window->closeBox();
    EXPECT_TRUE(e.window->ended());
    EXPECT_EQ(ReadText(cutPath).find("# Proposed"), std::string::npos);
}

TEST_F(EditorProposal, TheKeepCommandsAreInTheEditMenuAndTheHelpBox) {
    EditorWindow e;
    EXPECT_EQ(e.window->menuItemText(cmd::KeepProposed), "&Keep Proposed Cut\tK");
    EXPECT_EQ(e.window->menuItemText(cmd::KeepAllProposed), "Keep All Proposed Cuts\tCtrl+K");
    e.window->chooseMenu(cmd::Shortcuts);
    ASSERT_EQ(e.system.boxes().size(), 1u);
    EXPECT_NE(e.system.boxes()[0].text.find("\n\nK\t\tKeep the selected proposed cut (a ? after its times)\n"
                                            "Ctrl-K\t\tKeep all the proposed cuts"),
              std::string::npos);
}

} // namespace
} // namespace vexlin::cutdesk::testing
