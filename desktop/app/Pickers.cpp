// The directory picker and the file picker.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "desktop/app/DesktopResources.h"
#include "desktop/app/DirectoryBrowser.h"
#include "desktop/app/SmallWindows.h"
#include "desktop/ui/Controller.h"

namespace vexlin::app {

using ui::key::Back;
using ui::key::F5;
using ui::key::Return;

// Lets the user walk through directories in a modal window and choose either one directory or a
// list of files. Each picker holds a DirectoryBrowser as its current place; a move changes the
// browser first, and fill() then redraws the lists and the caption from it, so a move without
// fill() leaves the window stale. Results go out through references to the caller's variables: the
// directory is written on OK, the file list when Process is clicked. A file picker whose title
// starts with "Create" also keeps a running DVD size for the files gathered so far.
const std::vector<std::string>& TyStreamExtensions() {
    static const std::vector<std::string> family{".ty", ".mpg", ".mpeg", ".vob", ".ty+", ".tmf"};
    return family;
}

// Works in whole megabytes of 2^20 bytes, with 4500 of them as a full DVD, so one percent is 45.
// For 2359296000 bytes that is 2250 megabytes, shown as 2.20 Gig and 50.00%. From 100% on the text
// says BAD.
std::string DvdSizeText(uint64_t bytes) {
    uint64_t megabytes = bytes >> 20;
    double share = static_cast<double>(megabytes) / 45.0;
    char text[128];
    snprintf(text, sizeof text, "%6.2lf Gig (%6.2lf%% DVD - %s)", static_cast<double>(megabytes) / 1024.0, share,
             share >= 100.0 ? "BAD!!!!!" : "OK");
    return text;
}

namespace {

// The directory list of either picker, filled from the browser.
std::vector<std::string> DirectoryLines(const DirectoryBrowser& browser, const DirectoryListing& listing) {
    // The top has no parent and no listing, so the root line stands alone.
    if (browser.atTop()) return {kRootLine};
    // The parent line is there even when the listing is empty, which leaves a way back up from an
    // empty or unreadable directory.
    std::vector<std::string> lines{kParentLine};
    lines.insert(lines.end(), listing.directories.begin(), listing.directories.end());
    return lines;
}

// Enters the directory of the line selected in the directory list, if any.
void EnterSelected(ui::Window& window, DirectoryBrowser& browser) {
    // A negative line means nothing is selected, and the browser then stays where it is.
    int line = window.listCurrent(ctl::DirList);
    if (line >= 0) browser.enter(window.listText(ctl::DirList, line));
}

// A key for the directory list that both pickers treat alike; true when used.
bool BrowseKey(const ui::KeyEvent& event, ui::Window& window, DirectoryBrowser& browser) {
    // May move the browser but does not redraw, so the caller has to call fill() after a true
    // result. Key releases are refused here, or one press would move twice.
    if (!event.down) return false;
    if (event.key == Back) {
        // At the top the key still counts as used, though there is nowhere to go.
        if (!browser.atTop()) browser.up();
        return true;
    }
    if (event.key == Return) {
        EnterSelected(window, browser);
        return true;
    }
    // F5 changes nothing here; the caller's fill() is what rereads the directory.
    return event.key == F5;
}

} // namespace

class pickdirController : public ui::dlgController {
public:
    explicit pickdirController(std::string& directory) : directory_(directory), browser_(directory) {}

    void initDialog() override { fill(); }

    void command(int id, int code) override {
        if (id == ctl::DirList && code == ui::notify::DoubleClick) {
            enterSelected();
        } else if (id == ctl::PickOk && code == ui::notify::Clicked) {
            // The top is not a directory that can be handed back, so OK beeps and the window stays
            // open.
            if (browser_.atTop()) {
                window().system().beep();
                return;
            }
            directory_ = browser_.current();
            window().endDialog(ui::result::Ok);
        } else if (id == ctl::AddDir && code == ui::notify::Clicked) {
            addDirectory();
        } else if (id == ctl::PickCancel && code == ui::notify::Clicked) {
            window().endDialog(0);
        }
    }

    bool key(const ui::KeyEvent& event) override {
        // The control is tested first because BrowseKey may already move the browser, which must
        // not happen for keys meant for other controls.
        if (event.controlId != ctl::DirList || !BrowseKey(event, window(), browser_)) return false;
        if (event.down) fill();
        return true;
    }

    void close() override { window().endDialog(0); }

private:
    void enterSelected() {
        if (window().listCurrent(ctl::DirList) < 0) return;
        EnterSelected(window(), browser_);
        fill();
    }

    void fill() {
        DirectoryListing listing;
        // At the top nothing is read and the listing stays empty; DirectoryLines does not look at
        // it there.
        if (!browser_.atTop()) listing = ReadDirectory(browser_.current(), {});
        window().listSetLines(ctl::DirList, DirectoryLines(browser_, listing));
        window().setCaption("Pick Directory: " + browser_.current());
        window().setText(ctl::DirField, browser_.current());
    }

    // Cancelling the name window ends quietly, while an empty name, the top or a failed mkdir
    // brings up the error box. The name is joined to current() without a separator, so current()
    // has to end in "/". One level is made at a time, and the process's umask narrows the 0777
    // mode.
    void addDirectory() {
        std::string name;
        if (!enter_string(window().system(), &window(), name)) return;
        // At the top there is no directory to make it in.
        bool made = !browser_.atTop() && !name.empty() && mkdir((browser_.current() + name).c_str(), 0777) == 0;
        if (!made) {
            window().system().messageBox(&window(), "ERROR: Could not create the directory.", "Vexlin", ui::box::Ok);
            return;
        }
        fill();
    }

    // Refers to the caller's string, which keeps its old value unless OK is accepted.
    std::string& directory_;
    DirectoryBrowser browser_;
};

bool pick_directory(ui::WindowSystem& system, ui::Window* owner, std::string& directory) {
    pickdirController controller(directory);
    return system.runModal(dlg::PickDirectory, controller, owner) == ui::result::Ok;
}

class pickfilesController : public ui::dlgController {
public:
    // The most lines taken from one selection; adding again can make the process list longer than
    // this.
    static constexpr size_t kSelectionLimit = 200;

    pickfilesController(const std::string& start, const std::string& title, const std::vector<std::string>& extensions,
                        std::vector<std::string>& chosen)
        : browser_(start), title_(title), extensions_(extensions), chosen_(chosen),
          sizeShown_(title.starts_with("Create")) {}

    void initDialog() override {
        fill();
        if (sizeShown_) showSize();
    }

    void command(int id, int code) override {
        using ui::notify::Clicked;
        using ui::notify::DoubleClick;
        if (id == ctl::DirList && code == DoubleClick) {
            EnterSelected(window(), browser_);
            fill();
        } else if ((id == ctl::Add && code == Clicked) || (id == ctl::FileList && code == DoubleClick)) {
            addSelected();
        } else if (id == ctl::Remove && code == Clicked) {
            std::vector<int> lines = window().listSelection(ctl::ProcessList);
            for (auto it = lines.rbegin(); it != lines.rend(); ++it) window().listDelete(ctl::ProcessList, *it);
            showSize();
        } else if (id == ctl::ClearList && code == Clicked) {
            window().listClear(ctl::ProcessList);
            showSize();
        } else if (id == ctl::Process && code == Clicked) {
            int count = window().listCount(ctl::ProcessList);
            // Process on an empty list leaves the window open, so an Ok result comes with at least
            // one file.
            if (count == 0) return;
            chosen_.clear();
            for (int i = 0; i < count; ++i) chosen_.push_back(window().listText(ctl::ProcessList, i));
            window().endDialog(ui::result::Ok);
        } else if (id == ctl::PickCancel && code == Clicked) {
            chosen_.clear();
            window().endDialog(0);
        }
    }

    bool key(const ui::KeyEvent& event) override {
        if (event.controlId == ctl::DirList) {
            if (!BrowseKey(event, window(), browser_)) return false;
            if (event.down) fill();
            return true;
        }
        if (event.controlId != ctl::FileList || !event.down) return false;
        if (event.key == Return) {
            addSelected();
        } else if (event.key == Back) {
            if (!browser_.atTop()) browser_.up();
            fill();
            // After going up from the file list, the focus moves to the directory list so that
            // browsing can go on there.
            window().setFocus(ctl::DirList);
        } else if (event.key == F5) {
            fill();
        } else {
            return false;
        }
        return true;
    }

    void close() override {
        chosen_.clear();
        window().endDialog(0);
    }

private:
    // Draws one of three states: the top with its root line, an unreadable directory with both
    // lists empty, or a normal listing. In the unreadable state the Back key still works, since
    // going up needs no selected line.
    void fill() {
        ui::Window& w = window();
        if (browser_.atTop()) {
            w.listSetLines(ctl::DirList, {kRootLine});
            w.listClear(ctl::FileList);
            w.setCaption("Pick Files to " + title_ + ": ");
            return;
        }
        DirectoryListing listing = ReadDirectory(browser_.current(), extensions_);
        if (!listing.readable) {
            w.listClear(ctl::DirList);
            w.listClear(ctl::FileList);
            w.setCaption("Pick Directory: " + browser_.current());
            return;
        }
        w.listSetLines(ctl::DirList, DirectoryLines(browser_, listing));
        w.listSetLines(ctl::FileList, std::move(listing.files));
        w.setCaption("Pick Files to " + title_ + ": " + browser_.current());
    }

    // A line of "Files to Process:", with the file it names when it names one.
    struct Entry {
        std::string path;
        bool known = false;
        // Holds meaningful data only when known is true.
        struct stat file {};
    };

    static Entry EntryOf(std::string path) {
        Entry entry{std::move(path)};
        // stat follows symbolic links, so a link and its target get the same device and inode and
        // compare as one file.
        entry.known = stat(entry.path.c_str(), &entry.file) == 0;
        return entry;
    }

    // A path is in "Files to Process:" when the same path is, or another
    // name of the same file (a case-insensitive file system, a link).
    static bool Listed(const std::vector<Entry>& entries, const Entry& wanted) {
        for (const Entry& entry : entries) {
            // Equal paths match even when stat failed for them; the device and inode test needs
            // both files to be known.
            if (entry.path == wanted.path) return true;
            if (wanted.known && entry.known && entry.file.st_dev == wanted.file.st_dev &&
                entry.file.st_ino == wanted.file.st_ino)
                return true;
        }
        return false;
    }

    void addSelected() {
        std::vector<int> lines = window().listSelection(ctl::FileList);
        if (lines.size() > kSelectionLimit) lines.resize(kSelectionLimit);
        // Each line of the list looked at once, not once per file added.
        std::vector<Entry> entries;
        int count = window().listCount(ctl::ProcessList);
        for (int i = 0; i < count; ++i) entries.push_back(EntryOf(window().listText(ctl::ProcessList, i)));
        for (int line : lines) {
            Entry wanted = EntryOf(browser_.current() + window().listText(ctl::FileList, line));
            if (Listed(entries, wanted)) continue;
            window().listAdd(ctl::ProcessList, wanted.path);
            // A file just added joins the entries, so two selected lines that name the same file
            // add it once.
            entries.push_back(std::move(wanted));
        }
        showSize();
    }

    void showSize() {
        if (!sizeShown_) return;
        uint64_t bytes = 0;
        int count = window().listCount(ctl::ProcessList);
        for (int i = 0; i < count; ++i) {
            struct stat info;
            // A file that cannot be examined adds nothing to the total and stays in the list.
            if (stat(window().listText(ctl::ProcessList, i).c_str(), &info) == 0)
                bytes += static_cast<uint64_t>(info.st_size);
        }
        window().setText(ctl::SizeText, DvdSizeText(bytes));
    }

    DirectoryBrowser browser_;
    std::string title_;
    // Kept by reference and used at each fill(), so the caller's vector must live as long as the
    // window.
    const std::vector<std::string>& extensions_;
    std::vector<std::string>& chosen_;
    bool sizeShown_;
};

std::vector<std::string> pick_files(ui::WindowSystem& system, ui::Window* owner, const std::string& startDirectory,
                                    const std::string& title, const std::vector<std::string>& extensions) {
    std::vector<std::string> chosen;
    pickfilesController controller(startDirectory, title, extensions, chosen);
    // Any ending but Ok returns an empty list.
    if (system.runModal(dlg::PickFiles, controller, owner) != ui::result::Ok) chosen.clear();
    return chosen;
}

} // namespace vexlin::app
