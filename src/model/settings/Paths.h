#pragma once
// Where the program keeps its files: $BEXO_HOME when set (tests and portable use), else the XDG
// folders (~/.config/BEXO, ~/.local/share/BEXO, ~/.cache/BEXO).

#include <string>

namespace bexo::model {

std::string ConfigFolder();
std::string DataFolder();
std::string CacheFolder();
// "BEXO.ini" in the config folder.
std::string SettingsFile();

}  // namespace bexo::model
