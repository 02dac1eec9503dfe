/*
 * Gathers what the file information view shows for one file: the common lines (folder, name,
 * size), the lines of its format, and the tag fields for the explorer. ReadFileInformation picks
 * MPEG for ".MP3", FLAC for ".FLAC" and the unified tag reader for the rest; an ".MP3" without
 * MPEG frames falls back to the unified lines. A load error is kept in info.result and stops the
 * format lines. With withAudio, the MPEG and FLAC paths read the audio facts in a second pass
 * through the unified reader, which fills them itself on the unified path.
 */
#include "model/views/FileInformation.h"

#include <filesystem>

#include "core/FileInfo.h"
#include "core/Stream.h"
#include "core/Text.h"
#include "formats/flac/FlacTag.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "formats/ogg/OggTag.h"
#include "formats/wma/AsfHeader.h"
#include "model/search/Explorer.h"
#include "model/song/Conversions.h"
#include "tags/ResultCodes.h"
#include "tags/Tags.h"

namespace bexo::model {

const char* InfoViewName(TInfoView view) {
  switch (view) {
    case TInfoView::Mpeg: return "mpeg";
    case TInfoView::Flac: return "flac";
    // Unified, and any other value, gives "unified".
    default: return "unified";
  }
}

namespace {

// "Path: " (the folder with a trailing "/"), "Filename: ", "Size: "; false when the file cannot be
// looked at (the size line is then missing).
bool AddFileLines(const std::string& file, std::vector<std::string>& lines) {
  const std::filesystem::path p(file);
  std::error_code ec;
  // If absolute() fails, the path as given is used. A bare file name then has an empty parent,
  // which becomes "/".
  std::string folder = std::filesystem::absolute(p, ec).parent_path().string();
  if (ec) folder = p.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  lines.push_back("Path: " + folder);
  lines.push_back("Filename: " + p.filename().string());
  // Only regular files get a size line. Anything else ends here, and the caller reports
  // urCannotOpen.
  if (fileinfo::KindOf(file) != fileinfo::Kind::Regular) return false;
  const auto size = std::filesystem::file_size(p, ec);
  if (ec) return false;
  // The size is in thousands of bytes, rounded down: 1999 bytes shows "1 kbs".
  lines.push_back("Size: " + std::to_string(size / 1000) + " kbs");
  return true;
}

TAudioFacts FactsOf(const TSourceAudioAttributes& a) {
  TAudioFacts f;
  f.channels = a.Channels();
  f.sampleRate = a.SamplesPerSec();
  f.bitsPerSample = a.BitsPerSample();
  f.duration = a.PlayTime();
  f.sampleCount = a.SampleCount();
  f.bitrate = a.BitRate();
  return f;
}

void ReadAudioFacts(const std::string& file, TFileInformation& info) {
  TTags tags;
  tags.ParseCoverArts = false;
  tags.ParseAudioAttributes = true;
  tags.ParseWavPackAudioAttributes = true;
  tags.ParseMusePackAudioAttributes = true;
  tags.OggVorbisAndOpusTag->ParsePlayTime = true;
  // On a load error info.audio keeps its defaults.
  if (tags.LoadFromFile(file) == 0) info.audio = FactsOf(*tags.SourceAudioAttributes);
}

// For the numeric types, any non-zero byte means true, whatever the width. A string is decoded
// from UTF-16LE with its trailing NULs dropped, and is true when SameText matches it with "true"
// or when it is exactly "1".
bool Truthy(const asf::TAsfAttribute& a) {
  switch (a.type) {
    case asf::adtBool:
    case asf::adtDword:
    case asf::adtQword:
    case asf::adtWord:
      for (uint8_t b : a.value)
        if (b) return true;
      return false;
    case asf::adtString: {
      // A value under two bytes counts as an empty string.
      std::string v = a.value.size() >= 2 ? text::Utf16ToUtf8(a.value, text::Endian::Little) : std::string();
      while (!v.empty() && v.back() == '\0') v.pop_back();
      return text::SameText(v, "true") || v == "1";
    }
    default: return false;
  }
}

void UnifiedLines(const std::string& file, TFileInformation& info) {
  TTags tags;
  tags.ParseCoverArts = true;
  tags.ParseAudioAttributes = true;
  tags.ParseWavPackAudioAttributes = true;
  tags.ParseMusePackAudioAttributes = true;
  tags.OggVorbisAndOpusTag->ParsePlayTime = true;
  const int rc = tags.LoadFromFile(file);
  // On a load error only the common lines remain, and the code goes to info.result.
  if (rc != 0) {
    info.result = rc;
    return;
  }
  for (const auto& t : tags.Tags) info.explorer.push_back({text::AsciiUpper(t->Name), t->Value});
  const TSourceAudioAttributes& a = *tags.SourceAudioAttributes;
  info.audio = FactsOf(a);
  info.lines.push_back("Length: " + MakePlayTime(a.PlayTime()));
  info.lines.push_back("Embeded cover art: " + std::to_string(tags.CoverArtCount()));
  info.lines.push_back("Bit rate: " + std::to_string(a.BitRate()) + " kbps");
  info.lines.push_back("Sample rate: " + std::to_string(a.SamplesPerSec()) + " Hz");
  info.lines.push_back("Sample count: " + std::to_string(a.SampleCount()));
  // WMA files also get the flag lines read from the ASF header.
  if (fileinfo::UpperExtension(file) == ".WMA")
    for (auto& l : WmaFlagLines(file)) info.lines.push_back(std::move(l));
}

void FlacLines(const std::string& file, TFileInformation& info) {
  TFlacTag flac;
  const int native = flac.LoadFromFile(file);
  // A file without a tag still has stream facts, so only other errors stop the lines. They are
  // translated into the shared result codes.
  if (native != 0 && !TFlacTag::IsNoTagResult(native)) {
    info.result = TTags::TranslateResult(ttFlac, native);
    return;
  }
  for (auto& c : flac.Tags) info.explorer.push_back({c.Name, c.GetAsText()});
  info.lines.push_back("Length: " + MakePlayTime(flac.Playtime()));
  info.lines.push_back("Embeded cover art: " + std::to_string(flac.CoverArtCount()));
  // The line's caption says bit rate, yet it has always shown the bits per sample.
  info.lines.push_back("Bit rate: " + std::to_string(int(flac.BitsPerSample)));
  info.lines.push_back("Sample rate: " + std::to_string(flac.SampleRate));
  info.lines.push_back("Sample count: " + std::to_string(flac.SampleCount));
  info.lines.push_back("Type: Free Lossless Audio Codec.");
  info.lines.push_back("Vendor: " + flac.VendorString);
}

// False when the stream holds no MPEG frame (the caller then gives the unified lines).
bool MpegLines(const std::string& file, TFileInformation& info) {
  TID3v2Tag tag;
  tag.ParseCoverArts = false;
  tag.ParseAudioAttributes = true;
  tag.BeginningSearchLength = 128;
  const int native = tag.LoadFromFile(file, true);
  // Codes 0 and 1 go on to the frame facts. Code 4 becomes urCannotOpen and any other code goes
  // through TranslateResult. These cases return true, so the caller stops with the result set and
  // does not fall back.
  if (native != 0 && native != 1) {
    info.result = native == 4 ? int(urCannotOpen) : TTags::TranslateResult(ttID3v2, native);
    return true;
  }
  const auto facts = MpegFacts(tag.Attributes);
  // No facts means no MPEG frame was found.
  if (facts.empty()) return false;
  for (const auto& [name, value] : facts) {
    if (name == "Stream:" || name == "Copyright:" || name == "Original:") continue;
    info.lines.push_back(name + " " + value);
  }
  return true;
}

}  // namespace

std::vector<std::string> WmaFlagLines(const std::string& file) {
  std::vector<std::string> lines;
  TOpenResult opened;
  auto f = TFileStream::Open(file, TOpenMode::Read, opened);
  // A file that cannot be opened, or a header that does not read as ASF, gives no lines.
  if (!f) return lines;
  TBufferedStream stream(*f, 64 * 1024);
  asf::TAsfHeader h;
  if (asf::ReadAsfHeader(stream, h) != asf::TAsfRead::Ok) return lines;
  int pictures = 0;
  bool stridable = false, trusted = false, isProtected = false;
  for (const auto& a : h.attributes) {
    // "WM/Picture" is matched exactly, and the other names through SameText. Each flag stays true
    // once any attribute of its name is true.
    if (a.name == "WM/Picture") ++pictures;
    else if (text::SameText(a.name, "Stridable")) stridable = stridable || Truthy(a);
    else if (text::SameText(a.name, "Is_Trusted")) trusted = trusted || Truthy(a);
    else if (text::SameText(a.name, "Is_Protected")) isProtected = isProtected || Truthy(a);
  }
  // Content Encryption and Extended Content Encryption objects mark protected content as well.
  asf::TGuid encryption{}, extendedEncryption{};
  asf::ParseGuid("2211B3FB-BD23-11D2-B4B7-00C04FB4DEE8", encryption);
  asf::ParseGuid("298AE614-2622-4C17-B935-DAE07EE9289C", extendedEncryption);
  // Only the header's direct children are searched.
  for (const auto& c : h.children)
    if (c.guid == encryption || c.guid == extendedEncryption) isProtected = true;
  lines.push_back("Number of cover art: " + std::to_string(pictures));
  lines.push_back(h.Seekable() ? "Is seekable?: True" : "Is seekable?: Not set");
  lines.push_back(stridable ? "Is stridable?: True" : "Is stridable?: Not set");
  lines.push_back(trusted ? "Is trusted?: True" : "Is trustec?: Not set");
  lines.push_back(isProtected ? "Is protected?: True" : "Is protected: not set");
  return lines;
}

TFileInformation ReadFileInformation(const std::string& file, bool withAudio) {
  TFileInformation info;
  const std::string ext = fileinfo::UpperExtension(file);
  // The extension comes upper-cased, so ".mp3" and ".Mp3" both choose the MPEG view.
  info.view = ext == ".MP3" ? TInfoView::Mpeg : ext == ".FLAC" ? TInfoView::Flac : TInfoView::Unified;
  if (!AddFileLines(file, info.lines)) {
    info.result = urCannotOpen;
    return info;
  }
  if (info.view == TInfoView::Mpeg) {
    // Marks where the common lines end, so a fallback keeps only those.
    const size_t common = info.lines.size();
    if (MpegLines(file, info)) {
      // The audio facts are read only when the MPEG pass raised no error.
      if (withAudio && info.result == 0) ReadAudioFacts(file, info);
      return info;
    }
    // No MPEG frame: the unified lines, not made-up MPEG facts.
    info.lines.resize(common);
    info.view = TInfoView::Unified;
  }
  if (info.view == TInfoView::Flac) {
    FlacLines(file, info);
    if (withAudio && info.result == 0) ReadAudioFacts(file, info);
    return info;
  }
  // Also reached for ".MP3" files without frames, since the view has become Unified.
  UnifiedLines(file, info);
  return info;
}

}  // namespace bexo::model
