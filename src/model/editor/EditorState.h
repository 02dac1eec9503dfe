#pragma once
// What one editor holds between opening and saving: the value each field shows, the value the file
// holds for it (the baseline: the same field as the path's loader reads the file), the locks, the
// rows of the six lists, the lyrics' language and description, and the pictures. Editing changes
// only this state; the file is written by the save planner, and then only where a field differs
// from its baseline.
//
// Rows and pictures keep the index their frame, item or picture had when the file was read (their
// handle): deleting one row or picture never makes another row edit a different frame.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/editor/EditorFields.h"

namespace bexo::model {

// The six lists, in the order of the pages that show them.
enum class TRowList : int { People = 0, Musicians, Comments, Urls, Ufids, Txxx };
constexpr int kRowListCount = 6;
// "people", "musicians", "comments", "urls", "ufids", "txxx"
const char* RowListName(TRowList list);
bool RowListFromName(const std::string& name, TRowList& out);
// Only MP3 files show the comment, URL, UFID and TXXX lists; every file shows the people lists.
bool RowListShown(TRowList list, TEditorPath path);

struct TEditorRow {
  std::string first;     // function, instrument, description or owner
  std::string second;    // name, artist, comment, URL, identifier or text
  std::string language;  // comments: the three-letter language
  int frame = -1;        // the frame's index in the tag as read; -1 for a row that is no frame yet
  bool changed = false;  // edited since the file was read
  bool operator==(const TEditorRow& o) const { return first == o.first && second == o.second; }
};

struct TEditorPicture {
  int handle = -1;  // the picture's place in its container as read (APIC frame index, FLAC picture
                    // number, unified picture position); -1 for a picture added since
  uint32_t type = 3;
  std::string description;
  std::string mime;  // lower case
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  uint32_t width = 0, height = 0, depth = 0, colors = 0;
  bool edited = false;    // type or description changed
  bool replaced = false;  // new bytes at the same place
  std::string sourceFile; // the picture file an added or replacing picture came from
  int readIndex = -1;     // the picture's place in the list as read (-1 for an added one)
  int64_t Size() const { return bytes ? int64_t(bytes->size()) : 0; }
};

// The size the picture list shows: stored bytes divided by 1000, then " kbs".
std::string PictureSizeText(int64_t bytes);
// A picture from a file's bytes: kind, MIME type, true size and depth from its own content. False
// (with the reason) when the bytes are no picture this program knows.
bool DescribePicture(const std::vector<uint8_t>& bytes, TEditorPicture& out, std::string* why);
// Picture type names: ID3v2 and FLAC pictures use the ID3v2 names, unified pictures the editor's own.
std::string PictureTypeText(uint32_t type, TEditorPath path);
// The placeholder of the description of a new picture: never stored.
constexpr const char* kNewPictureDescription = "<Enter cover art description>";

class TEditorState {
 public:
  TEditorState() = default;
  // Values shown from `shown`, baseline and list rows from `asRead` (the file as the path's loader
  // reads it now).
  // `commentLanguage` gives the language of a comment frame by its index.
  void Reset(TEditorPath path, const TMp3Song& shown, const TMp3Song& asRead,
             const std::function<std::string(int)>& commentLanguage = {});

  TEditorPath path = TEditorPath::Unified;

  // ---- Fields ----
  const std::string& Value(int field) const { return values_[size_t(field)]; }
  const std::string& Baseline(int field) const { return baseline_[size_t(field)]; }
  // False when the field is locked or the value does not fit it (`why` says which).
  bool Set(int field, const std::string& value, std::string* why = nullptr);
  bool Locked(int field) const { return locked_[size_t(field)]; }
  void SetLocked(int field, bool on) { locked_[size_t(field)] = on; }
  // "Lock/Unlock all": every lock changes state.
  void FlipAllLocks();
  // "Clear all fields": every field empties (locked ones too, on screen); no list row and no
  // picture is touched.
  void ClearAll();
  bool Changed(int field) const { return values_[size_t(field)] != baseline_[size_t(field)]; }
  // Leaving "Produced:": the prefix goes in at once.
  void LeaveProduced();

  // ---- Lyrics: the text is the field "lyrics"; language and description ride along ----
  std::string lyricsLanguage, lyricsDescription;
  std::string baselineLyricsLanguage, baselineLyricsDescription;
  bool LyricsChanged() const;

  // ---- Lists ----
  const std::vector<TEditorRow>& Rows(TRowList list) const { return rows_[size_t(list)]; }
  const std::vector<TEditorRow>& BaselineRows(TRowList list) const { return baselineRows_[size_t(list)]; }
  // Frames of rows deleted since reading, per list.
  const std::vector<int>& DeletedFrames(TRowList list) const { return deleted_[size_t(list)]; }
  void AddRow(TRowList list, TEditorRow row);
  bool EditRow(TRowList list, int row, const std::string& first, const std::string& second,
               const std::string& language);
  bool DeleteRow(TRowList list, int row);
  // The people lists are written whole: changed when their rows differ from the file's.
  bool PeopleChanged(TRowList list) const;

  // ---- Pictures ----
  std::vector<TEditorPicture> pictures;
  std::vector<TEditorPicture> deletedPictures;  // pictures of the file deleted since reading
  // The type a new picture gets; starts at "Cover (front)".
  uint32_t currentPictureType = 3;
  bool AddPicture(const std::vector<uint8_t>& bytes, const std::string& sourceFile, uint32_t type,
                  const std::string& description, std::string* why);
  bool EditPicture(int index, uint32_t type, const std::string& description);
  bool DeletePicture(int index);
  // New bytes in the picture's place, keeping its type and description.
  bool ReplacePicture(int index, const std::vector<uint8_t>& bytes, const std::string& sourceFile, std::string* why);
  bool PicturesChanged() const;

 private:
  std::vector<std::string> values_, baseline_;
  std::vector<bool> locked_;
  std::array<std::vector<TEditorRow>, kRowListCount> rows_, baselineRows_;
  std::array<std::vector<int>, kRowListCount> deleted_;
};

// The people rows a record's list gives: one row per "function=name" line (lines without "=" give
// none).
std::vector<TEditorRow> PeopleRows(const std::vector<std::string>& lines);
// The rows of a record's comment, URL, UFID and TXXX list.
std::vector<TEditorRow> SummaryRows(const std::vector<TSummaryItem>& items);

}  // namespace bexo::model
