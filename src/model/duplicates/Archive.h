#pragma once
// The zip archive the "Zip and delete" actions store files in before they go. The archive is written
// under a temporary name beside the chosen one, reopened and each entry compared with its source,
// then renamed into place: an existing archive of that name survives any failure.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace bexo::model::dups {

struct TArchiveItem {
  std::string path;  // the file, which must still be this device, inode and size
  uint64_t device = 0, inode = 0;
  int64_t size = 0;
};

// The entry a file is stored under: its full path without the leading "/".
std::string ArchiveEntryName(const std::string& path);

struct TArchiveResult {
  bool written = false;        // the archive is in place
  std::string error;           // why it is not
  std::vector<bool> verified;  // per item: its entry holds exactly the file's bytes
  std::vector<std::string> itemErrors;
};

// Writes every item into a new archive at `archivePath`. An existing file there is replaced only with
// `replaceExisting` (the user agreed), and only once the new archive is complete and checked.
TArchiveResult WriteArchive(const std::string& archivePath, const std::vector<TArchiveItem>& items, bool replaceExisting,
                            const std::atomic<bool>* cancel = nullptr);

}  // namespace bexo::model::dups
