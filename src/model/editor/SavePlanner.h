#pragma once
// What a save of the editor writes: one entry per frame or item written, added or deleted, the
// fields left alone (locked, or emptied where the path keeps the old value), the picture changes
// and, for an ID3v2.2 tag, the version it becomes. Only fields that differ from what the file holds
// are written; everything else in the file keeps its bytes, and an empty plan writes nothing.
//
// The same plan is applied to the native tag object of the path: the ID3v2 tag of an MP3 file, the
// FLAC metadata of a FLAC file, the unified tag set of any other file. The multiple-files editor
// passes the fields it may write (`writable`).

#include <cstdint>
#include <string>
#include <vector>

#include "model/editor/EditorState.h"

namespace bexo {
class TID3v2Tag;
class TFlacTag;
class TTags;
}  // namespace bexo

namespace bexo::model {

enum class TWriteOp { Set, Add, Delete };
const char* WriteOpName(TWriteOp op);  // "set", "add", "delete"

// How a write is applied.
enum class TSetter {
  Text,           // ID3v2 text frame (several values when `values` holds more than one)
  Url,            // ID3v2 URL frame
  UserUrl,        // WXXX: description and URL
  Content,        // COMM, USLT: text, language, description
  UserText,       // TXXX: description and text
  Popularimeter,  // POPM: the rating byte; e-mail and counter stay
  Ufid,           // UFID: owner and identifier
  PeopleList,     // TIPL, TMCL: function and name pairs
  Item,           // a Vorbis comment or unified item
  ItemList,       // a Vorbis comment or unified item holding "name=value" lines
};

struct TPlannedWrite {
  std::string field;  // the field's key, or the list's name
  std::string item;   // frame ID, Vorbis name as spelt, or unified name
  std::string description, language;
  TWriteOp op = TWriteOp::Set;
  std::string oldValue, newValue;
  TSetter setter = TSetter::Text;
  // ID3v2: the frame's index in the tag as read; FLAC and unified: the index of the item.
  int target = -1;
  std::vector<std::string> values;
  uint8_t rating = 0;
};

struct TSkippedField {
  std::string field;
  std::string reason;  // "locked", "empty"
};

enum class TPictureOp { Add, Edit, Delete, Replace };
const char* PictureOpName(TPictureOp op);  // "add", "edit", "delete", "replace"

struct TPlannedPicture {
  TPictureOp op = TPictureOp::Add;
  int index = -1;   // the picture's place in the list as read; an added one's place in the list now
  int target = -1;  // the picture's place in its container as read (-1 for an added one)
  TEditorPicture picture;
};

struct TSavePlanResult {
  std::vector<TPlannedWrite> writes;
  std::vector<TSkippedField> skipped;
  std::vector<TPlannedPicture> pictures;
  // An ID3v2.2 tag is saved as 2.3.
  std::string versionFrom, versionTo;
  bool Empty() const { return writes.empty() && pictures.empty(); }
};

// The file's tag as the path's save will change it.
struct TNativeTarget {
  TEditorPath path = TEditorPath::Unified;
  TID3v2Tag* id3 = nullptr;
  TFlacTag* flac = nullptr;
  TTags* tags = nullptr;
};

// `writable`: the fields the caller lets the save write (empty: all).
TSavePlanResult PlanSave(const TEditorState& state, const TNativeTarget& target, const std::vector<bool>& writable = {});
// Applies the plan to the tag object. False with the reason when a frame, item or picture the plan
// names is not where it was, or a setter fails; the object may then be half changed and must not be
// saved.
bool ApplySavePlan(const TSavePlanResult& plan, const TNativeTarget& target, std::string* why);

// The unified names set even when emptied (an emptied one is deleted).
bool AlwaysSetUnifiedName(const std::string& name);

}  // namespace bexo::model
