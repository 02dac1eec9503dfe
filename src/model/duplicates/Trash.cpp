#include "model/duplicates/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "model/duplicates/FileOps.h"

namespace bexo::model::dups {

std::string HomeTrashFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data == '/') return std::string(data) + "/Trash";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.local/share/Trash";
  return {};
}

namespace {

// The path as a URL path: unreserved bytes and "/" as they are, every other byte %XX.
std::string EscapePath(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~' || c == '/') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool IsOwnFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// Makes `folder` (mode 0700) unless it exists; true when it is then a real folder of ours.
bool EnsureOwnFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsOwnFolder(folder);
}

// The top folder of the file system holding `folder`.
std::string MountTop(const std::string& folder, uint64_t device) {
  std::string top = folder;
  while (top != "/") {
    const std::string parent = FolderOf(top);
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0 || uint64_t(st.st_dev) != device) break;
    top = parent;
  }
  return top;
}

struct TTrashDir {
  std::string folder;  // holds "files" and "info"
  std::string top;     // empty for the home trash (absolute paths), else the top folder (relative paths)
};

bool ChooseTrash(const std::string& path, uint64_t device, TTrashDir& trash, std::string& why) {
  const std::string home = HomeTrashFolder();
  if (!home.empty()) {
    // The home trash takes every file on its own file system (where it would be, should it not exist
    // yet): when it cannot be made, such a file stays rather than going to another trash.
    std::string existing = home;
    struct stat st {};
    while (::stat(existing.c_str(), &st) != 0 && existing != "/") existing = FolderOf(existing);
    if (uint64_t(st.st_dev) == device) {
      std::string ignored;
      if (!MakeFolders(FolderOf(home), ignored) || !EnsureOwnFolder(home)) {
        why = "the trash " + home + " cannot be used";
        return false;
      }
      trash = {home, {}};
      return true;
    }
  }
  const std::string top = MountTop(FolderOf(path), device);
  const std::string shared = (top == "/" ? std::string() : top) + "/.Trash";
  struct stat st {};
  const std::string uid = std::to_string(::getuid());
  // An administrator's ".Trash" counts only as a real, sticky folder.
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    const std::string mine = shared + "/" + uid;
    if (EnsureOwnFolder(mine)) {
      trash = {mine, top};
      return true;
    }
  }
  const std::string own = (top == "/" ? std::string() : top) + "/.Trash-" + uid;
  if (EnsureOwnFolder(own)) {
    trash = {own, top};
    return true;
  }
  why = "no trash can take it on its file system (" + top + ")";
  return false;
}

std::string NowText() {
  char buf[32];
  const time_t now = ::time(nullptr);
  struct tm tm {};
  ::localtime_r(&now, &tm);
  ::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

// The n-th name tried for a file in the trash: "a.mp3", "a.2.mp3", "a.3.mp3", ...
std::string TrashName(const std::string& name, int n) {
  if (n <= 1) return name;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) dot = name.size();
  return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

}  // namespace

TTrashOutcome MoveToTrash(const std::string& path, uint64_t device, uint64_t inode) {
  TTrashOutcome out;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_dev) != device ||
      uint64_t(st.st_ino) != inode) {
    out.error = "the file changed after the scan";
    return out;
  }
  TTrashDir trash;
  if (!ChooseTrash(path, device, trash, out.error)) return out;
  const std::string files = trash.folder + "/files", info = trash.folder + "/info";
  if (!EnsureOwnFolder(files) || !EnsureOwnFolder(info)) {
    out.error = "the trash " + trash.folder + " cannot be used";
    return out;
  }
  std::string recorded = path;
  if (!trash.top.empty() && trash.top != "/") recorded = path.substr(trash.top.size() + 1);
  else if (!trash.top.empty()) recorded = path.substr(1);
  const std::string body = "[Trash Info]\nPath=" + EscapePath(recorded) + "\nDeletionDate=" + NowText() + "\n";
  const std::string name = path.substr(path.rfind('/') + 1);
  for (int n = 1; n < 100000; ++n) {
    const std::string candidate = TrashName(name, n);
    const std::string infoFile = info + "/" + candidate + ".trashinfo";
    // The info file is made first and exclusively: it reserves the name.
    int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      out.error = std::string("the trash's information cannot be written: ") + std::strerror(errno);
      return out;
    }
    const bool written = ::write(fd, body.data(), body.size()) == ssize_t(body.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
      ::unlink(infoFile.c_str());
      out.error = "the trash's information cannot be written";
      return out;
    }
    const std::string target = files + "/" + candidate;
    const int e = RenameNoReplace(path, target);
    if (e == 0) {
      out.ok = true;
      out.trashedPath = target;
      return out;
    }
    ::unlink(infoFile.c_str());
    if (e == EEXIST) continue;
    out.error = std::string("the trash refused the file: ") + std::strerror(e);
    return out;
  }
  out.error = "no free name in the trash";
  return out;
}

}  // namespace bexo::model::dups
