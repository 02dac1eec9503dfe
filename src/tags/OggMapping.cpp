// The Ogg mapping between the unified tag set and the Vorbis, Opus and Theora comments: comment
// names are the unified names; METADATA_BLOCK_PICTURE comments are the unified cover arts.

#include "core/Text.h"
#include "formats/ogg/OggTag.h"
#include "tags/Tags.h"

namespace bexo {
using namespace text;

namespace {

bool IsSplitNumber(const std::string& name, const std::string& value, const char* a, const char* b) {
  return (SameText(name, a) || SameText(name, b)) && value.find('/') != std::string::npos;
}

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
      std::string text = f.GetAsText();
      if (IsSplitNumber(f.Name, text, "TRACKNUMBER", "TRACK")) {
        size_t slash = text.find('/');
        Add("TRACKNUMBER")->Value = text.substr(0, slash);
        RemoveAll("TOTALTRACKS");
        Add("TOTALTRACKS")->Value = text.substr(slash + 1);
      } else if (IsSplitNumber(f.Name, text, "DISCNUMBER", "DISC")) {
        size_t slash = text.find('/');
        Add("DISCNUMBER")->Value = text.substr(0, slash);
        RemoveAll("TOTALDISCS");
        Add("TOTALDISCS")->Value = text.substr(slash + 1);
      } else if (SameText(f.Name, "TIPL") || SameText(f.Name, "TMCL")) {
        std::vector<std::string> list;
        f.GetAsList(list);
        Add(f.Name)->SetAsList(list);
      } else {
        Add(f.Name)->Value = text;
      }
    } else if (f.Format == otffCoverArt && ParseCoverArts) {
      TFlacPicture p;
      if (!o.GetCoverArtFromFrame(i, p)) continue;
      TCoverArt* c = AddCoverArt(f.Name);
      if (!c) continue;
      c->Stream = std::move(p.Data);
      c->CoverType = p.PictureType;
      c->MIMEType = p.MIMEType;
      c->Description = p.Description;
      c->Width = p.Width;
      c->Height = p.Height;
      c->ColorDepth = p.ColorDepth;
      c->NoOfColors = p.NoOfColors;
      c->PictureFormat = PictureStreamType(c->Stream);
    }
  }
  Loaded = true;
}

void TTags::PrepareOggVorbisAndOpusTag() {
  TOpusTag& o = *OggVorbisAndOpusTag;
  o.UpperCaseFieldNamesToWrite = UpperCaseFieldNamesToWrite;
  bool track = false, disc = false;
  for (const auto& t : Tags) {
    for (int i = o.Count() - 1; i >= 0; --i)
      if (o.Frames[size_t(i)].Format != otffCoverArt && SameText(o.Frames[size_t(i)].Name, t->Name)) o.DeleteFrame(i);
    track = track || SameText(t->Name, "TRACKNUMBER") || SameText(t->Name, "TOTALTRACKS");
    disc = disc || SameText(t->Name, "DISCNUMBER") || SameText(t->Name, "TOTALDISCS");
  }
  // A "n/m" value that loading split into two items is replaced by them.
  for (int i = o.Count() - 1; i >= 0; --i) {
    const auto& f = o.Frames[size_t(i)];
    if (f.Format == otffText && ((track && IsSplitNumber(f.Name, f.Value, "TRACKNUMBER", "TRACK")) ||
                                 (disc && IsSplitNumber(f.Name, f.Value, "DISCNUMBER", "DISC"))))
      o.DeleteFrame(i);
  }
  for (const auto& t : Tags) {
    if (SameText(t->Name, "TIPL") || SameText(t->Name, "TMCL")) {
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
  for (const auto& c : CoverArts) {
    TFlacPicture p;
    p.PictureType = c->CoverType;
    p.MIMEType = c->MIMEType;
    p.Description = c->Description;
    p.Width = c->Width;
    p.Height = c->Height;
    p.ColorDepth = c->ColorDepth;
    p.NoOfColors = c->NoOfColors;
    p.Data = c->Stream;
    o.AddCoverArtFrame(p);
  }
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
