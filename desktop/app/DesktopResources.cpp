// The desktop program's dialogs and main menu. Geometry is in dialog units.
#include "desktop/app/DesktopResources.h"

#include "desktop/ui/Window.h"

namespace vexlin::app {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::DialogTemplate;
using ui::MenuItemTemplate;
using ui::MenuTemplate;
using ui::kNoId;
namespace style = ui::style;

namespace {

// Holds the fixed layout of the program's dialogs and menus as plain data. Small helpers build
// single controls and menu entries, a function or inline block per window gathers them into a
// template, and DesktopResources() adds them all to one table on its first call. A dialog names
// its menu by id alone, so both must be in the table under the same dlg:: constant. Positions are
// relative to the dialog, not to a group box, so moving one control moves nothing else.
ControlTemplate C(int id, ControlKind kind, const char* text, int x, int y, int w, int h, uint32_t bits = 0) {
    return {id, kind, text, bits, x, y, w, h};
}
// A label made here has kNoId and cannot be told from the others by id. One that must be
// addressed, such as FreeSpace or StatusLabel, is made with C() and an id of its own.
ControlTemplate Label(const char* text, int x, int y, int w, int h = 8, uint32_t bits = 0) {
    return C(kNoId, ControlKind::Label, text, x, y, w, h, bits);
}

MenuItemTemplate Item(int id, const char* text, uint32_t flags = 0) { return {id, text, flags, {}}; }
MenuItemTemplate Off(int id, const char* text) { return Item(id, text, ui::menu::Disabled); }
MenuItemTemplate Line() { return {0, "", ui::menu::Separator, {}}; }
// The Popup flag is added to the caller's flags, so an entry can be disabled or right-justified
// and still be a popup. Taking the list by value lets popups be nested in place.
MenuItemTemplate Popup(int id, const char* text, std::vector<MenuItemTemplate> items, uint32_t flags = 0) {
    return {id, text, flags | ui::menu::Popup, std::move(items)};
}

DialogTemplate MainWindow() {
    DialogTemplate d{dlg::Main, "Vodu Redeva Alpha #9 rel 18", "Courier New", 8, 375, 280, dlg::MainMenu,
                     ui::dialog::Minimisable, {}};
    // Rows run from 5 to 370 in a width of 375. The eight buttons start 46 apart, from 5 to 327,
    // and are 44 wide except the last, which is 43 so that it ends at 370 with the list and the
    // log. A ninth button would need all of them narrowed.
    d.controls = {
        Label("Tivo Address:", 5, 6, 54),
        C(mainid::Address, ControlKind::Edit, "", 60, 4, 90, 12),
        Label("Local Dir:", 158, 6, 42),
        C(mainid::LocalDir, ControlKind::Edit, "", 200, 4, 154, 12),
        C(mainid::Browse, ControlKind::Button, "V", 357, 4, 13, 12),
        Label("Now Playing:", 5, 20, 60),
        C(mainid::FreeSpace, ControlKind::Label, "Free Space: ", 200, 20, 170, 8, style::RightAlign),
        C(mainid::ShowList, ControlKind::ListBox, "", 5, 30, 365, 118,
          style::ExtendedSel | style::NoIntegralHeight | style::VScroll),
        C(mainid::Refresh, ControlKind::Button, "Refresh", 5, 151, 44, 14),
        C(mainid::SelectAll, ControlKind::Button, "Select All", 51, 151, 44, 14),
        C(mainid::Delete, ControlKind::Button, "Delete", 97, 151, 44, 14),
        C(mainid::Get, ControlKind::Button, "Get", 143, 151, 44, 14),
        C(mainid::GetParts, ControlKind::Button, "Get Parts", 189, 151, 44, 14),
        C(mainid::ParseFile, ControlKind::Button, "Parse File", 235, 151, 44, 14),
        C(mainid::Clear, ControlKind::Button, "Clear", 281, 151, 44, 14),
        C(mainid::Close, ControlKind::Button, "Close", 327, 151, 43, 14),
        C(mainid::Log, ControlKind::Edit, "", 5, 168, 365, 92, style::MultiLine | style::ReadOnly | style::VScroll),
        C(mainid::Status, ControlKind::Edit, "", 5, 263, 365, 12, style::ReadOnly),
    };
    return d;
}

MenuTemplate MainMenu() {
    using ui::menu::Checked;
    MenuTemplate m{dlg::MainMenu, {}};
    // One of the three network modes starts checked. The flags give only the state at the start:
    // nothing in the table unchecks TyStream Mode when another mode is chosen, so the code that
    // handles the command has to move the mark.
    m.items.push_back(Popup(104000, "&File",
        {Item(40001, "&Get Selected (1..n)"), Item(40002, "Get &Parts (1)"), Off(40003, "&Re-Get Selected (1)"),
         Line(), Off(40004, "Network Options:"), Item(cmd::KelpoMode, "  &Kelpo Mode"),
         Item(cmd::TyStreamMode, "  &TyStream Mode", Checked), Item(cmd::MultiplexMode, "  M&ultiplex Mode"), Line(),
         Off(40005, "Process:"), Item(40037, "  Make &Key File(s)"), Item(40041, "  &Edit KeyFile(s)"),
         Item(40042, "  &Mulitplex File(s)"), Item(40053, "    &Split Multiplex File(s)"),
         Item(40039, "  V&OB-Mux File(s)"), Item(40160, "  Matroska (.mk&v) File(s)"),
         Item(40161, "  MP&4 File(s)"), Item(40040, "  Create &IFO Files/Dirs"), Line(),
         Item(40112, "VOB-Mux (New Format) &1"), Item(40113, "Multiplex (New Format) &2"),
         Item(40022, "Split &File(s)"), Line(), Off(40035, "Delete"), Off(40008, "&Abort"), Line(),
         Item(40006, "E&xit")}));
    m.items.push_back(Popup(104001, "&Edit",
        {Off(40009, "Cu&t\tCtrl-X"), Off(40010, "&Copy\tCtrl-C"), Off(40011, "&Paste\tCtrl-V"),
         Off(40018, "&Delete\tDEL"), Off(40025, "&Find"), Line(), Item(40134, "Pause")}));
    m.items.push_back(Popup(104002, "&View",
        {Item(40012, "Group By &Date (Asc)"), Item(40097, "Group By &Date (Desc)"),
         Item(40016, "Group By Day of &Week"), Item(40013, "Group By &Show Title"),
         Item(40014, "Group By &Episode Title"), Item(40015, "Group By &Length"),
         Item(40105, "Group By &Station"), Line(), Item(40019, "&Refresh"), Item(40020, "&Clear"),
         Item(40021, "Select &All"), Line(), Off(40027, "A/V S&ync Report")}));
    // Four sets of alternatives start with one mark each: verbose level 0, standard mux, single
    // socket and .m2a. cmd::Transcode is indexed by the number in the text, so index 7 is entry #7
    // and index 0 is None; array and entries must keep the same order. Processing is disabled both
    // as a popup and in its one entry, so enabling either alone is not enough. The networking list
    // ends in a separator, which sets entries appended to it apart from the fixed ones.
    m.items.push_back(Popup(104003, "&Options",
        {Popup(104030, "&GUI",
               {Item(cmd::MakeTxt, "Make .&TXT Files"), Line(), Item(cmd::Verbose0, "Verbose Level &0", Checked),
                Item(cmd::Verbose1, "Verbose Level &1"), Item(cmd::Verbose2, "Verbose Level &2"),
                Item(cmd::Verbose3, "Verbose Level &3"), Line(), Item(cmd::CutdeskPopup, "Do &Cutdesk Popup..."),
                Item(cmd::ShowDos, "Show &DOS Window")}),
         Popup(104031, "&MUX",
               {Off(40054, "&VOB Mux Output"), Item(cmd::StandardMux, "&Standard Mux Output", Checked),
                Item(cmd::VcdMux, "&VCD/SVCD Mux Output"), Off(40049, "S&plit-Files Mux Output"), Line(),
                Item(cmd::UleadFix, "&ULead Tools Fix")}),
         Popup(104032, "&Audio",
               {Item(cmd::PatchAudio, "Patch &Audio Holes..."), Line(), Off(40061, "Transcoding:"),
                Item(cmd::Transcode[0], "  &None"), Off(cmd::Transcode[1], "  #&1 - sVCD - 44.1 @ 160"),
                Item(cmd::Transcode[2], "  #&2 - sVCD - 44.1 @ 192"), Item(cmd::Transcode[3], "  #&3 - sVCD - 44.1 @ 224"),
                Item(cmd::Transcode[4], "  #4& - DVD - 48 @ 160"), Item(cmd::Transcode[5], "  #&5 - DVD - 48 @ 192"),
                Item(cmd::Transcode[6], "  #&6 - DVD - 48 @ 224"), Item(cmd::Transcode[7], "  #&7 - Dolby - 48 @ 384"),
                Item(cmd::Transcode[8], "  #&8 - Only LayerII to Dolby - 48 @ 384")}),
         Popup(cmd::NetworkingPopup, "&Networking",
               {Item(cmd::SingleSocket, "&Single Socket (old) mode", Checked),
                Item(cmd::DoubleSocket, "&Dbl Socket (new) mode"), Line(),
                Item(cmd::RefreshAddresses, "Refresh Network Addresses"), Line()}),
         Popup(104035, "Naming",
               {Item(cmd::UseDay, "Use Day"), Item(cmd::UseDate, "Use Date"), Item(cmd::UseStation, "Use Station"),
                Item(cmd::UseSpaces, "Use Spaces"), Item(cmd::NamingExample, "->"), Line(),
                Item(cmd::UseM2a, "Use .m2a", Checked), Item(cmd::UseMpa, "Use .mpa")}),
         Popup(104036, "&Processing", {Off(40060, "Set Priorit&y")}, ui::menu::Disabled), Line(),
         Item(40031, "Set Initial &Jump"), Item(40032, "Set &Length"), Line(), Item(cmd::AutoKeys, "Auto Make &KeyFile(s)"),
         Line(), Item(40052, "Clear Output Directory"), Item(40050, "Set Output Directory"),
         Off(cmd::OutputDirDisplay, "  -> \"\"")}));
    // The two lines with empty quotes each stand below a command that sets and one that clears.
    // They are disabled because they show a value and are no commands, yet they have ids so that
    // their text can be addressed.
    m.items.push_back(Popup(104004, "Server",
        {Item(40114, "&Start harvestd"), Item(40115, "Sh&ow harvestd"), Item(40116, "&Hide harvestd"), Line(),
         Item(40120, "  Stop Server (BE CAREFUL)"), Line(), Item(40117, "Set &Execute String"),
         Item(40118, "&Clear Execute String"), Off(cmd::ServerScriptDisplay, "  -> \"\""), Line(),
         Item(40126, "Set TIVO Shell &Prompt"), Item(40128, "Clear TIVO Shell Prompt"),
         Off(cmd::ServerPromptDisplay, "  -> \"\"")}));
    m.items.push_back(Popup(104005, "&Help",
        {Item(40017, "&About"), Item(40130, "&Donations..."), Item(40129, "&Getting Started"), Line(),
         Item(40121, "Vexlin on the &Web"), Item(40122, "Vexlin &FAQ")},
        ui::menu::RightJustify));
    return m;
}

// "Make Menu:": the VOBs and the menu elements on the left, the menu's own
// settings and the element being edited on the right, the commands below.
DialogTemplate MakeMenuDialog() {
    using K = ControlKind;
    namespace id = menuid;
    DialogTemplate d{dlg::MakeMenu, "Make Menu:", "MS Sans Serif", 8, 420, 232, dlg::MakeMenuMenu, 0, {}};
    // The lists end at 157 and the groups run from 164 to 413. The bottom buttons start 69 apart,
    // but Cancel starts at 351, not 352, to end at 413 too. A control inside a group has dialog
    // coordinates and must be moved along with its frame. Minutes lies between Every and Chap on
    // screen, at 288 to 304, though it is listed after both. VobFiles is Sorted and Elements is
    // not, so the elements keep the order in which they are put in.
    d.controls = {
        Label("Vob Files:", 7, 5, 100),
        C(id::VobFiles, K::ListBox, "", 7, 15, 150, 90, style::Sorted | style::VScroll),
        Label("Menu Elements:", 7, 110, 100),
        C(id::Elements, K::ListBox, "", 7, 120, 150, 81, style::VScroll),

        C(kNoId, K::GroupBox, "Menu", 164, 3, 249, 90),
        Label("ISO Location:", 170, 16, 50),
        C(id::IsoLocation, K::Edit, "", 222, 14, 170, 12),
        C(id::IsoBrowse, K::Button, "V", 395, 14, 13, 12),
        Label("Menu Title:", 170, 31, 50),
        C(id::MenuTitle, K::Edit, "", 222, 29, 186, 12),
        Label("Size:", 170, 46, 20),
        C(id::TitleSize, K::Edit, "", 192, 44, 22, 12, style::DigitsOnly),
        Label("Name:", 222, 46, 22),
        C(id::TitleFont, K::ComboBox, "", 246, 44, 162, 12, style::DropDownList),
        Label("Background Bitmap:", 170, 61, 70),
        C(id::Background, K::Label, "", 242, 61, 150, 8),
        C(id::BackgroundBrowse, K::Button, "V", 395, 59, 13, 12),
        Label("Alignment:", 170, 76, 50),
        C(id::TitleLeft, K::RadioButton, "Left", 222, 75, 32, 10),
        C(id::TitleCenter, K::RadioButton, "Center", 256, 75, 38, 10),
        C(id::TitleRight, K::RadioButton, "Right", 296, 75, 34, 10),
        C(id::Underline, K::CheckBox, "Underline", 346, 75, 50, 10),

        C(kNoId, K::GroupBox, "Menu Element", 164, 97, 249, 104),
        Label("Element Title:", 170, 110, 50),
        C(id::ElementTitle, K::Edit, "", 222, 108, 186, 12),
        Label("VOB Link:", 170, 125, 50),
        C(id::VobLink, K::ComboBox, "", 222, 123, 170, 12),
        C(id::CopyName, K::Button, "^", 395, 123, 13, 12),
        Label("Chapter Points:", 170, 140, 52),
        C(id::ChapterCut, K::RadioButton, "Cut", 222, 139, 28, 10),
        C(id::ChapterEvery, K::RadioButton, "Every", 252, 139, 34, 10),
        C(id::ChapterUser, K::RadioButton, "Chap", 334, 139, 34, 10),
        C(id::Minutes, K::Edit, "", 288, 138, 16, 12, style::DigitsOnly),
        Label("Min.", 308, 140, 20),
        Label("Extra Vob(s):", 170, 155, 50),
        C(id::ExtraVobs, K::Label, "", 222, 155, 170, 8),
        C(id::ExtraBrowse, K::Button, "V", 395, 153, 13, 12),
        Label("Size:", 170, 170, 20),
        C(id::ElementSize, K::Edit, "", 192, 168, 22, 12, style::DigitsOnly),
        Label("Name:", 222, 170, 22),
        C(id::ElementFont, K::ComboBox, "", 246, 168, 162, 12, style::DropDownList),
        Label("Alignment:", 170, 185, 50),
        C(id::ElementLeft, K::RadioButton, "Left", 222, 184, 32, 10),
        C(id::ElementCenter, K::RadioButton, "Center", 256, 184, 38, 10),
        C(id::ElementRight, K::RadioButton, "Right", 296, 184, 34, 10),

        C(id::MakeIfo, K::Button, "Make IFO", 7, 210, 62, 14),
        C(id::Preview, K::Button, "Preview", 76, 210, 62, 14),
        C(id::SetItem, K::Button, "Set Item", 145, 210, 62, 14),
        C(id::ClearItem, K::Button, "Clear Item", 214, 210, 62, 14),
        C(id::ClearAll, K::Button, "Clear All", 283, 210, 62, 14),
        C(id::Cancel, K::Button, "Cancel", 351, 210, 62, 14),
    };
    return d;
}

MenuTemplate MakeMenuMenu() {
    namespace c = menucmd;
    // Make IFO, Preview and Clear All are also buttons in the dialog. The menu uses menucmd ids
    // and the buttons menuid ids, so a change to one of these actions has to cover both.
    MenuTemplate m{dlg::MakeMenuMenu, {}};
    m.items.push_back(Popup(c::FilePopup, "&File",
        {Item(c::LoadMenu, "&Load Menu"), Item(c::RefreshMenu, "&Refresh Menu"), Line(), Item(c::MakeIfo, "&Make IFO"),
         Item(c::Preview, "&Preview"), Line(), Item(c::Exit, "E&xit")}));
    m.items.push_back(Popup(c::EditPopup, "&Edit",
        {Item(c::AddVob, "Add &Vob"), Item(c::AttachExtra, "&Attach Extra VOB"),
         Item(c::RemoveExtra, "&Remove Extra Vob"), Line(), Item(c::SizeReport, "Vob Size R&eport"), Item(c::AutoAssign, "A&uto Assign Names"), Line(),
         Item(c::LoadBackground, "&Load Background Image"), Item(c::ClearBackground, "&Clear Background"), Line(),
         Item(c::ClearAll, "Clear All"), Item(c::SetDefaults, "&Set Defaults")}));
    // Do Menu is built with Item() because Off() cannot add a mark: it shows as ticked and fixed.
    // With NO Menu disabled beside it, the choice between the two cannot be changed from the menu
    // as built.
    m.items.push_back(Popup(c::DvdPopup, "&DVD",
        {Item(c::DoMenu, "&Do Menu", ui::menu::Checked | ui::menu::Disabled), Off(c::NoMenu, "&NO Menu"),
         Off(c::ForceUk, "&Force UK 16x9 Setting"), Line(), Item(c::Quality1, "mpeg2enc Quality -> &1"),
         Item(c::Quality2, "mpeg2enc Quality -> &2")}));
    m.items.push_back(Popup(c::ViewPopup, "&View",
        {Item(c::ShowMenuWindow, "Show Menu Window"), Item(c::ShowMenuBoxes, "Show Menu Boxes"),
         Item(c::HideVobPath, "Hide VOB Path")}));
    // The disabling is on the popup alone; its three entries are enabled, so clearing that one
    // flag makes all of them available. In the text, && stands for one ampersand and a single &
    // marks the access key.
    m.items.push_back(Popup(c::OptionsPopup, "Options",
        {Item(c::ShowActivateCmd, "Show && &Activate CMD window"), Item(c::ShowCmd, "&Show CMD window"),
         Item(c::HideCmd, "&Hide CMD window")},
        ui::menu::Disabled));
    return m;
}

// Shared by the About, Getting Started and Donations windows, which differ in id and caption. The
// box is read-only and starts empty, so its text has to be set through ctl::TextBox. OK is 50 wide
// at 120, which centres it in 290.
DialogTemplate TextWindow(int id, const char* caption) {
    DialogTemplate d{id, caption, "Courier New", 8, 290, 190, 0, 0, {}};
    d.controls = {
        C(ctl::TextBox, ControlKind::Edit, "", 6, 6, 278, 156, style::MultiLine | style::ReadOnly | style::VScroll),
        C(ui::result::Ok, ControlKind::DefaultButton, "OK", 120, 168, 50, 14),
    };
    return d;
}

// Places its controls from the width: at 160 the field runs from 7 to 153, OK from 28 to 76 and
// Cancel from 84 to 132, with the gap of 8 around the middle. A width below 104 would push OK past
// the left edge.
DialogTemplate EntryWindow(int id, const char* caption, uint32_t editStyle, int width) {
    DialogTemplate d{id, caption, "MS Sans Serif", 8, width, 48, 0, 0, {}};
    d.controls = {
        C(ctl::Entry, ControlKind::Edit, "", 7, 7, width - 14, 12, editStyle),
        C(ui::result::Ok, ControlKind::DefaultButton, "OK", width / 2 - 52, 27, 48, 14),
        C(ui::result::Cancel, ControlKind::Button, "Cancel", width / 2 + 4, 27, 48, 14),
    };
    return d;
}

} // namespace

const ui::ResourceTable& DesktopResources() {
    // Built once, on the first call, by the lambda; C++ runs the initialisation of a local static
    // once even when threads arrive together. The reference stays valid until the program ends, so
    // callers may keep it, and the table is const once filled.
    static const ui::ResourceTable table = [] {
        ui::ResourceTable t;
        t.add(MainWindow());
        t.add(MainMenu());

        DialogTemplate parts{dlg::Parts, "Get FSID By Parts:", "MS Sans Serif", 8, 200, 152, 0, 0, {}};
        parts.controls = {
            Label("Show Title:", 7, 9, 42),
            C(ctl::PartsTitle, ControlKind::Edit, "", 50, 7, 143, 12, style::ReadOnly),
            Label("Parts:", 7, 24, 40),
            C(ctl::PartsList, ControlKind::ListBox, "", 7, 34, 186, 92, style::MultipleSel | style::VScroll),
            C(ctl::Go, ControlKind::DefaultButton, "GO", 42, 132, 50, 14),
            C(ctl::PickCancel, ControlKind::Button, "Cancel", 108, 132, 50, 14),
        };
        t.add(parts);

        t.add(EntryWindow(dlg::IntegerEntry, "Enter a Positive Integer:", style::DigitsOnly, 160));
        t.add(EntryWindow(dlg::StringEntry, "Enter a String:", 0, 240));

        DialogTemplate files{dlg::PickFiles, "Pick Files to Process:", "MS Sans Serif", 8, 420, 262, 0, 0, {}};
        // Three columns, 6 apart. The folder list takes one selection, while the two file lists
        // take several, so Add and Remove can act on more than one file. Ids such as DirList,
        // ClearList and PickCancel recur in other dialogs and so identify a control only together
        // with its window. The last button starts at 341, not 343, to end at 413 with the lists.
        files.controls = {
            Label("Directories:", 7, 5, 100),
            C(ctl::DirList, ControlKind::ListBox, "", 7, 15, 124, 206, style::Sorted | style::VScroll),
            Label("Files:", 137, 5, 100),
            C(ctl::FileList, ControlKind::ListBox, "", 137, 15, 134, 206,
              style::Sorted | style::MultipleSel | style::VScroll),
            Label("Files to Process:", 277, 5, 100),
            C(ctl::ProcessList, ControlKind::ListBox, "", 277, 15, 136, 206,
              style::Sorted | style::MultipleSel | style::VScroll),
            C(ctl::SizeText, ControlKind::Label, "", 7, 226, 406, 9),
            C(ctl::Process, ControlKind::DefaultButton, "Process", 7, 241, 72, 14),
            C(ctl::Add, ControlKind::Button, "Add", 91, 241, 72, 14),
            C(ctl::Remove, ControlKind::Button, "Remove", 175, 241, 72, 14),
            C(ctl::ClearList, ControlKind::Button, "Clear", 259, 241, 72, 14),
            C(ctl::PickCancel, ControlKind::Button, "Cancel", 341, 241, 72, 14),
        };
        t.add(files);

        // Has no controls and no caption, so the window offers neither a button nor a title bar
        // for closing it; that has to come from its controller.
        DialogTemplate preview{dlg::Preview, "", "MS Sans Serif", 8, 480, 300, 0,
                               ui::dialog::NoCaption | ui::dialog::TopMost, {}};
        t.add(preview);

        DialogTemplate dir{dlg::PickDirectory, "Pick Directory:", "MS Sans Serif", 8, 220, 200, 0, 0, {}};
        // The path field is read-only, so a folder is reached through the list and not by typing.
        dir.controls = {
            Label("Dir:", 7, 8, 16),
            C(ctl::DirField, ControlKind::Edit, "", 26, 6, 187, 12, style::ReadOnly),
            C(ctl::DirList, ControlKind::ListBox, "", 7, 23, 206, 150, style::Sorted | style::VScroll),
            C(ctl::PickOk, ControlKind::DefaultButton, "OK", 7, 179, 62, 14),
            C(ctl::AddDir, ControlKind::Button, "Add Dir", 79, 179, 62, 14),
            C(ctl::PickCancel, ControlKind::Button, "Cancel", 151, 179, 62, 14),
        };
        t.add(dir);

        DialogTemplate status{dlg::Status, "Process Status:", "MS Sans Serif", 8, 220, 130, 0, 0, {}};
        status.controls = {
            C(ctl::StatusLabel, ControlKind::Label, "Left to Process:", 7, 5, 120, 8),
            C(ctl::StatusList, ControlKind::ListBox, "", 7, 15, 206, 88, style::VScroll),
            C(ctl::StatusAbort, ControlKind::Button, "Abort", 85, 109, 50, 14),
        };
        t.add(status);

        DialogTemplate server{dlg::ServerOutput, "Harvestd Output Window", "MS Sans Serif", 8, 173, 93, 0,
                              ui::dialog::Resizable | ui::dialog::Minimisable, {}};
        // The field fills the whole 173 by 93 of the window. That is only the starting size: the
        // window is Resizable, and nothing in the template ties the field to its edges.
        server.controls = {C(ctl::ServerText, ControlKind::Edit, "", 0, 0, 173, 93,
                             style::MultiLine | style::ReadOnly | style::VScroll)};
        t.add(server);

        t.add(TextWindow(dlg::About, "About Vexlin..."));
        t.add(TextWindow(dlg::GettingStarted, "Getting Started..."));
        t.add(TextWindow(dlg::Donations, "Please Donate to Continuing Vexlin Development..."));

        DialogTemplate vobs{dlg::AttachedVobs, "Manage Attached VOBs:", "MS Sans Serif", 8, 300, 170, 0, 0, {}};
        // The list is not Sorted, since Up and Down are there to change the order and sorting
        // would override it. Buttons within a group start 18 apart and wider gaps separate the
        // groups; Cancel ends at 163, level with the list.
        vobs.controls = {
            Label("Attached VOB List:", 7, 5, 120),
            C(ctl::VobList, ControlKind::ListBox, "", 7, 15, 220, 148, style::VScroll),
            C(ctl::Attach, ControlKind::Button, "Attach Vob", 234, 15, 59, 14),
            C(ctl::Detach, ControlKind::Button, "Detach Vob", 234, 33, 59, 14),
            C(ctl::Up, ControlKind::Button, "UP", 234, 57, 59, 14),
            C(ctl::Down, ControlKind::Button, "Down", 234, 75, 59, 14),
            C(ctl::ClearList, ControlKind::Button, "Clear", 234, 99, 59, 14),
            C(ui::result::Ok, ControlKind::DefaultButton, "OK", 234, 131, 59, 14),
            C(ui::result::Cancel, ControlKind::Button, "Cancel", 234, 149, 59, 14),
        };
        t.add(vobs);

        t.add(MakeMenuDialog());
        t.add(MakeMenuMenu());
        return t;
    }();
    return table;
}

} // namespace vexlin::app
