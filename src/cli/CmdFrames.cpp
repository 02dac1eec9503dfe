// bexo-tag frames: the raw ID3v2 frames of each file, as stored, wherever the tag sits (a plain
// file, or a WAV, RF64, AIFF, DSF or DFF chunk).

#include <cstdio>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/Cli.h"
#include "core/Text.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "tags/ResultCodes.h"
#include "tags/Tags.h"

namespace bexo::cli {

using json = nlohmann::ordered_json;

namespace {

const char* kFramesHelp =
    "Usage: bexo-tag frames [--json] FILE...\n\n"
    "Lists the ID3v2 frames of each file in stored order: ID, data size, flags and a short text of the\n"
    "content. With --json, one JSON array with an object per file that also gives the tag header\n"
    "(offset, version, flags, size, padding, footer) and the container the tag sits in.\n";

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

std::string Hex4(uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04x", unsigned(v));
  return b;
}

}  // namespace

int CmdFrames(const std::vector<std::string>& args, TContext& ctx) {
  bool asJson = false;
  std::vector<std::string> files;
  if (int rc = ParseJsonAndFiles(args, ctx, "frames", kFramesHelp, asJson, files); rc >= 0) return rc;
  int firstFailure = 0;
  json all = json::array();
  for (const auto& file : files) {
    TID3v2Tag tag;
    tag.ParseAudioAttributes = false;
    int native = tag.LoadFromFile(file, true);
    int rc = native == 0 || native == 1 ? 0 : TTags::TranslateResult(ttID3v2, native);
    if (native == 4) rc = urCannotOpen;
    if (rc != 0) {
      ReportFailure(ctx, file, ResultText(rc));
      if (firstFailure == 0) firstFailure = rc;
    }
    // Sizes and flags as stored; the text comes from the decompressed content.
    std::vector<std::pair<uint32_t, uint16_t>> stored;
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
        h["flags"] = {{"unsynchronisation", (tag.Flags & 0x80) != 0},
                      {"extended_header", tag.MajorVersion > 2 && (tag.Flags & 0x40) != 0},
                      {"experimental", tag.MajorVersion > 2 && (tag.Flags & 0x20) != 0},
                      {"footer", tag.FooterPresent}};
        h["size"] = tag.TagSize();
        h["padding"] = tag.PaddingSize;
        h["footer"] = tag.FooterPresent;
        if (tag.Error) h["error"] = true;
        if (tag.Location.chunkOffset >= 0) h["chunk"] = tag.Location.chunkID;
        o["header"] = std::move(h);
      } else {
        o["header"] = nullptr;
      }
      json frames = json::array();
      for (int i = 0; i < tag.FrameCount(); ++i) {
        const TID3v2Frame& f = *tag.Frames[size_t(i)];
        json fr;
        fr["id"] = text::SanitizeUtf8(f.StoredID.empty() ? f.ID : f.StoredID);
        if (!f.StoredID.empty() && f.StoredID != f.ID) fr["as"] = text::SanitizeUtf8(f.ID);
        fr["size"] = stored[size_t(i)].first;
        fr["flags"] = Hex4(stored[size_t(i)].second);
        fr["text"] = tag.FrameSummary(i, 200);
        frames.push_back(std::move(fr));
      }
      o["frames"] = std::move(frames);
      all.push_back(std::move(o));
      continue;
    }
    ctx.out << DisplayPath(file) << "\n";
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
  if (asJson) ctx.out << all.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  return ExitStatusFor(firstFailure);
}

}  // namespace bexo::cli
