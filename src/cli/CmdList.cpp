// bexo-tag list: the main window's open flow without windows; prints each file's outcome, record,
// the texts its two list rows show, its status-bar panels and its log lines.

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/Cli.h"
#include "cli/ListSettings.h"
#include "core/Text.h"
#include "model/list/Columns.h"
#include "model/main/OpenFlow.h"
#include "model/settings/IniFile.h"
#include "model/settings/Paths.h"
#include "model/settings/Settings.h"
#include "tags/ResultCodes.h"

namespace bexo::cli {

using json = nlohmann::ordered_json;

namespace {

const char* kListHelp =
    "Usage: bexo-tag list [--json] [--ini FILE] PATH...\n\n"
    "Adds files (folders are walked: files first, then sub-folders, each in byte order) to a list as\n"
    "the main window does and prints each outcome: added, listed (already in the list) or failed.\n"
    "--json also prints every field of the song record and the texts of both list rows.\n"
    "Settings come from FILE (missing: defaults), else from the user's settings file.\n";

json RecordJson(const model::TMp3Song& s) {
  json o = json::object();
  for (const auto& f : model::SongFields()) {
    switch (f.kind) {
      case model::TSongFieldKind::Text: o[f.name] = text::SanitizeUtf8(f.text(s)); break;
      case model::TSongFieldKind::Date: o[f.name] = model::FormatIsoDateTime(f.date(s)); break;
      case model::TSongFieldKind::Number: o[f.name] = f.number(s); break;
      case model::TSongFieldKind::Boolean: o[f.name] = f.boolean(s); break;
      case model::TSongFieldKind::List: {
        json a = json::array();
        for (const auto& v : f.list(s)) a.push_back(text::SanitizeUtf8(v));
        o[f.name] = a;
        break;
      }
    }
  }
  return o;
}

json RowJson(const model::TMp3Song& s, model::TRowKind row, const model::TListOptions& o) {
  json texts = json::array(), statics = json::array();
  for (int c = 0; c < model::kColumnCount; ++c) {
    texts.push_back(text::SanitizeUtf8(model::CellText(s, row, c, o)));
    statics.push_back(text::SanitizeUtf8(model::CellStaticText(s, row, c, o)));
  }
  json r = {{"text", texts}, {"static", statics}};
  if (row == model::TRowKind::Detail) {
    auto stars = model::RatingStars(s);
    r["stars"] = stars ? json(*stars) : json(nullptr);
  }
  return r;
}

// Where the file row's thumbnail comes from and the size it is made at.
json ThumbnailJson(const model::TMp3Song& s, const model::TSettings& settings) {
  if (!s.Thumbnail) return nullptr;
  const model::TThumbnailSource& t = *s.Thumbnail;
  const model::TThumbnailSize size = model::ThumbnailSizeFor(t, settings.Number("spWidth"), settings.Number("spHeight"));
  return {{"origin", t.origin == model::TPictureOrigin::Embedded ? "embedded" : "folder"},
          {"file", DisplayPath(t.file)},
          {"mime", text::SanitizeUtf8(t.MIMEType)},
          {"fit", t.fit == model::TThumbnailFit::Fit ? "fit" : "stretch"},
          {"width", size.width},
          {"height", size.height}};
}

}  // namespace

int CmdList(const std::vector<std::string>& args, TContext& ctx) {
  bool asJson = false;
  std::string iniPath;
  std::vector<std::string> paths;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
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
  rowOptions.staticText = settings.Toggle("tgStaticText");
  rowOptions.detailsMode = settings.Number("rgDetails");

  model::TSongList list;
  model::TLog log;
  json out = json::array();
  int exitCode = 0;
  for (const auto& file : model::ExpandPaths(paths)) {
    size_t logBefore = log.messages.size();
    model::TOpenOutcome r = model::DoOpenAudioFile(list, opener, log, file);
    const std::string shown = DisplayPath(model::NormalisePath(file));
    if (r.status == model::TOpenStatus::Failed) {
      ReportFailure(ctx, file, r.error);
      if (exitCode == 0) exitCode = ExitStatusFor(r.result);
    }
    if (!asJson) {
      ctx.out << model::OpenStatusName(r.status) << "\t" << (r.loader.empty() ? "-" : r.loader) << "\t" << shown;
      if (r.status == model::TOpenStatus::Failed) ctx.out << "\t" << r.result << " " << r.error;
      ctx.out << "\n";
      continue;
    }
    json o = {{"file", shown},
              {"status", model::OpenStatusName(r.status)},
              {"result", r.result},
              {"error", r.error.empty() ? json(nullptr) : json(r.error)},
              {"loader", r.loader.empty() ? json(nullptr) : json(r.loader)}};
    if (r.index >= 0) {
      const model::TMp3Song& s = list.Song(r.index);
      o["record"] = RecordJson(s);
      o["file_row"] = RowJson(s, model::TRowKind::File, rowOptions);
      o["detail_row"] = RowJson(s, model::TRowKind::Detail, rowOptions);
      o["status_bar"] = {"File: " + DisplayPath(s.sFileName), "Version: " + text::SanitizeUtf8(s.Version),
                         "Frames:  " + std::to_string(s.Frames), ""};
      o["thumbnail"] = ThumbnailJson(s, settings);
    } else {
      o["record"] = nullptr;
      o["file_row"] = nullptr;
      o["detail_row"] = nullptr;
      o["status_bar"] = nullptr;
      o["thumbnail"] = nullptr;
    }
    json lines = json::array();
    for (size_t i = logBefore; i < log.messages.size(); ++i) lines.push_back(": " + log.messages[i]);
    o["log"] = lines;
    out.push_back(o);
  }
  if (asJson) ctx.out << out.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  return exitCode;
}

}  // namespace bexo::cli
