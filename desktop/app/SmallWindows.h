// The desktop program's small windows: its own directory and file pickers,
// the entry windows, the parts chooser, the three text windows and the
// windows of the DVD authoring. Each runs a controller on the window layer.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "desktop/ui/Window.h"

namespace vexlin::app {

// The TyStream family of extensions the processing commands offer.
const std::vector<std::string>& TyStreamExtensions();

// Modal "Pick Directory:" from `directory`; on OK (true) it holds the chosen
// directory, ending in "/". The top of the tree is a list holding "/" (where
// Windows lists its drives).
bool pick_directory(ui::WindowSystem& system, ui::Window* owner, std::string& directory);

// Modal "Pick Files to <title>:"; the chosen paths in list order, none when
// cancelled. `extensions` are compared without regard to case; a title that
// begins with "Create" shows the files' size against a DVD.
std::vector<std::string> pick_files(ui::WindowSystem& system, ui::Window* owner, const std::string& startDirectory,
                                    const std::string& title, const std::vector<std::string>& extensions);

// The number entered, or -1 when cancelled.
int enter_integer(ui::WindowSystem& system, ui::Window* owner);

// `text` is the start text; on OK (true) it holds the new one (at most 255
// characters); on cancel it is left as it was.
bool enter_string(ui::WindowSystem& system, ui::Window* owner, std::string& text);

// The chosen parts, each as "/" and the part, in list order; empty when
// cancelled. `parts` is split at "/" and ",".
std::string choose_parts(ui::WindowSystem& system, ui::Window* owner, const std::string& label,
                         const std::string& parts);

// The text windows: they return when closed, the other windows stay usable.
void show_about(ui::WindowSystem& system, ui::Window* owner);
void show_getting_started(ui::WindowSystem& system, ui::Window* owner);
void show_donations(ui::WindowSystem& system, ui::Window* owner);

// The modeless "Process Status:" window of the DVD build. Its messages:
// kUserMessage + 0 appends the text as a line, + 1 removes the first line,
// + 2 does nothing. Lives until the owner ends it.
ui::Window* show_status(ui::WindowSystem& system, ui::Window* owner);
namespace statusmsg {
constexpr int AddLine = ui::kUserMessage + 0, RemoveFirst = ui::kUserMessage + 1, Nothing = ui::kUserMessage + 2;
}

// Modal editor of a list of paths, each followed by "|". result::Ok when OK,
// `list` then holds the edited list; otherwise it is left as it was. "Attach
// Vob" opens its file dialog in `startDirectory`.
int manage_attached_vobs(ui::WindowSystem& system, ui::Window* owner, std::string& list,
                         const std::string& startDirectory = {});

// The paths of such a list ("a.vob|b.vob|"), empty entries left out.
std::vector<std::string> SplitVobList(const std::string& list);

// The full-size menu preview: 720 x 480 at the screen's top-left corner,
// above the other windows, painted by `painter` (the menu renderer); any key
// or a released left or right mouse button closes it.
using PreviewPainter = std::function<void(ui::Canvas&)>;
void show_preview(ui::WindowSystem& system, ui::Window* owner, PreviewPainter painter);

// The size line of the file picker for a byte count.
std::string DvdSizeText(uint64_t bytes);

} // namespace vexlin::app
