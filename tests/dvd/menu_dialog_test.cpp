// The "Make Menu:" dialog driven on the in-memory windows: opening from the
// settings, the lists, editing elements, the VOB and file commands, the
// defaults, and the check before drawing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "desktop/app/DesktopResources.h"
#include "desktop/dvd/MenuDialog.h"
#include "desktop/ui/MemoryWindow.h"
#include "tests/app/TempDir.h"

using namespace vexlin;
using namespace vexlin::dvd;
using ui::MemoryWindow;
namespace id = app::menuid;
namespace cmd = app::menucmd;
using Lines = std::vector<std::string>;

namespace {

// Each test prepares `settings` and files, plays whole dialogs, and checks the result in the job,
// the boxes and the file dialogs. The controller writes back into `settings`, so it is declared
// after them: members are destroyed in reverse order and the controller goes first. The system
// keeps its boxes and file dialogs across runs, so a second Run in a test adds to them.
struct MenuDialogTest : ::testing::Test {
    MenuDialogTest() : system(app::DesktopResources()) {}

    // Creates the file below `vobs` and gives its full path, the form in which the job keeps a
    // VOB.
    std::string Vob(const std::string& name, const std::string& text = "vob") const {
        dir.write("vobs/" + name, text);
        return dir / ("vobs/" + name);
    }

    // Runs the dialog on `vobs`, `user` acting in it; the controller stays
    // for the test to read its job.
    void Run(const Lines& vobs, std::function<void(MemoryWindow&)> user) {
        // The new controller replaces that of an earlier Run, so references into the old job end
        // here. The same folder serves as start folder and program folder, which puts the
        // templates in `templates` below it. `user` has to be registered before runModal, which
        // plays it and returns once it is through, even when no button closed the dialog.
        controller = std::make_unique<menudlgController>(dir / "vobs", vobs, MenuDialogSetup{settings, dir.path(), dir.path()});
        system.onDialog(app::dlg::MakeMenu, std::move(user));
        system.runModal(app::dlg::MakeMenu, *controller, nullptr);
    }

    // The texts of the boxes shown since the `from`th.
    std::vector<std::string> BoxTexts(size_t from = 0) const {
        // Boxes pile up over the test's runs; `from` skips those of earlier ones.
        std::vector<std::string> texts;
        for (size_t i = from; i < system.boxes().size(); ++i) texts.push_back(system.boxes()[i].text);
        return texts;
    }

    TempDir dir;
    ui::MemoryWindowSystem system;
    app::Settings settings;
    std::unique_ptr<menudlgController> controller;
};

} // namespace

// Follows the settings into the controls and then into the job. Alignment is -1 left, 0 centre, 1
// right; chapter mode 2 is the user's points. The element values differ from the fixed ones that
// Clear Item gives, so a control that ignored the settings would show.
TEST_F(MenuDialogTest, OpensFromTheDefaultsWithOneFreeElementPerVob) {
    settings.titleSize = 30;
    settings.titleName = "Liberation Serif";
    settings.titleUnderline = 0;
    settings.titleAlign = 1;
    settings.fontSize = 18;
    settings.fontName = "liberation sans"; // letter case ignored
    settings.fontAlign = -1;
    settings.chapterMode = 2;
    settings.chapterMinutes = 7;
    settings.quality = 2;
    settings.dvdDirectory = "/srv/dvd";
    system.setFontFamilies({"Liberation Sans", "Liberation Serif", "Wingdings LET Plain"});
    // Given out of order on purpose: the list of files is sorted, so vobs[1] comes first, while a
    // VOB's number in the job stays its place in this list.
    const Lines vobs = {Vob("b.vob"), Vob("a.vob")};
    Run(vobs, [&](MemoryWindow& w) {
        EXPECT_EQ(w.caption(), "Make Menu:");
        EXPECT_EQ(w.lines(id::Elements), (Lines{"Menu Element 0", "Menu Element 1"}));
        EXPECT_EQ(w.lines(id::VobFiles), (Lines{vobs[1] + " - FREE", vobs[0] + " - FREE"})); // sorted
        EXPECT_EQ(w.text(id::IsoLocation), "/srv/dvd");
        EXPECT_EQ(w.text(id::MenuTitle), "");
        EXPECT_EQ(w.text(id::TitleSize), "30");
        EXPECT_EQ(w.text(id::ElementSize), "18");
        EXPECT_EQ(w.text(id::Minutes), "7");
        EXPECT_FALSE(w.isEnabled(id::Minutes)); // only for "Every"
        EXPECT_TRUE(w.isChecked(id::ChapterUser));
        EXPECT_TRUE(w.isChecked(id::TitleRight));
        EXPECT_FALSE(w.isChecked(id::Underline));
        EXPECT_TRUE(w.isChecked(id::ElementLeft));
        EXPECT_EQ(w.text(id::TitleFont), "Liberation Serif");
        EXPECT_EQ(w.text(id::ElementFont), "Liberation Sans");
        // Families cut before " LET "; Courier New (drawn by fontconfig's
        // substitute) is offered though not installed under that name.
        EXPECT_EQ(w.lines(id::TitleFont), (Lines{"Courier New", "Liberation Sans", "Liberation Serif", "Wingdings"}));
        EXPECT_FALSE(w.isMenuItemChecked(cmd::Quality1));
        EXPECT_TRUE(w.isMenuItemChecked(cmd::Quality2));
        EXPECT_TRUE(w.isMenuItemChecked(cmd::DoMenu));
        for (int greyed : {cmd::DoMenu, cmd::NoMenu, cmd::ForceUk}) EXPECT_FALSE(w.isMenuItemEnabled(greyed));
        EXPECT_FALSE(w.isMenuItemChecked(cmd::ShowMenuBoxes));
        // Field limits (the minutes field once "Every" enables it).
        w.click(id::ChapterEvery);
        const std::pair<int, size_t> limits[] = {{id::IsoLocation, 250}, {id::MenuTitle, 175},
                                                 {id::ElementTitle, 175}, {id::Minutes, 2},
                                                 {id::TitleSize, 3}, {id::ElementSize, 3}};
        for (auto [control, limit] : limits) {
            w.type(control, std::string(300, '7'));
            EXPECT_EQ(w.text(control).size(), limit) << control;
        }
        w.click(id::Cancel);
    });
    const DvdJob& job = controller->job();
    ASSERT_EQ(job.elements.size(), 2u);
    EXPECT_EQ(job.localDirectory, dir / "vobs/");
    EXPECT_EQ(job.elements[1].vob, -1);
    EXPECT_EQ(job.elements[1].chapterMode, 2);
    EXPECT_EQ(job.elements[1].chapterMinutes, 7);
    EXPECT_EQ(job.elements[1].fontSize, 18);
    // The job keeps the name as the settings spell it; the match with the installed family shows
    // in the control alone.
    EXPECT_EQ(job.elements[1].fontName, "liberation sans");
    EXPECT_EQ(job.elements[1].align, -1);
    EXPECT_EQ(job.quality, 2);
    EXPECT_EQ(job.header.titleSize, 30);
    EXPECT_FALSE(job.header.underline);
}

// Extensions are matched with their letter case, and more than one may go: b.ty.vob gives b, while
// d.VOB keeps its whole name.
TEST_F(MenuDialogTest, AutoAssignNamesLinksEachVobAndCutsItsExtensionsAsWritten) {
    const Lines vobs = {Vob("a.vob"), Vob("b.ty.vob"), Vob("c.mpeg"), Vob("d.VOB")};
    Run(vobs, [&](MemoryWindow& w) {
        w.chooseMenu(cmd::AutoAssign);
        EXPECT_EQ(w.lines(id::Elements), (Lines{"a - " + vobs[0], "b - " + vobs[1], "c - " + vobs[2],
                                                "d.VOB - " + vobs[3]}));
        for (const std::string& line : w.lines(id::VobFiles)) EXPECT_TRUE(line.ends_with(" - USED")) << line;
        // Hide VOB Path: the names alone, in both lists.
        w.chooseMenu(cmd::HideVobPath);
        EXPECT_TRUE(w.isMenuItemChecked(cmd::HideVobPath));
        EXPECT_EQ(w.lines(id::Elements)[1], "b - b.ty.vob");
        EXPECT_EQ(w.lines(id::VobFiles), (Lines{"a.vob - USED", "b.ty.vob - USED", "c.mpeg - USED", "d.VOB - USED"}));
    });
    // show.mpg.ty.vob loses .vob, .ty and .mpg. A name made of nothing but an extension leaves an
    // empty title.
    EXPECT_EQ(VobTitle("/x/show.mpg.ty.vob"), "show");
    EXPECT_EQ(VobTitle("/x/Show.MPG"), "Show.MPG");
    EXPECT_EQ(VobTitle(".vob"), "");
}

// What is typed for an element stays in the fields until Set Item stores it in the element, links
// the VOB and empties the title and link fields.
TEST_F(MenuDialogTest, SetItemLinksTheVobAndTakesItOutOfEveryOtherElementsChoice) {
    settings.fontAlign = 0;
    const Lines vobs = {Vob("one.vob"), Vob("two.vob"), Vob("three.vob")};
    Run(vobs, [&](MemoryWindow& w) {
        w.click(id::SetItem); // without a selection: nothing
        EXPECT_EQ(w.lines(id::Elements)[0], "Menu Element 0");

        w.select(id::Elements, 0);
        EXPECT_EQ(w.text(id::ElementTitle), "Menu Element 0");
        EXPECT_EQ(w.lines(id::VobLink), vobs); // every free VOB, in VOB order
        EXPECT_EQ(w.text(id::VobLink), "");
        w.selectLine(id::VobLink, vobs[1]);
        // The title comes from the VOB chosen in the link field, with its extension cut, before
        // the link itself is stored.
        w.click(id::CopyName);
        EXPECT_EQ(w.text(id::ElementTitle), "two");
        w.type(id::ElementTitle, "Second Show");
        w.click(id::ChapterEvery);
        EXPECT_TRUE(w.isEnabled(id::Minutes));
        w.type(id::Minutes, "12");
        w.type(id::ElementSize, "22");
        w.selectLine(id::ElementFont, "Liberation Serif");
        w.click(id::ElementRight);
        w.click(id::SetItem);
        EXPECT_EQ(w.text(id::ElementTitle), "");
        EXPECT_EQ(w.text(id::VobLink), "");
        EXPECT_EQ(w.lines(id::Elements)[0], "Second Show - " + vobs[1]);
        // Sorted by name, three.vob stands before two.vob here; the VOB Link choice above keeps
        // the order of the VOBs.
        EXPECT_EQ(w.lines(id::VobFiles), (Lines{vobs[0] + " - FREE", vobs[2] + " - FREE", vobs[1] + " - USED"}));

        // Every other element is offered the two free VOBs only.
        for (int other : {1, 2}) {
            // Selecting an element fills its VOB Link choice again from the links as they are now,
            // so vobs[1] has gone for these two.
            w.select(id::Elements, other);
            EXPECT_EQ(w.lines(id::VobLink), (Lines{vobs[0], vobs[2]})) << other;
        }
        // The element itself gets its own back, chosen, and its values.
        w.select(id::Elements, 0);
        // Its own VOB counts as free for the element itself and returns to its place in VOB order.
        EXPECT_EQ(w.lines(id::VobLink), vobs);
        EXPECT_EQ(w.text(id::VobLink), vobs[1]);
        EXPECT_EQ(w.text(id::Minutes), "12");
        EXPECT_TRUE(w.isChecked(id::ChapterEvery));
        EXPECT_EQ(w.text(id::ElementSize), "22");
        EXPECT_EQ(w.text(id::ElementFont), "Liberation Serif");
        EXPECT_TRUE(w.isChecked(id::ElementRight));

        // A VOB Link text that names no VOB keeps the link.
        w.type(id::VobLink, "/nowhere.vob");
        // The mode is changed along with the unknown link text to show that Set Item still stores
        // the other fields: mode 0 is saved while the link stays 1. The 12 minutes are kept too,
        // though mode 0 has no interval.
        w.click(id::ChapterCut);
        w.click(id::SetItem);
    });
    const MenuElement& e = controller->job().elements[0];
    EXPECT_EQ(e.vob, 1);
    EXPECT_EQ(e.title, "Second Show");
    EXPECT_EQ(e.chapterMode, 0);
    EXPECT_EQ(e.chapterMinutes, 12);
    EXPECT_EQ(e.fontSize, 22);
    EXPECT_EQ(e.fontName, "Liberation Serif");
    EXPECT_EQ(e.align, 1);
}

// Two resets with different sources. Clear Item puts one element back to fixed values: mode 1, 5
// minutes, size 15, Courier New, centred. Clear All takes the chapter settings from the defaults,
// but the font, its size and the alignment from the fixed set. The settings here differ from each
// fixed value, so the source of a value can be told.
TEST_F(MenuDialogTest, ClearItemAndClearAllGiveBackTheFixedValues) {
    settings.chapterMode = 2;
    settings.chapterMinutes = 9;
    settings.fontSize = 20;
    settings.fontName = "Liberation Sans";
    settings.fontAlign = 1;
    const Lines vobs = {Vob("a.vob"), Vob("b.vob")};
    Run(vobs, [&](MemoryWindow& w) {
        w.chooseMenu(cmd::AutoAssign);
        w.select(id::Elements, 1);
        w.click(id::ClearItem);
        EXPECT_EQ(w.text(id::ElementTitle), "");
        EXPECT_EQ(w.lines(id::Elements), (Lines{"a - " + vobs[0], "Menu Element 1"}));
        EXPECT_EQ(w.lines(id::VobFiles), (Lines{vobs[0] + " - USED", vobs[1] + " - FREE"}));
    });
    const MenuElement& cleared = controller->job().elements[1];
    EXPECT_EQ(cleared.title, "Menu Element 1");
    EXPECT_EQ(cleared.vob, -1);
    EXPECT_EQ(cleared.chapterMode, 1);
    EXPECT_EQ(cleared.chapterMinutes, 5);
    EXPECT_EQ(cleared.fontSize, 15);
    EXPECT_EQ(cleared.fontName, "Courier New");
    EXPECT_EQ(cleared.align, 0);
    EXPECT_EQ(controller->job().elements[0].fontSize, 20); // the defaults, untouched

    // This run makes a new controller, so `cleared` refers to a job that is gone and must not be
    // read below.
    Run(vobs, [&](MemoryWindow& w) {
        w.chooseMenu(cmd::AutoAssign);
        w.click(id::ClearAll);
        EXPECT_EQ(w.lines(id::Elements), (Lines{"Menu Element 0", "Menu Element 1"}));
        EXPECT_EQ(w.text(id::Background), "");
    });
    for (const MenuElement& e : controller->job().elements) {
        EXPECT_EQ(e.vob, -1);
        EXPECT_EQ(e.chapterMode, 2); // the defaults' chapter settings
        EXPECT_EQ(e.chapterMinutes, 9);
        EXPECT_EQ(e.fontSize, 15);
        EXPECT_EQ(e.fontName, "Courier New");
        EXPECT_EQ(e.align, 0);
        EXPECT_EQ(e.extraVobs, "");
    }
    EXPECT_FALSE(controller->job().header.background.loaded);
}

// An extra VOB belongs to the element selected at the time. Without a selection both commands
// answer with a box and use up no file dialog.
TEST_F(MenuDialogTest, ExtraVobsNeedASelectedElementAndShowTheirNames) {
    const Lines vobs = {Vob("main.vob")};
    const std::string part2 = Vob("part 2.vob"), part3 = Vob("part3.vob");
    // File dialog answers are used up in order, one per dialog, so the two Attach clicks get part
    // 2 and then part 3.
    system.answerFileDialog(part2);
    system.answerFileDialog(part3);
    system.onDialog(app::dlg::AttachedVobs, [](MemoryWindow& w) {
        w.click(app::ctl::Attach);
        w.click(app::ctl::Attach);
        w.click(ui::result::Ok);
    });
    Run(vobs, [&](MemoryWindow& w) {
        w.chooseMenu(cmd::AttachExtra);
        w.chooseMenu(cmd::RemoveExtra);
        w.select(id::Elements, 0);
        w.click(id::ExtraBrowse);
        // The field shows bare file names, each followed by "| ", while the job keeps full paths,
        // each followed by '|'.
        EXPECT_EQ(w.text(id::ExtraVobs), "part 2.vob| part3.vob| ");
        w.select(id::Elements, 0); // shown again on selection
        EXPECT_EQ(w.text(id::ExtraVobs), "part 2.vob| part3.vob| ");
    });
    ASSERT_EQ(system.boxes().size(), 2u);
    EXPECT_EQ(system.boxes()[0].text, "Sorry... To attach an 'extra' vob a menu element must be selected...");
    EXPECT_EQ(system.boxes()[1].text, "Sorry... To dettach an 'extra' vob a menu element must be selected...");
    EXPECT_EQ(system.boxes()[0].caption, "Vexlin");
    ASSERT_EQ(system.fileDialogs().size(), 2u);
    EXPECT_EQ(system.fileDialogs()[0].directory, dir / "vobs/");
    EXPECT_EQ(controller->job().elements[0].extraVobs, part2 + "|" + part3 + "|");

    Run(vobs, [&](MemoryWindow& w) {
        w.select(id::Elements, 0);
        w.chooseMenu(cmd::RemoveExtra);
        EXPECT_EQ(w.text(id::ExtraVobs), "");
    });
    EXPECT_EQ(controller->job().elements[0].extraVobs, "");
}

TEST_F(MenuDialogTest, SizeReportCountsLinkedVobsAndTheirExtras) {
    const std::string big1 = dir / "vobs/big1.vob", big2 = dir / "vobs/big2.vob";
    // truncate needs the files to be there, so they are made empty first and then stretched to
    // 1024 meg each, 2048 together.
    Vob("big1.vob", "");
    Vob("big2.vob", "");
    ASSERT_EQ(truncate(big1.c_str(), 1ll << 30), 0); // sparse: no real gigabyte on disk
    ASSERT_EQ(truncate(big2.c_str(), 1ll << 30), 0);
    // These 3 meg are linked to no element: counting them would give 2051 meg in 3 files.
    const std::string unlinked = Vob("unlinked.vob", std::string(3 << 20, 'u'));
    Run({big1, big2, unlinked}, [&](MemoryWindow& w) {
        w.select(id::Elements, 0);
        w.selectLine(id::VobLink, big1);
        w.click(id::SetItem);
        w.select(id::Elements, 1);
        w.selectLine(id::VobLink, big2);
        w.click(id::SetItem);
        w.chooseMenu(cmd::SizeReport);
    });
    ASSERT_EQ(system.boxes().size(), 1u);
    EXPECT_EQ(system.boxes()[0].text,
              "There are 2048 meg in the 2 vob files currently selected.\r\n\r\n"
              "(Roughly 4500 meg will fit on 1 DVD)\r\n");
    EXPECT_EQ(system.boxes()[0].caption, "Vexlin");

    // Files that cannot be read are named and left out of the count.
    controller.reset();
    // gone.vob is not created. It is linked to element 0 and also attached to element 1 as an
    // extra, so both kinds of failure come up in one report.
    const std::string gone = dir / "vobs/gone.vob";
    system.answerFileDialog(gone);
    system.answerFileDialog(big2);
    system.onDialog(app::dlg::AttachedVobs, [](MemoryWindow& w) {
        w.click(app::ctl::Attach);
        w.click(app::ctl::Attach);
        w.click(ui::result::Ok);
    });
    Run({gone, big1}, [&](MemoryWindow& w) {
        w.chooseMenu(cmd::AutoAssign);
        w.select(id::Elements, 1);
        w.chooseMenu(cmd::AttachExtra);
        w.chooseMenu(cmd::SizeReport);
    });
    // The box for an extra names the VOB it hangs on, big1, not the extra itself. big1 and the
    // readable extra big2 still add up to 2048 meg in 2 files. Box 0 belongs to the first run and
    // is skipped.
    EXPECT_EQ(BoxTexts(1), (Lines{"Couldn't get stat information for\r\n  " + gone,
                                 "Couldn't get stat information for the ExtraVob for\r\n  " + big1,
                                 "There are 2048 meg in the 2 vob files currently selected.\r\n\r\n"
                                 "(Roughly 4500 meg will fit on 1 DVD)\r\n"}));
}

// Set Defaults reads the controls as they stand and needs no selected element. It writes the
// shared settings, from which elements added later start.
TEST_F(MenuDialogTest, SetDefaultsStoresTheFieldsAndSaysSo) {
    settings.fontAlign = 0;
    Run({Vob("a.vob")}, [&](MemoryWindow& w) {
        w.type(id::TitleSize, "32");
        w.selectLine(id::TitleFont, "Liberation Serif");
        w.click(id::ChapterEvery);
        w.type(id::Minutes, "10");
        w.type(id::ElementSize, "16");
        w.selectLine(id::ElementFont, "Liberation Mono");
        w.click(id::ElementLeft);
        w.chooseMenu(cmd::SetDefaults);
        // New elements take them.
        system.answerFileDialog(dir / "vobs/a.vob");
        // The file is already VOB 0 and is accepted again, as VOB 1 with an element of its own.
        w.chooseMenu(cmd::AddVob);
        EXPECT_EQ(w.lines(id::Elements).back(), "Menu Element 1");
    });
    ASSERT_EQ(system.boxes().size(), 1u);
    EXPECT_EQ(system.boxes()[0].caption, "New DVD Menu Defaults");
    EXPECT_EQ(system.boxes()[0].text,
              "New Defaults:\r\n\r\n  Title Font Size: 32\r\n  Title Font Name: Liberation Serif\r\n\r\n"
              "  Chapter Mode: Every # Minutes\r\n  Every # Minutes: 10\r\n\r\n  Item Font Size: 16\r\n"
              "  Item Font name: Liberation Mono\r\n  Item Font Alignment: Left\r\n");
    EXPECT_EQ(settings.titleSize, 32);
    EXPECT_EQ(settings.titleName, "Liberation Serif");
    EXPECT_EQ(settings.chapterMode, 1);
    EXPECT_EQ(settings.chapterMinutes, 10);
    EXPECT_EQ(settings.fontSize, 16);
    EXPECT_EQ(settings.fontName, "Liberation Mono");
    EXPECT_EQ(settings.fontAlign, -1);
    ASSERT_EQ(system.fileDialogs().size(), 1u);
    EXPECT_EQ(system.fileDialogs()[0].title, "VOB File To Add:");
    const MenuElement& added = controller->job().elements.back();
    EXPECT_EQ(controller->job().vobs.size(), 2u);
    EXPECT_EQ(added.fontSize, 16);
    EXPECT_EQ(added.fontName, "Liberation Mono");
    EXPECT_EQ(added.chapterMinutes, 10);

    // The other modes' names.
    Run({}, [&](MemoryWindow& w) {
        w.click(id::ChapterUser);
        w.click(id::ElementCenter);
        w.chooseMenu(cmd::SetDefaults);
        w.click(id::ChapterCut);
        w.click(id::ElementRight);
        w.chooseMenu(cmd::SetDefaults);
    });
    ASSERT_EQ(system.boxes().size(), 3u);
    EXPECT_NE(system.boxes()[1].text.find("Chapter Mode: User Chapter Points\r\n"), std::string::npos);
    EXPECT_NE(system.boxes()[1].text.find("Alignment: Center\r\n"), std::string::npos);
    EXPECT_NE(system.boxes()[2].text.find("Chapter Mode: Editor Cut Points\r\n"), std::string::npos);
    EXPECT_NE(system.boxes()[2].text.find("Alignment: Right\r\n"), std::string::npos);
}

// The title is empty at the first Preview too, yet the directory's box alone appears: the check
// looks at the directory before the title and stops at the first failure.
TEST_F(MenuDialogTest, CheckBeforeDrawingStopsAtTheDirectoryAndTheTitle) {
    const std::string out = dir / "out";
    std::filesystem::create_directories(out);
    Run({Vob("a.vob")}, [&](MemoryWindow& w) {
        w.type(id::IsoLocation, dir / "missing");
        w.click(id::Preview);
        w.type(id::IsoLocation, out + "/");
        w.click(id::Preview);
        w.type(id::MenuTitle, "Holiday");
        w.click(id::Preview);
    });
    EXPECT_EQ(BoxTexts(), (Lines{"Destination directory does not exist!", "Menu must have a title!"}));
    EXPECT_EQ(system.boxes()[0].caption, "Vexlin IFO Menu");
    // The field's text became the DVD directory of the settings; the
    // preview opened once the check passed.
    EXPECT_EQ(settings.dvdDirectory, out + "/");
    // The job's directory is stored without the slash that the settings keep as typed.
    EXPECT_EQ(controller->job().dvdDirectory, out);
    EXPECT_EQ(controller->job().header.title, "Holiday");
    EXPECT_EQ(std::count(system.opened().begin(), system.opened().end(), app::dlg::Preview), 1);
}

TEST_F(MenuDialogTest, DirectoryPickerFillsTheIsoLocationWithoutItsSlash) {
    std::filesystem::create_directories(dir / "out/dvd");
    settings.dvdDirectory = dir / "out";
    system.onDialog(app::dlg::PickDirectory, [&](MemoryWindow& w) {
        // The picker opens on the directory of the field, which came from the settings, and shows
        // it with a slash at the end.
        EXPECT_EQ(w.text(app::ctl::DirField), dir / "out/");
        // The double click goes into the folder, so Ok then takes out/dvd itself.
        w.doubleClick(app::ctl::DirList, w.listFindPrefix(app::ctl::DirList, "dvd", 0));
        w.click(app::ctl::PickOk);
    });
    Run({Vob("a.vob")}, [&](MemoryWindow& w) {
        w.click(id::IsoBrowse);
        EXPECT_EQ(w.text(id::IsoLocation), dir / "out/dvd");
    });
    EXPECT_EQ(controller->job().dvdDirectory, dir / "out/dvd");
}

TEST_F(MenuDialogTest, ViewAndQualityItemsToggle) {
    Run({Vob("a.vob")}, [&](MemoryWindow& w) {
        w.chooseMenu(cmd::ShowMenuBoxes);
        EXPECT_TRUE(w.isMenuItemChecked(cmd::ShowMenuBoxes));
        // The two quality items exclude each other, while Show Menu Boxes is switched on its own.
        w.chooseMenu(cmd::Quality2);
        EXPECT_FALSE(w.isMenuItemChecked(cmd::Quality1));
        EXPECT_TRUE(w.isMenuItemChecked(cmd::Quality2));
        w.chooseMenu(cmd::Exit);
        EXPECT_TRUE(w.ended());
    });
    EXPECT_TRUE(controller->job().header.showMenuBoxes);
    EXPECT_EQ(controller->job().quality, 2);
    EXPECT_EQ(settings.quality, 1); // the job's own: not a default
}

namespace {

// A 24-bit BMP of `width` x `height` pixels, all one colour.
std::string Bmp(int width, int height) {
    // BMP rows are padded to a multiple of 4 bytes: 8 pixels take 24 bytes and need none, 5 would
    // take 15 and be stored in 16.
    const int row = (width * 3 + 3) / 4 * 4;
    // 54 is the 14-byte file header plus the 40-byte info header; 8 x 4 pixels give 54 + 96 = 150.
    const uint32_t size = 54 + row * height;
    std::string b(size, '\0');
    // BMP numbers are little-endian, so the low byte goes first whatever the machine's own order.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    // The file's size, where the pixels start, the info header's size, then width and height. A
    // positive height means that rows run from the bottom up, which makes no difference for a
    // single colour.
    put32(2, size), put32(10, 54), put32(14, 40), put32(18, width), put32(22, height);
    b[26] = 1, b[28] = 24;
    // Pixels are stored blue, green, red, so setting the first byte of each gives a medium blue.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b[54 + y * row + x * 3] = '\x80';
    return b;
}

} // namespace

TEST_F(MenuDialogTest, BackgroundPicturesLoadIntoTheLabelAndFailuresSaySo) {
    dir.write("templates/sky.bmp", Bmp(8, 4));
    dir.write("templates/broken.bmp", "not a picture");
    // The three file dialogs get an unreadable picture, a good one and a cancel, in this order.
    // Neither the failure nor the cancel changes the label.
    system.answerFileDialog(dir / "templates/broken.bmp");
    system.answerFileDialog(dir / "templates/sky.bmp");
    system.answerFileDialog(std::nullopt);
    Run({Vob("a.vob")}, [&](MemoryWindow& w) {
        w.chooseMenu(cmd::LoadBackground);
        EXPECT_EQ(w.text(id::Background), "");
        w.click(id::BackgroundBrowse);
        EXPECT_EQ(w.text(id::Background), dir / "templates/sky.bmp");
        w.chooseMenu(cmd::LoadBackground); // cancelled: the picture stays
        EXPECT_EQ(w.text(id::Background), dir / "templates/sky.bmp");
    });
    ASSERT_EQ(system.fileDialogs().size(), 3u);
    EXPECT_EQ(system.fileDialogs()[0].directory, dir / "templates");
    ASSERT_FALSE(system.boxes().empty());
    EXPECT_EQ(system.boxes().back().text, "Failed to read the Bitmap '" + dir / "templates/broken.bmp" + "'");
    // `loaded` stays true after the cancel, and the width of 8 is that of sky.bmp, so the picture
    // itself is kept and not just its label.
    EXPECT_TRUE(controller->job().header.background.loaded);
    EXPECT_EQ(controller->job().header.background.width, 8);

    system.answerFileDialog(dir / "templates/sky.bmp");
    Run({Vob("a.vob")}, [&](MemoryWindow& w) {
        w.click(id::BackgroundBrowse);
        w.chooseMenu(cmd::ClearBackground);
        EXPECT_EQ(w.text(id::Background), "");
    });
    EXPECT_FALSE(controller->job().header.background.loaded);
}

TEST_F(MenuDialogTest, TemplatesSetTheFieldsAndRefreshReadsTheSameFileAgain) {
    // The font is given as the start of a family's name in small letters and still finds
    // Liberation Serif. The header's values go to the fields and the two CELL blocks to elements 0
    // and 1 in order. A cell names just what it sets, so the second one has nothing but an
    // alignment.
    dir.write("templates/trip.TMP",
              "# a trip\r\nVERSION:1\r\nNUMCELLS:2\r\nHEADER:\r\nDVDDIR:/srv/trip\r\nTITLE:Our Trip\r\n"
              "FONT:liberation se\r\nSIZE:36\r\nALIGN:-1\r\nUNDERLINE:0\r\nCELLS:\r\n"
              "CELL:\r\nRECT:20,100,330,140\r\nSIZE:19\r\nCHAPMODE:2\r\nCELL:\r\nALIGN:1\r\n");
    dir.write("templates/bad.TMP", "VERSION:2\r\nNUMCELLS:1\r\n");
    const Lines vobs = {Vob("a.vob"), Vob("b.vob")};
    Run(vobs, [&](MemoryWindow& w) {
        w.chooseMenu(cmd::RefreshMenu); // none chosen yet: nothing
        EXPECT_TRUE(system.fileDialogs().empty());
        system.answerFileDialog(dir / "templates/trip.TMP");
        w.chooseMenu(cmd::LoadMenu);
        EXPECT_EQ(w.text(id::IsoLocation), "/srv/trip");
        EXPECT_EQ(w.text(id::MenuTitle), "Our Trip");
        EXPECT_EQ(w.text(id::TitleFont), "Liberation Serif");
        EXPECT_EQ(w.text(id::TitleSize), "36");
        EXPECT_TRUE(w.isChecked(id::TitleLeft));
        EXPECT_FALSE(w.isChecked(id::Underline));
        w.select(id::Elements, 0);
        EXPECT_EQ(w.text(id::ElementSize), "19");
        EXPECT_TRUE(w.isChecked(id::ChapterUser));
        // Changed by hand, then read again from the same file.
        w.type(id::MenuTitle, "Changed");
        // Refresh reads the remembered path without a file dialog: two dialogs in all are counted
        // below, one per Load Menu.
        w.chooseMenu(cmd::RefreshMenu);
        EXPECT_EQ(w.text(id::MenuTitle), "Our Trip");
        system.answerFileDialog(dir / "templates/bad.TMP");
        w.chooseMenu(cmd::LoadMenu);
    });
    ASSERT_EQ(system.fileDialogs().size(), 2u);
    EXPECT_EQ(system.fileDialogs()[0].title, "Template File To Use:");
    EXPECT_EQ(system.fileDialogs()[0].directory, dir / "templates");

    EXPECT_EQ(controller->templatePath(), dir / "templates/bad.TMP");
    EXPECT_EQ(BoxTexts(), (Lines{"ERROR: Wrong version of template file.\r\nFound version 2, should be 1",
                                 "Load Template Error'ed out..."}));
    // The values of trip.TMP are still there: the wrong version stops the load before it changes
    // these cells and elements, though the path remembered is now that of bad.TMP.
    EXPECT_EQ(controller->job().cells[0], (ui::Rect{20, 100, 330, 140}));
    EXPECT_EQ(controller->job().elements[1].align, 1);
}


// Started where there are no templates (an installed program started from
// the desktop's menu): the template and picture dialogs open on those beside
// the programs.
TEST_F(MenuDialogTest, WithoutTemplatesInTheStartFolderTheDialogsOpenOnThoseBesideThePrograms) {
    dir.write("programs/templates/trip.TMP", "VERSION:1\r\n");
    // Built by hand because Run passes one folder for both places. Here `home` has no templates,
    // so the dialogs fall back to those in `programs`.
    controller = std::make_unique<menudlgController>(dir / "vobs", Lines{Vob("a.vob")},
                                                     MenuDialogSetup{settings, dir / "home", dir / "programs"});
    system.answerFileDialog(std::nullopt);
    system.answerFileDialog(std::nullopt);
    system.onDialog(app::dlg::MakeMenu, [&](MemoryWindow& w) {
        w.chooseMenu(cmd::LoadMenu);
        w.chooseMenu(cmd::LoadBackground);
    });
    system.runModal(app::dlg::MakeMenu, *controller, nullptr);
    ASSERT_EQ(system.fileDialogs().size(), 2u);
    EXPECT_EQ(system.fileDialogs()[0].directory, dir / "programs/templates");
    EXPECT_EQ(system.fileDialogs()[1].directory, dir / "programs/templates");
}
TEST_F(MenuDialogTest, MakeIfoWarnsOnceAboutTheElementsThenRunsTheBuild) {
    const std::string out = dir / "out";
    std::filesystem::create_directories(out);
    const Lines vobs = {Vob("a.vob"), Vob("b.vob")};
    Run(vobs, [&](MemoryWindow& w) {
        w.type(id::IsoLocation, out);
        w.type(id::MenuTitle, "Trip");
        // Element 0 alone gets a VOB, so b.vob stays unused and the first Make Ifo warns of it;
        // the second does not repeat the warning.
        w.select(id::Elements, 0);
        w.selectLine(id::VobLink, vobs[0]);
        w.type(id::ElementTitle, "Day One");
        w.click(id::SetItem);
        // No tools in the program directory: the build stops at the first.
        w.click(id::MakeIfo);
        EXPECT_EQ(system.findModeless(app::dlg::Status), nullptr); // the progress list has gone
        // The files of that build are there: asked whether to erase them.
        system.answerBox(ui::result::No);
        w.chooseMenu(cmd::MakeIfo);
    });
    ASSERT_EQ(BoxTexts().size(), 3u);
    EXPECT_EQ(BoxTexts()[0], "There is currently an unused VOB!");
    EXPECT_EQ(system.boxes()[0].caption, "Vexlin IFO Menu");
    // rfind from position 0 is a starts-with test, so the rest of the message is left open.
    EXPECT_EQ(BoxTexts()[1].rfind("There was an error running Rasterpipe...", 0), 0u) << BoxTexts()[1];
    EXPECT_EQ(BoxTexts()[2].rfind("Sorry... There are already files in that DVD output directly.", 0), 0u);
    // The pictures are drawn before the first tool runs. menu.bmp is 720 x 480 in 24 bits: 1036800
    // + 54 bytes of headers. overlay.bmp has one byte per pixel: 345600 + 54 + a palette of 256 x
    // 4 = 1024 bytes.
    EXPECT_EQ(std::filesystem::file_size(out + "/menu.bmp"), 1036854u);
    EXPECT_EQ(std::filesystem::file_size(out + "/overlay.bmp"), 346678u);
    EXPECT_EQ(settings.dvdDirectory, out);
    EXPECT_EQ(controller->job().elements[0].buttonRect, (ui::Rect{20, 85, 330, 125}));
}

TEST_F(MenuDialogTest, AMenuHoldsAtMostAHundredElements) {
    Lines vobs;
    // The files are not created: the dialog opens on paths alone. 102 - 100 leaves the 2 that the
    // first box reports.
    for (int i = 0; i < 102; ++i) vobs.push_back(dir / ("vobs/" + std::to_string(i) + ".vob"));
    Run(vobs, [&](MemoryWindow& w) {
        EXPECT_EQ(w.listCount(id::Elements), 100);
        w.chooseMenu(cmd::AddVob); // refused before its file dialog
    });
    EXPECT_TRUE(system.fileDialogs().empty());
    EXPECT_EQ(BoxTexts(), (Lines{"Sorry... A menu holds at most 100 elements: the last 2 vob files were left out.",
                                 "Sorry... A menu holds at most 100 elements."}));
}
