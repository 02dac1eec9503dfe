#pragma once
// File operations the duplicates manager's actions share: moving without ever replacing, and copying
// across file systems with a check of every byte.

#include <cstdint>
#include <string>

namespace bexo::model::dups {

// Renames `from` to `to` unless `to` exists (renameat2 RENAME_NOREPLACE; a link and unlink where the
// file system cannot). 0 or the errno.
int RenameNoReplace(const std::string& from, const std::string& to);

// Creates a folder and its parents (mode 0700 for those it makes); false with the reason.
bool MakeFolders(const std::string& folder, std::string& why);

// Reads `len` bytes at `offset` (fewer only at the end of the file); false on a read error, errno kept.
bool ReadAt(int fd, uint8_t* buf, size_t len, int64_t offset, size_t& got);
void SyncFolder(const std::string& folder);

// Opens a file for reading without following a link or blocking on a FIFO, checked to be the regular
// file expected: this device, inode and size (and last write, when given). -1 otherwise, with the
// reason and `changed` telling a different file from one that could not be opened.
int OpenExpected(const std::string& path, uint64_t device, uint64_t inode, int64_t size, const int64_t* mtimeNs,
                 std::string& why, bool& changed);

// Whether two open files hold the same bytes, read from the start to their ends.
bool SameContents(int fdA, int fdB, std::string& why);

// Moves the regular file at `path` (still this device and inode) into the vault, to the vault path
// of its full path, taking the next free " (n)" name on a clash; nothing there is ever replaced.
// Renamed where the file system allows; across file systems copied, synced and compared before the
// source goes, its mode and times kept. 0 or an errno, with `to` or the reason.
int MoveIntoVault(const std::string& path, uint64_t device, uint64_t inode, const std::string& vault, std::string& to,
                  std::string& why);

// The vault path of a file: the vault followed by the file's full path; " (1)", " (2)", ... before the
// extension for the n-th clash.
std::string VaultPath(const std::string& vault, const std::string& path, int clash);

// The folder part of a path ("/a/b" for "/a/b/c.mp3"; "/" for "/c.mp3").
std::string FolderOf(const std::string& path);

}  // namespace bexo::model::dups
