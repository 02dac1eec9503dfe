// The FLAC mapping between the unified tag set and the native tag: comment names are the unified
// names; PICTURE blocks are the unified cover arts.

#include "core/Text.h"
#include "formats/flac/FlacTag.h"
#include "tags/Tags.h"
#include "tags/VorbisCommentMapping.h"

namespace bexo {
using namespace text;
namespace vm = vorbis_mapping;

namespace {
bool IsComment(const TVorbisComment&) { return true; }
}  // namespace

void TTags::LoadFlacTags() {
  TFlacTag& f = *FlacTag;
  std::vector<TFlacPicture> pictures;
  for (int i = 0; i < f.CoverArtCount(); ++i) {
    TFlacPicture p;
    if (f.GetCoverArt(i, p)) pictures.push_back(std::move(p));
  }
  if (!pictures.empty()) DeleteAllCoverArts();
  vm::LoadComments(*this, f.Tags, IsComment);
  if (ParseCoverArts) {
    int n = 0;
    for (auto& p : pictures)
      if (TCoverArt* c = AddCoverArt("Cover art " + std::to_string(++n))) vm::FillCoverArt(*c, std::move(p));
  }
  Loaded = true;
}

void TTags::PrepareFlacTag() {
  TFlacTag& f = *FlacTag;
  f.UpperCaseFieldNamesToWrite = UpperCaseFieldNamesToWrite;
  vm::PrepareComments(*this, f.Tags, UpperCaseFieldNamesToWrite, IsComment,
                      [this](const std::string& name) { return Writes(name); });
  // Pictures the unified set carries replace those it was loaded from; a block that does not decode
  // never reached the unified set and stays, as do all blocks when pictures were not parsed.
  if (!WritesPictures()) return;
  if (ParseCoverArts) {
    for (int i = f.CoverArtCount() - 1; i >= 0; --i) {
      TFlacPicture p;
      if (f.GetCoverArt(i, p)) f.DeleteCoverArt(i);
    }
  }
  for (const auto& c : CoverArts) f.AddCoverArt(vm::ToPicture(*c));
}

int TTags::SaveFlacTag(const std::string& fileName, bool buffered, TStream* stream) {
  PrepareFlacTag();
  if (stream) stream->Seek(0);
  return stream ? FlacTag->SaveToStream(*stream) : FlacTag->SaveToFile(fileName);
}

void TTags::DeleteNativeFlac(const TTag& item, bool lastOfName) {
  vm::DeleteComments(FlacTag->Tags, item, lastOfName, IsComment);
}

void TTags::DescribeFlac(std::vector<TNativeTagInfo>& out) const {
  const TFlacTag& f = *FlacTag;
  if (!f.Loaded) return;
  TNativeTagInfo info;
  info.type = "FLAC";
  info.version = f.StreamType == fstOggFlac ? "Ogg" : "native";
  info.size = f.TagSize();
  for (const auto& t : f.Tags) info.fields.push_back({t.Name, t.Value, {}});
  out.push_back(std::move(info));
}

TStreamInfo TTags::AudioFlac() const {
  const TFlacTag& f = *FlacTag;
  TStreamInfo s;
  if (!f.Valid()) return s;
  s.present = true;
  s.channels = f.Channels;
  s.sampleRate = f.SampleRate;
  s.bitsPerSample = f.BitsPerSample;
  s.sampleCount = int64_t(f.SampleCount);
  s.bitRate = f.Bitrate;
  s.playTime = f.Playtime();
  return s;
}

}  // namespace bexo
