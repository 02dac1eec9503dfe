/*
 * Builds a zip archive of chosen files and checks it before it takes the chosen name. WriteArchive
 * creates a hidden temporary file beside the target and adds each item through a libzip function
 * source. That source's callback opens the file only when libzip asks for its bytes, and refuses
 * it if its device, inode or size changed. The archive is then closed, reopened with consistency
 * checks and compared entry by entry with the files, synced, and renamed into place. Every failure
 * after the temporary file exists unlinks it. The first per-item failure is kept in one string
 * shared by all sources and reported in place of libzip's generic error.
 */
#include "model/duplicates/Archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/IoFault.h"
#include "core/Text.h"
#include "model/duplicates/FileOps.h"

namespace bexo::model::dups {

// Every leading slash is stripped, so "/home/a/b.txt" and "//home/a/b.txt" both give
// "home/a/b.txt"; a relative path is returned unchanged and "/" gives an empty name.
std::string ArchiveEntryName(const std::string& path) {
  size_t start = 0;
  while (start < path.size() && path[start] == '/') ++start;
  return path.substr(start);
}

namespace {

// Opens an item for reading, checked to be the file it was when chosen.
int OpenItem(const TArchiveItem& item, std::string& why) {
  // A null modification time means only device, inode and size are checked; `changed` is required
  // by OpenExpected but not used here.
  bool changed = false;
  return OpenExpected(item.path, item.device, item.inode, item.size, nullptr, why, changed);
}

// A zip source reading one item, opened only while libzip writes its entry (so one file is open at a
// time), failing should the file not be what was chosen or end early.
struct TItemSource {
  const TArchiveItem* item = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  std::string* failure = nullptr;
  int fd = -1;
  int64_t offset = 0;
  // The error libzip reads back through ZIP_SOURCE_ERROR after a command has returned -1.
  zip_error_t error;
};

// libzip calls this with OPEN before writing the entry, READ until it returns 0, CLOSE, and FREE
// when the source is released; the state belongs to the source and FREE deletes it.
zip_int64_t ItemCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<TItemSource*>(state);
  auto fail = [s](int zipError, const std::string& why) -> zip_int64_t {
    zip_error_set(&s->error, zipError, 0);
    // Only the first failure is recorded, so when several items fail the message names the
    // earliest one.
    if (s->failure->empty()) *s->failure = s->item->path + ": " + why;
    return -1;
  };
  switch (cmd) {
    case ZIP_SOURCE_OPEN: {
      std::string why;
      s->fd = OpenItem(*s->item, why);
      s->offset = 0;
      if (s->fd < 0) return fail(ZIP_ER_OPEN, why);
      return 0;
    }
    case ZIP_SOURCE_READ: {
      if (s->cancel && s->cancel->load()) return fail(ZIP_ER_CANCELLED, "cancelled");
      // Reads are capped at the bytes left of the scanned size: with size 10 and offset 8, a
      // request for 64 reads 2; at offset 10 it returns 0, which libzip takes as the end of the
      // entry.
      const size_t want = size_t(std::min<zip_uint64_t>(len, zip_uint64_t(s->item->size - s->offset)));
      size_t got = 0;
      while (got < want) {
        ssize_t r = ::pread(s->fd, static_cast<uint8_t*>(data) + got, want - got, s->offset + int64_t(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return fail(ZIP_ER_READ, std::string("cannot be read: ") + std::strerror(errno));
        // A file shorter than its scanned size fails the entry instead of storing it truncated.
        if (r == 0) return fail(ZIP_ER_READ, "the file ended before its size");
        got += size_t(r);
      }
      s->offset += int64_t(got);
      return zip_int64_t(got);
    }
    case ZIP_SOURCE_CLOSE:
      if (s->fd >= 0) ::close(s->fd);
      s->fd = -1;
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      // The size reported is the scanned size, which READ either delivers exactly or fails.
      st->size = zip_uint64_t(s->item->size);
      st->valid |= ZIP_STAT_SIZE;
      struct stat fs {};
      // The modification time is taken without following links; if lstat fails the entry simply
      // carries no time.
      if (::lstat(s->item->path.c_str(), &fs) == 0) {
        st->mtime = fs.st_mtime;
        st->valid |= ZIP_STAT_MTIME;
      }
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      if (s->fd >= 0) ::close(s->fd);
      zip_error_fini(&s->error);
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // Only these commands are declared, which makes the source read-only: no seeking or writing
      // is offered to libzip.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

std::string ZipErrorText(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string s = zip_error_strerror(&e);
  zip_error_fini(&e);
  return s;
}

// Compares an entry of the reopened archive with its source file.
bool EntryMatches(zip_t* za, zip_uint64_t index, const TArchiveItem& item, std::string& why) {
  zip_stat_t st;
  zip_stat_init(&st);
  // Entry i is checked by its raw stored name and size against the name and size the item was
  // written with.
  if (zip_stat_index(za, index, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
      !(st.valid & ZIP_STAT_SIZE) || ArchiveEntryName(item.path) != st.name || st.size != zip_uint64_t(item.size)) {
    why = "its entry in the archive is not as written";
    return false;
  }
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entry(zip_fopen_index(za, index, 0), zip_fclose);
  if (!entry) {
    why = "its entry in the archive cannot be read";
    return false;
  }
  int fd = OpenItem(item, why);
  if (fd < 0) return false;
  // The entry is read in chunks of up to 1 MiB, and the same byte range is read from the file into
  // the second buffer.
  std::vector<uint8_t> a(1 << 20), b(1 << 20);
  int64_t offset = 0;
  bool same = true;
  while (same) {
    zip_int64_t n = zip_fread(entry.get(), a.data(), a.size());
    if (n < 0) {
      why = "its entry in the archive cannot be read";
      same = false;
      break;
    }
    if (n == 0) break;
    size_t got = 0;
    while (got < size_t(n)) {
      ssize_t r = ::pread(fd, b.data() + got, size_t(n) - got, offset + int64_t(got));
      if (r < 0 && errno == EINTR) continue;
      // A read error or early end leaves `got` short, which the comparison below reports as a
      // difference.
      if (r <= 0) break;
      got += size_t(r);
    }
    if (got != size_t(n) || std::memcmp(a.data(), b.data(), got) != 0) {
      why = "its entry in the archive differs from the file";
      same = false;
    }
    offset += n;
  }
  ::close(fd);
  // Reaching the entry's end before the file's size means bytes are missing from the entry.
  if (same && offset != item.size) {
    why = "its entry in the archive is shorter than the file";
    same = false;
  }
  return same;
}

}  // namespace

TArchiveResult WriteArchive(const std::string& archivePath, const std::vector<TArchiveItem>& items, bool replaceExisting,
                            const std::atomic<bool>* cancel) {
  TArchiveResult result;
  // Both vectors are sized before any early return, so their indices always match `items` and
  // unverified items stay false.
  result.verified.assign(items.size(), false);
  result.itemErrors.assign(items.size(), {});
  const std::string folder = FolderOf(archivePath);
  const std::string name = archivePath.substr(archivePath.rfind('/') + 1);
  // The temporary file sits in the archive's own folder so the final rename stays on one file
  // system; "/d/a.zip" gives "/d/.a.zip.bexo-zip-XXXXXX", whose Xs mkstemp replaces.
  std::string pattern = folder + "/." + name + ".bexo-zip-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (iofault::ShouldFail(iofault::Op::Open)) {
    result.error = "the archive cannot be created: injected failure";
    return result;
  }
  // mkstemp creates the file exclusively, reserving the name; it is closed at once and zip_open
  // truncates it.
  int tfd = ::mkstemp(buf.data());
  if (tfd < 0) {
    result.error = std::string("the archive cannot be created: ") + std::strerror(errno);
    return result;
  }
  ::close(tfd);
  const std::string temp = buf.data();
  // Unlinks the temporary file, records why, and returns the result with every item still
  // unverified.
  auto fail = [&](const std::string& why) {
    ::unlink(temp.c_str());
    result.error = why;
    return result;
  };

  int err = 0;
  zip_t* za = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) return fail("the archive cannot be created: " + ZipErrorText(err));
  std::string failure;
  for (const auto& item : items) {
    // Once zip_source_function succeeds the state belongs to the source and is freed through
    // ZIP_SOURCE_FREE; only on its failure is it deleted here.
    auto* state = new TItemSource;
    state->item = &item;
    state->cancel = cancel;
    state->failure = &failure;
    zip_error_init(&state->error);
    zip_source_t* src = zip_source_function(za, ItemCallback, state);
    if (!src) {
      zip_error_fini(&state->error);
      delete state;
      zip_discard(za);
      return fail("the archive cannot be written: out of memory");
    }
    const std::string entry = ArchiveEntryName(item.path);
    zip_int64_t index =
        zip_file_add(za, entry.c_str(), src, text::IsValidUtf8(entry) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_RAW);
    if (index < 0) {
      // A failed zip_file_add leaves the source with the caller, so it is freed here.
      zip_source_free(src);
      std::string why = zip_strerror(za);
      zip_discard(za);
      return fail("the archive cannot take " + item.path + ": " + why);
    }
    // Deflate at compression level 1.
    zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
  }
  if (iofault::ShouldFail(iofault::Op::Write)) {
    zip_discard(za);
    return fail("the archive cannot be written: injected failure");
  }
  // The files are actually read during zip_close, so a callback failure surfaces here and the
  // shared failure text names the file.
  if (zip_close(za) != 0) {
    std::string why = failure.empty() ? std::string(zip_strerror(za)) : failure;
    zip_discard(za);
    return fail("the archive cannot be written: " + why);
  }

  // Read it back: each entry against its file.
  za = zip_open(temp.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!za) return fail("the archive written cannot be read back: " + ZipErrorText(err));
  const zip_int64_t entries = zip_get_num_entries(za, 0);
  // Entries keep the order they were added in, so entry i belongs to item i.
  for (size_t i = 0; i < items.size(); ++i) {
    if (zip_int64_t(i) >= entries) {
      result.itemErrors[i] = "it is missing from the archive";
      continue;
    }
    std::string why;
    result.verified[i] = EntryMatches(za, zip_uint64_t(i), items[i], why);
    if (!result.verified[i]) result.itemErrors[i] = why;
  }
  zip_discard(za);

  int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  // The temporary archive is flushed to disk before the rename, so the chosen name never points at
  // an archive that is not yet on disk.
  const bool synced = fd >= 0 && !iofault::ShouldFail(iofault::Op::Fsync) && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!synced) {
    // Once syncing fails nothing is put in place, so every verification is withdrawn.
    result.verified.assign(items.size(), false);
    return fail("the archive cannot be synced to disk");
  }
  int e = 0;
  // With consent a plain rename replaces an existing archive in one step; otherwise
  // RenameNoReplace fails with EEXIST when the name is taken.
  if (replaceExisting) {
    if (iofault::ShouldFail(iofault::Op::Rename))
      e = EIO;
    else if (::rename(temp.c_str(), archivePath.c_str()) != 0)
      e = errno;
  } else {
    e = RenameNoReplace(temp, archivePath);
  }
  if (e != 0) {
    result.verified.assign(items.size(), false);
    return fail("the archive cannot be put in place: " + std::string(std::strerror(e)));
  }
  // Syncs the folder so the rename itself is recorded on disk.
  SyncFolder(folder);
  result.written = true;
  return result;
}

}  // namespace bexo::model::dups
