// bexo-tag locations: a collection file as the collections window reads it.

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/Cli.h"
#include "core/Text.h"
#include "model/main/Collections.h"
#include "tags/ResultCodes.h"

namespace bexo::cli {

using json = nlohmann::ordered_json;

// Options are read first, then the file is loaded, then it is saved if --save was given, and only
// then printed. A failed save therefore exits with ExitStatusFor(7) and prints no nodes.
int CmdLocations(const std::vector<std::string>& args, TContext& ctx) {
  bool asJson = false;
  std::string saveTo, file;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      ctx.out << "Usage: bexo-tag locations [--json] [--save OUT] FILE\n\n"
                 "Prints the nodes of a collection file (one folder per line, a tab per level of depth) as\n"
                 "they are read; --save writes them to OUT as the window's save does.\n";
      return 0;
    }
    if (a == "--json") {
      asJson = true;
    } else if (a == "--save") {
      if (i + 1 >= args.size()) {
        ctx.err << "bexo-tag locations: --save needs a value\n";
        return kExitUsage;
      }
      saveTo = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      ctx.err << "bexo-tag locations: unknown option '" << DisplayPath(a) << "'\n";
      return kExitUsage;
    } else if (file.empty()) {
      file = a;
    } else {
      ctx.err << "bexo-tag locations: one FILE only\n";
      return kExitUsage;
    }
  }
  if (file.empty()) {
    ctx.err << "bexo-tag locations: no file given\n";
    return kExitUsage;
  }
  std::vector<model::TCollectionNode> nodes;
  std::string error;
  // The loader's `error` text is not shown here. The message is the fixed "cannot be read", and
  // the status comes from ExitStatusFor(5).
  if (!model::LoadCollection(file, nodes, &error)) {
    ReportFailure(ctx, file, "cannot be read");
    return ExitStatusFor(5);
  }
  // The nodes are saved exactly as they were loaded, before anything is printed.
  if (!saveTo.empty() && !model::SaveCollection(saveTo, nodes, &error)) {
    ReportFailure(ctx, saveTo, error);
    return ExitStatusFor(7);
  }
  if (asJson) {
    json a = json::array();
    for (const auto& n : nodes) a.push_back({{"text", n.text}, {"depth", n.depth}, {"path", n.path}});
    // The JSON is indented by 2 spaces. The replace handler turns invalid UTF-8 in a node into a
    // replacement character instead of throwing.
    ctx.out << a.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  } else {
    // Each level of depth adds one tab before the text, so a node at depth 2 starts with two tabs.
    for (const auto& n : nodes) ctx.out << std::string(size_t(n.depth), '\t') << text::SanitizeUtf8(n.text) << "\n";
  }
  return 0;
}

}  // namespace bexo::cli
