#pragma once
// Saving from bexo-tag: the tag type chosen by --tag, --preserve-date, --dry-run and per-file reports.

#include <optional>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "tags/Tags.h"

namespace bexo::cli {

struct TSaveOptions {
  TTagType tagType = ttAutomatic;
  bool preserveDate = false;
  bool dryRun = false;
};

// Parses the options every writing sub-command shares. Returns 1 when `args[i]` was one of them
// (and advances i past its value), 0 when it was not, -1 on a usage error (already reported).
int ParseSaveOption(const std::vector<std::string>& args, size_t& i, TSaveOptions& opts, TContext& ctx,
                    const char* command);

// "id3v1" -> ttID3v1 ...
std::optional<TTagType> TagTypeFromName(const std::string& name);

// Saves `tags` into `path` (or, with --dry-run, prints what would be written). Reports failures on
// standard error, naming the file and the tag. Returns the unified result.
int SaveAndReport(TTags& tags, const std::string& path, const TSaveOptions& opts, TContext& ctx);

extern const char* kSaveOptionsHelp;

}  // namespace bexo::cli
