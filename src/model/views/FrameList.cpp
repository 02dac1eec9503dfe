/*
 * Lists one file's ID3v2 frames, dumps their data, reads the name/value rows of FLAC or unified
 * tags, and deletes exactly one frame or row. Every load here switches off the parsing of audio
 * attributes and, for ID3v2, cover art, so only the tag is read. Each deletion reloads the file
 * into a fresh tag object, checks the entry at the given position against what the caller shows,
 * deletes by position and saves. When asked, TDateKeeper reads the modification time before the
 * save and writes it back only after a successful save. Native result codes are turned into
 * unified codes before they leave this file.
 */
#include "model/views/FrameList.h"

#include <algorithm>

#include "core/FileInfo.h"
#include "core/Text.h"
#include "formats/flac/FlacTag.h"
#include "formats/id3v2/FrameDump.h"
#include "model/settings/IniFile.h"
#include "tags/ResultCodes.h"
#include "tags/Tags.h"

namespace bexo::model {

namespace {

// Native 0 and 1 both count as success, 4 becomes urCannotOpen, and any other code goes through
// TTags::TranslateResult.
int Id3LoadResult(int native) {
  if (native == 0 || native == 1) return 0;
  if (native == 4) return urCannotOpen;
  return TTags::TranslateResult(ttID3v2, native);
}

// Keeps the file's modification time across a save when asked.
class TDateKeeper {
 public:
  // The time is read here, so the keeper must be built before the file is written; `have_` stays
  // false when keeping is off or the read fails, and Restore then does nothing.
  TDateKeeper(const std::string& file, bool keep) : file_(file) {
    have_ = keep && fileinfo::GetModifiedTime(file, time_);
  }
  void Restore() {
    if (have_) fileinfo::SetModifiedTime(file_, time_);
  }

 private:
  std::string file_;
  timespec time_{};
  bool have_ = false;
};

// A frame with a stored ID different from its ID, such as stored "TT2" with ID "TIT2", gives id
// "TT2" and savedAs "TIT2"; when both match, or nothing is stored, savedAs stays empty.
TListedFrame ListedOf(const TID3v2Frame& f) {
  TListedFrame out;
  out.id = f.StoredID.empty() ? f.ID : f.StoredID;
  if (!f.StoredID.empty() && f.StoredID != f.ID) out.savedAs = f.ID;
  out.storedSize = f.Size;
  return out;
}

}  // namespace

TFrameList::TFrameList() {
  tag_.ParseAudioAttributes = false;
  tag_.ParseCoverArts = false;
}

void TFrameList::Clear() {
  tag_.Clear();
  file_.clear();
}

int TFrameList::Load(const std::string& file) {
  // Emptied first: a failed load never leaves the rows of an earlier file behind.
  Clear();
  file_ = file;
  // This is set again before every load, so each load skips audio attribute parsing whatever the
  // tag held before.
  tag_.ParseAudioAttributes = false;
  const int rc = Id3LoadResult(tag_.LoadFromFile(file, true));
  // Clearing after a failure makes Count 0, so the list is empty and shows no rows from a partly
  // read tag.
  if (rc != 0) tag_.Clear();
  return rc;
}

TListedFrame TFrameList::Frame(int index) const {
  // An index out of range gives an empty entry with size 0 instead of touching Frames.
  if (index < 0 || index >= Count()) return {};
  return ListedOf(*tag_.Frames[size_t(index)]);
}

std::span<const uint8_t> TFrameList::Data(int index) const {
  if (index < 0 || index >= Count()) return {};
  return tag_.Frames[size_t(index)]->Data;
}

std::vector<std::string> TFrameList::DumpLines(int index) const { return FrameDumpLines(Data(index)); }

// For an entry with id "TT2" and savedAs "TIT2", both "TT2" and "TIT2" match; the emptiness check
// keeps an empty `wanted` from matching through an empty savedAs.
bool FrameHasId(const TListedFrame& frame, const std::string& wanted) {
  return frame.id == wanted || (!frame.savedAs.empty() && frame.savedAs == wanted);
}

// The checks run in a fixed order (regular file, load, tag present, position, shown entry, wanted
// ID), and each failing check returns before anything is written.
TDeleteOutcome DeleteFrameAt(const TFrameDeleteRequest& request) {
  TDeleteOutcome out;
  if (fileinfo::KindOf(request.file) != fileinfo::Kind::Regular) {
    out.status = TDeleteStatus::Missing;
    out.result = urCannotOpen;
    return out;
  }
  TID3v2Tag tag;
  tag.ParseAudioAttributes = false;
  tag.ParseCoverArts = false;
  const int loaded = Id3LoadResult(tag.LoadFromFile(request.file, true));
  if (loaded != 0) {
    out.status = TDeleteStatus::Failed;
    out.result = loaded;
    return out;
  }
  if (!tag.Loaded) {
    out.status = TDeleteStatus::NoTag;
    out.result = urNoTag;
    return out;
  }
  if (request.index < 0 || request.index >= tag.FrameCount()) {
    out.status = TDeleteStatus::NoFrame;
    out.result = urNoTag;
    return out;
  }
  const TID3v2Frame& f = *tag.Frames[size_t(request.index)];
  const TListedFrame listed = ListedOf(f);
  out.id = listed.id;
  out.size = listed.storedSize;
  // The shown check runs only when shownId is given, and then shownData must also be there and
  // equal byte for byte; shownData alone is not checked.
  if (request.shownId && (listed.id != *request.shownId || !request.shownData ||
                          !std::equal(f.Data.begin(), f.Data.end(), request.shownData->begin(), request.shownData->end()))) {
    out.status = TDeleteStatus::Changed;
    out.result = urNoTag;
    return out;
  }
  if (request.onlyId && !FrameHasId(listed, *request.onlyId)) {
    out.status = TDeleteStatus::WrongId;
    out.result = urNoTag;
    return out;
  }
  // This is decided before the deletion: a tag holding exactly one frame is left empty, and so
  // removed.
  out.tagRemoved = tag.FrameCount() == 1;
  // A dry run reports Deleted with result 0 and the found ID and size, but leaves the file as it
  // is.
  if (request.dryRun) {
    out.status = TDeleteStatus::Deleted;
    return out;
  }
  tag.DeleteFrame(request.index);
  TDateKeeper date(request.file, request.preserveDate);
  const int native = tag.SaveToFile(request.file, true);
  if (native != 0) {
    out.status = TDeleteStatus::Failed;
    // Save codes are mapped the way Id3LoadResult maps load codes, except that native 1 is a
    // failure here.
    out.result = native == 4 ? int(urCannotOpen) : TTags::TranslateResult(ttID3v2, native);
    return out;
  }
  date.Restore();
  out.status = TDeleteStatus::Deleted;
  out.result = 0;
  return out;
}

// ---- Name/value rows ----

TRowSource RowSourceFor(const std::string& file) {
  return fileinfo::UpperExtension(file) == ".FLAC" ? TRowSource::Flac : TRowSource::Unified;
}

namespace {

// A "no tag" result counts as success with `Loaded` false: LoadNameValueRows then returns no rows
// and 0, and DeleteRowAt turns it into urNoTag.
int LoadFlac(TFlacTag& flac, const std::string& file) {
  const int native = flac.LoadFromFile(file);
  if (native == 0 || TFlacTag::IsNoTagResult(native)) return 0;
  return TTags::TranslateResult(ttFlac, native);
}

void ConfigureUnified(TTags& tags) {
  tags.ParseCoverArts = true;
  tags.ParseAudioAttributes = true;
}

std::vector<TNameValueRow> RowsOf(TFlacTag& flac) {
  std::vector<TNameValueRow> rows;
  for (auto& c : flac.Tags) rows.push_back({c.Name, c.GetAsText()});
  return rows;
}

std::vector<TNameValueRow> RowsOf(const TTags& tags) {
  std::vector<TNameValueRow> rows;
  // Unified item names are upper-cased here, while FLAC comment names keep their stored case.
  for (const auto& t : tags.Tags) rows.push_back({text::AsciiUpper(t->Name), t->Value});
  return rows;
}

}  // namespace

// `result` may be null; the rows stay empty whenever the code is not 0.
std::vector<TNameValueRow> LoadNameValueRows(const std::string& file, TRowSource source, int* result) {
  int rc = 0;
  std::vector<TNameValueRow> rows;
  if (fileinfo::KindOf(file) != fileinfo::Kind::Regular) {
    rc = urCannotOpen;
  } else if (source == TRowSource::Flac) {
    TFlacTag flac;
    rc = LoadFlac(flac, file);
    if (rc == 0) rows = RowsOf(flac);
  } else {
    TTags tags;
    ConfigureUnified(tags);
    rc = tags.LoadFromFile(file);
    if (rc == 0) rows = RowsOf(tags);
  }
  if (result) *result = rc;
  return rows;
}

TDeleteOutcome DeleteRowAt(const std::string& file, TRowSource source, int index, const TNameValueRow& shown,
                           bool preserveDate) {
  TDeleteOutcome out;
  if (fileinfo::KindOf(file) != fileinfo::Kind::Regular) {
    out.status = TDeleteStatus::Missing;
    out.result = urCannotOpen;
    return out;
  }
  // `out.id` is set before the comparison, so a Changed outcome names the entry now at that
  // position.
  auto check = [&](const std::vector<TNameValueRow>& rows) {
    if (index < 0 || index >= int(rows.size())) {
      out.status = TDeleteStatus::NoFrame;
      out.result = urNoTag;
      return false;
    }
    out.id = rows[size_t(index)].name;
    if (rows[size_t(index)].name != shown.name || rows[size_t(index)].value != shown.value) {
      out.status = TDeleteStatus::Changed;
      out.result = urNoTag;
      return false;
    }
    return true;
  };
  // Here the time is read before the load, so it is the time from before any write.
  TDateKeeper date(file, preserveDate);
  int rc;
  if (source == TRowSource::Flac) {
    TFlacTag flac;
    rc = LoadFlac(flac, file);
    // A FLAC file read without a comment block becomes urNoTag and so NoTag, while other load
    // failures become Failed.
    if (rc == 0 && !flac.Loaded) rc = urNoTag;
    if (rc != 0) {
      out.status = rc == urNoTag ? TDeleteStatus::NoTag : TDeleteStatus::Failed;
      out.result = rc;
      return out;
    }
    if (!check(RowsOf(flac))) return out;
    flac.DeleteFrame(index);
    const int native = flac.SaveToFile(file);
    rc = native == 0 ? 0 : TTags::TranslateResult(ttFlac, native);
  } else {
    TTags tags;
    ConfigureUnified(tags);
    rc = tags.LoadFromFile(file);
    if (rc != 0) {
      out.status = TDeleteStatus::Failed;
      out.result = rc;
      return out;
    }
    if (!check(RowsOf(tags))) return out;
    // The item is deleted from the same set the check just read, so the index refers to the
    // checked row.
    tags.Delete(index);
    rc = tags.SaveToFile(file, ttAutomatic);
  }
  if (rc != 0) {
    out.status = TDeleteStatus::Failed;
    out.result = rc;
    return out;
  }
  date.Restore();
  out.status = TDeleteStatus::Deleted;
  out.result = 0;
  return out;
}

// Only the names are written. CR and LF become spaces so each name stays on one line, for example
// "A\r\nB" becomes "A  B" followed by "\n". An empty row list writes an empty file.
bool SaveRowNames(const std::string& path, const std::vector<TNameValueRow>& rows, std::string* error) {
  std::string text;
  for (const auto& r : rows) {
    std::string name = text::SanitizeUtf8(r.name);
    std::replace(name.begin(), name.end(), '\n', ' ');
    std::replace(name.begin(), name.end(), '\r', ' ');
    text += name + "\n";
  }
  return WriteFileAtomically(path, text, error);
}

}  // namespace bexo::model
