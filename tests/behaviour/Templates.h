// The suite's own windows: small templates with one of each kind of
// control the program windows use, in the arrangements the cases need; and
// the program windows the suite drives whole (Cutdesk's, by their own ids).
#pragma once

#include "desktop/ui/Resource.h"

namespace vexlin::behaviour {

namespace tpl {
// A window with no control that takes the focus: keys reach the window.
constexpr int Keys = 1;
// One of each control: a picture, repeat and plain buttons, radio groups,
// a slider, a list, an edit and a check box.
constexpr int Controls = 2;
// A menu bar over a painted client area.
constexpr int Menu = 3;
// A resizable window with a multi-line edit.
constexpr int Resizable = 4;
// Fields of the DVD dialog and the main window: combo boxes, an edit, a long
// list, a log; a menu bar with Help at its right end.
constexpr int Fields = 5;
// The desktop program's windows keep their own ids (DesktopResources.h).
} // namespace tpl

namespace id {
constexpr int Picture = 100, StepBack = 101, StepOn = 102, Plain = 103;
// Radio groups: a run after a button; a run that starts a group of its own
// right after the first; a run after a label.
constexpr int CutList = 110, ChapList = 111, Left = 112, Center = 113, Right = 114, One = 115, Two = 116;
constexpr int Slider = 120, List = 121, Edit = 122, Check = 123;
constexpr int Exit = 106, FilePopup = 50, MenuId = 60;
constexpr int Log = 130;
constexpr int FontName = 140, VobLink = 141, Title = 142, Shows = 143, FieldLog = 144;
constexpr int FieldsMenu = 61, FieldsFile = 51, HelpPopup = 52, About = 107;
} // namespace id

const ui::ResourceTable& Templates();

} // namespace vexlin::behaviour
