// The "Make Menu:" dialog's Preview and Make IFO: the dialog's fields go
// into the job, the check and the build run over a host made of the
// dialog's window (boxes, the progress list, the menu drawn on a canvas of
// the window system, the message processing while a tool runs).
#include "desktop/app/DesktopResources.h"
#include "desktop/app/SmallWindows.h"
#include "desktop/dvd/MenuDialog.h"
#include "desktop/dvd/MenuRender.h"
#include "desktop/dvd/MenuTemplate.h"
#include "engine/core/ProgramDirectory.h"

namespace vexlin::dvd {

class menudlgController::Host : public BuildHost {
public:
    Host(ui::Window& dialog, const MenuDialogSetup& setup, MenuMessageSink messages)
        : dialog_(dialog), setup_(setup), messages_(std::move(messages)) {}
    ~Host() override { progressClose(); }

    int messageBox(const std::string& text, const std::string& caption, uint32_t buttons) override {
        return dialog_.system().messageBox(&dialog_, text, caption,
                                           buttons | ui::box::IconWarning | ui::box::TaskModal);
    }
    void progressOpen(const std::vector<std::string>& items) override {
        progressClose();
        status_ = app::show_status(dialog_.system(), &dialog_);
        if (!status_) return;
        for (const std::string& item : items) status_->send({app::statusmsg::AddLine, 0, 0, item});
    }
    void progressAdvance() override {
        if (status_) status_->send({app::statusmsg::RemoveFirst, 0, 0, {}});
    }
    void progressClose() override {
        if (status_) status_->endDialog(0);
        status_ = nullptr;
    }
    bool drawMenu(DvdJob& job, MenuMode mode) override {
        // The preview draws itself in its own window once the check passed.
        if (mode == MenuMode::Preview) return true;
        return RenderMenuFile(dialog_.system(), job, mode, messages_) == 0;
    }
    void processMessages() override { dialog_.system().processMessages(); }
    std::string toolFolder() const override {
        return setup_.toolFolder.empty() ? ProgramDirectory("/proc/self/exe") : setup_.toolFolder;
    }
    bool showToolOutput() const override { return setup_.settings.showConsole; }

private:
    ui::Window& dialog_;
    const MenuDialogSetup& setup_;
    MenuMessageSink messages_;
    ui::Window* status_ = nullptr;
};

// What the check and the build read of the fields. The "ISO Location:"
// text is also the DVD directory the desktop settings keep.
void menudlgController::storeFields() {
    StoreMenuFields(menuFields(), job_);
    setup_.settings.dvdDirectory = job_.dvdDirectory;
}

void menudlgController::preview() {
    storeFields();
    {
        Host host(window(), setup_, messageSink());
        if (!checkMenu(job_, MenuMode::Preview, host, false)) return;
    }
    app::show_preview(window().system(), &window(), MenuPreviewPainter(job_));
}

void menudlgController::makeIfo() {
    storeFields();
    // The tools run while the window processes its messages: a second
    // command meanwhile would start a second build over the first.
    building_ = true;
    {
        Host host(window(), setup_, messageSink());
        buildDvd(job_, host);
    }
    building_ = false;
}

} // namespace vexlin::dvd
