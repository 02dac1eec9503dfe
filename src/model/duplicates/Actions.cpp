/*
 * Carries out an action on duplicate files picked for removal: trash, delete, archive then trash
 * or delete, or move to the vault. Every target is first checked again against its scan (device,
 * inode, size), and compared by content with a kept member of its group. A dry run stops after
 * these checks. For an archive action, the zip is written next, and only entries it verified go
 * on. Each remaining target is then acted on in turn. A shared TActionProgress reports the total,
 * the count done and a cancel flag.
 */
#include "model/duplicates/Actions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "core/IoFault.h"
#include "model/duplicates/Archive.h"
#include "model/duplicates/FileOps.h"
#include "model/duplicates/Store.h"
#include "model/duplicates/Trash.h"

namespace bexo::model::dups {

// Built in the order path, group id, device, inode, size.
TActionFile ActionFileOf(const TCloneEntry& e) { return {e.path, e.groupId, e.device, e.inode, e.size}; }

const char* ActionStatusName(TActionStatus s) {
  switch (s) {
    case TActionStatus::Done: return "done";
    case TActionStatus::Planned: return "planned";
    case TActionStatus::Skipped: return "skipped";
    case TActionStatus::Failed: return "failed";
  }
  // Reached only for a value outside the enum.
  return "failed";
}

namespace {

// lstat does not follow a symlink at the path, so a link there fails S_ISREG. Device, inode and
// size must all still match the scan.
bool StillScanned(const TActionFile& f) {
  struct stat st {};
  return ::lstat(f.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_dev) == f.device &&
         uint64_t(st.st_ino) == f.inode && int64_t(st.st_size) == f.size;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Identity is device and inode only, so two hard-linked paths count as one file.
bool SameFile(const TActionFile& a, const TActionFile& b) { return a.device == b.device && a.inode == b.inode; }

// Opens a listed file checked to be the file scanned; -1 with the reason and result code.
int OpenListed(const TActionFile& f, std::string& why, int& result) {
  bool changed = false;
  int fd = OpenExpected(f.path, f.device, f.inode, f.size, nullptr, why, changed);
  // A file that no longer matches its scan gets kResultNoLongerMatching. Any other open failure
  // gets 5.
  if (fd < 0) result = changed ? kResultNoLongerMatching : 5;
  return fd;
}

// Each archive action reports the name of the removal step that follows the archive.
const char* ActionName(TActionKind k) {
  switch (k) {
    case TActionKind::Trash:
    case TActionKind::ArchiveTrash: return "trash";
    case TActionKind::Delete:
    case TActionKind::ArchiveDelete: return "delete";
    case TActionKind::Vault: return "move";
  }
  return "trash";
}

bool Archives(TActionKind k) { return k == TActionKind::ArchiveTrash || k == TActionKind::ArchiveDelete; }

// Checks one target; on success `kept` names the copy it matched (empty for a group left without one).
bool Verify(const TActionFile& target, const TActionRequest& request, const std::vector<const TActionFile*>& kept,
            TActionOutcome& out) {
  if (!StillScanned(target)) {
    out.status = TActionStatus::Skipped;
    out.result = kResultNoLongerMatching;
    out.error = Exists(target.path) ? "the file changed after the scan" : "the file no longer exists";
    return false;
  }
  bool anyKept = false;
  // If no kept member is still on disk and the request allows this group to lose every copy, the
  // target passes unchecked and out.kept stays empty.
  for (const TActionFile* k : kept) anyKept = anyKept || Exists(k->path);
  if (!anyKept && request.leaveNoCopy.count(target.group)) return true;
  // This reason is reported when the group has no kept member at all.
  std::string why = "no other file of its group is kept";
  int result = kResultNoLongerMatching;
  for (const TActionFile* k : kept) {
    if (SameFile(*k, target)) continue;
    std::string w;
    int r = 0;
    int kfd = OpenListed(*k, w, r);
    // A kept file that cannot be opened is skipped in favour of the next one, and its reason is
    // remembered.
    if (kfd < 0) {
      why = "the kept file " + k->path + " " + w;
      continue;
    }
    int tfd = OpenListed(target, w, r);
    // A target that cannot be opened ends its check at once, with the open's own result code.
    if (tfd < 0) {
      ::close(kfd);
      out.status = TActionStatus::Skipped;
      out.result = r;
      out.error = "the file " + w;
      return false;
    }
    const bool same = SameContents(tfd, kfd, w);
    ::close(tfd);
    ::close(kfd);
    // The first identical kept copy wins. Because the kept list is sorted by path, that is the
    // lowest path.
    if (same) {
      out.kept = k->path;
      return true;
    }
    // After a mismatch the next kept copy is tried. If none matches, the last reason is the one
    // reported.
    why = "it differs from the kept file " + k->path + " (" + w + ")";
    result = kResultNoLongerMatching;
  }
  out.status = TActionStatus::Skipped;
  out.result = result;
  out.error = why;
  return false;
}

// Unlinks a file that must still be this device and inode.
int RemoveFile(const TActionFile& f, std::string& why) {
  // The scan is checked again just before unlinking, because the file may have changed since
  // Verify.
  if (!StillScanned(f)) {
    why = "the file changed after the scan";
    return kResultNoLongerMatching;
  }
  if (::unlink(f.path.c_str()) != 0) {
    why = std::string("cannot be deleted: ") + std::strerror(errno);
    return kResultActionFailed;
  }
  // The folder is synced after the unlink so that the removal is recorded in its directory.
  SyncFolder(FolderOf(f.path));
  return 0;
}

}  // namespace

// Returns each target group that would have no existing member left once the targets are gone.
// Targets are matched by path and group. Example: members a and b of group 3 are both targets, so
// 3 is returned; the same holds if b is not targeted but is missing from disk.
std::vector<int> GroupsLeftWithoutCopy(const std::vector<TActionFile>& targets, const std::vector<TActionFile>& members) {
  std::set<int> groups;
  for (const auto& t : targets) groups.insert(t.group);
  std::vector<int> out;
  for (int g : groups) {
    bool copyLeft = false;
    for (const auto& m : members) {
      if (m.group != g || !Exists(m.path)) continue;
      bool targeted = false;
      for (const auto& t : targets) targeted = targeted || (t.path == m.path && t.group == g);
      if (!targeted) copyLeft = true;
    }
    if (!copyLeft) out.push_back(g);
  }
  return out;
}

std::string CheckArchivePath(const std::string& archive, const std::vector<std::string>& listed) {
  if (archive.empty()) return "no archive named";
  const std::string folder = FolderOf(archive);
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) return "the archive's folder " + folder + " does not exist";
  // When the archive name has no '/', rfind gives npos, and npos + 1 wraps to 0, so the whole name
  // is appended.
  std::string canonical = std::string(real) + (std::string(real) == "/" ? "" : "/") + archive.substr(archive.rfind('/') + 1);
  ::free(real);
  struct stat st {};
  // An archive that does not exist yet is accepted. One that exists must be a regular file.
  if (::stat(archive.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return "the archive path is not a file";
  for (const auto& l : listed) {
    if (l == archive || l == canonical) return "the archive path names a listed file: " + l;
    struct stat ls {};
    // When the archive already exists, another spelling or a hard link of a listed file is caught
    // by device and inode.
    if (::stat(archive.c_str(), &st) == 0 && ::lstat(l.c_str(), &ls) == 0 && st.st_dev == ls.st_dev && st.st_ino == ls.st_ino)
      return "the archive path names a listed file: " + l;
  }
  return {};
}

std::vector<TActionOutcome> RunActions(const TActionRequest& request, TActionProgress* progress) {
  const std::string vault = request.vault.empty() ? VaultFolder() : request.vault;
  std::vector<TActionOutcome> outcomes(request.targets.size());
  if (progress) progress->total.store(int64_t(request.targets.size()));
  // The kept members of each group: every member that is not a target, by path.
  std::map<int, std::vector<const TActionFile*>> kept;
  // A member counts as a target when it has a target's device and inode, not only the same path.
  for (const auto& m : request.members) {
    bool targeted = false;
    for (const auto& t : request.targets) targeted = targeted || SameFile(t, m);
    if (!targeted) kept[m.group].push_back(&m);
  }
  // Sorting by path fixes which kept copy Verify compares first.
  for (auto& [g, list] : kept)
    std::sort(list.begin(), list.end(), [](const TActionFile* a, const TActionFile* b) { return a->path < b->path; });

  std::vector<size_t> verified;
  for (size_t i = 0; i < request.targets.size(); ++i) {
    const TActionFile& t = request.targets[i];
    TActionOutcome& o = outcomes[i];
    o.file = t.path;
    o.group = t.group;
    o.action = ActionName(request.kind);
    // The archive entry name is recorded even for targets that are later skipped.
    if (Archives(request.kind)) o.archiveEntry = ArchiveEntryName(t.path);
    // Cancelling here leaves the result code untouched. Verify is not run, so the file is never
    // opened.
    if (progress && progress->cancel.load()) {
      o.status = TActionStatus::Skipped;
      o.error = "cancelled";
      continue;
    }
    // On failure Verify has already set the outcome to Skipped with its reason.
    if (Verify(t, request, kept[t.group], o)) {
      o.status = TActionStatus::Planned;
      verified.push_back(i);
    }
  }

  // A dry run touches no file. For a vault move, it reports the first candidate name c = 0, 1, ...
  // that does not yet exist on disk.
  if (request.dryRun) {
    for (size_t i : verified)
      if (request.kind == TActionKind::Vault) {
        for (int c = 0;; ++c) {
          std::string candidate = VaultPath(vault, request.targets[i].path, c);
          if (!Exists(candidate)) {
            outcomes[i].to = candidate;
            break;
          }
        }
      }
    return outcomes;
  }

  // Failed outcomes all carry kResultActionFailed, whatever the underlying cause.
  auto failAll = [&](const std::vector<size_t>& which, const std::string& why) {
    for (size_t i : which) {
      outcomes[i].status = TActionStatus::Failed;
      outcomes[i].result = kResultActionFailed;
      outcomes[i].error = why;
    }
  };
  if (Archives(request.kind) && !verified.empty()) {
    std::vector<TArchiveItem> items;
    for (size_t i : verified) items.push_back({request.targets[i].path, request.targets[i].device, request.targets[i].inode, request.targets[i].size});
    // a.verified and a.itemErrors follow the order of items, which is the order of `verified`.
    TArchiveResult a = WriteArchive(request.archivePath, items, request.replaceArchive, progress ? &progress->cancel : nullptr);
    // If the archive was not written, no target is removed: all of them are marked failed.
    if (!a.written) {
      failAll(verified, a.error);
      verified.clear();
    } else {
      std::vector<size_t> stored;
      for (size_t k = 0; k < verified.size(); ++k) {
        if (a.verified[k]) {
          stored.push_back(verified[k]);
        } else {
          failAll({verified[k]}, "not removed: " + a.itemErrors[k]);
        }
      }
      // Only entries the archive verified go on to be trashed or deleted.
      verified = std::move(stored);
    }
  }

  for (size_t i : verified) {
    const TActionFile& t = request.targets[i];
    TActionOutcome& o = outcomes[i];
    // Cancelling in this phase resets the result to 0, so a planned file shows no failure code.
    if (progress && progress->cancel.load()) {
      o.status = TActionStatus::Skipped;
      o.result = 0;
      o.error = "cancelled";
      continue;
    }
    switch (request.kind) {
      case TActionKind::Trash:
      case TActionKind::ArchiveTrash: {
        TTrashOutcome r = MoveToTrash(t.path, t.device, t.inode);
        if (r.ok) {
          o.status = TActionStatus::Done;
          o.to = r.trashedPath;
        } else {
          failAll({i}, r.error);
        }
        break;
      }
      case TActionKind::Delete:
      case TActionKind::ArchiveDelete: {
        std::string why;
        const int r = RemoveFile(t, why);
        if (r == 0) {
          o.status = TActionStatus::Done;
        } else {
          // A file that changed since the scan counts as skipped, not failed.
          o.status = r == kResultNoLongerMatching ? TActionStatus::Skipped : TActionStatus::Failed;
          o.result = r;
          o.error = why;
        }
        break;
      }
      case TActionKind::Vault: {
        std::string to, why;
        if (MoveIntoVault(t.path, t.device, t.inode, vault, to, why) == 0) {
          o.status = TActionStatus::Done;
          o.to = to;
        } else {
          failAll({i}, why);
        }
        break;
      }
    }
    // Only files that reached an action are counted. Cancelled ones are not, so done can stay
    // below the total.
    if (progress) progress->done.fetch_add(1);
  }
  return outcomes;
}

// The count n is put as it stands into the confirmation text for each action kind.
std::string ConfirmQuestion(TActionKind kind, int n) {
  const std::string count = std::to_string(n);
  switch (kind) {
    case TActionKind::Trash:
      return "You are about to move " + count +
             " files to the Recycle Bin. You will be able to recover all the files from the Recycle Bin if any of the "
             "files were deleted by mistake. Continue?";
    case TActionKind::Delete:
      return "This action will permanently delete " + count +
             " files. You will NOT be able to recover these files. Do you want to continue?";
    case TActionKind::ArchiveTrash:
      return "This action will create a zip archive and move " + count +
             " files to the Recycle Bin. You will be able to recover all the files from the Recycle Bin if any of the "
             "files were deleted by mistake. Continue?";
    case TActionKind::ArchiveDelete:
      return "This action will create a Zip archive and permanently delete " + count +
             " files. You will NOT be able to recover these files from the Recycle Bin but they will be saved in the "
             "Zip archive. Continue?";
    case TActionKind::Vault:
      return "This action will move " + count +
             " to the Rescue Vault. You will be able to recover all the files from the Rescue Vault if any of the files "
             "were deleted by mistake. Continue?";
  }
  // Reached only for a value outside the enum.
  return {};
}

std::string NoCopyQuestion(int groups) {
  return "This leaves no copy of the files of " + std::to_string(groups) + " groups. Continue?";
}

std::string NothingSelectedMessage(TListKind list) {
  if (list == TListKind::All)
    return "At least one item in the list should be selected. Please select items to continue. You may select multiple "
           "items by holding the \"CTRL\" key and clicking items.";
  return "At least one item in the list should be selected. Select items by setting the checkbox.";
}

// For ArchiveTrash, the "file not found" wording is used only for the user list.
std::string FailureMessage(TActionKind kind, TListKind list) {
  switch (kind) {
    case TActionKind::Trash:
      return list == TListKind::All ? "An error occurred deleting a file, run scan to refresh list and try again."
                                    : "Error deleting files. Please try again.";
    case TActionKind::ArchiveTrash:
      return list == TListKind::User
                 ? "An error occurred deleting a file, file not found. Run scan to refresh the list and try again."
                 : "An error occurred deleting a file, run scan to refresh list and try again.";
    case TActionKind::Delete:
    case TActionKind::ArchiveDelete:
    case TActionKind::Vault:
      return "An error occurred deleting a file, run the scan again to refresh the list and try again.";
  }
  return {};
}

std::string FailureReport(TActionKind kind, TListKind list, const std::vector<TActionOutcome>& outcomes) {
  std::string lines;
  for (const auto& o : outcomes)
    if (o.status == TActionStatus::Skipped || o.status == TActionStatus::Failed) lines += "\n" + o.file + ": " + o.error;
  // Returns an empty string when nothing was skipped or failed. Otherwise `lines` starts with a
  // newline, so a blank line separates the message from the "file: reason" lines.
  return lines.empty() ? std::string() : FailureMessage(kind, list) + "\n" + lines;
}

}  // namespace bexo::model::dups
