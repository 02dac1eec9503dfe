/*
 * Decides which duplicates manager commands are enabled and builds the captions that follow the
 * window's state, purely from the state passed in. Commands that change lists or files are blocked
 * while busy, and those acting on the "All" selection are also blocked while filters are active.
 */
#include "model/duplicates/Commands.h"

namespace bexo::model::dups {

bool IsManagerCommandEnabled(TManagerCommand c, const TManagerState& s) {
  switch (c) {
    case TManagerCommand::Analyze: return !s.busy;
    case TManagerCommand::Cancel: return s.busy;
    // Filters make the lists a view: nothing is selected or acted on through them.
    case TManagerCommand::Select:
    case TManagerCommand::Manage: return !s.busy && !s.filtered;
    // Clearing is allowed under filters; it needs only a non-empty list.
    case TManagerCommand::ClearAll: return !s.busy && s.entries > 0;
    case TManagerCommand::DeleteToTrash: return !s.busy && !s.filtered && s.entries > 0;
    case TManagerCommand::SelectionRule: return !s.busy && !s.filtered && s.entries > 0;
    // "User" actions depend on checked rows alone and ignore filters.
    case TManagerCommand::UserFileAction: return !s.busy && s.checked > 0;
    case TManagerCommand::RemoveUserFiles: return !s.busy && s.checked > 0;
    case TManagerCommand::RemoveUserGroup: return !s.busy && s.focusedUserGroup;
    case TManagerCommand::ClearUser: return !s.busy;
    case TManagerCommand::OpenFile:
    case TManagerCommand::ShowFileLocation:
    case TManagerCommand::Properties: return s.focusedFile;
    // Jumping to marked entries stays enabled even while busy.
    case TManagerCommand::JumpToMarked: return s.entries > 0;
  }
  // Reached only for a value outside the enumeration.
  return false;
}

std::string ShowHideCaption(TPanel panel, bool shown) {
  // Any panel other than Filters or Navigator is captioned as the toolbar.
  const char* what = panel == TPanel::Filters ? "Filters Panel" : panel == TPanel::Navigator ? "Duplicates Navigator" : "Toolbar";
  return std::string(shown ? "Hide " : "Show ") + what;
}

std::string NavigatorRootText(TNavigatorState state) {
  switch (state) {
    case TNavigatorState::Idle: return "Click to start or use the Start button.";
    case TNavigatorState::Searching: return "Searching...";
    case TNavigatorState::Comparing: return "Checking Duplicates...Step 1/3 ";
    case TNavigatorState::Listing: return "Creating duplicates list...Step 2/3";
    case TNavigatorState::Indexing: return "Building index...Step 3/3";
    case TNavigatorState::Listed: return "List all duplicate files. Click here";
  }
  return {};
}

std::string EmptyFoldersQuestion(int folders) {
  // For 3 this gives: There are "3 empty folders". Conducting a new scan will clear this list, ...
  return "There are \"" + std::to_string(folders) +
         " empty folders\". Conducting a new scan will clear this list, do you want to explore them, before you "
         "continue?";
}

}  // namespace bexo::model::dups
