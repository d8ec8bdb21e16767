// The main window's commands on the in-memory window, against recsim on
// loopback; the jobs it starts are recorded here (main_window_jobs_test
// runs them on the job thread).
#include <gtest/gtest.h>

#include <thread>

#include "desktop/net/ShowList.h"
#include "tests/mainwin/MainWindowFixture.h"
#include "tests/net/CommandRecorder.h"
#include "tests/net/RecordingReport.h"

namespace vexlin::mainwin::test {
namespace {

using Lines = std::vector<std::string>;
using ui::MemoryWindow;
namespace dlg = app::dlg;
namespace ctl = app::ctl;

// kPopup is the exception here: it is a message number sent to the window from a worker thread,
// not a command chosen from a menu. kExit is handed straight to the controller in the closing
// test, because its menu is grayed at that moment.
constexpr int kGroupByTitle = 40013, kVobMux = 40039, kMakeKeys = 40037, kMultiplex = 40042, kSplitMultiplex = 40053,
              kVobMuxNew = 40112, kMultiplexNew = 40113, kEditKeys = 40041, kCreateIfo = 40040, kPause = 40134,
              kJump = 40031, kSetScript = 40117, kClearScript = 40118, kStopServer = 40120,
              kSetOutputDir = 40050, kPopup = ui::kUserMessage + 7, kViewRefresh = 40019, kExit = 40006;

// The lines the list box shows for the server's list, as the client makes them.
Lines ListedLines(uint16_t port) {
    net::ShowList list;
    net::test::RecordingReport quiet;
    // Reads the list over a connection of its own, so the expected lines come from the server's
    // reply and not from the controller's table. The format of net::ShowLine is taken as given: a
    // comparison with these lines checks what the window fetched and in what order it shows it.
    EXPECT_EQ(net::fetch_show_list({"127.0.0.1", port}, &list, quiet), 0);
    Lines lines;
    for (size_t i = 0; i < list.count; ++i) lines.push_back(net::ShowLine(list.entries[i]));
    return lines;
}

// The three files are served out of name order on purpose. The list comes back sorted by file
// name, which is why entry 0 is "Movie" although "Show-Pilot.ty" was served first.
TEST_F(MainWindowTest, RefreshListsTheSimulatorsRecordingsOnItsOwnThread) {
    Serve("Show-Pilot.ty");
    Serve("Movie.ty");
    Serve("News-Tonight.ty");
    StartServer();
    Open();
    ExpectIdle();
    // The click has to return before the refresh is finished, since the checks down to Settle look
    // at the state in between. A pump or Settle placed ahead of them could let the refresh end,
    // and the cursor and controls would already be back.
    ASSERT_TRUE(window->click(mainid::Refresh));
    // While the list is read: the wait cursor, the controls off, the list,
    // the log and Clear still usable.
    EXPECT_TRUE(system.busyCursor());
    EXPECT_TRUE(controller->working());
    EXPECT_FALSE(window->isEnabled(mainid::Refresh));
    EXPECT_FALSE(window->isEnabled(mainid::Get));
    EXPECT_FALSE(window->menuBarPositionEnabled(0));
    EXPECT_TRUE(window->menuBarPositionEnabled(2));
    EXPECT_TRUE(window->isEnabled(mainid::Clear));
    // The address stays readable during the work: it is made read-only, where the buttons are
    // disabled.
    EXPECT_TRUE(window->control(mainid::Address)->readOnly);
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(system.busyCursor());
    ExpectIdle();
    EXPECT_EQ(window->lines(mainid::ShowList), ListedLines(port));
    ASSERT_EQ(controller->shows().count, 3u);
    EXPECT_EQ(controller->shows().entries[0].title, "Movie");
    EXPECT_TRUE(Logged("Reading list from the server...\r\nClear RecList List...\r\nConnecting to '127.0.0.1'\r\n"))
        << Log();
    // Compares just the start of the status line, so whatever follows the amount may vary. A reply
    // of three short entries comes to less than one whole kbyte, hence 0.
    EXPECT_TRUE(window->text(mainid::Status).starts_with("Done... Read 0 kbytes")) << window->text(mainid::Status);
}

TEST_F(MainWindowTest, ARefreshThatCannotConnectEmptiesTheListAndGivesTheControlsBack) {
    net::test::RefusingPort refusing;
    // There is no StartServer here to set the port, so the test sets it by hand, before Open and
    // Refresh, to one that refuses connections.
    port = refusing.port;
    Open();
    Refresh();
    EXPECT_TRUE(Logged("ERROR: Failed to Connect!\r\n")) << Log();
    EXPECT_EQ(window->listCount(mainid::ShowList), 0);
    ExpectIdle();
}

// Replies that break the list: more entries than the table holds, tags
// far longer than a line shows, bytes that are no list at all.
TEST_F(MainWindowTest, BadListRepliesEndWithTheControlsBackAndTheListBounded) {
    std::string many;
    // Titles and FSIDs count from 0, so entry i must carry the title "S" followed by i. That lets
    // the check on entry 2047 show that the table was filled from the front of the reply and that
    // the surplus at its end was dropped.
    for (int i = 0; i < 5000; ++i) many += "<Title>:<S" + std::to_string(i) + "><FSID>:<" + std::to_string(i) + ">\n";
    // One entry with three huge tags. It has to remain a single line in the list, so its case
    // allows at most 1.
    std::string longTags = "<Title>:<" + std::string(10000, 'T') + "><EpisodeTitle>:<" + std::string(10000, 'E') +
                           "><TyStream>:<" + std::string(10000, '7') + "><FSID>:<9>\n";
    dir.write("many.txt", many);
    dir.write("long.txt", longTags);
    // options go to the simulator, and the first of them also names the case in a failure.
    // mostLines is an upper bound and not the expected count, as the broken replies need not yield
    // any particular number of entries.
    struct Case {
        std::vector<std::string> options;
        size_t mostLines;
    };
    const Case cases[] = {
        {{"--list-reply", dir / "many.txt"}, net::ShowList::kCapacity},
        {{"--list-reply", dir / "long.txt"}, 1},
        {{"--oversized-list", "300000"}, net::ShowList::kCapacity},
        {{"--malformed-list"}, net::ShowList::kCapacity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0]);
        StartServer(c.options);
        // Each round needs a window that talks to the new server, so the one from the round before
        // is ended first. In the first round there is none yet.
        if (window) window->endDialog(0);
        Open();
        Refresh();
        ExpectIdle();
        Lines lines = window->lines(mainid::ShowList);
        EXPECT_LE(lines.size(), c.mostLines);
        // The list box and the table must agree in length, because commands such as Get use a
        // line's position in the list as its index in the table.
        EXPECT_EQ(lines.size(), controller->shows().count);
        // The line format cuts the title and the episode title (the part list stays whole).
        for (const std::string& line : lines) EXPECT_EQ(line.find(std::string(31, 'T')), std::string::npos);
        // The size check has to come first: the malformed case has a single option, and reading
        // options[1] there would go past the end of the vector.
        if (c.options.size() > 1 && c.options[1] == dir / "many.txt") {
            EXPECT_EQ(lines.size(), net::ShowList::kCapacity);
            EXPECT_EQ(controller->shows().entries[2047].title, "S2047");
        }
    }
}

TEST_F(MainWindowTest, GroupByRebuildsTheListFromTheSortedTableAndDropsTheSelection) {
    Serve("Zebra.ty");
    Serve("Apple-Two.ty");
    Serve("Mango.ty");
    StartServer();
    Open();
    Refresh();
    // A line is selected beforehand so that the empty selection checked at the end is the work of
    // the rebuild and was not there from the start.
    window->listSelect(mainid::ShowList, 1, true);
    ASSERT_TRUE(window->chooseMenu(kGroupByTitle));
    Lines titles;
    for (size_t i = 0; i < controller->shows().count; ++i) titles.push_back(controller->shows().entries[i].title);
    // recsim lists by file name, so the table was already in title order.
    EXPECT_EQ(titles, (Lines{"Apple", "Mango", "Zebra"}));
    Lines expected;
    for (size_t i = 0; i < 3; ++i) expected.push_back(net::ShowLine(controller->shows().entries[i]));
    EXPECT_EQ(window->lines(mainid::ShowList), expected);
    EXPECT_TRUE(window->listSelection(mainid::ShowList).empty());
}

TEST_F(MainWindowTest, GetHandsTheJobCopiesOfTheSelectedShowsAndAbortReadsAbortUntilTheJobEnds) {
    Serve("A.ty");
    Serve("B.ty");
    Serve("C.ty");
    StartServer();
    Open();
    Refresh();
    // Nothing selected: a line in the log, nothing started.
    ASSERT_TRUE(window->click(mainid::Get));
    EXPECT_TRUE(Logged("Sorry... You must select a show first...\r\n"));
    ASSERT_NE(jobs, nullptr);
    EXPECT_TRUE(jobs->requests.empty());
    ExpectIdle();

    // Selected in the order 2, 0, yet the job is expected to hold the indexes 0, 2 with the shows
    // A, C: the request follows the order of the list and not the order of the clicks.
    window->listSelect(mainid::ShowList, 2, true);
    window->listSelect(mainid::ShowList, 0, true);
    ASSERT_TRUE(window->click(mainid::Get));
    ASSERT_EQ(jobs->requests.size(), 1u);
    const jobs::JobRequest& job = jobs->requests[0];
    EXPECT_EQ(job.command, jobs::command::Get);
    EXPECT_EQ(job.indexes, (std::vector<size_t>{0, 2}));
    ASSERT_EQ(job.shows.size(), 2u);
    EXPECT_EQ(job.shows[0].title, "A");
    EXPECT_EQ(job.shows[1].title, "C");
    EXPECT_EQ(job.address, "127.0.0.1");
    // The same directory appears in two forms: the download directory ends in a slash so that a
    // file name can be appended, while the setting keeps the text without one.
    EXPECT_EQ(job.downloadDirectory, local() + "/");
    EXPECT_EQ(job.serverPort, port);
    EXPECT_EQ(job.programDirectory, dir.path());
    EXPECT_EQ(job.settings.localDirectory, local());

    // The job runs: Get reads Abort and is the one starting control left.
    EXPECT_EQ(window->text(mainid::Get), "Abort");
    EXPECT_TRUE(window->isEnabled(mainid::Get));
    for (int id : {mainid::Refresh, mainid::SelectAll, mainid::GetParts, mainid::ParseFile, mainid::Close,
                   mainid::Browse, mainid::Delete})
        EXPECT_FALSE(window->isEnabled(id)) << id;
    EXPECT_FALSE(window->menuBarPositionEnabled(0));
    EXPECT_FALSE(window->menuBarPositionEnabled(3));
    EXPECT_TRUE(window->menuBarPositionEnabled(2));

    // A refresh during the job (the View menu stays usable) changes the
    // window's table, not the job's copies, and ends with the job's state.
    ASSERT_TRUE(window->chooseMenu(kViewRefresh));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(window->text(mainid::Get), "Abort");
    EXPECT_FALSE(window->isEnabled(mainid::Refresh));
    EXPECT_EQ(jobs->requests[0].shows[1].title, "C");

    ASSERT_TRUE(window->click(mainid::Get)); // Abort
    // Abort is a pair of flags: runFlag falls to 0 and abortAll rises to 1. The request count
    // below stays at 1, which shows that the click on the same button was taken as Abort and not
    // as another Get.
    EXPECT_EQ(engine().runFlag.load(), 0);
    EXPECT_EQ(engine().abortAll.load(), 1);
    EXPECT_TRUE(Logged("Aborting processing....\r\n"));
    EXPECT_EQ(jobs->requests.size(), 1u);
    // The recorded job does not run, so it cannot finish by itself. The controls stay in their job
    // state until the test reports the end, even after Abort.
    EndJob();
    ExpectIdle();
    // The next job starts with the flags clear.
    window->listSelect(mainid::ShowList, 1, true);
    ASSERT_TRUE(window->click(mainid::Get));
    EXPECT_EQ(engine().runFlag.load(), 1);
    EXPECT_EQ(engine().abortAll.load(), 0);
}

TEST_F(MainWindowTest, GetPartsOnTheThreeHundredthEntry) {
    // The numbers are padded to three digits because the simulator lists by file name. Without
    // padding "Show 10" would sort before "Show 2", and the line at index 299 would not be
    // recording 300.
    for (int i = 1; i <= 300; ++i) Serve(net::Format("Show %03d-Part.ty", i));
    StartServer();
    Open();
    Refresh();
    ASSERT_EQ(window->listCount(mainid::ShowList), 300);
    // Two lines: refused.
    window->listSelect(mainid::ShowList, 0, true);
    window->listSelect(mainid::ShowList, 299, true);
    ASSERT_TRUE(window->click(mainid::GetParts));
    EXPECT_TRUE(Logged("Sorry... You must select a SINGLE show first...\r\n"));
    ExpectIdle();

    window->listSelect(mainid::ShowList, -1, false);
    window->listSelect(mainid::ShowList, 299, true);
    // Kept as a copy, so the later comparison with the job does not depend on the table staying as
    // it is.
    const net::ShowEntry entry = controller->shows().entries[299];
    // The parts window cancelled: nothing starts.
    system.onDialog(dlg::Parts, [](MemoryWindow& w) { w.closeBox(); });
    ASSERT_TRUE(window->click(mainid::GetParts));
    EXPECT_TRUE(jobs->requests.empty());
    ExpectIdle();

    // The handler must be in place before the click, since the dialog is run from within it. An
    // ASSERT that fails inside leaves just the handler and not the test, so the checks after the
    // click still run.
    system.onDialog(dlg::Parts, [&](MemoryWindow& w) {
        EXPECT_EQ(w.text(ctl::PartsTitle), "Show 300-Part");
        ASSERT_EQ(w.listCount(ctl::PartsList), 1);
        w.listSelect(ctl::PartsList, 0, true);
        w.click(ctl::Go);
    });
    ASSERT_TRUE(window->click(mainid::GetParts));
    ASSERT_EQ(jobs->requests.size(), 1u);
    const jobs::JobRequest& job = jobs->requests[0];
    EXPECT_EQ(job.command, jobs::command::GetParts);
    EXPECT_EQ(job.indexes, (std::vector<size_t>{299}));
    ASSERT_EQ(job.shows.size(), 1u);
    EXPECT_EQ(job.shows[0].fsid, entry.fsid);
    EXPECT_EQ(job.partList, entry.fsid); // the part chosen, without the window's leading "/"
    // No Abort for a parts download.
    EXPECT_FALSE(window->isEnabled(mainid::Get));
    EXPECT_EQ(window->text(mainid::Get), "Get");
    EndJob();
    ExpectIdle();
}

TEST_F(MainWindowTest, DeleteSendsTheSelectedFsidsThenReadsTheListAgain) {
    // Tells the first SHOWING from the one after the deletion: the first reply has three shows,
    // later ones have "Two" alone. The 3 given to the recorder matches the exchange expected
    // below: list, delete, list again.
    int listings = 0;
    net::test::CommandRecorder recorder(3, [&](int connection, const std::string& command) {
        std::string reply;
        if (command == "SHOWING")
            reply = ++listings == 1 ? "<Title>:<One><FSID>:<11>\n<Title>:<Two><FSID>:<22>\n<Title>:<Three><FSID>:<33>\n"
                                    : "<Title>:<Two><FSID>:<22>\n";
        else
            reply = "Deleted\n";
        net::send_all(connection, reply);
    });
    port = recorder.port;
    Open();
    Refresh();
    ASSERT_EQ(window->listCount(mainid::ShowList), 3);
    window->listSelect(mainid::ShowList, 0, true);
    window->listSelect(mainid::ShowList, 2, true);
    ASSERT_TRUE(window->click(mainid::Delete));
    EXPECT_FALSE(window->isEnabled(mainid::Delete));
    ASSERT_TRUE(Settle());
    ExpectIdle();
    EXPECT_EQ(recorder.finish(), (Lines{"SHOWING", "DELETE 11,33", "SHOWING"}));
    ASSERT_EQ(window->listCount(mainid::ShowList), 1);
    EXPECT_EQ(controller->shows().entries[0].title, "Two");
    EXPECT_TRUE(Logged("Deleting 'One'... \r\nDeleting 'Three'... \r\n")) << Log();
}

TEST_F(MainWindowTest, FreeSpaceTexts) {
    struct Case {
        std::optional<uint64_t> bytes;
        const char* text;
    };
    // The unit changes just above 1000 Meg, not at 1024. So 1001 Meg is already shown in Gig, and
    // whole division by 1024 makes that 0. A size that cannot be found is nullopt and gives its
    // own text, distinct from a full disk.
    const Case cases[] = {
        {1000ull << 20, "Free Space: 1000 Meg"},
        {1001ull << 20, "Free Space: 0 Gig"},
        {5ull << 30, "Free Space: 5 Gig"},
        {std::nullopt, "Free Space: unknown"},
    };
    Open();
    for (const Case& c : cases) {
        // The message carries no amount: the window looks up the free space when it handles it.
        // The value therefore has to be set before the pump.
        freeBytes = c.bytes;
        window->post({jobs::mainmsg::FreeSpace, 0, 0, ""});
        system.pump();
        EXPECT_EQ(window->text(mainid::FreeSpace), c.text);
    }
}

TEST_F(MainWindowTest, TheLogDropsCharactersOneToFiveThousandPastTwentyOneThousand) {
    Open();
    // 1 + 5000 + 15999 characters make exactly 21000. The three letters mark the parts: "A" at
    // position 0 must survive, the b's fill positions 1 to 5000 that are to be dropped, and the
    // c's are the newer text that stays.
    const std::string full = "A" + std::string(5000, 'b') + std::string(15999, 'c'); // 21000
    window->setText(mainid::Log, full);
    window->post({jobs::mainmsg::Log, 0, 0, "d"});
    system.pump();
    EXPECT_EQ(Log(), full + "d"); // 21000 is not more than 21000
    // The length is tested before the new text is added. With "d" the log stands at 21001, so this
    // message first removes the 5000 b's and then appends "e", leaving 1 + 15999 + 2 = 16002
    // characters.
    window->post({jobs::mainmsg::Log, 0, 0, "e"});
    system.pump();
    EXPECT_EQ(Log(), "A" + std::string(15999, 'c') + "de");
    // A status text replaces the line.
    window->post({jobs::mainmsg::Status, 0, 0, "one"});
    window->post({jobs::mainmsg::Status, 0, 0, std::string(3000, 's')});
    system.pump();
    // Both status messages are handled in one pump and the later one wins, cut from 3000
    // characters to 1023.
    EXPECT_EQ(window->text(mainid::Status), std::string(1023, 's'));
}

// Each processing command: its picker, its job command and flags, and
// whether Abort is offered; "unchanged" keeps what the command before left.
TEST_F(MainWindowTest, ProcessingCommandsFillTheJobAsTheirRowsSay) {
    // One file of each kind lies in the directory, so the list in each picker also proves its
    // filter: a multiplex command must offer a.ty alone, and the key editor a.key alone.
    dir.write("local/a.ty", "x");
    dir.write("local/a.key", "k");
    Open();
    struct Step {
        int id;
        const char* caption;
        int command;
        bool vob, splitPerSegment, newFormat, abortable;
        const char* file;
    };
    // The order of the rows matters, because flags carry over from one command to the next. Edit
    // expects true, true, true since that is what the new-format VOB row before it left. Moving or
    // inserting a row means working out the flags of the rows after it again.
    const Step steps[] = {
        {kVobMux, "VOB-Multiplex (.TY/.Key/.Cut Files)", jobs::command::Multiplex, true, false, false, true, "a.ty"},
        {kMakeKeys, "Generate Key Files", jobs::command::KeyFiles, true, false, false, true, "a.ty"},
        {kSplitMultiplex, "Split Multiplex (.TY/.Key/.Cut Files)", jobs::command::Multiplex, false, true, false, true,
         "a.ty"},
        {kVobMuxNew, "VOB-Multiplex (.TY/.Key/.Cut Files)", jobs::command::MultiplexNewFormat, true, true, true, true,
         "a.ty"},
        {kEditKeys, "Edit (Key Files)", jobs::command::Edit, true, true, true, true, "a.key"},
        {mainid::ParseFile, "Split (.TY Files)", jobs::command::Split, false, false, true, false, "a.ty"},
        {kMultiplexNew, "Multiplex (.TY/.Key/.Cut Files)", jobs::command::MultiplexNewFormat, false, false, true, true,
         "a.ty"},
        {kMultiplex, "Multiplex (.TY/.Key/.Cut Files)", jobs::command::Multiplex, false, false, false, true, "a.ty"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.caption);
        system.onDialog(dlg::PickFiles, [&](MemoryWindow& w) {
            EXPECT_EQ(w.caption(), std::string("Pick Files to ") + step.caption + ": " + local() + "/");
            EXPECT_EQ(w.lines(ctl::FileList), (Lines{step.file}));
            w.listSelect(ctl::FileList, 0, true);
            w.click(ctl::Add);
            w.click(ctl::Process);
        });
        // Splitting is started by a button of the window and the other commands from the menu. The
        // unbraced if and else are fine here, as the gtest macros are written to keep a following
        // else with the outer if.
        if (step.id == mainid::ParseFile) ASSERT_TRUE(window->click(step.id));
        else ASSERT_TRUE(window->chooseMenu(step.id));
        ASSERT_NE(jobs, nullptr);
        ASSERT_FALSE(jobs->requests.empty());
        const jobs::JobRequest& job = jobs->requests.back();
        EXPECT_EQ(job.command, step.command);
        EXPECT_EQ(job.files, (Lines{local() + "/" + step.file}));
        EXPECT_EQ(job.vob, step.vob);
        EXPECT_EQ(job.splitPerSegment, step.splitPerSegment);
        EXPECT_EQ(job.newFormat, step.newFormat);
        EXPECT_EQ(window->isEnabled(mainid::Get), step.abortable);
        EXPECT_EQ(window->text(mainid::Get), step.abortable ? "Abort" : "Get");
        // The job must be ended before the next round, since the starting controls are off while
        // one is running.
        EndJob();
        ExpectIdle();
    }
    // A picker cancelled starts nothing and leaves the controls as they were.
    const size_t before = jobs->requests.size();
    system.onDialog(dlg::PickFiles, [](MemoryWindow& w) { w.closeBox(); });
    ASSERT_TRUE(window->chooseMenu(kMultiplex));
    EXPECT_EQ(jobs->requests.size(), before);
    ExpectIdle();
    // DVD authoring: the picker, then the "Make Menu:" dialog on the chosen
    // VOBs; what it changes of the settings stays with the main window.
    dir.write("local/t.vob", "v");
    fs::create_directories(dir / "dvd");
    system.onDialog(dlg::PickFiles, [&](MemoryWindow& w) {
        EXPECT_EQ(w.caption(), "Pick Files to Create DVD (.VOB/.CHP Files): " + local() + "/");
        w.listSelect(ctl::FileList, 0, true);
        w.click(ctl::Add);
        w.click(ctl::Process);
    });
    // The dialog is left with Cancel, yet the directory and the title size are expected in the
    // settings afterwards. Cancel closes the dialog without taking back what SetDefaults and
    // Preview were given.
    system.onDialog(dlg::MakeMenu, [&](MemoryWindow& w) {
        EXPECT_EQ(w.lines(app::menuid::VobFiles), (Lines{local() + "/t.vob - FREE"}));
        w.type(app::menuid::IsoLocation, dir / "dvd");
        w.type(app::menuid::MenuTitle, "T");
        w.type(app::menuid::TitleSize, "40");
        w.chooseMenu(app::menucmd::SetDefaults);
        w.click(app::menuid::Preview);
        w.click(app::menuid::Cancel);
    });
    ASSERT_TRUE(window->chooseMenu(kCreateIfo));
    EXPECT_EQ(system.opened().back(), dlg::Preview);
    EXPECT_EQ(controller->state().settings.dvdDirectory, dir / "dvd");
    EXPECT_EQ(controller->state().settings.titleSize, 40);
    // Authoring is done from the dialog and does not go through the job thread, so the number of
    // requests must not grow.
    EXPECT_EQ(jobs->requests.size(), before);
    ExpectIdle();
    window->closeBox();
    const std::string saved = dir.read("Vexlin.ini");
    // The slash binds tighter than the plus signs, so the directory path is put together first and
    // then placed between the key and the line end.
    EXPECT_NE(saved.find("DVDDIR:" + dir / "dvd" + "\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("TITLESIZE:40\n"), std::string::npos) << saved;
    // The pump destroys the ended window together with its controller. The pointer is cleared
    // because it would dangle from then on.
    system.pump();
    window = nullptr;
}

TEST_F(MainWindowTest, SettingsCommandsEntriesAndServerItems) {
    Open();
    // Toggles flip the setting and the mark together; radio items keep one mark.
    ASSERT_TRUE(window->chooseMenu(app::cmd::MakeTxt));
    EXPECT_TRUE(controller->state().settings.makeTxt);
    EXPECT_TRUE(window->isMenuItemChecked(app::cmd::MakeTxt));
    ASSERT_TRUE(window->chooseMenu(app::cmd::MultiplexMode));
    EXPECT_EQ(controller->state().settings.networkMode, 2);
    EXPECT_FALSE(window->isMenuItemChecked(app::cmd::TyStreamMode));
    EXPECT_TRUE(window->isMenuItemChecked(app::cmd::MultiplexMode));
    ASSERT_TRUE(window->chooseMenu(app::cmd::Verbose2));
    EXPECT_EQ(controller->state().verbosity, 2);
    EXPECT_FALSE(window->isMenuItemChecked(app::cmd::Verbose0));
    ASSERT_TRUE(window->chooseMenu(app::cmd::VcdMux));
    EXPECT_EQ(controller->state().settings.muxPackSize, 1);
    ASSERT_TRUE(window->chooseMenu(app::cmd::UseSpaces));
    ASSERT_TRUE(window->chooseMenu(app::cmd::UseStation));
    // The example text depends on several naming options together, so it is read after both
    // UseSpaces and UseStation have been flipped.
    EXPECT_EQ(window->menuItemText(app::cmd::NamingExample), "-> Title - Episode-ABC");
    ASSERT_TRUE(window->chooseMenu(app::cmd::Transcode[5]));
    EXPECT_EQ(controller->state().settings.transcodeMode, 5);
    EXPECT_TRUE(window->isMenuItemChecked(app::cmd::Transcode[5]));
    ASSERT_TRUE(window->chooseMenu(app::cmd::UseMpa));
    EXPECT_EQ(controller->state().settings.audioExtension, "mpa");
    EXPECT_FALSE(window->isMenuItemChecked(app::cmd::UseM2a));

    // Set Initial Jump: a number, Cancel keeps it, 0 turns it off.
    system.onDialog(dlg::IntegerEntry, [](MemoryWindow& w) {
        w.type(ctl::Entry, "12");
        w.click(ui::result::Ok);
    });
    ASSERT_TRUE(window->chooseMenu(kJump));
    EXPECT_EQ(controller->jumpChunks(), 12);
    EXPECT_TRUE(Logged("Jumping 12 chunks...\r\n"));
    // The entry is taken over on Ok alone, so the jump must still be 12 after this dialog.
    system.onDialog(dlg::IntegerEntry, [](MemoryWindow& w) { w.click(ui::result::Cancel); });
    ASSERT_TRUE(window->chooseMenu(kJump));
    EXPECT_EQ(controller->jumpChunks(), 12);
    system.onDialog(dlg::IntegerEntry, [](MemoryWindow& w) {
        w.type(ctl::Entry, "0");
        w.click(ui::result::Ok);
    });
    ASSERT_TRUE(window->chooseMenu(kJump));
    EXPECT_EQ(controller->jumpChunks(), 0);

    // The server start command: set, then cleared back to the default.
    system.onDialog(dlg::StringEntry, [](MemoryWindow& w) {
        EXPECT_EQ(w.text(ctl::Entry), app::kDefaultServerScript);
        w.setText(ctl::Entry, "/var/hack/other");
        w.click(ui::result::Ok);
    });
    ASSERT_TRUE(window->chooseMenu(kSetScript));
    EXPECT_EQ(controller->state().settings.serverScript, "/var/hack/other");
    EXPECT_EQ(window->menuItemText(app::cmd::ServerScriptDisplay), "  -> \"/var/hack/other\"");
    ASSERT_TRUE(window->chooseMenu(kClearScript));
    // Clearing brings back the default command and not an empty one, so a later Start still has
    // something to run.
    EXPECT_EQ(controller->state().settings.serverScript, app::kDefaultServerScript);

    // Output directory from the directory picker, with its trailing slash.
    system.onDialog(dlg::PickDirectory, [](MemoryWindow& w) { w.click(ctl::PickOk); });
    ASSERT_TRUE(window->chooseMenu(kSetOutputDir));
    EXPECT_EQ(controller->state().settings.outputDirectory, local() + "/");
    EXPECT_EQ(window->menuItemText(app::cmd::OutputDirDisplay), "  -> \"" + local() + "/\"");

    // The local addresses: one mark, its text the address.
    ASSERT_EQ(window->menuItemText(app::cmd::FirstAddress), "127.0.0.1");
    ASSERT_TRUE(window->chooseMenu(app::cmd::FirstAddress));
    EXPECT_TRUE(window->isMenuItemChecked(app::cmd::FirstAddress));
    EXPECT_EQ(controller->state().settings.localAddress, "127.0.0.1");

    // Pause flips the flag and the item's text.
    ASSERT_TRUE(window->chooseMenu(kPause));
    // Tested against 0 and not for a particular value, as being paused means just that the flag is
    // set.
    EXPECT_NE(engine().pauseFlag.load(), 0);
    EXPECT_EQ(window->menuItemText(kPause), "Resume");
    EXPECT_EQ(window->text(mainid::Status), "Paused...");
    ASSERT_TRUE(window->chooseMenu(kPause));
    EXPECT_EQ(engine().pauseFlag.load(), 0);
    EXPECT_EQ(window->menuItemText(kPause), "Pause");
    EXPECT_EQ(window->text(mainid::Status), "Resumed...");

    // Without a launcher running, Stop says so and Show and Hide do nothing.
    ASSERT_TRUE(window->chooseMenu(kStopServer));
    // Stops the test here if no box came up, because back() on an empty list is undefined.
    ASSERT_FALSE(system.boxes().empty());
    EXPECT_EQ(system.boxes().back().text,
              "Sorry... You have to have a server processing running to be able to stop it...\r\n");
    // These are Show and Hide. Both items can be chosen, so chooseMenu returns true, but neither
    // may create an output window when there is no launcher.
    ASSERT_TRUE(window->chooseMenu(40115));
    ASSERT_TRUE(window->chooseMenu(40116));
    EXPECT_EQ(system.findModeless(dlg::ServerOutput), nullptr);

    // Help: the three text windows and the two web pages.
    for (int id : {40017, 40130, 40129}) ASSERT_TRUE(window->chooseMenu(id));
    const std::vector<int>& opened = system.opened();
    ASSERT_GE(opened.size(), 3u);
    // The entry dialogs and the directory picker used earlier in this test are in the list as
    // well, so just its last three items are compared.
    EXPECT_EQ(std::vector<int>(opened.end() - 3, opened.end()),
              (std::vector<int>{dlg::About, dlg::Donations, dlg::GettingStarted}));
    ASSERT_TRUE(window->chooseMenu(40121));
    ASSERT_TRUE(window->chooseMenu(40122));
    ASSERT_EQ(system.urls().size(), 2u);
    // The expected pages are read from a default MainEnvironment, so changing them there needs no
    // change here.
    EXPECT_EQ(system.urls()[0], MainEnvironment{}.webSite);
    EXPECT_EQ(system.urls()[1], MainEnvironment{}.faqPage);
    ExpectIdle();
}

TEST_F(MainWindowTest, TheCutdeskPopupIsABoxCaptionedTestAndTheSendReturnsAfterOk) {
    Open();
    std::optional<intptr_t> answer;
    // send waits until the window has handled the message, so it has to come from another thread
    // while this one pumps. Called from this thread it would wait for a message that nobody is
    // handling.
    std::thread worker([&] { answer = jobHandle->send({kPopup, 0, 0, "\"/opt/Cutdesk\" \"a.key\""}); });
    ASSERT_TRUE(system.pumpUntil([&] { return !system.boxes().empty(); }, 5000));
    // Joining comes before answer is read: the worker writes it, and it refers to a local variable
    // of this test.
    worker.join();
    EXPECT_EQ(system.boxes().back().caption, "Test");
    EXPECT_EQ(system.boxes().back().text, "\"/opt/Cutdesk\" \"a.key\"");
    EXPECT_EQ(answer, std::optional<intptr_t>(1));
}

// The close box, and File > Exit reaching the window while a job runs (the
// File menu is grayed then, but the command ends the program in any state).
TEST_F(MainWindowTest, ClosingDuringAJobAbortsItStopsTheThreadAndWritesTheSettingsOnce) {
    Serve("A.ty");
    StartServer();
    for (bool closeBox : {true, false}) {
        SCOPED_TRACE(closeBox ? "close box" : "File > Exit");
        // Both rounds share one fixture, and the first leaves the flags in their aborted state.
        // They are put back by hand so that the checks after closing see what this round did.
        engine().runFlag = 1;
        engine().abortAll = 0;
        Open();
        Refresh();
        ASSERT_TRUE(window->chooseMenu(app::cmd::MakeTxt));
        window->listSelect(mainid::ShowList, 0, true);
        ASSERT_TRUE(window->click(mainid::Get));
        EXPECT_FALSE(window->chooseMenu(app::cmd::MakeTxt)); // the Options menu is grayed while a job runs
        RecordingJobs* running = jobs;
        // With the old file removed, the one found after closing must have been written by the
        // closing itself.
        fs::remove(dir / "Vexlin.ini");
        // The second way calls the controller directly, since chooseMenu refuses an item of a
        // grayed menu and the command would never arrive.
        if (closeBox) window->closeBox();
        else controller->command(kExit, ui::notify::Clicked);
        EXPECT_TRUE(window->ended());
        EXPECT_EQ(engine().runFlag.load(), 0);
        EXPECT_EQ(engine().abortAll.load(), 1);
        // Exactly one stop, with the argument 25. This has to be read before the pump below, which
        // destroys the controller and the recorded jobs with it.
        EXPECT_EQ(running->stops, (std::vector<int>{25}));
        EXPECT_NE(dir.read("Vexlin.ini").find("MTXT:ON"), std::string::npos) << dir.read("Vexlin.ini");
        system.pump(); // the window and its controller go
        window = nullptr;
    }
}

// Escape is no command of the main window: the program goes on; and the
// program's own directory (not the start directory) is where jobs look for
// cutdesk and the plug-ins.
TEST_F(MainWindowTest, EscapeDoesNotCloseTheWindowAndJobsGetTheProgramsDirectory) {
    // Set before Open and different from the test's own directory, which is what jobs get
    // otherwise. The check at the end can thus tell the two apart.
    programDirectory = "/opt/vexlin/bin";
    Open();
    window->setFocus(mainid::Address);
    window->keyDown(ui::key::Escape);
    window->keyUp(ui::key::Escape);
    system.pump();
    EXPECT_FALSE(window->ended());
    dir.write("local/a.key", "KFIDX006");
    system.onDialog(dlg::PickFiles, [](MemoryWindow& w) {
        w.listSelect(ctl::FileList, 0, true);
        w.click(ctl::Add);
        w.click(ctl::Process);
    });
    ASSERT_TRUE(window->chooseMenu(kEditKeys));
    ASSERT_NE(jobs, nullptr);
    ASSERT_EQ(jobs->requests.size(), 1u);
    EXPECT_EQ(jobs->requests[0].programDirectory, "/opt/vexlin/bin");
}

TEST_F(MainWindowTest, TheBrowseButtonSetsTheLocalDirectoryWithoutItsSlash) {
    dir.write("local/sub/x.ty", "x");
    Open();
    system.onDialog(dlg::PickDirectory, [](MemoryWindow& w) {
        ASSERT_TRUE(w.selectLine(ctl::DirList, "sub"));
        // The double click enters the directory, and Ok then takes the one the picker stands in.
        w.doubleClick(ctl::DirList, w.listCurrent(ctl::DirList));
        w.click(ctl::PickOk);
    });
    freeBytes = 1000ull << 20;
    ASSERT_TRUE(window->click(mainid::Browse));
    // The directory is kept without its trailing slash, so "sub" gives a text ending in "/sub".
    // The output directory chosen through the same picker keeps its slash.
    EXPECT_EQ(window->text(mainid::LocalDir), local() + "/sub");
    // No message was posted for this: choosing a directory updates the free space by itself, which
    // is why freeBytes is set before the click.
    EXPECT_EQ(window->text(mainid::FreeSpace), "Free Space: 1000 Meg");
}

} // namespace
} // namespace vexlin::mainwin::test
