// The Ogg mapping between the unified tag set and the Vorbis, Opus and Theora comments: comment
// names are the unified names; METADATA_BLOCK_PICTURE comments are the unified cover arts.

#include "core/Text.h"
#include "formats/ogg/OggTag.h"
#include "tags/Tags.h"
#include "tags/VorbisCommentMapping.h"

namespace bexo {
using namespace text;
namespace vm = vorbis_mapping;

namespace {

const char* FormatName(TOggFormat f) {
  switch (f) {
    case TOggFormat::Vorbis: return "Vorbis";
    case TOggFormat::Opus: return "Opus";
    case TOggFormat::Theora: return "Theora";
    default: return "";
  }
}

}  // namespace

namespace {
bool IsComment(const TOpusTagFrame& f) { return !f.IsCoverArt(); }
}  // namespace

void TTags::LoadOggVorbisAndOpusTags() {
  TOpusTag& o = *OggVorbisAndOpusTag;
  std::vector<std::pair<std::string, TFlacPicture>> pictures;
  for (int i = 0; i < o.Count(); ++i) {
    TFlacPicture p;
    if (o.GetCoverArtFromFrame(i, p)) pictures.emplace_back(o.Frames[size_t(i)].Name, std::move(p));
  }
  if (!pictures.empty()) DeleteAllCoverArts();
  vm::LoadComments(*this, o.Frames, IsComment);
  if (ParseCoverArts)
    for (auto& [name, p] : pictures)
      if (TCoverArt* c = AddCoverArt(name)) vm::FillCoverArt(*c, std::move(p));
  Loaded = true;
}

void TTags::PrepareOggVorbisAndOpusTag() {
  TOpusTag& o = *OggVorbisAndOpusTag;
  o.UpperCaseFieldNamesToWrite = UpperCaseFieldNamesToWrite;
  vm::PrepareComments(*this, o.Frames, UpperCaseFieldNamesToWrite, IsComment,
                      [this](const std::string& name) { return Writes(name); });
  // Pictures the unified set carries replace those it was loaded from; a picture comment that does
  // not decode never reached the unified set and stays, as do all when pictures were not parsed.
  if (!WritesPictures()) return;
  std::vector<TOpusTagFrame> kept;
  for (int i = 0; i < o.Count(); ++i) {
    TFlacPicture p;
    if (o.Frames[size_t(i)].IsCoverArt() && (!ParseCoverArts || !o.GetCoverArtFromFrame(i, p)))
      kept.push_back(o.Frames[size_t(i)]);
  }
  o.DeleteAllCoverArts();
  for (auto& f : kept) o.Frames.push_back(std::move(f));
  for (const auto& c : CoverArts) o.AddCoverArtFrame(vm::ToPicture(*c));
}

int TTags::SaveOggVorbisAndOpusTag(const std::string& fileName, TStream* stream) {
  PrepareOggVorbisAndOpusTag();
  if (stream) stream->Seek(0);
  return stream ? OggVorbisAndOpusTag->SaveToStream(*stream) : OggVorbisAndOpusTag->SaveToFile(fileName);
}

void TTags::DeleteNativeOgg(const TTag& item, bool lastOfName) {
  vm::DeleteComments(OggVorbisAndOpusTag->Frames, item, lastOfName, IsComment);
}

void TTags::DescribeOgg(std::vector<TNativeTagInfo>& out) const {
  const TOpusTag& o = *OggVorbisAndOpusTag;
  if (!o.Loaded) return;
  TNativeTagInfo info;
  info.type = "Ogg";
  info.version = FormatName(o.Format);
  info.size = o.TagSize();
  for (const auto& f : o.Frames)
    info.fields.push_back({f.Name, f.Format == otffText ? f.Value : "(picture, " + std::to_string(f.Value.size()) + " bytes Base64)", {}});
  out.push_back(std::move(info));
}

TStreamInfo TTags::AudioOgg() const {
  const TOpusTag& o = *OggVorbisAndOpusTag;
  TStreamInfo s;
  if (!o.Loaded || o.AudioFormat == TOggFormat::Unknown) return s;
  s.present = true;
  s.channels = o.Channels;
  s.sampleRate = o.SampleRate;
  s.noBitsPerSample = o.Channels != 0;
  s.sampleCount = o.SampleCount;
  s.bitRate = o.BitRate;
  s.playTime = o.PlayTime;
  return s;
}

}  // namespace bexo
