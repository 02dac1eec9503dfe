#pragma once
// The recycle bin is the desktop's trash, laid out as desktops share it: the
// home trash ($XDG_DATA_HOME/Trash) for files on its file system, else the trash at the top of the
// file's own file system ($topdir/.Trash/$uid when an administrator made a sticky ".Trash", else
// $topdir/.Trash-$uid). A file no trash can take stays where it is: it is never copied across file
// systems, never deleted instead.

#include <cstdint>
#include <string>

namespace bexo::model::dups {

// $XDG_DATA_HOME/Trash, else ~/.local/share/Trash; empty when neither variable says where.
std::string HomeTrashFolder();

struct TTrashOutcome {
  bool ok = false;
  std::string trashedPath;  // where the file went (the trash's "files" folder)
  std::string error;        // why it stays
};

// Moves the regular file at `path`, which must still be this device and inode, into the trash; its
// ".trashinfo" records where it was and when it was deleted.
TTrashOutcome MoveToTrash(const std::string& path, uint64_t device, uint64_t inode);

}  // namespace bexo::model::dups
