// The suite's templates (Templates.h).
#include "tests/behaviour/Templates.h"

#include "cutdesk/editor/CutdeskResources.h"
#include "desktop/app/DesktopResources.h"

namespace vexlin::behaviour {

// The table is built by the lambda on the first call and kept for the rest of the run; later calls
// return the same object. The suite's own windows and the programs' share it, so the ids in tpl (1
// to 5) and the menu ids 60 and 61 have to stay apart from the programs' ids.
const ui::ResourceTable& Templates() {
    static const ui::ResourceTable table = [] {
        using K = ui::ControlKind;
        namespace st = ui::style;
        ui::ResourceTable t;

        ui::DialogTemplate keys{tpl::Keys, "Keys", "MS Sans Serif", 8, 160, 100, 0, 0, {}};
        keys.controls = {{id::Picture, K::Picture, "", 0, 0, 0, 80, 60}, {ui::kNoId, K::Label, "Press keys", 0, 90, 5, 60, 10}};
        t.add(keys);

        ui::DialogTemplate controls{tpl::Controls, "Controls", "MS Sans Serif", 8, 260, 180, 0, 0, {}};
        // After the text come the style, then x, y, width and height: "<" covers 110 to 140 and
        // ">" starts at 142. The order of the entries matters, because the radio groups are runs
        // of neighbours. CutList follows a button, Left needs st::Group to part it from ChapList,
        // and One follows a label. One button in each run starts checked; without the Group flag,
        // CutList and Left would be two checked buttons in a single run.
        controls.controls = {
            {id::Picture, K::Picture, "", 0, 5, 5, 100, 70},
            {id::StepBack, K::Button, "<", st::Repeat, 110, 5, 30, 14},
            {id::StepOn, K::Button, ">", st::Repeat, 142, 5, 30, 14},
            {id::Plain, K::Button, "Plain", 0, 174, 5, 40, 14},
            {id::CutList, K::RadioButton, "Cut List:", st::Checked, 110, 24, 60, 10},
            {id::ChapList, K::RadioButton, "Chap List:", 0, 172, 24, 60, 10},
            {id::Left, K::RadioButton, "Left", st::Group | st::Checked, 110, 38, 40, 10},
            {id::Center, K::RadioButton, "Center", 0, 150, 38, 40, 10},
            {id::Right, K::RadioButton, "Right", 0, 190, 38, 40, 10},
            {ui::kNoId, K::Label, "Count:", 0, 110, 52, 30, 10},
            {id::One, K::RadioButton, "One", st::Checked, 140, 52, 40, 10},
            {id::Two, K::RadioButton, "Two", 0, 180, 52, 40, 10},
            {id::Slider, K::Slider, "", 0, 5, 80, 150, 16},
            {id::List, K::ListBox, "", 0, 5, 100, 100, 60},
            {id::Edit, K::Edit, "", 0, 110, 100, 80, 12},
            {id::Check, K::CheckBox, "Check", 0, 110, 116, 60, 10},
        };
        t.add(controls);

        // The window names its menu by id::MenuId, and the bar added below must carry the same id.
        // It has no controls, so the client area is free for painting.
        ui::DialogTemplate menu{tpl::Menu, "Menu", "MS Sans Serif", 8, 160, 100, id::MenuId, ui::dialog::Minimisable, {}};
        t.add(menu);
        ui::MenuTemplate bar{id::MenuId, {}};
        bar.items = {{id::FilePopup, "&File", ui::menu::Popup, {{id::Exit, "E&xit\tCtrl+X", 0, {}}}}};
        t.add(bar);

        ui::DialogTemplate resizable{tpl::Resizable, "Output", "MS Sans Serif", 8, 173, 93, 0, ui::dialog::Resizable, {}};
        // The edit starts at 0, 0 and has the template's own size, 173 by 93, so it fills the
        // window before any resize.
        resizable.controls = {{id::Log, K::Edit, "", st::MultiLine | st::ReadOnly, 0, 0, 173, 93}};
        t.add(resizable);

        ui::DialogTemplate fields{tpl::Fields, "Fields", "MS Sans Serif", 8, 260, 180, id::FieldsMenu, 0, {}};
        fields.controls = {
            {id::FontName, K::ComboBox, "", 0, 5, 5, 100, 60},
            {id::VobLink, K::ComboBox, "", st::DropDownList, 110, 5, 140, 60},
            {id::Title, K::Edit, "", 0, 5, 22, 100, 12},
            {id::Shows, K::ListBox, "", st::ExtendedSel | st::VScroll, 5, 38, 120, 60},
            {id::FieldLog, K::Edit, "", st::MultiLine | st::ReadOnly | st::VScroll, 130, 38, 125, 60},
        };
        t.add(fields);
        ui::MenuTemplate fieldsBar{id::FieldsMenu, {}};
        // Exit has the same id here as in the other bar, so a case sees the same command from
        // either window; the popups have ids of their own.
        fieldsBar.items = {{id::FieldsFile, "&File", ui::menu::Popup, {{id::Exit, "E&xit", 0, {}}}},
                           {id::HelpPopup, "&Help", ui::menu::Popup | ui::menu::RightJustify, {{id::About, "&About", 0, {}}}}};
        t.add(fieldsBar);
        // The desktop program's own windows (the main window and what it opens).
        for (const ui::DialogTemplate& dialog : app::DesktopResources().dialogs()) t.add(dialog);
        // Menus are taken over by name, unlike the dialogs above, so a further program menu needs
        // its own line here. The result is dereferenced at once: the id has to exist in the
        // program's table.
        t.add(*app::DesktopResources().menu(app::dlg::MainMenu));
        t.add(*app::DesktopResources().menu(app::dlg::MakeMenuMenu));

        // Cutdesk's windows, as the program has them.
        const ui::ResourceTable& cutdesk = cutdesk::CutdeskResources();
        for (const ui::DialogTemplate& dialog : cutdesk.dialogs()) t.add(dialog);
        t.add(*cutdesk.menu(cutdesk::dlg::Menu));
        t.add(*cutdesk.menu(cutdesk::dlg::FrameEditorMenu));
        return t;
    }();
    return table;
}

} // namespace vexlin::behaviour
