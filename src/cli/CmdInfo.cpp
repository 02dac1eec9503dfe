// bexo-tag info: the lines the file information window shows for each file, with the stream facts
// and, for FLAC and other files, the frame explorer's name/value grid.

#include <cmath>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/Cli.h"
#include "core/Text.h"
#include "model/views/FileInformation.h"
#include "tags/ResultCodes.h"

namespace bexo::cli {

using json = nlohmann::ordered_json;

namespace {

const char* kInfoHelp =
    "Usage: bexo-tag info [--json] FILE...\n\n"
    "Prints each file's lines as the file information window lists them (\".MP3\" files with an MPEG\n"
    "stream: the MPEG lines; \".FLAC\": the FLAC lines; else the lines of the unified tag set, with\n"
    "the flags of a \".WMA\" file), an empty line after each. A file that cannot be read keeps the\n"
    "lines made so far. With --json, one JSON array with an object per file: file, result, error,\n"
    "view (mpeg, flac, unified), lines, audio (as show gives it) and explorer (the name/value rows of\n"
    "the frame explorer; FLAC and unified views).\n";

// Rounds to whole milliseconds, so 183.45678 gives 183.457. NaN, infinity and negative values give
// 0.
double RoundMs(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return 0;
  return std::round(seconds * 1000.0) / 1000.0;
}

}  // namespace

int CmdInfo(const std::vector<std::string>& args, TContext& ctx) {
  bool asJson = false;
  std::vector<std::string> files;
  if (int rc = ParseJsonAndFiles(args, ctx, "info", kInfoHelp, asJson, files); rc >= 0) return rc;
  int firstFailure = 0;
  json all = json::array();
  for (const auto& file : files) {
    const model::TFileInformation info = model::ReadFileInformation(file, asJson);
    // A failure is reported, but the lines made before it are still printed below.
    if (info.result != 0) {
      ReportFailure(ctx, file, ResultText(info.result));
      if (firstFailure == 0) firstFailure = info.result;
    }
    if (!asJson) {
      // Each line goes through DisplayPath, and an empty line closes every file's block.
      for (const auto& line : info.lines) ctx.out << DisplayPath(line) << "\n";
      ctx.out << "\n";
      continue;
    }
    json o;
    o["file"] = DisplayPath(file);
    o["result"] = info.result;
    if (info.result != 0) o["error"] = ResultText(info.result);
    o["view"] = model::InfoViewName(info.view);
    json lines = json::array();
    for (const auto& l : info.lines) lines.push_back(text::SanitizeUtf8(l));
    o["lines"] = std::move(lines);
    const model::TAudioFacts& a = info.audio;
    // Only duration is rounded. The other audio facts are copied as they are.
    o["audio"] = {{"channels", a.channels},
                  {"sample_rate", a.sampleRate},
                  {"bits_per_sample", a.bitsPerSample},
                  {"duration", RoundMs(a.duration)},
                  {"sample_count", a.sampleCount},
                  {"bitrate", a.bitrate}};
    // The explorer key is left out entirely for the MPEG view, which has no name/value grid.
    if (info.view != model::TInfoView::Mpeg) {
      json rows = json::array();
      for (const auto& r : info.explorer)
        rows.push_back({{"name", text::SanitizeUtf8(r.name)}, {"value", text::SanitizeUtf8(r.value)}});
      o["explorer"] = std::move(rows);
    }
    all.push_back(std::move(o));
  }
  // The array is printed whole after every file is read, with the replace handler so invalid UTF-8
  // cannot throw.
  if (asJson) ctx.out << all.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  return ExitStatusFor(firstFailure);
}

}  // namespace bexo::cli
