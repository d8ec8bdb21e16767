// From the main window's "Create IFO Files/Dirs" to a DVD file set: the
// picker, the "Make Menu:" dialog laid out by the user, and its Make IFO
// running the real tools on a VOB that kelpo made from a builder recording.
#include <unistd.h>

#include "tests/mainwin/MainWindowFixture.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TyBuilder.h"

namespace vexlin::mainwin::test {
namespace {

using ui::MemoryWindow;
namespace menuid = app::menuid;

TEST_F(MainWindowTest, CreateIfoBuildsTheDvdTheMenuDialogLaysOut) {
    std::string error;
    const std::string recording =
        vexlin::test::CachedRecording(vexlin::test::DefaultOptions(vexlin::test::Layout::kSeries2), nullptr, &error);
    ASSERT_FALSE(recording.empty()) << error;
    const std::string bin = VEXLIN_BIN_DIR;
    vexlin::test::RunResult kelpo = vexlin::test::RunProgram({bin + "/kelpo", "-b", recording, local() + "/Trip", "x"});
    ASSERT_EQ(kelpo.exitCode, 0) << kelpo.output;
    // The tools are those beside the programs.
    programDirectory = bin;
    fs::create_directories(dir / "dvd");

    Open();
    system.onDialog(app::dlg::PickFiles, [&](MemoryWindow& w) {
        w.listSelect(app::ctl::FileList, w.listFindPrefix(app::ctl::FileList, "Trip.vob", 0), true);
        w.click(app::ctl::Add);
        w.click(app::ctl::Process);
    });
    system.onDialog(app::dlg::MakeMenu, [&](MemoryWindow& w) {
        w.type(menuid::IsoLocation, dir / "dvd/");
        w.type(menuid::MenuTitle, "Our Trip");
        w.chooseMenu(app::menucmd::AutoAssign);
        w.click(menuid::MakeIfo);
        w.click(menuid::Cancel);
    });
    ASSERT_TRUE(window->chooseMenu(40040));
    std::vector<std::string> boxes;
    for (const ui::RecordedBox& box : system.boxes()) boxes.push_back(box.text);
    EXPECT_EQ(boxes, (std::vector<std::string>{"DVD successfully created!\n"}));
    for (const char* file : {"menu.bmp", "overlay.bmp", "menu.mpg", "make.sh", "VIDEO_TS/VIDEO_TS.IFO",
                             "VIDEO_TS/VTS_01_0.IFO", "VIDEO_TS/VTS_01_1.VOB"})
        EXPECT_TRUE(fs::exists(dir / ("dvd/" + std::string(file)))) << file;
    EXPECT_EQ(controller->state().settings.dvdDirectory, dir / "dvd/");
}

} // namespace
} // namespace vexlin::mainwin::test
