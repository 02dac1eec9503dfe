// The WavPack and Musepack stream attributes of the unified tag set. Both readers are told how many
// bytes of tags stand around the audio (a leading ID3v2 tag; APE, Lyrics3 and ID3v1 at the end).

#include "formats/ape/APEv2Tag.h"
#include "formats/wavpack/WavPackFile.h"
#include "tags/Tags.h"

namespace bexo {

namespace {

int64_t TrailingTagBytes(TStream& stream) {
  TAPEv2TailLayout L = LocateAPEv2Tail(stream);
  int64_t n = L.fileSize - L.audioEnd;
  return n > 0 ? n : 0;
}

}  // namespace

TStreamInfo TTags::AudioWavPack() const {
  TStreamInfo i;
  const TWAVPackAttributes* a = SourceAudioAttributes->WAVPackAttributes.get();
  if (!a || !a->Valid) return i;
  i.present = true;
  i.channels = a->Channels;
  i.sampleRate = a->SampleRate;
  i.bitsPerSample = a->BitsPerSample;
  i.sampleCount = a->Samples;
  i.bitRate = int32_t(a->BitRate + 0.5);
  i.playTime = a->Duration;
  return i;
}

TStreamInfo TTags::AudioMusePack() const {
  TStreamInfo i;
  const TMusePackAttributes* a = SourceAudioAttributes->MusePackAttributes.get();
  if (!a || !a->Valid) return i;
  i.present = true;
  i.channels = a->Channels ? a->Channels : 2;
  i.sampleRate = a->SampleRate;
  i.noBitsPerSample = true;
  i.sampleCount = a->Samples;
  i.bitRate = int32_t(a->BitRate + 0.5);
  i.playTime = a->Duration;
  return i;
}

void TTags::LoadWavPackAttributes(TStream& stream) {
  SourceAudioAttributes->WAVPackAttributes.reset();
  auto a = std::make_unique<TWAVPackAttributes>();
  int64_t trailing = TrailingTagBytes(stream);
  if (a->ReadFromStream(stream, trailing)) SourceAudioAttributes->WAVPackAttributes = std::move(a);
}

void TTags::LoadMusePackAttributes(TStream& stream) {
  SourceAudioAttributes->MusePackAttributes.reset();
  auto a = std::make_unique<TMusePackAttributes>();
  int64_t size = stream.Size();
  int64_t leading = LeadingID3v2Size(stream);
  if (leading < 0 || leading >= size) leading = 0;
  int64_t trailing = TrailingTagBytes(stream);
  if (a->ReadFromStream(stream, leading, trailing)) SourceAudioAttributes->MusePackAttributes = std::move(a);
}

}  // namespace bexo
