#pragma once
// One editor's work on one file, without windows: opening (the file's native tag read the way the
// path's loader reads it, the fields shown from the song record), saving (checks, plan, the native
// write, the record read afresh) and the log lines and messages of both. The editor window and
// `bexo-tag editor` drive the same object.

#include <memory>
#include <string>
#include <vector>

#include "model/editor/EditorState.h"
#include "model/editor/SavePlanner.h"
#include "model/main/OpenFlow.h"
#include "model/song/Loaders.h"

namespace bexo::model {

// The messages of the editor, as its windows show them.
extern const char* const kBusyFileMessage;
extern const char* const kVersion22Question;
extern const char* const kId3SaveErrorMessage;
std::string MissingFileMessage(const std::string& file);  // "Could not locate file " + file
std::string SaveErrorMessage(const std::string& file);    // "Error saving file: " + file

enum class TSaveStatus {
  Saved,              // written, and the record read again
  Nothing,            // nothing differs from the file: nothing was written
  DryRun,             // the plan only
  Missing,            // the file is gone: nothing was created
  Busy,               // the file cannot be opened for writing, or another program holds it
  NeedsConfirmation,  // an ID3v2.2 tag becomes 2.3 only when confirmed
  Failed,             // reading, applying or writing failed; the file is as it was
};

struct TSaveRequest {
  bool dryRun = false;
  bool confirmVersion = false;  // yes, save an ID3v2.2 tag as 2.3
  bool preserveDate = false;
  std::vector<bool> writable;   // the fields the save may write (empty: every field)
};

struct TSaveOutcome {
  TSaveStatus status = TSaveStatus::Failed;
  int result = 0;           // unified result code of a failure
  std::string error;        // the failure in words
  std::string message;      // what the window shows ("" for none)
  TSavePlanResult plan;
  // The file's new record, read by the loader the list uses (after a save only).
  std::unique_ptr<TMp3Song> record;
};

class TEditorSession {
 public:
  TEditorSession();
  ~TEditorSession();
  TEditorSession(const TEditorSession&) = delete;
  TEditorSession& operator=(const TEditorSession&) = delete;

  // Opens the editor on a record: the log says so, the native tag is read and the pictures listed.
  // False, with the message to show, when the file no longer exists.
  bool Open(const TMp3Song& record, const TLoaderOptions& options, TLog& log, std::string* message = nullptr);
  // After a save: the file is read again and the fields show `record` (locks stay as they are).
  void Reload(const TMp3Song& record);

  const std::string& FileName() const { return fileName_; }
  // The file was renamed (moved) while the editor is open: later reads and saves use the new name.
  void FileRenamed(const std::string& newName) { fileName_ = newName; }
  TEditorPath Path() const { return state.path; }
  // The version of the ID3v2 tag as read ("2.3"), empty when none.
  std::string TagVersion() const;
  // An ID3v2.2 tag: saving asks first.
  bool NeedsVersionConfirmation() const;

  // The plan against the file as it is now.
  TSaveOutcome Plan(const TSaveRequest& request);
  TSaveOutcome Save(const TSaveRequest& request, TLog& log);

  TEditorState state;
  // The native tag as read when opening (the ID3v2 tag with its frames inflated).
  const TID3v2Tag* Id3() const { return id3_.get(); }
  const TFlacTag* Flac() const { return flac_.get(); }
  const TTags* Tags() const { return tags_.get(); }

 private:
  struct TWork;
  void ReadFile(const TMp3Song& shown, TLog* log);
  void ListPictures();
  int LoadWork(TWork& work);
  TSaveOutcome Prepare(const TSaveRequest& request, TWork& work);

  std::string fileName_;
  TLoaderOptions options_;
  std::unique_ptr<TID3v2Tag> id3_;
  std::unique_ptr<TFlacTag> flac_;
  std::unique_ptr<TTags> tags_;
};

// Reads lyrics from a text file: UTF-8 when the bytes are valid UTF-8 (a byte-order mark is
// dropped), else Windows-1252. False with the reason when the file cannot be read.
bool ReadLyricsFile(const std::string& file, std::string& text, std::string* why = nullptr);
// Writes lyrics as UTF-8 through a temporary file; false with the reason.
bool WriteLyricsFile(const std::string& file, const std::string& text, std::string* why = nullptr);
// Writes a picture's stored bytes to a file; false with the reason.
bool ExportPicture(const TEditorPicture& picture, const std::string& file, std::string* why = nullptr);
// Reads a picture file (capped); false with the reason.
bool ReadPictureFileBytes(const std::string& file, std::vector<uint8_t>& bytes, std::string* why = nullptr);

}  // namespace bexo::model
