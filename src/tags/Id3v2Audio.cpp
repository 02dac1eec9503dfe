// The stream attributes the ID3v2 reader collected (MPEG, WAV/RF64, AIFF, DSF, DFF), as the unified
// audio attributes read them.

#include <algorithm>
#include <cmath>
#include <limits>

#include "formats/id3v2/ID3v2Tag.h"
#include "tags/Tags.h"

namespace bexo {

namespace {

int32_t ToKbps(uint32_t v) { return int32_t(std::min<uint32_t>(v, uint32_t(std::numeric_limits<int32_t>::max()))); }

uint16_t ToU16(uint32_t v) { return uint16_t(std::min<uint32_t>(v, 0xFFFF)); }

}  // namespace

TStreamInfo TTags::AudioID3v2() const {
  TStreamInfo info;
  if (!ID3v2Tag) return info;
  const TStreamAttributes& a = ID3v2Tag->Attributes;
  switch (a.SourceFileType) {
    case sftUnknown: return info;
    case sftMPEG: {
      const TMPEGHeader& m = a.MPEGInfo;
      info.source = TAudioSource::MPEG;
      switch (m.ChannelMode) {
        case tmpegcmMono: info.channels = 1; break;
        case tmpegcmDualChannel:
        case tmpegcmJointStereo:
        case tmpegcmStereo: info.channels = 2; break;
        default: break;  // unknown: the walk goes on to the next format
      }
      info.sampleRate = m.SampleRate;
      // Compressed MPEG audio has no sample size; a known stream ends the search for one.
      info.noBitsPerSample = m.SampleRate != 0;
      info.sampleCount = a.SampleCount;
      info.bitRate = ToKbps(a.BitRate);
      info.playTime = a.PlayTime;
      break;
    }
    case sftWAVE:
    case sftRF64:
      info.source = a.SourceFileType == sftWAVE ? TAudioSource::WAV : TAudioSource::RF64;
      info.channels = a.WAVInfo.Channels;
      info.sampleRate = a.WAVInfo.SamplesPerSec;
      info.bitsPerSample = a.WAVInfo.BitsPerSample;
      info.sampleCount = a.SampleCount;
      info.bitRate = ToKbps(a.BitRate);
      info.playTime = a.PlayTime;
      break;
    case sftAIFF:
      info.source = TAudioSource::AIFF;
      info.channels = a.AIFFInfo.Channels;
      info.sampleRate = uint32_t(std::llround(a.AIFFInfo.SampleRate));
      info.bitsPerSample = a.AIFFInfo.SampleSize;
      info.sampleCount = a.AIFFInfo.SampleFrames;
      info.bitRate = ToKbps(a.BitRate);
      // Frames over rate as they are: a 1.5 s file is 1.5 s, not 2.
      info.playTime = a.PlayTime;
      break;
    case sftDSF:
      info.source = TAudioSource::DSF;
      info.channels = ToU16(a.DSFInfo.ChannelNumber);
      info.sampleRate = a.DSFInfo.SamplingFrequency;
      info.bitsPerSample = ToU16(a.DSFInfo.BitsPerSample);
      info.sampleCount = a.SampleCount;
      info.bitRate = ToKbps(a.DSFInfo.BitRate());
      info.playTime = a.DSFInfo.PlayTime;
      break;
    case sftDFF:
      info.source = TAudioSource::DFF;
      info.channels = a.DFFInfo.ChannelNumber;
      info.sampleRate = a.DFFInfo.SampleRate;
      info.bitsPerSample = 1;
      info.sampleCount = a.SampleCount;
      info.bitRate = ToKbps(a.DFFInfo.BitRate);
      info.playTime = a.DFFInfo.PlayTime;
      break;
  }
  info.present = true;
  return info;
}

}  // namespace bexo
