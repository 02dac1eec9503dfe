/*
 * Reports channels, sample rate, sample size, sample count, bit rate and play time for the file
 * that Parent describes. WavPack attributes come first when set, then MusePack attributes.
 * Otherwise the per-format stream descriptions are checked in Parent's TagLoadPriority order, and
 * the first present entry with a non-zero value gives the result. PlayTime instead checks formats
 * in its own fixed order. Parent must be set before any getter reaches the walk.
 */
#include <cmath>

#include "formats/wavpack/WavPackFile.h"
#include "tags/Tags.h"

namespace bexo {

TSourceAudioAttributes::TSourceAudioAttributes(TTags* parent) : Parent(parent) {}
TSourceAudioAttributes::~TSourceAudioAttributes() = default;

namespace {

// The stream description a priority entry contributes.
TStreamInfo Entry(const TTags& t, TTagType type) {
  // A tag type not listed here returns a default TStreamInfo with present false, so the walk skips
  // it.
  switch (type) {
    case ttFlac: return t.AudioFlac();
    case ttID3v2: return t.AudioID3v2();
    case ttOpusVorbis: return t.AudioOgg();
    case ttWAV: return t.AudioWAV();
    case ttMP4: return t.AudioMP4();
    case ttWMA: return t.AudioWMA();
    default: return {};
  }
}

// The first non-zero value along the priority walk.
template <class Get>
auto Walk(const TTags& t, Get get) -> decltype(get(TStreamInfo{})) {
  // For example, if FLAC comes before ID3v2 in the priority and FLAC reports 0 channels while
  // ID3v2 reports 2, the result is 2. When every entry is absent or zero, the result is 0.
  for (TTagType type : t.TagLoadPriority) {
    TStreamInfo info = Entry(t, type);
    if (!info.present) continue;
    auto v = get(info);
    if (v != 0) return v;
  }
  return 0;
}

bool Finite(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

uint16_t TSourceAudioAttributes::Channels() const {
  if (WAVPackAttributes) return WAVPackAttributes->Channels;
  // A MusePack stream that reports 0 channels is counted as 2.
  if (MusePackAttributes) return MusePackAttributes->Channels ? MusePackAttributes->Channels : 2;
  return Walk(*Parent, [](const TStreamInfo& i) { return i.channels; });
}

uint32_t TSourceAudioAttributes::SamplesPerSec() const {
  if (WAVPackAttributes) return WAVPackAttributes->SampleRate;
  if (MusePackAttributes) return MusePackAttributes->SampleRate;
  return Walk(*Parent, [](const TStreamInfo& i) { return i.sampleRate; });
}

uint16_t TSourceAudioAttributes::BitsPerSample() const {
  if (WAVPackAttributes) return WAVPackAttributes->BitsPerSample;
  if (MusePackAttributes) return 0;
  for (TTagType type : Parent->TagLoadPriority) {
    TStreamInfo info = Entry(*Parent, type);
    if (!info.present) continue;
    // A present lossy stream ends the search with 0, even when a later entry has a sample size.
    if (info.noBitsPerSample) return 0;  // lossy streams have no sample size
    if (info.bitsPerSample != 0) return info.bitsPerSample;
  }
  return 0;
}

int64_t TSourceAudioAttributes::SampleCount() const {
  if (WAVPackAttributes) return WAVPackAttributes->Samples;
  if (MusePackAttributes) return MusePackAttributes->Samples;
  return Walk(*Parent, [](const TStreamInfo& i) { return i.sampleCount; });
}

int32_t TSourceAudioAttributes::BitRate() const {
  // NaN, infinite or non-positive rates become 0; lround rounds half away from zero, so 320.5
  // gives 321.
  if (WAVPackAttributes) return int32_t(std::lround(Finite(WAVPackAttributes->BitRate) ? WAVPackAttributes->BitRate : 0));
  if (MusePackAttributes) return int32_t(std::lround(Finite(MusePackAttributes->BitRate) ? MusePackAttributes->BitRate : 0));
  return Walk(*Parent, [](const TStreamInfo& i) { return i.bitRate; });
}

double TSourceAudioAttributes::PlayTime() const {
  auto ok = [](double v) { return std::isfinite(v) && v > 0; };
  if (WAVPackAttributes) return ok(WAVPackAttributes->Duration) ? WAVPackAttributes->Duration : 0;
  if (MusePackAttributes) return ok(MusePackAttributes->Duration) ? MusePackAttributes->Duration : 0;
  const TTags& t = *Parent;
  // This order does not follow TagLoadPriority.
  TStreamInfo flac = t.AudioFlac();
  if (flac.present && ok(flac.playTime)) return flac.playTime;
  TStreamInfo ogg = t.AudioOgg();
  if (ogg.present && ok(ogg.playTime)) return ogg.playTime;
  TStreamInfo wav = t.AudioWAV();
  if (wav.present && ok(wav.playTime)) return wav.playTime;
  TStreamInfo mp4 = t.AudioMP4();
  if (mp4.present && ok(mp4.playTime)) return mp4.playTime;
  TStreamInfo id3 = t.AudioID3v2();
  // Only an MPEG-sourced ID3v2 stream is taken before WMA. ID3v2 times read from WAV, RF64, AIFF,
  // DSF or DFF sources are tried only after WMA.
  if (id3.present && id3.source == TAudioSource::MPEG && ok(id3.playTime)) return id3.playTime;
  TStreamInfo wma = t.AudioWMA();
  if (wma.present && ok(wma.playTime)) return wma.playTime;
  if (id3.present && ok(id3.playTime) &&
      (id3.source == TAudioSource::WAV || id3.source == TAudioSource::RF64 || id3.source == TAudioSource::AIFF ||
       id3.source == TAudioSource::DSF || id3.source == TAudioSource::DFF))
    return id3.playTime;
  return 0;
}

}  // namespace bexo
