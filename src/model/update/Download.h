#pragma once
// The installer on its way to the disk: it streams into a hidden file of its own in the download
// folder, and only once its size and SHA-256 agree with the version file is it synced and given its
// name, never over a file that is there (nor through a link that bears the name).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace bexo::checksum {
class Sha256;
}

namespace bexo::model {

// Makes `folder` and every missing folder above it, 0700; `created` gets the folders made, the
// deepest last, so a failed download can take them away again.
bool MakePrivateFolder(const std::string& folder, std::vector<std::string>& created, std::string& why);
// Removes the folders made, deepest first, where they are still empty.
void RemoveCreatedFolders(std::vector<std::string>& created);

// The path an installer called `name` would get in `folder` now: the name, or the first numbered
// name (see NumberedName) that nothing bears, not even a dangling link.
std::string FreePath(const std::string& folder, const std::string& name);

class TPartialDownload {
 public:
  TPartialDownload();
  ~TPartialDownload();
  TPartialDownload(const TPartialDownload&) = delete;
  TPartialDownload& operator=(const TPartialDownload&) = delete;

  // A new ".bexo-download-XXXXXX" (0600) in `folder`, which must exist.
  bool Create(const std::string& folder, std::string& why);
  bool Write(std::span<const uint8_t> bytes, std::string& why);
  int64_t Size() const { return size_; }
  bool Active() const { return fd_ >= 0; }
  const std::string& PartialPath() const { return partial_; }

  // Checks the size (when `expectedSize` is not negative) and the SHA-256 (when `expectedSha256` is
  // not empty), syncs the file and links it to `name` or the first free numbered name in its
  // folder; `path` is where it went. On any failure the partial file is gone.
  bool Commit(int64_t expectedSize, const std::string& expectedSha256, const std::string& name, std::string& path,
              std::string& why);
  // The lower-case SHA-256 of what was written, once committed.
  const std::string& Sha256() const { return sha256_; }
  // Closes and deletes the partial file (nothing when there is none).
  void Discard();

 private:
  int fd_ = -1;
  std::string folder_, partial_, sha256_;
  int64_t size_ = 0;
  std::unique_ptr<checksum::Sha256> digest_;
};

}  // namespace bexo::model
