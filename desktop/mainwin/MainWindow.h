// The desktop program's main window: the recording list from the TiVo, the
// log and status line, the free space of the download drive, and every
// button and menu command, each turned into a server exchange (on a worker
// thread of its own), a job for the job thread, a settings change or a
// secondary window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/app/SettingsStartup.h"
#include "desktop/jobs/JobRequest.h"
#include "desktop/net/ServerClient.h"
#include "desktop/net/ShowList.h"
#include "desktop/ui/Controller.h"

namespace vexlin::mainwin {

// The main window's own messages, after those of the job thread (JobRequest.h).
namespace ownmsg {
constexpr int ListWorkDone = ui::kUserMessage + 16; // wparam: the worker's ListWork
} // namespace ownmsg

// What runs the jobs: the job thread in the program, a recorder in tests.
class JobRunner {
public:
    virtual ~JobRunner() = default;
    virtual void submit(jobs::JobRequest request) = 0;
    // The quit command: a running job is aborted (whole chunks kept).
    virtual void stop(int waitMilliseconds) = 0;
};

// The job thread behind the JobRunner interface.
std::unique_ptr<JobRunner> MakeJobThread(std::shared_ptr<ui::WindowHandle> window);

// What the main window needs from the machine and the rest of the program.
struct MainEnvironment {
    app::StartupEnvironment startup = app::StartupEnvironment::Real();
    // Makes the job runner once the window is there (it reports to the
    // handle): MakeJobThread in the program; none, and no job starts.
    std::function<std::unique_ptr<JobRunner>(std::shared_ptr<ui::WindowHandle>)> makeJobs;
    // The recording server's port (recsim in tests listens on its own).
    uint16_t serverPort = 0;
    // Where cutdesk, the plug-ins and the helper programs are: the running
    // program's directory (main sets it); empty: the working directory at
    // start-up (the tests' stand-ins).
    std::string programDirectory;
    // The web pages of the Help menu.
    std::string webSite = "https://github.com/vexlin/vexlin";
    std::string faqPage = "https://github.com/vexlin/vexlin/blob/main/README.md";
};

// List exchanges still running (a window that closed leaves its exchange to
// end on its own thread, which may wait on an unreachable TiVo for minutes).
int ListExchangesRunning();

// The orders of the View menu's "Group By" items.
enum class ShowOrder { DateAscending, DateDescending, DayOfWeek, Title, EpisodeTitle, Length, Station };

// Reorders the first `list.count` entries in place: a bubble sort, so
// entries with equal keys keep their order.
void SortShows(net::ShowList& list, ShowOrder order);

// The sort keys, for the tests.
int64_t DateKey(const std::string& year); // "a/b/c": 31a + b + 1000c
int DayKey(const std::string& day);       // "Sun" 1 ... "Sat" 7, anything else 1
int64_t LengthKey(const std::string& totalSize);

class maindlgController : public ui::dlgController {
public:
    explicit maindlgController(MainEnvironment environment = {});
    ~maindlgController() override;

    void initDialog() override;
    void command(int id, int code) override;
    intptr_t message(const ui::WindowMessage& message) override;
    void close() override;
    // Escape is no command here (the window has no Cancel): only the close
    // box, Close and Exit end the program.
    bool key(const ui::KeyEvent& event) override { return event.key == ui::key::Escape; }

    const app::DesktopState& state() const { return state_; }
    const net::ShowList& shows() const { return shows_; }
    bool working() const { return jobRunning_ || listWork_; }
    bool listing() const { return listWork_; } // a list exchange runs
    int jumpChunks() const { return jumpChunks_; }
    int lengthChunks() const { return lengthChunks_; }

    struct ListWork; // a list exchange on its worker thread

private:
    void log(const std::string& text);
    void status(const std::string& text);
    void showFreeSpace();
    // The controls as the running work allows them (nothing, a list
    // exchange, a job with or without Abort).
    void applyControls();
    void rebuildList();
    std::string localDirectory(); // the field's text, ending in "/"
    net::ServerEndpoint endpoint();

    void refresh();
    void deleteSelected();
    void startListWork(std::vector<size_t> deleteSelection, bool deleting);
    void listWorkDone(ListWork& work);
    void get();
    void getParts();
    void processFiles(int id);
    void createIfo();
    void startJob(jobs::JobRequest request, bool abortable);
    jobs::JobRequest baseRequest(int command);

    void sort(ShowOrder order);
    void toggle(int id, bool& setting);
    void setNetworkMode(int mode);
    void setVerbosity(int level);
    void setPackSize(int packSize);
    void setNetworkTransfer(int transfer);
    void chooseLocalAddress(int id);
    void toggleNaming(int id, bool& setting);
    void setAudioExtension(const std::string& extension);
    void enterJump();
    void enterLength();
    void setOutputDirectory(const std::string& directory);
    void browseLocalDirectory();
    void setServerScript(const std::string& script);
    void setServerPrompt(const std::string& prompt);
    void togglePause();
    void warning(const std::string& text);

    MainEnvironment environment_;
    app::DesktopState state_;
    net::ShowList shows_;
    std::unique_ptr<JobRunner> jobs_;
    bool jobRunning_ = false;
    bool jobAbortable_ = false;
    bool listWork_ = false;
    bool closed_ = false;
    // The flags the processing commands leave for the next one.
    bool vob_ = false, newFormat_ = false, splitPerSegment_ = false;
    int jumpChunks_ = 0, lengthChunks_ = 0;
};

} // namespace vexlin::mainwin
