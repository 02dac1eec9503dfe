// bexo-tag editor: the single-file editor without its window. `fields` prints what the editor
// shows; `save` applies edits as the window's controls do and prints (and, unless --dry-run, writes)
// what the save changes.

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "cli/Cli.h"
#include "cli/EditorJson.h"
#include "cli/ListSettings.h"
#include "core/Checksum.h"
#include "core/FileInfo.h"
#include "core/Text.h"
#include "model/editor/EditorSession.h"
#include "tags/ResultCodes.h"

namespace bexo::cli {

using json = nlohmann::ordered_json;

namespace {

// Printed whole by CmdEditor when the action is missing (to the error stream, with the usage
// status) or is --help or -h (to standard output, status 0); Parse prints it again for a --help
// given after the action.
const char* kEditorHelp =
    "Usage: bexo-tag editor fields [--json] [--ini FILE] FILE...\n"
    "       bexo-tag editor save [EDITS] [--yes] [--dry-run] [--preserve-date] [--json] [--ini FILE] FILE...\n\n"
    "Opens each file as the main window does and runs the tag editor on it. 'fields' prints every field\n"
    "with the value it shows, the lists, the lyrics and the pictures; 'save' applies the edits and\n"
    "writes only the fields that then differ from the file (an unchanged file keeps every byte).\n\n"
    "EDITS act in order, as the window's controls do (--edits first):\n"
    "  --set KEY=VALUE   set a field (KEY as 'fields' lists it: title, album-artist, total-cds, lyrics...);\n"
    "                    fixed lists take positions; dates YYYY or YYYY-MM-DD[THH:MM:SS] (MP3 files: YYYY)\n"
    "  --lock KEY        lock a field: it takes no value and is not written\n"
    "  --lock-all        flip every lock\n"
    "  --clear-all       empty every field (no list row, no picture)\n"
    "  --edits FILE|-    JSON: {\"lyrics\": {\"text\", \"language\", \"description\"},\n"
    "                    \"rows\": [{\"list\", \"op\": \"add|edit|delete\", \"row\", \"first\", \"second\", \"language\"}],\n"
    "                    \"pictures\": [{\"op\": \"add|edit|delete|replace\", \"index\", \"file\", \"type\", \"description\"}]}\n"
    "                    (lists: people, musicians, comments, urls, ufids, txxx; rows and pictures count from 0)\n"
    "  --yes             save an ID3v2.2 tag as ID3v2.3 (else the file is left alone, result 9)\n"
    "  --dry-run         print the plan and change nothing\n"
    "  --preserve-date   keep the file's modification time\n";

// Command-line edits, kept in the order given. Set carries a field index and a value, Lock carries
// only a field, and LockAll and ClearAll carry neither (field stays -1).
enum class EditKind { Set, Lock, LockAll, ClearAll };
struct Edit {
  EditKind kind;
  // Index into model::EditorFieldTable(), as found by model::FindFieldByKey; -1 for LockAll and
  // ClearAll.
  int field = -1;
  std::string value;
};

// One entry of the --edits "rows" array. An optional left empty (key absent or null) makes an edit
// keep the row's old part and an add use an empty string; row stays -1 for an add.
struct RowEdit {
  model::TRowList list;
  std::string op;
  int row = -1;
  std::optional<std::string> first, second, language;
};

// One entry of the --edits "pictures" array. For add and replace the bytes are read and checked
// once while parsing and then reused for every FILE; type, when present, is 0 to 20.
struct PictureEdit {
  std::string op;
  int index = -1;
  std::string file;
  std::vector<uint8_t> bytes;
  std::optional<uint32_t> type;
  std::optional<std::string> description;
};

// haveLyrics is true whenever the JSON has a "lyrics" object, even one whose three keys are all
// absent, which then changes nothing.
struct JsonEdits {
  bool haveLyrics = false;
  std::optional<std::string> lyricsText, lyricsLanguage, lyricsDescription;
  std::vector<RowEdit> rows;
  std::vector<PictureEdit> pictures;
};

// Everything Parse collects. request carries --yes, --dry-run and --preserve-date to the save;
// fromFile is applied before the command-line edits.
struct Options {
  bool json = false, yes = false;
  model::TSaveRequest request;
  std::string ini;
  std::vector<Edit> edits;
  JsonEdits fromFile;
  std::vector<std::string> files;
};

// Always returns kExitUsage, so a caller can write `return Usage(...)`.
int Usage(TContext& ctx, const std::string& what) {
  ctx.err << "bexo-tag editor: " << what << "\n";
  return kExitUsage;
}

// A date as given: YYYY, YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS; the parts given replace the shown ones.
bool MergeDate(const std::string& given, const std::string& shown, bool yearOnly, std::string& out) {
  // The shown date is parsed first so that the parts the given text leaves out keep their shown
  // values; whether this parse succeeds is not checked.
  model::TEditorDate d;
  model::ParseEditorDate(shown, d);
  // Reads exactly n ASCII digits starting at pos into v; fails when the text is too short or holds
  // any other character. For "2024-05-07", digits(5, 2, m) gives 5.
  auto digits = [&](size_t pos, size_t n, int& v) {
    if (pos + n > given.size()) return false;
    v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
      if (given[i] < '0' || given[i] > '9') return false;
      v = v * 10 + (given[i] - '0');
    }
    return true;
  };
  int year = 0;
  if (!digits(0, 4, year)) return false;
  // A bare year replaces only the year: shown 1999-03-04 with given "2024" keeps month 3 and day
  // 4. The year "0000" empties the whole date instead.
  if (given.size() == 4) {
    if (year == 0) d = model::TEditorDate{};
    else d.year = year;
  } else {
    // Anything longer than a year is refused on a year-only file; ApplyEdits passes yearOnly for
    // the ID3v2 path.
    if (yearOnly) return false;
    // n starts empty, so month and day come only from the given text, never from the shown date.
    model::TEditorDate n;
    n.year = year;
    // Only the two full forms are accepted: 10 characters (YYYY-MM-DD) or 19
    // (YYYY-MM-DDTHH:MM:SS).
    if (given.size() != 10 && given.size() != 19) return false;
    if (given[4] != '-' || given[7] != '-' || !digits(5, 2, n.month) || !digits(8, 2, n.day)) return false;
    if (given.size() == 19) {
      if (given[10] != 'T' || given[13] != ':' || given[16] != ':' || !digits(11, 2, n.hour) ||
          !digits(14, 2, n.minute) || !digits(17, 2, n.second))
        return false;
    } else {
      // A date without a time keeps the shown time: shown time 10:20:30 with given "2024-05-07"
      // gives year 2024, month 5, day 7, hour 10, minute 20, second 30.
      n.hour = d.hour;
      n.minute = d.minute;
      n.second = d.second;
    }
    // Year 0 empties the date only in the four-digit form; with a month and day it is refused.
    if (year == 0) return false;
    d = n;
  }
  // The digits are not range-checked here; the result is whether model::ParseEditorDate accepts
  // the formatted date, so that parser decides what counts as a valid month, day or time.
  out = model::FormatEditorDate(d);
  model::TEditorDate check;
  return model::ParseEditorDate(out, check);
}

// Reads the --edits JSON from standard input for "-" or from the named file. Any failure sets why
// and returns false, and Parse turns that into a usage error before any audio file is opened.
bool ReadEditsJson(const std::string& source, JsonEdits& e, std::string& why) {
  std::string body;
  if (source == "-") {
    std::stringstream ss;
    ss << std::cin.rdbuf();
    body = ss.str();
  } else {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
      why = source + ": cannot be read";
      return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    body = ss.str();
  }
  // With exceptions turned off, malformed text gives a discarded value instead of throwing.
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    why = "--edits: not a JSON object";
    return false;
  }
  // An absent or null key succeeds and leaves out untouched; a non-string or invalid UTF-8 value
  // fails.
  auto str = [&](const json& o, const char* k, std::optional<std::string>& out) {
    if (!o.contains(k) || o[k].is_null()) return true;
    if (!o[k].is_string() || !text::IsValidUtf8(o[k].get<std::string>())) return false;
    out = o[k].get<std::string>();
    return true;
  };
  // Unlike str, an absent key fails, as does any value that is not an integer.
  auto integer = [&](const json& o, const char* k, int& out) {
    if (!o.contains(k)) return false;
    if (!o[k].is_number_integer()) return false;
    out = o[k].get<int>();
    return true;
  };
  // Every top-level key is checked before any is read, so a misspelt entry is refused instead of
  // being quietly ignored.
  for (auto it = j.begin(); it != j.end(); ++it)
    if (it.key() != "lyrics" && it.key() != "rows" && it.key() != "pictures") {
      why = "--edits: unknown entry '" + it.key() + "'";
      return false;
    }
  if (j.contains("lyrics")) {
    const json& l = j["lyrics"];
    if (!l.is_object() || !str(l, "text", e.lyricsText) || !str(l, "language", e.lyricsLanguage) ||
        !str(l, "description", e.lyricsDescription)) {
      why = "--edits: lyrics takes {\"text\", \"language\", \"description\"}";
      return false;
    }
    // A lyrics language may be empty or exactly three bytes long; size() counts bytes, not
    // characters.
    if (e.lyricsLanguage && e.lyricsLanguage->size() != 3 && !e.lyricsLanguage->empty()) {
      why = "--edits: a lyrics language has three letters";
      return false;
    }
    e.haveLyrics = true;
  }
  if (j.contains("rows")) {
    if (!j["rows"].is_array()) {
      why = "--edits: rows is an array";
      return false;
    }
    for (const json& r : j["rows"]) {
      RowEdit re;
      std::optional<std::string> list, op;
      // list and op are required and must be known names; first, second and language are optional.
      if (!r.is_object() || !str(r, "list", list) || !str(r, "op", op) || !list || !op ||
          !model::RowListFromName(*list, re.list) || (*op != "add" && *op != "edit" && *op != "delete") ||
          !str(r, "first", re.first) || !str(r, "second", re.second) || !str(r, "language", re.language)) {
        why = "--edits: a row takes {\"list\": people|musicians|comments|urls|ufids|txxx, \"op\": add|edit|delete, "
              "\"row\", \"first\", \"second\", \"language\"}";
        return false;
      }
      re.op = *op;
      // An add ignores "row"; edit and delete need a non-negative integer. The upper bound depends
      // on each file and is checked in ApplyEdits.
      if (re.op != "add" && (!integer(r, "row", re.row) || re.row < 0)) {
        why = "--edits: " + re.op + " needs a row number";
        return false;
      }
      e.rows.push_back(std::move(re));
    }
  }
  if (j.contains("pictures")) {
    if (!j["pictures"].is_array()) {
      why = "--edits: pictures is an array";
      return false;
    }
    for (const json& p : j["pictures"]) {
      PictureEdit pe;
      std::optional<std::string> op, file;
      if (!p.is_object() || !str(p, "op", op) || !op || !str(p, "file", file) ||
          !str(p, "description", pe.description) ||
          (*op != "add" && *op != "edit" && *op != "delete" && *op != "replace")) {
        why = "--edits: a picture takes {\"op\": add|edit|delete|replace, \"index\", \"file\", \"type\", \"description\"}";
        return false;
      }
      pe.op = *op;
      // A present "type" must be an integer from 0 to 20; a null type fails too, since it is not
      // an integer.
      if (p.contains("type")) {
        int type = -1;
        if (!integer(p, "type", type) || type < 0 || type > 20) {
          why = "--edits: a picture type is 0 to 20";
          return false;
        }
        pe.type = uint32_t(type);
      }
      // An add ignores "index"; the other ops need a non-negative integer, bounded later per file.
      if (pe.op != "add" && (!integer(p, "index", pe.index) || pe.index < 0)) {
        why = "--edits: " + pe.op + " needs a picture index";
        return false;
      }
      // The file is read only for add and replace; a "file" given with edit or delete is ignored.
      if (pe.op == "add" || pe.op == "replace") {
        if (!file) {
          why = "--edits: " + pe.op + " needs a file";
          return false;
        }
        pe.file = *file;
        std::string w;
        if (!model::ReadPictureFileBytes(pe.file, pe.bytes, &w)) {
          why = "--edits: " + w;
          return false;
        }
        // probe is thrown away; describing the bytes only proves they are a picture the editor can
        // read.
        model::TEditorPicture probe;
        if (!model::DescribePicture(pe.bytes, probe, &w)) {
          why = "--edits: " + pe.file + ": " + w;
          return false;
        }
      }
      e.pictures.push_back(std::move(pe));
    }
  }
  return true;
}

// Returns -1 to go on, 0 after printing help, or kExitUsage after reporting an error. args no
// longer holds the action word.
int Parse(const std::vector<std::string>& args, bool save, Options& o, TContext& ctx) {
  std::string editsSource;
  bool endOfOptions = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (IsOperand(a, endOfOptions)) {
      o.files.push_back(a);
      continue;
    }
    if (a == "--") {
      endOfOptions = true;
    } else if (a == "--help" || a == "-h") {
      ctx.out << kEditorHelp;
      return 0;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--ini") {
      if (!NextValue(args, i, o.ini)) return Usage(ctx, "--ini needs a FILE");
    } else if (!save) {
      return Usage(ctx, "unknown option '" + DisplayPath(a) + "' for 'fields'");
    } else if (a == "--yes") {
      o.request.confirmVersion = true;
    } else if (a == "--dry-run") {
      o.request.dryRun = true;
    } else if (a == "--preserve-date") {
      o.request.preserveDate = true;
    } else if (a == "--lock-all") {
      o.edits.push_back({EditKind::LockAll, -1, ""});
    } else if (a == "--clear-all") {
      o.edits.push_back({EditKind::ClearAll, -1, ""});
    } else if (a == "--edits") {
      // Only the last --edits is kept; it is read after the loop, once all options are known.
      if (!NextValue(args, i, editsSource)) return Usage(ctx, "--edits needs a FILE or -");
    } else if (a == "--set" || a == "--lock") {
      std::string v, val, why;
      if (!NextValue(args, i, v)) return Usage(ctx, a + " needs a value");
      int field = -1;
      if (a == "--set") {
        if (!ParseSetArgument(v, field, val, why)) return Usage(ctx, why);
      } else {
        if (!text::IsValidUtf8(v)) return Usage(ctx, a + " value is not valid UTF-8");
        field = model::FindFieldByKey(v);
        if (field < 0) return Usage(ctx, "unknown field '" + v + "' (see 'bexo-tag editor fields')");
      }
      o.edits.push_back({a == "--set" ? EditKind::Set : EditKind::Lock, field, val});
    } else {
      return Usage(ctx, "unknown option '" + DisplayPath(a) + "'");
    }
  }
  // Checked before the JSON is read, so a call with no file never reads standard input.
  if (o.files.empty()) return Usage(ctx, "no file given");
  if (!editsSource.empty()) {
    std::string why;
    if (!ReadEditsJson(editsSource, o.fromFile, why)) return Usage(ctx, why);
  }
  // Values that no file takes are refused before anything is read; dates of MP3 files are years.
  const bool anyMp3 = AnyMp3File(o.files);
  for (const auto& e : o.edits) {
    std::string why;
    if (e.kind == EditKind::Set && !CheckSetValue(e.field, e.value, anyMp3, why)) return Usage(ctx, why);
  }
  // -1 tells CmdEditor to go on with o filled in.
  return -1;
}

// Applies the edits to an open editor as its controls would; a row or picture that is not there is
// refused with the reason.
bool ApplyEdits(model::TEditorSession& session, const Options& o, std::string& why) {
  // Order of work: JSON lyrics, then JSON rows, then JSON pictures, then command-line edits in the
  // order given, so a --set after a --lock of the same field is skipped.
  model::TEditorState& s = session.state;
  const JsonEdits& j = o.fromFile;
  const int lyrics = model::Fields().lyrics;
  // The lock checked here is the one the file opened with, since --lock and --lock-all are applied
  // later.
  if (j.haveLyrics && !s.Locked(lyrics)) {
    if (j.lyricsText) s.Set(lyrics, *j.lyricsText);
    if (j.lyricsLanguage) s.lyricsLanguage = *j.lyricsLanguage;
    if (j.lyricsDescription) s.lyricsDescription = *j.lyricsDescription;
  }
  for (const auto& r : j.rows) {
    const std::string name = model::RowListName(r.list);
    // A list not shown for this file's path, such as one shown for MP3 files only, is refused.
    if (!model::RowListShown(r.list, session.Path())) {
      why = "the list '" + name + "' is shown for MP3 files only";
      return false;
    }
    // Each entry is checked against the current row count, so earlier entries shift later ones:
    // with two rows, "delete 0" then "delete 1" fails, because only row 0 is left.
    const int count = int(s.Rows(r.list).size());
    if (r.op == "add") {
      // Absent parts of a new row become empty strings.
      s.AddRow(r.list, {r.first.value_or(""), r.second.value_or(""), r.language.value_or(""), -1, true});
      continue;
    }
    if (r.row >= count) {
      why = "the list '" + name + "' has no row " + std::to_string(r.row);
      return false;
    }
    if (r.op == "delete") {
      s.DeleteRow(r.list, r.row);
    } else {
      const auto& old = s.Rows(r.list)[size_t(r.row)];
      // Parts left out keep the row's old values.
      s.EditRow(r.list, r.row, r.first.value_or(old.first), r.second.value_or(old.second), r.language.value_or(old.language));
    }
  }
  for (const auto& p : j.pictures) {
    if (p.op == "add") {
      // Without a type the picture takes the editor's current picture type; without a description
      // it gets an empty one. AddPicture fills why when it refuses.
      if (!s.AddPicture(p.bytes, p.file, p.type.value_or(s.currentPictureType), p.description.value_or(""), &why))
        return false;
      continue;
    }
    // As with rows, indices are checked against the pictures present now, after earlier deletes
    // and adds.
    if (p.index >= int(s.pictures.size())) {
      why = "there is no picture " + std::to_string(p.index);
      return false;
    }
    if (p.op == "delete") {
      s.DeletePicture(p.index);
    } else if (p.op == "edit") {
      const auto& old = s.pictures[size_t(p.index)];
      s.EditPicture(p.index, p.type.value_or(old.type), p.description.value_or(old.description));
    } else if (!s.ReplacePicture(p.index, p.bytes, p.file, &why)) {
      return false;
    }
  }
  for (const auto& e : o.edits) {
    switch (e.kind) {
      case EditKind::LockAll: s.FlipAllLocks(); break;
      case EditKind::ClearAll: s.ClearAll(); break;
      case EditKind::Lock: s.SetLocked(e.field, true); break;
      case EditKind::Set: {
        // A locked field is skipped quietly; no error is raised.
        if (s.Locked(e.field)) break;  // a locked field takes no value
        std::string value = e.value;
        // A date field is merged with the value now shown, and the ID3v2 path allows only a year.
        if (model::EditorFieldTable()[size_t(e.field)].kind == model::TFieldKind::Date &&
            !MergeDate(e.value, s.Value(e.field), session.Path() == model::TEditorPath::ID3v2, value)) {
          why = "--set " + model::EditorFieldTable()[size_t(e.field)].key + ": '" + e.value + "' is not a date this file takes";
          return false;
        }
        if (!s.Set(e.field, value, &why)) return false;
        // Only the 'produced' field is followed by LeaveProduced, and only after Set succeeds.
        if (e.field == model::Fields().produced) s.LeaveProduced();
        break;
      }
    }
  }
  return true;
}

// A picture with no bytes is reported as size 0 with the checksum of empty data. The name counts
// from 1 while index counts from 0: index 0 is "Cover art 1".
json PictureJson(const model::TEditorPicture& p, int index, model::TEditorPath path) {
  const std::vector<uint8_t> none;
  const std::vector<uint8_t>& bytes = p.bytes ? *p.bytes : none;
  return {{"index", index},
          {"name", "Cover art " + std::to_string(index + 1)},
          {"type", p.type},
          {"type_name", model::PictureTypeText(p.type, path)},
          {"mime", text::SanitizeUtf8(p.mime)},
          {"description", text::SanitizeUtf8(p.description)},
          {"size", bytes.size()},
          {"size_text", model::PictureSizeText(int64_t(bytes.size()))},
          {"width", p.width},
          {"height", p.height},
          {"depth", p.depth},
          {"sha256", checksum::Sha256Hex(bytes)}};
}

// One entry per row of the field table, in table order; "enabled" is false exactly when the field
// is locked.
json FieldsJson(const model::TEditorSession& session) {
  const auto& s = session.state;
  json fields = json::array();
  const auto& table = model::EditorFieldTable();
  for (size_t i = 0; i < table.size(); ++i)
    fields.push_back({{"key", table[i].key},
                      {"label", table[i].label},
                      {"page", model::EditorPageName(table[i].page)},
                      {"value", text::SanitizeUtf8(s.Value(int(i)))},
                      {"enabled", !s.Locked(int(i))}});
  return fields;
}

// Only lists shown for this file's path appear; only comment rows carry a language.
json ListsJson(const model::TEditorSession& session) {
  json lists = json::object();
  for (int l = 0; l < model::kRowListCount; ++l) {
    const auto list = model::TRowList(l);
    if (!model::RowListShown(list, session.Path())) continue;
    json rows = json::array();
    for (const auto& r : session.state.Rows(list)) {
      json row = {{"first", text::SanitizeUtf8(r.first)}, {"second", text::SanitizeUtf8(r.second)}, {"frame", r.frame}};
      if (list == model::TRowList::Comments) row["language"] = text::SanitizeUtf8(r.language);
      rows.push_back(row);
    }
    lists[model::RowListName(list)] = rows;
  }
  return lists;
}

// "version" is null when the save changes no tag version, else an object with "from" and "to".
json PlanJson(const model::TSavePlanResult& plan, model::TEditorPath path) {
  json writes = json::array();
  for (const auto& w : plan.writes)
    writes.push_back({{"field", w.field},
                      {"item", text::SanitizeUtf8(w.item)},
                      {"description", text::SanitizeUtf8(w.description)},
                      {"language", text::SanitizeUtf8(w.language)},
                      {"op", model::WriteOpName(w.op)},
                      {"old", text::SanitizeUtf8(w.oldValue)},
                      {"new", text::SanitizeUtf8(w.newValue)}});
  json skipped = json::array();
  for (const auto& s : plan.skipped) skipped.push_back({{"field", s.field}, {"reason", s.reason}});
  json pictures = json::array();
  for (const auto& p : plan.pictures) {
    json j = PictureJson(p.picture, p.index, path);
    json o = {{"op", model::PictureOpName(p.op)}, {"index", p.index}};
    // Only these keys are copied from the picture's JSON; op and index come from the plan entry.
    for (const char* k : {"type", "mime", "width", "height", "size", "sha256", "description"}) o[k] = j[k];
    pictures.push_back(o);
  }
  return {{"version", plan.versionFrom.empty() ? json(nullptr) : json{{"from", plan.versionFrom}, {"to", plan.versionTo}}},
          {"writes", writes},
          {"skipped", skipped},
          {"pictures", pictures}};
}

// Line breaks become spaces so each field, lyrics included, stays on one output line.
void PrintFieldsText(TContext& ctx, const model::TEditorSession& session) {
  const auto& s = session.state;
  const auto& table = model::EditorFieldTable();
  for (size_t i = 0; i < table.size(); ++i) {
    std::string v = text::SanitizeUtf8(s.Value(int(i)));
    for (char& c : v)
      if (c == '\n' || c == '\r') c = ' ';
    ctx.out << "  " << table[i].key << (s.Locked(int(i)) ? " (locked)" : "") << " = " << v << "\n";
  }
  for (int l = 0; l < model::kRowListCount; ++l) {
    const auto list = model::TRowList(l);
    if (!model::RowListShown(list, session.Path())) continue;
    int n = 0;
    for (const auto& r : s.Rows(list))
      ctx.out << "  " << model::RowListName(list) << "[" << n++ << "] " << text::SanitizeUtf8(r.first) << " = "
              << text::SanitizeUtf8(r.second) << " (frame " << r.frame << ")\n";
  }
  // Pictures are numbered from 0, matching the indices --edits takes.
  int n = 0;
  for (const auto& p : s.pictures)
    ctx.out << "  picture[" << n++ << "] " << model::PictureTypeText(p.type, session.Path()) << ", " << p.mime << ", "
            << p.width << "x" << p.height << ", " << model::PictureSizeText(p.Size()) << ", \""
            << text::SanitizeUtf8(p.description) << "\"\n";
}

void PrintPlanText(TContext& ctx, const model::TSavePlanResult& plan) {
  if (!plan.versionFrom.empty()) ctx.out << "  version " << plan.versionFrom << " -> " << plan.versionTo << "\n";
  for (const auto& w : plan.writes)
    ctx.out << "  " << model::WriteOpName(w.op) << " " << w.item << (w.description.empty() ? "" : " \"" + w.description + "\"")
            << " (" << w.field << "): \"" << text::SanitizeUtf8(w.oldValue) << "\" -> \"" << text::SanitizeUtf8(w.newValue)
            << "\"\n";
  for (const auto& p : plan.pictures)
    ctx.out << "  picture " << model::PictureOpName(p.op) << " " << p.index << ": " << p.picture.mime << " "
            << p.picture.width << "x" << p.picture.height << "\n";
  for (const auto& s : plan.skipped) ctx.out << "  skipped " << s.field << " (" << s.reason << ")\n";
  // "nothing to write" follows any skipped lines, and only when model::TSavePlanResult::Empty()
  // says the plan is empty.
  if (plan.Empty()) ctx.out << "  nothing to write\n";
}

}  // namespace

// Give the file's internal plan JSON and date merging to callers outside it.
nlohmann::ordered_json EditorPlanJson(const model::TSavePlanResult& plan, model::TEditorPath path) {
  return PlanJson(plan, path);
}

bool MergeEditorDate(const std::string& given, const std::string& shown, bool yearOnly, std::string& out) {
  return MergeDate(given, shown, yearOnly, out);
}

// Fails, with the reason in why, on invalid UTF-8, text SplitAssignment cannot split into KEY and
// VALUE, or an unknown key; the value itself is checked later by CheckSetValue.
bool ParseSetArgument(const std::string& given, int& field, std::string& value, std::string& why) {
  std::string key;
  if (!text::IsValidUtf8(given)) {
    why = "--set value is not valid UTF-8";
    return false;
  }
  if (!SplitAssignment(given, key, value)) {
    why = "--set takes KEY=VALUE, got '" + given + "'";
    return false;
  }
  field = model::FindFieldByKey(key);
  if (field < 0) {
    why = "unknown field '" + key + "' (see 'bexo-tag editor fields')";
    return false;
  }
  return true;
}

// True as soon as one file's editor path, as model::EditorPathForFile decides it, is ID3v2.
bool AnyMp3File(const std::vector<std::string>& files) {
  for (const auto& f : files)
    if (model::EditorPathForFile(f) == model::TEditorPath::ID3v2) return true;
  return false;
}

// Checks a --set value before any file is read. With anyMp3 true, "2024" passes but "2024-05-07"
// is refused; non-date fields go to model::ValidFieldValue, whose reason ends up in why.
bool CheckSetValue(int field, const std::string& value, bool anyMp3, std::string& why) {
  const auto& f = model::EditorFieldTable()[size_t(field)];
  std::string merged;
  if (f.kind == model::TFieldKind::Date) {
    // The form is tested by merging with an empty shown date and without the year-only rule; the
    // MP3 rule is checked separately just below.
    if (!MergeDate(value, model::FormatEditorDate({}), false, merged))
      why = "--set " + f.key + ": a date is YYYY or YYYY-MM-DD[THH:MM:SS], got '" + value + "'";
    else if (anyMp3 && value.size() != 4)
      why = "--set " + f.key + ": MP3 files take a year (YYYY), got '" + value + "'";
    else
      return true;
    return false;
  }
  std::string reason;
  if (model::ValidFieldValue(field, value, &reason)) return true;
  why = "--set " + f.key + ": " + reason + ", got '" + value + "'";
  return false;
}

// Both of ctx's streams point at out, so the whole plan lands on one stream.
void PrintEditorPlan(std::ostream& out, const model::TSavePlanResult& plan) {
  TContext ctx{out, out};
  PrintPlanText(ctx, plan);
}

// The first argument is the action; no arguments print help to the error stream and give the usage
// status.
int CmdEditor(const std::vector<std::string>& args, TContext& ctx) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    (args.empty() ? ctx.err : ctx.out) << kEditorHelp;
    return args.empty() ? kExitUsage : 0;
  }
  const std::string verb = args[0];
  if (verb != "fields" && verb != "save") return Usage(ctx, "unknown action '" + DisplayPath(verb) + "' (fields, save)");
  const bool save = verb == "save";
  Options o;
  // Parse returns -1 to go on; 0 (after help) or a usage status ends the command here.
  if (int rc = Parse(std::vector<std::string>(args.begin() + 1, args.end()), save, o, ctx); rc >= 0) return rc;

  model::TSettings settings;
  model::TFileOpener opener;
  // Settings come from the --ini file given, if any, and decide how files are opened.
  LoadListSettings(o.ini, settings, opener);
  model::TSongList list;
  model::TLog log;

  // Rows and pictures name places in each file: every file is checked before any is written.
  if (save && !o.request.dryRun && (!o.fromFile.rows.empty() || !o.fromFile.pictures.empty())) {
    model::TSongList probeList;
    model::TLog probeLog;
    for (const auto& file : o.files) {
      model::TOpenOutcome r = model::DoOpenAudioFile(probeList, opener, probeLog, file);
      if (r.index < 0) continue;
      model::TEditorSession session;
      std::string why;
      if (session.Open(probeList.Song(r.index), opener.options, probeLog) && !ApplyEdits(session, o, why))
        return Usage(ctx, DisplayPath(file) + ": " + why);
    }
  }

  // One object per file, printed together at the end with --json.
  json out = json::array();
  int exitCode = 0;
  // Every failure is reported, but only the first one sets the exit status.
  auto failure = [&](const std::string& file, int code, const std::string& what) {
    ReportFailure(ctx, file, what);
    if (exitCode == 0) exitCode = ExitStatusFor(code);
  };
  for (const auto& file : o.files) {
    // Remembered so each file's "log" holds only the messages from its own open and save.
    const size_t logBefore = log.messages.size();
    model::TOpenOutcome r = model::DoOpenAudioFile(list, opener, log, file);
    const std::string shown = DisplayPath(model::NormalisePath(file));
    json j = {{"file", shown}, {"result", r.result}, {"error", nullptr}, {"path", nullptr}};
    auto logJson = [&] {
      json lines = json::array();
      for (size_t i = logBefore; i < log.messages.size(); ++i) lines.push_back(": " + log.messages[i]);
      return lines;
    };
    model::TEditorSession session;
    std::string message;
    // Two ways to fail: the song list cannot open the file (its result and error are used) or the
    // editor cannot open the song, which is reported as urSourceMissing with the editor's message.
    if (r.index < 0 || !session.Open(list.Song(r.index), opener.options, log, &message)) {
      const int code = r.index < 0 ? r.result : int(urSourceMissing);
      const std::string what = r.index < 0 ? r.error : message;
      failure(file, code, what);
      j["result"] = code;
      j["error"] = what;
      j["log"] = logJson();
      // Text output also gets a line on standard output, besides the report made by failure.
      if (!o.json) ctx.out << shown << ": " << what << "\n";
      out.push_back(j);
      continue;
    }
    j["path"] = model::EditorPathName(session.Path());
    // 'fields' applies no edits; it only shows what the editor loaded.
    if (!save) {
      if (o.json) {
        j["log"] = logJson();
        j["fields"] = FieldsJson(session);
        j["lists"] = ListsJson(session);
        j["lyrics"] = {{"text", text::SanitizeUtf8(session.state.Value(model::Fields().lyrics))},
                       {"language", text::SanitizeUtf8(session.state.lyricsLanguage)},
                       {"description", text::SanitizeUtf8(session.state.lyricsDescription)}};
        json pictures = json::array();
        for (size_t i = 0; i < session.state.pictures.size(); ++i)
          pictures.push_back(PictureJson(session.state.pictures[i], int(i), session.Path()));
        j["pictures"] = pictures;
        out.push_back(j);
      } else {
        ctx.out << shown << " (" << model::EditorPathName(session.Path()) << ")\n";
        PrintFieldsText(ctx, session);
      }
      continue;
    }
    std::string why;
    if (!ApplyEdits(session, o, why)) {
      // Only --dry-run gets here: a real save checked every file first.
      failure(file, urAnyOther, why);
      // This file is left unsaved with urAnyOther, and the loop goes on to the next file.
      j["result"] = int(urAnyOther);
      j["error"] = why;
      j["log"] = logJson();
      out.push_back(j);
      continue;
    }
    // o.request decides whether this is a dry run, whether an older tag version may be raised, and
    // whether the modification time is kept.
    model::TSaveOutcome saved = session.Save(o.request, log);
    // After a real save the song list holds the saved record in place of the one that was opened.
    if (saved.status == model::TSaveStatus::Saved && saved.record) list.Replace(r.index, std::move(saved.record));
    // Nothing and DryRun count as success; NeedsConfirmation is, for example, an ID3v2.2 tag saved
    // without --yes.
    const bool failed = saved.status == model::TSaveStatus::Missing || saved.status == model::TSaveStatus::Busy ||
                        saved.status == model::TSaveStatus::NeedsConfirmation || saved.status == model::TSaveStatus::Failed;
    if (failed) failure(file, saved.result, saved.error.empty() ? saved.message : saved.error);
    j["result"] = failed ? saved.result : 0;
    j["error"] = failed ? json(saved.error) : json(nullptr);
    j["log"] = logJson();
    const json plan = PlanJson(saved.plan, session.Path());
    // The plan's keys (version, writes, skipped, pictures) go straight into this file's object.
    for (auto it = plan.begin(); it != plan.end(); ++it) j[it.key()] = it.value();
    j["saved"] = saved.status == model::TSaveStatus::Saved;
    if (o.json) {
      out.push_back(j);
    } else {
      // Any status other than saved, unchanged or dry run is printed as "not saved".
      ctx.out << shown << " (" << model::EditorPathName(session.Path()) << "): "
              << (saved.status == model::TSaveStatus::Saved     ? "saved"
                  : saved.status == model::TSaveStatus::Nothing ? "unchanged"
                  : saved.status == model::TSaveStatus::DryRun  ? "would write"
                                                                : "not saved")
              << "\n";
      PrintPlanText(ctx, saved.plan);
    }
  }
  // The replace handler swaps invalid UTF-8 for a replacement character instead of throwing while
  // printing.
  if (o.json) ctx.out << out.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  // 0 unless a file failed, in which case it is the status of the first failure.
  return exitCode;
}

}  // namespace bexo::cli
