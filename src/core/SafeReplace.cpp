#include "core/SafeReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "core/IoFault.h"

namespace bexo {

const char* ReplaceResultText(TReplaceResult r) {
  switch (r) {
    case TReplaceResult::Ok: return "success";
    case TReplaceResult::NotFound: return "file does not exist";
    case TReplaceResult::NotRegular: return "not a regular file";
    case TReplaceResult::AccessDenied: return "permission denied";
    case TReplaceResult::Busy: return "file is in use by another process";
    case TReplaceResult::ReadFailed: return "error while reading the file";
    case TReplaceResult::WriteFailed: return "error while writing the file";
  }
  return "unknown error";
}

namespace {

TReplaceResult FromOpen(TOpenResult r) {
  switch (r) {
    case TOpenResult::Ok: return TReplaceResult::Ok;
    case TOpenResult::NotFound: return TReplaceResult::NotFound;
    case TOpenResult::NotRegular: return TReplaceResult::NotRegular;
    case TOpenResult::AccessDenied: return TReplaceResult::AccessDenied;
    case TOpenResult::Busy: return TReplaceResult::Busy;
    case TOpenResult::Failed: return TReplaceResult::ReadFailed;
  }
  return TReplaceResult::ReadFailed;
}

// Follows symbolic links to the file that is really written.
std::string ResolveTarget(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf)) return buf;
  return path;
}

bool FsyncFolder(const std::string& folder) {
  if (iofault::ShouldFail(iofault::Op::Fsync)) return false;
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::unique_ptr<TSafeReplace> TSafeReplace::Begin(const std::string& path, TReplaceResult& result) {
  std::unique_ptr<TSafeReplace> s(new TSafeReplace());
  s->target_ = ResolveTarget(path);
  TOpenResult open;
  // Opened for writing only to learn whether the user may write it and to hold the exclusive lock.
  s->original_ = TFileStream::Open(s->target_, TOpenMode::ReadWrite, open, /*exclusive=*/true);
  if (!s->original_) {
    result = FromOpen(open);
    return nullptr;
  }
  std::filesystem::path target(s->target_);
  std::string folder = target.parent_path().string();
  if (folder.empty()) folder = ".";
  std::string pattern = folder + "/." + target.filename().string() + ".bexo-save-XXXXXX";
  if (iofault::ShouldFail(iofault::Op::Open)) {
    result = TReplaceResult::WriteFailed;
    return nullptr;
  }
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    result = (errno == EACCES || errno == EPERM || errno == EROFS) ? TReplaceResult::AccessDenied
                                                                    : TReplaceResult::WriteFailed;
    return nullptr;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::close(fd);
  s->tempPath_ = name.data();
  TOpenResult tr;
  s->tempFile_ = TFileStream::Open(s->tempPath_, TOpenMode::ReadWrite, tr);
  if (!s->tempFile_) {
    ::unlink(s->tempPath_.c_str());
    s->tempPath_.clear();
    result = TReplaceResult::WriteFailed;
    return nullptr;
  }
  s->out_ = std::make_unique<TBufferedStream>(*s->tempFile_, 64 * 1024);
  result = TReplaceResult::Ok;
  return s;
}

TSafeReplace::~TSafeReplace() {
  if (!committed_) abort();
}

void TSafeReplace::abort() {
  out_.reset();
  tempFile_.reset();
  if (!tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

bool TSafeReplace::Write(std::span<const uint8_t> bytes) {
  if (failed_ || !out_) return false;
  if (bytes.empty()) return true;
  if (!out_->WriteAll(bytes.data(), bytes.size())) {
    failed_ = true;
    return false;
  }
  written_ += int64_t(bytes.size());
  return true;
}

bool TSafeReplace::CopyRange(int64_t offset, int64_t length) {
  if (failed_ || !out_) return false;
  if (length == 0) return true;
  int64_t size = original_->Size();
  if (offset < 0 || length < 0 || size < 0 || offset > size || length > size - offset) {
    failed_ = true;
    return false;
  }
  std::vector<uint8_t> buf(size_t(std::min<int64_t>(length, 1 << 20)));
  while (length > 0) {
    size_t n = size_t(std::min<int64_t>(length, int64_t(buf.size())));
    if (!original_->Seek(offset) || original_->Read(buf.data(), n) != n) {
      failed_ = true;
      return false;
    }
    if (!Write(std::span<const uint8_t>(buf.data(), n))) return false;
    offset += int64_t(n);
    length -= int64_t(n);
  }
  return true;
}

bool TSafeReplace::Append(const TPiece& piece) {
  if (piece.srcOffset >= 0) return CopyRange(piece.srcOffset, piece.srcLength);
  return Write(piece.bytes);
}

TReplaceResult TSafeReplace::Commit() {
  if (committed_) return TReplaceResult::Ok;
  if (failed_ || !out_) {
    abort();
    return TReplaceResult::WriteFailed;
  }
  bool ok = out_->Flush();  // writes pending bytes, then fsyncs the temporary file
  struct stat st {};
  if (ok && ::fstat(original_->fd(), &st) == 0) {
    if (iofault::ShouldFail(iofault::Op::Chmod) || ::fchmod(tempFile_->fd(), st.st_mode & 07777) != 0) ok = false;
    if (ok && ::fchown(tempFile_->fd(), st.st_uid, st.st_gid) != 0) {
      // Not allowed for ordinary users when the owner differs; the file keeps its mode regardless.
    }
  } else {
    ok = false;
  }
  if (ok && iofault::ShouldFail(iofault::Op::Rename)) ok = false;
  if (ok && ::rename(tempPath_.c_str(), target_.c_str()) != 0) ok = false;
  if (!ok) {
    abort();
    return TReplaceResult::WriteFailed;
  }
  committed_ = true;
  tempPath_.clear();
  out_.reset();
  tempFile_.reset();
  std::string folder = std::filesystem::path(target_).parent_path().string();
  // The new file is in place; a failed folder sync is reported so the caller does not claim a
  // durable save, but the file content is already the new one.
  if (!FsyncFolder(folder.empty() ? "." : folder)) return TReplaceResult::WriteFailed;
  return TReplaceResult::Ok;
}

TReplaceResult ReplaceFile(const std::string& path, const std::vector<TPiece>& pieces) {
  TReplaceResult r;
  auto rep = TSafeReplace::Begin(path, r);
  if (!rep) return r;
  for (const auto& p : pieces) {
    if (!rep->Append(p)) return TReplaceResult::WriteFailed;
  }
  return rep->Commit();
}

TReplaceResult WriteInPlace(const std::string& path, const std::vector<TPatch>& patches) {
  TOpenResult open;
  auto f = TFileStream::Open(path, TOpenMode::ReadWrite, open, /*exclusive=*/true);
  if (!f) return FromOpen(open);
  int64_t size = f->Size();
  for (const auto& p : patches) {
    if (p.offset < 0 || size < 0 || p.offset > size || int64_t(p.bytes.size()) > size - p.offset)
      return TReplaceResult::WriteFailed;
  }
  for (const auto& p : patches) {
    if (!f->Seek(p.offset) || !f->WriteAll(p.bytes.data(), p.bytes.size())) return TReplaceResult::WriteFailed;
  }
  if (!f->Flush()) return TReplaceResult::WriteFailed;
  return TReplaceResult::Ok;
}

}  // namespace bexo
