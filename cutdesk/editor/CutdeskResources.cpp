// Cutdesk's editor window, menu and About box. The editor lays its controls
// out in pixels around the picture (EditorLayout.cpp), so the template only
// names them; the About box is in dialog units.
#include "cutdesk/editor/CutdeskResources.h"

#include "desktop/ui/Window.h"

namespace vexlin::cutdesk {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::DialogTemplate;
using ui::MenuItemTemplate;
using ui::MenuTemplate;
namespace style = ui::style;

namespace {

// Builds the editor window, its menu and the About box as plain data, then gathers them with the
// frame editor's two templates into one table. Small helpers fill in the fields that entries
// share; C() leaves position and size at zero, as the editor places its controls itself. Each
// template is made once, when CutdeskResources() is first called, and windows refer to their menus
// by id. The flags set here are therefore only the state a window opens in, and later changes
// belong to the code that handles the ids.
ControlTemplate C(int id, ControlKind kind, const char* text, uint32_t bits = 0) { return {id, kind, text, bits, 0, 0, 0, 0}; }
// A given `bits` replaces the default instead of adding to it, so a caller wanting another style
// must repeat Disabled: passing style::Repeat alone would make a button that starts enabled.
ControlTemplate Button(int id, const char* text, uint32_t bits = style::Disabled) {
    return C(id, ControlKind::Button, text, bits);
}

MenuItemTemplate Item(int id, const char* text, uint32_t flags = 0) { return {id, text, flags, {}}; }
MenuItemTemplate Off(int id, const char* text) { return Item(id, text, ui::menu::Disabled); }
// Every separator has id 0, so one cannot be picked out by its id.
MenuItemTemplate Line() { return {0, "", ui::menu::Separator, {}}; }
// Takes the entries by value and moves them into the popup. A popup can be an entry of another, as
// it has the same type as a plain item.
MenuItemTemplate Popup(int id, const char* text, std::vector<MenuItemTemplate> items) {
    return {id, text, ui::menu::Popup, std::move(items)};
}

DialogTemplate EditorWindow() {
    // The id dlg::Menu must match the one EditorMenu() gives its template.
    DialogTemplate d{dlg::Main, "Vexlin Cutdesk", "MS Sans Serif", 8, 453, 271, dlg::Menu, ui::dialog::Minimisable, {}};
    // The window opens in cut mode: CutMode is checked, and the chapter list and its two buttons
    // are hidden. These entries have to change together if the opening mode does. The slider and
    // every push button start disabled, so a button added here stays dead until code enables it by
    // its id.
    d.controls = {
        C(ctl::CutMode, ControlKind::RadioButton, "Cut List:", style::Checked),
        C(ctl::ChapterMode, ControlKind::RadioButton, "Chap List:"),
        C(ctl::CutList, ControlKind::ListBox, "", style::OwnerDraw | style::Sorted | style::VScroll | style::NoIntegralHeight),
        C(ctl::ChapterList, ControlKind::ListBox, "", style::Sorted | style::VScroll | style::NoIntegralHeight | style::Hidden),
        C(ctl::Slider, ControlKind::Slider, "", style::Disabled),
        Button(ctl::StepBack, "<", style::Disabled | style::Repeat),
        Button(ctl::StepOn, ">", style::Disabled | style::Repeat),
        Button(ctl::MarkStart, "["),
        Button(ctl::MarkEnd, "]"),
        Button(ctl::AddCut, "Add"),
        Button(ctl::DeleteCut, "Del"),
        Button(ctl::FrameStart, "[->F"),
        Button(ctl::FrameEnd, "F->]"),
        Button(ctl::AddChapter, "Add Chap", style::Disabled | style::Hidden),
        Button(ctl::DeleteChapter, "Del Chap", style::Disabled | style::Hidden),
        C(ctl::FrameLabel, ControlKind::Label, "  Frm:"),
        C(ctl::FrameBox, ControlKind::Label, ""),
        C(ctl::CurrentLabel, ControlKind::Label, " Curr:"),
        C(ctl::CurrentBox, ControlKind::Label, ""),
        C(ctl::StartLabel, ControlKind::Label, " Start:"),
        C(ctl::StartBox, ControlKind::Label, ""),
        C(ctl::StartFieldBox, ControlKind::Label, ""),
        C(ctl::StopLabel, ControlKind::Label, " Stop:"),
        C(ctl::StopBox, ControlKind::Label, ""),
        C(ctl::StopFieldBox, ControlKind::Label, ""),
        C(ctl::Status, ControlKind::Label, ""),
        Button(ctl::PlayBackward, "<"),
        Button(ctl::Quote, "\""),
        Button(ctl::Play, ">"),
        Button(ctl::Stop, "stop"),
    };
    return d;
}

MenuTemplate EditorMenu() {
    using ui::menu::Checked;
    MenuTemplate m{dlg::Menu, {}};
    // Only the menu bitmap entry starts disabled, so the save commands can be chosen before a key
    // file is open unless other code disables them.
    m.items.push_back(Popup(cmd::FilePopup, "&File",
        {Item(cmd::OpenKeyFile, "&Open KeyFrame File...\tCtrl+O"), Line(),
         Item(cmd::LoadCutList, "&Load Cut List...\tCtrl-L"), Item(cmd::SaveCutList, "&Save Cut List\tCtrl+S"),
         Item(cmd::SaveCutListAs, "Save Cut List &As...\tCtrl-A"), Line(), Item(cmd::SaveBitmap, "&Save Bitmap"),
         Item(cmd::SaveBitmapFixedAspect, "Save Bitmap (&Fixed Aspect)"),
         Off(cmd::SaveMenuBitmap, "Save &Menu BMP (720x480)"), Line(), Item(cmd::Exit, "E&xit\tCtrl+X")}));
    // The six play and stop entries at the top start disabled. The skips use consecutive ids:
    // Skip30 + n jumps (n + 1) * 30 seconds, so Skip30 + 3 is the 120-second one. Skip30 to Skip30
    // + 5 are thus all taken, and a new command must not be given an id among them.
    m.items.push_back(Popup(cmd::EditPopup, "&Edit",
        {Off(cmd::Play, "&Play\tF5"), Off(cmd::PlaySelectedCut, "Play Selected &Cut\tF6"),
         Off(cmd::PlayBackward, "Play &Backwards\tF4"), Off(cmd::PlayBackwardCut, "Play Backwards Cut\tF3"),
         Off(cmd::PlayOnlyCuts, "Play Only The Cuts\tF2"), Off(cmd::Stop, "&Stop\tSPACE | ESC"), Line(),
         Item(cmd::Forward50, "Jump Forward &50 Frames\tCtrl+="),
         Item(cmd::Backward50, "Jump &Backward 50 Frames\tCtrl+-"), Line(),
         Item(cmd::SetStart, "Set S&tart Selection\tHome"), Item(cmd::SetEnd, "Set &Last Selection\tEnd"),
         Item(cmd::JumpCutStart, "Jump to Cut Start\t7"), Item(cmd::JumpCutEnd, "Jump to Cut Stop\t8"),
         Item(cmd::JumpMarkStart, "Jump to Current Start\t9"), Item(cmd::JumpMarkEnd, "Jump to Current Stop\t0"),
         Line(), Item(cmd::AddCut, "Add Cut\tDEL"), Item(cmd::DeleteCut, "Del Cut\tBACKSPACE"),
         Item(cmd::KeepProposed, "&Keep Proposed Cut\tK"), Item(cmd::KeepAllProposed, "Keep All Proposed Cuts\tCtrl+K"),
         Item(cmd::AddChapter, "Add Chapter Point\tINS"), Item(cmd::DeleteChapter, "Del Chapter Point\tBACKSPACE"),
         Item(cmd::ToggleMode, "Toggle Cut/Chap Mode\tF8"), Item(cmd::ClearList, "Clear C&ut List\tCtrl-R"), Line(),
         Item(cmd::Skip30, "Jump Forward 30 Seconds\t&1"), Item(cmd::Skip30 + 1, "Jump Forward 60 Seconds\t&2"),
         Item(cmd::Skip30 + 2, "Jump Forward 90 Seconds\t&3"), Item(cmd::Skip30 + 3, "Jump Forward 120 Seconds\t&4"),
         Item(cmd::Skip30 + 4, "Jump Forward 150 Seconds\t&5"), Item(cmd::Skip30 + 5, "Jump Forward 180 Seconds\t&6"),
         Line(), Item(cmd::FrameStart, "Do Start Frame Edit"), Item(cmd::FrameEnd, "Do End Frame Edit"),
         Item(cmd::GopPreview, "Play the Frames in a GOP\tF1"), Item(cmd::GotoGop, "Goto GOP\tCtrl+G")}));
    // Four groups open with one entry checked each: speed, cuts, field display and resize. Nothing
    // in the template ties a group's entries together, so whoever checks one must uncheck the
    // other. The speeds also use consecutive ids, from SpeedFastest to SpeedFastest + 3 for the
    // slowest.
    m.items.push_back(Popup(cmd::OptionsPopup, "&Options",
        {Item(cmd::SpeedFastest, "&1- Play Fastest", Checked), Item(cmd::SpeedFastest + 1, "&2- Play Fast"),
         Item(cmd::SpeedFastest + 2, "&3- Play Slow"), Item(cmd::SpeedFastest + 3, "&4- Play Slowest"), Line(),
         Item(cmd::WithCuts, "Play With &Cuts", Checked), Item(cmd::WithoutCuts, "Play &Without Cuts"), Line(),
         Item(cmd::ShowResolution, "Show &Resolution"), Line(), Off(cmd::DisplayOptions, "DISPLAY OPTIONS:"),
         Item(cmd::DoubleFirstField, "  Double First Field", Checked), Item(cmd::BothFields, "  Both Fields"),
         Off(cmd::ProperResolution, "  Use Proper Resolution"), Line(), Item(cmd::ResizeOptions, "RESIZE OPTIONS:"),
         Item(cmd::NoResize, "  No Resize", Checked), Item(cmd::ResizeHalf, "  Resize to 1/2"),
         Item(cmd::ResizeQuarter, "  Resize to 1/4")}));
    // The version is literal text in a disabled entry, so it has to be edited by hand.
    m.items.push_back(Popup(cmd::HelpPopup, "&Help",
        {Item(cmd::About, "&About..."), Off(cmd::Version, "Version: 0.35"), Line(),
         Item(cmd::Shortcuts, "List Keyboard Shortcuts")}));
    return m;
}

DialogTemplate AboutBox() {
    // The two zeros stand where the editor window has its menu id and its flags: this box has no
    // menu and cannot be minimised.
    DialogTemplate d{dlg::About, "About: Vexlin Cutdesk", "MS Sans Serif", 8, 160, 56, 0, 0, {}};
    // Unlike the editor's controls, these carry their place and size. The button is centred, (160
    // - 50) / 2 = 55, and ends at 32 + 14 = 46, leaving 10 units below it in a box 56 high.
    // Changing the box's size means working these out again.
    d.controls = {
        {ui::kNoId, ControlKind::Label, "Vexlin Cutdesk for Win32", 0, 10, 12, 140, 10},
        {ui::result::Ok, ControlKind::DefaultButton, "OK", 0, 55, 32, 50, 14},
    };
    return d;
}

} // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. C++ runs the initialiser of a local static once, even if several threads arrive
// together.
const ui::ResourceTable& CutdeskResources() {
    // Filling the table inside a lambda lets it be const once built. A window and the menu it
    // names must both be added, because the window holds only the menu's id.
    static const ui::ResourceTable table = [] {
        ui::ResourceTable t;
        t.add(EditorWindow());
        t.add(EditorMenu());
        t.add(AboutBox());
        t.add(FrameEditorWindowTemplate());
        t.add(FrameEditorMenuTemplate());
        return t;
    }();
    return table;
}

} // namespace vexlin::cutdesk
