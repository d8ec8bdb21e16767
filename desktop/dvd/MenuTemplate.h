// The menu template reader: a hand-written .TMP file that sets up the
// "Make Menu:" dialog in one step (the DVD directory, the menu title and
// its font, a background picture, and each cell's rectangle, font,
// alignment and chapter settings). Templates are only read.
//
// The reader works on a DvdJob and on the values of the dialog's fields it
// sets (MenuFields), so that the dialog and the console build share it: the
// dialog fills the fields from its controls, reads the template and shows
// the fields again; every value read before an error stays applied.
#pragma once

#include <string>
#include <vector>

#include "desktop/dvd/DvdJob.h"
#include "desktop/dvd/MenuMessages.h"

namespace vexlin::dvd {

// The longest template line, without its line end. A longer line is cut
// here, with a message, and the rest of it is skipped.
constexpr size_t kTemplateLineLength = 1023;
constexpr int kTemplateVersion = 1;
constexpr int kMaxTemplateCells = 99;

// The dialog fields a template's header sets, as the dialog shows them.
struct MenuFields {
    std::string dvdDirectory;    // "ISO Location:" (DVDDIR:)
    std::string title;           // "Menu Title:" (TITLE:)
    std::string titleFont;       // the title font list's selection (FONT:); empty: none
    int titleSize = 28;          // title font "Size:" (SIZE:), points
    int titleAlign = 0;          // -1 left, 0 centre, 1 right (ALIGN:)
    bool underline = true;       // "Underline" (UNDERLINE:, on only for 1)
    std::string backgroundLabel; // "Background Bitmap" label: the picture's path once loaded
};

// Reads the template at `path` into `job` and `fields`. `titleFonts` is the
// dialog's title font list: "FONT:" selects its first entry that begins
// with the value, letter case ignored (no such entry: the selection stays).
// Returns 0 when the whole file was accepted, -1 after an error message.
int loadMenuTemplate(const std::string& path, DvdJob& job, MenuFields& fields,
                     const std::vector<std::string>& titleFonts, const MenuMessageSink& messages);

// What drawing takes from the fields: the DVD directory, and the title with
// its size, font (kept when none is selected), alignment and underline.
void StoreMenuFields(const MenuFields& fields, DvdJob& job);

// The folder the open dialogs for templates and pictures start in: the
// "templates" folder in the desktop program's working directory at start
// (DesktopState::programDirectory; in the build tree that is build/bin,
// where the build links the repository's templates/).
std::string TemplatesFolder(const std::string& workingDirectory);

} // namespace vexlin::dvd
