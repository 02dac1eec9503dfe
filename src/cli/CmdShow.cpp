// bexo-tag show: everything the unified tag set knows about each file.

#include <cmath>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "cli/Cli.h"
#include "cli/Loading.h"
#include "core/Checksum.h"
#include "core/Text.h"
#include "tags/Tags.h"

namespace bexo::cli {

using json = nlohmann::ordered_json;

namespace {

const char* kShowHelp =
    "Usage: bexo-tag show [--json] FILE...\n\n"
    "Prints, for each file, the unified tag items in order (name, value, language, description), the\n"
    "pictures, the stream attributes, the native tags that loaded with their sizes, and the detected\n"
    "file kind. With --json, one JSON array with an object per file (shape in the README).\n";

const char* FormatName(TTagPictureFormat f) {
  switch (f) {
    case tpfJPEG: return "jpeg";
    case tpfPNG: return "png";
    case tpfBMP: return "bmp";
    case tpfGIF: return "gif";
    case tpfTIFF: return "tiff";
    default: return "unknown";
  }
}

std::string Clean(const std::string& s) { return text::SanitizeUtf8(s); }

double RoundMs(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return 0;
  return std::round(seconds * 1000.0) / 1000.0;
}

json FieldsJson(const std::vector<TNativeField>& fields, const char* keyName) {
  json arr = json::array();
  for (const auto& f : fields) {
    json o;
    o[keyName] = Clean(f.id);
    o["value"] = Clean(f.value);
    for (const auto& [k, v] : f.extra) o[k] = Clean(v);
    arr.push_back(std::move(o));
  }
  return arr;
}

json FileJson(const std::string& path, TTags& tags, int result) {
  json o;
  o["file"] = DisplayPath(path);
  if (!text::IsValidUtf8(path)) o["path_hex"] = HexOf(path);
  o["result"] = result;
  if (result != 0) {
    o["error"] = ResultText(result);
    return o;
  }
  o["kind"] = FileKindName(tags.LoadedKind);
  json items = json::array();
  for (const auto& t : tags.Tags) {
    items.push_back({{"name", Clean(t->Name)},
                     {"value", Clean(t->Value)},
                     {"language", Clean(t->Language)},
                     {"description", Clean(t->Description)}});
  }
  o["tags"] = std::move(items);
  json pics = json::array();
  for (const auto& c : tags.CoverArts) {
    pics.push_back({{"name", Clean(c->Name)},
                    {"type", c->CoverType},
                    {"mime", Clean(c->MIMEType)},
                    {"description", Clean(c->Description)},
                    {"format", FormatName(TTags::PictureStreamType(c->Stream))},
                    {"size", c->Stream.size()},
                    {"width", c->Width},
                    {"height", c->Height},
                    {"sha256", checksum::Sha256Hex(c->Stream)}});
  }
  o["pictures"] = std::move(pics);
  const TSourceAudioAttributes& a = *tags.SourceAudioAttributes;
  o["audio"] = {{"channels", a.Channels()},
                {"sample_rate", a.SamplesPerSec()},
                {"bits_per_sample", a.BitsPerSample()},
                {"duration", RoundMs(a.PlayTime())},
                {"sample_count", a.SampleCount()},
                {"bitrate", a.BitRate()}};
  json natives = json::array();
  for (const auto& n : tags.NativeTagInfos()) {
    json e = {{"type", n.type}, {"version", n.version}, {"size", n.size}};
    if (!n.fields.empty()) e["fields"] = FieldsJson(n.fields, "id");
    if (!n.locators.empty()) e["locators"] = FieldsJson(n.locators, "key");
    natives.push_back(std::move(e));
  }
  o["native"] = std::move(natives);
  return o;
}

void PrintText(std::ostream& out, const std::string& path, TTags& tags, int result) {
  out << DisplayPath(path) << "\n";
  if (result != 0) {
    out << "  error: " << ResultText(result) << " (" << result << ")\n";
    return;
  }
  out << "  kind: " << FileKindName(tags.LoadedKind) << "\n";
  for (const auto& t : tags.Tags) {
    out << "  " << Clean(t->Name) << "=";
    std::string v = Clean(t->Value);
    for (char& c : v)
      if (c == '\r' || c == '\n') c = ' ';
    out << v;
    if (!t->Language.empty() && t->Language != "   ") out << " [" << Clean(t->Language) << "]";
    if (!t->Description.empty()) out << " (" << Clean(t->Description) << ")";
    out << "\n";
  }
  for (const auto& c : tags.CoverArts) {
    out << "  " << Clean(c->Name) << ": type " << c->CoverType << ", " << Clean(c->MIMEType) << ", "
        << c->Stream.size() << " bytes";
    if (c->Width || c->Height) out << ", " << c->Width << "x" << c->Height;
    if (!c->Description.empty()) out << ", \"" << Clean(c->Description) << "\"";
    out << "\n";
  }
  const TSourceAudioAttributes& a = *tags.SourceAudioAttributes;
  out << "  audio: " << a.Channels() << " ch, " << a.SamplesPerSec() << " Hz, " << a.BitsPerSample() << " bits, "
      << std::fixed << std::setprecision(3) << RoundMs(a.PlayTime()) << " s, " << a.SampleCount() << " samples, "
      << a.BitRate() << " kbit/s\n";
  out.unsetf(std::ios::fixed);
  for (const auto& n : tags.NativeTagInfos()) {
    out << "  native: " << n.type;
    if (!n.version.empty()) out << " " << n.version;
    out << ", " << n.size << " bytes\n";
  }
}

}  // namespace

int CmdShow(const std::vector<std::string>& args, TContext& ctx) {
  bool asJson = false;
  std::vector<std::string> files;
  if (int rc = ParseJsonAndFiles(args, ctx, "show", kShowHelp, asJson, files); rc >= 0) return rc;
  int firstFailure = 0;
  TTags tags;
  ConfigureLikeFileList(tags);
  if (asJson) ctx.out << "[";
  bool first = true;
  for (const auto& f : files) {
    int rc = LoadForReading(tags, f);
    if (rc != 0) {
      ReportFailure(ctx, f, ResultText(rc));
      if (firstFailure == 0) firstFailure = rc;
    }
    if (asJson) {
      if (!first) ctx.out << ",";
      ctx.out << "\n" << FileJson(f, tags, rc).dump(2, ' ', false, json::error_handler_t::replace);
    } else {
      PrintText(ctx.out, f, tags, rc);
    }
    first = false;
  }
  if (asJson) ctx.out << "\n]\n";
  return ExitStatusFor(firstFailure);
}

}  // namespace bexo::cli
