// bexo-tag frames: the raw ID3v2 frames of each file, as stored, wherever the tag sits (a plain
// file, or a WAV, RF64, AIFF, DSF or DFF chunk); the dump of one frame as the frame explorer shows
// it; and the deletion of one frame by its place in the list.

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "cli/Cli.h"
#include "core/Text.h"
#include "model/views/FrameList.h"
#include "formats/id3v2/FrameDump.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "tags/ResultCodes.h"
#include "tags/Tags.h"

namespace bexo::cli {

using json = nlohmann::ordered_json;

namespace {

const char* kFramesHelp =
    "Usage: bexo-tag frames [--json] FILE...\n"
    "       bexo-tag frames dump N FILE\n"
    "       bexo-tag frames delete N [--id ID] [--preserve-date] [--dry-run] FILE...\n\n"
    "Lists the ID3v2 frames of each file in stored order: ID, data size, flags and a short text of the\n"
    "content. With --json, one JSON array with an object per file that also gives the tag header\n"
    "(offset, version, flags, size, padding, footer) and the container the tag sits in.\n\n"
    "dump prints frame N (from 1, as listed) as the frame explorer shows it: 16 bytes a line, offset,\n"
    "hexadecimal bytes and their characters. The data is the frame's as loaded (unsynchronisation\n"
    "undone, compressed data as stored).\n"
    "delete removes frame N from each file's ID3v2 tag and saves only that tag (2.2 as 2.3; a tag left\n"
    "without frames is removed).\n"
    "  --id ID           delete only when frame N is ID (its listed ID, or a 2.2 frame's 2.3 ID)\n"
    "  --preserve-date   keep the file's modification time\n"
    "  --dry-run         print \"FILE: would delete frame N ID (SIZE bytes)\" and change nothing\n"
    "A file named dump or delete is listed as ./dump or ./delete.\n";

// ParseInt64 bounds the value to 1 through 100000000. The digit loop also rejects any sign or
// other character it might accept, such as "+3", while leading zeros pass, so "007" gives 7.
bool ParseFrameNumber(const std::string& s, int& out) {
  int64_t v;
  if (!text::ParseInt64(s, v) || v < 1 || v > 100000000) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  out = int(v);
  return true;
}

// Only "--" is recognised as an option. A lone "-" counts as an operand, and any other argument
// starting with '-' before "--" is an error.
int Dump(const std::vector<std::string>& args, TContext& ctx) {
  std::vector<std::string> operands;
  bool endOfOptions = false;
  for (const auto& a : args) {
    if (!endOfOptions && a == "--") {
      endOfOptions = true;
    } else if (!endOfOptions && a.size() > 1 && a[0] == '-') {
      ctx.err << "bexo-tag frames dump: unknown option '" << DisplayPath(a) << "'\n";
      return kExitUsage;
    } else {
      operands.push_back(a);
    }
  }
  int n = 0;
  // The operands must be exactly N and then one FILE, so a second file or a missing number is a
  // usage error.
  if (operands.size() != 2 || !ParseFrameNumber(operands[0], n)) {
    ctx.err << "bexo-tag frames dump: needs N (a whole number from 1) and one FILE\n";
    return kExitUsage;
  }
  const std::string& file = operands[1];
  model::TFrameList list;
  // A load failure is reported, and its own code decides the exit status.
  if (int rc = list.Load(file); rc != 0) {
    ReportFailure(ctx, file, ResultText(rc));
    return ExitStatusFor(rc);
  }
  // A missing tag and a frame number past the end both exit with the status of urNoTag.
  if (!list.HasTag()) {
    ReportFailure(ctx, file, "has no ID3v2 tag");
    return ExitStatusFor(urNoTag);
  }
  // N counts from 1. With 5 frames, N=6 is rejected here, and N=5 reads Data(4).
  if (n > list.Count()) {
    ReportFailure(ctx, file, "has no frame " + std::to_string(n) + " (the tag holds " + std::to_string(list.Count()) + ")");
    return ExitStatusFor(urNoTag);
  }
  // Line by line into one buffer written in large pieces: a frame of many megabytes never holds
  // all its lines at once.
  const auto data = list.Data(n - 1);
  std::string chunk;
  // Reserving 1 MiB lets the buffer fill to the flush point without growing.
  chunk.reserve(1 << 20);
  for (size_t i = 0, lines = FrameDumpLineCount(data.size()); i < lines; ++i) {
    chunk += FrameDumpLine(data, i);
    chunk += '\n';
    // The buffer is flushed once it is within 256 bytes of 1 MiB, which leaves room for the next
    // line inside the reserved space.
    if (chunk.size() >= (1 << 20) - 256) {
      ctx.out.write(chunk.data(), std::streamsize(chunk.size()));
      chunk.clear();
    }
  }
  // Writes whatever is left after the last flush, which may be nothing.
  ctx.out.write(chunk.data(), std::streamsize(chunk.size()));
  return 0;
}

int Delete(const std::vector<std::string>& args, TContext& ctx) {
  std::vector<std::string> operands;
  std::optional<std::string> onlyId;
  bool preserveDate = false, dryRun = false, endOfOptions = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (IsOperand(a, endOfOptions)) {
      operands.push_back(a);
    } else if (a == "--") {
      endOfOptions = true;
    } else if (a == "--preserve-date") {
      preserveDate = true;
    } else if (a == "--dry-run") {
      dryRun = true;
    } else if (a == "--id" || a.rfind("--id=", 0) == 0) {
      if (a == "--id" && i + 1 >= args.size()) {
        ctx.err << "bexo-tag frames delete: --id needs a value\n";
        return kExitUsage;
      }
      onlyId = a == "--id" ? args[++i] : a.substr(5);
      // Only the length is checked here, 3 or 4 bytes. Whether the ID matches is left to
      // DeleteFrameAt.
      if (onlyId->size() < 3 || onlyId->size() > 4) {
        ctx.err << "bexo-tag frames delete: --id takes a frame ID of 3 or 4 characters, got '" << DisplayPath(*onlyId)
                << "'\n";
        return kExitUsage;
      }
    } else {
      ctx.err << "bexo-tag frames delete: unknown option '" << DisplayPath(a) << "'\n";
      return kExitUsage;
    }
  }
  int n = 0;
  // The first operand is N and every later operand is a file, so at least two operands are needed.
  if (operands.size() < 2 || !ParseFrameNumber(operands[0], n)) {
    ctx.err << "bexo-tag frames delete: needs N (a whole number from 1) and at least one FILE\n";
    return kExitUsage;
  }
  int firstFailure = 0;
  // Each file is handled on its own. A failure on one is reported, and the loop goes on to the
  // next.
  for (size_t k = 1; k < operands.size(); ++k) {
    const std::string& file = operands[k];
    model::TFrameDeleteRequest request;
    request.file = file;
    // The request takes a zero-based index, while N counts from 1.
    request.index = n - 1;
    request.onlyId = onlyId;
    request.preserveDate = preserveDate;
    request.dryRun = dryRun;
    const model::TDeleteOutcome r = model::DeleteFrameAt(request);
    const std::string frame = "frame " + std::to_string(n);
    int rc = 0;
    switch (r.status) {
      case model::TDeleteStatus::Deleted:
        // A real deletion prints nothing. Only a dry run prints the line, and it notes when
        // removing this frame would remove the whole tag.
        if (dryRun)
          ctx.out << DisplayPath(file) << ": would delete " << frame << " " << text::SanitizeUtf8(r.id) << " ("
                  << r.size << " bytes)" << (r.tagRemoved ? ", the last: the tag goes" : "") << "\n";
        break;
      case model::TDeleteStatus::NoTag:
        rc = urNoTag;
        ReportFailure(ctx, file, "has no ID3v2 tag");
        break;
      // NoTag, NoFrame, WrongId and Changed all use urNoTag, so every "nothing was deleted"
      // outcome exits with the same status.
      case model::TDeleteStatus::NoFrame:
        rc = urNoTag;
        ReportFailure(ctx, file, "has no " + frame);
        break;
      case model::TDeleteStatus::WrongId:
      case model::TDeleteStatus::Changed:
        rc = urNoTag;
        // value_or("") keeps the message well formed when no --id was given.
        ReportFailure(ctx, file, frame + " is " + text::SanitizeUtf8(r.id) + ", not " + DisplayPath(onlyId.value_or("")) +
                                     "; nothing deleted");
        break;
      case model::TDeleteStatus::Missing:
      case model::TDeleteStatus::Failed:
        // The outcome's own code is used when it is nonzero, else urAnyOther, so a Missing or
        // Failed outcome never counts as success.
        rc = r.result ? r.result : int(urAnyOther);
        ReportFailure(ctx, file, ResultText(rc));
        break;
    }
    if (rc != 0 && firstFailure == 0) firstFailure = rc;
  }
  return ExitStatusFor(firstFailure);
}

// Any source type other than the five chunk containers is shown as "plain".
const char* ContainerName(TSourceFileType t) {
  switch (t) {
    case sftWAVE: return "WAV";
    case sftRF64: return "RF64";
    case sftAIFF: return "AIFF";
    case sftDSF: return "DSF";
    case sftDFF: return "DFF";
    default: return "plain";
  }
}

// Formats the value as four lowercase hexadecimal digits, so 0x0040 gives "0040". The 8-byte
// buffer holds the four digits and the terminating NUL.
std::string Hex4(uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04x", unsigned(v));
  return b;
}

}  // namespace

int CmdFrames(const std::vector<std::string>& args, TContext& ctx) {
  // A first argument of dump or delete selects the subcommand. That is why a file with one of
  // these names must be written as ./dump or ./delete to be listed.
  if (!args.empty() && (args[0] == "dump" || args[0] == "delete")) {
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // The help scan stops at "--", so a file named --help after "--" is passed on as a file.
    for (const auto& a : rest) {
      if (a == "--") break;
      if (a == "--help" || a == "-h") {
        ctx.out << kFramesHelp;
        return 0;
      }
    }
    return args[0] == "dump" ? Dump(rest, ctx) : Delete(rest, ctx);
  }
  bool asJson = false;
  std::vector<std::string> files;
  // A nonnegative return means the command ends here with that status, after help or a usage
  // error. A negative one means listing goes on.
  if (int rc = ParseJsonAndFiles(args, ctx, "frames", kFramesHelp, asJson, files); rc >= 0) return rc;
  int firstFailure = 0;
  json all = json::array();
  for (const auto& file : files) {
    TID3v2Tag tag;
    tag.ParseAudioAttributes = false;
    int native = tag.LoadFromFile(file, true);
    // Native results 0 and 1 both count as success. Any other result is translated through TTags,
    // except 4, which is reported as urCannotOpen.
    int rc = native == 0 || native == 1 ? 0 : TTags::TranslateResult(ttID3v2, native);
    if (native == 4) rc = urCannotOpen;
    // A file that failed is still listed: in JSON as an object with its error, in text through the
    // Loaded check below.
    if (rc != 0) {
      ReportFailure(ctx, file, ResultText(rc));
      if (firstFailure == 0) firstFailure = rc;
    }
    // Sizes and flags as stored; the text comes from the decompressed content.
    std::vector<std::pair<uint32_t, uint16_t>> stored;
    // stored[i] belongs to tag.Frames[i]. Both loops below rely on this pairing after the frames
    // are decompressed.
    for (const auto* f : tag.Frames) stored.emplace_back(f->Size, f->Flags);
    tag.DeCompressAllFrames();
    if (asJson) {
      json o;
      o["file"] = DisplayPath(file);
      o["result"] = rc;
      if (rc != 0) o["error"] = ResultText(rc);
      o["container"] = ContainerName(tag.Location.container);
      if (tag.Loaded) {
        json h;
        h["offset"] = tag.Position();
        h["version"] = "2." + std::to_string(tag.MajorVersion) + "." + std::to_string(tag.MinorVersion);
        // The 0x80 bit is read for every version. The 0x40 and 0x20 bits are reported only above
        // 2.2, so a 2.2 tag always shows them as false.
        h["flags"] = {{"unsynchronisation", (tag.Flags & 0x80) != 0},
                      {"extended_header", tag.MajorVersion > 2 && (tag.Flags & 0x40) != 0},
                      {"experimental", tag.MajorVersion > 2 && (tag.Flags & 0x20) != 0},
                      {"footer", tag.FooterPresent}};
        h["size"] = tag.TagSize();
        h["padding"] = tag.PaddingSize;
        h["footer"] = tag.FooterPresent;
        if (tag.Error) h["error"] = true;
        // The chunk ID is given only when the tag sits in a chunk, that is when the chunk offset
        // is not negative.
        if (tag.Location.chunkOffset >= 0) h["chunk"] = tag.Location.chunkID;
        o["header"] = std::move(h);
      } else {
        // Keeps the "header" key present, as null, when no tag was loaded.
        o["header"] = nullptr;
      }
      json frames = json::array();
      for (int i = 0; i < tag.FrameCount(); ++i) {
        const TID3v2Frame& f = *tag.Frames[size_t(i)];
        json fr;
        // The ID as found in the file comes first. "as" is added only when the frame carries
        // another ID, as a 2.2 frame does with its 2.3 ID.
        fr["id"] = text::SanitizeUtf8(f.StoredID.empty() ? f.ID : f.StoredID);
        if (!f.StoredID.empty() && f.StoredID != f.ID) fr["as"] = text::SanitizeUtf8(f.ID);
        fr["size"] = stored[size_t(i)].first;
        fr["flags"] = Hex4(stored[size_t(i)].second);
        // JSON summaries are cut at 200, the text listing at 80.
        fr["text"] = tag.FrameSummary(i, 200);
        frames.push_back(std::move(fr));
      }
      o["frames"] = std::move(frames);
      all.push_back(std::move(o));
      // JSON objects are gathered into one array and printed after the loop, so nothing for this
      // file goes to the text output.
      continue;
    }
    ctx.out << DisplayPath(file) << "\n";
    // Also reached after a reported load failure, which then adds this line under the file's name.
    if (!tag.Loaded) {
      ctx.out << "  no ID3v2 tag\n";
      continue;
    }
    ctx.out << "  ID3v2." << int(tag.MajorVersion) << "." << int(tag.MinorVersion) << " at " << tag.Position() << " ("
            << ContainerName(tag.Location.container) << "), " << tag.TagSize() << " bytes, padding "
            << tag.PaddingSize << (tag.FooterPresent ? ", footer" : "") << "\n";
    for (int i = 0; i < tag.FrameCount(); ++i) {
      const TID3v2Frame& f = *tag.Frames[size_t(i)];
      ctx.out << "  " << text::SanitizeUtf8(f.StoredID.empty() ? f.ID : f.StoredID) << "  "
              << stored[size_t(i)].first << " bytes  flags " << Hex4(stored[size_t(i)].second) << "  "
              << tag.FrameSummary(i, 80) << "\n";
    }
  }
  // The whole array is printed at once, after every file. The replace handler keeps invalid UTF-8
  // from throwing.
  if (asJson) ctx.out << all.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  return ExitStatusFor(firstFailure);
}

}  // namespace bexo::cli
