/*
 * Reads audio stream properties (source type, sample count, play time, bit rate and per-format
 * details) from MPEG audio, WAV/RF64, AIFF/AIFC, DSF and DFF streams, where the audio starts
 * either at byte 0 or right after a leading ID3v2 tag. ReadStreamAttributes picks one reader by
 * the caller's file kind. That reader walks the container's chunks through ReadSome and NextChunk,
 * bounded by kMaxChunks, and fills the shared TStreamAttributes. Any exception clears everything
 * but the source type already found. For MPEG, a confirmed first frame leads to its Xing/Info/LAME
 * or VBRI data and to the sizes of trailing ID3v1, Lyrics3 and APEv2 blocks, and play time and bit
 * rate come from these. TDFFInfo loads itself through the same DFF reader.
 */
#include "formats/id3v2/StreamAttributes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/ByteReader.h"
#include "core/Text.h"
#include "formats/mpeg/MpegHeader.h"

namespace bexo {

namespace {

// Real files hold a few dozen chunks; a hostile one could hold millions of empty ones.
constexpr int kMaxChunks = 1 << 16;
// No format or property chunk needs more than this to be understood.
constexpr size_t kMaxHeaderRead = 64 * 1024;

// Up to n bytes at `offset`; nothing is asked of the stream for an empty chunk.
std::vector<uint8_t> ReadSome(TStream& s, int64_t offset, uint64_t n) {
  if (n == 0) return {};
  // The request is clamped to size_t so a 64-bit chunk size cannot wrap on narrower builds; the
  // result can be shorter than n, and callers check the length they get.
  return s.ReadUpTo(offset, size_t(std::min<uint64_t>(n, std::numeric_limits<size_t>::max())));
}

bool IdAt(std::span<const uint8_t> b, size_t off, const char* id) {
  // A match needs the whole ID to lie inside b from off, so a short read never matches.
  size_t n = std::strlen(id);
  return b.size() >= off + n && std::memcmp(b.data() + off, id, n) == 0;
}

// Where a container starts: at the beginning, or right after a leading ID3v2 tag (as content
// sniffing sees it); -1 when its magic is in neither place.
int64_t ContainerStart(TStream& s, int64_t tagEnd, const char* magic) {
  if (IdAt(ReadSome(s, 0, 4), 0, magic)) return 0;
  // A tagEnd of 0 means there is no leading tag, so only offset 0 is tried.
  if (tagEnd > 0 && IdAt(ReadSome(s, tagEnd, 4), 0, magic)) return tagEnd;
  return -1;
}

// The chunk after a body of `size` bytes at `body`: bodies are padded to an even length. -1 when
// the arithmetic would overflow.
int64_t NextChunk(int64_t body, uint64_t size) {
  // An odd size gets one pad byte: a body at 100 of 7 bytes gives the next chunk at 108. The
  // padded < size test catches the wrap when size is the largest uint64_t.
  uint64_t padded = size + (size & 1);
  if (padded < size || padded > uint64_t(std::numeric_limits<int64_t>::max() - body)) return -1;
  return body + int64_t(padded);
}

// How much of a body of `size` bytes at `body` the file really holds.
uint64_t PresentBytes(int64_t body, uint64_t size, int64_t fileSize) {
  // A body starting at or past the end gives 0. With fileSize 1000, body 900 and size 500, the
  // result is 100.
  if (body >= fileSize) return 0;
  return std::min<uint64_t>(size, uint64_t(fileSize - body));
}

uint32_t RoundToU32(double v) {
  // NaN, infinities, zero and negatives give 0; values at or above the uint32_t maximum saturate
  // to it.
  if (!std::isfinite(v) || v <= 0) return 0;
  if (v >= double(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return uint32_t(std::llround(v));
}

uint32_t Be32(const std::vector<uint8_t>& b, size_t k) {
  // Big-endian; the caller must make sure that k + 4 <= b.size().
  return uint32_t(b[k]) << 24 | uint32_t(b[k + 1]) << 16 | uint32_t(b[k + 2]) << 8 | b[k + 3];
}

// ---------------------------------------------------------------------------------------------
// MPEG audio

// The longest frame any valid header describes (MPEG-2 Layer II, 160 kbit/s at 8 kHz, padded).
constexpr size_t kLongestFrame = 2881;

// Finds the first header that a second header of the same version, layer and sample rate confirms
// one frame further on (or whose frame ends exactly at the end of the stream). Tries the byte
// positions start .. start + searchLength.
bool FindFirstFrame(TStream& s, int64_t start, uint32_t searchLength, int64_t& position, uint32_t& header) {
  // Most streams have their first frame right after the tag: a small block finds it without
  // copying 64 KiB of audio, and the search moves on block by block when it does not.
  constexpr size_t kBlock = 16 * 1024;
  // A look-ahead covers a header, the longest frame and the next header. The assert keeps a block
  // larger than two look-aheads, so a refill that starts at the current offset always holds a full
  // one.
  constexpr size_t kAhead = kLongestFrame + 8;
  static_assert(kBlock > 2 * kAhead);
  std::vector<uint8_t> buf;
  int64_t bufStart = start;
  bool atEof = false;
  // The bound is inclusive, so searchLength + 1 offsets are tried; the 64-bit counter cannot wrap
  // even when searchLength is the uint32_t maximum.
  for (uint64_t i = 0; i <= searchLength; ++i) {
    int64_t off = start + int64_t(i);
    // A refill happens only when the look-ahead runs past the buffer; once the buffer reached the
    // end of the stream there is nothing more to fetch.
    if (buf.empty() || off + int64_t(kAhead) > bufStart + int64_t(buf.size())) {
      if (!buf.empty() && atEof) {
        // Everything up to the end is already here.
      } else {
        buf = ReadSome(s, off, kBlock);
        bufStart = off;
        // A short block means the stream ends inside it, which enables the end-of-stream
        // confirmation below.
        atEof = buf.size() < kBlock;
      }
    }
    size_t k = size_t(off - bufStart);
    // With fewer than 4 bytes left, no header can start here or later.
    if (k + 4 > buf.size()) return false;
    // Cheap test of the 11-bit frame sync before a full decode.
    if (buf[k] != 0xFF || buf[k + 1] < 0xE0) continue;
    uint32_t h = Be32(buf, k);
    TMpegHeader a;
    if (!DecodeMpegHeader(h, a)) continue;
    // next is where the following frame's header must start if this header is real.
    size_t next = k + a.frameLength;
    bool confirmed = false;
    if (next + 4 <= buf.size()) {
      TMpegHeader b;
      confirmed = DecodeMpegHeader(Be32(buf, next), b) && b.version == a.version && b.layer == a.layer &&
                  b.sampleRate == a.sampleRate;
    } else if (atEof && next == buf.size()) {
      confirmed = true;
    }
    if (confirmed) {
      position = off;
      header = h;
      return true;
    }
  }
  return false;
}

// ID3v1 (with a Lyrics3 v2 block before it) and APEv2 at the end of the file.
void ReadTrailingTags(TStream& s, int64_t fileSize, TStreamAttributes& a) {
  int64_t end = fileSize;
  // ID3v1 is the last 128 bytes, starting with "TAG".
  if (fileSize >= 128 && IdAt(ReadSome(s, fileSize - 128, 3), 0, "TAG")) {
    a.ID3v1TagSize = 128;
    end -= 128;
    if (end >= 15) {
      std::vector<uint8_t> t = ReadSome(s, end - 15, 15);
      // A Lyrics3 v2 block ends just before ID3v1 with a six-digit size and "LYRICS200". The size
      // counts from "LYRICSBEGIN" up to that 15-byte trailer. With n = 100, the block starts at
      // end - 115 and adds 115 bytes.
      if (IdAt(t, 6, "LYRICS200")) {
        int64_t n = 0;
        bool digits = true;
        for (int i = 0; i < 6; ++i) {
          if (t[i] < '0' || t[i] > '9') digits = false;
          // The digits are summed even when one is not a digit; the digits flag then rejects the
          // value.
          n = n * 10 + (t[i] - '0');
        }
        // n >= 11 guarantees room for "LYRICSBEGIN" at the start of the block.
        if (digits && n >= 11 && n + 15 <= end && IdAt(ReadSome(s, end - 15 - n, 11), 0, "LYRICSBEGIN")) {
          a.ID3v1TagSize += n + 15;
          end -= n + 15;
        }
      }
    }
  }
  // An APEv2 footer is the 32 bytes just before ID3v1 and Lyrics3, or before the file end.
  if (end >= 32) {
    std::vector<uint8_t> f = ReadSome(s, end - 32, 32);
    if (IdAt(f, 0, "APETAGEX")) {
      ByteReader r(f);
      // Skips the 8-byte preamble and the 4-byte version; the item count after the size is skipped
      // too.
      r.skip(12);
      uint32_t size = r.u32le();
      r.skip(4);
      uint32_t flags = r.u32le();
      // The size covers the items and the footer. The top flag bit adds a 32-byte header: a size
      // of 500 with that bit set gives 532.
      int64_t total = int64_t(size) + ((flags & 0x80000000u) ? 32 : 0);
      if (r && size >= 32 && total <= end) a.APEv2TagSize = total;
    }
  }
}

bool StartsWithEncoder(const std::string& text) {
  // rfind(x, 0) == 0 is a prefix test.
  return text.rfind("LAME", 0) == 0 || text.rfind("Lavf", 0) == 0 || text.rfind("Lavc", 0) == 0;
}

// The Xing/Info header with the LAME extension behind it, or the VBRI header, inside the first frame.
void ReadVbrHeaders(const std::vector<uint8_t>& frame, TMPEGHeader& m) {
  bool mono = m.ChannelMode == tmpegcmMono;
  // Xing/Info follows the 4-byte header and the side information, whose length depends on version
  // and channel mode: offset 36 for MPEG-1 stereo, 13 for MPEG-2 mono.
  size_t sideInfo = m.Version == tmpegv1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  size_t at = 4 + sideInfo;
  if (IdAt(frame, at, "Xing") || IdAt(frame, at, "Info")) {
    // Only a Xing header sets VBR; an Info header leaves it false.
    m.HasXing = IdAt(frame, at, "Xing");
    m.HasInfo = !m.HasXing;
    m.VBR = m.HasXing;
    ByteReader x(frame);
    x.seek(at + 4);
    uint32_t flags = x.u32be();
    // Each flag bit marks an optional field, in the order frame count, byte count, 100-byte table,
    // quality. A field that cannot be read fully leaves its old value.
    if (flags & 1) {
      uint32_t v = x.u32be();
      if (x) m.FrameCount = v;
    }
    if (flags & 2) {
      uint32_t v = x.u32be();
      if (x) m.Bytes = v;
    }
    if (flags & 4) x.skip(100);
    if (flags & 8) {
      uint32_t v = x.u32be();
      if (x) m.Quality = v;
    }
    if (!x.has(9)) return;
    std::string raw = x.str(9);
    // The 9 encoder bytes are cut at the first NUL, converted from Windows-1252 and stripped of
    // trailing spaces below.
    m.EncoderShortVersionString = text::Cp1252ToUtf8(std::string_view(raw).substr(0, raw.find('\0')));
    while (!m.EncoderShortVersionString.empty() && m.EncoderShortVersionString.back() == ' ')
      m.EncoderShortVersionString.pop_back();
    // The encoder block's layout (and with it delay and padding) is defined only for these encoders.
    if (!StartsWithEncoder(raw) || !x.has(27)) return;
    uint8_t b = x.u8();
    // Revision in the upper four bits, VBR method in the lower four.
    m.InfoTagRevision = b >> 4;
    m.VBRMethod = b & 15;
    // The lowpass is stored in hundreds of Hz: 195 gives 19500.
    m.LowpassFilterValue = uint32_t(x.u8()) * 100;
    // The peak is stored as the raw bits of an IEEE float.
    m.PeakSignalSmplitude = std::bit_cast<float>(x.u32be());
    m.RadioReplayGain = x.u16be();
    m.AudiophileReplayGain = x.u16be();
    b = x.u8();
    m.EncodingFlags = b >> 4;
    m.ATHType = b & 15;
    m.ABROrMinimalBitrate = x.u8();
    // 24 bits hold a 12-bit delay and then a 12-bit padding: 0x2401F0 gives delay 576 and padding
    // 496.
    uint32_t d = x.u24be();
    m.EncoderDelay = d >> 12;
    m.EncoderPadding = d & 0xFFF;
    m.Misc = x.u8();
    m.MP3Gain = x.u8();
    m.PresetAndSurroundInfo = x.u16be();
    m.MusicLength = x.u32be();
    m.MusicCRC = x.u16be();
    m.CRC16OfInfoTag = x.u16be();
    return;
  }
  // VBRI sits at a fixed offset 36 whatever the channel mode.
  if (IdAt(frame, 36, "VBRI")) {
    ByteReader v(frame);
    v.seek(40);
    v.skip(4);  // version and delay
    uint16_t quality = v.u16be();
    uint32_t bytes = v.u32be();
    uint32_t frames = v.u32be();
    // A truncated VBRI header sets nothing, so no field ends up half filled.
    if (!v) return;
    m.HasVBRI = true;
    m.VBR = true;
    m.Quality = quality;
    m.Bytes = bytes;
    m.FrameCount = frames;
  }
}

bool ReadMpeg(TStream& s, int64_t fileSize, int64_t tagEnd, const TStreamAttributeOptions& opt,
              TStreamAttributes& a) {
  int64_t position = 0;
  uint32_t header = 0;
  // The search starts at tagEnd, so a leading ID3v2 tag is never scanned for sync.
  if (!FindFirstFrame(s, tagEnd, opt.MPEGSearchLength, position, header)) return false;
  a.SourceFileType = sftMPEG;
  TMPEGHeader& m = a.MPEGInfo;
  // Decoding again fills the public header form, including FrameSize, which the next line needs.
  DecodeMPEGHeader(header, m);
  m.Position = position;
  // Only the first frame is read; VBR headers live there.
  ReadVbrHeaders(ReadSome(s, position, m.FrameSize), m);
  ReadTrailingTags(s, fileSize, a);

  uint32_t spf = SamplesPerFrame(m);
  if (m.FrameCount > 0) {
    // Frames times samples per frame, less encoder delay and padding: 1000 frames of 1152 with
    // delay 576 and padding 1000 give 1150424. The result is clamped at zero.
    int64_t samples = m.FrameCount * int64_t(spf) - int64_t(m.EncoderDelay) - int64_t(m.EncoderPadding);
    a.SampleCount = std::max<int64_t>(samples, 0);
  }
  // A caller-supplied TLEN wins when enabled; the estimates below run only when it leaves PlayTime
  // at 0.
  if (opt.UseTLENForPlaytime && opt.TLENMilliseconds > 0) a.PlayTime = double(opt.TLENMilliseconds) / 1000.0;
  if (a.PlayTime == 0) {
    if (m.FrameCount > 0) {
      if (m.SampleRate > 0) a.PlayTime = double(a.SampleCount) / double(m.SampleRate);
    } else if (m.BitRate > 0) {
      int64_t audio = std::max<int64_t>(fileSize - m.Position - a.ID3v1TagSize - a.APEv2TagSize, 0);
      a.PlayTime = double(audio) * 8.0 / (double(m.BitRate) * 1000.0);
    }
  }
  // 1 kbit/s is 125 bytes/s, so bytes / (seconds * 125) is kbit/s: 3,000,000 bytes over 200 s give
  // 120.
  if (m.VBR && a.PlayTime > 0) {
    int64_t audio = std::max<int64_t>(fileSize - m.Position - a.APEv2TagSize, 0);
    a.BitRate = RoundToU32(double(audio) / (a.PlayTime * 125.0));
  } else {
    a.BitRate = m.BitRate;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// WAV and RF64

// Formats whose data chunk holds whole sample frames of BlockAlign bytes each.
bool IsFrameFormat(uint16_t formatTag) {
  return formatTag == 1 || formatTag == 3 || formatTag == 6 || formatTag == 7 || formatTag == 0xFFFE;
}

void ReadFmt(std::span<const uint8_t> body, uint32_t size, TWaveFmt& w) {
  w = TWaveFmt();
  w.fmtSize = size;
  // Only what the chunk says it holds (and the file holds) is taken; the rest stays 0.
  ByteReader r(body.first(std::min<size_t>(body.size(), size)));
  auto take16 = [&](uint16_t& v) { if (r.has(2)) v = r.u16le(); else r.fail(); };
  auto take32 = [&](uint32_t& v) { if (r.has(4)) v = r.u32le(); else r.fail(); };
  take16(w.FormatTag);
  take16(w.Channels);
  take32(w.SamplesPerSec);
  take32(w.AvgBytesPerSec);
  take16(w.BlockAlign);
  take16(w.BitsPerSample);
  take16(w.cbSize);
  take16(w.ValidBitsPerSample);
  take32(w.ChannelMask);
  // The SubFormat GUID is taken only when all 16 bytes remain.
  if (r.has(16)) {
    auto g = r.bytes(16);
    std::memcpy(w.SubFormat, g.data(), 16);
  }
  // Extension fields are kept only for format tag 0xFFFE; for any other tag they are cleared even
  // when the chunk holds them.
  if (w.FormatTag != 0xFFFE) {
    w.ValidBitsPerSample = 0;
    w.ChannelMask = 0;
    std::memset(w.SubFormat, 0, sizeof w.SubFormat);
  }
}

bool ReadWave(TStream& s, int64_t fileSize, int64_t tagEnd, bool rf64, TStreamAttributes& a) {
  int64_t base = ContainerStart(s, tagEnd, rf64 ? "RF64" : "RIFF");
  if (base < 0) return false;
  std::vector<uint8_t> head = ReadSome(s, base, 12);
  // The form type at byte 8 must be "WAVE"; otherwise the reader reports no match.
  if (!IdAt(head, 8, "WAVE")) return false;
  a.SourceFileType = rf64 ? sftRF64 : sftWAVE;

  uint64_t ds64Data = 0, ds64Samples = 0;
  std::vector<std::pair<std::string, uint64_t>> ds64Table;
  bool haveFmt = false, haveData = false;
  uint64_t dataBytes = 0, factSamples = 0;
  int64_t pos = base + 12;
  // The walk stops at the chunk limit, on overflow (NextChunk returns -1), or when fewer than 8
  // header bytes remain.
  for (int n = 0; n < kMaxChunks && pos >= 0 && pos <= fileSize - 8; ++n) {
    std::vector<uint8_t> h = ReadSome(s, pos, 8);
    if (h.size() < 8) break;
    ByteReader hr(h);
    std::string id = hr.str(4);
    uint32_t size32 = hr.u32le();
    uint64_t size = size32;
    int64_t body = pos + 8;
    // An RF64 size of 0xFFFFFFFF is looked up in a ds64 chunk read earlier in the walk: "data"
    // uses its data size, other IDs use its table. Without an entry, the 32-bit value or 0 stands.
    if (rf64 && size32 == 0xFFFFFFFFu) {
      // The true size of an oversized chunk lives in ds64.
      if (id == "data") size = ds64Data;
      for (auto& [tid, tsize] : ds64Table)
        if (tid == id) size = tsize;
    }
    if (rf64 && id == "ds64") {
      // ds64 holds RIFF size, data size, sample count, a table count and 12-byte entries; the read
      // is capped at kMaxHeaderRead.
      std::vector<uint8_t> b = ReadSome(s, body, std::min<uint64_t>(size, kMaxHeaderRead));
      ByteReader r(b);
      r.skip(8);  // RIFF size
      uint64_t data = r.u64le();
      uint64_t samples = r.u64le();
      if (r) {
        ds64Data = data;
        ds64Samples = samples;
      }
      uint32_t entries = r.u32le();
      // The table loop is bounded by the bytes present, not only by the declared count.
      for (uint32_t e = 0; r && e < entries && r.has(12); ++e) {
        std::string tid = r.str(4);
        ds64Table.emplace_back(tid, r.u64le());
      }
    } else if (id == "fmt ") {
      std::vector<uint8_t> b = ReadSome(s, body, std::min<uint64_t>(size, 40));
      // For an oversized fmt chunk the 32-bit size says nothing, so the read length (at most 40)
      // is used as the size.
      ReadFmt(b, size32 == 0xFFFFFFFFu ? uint32_t(std::min<uint64_t>(size, 40)) : size32, a.WAVInfo);
      haveFmt = true;
    } else if (id == "fact") {
      std::vector<uint8_t> b = ReadSome(s, body, std::min<uint64_t>(size, 4));
      // Only a complete 4-byte count is taken.
      if (b.size() == 4) factSamples = ByteReader(b).u32le();
    } else if (id == "data") {
      dataBytes = PresentBytes(body, size, fileSize);
      haveData = true;
    }
    // Once fmt and data are both found, later chunks are not visited.
    if (haveFmt && haveData) break;
    pos = NextChunk(body, size);
  }
  if (!haveFmt) return true;

  const TWaveFmt& w = a.WAVInfo;
  if (w.Channels == 0 || w.SamplesPerSec == 0 || w.BlockAlign == 0) return true;
  // Byte rate to kbit/s, rounded to nearest: 176400 gives (176400 + 62) / 125 = 1411.
  a.BitRate = uint32_t((uint64_t(w.AvgBytesPerSec) + 62) / 125);
  if (!haveData) return true;
  // Sample count order: ds64 count, whole BlockAlign frames, fact, then byte rate. 1,764,000 data
  // bytes with BlockAlign 4 give 441,000 frames, 10 s at 44100 Hz.
  if (rf64 && ds64Samples > 0)
    a.SampleCount = int64_t(std::min<uint64_t>(ds64Samples, uint64_t(std::numeric_limits<int64_t>::max())));
  else if (IsFrameFormat(w.FormatTag))
    a.SampleCount = int64_t(dataBytes / w.BlockAlign);
  else if (factSamples > 0)
    a.SampleCount = factSamples;
  else if (w.AvgBytesPerSec > 0)
    // A compressed stream without a sample count: its length follows from the byte rate.
    a.SampleCount = std::llround(double(dataBytes) / w.AvgBytesPerSec * w.SamplesPerSec);
  // SamplesPerSec is nonzero here because of the check above.
  a.PlayTime = double(a.SampleCount) / double(w.SamplesPerSec);
  return true;
}

// ---------------------------------------------------------------------------------------------
// AIFF and AIFC

bool ReadAiff(TStream& s, int64_t fileSize, int64_t tagEnd, TStreamAttributes& a) {
  int64_t base = ContainerStart(s, tagEnd, "FORM");
  if (base < 0) return false;
  std::vector<uint8_t> head = ReadSome(s, base, 12);
  bool aifc = IdAt(head, 8, "AIFC");
  // Either form type is accepted; only AIFC reads the compression fields.
  if (!aifc && !IdAt(head, 8, "AIFF")) return false;
  a.SourceFileType = sftAIFF;

  TAIFFInformation& info = a.AIFFInfo;
  bool haveComm = false, haveSound = false;
  uint64_t soundBytes = 0;
  int64_t pos = base + 12;
  for (int n = 0; n < kMaxChunks && pos >= 0 && pos <= fileSize - 8; ++n) {
    std::vector<uint8_t> h = ReadSome(s, pos, 8);
    if (h.size() < 8) break;
    ByteReader hr(h);
    std::string id = hr.str(4);
    uint32_t size = hr.u32be();
    int64_t body = pos + 8;
    // Only the first COMM and the first SSND are used.
    if (id == "COMM" && !haveComm) {
      // 18 fixed bytes, a 4-byte compression ID and a counted name of at most 256 bytes.
      std::vector<uint8_t> b = ReadSome(s, body, std::min<uint32_t>(size, 18 + 4 + 256));
      ByteReader r(b);
      uint16_t channels = r.u16be();
      uint32_t frames = r.u32be();
      uint16_t sampleSize = r.u16be();
      auto rate = r.bytes(10);
      if (r) {
        haveComm = true;
        info.Channels = channels;
        info.SampleFrames = frames;
        info.SampleSize = sampleSize;
        double hz = ExtendedToDouble(rate.data());
        // The rate is an 80-bit extended float; anything outside 1 Hz .. 4e9 Hz becomes 0, and
        // later stops the timing.
        info.SampleRate = (hz >= 1.0 && hz <= 4e9) ? hz : 0;
        if (aifc && r.has(4)) {
          info.CompressionID = r.str(4);
          uint8_t len = r.has(1) ? r.u8() : 0;
          // The name length is clamped to the bytes actually read.
          std::string name = r.str(std::min<size_t>(len, r.remaining()));
          info.Compression = text::Cp1252ToUtf8(name);
        }
      }
    } else if (id == "SSND" && !haveSound) {
      soundBytes = PresentBytes(body, size, fileSize);
      haveSound = true;
    }
    if (haveComm && haveSound) break;
    pos = NextChunk(body, size);
  }
  // Without a usable COMM only the source type is set.
  if (!haveComm || info.Channels == 0 || info.SampleRate <= 0) return true;
  a.SampleCount = info.SampleFrames;
  a.PlayTime = double(info.SampleFrames) / info.SampleRate;
  // Computed from the whole SSND body as present in the file.
  if (a.PlayTime > 0) a.BitRate = RoundToU32(double(soundBytes) / (a.PlayTime * 125.0));
  return true;
}

// ---------------------------------------------------------------------------------------------
// DSF

bool ReadDsf(TStream& s, int64_t fileSize, int64_t tagEnd, TStreamAttributes& a) {
  int64_t base = ContainerStart(s, tagEnd, "DSD ");
  if (base < 0) return false;
  a.SourceFileType = sftDSF;
  std::vector<uint8_t> head = ReadSome(s, base, 12);
  ByteReader hr(head);
  hr.skip(4);
  // The DSD chunk header is the ID and a 64-bit little-endian chunk size; the fmt chunk starts
  // chunkSize bytes after base.
  uint64_t chunkSize = hr.u64le();
  // A size that does not fit in the file leaves only the source type set.
  if (!hr || chunkSize < 12 || chunkSize > uint64_t(fileSize - base)) return true;
  int64_t fmtAt = base + int64_t(chunkSize);
  // The fmt chunk has a 12-byte header followed by 40 bytes of fields.
  std::vector<uint8_t> fmt = ReadSome(s, fmtAt, 12 + 40);
  if (!IdAt(fmt, 0, "fmt ")) return true;
  ByteReader r(fmt);
  r.skip(12);
  TDSFInfo f;
  f.FormatVersion = r.u32le();
  f.FormatID = r.u32le();
  uint32_t channelType = r.u32le();
  f.ChannelNumber = r.u32le();
  f.SamplingFrequency = r.u32le();
  f.BitsPerSample = r.u32le();
  f.SampleCount = r.u64le();
  f.BlockSizePerChannel = r.u32le();
  if (!r) return true;
  // Channel types above 7 map to dsfctUnknown.
  f.ChannelType = channelType <= 7 ? TDSFChannelType(channelType) : dsfctUnknown;
  if (f.BitsPerSample == 8) {
    // 8 marks 1-bit data stored most significant bit first, not 8-bit samples.
    f.BitsPerSample = 1;
    f.MSBFirst = true;
  }
  if (f.SamplingFrequency > 0) f.PlayTime = double(f.SampleCount) / double(f.SamplingFrequency);
  a.DSFInfo = f;
  a.SampleCount = int64_t(std::min<uint64_t>(f.SampleCount, uint64_t(std::numeric_limits<int64_t>::max())));
  a.PlayTime = f.PlayTime;
  a.BitRate = f.BitRate();
  return true;
}

// ---------------------------------------------------------------------------------------------
// DFF (DSDIFF)

void ReadDffProperties(std::span<const uint8_t> content, TDFFInfo& d) {
  ByteReader p(content);
  // The PROP content must begin with the "SND " property type.
  if (!p.expect("SND ")) return;
  // Each property chunk has a 4-byte ID and a 64-bit big-endian size, so at least 12 bytes must
  // remain.
  for (int n = 0; n < kMaxChunks && p.remaining() >= 12; ++n) {
    std::string id = p.str(4);
    uint64_t size = p.u64be();
    // A size beyond the read content is cut to what remains and ends the walk after this chunk.
    bool truncated = size > p.remaining();
    ByteReader c = p.sub(truncated ? p.remaining() : size_t(size));
    if (id == "FS  ") {
      uint32_t v = c.u32be();
      if (c) d.SampleRate = v;
    } else if (id == "CHNL") {
      uint16_t v = c.u16be();
      if (c) d.ChannelNumber = v;
    } else if (id == "CMPR") {
      std::string type = c.str(4);
      if (type == "DSD ") d.CompressionName = "Not Compressed";
      else if (type == "DST ") d.CompressionName = "DST Encoded";
    }
    if (truncated) break;
    // Odd sizes are followed by one pad byte.
    if ((size & 1) && p.remaining() > 0) p.skip(1);
  }
}

bool ReadDff(TStream& s, int64_t fileSize, int64_t tagEnd, TDFFInfo& d) {
  // Reset first, so a failed load leaves no stale values.
  d.ResetData();
  int64_t base = ContainerStart(s, tagEnd, "FRM8");
  if (base < 0) return false;
  std::vector<uint8_t> head = ReadSome(s, base, 16);
  // The form type sits at byte 12, after the 4-byte ID and the 8-byte size.
  if (!IdAt(head, 12, "DSD ")) return false;

  enum { kNone, kDsd, kDst } sound = kNone;
  bool haveProp = false;
  int64_t pos = base + 16;
  // DFF chunk headers are 12 bytes: ID and a 64-bit big-endian size.
  for (int n = 0; n < kMaxChunks && pos >= 0 && pos <= fileSize - 12; ++n) {
    std::vector<uint8_t> h = ReadSome(s, pos, 12);
    if (h.size() < 12) break;
    ByteReader hr(h);
    std::string id = hr.str(4);
    uint64_t size = hr.u64be();
    int64_t body = pos + 12;
    if (id == "FVER") {
      std::vector<uint8_t> v = ReadSome(s, body, std::min<uint64_t>(size, 4));
      // Only major version 1 with minor 0, 3, 4 or 5 is recorded: bytes 1, 5 give "1.5".
      if (v.size() == 4 && v[0] == 1 && (v[1] == 0 || v[1] == 3 || v[1] == 4 || v[1] == 5))
        d.FormatVersion = "1." + std::to_string(v[1]);
    } else if (id == "PROP" && !haveProp) {
      std::vector<uint8_t> c = ReadSome(s, body, std::min<uint64_t>(size, kMaxHeaderRead));
      ReadDffProperties(c, d);
      haveProp = true;
    } else if ((id == "DSD " || id == "DST ") && sound == kNone) {
      d.SoundDataLength = PresentBytes(body, size, fileSize);
      sound = id == "DSD " ? kDsd : kDst;
      if (sound == kDst) {
        std::vector<uint8_t> c = ReadSome(s, body, std::min<uint64_t>(size, 12 + 6));
        ByteReader r(c);
        // A DST chunk begins with FRTE; after its 8-byte size come a 4-byte frame count and a
        // 2-byte frame rate.
        if (r.expect("FRTE")) {
          r.skip(8);
          uint32_t frames = r.u32be();
          uint16_t rate = r.u16be();
          if (r) {
            d.DSTFramesCount = frames;
            d.DSTFramesRate = rate;
          }
        }
      }
    }
    if (haveProp && sound != kNone) break;
    pos = NextChunk(body, size);
  }

  double channels = d.ChannelNumber;
  if (sound == kDsd) {
    // 1-bit samples, 8 to a byte, the bytes taking turns between the channels.
    if (d.ChannelNumber > 0 && d.SampleRate > 0) {
      // Bytes * 8 / channels per channel, split in two terms so the product cannot overflow: 1001
      // bytes on 2 channels give 500 * 8 + 1 * 8 / 2 = 4004.
      d.SampleCount = d.SoundDataLength / d.ChannelNumber * 8 + (d.SoundDataLength % d.ChannelNumber) * 8 / d.ChannelNumber;
      d.PlayTime = double(d.SampleCount) / double(d.SampleRate);
    }
  } else if (sound == kDst) {
    if (d.DSTFramesRate > 0) d.PlayTime = double(d.DSTFramesCount) / double(d.DSTFramesRate);
    // For DST the sample count follows from the play time at the sample rate.
    if (d.SampleRate > 0) d.SampleCount = uint64_t(std::llround(double(d.SampleRate) * d.PlayTime));
  }
  if (d.PlayTime > 0 && d.ChannelNumber > 0)
    d.BitRate = RoundToU32(double(d.SampleCount) * channels / 8.0 / d.PlayTime / 125.0);
  if (d.SampleCount > 0 && d.ChannelNumber > 0)
    d.Ratio = double(d.SoundDataLength) / (channels / 8.0 * double(d.SampleCount));
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool DecodeMPEGHeader(uint32_t header, TMPEGHeader& out) {
  TMpegHeader m;
  if (!DecodeMpegHeader(header, m)) return false;
  out.Header = header;
  // The decoder's enums are mapped to this module's own.
  out.Version = m.version == TMpegVersion::V1 ? tmpegv1 : m.version == TMpegVersion::V2 ? tmpegv2 : tmpegv25;
  out.Layer = m.layer == 1 ? tmpegl1 : m.layer == 2 ? tmpegl2 : tmpegl3;
  out.CRC = m.protection;
  out.BitRate = uint32_t(m.bitrateKbps);
  out.SampleRate = uint32_t(m.sampleRate);
  out.Padding = m.padding;
  // Bit 8 of the header is the private bit.
  out._Private = (header & 0x100) != 0;
  switch (m.channelMode) {
    case TMpegChannelMode::Stereo: out.ChannelMode = tmpegcmStereo; break;
    case TMpegChannelMode::JointStereo: out.ChannelMode = tmpegcmJointStereo; break;
    case TMpegChannelMode::DualChannel: out.ChannelMode = tmpegcmDualChannel; break;
    case TMpegChannelMode::Mono: out.ChannelMode = tmpegcmMono; break;
  }
  static constexpr TMPEGModeExtension kExt[4] = {tmpegmeNone, tmpegmeIntensity, tmpegmeMS, tmpegmeIntensityMS};
  // The mode extension is set only in joint stereo; other modes get none.
  out.ModeExtension = out.ChannelMode == tmpegcmJointStereo ? kExt[m.modeExtension & 3] : tmpegmeNone;
  out.Copyrighted = m.copyright;
  out.Original = m.original;
  static constexpr TMPEGEmphasis kEmphasis[4] = {tmpegeNo, tmpege5015, tmpegeUnknown, tmpegeCCITJ17};
  // Emphasis value 2 maps to tmpegeUnknown.
  out.Emphasis = kEmphasis[m.emphasis & 3];
  out.FrameSize = m.frameLength;
  return true;
}

uint32_t SamplesPerFrame(const TMPEGHeader& h) {
  if (h.Layer == tmpegl1) return 384;
  if (h.Layer == tmpegl2) return 1152;
  if (h.Layer == tmpegl3) return h.Version == tmpegv1 ? 1152 : h.Version == tmpegvUnknown ? 0 : 576;
  return 0;
}

double ExtendedToDouble(const uint8_t b[10]) {
  // The 80-bit layout is a sign bit, a 15-bit exponent biased by 16383 and a 64-bit mantissa with
  // an explicit integer bit. The value is mantissa * 2^(exponent - 16383 - 63): exponent 0x400E
  // with mantissa 0xAC44 << 48 gives 44100.
  int exponent = ((b[0] & 0x7F) << 8) | b[1];
  uint64_t mantissa = 0;
  for (int i = 2; i < 10; ++i) mantissa = (mantissa << 8) | b[i];
  if (exponent == 0x7FFF) return 0;  // infinity or not a number
  if (exponent == 0 && mantissa == 0) return 0;
  double v = std::ldexp(double(mantissa), exponent - 16383 - 63);
  if (b[0] & 0x80) v = -v;
  return std::isfinite(v) ? v : 0;
}

uint32_t TDSFInfo::BitRate() const {
  // Each zero input gives 0 instead of a division by zero.
  if (PlayTime <= 0 || ChannelNumber == 0 || BitsPerSample == 0) return 0;
  return RoundToU32(double(SampleCount) * ChannelNumber * BitsPerSample / 8.0 / PlayTime / 125.0);
}

bool TDFFInfo::LoadFromStream(TStream& stream) {
  int64_t fileSize = stream.Size();
  ResetData();
  if (fileSize <= 0) return false;
  try {
    // The DFF form is looked for at 0 or after a leading ID3v2 tag; any exception from reading
    // ends as a reset and false.
    return ReadDff(stream, fileSize, LeadingID3v2Size(stream), *this);
  } catch (...) {
    ResetData();
    return false;
  }
}

bool TDFFInfo::LoadFromFile(const std::string& fileName) {
  ResetData();
  TOpenResult result;
  auto f = TFileStream::Open(fileName, TOpenMode::Read, result);
  if (!f) return false;
  // Reads go through a buffer over the opened file.
  TBufferedStream b(*f);
  return LoadFromStream(b);
}

void ReadStreamAttributes(TStream& stream, TFileKind kind, int64_t tagEnd, TStreamAttributes& out) {
  ReadStreamAttributes(stream, kind, tagEnd, out, TStreamAttributeOptions());
}

void ReadStreamAttributes(TStream& stream, TFileKind kind, int64_t tagEnd, TStreamAttributes& out,
                          const TStreamAttributeOptions& options) {
  // Cleared first, so every call starts from empty attributes.
  out.Clear();
  int64_t fileSize = stream.Size();
  if (fileSize <= 0) return;
  // A negative tagEnd is treated as no leading tag.
  if (tagEnd < 0) tagEnd = 0;
  try {
    switch (kind) {
      case fkMPEG:
      // Unknown kinds are tried as MPEG audio.
      case fkUnknown: ReadMpeg(stream, fileSize, tagEnd, options, out); break;
      case fkWAV: ReadWave(stream, fileSize, tagEnd, false, out); break;
      case fkRF64: ReadWave(stream, fileSize, tagEnd, true, out); break;
      case fkAIFF:
      case fkAIFC: ReadAiff(stream, fileSize, tagEnd, out); break;
      case fkDSF: ReadDsf(stream, fileSize, tagEnd, out); break;
      case fkDFF:
        // DFF fills its own struct; the common fields are copied from it only when the form was
        // found.
        if (ReadDff(stream, fileSize, tagEnd, out.DFFInfo)) {
          out.SourceFileType = sftDFF;
          out.SampleCount = int64_t(std::min<uint64_t>(out.DFFInfo.SampleCount, uint64_t(std::numeric_limits<int64_t>::max())));
          out.PlayTime = out.DFFInfo.PlayTime;
          out.BitRate = out.DFFInfo.BitRate;
        }
        break;
      default: break;  // other formats describe their own streams
    }
  } catch (...) {
    // After an exception only the source type survives.
    TSourceFileType type = out.SourceFileType;
    out.Clear();
    out.SourceFileType = type;
  }
  // Even with parsing off the readers run, so the source type is still detected; all other results
  // are dropped.
  if (!options.ParseAudioAttributes) {
    TSourceFileType type = out.SourceFileType;
    out.Clear();
    out.SourceFileType = type;
  }
}

double FramePlayTime(const TStreamAttributes& a) {
  if (a.SourceFileType != sftMPEG) return 0;
  uint32_t spf = SamplesPerFrame(a.MPEGInfo);
  // A fixed 0.026 s is returned when the layer, version or sample rate is unknown.
  if (spf == 0 || a.MPEGInfo.SampleRate == 0) return 0.026;
  return double(spf) / double(a.MPEGInfo.SampleRate);
}

}  // namespace bexo
