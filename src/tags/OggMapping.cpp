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

void TTags::LoadOggVorbisAndOpusTags() {
  TOpusTag& o = *OggVorbisAndOpusTag;
  for (const auto& f : o.Frames)
    if (f.Format == otffText) RemoveAll(f.Name);
  bool anyPicture = false;
  for (int i = 0; i < o.Count(); ++i) {
    TFlacPicture p;
    if (o.GetCoverArtFromFrame(i, p)) anyPicture = true;
  }
  if (anyPicture) DeleteAllCoverArts();
  for (int i = 0; i < o.Count(); ++i) {
    TOpusTagFrame& f = o.Frames[size_t(i)];
    if (f.Format == otffText) {
      std::vector<std::string> list;
      if (vm::IsPeopleList(f.Name)) f.GetAsList(list);
      vm::AddComment(*this, f.Name, f.GetAsText(), list);
    } else if (f.Format == otffCoverArt && ParseCoverArts) {
      TFlacPicture p;
      if (!o.GetCoverArtFromFrame(i, p)) continue;
      if (TCoverArt* c = AddCoverArt(f.Name)) vm::FillCoverArt(*c, std::move(p));
    }
  }
  Loaded = true;
}

void TTags::PrepareOggVorbisAndOpusTag() {
  TOpusTag& o = *OggVorbisAndOpusTag;
  o.UpperCaseFieldNamesToWrite = UpperCaseFieldNamesToWrite;
  vm::TSplitNumbers split;
  for (const auto& t : Tags) {
    for (int i = o.Count() - 1; i >= 0; --i)
      if (o.Frames[size_t(i)].Format != otffCoverArt && SameText(o.Frames[size_t(i)].Name, t->Name)) o.DeleteFrame(i);
    split.Note(t->Name);
  }
  // A "n/m" value that loading split into two items is replaced by them.
  for (int i = o.Count() - 1; i >= 0; --i) {
    const auto& f = o.Frames[size_t(i)];
    if (f.Format == otffText && split.Replaces(f.Name, f.Value)) o.DeleteFrame(i);
  }
  for (const auto& t : Tags) {
    if (vm::IsPeopleList(t->Name)) {
      std::vector<std::string> list;
      t->GetAsList(list);
      o.AddFrame(t->Name).SetAsList(list);
    } else {
      o.AddTextFrame(t->Name, t->Value);
    }
  }
  // Pictures the unified set carries replace those it was loaded from; a picture comment that does
  // not decode never reached the unified set and stays, as do all when pictures were not parsed.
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
  TOpusTag& o = *OggVorbisAndOpusTag;
  for (int i = o.Count() - 1; i >= 0; --i) {
    const auto& f = o.Frames[size_t(i)];
    if (f.Format != otffCoverArt && SameText(f.Name, item.Name) && (lastOfName || SameText(f.Value, item.Value)))
      o.DeleteFrame(i);
  }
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
