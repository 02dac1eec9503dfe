#pragma once
// The duplicates manager's file actions: to the trash, deleted, zipped then trashed or deleted, or
// moved to the vault. Before anything happens to a file it must still be the file scanned (device,
// inode, size) and hold the same bytes as a kept, readable member of its scan group; a file that is
// not is skipped, reported, and counts as kept. Each file gets its own outcome.

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "model/duplicates/Lists.h"

namespace bexo::model::dups {

enum class TActionKind { Trash, Delete, ArchiveTrash, ArchiveDelete, Vault };

// A listed file as the scan saw it.
struct TActionFile {
  std::string path;
  int group = 0;
  uint64_t device = 0, inode = 0;
  int64_t size = 0;
};
TActionFile ActionFileOf(const TCloneEntry& entry);

enum class TActionStatus { Done, Planned, Skipped, Failed };
const char* ActionStatusName(TActionStatus s);

// Unified result codes of the outcomes.
constexpr int kResultActionFailed = 7;
constexpr int kResultNoLongerMatching = 255;

struct TActionOutcome {
  std::string file;
  int group = 0;
  std::string action;        // what became (or would become) of the file: "trash", "delete" or "move"
  std::string to;            // its trash or vault path
  std::string archiveEntry;  // its entry in the archive
  std::string kept;          // the kept file it was found identical to
  TActionStatus status = TActionStatus::Planned;
  int result = 0;
  std::string error;
};

struct TActionRequest {
  TActionKind kind = TActionKind::Trash;
  std::vector<TActionFile> targets;
  // Every listed file of the targets' groups, targets included.
  std::vector<TActionFile> members;
  std::string archivePath;
  bool replaceArchive = false;  // the user agreed to replace an existing archive
  // Groups the user agreed to leave without a copy: their targets need only be the files scanned.
  std::set<int> leaveNoCopy;
  bool dryRun = false;  // every check, no change
  std::string vault;    // empty: VaultFolder()
};

struct TActionProgress {
  std::atomic<bool> cancel{false};
  std::atomic<int64_t> done{0};
  std::atomic<int64_t> total{0};
};

// The groups whose every member still on disk is a target.
std::vector<int> GroupsLeftWithoutCopy(const std::vector<TActionFile>& targets, const std::vector<TActionFile>& members);

// Why an archive path cannot be used: it names a listed file, a folder, or lies in no folder. Empty
// when it can.
std::string CheckArchivePath(const std::string& archive, const std::vector<std::string>& listed);

std::vector<TActionOutcome> RunActions(const TActionRequest& request, TActionProgress* progress = nullptr);

// The questions and messages of the actions.
std::string ConfirmQuestion(TActionKind kind, int files);
std::string NoCopyQuestion(int groups);
std::string NothingSelectedMessage(TListKind list);
std::string FailureMessage(TActionKind kind, TListKind list);
// The failure message followed by a line per file not handled, with the reason; empty when every file
// was handled.
std::string FailureReport(TActionKind kind, TListKind list, const std::vector<TActionOutcome>& outcomes);

}  // namespace bexo::model::dups
