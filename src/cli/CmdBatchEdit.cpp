// bexo-tag batch-edit: the tag editor's multiple-files Save without windows. Every --set unlocks its
// field for every file; each file is saved as the single-file editor saves it, through its own path,
// limited to those fields.

#include <map>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/Cli.h"
#include "cli/EditorJson.h"
#include "cli/ListSettings.h"
#include "core/SafeReplace.h"
#include "core/Text.h"
#include "model/batch/BatchEdit.h"
#include "model/editor/EditorFields.h"
#include "tags/ResultCodes.h"

namespace bexo::cli {

using json = nlohmann::ordered_json;

namespace {

// Printed to standard output by --help; every other usage message goes to standard error instead.
const char* kBatchEditHelp =
    "Usage: bexo-tag batch-edit --set KEY=VALUE... [--dry-run] [--preserve-date] [--json] [--ini FILE] FILE...\n\n"
    "Saves the same fields into many files as the tag editor's multiple-files mode does. Each --set\n"
    "unlocks that field for every FILE (KEY as 'bexo-tag editor fields' lists it; title, subtitle,\n"
    "track and lyrics differ from file to file and are refused); every other field stays locked and\n"
    "is not written. Each file is read as 'bexo-tag list' reads it and saved through its own path\n"
    "(ID3v2, FLAC or the unified set) against its own record; an ID3v2.2 tag becomes 2.3.\n\n"
    "  --set KEY=VALUE   unlock and set a field; fixed lists take positions; dates YYYY or\n"
    "                    YYYY-MM-DD[THH:MM:SS] (MP3 files: YYYY)\n"
    "  --dry-run         print the plans and change nothing\n"
    "  --preserve-date   keep the files' modification times\n"
    "  --json            print the plan of each file as 'editor save --json' does\n"
    "  --ini FILE        take the settings from FILE instead of the user's settings file\n\n"
    "Text: STATUS<TAB>FILE[<TAB>RESULT ERROR] per file (saved, unchanged, planned, failed,\n"
    "unreadable), then \"n of m saved\" on standard error. Exit status: the first failure's code (5 for a\n"
    "missing or unreadable FILE); 64 for a usage error, with nothing changed.\n";

// Every call to it comes before the first file is opened, so a usage error returns 64 with nothing
// read or written.
int Usage(TContext& ctx, const std::string& what) {
  ctx.err << "bexo-tag batch-edit: " << what << "\n";
  return kExitUsage;
}

}  // namespace

// Options are parsed and every --set value is checked against the whole set of files first; then
// each file is opened, edited and saved in turn, each yielding one JSON object or one text line.
// The in-place writes are synced together after the loop, and the exit status is the first
// failure's mapped code.
int CmdBatchEdit(const std::vector<std::string>& args, TContext& ctx) {
  bool asJson = false;
  model::TSaveRequest request;
  std::string iniPath;
  // Being a std::map keyed by field index, fields are applied in ascending field order, not in
  // command-line order; "--set genre=A --set genre=B" keeps B.
  std::map<int, std::string> sets;  // field -> value; a later --set of a field wins
  std::vector<std::string> files;
  bool endOfOptions = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // "-" and every argument after "--" are files; any other argument starting with '-' falls
    // through to the option checks.
    if (IsOperand(a, endOfOptions)) {
      files.push_back(a);
      continue;
    }
    if (a == "--") {
      endOfOptions = true;
    } else if (a == "--help" || a == "-h") {
      ctx.out << kBatchEditHelp;
      return 0;
    } else if (a == "--json") {
      asJson = true;
    } else if (a == "--dry-run") {
      request.dryRun = true;
    } else if (a == "--preserve-date") {
      request.preserveDate = true;
    } else if (a == "--ini") {
      if (!NextValue(args, i, iniPath)) return Usage(ctx, "--ini needs a FILE");
    } else if (a == "--set") {
      std::string v, val, why;
      int field = -1;
      if (!NextValue(args, i, v)) return Usage(ctx, "--set needs KEY=VALUE");
      if (!ParseSetArgument(v, field, val, why)) return Usage(ctx, why);
      // The key in the message is the text before the first '=' as typed, so "--set title=X"
      // reports 'title'.
      if (!model::BatchEditableField(field))
        return Usage(ctx, "'" + v.substr(0, v.find('=')) + "' differs from file to file and is not edited in many files at once");
      sets[field] = val;
    } else {
      return Usage(ctx, "unknown option '" + DisplayPath(a) + "'");
    }
  }
  // These two checks run only after every argument is seen, so a --help later on the line still
  // prints help when nothing before it failed.
  if (sets.empty()) return Usage(ctx, "no --set given: nothing would be unlocked");
  if (files.empty()) return Usage(ctx, "no file given");
  // Values that no file takes are refused before anything is read; dates of MP3 files are years.
  const bool anyMp3 = AnyMp3File(files);
  for (const auto& [field, v] : sets) {
    std::string why;
    if (!CheckSetValue(field, v, anyMp3, why)) return Usage(ctx, why);
  }
  std::vector<int> unlocked;
  for (const auto& [field, v] : sets) unlocked.push_back(field);
  // The unlocked fields come from the map, so they are in ascending field order.
  const model::TBatchEditPlan plan(unlocked);

  model::TSettings settings;
  model::TFileOpener opener;
  // iniPath is empty when --ini was not given.
  LoadListSettings(iniPath, settings, opener);
  model::TSongList list;
  model::TLog log;
  // Writes in place are made durable together, as `edit` makes them.
  TSyncBatch syncBatch;

  json out = json::array();
  int exitCode = 0;
  size_t saved = 0;
  // Only the first failure sets the exit status; later ones are still reported on standard error.
  auto failure = [&](const std::string& file, int code, const std::string& what) {
    ReportFailure(ctx, file, what);
    if (exitCode == 0) exitCode = ExitStatusFor(code);
  };
  for (const auto& file : files) {
    // The log is shared by all files; the count taken here lets finish attach only the messages
    // this file added.
    const size_t logBefore = log.messages.size();
    json j = json::object();
    j["file"] = DisplayPath(file);
    // Added only for names that are not valid UTF-8, whose "file" value holds replacement
    // characters; the hex keeps the exact bytes.
    if (!text::IsValidUtf8(file)) j["path_hex"] = HexOf(file);
    j["result"] = 0;
    j["error"] = nullptr;
    j["path"] = nullptr;
    // Each file ends in exactly one call, which moves j into the output array, so nothing may
    // touch j after it.
    auto finish = [&](const std::string& status, int code, const std::string& what) {
      json lines = json::array();
      for (size_t i = logBefore; i < log.messages.size(); ++i) lines.push_back(": " + log.messages[i]);
      j["log"] = lines;
      if (code != 0) {
        failure(file, code, what);
        j["result"] = code;
        j["error"] = text::SanitizeUtf8(what);
      }
      if (asJson) {
        out.push_back(std::move(j));
      } else {
        std::string line = status + "\t" + DisplayPath(file);
        if (code != 0) line += "\t" + std::to_string(code) + " " + DisplayPath(what);
        ctx.out << line << "\n";
      }
    };
    model::TOpenOutcome r = model::DoOpenAudioFile(list, opener, log, file);
    model::TEditorSession session;
    std::string message;
    // plan.Open runs only when the file was added to the list (index 0 or more).
    if (r.index < 0 || !plan.Open(session, list.Song(r.index), opener.options, log, &message)) {
      // Both a missing source and a file that opened but that plan.Open refused report
      // urCannotOpen; other open failures keep the opener's own result and error text.
      const bool missing = r.index >= 0 || r.result == urSourceMissing;
      finish("unreadable", missing ? int(urCannotOpen) : r.result,
             r.index < 0 ? (r.result == urSourceMissing ? "file does not exist" : r.error) : message);
      continue;
    }
    j["path"] = model::EditorPathName(session.Path());
    std::string why;
    bool applied = true;
    // The first field this file refuses stops the loop; the file is then reported failed with
    // urAnyOther and is not saved.
    for (const auto& [field, v] : sets) {
      std::string value = v;
      if (model::EditorFieldTable()[size_t(field)].kind == model::TFieldKind::Date &&
          !MergeEditorDate(v, session.state.Value(field), session.Path() == model::TEditorPath::ID3v2, value)) {
        why = "--set " + model::EditorFieldTable()[size_t(field)].key + ": '" + v + "' is not a date this file takes";
        applied = false;
        break;
      }
      if (!session.state.Set(field, value, &why)) {
        applied = false;
        break;
      }
      if (field == model::Fields().produced) session.state.LeaveProduced();
    }
    if (!applied) {
      j["saved"] = false;
      finish("failed", urAnyOther, why);
      continue;
    }
    // The caller's dry-run and preserve-date choices reach the save through the plan's request.
    model::TSaveOutcome outcome = session.Save(plan.Request(request), log);
    const bool ok = model::BatchSaveSucceeded(outcome.status);
    // Only a real save with a new record replaces the list entry, so the list holds the file as
    // written.
    if (outcome.status == model::TSaveStatus::Saved && outcome.record) list.Replace(r.index, std::move(outcome.record));
    const json planJson = EditorPlanJson(outcome.plan, session.Path());
    // Keys of the plan overwrite same-named keys already set on j.
    for (auto it = planJson.begin(); it != planJson.end(); ++it) j[it.key()] = it.value();
    j["saved"] = outcome.status == model::TSaveStatus::Saved;
    if (ok) ++saved;
    const std::string status = outcome.status == model::TSaveStatus::Saved     ? "saved"
                               : outcome.status == model::TSaveStatus::Nothing ? "unchanged"
                               : outcome.status == model::TSaveStatus::DryRun  ? "planned"
                                                                               : "failed";
    // On failure the code is the save's own result, or urAnyOther when that is 0; the text prefers
    // error over message.
    finish(status, ok ? 0 : (outcome.result ? outcome.result : int(urAnyOther)),
           outcome.error.empty() ? outcome.message : outcome.error);
  }
  // Each path whose write did not become durable is reported with urWriteError and taken off the
  // saved count, which never goes below zero.
  if (!syncBatch.Sync()) {
    for (const auto& f : syncBatch.Failures()) {
      failure(f.path, urWriteError,
              "the change did not reach the disk and was undone (" + std::string(ResultText(urWriteError)) + ")");
      if (saved > 0) --saved;
    }
  }
  // Invalid UTF-8 left in the values is replaced rather than stopping the dump; the "n of m saved"
  // line goes to standard error in both modes.
  if (asJson) ctx.out << out.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  ctx.err << saved << " of " << files.size() << " saved\n";
  return exitCode;
}

}  // namespace bexo::cli
