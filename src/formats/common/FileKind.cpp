/*
 * Finds the audio format of a stream from its bytes. DetectFileKind first skips any leading ID3v2
 * tag that LeadingID3v2Size measures, then reads up to 64 bytes there and tests fixed signatures
 * in a set order. When none matches it tries the WavPack and Musepack probes, and last it scans
 * for two chained MPEG frame headers. The path overload opens the file read-only, buffers it and
 * runs the same check. FileKindName turns a result into the name of its enumerator.
 */
#include "formats/common/FileKind.h"

#include <cstring>
#include <vector>

#include "core/ByteReader.h"
#include "formats/mpeg/MpegHeader.h"
#include "formats/ogg/OggDetect.h"
#include "formats/wavpack/WavPackFile.h"

namespace bexo {

// The table follows the enum order, so an int cast indexes it. Any value outside the table gives
// "fkUnknown".
const char* FileKindName(TFileKind k) {
  static const char* names[] = {"fkUnknown", "fkMPEG",    "fkWAV",   "fkRF64",    "fkAIFF", "fkAIFC", "fkAPE",
                                "fkOptimFROG", "fkMusepack", "fkWavPack", "fkFLAC", "fkOggFLAC", "fkVorbis",
                                "fkOpus",    "fkTheora",  "fkMP4",   "fkDSF",     "fkDFF",  "fkWMA"};
  int i = int(k);
  if (i < 0 || i >= int(sizeof(names) / sizeof(names[0]))) return "fkUnknown";
  return names[i];
}

// Reads the 10-byte tag header: magic, major version, revision, flags and a syncsafe size. A short
// read or a missing "ID3" gives 0.
int64_t LeadingID3v2Size(TStream& s) {
  std::vector<uint8_t> h;
  if (!s.ReadAt(0, 10, h)) return 0;
  if (std::memcmp(h.data(), "ID3", 3) != 0) return 0;
  ByteReader r(h);
  r.skip(3);
  uint8_t major = r.u8();
  r.skip(1);
  uint8_t flags = r.u8();
  // Syncsafe means 7 bits per byte, so bytes 00 00 02 01 give 2*128+1 = 257 and a total of 267
  // without a footer.
  uint32_t size = r.syncsafe32();
  if (!r) return 0;
  // Only version 2.4 has a footer; in 2.3 that flag bit means nothing, as the tag reader takes it.
  int64_t total = 10 + int64_t(size) + (major == 4 && (flags & 0x10) ? 10 : 0);
  return total;
}

namespace {

// Matched against the first 16 bytes of the head to report fkWMA.
constexpr uint8_t kAsfHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

// True only when the whole tag fits inside b at off and matches byte for byte; the terminating NUL
// is not compared.
bool At(const std::vector<uint8_t>& b, size_t off, const char* tag) {
  size_t n = std::strlen(tag);
  return b.size() >= off + n && std::memcmp(b.data() + off, tag, n) == 0;
}

// Looks for a confirmed MPEG frame header: any 0xFF followed by a byte of 0xE0 or more is a
// candidate, the header check and a second header one frame further on decide.
bool ScanForMpeg(TStream& s, int64_t start) {
  constexpr int kAttempts = 1025;
  // The window covers every start position tried; a confirming header past it is read on its own.
  constexpr size_t kWindow = 8 * 1024;
  static_assert(kWindow > kAttempts + 4);
  std::vector<uint8_t> buf = s.ReadUpTo(start, kWindow);
  if (buf.size() < 4) return false;
  int attempts = 0;
  // At most 1025 start positions are tried, whatever the buffer length.
  for (size_t i = 0; i + 1 < buf.size() && attempts < kAttempts; ++i, ++attempts) {
    if (buf[i] != 0xFF || buf[i + 1] < 0xE0) continue;
    TMpegHeader h;
    // Packs the candidate big-endian. With fewer than four bytes left the word is 0, which is left
    // for the decoder to judge.
    uint32_t word = buf.size() - i >= 4
                        ? uint32_t(buf[i]) << 24 | uint32_t(buf[i + 1]) << 16 | uint32_t(buf[i + 2]) << 8 | buf[i + 3]
                        : 0;
    if (!DecodeMpegHeader(word, h)) continue;
    size_t next = i + h.frameLength;
    // The next frame starts one frame length on. When that lies beyond the window, only version,
    // layer and sample rate of the second header must agree.
    if (next + 4 > buf.size()) {
      // The confirming header lies past the window; read it from the stream.
      std::vector<uint8_t> more;
      if (!s.ReadAt(start + int64_t(next), 4, more)) continue;
      uint32_t w2 = uint32_t(more[0]) << 24 | uint32_t(more[1]) << 16 | uint32_t(more[2]) << 8 | more[3];
      TMpegHeader h2;
      if (DecodeMpegHeader(w2, h2) && h2.version == h.version && h2.layer == h.layer &&
          h2.sampleRate == h.sampleRate)
        return true;
      continue;
    }
    if (IsConfirmedMpegFrame(buf, i)) return true;
  }
  return false;
}

}  // namespace

// The order matters: the exact signatures at the start come first, the Ogg branch falls through
// when its codec is unknown, and the costlier probes come last.
TFileKind DetectFileKind(TStream& s) {
  int64_t size = s.Size();
  if (size <= 0) return fkUnknown;
  int64_t start = LeadingID3v2Size(s);
  // An ID3v2 size that reaches past the end of the stream is ignored, and detection starts at
  // offset 0.
  if (start >= size) start = 0;
  std::vector<uint8_t> head = s.ReadUpTo(start, 64);
  if (head.size() < 4) return fkUnknown;

  if (head.size() >= 16 && std::memcmp(head.data(), kAsfHeaderGuid, 16) == 0) return fkWMA;
  // Both containers need "WAVE" at offset 8; the first four bytes pick between WAV and RF64.
  if ((At(head, 0, "RIFF") || At(head, 0, "RF64")) && At(head, 8, "WAVE"))
    return At(head, 0, "RIFF") ? fkWAV : fkRF64;
  if (At(head, 0, "MAC")) return fkAPE;
  if (At(head, 0, "OFR ")) return fkOptimFROG;
  if (At(head, 0, "MP+") || At(head, 0, "MPC")) return fkMusepack;
  if (At(head, 0, "fLaC")) return fkFLAC;
  if (At(head, 0, "DSD ")) return fkDSF;
  if (At(head, 0, "FRM8") && At(head, 12, "DSD ")) return fkDFF;
  if (At(head, 0, "OggS")) {
    switch (DetectOggFormat(s, start)) {
      case TOggFormat::Flac: return fkOggFLAC;
      case TOggFormat::Vorbis: return fkVorbis;
      case TOggFormat::Opus: return fkOpus;
      case TOggFormat::Theora: return fkTheora;
      default: break;
    }
  }
  if (At(head, 0, "FORM") && At(head, 8, "AIFF")) return fkAIFF;
  if (At(head, 0, "FORM") && At(head, 8, "AIFC")) return fkAIFC;
  if (At(head, 4, "ftyp")) return fkMP4;
  // Unlike the other probes, the WavPack check is given no start offset.
  if (LooksLikeWavPack(s)) return fkWavPack;
  if (LooksLikeMusepack(s, start)) return fkMusepack;
  if (ScanForMpeg(s, start)) return fkMPEG;
  return fkUnknown;
}

// A file that fails to open gives fkUnknown; otherwise the buffered stream goes through the stream
// overload.
TFileKind DetectFileKind(const std::string& fileName) {
  TOpenResult r;
  auto f = TFileStream::Open(fileName, TOpenMode::Read, r);
  if (!f) return fkUnknown;
  TBufferedStream b(*f);
  return DetectFileKind(b);
}

}  // namespace bexo
