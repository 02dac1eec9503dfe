#pragma once
// Which of the main window's commands are enabled, as a pure function of the list's state.

#include <string>

namespace bexo::model {

struct TListState {
  int files = 0;         // records in the list
  bool focused = false;  // a row has the focus
  int checked = 0;       // files whose check box is ticked
  bool loading = false;  // a batch load runs
  bool playing = false;  // the player is playing
};

enum class TCommand {
  AddFiles, AddFile, AddFolder, OpenLocations, SaveLocations, SaveLocationsAs, Exit, SelectAll, ClearAll,
  ClearSelected, ExpandAll, CollapseAll, CheckAll, UncheckAll, EditSelected, RenameSelected, RenameMultiple,
  CopyCommonTags, EditTagsMultiple, OpenContainingFolder, Log, Settings, About, Stop,
  // Commands of windows still to come (editor list, tool windows, search, explorer, duplicates,
  // update check, player): shown, never enabled.
  EditorList, ToolWindow, ArrangeTabs, Search, FileExplorer, DuplicatesFinder, CheckForUpdates, Play, Pause,
  PlayerStop,
};

bool IsCommandEnabled(TCommand command, const TListState& state);

// Up and Down move from file to file: the file row after (or before) `current` (-1: none focused);
// -1 past the first or last file, where the focus becomes empty.
int NextFileRow(int current, int files, bool down);

}  // namespace bexo::model
