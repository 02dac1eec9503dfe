#pragma once
// The program's settings: every control of the settings window with its stored key, default, range
// and texts; the main window's kept check marks; reading and writing them in "BEXO.ini". The settings
// window binds its controls to this; `bexo-tag settings` drives it from the shell.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/settings/IniFile.h"

namespace bexo::model {

enum class TSettingKind { Toggle, Number, Index, Text, Check, FolderList, Date, Color };

struct TSettingDef {
  std::string name;      // the control: "tgZero"
  std::string section;   // "Options_f" or "Main_f"
  std::string property;  // "State", "Value", "ItemIndex", "Checked", ...
  TSettingKind kind;
  bool stored;           // kept between runs
  std::string defaultValue;  // in its stored form: "tssOn", "150", "0", "TRUE", "Folder.jpg"
  int minimum = 0, maximum = 0;   // numbers: the range; indexes: 0 .. items-1
  std::vector<std::string> items; // radio groups and lists
  std::string onText, offText;    // toggles: the text shown in each state; others: the caption
  std::string group;              // the heading it stands under
  bool hidden = false;
  // False: written to the file only once it differs from the default, so a default that a later
  // build changes is not pinned in every user's file.
  bool savedWhenDefault = true;

  std::string Key() const { return name + "_" + property; }
};

// Every setting, in the window's order, then the main window's check marks.
const std::vector<TSettingDef>& SettingDefs();
const TSettingDef* FindSetting(const std::string& name);
// The 14 check marks of the main window kept in "Main_f".
const std::vector<std::string>& MainCheckMarks();
// The style names offered when no desktop is there to ask ("Light" first: the start-up style).
const std::vector<std::string>& DefaultStyleNames();

// Where a value came from when the settings were read.
enum class TSettingSource { Default, File, Ignored };

struct TMainPlacement {
  int left = 100, top = 100, width = 1200, height = 800;
  int state = 0;  // 0 normal, 1 minimised, 2 maximised
};

class TSettings {
 public:
  TSettings();

  // Reads "BEXO.ini"; a missing or unreadable file, or values that do not convert or lie out of
  // range, leave those settings at their defaults.
  void Load(const TIniFile& ini);
  // Writes the kept settings into `ini`, keeping every other key and section as it is.
  void Save(TIniFile& ini) const;

  // The current value in its stored form.
  std::string Value(const std::string& name) const;
  TSettingSource Source(const std::string& name) const;
  // Sets a value in its stored form; false (and why) when the name is unknown or the value invalid.
  bool Set(const std::string& name, const std::string& value, std::string* why = nullptr);

  bool Toggle(const std::string& name) const { return Value(name) == "tssOn"; }
  int Number(const std::string& name) const;
  bool Checked(const std::string& name) const;

  // Music folders (lbFolders): absolute, lexically normal, compared exactly, kept sorted.
  const std::vector<std::string>& Folders() const { return folders_; }
  bool AddFolder(const std::string& folder);
  bool RemoveFolder(const std::string& folder);
  void ClearFolders() { folders_.clear(); }

  TMainPlacement Placement;

 private:
  std::map<std::string, std::string> values_;
  std::map<std::string, TSettingSource> sources_;
  std::vector<std::string> folders_;
};

// Writes the kept settings into the settings file, keeping every key and section they do not own.
// False, with the file and the reason in `error`, when the file exists but cannot be read (it is then
// left alone, so no foreign key is lost) or cannot be written (the old file stays).
bool SaveSettingsFile(const TSettings& settings, const std::string& path, std::string* error);

// Validates a value for a setting; the normalised stored form on success.
std::optional<std::string> NormaliseSettingValue(const TSettingDef& def, const std::string& value);
// A folder made absolute and lexically normal, without a trailing separator.
std::string NormaliseFolder(const std::string& folder);
// The duplicates finder's folders get every music folder they do not hold yet, names made absolute
// and lexically normal and then compared exactly; returns how many were appended.
int AddMusicFoldersToSearch(std::vector<std::string>& searchFolders, const std::vector<std::string>& musicFolders);

}  // namespace bexo::model
