#pragma once
// The frame explorer without its window: the ID3v2 frames of one file in stored order (wherever the
// tag sits: a plain file or a WAV, RF64, AIFF, DSF or DFF chunk), the dump of each frame's data as
// loaded, the name/value rows of a file without ID3v2 view (FLAC comments, unified items), and the
// deletion of exactly one listed frame or row.
//
// A deletion never trusts the copy the view holds: it reads the file again, checks that the entry at
// the listed position is still the one shown (its ID and data, or its name and value), deletes it by
// position and saves only the tag it came from. Another file's rows can never be written over it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/id3v2/ID3v2Tag.h"

namespace bexo::model {

// One listed frame.
struct TListedFrame {
  std::string id;       // as stored (3 letters in a 2.2 tag)
  std::string savedAs;  // the 2.3 ID a 2.2 frame is saved with; empty when it is `id`
  uint32_t storedSize = 0;
};

class TFrameList {
 public:
  TFrameList();
  // Reads the file's ID3v2 tag as `bexo-tag frames` does. 0 (also for a file without tag: no frames),
  // or the unified code of why it could not be read; the list is empty after a failure.
  int Load(const std::string& file);
  void Clear();
  const std::string& File() const { return file_; }
  bool HasTag() const { return tag_.Loaded; }
  const TID3v2Tag& Tag() const { return tag_; }
  int Count() const { return tag_.FrameCount(); }
  TListedFrame Frame(int index) const;
  // The frame's data as loaded: unsynchronisation undone, compressed data as stored, a 2.2 PIC in
  // its APIC form. Empty past the end.
  std::span<const uint8_t> Data(int index) const;
  std::vector<std::string> DumpLines(int index) const;

 private:
  TID3v2Tag tag_;
  std::string file_;
};

// True when `wanted` names the frame: its listed ID, or for a 2.2 frame its 2.3 ID.
bool FrameHasId(const TListedFrame& frame, const std::string& wanted);

enum class TDeleteStatus {
  Deleted,    // done (or, for a dry run, would be done)
  Missing,    // the file is not there (or is no regular file)
  NoTag,      // no ID3v2 tag / no such tag to delete from
  NoFrame,    // the tag has no entry at that position
  WrongId,    // the entry is not the ID asked for
  Changed,    // the entry is no longer the one shown: nothing deleted
  Failed,     // reading or saving failed (`result` says why)
};

struct TDeleteOutcome {
  TDeleteStatus status = TDeleteStatus::Failed;
  int result = 0;         // unified result code (0 when deleted)
  std::string id;         // the deleted (or found) entry's ID or name
  uint32_t size = 0;      // its data size as stored
  bool tagRemoved = false;  // no frame was left, so the whole tag went
};

struct TFrameDeleteRequest {
  std::string file;
  int index = 0;  // from 0
  // Only when the entry has this ID (listed, or a 2.2 frame's 2.3 ID).
  std::optional<std::string> onlyId;
  // The entry as the view shows it: deleted only while the file still holds exactly this.
  std::optional<std::string> shownId;
  std::optional<std::vector<uint8_t>> shownData;
  bool preserveDate = false;
  bool dryRun = false;
};

// Deletes one ID3v2 frame by position and saves that tag alone (2.2 is saved as 2.3; a tag left
// without frames is removed).
TDeleteOutcome DeleteFrameAt(const TFrameDeleteRequest& request);

// ---- Name/value rows (FLAC comments, unified items) ----

enum class TRowSource { Flac, Unified };
struct TNameValueRow {
  std::string name, value;
};

// The rows the explorer's grid shows: a FLAC file's Vorbis comments (name and text), or the unified
// items of any other file (name upper-cased and value). `result` is the load's unified code; the rows
// are empty when it failed.
std::vector<TNameValueRow> LoadNameValueRows(const std::string& file, TRowSource source, int* result = nullptr);
TRowSource RowSourceFor(const std::string& file);  // ".FLAC": Flac; else Unified

// Deletes the row at `index` (from 0) when the file still holds `shown` there: a FLAC comment (that
// comment saved alone), or a unified item (a fresh unified set, saved with the automatic choice).
TDeleteOutcome DeleteRowAt(const std::string& file, TRowSource source, int index, const TNameValueRow& shown,
                           bool preserveDate = false);

// "Save tags to file...": the grid's names, one a line ("\n"), UTF-8, written safely. False (and
// `error`) when the file could not be written.
bool SaveRowNames(const std::string& path, const std::vector<TNameValueRow>& rows, std::string* error = nullptr);

}  // namespace bexo::model
