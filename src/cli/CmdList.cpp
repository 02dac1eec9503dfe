// bexo-tag list: the main window's open flow without windows; prints each file's outcome, record,
// the texts its two list rows show, its status-bar panels and its log lines.

#include <optional>
#include <ostream>

#include "cli/Cli.h"
#include "cli/JsonOut.h"
#include "cli/ListSettings.h"
#include "core/Text.h"
#include "model/list/Columns.h"
#include "model/main/OpenFlow.h"
#include "model/settings/IniFile.h"
#include "model/settings/Paths.h"
#include "model/settings/Settings.h"
#include "tags/ResultCodes.h"

namespace bexo::cli {

namespace {

const char* kListHelp =
    "Usage: bexo-tag list [--json] [--ini FILE] PATH...\n\n"
    "Adds files (folders are walked: files first, then sub-folders, each in byte order) to a list as\n"
    "the main window does and prints each outcome: added, listed (already in the list) or failed.\n"
    "--json also prints every field of the song record and the texts of both list rows.\n"
    "Settings come from FILE (missing: defaults), else from the user's settings file.\n";

// Writes one key per SongFields entry, in that order, with the value typed by the field's kind.
// Dates are formatted as ISO date-times, and list fields become arrays.
void WriteRecord(TJsonOut& j, const model::TMp3Song& s) {
  j.StartObject();
  for (const auto& f : model::SongFields()) {
    j.Key(f.name);
    switch (f.kind) {
      case model::TSongFieldKind::Text: j.Value(f.text(s)); break;
      case model::TSongFieldKind::Date: j.Value(model::FormatIsoDateTime(f.date(s))); break;
      case model::TSongFieldKind::Number: j.Value(f.number(s)); break;
      case model::TSongFieldKind::Boolean: j.Value(f.boolean(s)); break;
      case model::TSongFieldKind::List:
        j.StartArray();
        for (const auto& v : f.list(s)) j.Value(v);
        j.EndArray();
        break;
    }
  }
  j.EndObject();
}

// Both the text and the static arrays hold kColumnCount entries, one per column. "stars" is
// written only for the detail row, as null when RatingStars gives nothing.
void WriteRow(TJsonOut& j, const model::TMp3Song& s, model::TRowKind row, const model::TListOptions& o) {
  j.StartObject();
  j.Key("text");
  j.StartArray();
  for (int c = 0; c < model::kColumnCount; ++c) j.Value(model::CellText(s, row, c, o));
  j.EndArray();
  j.Key("static");
  j.StartArray();
  for (int c = 0; c < model::kColumnCount; ++c) j.Value(model::CellStaticText(s, row, c, o));
  j.EndArray();
  if (row == model::TRowKind::Detail) {
    j.Key("stars");
    if (auto stars = model::RatingStars(s)) j.Value(*stars);
    else j.Null();
  }
  j.EndObject();
}

// Where the file row's thumbnail comes from and the size it is made at.
void WriteThumbnail(TJsonOut& j, const model::TMp3Song& s, const model::TSettings& settings) {
  // A song without a thumbnail source gets null in place of the object.
  if (!s.Thumbnail) {
    j.Null();
    return;
  }
  const model::TThumbnailSource& t = *s.Thumbnail;
  // The size comes from the spWidth and spHeight settings together with the source's fit.
  const model::TThumbnailSize size = model::ThumbnailSizeFor(t, settings.Number("spWidth"), settings.Number("spHeight"));
  j.StartObject();
  j.Field("origin", t.origin == model::TPictureOrigin::Embedded ? "embedded" : "folder");
  j.Field("file", DisplayPath(t.file));
  j.Field("mime", t.MIMEType);
  j.Field("fit", t.fit == model::TThumbnailFit::Fit ? "fit" : "stretch");
  j.Field("width", size.width);
  j.Field("height", size.height);
  j.EndObject();
}

}  // namespace

int CmdList(const std::vector<std::string>& args, TContext& ctx) {
  bool asJson = false;
  std::string iniPath;
  std::vector<std::string> paths;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // --help is honoured wherever it appears and prints only the help, even after other arguments.
    if (a == "--help" || a == "-h") {
      ctx.out << kListHelp;
      return 0;
    }
    if (a == "--json") {
      asJson = true;
    } else if (a == "--ini") {
      if (i + 1 >= args.size()) {
        ctx.err << "bexo-tag list: --ini needs a value\n";
        return kExitUsage;
      }
      iniPath = args[++i];
    } else if (a.size() > 1 && a[0] == '-' && a != "--") {
      ctx.err << "bexo-tag list: unknown option '" << DisplayPath(a) << "'\n";
      return kExitUsage;
    } else if (a != "--") {
      paths.push_back(a);
    }
  }
  if (paths.empty()) {
    ctx.err << "bexo-tag list: no files given\n";
    return kExitUsage;
  }
  model::TSettings settings;
  model::TFileOpener opener;
  LoadListSettings(iniPath, settings, opener);
  model::TListOptions rowOptions;
  // Both row options come from the loaded settings, so the row texts follow the same settings as
  // the open flow.
  rowOptions.staticText = settings.Toggle("tgStaticText");
  rowOptions.detailsMode = settings.Number("rgDetails");

  model::TSongList list;
  model::TLog log;
  // Each file's outcome is written as soon as it is known: the output never waits for the whole list.
  std::optional<TJsonOut> json;
  if (asJson) {
    // The writer starts the list before any file is opened, so each object below is emitted as its
    // file is done.
    json.emplace(ctx.out);
    json->StartList();
  }
  int exitCode = 0;
  // ExpandPaths turns folders into their files, and each one goes through the same open flow in
  // turn.
  for (const auto& file : model::ExpandPaths(paths)) {
    // Marks where this file's log messages start, so only the messages this open added are printed
    // with it.
    size_t logBefore = log.messages.size();
    model::TOpenOutcome r = model::DoOpenAudioFile(list, opener, log, file);
    const std::string shown = DisplayPath(model::NormalisePath(file));
    if (r.status == model::TOpenStatus::Failed) {
      ReportFailure(ctx, file, r.error);
      // Only the first failed file sets the exit code. A file that is already listed does not
      // count as a failure.
      if (exitCode == 0) exitCode = ExitStatusFor(r.result);
    }
    if (!json) {
      // The text line holds status, loader (or "-") and path, each separated by a tab, and on
      // failure also the result code and error.
      ctx.out << model::OpenStatusName(r.status) << "\t" << (r.loader.empty() ? "-" : r.loader) << "\t" << shown;
      if (r.status == model::TOpenStatus::Failed) ctx.out << "\t" << r.result << " " << r.error;
      ctx.out << "\n";
      continue;
    }
    TJsonOut& j = *json;
    j.StartItem();
    j.StartObject();
    j.Field("file", shown);
    j.Field("status", model::OpenStatusName(r.status));
    j.Field("result", r.result);
    if (r.error.empty()) j.NullField("error");
    else j.Field("error", r.error);
    if (r.loader.empty()) j.NullField("loader");
    else j.Field("loader", r.loader);
    // A nonnegative index names the song in the list, and its record, rows, status bar and
    // thumbnail are written.
    if (r.index >= 0) {
      const model::TMp3Song& s = list.Song(r.index);
      j.Key("record");
      WriteRecord(j, s);
      j.Key("file_row");
      WriteRow(j, s, model::TRowKind::File, rowOptions);
      j.Key("detail_row");
      WriteRow(j, s, model::TRowKind::Detail, rowOptions);
      j.Key("status_bar");
      j.StartArray();
      // The four status-bar panels, the last one empty.
      j.Value("File: " + DisplayPath(s.sFileName));
      j.Value("Version: " + s.Version);
      j.Value("Frames:  " + std::to_string(s.Frames));
      j.Value("");
      j.EndArray();
      j.Key("thumbnail");
      WriteThumbnail(j, s, settings);
    } else {
      // The same keys are written as null, so every object has the same shape whatever the
      // outcome.
      for (const char* k : {"record", "file_row", "detail_row", "status_bar", "thumbnail"}) j.NullField(k);
    }
    j.Key("log");
    j.StartArray();
    // Each message gets a ": " prefix.
    for (size_t i = logBefore; i < log.messages.size(); ++i) j.Value(": " + log.messages[i]);
    j.EndArray();
    j.EndObject();
  }
  // Closes the list opened before the loop, after the last file.
  if (json) json->EndList();
  // Stays 0 when no file failed. Otherwise it holds the exit status of the first failure.
  return exitCode;
}

}  // namespace bexo::cli
