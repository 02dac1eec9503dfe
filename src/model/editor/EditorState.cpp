/*
 * Implements the editor's working state: Reset fills the shown values from one record and the
 * baseline from the file as read, then edits change only values, rows and pictures. Changed and
 * the *Changed checks compare against that baseline. Rows and pictures that came from the file
 * keep their frame index or handle, so deleting one records it in deleted_ or deletedPictures for
 * the save planner to remove. Reset must run before any field access, since it sizes values_,
 * baseline_ and locked_.
 */
#include "model/editor/EditorState.h"

#include <algorithm>

#include "core/Text.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "model/editor/PictureInfo.h"

namespace bexo::model {

const char* RowListName(TRowList list) {
  // Indexed by the enum's int value, so this order must match TRowList; RowListFromName searches
  // the same table.
  static const char* kNames[kRowListCount] = {"people", "musicians", "comments", "urls", "ufids", "txxx"};
  return kNames[int(list)];
}

// Linear search by exact name; on no match `out` is left untouched.
bool RowListFromName(const std::string& name, TRowList& out) {
  for (int i = 0; i < kRowListCount; ++i)
    if (name == RowListName(TRowList(i))) {
      out = TRowList(i);
      return true;
    }
  return false;
}

// The two people lists show on every path; the four frame lists only on ID3v2.
bool RowListShown(TRowList list, TEditorPath path) {
  return list == TRowList::People || list == TRowList::Musicians || path == TEditorPath::ID3v2;
}

// Integer division truncates: 1999 bytes shows "1 kbs", 999 bytes "0 kbs".
std::string PictureSizeText(int64_t bytes) { return std::to_string(bytes / 1000) + " kbs"; }

bool DescribePicture(const std::vector<uint8_t>& bytes, TEditorPicture& out, std::string* why) {
  if (bytes.empty()) {
    if (why) *why = "the picture file is empty";
    return false;
  }
  const TPictureInfo info = ReadPictureInfo(bytes);
  // Both a known kind and a MIME type are required; either missing rejects the bytes.
  if (info.kind == TPictureKind::Unknown || info.MIMEType.empty()) {
    if (why) *why = "not a picture (JPEG, PNG, GIF, BMP, WebP or TIFF)";
    return false;
  }
  out.mime = info.MIMEType;
  out.width = info.Width;
  out.height = info.Height;
  out.depth = info.ColorDepth;
  out.colors = info.NoOfColors;
  // The bytes are copied into a shared buffer, so copies of this picture share one buffer.
  out.bytes = std::make_shared<const std::vector<uint8_t>>(bytes);
  return true;
}

std::string PictureTypeText(uint32_t type, TEditorPath path) {
  if (path != TEditorPath::Unified) return PictureTypeName(type);
  // The unified path's list spells two of the picture windows' captions its own way.
  if (type == 1) return "32x32 pixels file icon (PNG only)";
  if (type == 5) return " Leaflet page";
  const auto& captions = PictureTypeCaptions();
  // A type beyond the caption list falls back to caption 0.
  return type < captions.size() ? captions[type] : captions[0];
}

std::vector<TEditorRow> PeopleRows(const std::vector<std::string>& lines) {
  std::vector<TEditorRow> rows;
  for (const auto& line : lines) {
    // Splits at the first '=': "Producer=A=B" gives "Producer" and "A=B"; lines with no '=' are
    // skipped.
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    rows.push_back({line.substr(0, eq), line.substr(eq + 1), "", -1, false});
  }
  return rows;
}

std::vector<TEditorRow> SummaryRows(const std::vector<TSummaryItem>& items) {
  std::vector<TEditorRow> rows;
  for (const auto& i : items) rows.push_back({i.description, i.value, "", i.frameIndex, false});
  return rows;
}

void TEditorState::Reset(TEditorPath p, const TMp3Song& shown, const TMp3Song& asRead,
                         const std::function<std::string(int)>& commentLanguage) {
  path = p;
  values_ = ShowFields(shown, p);
  baseline_ = ShowFields(asRead, p);
  // Locks survive a Reset when the field count is unchanged, which keeps them across a reload
  // after saving; a different count unlocks every field.
  if (locked_.size() != values_.size()) locked_.assign(values_.size(), false);
  lyricsLanguage = shown.LyricsLanguage;
  lyricsDescription = shown.LyricsDescription;
  baselineLyricsLanguage = asRead.LyricsLanguage;
  baselineLyricsDescription = asRead.LyricsDescription;
  rows_[int(TRowList::People)] = PeopleRows(shown.InvolvedPeople);
  rows_[int(TRowList::Musicians)] = PeopleRows(shown.InstrumentArtist);
  baselineRows_[int(TRowList::People)] = PeopleRows(asRead.InvolvedPeople);
  baselineRows_[int(TRowList::Musicians)] = PeopleRows(asRead.InstrumentArtist);
  // The frame lists carry frame indexes, so they come from the file as it is now.
  const bool id3 = p == TEditorPath::ID3v2;
  rows_[int(TRowList::Comments)] = id3 ? SummaryRows(asRead.Comments) : std::vector<TEditorRow>{};
  rows_[int(TRowList::Urls)] = id3 ? SummaryRows(asRead.WXXX) : std::vector<TEditorRow>{};
  rows_[int(TRowList::Ufids)] = id3 ? SummaryRows(asRead.UFID) : std::vector<TEditorRow>{};
  rows_[int(TRowList::Txxx)] = id3 ? SummaryRows(asRead.TXXX) : std::vector<TEditorRow>{};
  // The callback receives each comment row's frame index and supplies its language.
  if (commentLanguage)
    for (auto& r : rows_[int(TRowList::Comments)]) r.language = commentLanguage(r.frame);
  // The baseline is copied after the languages are filled, so the frame lists start equal to their
  // baseline.
  for (int l = int(TRowList::Comments); l < kRowListCount; ++l) baselineRows_[size_t(l)] = rows_[size_t(l)];
  // Recorded deletions refer to the file as read before, so they are dropped along with the old
  // rows.
  for (auto& d : deleted_) d.clear();
  pictures.clear();
  deletedPictures.clear();
}

bool TEditorState::Set(int field, const std::string& value, std::string* why) {
  // Checks run in order: range, then lock, then ValidFieldValue; the first failure sets `why`.
  if (field < 0 || field >= int(values_.size())) {
    if (why) *why = "no such field";
    return false;
  }
  if (locked_[size_t(field)]) {
    if (why) *why = "the field is locked";
    return false;
  }
  if (!ValidFieldValue(field, value, why)) return false;
  values_[size_t(field)] = value;
  return true;
}

void TEditorState::FlipAllLocks() {
  // Each lock flips on its own, so a mix of locked and unlocked fields swaps rather than all
  // becoming one state.
  for (size_t i = 0; i < locked_.size(); ++i) locked_[i] = !locked_[i];
}

void TEditorState::ClearAll() {
  // Locks are ignored here, so locked fields empty too.
  for (int i = 0; i < int(values_.size()); ++i) values_[size_t(i)] = EmptyFieldValue(i);
}

void TEditorState::LeaveProduced() {
  const int f = Fields().produced;
  // A value equal to the baseline is left alone, so text read from the file is not prefixed a
  // second time.
  if (!locked_[size_t(f)] && !values_[size_t(f)].empty() && Changed(f)) values_[size_t(f)] = ProducedText(values_[size_t(f)]);
}

bool TEditorState::LyricsChanged() const {
  const int f = Fields().lyrics;
  if (Changed(f)) return true;
  // Language and description count only on ID3v2 and only while the lyrics text is non-empty.
  if (path != TEditorPath::ID3v2 || Value(f).empty()) return false;
  return lyricsLanguage != baselineLyricsLanguage || lyricsDescription != baselineLyricsDescription;
}

void TEditorState::AddRow(TRowList list, TEditorRow row) {
  // Frame -1 marks the row as new, so DeleteRow later records no frame for it.
  row.frame = -1;
  row.changed = true;
  rows_[size_t(list)].push_back(std::move(row));
}

bool TEditorState::EditRow(TRowList list, int row, const std::string& first, const std::string& second,
                           const std::string& language) {
  auto& rows = rows_[size_t(list)];
  if (row < 0 || row >= int(rows.size())) return false;
  TEditorRow& r = rows[size_t(row)];
  // An identical edit succeeds without setting `changed`.
  if (r.first == first && r.second == second && r.language == language) return true;
  r.first = first;
  r.second = second;
  r.language = language;
  r.changed = true;
  return true;
}

bool TEditorState::DeleteRow(TRowList list, int row) {
  auto& rows = rows_[size_t(list)];
  if (row < 0 || row >= int(rows.size())) return false;
  // Only rows that came from the file record their frame; a new row just disappears.
  if (rows[size_t(row)].frame >= 0) deleted_[size_t(list)].push_back(rows[size_t(row)].frame);
  rows.erase(rows.begin() + row);
  return true;
}

// Row equality looks at first and second only, in order, so a language-only edit does not count
// here.
bool TEditorState::PeopleChanged(TRowList list) const { return rows_[size_t(list)] != baselineRows_[size_t(list)]; }

bool TEditorState::AddPicture(const std::vector<uint8_t>& bytes, const std::string& sourceFile, uint32_t type,
                              const std::string& description, std::string* why) {
  TEditorPicture p;
  if (!DescribePicture(bytes, p, why)) return false;
  p.handle = -1;
  p.type = std::min<uint32_t>(type, 20);
  // The placeholder text is stored as an empty description.
  p.description = description == kNewPictureDescription ? std::string() : description;
  p.sourceFile = sourceFile;
  pictures.push_back(std::move(p));
  return true;
}

bool TEditorState::EditPicture(int index, uint32_t type, const std::string& description) {
  if (index < 0 || index >= int(pictures.size())) return false;
  TEditorPicture& p = pictures[size_t(index)];
  const std::string d = description == kNewPictureDescription ? std::string() : description;
  if (p.type == type && p.description == d) return true;
  p.type = std::min<uint32_t>(type, 20);
  p.description = d;
  p.edited = true;
  return true;
}

bool TEditorState::DeletePicture(int index) {
  if (index < 0 || index >= int(pictures.size())) return false;
  // Only pictures from the file (handle >= 0) are kept for deletion; added ones just vanish.
  if (pictures[size_t(index)].handle >= 0) deletedPictures.push_back(pictures[size_t(index)]);
  pictures.erase(pictures.begin() + index);
  return true;
}

bool TEditorState::ReplacePicture(int index, const std::vector<uint8_t>& bytes, const std::string& sourceFile,
                                  std::string* why) {
  if (index < 0 || index >= int(pictures.size())) {
    if (why) *why = "no such picture";
    return false;
  }
  // Starting from a copy keeps handle, type and description; DescribePicture then overwrites the
  // bytes, MIME type and size.
  TEditorPicture p = pictures[size_t(index)];
  if (!DescribePicture(bytes, p, why)) return false;
  // An added picture (handle -1) stays an added picture rather than a replaced one.
  p.replaced = p.handle >= 0;
  p.sourceFile = sourceFile;
  pictures[size_t(index)] = std::move(p);
  return true;
}

bool TEditorState::PicturesChanged() const {
  // Any deletion, added picture, edit or replacement makes the pictures differ from the file.
  if (!deletedPictures.empty()) return true;
  for (const auto& p : pictures)
    if (p.handle < 0 || p.edited || p.replaced) return true;
  return false;
}

}  // namespace bexo::model
