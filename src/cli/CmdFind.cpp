// bexo-tag find: the search window's search from the shell. Folders are walked as the list walks
// them; every file's unified values are matched against the criteria; matches print in walk order.

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <thread>

#include "cli/Cli.h"
#include "core/Text.h"
#include "model/search/Search.h"
#include "tags/ResultCodes.h"

namespace bexo::cli {

using json = nlohmann::ordered_json;

namespace {

const char* kFindHelp =
    "Usage: bexo-tag find [--where FIELD=VALUE]... [--match-case FIELD]... [--json] ROOT...\n\n"
    "Finds the audio files under each ROOT folder whose tags hold the given values, as the search\n"
    "window does. FIELD is artist, album, genre or year, each at most once; an empty VALUE is left\n"
    "out, and at least one must be given. A text matches when it equals any of the file's values of\n"
    "that name (ARTIST, ALBUM, GENRE), whole; case is ignored (Unicode simple case folding) unless\n"
    "--match-case names the field. year is a whole number; a file's year is the first of YEAR,\n"
    "RECORDINGDATE, DATE, RELEASEDATE, a whole number or a date starting with the year.\n\n"
    "Folders are walked as `list` walks them (files, then sub-folders, each in byte order); a file\n"
    "reached again through a later ROOT is printed once. Each match prints\n"
    "PATH<TAB>ARTISTS<TAB>ALBUMS<TAB>GENRES<TAB>YEAR, values joined by \"; \". With --json, one array of\n"
    "{\"file\", \"artist\": [...], \"album\": [...], \"genre\": [...], \"year\"}.\n";

// Writes the reason after the command's name to the error stream and returns kExitUsage, so every
// argument error ends the command with the same status and prints nothing to the output.
int Usage(TContext& ctx, const std::string& why) {
  ctx.err << "bexo-tag find: " << why << "\n";
  return kExitUsage;
}

// Each value goes through SanitizeUtf8 before it enters the array, so a tag value holding bad
// UTF-8 cannot make the later dump fail.
json Values(const std::vector<std::string>& values) {
  json a = json::array();
  for (const auto& v : values) a.push_back(text::SanitizeUtf8(v));
  return a;
}

}  // namespace

int CmdFind(const std::vector<std::string>& args, TContext& ctx) {
  using model::TSearchField;
  model::TSearchCriteria criteria;
  bool asJson = false;
  // Records which --where fields have been seen, so a field given twice is rejected. It is indexed
  // by int(field), so it holds only while each of the four search fields converts to a value from
  // 0 to 3.
  bool given[4] = {};
  std::vector<std::string> roots;
  bool endOfOptions = false;
  // Compares the name with SearchFieldName of each of the four fields in turn. On no match it
  // returns false and leaves f as it was.
  auto fieldOf = [](const std::string& name, TSearchField& f) {
    for (TSearchField c : {TSearchField::Artist, TSearchField::Album, TSearchField::Genre, TSearchField::Year})
      if (name == model::SearchFieldName(c)) {
        f = c;
        return true;
      }
    return false;
  };
  // Options and roots may come in any order. IsOperand decides from endOfOptions whether an
  // argument is a root, so after "--" even a name starting with '-' is taken as a folder.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (IsOperand(a, endOfOptions)) {
      roots.push_back(a);
    } else if (a == "--") {
      endOfOptions = true;
    } else if (a == "--help" || a == "-h") {
      ctx.out << kFindHelp;
      return 0;
    } else if (a == "--json") {
      asJson = true;
    } else if (a == "--where" || a == "--match-case") {
      // The value is the next argument, and i is moved past it so that the loop does not read it
      // again as an option or a root.
      if (i + 1 >= args.size()) return Usage(ctx, a + " needs a value");
      const std::string& v = args[++i];
      if (!text::IsValidUtf8(v)) return Usage(ctx, a + " '" + DisplayPath(v) + "' is not UTF-8");
      TSearchField field;
      if (a == "--match-case") {
        // Year is refused because case has no meaning for a number. Naming the same field twice
        // only clears the same flag again, and it does not count toward the given[] check.
        if (!fieldOf(v, field) || field == TSearchField::Year)
          return Usage(ctx, "--match-case takes artist, album or genre, not '" + v + "'");
        (field == TSearchField::Artist ? criteria.ignoreCaseArtist
         : field == TSearchField::Album ? criteria.ignoreCaseAlbum
                                        : criteria.ignoreCaseGenre) = false;
        continue;
      }
      std::string name, value;
      if (!SplitAssignment(v, name, value) || !fieldOf(name, field))
        return Usage(ctx, "--where takes FIELD=VALUE with FIELD artist, album, genre or year, not '" + v + "'");
      // A repeat is rejected even when the first value was empty, for example "--where artist=
      // --where artist=X".
      if (given[int(field)]) return Usage(ctx, "--where " + name + " given twice");
      given[int(field)] = true;
      switch (field) {
        case TSearchField::Artist: criteria.artist = value; break;
        case TSearchField::Album: criteria.album = value; break;
        case TSearchField::Genre: criteria.genre = value; break;
        case TSearchField::Year:
          // An empty year leaves criteria.year unset, so "--where year=" alone later fails the
          // Any() check.
          if (value.empty()) break;
          criteria.year = model::ParseYearCriterion(value);
          // A value that ParseYearCriterion cannot take as a whole number, such as "19x9", leaves
          // the criterion empty and is reported here.
          if (!criteria.year) return Usage(ctx, "year '" + value + "' is not a whole number");
          break;
      }
    } else {
      return Usage(ctx, "unknown option '" + DisplayPath(a) + "'");
    }
  }
  // The criteria are checked before the roots, so "find ROOT" without any --where reports the
  // missing value, not the folder.
  if (!criteria.Any()) return Usage(ctx, "no value to find (give --where FIELD=VALUE)");
  if (roots.empty()) return Usage(ctx, "no folder given");
  // Every root is checked before any search starts. The error_code overload makes a missing or
  // unreadable path give false instead of throwing.
  for (const auto& r : roots) {
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::path(r), ec))
      return Usage(ctx, "'" + DisplayPath(r) + "' is not a folder");
  }

  // Only the first failing result code is kept. Later failures are still reported, but they do not
  // change the exit status.
  int firstFailure = 0;
  // True until the first JSON hit is printed. It decides whether a comma is written before an
  // element and how the closing bracket is written.
  bool first = true;
  model::TSearchEvents events;
  events.failed = [&](const std::string& file, int rc) {
    ReportFailure(ctx, file, ResultText(rc));
    if (firstFailure == 0) firstFailure = rc;
  };
  events.hit = [&](const model::TSearchHit& hit) {
    const model::TFileValues& v = hit.values;
    if (!asJson) {
      ctx.out << DisplayPath(hit.file) << '\t' << text::SanitizeUtf8(model::JoinValues(v.artist)) << '\t'
              << text::SanitizeUtf8(model::JoinValues(v.album)) << '\t' << text::SanitizeUtf8(model::JoinValues(v.genre))
              << '\t' << text::SanitizeUtf8(model::OneLine(v.year)) << '\n';
      return;
    }
    json o;
    o["file"] = DisplayPath(hit.file);
    // path_hex is added only when the path is not valid UTF-8, so the raw bytes stay recoverable
    // beside the displayed name.
    if (!text::IsValidUtf8(hit.file)) o["path_hex"] = HexOf(hit.file);
    o["artist"] = Values(v.artist);
    o["album"] = Values(v.album);
    o["genre"] = Values(v.genre);
    o["year"] = text::SanitizeUtf8(v.year);
    // Each element starts on its own line, with a comma before every element but the first. Two
    // hits give "[\n{...},\n{...}\n]\n". The replace handler turns any invalid UTF-8 left in the
    // data into replacement characters instead of throwing.
    ctx.out << (first ? "\n" : ",\n") << o.dump(2, ' ', false, json::error_handler_t::replace);
    first = false;
  };
  // A cancel flag that stays false, so the search from the shell always runs to the end.
  const std::atomic<bool> never{false};
  if (asJson) ctx.out << "[";
  // Reading is most of the work: two readers keep both cores busy.
  const unsigned cores = std::thread::hardware_concurrency();
  // The number of readers is clamped to 1 through 4. hardware_concurrency may return 0, which
  // gives 1 reader, and 8 cores give 4.
  model::SearchFolders(roots, criteria, model::MakeTagsReader, never, events, int(std::clamp(cores, 1u, 4u)));
  // With no hits this closes the array as "[]\n".
  if (asJson) ctx.out << (first ? "]\n" : "\n]\n");
  return ExitStatusFor(firstFailure);
}

}  // namespace bexo::cli
