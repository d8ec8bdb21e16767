// The desktop program's resource table: every dialog and the main menu, with
// the control and command ids the controllers use.
#pragma once

#include "desktop/ui/Resource.h"

namespace vexlin::app {

namespace dlg {
constexpr int Main = 101, Parts = 103, IntegerEntry = 106, PickFiles = 107, Preview = 109, StringEntry = 110,
              PickDirectory = 111, Status = 116, ServerOutput = 117, About = 118, GettingStarted = 119,
              AttachedVobs = 120, Donations = 121, MakeMenu = 108;
constexpr int MainMenu = 104, MakeMenuMenu = 113;
} // namespace dlg

// Main window controls.
namespace mainid {
constexpr int Address = 1010, LocalDir = 1014, Browse = 1025, FreeSpace = 1050, ShowList = 1000, Refresh = 1001,
              SelectAll = 1008, Delete = 1006, Log = 1005, Status = 1013, Get = 1002, GetParts = 1004, Clear = 1012,
              ParseFile = 1015, Close = 1003;
} // namespace mainid

// Main menu commands (and the ids of its popups, for appending items).
namespace cmd {
constexpr int KelpoMode = 40023, TyStreamMode = 40024, MultiplexMode = 40038;
constexpr int MakeTxt = 40026, Verbose0 = 40034, Verbose1 = 40028, Verbose2 = 40029, Verbose3 = 40030;
constexpr int CutdeskPopup = 40057, ShowDos = 40133;
constexpr int StandardMux = 40047, VcdMux = 40048, UleadFix = 40055, PatchAudio = 40056;
constexpr int SingleSocket = 40044, DoubleSocket = 40045, RefreshAddresses = 40046;
constexpr int FirstAddress = 50000, AddressLimit = 10;
constexpr int UseDay = 40099, UseDate = 40100, UseStation = 40104, UseSpaces = 40101, NamingExample = 40103;
constexpr int UseM2a = 40123, UseMpa = 40124;
constexpr int AutoKeys = 40111, OutputDirDisplay = 40051, ServerScriptDisplay = 40119, ServerPromptDisplay = 40127;
// The nine transcoding items, mode 0 to 8.
constexpr int Transcode[9] = {40062, 40063, 40064, 40065, 40066, 40069, 40070, 40073, 40106};
constexpr int NetworkingPopup = 104034; // Options > &Networking
} // namespace cmd

// Ids shared by the small windows.
namespace ctl {
constexpr int DirList = 1021, DirField = 1032, PickOk = 1031, AddDir = 1022, PickCancel = 1017;
constexpr int FileList = 1018, ProcessList = 1019, SizeText = 1048, Process = 1020, Add = 1022, Remove = 3,
              ClearList = 1012;
constexpr int Entry = 1005;
constexpr int PartsTitle = 1005, PartsList = 1000, Go = 1016;
constexpr int TextBox = 1000;
constexpr int StatusLabel = 1045, StatusList = 1000, StatusAbort = 2;
constexpr int VobList = 1051, Attach = 3, Detach = 4, Up = 6, Down = 7;
constexpr int ServerText = 1046;
} // namespace ctl

// The "Make Menu:" dialog's controls.
namespace menuid {
constexpr int VobFiles = 1022, Elements = 1023;
constexpr int IsoLocation = 1007, IsoBrowse = 1025, MenuTitle = 1026, TitleSize = 1009, TitleFont = 1034;
constexpr int Background = 1037, BackgroundBrowse = 1044;
constexpr int TitleLeft = 1039, TitleCenter = 1040, TitleRight = 1041, Underline = 1042;
constexpr int ElementTitle = 1006, VobLink = 1024, CopyName = 1038;
constexpr int ChapterCut = 1028, ChapterEvery = 1029, Minutes = 1030, ChapterUser = 1043;
constexpr int ExtraVobs = 1036, ExtraBrowse = 1045, ElementSize = 1008, ElementFont = 1033;
constexpr int ElementLeft = 1031, ElementCenter = 1032, ElementRight = 1035;
constexpr int MakeIfo = 1027, Preview = 6, SetItem = 3, ClearItem = 4, ClearAll = 5, Cancel = 1017;
} // namespace menuid

// The "Make Menu:" dialog's menu commands (and its popups).
namespace menucmd {
constexpr int LoadMenu = 40076, RefreshMenu = 40135, MakeIfo = 40079, Preview = 40080, Exit = 40006;
constexpr int AddVob = 40074, AttachExtra = 40087, RemoveExtra = 40088, SizeReport = 40075, AutoAssign = 40136;
constexpr int LoadBackground = 40094, ClearBackground = 40096, ClearAll = 40081, SetDefaults = 40083;
constexpr int DoMenu = 40089, NoMenu = 40090, ForceUk = 40098, Quality1 = 40131, Quality2 = 40132;
constexpr int ShowMenuWindow = 40084, ShowMenuBoxes = 40086, HideVobPath = 40137;
constexpr int ShowActivateCmd = 40108, ShowCmd = 40109, HideCmd = 40110;
constexpr int FilePopup = 113000, EditPopup = 113001, DvdPopup = 113002, ViewPopup = 113003, OptionsPopup = 113004;
} // namespace menucmd

const ui::ResourceTable& DesktopResources();

} // namespace vexlin::app
