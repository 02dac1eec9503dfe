/*
 * Parses INI text into ordered sections of key/value pairs, serves lookups and edits with names
 * compared by text::SameText, and turns the sections back into text for saving. Load reads the
 * whole file and passes it to LoadFromText. Save builds the text with ToText and passes it to
 * WriteFileAtomically. That function writes a temporary file in the target's folder, syncs it and
 * renames it over the target. Comment lines are not kept, so a saved file holds only sections and
 * entries.
 */
#include "model/settings/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/IoFault.h"
#include "core/Text.h"

namespace bexo::model {

std::optional<bool> ParseIniBool(const std::string& t) {
  // Blanks around the text are trimmed and letters are upper-cased before comparing, so " yes " is
  // true and "2" gives nothing.
  std::string u = text::AsciiUpper(text::Trim(t));
  if (u == "TRUE" || u == "YES" || u == "Y" || u == "1") return true;
  if (u == "FALSE" || u == "NO" || u == "N" || u == "0") return false;
  return std::nullopt;
}

bool TIniFile::Load(const std::string& path, std::string* error) {
  // Cleared first, so a missing or unreadable file never leaves entries from an earlier load.
  sections_.clear();
  std::error_code ec;
  // An error while checking existence also counts as a missing file and returns true with an empty
  // INI.
  if (!std::filesystem::exists(path, ec)) return true;
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  LoadFromText(ss.str());
  return true;
}

void TIniFile::LoadFromText(const std::string& raw) {
  sections_.clear();
  std::string_view all(raw);
  // A UTF-8 byte-order mark at the very start is skipped.
  if (all.substr(0, 3) == "\xEF\xBB\xBF") all.remove_prefix(3);
  Section* current = nullptr;
  for (const std::string& rawLine : text::SplitLines(all)) {
    std::string line = text::Trim(text::Utf8OrCp1252(rawLine));
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // A repeated section header that SameText accepts as the same name continues the first section
    // instead of adding a second one.
    if (line.front() == '[' && line.back() == ']') {
      std::string name = line.substr(1, line.size() - 2);
      current = find(name);
      if (!current) {
        sections_.push_back({name, {}});
        current = &sections_.back();
      }
      continue;
    }
    size_t eq = line.find('=');
    // Lines without '=' and entries before the first section header are dropped.
    if (eq == std::string::npos || !current) continue;
    std::string key = text::Trim(line.substr(0, eq));
    // Only the key is trimmed again, so "Key = value" gives key "Key" and value " value". Trailing
    // blanks were already removed with the whole line.
    std::string value = line.substr(eq + 1);
    bool replaced = false;
    for (auto& [k, v] : current->entries) {
      if (text::SameText(k, key)) {
        v = value;
        replaced = true;
        break;
      }
    }
    // A repeated key overwrites the earlier value but keeps its place.
    if (!replaced) current->entries.emplace_back(key, value);
  }
}

std::string TIniFile::ToText() const {
  std::string out;
  for (const auto& s : sections_) {
    // A blank line separates sections, and every line ends in "\n".
    if (!out.empty()) out += "\n";
    out += "[" + s.name + "]\n";
    for (const auto& [k, v] : s.entries) out += k + "=" + v + "\n";
  }
  return out;
}

bool TIniFile::Save(const std::string& path, std::string* error) const { return WriteFileAtomically(path, ToText(), error); }

TIniFile::Section* TIniFile::find(const std::string& name) {
  for (auto& s : sections_)
    if (text::SameText(s.name, name)) return &s;
  return nullptr;
}

const TIniFile::Section* TIniFile::find(const std::string& name) const {
  for (const auto& s : sections_)
    if (text::SameText(s.name, name)) return &s;
  return nullptr;
}

std::optional<std::string> TIniFile::Get(const std::string& section, const std::string& key) const {
  const Section* s = find(section);
  if (!s) return std::nullopt;
  for (const auto& [k, v] : s->entries)
    if (text::SameText(k, key)) return v;
  return std::nullopt;
}

void TIniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
  Section* s = find(section);
  // A missing section or key is added at the end, so the existing order is kept.
  if (!s) {
    sections_.push_back({section, {}});
    s = &sections_.back();
  }
  for (auto& [k, v] : s->entries) {
    if (text::SameText(k, key)) {
      v = value;
      return;
    }
  }
  s->entries.emplace_back(key, value);
}

void TIniFile::RemoveKey(const std::string& section, const std::string& key) {
  Section* s = find(section);
  if (!s) return;
  std::erase_if(s->entries, [&](const auto& e) { return text::SameText(e.first, key); });
}

void TIniFile::RemoveSection(const std::string& section) {
  std::erase_if(sections_, [&](const Section& s) { return text::SameText(s.name, section); });
}

bool TIniFile::HasSection(const std::string& section) const { return find(section) != nullptr; }

std::vector<std::string> TIniFile::Sections() const {
  std::vector<std::string> out;
  for (const auto& s : sections_) out.push_back(s.name);
  return out;
}

std::vector<std::pair<std::string, std::string>> TIniFile::Keys(const std::string& section) const {
  const Section* s = find(section);
  return s ? s->entries : std::vector<std::pair<std::string, std::string>>{};
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error) {
  namespace fs = std::filesystem;
  // Turns an errno into its message; 0 becomes EIO, so a message is always set.
  auto fail = [error](int code) {
    if (error) *error = std::strerror(code ? code : EIO);
    return false;
  };
  fs::path target(path);
  std::error_code ec;
  // A link is followed: its target gets the new text and the link stays.
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }
  // Missing folders are created; an error here is ignored and shows up when mkstemp fails.
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
  // A hidden temporary name in the target's own folder, so the rename happens inside one file
  // system; mkstemp replaces the trailing XXXXXX.
  std::string pattern = folder + "/." + target.filename().string() + ".bexo-save-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // The iofault hook can make this step fail as if access were refused.
  if (iofault::ShouldFail(iofault::Op::Open)) return fail(EACCES);
  int fd = ::mkstemp(name.data());
  if (fd < 0) return fail(errno);
  bool ok = true;
  int savedErrno = 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    if (iofault::ShouldFail(iofault::Op::Write)) {
      ok = false;
      savedErrno = ENOSPC;
      break;
    }
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A write interrupted by a signal is retried; a write of zero bytes is treated as out of
    // space.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok = false;
      savedErrno = w < 0 ? errno : ENOSPC;
    } else {
      done += size_t(w);
    }
  }
  struct stat st {};
  // The new file takes the old file's permission bits, or 0644 when there is no old file, in place
  // of mkstemp's own.
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  if (ok && ::fchmod(fd, mode) != 0) {
    ok = false;
    savedErrno = errno;
  }
  // The contents reach the disk before the rename, so the target never names a partly written
  // file.
  if (ok && (iofault::ShouldFail(iofault::Op::Fsync) || ::fsync(fd) != 0)) {
    ok = false;
    savedErrno = errno ? errno : EIO;
  }
  // A close error only counts when nothing failed before it, so the first error is the one
  // reported.
  if (::close(fd) != 0 && ok) {
    ok = false;
    savedErrno = errno;
  }
  if (ok && (iofault::ShouldFail(iofault::Op::Rename) || ::rename(name.data(), target.c_str()) != 0)) {
    ok = false;
    savedErrno = errno ? errno : EIO;
  }
  // On any failure the temporary file is removed and the target is left as it was.
  if (!ok) {
    ::unlink(name.data());
    return fail(savedErrno);
  }
  // The rename itself is made durable with the folder.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  // A failure to sync the folder is ignored, because the new file is already in place.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace bexo::model
