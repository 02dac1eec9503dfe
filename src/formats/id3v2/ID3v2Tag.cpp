/*
 * Reads, edits and writes ID3v2 tags of major versions 2 to 4 as a list of heap-allocated frames
 * that the tag owns and that point back to it through Parent. Loading finds the tag through
 * id3container::LocateTag, reads its bytes, parses the 10-byte header and any extended header,
 * then walks the frame headers into TWalk results, undoing unsynchronisation, renaming 2.2 IDs and
 * converting 2.2 pictures. Building serialises the frames through WriteFrames as 2.3 or 2.4, never
 * 2.2, and saving hands the tag to id3container's PlanSave and Apply calls. The size and count
 * limits bound memory use on hostile input.
 */
#include "formats/id3v2/ID3v2Tag.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/ByteReader.h"
#include "core/Checksum.h"
#include "core/Text.h"
#include "formats/id3v2/ID3v2Container.h"
#include "formats/common/FileKind.h"

namespace bexo {

namespace {

// Tags and frames are refused from this size on: the syncsafe fields cannot express more.
constexpr int64_t kMaxTagSize = int64_t(1) << 28;
// Caps inflated output, both per frame and as the shared budget in DeCompressAllFrames.
constexpr size_t kMaxInflate = size_t(1) << 28;
// No real tag comes near this many frames; a hostile one of tiny frames would otherwise cost
// gigabytes of frame objects.
constexpr size_t kMaxFrames = 65536;

// Frame IDs count as well formed only with uppercase ASCII letters and digits.
bool IdChar(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// One row of the 2.2-to-2.3/2.4 ID table; ConvertV22 scans the rows linearly.
struct V22Map {
  const char* from;
  const char* to;
};
const V22Map kV22[] = {
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"}, {"EQU", "EQUA"},
    {"GEO", "GEOB"}, {"GP1", "GRP1"}, {"IPL", "TIPL"}, {"LNK", "LINK"}, {"MCI", "MCDI"}, {"MLL", "MLLT"},
    {"MVI", "MVIN"}, {"MVN", "MVNM"}, {"PIC", "APIC"}, {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"},
    {"SLT", "SYLT"}, {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCO", "TCON"},
    {"TCP", "TCMP"}, {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"}, {"TFT", "TFLT"},
    {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"}, {"TMT", "TMED"}, {"TOA", "TOPE"},
    {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"}, {"TOT", "TOAL"}, {"TP1", "TPE1"}, {"TP2", "TPE2"},
    {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"},
    {"TRK", "TRCK"}, {"TRN", "TRSN"}, {"TRO", "TRSO"}, {"TS2", "TSO2"}, {"TSA", "TSOA"}, {"TSC", "TSOC"},
    {"TSI", "TSIZ"}, {"TSP", "TSOP"}, {"TSS", "TSSE"}, {"TST", "TSOT"}, {"TT1", "TIT1"}, {"TT2", "TIT2"},
    {"TT3", "TIT3"}, {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"}, {"ULT", "USLT"},
    {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"}, {"WPB", "WPUB"},
    {"WXX", "WXXX"},
};

// An ID not in the table comes back unchanged, so it stays three characters long and
// FrameIsWritten later refuses it.
std::string ConvertV22(const std::string& id) {
  for (const auto& m : kV22)
    if (id == m.from) return m.to;
  return id;
}

// Drops every 0x00 that directly follows 0xFF.
std::vector<uint8_t> Deunsync(std::span<const uint8_t> in) {
  std::vector<uint8_t> out;
  out.reserve(in.size());
  // Cleared after a byte is dropped, so FF 00 00 becomes FF 00: only the zero right after FF is
  // removed.
  bool lastFF = false;
  for (uint8_t b : in) {
    if (lastFF && b == 0x00) {
      lastFF = false;
      continue;
    }
    out.push_back(b);
    lastFF = b == 0xFF;
  }
  return out;
}

// Inserts 0x00 after any 0xFF that ends the data or is followed by 0x00 or a byte of 0xE0 or more;
// FF E0 becomes FF 00 E0 and FF 00 becomes FF 00 00, which Deunsync turns back into FF 00.
std::vector<uint8_t> Unsync(std::span<const uint8_t> in) {
  std::vector<uint8_t> out;
  out.reserve(in.size() + in.size() / 64 + 1);
  for (size_t i = 0; i < in.size(); ++i) {
    out.push_back(in[i]);
    if (in[i] == 0xFF && (i + 1 == in.size() || in[i + 1] == 0x00 || in[i + 1] >= 0xE0)) out.push_back(0x00);
  }
  return out;
}

// Takes 7 bits from each byte, so the largest value is 2^28 - 1; 00 00 02 01 reads as 2*128 + 1 =
// 257.
uint32_t Syncsafe(const uint8_t* b) {
  return (uint32_t(b[0] & 0x7F) << 21) | (uint32_t(b[1] & 0x7F) << 14) | (uint32_t(b[2] & 0x7F) << 7) | (b[3] & 0x7F);
}
// Ordinary big-endian 32-bit read, used where a size may have been stored without the syncsafe
// encoding.
uint32_t Plain32(const uint8_t* b) {
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}
// A set high bit means the four bytes cannot be syncsafe, which the callers use to fall back to a
// plain read.
bool HasHighBit(const uint8_t* b) { return ((b[0] | b[1] | b[2] | b[3]) & 0x80) != 0; }

}  // namespace

// Checks length (3 for major version 2, else 4) and that every character is A-Z or 0-9.
bool IsValidFrameID(const std::string& id, int majorVersion) {
  size_t n = majorVersion == 2 ? 3 : 4;
  if (id.size() != n) return false;
  for (char c : id)
    if (!IdChar(uint8_t(c))) return false;
  return true;
}

// Specific four-character IDs are matched first; anything else falls back on its first letter, so
// "TXXX" gives ftUserText, "TALB" ftText, "WOAR" ftURL and "PRIV" ftBinary. Three-character IDs
// skip the specific list.
TFrameKind FrameKindOf(const std::string& id) {
  if (id.size() == 4) {
    // Packs a four-character literal into a big-endian integer so each ID test is one compare.
    auto code = [](const char (&c)[5]) {
      return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
             uint32_t(uint8_t(c[3]));
    };
    const uint32_t v = uint32_t(uint8_t(id[0])) << 24 | uint32_t(uint8_t(id[1])) << 16 |
                       uint32_t(uint8_t(id[2])) << 8 | uint32_t(uint8_t(id[3]));
    if (v == code("PCNT")) return ftCounter;
    if (v == code("SESC") || v == code("SEBR") || v == code("SEFC") || v == code("GEOB") || v == code("APIC"))
      return ftBinary;
    if (v == code("WXXX")) return ftUserURL;
    if (v == code("TIPL") || v == code("TMCL")) return ftList;
    if (v == code("COMM") || v == code("USLT")) return ftContent;
    if (v == code("TXXX")) return ftUserText;
  }
  if (!id.empty() && id[0] == 'W') return ftURL;
  if (!id.empty() && id[0] == 'T') return ftText;
  return ftBinary;
}

// ---- TID3v2Frame --------------------------------------------------------------------------------

int TID3v2Frame::Index() const {
  // Linear search of the parent's list; -1 when the frame has no parent or is not in it.
  if (!Parent) return -1;
  for (size_t i = 0; i < Parent->Frames.size(); ++i)
    if (Parent->Frames[i] == this) return int(i);
  return -1;
}

// Clears only the state that describes how Data is encoded; preservation, read-only and grouping
// flags stay.
void TID3v2Frame::ResetContentFlags() {
  Compressed = false;
  Encrypted = false;
  Unsynchronised = false;
  DecompressFailed = false;
  ShortHeaderVersion = 0;
  EncryptionMethod = 0;
}

// 2.3 flag layout; it has no per-frame unsynchronisation bit, and a compressed 2.3 frame always
// carries a 4-byte decompressed size, so DataLengthIndicator follows Compressed.
void TID3v2Frame::DecodeFlags3(uint16_t w) {
  Flags = w;
  TagAlterPreservation = w & 0x8000;
  FileAlterPreservation = w & 0x4000;
  ReadOnly = w & 0x2000;
  Compressed = w & 0x0080;
  Encrypted = w & 0x0040;
  GroupingIdentity = w & 0x0020;
  Unsynchronised = false;
  DataLengthIndicator = Compressed;
}

// 2.4 flag layout, with every bit in a different position from 2.3.
void TID3v2Frame::DecodeFlags4(uint16_t w) {
  Flags = w;
  TagAlterPreservation = w & 0x4000;
  FileAlterPreservation = w & 0x2000;
  ReadOnly = w & 0x1000;
  GroupingIdentity = w & 0x0040;
  Compressed = w & 0x0008;
  Encrypted = w & 0x0004;
  Unsynchronised = w & 0x0002;
  DataLengthIndicator = w & 0x0001;
}

// Inverse of DecodeFlags3; Unsynchronised and DataLengthIndicator have no bit in this layout.
uint16_t TID3v2Frame::EncodeFlags3() const {
  uint16_t w = 0;
  if (TagAlterPreservation) w |= 0x8000;
  if (FileAlterPreservation) w |= 0x4000;
  if (ReadOnly) w |= 0x2000;
  if (Compressed) w |= 0x0080;
  if (Encrypted) w |= 0x0040;
  if (GroupingIdentity) w |= 0x0020;
  return w;
}

uint16_t TID3v2Frame::EncodeFlags4() const {
  uint16_t w = 0;
  if (TagAlterPreservation) w |= 0x4000;
  if (FileAlterPreservation) w |= 0x2000;
  if (ReadOnly) w |= 0x1000;
  if (GroupingIdentity) w |= 0x0040;
  if (Compressed) w |= 0x0008;
  if (Encrypted) w |= 0x0004;
  if (Unsynchronised) w |= 0x0002;
  // A compressed 2.4 frame must carry a data length, so the bit is set whenever Compressed is.
  if (DataLengthIndicator || Compressed) w |= 0x0001;
  return w;
}

// Refuses empty, encrypted or already compressed data. On success Data holds the zlib stream and
// the original size is kept both as a number and as four syncsafe DataLengthBytes; 300 bytes
// become 00 00 02 2C.
bool TID3v2Frame::Compress() {
  if (Data.empty() || Encrypted || Compressed) return false;
  // Starts as the worst-case output size; compress2 overwrites it with the real compressed length.
  uLongf bound = compressBound(uLong(Data.size()));
  std::vector<uint8_t> out(bound);
  if (compress2(out.data(), &bound, Data.data(), uLong(Data.size()), Z_BEST_COMPRESSION) != Z_OK || bound == 0)
    return false;
  out.resize(bound);
  DataLengthIndicatorValue = uint32_t(Data.size());
  uint32_t v = DataLengthIndicatorValue;
  DataLengthBytes[0] = uint8_t((v >> 21) & 0x7F);
  DataLengthBytes[1] = uint8_t((v >> 14) & 0x7F);
  DataLengthBytes[2] = uint8_t((v >> 7) & 0x7F);
  DataLengthBytes[3] = uint8_t(v & 0x7F);
  Data = std::move(out);
  Compressed = true;
  DataLengthIndicator = true;
  return true;
}

// Inflates in 64 KiB steps with output capped at min(limit, kMaxInflate). On a stream error,
// truncated input, a stream of 4 bytes or fewer, or output past the cap, it sets DecompressFailed
// and leaves Data untouched.
bool TID3v2Frame::DeCompress(size_t limit) {
  if (!Compressed || Encrypted) return false;
  if (Data.size() <= 4) {
    DecompressFailed = true;
    return false;
  }
  z_stream zs{};
  // An init failure returns false without marking the frame failed.
  if (inflateInit(&zs) != Z_OK) return false;
  std::vector<uint8_t> out;
  std::vector<uint8_t> buf(64 * 1024);
  zs.next_in = Data.data();
  zs.avail_in = uInt(Data.size());
  int rc = Z_OK;
  bool ok = false;
  while (true) {
    zs.next_out = buf.data();
    zs.avail_out = uInt(buf.size());
    rc = inflate(&zs, Z_NO_FLUSH);
    size_t got = buf.size() - zs.avail_out;
    // Checked before appending, so output never passes the cap; a chunk that would cross it fails
    // the whole frame.
    if (out.size() + got > std::min(limit, kMaxInflate)) break;
    out.insert(out.end(), buf.begin(), buf.begin() + long(got));
    if (rc == Z_STREAM_END) {
      ok = true;
      break;
    }
    if (rc != Z_OK) break;
    // No output and no input left means the stream was cut short; stopping here avoids looping
    // forever.
    if (got == 0 && zs.avail_in == 0) break;
  }
  inflateEnd(&zs);
  if (!ok) {
    DecompressFailed = true;
    return false;
  }
  Data = std::move(out);
  Compressed = false;
  DataLengthIndicator = false;
  DataLengthIndicatorValue = uint32_t(Data.size());
  DecompressFailed = false;
  return true;
}

bool TID3v2Frame::RemoveUnsynchronisation() {
  // Records the state before removal so callers can tell the frame was unsynchronised.
  WasUnsynchronised = Unsynchronised;
  if (!Unsynchronised) return true;
  Data = Deunsync(Data);
  Unsynchronised = false;
  return true;
}

bool TID3v2Frame::ApplyUnsynchronisation() {
  // Guarded by the flag, because unsynchronising twice would insert extra zeros that one Deunsync
  // does not remove.
  if (Unsynchronised) return true;
  Data = Unsync(Data);
  Unsynchronised = true;
  return true;
}

// Copies every field but keeps this frame's own Parent, so the frame stays in the list of the tag
// that owns it.
bool TID3v2Frame::Assign(const TID3v2Frame& s) {
  if (&s == this) return true;
  TID3v2Tag* parent = Parent;
  *this = s;
  Parent = parent;
  return true;
}

// Resets to a default frame while keeping membership in the same tag.
void TID3v2Frame::Clear() {
  TID3v2Tag* parent = Parent;
  *this = TID3v2Frame(parent);
}

// ---- TID3v2Tag: lifetime ------------------------------------------------------------------------

TID3v2Tag::TID3v2Tag() { Clear(); }

// The tag owns its frames, so they are freed with it.
TID3v2Tag::~TID3v2Tag() { DeleteAllFrames(); }

// Resets to an empty, unloaded 2.3 tag.
void TID3v2Tag::Clear() {
  DeleteAllFrames();
  SourceFileName.clear();
  Loaded = false;
  MajorVersion = 3;
  MinorVersion = 0;
  Flags = 0;
  Unsynchronised = Compressed = ExtendedHeader = Experimental = FooterPresent = false;
  Size = 0;
  ExtendedHeaderFlags = 0;
  ExtendedHeaderData.clear();
  PaddingSize = 0;
  WasUnsynchronised = false;
  Error = false;
  FileSize = 0;
  Location = TID3v2Location();
  Attributes.Clear();
}

// Deep copy: each source frame is duplicated into a new frame parented to this tag. If anything
// throws, false is returned and the frames copied so far stay.
bool TID3v2Tag::Assign(const TID3v2Tag& s) {
  if (&s == this) return true;
  try {
    DeleteAllFrames();
    SourceFileName = s.SourceFileName;
    Loaded = s.Loaded;
    MajorVersion = s.MajorVersion;
    MinorVersion = s.MinorVersion;
    Flags = s.Flags;
    Unsynchronised = s.Unsynchronised;
    Compressed = s.Compressed;
    ExtendedHeader = s.ExtendedHeader;
    Experimental = s.Experimental;
    FooterPresent = s.FooterPresent;
    Size = s.Size;
    ExtendedHeaderFlags = s.ExtendedHeaderFlags;
    ExtendedHeaderData = s.ExtendedHeaderData;
    PaddingSize = s.PaddingSize;
    PaddingToWrite = s.PaddingToWrite;
    WasUnsynchronised = s.WasUnsynchronised;
    Error = s.Error;
    FileSize = s.FileSize;
    Location = s.Location;
    Attributes = s.Attributes;
    for (const TID3v2Frame* f : s.Frames) {
      auto* n = new TID3v2Frame(this);
      n->Assign(*f);
      Frames.push_back(n);
    }
    return true;
  } catch (...) {
    return false;
  }
}

// ---- Frame list ---------------------------------------------------------------------------------

int TID3v2Tag::AddFrame(const std::string& frameID) {
  // Appends an empty frame; duplicate IDs are allowed. Returns its index.
  auto* f = new TID3v2Frame(this);
  f->ID = frameID;
  Frames.push_back(f);
  return int(Frames.size()) - 1;
}

// Out-of-range indices return false; after a delete, later indices shift down by one.
bool TID3v2Tag::DeleteFrame(int index) {
  if (index < 0 || index >= int(Frames.size())) return false;
  delete Frames[size_t(index)];
  Frames.erase(Frames.begin() + index);
  return true;
}

// Removes only the first frame with this ID; when none exists FrameExists gives -1 and this
// returns false.
bool TID3v2Tag::DeleteFrame(const std::string& frameID) { return DeleteFrame(FrameExists(frameID)); }

void TID3v2Tag::DeleteAllFrames() {
  for (TID3v2Frame* f : Frames) delete f;
  Frames.clear();
}

void TID3v2Tag::DeleteAllCoverArts() {
  // Runs backwards so deleting a frame does not shift an unvisited one into the current index.
  for (int i = int(Frames.size()) - 1; i >= 0; --i)
    if (Frames[size_t(i)]->ID == "APIC") DeleteFrame(i);
}

// Index of the first frame with this ID, or -1.
int TID3v2Tag::FrameExists(const std::string& id) const {
  for (size_t i = 0; i < Frames.size(); ++i)
    if (Frames[i]->ID == id) return int(i);
  return -1;
}

int TID3v2Tag::FrameTypeCount(const std::string& id) const {
  int n = 0;
  for (const auto* f : Frames)
    if (f->ID == id) ++n;
  return n;
}

int TID3v2Tag::CoverArtCount() const { return FrameTypeCount("APIC"); }

void TID3v2Tag::ReSetAlreadyParsedState() {
  for (auto* f : Frames) f->AlreadyParsed = false;
}

// Frames with empty data, or with an ID that is not four printable ASCII characters, are left out
// of every build; this also drops unmapped three-character 2.2 IDs.
bool TID3v2Tag::FrameIsWritten(int index) const {
  const TID3v2Frame* f = frame(index);
  if (!f || f->Data.empty() || f->ID.size() != 4) return false;
  // IDs outside A-Z/0-9 that some writers use are kept as long as they are printable.
  for (char c : f->ID)
    if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E) return false;
  return true;
}

// Payload size on disk without the 10-byte header: data plus 1 byte each for encryption method and
// group, plus 4 for a data length. A 2.4 compressed, grouped frame of 100 bytes gives 105. Clamped
// to 32 bits.
uint32_t TID3v2Tag::FullFrameSize(int index) const {
  const TID3v2Frame* f = frame(index);
  if (!f) return 0;
  uint64_t n = f->Data.size();
  if (MajorVersion == 2) return uint32_t(n);
  if (f->Encrypted) n += 1;
  if (f->GroupingIdentity) n += 1;
  if (MajorVersion == 4) {
    if (f->DataLengthIndicator || f->Compressed) n += 4;
  } else if (f->Compressed) {
    n += 4;
  }
  return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(n);
}

// Sums raw Data sizes of frames with well-formed four-character IDs; headers and extra bytes are
// not counted.
int64_t TID3v2Tag::CalculateTotalFramesSize() const {
  int64_t n = 0;
  for (size_t i = 0; i < Frames.size(); ++i)
    if (IsValidFrameID(Frames[i]->ID, 3)) n += int64_t(Frames[i]->Data.size());
  return n;
}

// 10 for the tag header, 10 plus FullFrameSize per written frame, then padding; frames of 20 and
// 30 bytes with padding 100 give 10 + 30 + 40 + 100 = 180.
int64_t TID3v2Tag::CalculateTagSize(uint32_t paddingSize) const {
  int64_t n = 10;
  for (size_t i = 0; i < Frames.size(); ++i)
    if (FrameIsWritten(int(i))) n += 10 + int64_t(FullFrameSize(int(i)));
  return n + paddingSize;
}

bool TID3v2Tag::RemoveUnsynchronisationOnAllFrames() {
  try {
    for (auto* f : Frames) f->RemoveUnsynchronisation();
    // The tag flag changes only after every frame has been converted.
    Unsynchronised = false;
    return true;
  } catch (...) {
    return false;
  }
}

bool TID3v2Tag::ApplyUnsynchronisationOnAllFrames() {
  try {
    for (auto* f : Frames) f->ApplyUnsynchronisation();
    Unsynchronised = true;
    return true;
  } catch (...) {
    return false;
  }
}

bool TID3v2Tag::DeCompressAllFrames() {
  try {
    // One budget for the whole tag, so many small bombs cannot add up either.
    size_t budget = kMaxInflate;
    for (auto* f : Frames) {
      if (!f->Compressed || f->Encrypted) continue;
      // A successful frame takes its inflated size out of the budget, floored at zero; a failed
      // one costs nothing.
      if (f->DeCompress(budget)) budget -= std::min(budget, f->Data.size());
    }
    return true;
  } catch (...) {
    return false;
  }
}

// ---- Building ----------------------------------------------------------------------------------

namespace {

// Serialises the frames of a tag in `version` (3 or 4). Frames are written without unsynchronisation.
bool WriteFrames(const TID3v2Tag& tag, int version, ByteWriter& w) {
  // Order of extra bytes differs by version: 2.4 writes group, encryption, data length; 2.3 writes
  // data length, encryption, group. Both match what WalkFrames reads back.
  for (int i = 0; i < tag.FrameCount(); ++i) {
    if (!tag.FrameIsWritten(i)) continue;
    const TID3v2Frame& f = *tag.Frames[size_t(i)];
    if (f.ShortHeaderVersion != 0) {
      // Back as it was read: written with plain flags, its bytes would turn into content. In the
      // other version the same flags ask for the same extra bytes; a frame they would fit there
      // has no form that stays opaque and is left out.
      TID3v2Frame read;
      if (f.ShortHeaderVersion == 3) read.DecodeFlags3(f.Flags);
      else read.DecodeFlags4(f.Flags);
      // Extras are counted as the target version would read them. If the data could hold them
      // (size >= extras) the frame is skipped; otherwise it is written with its original flags and
      // raw bytes. Grouping plus encryption with 1 data byte needs 2, so it is kept.
      size_t extras = (read.Encrypted ? 1 : 0) + (read.GroupingIdentity ? 1 : 0) +
                      ((version == 4 ? read.DataLengthIndicator || read.Compressed : read.Compressed) ? 4 : 0);
      if (f.Data.size() >= extras) continue;
      w.append(std::string_view(f.ID.data(), 4));
      if (version == 4) w.syncsafe32(uint32_t(f.Data.size())).u16be(read.EncodeFlags4());
      else w.u32be(uint32_t(f.Data.size())).u16be(read.EncodeFlags3());
      w.append(f.Data);
      continue;
    }
    std::vector<uint8_t> plain;
    // Output is never unsynchronised, so data still holding the encoding is decoded first.
    if (f.Unsynchronised) plain = Deunsync(f.Data);
    const std::vector<uint8_t>& data = f.Unsynchronised ? plain : f.Data;
    // A frame that stays compressed or encrypted keeps the data length it was read with; any other
    // frame states its true size.
    bool opaque = f.Compressed || f.Encrypted;
    uint64_t extras = (f.Encrypted ? 1 : 0) + (f.GroupingIdentity ? 1 : 0);
    bool dli = version == 4 ? (f.DataLengthIndicator || f.Compressed) : f.Compressed;
    if (dli) extras += 4;
    uint64_t size = data.size() + extras;
    // One oversized frame fails the whole serialisation, and BuildTag then reports failure.
    if (size >= uint64_t(kMaxTagSize)) return false;
    w.append(std::string_view(f.ID.data(), 4));
    uint8_t dl[4];
    // Opaque frames reuse the stored data length bytes; others encode the real size, syncsafe for
    // 2.4 and plain for 2.3.
    if (opaque) {
      std::memcpy(dl, f.DataLengthBytes, 4);
    } else {
      uint32_t v = uint32_t(data.size());
      if (version == 4) {
        dl[0] = uint8_t((v >> 21) & 0x7F), dl[1] = uint8_t((v >> 14) & 0x7F), dl[2] = uint8_t((v >> 7) & 0x7F),
        dl[3] = uint8_t(v & 0x7F);
      } else {
        dl[0] = uint8_t(v >> 24), dl[1] = uint8_t(v >> 16), dl[2] = uint8_t(v >> 8), dl[3] = uint8_t(v);
      }
    }
    if (version == 4) {
      w.syncsafe32(uint32_t(size));
      // Scratch frame used only to encode the flags, with the data length bit forced to match what
      // is written; its Unsynchronised stays false so bit 0x0002 is never set.
      TID3v2Frame copy;
      copy.TagAlterPreservation = f.TagAlterPreservation;
      copy.FileAlterPreservation = f.FileAlterPreservation;
      copy.ReadOnly = f.ReadOnly;
      copy.GroupingIdentity = f.GroupingIdentity;
      copy.Compressed = f.Compressed;
      copy.Encrypted = f.Encrypted;
      copy.DataLengthIndicator = dli;
      w.u16be(copy.EncodeFlags4());
      if (f.GroupingIdentity) w.u8(f.GroupIdentifier);
      if (f.Encrypted) w.u8(f.EncryptionMethod);
      if (dli) w.append(std::span<const uint8_t>(dl, 4));
    } else {
      w.u32be(uint32_t(size));
      w.u16be(f.EncodeFlags3());
      if (dli) w.append(std::span<const uint8_t>(dl, 4));
      if (f.Encrypted) w.u8(f.EncryptionMethod);
      if (f.GroupingIdentity) w.u8(f.GroupIdentifier);
    }
    w.append(data);
  }
  return true;
}

}  // namespace

// Writes a 10-byte header ("ID3", version, revision 0, only the experimental flag, syncsafe body
// size), the frames and zero padding; no extended header, footer or tag-level unsynchronisation. A
// 2.2 tag is built as 2.3 without changing MajorVersion. Returns 0, 8 for other versions, or 65535
// on overflow or exception.
int TID3v2Tag::BuildTag(uint32_t paddingSize, std::vector<uint8_t>& out) {
  try {
    int version = MajorVersion == 2 ? 3 : MajorVersion;
    if (version != 3 && version != 4) return 8;
    ByteWriter frames;
    if (!WriteFrames(*this, version, frames)) return 65535;
    int64_t total = 10 + int64_t(frames.size()) + paddingSize;
    // The syncsafe size field holds at most 2^28 - 1; 180 frame bytes plus 100 padding give 280,
    // written 00 00 02 18.
    if (total - 10 >= kMaxTagSize) return 65535;
    ByteWriter w;
    w.append("ID3").u8(uint8_t(version)).u8(0).u8(Experimental ? 0x20 : 0x00);
    w.syncsafe32(uint32_t(total - 10));
    w.append(frames.bytes());
    w.zeros(paddingSize);
    out = std::move(w.bytes());
    return 0;
  } catch (...) {
    return 65535;
  }
}

// CRC-32 over the serialised frames only, without header or padding; 0 when serialisation fails.
uint32_t TID3v2Tag::CalculateTagCRC32() {
  ByteWriter w;
  int version = MajorVersion == 2 ? 3 : MajorVersion;
  if (!WriteFrames(*this, version, w)) return 0;
  return checksum::Crc32(w.bytes());
}

// ---- Reading ------------------------------------------------------------------------------------

namespace {

// Result of one frame walk. It owns its frames until they are moved out, so the walk that loses in
// LoadTagFromBytes frees its frames on destruction. clean means the walk reached the end or
// padding; padding counts bytes from the first zero byte.
struct TWalk {
  std::vector<TID3v2Frame*> frames;
  bool clean = false;
  bool error = false;
  uint32_t padding = 0;
  ~TWalk() {
    for (auto* f : frames) delete f;
  }
};

// True when `pos` is where a frame walk may stand: the end, zero padding, or a valid frame ID.
bool PlausibleNext(ByteReader body, size_t pos, int version) {
  // Takes the reader by value, so seeking here never moves the caller's position.
  if (pos == body.size()) return true;
  if (pos > body.size()) return false;
  body.seek(pos);
  auto p = body.peek(1);
  if (p.empty()) return false;
  // A zero byte is accepted as the start of padding.
  if (p[0] == 0) return true;
  size_t idLen = version == 2 ? 3 : 4;
  auto id = body.peek(idLen);
  if (id.size() != idLen) return false;
  for (uint8_t c : id)
    if (!IdChar(c)) return false;
  return true;
}

// True when the 2.4 frames from `pos` on chain up with syncsafe sizes: each header's size fits what
// is left, up to the end, zero padding, or a run of frames long enough to be no accident. The walk
// keeps a frame whose ID holds odd characters, so such a frame (which a save writes back as it is)
// must not make the frame before it look as if its size were stored plain.
bool SyncsafeChain(ByteReader body, size_t pos) {
  // Sixteen frames chaining cleanly are taken as proof that sizes are syncsafe.
  constexpr int kEnough = 16;
  for (int n = 0; n < kEnough; ++n) {
    if (pos == body.size()) return true;
    if (pos > body.size()) return false;
    body.seek(pos);
    auto head = body.peek(10);
    // Tested before the length check so a short run of zero padding at the end still counts as a
    // clean stop.
    if (!head.empty() && head[0] == 0) return true;
    if (head.size() < 10) return false;
    // Size bytes with a high bit are read plain, the same way WalkFrames reads them.
    uint32_t size = HasHighBit(head.data() + 4) ? Plain32(head.data() + 4) : Syncsafe(head.data() + 4);
    // head has 10 bytes here, so pos + 10 <= size and the subtraction cannot wrap.
    if (size > body.size() - pos - 10) return false;
    pos += 10 + size;
  }
  return true;
}

// Walks the frames of a tag body. `frameUnsync` removes unsynchronisation from each frame's data
// (2.4 with the tag flag, or the per-frame form of a 2.2/2.3 tag).
void WalkFrames(TID3v2Tag* tag, ByteReader body, int version, bool frameUnsync, bool, TWalk& out) {
  // A 2.2 header is a 3-byte ID and a 3-byte size with no flags; later versions use a 4-byte ID, a
  // 4-byte size and 2 flag bytes.
  const size_t headerLen = version == 2 ? 6 : 10;
  while (true) {
    if (body.remaining() == 0) {
      out.clean = true;
      return;
    }
    // The first zero byte ends the walk; everything after it counts as padding even if it is not
    // all zeros.
    if (body.peek(1)[0] == 0) {
      out.padding = uint32_t(body.remaining());
      out.clean = true;
      return;
    }
    // A truncated header or too many frames stops the walk with an error, keeping the frames read
    // so far.
    if (body.remaining() < headerLen || out.frames.size() >= kMaxFrames) {
      out.error = true;
      return;
    }
    size_t start = body.position();
    std::string id;
    uint32_t size = 0;
    uint16_t flags = 0;
    if (version == 2) {
      id = body.str(3);
      size = body.u24be();
    } else {
      id = body.str(4);
      auto raw = body.bytes(4);
      flags = body.u16be();
      // Bytes 00 00 01 00 read 128 syncsafe and 256 plain. The plain reading wins only when the
      // syncsafe end is not plausible, the plain end is, and the syncsafe chain from there fails.
      if (version == 4 && !HasHighBit(raw.data())) {
        uint32_t safe = Syncsafe(raw.data());
        uint32_t plain = Plain32(raw.data());
        size = safe;
        // Some writers store 2.4 frame sizes plain: take that reading when only it lands on a frame.
        if (safe != plain && !PlausibleNext(body, start + 10 + safe, 4) && PlausibleNext(body, start + 10 + plain, 4) &&
            !SyncsafeChain(body, start + 10 + safe))
          size = plain;
      } else {
        size = Plain32(raw.data());
      }
    }
    // A size past the remaining body ends the walk before any frame object is made.
    if (!body || size > body.remaining()) {
      out.error = true;
      return;
    }
    ByteReader data = body.sub(size);
    auto* f = new TID3v2Frame(tag);
    out.frames.push_back(f);
    f->ID = id;
    // StoredID keeps the ID exactly as read, before any 2.2 renaming.
    f->StoredID = id;
    f->Size = size;
    if (version == 3) f->DecodeFlags3(flags);
    if (version == 4) f->DecodeFlags4(flags);
    bool ok = true;
    // Extra header bytes are read in each version's order; a 2.3 data length is plain, a 2.4 one
    // is syncsafe unless a high bit shows it was stored plain.
    if (version == 3) {
      if (f->Compressed) {
        auto dl = data.bytes(4);
        if (data) {
          std::memcpy(f->DataLengthBytes, dl.data(), 4);
          f->DataLengthIndicatorValue = Plain32(dl.data());
        }
      }
      if (f->Encrypted) f->EncryptionMethod = data.u8();
      if (f->GroupingIdentity) f->GroupIdentifier = data.u8();
    } else if (version == 4) {
      if (f->GroupingIdentity) f->GroupIdentifier = data.u8();
      if (f->Encrypted) f->EncryptionMethod = data.u8();
      if (f->DataLengthIndicator) {
        auto dl = data.bytes(4);
        if (data) {
          std::memcpy(f->DataLengthBytes, dl.data(), 4);
          f->DataLengthIndicatorValue = HasHighBit(dl.data()) ? Plain32(dl.data()) : Syncsafe(dl.data());
        }
      }
    }
    if (!data) {
      // The extra header bytes do not fit: keep the frame's bytes as they are, without meaning.
      ok = false;
      // Takes the raw payload again from just after the header, since the failed reads moved the
      // sub-reader. The raw Flags stay, and WriteFrames decodes them with ShortHeaderVersion to
      // write the frame back unchanged.
      data = ByteReader(body.span().subspan(start + headerLen, size));
      f->Compressed = f->Encrypted = f->GroupingIdentity = f->DataLengthIndicator = false;
      f->DecompressFailed = true;  // opaque: never read as content
      f->ShortHeaderVersion = version;
    }
    auto bytes = data.rest();
    // Tag-wide per-frame decoding or the 2.4 frame flag triggers it; an opaque frame keeps its
    // bytes raw.
    bool unsync = frameUnsync || (version == 4 && f->Unsynchronised);
    if (unsync && ok) {
      f->Data = Deunsync(bytes.span());
      f->WasUnsynchronised = true;
    } else {
      f->Data.assign(bytes.span().begin(), bytes.span().end());
    }
    // After loading, Data never holds unsynchronised bytes, so the flag is always false here.
    f->Unsynchronised = false;
    if (version == 2) {
      f->ID = ConvertV22(id);
    }
  }
}

// Reads a 2.2 picture (encoding byte, 3-character image format, picture type, description, image
// data) and replaces it with a 2.3-style picture through SetUnicodeCoverPictureFromStream. Fewer
// than 5 bytes leaves the frame as it is.
void ConvertPic(TID3v2Tag& tag, int index) {
  TID3v2Frame* f = tag.Frames[size_t(index)];
  ByteReader r(f->Data);
  uint8_t enc = r.u8();
  std::string fmt = r.str(3);
  uint8_t type = r.u8();
  if (!r) return;
  // Description in the frame's encoding.
  auto restSpan = r.rest().span();
  std::vector<uint8_t> rest(restSpan.begin(), restSpan.end());
  size_t i = 0;
  std::string desc;
  // Encodings 1 and 2 are UTF-16, ended by a zero pair at an even offset (1 with a byte-order
  // mark, 2 big-endian); the rest end at one zero byte, 3 as UTF-8 with a CP1252 fallback, others
  // as Latin-1.
  if (enc == 1 || enc == 2) {
    while (i + 1 < rest.size() && !(rest[i] == 0 && rest[i + 1] == 0)) i += 2;
    std::span<const uint8_t> s(rest.data(), std::min(i, rest.size()));
    desc = enc == 1 ? text::Utf16BomToUtf8(s) : text::Utf16ToUtf8(s, text::Endian::Big);
    // Steps over the terminator; the min keeps an unterminated description from running past the
    // end, leaving an empty picture.
    i = std::min(i + 2, rest.size());
  } else {
    while (i < rest.size() && rest[i] != 0) ++i;
    std::span<const uint8_t> s(rest.data(), i);
    desc = enc == 3 ? text::Utf8OrCp1252(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()))
                    : text::Latin1ToUtf8(s);
    i = std::min(i + 1, rest.size());
  }
  std::vector<uint8_t> picture(rest.begin() + long(i), rest.end());
  std::string f2;
  // NULs are dropped and letters uppercased, so "jpg" becomes "JPG" and maps to image/jpeg;
  // unknown formats pass through as the uppercased letters.
  for (char c : fmt)
    if (c) f2 += text::AsciiUpper(c);
  std::string mime = f2 == "JPG" ? "image/jpeg" : f2 == "PNG" ? "image/png" : f2 == "GIF" ? "image/gif"
                   : f2 == "BMP" ? "image/bmp" : f2;
  tag.SetUnicodeCoverPictureFromStream(index, desc, picture, mime, type);
}

}  // namespace

// Returns 1 when the "ID3" mark or the full header is missing or the size has a high bit, 8 for
// majors outside 2 to 4, 0 on success and 65535 on exception.
int TID3v2Tag::LoadTagFromBytes(const std::vector<uint8_t>& bytes) {
  try {
    ByteReader r(bytes);
    if (!r.expect("ID3")) return 1;
    uint8_t major = r.u8();
    uint8_t minor = r.u8();
    uint8_t flags = r.u8();
    auto sizeBytes = r.bytes(4);
    if (!r) return 1;
    if (HasHighBit(sizeBytes.data())) return 1;
    if (major < 2 || major > 4) return 8;
    MajorVersion = major;
    MinorVersion = minor;
    Flags = flags;
    // Bit 0x40 means compression in 2.2 but an extended header later; the footer bit exists only
    // in 2.4.
    Unsynchronised = flags & 0x80;
    if (major == 2) {
      Compressed = flags & 0x40;
    } else {
      ExtendedHeader = flags & 0x40;
      Experimental = flags & 0x20;
      FooterPresent = major == 4 && (flags & 0x10);
    }
    // The stored size excludes the 10-byte header; Size includes it.
    uint32_t bodySize = Syncsafe(sizeBytes.data());
    Size = bodySize + 10;
    // A body cut short by the buffer is parsed as far as it goes and the tag marked in error.
    size_t available = std::min<size_t>(bodySize, r.remaining());
    if (available < bodySize) Error = true;
    ByteReader body = r.sub(available);

    // The extended header.
    if (ExtendedHeader && body.remaining() >= 4) {
      auto p = body.peek(4);
      // If the body opens with four ID characters, the extended header flag is taken as wrong and
      // frames are read from the start.
      bool looksLikeFrame = true;
      for (uint8_t c : p)
        if (!IdChar(c)) looksLikeFrame = false;
      if (looksLikeFrame) {
        ExtendedHeader = false;
      }
    }
    std::vector<uint8_t> deunsynced;
    // 2.3 unsynchronisation covers the whole body, extended header included, so a decoded copy is
    // kept for the whole-body walk.
    if (major == 3 && Unsynchronised) {
      deunsynced = Deunsync(body.span());
    }
    // 2.3 stores a plain size excluding itself, then 2 flag bytes; 2.4 stores a syncsafe size
    // including its own 4 bytes. In 2.4 size 6 leaves two bytes: a flag-byte count, then the
    // flags.
    auto readExtended = [&](ByteReader& b) -> bool {
      if (!ExtendedHeader) return true;
      if (major == 3) {
        uint32_t size = b.u32be();
        if (!b || size < 2 || size > b.remaining()) return false;
        ExtendedHeaderFlags = b.u16be();
        auto d = b.bytes(size - 2);
        ExtendedHeaderData.assign(d.begin(), d.end());
        return bool(b);
      }
      uint32_t size = b.syncsafe32();
      // The stated size includes its own four bytes; the header ends there whatever its flags say.
      if (!b || size < 6 || size - 4 > b.remaining()) return false;
      auto d = b.bytes(size - 4);
      ExtendedHeaderData.assign(d.begin(), d.end());
      if (d.size() >= 2) ExtendedHeaderFlags = d[1];
      return bool(b);
    };

    TWalk chosen;
    TWalk* best = nullptr;
    TWalk walkWhole, walkPerFrame;
    // Both readings of an unsynchronised 2.3 tag are tried. The whole-body one wins unless it
    // ended badly and the per-frame one ended cleanly or found more frames.
    if (major == 3 && Unsynchronised) {
      ByteReader whole(deunsynced);
      bool extOk = readExtended(whole);
      if (extOk) WalkFrames(this, whole, 3, false, ParseCoverArts, walkWhole);
      ByteReader raw = body;
      ExtendedHeaderData.clear();
      if (readExtended(raw)) WalkFrames(this, raw, 3, true, ParseCoverArts, walkPerFrame);
      best = &walkWhole;
      if (!walkWhole.clean && (walkPerFrame.clean || walkPerFrame.frames.size() > walkWhole.frames.size()))
        best = &walkPerFrame;
      // Re-read from the decoded body so the kept extended header data match the winning walk.
      if (best == &walkWhole) {
        ExtendedHeaderData.clear();
        ByteReader again(deunsynced);
        readExtended(again);
      }
    } else if (major == 2 && Unsynchronised) {
      // 2.2 has no extended header, so only the frames are walked both ways.
      std::vector<uint8_t> whole = Deunsync(body.span());
      WalkFrames(this, ByteReader(whole), 2, false, ParseCoverArts, walkWhole);
      WalkFrames(this, body, 2, true, ParseCoverArts, walkPerFrame);
      best = &walkWhole;
      if (!walkWhole.clean && (walkPerFrame.clean || walkPerFrame.frames.size() > walkWhole.frames.size()))
        best = &walkPerFrame;
    } else {
      ByteReader b = body;
      if (!readExtended(b)) {
        Error = true;
      } else {
        // For 2.4 the tag flag means every frame's data is decoded; otherwise the body is walked
        // once as stored.
        WalkFrames(this, b, major, major == 4 && Unsynchronised, ParseCoverArts, walkWhole);
      }
      best = &walkWhole;
    }
    for (auto* f : best->frames) Frames.push_back(f);
    // Emptied so the TWalk destructor does not free frames the tag now owns.
    best->frames.clear();
    if (best->error) Error = true;
    PaddingSize = best->padding;
    if (major == 2) {
      // Runs after the frames are in the list because ConvertPic works by index; renamed PIC
      // frames now have the ID APIC.
      for (int i = 0; i < int(Frames.size()); ++i)
        if (Frames[size_t(i)]->ID == "APIC" && !Frames[size_t(i)]->Data.empty()) ConvertPic(*this, i);
    }
    // Frame data is plain now, so the flag is cleared and the old state kept in WasUnsynchronised.
    WasUnsynchronised = Unsynchronised;
    Unsynchronised = false;
    Loaded = true;
    return 0;
  } catch (...) {
    return 65535;
  }
}

// Returns 4 when the file cannot be opened; the name is kept only when the result is below 4.
int TID3v2Tag::LoadFromFile(const std::string& fileName, bool buffered) {
  Clear();
  TOpenResult r;
  auto f = TFileStream::Open(fileName, TOpenMode::Read, r);
  if (!f) return 4;
  int rc;
  if (buffered) {
    TBufferedStream b(*f, 64 * 1024);
    rc = LoadFromStream(b, false);
  } else {
    rc = LoadFromStream(*f, false);
  }
  if (rc < 4) SourceFileName = fileName;
  return rc;
}

int TID3v2Tag::LoadFromStream(TStream& stream, bool) {
  try {
    // These options are copied before Clear and restored after it, so they carry over into this
    // load.
    uint32_t padding = PaddingToWrite;
    uint32_t search = BeginningSearchLength;
    bool audio = ParseAudioAttributes, covers = ParseCoverArts, trim = TrimText;
    Clear();
    PaddingToWrite = padding;
    BeginningSearchLength = search;
    ParseAudioAttributes = audio;
    ParseCoverArts = covers;
    TrimText = trim;
    FileSize = stream.Size();
    if (FileSize < 0) return 65535;
    TID3v2Location loc;
    // Fills loc with where the tag lies, its size, and any container chunk around it.
    id3container::LocateTag(stream, BeginningSearchLength, loc, false);
    Location = loc;
    int rc = 1;
    if (loc.tagOffset >= 0) {
      // Reads stop at the end of the file and, inside a chunk, at the end of its data after a
      // 12-byte (DFF) or 8-byte header; a DFF chunk at 100 with 500 data bytes and a tag at 112
      // allows 500 bytes.
      int64_t limit = FileSize - loc.tagOffset;
      if (loc.chunkOffset >= 0) {
        int64_t dataStart = loc.chunkOffset + (loc.container == sftDFF ? 12 : 8);
        limit = std::min(limit, dataStart + loc.chunkDataSize - loc.tagOffset);
      }
      int64_t want = std::min<int64_t>(loc.tagSize, limit);
      std::vector<uint8_t> bytes;
      if (want >= 10 && stream.ReadAt(loc.tagOffset, size_t(want), bytes)) {
        rc = LoadTagFromBytes(bytes);
        // A tag cut short by the file or chunk still loads, but is marked in error.
        if (rc == 0 && want < loc.tagSize) Error = true;
      }
    }
    if (rc != 0) {
      DeleteAllFrames();
      Loaded = false;
    }
    TSourceFileType container = loc.container;
    if (ParseAudioAttributes) {
      stream.Seek(0);
      TFileKind kind = KnownFileKind ? *KnownFileKind : DetectFileKind(stream);
      int64_t tagEnd = 0;
      // The end of the tag is passed on only for a tag outside any container chunk.
      if (loc.chunkOffset < 0 && loc.tagOffset >= 0 && container == sftUnknown) tagEnd = loc.tagOffset + loc.tagSize;
      try {
        ReadStreamAttributes(stream, kind, tagEnd, Attributes);
      } catch (...) {
        Attributes.Clear();
      }
    }
    if (Attributes.SourceFileType == sftUnknown && container != sftUnknown) Attributes.SourceFileType = container;
    return rc;
  } catch (...) {
    DeleteAllFrames();
    Loaded = false;
    return 65535;
  }
}

// ---- Saving -------------------------------------------------------------------------------------

int TID3v2Tag::SaveToFile(const std::string& fileName, bool) { return save(nullptr, fileName); }

int TID3v2Tag::SaveToStream(TStream& stream, bool) { return save(&stream, {}); }

// A 2.2 tag is promoted to 2.3 permanently, even if the save then fails.
int TID3v2Tag::save(TStream* stream, const std::string& fileName) {
  try {
    if (MajorVersion == 2) MajorVersion = 3;
    if (MajorVersion != 3 && MajorVersion != 4) return 8;
    id3container::TWritePlan plan;
    int rc;
    if (stream) {
      rc = id3container::PlanSave(*this, *stream, plan);
      if (rc != 0) return rc;
      rc = id3container::ApplyToStream(*stream, plan);
    } else {
      TOpenResult open;
      auto f = TFileStream::Open(fileName, TOpenMode::Read, open);
      // Returns 11 when the file is busy and 4 for any other open failure.
      if (!f) return open == TOpenResult::Busy ? 11 : 4;
      {
        // The blocks a load of the file used, sized alike, so a save after a load needs no more memory.
        TBufferedStream b(*f, 32 * 1024);
        rc = id3container::PlanSave(*this, b, plan);
      }
      // The buffered reader and the file are closed before ApplyToFile rewrites the same file.
      f.reset();
      if (rc != 0) return rc;
      rc = id3container::ApplyToFile(fileName, plan);
    }
    // PaddingSize reflects the padding actually written only after a successful save.
    if (rc == 0) PaddingSize = plan.paddingWritten;
    return rc;
  } catch (...) {
    return 65535;
  }
}

}  // namespace bexo
