// The "Make Menu:" dialog: opening it, its two lists and the menu element
// being edited (select, Set Item, "^", Clear Item, Clear All, Auto Assign
// Names), and the command dispatch.
#include "desktop/dvd/MenuDialog.h"

#include <algorithm>
#include <cctype>

#include "desktop/app/DesktopResources.h"
#include "desktop/app/SmallWindows.h"

namespace vexlin::dvd {

namespace id = app::menuid;
namespace cmd = app::menucmd;
using ui::notify::Clicked;

namespace {

// Handed to setTextLimit by initDialog for the typed fields.
constexpr size_t kIsoLimit = 250, kTitleLimit = 175, kMinutesLimit = 2, kSizeLimit = 3;

// Numbering starts at 0, so the first element is "Menu Element 0".
std::string ElementName(int index) { return "Menu Element " + std::to_string(index); }

// A path without a slash comes back whole; one that ends in a slash gives an empty string.
std::string AfterLastSlash(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A font family as the font lists show it: cut before its first " LET ".
std::string ListedFamily(const std::string& family) {
    // The blank after LET is part of the search, so a name that merely ends in " LET" stays whole.
    // Names that differ only behind the cut become equal here, and fillFontList drops the repeats.
    size_t let = family.find(" LET ");
    return let == std::string::npos ? family : family.substr(0, let);
}

// The four-iterator form of std::equal also compares lengths, so a mere prefix does not count as
// equal. The casts matter because tolower is undefined for negative char values.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); });
}

} // namespace

std::string VobTitle(const std::string& path) {
    std::string name = AfterLastSlash(path);
    // Passes repeat until one of them cuts nothing, because removing one extension can uncover
    // another that was already tried. "movie.vob.ty" loses ".ty" in the first pass, ".vob" in the
    // second, and the third ends the loop with "movie".
    for (bool cut = true; cut;) {
        cut = false;
        for (const char* extension : {".vob", ".ty", ".mpg", ".mpeg"}) {
            if (name.ends_with(extension)) {
                name.resize(name.size() - std::char_traits<char>::length(extension));
                cut = true;
            }
        }
    }
    return name;
}

// Builds the job from the settings without touching the window; initDialog later shows the same
// values in the controls.
menudlgController::menudlgController(const std::string& localDirectory, const std::vector<std::string>& vobs,
                                     MenuDialogSetup setup)
    : setup_(std::move(setup)) {
    const app::Settings& s = setup_.settings;
    job_.localDirectory = localDirectory;
    // An empty directory stays empty; adding the slash would turn it into the root directory.
    if (!job_.localDirectory.empty() && !job_.localDirectory.ends_with('/')) job_.localDirectory += '/';
    job_.dvdDirectory = s.dvdDirectory;
    // With 103 paths the first 100 are taken and leftOut_ becomes 3, which initDialog reports once
    // the window can show a box.
    job_.vobs.assign(vobs.begin(), vobs.begin() + std::min<size_t>(vobs.size(), kMaxElements));
    leftOut_ = vobs.size() - job_.vobs.size();
    // One element per VOB, but not yet linked to it: newElement leaves vob at -1 until setItem or
    // autoAssignNames sets it.
    for (size_t i = 0; i < job_.vobs.size(); ++i) job_.elements.push_back(newElement(static_cast<int>(i)));
    job_.header.titleSize = s.titleSize;
    job_.header.titleFont = s.titleName;
    job_.header.titleAlign = s.titleAlign;
    job_.header.underline = s.titleUnderline == 1;
    // A stored value other than 2 falls back to 1, so one of the two quality menu items is
    // checked.
    job_.quality = s.quality == 2 ? 2 : 1;
}

menudlgController::~menudlgController() = default;

// Takes the current settings, so an element added after setDefaults starts with the new defaults.
// Link, extra VOBs and button rectangle keep the struct's initial values.
MenuElement menudlgController::newElement(int index) const {
    const app::Settings& s = setup_.settings;
    MenuElement e;
    e.title = ElementName(index);
    e.chapterMode = s.chapterMode;
    e.chapterMinutes = s.chapterMinutes;
    e.fontSize = s.fontSize;
    e.fontName = s.fontName;
    e.align = s.fontAlign;
    return e;
}

void menudlgController::initDialog() {
    ui::Window& w = window();
    const app::Settings& s = setup_.settings;
    w.setTextLimit(id::IsoLocation, kIsoLimit);
    w.setTextLimit(id::MenuTitle, kTitleLimit);
    w.setTextLimit(id::ElementTitle, kTitleLimit);
    w.setTextLimit(id::Minutes, kMinutesLimit);
    w.setTextLimit(id::TitleSize, kSizeLimit);
    w.setTextLimit(id::ElementSize, kSizeLimit);
    // Has to come before refreshLists, which copies this field back into job_.dvdDirectory; with
    // the field still empty the stored directory would be lost from the job.
    w.setText(id::IsoLocation, job_.dvdDirectory);
    // Written here for all modes, since showChapterMode fills in the minutes only for mode 1.
    w.setText(id::Minutes, std::to_string(s.chapterMinutes));
    w.setText(id::ElementSize, std::to_string(s.fontSize));
    w.setText(id::TitleSize, std::to_string(s.titleSize));
    showAlign(true, s.titleAlign);
    w.setChecked(id::Underline, s.titleUnderline == 1);
    showChapterMode(s.chapterMode, s.chapterMinutes);
    showAlign(false, s.fontAlign);
    fillFontList(id::ElementFont, s.fontName);
    fillFontList(id::TitleFont, s.titleName);
    w.checkMenuItem(cmd::Quality1, job_.quality == 1);
    w.checkMenuItem(cmd::Quality2, job_.quality == 2);
    refreshLists();
    if (leftOut_ > 0)
        warn("Sorry... A menu holds at most " + std::to_string(kMaxElements) + " elements: the last " +
                 std::to_string(leftOut_) + " vob files were left out.",
             "Vexlin");
}

// Both lists hold every installed family once. A configured family that is
// not installed under its own name (Courier New, which fontconfig draws in
// Liberation Mono) is listed too, so the defaults stay chosen.
void menudlgController::fillFontList(int listId, const std::string& wanted) {
    // The names are shortened first, so the comparisons below and the list itself work on the same
    // form that selectFont searches for.
    std::vector<std::string> families;
    for (const std::string& family : window().system().fontFamilies()) families.push_back(ListedFamily(family));
    const app::Settings& s = setup_.settings;
    // Each name is checked against the list as it grows, so a family used for both the title and
    // the elements is added once.
    for (const std::string& name : {s.fontName, s.titleName, std::string("Courier New")}) {
        bool listed = std::any_of(families.begin(), families.end(),
                                  [&](const std::string& f) { return SameIgnoringCase(f, name); });
        if (!listed && !name.empty()) families.push_back(name);
    }
    // std::unique removes only neighbours that are equal, hence the sort before it.
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    window().listSetLines(listId, std::move(families));
    // The choice is made after the lines are in place, because selectFont looks the name up in the
    // list itself.
    selectFont(listId, wanted);
}

// The family of that name (any letter case), else the first that begins
// with it; none when nothing matches.
void menudlgController::selectFont(int listId, const std::string& name) {
    ui::Window& w = window();
    // Stays -1 until a line matches, which also ends the loop at the first match. If nothing is
    // found, -1 goes to listSetCurrent and no line is chosen.
    int found = -1;
    for (int i = 0; i < w.listCount(listId) && found < 0; ++i)
        if (SameIgnoringCase(w.listText(listId, i), name)) found = i;
    // An empty name is kept from the prefix search, because the empty string is a prefix of
    // whatever family comes first.
    if (found < 0 && !name.empty()) found = w.listFindPrefix(listId, name);
    w.listSetCurrent(listId, found);
}

// Rebuilds both lists from job_, so methods that change titles, links or VOBs call it after their
// change. It also carries the "ISO Location:" text into the job.
void menudlgController::refreshLists() {
    ui::Window& w = window();
    job_.dvdDirectory = w.text(id::IsoLocation);
    auto shown = [&](const std::string& path) { return job_.hideVobPath ? AfterLastSlash(path) : path; };
    std::vector<std::string> elements, vobs;
    std::vector<char> used(job_.vobs.size(), 0);
    for (const MenuElement& e : job_.elements) {
        // An index outside vobs counts as no link: the element is then listed by its title alone
        // and marks no VOB as used.
        bool linked = e.vob >= 0 && e.vob < static_cast<int>(job_.vobs.size());
        elements.push_back(linked ? e.title + " - " + shown(job_.vobs[e.vob]) : e.title);
        if (linked) used[e.vob] = 1;
    }
    // The used flags are complete only after the loop over the elements, so the VOB lines are made
    // in a second step.
    for (size_t i = 0; i < job_.vobs.size(); ++i)
        vobs.push_back(shown(job_.vobs[i]) + (used[i] ? " - USED" : " - FREE"));
    w.listSetLines(id::Elements, std::move(elements));
    w.listSetLines(id::VobFiles, std::move(vobs));
}

// List lines are in the order of job_.elements, so the line number serves as the index. Callers
// need to test only for -1, which covers both no selection and a line beyond the elements.
int menudlgController::selectedElement() {
    int selected = window().listCurrent(id::Elements);
    return selected >= 0 && selected < static_cast<int>(job_.elements.size()) ? selected : -1;
}

// Modes 0 and 2 leave the number in the minutes field as it was and only disable it.
void menudlgController::showChapterMode(int mode, int minutes) {
    ui::Window& w = window();
    w.setChecked(mode == 0 ? id::ChapterCut : mode == 2 ? id::ChapterUser : id::ChapterEvery, true);
    if (mode == 1) w.setText(id::Minutes, std::to_string(minutes));
    w.enable(id::Minutes, mode == 1);
}

// The alignment buttons of the title (or of the element) showing -1, 0 or 1.
void menudlgController::showAlign(bool title, int align) {
    // The bool picks the row, false for the element and true for the title; the sign of align
    // picks the column, so -1 gives column 0, 0 gives column 1 and 1 gives column 2.
    const int buttons[2][3] = {{id::ElementLeft, id::ElementCenter, id::ElementRight},
                               {id::TitleLeft, id::TitleCenter, id::TitleRight}};
    window().setChecked(buttons[title][align < 0 ? 0 : align > 0 ? 2 : 1], true);
}

// Reads back what showChapterMode set; with neither of the two tested buttons checked the answer
// is 1.
int menudlgController::chapterModeShown() {
    ui::Window& w = window();
    return w.isChecked(id::ChapterCut) ? 0 : w.isChecked(id::ChapterUser) ? 2 : 1;
}

// Centre is the fallback when neither left nor right is checked.
int menudlgController::elementAlignShown() {
    ui::Window& w = window();
    return w.isChecked(id::ElementLeft) ? -1 : w.isChecked(id::ElementRight) ? 1 : 0;
}

int menudlgController::titleAlignShown() {
    ui::Window& w = window();
    return w.isChecked(id::TitleLeft) ? -1 : w.isChecked(id::TitleRight) ? 1 : 0;
}

// Only a label for the eye: "/v/a.vob|/v/b.vob|" is shown as "a.vob| b.vob| ". The full paths stay
// in the element's extraVobs, and setItem does not read this field back.
void menudlgController::showExtraVobs(const std::string& list) {
    std::string label;
    for (const std::string& path : app::SplitVobList(list)) label += AfterLastSlash(path) + "| ";
    window().setText(id::ExtraVobs, label);
}

// Copies the selected element into the editing fields and leaves job_ untouched; edits reach the
// element only through setItem.
void menudlgController::selectElement() {
    int selected = selectedElement();
    if (selected < 0) return;
    ui::Window& w = window();
    const MenuElement& e = job_.elements[selected];
    w.setText(id::ElementTitle, e.title);
    showChapterMode(e.chapterMode, e.chapterMinutes);
    w.setText(id::ElementSize, std::to_string(e.fontSize));
    selectFont(id::ElementFont, e.fontName);
    showAlign(false, e.align);
    showExtraVobs(e.extraVobs);

    // The link box offers the VOBs no element uses plus this element's own, so all elements have
    // to be scanned before the first path can be offered.
    std::vector<char> linked(job_.vobs.size(), 0);
    for (const MenuElement& other : job_.elements)
        if (other.vob >= 0 && other.vob < static_cast<int>(job_.vobs.size())) linked[other.vob] = 1;
    std::vector<std::string> offered;
    int own = -1;
    for (size_t i = 0; i < job_.vobs.size(); ++i) {
        // Taken before the push, so own is the line this VOB is about to get. With three VOBs,
        // number 0 linked elsewhere and e.vob at 2, the box offers numbers 1 and 2, and own is 1.
        if (static_cast<int>(i) == e.vob) own = static_cast<int>(offered.size());
        if (!linked[i] || static_cast<int>(i) == e.vob) offered.push_back(job_.vobs[i]);
    }
    w.listSetLines(id::VobLink, std::move(offered));
    w.listSetCurrent(id::VobLink, own);
    // setItem identifies the VOB by this text, so it holds the full path even while the lists hide
    // the folders.
    w.setText(id::VobLink, own >= 0 ? job_.vobs[e.vob] : "");
}

// Chapter mode, font, size and alignment stay as shown; only what belongs to one particular
// element is emptied.
void menudlgController::emptyElementFields() {
    ui::Window& w = window();
    w.setText(id::ElementTitle, "");
    w.listClear(id::VobLink);
    w.setText(id::VobLink, "");
    w.setText(id::ExtraVobs, "");
}

// Stores the editing fields in the selected element, the counterpart of selectElement.
void menudlgController::setItem() {
    int selected = selectedElement();
    if (selected < 0) return;
    ui::Window& w = window();
    MenuElement& e = job_.elements[selected];
    e.title = w.text(id::ElementTitle);
    const std::string link = w.text(id::VobLink);
    // The position of the path in vobs becomes the link. Text that equals no path leaves the old
    // link in place; clearItem is the way to drop one.
    auto match = std::find(job_.vobs.begin(), job_.vobs.end(), link);
    if (match != job_.vobs.end()) e.vob = static_cast<int>(match - job_.vobs.begin());
    e.chapterMode = chapterModeShown();
    // In the other modes the field is disabled, and the element keeps the minutes it had.
    if (e.chapterMode == 1) e.chapterMinutes = app::LeadingDecimal(w.text(id::Minutes));
    e.fontSize = app::LeadingDecimal(w.text(id::ElementSize));
    // A template may name a family that is not listed: no line is chosen
    // then, and the element keeps it.
    if (std::string font = w.text(id::ElementFont); !font.empty()) e.fontName = font;
    e.align = elementAlignShown();
    w.setText(id::ElementTitle, "");
    w.listClear(id::VobLink);
    w.setText(id::VobLink, "");
    // Comes last so that the lists show the new title and the changed USED and FREE marks.
    refreshLists();
}

// Fills in the title field only; the element takes the name with the next setItem. An empty link
// gives an empty title.
void menudlgController::copyVobName() {
    window().setText(id::ElementTitle, VobTitle(window().text(id::VobLink)));
}

void menudlgController::clearItem() {
    int selected = selectedElement();
    if (selected < 0) return;
    MenuElement& e = job_.elements[selected];
    // Goes back to the struct's own initial values, not to the stored settings: font size 15,
    // chapters every 5 minutes, no extra VOBs. The link becomes -1, so refreshLists can show the
    // VOB as FREE again.
    e = MenuElement{};
    e.title = ElementName(selected);
    emptyElementFields();
    refreshLists();
}

// Resets each element and the background but keeps the VOBs and the menu's title. Unlike clearItem
// it then applies the chapter mode and minutes from the settings.
void menudlgController::clearAll() {
    const app::Settings& s = setup_.settings;
    for (size_t i = 0; i < job_.elements.size(); ++i) {
        MenuElement& e = job_.elements[i];
        e = MenuElement{};
        e.title = ElementName(static_cast<int>(i));
        e.chapterMode = s.chapterMode;
        e.chapterMinutes = s.chapterMinutes;
    }
    job_.header.background = BackgroundPicture{};
    window().setText(id::Background, "");
    emptyElementFields();
    refreshLists();
}

// Pairs VOB and element by position, replacing earlier links and titles. Both bounds are checked,
// so surplus entries on either side are left as they are.
void menudlgController::autoAssignNames() {
    for (size_t i = 0; i < job_.vobs.size() && i < job_.elements.size(); ++i) {
        job_.elements[i].vob = static_cast<int>(i);
        job_.elements[i].title = VobTitle(job_.vobs[i]);
    }
    refreshLists();
}

// The menu's own fields as the template reader and the drawing take them.
MenuFields menudlgController::menuFields() {
    ui::Window& w = window();
    // A snapshot of the window; job_ changes only when the caller passes it on, as storeFields and
    // loadTemplate do.
    MenuFields fields;
    fields.dvdDirectory = w.text(id::IsoLocation);
    fields.title = w.text(id::MenuTitle);
    fields.titleFont = w.text(id::TitleFont);
    fields.titleSize = app::LeadingDecimal(w.text(id::TitleSize));
    fields.titleAlign = titleAlignShown();
    fields.underline = w.isChecked(id::Underline);
    fields.backgroundLabel = w.text(id::Background);
    return fields;
}

// The reverse of menuFields. The font goes through selectFont, so a name that is not listed
// exactly may select a family that begins with it.
void menudlgController::showMenuFields(const MenuFields& fields) {
    ui::Window& w = window();
    w.setText(id::IsoLocation, fields.dvdDirectory);
    w.setText(id::MenuTitle, fields.title);
    selectFont(id::TitleFont, fields.titleFont);
    w.setText(id::TitleSize, std::to_string(fields.titleSize));
    showAlign(true, fields.titleAlign);
    w.setChecked(id::Underline, fields.underline);
    w.setText(id::Background, fields.backgroundLabel);
}

// Asked before an element is added: at 99 elements one more fits, at 100 the user is told and the
// caller gives up.
bool menudlgController::tooManyElements() {
    if (job_.elements.size() < static_cast<size_t>(kMaxElements)) return false;
    warn("Sorry... A menu holds at most " + std::to_string(kMaxElements) + " elements.", "Vexlin");
    return true;
}

void menudlgController::command(int controlId, int code) {
    ui::Window& w = window();
    // While makeIfo runs, the window still processes messages; commands arriving then are dropped,
    // not kept for later.
    if (building_) return;
    // The element list reports a changed selection instead of a click, so it is handled before the
    // test for Clicked below.
    if (controlId == id::Elements) {
        if (code == ui::notify::SelChange) selectElement();
        return;
    }
    if (code != Clicked) return;
    switch (controlId) {
    case id::ChapterCut:
    case id::ChapterEvery:
    // Keeps the minutes field usable only with the "every" button; the element itself changes with
    // setItem.
    case id::ChapterUser: w.enable(id::Minutes, controlId == id::ChapterEvery); break;
    case id::SetItem: setItem(); break;
    case id::CopyName: copyVobName(); break;
    case id::ClearItem: clearItem(); break;
    case id::ClearAll:
    case cmd::ClearAll: clearAll(); break;
    case cmd::AutoAssign: autoAssignNames(); break;
    case cmd::AddVob: addVob(); break;
    case id::ExtraBrowse:
    case cmd::AttachExtra: attachExtraVobs(); break;
    case cmd::RemoveExtra: removeExtraVobs(); break;
    case cmd::SizeReport: sizeReport(); break;
    case id::IsoBrowse: browseDvdDirectory(); break;
    case id::BackgroundBrowse:
    case cmd::LoadBackground: loadBackground(); break;
    case cmd::ClearBackground: clearBackground(); break;
    case cmd::SetDefaults: setDefaults(); break;
    case cmd::LoadMenu: loadTemplate(false); break;
    case cmd::RefreshMenu: loadTemplate(true); break;
    case id::Preview:
    case cmd::Preview: preview(); break;
    case id::MakeIfo:
    case cmd::MakeIfo: makeIfo(); break;
    case cmd::Quality1:
    case cmd::Quality2:
        // Both marks are set again each time, so exactly one of the two items is checked.
        job_.quality = controlId == cmd::Quality1 ? 1 : 2;
        w.checkMenuItem(cmd::Quality1, job_.quality == 1);
        w.checkMenuItem(cmd::Quality2, job_.quality == 2);
        break;
    case cmd::ShowMenuBoxes:
        job_.header.showMenuBoxes = !job_.header.showMenuBoxes;
        w.checkMenuItem(cmd::ShowMenuBoxes, job_.header.showMenuBoxes);
        break;
    case cmd::HideVobPath:
        job_.hideVobPath = !job_.hideVobPath;
        w.checkMenuItem(cmd::HideVobPath, job_.hideVobPath);
        // Only the list lines change with this switch; job_.vobs and the link box keep full paths.
        refreshLists();
        break;
    case id::Cancel:
    case cmd::Exit: w.endDialog(ui::result::Cancel); break;
    default: break;
    }
}

// Ignored during a build, because makeIfo is still using job_ and this window.
void menudlgController::close() {
    if (!building_) window().endDialog(ui::result::Cancel);
}

// The controller lives only for this call, so its job goes with it; the settings are held by
// reference, and changes to them remain with the caller.
void openMenuDialog(ui::WindowSystem& system, ui::Window* owner, const std::string& localDirectory,
                    const std::vector<std::string>& vobs, MenuDialogSetup setup) {
    menudlgController controller(localDirectory, vobs, std::move(setup));
    system.runModal(app::dlg::MakeMenu, controller, owner);
}

} // namespace vexlin::dvd
