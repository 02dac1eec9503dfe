#pragma once
// Which of the duplicates manager's commands are enabled, and the captions of the entries that
// change with the window's state, as pure functions of that state.

#include <string>

namespace bexo::model::dups {

struct TManagerState {
  int entries = 0;         // files in the entry list
  bool filtered = false;   // list filters are active
  bool busy = false;       // a scan or an action runs
  int selected = 0;        // entries selected in "All"
  int checked = 0;         // rows checked in "User"
  bool focusedFile = false;   // the focused row is a file
  bool focusedUserGroup = false;  // the focused row of "User" belongs to a group
};

enum class TManagerCommand {
  Analyze, Cancel, Select, Manage, ClearAll,
  DeleteToTrash,     // "All": delete the selection to the trash
  UserFileAction,    // "User": delete, archive and move the checked files, "Deselect all"
  RemoveUserFiles, RemoveUserGroup, ClearUser,
  OpenFile, ShowFileLocation, Properties, JumpToMarked, SelectionRule,
};

bool IsManagerCommandEnabled(TManagerCommand command, const TManagerState& state);

// The show/hide entries: "Show Filters Panel"/"Hide Filters Panel", "Show Duplicates Navigator"/"Hide
// Duplicates Navigator", "Show Toolbar"/"Hide Toolbar".
enum class TPanel { Filters, Navigator, Toolbar };
std::string ShowHideCaption(TPanel panel, bool shown);

// What the navigator's root line says.
enum class TNavigatorState { Idle, Searching, Comparing, Listing, Indexing, Listed };
std::string NavigatorRootText(TNavigatorState state);

constexpr const char* kFiltersActiveMessage = "Not available with filters active, disable filters to continue";
// The question "Analyze" asks when the last actions left empty folders behind.
std::string EmptyFoldersQuestion(int folders);

}  // namespace bexo::model::dups
