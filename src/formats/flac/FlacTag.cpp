/*
 * Reads and writes FLAC metadata in native and Ogg-wrapped streams. ReadLayout finds the metadata
 * after any ID3v2 tag and gathers every block into a TLayout. read() takes the stream attributes
 * from STREAMINFO and sorts the other blocks into Tags, Pictures and OtherBlocks. planSave
 * re-reads the target's layout and returns a TSaveDecision: either patches over the old metadata
 * region when the new blocks fit it, or a Compose function that writes the file anew. planSave
 * holds the layout and encoded bodies by shared pointer, so its Compose lambdas can still use them
 * after it returns.
 */
#include "formats/flac/FlacTag.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ByteReader.h"
#include "core/FileInfo.h"
#include "core/Text.h"
#include "formats/flac/VorbisComments.h"
#include "formats/ogg/OggPage.h"
#include "formats/ogg/OggRewrite.h"
#include "formats/common/FileKind.h"

namespace bexo {
using namespace text;

namespace {

// Each body larger than this is refused by planSave with 0xFFFF.
constexpr uint32_t kMaxBlockBody = 0xFFFFFF;  // 24-bit length field
// Used by BuildVorbisComment only while VendorString is empty.
constexpr const char* kDefaultVendor = "reference libFLAC 1.1.0 20030126";

// One metadata block with its header fields; Offset is set only by the native walk.
struct TBlock {
  uint8_t Type = 0;
  bool Last = false;
  int64_t Offset = -1;  // native: the block header's position
  uint32_t Length = 0;
  std::vector<uint8_t> Body;  // not read for PADDING
};

// What ReadLayout learns about a file; planSave rebuilds the metadata from Blocks and, for Ogg,
// from Ogg.
struct TLayout {
  TFlacStreamType Type = fstUnknown;
  int64_t Id3Size = 0;
  int64_t MetaStart = 0;  // native: the first block header
  int64_t AudioOffset = 0;
  int64_t FileSize = 0;
  std::vector<TBlock> Blocks;  // STREAMINFO first
  TOggHeaders Ogg;
};

// The Ogg FLAC first packet starts with byte 0x7F and then "FLAC".
bool IsOggFlacFirstPacket(std::span<const uint8_t> p) {
  return p.size() >= 5 && p[0] == 0x7F && std::memcmp(p.data() + 1, "FLAC", 4) == 0;
}

// Walks the block headers from MetaStart until a block flagged last. Any failure returns 8; a walk
// that holds only STREAMINFO returns 1.
int ReadNativeLayout(TStream& s, TLayout& L) {
  int64_t pos = L.MetaStart;
  bool first = true;
  while (true) {
    std::vector<uint8_t> h;
    if (!s.ReadAt(pos, 4, h)) return 8;
    TBlock b;
    b.Type = h[0] & 0x7F;
    b.Last = (h[0] & 0x80) != 0;
    b.Length = (uint32_t(h[1]) << 16) | (uint32_t(h[2]) << 8) | h[3];
    b.Offset = pos;
    // A length running past the end of the stream ends the walk with 8.
    if (b.Length > L.FileSize - pos - 4) return 8;
    // The first block must be STREAMINFO (type 0) with its fixed 34-byte body.
    if (first && (b.Type != 0 || b.Length != 34)) return 8;
    if (b.Type == 127) return 8;
    // PADDING bodies are skipped unread; only their length moves pos.
    if (b.Type != 1 && b.Length > 0 && !s.ReadAt(pos + 4, b.Length, b.Body)) return 8;
    pos += 4 + int64_t(b.Length);
    L.Blocks.push_back(std::move(b));
    if (L.Blocks.back().Last) break;
    first = false;
  }
  L.AudioOffset = pos;
  return L.Blocks.size() == 1 ? 1 : 0;
}

// Reads the header packets of the first Ogg stream whose first packet is the FLAC mapping, and
// turns them into the same block list as a native walk.
int ReadOggLayout(TStream& s, TLayout& L) {
  TOggPage first;
  std::vector<uint8_t> payload;
  if (!FindOggStream(s, L.Id3Size, [](std::span<const uint8_t> p) { return IsOggFlacFirstPacket(p); }, first,
                     payload))
    return 8;
  uint16_t declared = 0;
  // Tells ReadOggHeaders when to stop. After the first packet it reads the declared count of
  // header packets from bytes 7-8 and stops if STREAMINFO is flagged last. Later, it stops at a
  // packet whose block is flagged last or once the declared count is reached. A first packet
  // shorter than 51 bytes stops at once and is then rejected below.
  auto done = [&](const std::vector<std::vector<uint8_t>>& packets) {
    if (packets.size() == 1) {
      const auto& p = packets[0];
      if (p.size() < 51) return true;
      declared = uint16_t((p[7] << 8) | p[8]);
      return (p[13] & 0x80) != 0;
    }
    const auto& b = packets.back();
    if (!b.empty() && (b[0] & 0x80)) return true;
    return declared != 0 && packets.size() - 1 >= declared;
  };
  if (ReadOggHeaders(s, first, done, L.Ogg) != 0) return 8;
  const auto& p = L.Ogg.Packets[0];
  if (p.size() < 51 || !IsOggFlacFirstPacket(p)) return 8;
  // Byte 5 is the mapping's major version; any value but 1 gives result 7.
  if (p[5] != 1) return 7;
  // Bytes 9-16 must be "fLaC" and a STREAMINFO header of type 0 and length 34, whose body fills
  // bytes 17-50.
  if (std::memcmp(p.data() + 9, "fLaC", 4) != 0 || (p[13] & 0x7F) != 0 ||
      ((uint32_t(p[14]) << 16) | (uint32_t(p[15]) << 8) | p[16]) != 34)
    return 8;
  TBlock si;
  si.Type = 0;
  si.Last = (p[13] & 0x80) != 0;
  si.Length = 34;
  si.Body.assign(p.begin() + 17, p.begin() + 51);
  L.Blocks.push_back(std::move(si));
  for (size_t i = 1; i < L.Ogg.Packets.size(); ++i) {
    ByteReader r(L.Ogg.Packets[i]);
    uint8_t h = r.u8();
    TBlock b;
    b.Type = h & 0x7F;
    b.Last = (h & 0x80) != 0;
    b.Length = r.u24be();
    auto body = r.bytes(b.Length);
    // A short packet, a reserved type, or a second STREAMINFO makes the stream invalid.
    if (!r || b.Type == 127 || b.Type == 0) return 8;
    b.Body.assign(body.begin(), body.end());
    L.Blocks.push_back(std::move(b));
  }
  L.AudioOffset = L.Ogg.RegionEnd;
  return L.Blocks.size() == 1 ? 1 : 0;
}

// Resets L, then dispatches on the four bytes after any ID3v2 tag: "fLaC" goes to the native walk
// and "OggS" to the Ogg reader. An empty stream gives 4 and anything else gives 8.
int ReadLayout(TStream& s, TLayout& L) {
  L = TLayout();
  L.FileSize = s.Size();
  if (L.FileSize <= 0) return 4;
  L.Id3Size = LeadingID3v2Size(s);
  if (L.Id3Size >= L.FileSize) L.Id3Size = 0;
  std::vector<uint8_t> marker;
  if (!s.ReadAt(L.Id3Size, 4, marker)) return 8;
  if (std::memcmp(marker.data(), "fLaC", 4) == 0) {
    L.Type = fstNativeFlac;
    L.MetaStart = L.Id3Size + 4;
    return ReadNativeLayout(s, L);
  }
  if (std::memcmp(marker.data(), "OggS", 4) == 0) {
    L.Type = fstOggFlac;
    return ReadOggLayout(s, L);
  }
  return 8;
}

// Writes the 4-byte header (type with bit 7 as last flag, 24-bit big-endian length) followed by
// the body.
void AppendBlock(std::vector<uint8_t>& out, uint8_t type, bool last, std::span<const uint8_t> body) {
  out.push_back(uint8_t(type | (last ? 0x80 : 0)));
  out.push_back(uint8_t(body.size() >> 16));
  out.push_back(uint8_t(body.size() >> 8));
  out.push_back(uint8_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
}

struct TNewBlock {
  uint8_t Type;
  std::span<const uint8_t> Body;
};

// With padding below 0 the last given block carries the last flag. Otherwise a zero-filled PADDING
// block of that size is appended and carries it.
std::vector<uint8_t> EncodeBlocks(const std::vector<TNewBlock>& blocks, int64_t padding) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < blocks.size(); ++i)
    AppendBlock(out, blocks[i].Type, padding < 0 && i + 1 == blocks.size(), blocks[i].Body);
  if (padding >= 0) {
    std::vector<uint8_t> zeros(size_t(padding), 0);
    AppendBlock(out, 1, true, zeros);
  }
  return out;
}

// Each block counts its 4-byte header plus its body.
int64_t BlocksSize(const std::vector<TNewBlock>& blocks) {
  int64_t n = 0;
  for (const auto& b : blocks) n += 4 + int64_t(b.Body.size());
  return n;
}

// The one patch that turns the `head.size() + zeros` bytes at `offset` into `head` followed by
// `zeros` zero bytes (none when they are equal): it spans the first to the last differing byte.
// The padding is never built in memory; the old bytes are compared block by block. False on a
// read error.
bool DiffPatchPadded(TStream& s, int64_t offset, const std::vector<uint8_t>& head, int64_t zeros,
                     std::vector<TPatch>& out) {
  constexpr size_t kChunk = 64 * 1024;
  const int64_t total = int64_t(head.size()) + zeros;
  auto newByte = [&](int64_t i) { return i < int64_t(head.size()) ? head[size_t(i)] : uint8_t(0); };
  int64_t first = -1, last = -1;  // the first and last differing positions
  std::vector<uint8_t> chunk;
  // Compares the old bytes in 64 KiB chunks without building the new zeros. For head "AB" and
  // zeros 3 over old bytes "AXC00", only positions 1 and 2 differ, giving one 2-byte patch "B\0"
  // at offset+1.
  for (int64_t at = 0; at < total; at += int64_t(chunk.size())) {
    size_t n = size_t(std::min<int64_t>(total - at, int64_t(kChunk)));
    if (!s.ReadAt(offset + at, n, chunk)) return false;
    for (size_t k = 0; k < n; ++k) {
      if (chunk[k] == newByte(at + int64_t(k))) continue;
      if (first < 0) first = at + int64_t(k);
      last = at + int64_t(k);
    }
  }
  out.clear();
  if (first < 0) return true;
  TPatch p;
  p.offset = offset + first;
  p.bytes.reserve(size_t(last - first + 1));
  for (int64_t i = first; i <= last; ++i) p.bytes.push_back(newByte(i));
  out.push_back(std::move(p));
  return true;
}

}  // namespace

// ---- TVorbisComment ----

std::string TVorbisComment::GetAsText() {
  // Sets AlreadyParsed before mapping every control byte other than CR and LF to a blank.
  AlreadyParsed = true;
  std::string s = Value;
  for (char& c : s)
    if (uint8_t(c) < 0x20 && c != '\r' && c != '\n') c = ' ';
  return s;
}

// ---- TFlacTag ----

double TFlacTag::Playtime() const {
  // Seconds as samples over sample rate; 0 while STREAMINFO is invalid or the count is unknown.
  if (!Valid() || SampleCount == 0) return 0;
  return double(SampleCount) / double(SampleRate);
}

bool TFlacTag::Valid() const { return StreamInfoValid && Channels > 0 && SampleRate > 0 && BitsPerSample > 0; }

void TFlacTag::Clear() {
  Loaded = false;
  FileName.clear();
  VendorString.clear();
  Tags.clear();
  Pictures.clear();
  OtherBlocks.clear();
  StreamType = fstUnknown;
  Channels = 0;
  SampleRate = 0;
  BitsPerSample = 0;
  SampleCount = 0;
  FileSize = 0;
  AudioOffset = 0;
  Bitrate = 0;
  StreamInfoValid = false;
  MetadataSize = 0;
  HadVorbisComment = false;
}

// Copies the whole source, then restores the four write options saved beforehand. Assigning to
// itself changes nothing.
bool TFlacTag::Assign(const TFlacTag& source) {
  if (&source == this) return true;
  // Everything the file told the reader travels, stream attributes and sizes included; the options
  // stay this object's own.
  uint32_t padding = PaddingSizeToWrite;
  bool upper = UpperCaseFieldNamesToWrite, rewrite = ForceReWrite, preserve = PreserveDate;
  *this = source;
  PaddingSizeToWrite = padding;
  UpperCaseFieldNamesToWrite = upper;
  ForceReWrite = rewrite;
  PreserveDate = preserve;
  return true;
}

// FileName is recorded only for results 0 and 1. Any exception clears the object and gives 0xFFFF.
int TFlacTag::LoadFromFile(const std::string& fileName) {
  try {
    Clear();
    TOpenResult open;
    auto f = TFileStream::Open(fileName, TOpenMode::Read, open);
    if (!f) return 4;
    TBufferedStream buffered(*f);
    int rc = read(buffered, true);
    if (rc == 0 || rc == 1) FileName = fileName;
    return rc;
  } catch (...) {
    Clear();
    return 0xFFFF;
  }
}

int TFlacTag::LoadFromStream(TStream& stream) {
  try {
    Clear();
    return read(stream, true);
  } catch (...) {
    Clear();
    return 0xFFFF;
  }
}

// Codes other than 0 and 1 return before any field is set. The caller has already cleared the
// object.
int TFlacTag::read(TStream& s, bool parseTags) {
  TLayout L;
  int rc = ReadLayout(s, L);
  if (rc != 0 && rc != 1) return rc;
  StreamType = L.Type;
  FileSize = L.FileSize;
  AudioOffset = L.AudioOffset;
  const auto& si = L.Blocks[0].Body;
  // STREAMINFO bit fields: bytes 10, 11 and 12 give 0x0A 0xC4 0x42, so the 20-bit rate is 0x0AC44
  // = 44100 and channels are ((0x42>>1)&7)+1 = 2. With byte 13 = 0xF0, bits per sample are
  // ((0x42&1)<<4 | 0xF)+1 = 16.
  SampleRate = (uint32_t(si[10]) << 12) | (uint32_t(si[11]) << 4) | (si[12] >> 4);
  Channels = uint8_t(((si[12] >> 1) & 7) + 1);
  BitsPerSample = uint8_t((((si[12] & 1) << 4) | (si[13] >> 4)) + 1);
  SampleCount = (uint64_t(si[13] & 0x0F) << 32) | (uint64_t(si[14]) << 24) | (uint64_t(si[15]) << 16) |
                (uint64_t(si[16]) << 8) | si[17];
  StreamInfoValid = true;
  // An Ogg FLAC stream whose STREAMINFO leaves the count at 0 takes it from the last granule
  // position of its own serial.
  if (L.Type == fstOggFlac && SampleCount == 0) {
    int64_t g = LastOggGranule(s, L.Ogg.Serial, L.AudioOffset);
    if (g > 0) SampleCount = uint64_t(g);
  }
  // Audio bytes times 8, over 1000 and the playtime, give kbit/s: 1,000,000 audio bytes over 8
  // seconds give 1000.
  if (Playtime() > 0) Bitrate = int32_t(std::lround(double(FileSize - AudioOffset) * 8 / 1000 / Playtime()));
  // Native: the region minus STREAMINFO's 4-byte header and 34-byte body. Ogg: every byte of the
  // header pages.
  MetadataSize = L.Type == fstNativeFlac ? L.AudioOffset - L.MetaStart - 38 : L.Ogg.RegionEnd - L.Ogg.RegionStart;
  if (parseTags) {
    for (size_t i = 1; i < L.Blocks.size(); ++i) {
      auto& b = L.Blocks[i];
      if (b.Type == 4) {
        // Parsed inside its own body; a second comment block adds its items to the first's.
        ByteReader r(b.Body);
        std::string vendor;
        std::vector<TCommentEntry> entries;
        ParseVorbisComments(r, vendor, entries);
        // VendorString comes from the first comment block only.
        if (!HadVorbisComment) VendorString = vendor;
        HadVorbisComment = true;
        for (auto& e : entries) {
          TVorbisComment c;
          c.Name = std::move(e.Name);
          c.Value = std::move(e.Value);
          c.Stored = std::move(e.Stored);
          Tags.push_back(std::move(c));
        }
      } else if (b.Type == 6) {
        // Pictures keep the raw body, so a body that does not decode survives a save unchanged.
        Pictures.push_back(std::move(b.Body));
      } else if (b.Type != 1) {
        OtherBlocks.push_back({b.Type, std::move(b.Body)});
      }
    }
  }
  // Result 1 fills the attributes but leaves Loaded false.
  Loaded = rc == 0;
  return rc;
}

int TFlacTag::AddTextTag(const std::string& name, const std::string& text) {
  if (text.empty()) return -1;
  AddTag(name).SetAsText(text);
  return int(Tags.size()) - 1;
}

bool TFlacTag::GetMultipleValues(const std::string& name, std::vector<std::string>& values) {
  values.clear();
  for (auto& t : Tags)
    if (SameText(t.Name, name)) values.push_back(t.GetAsText());
  return !values.empty();
}

void TFlacTag::SetMultipleValues(const std::string& name, const std::vector<std::string>& values) {
  // Deletes the first match repeatedly until DeleteFrameByName reports none left.
  while (DeleteFrameByName(name)) {
  }
  // Empty values add nothing, because AddTextTag skips them.
  for (const auto& v : values) AddTextTag(name, v);
}

bool TFlacTag::GetCoverArt(int index, TFlacPicture& out) const {
  if (index < 0 || index >= int(Pictures.size())) return false;
  return DecodePictureBlock(Pictures[size_t(index)], out);
}

int TFlacTag::AddCoverArt(const TFlacPicture& picture) {
  Pictures.push_back(EncodePictureBlock(picture));
  return int(Pictures.size()) - 1;
}

bool TFlacTag::SetCoverArt(int index, const TFlacPicture& picture) {
  if (index < 0 || index >= int(Pictures.size())) return false;
  Pictures[size_t(index)] = EncodePictureBlock(picture);
  return true;
}

bool TFlacTag::DeleteCoverArt(int index) {
  if (index < 0 || index >= int(Pictures.size())) return false;
  Pictures.erase(Pictures.begin() + index);
  return true;
}

std::vector<uint8_t> TFlacTag::BuildVorbisComment() {
  if (VendorString.empty()) VendorString = kDefaultVendor;
  std::vector<uint8_t> body;
  BuildVorbisComments(body, VendorString, comments::Bytes(Tags));
  return body;
}

int TFlacTag::SaveToFile(const std::string& fileName) {
  // Reads the layout through planSave and lets the shared file-save helper apply the decision with
  // this format's result codes.
  return RunFileSave(fileName, PreserveDate, [this](TStream& s) { return planSave(s); }, TSaveCodes{4, 9, 6});
}

int TFlacTag::SaveToStream(TStream& stream) {
  return RunStreamSave(stream, [this](TStream& s) { return planSave(s); }, TSaveCodes{4, 9, 6});
}

// Checks size limits first, then tries an in-place write, and falls back to a full rewrite that
// carries PaddingSizeToWrite bytes of padding.
TSaveDecision TFlacTag::planSave(TStream& s) {
  TSaveDecision d;
  auto L = std::make_shared<TLayout>();
  int rc = ReadLayout(s, *L);
  if (rc != 0 && rc != 1) {
    d.Code = rc;
    return d;
  }
  // The vendor string of the file being written wins.
  for (const auto& b : L->Blocks) {
    if (b.Type != 4) continue;
    ByteReader r(b.Body);
    uint32_t n = r.u32le();
    if (r.has(n) && n > 0) VendorString = Utf8OrCp1252(r.str(n));
    break;
  }
  auto comment = std::make_shared<std::vector<uint8_t>>(BuildVorbisComment());
  auto pictures = std::make_shared<std::vector<std::vector<uint8_t>>>(Pictures);
  if (comment->size() > kMaxBlockBody) {
    d.Code = 0xFFFF;
    return d;
  }
  for (const auto& p : *pictures)
    if (p.size() > kMaxBlockBody) {
      d.Code = 0xFFFF;
      return d;
    }
  // Canonical order: STREAMINFO, pictures, other blocks as read, the comment block, padding.
  auto canonical = [L, comment, pictures](bool withStreamInfo) {
    std::vector<TNewBlock> seq;
    if (withStreamInfo) seq.push_back({0, L->Blocks[0].Body});
    for (const auto& p : *pictures) seq.push_back({6, p});
    for (size_t i = 1; i < L->Blocks.size(); ++i) {
      uint8_t t = L->Blocks[i].Type;
      if (t != 1 && t != 4 && t != 6) seq.push_back({t, L->Blocks[i].Body});
    }
    seq.push_back({4, *comment});
    return seq;
  };
  int commentBlocks = 0;
  std::vector<std::vector<uint8_t>> filePictures;
  for (const auto& b : L->Blocks) {
    if (b.Type == 4) ++commentBlocks;
    if (b.Type == 6) filePictures.push_back(b.Body);
  }
  // Clamped so the padding body fits the 24-bit length field.
  uint32_t paddingToWrite = std::min<uint32_t>(PaddingSizeToWrite, kMaxBlockBody);

  if (L->Type == fstNativeFlac) {
    int64_t region = L->AudioOffset - L->MetaStart;
    // In place needs no forced rewrite and at most one comment block in the target.
    if (!ForceReWrite && commentBlocks <= 1) {
      std::vector<TNewBlock> seq;
      // With one comment block and unchanged pictures, the file's own block order is kept and only
      // the comment body is replaced.
      if (commentBlocks == 1 && filePictures == *pictures) {
        for (const auto& b : L->Blocks) {
          if (b.Type == 1) continue;
          seq.push_back({b.Type, b.Type == 4 ? std::span<const uint8_t>(*comment) : std::span<const uint8_t>(b.Body)});
        }
      } else {
        seq = canonical(true);
      }
      int64_t content = BlocksSize(seq);
      // With a 8192-byte region and 1000 bytes of blocks, padding is 8192-1000-4 = 7188, and its
      // 4-byte header brings the total to exactly 8192.
      int64_t padding = region - content - 4;
      // Either the blocks fill the region exactly with no padding block, or the rest fits one
      // padding body.
      if (content == region || (padding >= 0 && padding <= kMaxBlockBody)) {
        // Everything up to the padding block's header; its zero body is compared, never built.
        std::vector<uint8_t> head = EncodeBlocks(seq, -1);
        int64_t zeros = 0;
        if (content != region) {
          // Clears the last flag in the header of what was the final block; its first byte sits at
          // the body size plus 4 back from the end.
          if (!seq.empty()) head[head.size() - 4 - seq.back().Body.size()] &= 0x7F;  // no longer the last block
          // 0x81 is PADDING (type 1) with the last flag set.
          head.push_back(0x81);
          head.push_back(uint8_t(padding >> 16));
          head.push_back(uint8_t(padding >> 8));
          head.push_back(uint8_t(padding));
          zeros = padding;
        }
        if (!DiffPatchPadded(s, L->MetaStart, head, zeros, d.Patches)) {
          d.Code = 0xFFFF;
          return d;
        }
        d.InPlace = true;
        return d;
      }
    }
    // The rewrite keeps the bytes before MetaStart (any ID3v2 tag and "fLaC") and everything from
    // AudioOffset on, with the new region written between them.
    auto newRegion = std::make_shared<std::vector<uint8_t>>(EncodeBlocks(canonical(true), paddingToWrite));
    d.Compose = [L, newRegion](TStream& src, TByteSink& out) {
      return out.Copy(0, L->MetaStart) && out.Write(*newRegion) &&
             out.Copy(L->AudioOffset, src.Size() - L->AudioOffset);
    };
    return d;
  }

  // Ogg FLAC: one metadata block per packet after the mapping's first packet.
  if (!L->Ogg.FirstPageAlone) {
    d.Code = 8;
    return d;
  }
  // The comment block must be the first packet after the mapping's first packet.
  auto order = canonical(false);
  // Moves the comment block from the end of the canonical order to the front.
  std::rotate(order.begin(), order.end() - 1, order.end());
  std::vector<std::vector<uint8_t>> packets;
  for (const auto& b : order) {
    std::vector<uint8_t> p;
    AppendBlock(p, b.Type, false, b.Body);
    packets.push_back(std::move(p));
  }
  // Writes the new header packet count into bytes 7-8 and clears STREAMINFO's last flag, since
  // blocks follow in later packets.
  auto firstPacket = [&](size_t headerPackets) {
    std::vector<uint8_t> p = L->Ogg.Packets[0];
    p[7] = uint8_t(headerPackets >> 8);
    p[8] = uint8_t(headerPackets);
    p[13] &= 0x7F;
    return p;
  };
  // Adds a padding packet flagged last and pages all packets one at a time, continuing the
  // sequence after the first page. The first page is rebuilt with the count of those packets.
  auto pagesFor = [&](int64_t paddingBody) {
    auto all = packets;
    std::vector<uint8_t> pad;
    AppendBlock(pad, 1, true, std::vector<uint8_t>(size_t(paddingBody), 0));
    all.push_back(std::move(pad));
    std::vector<std::span<const uint8_t>> spans(all.begin(), all.end());
    auto result = std::make_shared<std::pair<std::vector<uint8_t>, int>>();
    result->second = WriteOggPages(spans, TOggPaging::Single, L->Ogg.Version, L->Ogg.Serial,
                                   FirstRegionSequence(L->Ogg), result->first);
    auto first = firstPacket(all.size());
    const auto& fp = L->Ogg.FirstPage;
    auto page = BuildOggPage(fp.Version, fp.Flags, fp.Granule, fp.Serial, fp.Sequence, fp.Lacing, first);
    return std::make_pair(page, result);
  };
  const auto& h = L->Ogg;
  // Patching in place also requires that no foreign pages are mixed into the header region and
  // that no lacing is left over.
  if (!ForceReWrite && h.ForeignPages.empty() && h.TrailingLacing.empty()) {
    int64_t contentSize = 0;
    int contentPages = 0;
    for (const auto& p : packets) {
      std::vector<int64_t> len{int64_t(p.size())};
      contentSize += OggPagedSize(len, TOggPaging::Single);
      contentPages += int(PlanOggPages(len, TOggPaging::Single).size());
    }
    // The padding packet must take the room left in exactly the pages left: with k full pages of
    // 4335 bytes and a rest r, its pages take 4379k + 28 + r + r / 255 bytes.
    int64_t room = (h.RegionEnd - h.RegionStart) - contentSize;
    // k is the number of full padding pages; one page holds the rest.
    int64_t k = int64_t(h.OwnPageCount) - contentPages - 1;
    int64_t e = room - 4379 * k - 28;
    // q tries every value of r / 255 that a rest of at most 4335 allows (0 to 17). With k 0 and
    // 500 bytes of room, e is 472, and q 1 gives r 471, so t is 471 and 28+471+1 fills the 500
    // bytes.
    for (int64_t q = 0; k >= 0 && q <= 17; ++q) {
      int64_t r = e - q;
      int64_t t = 4335 * k + r;
      if (r < (k > 0 ? 1 : 0) || r > 4335 || r / 255 != q || t < 4 || t - 4 > kMaxBlockBody) continue;
      auto [firstPage, pages] = pagesFor(t - 4);
      // The formula is checked by paging for real. A different size or page count abandons the
      // in-place write.
      if (int64_t(pages->first.size()) != h.RegionEnd - h.RegionStart || pages->second != h.OwnPageCount) break;
      d.InPlace = true;
      // Two patches: the rebuilt first page at its old offset, and the new header pages over the
      // old region.
      d.Patches.push_back({h.FirstPage.Offset, firstPage});
      d.Patches.push_back({h.RegionStart, pages->first});
      return d;
    }
  }
  // The full rewrite pages the blocks with the clamped padding size, and ComposeOggFile assembles
  // the file around them.
  auto rewritten = pagesFor(paddingToWrite);
  auto fpBytes = std::make_shared<std::vector<uint8_t>>(rewritten.first);
  auto pages = rewritten.second;
  d.Compose = [L, fpBytes, pages](TStream& src, TByteSink& out) {
    return ComposeOggFile(src, L->Ogg, *fpBytes, pages->first, pages->second, out);
  };
  return d;
}

}  // namespace bexo
