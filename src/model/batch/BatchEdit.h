#pragma once
// Editing many files at once (the tag editor's multiple-files mode and `bexo-tag batch-edit`): each
// file is saved as the single-file editor saves it, through its own path (ID3v2, FLAC or the
// unified set) against its own record, limited to the fields the user unlocked; a closed lock
// writes nothing. A record changes only after its file saved, read again by its loader.

#include <string>
#include <vector>

#include "model/editor/EditorSession.h"

namespace bexo::model {

// The fields a multiple-files edit may unlock: every field but "Title:", "Subtitle:", "Track:" and
// the lyrics, which differ from file to file.
bool BatchEditableField(int field);

class TBatchEditPlan {
 public:
  // The fields unlocked for every file (positions in EditorFieldTable()).
  explicit TBatchEditPlan(std::vector<int> unlocked);
  const std::vector<int>& Unlocked() const { return unlocked_; }

  // Opens the editor session of one file from its own record: every lock closed but the unlocked
  // fields'. False with the message ("Could not locate file ...") when the file is gone.
  bool Open(TEditorSession& session, const TMp3Song& record, const TLoaderOptions& options, TLog& log,
            std::string* message = nullptr) const;
  // The save of one file: only the unlocked fields may be written (no list, lyrics or picture), and
  // an ID3v2.2 tag becomes 2.3 without asking, as in the window.
  TSaveRequest Request(TSaveRequest base) const;

 private:
  std::vector<int> unlocked_;
};

// One file's outcome in a batch, for the closing report.
struct TBatchFileOutcome {
  std::string file;
  TSaveStatus status = TSaveStatus::Failed;
  std::string error;      // the reason of a failure
  bool listed = true;     // false: the file was no longer in the list
  bool stopped = false;   // true: Stop ended the batch before this file
};
// "n of m saved", then one line per failure with its reason, per file no longer listed, and per
// file that Stop left.
std::string BatchSaveReport(const std::vector<TBatchFileOutcome>& outcomes);
// Whether a save status counts as saved in the report (written, or nothing to write).
bool BatchSaveSucceeded(TSaveStatus status);

}  // namespace bexo::model
