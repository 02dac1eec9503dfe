/*
 * Reads stream attributes of WavPack and Musepack files from their headers through a TStream,
 * without writing anything. Each class's ReadFromStream resets the object and picks a reader by
 * magic bytes: for WavPack at offset 0, for Musepack at the leading-tag offset. If the reader
 * fails, the object is reset again while the file or tag size is kept. The WavPack readers fill
 * fields directly, while the Musepack readers store raw header fields and then call derive to
 * compute channels, samples, duration and bit rate. Both subtract the caller's tag bytes from the
 * file size, so bit rates cover audio bytes only, and both seek the stream back to 0 before
 * returning.
 */
#include "formats/wavpack/WavPackFile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/ByteReader.h"

namespace bexo {

namespace {

// True only when the whole tag fits in b at off and matches byte for byte; a short buffer gives
// false rather than a read past its end.
bool At(const std::vector<uint8_t>& b, size_t off, const char* tag) {
  size_t n = std::strlen(tag);
  return b.size() >= off + n && std::memcmp(b.data() + off, tag, n) == 0;
}

// Audio bytes: the stream without the tags around it, never negative.
int64_t AudioBytes(int64_t fileSize, int64_t tagBytes) {
  int64_t n = fileSize - tagBytes;
  return n > 0 ? n : 0;
}

// Returns 0 instead of infinity or NaN when the divisor is zero, negative or NaN, when an operand
// is not finite, or when the quotient overflows, so zero samples or a zero rate yield a zero
// duration or bit rate.
double SafeDiv(double a, double b) {
  if (!(b > 0) || !std::isfinite(a) || !std::isfinite(b)) return 0;
  double v = a / b;
  return std::isfinite(v) ? v : 0;
}

// Indexed by a 4-bit field of the block flags; index 15 is outside the table and means an explicit
// rate may follow in a sub-block.
constexpr uint32_t kWavPackRates[15] = {6000,  8000,  9600,  11025, 12000, 16000, 22050, 24000,
                                        32000, 44100, 48000, 64000, 88200, 96000, 192000};
// Indexed by two bits of an SV7 header byte, or by the top three bits of an SV8 byte, where
// indices 4 to 7 leave the rate 0.
constexpr uint32_t kMusepackRates[4] = {44100, 48000, 37800, 32000};

// The first block's metadata is read up to this many bytes; sample-rate and channel sub-blocks
// come first in every encoder's output.
constexpr size_t kFirstBlockWindow = 64 * 1024;

}  // namespace

// ---- WavPack -------------------------------------------------------------------------------------

std::string TWAVPackAttributes::ChannelMode() const {
  // Any other count, including 0 after a failed read, reports "Surround".
  if (Channels == 1) return "Mono";
  if (Channels == 2) return "Stereo";
  return "Surround";
}

double TWAVPackAttributes::Ratio() const {
  if (!Valid) return 0;
  // Estimates the same audio as uncompressed PCM plus a 44-byte WAV header; e.g. stereo 16-bit
  // with 2,646,000 samples gives 2 × 2 × 2,646,000 + 44 = 10,584,044 bytes, so a 5,292,022-byte
  // file yields 50.
  double pcm = double(Channels) * BitsPerSample / 8.0 * double(Samples) + 44;
  return SafeDiv(double(FileSize), pcm) * 100;
}

bool TWAVPackAttributes::LoadFromFile(const std::string& fileName, int64_t trailingTagSize) {
  TOpenResult r;
  auto f = TFileStream::Open(fileName, TOpenMode::Read, r);
  // A file that cannot be opened leaves the object in its default state, with Valid false and
  // FileSize 0.
  if (!f) {
    *this = TWAVPackAttributes();
    return false;
  }
  TBufferedStream b(*f, 32 * 1024);
  return ReadFromStream(b, trailingTagSize);
}

bool TWAVPackAttributes::ReadFromStream(TStream& s, int64_t trailingTagSize) {
  *this = TWAVPackAttributes();
  // Negative tag sizes count as none.
  TagSize = trailingTagSize > 0 ? trailingTagSize : 0;
  FileSize = std::max<int64_t>(0, s.Size());
  // Only the first four bytes choose the reader: "wvpk" means a block-based stream and "RIFF" a
  // version 3 file wrapped in WAV chunks; anything else fails.
  std::vector<uint8_t> magic = s.ReadUpTo(0, 4);
  bool ok = false;
  if (At(magic, 0, "wvpk")) ok = readV4(s);
  else if (At(magic, 0, "RIFF")) ok = readV3(s);
  // Readers read at absolute offsets; the position goes back to 0 whether or not they succeeded,
  // so a caller can try another format on the same stream.
  s.Seek(0);
  if (!ok) {
    // A failed reader may have set fields partway; they are cleared, but the stream size stays
    // available to the caller.
    int64_t size = FileSize;
    *this = TWAVPackAttributes();
    FileSize = size;
  }
  Valid = ok;
  return ok;
}

bool TWAVPackAttributes::readV4(TStream& s) {
  // The 32-byte block header holds the magic, block size, version, two index bytes, the low word
  // of the total sample count, the block index, the samples in this block and the flags.
  std::vector<uint8_t> head = s.ReadUpTo(0, 32);
  if (head.size() < 32) return false;
  ByteReader r(head);
  r.skip(4);
  uint32_t blockSize = r.u32le();
  uint16_t version = r.u16le();
  r.u8();  // block index, upper bits
  uint8_t totalHigh = r.u8();
  uint32_t totalLow = r.u32le();
  r.u32le();  // block index
  uint32_t blockSamples = r.u32le();
  uint32_t flags = r.u32le();
  if (!r) return false;

  // Keeps the high byte of the 16-bit field, e.g. 0x0410 gives 4.
  Version = version / 256;
  Channels = (flags & 4) ? 1 : 2;
  // The low two flag bits are bytes per sample minus one: 0 gives 8 bits, 1 gives 16, 3 gives 32.
  BitsPerSample = uint16_t(((flags & 3) + 1) * 8);
  // 0xFFFFFFFF says the length is unknown (a stream encoded from a pipe). Otherwise the high byte
  // extends the count to 40 bits; the low word skips the value reserved for "unknown".
  if (totalLow == 0xFFFFFFFFu) Samples = 0;
  else Samples = int64_t(totalLow) + (int64_t(totalHigh) << 32) - totalHigh;
  BSamples = blockSamples;
  uint32_t rateIndex = (flags >> 23) & 0x0F;
  SampleRate = rateIndex < 15 ? kWavPackRates[rateIndex] : 0;

  // Sub-blocks of the first block: an explicit sample rate (ID 0x27) and the channel count (0x0D).
  size_t blockEnd = size_t(std::min<int64_t>(int64_t(blockSize) + 8, int64_t(kFirstBlockWindow)));
  // The block size field excludes the first 8 bytes, so the block spans blockSize + 8, capped at
  // kFirstBlockWindow; a short file may return less.
  std::vector<uint8_t> block = s.ReadUpTo(0, blockEnd);
  if (block.size() > 32) {
    ByteReader b(block.data() + 32, block.size() - 32);
    // Each sub-block is an ID byte, a word count (one byte, or three when ID bit 0x80 is set) and
    // that many 16-bit words; a truncated one ends the scan, and the guard caps it at 4096
    // sub-blocks.
    for (int guard = 0; guard < 4096 && b.has(2); ++guard) {
      uint8_t id = b.u8();
      size_t words = (id & 0x80) ? b.u24le() : b.u8();
      if (!b) break;
      size_t len = words * 2;
      // E.g. 2 words with 0x40 set hold 3 data bytes plus one pad byte: len is 3 while padded, 4,
      // is what gets skipped.
      if ((id & 0x40) && len > 0) --len;  // odd size: the last byte is padding
      size_t padded = words * 2;
      if (!b.has(padded)) break;
      std::span<const uint8_t> data = b.bytes(padded);
      uint8_t fn = id & 0x3F;
      if (fn == 0x27 && len >= 3) {
        uint32_t rate = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16;
        if (len >= 4) rate |= uint32_t(data[3] & 0x7F) << 24;
        // The explicit rate replaces the table value only when the flags gave index 15; a fourth
        // byte supplies bits 24 to 30.
        if (rateIndex == 15 && rate > 0) SampleRate = rate;
      } else if (fn == 0x0D && len >= 1 && data[0] > 0) {
        // A channel sub-block overrides the mono/stereo guess made from the flags.
        Channels = data[0];
      }
    }
  }
  if (SampleRate == 0) SampleRate = 44100;

  Encoder = (flags & 8) ? "hybrid lossy" : "lossless";
  Duration = SafeDiv(double(Samples), double(SampleRate));
  // In kbit/s over audio bytes only: 5,292,022 bytes with no tags over 60 s gives 5,292,022 × 8 /
  // 60 / 1000 ≈ 705.6.
  if (Duration > 0) BitRate = SafeDiv(double(AudioBytes(FileSize, TagSize)) * 8, Duration) / 1000;

  // Scans up to 4 KiB from offset 32 for the first 0x65 0x02 pair; the byte after it picks the
  // suffix, and an unlisted byte adds none but still ends the scan.
  std::vector<uint8_t> tail = s.ReadUpTo(32, 4096);
  for (size_t i = 0; i + 2 < tail.size(); ++i) {
    if (tail[i] != 0x65 || tail[i + 1] != 0x02) continue;
    switch (tail[i + 2]) {
      case 8: Encoder += " (high)"; break;
      case 0: Encoder += " (normal)"; break;
      case 2: Encoder += " (fast)"; break;
      case 6: Encoder += " (very fast)"; break;
      default: break;
    }
    break;
  }
  return true;
}

bool TWAVPackAttributes::readV3(TStream& s) {
  // A RIFF/WAVE file is a 12-byte RIFF head followed by chunks of a 4-byte ID, a 4-byte
  // little-endian size and a body.
  std::vector<uint8_t> riff = s.ReadUpTo(0, 12);
  if (!At(riff, 8, "WAVE")) return false;
  bool fmtSeen = false;
  int64_t pos = 12;
  // Visits at most 1024 chunks, and only while a full 8-byte chunk head lies inside the file.
  for (int guard = 0; guard < 1024 && pos + 8 <= FileSize; ++guard) {
    std::vector<uint8_t> ch = s.ReadUpTo(pos, 8);
    if (ch.size() < 8) return false;
    ByteReader r(ch);
    std::string id = r.str(4);
    uint32_t size = r.u32le();
    // A zero-size chunk ends the walk as not WavPack.
    if (size == 0) return false;
    if (id == "fmt ") {
      if (size < 16) return false;
      std::vector<uint8_t> fmt;
      if (!s.ReadAt(pos + 8, 16, fmt)) return false;
      ByteReader f(fmt);
      FormatTag = f.u16le();
      Channels = f.u16le();
      SampleRate = f.u32le();
      uint32_t bytesPerSec = f.u32le();
      f.u16le();  // block align
      BitsPerSample = f.u16le();
      // bytesPerSec / 125 equals bytesPerSec × 8 / 1000 in kbit/s; it stands only until a data
      // chunk recomputes it.
      BitRate = bytesPerSec / 125.0;
      fmtSeen = true;
    } else if (id == "data" && fmtSeen) {
      std::vector<uint8_t> h;
      // The data chunk must open with a WavPack header whose 36 bytes hold magic, block size,
      // version, lossy bits, flags, shift and total samples.
      if (!s.ReadAt(pos + 8, 36, h) || !At(h, 0, "wvpk")) return false;
      ByteReader w(h);
      w.skip(4);
      uint32_t blockSize = w.u32le();
      Version = w.u16le();
      uint16_t lossyBits = w.u16le();
      uint16_t flags = w.u16le();
      w.u16le();  // shift
      uint32_t total = w.u32le();
      if (!w) return false;
      // In this older header, flag bit 0 marks mono.
      Channels = (flags & 1) ? 1 : 2;
      Samples = total == 0xFFFFFFFFu ? 0 : int64_t(total);
      if (lossyBits != 0 && (flags & 0x400)) {
        Encoder = "hybrid";
        Encoder += (flags & 0x80) ? " lossless" : " lossy";
        if (flags & 0x8000) Encoder += " (high)";
      } else if (lossyBits != 0) {
        // E.g. lossyBits 5 gives "8-bit lossy"; when flag 0x10 or 0x02 is set, " high" is added if
        // 0x10 is among them, otherwise " fast".
        Encoder = std::to_string(lossyBits + 3) + "-bit lossy";
        if (flags & 0x12) Encoder += (flags & 0x10) ? " high" : " fast";
      } else if (!(flags & 0x10)) {
        Encoder = "lossless (fast mode)";
      } else {
        Encoder = (flags & 0x8000) ? "lossless (high mode)" : "lossless";
      }
      if (SampleRate == 0) SampleRate = 44100;
      Duration = SafeDiv(double(Samples), double(SampleRate));
      if (Duration > 0)
        BitRate = SafeDiv(double(AudioBytes(FileSize, TagSize + int64_t(blockSize))) * 8, Duration * 1000);
      return true;
    }
    // Odd-sized chunk bodies carry one pad byte: a size-25 chunk at 36 moves pos to 36 + 8 + 25 +
    // 1 = 70.
    pos += 8 + int64_t(size) + (size & 1);
  }
  // A RIFF file whose data is not WavPack is a plain WAV file.
  return false;
}

// ---- Musepack ------------------------------------------------------------------------------------

namespace {

// SV8 variable-length size: 7 bits per byte, most significant first, top bit set on every byte but
// the last. At most 9 bytes.
bool ReadVarSize(ByteReader& r, uint64_t& out) {
  out = 0;
  for (int i = 0; i < 9; ++i) {
    uint8_t b = r.u8();
    if (!r) return false;
    // E.g. bytes 0x81 0x00 give 1, then (1 << 7) | 0 = 128.
    out = (out << 7) | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  // Nine bytes that all have the top bit set are refused by failing r, so callers see both the
  // false return and a failed reader.
  r.fail();
  return false;
}

}  // namespace

std::string TMusePackAttributes::ChannelMode() const {
  // SV8 streams keep neither a channel mode nor a profile, so both text accessors return empty.
  if (SV8) return {};
  switch (ChannelModeID) {
    case 1: return "Stereo";
    case 2: return "Joint Stereo";
    default: return "Unknown";
  }
}

std::string TMusePackAttributes::Profile() const {
  if (SV8) return {};
  static const char* const names[] = {"Unknown",      "Thumb",        "Radio",        "Standard",  "Xtreme",
                                      "Insane",       "BrainDead",    "--quality 9",  "--quality 10",
                                      "--quality 0",  "--quality 1",  "Telephone",    "Experimental"};
  // A ProfileID above 12 reads as "Unknown".
  return ProfileID < 13 ? names[ProfileID] : "Unknown";
}

std::string TMusePackAttributes::StreamStreamVersionString() const {
  switch (StreamVersion) {
    case 4: return "4.0";
    case 5: return "5.0";
    case 6: return "6.0";
    case 7: return "7.0";
    case 71: return "7.1";
    // Other values, including SV8 version bytes, print as the plain number.
    default: return std::to_string(StreamVersion);
  }
}

bool TMusePackAttributes::Corrupted() const {
  // Only SV4 to SV7 are checked; a derived rate at or below 2 or above 480 kbit/s marks the header
  // as implausible, and readSV7 uses this to reject old headers.
  return Valid && !SV8 && (BitRate <= 2 || BitRate > 480);
}

double TMusePackAttributes::Ratio() const {
  if (!Valid || (ChannelModeID != 1 && ChannelModeID != 2)) return 0;
  // PCM estimate at 1152 samples per frame and 4 bytes each, plus a 44-byte WAV header; unknown
  // channel modes give 0.
  return SafeDiv(double(FileSize), double(FrameCount) * 1152 * 4 + 44) * 100;
}

bool TMusePackAttributes::LoadFromFile(const std::string& fileName, int64_t leadingTagSize, int64_t trailingTagSize) {
  TOpenResult r;
  auto f = TFileStream::Open(fileName, TOpenMode::Read, r);
  if (!f) {
    *this = TMusePackAttributes();
    return false;
  }
  TBufferedStream b(*f, 32 * 1024);
  return ReadFromStream(b, leadingTagSize, trailingTagSize);
}

bool TMusePackAttributes::ReadFromStream(TStream& s, int64_t leading, int64_t trailing) {
  *this = TMusePackAttributes();
  if (leading < 0) leading = 0;
  if (trailing < 0) trailing = 0;
  // TagsSize counts both tags, while the leading size alone is the offset where the Musepack
  // header starts.
  TagsSize = leading + trailing;
  int64_t size = std::max<int64_t>(0, s.Size());
  bool ok = false;
  // A leading tag that covers the whole stream leaves ok false without reading.
  if (leading < size) {
    std::vector<uint8_t> magic = s.ReadUpTo(leading, 6);
    // Anything not opening with the six SV8 bytes goes to readSV7, which tests its own signatures.
    ok = At(magic, 0, "MPCKSH") ? readSV8(s, leading) : readSV7(s, leading);
  }
  s.Seek(0);
  if (!ok) {
    int64_t tags = TagsSize;
    *this = TMusePackAttributes();
    TagsSize = tags;
  }
  return ok;
}

bool TMusePackAttributes::readSV8(TStream& s, int64_t at) {
  // The SV8 fields are read in order after the six magic bytes: packet size, a 4-byte CRC,
  // version, sample count, silence count, then the rate and channel bytes.
  std::vector<uint8_t> b = s.ReadUpTo(at, 64);
  ByteReader r(b);
  r.skip(6);
  uint64_t packetSize = 0, samples = 0, silence = 0;
  if (!ReadVarSize(r, packetSize)) return false;
  r.skip(4);  // CRC
  StreamVersion = r.u8();
  if (!ReadVarSize(r, samples) || !ReadVarSize(r, silence)) return false;
  uint8_t rateByte = r.u8();
  uint8_t chanByte = r.u8();
  if (!r) return false;
  SV8 = true;
  uint32_t rateIndex = rateByte >> 5;
  SampleRate = rateIndex < 4 ? kMusepackRates[rateIndex] : 0;
  // The high nibble plus one: 0x10 gives 2 channels.
  ChannelCount = uint8_t(chanByte / 16 + 1);
  // A count too large for int64_t is treated as unknown (0).
  Samples = samples > uint64_t(INT64_MAX) ? 0 : int64_t(samples);
  FileSize = std::max<int64_t>(0, s.Size());
  Valid = true;
  derive();
  return true;
}

bool TMusePackAttributes::readSV7(TStream& s, int64_t at) {
  std::vector<uint8_t> h = s.ReadUpTo(at, 32);
  if (h.size() < 32) return false;
  uint8_t version = 0;
  bool weak = false;
  // "MP+" with 0x07 or 0x17 in byte 3 marks SV7 or 7.1; otherwise bits 1 to 4 of byte 1 select
  // SV4, SV5 or SV6, a weaker signature checked again at the end.
  if (At(h, 0, "MP+") && h[3] == 0x07) version = 7;
  else if (At(h, 0, "MP+") && h[3] == 0x17) version = 71;
  else {
    switch ((h[1] >> 1) & 0x0F) {
      case 3: version = 4; break;
      case 7: version = 5; break;
      case 11: version = 6; break;
      default: return false;
    }
    weak = true;
  }
  FileSize = std::max<int64_t>(0, s.Size());
  if (FileSize <= 0) return false;
  StreamVersion = version;
  ByteReader r(h);
  uint32_t w0 = r.u32le();
  uint32_t w1 = r.u32le();
  SampleRate = kMusepackRates[h[10] & 3];
  if (version == 7 || version == 71) ChannelModeID = (h[11] & 0x40) ? 2 : 1;
  else ChannelModeID = (h[2] & 0x7F) ? 2 : 1;
  // SV4 stores the frame count in the upper half of the second word.
  FrameCount = version == 4 ? int64_t(w1 >> 16) : int64_t(w1);
  // Only SV4 and SV5 store a bit rate (the top 9 bits of the first word); for later versions it
  // stays 0 and derive computes one.
  FBitRate = (version == 4 || version == 5) ? uint16_t(w0 >> 23) : 0;
  if (version == 7 || version == 71) {
    // The high nibble of byte 10 maps to an index into the names in Profile(); unlisted nibbles
    // give 0.
    switch (h[10] & 0xF0) {
      case 0x80: ProfileID = 1; break;
      case 0x90: ProfileID = 2; break;
      case 0xA0: ProfileID = 3; break;
      case 0xB0: ProfileID = 4; break;
      case 0xC0: ProfileID = 5; break;
      case 0xD0: ProfileID = 6; break;
      case 0xE0: ProfileID = 7; break;
      case 0xF0: ProfileID = 8; break;
      case 0x50: ProfileID = 9; break;
      case 0x60: ProfileID = 10; break;
      case 0x70: ProfileID = 11; break;
      case 0x10: ProfileID = 12; break;
      default: ProfileID = 0; break;
    }
  }
  // E.g. 110 gives "1.1 Release", 116 "1.16 Beta" and 105 "1.05 --Alpha--"; 0 leaves Encoder
  // empty.
  unsigned v = h[27];
  char buf[64] = "";
  if (v == 0) buf[0] = 0;
  else if (v % 10 == 0) std::snprintf(buf, sizeof buf, "%u.%u Release", v / 100, (v / 10) % 10);
  else if (v % 2 == 0) std::snprintf(buf, sizeof buf, "%u.%.2u Beta", v / 100, v % 100);
  else std::snprintf(buf, sizeof buf, "%u.%.2u --Alpha--", v / 100, v % 100);
  Encoder = buf;
  // For versions 4 to 6 ProfileID stays 0, so they pass here only when byte 27 is nonzero.
  Valid = !(ProfileID == 0 && Encoder.empty());
  if (!Valid) return false;
  derive();
  // The old header has no magic: only a plausible frame count and bit rate make it Musepack.
  if (weak && (FrameCount <= 0 || Corrupted())) return false;
  return true;
}

void TMusePackAttributes::derive() {
  // derive needs FileSize, TagsSize and the raw header fields set first; audio excludes both tags.
  int64_t audio = AudioBytes(FileSize, TagsSize);
  if (SV8) {
    Channels = ChannelCount;
    Duration = SafeDiv(double(Samples), double(SampleRate));
    // audio / (Duration × 125) equals bytes × 8 / 1000 per second, rounded to the nearest kbit/s.
    BitRate = Duration > 0 ? std::floor(SafeDiv(double(audio), Duration * 125) + 0.5) : 0;
  } else {
    // Only the two known channel modes count as stereo; any other gives 0 channels.
    Channels = (ChannelModeID == 1 || ChannelModeID == 2) ? 2 : 0;
    Samples = FrameCount > 0 ? FrameCount * 1152 : 0;
    Duration = SafeDiv(double(Samples), double(SampleRate));
    if (FBitRate != 0 || FrameCount <= 0)
      BitRate = FBitRate;
    else
      BitRate = std::round(SafeDiv(SampleRate / 1000.0 * double(audio) * 8, double(FrameCount) * 1152));
  }
}

// Runs the full reader on a throwaway object, leaving the stream at position 0.
bool LooksLikeWavPack(TStream& stream) {
  TWAVPackAttributes a;
  return a.ReadFromStream(stream, 0);
}

bool LooksLikeMusepack(TStream& stream, int64_t start) {
  TMusePackAttributes a;
  return a.ReadFromStream(stream, start, 0);
}

}  // namespace bexo
