// The windows the DVD authoring uses: the status list, the attached VOB
// list editor and the full-size preview.
#include "desktop/app/DesktopResources.h"
#include "desktop/app/SmallWindows.h"
#include "desktop/ui/Controller.h"

namespace vexlin::app {

using ui::notify::Clicked;

// Runs three dialogs, each through a controller that turns window events into list or window
// calls. The status window is modeless: messages sent to it add a line or remove the first one,
// and it ignores a close request. The attached VOB editor and the preview are modal, so their
// controllers live on the caller's stack until the dialog ends. The editor works on the list box
// while open; the caller's "|" separated string is split on opening and rewritten on Ok alone.
class statusController : public ui::dlgController {
public:
    intptr_t message(const ui::WindowMessage& m) override {
        if (m.message == statusmsg::AddLine) window().listAdd(ctl::StatusList, m.text);
        else if (m.message == statusmsg::RemoveFirst) window().listDelete(ctl::StatusList, 0);
        return 0;
    }
    // "Abort" has no command, and the window lives until its owner ends it.
    void close() override {}
};

// The window system takes ownership of the controller here, unlike the modal dialogs below,
// because this call returns while the window is still open.
ui::Window* show_status(ui::WindowSystem& system, ui::Window* owner) {
    return system.createModeless(dlg::Status, std::make_unique<statusController>(), owner);
}

class attachvobController : public ui::dlgController {
public:
    // Keeps a reference to the caller's string, which must outlive the dialog; the start directory
    // is copied.
    attachvobController(std::string& list, const std::string& startDirectory)
        : list_(list), startDirectory_(startDirectory) {}

    void initDialog() override {
        window().listSetLines(ctl::VobList, SplitVobList(list_));
        window().setFocus(ctl::VobList);
    }

    void command(int id, int code) override {
        if (code != Clicked) return;
        ui::Window& w = window();
        int selected = w.listCurrent(ctl::VobList);
        switch (id) {
        case ctl::Attach: {
            ui::FileDialogRequest request;
            request.title = "VOB File To Attach:";
            request.directory = startDirectory_;
            request.filters = {{"VOB Files (*.VOB)", "*.VOB *.vob"}};
            // A dialog that gives no path, or an empty one, leaves the list as it was.
            if (std::optional<std::string> path = w.system().openFileName(&w, request); path && !path->empty())
                w.listAdd(ctl::VobList, *path);
            break;
        }
        case ctl::Detach:
            if (selected < 0) refuse("Sorry... You must select an attached 'extra' vob to remove...");
            else w.listDelete(ctl::VobList, selected);
            break;
        case ctl::Up:
        case ctl::Down: {
            if (selected < 0) {
                refuse("Sorry... You must select an attached 'extra' vob to move...");
                break;
            }
            int to = id == ctl::Up ? selected - 1 : selected + 1;
            // The first line cannot go up nor the last one down; the move ends quietly, without
            // wrapping round.
            if (to < 0 || to >= w.listCount(ctl::VobList)) break;
            std::string line = w.listText(ctl::VobList, selected);
            w.listDelete(ctl::VobList, selected);
            w.listInsert(ctl::VobList, to, line);
            // Selects the moved line at its new place, so that pressing the same button again
            // carries it further.
            w.listSetCurrent(ctl::VobList, to);
            break;
        }
        case ctl::ClearList:
            w.listClear(ctl::VobList);
            break;
        case ui::result::Ok: {
            // Each path gets a closing bar, so two lines become "a|b|" and an empty list becomes
            // "". SplitVobList reads both back.
            std::string joined;
            for (int i = 0; i < w.listCount(ctl::VobList); ++i) joined += w.listText(ctl::VobList, i) + "|";
            list_ = joined;
            w.endDialog(ui::result::Ok);
            break;
        }
        case ui::result::Cancel:
            w.endDialog(0);
            break;
        }
    }

    void close() override { window().endDialog(0); }

private:
    void refuse(const char* text) { window().system().messageBox(&window(), text, "Vexlin", ui::box::Ok); }
    std::string& list_;
    std::string startDirectory_;
};

// Empty pieces are dropped and the last path needs no bar: "a||b" gives a and b, and "a|b|" gives
// the same.
std::vector<std::string> SplitVobList(const std::string& list) {
    std::vector<std::string> paths;
    size_t at = 0;
    while (at < list.size()) {
        size_t bar = list.find('|', at);
        if (bar == std::string::npos) bar = list.size();
        if (bar > at) paths.push_back(list.substr(at, bar - at));
        at = bar + 1;
    }
    return paths;
}

int manage_attached_vobs(ui::WindowSystem& system, ui::Window* owner, std::string& list,
                         const std::string& startDirectory) {
    attachvobController controller(list, startDirectory);
    // Folds every result but Ok into 0, so a caller has one test for whether the list was
    // rewritten.
    return system.runModal(dlg::AttachedVobs, controller, owner) == ui::result::Ok ? ui::result::Ok : 0;
}

class previewController : public ui::dlgController {
public:
    static constexpr int kWidth = 720, kHeight = 480;
    explicit previewController(PreviewPainter painter) : painter_(std::move(painter)) {}

    void initDialog() override {
        window().setRect({0, 0, kWidth, kHeight});
        window().invalidate(0);
    }
    void paint(int id, ui::Canvas& canvas) override {
        // Id 0 stands for the window itself, as in the invalidate call of initDialog; without a
        // painter nothing is drawn.
        if (id == 0 && painter_) painter_(canvas);
    }
    bool key(const ui::KeyEvent&) override {
        window().endDialog(0);
        return true;
    }
    bool mouse(const ui::MouseEvent& event) override {
        using Kind = ui::MouseEvent::Kind;
        using Button = ui::MouseEvent::Button;
        // Ends on the release of the left or right button; the press before it is not handled.
        if (event.kind == Kind::Up && (event.button == Button::Left || event.button == Button::Right)) {
            window().endDialog(0);
            return true;
        }
        return false;
    }
    void close() override { window().endDialog(0); }

private:
    PreviewPainter painter_;
};

void show_preview(ui::WindowSystem& system, ui::Window* owner, PreviewPainter painter) {
    previewController controller(std::move(painter));
    system.runModal(dlg::Preview, controller, owner);
}

} // namespace vexlin::app
