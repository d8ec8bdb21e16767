// The "Make Menu:" dialog on every side: an element chosen with the mouse,
// named from its VOB with "^", set with Set Item, and the check before
// drawing answering Preview.
#include <filesystem>
#include <fstream>

#include "desktop/app/DesktopResources.h"
#include "desktop/dvd/MenuDialog.h"
#include "desktop/qtui/QtWindow.h"
#include "desktop/ui/MemoryWindow.h"
#include "tests/behaviour/Side.h"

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

} // namespace vexlin::behaviour
