// Dialog and menu templates: what a window is made of, declared once per
// program in a resource table and built by whichever window system runs it.
// Geometry is in dialog units: a quarter of the dialog font's average
// character width across, an eighth of its height down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexlin::ui {

enum class ControlKind {
    Label,         // static text
    Button,        // push button
    DefaultButton, // push button that Enter presses
    Edit,          // single- or multi-line edit field
    ListBox,
    Slider,
    RadioButton,   // adjacent radio buttons form one group (style::Group starts another)
    CheckBox,
    GroupBox,
    Picture,       // a client area the controller paints
    ComboBox,      // an edit field with a drop-down list (DropDownList: the list alone)
};

// Style bits of a control.
namespace style {
constexpr uint32_t ReadOnly = 1u << 0;
constexpr uint32_t MultiLine = 1u << 1;
constexpr uint32_t DigitsOnly = 1u << 2;
constexpr uint32_t Sorted = 1u << 3;        // list box keeps its lines in order
constexpr uint32_t MultipleSel = 1u << 4;   // a click toggles a line
constexpr uint32_t ExtendedSel = 1u << 5;   // Shift and Ctrl extend the selection
constexpr uint32_t RightAlign = 1u << 6;
constexpr uint32_t OwnerDraw = 1u << 7;     // the controller draws each list line
constexpr uint32_t Disabled = 1u << 8;
constexpr uint32_t Hidden = 1u << 9;
constexpr uint32_t NoIntegralHeight = 1u << 10;
constexpr uint32_t Checked = 1u << 11;      // radio or check box starts checked
constexpr uint32_t VScroll = 1u << 12;
constexpr uint32_t Repeat = 1u << 13;       // push button held down: notify::Pressed and Released
constexpr uint32_t Group = 1u << 14;        // a radio button that starts a new group
constexpr uint32_t DropDownList = 1u << 15; // a combo box without an edit field: one of its lines
} // namespace style

// Controls without an id of their own (labels) carry kNoId.
constexpr int kNoId = -1;

struct ControlTemplate {
    int id = kNoId;
    ControlKind kind = ControlKind::Label;
    std::string text;
    uint32_t style = 0;
    int x = 0, y = 0, width = 0, height = 0; // dialog units
};

// Menu item flags.
namespace menu {
constexpr uint32_t Checked = 1u << 0;
constexpr uint32_t Disabled = 1u << 1;
constexpr uint32_t Separator = 1u << 2;
constexpr uint32_t Popup = 1u << 3; // holds `items`; its id names the popup for appending
constexpr uint32_t RightJustify = 1u << 4; // on the bar: this menu and those after it sit at the right end
} // namespace menu

struct MenuItemTemplate {
    int id = 0;
    std::string text; // "&" marks the mnemonic, "\t" starts the accelerator text
    uint32_t flags = 0;
    std::vector<MenuItemTemplate> items;
};

struct MenuTemplate {
    int id = 0;
    std::vector<MenuItemTemplate> items; // the menu bar, left to right
};

// Dialog flags.
namespace dialog {
constexpr uint32_t NoCaption = 1u << 0; // a bare frame (the preview)
constexpr uint32_t TopMost = 1u << 1;
constexpr uint32_t Resizable = 1u << 2;
constexpr uint32_t Minimisable = 1u << 3;
} // namespace dialog

struct DialogTemplate {
    int id = 0;
    std::string caption;
    std::string fontName = "MS Sans Serif";
    int fontPoints = 8;
    int width = 0, height = 0; // dialog units
    int menuId = 0;            // 0: no menu bar
    uint32_t flags = 0;
    std::vector<ControlTemplate> controls; // in tab order

    const ControlTemplate* control(int controlId) const;
};

// One program's dialogs and menus.
class ResourceTable {
public:
    void add(DialogTemplate dialog) { dialogs_.push_back(std::move(dialog)); }
    void add(MenuTemplate menu) { menus_.push_back(std::move(menu)); }
    const DialogTemplate* dialog(int id) const;
    const MenuTemplate* menu(int id) const;
    const std::vector<DialogTemplate>& dialogs() const { return dialogs_; }

private:
    std::vector<DialogTemplate> dialogs_;
    std::vector<MenuTemplate> menus_;
};

// Finds a menu item anywhere in the tree; nullptr when there is none.
const MenuItemTemplate* FindMenuItem(const MenuTemplate& menu, int id);

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The dialog font's average character size in pixels, as dialog units count
// it: the average width of the 52 letters, rounded, and the line height.
struct DialogUnits {
    int charWidth = 6;
    int charHeight = 13;

    int toPixelsX(int units) const { return (units * charWidth + 2) / 4; }
    int toPixelsY(int units) const { return (units * charHeight + 4) / 8; }
    PixelRect toPixels(int x, int y, int width, int height) const {
        return {toPixelsX(x), toPixelsY(y), toPixelsX(width), toPixelsY(height)};
    }
};

// The letters whose average width is the dialog font's character width.
inline constexpr const char* kAverageWidthSample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Average width from the pixel width of kAverageWidthSample.
inline int AverageCharWidth(int sampleWidth) { return (sampleWidth / 26 + 1) / 2; }

} // namespace vexlin::ui
