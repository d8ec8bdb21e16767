// The in-memory window system: control state, scripted users, a fake clock.
#include "desktop/ui/MemoryWindow.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "desktop/ui/ListOrder.h"

namespace vexlin::ui {

namespace {
// The dialog units of the in-memory windows: an 8-point sans-serif font.
constexpr DialogUnits kUnits{6, 13};

// A radio button's group: the run of radio buttons around it, cut where one
// starts a group of its own.
std::pair<size_t, size_t> RadioGroup(const std::vector<MemoryControl>& controls, size_t at) {
    auto radio = [&](size_t i) { return controls[i].source.kind == ControlKind::RadioButton; };
    // The result is a half-open range. With radio buttons at 2, 3 and 4, the Group style on 2 and
    // a label at 5, starting from 3 goes back to 2, forward past 4, and gives {2, 5}. It depends
    // on controls_ keeping the template's order.
    size_t first = at;
    while (first > 0 && !(controls[first].source.style & style::Group) && radio(first - 1)) --first;
    size_t last = at + 1;
    while (last < controls.size() && radio(last) && !(controls[last].source.style & style::Group)) ++last;
    return {first, last};
}

std::string RectText(const Rect& r) {
    char buffer[96];
    snprintf(buffer, sizeof buffer, "%d,%d,%d,%d", r.left, r.top, r.right, r.bottom);
    return buffer;
}
std::string ColourText(Rgb c) {
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%u,%u,%u", c.r, c.g, c.b);
    return buffer;
}

// Writes the menu tree out depth first: a popup comes directly before its contents, and each item
// names its parent in popupId. appendMenuItem relies on this order to find a popup's end.
// Separators are dropped, so the indexes here are not the template's.
void FlattenMenu(const std::vector<MenuItemTemplate>& items, int popupId, int barPosition,
                 std::vector<MemoryMenuItem>& out) {
    for (const MenuItemTemplate& item : items) {
        if (item.flags & menu::Separator) continue;
        MemoryMenuItem flat;
        flat.id = item.id;
        flat.text = item.text;
        flat.checked = item.flags & menu::Checked;
        flat.enabled = !(item.flags & menu::Disabled);
        flat.popup = item.flags & menu::Popup;
        flat.popupId = popupId;
        flat.barPosition = barPosition;
        out.push_back(flat);
        // The children get this item's id as their parent but keep the bar position, since the
        // whole subtree hangs under one entry of the bar.
        if (flat.popup) FlattenMenu(item.items, item.id, barPosition, out);
    }
}

// The first `limit` characters of UTF-8 text (all of it when limit is 0).
std::string CutToCharacters(const std::string& text, size_t limit) {
    if (limit == 0) return text;
    // A UTF-8 byte of the form 10xxxxxx continues a character, so counting the other bytes counts
    // characters. With limit 2, "héy" is the bytes h, C3, A9, y: y starts the third character at
    // offset 3, and the first three bytes, "hé", are returned. A character is not split.
    size_t characters = 0;
    for (size_t at = 0; at < text.size(); ++at)
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && characters++ == limit) return text.substr(0, at);
    return text;
}

bool IsCombo(const MemoryControl& c) { return c.source.kind == ControlKind::ComboBox; }
// The difference matters throughout: an editable combo box takes text and a limit like an edit
// field, while the text of a drop-down list is only ever the chosen line or empty.
bool IsEditableCombo(const MemoryControl& c) { return IsCombo(c) && !(c.source.style & style::DropDownList); }
} // namespace

// Each drawing call becomes one line of text, such as "fill 0,0,10,5 255,0,0", so that a painting
// can be compared as a list of strings.
void RecordingCanvas::fillRect(const Rect& rect, Rgb colour) {
    calls_.push_back("fill " + RectText(rect) + " " + ColourText(colour));
}
void RecordingCanvas::frameRect(const Rect& rect, Rgb colour) {
    calls_.push_back("frame " + RectText(rect) + " " + ColourText(colour));
}
void RecordingCanvas::drawText(int x, int y, const std::string& text, Rgb colour) {
    calls_.push_back("text " + std::to_string(x) + "," + std::to_string(y) + " " + ColourText(colour) + " " + text);
}
void RecordingCanvas::drawImage(int x, int y, const Image& image) {
    calls_.push_back("image " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(image.width) +
                     "x" + std::to_string(image.height));
}
void RecordingCanvas::setFont(const Font& font) {
    // Kept as well as recorded, because textSize measures with the font set last.
    font_ = font;
    calls_.push_back("font " + font.family + " " + std::to_string(font.pixelHeight) + (font.bold ? " bold" : "") +
                     (font.underline ? " underline" : ""));
}
// A made-up but repeatable measure: each character is half the font's height wide, at least 1
// pixel. At height 16, "héy" is three characters and gives 24 by 16; continuation bytes are not
// counted.
Size RecordingCanvas::textSize(const std::string& text) {
    int characters = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++characters;
    return {characters * std::max(font_.pixelHeight / 2, 1), font_.pixelHeight};
}
void RecordingCanvas::drawText(const Rect& rect, const std::string& text, Rgb colour, uint32_t flags) {
    calls_.push_back("text in " + RectText(rect) + " " + ColourText(colour) + " flags " + std::to_string(flags) + " " +
                     text);
}

MemoryImageCanvas::MemoryImageCanvas(int width, int height) : recorder_(width, height) {
    // Negative sizes become 0, so the buffer below is empty rather than enormous. Every byte
    // starts at 255, a white picture.
    image_.width = std::max(width, 0);
    image_.height = std::max(height, 0);
    image_.rgb.assign(static_cast<size_t>(image_.width) * image_.height * 3, 255);
}
// Cuts the rectangle to the picture before any pixel is written; right and bottom are exclusive.
// One that lies outside, or is empty or reversed, leaves the loops with nothing to do. Nothing is
// recorded here, so that callers can paint several parts for one recorded call.
void MemoryImageCanvas::paint(const Rect& rect, Rgb colour) {
    int left = std::max(rect.left, 0), right = std::min(rect.right, image_.width);
    int top = std::max(rect.top, 0), bottom = std::min(rect.bottom, image_.height);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            uint8_t* p = &image_.rgb[(static_cast<size_t>(y) * image_.width + x) * 3];
            p[0] = colour.r, p[1] = colour.g, p[2] = colour.b;
        }
}
void MemoryImageCanvas::fillRect(const Rect& rect, Rgb colour) {
    recorder_.fillRect(rect, colour);
    paint(rect, colour);
}
void MemoryImageCanvas::frameRect(const Rect& rect, Rgb colour) {
    recorder_.frameRect(rect, colour);
    // Four strips one pixel thick, inside the rectangle: for 0,0,10,5 the bottom one is row 4 and
    // the right one column 9, because the far edges are exclusive.
    paint({rect.left, rect.top, rect.right, rect.top + 1}, colour);
    paint({rect.left, rect.bottom - 1, rect.right, rect.bottom}, colour);
    paint({rect.left, rect.top, rect.left + 1, rect.bottom}, colour);
    paint({rect.right - 1, rect.top, rect.right, rect.bottom}, colour);
}
void MemoryImageCanvas::drawImage(int x, int y, const Image& image) {
    recorder_.drawImage(x, y, image);
    // An image with fewer bytes than its size calls for is recorded but not copied, which keeps
    // the loops from reading past its end.
    if (image.rgb.size() < static_cast<size_t>(std::max(image.width, 0)) * std::max(image.height, 0) * 3) return;
    for (int row = 0; row < image.height; ++row)
        for (int column = 0; column < image.width; ++column) {
            int tx = x + column, ty = y + row;
            // Checked for each pixel, so that an image partly outside the canvas, also to the left
            // or above, shows the part that is inside.
            if (tx < 0 || ty < 0 || tx >= image_.width || ty >= image_.height) continue;
            const uint8_t* from = &image.rgb[(static_cast<size_t>(row) * image.width + column) * 3];
            uint8_t* to = &image_.rgb[(static_cast<size_t>(ty) * image_.width + tx) * 3];
            to[0] = from[0], to[1] = from[1], to[2] = from[2];
        }
}

// ---- MemoryWindow ----

MemoryWindow::MemoryWindow(MemoryWindowSystem& system, const DialogTemplate& source, const MenuTemplate* menu,
                           dlgController& controller, Window* owner, bool modal)
    : system_(system), source_(source), controller_(controller), owner_(owner), modal_(modal),
      caption_(source.caption) {
    // The controls keep the template's order, on which the radio groups, the first focus and the
    // search for the default button depend.
    for (const ControlTemplate& c : source.controls) {
        MemoryControl control;
        control.source = c;
        control.text = c.text;
        control.enabled = !(c.style & style::Disabled);
        control.shown = !(c.style & style::Hidden);
        control.readOnly = c.style & style::ReadOnly;
        control.checked = c.style & style::Checked;
        PixelRect r = kUnits.toPixels(c.x, c.y, c.width, c.height);
        control.rect = {r.x, r.y, r.x + r.width, r.y + r.height};
        controls_.push_back(std::move(control));
    }
    if (menu) {
        // Once one bar item is right-justified, those after it count as right-justified too, so
        // the flag is not reset between positions.
        bool right = false;
        for (size_t position = 0; position < menu->items.size(); ++position) {
            // Each bar item is flattened by itself, so that everything below it carries its
            // position. The size check further down covers a separator, which adds no entry.
            std::vector<MenuItemTemplate> top{menu->items[position]};
            size_t first = menu_.size();
            FlattenMenu(top, 0, static_cast<int>(position), menu_);
            right = right || (menu->items[position].flags & menu::RightJustify);
            if (first < menu_.size()) menu_[first].rightJustified = right;
        }
        // One flag for each of the template's bar positions, separators included, so that a
        // position means the same here as in the template.
        barEnabled_.assign(menu->items.size(), 1);
    }
    clientWidth_ = kUnits.toPixelsX(source.width);
    clientHeight_ = kUnits.toPixelsY(source.height);
    rect_ = {0, 0, clientWidth_, clientHeight_}; // no frame in memory
    // The first focus goes to the first control a user could work: it has an id, is enabled and
    // shown, and is neither a label nor a group box.
    for (const MemoryControl& c : controls_)
        if (c.source.id != kNoId && c.source.kind != ControlKind::Label && c.source.kind != ControlKind::GroupBox &&
            c.enabled && c.shown) {
            focus_ = c.source.id;
            break;
        }
    // Shared, so that those who hold it may outlast the window; endDialog and the destructor
    // detach it from the window.
    handle_ = std::make_shared<WindowHandle>(static_cast<Mailbox*>(this));
}

MemoryWindow::~MemoryWindow() {
    // Detached first, so that nothing new arrives through the handle while windowGone clears the
    // window's messages out of the queue.
    handle_->detach();
    system_.windowGone(this);
}

bool MemoryWindow::onWindowThread() const { return system_.onWindowThread(); }
std::optional<intptr_t> MemoryWindow::handleNow(const WindowMessage& message) {
    // An ended window gives no result, the same answer pump gives for a message that was queued
    // for one.
    if (ended_) return std::nullopt;
    return controller_.message(message);
}
void MemoryWindow::enqueue(WindowMessage message, std::shared_ptr<Reply> reply) {
    system_.queue(this, std::move(message), std::move(reply));
}

WindowSystem& MemoryWindow::system() { return system_; }

MemoryControl* MemoryWindow::find(int id) {
    // Controls without an id share kNoId, so a search for it would hit an arbitrary one. For a
    // duplicated id the first control in template order is found.
    if (id == kNoId) return nullptr;
    for (MemoryControl& c : controls_)
        if (c.source.id == id) return &c;
    return nullptr;
}
const MemoryControl* MemoryWindow::find(int id) const { return const_cast<MemoryWindow*>(this)->find(id); }
const MemoryControl* MemoryWindow::control(int id) const { return find(id); }

// The gate for the scripted user's actions: a disabled or hidden control, or an ended window,
// refuses them. The program's own calls go through find instead and may change such controls.
MemoryControl* MemoryWindow::usable(int id) {
    MemoryControl* c = find(id);
    return (c && c->enabled && c->shown && !ended_) ? c : nullptr;
}

MemoryMenuItem* MemoryWindow::findMenu(int id) {
    for (MemoryMenuItem& item : menu_)
        if (item.id == id) return &item;
    return nullptr;
}
const MemoryMenuItem* MemoryWindow::menuItem(int id) const { return const_cast<MemoryWindow*>(this)->findMenu(id); }

void MemoryWindow::setText(int id, const std::string& text) {
    MemoryControl* c = find(id);
    if (!c) return;
    // Edits and editable combo boxes cut the text to their limit; a drop-down list ignores it,
    // since its text follows the chosen line. The controller is not notified, unlike after type().
    if (c->source.kind == ControlKind::Edit || IsEditableCombo(*c)) c->text = CutToCharacters(text, c->textLimit);
    else if (!IsCombo(*c)) c->text = text;
}
void MemoryWindow::setTextLimit(int id, size_t characters) {
    MemoryControl* c = find(id);
    if (!c || !(c->source.kind == ControlKind::Edit || IsEditableCombo(*c))) return;
    c->textLimit = characters;
    // Text already there is shortened at once; a limit of 0 takes the limit off and leaves the
    // text as it is.
    c->text = CutToCharacters(c->text, characters);
}
std::string MemoryWindow::text(int id) const {
    const MemoryControl* c = find(id);
    return c ? c->text : std::string();
}
void MemoryWindow::replaceText(int id, size_t from, size_t to, const std::string& text) {
    MemoryControl* c = find(id);
    if (!c) return;
    // The offsets are bytes, not characters, and are brought into range in this order: for a text
    // of 5 bytes, 3 to 9 becomes 3 to 5, and a `to` before `from` becomes an insertion at `from`.
    from = std::min(from, c->text.size());
    to = std::clamp(to, from, c->text.size());
    c->text.replace(from, to - from, text);
}
void MemoryWindow::enable(int id, bool on) {
    if (MemoryControl* c = find(id)) c->enabled = on;
}
bool MemoryWindow::isEnabled(int id) const {
    const MemoryControl* c = find(id);
    return c && c->enabled;
}
void MemoryWindow::show(int id, bool on) {
    if (MemoryControl* c = find(id)) c->shown = on;
}
bool MemoryWindow::isShown(int id) const {
    const MemoryControl* c = find(id);
    return c && c->shown;
}
void MemoryWindow::setReadOnly(int id, bool on) {
    if (MemoryControl* c = find(id)) c->readOnly = on;
}
void MemoryWindow::setChecked(int id, bool on) {
    MemoryControl* c = find(id);
    if (!c) return;
    if (on && c->source.kind == ControlKind::RadioButton) {
        // Checking a radio button clears its whole group first, itself included, and sets it
        // below. The pointer difference is its index, which works because the controls lie in one
        // contiguous array. Unchecking leaves the others alone.
        auto [first, last] = RadioGroup(controls_, static_cast<size_t>(c - controls_.data()));
        for (size_t i = first; i < last; ++i) controls_[i].checked = false;
    }
    c->checked = on;
}
bool MemoryWindow::isChecked(int id) const {
    const MemoryControl* c = find(id);
    return c && c->checked;
}
void MemoryWindow::setFocus(int id) {
    // An id of 0 puts the focus on no control; an unknown id leaves it where it was.
    if (id == 0 || find(id)) focus_ = id;
}

void MemoryWindow::checkMenuItem(int id, bool on) {
    if (MemoryMenuItem* m = findMenu(id)) m->checked = on;
}
bool MemoryWindow::isMenuItemChecked(int id) const {
    const MemoryMenuItem* m = menuItem(id);
    return m && m->checked;
}
void MemoryWindow::enableMenuItem(int id, bool on) {
    if (MemoryMenuItem* m = findMenu(id)) m->enabled = on;
}
bool MemoryWindow::isMenuItemEnabled(int id) const {
    const MemoryMenuItem* m = menuItem(id);
    return m && m->enabled;
}
void MemoryWindow::setMenuItemText(int id, const std::string& text) {
    if (MemoryMenuItem* m = findMenu(id)) m->text = text;
}
std::string MemoryWindow::menuItemText(int id) const {
    const MemoryMenuItem* m = menuItem(id);
    return m ? m->text : std::string();
}
void MemoryWindow::appendMenuItem(int popupId, int id, const std::string& text) {
    MemoryMenuItem* popup = findMenu(popupId);
    if (!popup || !popup->popup) return;
    // After the popup's last item, nested ones included.
    size_t at = static_cast<size_t>(popup - menu_.data()) + 1;
    // Collects the popup and those nested in it. For popup 10 holding 11, popup 20 (holding 21)
    // and 12, the order is 10, 11, 20, 21, 12: each belongs to a parent already collected, so the
    // walk stops after 12 and the new item goes there.
    std::vector<int> inside{popupId};
    while (at < menu_.size() && std::find(inside.begin(), inside.end(), menu_[at].popupId) != inside.end()) {
        if (menu_[at].popup) inside.push_back(menu_[at].id);
        ++at;
    }
    MemoryMenuItem item;
    item.id = id;
    item.text = text;
    item.popupId = popupId;
    // Read before the insertion below, which may move the entries and leave `popup` pointing at
    // nothing.
    item.barPosition = popup->barPosition;
    menu_.insert(menu_.begin() + static_cast<long>(at), item);
}
void MemoryWindow::removeMenuItem(int id) {
    // Takes out every entry with the id, where findMenu would stop at the first.
    std::erase_if(menu_, [id](const MemoryMenuItem& m) { return m.id == id; });
}
void MemoryWindow::enableMenuBarPosition(int position, bool on) {
    if (position >= 0 && static_cast<size_t>(position) < barEnabled_.size()) barEnabled_[position] = on;
}
bool MemoryWindow::menuBarPositionEnabled(int position) const {
    return position >= 0 && static_cast<size_t>(position) < barEnabled_.size() && barEnabled_[position];
}

void MemoryWindow::listClear(int id) {
    if (MemoryControl* c = find(id)) {
        // The list methods keep two rules: `selected` has one flag for each line, and `current` is
        // -1 or the index of a line. A change to one of the three must carry the others along.
        c->lines.clear();
        c->selected.clear();
        c->current = -1;
        if (IsCombo(*c) && !IsEditableCombo(*c)) c->text.clear();
    }
}
int MemoryWindow::listAdd(int id, const std::string& text) {
    MemoryControl* c = find(id);
    if (!c) return -1;
    // A sorted list places the line after its equals, others add it at the end. The order is
    // applied here only: listInsert takes the index it is given, even in a sorted list.
    int at = (c->source.style & style::Sorted) ? SortedInsertIndex(c->lines, text) : static_cast<int>(c->lines.size());
    listInsert(id, at, text);
    return at;
}
void MemoryWindow::listInsert(int id, int index, const std::string& text) {
    MemoryControl* c = find(id);
    if (!c) return;
    if (index < 0 || index > static_cast<int>(c->lines.size())) index = static_cast<int>(c->lines.size());
    c->lines.insert(c->lines.begin() + index, text);
    c->selected.insert(c->selected.begin() + index, 0);
    if (c->current >= index) ++c->current;
}
void MemoryWindow::listDelete(int id, int index) {
    MemoryControl* c = find(id);
    if (!c || index < 0 || index >= static_cast<int>(c->lines.size())) return;
    c->lines.erase(c->lines.begin() + index);
    c->selected.erase(c->selected.begin() + index);
    // Deleting the current line leaves none current, and a drop-down list then shows nothing.
    // Deleting an earlier one moves the index back: with 4 current, deleting 1 makes it 3.
    if (c->current == index) {
        c->current = -1;
        if (IsCombo(*c) && !IsEditableCombo(*c)) c->text.clear();
    } else if (c->current > index) {
        --c->current;
    }
}
void MemoryWindow::listSetLines(int id, std::vector<std::string> lines) {
    MemoryControl* c = find(id);
    if (!c) return;
    // A stable sort keeps equal lines in the order given, which is also what adding them one by
    // one would do, as each goes in after its equals.
    if (c->source.style & style::Sorted) std::stable_sort(lines.begin(), lines.end(), ListBefore);
    c->lines = std::move(lines);
    c->selected.assign(c->lines.size(), 0);
    c->current = -1;
    if (IsCombo(*c) && !IsEditableCombo(*c)) c->text.clear();
}
int MemoryWindow::listCount(int id) const {
    const MemoryControl* c = find(id);
    return c ? static_cast<int>(c->lines.size()) : 0;
}
std::string MemoryWindow::listText(int id, int index) const {
    const MemoryControl* c = find(id);
    if (!c || index < 0 || index >= static_cast<int>(c->lines.size())) return {};
    return c->lines[index];
}
int MemoryWindow::listFindPrefix(int id, const std::string& prefix, int start) const {
    const MemoryControl* c = find(id);
    if (!c) return -1;
    // Starts at `start` itself and does not wrap around to the beginning; a negative start means
    // the first line.
    for (int i = std::max(start, 0); i < static_cast<int>(c->lines.size()); ++i)
        if (StartsWithNoCase(c->lines[i], prefix)) return i;
    return -1;
}
void MemoryWindow::listSelect(int id, int index, bool on) {
    MemoryControl* c = find(id);
    if (!c) return;
    // Index -1 stands for all lines; in a list with single selection that changes nothing, because
    // listSelectAll leaves such lists alone.
    if (index == -1) {
        listSelectAll(id, on);
        return;
    }
    if (index < 0 || index >= static_cast<int>(c->lines.size())) return;
    // With single selection, choosing a line replaces the old choice, and turning any valid line
    // off clears the choice, whichever line it was.
    if (!(c->source.style & (style::MultipleSel | style::ExtendedSel))) {
        listSetCurrent(id, on ? index : -1);
        return;
    }
    // With multiple selection the other lines keep their state. Turning a line off does not move
    // `current`, so the current line need not be a selected one.
    c->selected[index] = on;
    if (on) c->current = index;
}
void MemoryWindow::listSelectAll(int id, bool on) {
    MemoryControl* c = find(id);
    if (c && c->source.kind == ControlKind::ListBox && (c->source.style & (style::MultipleSel | style::ExtendedSel)))
        std::fill(c->selected.begin(), c->selected.end(), on);
}
void MemoryWindow::listSetCurrent(int id, int index) {
    MemoryControl* c = find(id);
    if (!c) return;
    // Sets the choice to exactly one line, or to none for an index out of range, also in lists
    // that allow several. The controller is not told; select() does that for a user's choice.
    std::fill(c->selected.begin(), c->selected.end(), 0);
    c->current = (index >= 0 && index < static_cast<int>(c->lines.size())) ? index : -1;
    if (c->current >= 0) c->selected[c->current] = 1;
    // A combo box shows the chosen line in its field (an editable one keeps
    // its text when the choice is cleared).
    if (IsCombo(*c) && (c->current >= 0 || !IsEditableCombo(*c)))
        c->text = c->current >= 0 ? CutToCharacters(c->lines[c->current], c->textLimit) : std::string();
}
int MemoryWindow::listCurrent(int id) const {
    const MemoryControl* c = find(id);
    return c ? c->current : -1;
}
std::vector<int> MemoryWindow::listSelection(int id) const {
    std::vector<int> out;
    if (const MemoryControl* c = find(id))
        for (size_t i = 0; i < c->selected.size(); ++i)
            if (c->selected[i]) out.push_back(static_cast<int>(i));
    return out;
}

void MemoryWindow::sliderSetRange(int id, int minimum, int maximum) {
    if (MemoryControl* c = find(id)) {
        c->sliderMinimum = minimum;
        // A maximum below the minimum is raised to it, because std::clamp needs its bounds in
        // order: 10 to 5 becomes 10 to 10. The position is then drawn into the new range without a
        // notification.
        c->sliderMaximum = std::max(minimum, maximum);
        c->sliderPos = std::clamp(c->sliderPos, c->sliderMinimum, c->sliderMaximum);
    }
}
void MemoryWindow::sliderSetPosition(int id, int position) {
    if (MemoryControl* c = find(id)) c->sliderPos = std::clamp(position, c->sliderMinimum, c->sliderMaximum);
}
int MemoryWindow::sliderPosition(int id) const {
    const MemoryControl* c = find(id);
    return c ? c->sliderPos : 0;
}

void MemoryWindow::invalidate(int id) {
    // Painting happens inside this call, not later. The canvas has the control's size, or the
    // client area's when no control has the id, and what was drawn replaces the last recording for
    // lastPaint to return.
    int width = clientWidth_, height = clientHeight_;
    if (const MemoryControl* c = find(id)) {
        width = c->rect.width();
        height = c->rect.height();
    }
    RecordingCanvas canvas(width, height);
    controller_.paint(id, canvas);
    paints_[id] = canvas.calls();
}
std::vector<std::string> MemoryWindow::lastPaint(int id) const {
    auto it = paints_.find(id);
    return it == paints_.end() ? std::vector<std::string>() : it->second;
}
std::vector<std::string> MemoryWindow::paintItem(int id, int index) {
    const MemoryControl* c = find(id);
    if (!c || index < 0 || index >= static_cast<int>(c->lines.size())) return {};
    // The canvas is one list line high and as wide as the control, so the controller draws the
    // item from 0,0 wherever it stands in the list.
    RecordingCanvas canvas(c->rect.width(), MemoryWindowSystem::kListLineHeight);
    controller_.drawItem(id, index, canvas, c->selected[index]);
    return canvas.calls();
}

Rect MemoryWindow::controlRect(int id) const {
    const MemoryControl* c = find(id);
    return c ? c->rect : Rect{};
}
void MemoryWindow::setControlRect(int id, const Rect& rect) {
    if (MemoryControl* c = find(id)) c->rect = rect;
}
void MemoryWindow::setClientSize(int width, int height) {
    // The top left corner stays; going through setRect means the controller hears of the new size,
    // and only if it did change.
    setRect({rect_.left, rect_.top, rect_.left + std::max(width, 0), rect_.top + std::max(height, 0)});
}

void MemoryWindow::setTimer(int timerId, int milliseconds) {
    // Kept here too, so that endDialog knows which timers to stop; the system holds the due times.
    // Setting an id again restarts that timer.
    timers_[timerId] = milliseconds;
    system_.timerSet(this, timerId, milliseconds);
}
void MemoryWindow::killTimer(int timerId) {
    timers_.erase(timerId);
    system_.timerKilled(this, timerId);
}

void MemoryWindow::setRect(const Rect& rect) {
    // Both comparisons need the old rectangle, so they come before it is replaced. The controller
    // is called last and already sees the new values, with the move before the size; an unchanged
    // rectangle calls neither.
    bool moved = rect.left != rect_.left || rect.top != rect_.top;
    bool sized = rect.width() != rect_.width() || rect.height() != rect_.height();
    rect_ = rect;
    clientWidth_ = rect.width();
    clientHeight_ = rect.height();
    if (moved) controller_.move(rect.left, rect.top);
    if (sized) controller_.size(clientWidth_, clientHeight_);
}
void MemoryWindow::setState(WindowState state) {
    if (state == state_) return;
    // Stored before the controller is called, so that a handler setting the same state again
    // returns at the check above. Windows owned by this one follow afterwards.
    state_ = state;
    controller_.stateChanged(state);
    system_.ownerStateChanged(this, state);
}

void MemoryWindow::endDialog(int result) {
    if (ended_) return;
    // Set before anything else, so that a second call, even one from inside this one, returns at
    // once and the first result stands.
    ended_ = true;
    result_ = result;
    handle_->detach();
    system_.windowEnded(this);
    // Goes to the system directly: killTimer would erase from timers_ while this loop walks it.
    for (auto& [id, interval] : timers_) system_.timerKilled(this, id);
    timers_.clear();
    // A modeless window is only put aside here and freed later, as the call may come from its own
    // controller. A modal one belongs to runModal, which reads the result.
    if (!modal_) system_.destroyModeless(this);
}

namespace {
bool Pushable(const MemoryControl& c) {
    return c.source.kind == ControlKind::Button || c.source.kind == ControlKind::DefaultButton ||
           c.source.kind == ControlKind::RadioButton || c.source.kind == ControlKind::CheckBox;
}
// Push buttons with the Repeat style report Pressed and Released instead of Clicked; a check box
// or radio button with that style does not count.
bool Repeats(const MemoryControl& c) {
    return (c.source.kind == ControlKind::Button || c.source.kind == ControlKind::DefaultButton) &&
           (c.source.style & style::Repeat);
}
} // namespace

// A button under the mouse, as a real one hears it: the mouse's down and
// up reach the controller first, then what the button does.
bool MemoryWindow::holdButton(int id, int milliseconds) {
    MemoryControl* c = usable(id);
    if (!c || !Pushable(*c)) return false;
    // The mouse events go to the middle of the control, in the control's own coordinates.
    int x = c->rect.width() / 2, y = c->rect.height() / 2;
    bool repeats = Repeats(*c);
    focus_ = id;
    mouseAt(MouseEvent::Kind::Down, id, x, y, mousebutton::Left);
    if (repeats && !ended_) {
        c->pressed = true;
        controller_.command(id, notify::Pressed);
    }
    // The fake clock runs while the button is down, so timers the controller started on Pressed
    // fire as they would during a real hold.
    system_.advance(milliseconds);
    // The window may have gone meanwhile; `c` is not used again.
    if (!ended_) mouseAt(MouseEvent::Kind::Up, id, x, y, 0);
    if (ended_) return true;
    if (repeats) {
        // Looked up afresh and checked, since a handler may have changed things during the hold;
        // Released is sent only while the button still counts as pressed.
        if (MemoryControl* still = find(id); still && still->pressed) {
            still->pressed = false;
            controller_.command(id, notify::Released);
        }
        return true;
    }
    // Other buttons act when the mouse comes up. activate checks the control again, so one
    // disabled during the hold does nothing and the result is false.
    return activate(id);
}

bool MemoryWindow::click(int id) {
    MemoryControl* c = usable(id);
    if (!c) return false;
    // A click is a hold of 0 ms, so both take the same path: mouse down, mouse up, then the
    // button's action.
    if (Pushable(*c)) return holdButton(id, 0);
    return activate(id);
}

bool MemoryWindow::activate(int id) {
    MemoryControl* c = usable(id);
    if (!c) return false;
    // The check marks change before the controller hears Clicked, so a handler that asks isChecked
    // gets the new state.
    if (c->source.kind == ControlKind::RadioButton) {
        setChecked(id, true); // the others of its group go off
    } else if (c->source.kind == ControlKind::CheckBox) {
        c->checked = !c->checked;
    }
    focus_ = id;
    controller_.command(id, notify::Clicked);
    return true;
}

bool MemoryWindow::chooseMenu(int id) {
    MemoryMenuItem* m = findMenu(id);
    if (!m || !m->enabled || m->popup || !menuBarPositionEnabled(m->barPosition) || ended_) return false;
    // An item can be reached only if every popup above it is enabled: the loop climbs from parent
    // to parent until 0, the level of the bar, and gives up at a disabled or absent one.
    for (int parent = m->popupId; parent != 0;) {
        MemoryMenuItem* p = findMenu(parent);
        if (!p || !p->enabled) return false;
        parent = p->popupId;
    }
    controller_.command(id, notify::Clicked);
    return true;
}

bool MemoryWindow::type(int id, const std::string& text) {
    MemoryControl* c = usable(id);
    if (!c || !(c->source.kind == ControlKind::Edit || IsEditableCombo(*c)) || c->readOnly) return false;
    // The text typed replaces the old one entirely. In a field for digits "12a3" becomes "123",
    // and the limit is applied after that, so dropped characters do not use it up. EditChange is
    // sent even when the text ends up the same.
    std::string typed;
    for (char ch : text)
        if (!(c->source.style & style::DigitsOnly) || (ch >= '0' && ch <= '9')) typed += ch;
    c->text = CutToCharacters(typed, c->textLimit);
    controller_.command(id, notify::EditChange);
    return true;
}

bool MemoryWindow::select(int id, int index, bool on) {
    MemoryControl* c = usable(id);
    if (!c || index < 0 || index >= static_cast<int>(c->lines.size())) return false;
    focus_ = id;
    // A combo box has one choice, so `on` has no effect there. In both cases the list changes
    // before SelChange is sent.
    if (IsCombo(*c)) listSetCurrent(id, index);
    else listSelect(id, index, on);
    controller_.command(id, notify::SelChange);
    return true;
}

bool MemoryWindow::selectLine(int id, const std::string& line) {
    const MemoryControl* c = find(id);
    if (!c) return false;
    // Needs the whole line, letter case included, and takes the first match; select then applies
    // the usual checks.
    auto it = std::find(c->lines.begin(), c->lines.end(), line);
    return it != c->lines.end() && select(id, static_cast<int>(it - c->lines.begin()));
}

bool MemoryWindow::doubleClick(int id, int index) {
    MemoryControl* c = usable(id);
    if (!c || index < 0 || index >= static_cast<int>(c->lines.size())) return false;
    // Single selection moves to the line. In an extended list a line not yet selected becomes the
    // only one; in a plain multiple list it joins the others. A line selected already leaves the
    // rest as they are.
    if (!(c->source.style & (style::MultipleSel | style::ExtendedSel))) listSetCurrent(id, index);
    else if (!c->selected[index]) {
        // A double-click selects the line it lands on, as the first click of it does.
        if (c->source.style & style::ExtendedSel) std::fill(c->selected.begin(), c->selected.end(), 0);
        c->selected[index] = 1;
        c->current = index;
    }
    focus_ = id;
    // SelChange comes first, even if the selection was already so; its handler may end the window,
    // and then no double click follows.
    controller_.command(id, notify::SelChange);
    if (!ended_) controller_.command(id, notify::DoubleClick);
    return true;
}

bool MemoryWindow::moveSlider(int id, int position) {
    MemoryControl* c = usable(id);
    if (!c || c->source.kind != ControlKind::Slider) return false;
    sliderSetPosition(id, position);
    controller_.command(id, notify::SliderMoved);
    return true;
}

bool MemoryWindow::dragSlider(int id, const std::vector<int>& positions) {
    MemoryControl* c = usable(id);
    if (!c || c->source.kind != ControlKind::Slider) return false;
    focus_ = id;
    for (int position : positions) {
        int before = sliderPosition(id);
        sliderSetPosition(id, position);
        // Compares the clamped positions, so a drag beyond the end is quiet: at 10 in a range up
        // to 10, moves to 12 and 15 send nothing. moveSlider notifies in any case.
        if (sliderPosition(id) != before) controller_.command(id, notify::SliderMoved);
        if (ended_) break;
    }
    return true;
}

bool MemoryWindow::sendKey(KeyEvent event) {
    if (ended_) return false;
    // A modifier key's own event carries the state it leaves.
    if (event.key == key::Shift) event.shift = event.down;
    if (event.key == key::Control) event.ctrl = event.down;
    if (event.key == key::Alt) event.alt = event.down;
    // Keys go to the control that has the focus, whatever the caller put in the event.
    event.controlId = focus_;
    bool used = controller_.key(event);
    // A key the controller used goes no further. Repeats stop here too, so holding Space or Enter
    // does not work a button again and again.
    if (used || ended_ || event.autoRepeat) return true;
    // Space works the focused button: down on the key's down, its action
    // (or Released) on the key's up.
    if (MemoryControl* focused = usable(focus_); focused && event.key == key::Space && Pushable(*focused)) {
        // The mark ties the key's up to its down: an up without an earlier down on this button
        // does nothing. A button that does not repeat acts on the up, as with the mouse.
        if (event.down) {
            focused->pressed = true;
            if (Repeats(*focused)) controller_.command(focus_, notify::Pressed);
        } else if (focused->pressed) {
            focused->pressed = false;
            if (Repeats(*focused)) controller_.command(focus_, notify::Released);
            else activate(focus_);
        }
        return true;
    }
    // The default action belongs to the key's down, so the up of Enter or Escape does not do it a
    // second time.
    if (!event.down) return true;
    return defaultKey(event.key);
}

bool MemoryWindow::keyDown(int keyCode, bool shift, bool ctrl, bool alt) {
    KeyEvent event;
    event.key = keyCode;
    event.shift = shift, event.ctrl = ctrl, event.alt = alt;
    return sendKey(event);
}

bool MemoryWindow::keyUp(int keyCode, bool shift, bool ctrl, bool alt) {
    KeyEvent event;
    event.key = keyCode;
    event.down = false;
    event.shift = shift, event.ctrl = ctrl, event.alt = alt;
    return sendKey(event);
}

bool MemoryWindow::holdKey(int keyCode, int milliseconds, bool shift, bool ctrl) {
    if (!keyDown(keyCode, shift, ctrl)) return false;
    int elapsed = 0;
    // Repeats come at the delay and then at each interval, strictly before the end. With a delay
    // of 500 and an interval of 30, a hold of 560 ms repeats at 500 and 530. The clock moves
    // before each one, so timers due earlier fire first.
    for (int next = system_.keyRepeatDelay(); next < milliseconds && !ended_; next += system_.keyRepeatInterval()) {
        system_.advance(next - elapsed);
        elapsed = next;
        KeyEvent repeat;
        repeat.key = keyCode;
        repeat.autoRepeat = true;
        repeat.shift = shift, repeat.ctrl = ctrl;
        if (!ended_) sendKey(repeat);
    }
    // Runs the rest of the hold, 30 ms in that example, before the key comes up.
    system_.advance(milliseconds - elapsed);
    keyUp(keyCode, shift, ctrl);
    return true;
}

bool MemoryWindow::pressKey(int keyCode, int id, bool shift, bool ctrl) {
    if (ended_) return false;
    if (id != 0) {
        if (!usable(id)) return false;
        focus_ = id;
    }
    // The key's down, then its up (the window may have ended in between);
    // a key neither of them used does its default (Escape, Enter) after the up.
    KeyEvent event;
    event.key = keyCode;
    event.shift = shift;
    event.ctrl = ctrl;
    event.controlId = focus_;
    bool used = controller_.key(event);
    KeyEvent up = event;
    up.down = false;
    // The call stands before the ||, so the up is sent even when the down was used. Either one
    // being used holds back the default.
    if (!ended_) used = controller_.key(up) || used;
    if (used || ended_) return true;
    return defaultKey(keyCode);
}

bool MemoryWindow::defaultKey(int keyCode) {
    if (keyCode == key::Escape) {
        closeBox();
    } else if (keyCode == key::Return) {
        // The first default button decides, even if it is disabled: activate then refuses and OK
        // is not tried. The control with the OK id is the fallback for a dialog without a default
        // button.
        for (const MemoryControl& c : controls_)
            if (c.source.kind == ControlKind::DefaultButton) return activate(c.source.id);
        if (find(result::Ok)) return activate(result::Ok);
    }
    return true;
}

void MemoryWindow::closeBox() {
    // Only asks the controller, which may override close() and keep the window open.
    if (!ended_) controller_.close();
}

bool MemoryWindow::mouse(const MouseEvent& event) { return !ended_ && controller_.mouse(event); }

bool MemoryWindow::mouseAt(MouseEvent::Kind kind, int id, int x, int y, unsigned buttons) {
    MouseEvent event;
    event.kind = kind;
    // A move is caused by no button, so its `button` is None; which ones are held down is told by
    // `buttons`.
    event.button = kind == MouseEvent::Kind::Move ? MouseEvent::Button::None : MouseEvent::Button::Left;
    event.x = x, event.y = y;
    event.controlId = id;
    event.buttons = buttons;
    return mouse(event);
}

bool MemoryWindow::drag(int id, const std::vector<std::pair<int, int>>& points) {
    // Id 0 is the client area itself and needs no usable control. A single point is enough and
    // gives a down and an up at the same place.
    if (points.empty() || ended_ || (id != 0 && !usable(id))) return false;
    mouseAt(MouseEvent::Kind::Down, id, points.front().first, points.front().second, mousebutton::Left);
    for (size_t i = 1; i < points.size() && !ended_; ++i)
        mouseAt(MouseEvent::Kind::Move, id, points[i].first, points[i].second, mousebutton::Left);
    mouseAt(MouseEvent::Kind::Up, id, points.back().first, points.back().second, 0);
    return true;
}

bool MemoryWindow::doubleClickAt(int id, int x, int y) {
    MemoryControl* c = id == 0 ? nullptr : usable(id);
    if (ended_ || (id != 0 && !c)) return false;
    // Two clicks on a push button are two actions, so Clicked is sent twice. Each step checks that
    // the window is still there, because the first action may end it.
    if (c && Pushable(*c) && !Repeats(*c)) {
        // Each click of the two is the button's (the second comes as the double click).
        mouseAt(MouseEvent::Kind::Down, id, x, y, mousebutton::Left);
        if (!ended_) mouseAt(MouseEvent::Kind::Up, id, x, y, 0);
        if (!ended_) activate(id);
        if (!ended_) mouseAt(MouseEvent::Kind::DoubleClick, id, x, y, mousebutton::Left);
        if (!ended_) mouseAt(MouseEvent::Kind::Up, id, x, y, 0);
        if (!ended_) activate(id);
        return true;
    }
    bool list = c && c->source.kind == ControlKind::ListBox;
    int line = list ? y / MemoryWindowSystem::kListLineHeight : -1;
    if (list && line >= static_cast<int>(c->lines.size())) line = -1;
    using Kind = MouseEvent::Kind;
    // What a real double click gives: the first click selects the line,
    // the second one is the double click.
    mouseAt(Kind::Down, id, x, y, mousebutton::Left);
    // No SelChange for a line that is both selected and current already, because the first click
    // then changes nothing.
    if (line >= 0 && !ended_ && !(c->selected[line] && listCurrent(id) == line)) {
        listSetCurrent(id, line);
        controller_.command(id, notify::SelChange);
    }
    if (!ended_) mouseAt(Kind::Up, id, x, y, 0);
    if (!ended_) mouseAt(Kind::DoubleClick, id, x, y, mousebutton::Left);
    if (line >= 0 && !ended_) controller_.command(id, notify::DoubleClick);
    if (!ended_) mouseAt(Kind::Up, id, x, y, 0);
    return true;
}

std::vector<std::string> MemoryWindow::lines(int id) const {
    const MemoryControl* c = find(id);
    return c ? c->lines : std::vector<std::string>();
}
std::vector<std::string> MemoryWindow::selectedLines(int id) const {
    std::vector<std::string> out;
    for (int index : listSelection(id)) out.push_back(listText(id, index));
    return out;
}

// ---- MemoryWindowSystem ----

MemoryWindowSystem::MemoryWindowSystem(const ResourceTable& resources)
    : resources_(resources), windowThread_(std::this_thread::get_id()) {}

MemoryWindowSystem::~MemoryWindowSystem() {
    // Oldest first, as the owners usually are; an owned window outlives its owner.
    while (!modeless_.empty()) modeless_.erase(modeless_.begin());
    // The windows go before the lock is taken, because their destructors call windowGone, which
    // takes the same lock.
    doomed_.clear();
    std::lock_guard lock(mutex_);
    // Whoever still waits for a reply gets an empty one instead of waiting on a queue that nobody
    // will pump.
    for (Pending& p : pending_)
        if (p.reply) p.reply->set_value(std::nullopt);
    pending_.clear();
}

// Does not wait for a user: the dialog is opened, its script plays the user, and the dialog is
// closed before the call returns. An unknown id gives -1 and is not recorded as opened.
int MemoryWindowSystem::runModal(int dialogId, dlgController& controller, Window* owner) {
    const DialogTemplate* source = resources_.dialog(dialogId);
    if (!source) return -1;
    opened_.push_back(dialogId);
    MemoryWindow window(*this, *source, resources_.menu(source->menuId), controller, owner, true);
    live_.push_back(&window);
    // Attached before initDialog, which fills the window through controller.window().
    controller.attach(&window);
    controller.initDialog();
    auto scripts = scripts_.find(dialogId);
    if (!window.ended() && scripts != scripts_.end() && !scripts->second.empty()) {
        // Scripts are used up one per opening, in the order they were given. This one is taken out
        // of the queue before it runs, so that it may open the same dialog again and get the next.
        Script script = std::move(scripts->second.front());
        scripts->second.pop_front();
        script(window);
    }
    // A window the script left open is closed as a user would close it; if the controller
    // declines, it is ended with Cancel, so the call cannot hang.
    if (!window.ended()) window.closeBox();
    if (!window.ended()) window.endDialog(result::Cancel);
    // The window lives in this function, so the controller must let go of it before the return
    // destroys it.
    controller.attach(nullptr);
    return window.result();
}

Window* MemoryWindowSystem::createModeless(int dialogId, std::unique_ptr<dlgController> controller, Window* owner) {
    const DialogTemplate* source = resources_.dialog(dialogId);
    if (!source || !controller) return nullptr;
    opened_.push_back(dialogId);
    auto window = std::make_unique<MemoryWindow>(*this, *source, resources_.menu(source->menuId), *controller, owner, false);
    MemoryWindow* raw = window.get();
    live_.push_back(raw);
    controller->attach(raw);
    // Put in the list before initDialog, so that a controller ending its window there is found by
    // destroyModeless. Moving the pointers does not move the objects, so `raw` and the window's
    // reference to the controller stay good.
    modeless_.emplace_back(std::move(controller), std::move(window));
    modeless_.back().first->initDialog();
    return raw;
}

void MemoryWindowSystem::destroyModeless(MemoryWindow* window) {
    for (auto it = modeless_.begin(); it != modeless_.end(); ++it) {
        if (it->second.get() != window) continue;
        // Freed at the next pump: the controller may still be inside the call that ended it.
        doomed_.push_back(std::move(*it));
        modeless_.erase(it);
        return;
    }
}

std::vector<MemoryWindow*> MemoryWindowSystem::modeless() const {
    std::vector<MemoryWindow*> out;
    for (const auto& entry : modeless_) out.push_back(entry.second.get());
    return out;
}

MemoryWindow* MemoryWindowSystem::findModeless(int dialogId) const {
    for (const auto& entry : modeless_)
        if (entry.second->dialogId() == dialogId) return entry.second.get();
    return nullptr;
}

int MemoryWindowSystem::messageBox(Window* owner, const std::string& text, const std::string& caption, uint32_t flags) {
    // Recorded with the owner's dialog id, or 0 without an owner. With no answer prepared, the box
    // is taken as answered with OK.
    boxes_.push_back({text, caption, flags, owner ? owner->dialogId() : 0});
    if (boxAnswers_.empty()) return result::Ok;
    int answer = boxAnswers_.front();
    boxAnswers_.pop_front();
    return answer;
}

std::optional<std::string> MemoryWindowSystem::openFileName(Window*, const FileDialogRequest& request) {
    fileRequests_.push_back(request);
    // With no answer prepared the request counts as cancelled, and so does a prepared answer that
    // is empty of a value. Opening and saving draw on the same queue.
    if (fileAnswers_.empty()) return std::nullopt;
    std::optional<std::string> answer = std::move(fileAnswers_.front());
    fileAnswers_.pop_front();
    return answer;
}

std::optional<std::string> MemoryWindowSystem::saveFileName(Window* owner, const FileDialogRequest& request) {
    return openFileName(owner, request);
}

bool MemoryWindowSystem::openUrl(const std::string& url) {
    urls_.push_back(url);
    return true;
}

void MemoryWindowSystem::onDialog(int dialogId, Script script) { scripts_[dialogId].push_back(std::move(script)); }

void MemoryWindowSystem::queue(MemoryWindow* window, WindowMessage message, std::shared_ptr<Reply> reply) {
    // Messages may come from other threads, so the queue is touched only under the lock. The
    // notification wakes runMessageLoop from its wait.
    std::lock_guard lock(mutex_);
    pending_.push_back({window, std::move(message), std::move(reply)});
    queued_.notify_all();
}

size_t MemoryWindowSystem::pendingMessages() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

int MemoryWindowSystem::pump() {
    // Windows that ended since the last pump are freed here, when the calls that ended them have
    // normally returned.
    doomed_.clear();
    int handled = 0;
    for (;;) {
        Pending next;
        {
            // The lock covers only the taking of one message. The handler below may post more or
            // destroy windows, which takes the lock again; what it posts is handled in this same
            // pump.
            std::lock_guard lock(mutex_);
            if (pending_.empty()) break;
            next = std::move(pending_.front());
            pending_.pop_front();
        }
        std::optional<intptr_t> answer;
        // The window is looked up by address before it is touched, since it may have gone after
        // the message was queued. One gone or ended gets no call, and its sender an empty reply;
        // the message still counts as handled.
        if (std::find(live_.begin(), live_.end(), next.window) != live_.end() && !next.window->ended())
            answer = next.window->controller().message(next.message);
        ++handled;
        if (next.reply) next.reply->set_value(answer);
    }
    return handled;
}

bool MemoryWindowSystem::pumpUntil(const std::function<bool()>& done, int milliseconds) {
    // Real time, not the fake clock: this waits for work on other threads, and timers set on
    // windows do not run meanwhile. The pause below comes only when the queue was empty.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (pump() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int MemoryWindowSystem::runMessageLoop() {
    // Forgets a quit from before the loop, so only one made while it runs can end it.
    quitCode_.reset();
    for (;;) {
        pump();
        if (quitCode_) return *quitCode_;
        // Without any window left there is nothing to wait for, and the loop ends with 0 even if
        // quit was not called.
        if (live_.empty() && modeless_.empty()) return 0;
        std::unique_lock lock(mutex_);
        // A new message ends the wait early. quit does not notify, so the 10 ms limit is what lets
        // the loop see a quit from elsewhere.
        queued_.wait_for(lock, std::chrono::milliseconds(10), [this] { return !pending_.empty(); });
    }
}

void MemoryWindowSystem::quit(int exitCode) { quitCode_ = exitCode; }

std::unique_ptr<ImageCanvas> MemoryWindowSystem::makeCanvas(int width, int height) {
    return std::make_unique<MemoryImageCanvas>(width, height);
}

void MemoryWindowSystem::windowEnded(MemoryWindow* window) {
    for (MemoryWindow* w : live_)
        if (w->owner() == window) w->ownerGone();
}

void MemoryWindowSystem::windowGone(MemoryWindow* window) {
    // endDialog has already done this for a window that ended; it is repeated for one destroyed
    // while still open, so that its owned windows hear of it as well.
    windowEnded(window);
    std::erase(live_, window);
    std::erase_if(timers_, [window](const Timer& t) { return t.window == window; });
    std::lock_guard lock(mutex_);
    for (Pending& p : pending_)
        if (p.window == window && p.reply) p.reply->set_value(std::nullopt);
    // Its messages must go with it: a later window could be made at the same address, pass pump's
    // check and receive them. The waiting senders are answered first.
    std::erase_if(pending_, [window](const Pending& p) { return p.window == window; });
}

void MemoryWindowSystem::timerSet(MemoryWindow* window, int timerId, int milliseconds) {
    timerKilled(window, timerId);
    // At least 1 ms: a timer with an interval of 0 would stay due at the same moment, and advance
    // would not come to an end.
    timers_.push_back({window, timerId, std::max(milliseconds, 1), now_ + std::max(milliseconds, 1)});
}

void MemoryWindowSystem::timerKilled(MemoryWindow* window, int timerId) {
    std::erase_if(timers_, [&](const Timer& t) { return t.window == window && t.id == timerId; });
}

void MemoryWindowSystem::advance(int milliseconds) {
    // Fires timers in the order they fall due. With a 30 ms timer set at 0, advance(100) fires at
    // 30, 60 and 90 and stops at 100, with the next due at 120. One due exactly at the end still
    // fires.
    int64_t end = now_ + milliseconds;
    for (;;) {
        auto next = std::min_element(timers_.begin(), timers_.end(),
                                     [](const Timer& a, const Timer& b) { return a.due < b.due; });
        if (next == timers_.end() || next->due > end) break;
        // The clock stands at the due time while the handler runs, so a timer set there counts
        // from that moment and can itself fire within this same call.
        now_ = next->due;
        next->due += next->interval;
        MemoryWindow* window = next->window;
        int id = next->id;
        window->fireTimer(id); // may set or kill timers: `next` is not used after this
    }
    now_ = end;
}

void MemoryWindowSystem::ownerStateChanged(MemoryWindow* owner, WindowState state) {
    for (auto& entry : modeless_) {
        MemoryWindow* w = entry.second.get();
        if (w->owner() != owner) continue;
        // An owned window follows its owner only between normal and minimised; one in another
        // state stays as it is. setState passes the change on to the windows it owns in turn.
        if (state == WindowState::Minimised && w->state() == WindowState::Normal) w->setState(WindowState::Minimised);
        if (state == WindowState::Normal && w->state() == WindowState::Minimised) w->setState(WindowState::Normal);
    }
}

} // namespace vexlin::ui
