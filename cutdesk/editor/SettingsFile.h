// Cutdesk.ini on disk: where it lies and reading and writing it (its lines
// are CutFile.h's).
#pragma once

#include <string>

#include "cutdesk/core/CutFile.h"

namespace vexlin::cutdesk {

// Cutdesk.ini in the directory that was current at start.
std::string SettingsFilePath(const std::string& startDirectory);
// The settings the file holds; those of a first run when it cannot be read.
CutdeskSettings ReadSettingsFile(const std::string& path);
// False when the file cannot be written.
bool WriteSettingsFile(const std::string& path, const CutdeskSettings& settings);

} // namespace vexlin::cutdesk
