#include "model/main/Enabling.h"

namespace bexo::model {

bool IsCommandEnabled(TCommand c, const TListState& s) {
  switch (c) {
    // Nothing adds or removes files while a load runs: rows would shift under the loader.
    case TCommand::AddFiles:
    case TCommand::AddFile:
    case TCommand::AddFolder:
    case TCommand::OpenLocations:
      return !s.loading;
    case TCommand::ClearAll:
      return !s.loading && s.files > 0;
    case TCommand::ClearSelected:
      return !s.loading && s.focused;
    case TCommand::SelectAll:
    case TCommand::ExpandAll:
    case TCommand::CollapseAll:
    case TCommand::CheckAll:
    case TCommand::UncheckAll:
      return s.files > 0;
    case TCommand::OpenContainingFolder:
      return s.focused;
    // The tag editor of the focused file ("Edit selected", "Editor...", "Edit tags...", a double
    // click); a load only appends records, so it may run meanwhile.
    case TCommand::EditSelected:
      return s.focused;
    // Renaming: the focused file, or the checked files.
    case TCommand::RenameSelected:
      return s.focused;
    case TCommand::RenameMultiple:
      return s.checked > 0;
    // The multiple-files editor, as the list pop-up's entries: with a focused file (with none
    // checked it says so).
    case TCommand::EditTagsMultiple:
      return s.focused;
    // The copy-tags panel: exactly when a file is checked.
    case TCommand::CopyCommonTags:
      return s.checked > 0;
    // Play does nothing without a focused file, yet stays enabled; Pause and Stop follow the player.
    case TCommand::Play:
      return true;
    case TCommand::Pause:
    case TCommand::PlayerStop:
      return s.playing;
    // The editors list and the tool windows: a tool window's entries are disabled by the window
    // layer until that window exists.
    case TCommand::EditorList:
    case TCommand::ToolWindow:
    case TCommand::ArrangeTabs:
      return true;
    case TCommand::Stop:
      return s.loading;
    // Searching reads files of its own; the file explorer shows the focused file.
    case TCommand::Search:
      return true;
    case TCommand::FileExplorer:
      return s.focused;
    case TCommand::DuplicatesFinder:
      return true;
    default:
      return true;
  }
}

int NextFileRow(int current, int files, bool down) {
  if (files <= 0) return -1;
  if (current < 0 || current >= files) return down ? 0 : -1;
  const int next = down ? current + 1 : current - 1;
  return next >= 0 && next < files ? next : -1;
}

}  // namespace bexo::model
