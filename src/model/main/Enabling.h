#pragma once
// Which of the main window's commands are enabled, as a pure function of the list's state.

#include <string>

namespace bexo::model {

struct TListState {
  int files = 0;         // records in the list
  bool focused = false;  // a row has the focus
  int checked = 0;       // files whose check box is ticked
  bool loading = false;  // a batch load runs
};

enum class TCommand {
  AddFiles, AddFile, AddFolder, OpenLocations, SaveLocations, SaveLocationsAs, Exit, SelectAll, ClearAll,
  ClearSelected, ExpandAll, CollapseAll, CheckAll, UncheckAll, EditSelected, RenameSelected, RenameMultiple,
  CopyCommonTags, EditTagsMultiple, OpenContainingFolder, Log, Settings, About, Stop,
};

bool IsCommandEnabled(TCommand command, const TListState& state);

}  // namespace bexo::model
