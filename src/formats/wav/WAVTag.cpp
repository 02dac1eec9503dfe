/*
 * Reads and writes the tag of RIFF and RF64 WAVE files: LIST INFO items, the first bext and cart
 * chunks, the first EVNT chunk (read only) and the format attributes. WalkWavChunks records the
 * chunk layout, and TagChunksOf picks which chunks hold the tag. loadFromLayout fills Frames,
 * BEXT, CART and EVNT from those chunks, and readAttributes derives sample count, play time and
 * bit rate. Saving builds new LIST, bext and cart chunks, then PlanRewrite lays out the new file
 * as pieces: ranges of the old file plus new bytes, with each tag chunk in the place of the one it
 * replaces. SaveToFile writes the pieces through TSafeReplace; SaveToStream assembles them in
 * memory.
 */
#include "formats/wav/WAVTag.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/ByteReader.h"
#include "core/SafeReplace.h"
#include "core/Text.h"

namespace bexo {

namespace {

using namespace wavresult;

// The reader takes a tag chunk only up to this size; a larger one is left in the file untouched.
constexpr uint64_t kMaxTagChunk = 64ull << 20;
// A hostile file of millions of empty chunks must not make the walk crawl or the list grow without end.
constexpr size_t kMaxChunks = 1 << 16;
// Upper bound on the ds64 chunk the walk reads into memory.
constexpr uint64_t kMaxDs64 = 1 << 20;
// Saving to a stream assembles the whole new file in memory.
constexpr int64_t kMaxStreamSave = int64_t(1) << 30;

// Drops zero bytes, so a raw ID "IAR" followed by a zero shows as "IAR". IdentifierToWrite
// compares against this form to tell whether a name was changed.
std::string DisplayName(const std::string& raw) {
  std::string out;
  for (char c : raw)
    if (c != '\0') out += c;
  return out;
}

// Text bytes up to the first zero byte (or all), as UTF-8 when valid, else Windows-1252.
std::string DecodeField(const uint8_t* p, size_t n) {
  // Stops at n even without a zero, so a field filled to its last byte is read in full.
  size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  return text::Utf8OrCp1252(std::string_view(reinterpret_cast<const char*>(p), len));
}

// Windows-1252 when the text converts there and back unchanged (and the file does not already use
// UTF-8), otherwise UTF-8.
std::string EncodeText(const std::string& utf8, bool preferUtf8, bool& isUtf8) {
  isUtf8 = true;
  if (!preferUtf8) {
    std::string cp;
    if (text::Utf8ToCp1252(utf8, cp) && text::Cp1252ToUtf8(cp) == utf8) {
      isUtf8 = false;
      return cp;
    }
  }
  return utf8;
}

// Pure ASCII gives false because it reads the same either way; only valid UTF-8 holding some byte
// of 0x80 or more makes the loader prefer UTF-8.
bool HasNonAsciiUtf8(std::string_view bytes) {
  bool nonAscii = false;
  for (char c : bytes)
    if (uint8_t(c) >= 0x80) nonAscii = true;
  return nonAscii && text::IsValidUtf8(bytes);
}

// Sets a fixed-size text field. An unchanged text keeps its bytes (whatever follows the first zero).
void SetField(uint8_t* field, size_t n, const std::string& value, bool preferUtf8) {
  if (DecodeField(field, n) == value) return;
  // Zeroing the whole field first leaves zero padding behind a shorter text. A longer text is cut
  // to n bytes: UTF-8 through TruncateUtf8, Windows-1252 by byte count. For example, a 40-byte
  // Originator keeps 32 bytes.
  std::memset(field, 0, n);
  bool isUtf8;
  std::string enc = EncodeText(value, preferUtf8, isUtf8);
  if (enc.size() > n) enc = isUtf8 ? text::TruncateUtf8(enc, n) : enc.substr(0, n);
  std::memcpy(field, enc.data(), enc.size());
}

// Little-endian: bytes 01 02 with n=2 give 0x0201.
uint64_t GetLE(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Only the low n bytes are stored; n=2 with 0x12345 writes 45 23 and drops the rest.
void PutLE(uint8_t* p, int n, uint64_t v) {
  for (int i = 0; i < n; ++i) {
    p[i] = uint8_t(v & 0xFF);
    v >>= 8;
  }
}

// Only trailing zeros go; a zero inside the text is kept.
std::string TrimTrailingZeros(const std::vector<uint8_t>& b) {
  size_t n = b.size();
  while (n > 0 && b[n - 1] == 0) --n;
  return std::string(reinterpret_cast<const char*>(b.data()), n);
}

// Text up to the first zero byte of an unbounded byte block (coding history, cart tag text).
std::string DecodeBlock(const std::vector<uint8_t>& b) { return DecodeField(b.data(), b.size()); }

// An unchanged text keeps its bytes. An empty text empties the block, with no terminator, so it
// adds nothing to HaveBEXT or HaveCART. Any other text gets a terminating zero.
void SetBlock(std::vector<uint8_t>& block, const std::string& value, bool preferUtf8) {
  if (DecodeBlock(block) == value) return;
  block.clear();
  if (value.empty()) return;
  bool isUtf8;
  std::string enc = EncodeText(value, preferUtf8, isUtf8);
  block.assign(enc.begin(), enc.end());
  block.push_back(0);
}

bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

}  // namespace

// ---- TWAVTagFrame ------------------------------------------------------------------------------

int TWAVTagFrame::Index() const {
  // Found by pointer identity in the parent's list; -1 with no Parent or when the frame is no
  // longer listed.
  if (!Parent) return -1;
  for (size_t i = 0; i < Parent->Frames.size(); ++i)
    if (Parent->Frames[i].get() == this) return int(i);
  return -1;
}

std::string TWAVTagFrame::GetAsText() const {
  if (Format != ffText) return {};
  return text::Utf8OrCp1252(TrimTrailingZeros(Stream));
}

bool TWAVTagFrame::SetAsText(const std::string& value) {
  // An unchanged text keeps its exact bytes. An empty value leaves Stream empty with Format as it
  // was, and RemoveEmptyFrames drops such an item on save.
  if (Format == ffText && GetAsText() == value) return true;
  Stream.clear();
  if (!value.empty()) {
    bool isUtf8;
    // A frame without a Parent encodes in Windows-1252 whenever the text fits there.
    std::string enc = EncodeText(value, Parent && Parent->PreferUtf8, isUtf8);
    Stream.assign(enc.begin(), enc.end());
    Stream.push_back(0);
    Format = ffText;
  }
  return true;
}

// The text is read as CRLF-ended lines taken in pairs as name=value: "A\r\n1\r\nB\r\n2\r\n" gives
// "A=1" and "B=2". An odd last line is ignored, and false means no pair was found.
bool TWAVTagFrame::GetAsList(std::vector<std::string>& list) const {
  list.clear();
  if (Format != ffText) return false;
  std::string all = TrimTrailingZeros(Stream);
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\r') {
      if (i + 1 < all.size() && all[i + 1] == '\n') {
        lines.push_back(line);
        line.clear();
        ++i;
      }
      continue;  // a CR on its own is dropped
    }
    line += all[i];
  }
  // A last line without CRLF still counts.
  if (!line.empty()) lines.push_back(line);
  for (size_t i = 0; i + 1 < lines.size(); i += 2)
    list.push_back(text::Utf8OrCp1252(lines[i]) + "=" + text::Utf8OrCp1252(lines[i + 1]));
  return !list.empty();
}

bool TWAVTagFrame::SetAsList(const std::vector<std::string>& list) {
  std::vector<std::string> current;
  // An unchanged list keeps its bytes.
  if (Format == ffText && GetAsList(current) && current == list) return true;
  bool preferUtf8 = Parent && Parent->PreferUtf8;
  std::string out;
  for (const auto& l : list) {
    size_t eq = l.find('=');
    // An entry without '=' is all name, with an empty value.
    std::string name = eq == std::string::npos ? l : l.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : l.substr(eq + 1);
    bool isUtf8;
    out += EncodeText(name, preferUtf8, isUtf8) + "\r\n";
    out += EncodeText(value, preferUtf8, isUtf8) + "\r\n";
  }
  // Even an empty list stores one zero byte; its text then reads empty and the item is removed on
  // save.
  Stream.assign(out.begin(), out.end());
  Stream.push_back(0);
  Format = ffText;
  return true;
}

void TWAVTagFrame::Clear() {
  Format = ffUnknown;
  Stream.clear();
}

// Copies only Format and Stream. Name, RawID and Parent stay this frame's; TWAVTag::Assign copies
// Name and RawID itself.
bool TWAVTagFrame::Assign(const TWAVTagFrame& source) {
  if (&source == this) return true;
  Clear();
  Format = source.Format;
  Stream = source.Stream;
  return true;
}

// The raw ID is written back while the name is unchanged, keeping a zero byte inside it. Otherwise
// a 4-character name is used, and anything else gives an empty ID, which CreateTagChunks rejects
// with kCannotStore.
std::string TWAVTagFrame::IdentifierToWrite() const {
  if (RawID.size() == 4 && Name == DisplayName(RawID)) return RawID;
  if (Name.size() == 4) return Name;
  return {};
}

// ---- TBEXT -------------------------------------------------------------------------------------

namespace {
struct FieldPos {
  size_t offset, size;
};
// Offsets and sizes within the 602-byte fixed part of bext. The last field ends at 422+180=602,
// and Version sits at bytes 346 and 347, which CreateTagChunks checks.
constexpr FieldPos kBextDescription{0, 256}, kBextOriginator{256, 32}, kBextOriginatorReference{288, 32},
    kBextOriginationDate{320, 10}, kBextOriginationTime{330, 8}, kBextTimeReference{338, 8}, kBextVersion{346, 2},
    kBextUMID{348, 64}, kBextLoudnessValue{412, 2}, kBextLoudnessRange{414, 2}, kBextMaxTruePeak{416, 2},
    kBextMaxMomentary{418, 2}, kBextMaxShortTerm{420, 2}, kBextReserved{422, 180};
}  // namespace

// PreferUtf8 is left as set.
void TBEXT::Clear() {
  BEXTChunk.bytes.fill(0);
  CodingHistoryBytes.clear();
  Loaded = false;
}

bool TBEXT::Assign(const TBEXT& s) {
  BEXTChunk = s.BEXTChunk;
  CodingHistoryBytes = s.CodingHistoryBytes;
  Loaded = s.Loaded;
  PreferUtf8 = s.PreferUtf8;
  return true;
}

// Each text field reads and writes its own slice of the fixed bytes through DecodeField and
// SetField.
#define BEXO_BEXT_TEXT(Prop, Pos)                                                                  \
  std::string TBEXT::Prop() const { return DecodeField(BEXTChunk.bytes.data() + Pos.offset, Pos.size); } \
  void TBEXT::Set##Prop(const std::string& v) { SetField(BEXTChunk.bytes.data() + Pos.offset, Pos.size, v, PreferUtf8); }
BEXO_BEXT_TEXT(Description, kBextDescription)
BEXO_BEXT_TEXT(Originator, kBextOriginator)
BEXO_BEXT_TEXT(OriginatorReference, kBextOriginatorReference)
BEXO_BEXT_TEXT(OriginationDate, kBextOriginationDate)
BEXO_BEXT_TEXT(OriginationTime, kBextOriginationTime)
BEXO_BEXT_TEXT(Reserved, kBextReserved)
#undef BEXO_BEXT_TEXT

#define BEXO_BEXT_NUMBER(Prop, Pos, Type)                                                                   \
  Type TBEXT::Prop() const { return Type(GetLE(BEXTChunk.bytes.data() + Pos.offset, int(Pos.size))); } \
  void TBEXT::Set##Prop(Type v) { PutLE(BEXTChunk.bytes.data() + Pos.offset, int(Pos.size), v); }
BEXO_BEXT_NUMBER(TimeReference, kBextTimeReference, uint64_t)
BEXO_BEXT_NUMBER(Version, kBextVersion, uint16_t)
BEXO_BEXT_NUMBER(LoudnessValue, kBextLoudnessValue, uint16_t)
BEXO_BEXT_NUMBER(LoudnessRange, kBextLoudnessRange, uint16_t)
BEXO_BEXT_NUMBER(MaxTruePeakLevel, kBextMaxTruePeak, uint16_t)
BEXO_BEXT_NUMBER(MaxMomentaryLoudness, kBextMaxMomentary, uint16_t)
BEXO_BEXT_NUMBER(MaxShortTermLoudness, kBextMaxShortTerm, uint16_t)
#undef BEXO_BEXT_NUMBER

std::string TBEXT::CodingHistory() const { return DecodeBlock(CodingHistoryBytes); }
void TBEXT::SetCodingHistory(const std::string& v) { SetBlock(CodingHistoryBytes, v, PreferUtf8); }

// Empty while Version is 0. Otherwise the 64 bytes are written as space-separated hex pairs in
// upper case, 191 characters in all.
std::string TBEXT::UMID() const {
  if (Version() == 0) return {};
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < kBextUMID.size; ++i) {
    uint8_t b = BEXTChunk.bytes[kBextUMID.offset + i];
    if (i) out += ' ';
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// Tokens are split on spaces, and each must be one or two hex digits or it stores 0. At most 64
// are taken and unfilled bytes stay 0, so "0A zz 3" stores 0A 00 03.
void TBEXT::SetUMID(const std::string& v) {
  if (UMID() == v) return;
  uint8_t* p = BEXTChunk.bytes.data() + kBextUMID.offset;
  std::memset(p, 0, kBextUMID.size);
  size_t n = 0, i = 0;
  while (i < v.size() && n < kBextUMID.size) {
    while (i < v.size() && v[i] == ' ') ++i;
    if (i >= v.size()) break;
    size_t start = i;
    while (i < v.size() && v[i] != ' ') ++i;
    std::string piece = v.substr(start, i - start);
    unsigned value = 0;
    bool ok = !piece.empty() && piece.size() <= 2;
    for (char c : piece) {
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) ok = false;
      else value = value * 16 + unsigned(d);
    }
    p[n++] = ok ? uint8_t(value) : 0;
  }
}

// ---- TCART -------------------------------------------------------------------------------------

namespace {
struct CartField {
  const char* name;
  FieldPos pos;
};
// Text fields of the 2048-byte fixed part of cart. Bytes 680 to 747 hold the level reference and
// post timers, which are numbers and are kept out of this list.
constexpr CartField kCartText[] = {
    {"Version", {0, 4}},          {"Title", {4, 64}},           {"Artist", {68, 64}},
    {"CutID", {132, 64}},         {"ClientID", {196, 64}},      {"Category", {260, 64}},
    {"Classification", {324, 64}}, {"OutCue", {388, 64}},       {"StartDate", {452, 10}},
    {"StartTime", {462, 8}},      {"EndDate", {470, 10}},       {"EndTime", {480, 8}},
    {"ProducerAppID", {488, 64}}, {"ProducerAppVersion", {552, 64}}, {"UserDef", {616, 64}},
    {"Reserved", {748, 276}},     {"URL", {1024, 1024}},
};
constexpr FieldPos kCartLevelReference{680, 4};
constexpr size_t kCartPostTimer = 684;

// Exact, case-sensitive match.
const CartField* FindCartField(const std::string& name) {
  for (const auto& f : kCartText)
    if (name == f.name) return &f;
  return nullptr;
}
}  // namespace

void TCART::Clear() {
  CARTChunk.bytes.fill(0);
  TagTextBytes.clear();
  Loaded = false;
}

bool TCART::Assign(const TCART& s) {
  CARTChunk = s.CARTChunk;
  TagTextBytes = s.TagTextBytes;
  Loaded = s.Loaded;
  PreferUtf8 = s.PreferUtf8;
  return true;
}

// "TagText" names the variable-length text after the fixed part.
bool TCART::IsTextField(const std::string& field) { return field == "TagText" || FindCartField(field); }

std::string TCART::Text(const std::string& field) const {
  if (field == "TagText") return DecodeBlock(TagTextBytes);
  const CartField* f = FindCartField(field);
  return f ? DecodeField(CARTChunk.bytes.data() + f->pos.offset, f->pos.size) : std::string();
}

bool TCART::SetText(const std::string& field, const std::string& v) {
  if (field == "TagText") {
    SetBlock(TagTextBytes, v, PreferUtf8);
    return true;
  }
  const CartField* f = FindCartField(field);
  if (!f) return false;
  SetField(CARTChunk.bytes.data() + f->pos.offset, f->pos.size, v, PreferUtf8);
  return true;
}

uint32_t TCART::LevelReference() const {
  return uint32_t(GetLE(CARTChunk.bytes.data() + kCartLevelReference.offset, 4));
}
void TCART::SetLevelReference(uint32_t v) { PutLE(CARTChunk.bytes.data() + kCartLevelReference.offset, 4, v); }

// Eight 8-byte timers from offset 684, each a 4-byte usage code and a 32-bit value; an index
// outside 0 to 7 gives false.
bool TCART::GetPostTimer(int index, TCART_TIMER& timer) const {
  if (index < 0 || index > 7) return false;
  const uint8_t* p = CARTChunk.bytes.data() + kCartPostTimer + size_t(index) * 8;
  size_t n = 0;
  while (n < 4 && p[n] != 0) ++n;
  timer.Usage = text::Cp1252ToUtf8(std::span<const uint8_t>(p, n));
  timer.Value = uint32_t(GetLE(p + 4, 4));
  return true;
}

bool TCART::SetPostTimer(int index, const TCART_TIMER& timer) {
  // Clearing first checks the index and zero-pads a usage shorter than four bytes.
  if (!ClearPostTimer(index)) return false;
  uint8_t* p = CARTChunk.bytes.data() + kCartPostTimer + size_t(index) * 8;
  std::string cp;
  text::Utf8ToCp1252(timer.Usage, cp);  // a character outside the code page becomes '?'
  // A usage longer than four bytes is cut to four.
  std::memcpy(p, cp.data(), std::min<size_t>(4, cp.size()));
  PutLE(p + 4, 4, timer.Value);
  return true;
}

bool TCART::ClearPostTimer(int index) {
  if (index < 0 || index > 7) return false;
  std::memset(CARTChunk.bytes.data() + kCartPostTimer + size_t(index) * 8, 0, 8);
  return true;
}

// ---- The chunk walk ----------------------------------------------------------------------------

int WalkWavChunks(TStream& s, TWavLayout& L) {
  // The layout is reset first. kNotWav for a stream under 12 bytes, a signature other than RIFF or
  // RF64, a missing WAVE, or a malformed ds64.
  L = TWavLayout();
  int64_t fileSize = s.Size();
  if (fileSize < 12) return kNotWav;
  L.fileSize = fileSize;
  std::vector<uint8_t> head;
  if (!s.ReadAt(0, 12, head)) return kNotWav;
  ByteReader r(head);
  std::string sig = r.str(4);
  uint32_t riff32 = r.u32le();
  if (r.str(4) != "WAVE" || !r) return kNotWav;
  int64_t pos = 12;
  std::vector<std::pair<std::string, uint64_t>> table;
  if (sig == "RIFF") {
    L.riffSize = riff32;
  } else if (sig == "RF64") {
    L.rf64 = true;
    std::vector<uint8_t> dh;
    if (!s.ReadAt(12, 8, dh)) return kNotWav;
    ByteReader d(dh);
    if (d.str(4) != "ds64") return kNotWav;
    uint64_t dsize = d.u32le();
    // The ds64 body must hold at least the three 64-bit sizes and the table length (28 bytes),
    // stay within kMaxDs64, and fit in the file after its 20 leading bytes.
    if (dsize < 28 || dsize > kMaxDs64 || int64_t(dsize) > fileSize - 20) return kNotWav;
    std::vector<uint8_t> body;
    if (!s.ReadAt(20, size_t(dsize), body)) return kNotWav;
    ByteReader b(body);
    L.riffSize = b.u64le();
    L.ds64DataSize = b.u64le();
    L.ds64SampleCount = b.u64le();
    uint32_t tableLength = b.u32le();
    // Table entries are read only while 12 bytes remain, so a table length larger than the body is
    // cut short.
    for (uint32_t i = 0; i < tableLength && b.has(12); ++i) {
      std::string id = b.str(4);
      table.emplace_back(id, b.u64le());
    }
    L.ds64Offset = 12;
    L.ds64Size = dsize;
    // The walk resumes after ds64 and its pad byte.
    pos = 20 + int64_t(dsize) + int64_t(dsize & 1);
    if (pos > fileSize) pos = fileSize;  // an odd ds64 ending the file: nothing else to walk
  } else {
    return kNotWav;
  }
  // The walk ends at the RIFF end, 8 + riffSize, clamped to the file size when the header claims
  // more: riffSize 1000 in a 600-byte file gives 600.
  L.walkEnd = L.riffSize > uint64_t(fileSize - 8) ? fileSize : 8 + int64_t(L.riffSize);

  while (pos + 8 <= L.walkEnd) {
    // The chunk cap and failed header reads mark the layout unwalkable, which both save paths
    // refuse with kNotWav.
    if (L.chunks.size() >= kMaxChunks) {
      L.walkable = false;
      break;
    }
    std::vector<uint8_t> h;
    if (!s.ReadAt(pos, 8, h)) {
      L.walkable = false;
      break;
    }
    ByteReader hr(h);
    TWavChunk c;
    c.id = hr.str(4);
    uint32_t size32 = hr.u32le();
    c.offset = pos;
    c.size = size32;
    // An RF64 size of 0xFFFFFFFF is replaced from ds64: data's own size, or a table entry with the
    // same ID; without one the value stays.
    if (L.rf64 && size32 == 0xFFFFFFFFu) {
      if (c.id == "data") {
        c.size = L.ds64DataSize;
      } else {
        for (const auto& [id, size] : table)
          if (id == c.id) {
            c.size = size;
            break;
          }
      }
    }
    uint64_t avail = uint64_t(fileSize - (pos + 8));
    // A chunk claiming more bytes than the file holds is recorded as truncated and ends the walk.
    if (c.size > avail) {
      c.truncated = true;
      L.walkable = false;
      L.chunks.push_back(c);
      break;
    }
    // An odd-sized chunk that exactly ends the file lacks its pad byte; PlanRewrite adds a zero
    // after it.
    if ((c.size & 1) && c.size == avail) c.padMissing = true;
    // The list type is needed to recognise LIST INFO.
    if (c.id == "LIST" && c.size >= 4) {
      std::vector<uint8_t> lt;
      if (s.ReadAt(pos + 8, 4, lt)) c.listType.assign(lt.begin(), lt.end());
    }
    L.chunks.push_back(c);
    pos += c.Length();
  }
  // Clamped because the last chunk's pad byte can lie past the end of the file.
  L.chunksEnd = std::min(pos, fileSize);
  return kOk;
}

// Every LIST INFO is taken, but only the first bext and the first cart. A truncated chunk or one
// over kMaxTagChunk is not taken, and a later duplicate is not taken in its place. The loader and
// PlanRewrite use the same selection, so saved tag chunks replace exactly the chunks they were
// read from.
std::vector<bool> TagChunksOf(const TWavLayout& L) {
  std::vector<bool> taken(L.chunks.size(), false);
  bool bextSeen = false, cartSeen = false;
  for (size_t i = 0; i < L.chunks.size(); ++i) {
    const TWavChunk& c = L.chunks[i];
    bool readable = !c.truncated && c.size <= kMaxTagChunk;
    if (c.id == "LIST" && c.listType == "INFO") {
      taken[i] = readable;
    } else if (c.id == "bext" && !bextSeen) {
      bextSeen = true;
      taken[i] = readable;
    } else if (c.id == "cart" && !cartSeen) {
      cartSeen = true;
      taken[i] = readable;
    }
  }
  return taken;
}

// ---- TWAVTag -----------------------------------------------------------------------------------

TWAVTag::TWAVTag() { Clear(); }
TWAVTag::~TWAVTag() = default;

std::string TWAVTag::Codec() const {
  switch (Attributes.FormatTag) {
    case 1: return "Windows PCM";
    case 2: return "Microsoft ADPCM";
    case 3: return "PCM Float or IEEE Float";
    case 6: return "A-LAW";
    case 7: return "MU-LAW";
    case 17: return "DVI/IMA ADPCM";
    case 85: return "MPEG Layer III";
    case 0xFFFE: return "EXTENSIBLE";
    default: return "Unknown";
  }
}

// AutomaticallyFix is an option and is left as set.
void TWAVTag::Clear() {
  Frames.clear();
  FileName.clear();
  Loaded = false;
  IsRF64 = false;
  Size = 0;
  BEXT.Clear();
  CART.Clear();
  EVNT.Clear();
  Attributes = TWaveFmt();
  AttributesLoaded = false;
  PlayTime = 0;
  SampleCount = 0;
  BitRate = 0;
  SampleDataStartPosition = 0;
  SampleDataSize = 0;
  FFileSize = 0;
  FixedOnSave = fwrFalse;
  PreferUtf8 = false;
  BEXT.PreferUtf8 = CART.PreferUtf8 = false;
  BEXTPosition = CARTPosition = -1;
  PendingStoreError.clear();
}

// Each frame copy gets this tag as Parent, so its Index and encoding choice refer to the new
// owner. An exception returns false with the tag partly filled.
bool TWAVTag::Assign(const TWAVTag& s) {
  if (&s == this) return true;
  try {
    Clear();
    FFileSize = s.FFileSize;
    FileName = s.FileName;
    Loaded = s.Loaded;
    IsRF64 = s.IsRF64;
    Size = s.Size;
    PreferUtf8 = s.PreferUtf8;
    for (const auto& f : s.Frames) {
      auto copy = std::make_unique<TWAVTagFrame>(this);
      copy->Name = f->Name;
      copy->RawID = f->RawID;
      copy->Assign(*f);
      Frames.push_back(std::move(copy));
    }
    BEXT.Assign(s.BEXT);
    CART.Assign(s.CART);
    EVNT = s.EVNT;
    Attributes = s.Attributes;
    AttributesLoaded = s.AttributesLoaded;
    PlayTime = s.PlayTime;
    SampleCount = s.SampleCount;
    BitRate = s.BitRate;
    SampleDataStartPosition = s.SampleDataStartPosition;
    SampleDataSize = s.SampleDataSize;
    AutomaticallyFix = s.AutomaticallyFix;
    FixedOnSave = s.FixedOnSave;
    BEXTPosition = s.BEXTPosition;
    CARTPosition = s.CARTPosition;
    return true;
  } catch (...) {
    return false;
  }
}

// ---- Loading -----------------------------------------------------------------------------------

int TWAVTag::LoadFromFile(const std::string& fileName) {
  Clear();
  TOpenResult r;
  auto file = TFileStream::Open(fileName, TOpenMode::Read, r);
  if (!file) return kCannotOpen;
  TBufferedStream stream(*file, 32 * 1024);
  int rc = LoadFromStream(stream);
  if (rc == kOk) FileName = fileName;
  return rc;
}

int TWAVTag::LoadFromStream(TStream& stream) {
  Clear();
  // The caller's position is restored after loading, also on failure.
  int64_t start = stream.Position();
  FFileSize = stream.Size();
  int rc;
  try {
    TWavLayout layout;
    rc = WalkWavChunks(stream, layout);
    if (rc == kOk) rc = loadFromLayout(stream, layout);
    if (rc != kOk) {
      // FFileSize survives the failure Clear, so the file size stays known.
      int64_t size = FFileSize;
      Clear();
      FFileSize = size;
    }
  } catch (...) {
    Clear();
    rc = kUnexpected;
  }
  stream.Seek(start);
  return rc;
}

namespace {

// Records of 24 fixed bytes; fewer left over are ignored. Events 3 and 4 carry a UTF-16 string: 41
// 00 42 00 00 00 stops at n=4, the terminator makes it 6, and rounding gives 8. Loaded is set even
// when there are no events.
void ParseEvents(ByteReader r, TEVNT& evnt) {
  while (r.has(24)) {
    TSPEVENT e;
    e.EventID = r.u16le();
    e.ParamType = r.u16le();
    e.StreamNumber = r.u32le();
    e.AudioStreamOffset = r.u64le();
    e.wParam = r.u32le();
    e.lParam = r.u32le();
    if (e.EventID == 3 || e.EventID == 4) {
      // A UTF-16 string up to its 16-bit zero, the event padded to a multiple of four bytes.
      size_t n = 0;
      auto rest = r.peek(r.remaining());
      while (n + 1 < rest.size() && !(rest[n] == 0 && rest[n + 1] == 0)) n += 2;
      n = std::min(rest.size(), n + 2);
      n = std::min(rest.size(), (n + 3) & ~size_t(3));
      auto extra = r.bytes(n);
      e.ExtraBytes.assign(extra.begin(), extra.end());
    }
    evnt.SPEVENTS.push_back(std::move(e));
  }
  evnt.Loaded = true;
}

}  // namespace

int TWAVTag::loadFromLayout(TStream& s, const TWavLayout& L) {
  IsRF64 = L.rf64;
  std::vector<bool> taken = TagChunksOf(L);
  bool evntSeen = false;
  bool utf8 = false;
  for (size_t i = 0; i < L.chunks.size(); ++i) {
    const TWavChunk& c = L.chunks[i];
    // Only the first EVNT is considered, even when that one is unreadable.
    bool isEvnt = c.id == "EVNT" && !evntSeen && !c.truncated && c.size <= kMaxTagChunk;
    if (c.id == "EVNT") evntSeen = true;
    if (!taken[i] && !isEvnt) continue;
    std::vector<uint8_t> data;
    // A failed read of a selected chunk fails the whole load.
    if (c.size > 0 && !s.ReadAt(c.DataOffset(), size_t(c.size), data)) return kNotWav;
    ByteReader r(data);
    if (isEvnt) {
      ParseEvents(r, EVNT);
      continue;
    }
    // Size sums the whole lengths of the tag chunks read; EVNT does not count.
    Size += c.Length();
    if (c.id == "LIST") {
      // Skips the "INFO" list type.
      r.skip(4);
      while (r.has(8)) {
        std::string raw = r.str(4);
        uint32_t size = r.u32le();
        if (!r.has(size)) break;  // an item running past its list ends the list
        auto value = r.bytes(size);
        if (size & 1) r.skip(1);  // the pad byte, when the list holds it
        auto f = std::make_unique<TWAVTagFrame>(this);
        f->RawID = raw;
        // RawID keeps the exact four bytes so an unedited item is written back unchanged.
        f->Name = DisplayName(raw);
        f->Format = ffText;
        f->Stream.assign(value.begin(), value.end());
        if (HasNonAsciiUtf8(TrimTrailingZeros(f->Stream))) utf8 = true;
        Frames.push_back(std::move(f));
      }
    } else if (c.id == "bext") {
      // Up to 602 bytes fill the fixed part; a shorter chunk leaves the rest zero from Clear, and
      // everything after the fixed part is coding history.
      auto fixed = r.bytes(std::min<size_t>(602, data.size()));
      std::copy(fixed.begin(), fixed.end(), BEXT.BEXTChunk.bytes.begin());
      auto rest = r.rest().span();
      BEXT.CodingHistoryBytes.assign(rest.begin(), rest.end());
      BEXT.Loaded = true;
      // Records how many INFO items were read before this chunk.
      BEXTPosition = int(Frames.size());
      if (HasNonAsciiUtf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()))) utf8 = true;
    } else if (c.id == "cart") {
      auto fixed = r.bytes(std::min<size_t>(2048, data.size()));
      std::copy(fixed.begin(), fixed.end(), CART.CARTChunk.bytes.begin());
      auto rest = r.rest().span();
      CART.TagTextBytes.assign(rest.begin(), rest.end());
      CART.Loaded = true;
      CARTPosition = int(Frames.size());
      if (HasNonAsciiUtf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()))) utf8 = true;
    }
  }
  // Non-ASCII UTF-8 in any tag chunk makes all later edits, bext and cart included, encode as
  // UTF-8.
  PreferUtf8 = utf8;
  BEXT.PreferUtf8 = CART.PreferUtf8 = utf8;
  readAttributes(s, L);
  Loaded = true;
  return kOk;
}

void TWAVTag::readAttributes(TStream& s, const TWavLayout& L) {
  const TWavChunk* fmt = nullptr;
  const TWavChunk* fact = nullptr;
  const TWavChunk* data = nullptr;
  for (const auto& c : L.chunks) {
    // The first whole fmt, the first fact of at least 4 bytes, and the first data chunk, even a
    // truncated one.
    if (c.id == "fmt " && !fmt && !c.truncated) fmt = &c;
    if (c.id == "fact" && !fact && !c.truncated && c.size >= 4) fact = &c;
    if (c.id == "data" && !data) data = &c;
  }
  // 14 bytes reach BlockAlign. BitsPerSample needs 16, and the extensible fields are read only
  // from a full 40 bytes.
  if (fmt && fmt->size >= 14) {
    std::vector<uint8_t> b;
    if (s.ReadAt(fmt->DataOffset(), size_t(std::min<uint64_t>(fmt->size, 40)), b)) {
      ByteReader r(b);
      TWaveFmt& a = Attributes;
      a.fmtSize = uint32_t(std::min<uint64_t>(fmt->size, 0xFFFFFFFFu));
      a.FormatTag = r.u16le();
      a.Channels = r.u16le();
      a.SamplesPerSec = r.u32le();
      a.AvgBytesPerSec = r.u32le();
      a.BlockAlign = r.u16le();
      if (r.has(2)) a.BitsPerSample = r.u16le();
      if (a.FormatTag == 0xFFFE && fmt->size >= 40) {
        a.cbSize = r.u16le();
        a.ValidBitsPerSample = r.u16le();
        a.ChannelMask = r.u32le();
        auto sub = r.bytes(16);
        std::copy(sub.begin(), sub.end(), a.SubFormat);
      }
      AttributesLoaded = true;
    }
  }
  uint32_t factSamples = 0;
  if (fact) {
    std::vector<uint8_t> b;
    if (s.ReadAt(fact->DataOffset(), 4, b)) factSamples = ByteReader(b).u32le();
  }
  if (data) {
    SampleDataStartPosition = data->DataOffset();
    uint64_t avail = uint64_t(std::max<int64_t>(0, L.fileSize - SampleDataStartPosition));
    // A truncated data chunk counts only the bytes the file holds.
    SampleDataSize = std::min(data->size, avail);
  }
  const TWaveFmt& a = Attributes;
  // The first two bytes of the extensible SubFormat serve as its format code.
  uint16_t sub = uint16_t(a.SubFormat[0] | (a.SubFormat[1] << 8));
  bool pcm = a.FormatTag == 1 || a.FormatTag == 3 || (a.FormatTag == 0xFFFE && (sub == 0 || sub == 1 || sub == 3));
  bool countFromHeader = false;
  // Non-PCM uses the fact count, then RF64 uses the ds64 count, else data size divided by
  // BlockAlign: 1,764,000 bytes with BlockAlign 4 gives 441,000 samples.
  if (!pcm && factSamples > 0) {
    SampleCount = factSamples;
    countFromHeader = true;
  } else if (L.rf64 && L.ds64SampleCount > 0) {
    SampleCount = L.ds64SampleCount;
    countFromHeader = !pcm;
  } else if (a.BlockAlign) {
    SampleCount = SampleDataSize / a.BlockAlign;
  }
  // A header count gives count divided by rate; otherwise bytes divided by byte rate, so 1,764,000
  // / 176,400 = 10 s.
  if (countFromHeader && a.SamplesPerSec) PlayTime = double(SampleCount) / a.SamplesPerSec;
  else if (a.AvgBytesPerSec) PlayTime = double(SampleDataSize) / a.AvgBytesPerSec;
  // Bytes per second times 8 over 1000, so 176400 gives 1411 kbit/s.
  BitRate = a.AvgBytesPerSec / 125;
}

// ---- Items -------------------------------------------------------------------------------------

TWAVTagFrame* TWAVTag::AddFrame(const std::string& name) {
  // Format stays unset until text or binary content is given.
  Frames.push_back(std::make_unique<TWAVTagFrame>(this));
  Frames.back()->Name = name;
  return Frames.back().get();
}

int TWAVTag::AddTextFrame(const std::string& name, const std::string& text) {
  AddFrame(name)->SetAsText(text);
  return int(Frames.size()) - 1;
}

TWAVTagFrame* TWAVTag::AddBinaryFrame(const std::string& name, const std::vector<uint8_t>& bytes) {
  TWAVTagFrame* f = AddFrame(name);
  f->Stream = bytes;
  f->Format = ffBinary;
  return f;
}

bool TWAVTag::DeleteFrame(int index) {
  if (index < 0 || index >= int(Frames.size())) return false;
  Frames.erase(Frames.begin() + index);
  return true;
}

bool TWAVTag::DeleteFrame(const std::string& name) { return DeleteFrame(FrameExists(name)); }

// Backwards so erasing does not shift items still to be checked. A text item counts as empty when
// its text, trailing zeros trimmed, is empty; any other item counts as empty when it has no bytes.
void TWAVTag::RemoveEmptyFrames() {
  for (int i = int(Frames.size()) - 1; i >= 0; --i) {
    const TWAVTagFrame& f = *Frames[size_t(i)];
    bool empty = f.Format == ffText ? f.GetAsText().empty() : f.Stream.empty();
    if (empty) Frames.erase(Frames.begin() + i);
  }
}

// Exact, case-sensitive comparison; the first match wins.
int TWAVTag::FrameExists(const std::string& name) const {
  for (size_t i = 0; i < Frames.size(); ++i)
    if (Frames[i]->Name == name) return int(i);
  return -1;
}

int TWAVTag::FrameTypeCount(const std::string& name) const {
  int n = 0;
  for (const auto& f : Frames)
    if (f->Name == name) ++n;
  return n;
}

// Updates the first item of the name, or appends one.
void TWAVTag::SetTextFrameText(const std::string& name, const std::string& text) {
  int i = FrameExists(name);
  if (i < 0) AddTextFrame(name, text);
  else Frames[size_t(i)]->SetAsText(text);
}

void TWAVTag::SetListFrameText(const std::string& name, const std::vector<std::string>& list) {
  int i = FrameExists(name);
  TWAVTagFrame* f = i < 0 ? AddFrame(name) : Frames[size_t(i)].get();
  f->SetAsList(list);
}

std::string TWAVTag::ReadFrameByNameAsText(const std::string& name) const {
  int i = FrameExists(name);
  return i < 0 ? std::string() : Frames[size_t(i)]->GetAsText();
}

bool TWAVTag::ReadFrameByNameAsList(const std::string& name, std::vector<std::string>& list) const {
  list.clear();
  int i = FrameExists(name);
  return i >= 0 && Frames[size_t(i)]->GetAsList(list);
}

void TWAVTag::ReSetAlreadyParsedState() {
  for (auto& f : Frames) f->AlreadyParsed = false;
}

// An all-zero fixed part with no history counts as absent and is not written.
bool TWAVTag::HaveBEXT() const {
  return !BEXT.CodingHistoryBytes.empty() || !AllZero(BEXT.BEXTChunk.bytes.data(), BEXT.BEXTChunk.bytes.size());
}

bool TWAVTag::HaveCART() const {
  return !CART.TagTextBytes.empty() || !AllZero(CART.CARTChunk.bytes.data(), CART.CARTChunk.bytes.size());
}

// Chunk data sizes; the pad byte after an odd size is not counted, as in the file.
uint64_t TWAVTag::CalculateBEXTSize() const { return 602 + BEXT.CodingHistoryBytes.size(); }
uint64_t TWAVTag::CalculateCARTSize() const { return 2048 + CART.TagTextBytes.size(); }

// Each item takes an 8-byte header, its data and a pad byte after odd data.
uint64_t TWAVTag::CalculateTotalFramesSize() const {
  uint64_t total = 0;
  for (const auto& f : Frames) total += 8 + f->Stream.size() + (f->Stream.size() & 1);
  return total;
}

// 28 covers the LIST header and "INFO" (12) plus the bext and cart headers (8 each). The bext and
// cart parts are always counted, whatever HaveBEXT and HaveCART say.
uint64_t TWAVTag::CalculateTagSize() const {
  uint64_t bext = CalculateBEXTSize(), cart = CalculateCARTSize();
  return CalculateTotalFramesSize() + bext + (bext & 1) + cart + (cart & 1) + 28;
}

// Slot 0 holds LIST INFO, 1 bext and 2 cart. An empty slot writes nothing, so PlanRewrite then
// drops the old chunk of that kind.
int TWAVTag::CreateTagChunks(std::array<std::vector<uint8_t>, 3>& chunks) const {
  for (auto& c : chunks) c.clear();
  if (!Frames.empty()) {
    ByteWriter w;
    uint64_t listSize = 4 + CalculateTotalFramesSize();
    // A size beyond 32 bits gives kTooLarge; an item with no 4-byte ID gives kCannotStore.
    if (listSize > 0xFFFFFFFFu) return kTooLarge;
    w.append("LIST").u32le(uint32_t(listSize)).append("INFO");
    for (const auto& f : Frames) {
      std::string id = f->IdentifierToWrite();
      if (id.size() != 4) return kCannotStore;
      w.append(id).u32le(uint32_t(f->Stream.size())).append(f->Stream);
      if (f->Stream.size() & 1) w.u8(0);
    }
    chunks[0] = std::move(w.bytes());
  }
  if (HaveBEXT()) {
    ByteWriter w;
    TAG_BEXT fixed = BEXT.BEXTChunk;
    // A zero Version is written as 1, on a copy so the object itself is unchanged.
    if (fixed.bytes[346] == 0 && fixed.bytes[347] == 0) fixed.bytes[346] = 1;
    uint64_t size = CalculateBEXTSize();
    if (size > 0xFFFFFFFFu) return kTooLarge;
    w.append("bext").u32le(uint32_t(size)).append(fixed.bytes).append(BEXT.CodingHistoryBytes);
    if (size & 1) w.u8(0);
    chunks[1] = std::move(w.bytes());
  }
  if (HaveCART()) {
    ByteWriter w;
    TAG_CART fixed = CART.CARTChunk;
    // All-zero version bytes get "0101", again on a copy.
    if (AllZero(fixed.bytes.data(), 4)) std::memcpy(fixed.bytes.data(), "0101", 4);
    uint64_t size = CalculateCARTSize();
    if (size > 0xFFFFFFFFu) return kTooLarge;
    w.append("cart").u32le(uint32_t(size)).append(fixed.bytes).append(CART.TagTextBytes);
    if (size & 1) w.u8(0);
    chunks[2] = std::move(w.bytes());
  }
  return kOk;
}

// On an error, out still holds the chunks built before it.
int TWAVTag::CreateTagChunks(std::vector<uint8_t>& out) const {
  std::array<std::vector<uint8_t>, 3> chunks;
  int rc = CreateTagChunks(chunks);
  out.clear();
  for (const auto& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return rc;
}

// ---- Saving ------------------------------------------------------------------------------------

namespace {

// The new file as pieces: header, ("ds64"), every chunk in its order with each tag chunk (LIST INFO,
// bext, cart) in the place of the one it replaces, a tag chunk the file did not have before the
// audio data, then whatever followed the last whole chunk. Sizes are what is written.
int PlanRewrite(TStream& original, const TWavLayout& L, const std::array<std::vector<uint8_t>, 3>& tagChunks,
                std::vector<TPiece>& pieces) {
  pieces.clear();
  // The header's size is known only after all pieces are counted, so its slot is filled at the
  // end.
  pieces.push_back(TPiece::Bytes({}));  // header, filled in below
  int64_t total = 12;
  std::vector<uint8_t> ds64;
  if (L.rf64) {
    size_t length = size_t(8 + L.ds64Size + (L.ds64Size & 1));
    // ds64 is copied with its pad byte. When that read fails because the pad is missing at the end
    // of the file, the bytes available are taken and a zero is appended; any other shortfall gives
    // kNotWav.
    if (!original.ReadAt(L.ds64Offset, length, ds64)) {
      ds64 = original.ReadUpTo(L.ds64Offset, length);
      if (ds64.size() != length - 1) return kNotWav;
      ds64.push_back(0);
    }
    pieces.push_back(TPiece::Bytes({}));
    total += int64_t(ds64.size());
  }
  std::array<bool, 3> placed{};
  // Each tag chunk is emitted at most once. An empty one emits nothing but still counts as placed,
  // so the old chunk it replaces vanishes.
  auto place = [&](size_t k) {
    if (placed[k]) return;
    placed[k] = true;
    if (tagChunks[k].empty()) return;
    pieces.push_back(TPiece::Bytes(tagChunks[k]));
    total += int64_t(tagChunks[k].size());
  };
  auto placeRest = [&] {
    for (size_t k = 0; k < tagChunks.size(); ++k) place(k);
  };
  std::vector<bool> taken = TagChunksOf(L);
  for (size_t i = 0; i < L.chunks.size(); ++i) {
    const TWavChunk& c = L.chunks[i];
    if (taken[i]) {
      place(c.id == "LIST" ? 0 : c.id == "bext" ? 1 : 2);
      continue;
    }
    // New tag chunks with no old counterpart go just before data; the placeRest after the loop
    // covers files without a data chunk.
    if (c.id == "data") placeRest();
    pieces.push_back(TPiece::Range(c.offset, c.Length()));
    total += c.Length();
    if (c.padMissing) {
      pieces.push_back(TPiece::Bytes({0}));
      total += 1;
    }
  }
  placeRest();
  // Bytes after the last whole chunk are copied unchanged.
  int64_t tail = L.fileSize - L.chunksEnd;
  if (tail > 0) {
    pieces.push_back(TPiece::Range(L.chunksEnd, tail));
    total += tail;
  }
  // Bytes that lay after the old RIFF end stay outside the new one.
  int64_t oldRiffEnd = L.walkEnd;
  int64_t outside = L.fileSize - std::max(L.chunksEnd, oldRiffEnd);
  if (outside < 0) outside = 0;
  // For example, a total of 10,000 bytes with 100 outside the old RIFF end gives riffSize 9,892.
  uint64_t riffSize = uint64_t(total - outside - 8);

  ByteWriter h;
  if (L.rf64) {
    // RF64 keeps 0xFFFFFFFF in the header and writes the real size into the first 64-bit field of
    // the ds64 body.
    h.append("RF64").u32le(0xFFFFFFFFu).append("WAVE");
    PutLE(ds64.data() + 8, 8, riffSize);
    pieces[1] = TPiece::Bytes(std::move(ds64));
  } else {
    // A plain RIFF over 32 bits cannot be written and gives kTooLarge.
    if (riffSize > 0xFFFFFFFFu) return kTooLarge;
    h.append("RIFF").u32le(uint32_t(riffSize)).append("WAVE");
  }
  pieces[0] = TPiece::Bytes(std::move(h.bytes()));
  return kOk;
}

int FromReplace(TReplaceResult r) {
  switch (r) {
    case TReplaceResult::Ok: return kOk;
    case TReplaceResult::Busy: return kBusy;
    case TReplaceResult::NotFound:
    case TReplaceResult::NotRegular:
    case TReplaceResult::ReadFailed: return kCannotOpen;
    default: return kWriteFailed;
  }
}

// A new file holding only the header and the tag chunks; never replaces an existing one.
int CreateNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // O_EXCL fails if the path exists by now, so an existing file is never overwritten; on any
  // failure the partial file is unlinked.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return kWriteFailed;
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) ok = false;
    else done += size_t(n);
  }
  // fsync runs before close, so success is reported only after the data reached the device.
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(path.c_str());
    return kWriteFailed;
  }
  return kOk;
}

}  // namespace

int TWAVTag::SaveToFile(const std::string& fileName) {
  try {
    // A pending store error blocks both save paths; RemoveEmptyFrames then changes this tag before
    // any writing.
    if (!PendingStoreError.empty()) return kCannotStore;
    RemoveEmptyFrames();
    struct stat st {};
    // For a missing path, a fresh file is built in memory through SaveToStream, whose empty stream
    // gets a minimal header.
    if (::lstat(fileName.c_str(), &st) != 0 && errno == ENOENT) {
      TMemoryStream mem;
      int rc = SaveToStream(mem);
      return rc == kOk ? CreateNewFile(fileName, mem.bytes()) : rc;
    }
    std::array<std::vector<uint8_t>, 3> tagChunks;
    // The chunks are built before the replacement starts, so a size or ID error leaves the file
    // untouched.
    int rc = CreateTagChunks(tagChunks);
    if (rc != kOk) return rc;
    TReplaceResult rr = TReplaceResult::Ok;
    auto rep = TSafeReplace::Begin(fileName, rr);
    if (!rep) return FromReplace(rr);
    TBufferedStream in(rep->Original(), 32 * 1024);
    TWavLayout layout;
    // The layout is taken from the file as it is now, not from the load.
    if (WalkWavChunks(in, layout) != kOk || !layout.walkable) return kNotWav;
    std::vector<TPiece> pieces;
    rc = PlanRewrite(in, layout, tagChunks, pieces);
    if (rc != kOk) return rc;
    for (const auto& p : pieces)
      if (!rep->Append(p)) return kWriteFailed;
    // Any commit failure is reported as kWriteFailed.
    return FromReplace(rep->Commit()) == kOk ? kOk : kWriteFailed;
  } catch (...) {
    return kUnexpected;
  }
}

int TWAVTag::SaveToStream(TStream& stream) {
  try {
    if (!PendingStoreError.empty()) return kCannotStore;
    RemoveEmptyFrames();
    // An empty stream first gets a RIFF header of size 4 so the walk succeeds; the tag chunks are
    // then placed after it.
    if (stream.Size() == 0) {
      ByteWriter h;
      h.append("RIFF").u32le(4).append("WAVE");
      if (!stream.Seek(0) || !stream.WriteAll(h.bytes())) return kWriteFailed;
    }
    std::array<std::vector<uint8_t>, 3> tagChunks;
    int rc = CreateTagChunks(tagChunks);
    if (rc != kOk) return rc;
    TWavLayout layout;
    if (WalkWavChunks(stream, layout) != kOk || !layout.walkable) return kNotWav;
    std::vector<TPiece> pieces;
    rc = PlanRewrite(stream, layout, tagChunks, pieces);
    if (rc != kOk) return rc;
    int64_t total = 0;
    for (const auto& p : pieces) total += p.srcOffset >= 0 ? p.srcLength : int64_t(p.bytes.size());
    // The whole file is assembled in memory, so its size is checked against kMaxStreamSave first.
    if (total > kMaxStreamSave) return kUnexpected;
    TMemoryStream out;
    for (const auto& p : pieces) {
      // The ranges are copied from the same stream, so the output must be complete before the
      // stream is truncated.
      bool ok = p.srcOffset >= 0 ? out.CopyFrom(stream, p.srcOffset, p.srcLength) : out.WriteAll(p.bytes);
      if (!ok) return kWriteFailed;
    }
    if (!stream.Truncate(0) || !stream.Seek(0) || !stream.WriteAll(out.bytes()) || !stream.Flush())
      return kWriteFailed;
    // The stream is left positioned at 0.
    stream.Seek(0);
    return kOk;
  } catch (...) {
    return kUnexpected;
  }
}

}  // namespace bexo
