// For the programs that save pictures of windows (window_shots, cutdesk_shots):
// the platform they run on and the saving of one picture.
#pragma once

#include <string>

namespace vexlin::qtui {

class QtWindow;

// The offscreen platform unless QT_QPA_PLATFORM names another, and Qt's
// messages on standard error without the offscreen platform's warning about
// every window it cannot size. Call before the QApplication is made.
void PrepareWindowShots();

// Saves `window` as `directory`/`name`.png and prints the path; when it
// cannot, says so on standard error after `program` and returns false.
bool SaveWindowShot(const QtWindow& window, const std::string& directory, const char* name, const char* program);

} // namespace vexlin::qtui
