// bexo-tag picture: add, export or remove embedded pictures.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>

#include "cli/Cli.h"
#include "cli/Loading.h"
#include "cli/Saving.h"
#include "core/FileInfo.h"
#include "core/Text.h"

namespace bexo::cli {

namespace {

const char* kPictureHelp =
    "Usage: bexo-tag picture add IMAGE [--type N] [--description TEXT] [OPTIONS] FILE...\n"
    "       bexo-tag picture export N OUT FILE\n"
    "       bexo-tag picture remove N [OPTIONS] FILE...\n\n"
    "N counts from 1 (\"Cover art N\"). --type is the picture type, 0 to 20 (default 3, front cover);\n"
    "the description defaults to the image's file name.\n";

// Reads a 1-based picture number from 1 to 1000000. For example, "3" gives 3, while "0", "-1" or
// "x" return false and leave `out` unchanged.
bool ParseIndex(const std::string& s, int& out) {
  int64_t v;
  if (!text::ParseInt64(s, v) || v < 1 || v > 1000000) return false;
  out = int(v);
  return true;
}

// Writes bytes to a new or existing file, through a temporary file renamed over it.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The temporary file sits next to the target, so the final rename stays inside one folder.
  // mkstemp replaces the trailing XXXXXX in place, which is why it is given a writable,
  // NUL-terminated copy of the name.
  std::string tmp = path + ".bexo-export-XXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  // write may store fewer bytes than asked, so the loop continues from `done`. A zero or negative
  // return stops it and marks the export as failed.
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w <= 0) {
      ok = false;
      break;
    }
    done += size_t(w);
  }
  // mkstemp creates the file with owner-only permissions, so it is widened to 0644. fsync runs
  // before the rename so the data is on disk before the name points at it.
  if (ok) ok = ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  // The rename replaces any existing file at `path` in one step. On any earlier failure the
  // temporary file is unlinked instead, so no partial export is left behind.
  if (ok) ok = ::rename(name.data(), path.c_str()) == 0;
  if (!ok) ::unlink(name.data());
  return ok;
}

int Add(const std::vector<std::string>& args, TContext& ctx) {
  std::string image, description;
  bool haveDescription = false;
  // The picture type defaults to 3 when --type is not given.
  int type = 3;
  std::vector<std::string> files;
  TSaveOptions opts;
  bool endOfOptions = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Every non-option argument is an operand: the first one is IMAGE and the rest are FILEs. An
    // empty argument and anything after "--" also count as operands.
    if (endOfOptions || a.empty() || a[0] != '-') {
      if (image.empty()) image = a;
      else files.push_back(a);
      continue;
    }
    if (a == "--") {
      endOfOptions = true;
      continue;
    }
    // A negative result ends the command with the usage status. A positive result means
    // ParseSaveOption consumed the argument. Zero means the argument is not a save option and is
    // checked below.
    int so = ParseSaveOption(args, i, opts, ctx, "picture add");
    if (so < 0) return kExitUsage;
    if (so > 0) continue;
    if (a == "--type" || a == "--description") {
      if (i + 1 >= args.size()) {
        ctx.err << "bexo-tag picture add: " << a << " needs a value\n";
        return kExitUsage;
      }
      const std::string& v = args[++i];
      if (a == "--type") {
        int64_t t;
        // The value must parse as an integer from 0 to 255. It is stored unchanged as CoverType.
        if (!text::ParseInt64(v, t) || t < 0 || t > 255) {
          ctx.err << "bexo-tag picture add: --type takes a number from 0 to 20\n";
          return kExitUsage;
        }
        type = int(t);
      } else {
        if (!text::IsValidUtf8(v)) {
          ctx.err << "bexo-tag picture add: --description is not valid UTF-8\n";
          return kExitUsage;
        }
        description = v;
        haveDescription = true;
      }
      continue;
    }
    ctx.err << "bexo-tag picture add: unknown option '" << DisplayPath(a) << "'\n";
    return kExitUsage;
  }
  if (image.empty() || files.empty()) {
    ctx.err << "bexo-tag picture add: needs IMAGE and at least one FILE\n";
    return kExitUsage;
  }
  // IMAGE is checked once, before any FILE is loaded, so a missing image fails the whole command
  // without touching any file.
  if (fileinfo::KindOf(image) != fileinfo::Kind::Regular) {
    ReportFailure(ctx, image, "image file does not exist or cannot be opened");
    return ExitStatusFor(urCannotOpen);
  }
  int firstFailure = 0;
  // One tag set is reused for every file. LoadForReading refills it for each FILE in turn.
  TTags tags;
  for (const auto& f : files) {
    int rc = CheckWritableTarget(f);
    if (rc == 0) rc = LoadForReading(tags, f);
    if (rc == 0) {
      // The new picture's name counts on from the pictures already in the file, so a file with 2
      // pictures gets "Cover art 3". A null return is reported as an unreadable image.
      TCoverArt* c = tags.AddCoverArt("Cover art " + std::to_string(tags.CoverArtCount() + 1), image);
      if (!c) {
        ReportFailure(ctx, image, "image file does not exist or cannot be opened");
        rc = urCannotOpen;
      } else {
        c->CoverType = uint32_t(type);
        if (haveDescription) c->Description = description;
        rc = SaveAndReport(tags, f, opts, ctx);
      }
    } else {
      ReportFailure(ctx, f, ResultText(rc));
    }
    // Only the first failure's code is kept; later files are still processed. The exit status is
    // ExitStatusFor(0) when every file succeeded.
    if (rc != 0 && firstFailure == 0) firstFailure = rc;
  }
  return ExitStatusFor(firstFailure);
}

int Export(const std::vector<std::string>& args, TContext& ctx) {
  // Exactly three operands are taken: N, OUT and FILE. Options are not accepted here.
  if (args.size() != 3) {
    ctx.err << "bexo-tag picture export: needs N OUT FILE\n";
    return kExitUsage;
  }
  int n;
  if (!ParseIndex(args[0], n)) {
    ctx.err << "bexo-tag picture export: N counts from 1\n";
    return kExitUsage;
  }
  TTags tags;
  int rc = LoadForReading(tags, args[2]);
  if (rc != 0) {
    ReportFailure(ctx, args[2], ResultText(rc));
    return ExitStatusFor(rc);
  }
  // N past the end is an error. For example, N=3 on a file with 2 pictures reports "has no picture
  // 3 (it has 2)" with the urNoTag status.
  if (n > tags.CoverArtCount()) {
    ReportFailure(ctx, args[2], "has no picture " + std::to_string(n) + " (it has " +
                                    std::to_string(tags.CoverArtCount()) + ")");
    return ExitStatusFor(urNoTag);
  }
  // N counts from 1, so picture N is at index N-1. Its raw Stream bytes are written to OUT
  // unchanged.
  if (!WriteWholeFile(args[1], tags.CoverArts[size_t(n - 1)]->Stream)) {
    ReportFailure(ctx, args[1], ResultText(urWriteError));
    return ExitStatusFor(urWriteError);
  }
  return 0;
}

int Remove(const std::vector<std::string>& args, TContext& ctx) {
  int n = 0;
  bool haveN = false;
  std::vector<std::string> files;
  TSaveOptions opts;
  bool endOfOptions = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (endOfOptions || a.empty() || a[0] != '-') {
      // The first operand must be a valid N. A bad N stops the command before any FILE is opened.
      if (!haveN) {
        if (!ParseIndex(a, n)) {
          ctx.err << "bexo-tag picture remove: N counts from 1\n";
          return kExitUsage;
        }
        haveN = true;
      } else {
        files.push_back(a);
      }
      continue;
    }
    if (a == "--") {
      endOfOptions = true;
      continue;
    }
    int so = ParseSaveOption(args, i, opts, ctx, "picture remove");
    if (so < 0) return kExitUsage;
    if (so > 0) continue;
    ctx.err << "bexo-tag picture remove: unknown option '" << DisplayPath(a) << "'\n";
    return kExitUsage;
  }
  if (!haveN || files.empty()) {
    ctx.err << "bexo-tag picture remove: needs N and at least one FILE\n";
    return kExitUsage;
  }
  int firstFailure = 0;
  TTags tags;
  for (const auto& f : files) {
    int rc = CheckWritableTarget(f);
    if (rc == 0) rc = LoadForReading(tags, f);
    if (rc != 0) {
      ReportFailure(ctx, f, ResultText(rc));
    } else if (n > tags.CoverArtCount()) {
      ReportFailure(ctx, f, "has no picture " + std::to_string(n));
      rc = urNoTag;
    } else {
      // The deletion uses the zero-based index N-1 and is followed by a save, with the same
      // options, for each file.
      tags.DeleteCoverArt(n - 1);
      rc = SaveAndReport(tags, f, opts, ctx);
    }
    if (rc != 0 && firstFailure == 0) firstFailure = rc;
  }
  return ExitStatusFor(firstFailure);
}

}  // namespace

// With no arguments the help goes to standard error with the usage status. A --help or -h anywhere
// after the action prints help and returns 0 before the action is even checked, so "picture bogus
// --help" also prints help.
int CmdPicture(const std::vector<std::string>& args, TContext& ctx) {
  if (args.empty()) {
    ctx.err << kPictureHelp << kSaveOptionsHelp;
    return kExitUsage;
  }
  const std::string& verb = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (verb == "--help" || verb == "-h") {
    ctx.out << kPictureHelp << kSaveOptionsHelp;
    return 0;
  }
  for (const auto& a : rest) {
    if (a == "--help" || a == "-h") {
      ctx.out << kPictureHelp << kSaveOptionsHelp;
      return 0;
    }
  }
  if (verb == "add") return Add(rest, ctx);
  if (verb == "export") return Export(rest, ctx);
  if (verb == "remove") return Remove(rest, ctx);
  ctx.err << "bexo-tag picture: unknown action '" << DisplayPath(verb) << "' (add, export, remove)\n";
  return kExitUsage;
}

}  // namespace bexo::cli
