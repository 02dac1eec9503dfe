#pragma once
// Renaming files after their tags, without windows: the six presets and their names, number
// padding, the names a file system refuses, numbered names for taken ones, and a batch that plans
// and moves files one after the other, each seeing the names taken and freed before it. The two
// rename windows and `bexo-tag rename` drive it.

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/SafeReplace.h"
#include "model/song/Song.h"

namespace bexo::model {

struct TRenamePreset {
  const char* name;          // "Artist-Title", ...
  const char* templateText;  // "%Artist%-%Title%", ... (it only names the rule)
};
constexpr int kRenamePresetCount = 6;
const TRenamePreset& RenamePreset(int index);  // 0..5

// "Pad numbers with a leading": "No padding", "'0' (Two characters)", "'00' (Three Characters)".
enum class TRenamePad { None = 0, Two = 1, Three = 2 };
// "If file exists": "Skip file", "Append number to file ".
enum class TIfExists { Skip = 0, Number = 1 };

struct TRenameOptions {
  int preset = 0;
  TRenamePad pad = TRenamePad::Two;
  bool descriptions = false;  // "Include descriptions "
  TIfExists ifExists = TIfExists::Number;
};

// A disc or track number with leading "0" characters up to 2 or 3 characters (UTF-8 characters,
// not bytes); longer texts stay whole, "" becomes "00".
std::string PadNumber(const std::string& number, TRenamePad pad);
// The extension as it stands in a file name, dot included ("x.FLAC" → ".FLAC"); "" when none.
std::string NameExtension(const std::string& fileName);
// A preset's new name for a record: artist, album, title, disc and track as they stand, and `extension`.
std::string PresetFileName(const TMp3Song& song, const TRenameOptions& options, const std::string& extension);
// Why a name cannot name a file in a folder ("/", NUL, ".", "..", empty, over 255 bytes); "" when it can.
std::string RefusedNameReason(const std::string& name);
// "NAME(n)EXT": the name without its extension, "(", n, ")" and the extension.
std::string NumberedFileName(const std::string& name, int number);

// The folder and the name of a path; the folder keeps its trailing "/" ("" for a bare name).
void SplitPath(const std::string& path, std::string& folder, std::string& name);

enum class TRenameStatus {
  Rename,     // planned (a dry run's answer)
  Renamed,    // moved
  Unchanged,  // already at its new name
  Skipped,    // the name is taken and "Skip file" is chosen
  Refused,    // the name cannot name a file
  Failed,     // the move failed
};
const char* RenameStatusName(TRenameStatus s);  // "rename", "renamed", "unchanged", ...

struct TRenameStep {
  std::string oldPath;  // the file as given
  std::string folder;   // its folder, with a trailing "/" ("" for a bare name)
  std::string oldName;
  std::string wanted;   // the name built or typed
  std::string newName;  // the name the file gets (wanted or numbered); "" when none
  TRenameStatus status = TRenameStatus::Rename;
  int result = 0;       // 0; 255 refused; 7 a failed move; 5 the file was gone
  std::string error;    // words for refused, skipped and failed steps
  std::string NewPath() const { return newName.empty() ? std::string() : folder + newName; }
};

// One batch: each step sees the names taken and freed by the steps before it, in a dry run too.
class TRenameBatch {
 public:
  explicit TRenameBatch(TRenameOptions options = {});

  // Whether a path names a file now (tests give their own); the default asks the file system
  // without following links.
  std::function<bool(const std::string& path)> exists;
  // The move (tests give their own); the default is RenameNoReplace.
  std::function<TMoveResult(const std::string& from, const std::string& to, std::string* why)> move;

  const TRenameOptions& Options() const { return options_; }
  void SetOptions(const TRenameOptions& options) { options_ = options; }

  // The step for a file given its wanted name (a preset's or a typed one).
  TRenameStep Plan(const std::string& oldPath, const std::string& wanted);
  // The step for a record's file by the preset.
  TRenameStep PlanRecord(const TMp3Song& song);
  // Whether a name in a folder is taken, as the batch sees it.
  bool Taken(const std::string& path) const;
  // The first free numbered name for `wanted` in the step's folder.
  std::string FreeNumberedName(const TRenameStep& step) const;

  // Carries out a planned step (status Rename): moves the file; a name taken meanwhile is skipped or
  // numbered again as the options say. The step's status, result and error tell the outcome.
  void Apply(TRenameStep& step);
  // A dry run's step counts as done for the steps after it.
  void Assume(const TRenameStep& step);

 private:
  void Moved(const std::string& from, const std::string& to);
  static std::string Key(const std::string& path);
  TRenameOptions options_;
  // Names the batch took (true) or freed (false), by normalised path.
  std::unordered_map<std::string, bool> changed_;
};

}  // namespace bexo::model

namespace bexo::model {

class TIniFile;

// The "Rename file" window's kept values, section "Rename_f" of "BEXO.ini".
struct TRenameFormValues {
  TRenameOptions options;
  bool useTemplates = true;
  int left = -1, top = -1, width = 0, height = 0;  // placement; width 0: none kept
};
extern const char* const kRenameSection;  // "Rename_f"
TRenameFormValues LoadRenameFormValues(const TIniFile& ini);
void StoreRenameFormValues(TIniFile& ini, const TRenameFormValues& values);

// What "Apply all" ends with: "n of m renamed", then one line per refused, skipped or failed file
// with its reason.
std::string RenameReport(const std::vector<TRenameStep>& steps);
// The log line of a step that moved or failed ("" for the others).
std::string RenameLogLine(const TRenameStep& step);

}  // namespace bexo::model
