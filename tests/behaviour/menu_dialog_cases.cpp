// The "Make Menu:" dialog on every side: an element chosen with the mouse,
// named from its VOB with "^", set with Set Item, the check before drawing
// answering Preview, and a whole Make IFO.
#include <filesystem>
#include <fstream>

#include "desktop/app/DesktopResources.h"
#include "desktop/dvd/MenuDialog.h"
#include "desktop/qtui/QtWindow.h"
#include "desktop/ui/MemoryWindow.h"
#include "tests/behaviour/Side.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TyBuilder.h"

namespace vexlin::behaviour {

namespace {

namespace fs = std::filesystem;
namespace id = app::menuid;
using Lines = std::vector<std::string>;

// The texts of the message boxes shown while it lives, answered Ok on
// every side.
class BoxTexts {
public:
    explicit BoxTexts(ui::WindowSystem& system)
        : qt_(dynamic_cast<qtui::QtWindowSystem*>(&system)), memory_(dynamic_cast<ui::MemoryWindowSystem*>(&system)),
          memoryBefore_(memory_ ? memory_->boxes().size() : 0) {
        if (qt_)
            qt_->setBoxHook([this](const std::string& text, const std::string&, uint32_t) {
                texts_.push_back(text);
                return ui::result::Ok;
            });
    }
    ~BoxTexts() {
        if (qt_) qt_->setBoxHook(nullptr);
    }
    Lines texts() const {
        if (!memory_) return texts_;
        Lines texts;
        for (size_t i = memoryBefore_; i < memory_->boxes().size(); ++i) texts.push_back(memory_->boxes()[i].text);
        return texts;
    }

private:
    qtui::QtWindowSystem* qt_;
    ui::MemoryWindowSystem* memory_;
    size_t memoryBefore_;
    Lines texts_;
};

Lines ListLines(ui::Window& w, int listId) {
    Lines lines;
    for (int i = 0; i < w.listCount(listId); ++i) lines.push_back(w.listText(listId, i));
    return lines;
}

} // namespace

TEST_F(Behaviour, TheMenuDialogSetsAnElementAndChecksBeforeDrawing) {
    char pattern[] = "/tmp/vexlin-menu-XXXXXX";
    const std::string scratch = mkdtemp(pattern);
    const Lines vobs = {scratch + "/one.vob", scratch + "/two.ty.vob"};
    for (const std::string& vob : vobs) std::ofstream(vob) << "vob";
    app::Settings settings;
    settings.dvdDirectory = scratch + "/missing";
    BoxTexts boxes(side.system());

    auto made = std::make_unique<dvd::menudlgController>(scratch, vobs, dvd::MenuDialogSetup{settings, scratch, scratch});
    dvd::menudlgController* controller = made.get();
    ui::Window* w = side.open(app::dlg::MakeMenu, std::move(made));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->caption(), "Make Menu:");
    EXPECT_EQ(ListLines(*w, id::Elements), (Lines{"Menu Element 0", "Menu Element 1"}));
    EXPECT_EQ(ListLines(*w, id::VobFiles), (Lines{vobs[0] + " - FREE", vobs[1] + " - FREE"}));
    EXPECT_TRUE(w->isChecked(id::ChapterEvery));
    EXPECT_TRUE(w->isEnabled(id::Minutes));

    // The second element, chosen with the mouse (its line lies at y 24 on
    // every side: lines of 13 to 24 pixels).
    side.doubleClick(*w, id::Elements, {20, 24});
    side.settle();
    ASSERT_EQ(w->listCurrent(id::Elements), 1);
    EXPECT_EQ(w->text(id::ElementTitle), "Menu Element 1");
    EXPECT_EQ(ListLines(*w, id::VobLink), vobs);
    w->setText(id::VobLink, vobs[1]);
    side.click(*w, id::CopyName);
    EXPECT_EQ(w->text(id::ElementTitle), "two");
    side.click(*w, id::ChapterCut);
    EXPECT_FALSE(w->isEnabled(id::Minutes));
    side.click(*w, id::SetItem);
    side.settle();
    EXPECT_EQ(w->text(id::ElementTitle), "");
    EXPECT_EQ(ListLines(*w, id::Elements), (Lines{"Menu Element 0", "two - " + vobs[1]}));
    EXPECT_EQ(ListLines(*w, id::VobFiles), (Lines{vobs[0] + " - FREE", vobs[1] + " - USED"}));
    EXPECT_EQ(controller->job().elements[1].chapterMode, 0);

    // The other element is no longer offered that VOB.
    side.doubleClick(*w, id::Elements, {20, 6});
    side.settle();
    EXPECT_EQ(ListLines(*w, id::VobLink), (Lines{vobs[0]}));

    // Preview: first the directory, then the title stops it.
    side.click(*w, id::Preview);
    side.settle();
    w->setText(id::IsoLocation, scratch);
    side.click(*w, id::Preview);
    side.settle();
    EXPECT_EQ(boxes.texts(), (Lines{"Destination directory does not exist!", "Menu must have a title!"}));
    EXPECT_EQ(settings.dvdDirectory, scratch);
    side.close(*w);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

// Make IFO on the window's thread of each side: the progress list opens
// and closes around the real tools, which run while the window processes
// its messages, and the build ends with its success box and a VIDEO_TS.
TEST_F(Behaviour, MakeIfoBuildsTheDvdFromTheWindowsThread) {
    char pattern[] = "/tmp/vexlin-menu-XXXXXX";
    const std::string scratch = mkdtemp(pattern);
    std::string error;
    const std::string recording = test::CachedRecording(test::DefaultOptions(test::Layout::kSeries2), nullptr, &error);
    ASSERT_FALSE(recording.empty()) << error;
    test::RunResult kelpo = test::RunProgram({std::string(VEXLIN_BIN_DIR) + "/kelpo", "-b", recording,
                                              scratch + "/Trip", "x"});
    ASSERT_EQ(kelpo.exitCode, 0) << kelpo.output;
    fs::create_directories(scratch + "/dvd");
    app::Settings settings;
    settings.dvdDirectory = scratch + "/dvd";
    BoxTexts boxes(side.system());

    auto made = std::make_unique<dvd::menudlgController>(
        scratch, Lines{scratch + "/Trip.vob"}, dvd::MenuDialogSetup{settings, scratch, VEXLIN_BIN_DIR});
    dvd::menudlgController* controller = made.get();
    ui::Window* w = side.open(app::dlg::MakeMenu, std::move(made));
    ASSERT_NE(w, nullptr);
    controller->command(app::menucmd::AutoAssign, ui::notify::Clicked); // no menu input on every side
    w->setText(id::MenuTitle, "Our Trip");
    side.click(*w, id::MakeIfo);
    side.settle();
    EXPECT_EQ(boxes.texts(), (Lines{"DVD successfully created!\n"}));
    EXPECT_TRUE(fs::exists(scratch + "/dvd/VIDEO_TS/VTS_01_1.VOB"));
    EXPECT_TRUE(fs::exists(scratch + "/dvd/make.sh"));
    side.close(*w);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

} // namespace vexlin::behaviour
