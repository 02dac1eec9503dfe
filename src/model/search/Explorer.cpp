/*
 * Loads one file's ID3v2 tag into a private copy and shows it frame by frame: Load resets all
 * state, reads the tag and collects path, size and MPEG facts. Frame reports either the stored
 * size and flag bits or, once a frame has been changed, its current data size and flag fields. The
 * four edit methods all pass through Change, which allows an edit only where Frame says it can be
 * done and then marks the frame changed. Edits stay in memory; this code writes nothing to the
 * file.
 */
#include "model/search/Explorer.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "core/Text.h"
#include "tags/ResultCodes.h"
#include "tags/Tags.h"

namespace bexo::model {

const char* FlagText(bool on) { return on ? "True" : "False"; }

const std::array<const char*, 8>& FrameFlagNames() {
  // The order matches the flags array Frame fills, entry for entry.
  static const std::array<const char*, 8> kNames = {
      "Tag alter preservation", "File alter preservation", "Read only",     "Grouping identity",
      "Compressed",             "Encrypted",               "Unsynchronised", "Data length indicator"};
  return kNames;
}

// Cover art is not parsed; frames are shown as raw data.
TFileExplorer::TFileExplorer() { tag_.ParseCoverArts = false; }

int TFileExplorer::Load(const std::string& file) {
  tag_.Clear();
  tag_.ParseAudioAttributes = true;
  changed_.clear();
  facts_.clear();
  // Native results 0 and 1 both count as success; 4 is reported as urCannotOpen, and other codes
  // go through TranslateResult.
  const int native = tag_.LoadFromFile(file, true);
  int rc = native == 0 || native == 1 ? 0 : TTags::TranslateResult(ttID3v2, native);
  if (native == 4) rc = urCannotOpen;
  // One entry per frame, all false, so every frame starts out shown as stored.
  changed_.assign(size_t(tag_.FrameCount()), false);

  const std::filesystem::path p(file);
  std::string folder = p.parent_path().string();
  // The folder always ends in "/"; a bare file name gives "/".
  if (folder.empty() || folder.back() != '/') folder += '/';
  facts_.emplace_back("Path:", text::SanitizeUtf8(folder));
  facts_.emplace_back("Filename:", text::SanitizeUtf8(p.filename().string()));
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(p, ec);
  // Whole thousands of bytes: 1,234,567 bytes shows as "1234 kbs"; a size that cannot be read
  // shows 0.
  facts_.emplace_back("Size:", std::to_string(ec ? 0 : bytes / 1000) + " kbs");
  for (auto& f : MpegFacts(tag_.Attributes)) facts_.push_back(std::move(f));
  return rc;
}

TID3v2Frame* TFileExplorer::frame(int index) {
  return index >= 0 && index < tag_.FrameCount() ? tag_.Frames[size_t(index)] : nullptr;
}

TExplorerFrame TFileExplorer::Frame(int index) const {
  TExplorerFrame out;
  if (index < 0 || index >= tag_.FrameCount()) return out;
  const TID3v2Frame& f = *tag_.Frames[size_t(index)];
  out.id = text::SanitizeUtf8(f.StoredID.empty() ? f.ID : f.StoredID);
  if (!f.StoredID.empty() && f.StoredID != f.ID) out.id += " (" + text::SanitizeUtf8(f.ID) + ")";
  if (!changed_[size_t(index)]) {
    // As stored: the size and flag bytes the file holds, in the bits of the tag's version.
    out.size = f.Size;
    const uint16_t w = f.Flags;
    // Versions 3 and 4 keep the flags in different bits; any other major version leaves all eight
    // false.
    if (tag_.MajorVersion == 3)
      out.flags = {bool(w & 0x8000), bool(w & 0x4000), bool(w & 0x2000), bool(w & 0x0020),
                   bool(w & 0x0080), bool(w & 0x0040), false,            bool(w & 0x0080)};
    else if (tag_.MajorVersion == 4)
      out.flags = {bool(w & 0x4000), bool(w & 0x2000), bool(w & 0x1000), bool(w & 0x0040),
                   bool(w & 0x0008), bool(w & 0x0004), bool(w & 0x0002), bool(w & 0x0001)};
  } else {
    // After a change the stored bytes no longer apply, so size and flags come from the frame's
    // current data and fields; compression also shows the data-length indicator.
    out.size = uint32_t(f.Data.size());
    out.flags = {f.TagAlterPreservation, f.FileAlterPreservation, f.ReadOnly,      f.GroupingIdentity,
                 f.Compressed,           f.Encrypted,             f.Unsynchronised, f.DataLengthIndicator || f.Compressed};
  }
  // Encrypted data, or data that failed to decompress, cannot be compressed or decompressed.
  const bool opaque = f.Encrypted || f.DecompressFailed;
  out.canCompress = !opaque && !f.Compressed && !f.Unsynchronised && !f.Data.empty();
  out.canDeCompress = !opaque && f.Compressed && !f.Unsynchronised;
  out.canApplyUnsync = !f.Unsynchronised && !f.Data.empty();
  out.canRemoveUnsync = f.Unsynchronised;
  return out;
}

std::span<const uint8_t> TFileExplorer::Data(int index) const {
  if (index < 0 || index >= tag_.FrameCount()) return {};
  return tag_.Frames[size_t(index)]->Data;
}

bool TFileExplorer::Change(int index, bool TExplorerFrame::*allowed, const std::function<bool(TID3v2Frame&)>& change) {
  TID3v2Frame* f = frame(index);
  // The permission is read through the member pointer from Frame, so the rules there decide; only
  // a change that succeeds marks the frame changed.
  if (!f || !(Frame(index).*allowed) || !change(*f)) return false;
  changed_[size_t(index)] = true;
  return true;
}

bool TFileExplorer::Compress(int index) {
  return Change(index, &TExplorerFrame::canCompress, [](TID3v2Frame& f) { return f.Compress(); });
}
bool TFileExplorer::DeCompress(int index) {
  return Change(index, &TExplorerFrame::canDeCompress, [](TID3v2Frame& f) { return f.DeCompress(); });
}
bool TFileExplorer::ApplyUnsynchronisation(int index) {
  return Change(index, &TExplorerFrame::canApplyUnsync, [](TID3v2Frame& f) { return f.ApplyUnsynchronisation(); });
}
bool TFileExplorer::RemoveUnsynchronisation(int index) {
  return Change(index, &TExplorerFrame::canRemoveUnsync, [](TID3v2Frame& f) { return f.RemoveUnsynchronisation(); });
}

std::vector<std::pair<std::string, std::string>> MpegFacts(const TStreamAttributes& a) {
  std::vector<std::pair<std::string, std::string>> out;
  const TMPEGHeader& h = a.MPEGInfo;
  // Anything but an MPEG stream with a known version gives no lines.
  if (a.SourceFileType != sftMPEG || h.Version == tmpegvUnknown) return out;
  const char* version = h.Version == tmpegv1 ? "MPEG Version 1" : h.Version == tmpegv2 ? "MPEG Version 2" : "MPEG Version 2.5";
  const char* layer = h.Layer == tmpegl1 ? "Layer 1" : h.Layer == tmpegl2 ? "Layer 2" : h.Layer == tmpegl3 ? "Layer 3" : "Not defined";
  const char* channels = h.ChannelMode == tmpegcmStereo ? " Stereo"
                         : h.ChannelMode == tmpegcmJointStereo ? " Joint Stereo"
                         : h.ChannelMode == tmpegcmDualChannel ? " Dual Channel "
                                                               : " Single Channel";
  const char* emphasis = h.Emphasis == tmpegeNo ? "None" : h.Emphasis == tmpege5015 ? "5015ms"
                         : h.Emphasis == tmpegeCCITJ17 ? "CCITTJ17" : "Reserved";
  // A play time that is NaN, infinite or not positive counts as 0 seconds; 125.7 seconds shows as
  // "02 min 05 sec".
  const double seconds = std::isfinite(a.PlayTime) && a.PlayTime > 0 ? a.PlayTime : 0;
  const int64_t whole = int64_t(seconds);
  char length[64];
  std::snprintf(length, sizeof length, "%02lld min %02lld sec", (long long)(whole / 60), (long long)(whole % 60));
  int64_t frames = h.FrameCount;
  const double frameTime = FramePlayTime(a);
  // Without a frame count in the header it is estimated: 60 seconds at 0.026 seconds a frame gives
  // about 2308 frames.
  if (frames <= 0 && frameTime > 0) frames = int64_t(std::llround(seconds / frameTime));
  // The stream's bitrate is used when set, otherwise the header's.
  const std::string bitrate = std::to_string(a.BitRate ? a.BitRate : h.BitRate) + " kbs";
  out.emplace_back("Header at:", std::to_string(h.Position));
  out.emplace_back("Length:", length);
  out.emplace_back("Mpeg:", std::string(version) + " " + layer);
  out.emplace_back("Bitrate:", bitrate + " , " + std::to_string(frames) + " Frames");
  out.emplace_back("Stream:", bitrate + " " + std::to_string(h.SampleRate) + " Hz" + channels);
  out.emplace_back("Emphasis:", emphasis);
  out.emplace_back("Copyright:", h.Copyrighted ? "Copyrighted" : "Not copyrighted");
  out.emplace_back("Original:", h.Original ? "Original" : "Copy");
  return out;
}

}  // namespace bexo::model
