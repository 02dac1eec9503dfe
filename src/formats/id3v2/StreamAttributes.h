#pragma once
// The audio stream attributes the ID3v2 reader learns while it looks for its tag: MPEG audio (first
// frame header, Xing/Info or VBRI header, LAME encoder data), WAV/RF64 "fmt ", AIFF/AIFC COMM, DSF
// and DFF format chunks; and the play time, sample count and bit rate derived from them.

#include <cstdint>
#include <string>

#include "core/Stream.h"
#include "tags/FileKind.h"

namespace bexo {

enum TSourceFileType { sftUnknown = 0, sftMPEG, sftWAVE, sftRF64, sftAIFF, sftDSF, sftDFF };

enum TMPEGVersion { tmpegvUnknown = 0, tmpegv1, tmpegv2, tmpegv25 };
enum TMPEGLayer { tmpeglUnknown = 0, tmpegl1, tmpegl2, tmpegl3 };
enum TMPEGChannelMode { tmpegcmUnknown = 0, tmpegcmMono, tmpegcmDualChannel, tmpegcmJointStereo, tmpegcmStereo };
enum TMPEGModeExtension { tmpegmeUnknown = 0, tmpegmeNone, tmpegmeIntensity, tmpegmeMS, tmpegmeIntensityMS };
enum TMPEGEmphasis { tmpegeUnknown = 0, tmpegeNo, tmpege5015, tmpegeCCITJ17 };

struct TMPEGHeader {
  int64_t Position = 0;
  uint32_t Header = 0;
  uint32_t FrameSize = 0;
  TMPEGVersion Version = tmpegvUnknown;
  TMPEGLayer Layer = tmpeglUnknown;
  bool CRC = false;
  uint32_t BitRate = 0;
  uint32_t SampleRate = 0;
  bool Padding = false;
  bool _Private = false;
  TMPEGChannelMode ChannelMode = tmpegcmUnknown;
  TMPEGModeExtension ModeExtension = tmpegmeUnknown;
  bool Copyrighted = false;
  bool Original = false;
  TMPEGEmphasis Emphasis = tmpegeUnknown;
  bool VBR = false;
  int64_t FrameCount = 0;
  uint32_t Quality = 0;
  int64_t Bytes = 0;
  bool HasInfo = false, HasXing = false, HasVBRI = false;
  std::string EncoderShortVersionString;
  uint8_t InfoTagRevision = 0, VBRMethod = 0;
  uint32_t LowpassFilterValue = 0;
  float PeakSignalSmplitude = 0;
  uint16_t RadioReplayGain = 0, AudiophileReplayGain = 0;
  uint8_t EncodingFlags = 0, ATHType = 0, ABROrMinimalBitrate = 0;
  uint32_t EncoderDelay = 0, EncoderPadding = 0;
  uint8_t Misc = 0, MP3Gain = 0;
  uint16_t PresetAndSurroundInfo = 0;
  uint32_t MusicLength = 0;
  uint16_t MusicCRC = 0, CRC16OfInfoTag = 0;
};

struct TWaveFmt {
  uint32_t fmtSize = 0;
  uint16_t FormatTag = 0;
  uint16_t Channels = 0;
  uint32_t SamplesPerSec = 0;
  uint32_t AvgBytesPerSec = 0;
  uint16_t BlockAlign = 0;
  uint16_t BitsPerSample = 0;
  uint16_t cbSize = 0;
  uint16_t ValidBitsPerSample = 0;
  uint32_t ChannelMask = 0;
  uint8_t SubFormat[16] = {};
};

struct TAIFFInformation {
  uint16_t Channels = 0;
  uint32_t SampleFrames = 0;
  uint16_t SampleSize = 0;
  double SampleRate = 0;
  std::string CompressionID;
  std::string Compression;
};

enum TDSFChannelType {
  dsfctUnknown = 0, dsfctMono, dsfctStereo, dsfct3Channels, dsfctQuad, dsfct4Channels, dsfct5Channels, dsfct51Channels
};

struct TDSFInfo {
  uint32_t FormatVersion = 0, FormatID = 0;
  TDSFChannelType ChannelType = dsfctUnknown;
  uint32_t ChannelNumber = 0, SamplingFrequency = 0, BitsPerSample = 0;
  uint64_t SampleCount = 0;
  uint32_t BlockSizePerChannel = 0;
  double PlayTime = 0;
  uint32_t BitRate() const;
  void Clear() { *this = TDSFInfo(); }
};

struct TDFFInfo {
  std::string FormatVersion;
  uint32_t SampleRate = 0;
  uint16_t ChannelNumber = 0;
  std::string CompressionName;
  uint64_t SampleCount = 0;
  double PlayTime = 0;
  uint32_t BitRate = 0;
  uint64_t SoundDataLength = 0;
  uint32_t DSTFramesCount = 0;
  uint16_t DSTFramesRate = 0;
  double Ratio = 0;
  void ResetData() { *this = TDFFInfo(); }
  // True when the stream is a DFF file (a leading ID3v2 tag is passed over).
  bool LoadFromStream(TStream& stream);
};

// Everything the ID3v2 reader knows about the stream; a member of TID3v2Tag.
struct TStreamAttributes {
  TSourceFileType SourceFileType = sftUnknown;
  TMPEGHeader MPEGInfo;
  TWaveFmt WAVInfo;
  TAIFFInformation AIFFInfo;
  TDSFInfo DSFInfo;
  TDFFInfo DFFInfo;
  double PlayTime = 0;
  int64_t SampleCount = 0;
  uint32_t BitRate = 0;       // kbit/s
  int64_t APEv2TagSize = 0;   // whole APEv2 tag at the end (header included when present)
  void Clear() { *this = TStreamAttributes(); }
};

// Reads the attributes of the stream. `kind` is what DetectFileKind found; `tagEnd` is where a
// leading ID3v2 tag ends (its offset + size + footer), the MPEG search starts there. A file that
// DetectFileKind gives another kind (FLAC, Ogg, MP4, ASF, WavPack, Musepack, APE) gets no MPEG
// attributes. Never fails loudly: unknown or malformed streams leave zeros.
void ReadStreamAttributes(TStream& stream, TFileKind kind, int64_t tagEnd, TStreamAttributes& out);

// The duration of one MPEG frame in seconds (0.026 when unknown); 0 for other sources.
double FramePlayTime(const TStreamAttributes& a);

}  // namespace bexo
