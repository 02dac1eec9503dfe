// bexo-tag show: everything the unified tag set knows about each file.

#include <cmath>
#include <iomanip>
#include <optional>
#include <ostream>
#include <sstream>

#include "cli/Cli.h"
#include "cli/InOrder.h"
#include "cli/JsonOut.h"
#include "cli/Loading.h"
#include "core/Checksum.h"
#include "core/Text.h"
#include "tags/Tags.h"

namespace bexo::cli {

namespace {

// Files a thread reads before its output is handed on.
constexpr size_t kShowSlice = 16;

const char* kShowHelp =
    "Usage: bexo-tag show [--json] [--jobs N] FILE...\n\n"
    "Prints, for each file, the unified tag items in order (name, value, language, description), the\n"
    "pictures, the stream attributes, the native tags that loaded with their sizes, and the detected\n"
    "file kind. With --json, one JSON array with an object per file, each on a line of its own (shape in the\nREADME).\n"
    "  --jobs N  read N files at once (default: one per processor, at most 8)\n";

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

// Writes text as valid UTF-8 (invalid bytes become U+FFFD), copying only when it must; with
// `oneLine`, CR and LF become blanks.
struct Clean {
  // Holds a reference to the text, not a copy, so a Clean is only valid within the output
  // expression that creates it.
  const std::string& s;
  bool oneLine = false;
};
std::ostream& operator<<(std::ostream& out, const Clean& c) {
  // Line breaks matter only for oneLine. Valid UTF-8 without breaks is written directly, without a
  // copy.
  bool hasBreak = c.oneLine && c.s.find_first_of("\r\n") != std::string::npos;
  if (!hasBreak && text::IsValidUtf8(c.s)) return out << c.s;
  std::string v = text::SanitizeUtf8(c.s);
  if (c.oneLine)
    for (char& ch : v)
      if (ch == '\r' || ch == '\n') ch = ' ';
  return out << v;
}

// Negative, NaN or infinite times become 0. Other times are rounded to milliseconds, for example
// 12.34567 becomes 12.346.
double RoundMs(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return 0;
  return std::round(seconds * 1000.0) / 1000.0;
}

// The keyName argument names the identifier field: "id" for native fields and "key" for locators.
// Each field's extra pairs are added after "value".
void WriteFields(TJsonOut& j, const std::vector<TNativeField>& fields, const char* keyName) {
  j.StartArray();
  for (const auto& f : fields) {
    j.StartObject();
    j.Field(keyName, f.id);
    j.Field("value", f.value);
    for (const auto& [k, v] : f.extra) j.Field(k, v);
    j.EndObject();
  }
  j.EndArray();
}

// A failed file gets only file, an optional path_hex, result and error, so the tag set is not read
// at all for it.
void WriteFile(TJsonOut& j, const std::string& path, TTags& tags, int result) {
  j.StartItem();
  j.StartObject();
  j.Field("file", DisplayPath(path));
  if (!text::IsValidUtf8(path)) j.Field("path_hex", HexOf(path));
  j.Field("result", result);
  if (result != 0) {
    j.Field("error", ResultText(result));
    j.EndObject();
    return;
  }
  j.Field("kind", FileKindName(tags.LoadedKind));
  j.Key("tags");
  j.StartArray();
  for (const auto& t : tags.Tags) {
    j.StartObject();
    j.Field("name", t->Name);
    j.Field("value", t->Value);
    j.Field("language", t->Language);
    j.Field("description", t->Description);
    j.EndObject();
  }
  j.EndArray();
  j.Key("pictures");
  j.StartArray();
  for (const auto& c : tags.CoverArts) {
    j.StartObject();
    j.Field("name", c->Name);
    j.Field("type", c->CoverType);
    j.Field("mime", c->MIMEType);
    j.Field("description", c->Description);
    j.Field("format", FormatName(TTags::PictureStreamType(c->Stream)));
    j.Field("size", c->Stream.size());
    j.Field("width", c->Width);
    j.Field("height", c->Height);
    j.Field("sha256", checksum::Sha256Hex(c->Stream));
    j.EndObject();
  }
  j.EndArray();
  // The audio attributes are dereferenced only after a successful load. Failed files returned
  // earlier.
  const TSourceAudioAttributes& a = *tags.SourceAudioAttributes;
  j.Key("audio");
  j.StartObject();
  j.Field("channels", a.Channels());
  j.Field("sample_rate", a.SamplesPerSec());
  j.Field("bits_per_sample", a.BitsPerSample());
  j.Field("duration", RoundMs(a.PlayTime()));
  j.Field("sample_count", a.SampleCount());
  j.Field("bitrate", a.BitRate());
  j.EndObject();
  j.Key("native");
  j.StartArray();
  for (const auto& n : tags.NativeTagInfos()) {
    j.StartObject();
    j.Field("type", n.type);
    j.Field("version", n.version);
    j.Field("size", n.size);
    if (!n.fields.empty()) {
      j.Key("fields");
      WriteFields(j, n.fields, "id");
    }
    if (!n.locators.empty()) {
      j.Key("locators");
      WriteFields(j, n.locators, "key");
    }
    j.EndObject();
  }
  j.EndArray();
  j.EndObject();
}

void PrintText(std::ostream& out, const std::string& path, TTags& tags, int result) {
  out << DisplayPath(path) << "\n";
  if (result != 0) {
    out << "  error: " << ResultText(result) << " (" << result << ")\n";
    return;
  }
  out << "  kind: " << FileKindName(tags.LoadedKind) << "\n";
  for (const auto& t : tags.Tags) {
    out << "  " << Clean{t->Name} << "=" << Clean{t->Value, true};
    // A language of three blanks is treated as no language and is not printed.
    if (!t->Language.empty() && t->Language != "   ") out << " [" << Clean{t->Language} << "]";
    if (!t->Description.empty()) out << " (" << Clean{t->Description} << ")";
    out << "\n";
  }
  for (const auto& c : tags.CoverArts) {
    out << "  " << Clean{c->Name} << ": type " << c->CoverType << ", " << Clean{c->MIMEType} << ", "
        << c->Stream.size() << " bytes";
    if (c->Width || c->Height) out << ", " << c->Width << "x" << c->Height;
    if (!c->Description.empty()) out << ", \"" << Clean{c->Description} << "\"";
    out << "\n";
  }
  const TSourceAudioAttributes& a = *tags.SourceAudioAttributes;
  // Fixed notation with 3 decimals applies to the duration. Fixed is cleared after the line so
  // later floating-point output is not forced into fixed form.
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
  unsigned jobs = 0;
  std::vector<std::string_view> files;
  // A non-negative return from ParseJsonAndFiles means the command is finished with that status,
  // for example after help or a usage error.
  if (int rc = ParseJsonAndFiles(args, ctx, "show", kShowHelp, asJson, files, &jobs); rc >= 0) return rc;
  if (jobs == 0) jobs = DefaultJobs();
  // Files are read on several threads, a slice of consecutive files at a time, each thread with a
  // tag set of its own; the slices are written in the list's order as soon as each is ready.
  std::vector<TTags> readers(std::min<size_t>(jobs, (files.size() + kShowSlice - 1) / kShowSlice));
  for (auto& tags : readers) {
    ConfigureLikeFileList(tags);
    tags.KeepBaseline = false;  // nothing here is saved
  }
  if (asJson) ctx.out << '[';
  int firstFailure = 0;
  RenderInOrder(
      files.size(), jobs, kShowSlice,
      [&](unsigned worker, size_t first, size_t last, TSliceOutput& output) {
        TTags& tags = readers[worker];
        std::ostringstream out, err;  // the text form, and messages
        TContext sliceCtx{out, err};
        std::optional<TJsonOut> json;
        // In JSON form, objects are written straight into the slice's output and the writer is
        // told the index of the slice's first file. Text is collected in `out` instead.
        if (asJson) json.emplace(output.out, first);
        std::string f;
        for (size_t i = first; i < last; ++i) {
          f = files[i];
          int rc = LoadForReading(tags, f);
          if (rc != 0) {
            ReportFailure(sliceCtx, f, ResultText(rc));
            // A file that fails is still listed, with its error, and the slice keeps its first
            // failure code.
            if (output.firstFailure == 0) output.firstFailure = rc;
          }
          if (json) WriteFile(*json, f, tags, rc);
          else PrintText(out, f, tags, rc);
        }
        if (json) json.reset();  // hands what it holds to output.out
        else output.out = std::move(out).str();
        output.err = std::move(err).str();
      },
      [&](TSliceOutput& output) {
        ctx.err << output.err;
        ctx.out << output.out;
        if (firstFailure == 0) firstFailure = output.firstFailure;
      });
  // With no files the JSON output is "[]".
  if (asJson) ctx.out << (files.empty() ? "]\n" : "\n]\n");
  return ExitStatusFor(firstFailure);
}

}  // namespace bexo::cli
