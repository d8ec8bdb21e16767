// The "Make Menu:" dialog's commands on VOBs and files: Add Vob, the extra
// VOBs, the size report, the DVD directory picker, the background picture,
// Set Defaults and the templates.
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>

#include "desktop/app/DesktopResources.h"
#include "desktop/app/SmallWindows.h"
#include "desktop/dvd/MenuDialog.h"
#include "desktop/dvd/MenuImages.h"
#include "desktop/dvd/MenuTemplate.h"
#include "engine/core/ProgramDirectory.h"

namespace vexlin::dvd {

namespace id = app::menuid;

namespace {

// Long enough for any path list a user builds by hand.
constexpr size_t kExtraVobsLimit = 102399;

// An empty result means stat failed, which keeps it apart from a file that really has 0 bytes.
std::optional<uint64_t> FileSize(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<uint64_t>(info.st_size);
}

// Follows showChapterMode: whatever is neither 0 nor 2 counts as the "every" mode.
const char* ChapterModeName(int mode) {
    return mode == 0 ? "Editor Cut Points" : mode == 2 ? "User Chapter Points" : "Every # Minutes";
}

// Copies the lines in list order; loadTemplate passes the title fonts on this way.
std::vector<std::string> ListLines(ui::Window& w, int listId) {
    std::vector<std::string> lines;
    for (int i = 0; i < w.listCount(listId); ++i) lines.push_back(w.listText(listId, i));
    return lines;
}

const char* AlignName(int align) { return align < 0 ? "Left" : align > 0 ? "Right" : "Center"; }

} // namespace

void menudlgController::warn(const std::string& text, const std::string& caption) {
    window().system().messageBox(&window(), text, caption, ui::box::Ok | ui::box::IconWarning | ui::box::TaskModal);
}

// Boxes as task-modal warnings with the system's caption; the lines meant
// for a console go to it.
MenuMessageSink menudlgController::messageSink() {
    // The sink captures this, so it must not outlive the controller. preview and makeIfo hand it
    // to a Host that ends with its block.
    return [this](MessageChannel channel, const std::string& text) {
        if (channel == MessageChannel::Box) warn(text, "");
        else PrintMenuMessage(channel, text);
    };
}

void menudlgController::addVob() {
    // Tested before the file dialog opens, so the user does not pick a file that cannot be added.
    if (tooManyElements()) return;
    ui::FileDialogRequest request;
    request.title = "VOB File To Add:";
    request.directory = job_.localDirectory;
    request.filters = {{"VOB Files (*.VOB)", "*.VOB *.vob"}};
    std::optional<std::string> path = window().system().openFileName(&window(), request);
    if (!path || path->empty()) return;
    job_.vobs.push_back(*path);
    // The size is read before the push and so equals the new element's index: with 3 elements
    // present it is named "Menu Element 3". It starts without a link, and the added VOB is listed
    // as FREE.
    job_.elements.push_back(newElement(static_cast<int>(job_.elements.size())));
    refreshLists();
}

void menudlgController::attachExtraVobs() {
    int selected = selectedElement();
    if (selected < 0) {
        warn("Sorry... To attach an 'extra' vob a menu element must be selected...", "Vexlin");
        return;
    }
    // A reference into the element, so the cut below changes the stored list directly.
    std::string& list = job_.elements[selected].extraVobs;
    if (app::manage_attached_vobs(window().system(), &window(), list, job_.localDirectory) != ui::result::Ok) return;
    // The cut searches backwards for the last "|" within the limit and keeps everything up to it.
    // With a limit of 10, "a.vob|b.vob|" has its last fitting "|" at index 5 and shrinks to
    // "a.vob|". Without any "|" in range, npos + 1 wraps to 0 and the list becomes empty.
    if (list.size() > kExtraVobsLimit) {
        // Whole paths only: the list ends after the last one that fits.
        list.resize(list.rfind('|', kExtraVobsLimit - 1) + 1);
        warn("Sorry... The extra vob list is too long: the last vobs were left off.", "Vexlin");
    }
    showExtraVobs(list);
}

void menudlgController::removeExtraVobs() {
    int selected = selectedElement();
    if (selected < 0) {
        warn("Sorry... To dettach an 'extra' vob a menu element must be selected...", "Vexlin");
        return;
    }
    // Drops all extra VOBs of the element at once; the files themselves are not touched.
    job_.elements[selected].extraVobs.clear();
    showExtraVobs("");
}

void menudlgController::sizeReport() {
    uint64_t total = 0;
    int files = 0;
    for (const MenuElement& e : job_.elements) {
        // An element without a valid link is passed over together with its extra VOBs.
        if (e.vob < 0 || e.vob >= static_cast<int>(job_.vobs.size())) continue;
        const std::string& vob = job_.vobs[e.vob];
        // A file that cannot be read brings up a box and is left out of both the sum and the
        // count; the report goes on with the rest.
        if (std::optional<uint64_t> size = FileSize(vob)) {
            total += *size;
            ++files;
        } else {
            warn("Couldn't get stat information for\r\n  " + vob, "Vexlin");
        }
        for (const std::string& extra : app::SplitVobList(e.extraVobs)) {
            if (std::optional<uint64_t> size = FileSize(extra)) {
                total += *size;
                ++files;
            } else {
                warn("Couldn't get stat information for the ExtraVob for\r\n  " + vob, "Vexlin");
            }
        }
    }
    char text[200];
    // The bytes are summed first and divided once, so the fraction is lost only once: 1572864
    // bytes are reported as 1 meg. snprintf keeps the text within the buffer.
    snprintf(text, sizeof text,
             "There are %" PRIu64 " meg in the %d vob files currently selected.\r\n\r\n"
             "(Roughly 4500 meg will fit on 1 DVD)\r\n",
             total / 1048576, files);
    warn(text, "Vexlin");
}

void menudlgController::browseDvdDirectory() {
    std::string directory = window().text(id::IsoLocation);
    // An empty field turns into "/", so the picker is then given the root directory.
    if (!directory.ends_with('/')) directory += '/';
    if (!app::pick_directory(window().system(), &window(), directory)) return;
    // The slash added for the picker is taken off again, except when the root itself was chosen.
    if (directory.size() > 1 && directory.ends_with('/')) directory.pop_back();
    window().setText(id::IsoLocation, directory);
    // Also brings the new directory into job_.dvdDirectory, which refreshLists reads from the
    // field.
    refreshLists();
}

std::string menudlgController::templatesStart() const {
    const std::string own = TemplatesFolder(setup_.programDirectory);
    struct stat info;
    if (::stat(own.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return own;
    const std::string programs = setup_.toolFolder.empty() ? ProgramDirectory("/proc/self/exe") : setup_.toolFolder;
    const std::string beside = TemplatesFolder(programs);
    // The folder beside the program is used only if it exists. If neither is there, the first path
    // is returned all the same, so callers must not take the result as proof of a folder.
    return !programs.empty() && ::stat(beside.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? beside : own;
}

void menudlgController::loadBackground() {
    std::optional<std::string> path = chooseImage(window().system(), &window(), templatesStart());
    // Without a chosen path, the present picture and its label stay.
    if (!path) return;
    BackgroundPicture& picture = job_.header.background;
    // A result other than 0 means failure; the label is then emptied so it does not name a picture
    // that was not read.
    if (loadImage(*path, picture, messageSink()) != 0) {
        warn("Failed to read the Bitmap '" + *path + "'", "");
        window().setText(id::Background, "");
        return;
    }
    window().setText(id::Background, *path);
}

// Picture and label go together, since menuFields hands the label on as backgroundLabel.
void menudlgController::clearBackground() {
    clearImage(job_.header.background);
    window().setText(id::Background, "");
}

// Changes the settings only. Existing elements keep their values; newElement and clearAll use the
// new ones from then on.
void menudlgController::setDefaults() {
    ui::Window& w = window();
    app::Settings& s = setup_.settings;
    s.titleSize = app::LeadingDecimal(w.text(id::TitleSize));
    // With no font chosen the text is empty, and the stored name is kept.
    if (std::string font = w.text(id::TitleFont); !font.empty()) s.titleName = font;
    s.chapterMode = chapterModeShown();
    // Read in every chapter mode, unlike in setItem, where only mode 1 takes the number.
    s.chapterMinutes = app::LeadingDecimal(w.text(id::Minutes));
    s.fontSize = app::LeadingDecimal(w.text(id::ElementSize));
    if (std::string font = w.text(id::ElementFont); !font.empty()) s.fontName = font;
    s.fontAlign = elementAlignShown();
    // Built from the stored values and not from the fields, so the user sees the numbers as they
    // were understood.
    std::string text = "New Defaults:\r\n\r\n  Title Font Size: " + std::to_string(s.titleSize) +
                       "\r\n  Title Font Name: " + s.titleName + "\r\n\r\n  Chapter Mode: " +
                       ChapterModeName(s.chapterMode) + "\r\n  Every # Minutes: " +
                       std::to_string(s.chapterMinutes) + "\r\n\r\n  Item Font Size: " + std::to_string(s.fontSize) +
                       "\r\n  Item Font name: " + s.fontName + "\r\n  Item Font Alignment: " +
                       AlignName(s.fontAlign) + "\r\n";
    warn(text, "New DVD Menu Defaults");
}

void menudlgController::loadTemplate(bool again) {
    if (again) {
        // A refresh before any template was chosen does nothing.
        if (templatePath_.empty()) return;
    } else {
        ui::FileDialogRequest request;
        request.title = "Template File To Use:";
        request.directory = templatesStart();
        request.filters = {{"Template Files (*.TMP)", "*.TMP *.tmp"}};
        std::optional<std::string> path = window().system().openFileName(&window(), request);
        if (!path || path->empty()) return;
        // Remembered before loading, so a refresh can try the same file again even after an error,
        // for example once it has been corrected.
        templatePath_ = *path;
    }
    // Starts from what the window shows, so fields the reader leaves alone are written back
    // unchanged.
    MenuFields fields = menuFields();
    int result = loadMenuTemplate(templatePath_, job_, fields, ListLines(window(), id::TitleFont), messageSink());
    // Done before the result is looked at, so window and job agree after an error too. It must
    // precede refreshLists, which would otherwise copy the old "ISO Location:" text into the job.
    showMenuFields(fields);
    refreshLists();
    if (result != 0) warn("Load Template Error'ed out...", "");
}

} // namespace vexlin::dvd
