// The number and text entry windows and the parts chooser.
#include "desktop/app/DesktopResources.h"
#include "desktop/app/Settings.h"
#include "desktop/app/SmallWindows.h"
#include "desktop/ui/Controller.h"

namespace vexlin::app {

using ui::notify::Clicked;
using ui::result::Cancel;
using ui::result::Ok;

// Runs three small modal windows, each a controller paired with a free function that opens it. The
// function hands the controller a local variable by reference, and the controller fills that local
// before calling endDialog. The function uses the local only when runModal returns Ok; otherwise
// it returns its own cancelled value, which is -1, false or an empty string. The local must
// therefore be declared before its controller and outlive it.
class intentryController : public ui::dlgController {
public:
    explicit intentryController(int& value) : value_(value) {}
    void initDialog() override {
        window().setText(ctl::Entry, "0");
        window().setFocus(ctl::Entry);
    }
    void command(int id, int code) override {
        if (code != Clicked) return;
        if (id == Ok) {
            // Text with no leading number gives 0, and reading stops at the first character that
            // is not a digit: "12abc" gives 12.
            value_ = LeadingDecimal(window().text(ctl::Entry));
            window().endDialog(Ok);
        } else if (id == Cancel) {
            close();
        }
    }
    // The Cancel button comes here too, so both ways out leave -1 in the referenced value.
    void close() override {
        value_ = -1;
        window().endDialog(Cancel);
    }

private:
    int& value_;
};

int enter_integer(ui::WindowSystem& system, ui::Window* owner) {
    int value = -1;
    intentryController controller(value);
    if (system.runModal(dlg::IntegerEntry, controller, owner) != Ok) return -1;
    return value;
}

class stringentryController : public ui::dlgController {
public:
    static constexpr size_t kTextLimit = 255;
    explicit stringentryController(std::string& text) : text_(text) {}
    void initDialog() override {
        window().setText(ctl::Entry, text_);
        window().setFocus(ctl::Entry);
    }
    void command(int id, int code) override {
        if (code != Clicked) return;
        if (id == Ok) {
            // Cut at 255 bytes. An empty field passes as it is, so OK on it still counts as a
            // successful entry.
            text_ = window().text(ctl::Entry).substr(0, kTextLimit);
            window().endDialog(Ok);
        } else if (id == Cancel) {
            close();
        }
    }
    void close() override { window().endDialog(0); }

private:
    std::string& text_;
};

bool enter_string(ui::WindowSystem& system, ui::Window* owner, std::string& text) {
    // The window edits a copy, so cancelling leaves the caller's text as it was.
    std::string edited = text;
    stringentryController controller(edited);
    if (system.runModal(dlg::StringEntry, controller, owner) != Ok) return false;
    text = edited;
    return true;
}

class partsController : public ui::dlgController {
public:
    static constexpr size_t kSelectionLimit = 200;
    partsController(const std::string& label, const std::string& parts, std::string& chosen)
        : label_(label), parts_(parts), chosen_(chosen) {}

    void initDialog() override {
        window().setText(ctl::PartsTitle, label_);
        std::vector<std::string> lines;
        std::string piece;
        // The added "/" ends the last piece, which would otherwise be lost. Empty pieces are
        // skipped, so "a/b,,c" gives the lines a, b and c.
        for (char c : parts_ + "/") {
            if (c == '/' || c == ',') {
                if (!piece.empty()) lines.push_back(piece);
                piece.clear();
            } else {
                piece += c;
            }
        }
        window().listSetLines(ctl::PartsList, std::move(lines));
    }

    void command(int id, int code) override {
        if ((id == ctl::Go && code == Clicked) || (id == ctl::PartsList && code == ui::notify::DoubleClick)) {
            std::vector<int> lines = window().listSelection(ctl::PartsList);
            if (lines.size() > kSelectionLimit) lines.resize(kSelectionLimit);
            // Each part gets a slash in front: selecting a and c gives "/a/c".
            for (int line : lines) chosen_ += "/" + window().listText(ctl::PartsList, line);
            window().endDialog(Ok);
        } else if (id == ctl::PickCancel && code == Clicked) {
            close();
        }
    }
    void close() override {
        chosen_.clear();
        window().endDialog(0);
    }

private:
    std::string label_, parts_;
    std::string& chosen_;
};

std::string choose_parts(ui::WindowSystem& system, ui::Window* owner, const std::string& label,
                         const std::string& parts) {
    std::string chosen;
    partsController controller(label, parts, chosen);
    // Go with nothing selected ends with Ok but an empty string, so the caller sees the same as
    // for a cancel.
    if (system.runModal(dlg::Parts, controller, owner) != Ok) return {};
    return chosen;
}

} // namespace vexlin::app
