// RenameNoReplace: moving a file to a new name, never over another file.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/IoFault.h"
#include "core/SafeReplace.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace bexo {

namespace {

std::string FolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

void FsyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

TMoveResult Fail(int error, std::string* why) {
  if (why) *why = std::strerror(error);
  return TMoveResult::Failed;
}

int RenameAt2NoReplace(const char* from, const char* to) {
#ifdef SYS_renameat2
  return int(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#else
  errno = ENOSYS;
  return -1;
#endif
}

// Where the file system has no hard links and no RENAME_NOREPLACE: the name is claimed with an
// exclusively created empty file, which the move then replaces (it replaces only that placeholder).
TMoveResult MoveOverPlaceholder(const std::string& from, const std::string& to, std::string* why) {
  int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return TMoveResult::Taken;
    return Fail(errno, why);
  }
  ::close(fd);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    ::unlink(to.c_str());
    return Fail(error, why);
  }
  return TMoveResult::Ok;
}

// Gives `to` the name `name` without replacing anything: a hard link (then the temporary name goes),
// else the placeholder move.
TMoveResult LinkWithoutReplacing(const std::string& temp, const std::string& to, std::string* why) {
  if (::link(temp.c_str(), to.c_str()) == 0) {
    ::unlink(temp.c_str());
    return TMoveResult::Ok;
  }
  const int error = errno;
  if (error == EEXIST) return TMoveResult::Taken;
  if (error == EPERM || error == EOPNOTSUPP || error == EMLINK) return MoveOverPlaceholder(temp, to, why);
  return Fail(error, why);
}

// Across file systems: a complete, synced copy in the target folder takes the new name, then the
// original goes. Until the copy has its name, the original is untouched.
TMoveResult CopyAcross(const std::string& from, const std::string& to, const struct stat& st, std::string* why) {
  if (S_ISLNK(st.st_mode)) {
    std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : 4096) + 1);
    ssize_t n = ::readlink(from.c_str(), target.data(), target.size() - 1);
    if (n < 0) return Fail(errno, why);
    target[size_t(n)] = '\0';
    if (::symlink(target.data(), to.c_str()) != 0) {
      if (errno == EEXIST) return TMoveResult::Taken;
      return Fail(errno, why);
    }
  } else {
    if (!S_ISREG(st.st_mode)) return Fail(EXDEV, why);
    const std::string name = std::filesystem::path(to).filename().string();
    std::string pattern = FolderOf(to) + "/." + name + ".bexo-move-XXXXXX";
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    int out = ::mkstemp(temp.data());
    if (out < 0) return Fail(errno, why);
    ::fcntl(out, F_SETFD, FD_CLOEXEC);
    const std::string tempPath = temp.data();
    auto abandon = [&](int error) {
      ::close(out);
      ::unlink(tempPath.c_str());
      return Fail(error, why);
    };
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return abandon(errno);
    std::vector<char> buf(1 << 20);
    for (;;) {
      ssize_t n = ::read(in, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int error = errno;
        ::close(in);
        return abandon(error);
      }
      if (n == 0) break;
      for (ssize_t done = 0; done < n;) {
        ssize_t w = iofault::ShouldFail(iofault::Op::Write) ? (errno = EIO, -1) : ::write(out, buf.data() + done, size_t(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
          const int error = errno;
          ::close(in);
          return abandon(error);
        }
        done += w;
      }
    }
    ::close(in);
    ::fchmod(out, st.st_mode & 07777);
    if (::fchown(out, st.st_uid, st.st_gid) != 0) {
      // Ordinary users may not give a file away; it keeps its mode regardless.
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    if (iofault::ShouldFail(iofault::Op::Fsync) || ::fsync(out) != 0) return abandon(errno ? errno : EIO);
    ::close(out);
    TMoveResult r = LinkWithoutReplacing(tempPath, to, why);
    if (r != TMoveResult::Ok) {
      ::unlink(tempPath.c_str());
      return r;
    }
  }
  FsyncFolder(FolderOf(to));
  if (::unlink(from.c_str()) != 0) {
    // The copy stands under its new name; the original could not go. Take the copy back so the file
    // is not left twice.
    const int error = errno;
    ::unlink(to.c_str());
    return Fail(error, why);
  }
  FsyncFolder(FolderOf(from));
  return TMoveResult::Ok;
}

}  // namespace

TMoveResult RenameNoReplace(const std::string& from, const std::string& to, std::string* why,
                            std::vector<std::string>* foldersToSync) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      if (why) *why = std::strerror(errno);
      return TMoveResult::NotFound;
    }
    return Fail(errno, why);
  }
  if (iofault::ShouldFail(iofault::Op::Rename)) return Fail(EIO, why);
  TMoveResult r;
  if (RenameAt2NoReplace(from.c_str(), to.c_str()) == 0) {
    r = TMoveResult::Ok;
  } else if (errno == EEXIST) {
    return TMoveResult::Taken;
  } else if (errno == EXDEV) {
    return CopyAcross(from, to, st, why);
  } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
    // The file system cannot promise "no replace" itself: a hard link can.
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        return Fail(error, why);
      }
      r = TMoveResult::Ok;
    } else if (errno == EEXIST) {
      return TMoveResult::Taken;
    } else if (errno == EXDEV) {
      return CopyAcross(from, to, st, why);
    } else if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) {
      r = MoveOverPlaceholder(from, to, why);
      if (r != TMoveResult::Ok) return r;
    } else {
      return Fail(errno, why);
    }
  } else {
    return Fail(errno, why);
  }
  const std::string fromFolder = FolderOf(from), toFolder = FolderOf(to);
  if (foldersToSync) {
    if (foldersToSync->empty() || foldersToSync->back() != toFolder) foldersToSync->push_back(toFolder);
    if (fromFolder != toFolder) foldersToSync->push_back(fromFolder);
    return r;
  }
  FsyncFolder(toFolder);
  if (fromFolder != toFolder) FsyncFolder(fromFolder);
  return r;
}

void SyncFolders(std::vector<std::string> folders) {
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (const auto& f : folders) FsyncFolder(f);
}

}  // namespace bexo
