/*
 * Turns a list of unlocked editor fields into the limits of a multiple-files edit. The plan keeps
 * the list sorted and without duplicates, and applies it twice. When a file's session opens, every
 * lock is closed and then only the batch-editable unlocked fields are reopened. When its save is
 * built, the same fields make up the writable mask. BatchSaveReport then sums up the per-file
 * outcomes.
 */
#include "model/batch/BatchEdit.h"

#include <algorithm>

#include "model/editor/EditorFields.h"

namespace bexo::model {

bool BatchEditableField(int field) {
  const TFieldIndexes& x = Fields();
  const int count = int(EditorFieldTable().size());
  if (field < 0 || field >= count) return false;
  // Looked up by key once, on the first call, and kept for later calls. It stays -1 when the table
  // has no "subtitle", which never equals a field that passed the range check.
  static const int subtitle = [] {
    const auto& t = EditorFieldTable();
    for (size_t i = 0; i < t.size(); ++i)
      if (t[i].key == "subtitle") return int(i);
    return -1;
  }();
  return field != x.title && field != subtitle && field != x.track && field != x.lyrics;
}

TBatchEditPlan::TBatchEditPlan(std::vector<int> unlocked) : unlocked_(std::move(unlocked)) {
  // Sorting and dropping repeats means {5, 2, 5} is kept as {2, 5}, so Unlocked() lists each field
  // once.
  std::sort(unlocked_.begin(), unlocked_.end());
  unlocked_.erase(std::unique(unlocked_.begin(), unlocked_.end()), unlocked_.end());
}

bool TBatchEditPlan::Open(TEditorSession& session, const TMp3Song& record, const TLoaderOptions& options, TLog& log,
                          std::string* message) const {
  if (!session.Open(record, options, log, message)) return false;
  const int count = int(EditorFieldTable().size());
  // Every lock is closed first, so any field not named in the plan, or not batch-editable, stays
  // locked even if it was open before.
  for (int n = 0; n < count; ++n) session.state.SetLocked(n, true);
  for (int n : unlocked_)
    if (BatchEditableField(n)) session.state.SetLocked(n, false);
  return true;
}

TSaveRequest TBatchEditPlan::Request(TSaveRequest base) const {
  base.confirmVersion = true;
  // The mask covers the whole field table and starts all false, so a field outside the plan can
  // never be written.
  base.writable.assign(EditorFieldTable().size(), false);
  for (int n : unlocked_)
    if (BatchEditableField(n)) base.writable[size_t(n)] = true;
  return base;
}

bool BatchSaveSucceeded(TSaveStatus status) {
  return status == TSaveStatus::Saved || status == TSaveStatus::Nothing || status == TSaveStatus::DryRun;
}

std::string BatchSaveReport(const std::vector<TBatchFileOutcome>& outcomes) {
  size_t saved = 0;
  // A stopped or no-longer-listed file still counts in the total. Example: three outcomes, one
  // stopped and two saved, give "2 of 3 saved".
  for (const auto& o : outcomes)
    if (o.listed && !o.stopped && BatchSaveSucceeded(o.status)) ++saved;
  std::string text = std::to_string(saved) + " of " + std::to_string(outcomes.size()) + " saved";
  for (const auto& o : outcomes) {
    // The checks run in this order, so each file gets at most one line: stopped wins over
    // unlisted, which wins over failed.
    if (o.stopped)
      text += "\nnot saved (stopped): " + o.file;
    else if (!o.listed)
      text += "\nno longer listed: " + o.file;
    else if (!BatchSaveSucceeded(o.status))
      text += "\nfailed: " + o.file + " (" + o.error + ")";
  }
  return text;
}

}  // namespace bexo::model
