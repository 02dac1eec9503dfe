// bexo-tag playlist: adds files as the main window does and writes the playlist of all added files,
// as "Create playlist" writes BEXO.m3u8.

#include <ostream>

#include "cli/Cli.h"
#include "cli/ListSettings.h"
#include "model/main/OpenFlow.h"
#include "model/views/Playlist.h"
#include "tags/ResultCodes.h"

namespace bexo::cli {

namespace {

const char* kPlaylistHelp =
    "Usage: bexo-tag playlist [--out FILE] [--dry-run] [--ini FILE] PATH...\n\n"
    "Adds the files (folders are walked as list walks them) to a list as the main window does and\n"
    "writes the playlist of every added file, in list order, to FILE (default: BEXO.m3u8 in the data\n"
    "folder), then prints its path and the number of entries. The playlist is UTF-8 M3U: \"#EXTM3U\",\n"
    "then per file \"#EXTINF:\" with the play time in whole seconds (-1: unknown) and \"artist - title\",\n"
    "and the absolute path (a path with a line break or bytes that are not UTF-8 as a file:// URI).\n"
    "  --out FILE   where to write the playlist\n"
    "  --dry-run    print the playlist's text and write nothing\n"
    "  --ini FILE   settings file (missing: defaults), else the user's\n"
    "Exit status as list; 7 when the playlist cannot be written.\n";

}  // namespace

int CmdPlaylist(const std::vector<std::string>& args, TContext& ctx) {
  std::string out, iniPath;
  bool dryRun = false, endOfOptions = false;
  std::vector<std::string> paths;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Arguments shorter than 2 characters, including "-", are paths, as is everything after "--".
    if (endOfOptions || a.size() < 2 || a[0] != '-') {
      paths.push_back(a);
    } else if (a == "--") {
      endOfOptions = true;
    } else if (a == "--help" || a == "-h") {
      ctx.out << kPlaylistHelp;
      return 0;
    } else if (a == "--dry-run") {
      dryRun = true;
    } else if (a == "--out" || a == "--ini") {
      // The value must exist and must not be empty, so "--out ''" is a usage error.
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        ctx.err << "bexo-tag playlist: " << a << " needs a value\n";
        return kExitUsage;
      }
      (a == "--out" ? out : iniPath) = args[++i];
    } else {
      ctx.err << "bexo-tag playlist: unknown option '" << DisplayPath(a) << "'\n";
      return kExitUsage;
    }
  }
  if (paths.empty()) {
    ctx.err << "bexo-tag playlist: no files given\n";
    return kExitUsage;
  }
  model::TSettings settings;
  model::TFileOpener opener;
  // The settings read from --ini (or the user's file) configure the opener before any file is
  // added.
  LoadListSettings(iniPath, settings, opener);
  model::TSongList list;
  model::TLog log;
  int exitCode = 0;
  // Folders are expanded into files, and each file is opened into the list in turn. A failure is
  // reported and the loop goes on; the first failure's result becomes the exit code.
  for (const auto& file : model::ExpandPaths(paths)) {
    const model::TOpenOutcome r = model::DoOpenAudioFile(list, opener, log, file);
    // Only a Failed status counts as an error. Any other outcome adds nothing to the failure
    // count.
    if (r.status == model::TOpenStatus::Failed) {
      ReportFailure(ctx, file, r.error);
      if (exitCode == 0) exitCode = ExitStatusFor(r.result);
    }
  }
  std::vector<model::TPlaylistEntry> entries;
  // Every song in the list becomes one entry, in list order, whatever status it was added with.
  for (int i = 0; i < list.Count(); ++i) entries.push_back(model::PlaylistEntryFor(list.Song(i)));
  const std::string body = model::PlaylistText(entries);
  // A dry run prints the playlist text and writes nothing. It still returns the status from
  // opening the files.
  if (dryRun) {
    ctx.out << body;
    return exitCode;
  }
  // An empty --out falls back to the default playlist path.
  const std::string target = out.empty() ? model::DefaultPlaylistPath() : out;
  std::string error;
  // A write failure returns urWriteError's status, which overrides any earlier open failure.
  if (!model::WritePlaylist(target, body, &error)) {
    ReportFailure(ctx, target, "the playlist cannot be written: " + error);
    return ExitStatusFor(urWriteError);
  }
  // Prints the path and the count with a matching noun, for example "1 entry" or "3 entries". The
  // open-failure status is kept even though the playlist was written.
  ctx.out << DisplayPath(target) << ": " << entries.size() << (entries.size() == 1 ? " entry" : " entries") << "\n";
  return exitCode;
}

}  // namespace bexo::cli
