#pragma once
// Copying common tags from a source file to target files (the "Copy tags..." panel), without
// windows: the nine values and their toggles, filled from a record or from any supported file read
// by its loader, and the copy into each target through its own save path with the editor's item
// names, limited to the toggled fields.

#include <array>
#include <string>
#include <vector>

#include "model/batch/BatchEdit.h"
#include "model/editor/EditorFields.h"

namespace bexo::model {

// The panel's fields, in its order: "Artist:", "Album:", "Total tracks:", "Part of Set:",
// "Recording Year:", "Genre:", "ReleaseYear:", "Studio:", "Copyright:".
enum TCopyField { cfArtist, cfAlbum, cfTotalTracks, cfPartOfSet, cfRecordingYear, cfGenre, cfReleaseYear, cfStudio, cfCopyright };
constexpr int kCopyFieldCount = 9;

struct TCopyTagsValues {
  std::string artist, album, totalTracks, genre, studio, copyright;
  int disc = 1, discs = 1;        // "Part of Set:", each at least 1
  TEditorDate recording, release;  // unset (year 0): the source has none
};

// "Fill automatically from selected song": the values of a record. The recording year comes from
// TDRC_RecordingTime, the release year from TDRL_ReleaseDate; a date below 1900 is not set; disc and
// total discs only when they are whole numbers.
TCopyTagsValues CopyTagsFromRecord(const TMp3Song& song);
// "<Change>": a source file read by the loader the list uses; false with the reason when it cannot be.
bool CopyTagsFromFile(TFileOpener& opener, const std::string& file, TCopyTagsValues& values, std::string* why);

class TCopyTagsPlan {
 public:
  // `toggles`: the fields whose toggle says "Yes".
  TCopyTagsPlan(TCopyTagsValues values, std::array<bool, kCopyFieldCount> toggles);
  // The editor fields a copy writes: the toggled ones, without a date the source lacks.
  const std::vector<int>& EditorFields() const { return batch_.Unlocked(); }
  // Opens a target's editor session from its own record and sets the copied values; false with the
  // reason when the file is gone or a value does not fit its field.
  bool Open(TEditorSession& session, const TMp3Song& target, const TLoaderOptions& options, TLog& log,
            std::string* message = nullptr) const;
  TSaveRequest Request(TSaveRequest base = {}) const { return batch_.Request(std::move(base)); }

 private:
  static std::vector<int> FieldsFor(const TCopyTagsValues& v, const std::array<bool, kCopyFieldCount>& toggles);
  TCopyTagsValues values_;
  std::array<bool, kCopyFieldCount> toggles_;
  TBatchEditPlan batch_;
};

}  // namespace bexo::model
