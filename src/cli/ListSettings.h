#pragma once
// The settings a command that opens files as the main window does reads: the settings file given
// with --ini (a missing file means defaults), else the user's.

#include <string>

#include "model/main/OpenFlow.h"
#include "model/settings/Settings.h"

namespace bexo::cli {

// Loads the settings and gives the opener the loaders' options (leading zero, default date).
void LoadListSettings(const std::string& iniPath, model::TSettings& settings, model::TFileOpener& opener);

}  // namespace bexo::cli
