// The desktop program's resource table: every dialog and the main menu, with
// the control and command ids the controllers use.
#pragma once

#include "desktop/ui/Resource.h"

namespace vexlin::app {

namespace dlg {
constexpr int Main = 101, Parts = 103, IntegerEntry = 106, PickFiles = 107, Preview = 109, StringEntry = 110,
              PickDirectory = 111, Status = 116, ServerOutput = 117, About = 118, GettingStarted = 119,
              AttachedVobs = 120, Donations = 121;
constexpr int MainMenu = 104;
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

const ui::ResourceTable& DesktopResources();

} // namespace vexlin::app
