// Cutdesk's resource table: the editor window, its menu and the About box,
// with the control and command ids the editor's controller uses.
#pragma once

#include "desktop/ui/Resource.h"

namespace vexlin::cutdesk {

namespace dlg {
// The editor window and its menu (named "Vexlin_Cutdesk" and "VEXLIN_CUTDESK"
// where a window system names resources).
constexpr int Main = 300, About = 301;
constexpr int Menu = 302;
// The frame editor ("Vexlin_FRAME_Editor") and its menu.
constexpr int FrameEditor = 310, FrameEditorMenu = 311;
} // namespace dlg

// Controls of the editor window.
namespace ctl {
constexpr int CutMode = 15152, ChapterMode = 15153;
constexpr int CutList = 10001;
// The chapter list stands where the cut list does; it needs an id of its own.
constexpr int ChapterList = 10009;
constexpr int Slider = 10002;
constexpr int StepBack = 10003, StepOn = 10004, MarkStart = 10005, MarkEnd = 10006;
constexpr int AddCut = 10007, DeleteCut = 10008, FrameStart = 15150, FrameEnd = 15151;
constexpr int AddChapter = 15154, DeleteChapter = 15155;
constexpr int PlayBackward = 10013, Quote = 10014, Play = 10015, Stop = 10016;
// The labels and boxes under the buttons, which the layout moves.
constexpr int FrameLabel = 10020, FrameBox = 10021, CurrentLabel = 10022, CurrentBox = 10023;
constexpr int StartLabel = 10024, StartBox = 10025, StartFieldBox = 10026;
constexpr int StopLabel = 10027, StopBox = 10028, StopFieldBox = 10029;
constexpr int Status = 10030;
} // namespace ctl

// Menu commands.
namespace cmd {
constexpr int OpenKeyFile = 101, LoadCutList = 120, SaveCutList = 102, SaveCutListAs = 103, Exit = 106;
constexpr int Play = 304, PlaySelectedCut = 114, PlayBackward = 121, PlayBackwardCut = 123, PlayOnlyCuts = 143;
constexpr int Stop = 305;
constexpr int Forward50 = 116, Backward50 = 117;
constexpr int SetStart = 118, SetEnd = 119;
constexpr int JumpCutStart = 152, JumpCutEnd = 153, JumpMarkStart = 157, JumpMarkEnd = 158;
constexpr int AddCut = 138, DeleteCut = 139, AddChapter = 140, DeleteChapter = 149, ToggleMode = 151;
constexpr int ClearList = 124;
// A cut proposed by vexlin-breaks made an ordinary one: the selected one, all.
constexpr int KeepProposed = 170, KeepAllProposed = 171;
constexpr int Skip30 = 132; // .. 137: 30 to 180 seconds
constexpr int FrameStart = 146, FrameEnd = 147, GopPreview = 145, GotoGop = 148;
constexpr int SpeedFastest = 126; // .. 129: speeds 0 to 3
constexpr int WithCuts = 130, WithoutCuts = 131;
constexpr int SaveBitmap = 141, SaveBitmapFixedAspect = 156, SaveMenuBitmap = 142;
constexpr int ShowResolution = 154;
constexpr int DisplayOptions = 161, ResizeOptions = 165;
constexpr int DoubleFirstField = 159, BothFields = 160, ProperResolution = 162;
constexpr int NoResize = 166, ResizeHalf = 163, ResizeQuarter = 164;
constexpr int About = 303, Version = 125, Shortcuts = 155;
// The menus of the bar.
constexpr int FilePopup = 1000, EditPopup = 1001, OptionsPopup = 1002, HelpPopup = 1003;
} // namespace cmd

// Controls and menu commands of the frame editor.
namespace fed {
constexpr int Slider = 10002;
constexpr int StepBack = 10003, StepOn = 10004, AddCut = 10007;
constexpr int Ok = 10011, Cancel = 10012;
constexpr int FrameLabel = 10020, CounterBox = 10021, CutLabel = 10022, ChoiceBox = 10023;
constexpr int FieldBox = 10024, PositionBox = 10025;
constexpr int Exit = 106, Play = 304, Stop = 305, SetCut = 138, PlayCut = 114, SaveBitmap = 141, SaveMenuBitmap = 142;
constexpr int FilePopup = 1010, EditPopup = 1011;
} // namespace fed

const ui::ResourceTable& CutdeskResources();
// The frame editor's window and menu (CutdeskFrameEditorResources.cpp).
ui::DialogTemplate FrameEditorWindowTemplate();
ui::MenuTemplate FrameEditorMenuTemplate();

} // namespace vexlin::cutdesk
