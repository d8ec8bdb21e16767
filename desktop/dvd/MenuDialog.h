// The "Make Menu:" dialog: the user lays out a DVD from the VOBs picked in
// the main window (one menu element, a button and its title set, per VOB),
// previews the menu, loads templates and builds the DVD file set. The
// defaults it stores and the DVD directory go into the desktop settings.
#pragma once

#include <string>
#include <vector>

#include "desktop/app/Settings.h"
#include "desktop/dvd/DvdBuild.h"
#include "desktop/dvd/DvdJob.h"
#include "desktop/dvd/MenuMessages.h"
#include "desktop/dvd/MenuTemplate.h"
#include "desktop/ui/Controller.h"

namespace vexlin::dvd {

// What the dialog works with beyond the VOBs.
struct MenuDialogSetup {
    app::Settings& settings;      // the defaults and DVDDIR, read and changed
    std::string programDirectory; // the working directory at start, which holds templates/
    // Where rasterpipe, subpack and the dvdauthor front are (and mpeg2enc
    // before PATH); empty: the running program's own directory.
    std::string toolFolder;
};

// Runs the dialog modally over `owner` with the VOBs picked in
// `localDirectory`.
void openMenuDialog(ui::WindowSystem& system, ui::Window* owner, const std::string& localDirectory,
                    const std::vector<std::string>& vobs, MenuDialogSetup setup);

// The name a VOB gives its element: the path without its folder and without
// trailing ".vob", ".ty", ".mpg" or ".mpeg" (each removed as often as it
// ends the name, letter case as written).
std::string VobTitle(const std::string& path);

class menudlgController : public ui::dlgController {
public:
    // At most kMaxElements of `vobs` are taken.
    menudlgController(const std::string& localDirectory, const std::vector<std::string>& vobs, MenuDialogSetup setup);
    ~menudlgController() override;

    void initDialog() override;
    void command(int id, int code) override;
    void close() override;

    const DvdJob& job() const { return job_; }
    // The template "&Refresh Menu" reads again; empty until one was chosen.
    const std::string& templatePath() const { return templatePath_; }

private:
    // The folder the template and picture dialogs start in: templates/ of
    // the working directory at start, or, when it has none (an installed
    // program started from the desktop), the templates beside the program.
    std::string templatesStart() const;
    // MenuDialog.cpp: the lists and the element being edited.
    void refreshLists();
    void selectElement();
    void setItem();
    void copyVobName();
    void clearItem();
    void clearAll();
    void autoAssignNames();
    void emptyElementFields();
    void showChapterMode(int mode, int minutes);
    void showAlign(bool title, int align);
    int chapterModeShown();
    int elementAlignShown();
    int titleAlignShown();
    void showExtraVobs(const std::string& list);
    void fillFontList(int id, const std::string& wanted);
    void selectFont(int id, const std::string& name);
    int selectedElement();
    MenuElement newElement(int index) const;
    MenuFields menuFields();
    void showMenuFields(const MenuFields& fields);
    bool tooManyElements();

    // MenuDialogCommands.cpp: VOBs, extra VOBs, pictures, defaults, templates.
    void addVob();
    void attachExtraVobs();
    void removeExtraVobs();
    void sizeReport();
    void browseDvdDirectory();
    void loadBackground();
    void clearBackground();
    void setDefaults();
    void loadTemplate(bool again);
    MenuMessageSink messageSink();
    void warn(const std::string& text, const std::string& caption);

    // MenuDialogBuild.cpp: the check before drawing, Preview and Make IFO.
    void storeFields();
    void preview();
    void makeIfo();

    class Host;

    MenuDialogSetup setup_;
    DvdJob job_;
    std::string templatePath_;
    size_t leftOut_ = 0; // VOBs beyond kMaxElements, not taken
    bool building_ = false; // Make IFO runs: the window's other commands wait
};

} // namespace vexlin::dvd
