// About, Getting Started and Donations: a fixed text and an OK button.
#include "desktop/app/DesktopResources.h"
#include "desktop/app/SmallWindows.h"
#include "desktop/ui/Controller.h"

namespace vexlin::app {

namespace {

// Each window pairs one constant text with a dialog id, and a shared controller does the rest. A
// show function builds its controller on the stack and passes it to ShowTextWindow, which runs the
// dialog's own loop until it ends. During that loop the controller fills the text box at
// initialisation and ends the dialog on a click. Nothing is kept between calls, and no result goes
// back to the caller.
const char* const kAboutText =
    "Vexlin\r\n"
    "\r\n"
    "Takes recordings off a TiVo digital video recorder and turns them into\r\n"
    "standard MPEG-2 files and DVD file sets.\r\n"
    "\r\n"
    "  - lists, downloads and deletes recordings over the network\r\n"
    "  - repairs and demultiplexes TyStream recordings\r\n"
    "  - writes elementary streams, program streams and DVD VOBs\r\n"
    "  - marks cuts and chapters in Cutdesk, the key-frame editor\r\n"
    "  - builds DVD file sets with a menu\r\n"
    "\r\n"
    "Written by the Vexlin developers.\r\n"
    "MPEG-2 decoding by libmpeg2, audio coding by FFmpeg's libraries,\r\n"
    "video encoding by mjpegtools' mpeg2enc, DVD authoring by dvdauthor,\r\n"
    "windows by Qt.\r\n";

// Quotes button, field and menu labels as well as the place of Vexlin.ini, so it has to change
// together with them.
const char* const kGettingStartedText =
    "Getting Started\r\n"
    "\r\n"
    "1. On the TiVo: put the recording server (harvestd) and its list\r\n"
    "   script in /var/hack, and make sure the TiVo answers telnet on\r\n"
    "   your network.\r\n"
    "2. Here: type the TiVo's address into \"Tivo Address:\" and choose\r\n"
    "   where downloads go with the \"V\" button beside \"Local Dir:\".\r\n"
    "3. Server > Start harvestd starts the server over telnet (check the\r\n"
    "   start command under Server > Set Execute String first).\r\n"
    "4. Refresh lists the recordings. Select some and press Get: each is\r\n"
    "   saved as a .ty file in the local directory.\r\n"
    "5. File > Process: make key files, edit them in Cutdesk to mark the\r\n"
    "   commercials, then VOB-Mux the recordings and create the DVD.\r\n"
    "\r\n"
    "Your settings are kept in Vexlin.ini in the directory the program\r\n"
    "was started from.\r\n";

// The last paragraph tells the user when load_settings opens this window; a change to that rule
// needs new wording here.
const char* const kDonationsText =
    "Please support Vexlin\r\n"
    "\r\n"
    "Vexlin is written in the spare time of a few people who still\r\n"
    "watch what their TiVo recorded years ago.\r\n"
    "\r\n"
    "If it saved your recordings, please consider a small donation\r\n"
    "towards its development: it pays for test hardware and keeps\r\n"
    "the work going.\r\n"
    "\r\n"
    "This window shows on the first start and on every hundredth one\r\n"
    "after it. Thank you!\r\n";

class TextWindowController : public ui::dlgController {
public:
    // Keeps the pointer without copying, so the text must outlive the controller; the string
    // literals above last for the whole run.
    explicit TextWindowController(const char* text) : text_(text) {}
    void initDialog() override { window().setText(ctl::TextBox, text_); }
    // Cancel ends the dialog with Ok too, since there is nothing to discard. Other notifications
    // from the same two ids are ignored and leave the window open.
    void command(int id, int code) override {
        if ((id == ui::result::Ok || id == ui::result::Cancel) && code == ui::notify::Clicked)
            window().endDialog(ui::result::Ok);
    }

private:
    const char* text_;
};

// The layout named by dialogId must have a ctl::TextBox, because the controller writes its text
// there.
void ShowTextWindow(ui::WindowSystem& system, ui::Window* owner, int dialogId, ui::dlgController& controller,
                    const char* failureCaption) {
    // Only a negative result counts as failure. The warning then has no owner window, and its
    // caption names the controller that could not run.
    if (system.runOwnLoop(dialogId, controller, owner) < 0)
        system.messageBox(nullptr, "Error x40e8f8", failureCaption, ui::box::Ok | ui::box::IconWarning);
}

} // namespace

// Supplies only the text; filling and closing come from the base class.
class aboutController : public TextWindowController {
public:
    aboutController() : TextWindowController(kAboutText) {}
};
class gettingstartedController : public TextWindowController {
public:
    gettingstartedController() : TextWindowController(kGettingStartedText) {}
};
class donateController : public TextWindowController {
public:
    donateController() : TextWindowController(kDonationsText) {}
};

void show_about(ui::WindowSystem& system, ui::Window* owner) {
    // Can live on the stack because runOwnLoop returns only after the window has closed.
    aboutController controller;
    ShowTextWindow(system, owner, dlg::About, controller, "aboutController::doDialog");
}

void show_getting_started(ui::WindowSystem& system, ui::Window* owner) {
    gettingstartedController controller;
    ShowTextWindow(system, owner, dlg::GettingStarted, controller, "gettingstartedController::doDialog");
}

void show_donations(ui::WindowSystem& system, ui::Window* owner) {
    donateController controller;
    // Text and layout are chosen separately, one by the controller's type and one by the id, so
    // both must name the same window.
    ShowTextWindow(system, owner, dlg::Donations, controller, "donateController::doDialog");
}

} // namespace vexlin::app
