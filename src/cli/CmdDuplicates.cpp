// bexo-tag duplicates: the duplicates manager's scan and actions without windows.

#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/Cli.h"
#include "core/Text.h"
#include "model/duplicates/Actions.h"
#include "model/duplicates/Scan.h"

namespace bexo::cli {

using json = nlohmann::ordered_json;
namespace dups = model::dups;

namespace {

// Printed to standard output by --help; usage errors go to standard error.
const char* kDuplicatesHelp =
    "Usage: bexo-tag duplicates [--json] [--by KEYS] [--mask MASKS] [--min-size BYTES] [--max-size BYTES]\n"
    "                           [--depth N | --no-recurse] [--ignore hidden,readonly]\n"
    "                           [--action delete|archive|move [--permanent] [--archive ZIP] [--dry-run]] ROOT...\n\n"
    "Finds the regular files under the ROOT folders that share name and size (and every other key\n"
    "chosen) and prints them in groups. Symbolic links are never followed; a file reached by several\n"
    "paths (hard links, overlapping roots, bind mounts) counts once, under its smallest path.\n\n"
    "  --by KEYS         comma-separated; name and size always count. mtime: the same last-write time\n"
    "                    to the millisecond; mtime-hi: the same upper 32 bits of the last-write time in\n"
    "                    100 ns since 1601; md5: the same MD5 digest; bytes: the same bytes (not with md5)\n"
    "  --mask MASKS      file-name masks split at \";\" (\"*.mp3;*.flac\"), letters in any case\n"
    "  --min-size BYTES, --max-size BYTES   size limits, both included\n"
    "  --depth N         files at most N folders below a root (0: no limit)\n"
    "  --no-recurse      only a root's own files\n"
    "  --ignore LIST     hidden (names starting with \".\"; such folders are not entered), readonly\n"
    "  --action ACTION   for every file but the first of each group (its smallest path):\n"
    "                    delete: to the trash; archive: into the ZIP, then to the trash;\n"
    "                    move: into the vault (the data folder's Quelm/System/Rescue)\n"
    "  --permanent       delete or archive: unlink the files instead of trashing them\n"
    "  --archive ZIP     the archive to write (must not exist)\n"
    "  --dry-run         make every check, change nothing\n\n"
    "Before a file is touched it must still be the file scanned and hold the bytes of the kept file of\n"
    "its group; otherwise it is skipped. Exit status: 0; else the result of the first failure\n"
    "(5 not opened, 6 not read, 7 an action failed, 255 skipped as no longer matching); 64 for a usage\n"
    "error, with nothing changed.\n";

// Every call comes before any action runs, so a usage error always leaves the files unchanged.
int Usage(TContext& ctx, const std::string& why) {
  ctx.err << "bexo-tag duplicates: " << why << "\n";
  return kExitUsage;
}

// Splits at every comma, trims each piece and drops empty ones; "mtime, ,md5," gives
// {"mtime","md5"}: the blank piece is trimmed to nothing, and start reaching s.size() visits the
// empty tail after the last comma, then start = 13 ends the loop.
std::vector<std::string> SplitComma(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(',', start);
    if (end == std::string::npos) end = s.size();
    std::string piece = text::Trim(std::string_view(s).substr(start, end - start));
    if (!piece.empty()) out.push_back(piece);
    start = end + 1;
  }
  return out;
}

// At most 18 decimal digits, so the value stays below 10^18, inside int64_t, and stoll cannot
// overflow; signs, blanks and an empty string are refused.
bool ParseCount(const std::string& s, int64_t& out) {
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  out = std::stoll(s);
  return true;
}

// The key "file" gets its raw bytes under "path_hex", any other key under KEY_hex, and only when
// the path is not valid UTF-8.
void PutPath(json& o, const char* key, const std::string& path) {
  o[key] = DisplayPath(path);
  if (!text::IsValidUtf8(path)) o[std::string(key) == "file" ? "path_hex" : std::string(key) + "_hex"] = HexOf(path);
}

// An empty path becomes JSON null.
json PathOrNull(const std::string& path) { return path.empty() ? json(nullptr) : json(DisplayPath(path)); }

}  // namespace

// Parses and cross-checks the options, checks that every root is a folder, scans, optionally acts
// on every file but the first of each group, and prints JSON or text. The exit status is the first
// skipped path's result from the scan, else the first failed or skipped action's.
int CmdDuplicates(const std::vector<std::string>& args, TContext& ctx) {
  bool asJson = false, noRecurse = false, depthGiven = false, permanent = false, dryRun = false;
  std::string action, archive;
  bool archiveGiven = false;
  dups::TScanRequest request;
  dups::TScanFilter& filter = request.filter;
  // Masks are always a filter kind; the size kinds are added as their options appear.
  filter.kinds = dups::fkMask;
  // Only for the JSON "by" field: each key appended once, in the order first given, after name and
  // size.
  std::vector<std::string> by = {"name", "size"};
  std::vector<std::string> roots;
  bool endOfOptions = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (IsOperand(a, endOfOptions)) {
      roots.push_back(a);
      continue;
    }
    if (a == "--") {
      endOfOptions = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      ctx.out << kDuplicatesHelp;
      return 0;
    }
    if (a == "--json") {
      asJson = true;
      continue;
    }
    if (a == "--no-recurse") {
      noRecurse = true;
      continue;
    }
    if (a == "--permanent") {
      permanent = true;
      continue;
    }
    if (a == "--dry-run") {
      dryRun = true;
      continue;
    }
    // Any option not listed here is unknown. Values are taken only as the next argument, even one
    // starting with '-'; "--by=md5" is refused as unknown.
    static const std::vector<std::string> withValue = {"--by",    "--mask",   "--min-size", "--max-size",
                                                       "--depth", "--ignore", "--action",   "--archive"};
    if (std::find(withValue.begin(), withValue.end(), a) == withValue.end())
      return Usage(ctx, "unknown option '" + DisplayPath(a) + "' (see --help)");
    if (i + 1 >= args.size()) return Usage(ctx, a + " needs a value");
    const std::string& v = args[++i];
    if (a == "--by") {
      for (const auto& key : SplitComma(v)) {
        if (key == "name" || key == "size") continue;
        if (key == "mtime") {
          request.keys.mtime = true;
        } else if (key == "mtime-hi") {
          request.keys.mtimeHi = true;
        } else if (key == "md5" || key == "bytes") {
          const auto content = key == "md5" ? dups::TContentKey::Md5 : dups::TContentKey::Bytes;
          // Checked across every --by given, so md5 in one and bytes in another is refused while
          // repeating md5 is accepted.
          if (request.keys.content != dups::TContentKey::None && request.keys.content != content)
            return Usage(ctx, "md5 and bytes cannot be used together");
          request.keys.content = content;
        } else {
          return Usage(ctx, "unknown key '" + DisplayPath(key) + "' (name, size, mtime, mtime-hi, md5, bytes)");
        }
        if (std::find(by.begin(), by.end(), key) == by.end()) by.push_back(key);
      }
    } else if (a == "--mask") {
      // Several --mask options add up.
      for (auto& m : dups::SplitMasks(v)) filter.masks.push_back(std::move(m));
    } else if (a == "--min-size" || a == "--max-size") {
      int64_t n = 0;
      if (!ParseCount(v, n)) return Usage(ctx, a + " needs a number of bytes, not '" + DisplayPath(v) + "'");
      if (a == "--min-size") {
        filter.minSize = n;
        filter.kinds |= dups::fkMinSize;
      } else {
        filter.maxSize = n;
        filter.kinds |= dups::fkMaxSize;
      }
    } else if (a == "--depth") {
      int64_t n = 0;
      // The cap keeps the value inside int for the cast below; 0 means no limit.
      if (!ParseCount(v, n) || n > 1000000) return Usage(ctx, "--depth needs a number, not '" + DisplayPath(v) + "'");
      filter.depth = int(n);
      depthGiven = true;
    } else if (a == "--ignore") {
      for (const auto& what : SplitComma(v)) {
        if (what == "hidden")
          filter.ignoreHidden = true;
        else if (what == "readonly")
          filter.ignoreReadOnly = true;
        else
          return Usage(ctx, "--ignore takes hidden and readonly, not '" + DisplayPath(what) + "'");
      }
    } else if (a == "--action") {
      if (v != "delete" && v != "archive" && v != "move")
        return Usage(ctx, "--action is delete, archive or move, not '" + DisplayPath(v) + "'");
      action = v;
    } else if (a == "--archive") {
      archive = v;
      archiveGiven = true;
    }
  }
  if (roots.empty()) return Usage(ctx, "no folder given (see --help)");
  // The option combinations are checked after the whole line is read, so their order does not
  // matter.
  if (depthGiven && noRecurse) return Usage(ctx, "--depth and --no-recurse cannot be used together");
  filter.recurse = !noRecurse;
  if (permanent && action != "delete" && action != "archive")
    return Usage(ctx, action == "move" ? "--permanent cannot be used with move" : "--permanent needs --action delete or archive");
  if (archiveGiven && action != "archive") return Usage(ctx, "--archive needs --action archive");
  if (action == "archive") {
    if (archive.empty()) return Usage(ctx, "--action archive needs --archive ZIP");
    struct stat st {};
    // lstat, so a symbolic link already at that path counts as existing.
    if (::lstat(archive.c_str(), &st) == 0) return Usage(ctx, "the archive " + DisplayPath(archive) + " exists already");
    // Checked here with no files, before the scan, and again with every scanned path before any
    // action runs.
    const std::string why = dups::CheckArchivePath(archive, {});
    if (!why.empty()) return Usage(ctx, DisplayPath(why));
  }
  for (const auto& r : roots) {
    struct stat st {};
    // stat follows links, so a root that is a symbolic link to a folder is accepted.
    if (::stat(r.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Usage(ctx, DisplayPath(r) + " is not a folder");
  }

  request.roots = roots;
  request.neverWalk = dups::DefaultNeverWalk();
  const dups::TScanResult scan = dups::ScanForDuplicates(request);

  int exitCode = 0;
  // Skipped paths are reported before any action, and the first one's result becomes the exit
  // status.
  for (const auto& p : scan.skipped) {
    ReportFailure(ctx, p.path, p.error);
    if (exitCode == 0) exitCode = p.result;
  }

  std::vector<dups::TActionOutcome> outcomes;
  if (!action.empty()) {
    dups::TActionRequest act;
    // move maps to Vault; archive to ArchiveDelete with --permanent, else ArchiveTrash; delete to
    // Delete with --permanent, else Trash.
    act.kind = action == "move"      ? dups::TActionKind::Vault
               : action == "archive" ? (permanent ? dups::TActionKind::ArchiveDelete : dups::TActionKind::ArchiveTrash)
                                     : (permanent ? dups::TActionKind::Delete : dups::TActionKind::Trash);
    act.archivePath = archive;
    act.dryRun = dryRun;
    std::vector<std::string> listed;
    for (const auto& g : scan.groups) {
      // members takes every file of each group; targets leaves out index 0, the file kept; listed
      // takes every path for the second archive check.
      for (size_t i = 0; i < g.files.size(); ++i) {
        const auto& f = g.files[i];
        dups::TActionFile file{f.path, g.id, f.device, f.inode, f.size};
        act.members.push_back(file);
        if (i > 0) act.targets.push_back(file);
        listed.push_back(f.path);
      }
    }
    if (action == "archive") {
      const std::string why = dups::CheckArchivePath(archive, listed);
      // This comes after the scan but before RunActions, so a refusal still changes nothing.
      if (!why.empty()) return Usage(ctx, DisplayPath(why));
    }
    outcomes = dups::RunActions(act);
    // Only Skipped and Failed outcomes are reported; a zero result among them counts as
    // kResultActionFailed.
    for (const auto& o : outcomes) {
      if (o.status != dups::TActionStatus::Skipped && o.status != dups::TActionStatus::Failed) continue;
      ReportFailure(ctx, o.file, o.error);
      if (exitCode == 0) exitCode = o.result ? o.result : dups::kResultActionFailed;
    }
  }

  if (asJson) {
    json out = json::object();
    json rootsJson = json::array();
    for (const auto& r : scan.roots) rootsJson.push_back(DisplayPath(r));
    out["roots"] = rootsJson;
    out["by"] = by;
    out["scanned"] = scan.scanned;
    json groups = json::array();
    for (const auto& g : scan.groups) {
      json o = {{"id", g.id}, {"color", g.color}};
      o["name"] = DisplayPath(g.name);
      o["size"] = g.size;
      // The digest is printed only when md5 was a --by key.
      if (request.keys.content == dups::TContentKey::Md5) o["md5"] = g.md5;
      json files = json::array();
      for (const auto& f : g.files) {
        json fo = json::object();
        PutPath(fo, "file", f.path);
        fo["dev"] = f.device;
        fo["inode"] = f.inode;
        fo["mtime_ns"] = f.mtimeNs;
        files.push_back(fo);
      }
      o["files"] = files;
      groups.push_back(o);
    }
    out["groups"] = groups;
    json skipped = json::array();
    for (const auto& p : scan.skipped) {
      json o = json::object();
      PutPath(o, "file", p.path);
      o["result"] = p.result;
      o["error"] = text::SanitizeUtf8(p.error);
      skipped.push_back(o);
    }
    out["skipped"] = skipped;
    if (!action.empty()) {
      json actions = json::array();
      for (const auto& o : outcomes) {
        json a = json::object();
        PutPath(a, "file", o.file);
        a["group"] = o.group;
        a["action"] = o.action;
        a["to"] = PathOrNull(o.to);
        a["archive_entry"] = PathOrNull(o.archiveEntry);
        a["kept"] = PathOrNull(o.kept);
        a["status"] = dups::ActionStatusName(o.status);
        a["result"] = o.result;
        a["error"] = o.error.empty() ? json(nullptr) : json(text::SanitizeUtf8(o.error));
        actions.push_back(a);
      }
      out["actions"] = actions;
    }
    ctx.out << out.dump(2) << "\n";
    return exitCode;
  }

  // The text form prints every group with its paths, then one line per action outcome: its status,
  // action and file, plus the archive entry, destination and error when present.
  for (const auto& g : scan.groups) {
    ctx.out << "Group " << g.id << ": " << DisplayPath(g.name) << ", " << g.size << " bytes, " << g.files.size()
            << " files";
    if (!g.md5.empty()) ctx.out << ", md5 " << g.md5;
    ctx.out << "\n";
    for (const auto& f : g.files) ctx.out << "  " << DisplayPath(f.path) << "\n";
  }
  for (const auto& o : outcomes) {
    ctx.out << dups::ActionStatusName(o.status) << " " << o.action << " " << DisplayPath(o.file);
    if (!o.archiveEntry.empty()) ctx.out << " (archive entry " << DisplayPath(o.archiveEntry) << ")";
    if (!o.to.empty()) ctx.out << " -> " << DisplayPath(o.to);
    if (!o.error.empty()) ctx.out << ": " << DisplayPath(o.error);
    ctx.out << "\n";
  }
  return exitCode;
}

}  // namespace bexo::cli
