#pragma once
// Where the duplicates manager keeps its files, all under the data folder: the work lists of the last
// scan ("Quelm/Temp/clist.cln", "clistN.cln"), the lists saved on exit
// ("Quelm/System/Duplicates/CLONE_FILE_LIST.CLN", ".CLP") and the vault ("Quelm/System/Rescue/");
// and its own settings store "Quelm.ini" beside "BEXO.ini".

#include <string>
#include <vector>

#include "model/duplicates/SearchOptions.h"
#include "model/settings/IniFile.h"

namespace bexo::model::dups {

std::string WorkFolder();
std::string WorkListFile();   // clist.cln
std::string WorkNodeFile();   // clistN.cln
std::string SavedListsFolder();
std::string SavedListFile();  // CLONE_FILE_LIST.CLN
std::string SavedNodeFile();  // CLONE_FILE_LIST.CLP
std::string VaultFolder();
std::string StoreFile();      // Quelm.ini

// The manager's own choices, kept in the store.
struct TManagerPrefs {
  bool removeOrphans = true;   // "Automatically remove group orphans"
  bool multipleGroups = true;  // "Allow multiple groups in lists"
  bool filtersPanel = false;   // the navigator's filters panel shown
};

// The "Options" window's kept lists (path history and its index, exclusions) under "System", and the
// manager's choices. Values that do not convert keep their defaults.
void LoadStore(const TIniFile& ini, TSearchOptions& options, TManagerPrefs& prefs);
void SaveStore(TIniFile& ini, const TSearchOptions& options, const TManagerPrefs& prefs);

// Deletes the two work lists, and nothing else of the work folder.
void DeleteWorkLists();

}  // namespace bexo::model::dups
