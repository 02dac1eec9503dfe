#include "core/FileInfo.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "core/SafeReplace.h"
#include "core/Text.h"

namespace bexo::fileinfo {

Kind KindOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Kind::Missing;
  if (S_ISREG(st.st_mode)) return Kind::Regular;
  if (S_ISDIR(st.st_mode)) return Kind::Directory;
  return Kind::Other;
}

bool IsRegularFile(const std::string& path) { return KindOf(path) == Kind::Regular; }

bool GetModifiedTime(const std::string& path, timespec& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  out = st.st_mtim;
  return true;
}

bool SetModifiedTime(const std::string& path, const timespec& mtime) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = mtime;
  // A file whose replacement waits in this thread's batch of saves: the time goes on the replacement,
  // which keeps it when it is renamed into place.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    std::string replacement = PendingReplacementPath(uint64_t(st.st_dev), uint64_t(st.st_ino));
    if (!replacement.empty()) return ::utimensat(AT_FDCWD, replacement.c_str(), times, 0) == 0;
  }
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::string UpperExtension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  if (dot == (slash == std::string::npos ? 0 : slash + 1)) return {};  // a hidden file's leading dot
  return text::AsciiUpper(path.substr(dot));
}

}  // namespace bexo::fileinfo
