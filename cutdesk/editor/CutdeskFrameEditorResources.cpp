// The frame editor's window and menu. Like the editor window, it lays its
// controls out in pixels around the picture (FrameEditor.cpp), so the
// template only names them.
#include "cutdesk/editor/CutdeskResources.h"

#include "desktop/ui/Window.h"

namespace vexlin::cutdesk {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::MenuItemTemplate;
namespace style = ui::style;

namespace {

// Describes the frame editor's window and its menu as plain data: nothing here creates a window or
// binds a key. C() leaves the four position and size fields at zero, since the controls are placed
// later in pixels, and Item() and Line() make entries with no children. The window and the menu
// are two separate templates joined only by a shared menu id, and CutdeskResources() adds both to
// the one resource table.
ControlTemplate C(int id, ControlKind kind, const char* text, uint32_t bits = 0) { return {id, kind, text, bits, 0, 0, 0, 0}; }
MenuItemTemplate Item(int id, const char* text, uint32_t flags = 0) { return {id, text, flags, {}}; }
MenuItemTemplate Line() { return {0, "", ui::menu::Separator, {}}; }

} // namespace

ui::DialogTemplate FrameEditorWindowTemplate() {
    // The menu is named by id rather than held here, so it must be the id
    // FrameEditorMenuTemplate() gives its own template.
    ui::DialogTemplate d{dlg::FrameEditor,     "Vexlin Frame Editor", "MS Sans Serif", 8, 453, 271,
                         dlg::FrameEditorMenu, ui::dialog::Minimisable, {}};
    d.controls = {
        C(fed::Slider, ControlKind::Slider, ""),
        C(fed::StepBack, ControlKind::Button, "<", style::Repeat),
        C(fed::StepOn, ControlKind::Button, ">", style::Repeat),
        C(fed::AddCut, ControlKind::Button, "Add Cut"),
        C(fed::FrameLabel, ControlKind::Label, "  Frm:"),
        C(fed::CounterBox, ControlKind::Label, ""),
        C(fed::CutLabel, ControlKind::Label, "   Cut:"),
        C(fed::ChoiceBox, ControlKind::Label, ""),
        C(fed::FieldBox, ControlKind::Label, ""),
        C(fed::PositionBox, ControlKind::Label, ""),
        C(fed::Ok, ControlKind::Button, "OK"),
        C(fed::Cancel, ControlKind::Button, "Cancel"),
    };
    return d;
}

ui::MenuTemplate FrameEditorMenuTemplate() {
    ui::MenuTemplate m{dlg::FrameEditorMenu, {}};
    // The popups are written out as id, caption, flags and children because Item() always makes an
    // entry without children.
    m.items.push_back({fed::FilePopup, "&File", ui::menu::Popup,
                       {Item(fed::SaveBitmap, "&Save Bitmap"),
                        Item(fed::SaveMenuBitmap, "Save &Menu BMP (720x480)", ui::menu::Disabled), Line(),
                        Item(fed::Exit, "E&xit\tCtrl-X")}});
    // What follows the tab in a caption is only the shortcut's text; changing it does not change
    // which key works.
    m.items.push_back({fed::EditPopup, "&Edit", ui::menu::Popup,
                       {Item(fed::Play, "&Play\tF5"), Item(fed::Stop, "&Stop\tSPACE|ESC"), Line(),
                        Item(fed::SetCut, "Set Cut\tDEL"), Item(fed::PlayCut, "Play &Cut\tF6")}});
    return m;
}

} // namespace vexlin::cutdesk
