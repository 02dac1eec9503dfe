/*
 * Builds the duplicates manager's file paths from the data and config folders, and moves the
 * Options window's kept lists and the manager's three choices between their structs and an INI
 * store. A list is kept as a section holding "Count" and "Item0" to "ItemN-1". The path text is
 * kept only as an index into the saved history, so a typed folder that is not in the history is
 * saved as -1 and loads back empty.
 */
#include "model/duplicates/Store.h"

#include <unistd.h>

#include "core/Text.h"
#include "model/settings/Paths.h"

namespace bexo::model::dups {

std::string WorkFolder() { return DataFolder() + "/Quelm/Temp"; }
std::string WorkListFile() { return WorkFolder() + "/clist.cln"; }
std::string WorkNodeFile() { return WorkFolder() + "/clistN.cln"; }
std::string SavedListsFolder() { return DataFolder() + "/Quelm/System/Duplicates"; }
std::string SavedListFile() { return SavedListsFolder() + "/CLONE_FILE_LIST.CLN"; }
std::string SavedNodeFile() { return SavedListsFolder() + "/CLONE_FILE_LIST.CLP"; }
std::string VaultFolder() { return DataFolder() + "/Quelm/System/Rescue"; }
std::string StoreFile() { return ConfigFolder() + "/Quelm.ini"; }

namespace {

constexpr const char* kSystem = "System";
constexpr const char* kManager = "MainForm_f";

// A missing, unparsable or negative Count gives an empty list. At most 1000 items are read, and
// missing or empty items are skipped, so "Count=3" with Item1 empty yields two entries.
std::vector<std::string> ReadList(const TIniFile& ini, const std::string& section) {
  std::vector<std::string> items;
  int64_t count = 0;
  auto c = ini.Get(section, "Count");
  if (!c || !text::ParseInt64(*c, count) || count < 0) return items;
  for (int64_t i = 0; i < count && i < 1000; ++i)
    if (auto item = ini.Get(section, "Item" + std::to_string(i)); item && !item->empty()) items.push_back(*item);
  return items;
}

void WriteList(TIniFile& ini, const std::string& section, const std::vector<std::string>& items) {
  // The section is removed first so items beyond a shorter new list do not linger from an earlier
  // save.
  ini.RemoveSection(section);
  ini.Set(section, "Count", std::to_string(items.size()));
  for (size_t i = 0; i < items.size(); ++i) ini.Set(section, "Item" + std::to_string(i), items[i]);
}

// Leaves `value` untouched when the key is missing or ParseIniBool gives nothing, so the struct's
// default stands.
void ReadBool(const TIniFile& ini, const char* key, bool& value) {
  if (auto v = ini.Get(kManager, key))
    if (auto b = ParseIniBool(*v)) value = *b;
}

}  // namespace

void LoadStore(const TIniFile& ini, TSearchOptions& options, TManagerPrefs& prefs) {
  const std::string system = kSystem;
  // The history is replaced only when its section exists. It must be read before the index lookup
  // below, which checks the index against the history's size.
  if (ini.HasSection(system + "\\cbPath_Items")) options.pathHistory = ReadList(ini, system + "\\cbPath_Items");
  int64_t index = -1;
  if (auto v = ini.Get(system, "cbPath_ItemIndex"); v && text::ParseInt64(*v, index) && index >= 0 &&
                                                    index < int64_t(options.pathHistory.size()))
    options.pathText = options.pathHistory[size_t(index)];
  if (ini.HasSection(system + "\\ListBox1_Items")) options.exclusions = ReadList(ini, system + "\\ListBox1_Items");
  ReadBool(ini, "fRemoveOrphans", prefs.removeOrphans);
  ReadBool(ini, "AllowMultipleGroups", prefs.multipleGroups);
  ReadBool(ini, "FiltersPanel", prefs.filtersPanel);
}

void SaveStore(TIniFile& ini, const TSearchOptions& options, const TManagerPrefs& prefs) {
  const std::string system = kSystem;
  WriteList(ini, system + "\\cbPath_Items", options.pathHistory);
  // When pathText occurs more than once, the last match's index is saved; when it does not occur,
  // -1 is saved.
  int index = -1;
  for (size_t i = 0; i < options.pathHistory.size(); ++i)
    if (options.pathHistory[i] == options.pathText) index = int(i);
  ini.Set(system, "cbPath_ItemIndex", std::to_string(index));
  WriteList(ini, system + "\\ListBox1_Items", options.exclusions);
  ini.Set(kManager, "fRemoveOrphans", prefs.removeOrphans ? "TRUE" : "FALSE");
  ini.Set(kManager, "AllowMultipleGroups", prefs.multipleGroups ? "TRUE" : "FALSE");
  ini.Set(kManager, "FiltersPanel", prefs.filtersPanel ? "TRUE" : "FALSE");
}

// Failures of unlink, such as a file already gone, are ignored.
void DeleteWorkLists() {
  ::unlink(WorkListFile().c_str());
  ::unlink(WorkNodeFile().c_str());
}

}  // namespace bexo::model::dups
