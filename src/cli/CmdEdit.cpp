// bexo-tag edit: set, add and remove unified tag values, then save each file.

#include <ostream>

#include "cli/Cli.h"
#include "cli/Loading.h"
#include "cli/Saving.h"
#include "core/SafeReplace.h"
#include "core/Text.h"
#include "tags/ResultCodes.h"

namespace bexo::cli {

namespace {

const char* kEditHelp =
    "Usage: bexo-tag edit [--set NAME=VALUE]... [--add NAME=VALUE]... [--remove NAME]... [OPTIONS] FILE...\n\n"
    "Applies the edits, in the order given, to each file and saves it.\n"
    "  --set NAME=VALUE  replace the first item of that name (or add one)\n"
    "  --add NAME=VALUE  append one more value\n"
    "  --remove NAME     delete every item of that name\n";

enum class EditKind { Set, Add, Remove };
struct Edit {
  EditKind kind;
  std::string name, value;
};

void Apply(TTags& tags, const Edit& e) {
  switch (e.kind) {
    case EditKind::Set: tags.SetTag(e.name, e.value); break;
    case EditKind::Add: {
      TTag* t = tags.Add(e.name);
      if (t) t->Value = e.value;
      break;
    }
    case EditKind::Remove: tags.Clear(e.name); break;
  }
}

}  // namespace

int CmdEdit(const std::vector<std::string>& args, TContext& ctx) {
  std::vector<Edit> edits;
  std::vector<std::string> files;
  TSaveOptions opts;
  bool endOfOptions = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (endOfOptions || a.empty() || a[0] != '-' || a == "-") {
      files.push_back(a);
      continue;
    }
    if (a == "--") {
      endOfOptions = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      ctx.out << kEditHelp << kSaveOptionsHelp;
      return 0;
    }
    int so = ParseSaveOption(args, i, opts, ctx, "edit");
    if (so < 0) return kExitUsage;
    if (so > 0) continue;
    if (a == "--set" || a == "--add" || a == "--remove") {
      if (i + 1 >= args.size()) {
        ctx.err << "bexo-tag edit: " << a << " needs a value\n";
        return kExitUsage;
      }
      const std::string& v = args[++i];
      if (!text::IsValidUtf8(v)) {
        ctx.err << "bexo-tag edit: " << a << " value is not valid UTF-8\n";
        return kExitUsage;
      }
      Edit e;
      if (a == "--remove") {
        e.kind = EditKind::Remove;
        e.name = v;
        if (e.name.empty()) {
          ctx.err << "bexo-tag edit: --remove needs a NAME\n";
          return kExitUsage;
        }
      } else {
        e.kind = a == "--set" ? EditKind::Set : EditKind::Add;
        if (!SplitAssignment(v, e.name, e.value)) {
          ctx.err << "bexo-tag edit: " << a << " takes NAME=VALUE, got '" << v << "'\n";
          return kExitUsage;
        }
      }
      edits.push_back(std::move(e));
      continue;
    }
    ctx.err << "bexo-tag edit: unknown option '" << DisplayPath(a) << "'\n";
    return kExitUsage;
  }
  if (files.empty()) {
    ctx.err << "bexo-tag edit: no file given\n";
    return kExitUsage;
  }
  int firstFailure = 0;
  TTags tags;
  // Writes in place are made durable together, a batch at a time; one that does not reach the disk
  // is undone and reported at the end.
  TSyncBatch batch;
  for (const auto& f : files) {
    int rc = CheckWritableTarget(f);
    if (rc == 0) rc = LoadForReading(tags, f);
    if (rc != 0) {
      ReportFailure(ctx, f, ResultText(rc));
    } else {
      for (const auto& e : edits) Apply(tags, e);
      rc = SaveAndReport(tags, f, opts, ctx);
    }
    if (rc != 0 && firstFailure == 0) firstFailure = rc;
  }
  if (!batch.Sync()) {
    for (const auto& failure : batch.Failures())
      ReportFailure(ctx, failure.path, "the change did not reach the disk and was undone (" +
                                           std::string(ResultText(urWriteError)) + ")");
    if (firstFailure == 0) firstFailure = urWriteError;
  }
  return ExitStatusFor(firstFailure);
}

}  // namespace bexo::cli
