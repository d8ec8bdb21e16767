// The main window's commands, its enable rules and the messages the worker
// threads send it.
#include "desktop/mainwin/MainWindow.h"

#include <optional>

#include "desktop/app/DesktopResources.h"
#include "desktop/app/SmallWindows.h"
#include "desktop/dvd/MenuDialog.h"
#include "desktop/mainwin/ListWork.h"
#include "engine/core/Engine.h"
#include "engine/writers/OutputChoice.h"

namespace vexlin::mainwin {

namespace {

using app::cmd::FirstAddress;
namespace mainid = app::mainid;
namespace cmd = app::cmd;

// Menu ids the table names (those in DesktopResources.h are the settings').
namespace item {
// The command() switch and the processing table both match on these ids, so each must equal the id
// of its menu item. An id found in the table never reaches the switch.
constexpr int GetSelected = 40001, GetParts = 40002, Exit = 40006, Refresh = 40019, Clear = 40020, SelectAll = 40021,
              SplitFiles = 40022, Delete = 40035, MakeKeys = 40037, EditKeys = 40041, Multiplex = 40042,
              SplitMultiplex = 40053, VobMux = 40039, CreateIfo = 40040, VobMuxNew = 40112, MultiplexNew = 40113,
              Pause = 40134, ByDateAsc = 40012, ByDateDesc = 40097, ByDay = 40016, ByTitle = 40013,
              ByEpisode = 40014, ByLength = 40015, ByStation = 40105, Jump = 40031, Length = 40032,
              SetOutputDir = 40050, ClearOutputDir = 40052, StartServer = 40114, ShowServer = 40115,
              HideServer = 40116, StopServer = 40120, SetScript = 40117, ClearScript = 40118, SetPrompt = 40126,
              ClearPrompt = 40128, About = 40017, Donations = 40130, GettingStarted = 40129, WebSite = 40121,
              Faq = 40122, MatroskaFiles = 40160, Mp4Files = 40161;
} // namespace item

// A processing command of the File menu: its picker and what its job gets.
// An empty flag keeps the value the last command left.
struct Processing {
    // processFiles() reads one such row from start to end: the picker's title and file types, then
    // the flags to store, then the command, the media kind and whether Get turns into Abort while
    // the job runs.
    int id;
    const char* title;
    bool keyFilesOnly;
    int command;
    std::optional<bool> vob, splitPerSegment;
    bool abortable;
    int mediaFileKind = 0; // the job's Matroska or MP4 output in place of the program stream
};

// Example of the empty flags: after Split Multiplex has set splitPerSegment to true, the
// new-format VOB item sets vob to true and leaves splitPerSegment true, while the plain VOB item
// sets it back to false. The ParseFile button and the SplitFiles menu item start the same job, and
// it cannot be aborted from the Get button.
const Processing kProcessing[] = {
    {mainid::ParseFile, "Split (.TY Files)", false, jobs::command::Split, false, false, false},
    {item::SplitFiles, "Split (.TY Files)", false, jobs::command::Split, false, false, false},
    {item::MakeKeys, "Generate Key Files", false, jobs::command::KeyFiles, {}, {}, true},
    {item::EditKeys, "Edit (Key Files)", true, jobs::command::Edit, {}, {}, true},
    {item::Multiplex, "Multiplex (.TY/.Key/.Cut Files)", false, jobs::command::Multiplex, false, false, true},
    {item::SplitMultiplex, "Split Multiplex (.TY/.Key/.Cut Files)", false, jobs::command::Multiplex, false, true,
     true},
    {item::VobMux, "VOB-Multiplex (.TY/.Key/.Cut Files)", false, jobs::command::Multiplex, true, false, true},
    {item::VobMuxNew, "VOB-Multiplex (.TY/.Key/.Cut Files)", false, jobs::command::MultiplexNewFormat, true, {},
     true},
    {item::MultiplexNew, "Multiplex (.TY/.Key/.Cut Files)", false, jobs::command::MultiplexNewFormat, false, false,
     true},
    {item::MatroskaFiles, "Matroska (.TY/.Key/.Cut Files)", false, jobs::command::Multiplex, {}, {}, true,
     kOutputMatroska},
    {item::Mp4Files, "MP4 (.TY/.Key/.Cut Files)", false, jobs::command::Multiplex, {}, {}, true, kOutputMp4},
};

// A null result is how command() learns that an id is not a processing command and goes on to its
// other tests.
const Processing* FindProcessing(int id) {
    for (const Processing& p : kProcessing)
        if (p.id == id) return &p;
    return nullptr;
}

// Builds the menu text that shows a stored value; an empty value appears as a pair of quotes with
// nothing between them.
std::string Quoted(const std::string& text) { return "  -> \"" + text + "\""; }

// Adds a slash only where none ends the text: "/media/tv" becomes "/media/tv/", "/media/tv/" stays
// as it is, and an empty text becomes "/".
std::string WithSlash(std::string directory) {
    if (directory.empty() || directory.back() != '/') directory += '/';
    return directory;
}

} // namespace

maindlgController::maindlgController(MainEnvironment environment) : environment_(std::move(environment)) {}

maindlgController::~maindlgController() = default;

// The callbacks go into the startup environment before load_settings() receives it, so they are in
// place for whatever it calls. The server session comes after, because it is given the loaded
// settings, and applyControls() is last so that the controls match the initial state.
void maindlgController::initDialog() {
    app::StartupEnvironment& startup = environment_.startup;
    startup.startJobThread = [this] {
        // A second call keeps the runner that exists. Without a makeJobs function jobs_ stays
        // null, which startJob() reports in the log.
        if (!jobs_ && environment_.makeJobs) jobs_ = environment_.makeJobs(window().handle());
    };
    startup.stopJobThread = [this] {
        if (jobs_) jobs_->stop(25);
    };
    startup.freeShowList = [this] { shows_.clear(); };
    app::load_settings(window(), state_, startup);
    server_ = std::make_unique<ServerSession>(window().system(), state_.settings, environment_.telnet);
    applyControls();
}

// --- the log, the status line, the free space ----------------------------

void maindlgController::log(const std::string& text) { app::AppendLog(window(), text); }

// Status text is cut to its first 1023 characters.
void maindlgController::status(const std::string& text) { window().setText(mainid::Status, text.substr(0, 1023)); }

// Reads the directory from its control each time, so whoever changes that text must set it before
// calling this.
void maindlgController::showFreeSpace() {
    app::ShowFreeSpace(window(), window().text(mainid::LocalDir), environment_.startup);
}

// Returns only when the box is closed. For a warning sent by a job this is what holds the job
// back, because its send ends when message() returns.
void maindlgController::warning(const std::string& text) {
    window().system().messageBox(nullptr, text, "Vexlin", ui::box::Ok | ui::box::IconWarning | ui::box::TaskModal);
}

std::string maindlgController::localDirectory() {
    return WithSlash(window().text(mainid::LocalDir));
}

// Reads the address control, so it has to run on the window's thread; the workers get the result
// as a copy. The address is cut to 255 characters, and a port of 0 in the environment keeps the
// endpoint's default port.
net::ServerEndpoint maindlgController::endpoint() {
    net::ServerEndpoint server;
    server.address = window().text(mainid::Address).substr(0, 255);
    if (environment_.serverPort != 0) server.port = environment_.serverPort;
    return server;
}

// --- enabling and disabling ----------------------------------------------

void maindlgController::applyControls() {
    ui::Window& w = window();
    // A list exchange during a job (View > Refresh stays usable) ends with
    // the job's state, not with every control back.
    const bool busy = jobRunning_ || listWork_;
    // Get has three states. With nothing running it is enabled and reads "Get"; during an
    // abortable job it is enabled and reads "Abort", even if a list exchange runs too; during any
    // other job, or a list exchange alone, it is disabled and reads "Get".
    const bool abort = jobRunning_ && jobAbortable_;
    w.setReadOnly(mainid::Address, busy);
    w.setReadOnly(mainid::LocalDir, busy);
    for (int id : {mainid::Refresh, mainid::SelectAll, mainid::GetParts, mainid::ParseFile, mainid::Close,
                   mainid::Browse, mainid::Delete})
        w.enable(id, !busy);
    w.enable(mainid::Get, !busy || abort);
    w.setText(mainid::Get, abort ? "Abort" : "Get");
    w.enableMenuBarPosition(0, !busy);
    w.enableMenuBarPosition(3, !busy);
}

// --- the list ------------------------------------------------------------

void maindlgController::rebuildList() {
    std::vector<std::string> lines;
    lines.reserve(shows_.count);
    // Line i of the list box is entry i of the table. get(), getParts() and deleteSelected() use
    // the selected line numbers directly as table indexes, so any change to the table's order or
    // contents has to be followed by this rebuild.
    for (size_t i = 0; i < shows_.count; ++i) lines.push_back(net::ShowLine(shows_.entries[i]));
    window().listSetLines(mainid::ShowList, std::move(lines));
}

void maindlgController::sort(ShowOrder order) {
    SortShows(shows_, order);
    rebuildList();
}

void maindlgController::refresh() {
    // Only another list exchange blocks a refresh; a running job does not, because it works on its
    // own copies of the entries. The busy cursor set below stays until listWorkDone().
    if (listWork_) return; // one list exchange at a time
    window().system().setBusyCursor(true);
    log("Reading list from the server...\r\n");
    startListWork({}, false);
}

void maindlgController::deleteSelected() {
    if (listWork_) return;
    // These indexes belong to the table as it is now. startListWork() copies that table in the
    // same call, so they still match the worker's copy if the window sorts its own list later.
    std::vector<size_t> selection;
    for (int index : window().listSelection(mainid::ShowList)) selection.push_back(static_cast<size_t>(index));
    window().system().setBusyCursor(true);
    startListWork(std::move(selection), true);
}

void maindlgController::startListWork(std::vector<size_t> deleteSelection, bool deleting) {
    auto work = std::make_unique<ListWork>();
    // The address is read here, on the window's thread, so the worker never touches a control.
    work->server = endpoint();
    work->deleting = deleting;
    work->selection = std::move(deleteSelection);
    if (deleting) work->list = shows_; // the worker's own copy: the window may sort its table meanwhile
    // Set before the thread starts, so that refresh() and deleteSelected() refuse a second
    // exchange; listWorkDone() clears it.
    listWork_ = true;
    applyControls();
    StartListWork(window().handle(), std::move(work));
}

void maindlgController::listWorkDone(ListWork& work) {
    // If the exchange ended without a new list, the old table and its lines stay as they are.
    // Otherwise the table is moved out of the work, which the worker still owns while it waits in
    // its send.
    if (work.listed) {
        shows_ = std::move(work.list);
        rebuildList();
    }
    // Cleared before applyControls(), which reads it. If a job is still running, the controls stay
    // disabled until that job ends.
    listWork_ = false;
    window().system().setBusyCursor(false);
    applyControls();
}

// --- jobs ----------------------------------------------------------------

jobs::JobRequest maindlgController::baseRequest(int command) {
    // Gathers what every job needs as it stands at this moment. The vob, newFormat and
    // splitPerSegment members are read here, so processFiles() has to update them first. A Get
    // takes them too, with the values the last processing command left.
    jobs::JobRequest request;
    request.command = command;
    request.address = endpoint().address;
    request.downloadDirectory = localDirectory();
    request.settings = state_.settings;
    // The settings get the control texts as typed, while the request's own address is cut to 255
    // characters and its directory ends in a slash.
    request.settings.tivoAddress = window().text(mainid::Address);
    request.settings.localDirectory = window().text(mainid::LocalDir);
    request.verbosity = state_.verbosity;
    request.jumpChunks = jumpChunks_;
    request.lengthChunks = lengthChunks_;
    // A program directory given by the environment goes before the one in the saved state.
    request.programDirectory =
        environment_.programDirectory.empty() ? state_.programDirectory : environment_.programDirectory;
    request.serverPort = environment_.serverPort;
    request.vob = vob_;
    request.newFormat = newFormat_;
    request.splitPerSegment = splitPerSegment_;
    return request;
}

void maindlgController::startJob(jobs::JobRequest request, bool abortable) {
    // Checked before any state changes, so a refused job leaves the controls usable; no Enable
    // message would come to restore them.
    if (!jobs_) {
        log("ERROR: The job thread is not running: nothing can be processed...\r\n");
        return;
    }
    // A job starts with the flags clear, whatever an Abort clicked as the
    // last one ended left behind.
    engine().runFlag = 1;
    engine().abortAll = 0;
    // From here on only the Enable message that ends the job clears these two members. A command
    // that never sent it would leave the controls disabled.
    jobRunning_ = true;
    jobAbortable_ = abortable;
    applyControls();
    jobs_->submit(std::move(request));
}

void maindlgController::get() {
    // While an abortable job runs, the same button means Abort. Only the engine flags change here;
    // jobRunning_ stays true and the caption stays "Abort" until the job has wound up and sent
    // Enable.
    if (jobRunning_ && jobAbortable_) {
        engine().runFlag = 0;
        engine().abortAll = 1;
        log("Aborting processing....\r\n");
        return;
    }
    if (working()) return;
    std::vector<int> selection = window().listSelection(mainid::ShowList);
    // Takes the first 200 selected shows: of 250 selected, the last 50 are dropped without a
    // message.
    if (selection.size() > jobs::kGetSelectionLimit) selection.resize(jobs::kGetSelectionLimit);
    if (selection.empty()) {
        log("Sorry... You must select a show first...\r\n");
        return;
    }
    jobs::JobRequest request = baseRequest(jobs::command::Get);
    for (int index : selection) {
        // An index outside the table is skipped in both vectors, so shows[i] and indexes[i] always
        // describe the same entry.
        if (index < 0 || static_cast<size_t>(index) >= shows_.count) continue;
        request.shows.push_back(shows_.entries[static_cast<size_t>(index)]);
        request.indexes.push_back(static_cast<size_t>(index));
    }
    startJob(std::move(request), true);
}

void maindlgController::getParts() {
    if (working()) return;
    std::vector<int> selection = window().listSelection(mainid::ShowList);
    // The cast turns a negative index into a very large number, so the one comparison rejects it
    // along with indexes past the end.
    if (selection.size() != 1 || static_cast<size_t>(selection[0]) >= shows_.count) {
        log("Sorry... You must select a SINGLE show first...\r\n");
        return;
    }
    const size_t index = static_cast<size_t>(selection[0]);
    // A copy, so the label, the part choice and the job all use the same entry whatever happens to
    // the table while the dialog is open.
    const net::ShowEntry entry = shows_.entries[index];
    const std::string label = entry.episodeTitle.empty() ? entry.title : entry.title + "-" + entry.episodeTitle;
    std::string parts = app::choose_parts(window().system(), &window(), label, entry.tyStream);
    if (parts.empty()) return;
    // The job wants the list without its leading slash: "/2/3" becomes "2/3". A lone "/" becomes
    // empty, so the second test is needed to keep a job with no parts from starting.
    if (parts.front() == '/') parts.erase(0, 1);
    if (parts.empty()) return;
    jobs::JobRequest request = baseRequest(jobs::command::GetParts);
    request.shows.push_back(entry);
    request.indexes.push_back(index);
    request.partList = parts;
    startJob(std::move(request), false);
}

void maindlgController::processFiles(int id) {
    if (working()) return;
    // The result is used without a null test because command() calls this only after finding the
    // id in the table; a new caller has to keep to that.
    const Processing& p = *FindProcessing(id);
    static const std::vector<std::string> kKeyFiles{".key"};
    std::vector<std::string> files = app::pick_files(window().system(), &window(), localDirectory(), p.title,
                                                     p.keyFilesOnly ? kKeyFiles : app::TyStreamExtensions());
    // An empty choice returns before any member is touched, so a cancelled command does not alter
    // the flags that later commands inherit.
    if (files.empty()) return;
    if (p.vob) vob_ = *p.vob;
    if (p.splitPerSegment) splitPerSegment_ = *p.splitPerSegment;
    // Only the multiplex commands decide the format. The others leave newFormat_ as the last
    // multiplex command set it, and Split passes it on to the file pump. All of these members must
    // be settled before baseRequest() copies them.
    if (p.command == jobs::command::Multiplex) newFormat_ = false;
    if (p.command == jobs::command::MultiplexNewFormat) newFormat_ = true;
    jobs::JobRequest request = baseRequest(p.command);
    request.files = std::move(files);
    request.mediaFileKind = p.mediaFileKind;
    startJob(std::move(request), p.abortable);
}

void maindlgController::createIfo() {
    // The dialog is opened directly from the window, so no job is submitted and jobRunning_ stays
    // false.
    if (working()) return;
    std::vector<std::string> files = app::pick_files(window().system(), &window(), localDirectory(),
                                                     "Create DVD (.VOB/.CHP Files)", {".vob"});
    if (files.empty()) return;
    // The defaults the dialog stores and its DVD directory are saved with
    // the other settings when the program ends. Its templates are in the
    // working directory, its tools beside the program.
    dvd::openMenuDialog(window().system(), &window(), localDirectory(), files,
                        {state_.settings, state_.programDirectory, environment_.programDirectory});
}

void maindlgController::togglePause() {
    // The complement switches between 0 and all bits set, and it works as a toggle only while the
    // flag holds one of those two values: from 1 it would go to -2, which still counts as paused.
    // startJob() leaves this flag alone, so a pause outlasts the job it was set in.
    engine().pauseFlag = ~engine().pauseFlag.load();
    const bool paused = engine().pauseFlag != 0;
    window().setMenuItemText(item::Pause, paused ? "Resume" : "Pause");
    status(paused ? "Paused..." : "Resumed...");
}

// --- the server on the TiVo ------------------------------------------------

void maindlgController::startServer() {
    // One server session at a time; the running one is left untouched and the user is told to stop
    // it first.
    if (server_->running()) {
        warning("Sorry... You already have a server processing running. You must stop it first...\r\n");
        return;
    }
    server_->start(window(), window().text(mainid::Address).substr(0, 255), state_.verbosity);
}

void maindlgController::stopServer() {
    // A false result from stop() means there was no session to stop.
    if (!server_->stop())
        warning("Sorry... You have to have a server processing running to be able to stop it...\r\n");
}

// --- settings ------------------------------------------------------------

void maindlgController::toggle(int id, bool& setting) {
    // The reference points into the settings themselves, so the flip is stored at once and the
    // check mark follows the new value.
    setting = !setting;
    window().checkMenuItem(id, setting);
}

// The three items act as one choice: each call sets all three marks, so the mark of the previous
// mode goes without being remembered. The pack size and transfer commands work the same way.
void maindlgController::setNetworkMode(int mode) {
    state_.settings.networkMode = mode;
    window().checkMenuItem(cmd::KelpoMode, mode == 0);
    window().checkMenuItem(cmd::TyStreamMode, mode == 1);
    window().checkMenuItem(cmd::MultiplexMode, mode == 2);
}

void maindlgController::setVerbosity(int level) {
    state_.verbosity = level;
    // Writing the engine context as well makes the level count at once, even for a running job;
    // state_ keeps it for the requests of later jobs.
    engine().verbosity = level;
    const int ids[] = {cmd::Verbose0, cmd::Verbose1, cmd::Verbose2, cmd::Verbose3};
    // Checks just the item whose position equals the level, so level 2 marks Verbose2 and clears
    // the other three.
    for (int i = 0; i < 4; ++i) window().checkMenuItem(ids[i], i == level);
}

void maindlgController::setPackSize(int packSize) {
    state_.settings.muxPackSize = packSize;
    window().checkMenuItem(cmd::StandardMux, packSize == 0);
    window().checkMenuItem(cmd::VcdMux, packSize == 1);
}

void maindlgController::setNetworkTransfer(int transfer) {
    state_.settings.networkTransfer = transfer;
    window().checkMenuItem(cmd::SingleSocket, transfer == 0);
    window().checkMenuItem(cmd::DoubleSocket, transfer == 1);
}

void maindlgController::chooseLocalAddress(int id) {
    // The code keeps no record of which address was marked, so all the address items are cleared
    // before the chosen one is checked.
    for (int i = 0; i < cmd::AddressLimit; ++i) window().checkMenuItem(FirstAddress + i, false);
    window().checkMenuItem(id, true);
    // The menu item's own text is the address that is stored, cut to the limit for local
    // addresses.
    state_.settings.localAddress = window().menuItemText(id).substr(0, app::kLocalAddressLimit);
}

void maindlgController::toggleNaming(int id, bool& setting) {
    // The flip comes first because the example name is built from the settings and has to show the
    // new choice.
    toggle(id, setting);
    window().setMenuItemText(cmd::NamingExample, app::NamingExample(state_.settings));
}

void maindlgController::setAudioExtension(const std::string& extension) {
    // Any value other than "m2a" and "mpa" leaves both items unchecked.
    state_.settings.audioExtension = extension;
    window().checkMenuItem(cmd::UseM2a, extension == "m2a");
    window().checkMenuItem(cmd::UseMpa, extension == "mpa");
}

void maindlgController::enterJump() {
    int chunks = app::enter_integer(window().system(), &window());
    // A negative result keeps the previous jump, while 0 is accepted and takes the jump away. The
    // value stays for every later job until it is entered again.
    if (chunks < 0) return;
    jumpChunks_ = chunks;
    log(net::Format("Jumping %d chunks...\r\n", chunks));
}

void maindlgController::enterLength() {
    int chunks = app::enter_integer(window().system(), &window());
    // As with the jump, a negative result changes nothing. Entering 0 removes the limit, since a
    // job reads 0 as no limit.
    if (chunks < 0) return;
    lengthChunks_ = chunks;
    log(net::Format("Process a total of %d packets...\r\n", chunks));
}

// An empty directory clears the setting. Both the picker and the clear command come through here,
// so the menu text always shows what was stored.
void maindlgController::setOutputDirectory(const std::string& directory) {
    state_.settings.outputDirectory = directory;
    window().setMenuItemText(cmd::OutputDirDisplay, Quoted(directory));
}

void maindlgController::browseLocalDirectory() {
    std::string directory = localDirectory();
    if (!app::pick_directory(window().system(), &window(), directory)) return;
    // The control shows the directory without its final slash, so "/media/tv/" becomes
    // "/media/tv"; the length test keeps the root "/" whole. localDirectory() adds the slash again
    // when a job needs it.
    if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    window().setText(mainid::LocalDir, directory);
    showFreeSpace(); // the new directory may be on another drive
}

void maindlgController::setServerScript(const std::string& script) {
    state_.settings.serverScript = script;
    window().setMenuItemText(cmd::ServerScriptDisplay, Quoted(script));
}

void maindlgController::setServerPrompt(const std::string& prompt) {
    state_.settings.serverPrompt = prompt;
    window().setMenuItemText(cmd::ServerPromptDisplay, Quoted(prompt));
}

// --- the commands --------------------------------------------------------

void maindlgController::command(int id, int code) {
    // Notifications other than a click are dropped here. The rest are matched in order: the
    // processing table, the transcoding modes, the range of address items and then the single
    // commands, so an id must not appear in two of these groups.
    if (code != ui::notify::Clicked) return;
    app::Settings& s = state_.settings;
    ui::WindowSystem& system = window().system();
    if (FindProcessing(id)) {
        processFiles(id);
        return;
    }
    for (int mode = 0; mode < 9; ++mode) {
        // The position in the array is the mode number handed on, so the order of the ids there
        // decides which mode an item selects.
        if (id == cmd::Transcode[mode]) {
            app::SelectTranscodingMode(window(), s, mode);
            return;
        }
    }
    // The range ends before FirstAddress + AddressLimit, the same span of ids that
    // chooseLocalAddress() clears.
    if (id >= FirstAddress && id < FirstAddress + cmd::AddressLimit) {
        chooseLocalAddress(id);
        return;
    }
    switch (id) {
    // A button and its menu item have different ids but share one case, so both follow the same
    // checks.
    case mainid::Refresh: case item::Refresh: refresh(); break;
    case mainid::Get: case item::GetSelected: get(); break;
    case mainid::GetParts: case item::GetParts: getParts(); break;
    case mainid::Delete: case item::Delete: deleteSelected(); break;
    case mainid::SelectAll: case item::SelectAll: window().listSelectAll(mainid::ShowList, true); break;
    case mainid::Clear: case item::Clear: window().setText(mainid::Log, ""); break;
    case mainid::Close: case item::Exit: close(); break;
    case mainid::Browse: browseLocalDirectory(); break;
    case cmd::KelpoMode: setNetworkMode(0); break;
    case cmd::TyStreamMode: setNetworkMode(1); break;
    case cmd::MultiplexMode: setNetworkMode(2); break;
    case item::CreateIfo: createIfo(); break;
    case item::Pause: togglePause(); break;
    case item::ByDateAsc: sort(ShowOrder::DateAscending); break;
    case item::ByDateDesc: sort(ShowOrder::DateDescending); break;
    case item::ByDay: sort(ShowOrder::DayOfWeek); break;
    case item::ByTitle: sort(ShowOrder::Title); break;
    case item::ByEpisode: sort(ShowOrder::EpisodeTitle); break;
    case item::ByLength: sort(ShowOrder::Length); break;
    case item::ByStation: sort(ShowOrder::Station); break;
    // The id is passed along so that toggle() marks the very item that was clicked.
    case cmd::MakeTxt: toggle(id, s.makeTxt); break;
    case cmd::Verbose0: setVerbosity(0); break;
    case cmd::Verbose1: setVerbosity(1); break;
    case cmd::Verbose2: setVerbosity(2); break;
    case cmd::Verbose3: setVerbosity(3); break;
    case cmd::CutdeskPopup: toggle(id, s.cutdeskPopup); break;
    case cmd::ShowDos: toggle(id, s.showConsole); break;
    case cmd::StandardMux: setPackSize(0); break;
    case cmd::VcdMux: setPackSize(1); break;
    case cmd::UleadFix: toggle(id, s.uleadFix); break;
    case cmd::PatchAudio: toggle(id, s.patchAudio); break;
    case cmd::SingleSocket: setNetworkTransfer(0); break;
    case cmd::DoubleSocket: setNetworkTransfer(1); break;
    case cmd::RefreshAddresses: app::BuildLocalAddressList(window(), state_, environment_.startup); break;
    case cmd::UseDay: toggleNaming(id, s.useDay); break;
    case cmd::UseDate: toggleNaming(id, s.useDate); break;
    case cmd::UseStation: toggleNaming(id, s.useStation); break;
    case cmd::UseSpaces: toggleNaming(id, s.useSpaces); break;
    case cmd::UseM2a: setAudioExtension("m2a"); break;
    case cmd::UseMpa: setAudioExtension("mpa"); break;
    case item::Jump: enterJump(); break;
    case item::Length: enterLength(); break;
    case cmd::AutoKeys: toggle(id, s.autoKeys); break;
    case item::SetOutputDir: {
        std::string directory = localDirectory();
        // The directory is stored with its final slash, and only if the picker reports a choice;
        // otherwise the old output directory stays.
        if (app::pick_directory(system, &window(), directory)) setOutputDirectory(WithSlash(directory));
        break;
    }
    case item::ClearOutputDir: setOutputDirectory(""); break;
    case item::StartServer: startServer(); break;
    case item::ShowServer: server_->show(); break;
    case item::HideServer: server_->hide(); break;
    case item::StopServer: stopServer(); break;
    case item::SetScript: {
        // The dialog edits a copy, so the stored script changes only when enter_string() returns
        // true. The prompt below is handled the same way.
        std::string script = s.serverScript;
        if (app::enter_string(system, &window(), script)) setServerScript(script);
        break;
    }
    case item::ClearScript: setServerScript(app::kDefaultServerScript); break;
    case item::SetPrompt: {
        std::string prompt = s.serverPrompt;
        if (app::enter_string(system, &window(), prompt)) setServerPrompt(prompt);
        break;
    }
    case item::ClearPrompt: setServerPrompt(""); break;
    case item::About: app::show_about(system, &window()); break;
    case item::Donations: app::show_donations(system, &window()); break;
    case item::GettingStarted: app::show_getting_started(system, &window()); break;
    case item::WebSite: system.openUrl(environment_.webSite); break;
    case item::Faq: system.openUrl(environment_.faqPage); break;
    default: break; // the items that do nothing
    }
}

// Runs on the window's thread for messages from the job thread and the list workers. A sender that
// used send() goes on only after the case has finished, so time spent here is time the worker
// waits. 1 means handled, 0 means the message is not one of these.
intptr_t maindlgController::message(const ui::WindowMessage& message) {
    switch (message.message) {
    case jobs::mainmsg::Log: log(message.text); return 1;
    case jobs::mainmsg::Status: status(message.text); return 1;
    case jobs::mainmsg::Enable:
        // Both members are cleared before applyControls() works out the new state; a list exchange
        // still under way keeps the controls disabled.
        jobRunning_ = false;
        jobAbortable_ = false;
        applyControls();
        return 1;
    case jobs::mainmsg::GetCaption:
        // Enable and GetCaption arrive as two messages, and a new job may have started between
        // them. Without the test, that job's "Abort" caption would be overwritten with "Get".
        if (!jobRunning_) window().setText(mainid::Get, "Get");
        return 1;
    case jobs::mainmsg::FreeSpace: showFreeSpace(); return 1;
    case jobs::mainmsg::Popup: window().system().messageBox(&window(), message.text, "Test", ui::box::Ok); return 1;
    // The message carries the address of work that the sending thread owns. It stays valid because
    // that thread waits in its send until this returns, so the pointer must not be kept.
    case ownmsg::ListWorkDone: listWorkDone(*reinterpret_cast<ListWork*>(message.wparam)); return 1;
    case jobs::mainmsg::Warning: warning(message.text); return 1;
    default: return 0;
    }
}

void maindlgController::close() {
    // A second call does nothing, so the settings are saved and the dialog ended just once.
    if (closed_) return;
    closed_ = true;
    // A running job is aborted: its download or pump ends at its next pass
    // with whole chunks kept; the job thread is joined when the window goes.
    if (jobRunning_) {
        // jobAbortable_ is not asked here: closing also aborts the jobs that the Get button
        // cannot.
        engine().runFlag = 0;
        engine().abortAll = 1;
    }
    // The telnet connection closes (the server on the TiVo ends with it) and
    // its window goes, before the settings keep the window's place.
    if (server_) server_->shutdown();
    // Saving comes before endDialog() because it still needs the window.
    app::save_settings(window(), state_, environment_.startup);
    window().endDialog(ui::result::Cancel);
}

} // namespace vexlin::mainwin
