// bexo-tag edit: set, add and remove unified tag values, then save each file.

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <sstream>
#include <unordered_map>

#include "cli/Cli.h"
#include "cli/InOrder.h"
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
    "  --remove NAME     delete every item of that name\n"
    "  --jobs N          edit N files at once (default: one per processor, at most 8)\n";

enum class EditKind { Set, Add, Remove };
struct Edit {
  EditKind kind;
  std::string name, value;
};

// Files a thread edits before its messages are handed on.
constexpr size_t kEditSlice = 16;

// Whether two names of the list lead to one file (the same name twice, or links to one file).
bool NamesAFileTwice(const std::vector<std::string>& files) {
  std::vector<std::pair<uint64_t, uint64_t>> ids;
  ids.reserve(files.size());
  for (const auto& f : files) {
    struct stat st {};
    if (::stat(f.c_str(), &st) != 0) continue;  // reported when its turn comes
    ids.emplace_back(uint64_t(st.st_dev), uint64_t(st.st_ino));
  }
  std::sort(ids.begin(), ids.end());
  return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

// How many files each thread's batch may keep open: the process's limit shared among the threads, with
// room left for the files each save opens and the program's own. Fewer threads where each would
// have too few.
size_t MaxOpenFilesPerBatch(unsigned& jobs) {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return TSyncBatch::kDefaultMaxOpenFiles;
  const size_t limit = size_t(r.rlim_cur), reserve = 32 + 4 * size_t(jobs);
  const size_t room = limit > reserve + 8 ? limit - reserve : 8;
  while (jobs > 1 && room / jobs < 64) --jobs;
  return std::min(TSyncBatch::kDefaultMaxOpenFiles, room / jobs);
}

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
  unsigned jobs = 0;
  bool endOfOptions = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (IsOperand(a, endOfOptions)) {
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
    int jo = ParseJobsOption(args, i, jobs, ctx, "edit");
    if (jo < 0) return kExitUsage;
    if (jo > 0) continue;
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
  if (jobs == 0) jobs = DefaultJobs();
  // Two threads must never save the same file: a list that names one file twice (or through a link)
  // is edited on one thread, in order.
  if (jobs > 1 && files.size() > kEditSlice && NamesAFileTwice(files)) jobs = 1;
  jobs = unsigned(std::min<size_t>(jobs, (files.size() + kEditSlice - 1) / kEditSlice));
  const size_t maxOpenFiles = MaxOpenFilesPerBatch(jobs);
  // Each thread edits slices of consecutive files with a tag set of its own. Its writes are made
  // durable together in a batch of its own (begun on that thread, since a batch serves the thread
  // it was begun on) and synced once every thread is done.
  struct TWorker {
    TTags tags;
    std::unique_ptr<TSyncBatch> batch;
  };
  std::vector<TWorker> workers(jobs);
  int firstFailure = 0;
  RenderInOrder(
      files.size(), jobs, kEditSlice,
      [&](unsigned w, size_t first, size_t last, TSliceOutput& output) {
        TWorker& worker = workers[w];
        if (!worker.batch) worker.batch = std::make_unique<TSyncBatch>(maxOpenFiles);
        std::ostringstream out, err;
        TContext sliceCtx{out, err};
        for (size_t i = first; i < last; ++i) {
          const std::string& f = files[i];
          int rc = CheckWritableTarget(f);
          if (rc == 0) rc = LoadForReading(worker.tags, f);
          if (rc != 0) {
            ReportFailure(sliceCtx, f, ResultText(rc));
          } else {
            for (const auto& e : edits) Apply(worker.tags, e);
            rc = SaveAndReport(worker.tags, f, opts, sliceCtx);
          }
          if (rc != 0 && output.firstFailure == 0) output.firstFailure = rc;
        }
        output.out = std::move(out).str();
        output.err = std::move(err).str();
      },
      [&](TSliceOutput& output) {
        ctx.err << output.err;
        ctx.out << output.out;
        if (firstFailure == 0) firstFailure = output.firstFailure;
      });
  // A write that does not reach the disk is undone and reported here, in the list's order.
  std::vector<TSyncBatch::TFailure> failures;
  for (auto& worker : workers) {
    if (!worker.batch || worker.batch->Sync()) continue;
    failures.insert(failures.end(), worker.batch->Failures().begin(), worker.batch->Failures().end());
  }
  if (!failures.empty()) {
    std::unordered_map<std::string_view, size_t> place;
    for (size_t i = files.size(); i-- > 0;) place[files[i]] = i;
    auto placeOf = [&](const std::string& path) {
      auto it = place.find(path);
      return it == place.end() ? files.size() : it->second;
    };
    std::stable_sort(failures.begin(), failures.end(),
                     [&](const auto& a, const auto& b) { return placeOf(a.path) < placeOf(b.path); });
    for (const auto& failure : failures)
      ReportFailure(ctx, failure.path, "the change did not reach the disk and was undone (" +
                                           std::string(ResultText(urWriteError)) + ")");
    if (firstFailure == 0) firstFailure = urWriteError;
  }
  return ExitStatusFor(firstFailure);
}

}  // namespace bexo::cli
