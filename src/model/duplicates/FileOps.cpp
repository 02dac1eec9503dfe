/*
 * Provides the file operations the actions rely on: opening a file only if it is still the one
 * scanned, comparing two files byte by byte, renaming without replacing, creating folders, and
 * moving a file into the vault. MoveIntoVault first tries a no-replace rename to the file's path
 * mirrored under the vault, adding a numbered suffix on each clash. Across file systems it copies
 * into a temporary file, syncs and compares the copy, renames it into place and only then removes
 * the source. Most steps first ask iofault::ShouldFail whether to report a failure instead of
 * making the real call.
 */
#include "model/duplicates/FileOps.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/IoFault.h"

namespace bexo::model::dups {

// "a/b" gives "a", "/a" gives "/", and a bare name "a" gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Returns 0 or an errno value and never overwrites `to`.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (iofault::ShouldFail(iofault::Op::Rename)) return EIO;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int e = errno;
  // EINVAL or ENOSYS mean the flag is unsupported; any other error, such as EEXIST, is returned as
  // is.
  if (e != EINVAL && e != ENOSYS) return e;
  // A file system without RENAME_NOREPLACE: a hard link never replaces either.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  // If the source cannot be unlinked the new link is removed, leaving the file only at `from`.
  if (::unlink(from.c_str()) != 0) {
    const int u = errno;
    ::unlink(to.c_str());
    return u;
  }
  return 0;
}

bool MakeFolders(const std::string& folder, std::string& why) {
  std::string path;
  size_t pos = 0;
  // Each prefix is created in turn: "/v/a/b" tries "/v", "/v/a", then "/v/a/b"; the empty prefix
  // before a leading slash is skipped.
  while (pos <= folder.size()) {
    size_t next = folder.find('/', pos);
    if (next == std::string::npos) next = folder.size();
    path = folder.substr(0, next);
    if (!path.empty() && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      why = "cannot create " + path + ": " + std::strerror(errno);
      return false;
    }
    pos = next + 1;
  }
  struct stat st {};
  // EEXIST is tolerated above, so this confirms the final path is a folder and not some other
  // existing file.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = folder + " is not a folder";
    return false;
  }
  return true;
}

namespace {
constexpr size_t kBlock = 1 << 20;
}  // namespace

// Returns false only on a read error; reaching end of file returns true with `got` below `len`.
bool ReadAt(int fd, uint8_t* buf, size_t len, int64_t offset, size_t& got) {
  got = 0;
  while (got < len) {
    ssize_t r = ::pread(fd, buf + got, len - got, offset + int64_t(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    got += size_t(r);
  }
  return true;
}

void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// O_NOFOLLOW rejects a symlink at the path and O_NONBLOCK keeps a FIFO from blocking before fstat
// rejects it.
int OpenExpected(const std::string& path, uint64_t device, uint64_t inode, int64_t size, const int64_t* mtimeNs,
                 std::string& why, bool& changed) {
  changed = false;
  if (iofault::ShouldFail(iofault::Op::Open)) {
    why = "cannot be opened: injected failure";
    return -1;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    why = std::string("cannot be opened: ") + std::strerror(errno);
    // `changed` is set when the file is gone, replaced by a symlink, or differs from the scan;
    // other open errors leave it false.
    changed = errno == ENOENT || errno == ELOOP;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_dev) != device || uint64_t(st.st_ino) != inode ||
      int64_t(st.st_size) != size ||
      (mtimeNs && int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec != *mtimeNs)) {
    ::close(fd);
    why = "changed after the scan";
    changed = true;
    return -1;
  }
  return fd;
}

// Compares in 1 MiB blocks and stops at the first short block; two files of exactly 1 MiB match
// when both second reads return 0 bytes.
bool SameContents(int fdA, int fdB, std::string& why) {
  std::vector<uint8_t> a(kBlock), b(kBlock);
  for (int64_t offset = 0;; offset += int64_t(kBlock)) {
    size_t ga = 0, gb = 0;
    if (!ReadAt(fdA, a.data(), kBlock, offset, ga) || !ReadAt(fdB, b.data(), kBlock, offset, gb)) {
      why = std::string("cannot be read: ") + std::strerror(errno);
      return false;
    }
    if (ga != gb || std::memcmp(a.data(), b.data(), ga) != 0) {
      why = "the contents differ";
      return false;
    }
    if (ga < kBlock) return true;
  }
}

// For vault "/v", path "/d/a.txt" and clash 2 this gives "/v/d/a (2).txt"; a dot at the start of
// the name or only in a folder puts the suffix at the end, as "/v/d/.bashrc (2)".
std::string VaultPath(const std::string& vault, const std::string& path, int clash) {
  std::string full = vault;
  if (!path.empty() && path[0] != '/') full += '/';
  full += path;
  if (clash <= 0) return full;
  const size_t slash = full.rfind('/');
  size_t dot = full.rfind('.');
  if (dot == std::string::npos || dot <= slash + 1) dot = full.size();
  return full.substr(0, dot) + " (" + std::to_string(clash) + ")" + full.substr(dot);
}

namespace {

// Copies `src` into a new temporary file in `folder`; returns its fd and name, or -1 with the reason.
int CopyToTemp(int src, const struct stat& st, const std::string& folder, const std::string& name, std::string& temp,
               std::string& why) {
  // The copy is made in the destination folder so its final rename stays within the vault's file
  // system.
  std::string pattern = folder + "/." + name + ".bexo-move-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (iofault::ShouldFail(iofault::Op::Open)) {
    why = "cannot create a file in the vault: injected failure";
    return -1;
  }
  int fd = ::mkstemp(buf.data());
  if (fd < 0) {
    why = std::string("cannot create a file in the vault: ") + std::strerror(errno);
    return -1;
  }
  temp = buf.data();
  auto fail = [&](const std::string& what) {
    why = what;
    ::close(fd);
    ::unlink(temp.c_str());
    return -1;
  };
  std::vector<uint8_t> block(kBlock);
  for (int64_t offset = 0;;) {
    size_t got = 0;
    if (!ReadAt(src, block.data(), kBlock, offset, got)) return fail(std::string("cannot be read: ") + std::strerror(errno));
    if (got == 0) break;
    size_t done = 0;
    while (done < got) {
      if (iofault::ShouldFail(iofault::Op::Write)) return fail("the copy cannot be written: injected failure");
      ssize_t w = ::write(fd, block.data() + done, got - done);
      if (w < 0 && errno == EINTR) continue;
      // A write that returns 0 is reported as ENOSPC.
      if (w <= 0) return fail(std::string("the copy cannot be written: ") + std::strerror(w < 0 ? errno : ENOSPC));
      done += size_t(w);
    }
    offset += int64_t(got);
  }
  if (iofault::ShouldFail(iofault::Op::Fsync) || ::fsync(fd) != 0) return fail("the copy cannot be synced");
  // The copy is synced first, then read back from its start and compared with the source.
  if (!SameContents(src, fd, why)) return fail("the copy differs from the file: " + why);
  ::fchmod(fd, st.st_mode & 07777);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(fd, times);
  return fd;
}

}  // namespace

int MoveIntoVault(const std::string& path, uint64_t device, uint64_t inode, const std::string& vault, std::string& to,
                  std::string& why) {
  // lstat keeps a symlink at the path from passing; only device and inode are compared, not size.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_dev) != device ||
      uint64_t(st.st_ino) != inode) {
    why = "the file changed after the scan";
    return ENOENT;
  }
  // Suffixes change only the file name, so every candidate shares this folder.
  const std::string folder = FolderOf(VaultPath(vault, path, 0));
  if (!MakeFolders(folder, why)) return EIO;
  constexpr int kMaxClash = 10000;
  int clash = 0;
  for (; clash < kMaxClash; ++clash) {
    const std::string candidate = VaultPath(vault, path, clash);
    const int e = RenameNoReplace(path, candidate);
    if (e == 0) {
      to = candidate;
      SyncFolder(folder);
      SyncFolder(FolderOf(path));
      return 0;
    }
    if (e == EEXIST) continue;
    // EXDEV breaks out to the copy path, keeping `clash` so numbering resumes where it stopped.
    if (e != EXDEV) {
      why = std::string("cannot be moved to the vault: ") + std::strerror(e);
      return e;
    }
    break;
  }
  if (clash >= kMaxClash) {
    why = "no free name in the vault";
    return EEXIST;
  }
  // Another file system: copy, check, then remove the source.
  int src = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // The file is reopened and checked again, since the path may have been replaced after the lstat
  // above.
  if (src < 0 || ::fstat(src, &st) != 0 || uint64_t(st.st_dev) != device || uint64_t(st.st_ino) != inode) {
    if (src >= 0) ::close(src);
    why = "the file changed after the scan";
    return ENOENT;
  }
  const size_t slash = path.rfind('/');
  std::string temp;
  int fd = CopyToTemp(src, st, folder, path.substr(slash + 1), temp, why);
  ::close(src);
  if (fd < 0) return EIO;
  ::close(fd);
  for (; clash < kMaxClash; ++clash) {
    const std::string candidate = VaultPath(vault, path, clash);
    const int e = RenameNoReplace(temp, candidate);
    if (e == EEXIST) continue;
    if (e != 0) {
      ::unlink(temp.c_str());
      why = std::string("cannot be moved to the vault: ") + std::strerror(e);
      return e;
    }
    SyncFolder(folder);
    struct stat now {};
    // The source is removed only if it is still the scanned inode; otherwise the placed copy is
    // removed, so the file stays only at its own path.
    if (::lstat(path.c_str(), &now) != 0 || uint64_t(now.st_dev) != device || uint64_t(now.st_ino) != inode ||
        ::unlink(path.c_str()) != 0) {
      const int u = errno ? errno : EIO;
      ::unlink(candidate.c_str());
      why = std::string("the file cannot be removed after copying: ") + std::strerror(u);
      return u;
    }
    SyncFolder(FolderOf(path));
    to = candidate;
    return 0;
  }
  ::unlink(temp.c_str());
  why = "no free name in the vault";
  return EEXIST;
}

}  // namespace bexo::model::dups
