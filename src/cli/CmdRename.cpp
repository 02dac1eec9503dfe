// bexo-tag rename: the "Rename files" window's "Apply all" without windows: files renamed after their
// tags by a preset (or to a typed name), in the order given, never over another file.

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/Cli.h"
#include "cli/ListSettings.h"
#include "core/Text.h"
#include "model/main/OpenFlow.h"
#include "model/rename/RenamePlan.h"
#include "model/settings/Settings.h"
#include "tags/ResultCodes.h"

namespace bexo::cli {

using json = nlohmann::ordered_json;

namespace {

const char* kRenameHelp =
    "Usage: bexo-tag rename (--preset N | --name NAME) [--pad none|2|3] [--descriptions]\n"
    "                       [--if-exists number|skip] [--dry-run] [--json] [--ini FILE] FILE...\n\n"
    "Renames files after their tags as the \"Rename files\" window does, in the order given; each file\n"
    "sees the names taken and freed by the files before it (in a dry run too). Files are read as\n"
    "'bexo-tag list' reads them. A file is never moved over another file.\n\n"
    "  --preset N       the naming preset (default 0):\n"
    "                     0 Artist-Title            3 Disc-Track-Title\n"
    "                     1 Artist-Album-Title      4 Artist-Album-Track-Title\n"
    "                     2 Track-Artist-Title      5 Artist-Album-Disc-Title\n"
    "  --name NAME      the new file name, extension included (one FILE only)\n"
    "  --pad none|2|3   pad disc and track numbers with '0' to 2 or 3 characters (default 2)\n"
    "  --descriptions   name the parts: \"Artist- A, Title- T.mp3\"\n"
    "  --if-exists number|skip\n"
    "                   a taken name gets the first free \"(n)\" (default), or the file is skipped\n"
    "  --dry-run        print what would be renamed and change nothing\n"
    "  --json           print one JSON array: [{file, new, status, result, error}]\n"
    "  --ini FILE       take the settings from FILE instead of the user's settings file\n\n"
    "Statuses: rename (dry run), renamed, unchanged, skipped, refused, failed, unreadable.\n"
    "Text: STATUS<TAB>FILE<TAB>NEW[<TAB>RESULT ERROR] per file, then \"n of m renamed\" on standard\n"
    "error. Exit status: the first failure's code (5 a missing or unreadable FILE, the loader's code,\n"
    "7 a failed move, 255 a refused name); skipped and unchanged files succeed; 64 for a usage error.\n";

// Prints the message on standard error and returns kExitUsage, so a failed option check can end
// parsing with a single return.
int Usage(TContext& ctx, const std::string& what) {
  ctx.err << "bexo-tag rename: " << what << "\n";
  return kExitUsage;
}

// The display form of the path is always stored. When the path is not valid UTF-8, its hex form is
// added too: under "path_hex" for the key "file", and under "<key>_hex" (for example "new_hex")
// for any other key.
void AddPath(json& o, const char* key, const std::string& path) {
  o[key] = DisplayPath(path);
  if (!text::IsValidUtf8(path)) o[std::string(key) == "file" ? "path_hex" : std::string(key) + "_hex"] = HexOf(path);
}

}  // namespace

int CmdRename(const std::vector<std::string>& args, TContext& ctx) {
  model::TRenameOptions options;
  bool havePreset = false, haveName = false, dryRun = false, asJson = false;
  std::string typedName, iniPath;
  std::vector<std::string> files;
  bool endOfOptions = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string v;
    if (IsOperand(a, endOfOptions)) {
      files.push_back(a);
    } else if (a == "--") {
      endOfOptions = true;
    } else if (a == "--help" || a == "-h") {
      ctx.out << kRenameHelp;
      return 0;
    } else if (a == "--preset") {
      if (!NextValue(args, i, v)) return Usage(ctx, "--preset needs a value");
      // Only a single digit from '0' to '5' is accepted, so "05" and "6" are rejected.
      if (v.size() != 1 || v[0] < '0' || v[0] > '5') return Usage(ctx, "--preset takes 0 to 5, not '" + DisplayPath(v) + "'");
      options.preset = v[0] - '0';
      havePreset = true;
    } else if (a == "--name") {
      if (!NextValue(args, i, typedName)) return Usage(ctx, "--name needs a value");
      haveName = true;
    } else if (a == "--pad") {
      if (!NextValue(args, i, v)) return Usage(ctx, "--pad needs a value");
      if (v == "none") options.pad = model::TRenamePad::None;
      else if (v == "2") options.pad = model::TRenamePad::Two;
      else if (v == "3") options.pad = model::TRenamePad::Three;
      else return Usage(ctx, "--pad takes none, 2 or 3, not '" + DisplayPath(v) + "'");
    } else if (a == "--descriptions") {
      options.descriptions = true;
    } else if (a == "--if-exists") {
      if (!NextValue(args, i, v)) return Usage(ctx, "--if-exists needs a value");
      if (v == "number") options.ifExists = model::TIfExists::Number;
      else if (v == "skip") options.ifExists = model::TIfExists::Skip;
      else return Usage(ctx, "--if-exists takes number or skip, not '" + DisplayPath(v) + "'");
    } else if (a == "--dry-run") {
      dryRun = true;
    } else if (a == "--json") {
      asJson = true;
    } else if (a == "--ini") {
      if (!NextValue(args, i, iniPath)) return Usage(ctx, "--ini needs a value");
    } else {
      return Usage(ctx, "unknown option '" + DisplayPath(a) + "'");
    }
  }
  // These checks run after all arguments are read, so the order in which options were given does
  // not matter.
  if (havePreset && haveName) return Usage(ctx, "give --preset or --name, not both");
  if (files.empty()) return Usage(ctx, "no file given");
  if (haveName && files.size() != 1) return Usage(ctx, "--name renames one FILE");

  model::TSettings settings;
  model::TFileOpener opener;
  LoadListSettings(iniPath, settings, opener);
  model::TSongList list;
  model::TLog log;
  // The batch holds the options and tracks the names it has already planned. Its move step is
  // replaced below so that every real rename goes through RenameNoReplace.
  model::TRenameBatch batch(options);
  // Folders are synced once at the end: each rename is atomic on its own.
  std::vector<std::string> foldersToSync;
  // The lambda captures foldersToSync by reference and adds each folder touched by a move. The
  // vector is synced only after the loop.
  batch.move = [&foldersToSync](const std::string& from, const std::string& to, std::string* why) {
    return RenameNoReplace(from, to, why, &foldersToSync);
  };

  json out = json::array();
  int exitCode = 0, renamed = 0;
  for (const auto& file : files) {
    std::string status, error, newPath;
    int result = 0;
    // The file is read as the list reads it; the record's name is its normal path, the step works on
    // the name as given, so that `new` keeps the form the user gave.
    model::TOpenOutcome o = model::DoOpenAudioFile(list, opener, log, file);
    // A negative index is treated as unreadable even when the status is not Failed.
    if (o.status == model::TOpenStatus::Failed || o.index < 0) {
      status = "unreadable";
      // A missing source or a zero result is reported as urCannotOpen. For a missing file the
      // result is urCannotOpen and the error is "file does not exist".
      result = o.result == urSourceMissing || o.result == 0 ? urCannotOpen : o.result;
      error = o.result == urSourceMissing ? "file does not exist" : o.error;
    } else {
      const model::TMp3Song& song = list.Song(o.index);
      std::string folder, name;
      model::SplitPath(file, folder, name);
      // The preset builds the name from the song's tags and keeps the extension of the name as
      // given. A typed --name is used exactly as written.
      const std::string wanted = haveName ? typedName : model::PresetFileName(song, options, model::NameExtension(name));
      model::TRenameStep step = batch.Plan(file, wanted);
      // In a dry run, Assume records the step in the batch without moving anything. Later files
      // therefore still see the names this file would take or free.
      if (dryRun)
        batch.Assume(step);
      else
        batch.Apply(step);
      // After a real rename the list entry is moved to the normalised new path. A real rename and
      // a dry-run Rename both count towards the total.
      if (step.status == model::TRenameStatus::Renamed) {
        list.Rename(o.index, model::NormalisePath(step.NewPath()));
        ++renamed;
      } else if (step.status == model::TRenameStatus::Rename) {
        ++renamed;
      }
      status = model::RenameStatusName(step.status);
      result = step.result;
      error = step.error;
      // Skipped and refused files get no new path, which shows as "-" in text and as null in JSON.
      if (step.status != model::TRenameStatus::Skipped && step.status != model::TRenameStatus::Refused)
        newPath = step.NewPath();
    }
    // Any non-zero result is reported, and the first one sets the exit code. Later files are still
    // handled.
    if (result != 0) {
      ReportFailure(ctx, file, error);
      if (exitCode == 0) exitCode = ExitStatusFor(result);
    }
    if (asJson) {
      json j = json::object();
      AddPath(j, "file", file);
      if (newPath.empty())
        j["new"] = nullptr;
      else
        AddPath(j, "new", newPath);
      j["status"] = status;
      j["result"] = result;
      j["error"] = error.empty() ? json(nullptr) : json(text::SanitizeUtf8(error));
      out.push_back(std::move(j));
    } else {
      ctx.out << status << "\t" << DisplayPath(file) << "\t" << (newPath.empty() ? "-" : DisplayPath(newPath));
      if (result != 0 || !error.empty()) ctx.out << "\t" << result << " " << DisplayPath(error);
      ctx.out << "\n";
    }
  }
  // Folders are synced once, after every move has been made.
  SyncFolders(std::move(foldersToSync));
  if (asJson) ctx.out << out.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  // The summary goes to standard error, for example "2 of 3 renamed". In a dry run it counts the
  // planned renames.
  ctx.err << renamed << " of " << files.size() << " renamed\n";
  return exitCode;
}

}  // namespace bexo::cli
