/*
 * Puts a downloaded installer on disk in stages. MakePrivateFolder makes the missing folders and
 * records them so that RemoveCreatedFolders can undo them. TPartialDownload streams bytes into a
 * hidden temporary file and hashes them as they arrive. Create must come first, then Write appends
 * and feeds the digest, then Commit checks the size and SHA-256, syncs the file and names it
 * without replacing anything, trying numbered names in turn. Each failure in Commit, and the
 * destructor, goes through Discard, which closes and deletes the temporary file. FreePath walks
 * the same NumberedName sequence to show the name a commit would pick.
 */
#include "model/update/Download.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/Checksum.h"
#include "model/update/Address.h"

namespace bexo::model {

namespace {

std::string Errno(int e) { return std::strerror(e); }

// A name counts as taken unless lstat reports ENOENT. Because lstat does not follow links, a
// dangling link is taken, and any other error (EACCES, for instance) also counts as taken, not
// free.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// So many numbered names taken means something else is wrong.
constexpr int kMaxNumberedNames = 10000;

}  // namespace

// Walks up from `folder` by cutting at the last "/", collecting each path that stat cannot find,
// until it meets an existing folder, "/", or a relative path's first part. It then makes them
// top-down. For /a/b/c with only /a present, `missing` is [/a/b/c, /a/b] and mkdir runs on /a/b,
// then on /a/b/c.
bool MakePrivateFolder(const std::string& folder, std::vector<std::string>& created, std::string& why) {
  std::vector<std::string> missing;
  std::string path = folder;
  while (!path.empty() && path != "/") {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
      // An existing non-folder on the way stops everything before any folder is made.
      if (!S_ISDIR(st.st_mode)) {
        why = path + " is not a folder";
        return false;
      }
      break;
    }
    missing.push_back(path);
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) break;
    path.resize(slash);
  }
  // Reverse order makes each parent before its child. EEXIST is accepted, so a folder that
  // appeared in the meantime does not fail the call.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      why = "cannot make the folder " + *it + ": " + Errno(errno);
      return false;
    }
    created.push_back(*it);
  }
  return true;
}

void RemoveCreatedFolders(std::vector<std::string>& created) {
  // rmdir only removes empty folders, so going deepest first lets each parent go once its child is
  // gone. Failures are ignored, so a folder that has gained content stays.
  for (auto it = created.rbegin(); it != created.rend(); ++it) rmdir(it->c_str());
  created.clear();
}

std::string FreePath(const std::string& folder, const std::string& name) {
  // n = 0 is the plain name. After kMaxNumberedNames tries the result is empty.
  for (int n = 0; n < kMaxNumberedNames; ++n) {
    std::string path = folder + "/" + NumberedName(name, n);
    if (!Exists(path)) return path;
  }
  return {};
}

TPartialDownload::TPartialDownload() = default;

TPartialDownload::~TPartialDownload() { Discard(); }

bool TPartialDownload::Create(const std::string& folder, std::string& why) {
  // Any earlier partial file is closed and deleted first, so one object holds at most one.
  Discard();
  std::string pattern = folder + "/.bexo-download-XXXXXX";
  // mkostemp replaces the X's and creates the file exclusively, so an existing file or link is
  // never opened. O_CLOEXEC keeps the descriptor out of any child process.
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    why = "cannot make a file in " + folder + ": " + Errno(errno);
    return false;
  }
  fd_ = fd;
  folder_ = folder;
  partial_ = pattern;
  size_ = 0;
  sha256_.clear();
  digest_ = std::make_unique<checksum::Sha256>();
  return true;
}

bool TPartialDownload::Write(std::span<const uint8_t> bytes, std::string& why) {
  if (fd_ < 0) {
    why = "no download is open";
    return false;
  }
  // The whole buffer is hashed once. The loop then writes it in as many pieces as write() accepts,
  // retrying on EINTR and reporting a zero return as EIO.
  digest_->Update(bytes);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      why = "cannot write " + partial_ + ": " + Errno(n < 0 ? errno : EIO);
      return false;
    }
    done += size_t(n);
  }
  size_ += int64_t(bytes.size());
  return true;
}

bool TPartialDownload::Commit(int64_t expectedSize, const std::string& expectedSha256, const std::string& name,
                              std::string& path, std::string& why) {
  // Every failure path deletes the partial file, so none is left behind.
  auto fail = [&](std::string reason) {
    why = std::move(reason);
    Discard();
    return false;
  };
  if (fd_ < 0) return fail("no download is open");
  if (expectedSize >= 0 && size_ != expectedSize)
    return fail("the installer has " + std::to_string(size_) + " bytes; the version file gives " +
                std::to_string(expectedSize));
  // The comparison is exact text, so expectedSha256 must be lower case; ParseVersionFile lowers
  // it.
  sha256_ = digest_->FinalHex();
  if (!expectedSha256.empty() && sha256_ != expectedSha256)
    return fail("the installer's SHA-256 is " + sha256_ + "; the version file gives " + expectedSha256);
  // The data is synced before the file gets its name, so the final name never shows content still
  // in flight.
  if (fsync(fd_) != 0) return fail("cannot sync " + partial_ + ": " + Errno(errno));
  if (::close(fd_) != 0) {
    // fd_ is cleared before fail so that Discard does not close the descriptor a second time.
    fd_ = -1;
    return fail("cannot close " + partial_ + ": " + Errno(errno));
  }
  fd_ = -1;
  bool linked = false;
  for (int n = 0; n < kMaxNumberedNames && !linked; ++n) {
    const std::string target = folder_ + "/" + NumberedName(name, n);
    // RENAME_NOREPLACE fails with EEXIST when anything bears the target name, so nothing is
    // overwritten and the next numbered name is tried.
    if (renameat2(AT_FDCWD, partial_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      path = target;
      linked = true;
      break;
    }
    if (errno == EEXIST) continue;
    // These errors mean that the kernel or the file system lacks the no-replace flag. Any other
    // error ends the commit.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EPERM)
      return fail("cannot name the installer " + target + ": " + Errno(errno));
    // A file system without renameat2's no-replace: a hard link never replaces either.
    if (link(partial_.c_str(), target.c_str()) == 0) {
      // After link the file has two names; removing the hidden one leaves only the target.
      unlink(partial_.c_str());
      path = target;
      linked = true;
      break;
    }
    if (errno != EEXIST) return fail("cannot name the installer " + target + ": " + Errno(errno));
  }
  if (!linked) return fail("every name for " + name + " in " + folder_ + " is taken");
  // Cleared so that a later Discard, including the destructor's, leaves the named installer alone.
  partial_.clear();
  // The new name is durable once the folder is synced.
  const int dir = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    // A folder that cannot be opened or synced is not reported, since the file is already named.
    fsync(dir);
    ::close(dir);
  }
  return true;
}

void TPartialDownload::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!partial_.empty()) {
    unlink(partial_.c_str());
    partial_.clear();
  }
}

}  // namespace bexo::model
