#pragma once
// The audio stream attributes the ID3v2 reader learns while it looks for its tag: MPEG audio (first
// frame header, Xing/Info or VBRI header, LAME encoder data), WAV/RF64 "fmt ", AIFF/AIFC COMM, DSF
// and DFF format chunks; and the play time, sample count and bit rate derived from them.

#include <cstdint>
#include <string>

#include "core/Stream.h"
#include "formats/common/FileKind.h"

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
  // The file stores 8 here for 1-bit data with the most significant bit first; BitsPerSample then
  // reads 1 and this flag keeps the bit order.
  bool MSBFirst = false;
  // kbit/s; 0 when the play time or a factor is unknown.
  uint32_t BitRate() const;
  void Clear() { *this = TDSFInfo(); }
  void Assign(const TDSFInfo& source) { *this = source; }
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
  // True when the stream is a DFF file (a leading ID3v2 tag is passed over); the attributes the
  // file does not give stay as ResetData left them. Reads chunk headers only, never the sound data.
  bool LoadFromStream(TStream& stream);
  bool LoadFromFile(const std::string& fileName);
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
  int64_t ID3v1TagSize = 0;   // ID3v1 at the end with the Lyrics3 v2 block before it
  void Clear() { *this = TStreamAttributes(); }
};

struct TStreamAttributeOptions {
  // Without it only SourceFileType is learnt.
  bool ParseAudioAttributes = true;
  // How many byte positions after the tag are tried for the first MPEG frame.
  uint32_t MPEGSearchLength = 4096;
  // With it an MPEG play time comes from the TLEN frame's milliseconds when they are above 0.
  bool UseTLENForPlaytime = false;
  int64_t TLENMilliseconds = 0;
};

// Reads the attributes of the stream. `kind` is what DetectFileKind found; `tagEnd` is where a
// leading ID3v2 tag ends (its offset + size + footer), the MPEG search starts there. Only fkMPEG and
// fkUnknown are searched for MPEG frames (the search reaches further than DetectFileKind's), so a
// file that DetectFileKind gives another kind (FLAC, Ogg, MP4, ASF, WavPack, Musepack, APE) gets no
// MPEG attributes. WAV, RF64, AIFF/AIFC, DSF and DFF are read at the stream's start, or right after
// a leading ID3v2 tag. Only headers are read, one bounded read per chunk. Never fails loudly:
// unknown or malformed streams leave zeros, and every derived value whose divisor is 0 stays 0.
void ReadStreamAttributes(TStream& stream, TFileKind kind, int64_t tagEnd, TStreamAttributes& out);
void ReadStreamAttributes(TStream& stream, TFileKind kind, int64_t tagEnd, TStreamAttributes& out,
                          const TStreamAttributeOptions& options);

// Decodes a 4-byte MPEG audio frame header into the record (version, layer, rates, modes, frame
// size). False, with `out` untouched, unless version, layer, bit-rate index (1-14) and sample rate
// are all valid.
bool DecodeMPEGHeader(uint32_t header, TMPEGHeader& out);

// MPEG-1 Layer I 384, Layers II and III 1152; MPEG-2/2.5 Layer III 576; 0 when unknown.
uint32_t SamplesPerFrame(const TMPEGHeader& h);

// An 80-bit IEEE extended (big-endian, as AIFF stores its rate) as a double; 0 for a value that is
// not finite.
double ExtendedToDouble(const uint8_t bytes[10]);

// The duration of one MPEG frame in seconds (0.026 when unknown); 0 for other sources.
double FramePlayTime(const TStreamAttributes& a);

}  // namespace bexo
