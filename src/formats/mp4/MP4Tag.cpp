/*
 * Reads and writes the item list of an MP4/QuickTime file (the ilst inside moov/udta/meta), an
 * Xtra atom kept in udta, and the stream attributes that moov's track atoms give. Loading walks
 * the top-level atoms, reads moov whole into memory and splits each body with Children; every item
 * keeps its original bytes, so an item that is not modified is written back byte for byte. Saving
 * goes through MakePlan: it rebuilds moov around the new ilst and Xtra and tries to fit the result
 * into the old moov plus the free/skip atoms right after it. When the size changes it shifts the
 * stco/co64 chunk offsets instead, and SaveToFile or SaveToStream then apply the plan. Results are
 * int codes: 0 success, 4 open failure, 5 read or parse failure, 9 not an MP4, 10 busy, 11 or 12
 * offsets that cannot be moved, 6 write failure.
 */
#include "formats/mp4/MP4Tag.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/ByteReader.h"
#include "core/SafeReplace.h"
#include "core/Text.h"

namespace bexo {

namespace {

// moov is read whole; nothing real comes near this.
constexpr int64_t kMaxMoovSize = 512ll << 20;

// Compares exactly four bytes, so `t` must point at four or more characters.
bool Is(const TAtomName& n, const char* t) { return std::memcmp(n.data(), t, 4) == 0; }

// Gives an all-zero name when fewer than four bytes are left at `at`.
TAtomName NameAt(std::span<const uint8_t> b, size_t at) {
  TAtomName n{};
  if (at + 4 <= b.size()) std::memcpy(n.data(), b.data() + at, 4);
  return n;
}

// A child atom inside a parent's body.
struct TChild {
  TAtomName type{};
  size_t offset = 0;  // of the header, within the parent's body
  size_t size = 0;    // whole atom
  // 8, or 16 when the 32-bit size field is 1 and a 64-bit size follows.
  size_t header = 8;
  bool toEnd = false;  // its size field was 0: it runs to the parent's end
};

// Splits a body into its child atoms. A size that leaves the parent, or a header that does not fit,
// makes the whole walk fail; a size of 0 runs to the parent's end.
bool Children(std::span<const uint8_t> body, std::vector<TChild>& out) {
  // On failure `out` still holds the children found before the bad one; callers treat the whole
  // walk as failed.
  out.clear();
  ByteReader r(body);
  while (!r.atEnd()) {
    TChild c;
    c.offset = r.position();
    // A trailing fragment shorter than 8 bytes fails the walk, as it cannot hold a header.
    if (!r.has(8)) return false;
    uint64_t size = r.u32be();
    auto t = r.bytes(4);
    std::memcpy(c.type.data(), t.data(), 4);
    if (size == 1) {
      if (!r.has(8)) return false;
      size = r.u64be();
      c.header = 16;
    } else if (size == 0) {
      // Example: in a 100-byte body, a child at offset 40 with size 0 gets size 60.
      size = body.size() - c.offset;
      c.toEnd = true;
    }
    // Keeping size at or above the header keeps Body's length non-negative; a child at offset 40
    // claiming 70 bytes of a 100-byte body fails.
    if (size < c.header || size > body.size() - c.offset) return false;
    c.size = size_t(size);
    // The size is at least 8 here, so every pass moves forward and the loop ends.
    r.seek(c.offset + c.size);
    out.push_back(c);
  }
  return true;
}

std::span<const uint8_t> Body(std::span<const uint8_t> parent, const TChild& c) {
  // Relies on Children's checks that the atom lies inside `parent` and is no smaller than its
  // header.
  return parent.subspan(c.offset + c.header, c.size - c.header);
}
std::span<const uint8_t> Whole(std::span<const uint8_t> parent, const TChild& c) {
  return parent.subspan(c.offset, c.size);
}

// An atom of that type around `body`.
void PutAtom(ByteWriter& w, const char* type, std::span<const uint8_t> body) {
  // The total counts the 8-byte header; past 32 bits the size field becomes 1 and a 64-bit size
  // follows, so the total grows by 8 more for the 16-byte header.
  uint64_t total = body.size() + 8;
  if (total > 0xFFFFFFFFull) {
    w.u32be(1).append(std::string_view(type, 4)).u64be(total + 8);
  } else {
    w.u32be(uint32_t(total)).append(std::string_view(type, 4));
  }
  w.append(body);
}

// A child copied into a rebuilt parent. One whose size ran to the parent's end gets its real size:
// the atoms a save places after it would otherwise fall inside it and be lost to every reader.
void CopyChild(ByteWriter& w, std::span<const uint8_t> parent, const TChild& c) {
  if (c.toEnd) PutAtom(w, reinterpret_cast<const char*>(c.type.data()), Body(parent, c));
  else w.append(Whole(parent, c));
}

// A child's bytes kept to be written back later: one whose size ran to its parent's end gets its
// real size, since what a save places after it would otherwise fall inside it.
std::vector<uint8_t> KeptChild(std::span<const uint8_t> parent, const TChild& c) {
  ByteWriter w;
  CopyChild(w, parent, c);
  return std::move(w.bytes());
}

// Callers pass at most 8 bytes; any more would shift the leading ones out of the result.
uint64_t ReadBE(std::span<const uint8_t> b) {
  uint64_t v = 0;
  for (uint8_t x : b) v = (v << 8) | x;
  return v;
}

// The top-level atoms of a stream. Bytes after the last atom that do not form one (an appended tag,
// zeros) end the walk.
struct TTop {
  TAtomName type{};
  // Both in stream bytes; size includes the header.
  int64_t pos = 0, size = 0;
};

// Printable ASCII or 0xA9, the © byte that starts item names such as ©gen.
bool PlausibleType(const TAtomName& n) {
  for (uint8_t c : n)
    if (!(c >= 0x20 && c <= 0x7E) && c != 0xA9) return false;
  return true;
}

// Returns false only when an 8-byte header cannot be read; an unreadable extended size, an
// implausible type or a size past the end just stops the walk and keeps the atoms already found.
bool WalkTop(TStream& s, int64_t fileSize, std::vector<TTop>& out) {
  out.clear();
  int64_t pos = 0;
  std::vector<uint8_t> h;
  while (fileSize - pos >= 8) {
    if (!s.ReadAt(pos, 8, h)) return false;
    TTop t;
    t.pos = pos;
    std::memcpy(t.type.data(), h.data() + 4, 4);
    uint64_t size = ReadBE({h.data(), 4});
    int64_t header = 8;
    if (size == 1) {
      if (fileSize - pos < 16 || !s.ReadAt(pos + 8, 8, h)) break;
      size = ReadBE({h.data(), 8});
      header = 16;
    } else if (size == 0) {
      // A size of 0 means the atom runs to the end of the file.
      size = uint64_t(fileSize - pos);
    }
    // So trailing bytes that are not an atom end the list instead of failing the load.
    if (!PlausibleType(t.type) || size < uint64_t(header) || size > uint64_t(fileSize - pos)) break;
    t.size = int64_t(size);
    out.push_back(t);
    pos += t.size;
  }
  return true;
}

// Some writers leave out the version and flags of meta: then a child header stands first.
bool MetaIsBare(std::span<const uint8_t> meta) {
  // In a full meta the first four bytes are version and flags, usually zero; a zero read as a size
  // is below 8, so it is not taken for a bare meta.
  if (meta.size() < 8) return false;
  uint64_t size = ReadBE(meta.first(4));
  TAtomName n = NameAt(meta, 4);
  return size >= 8 && size <= meta.size() &&
         (Is(n, "hdlr") || Is(n, "ilst") || Is(n, "free") || Is(n, "keys") || Is(n, "mhdr"));
}

// ---- Stream attributes ----------------------------------------------------------------------------

uint32_t AacRate(unsigned index) {
  // The 13 sampling-frequency indices; 13 and 14 give 0, and ParseEsds reads index 15 as an
  // explicit rate.
  static const uint32_t rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                   22050, 16000, 12000, 11025, 8000,  7350};
  return index < 13 ? rates[index] : 0;
}

// Reads bits most significant first; a read past the end sets `ok` to false and yields 0.
struct TBits {
  std::span<const uint8_t> b;
  size_t pos = 0;
  bool ok = true;
  uint32_t get(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (pos >= b.size() * 8) {
        ok = false;
        return 0;
      }
      v = (v << 1) | ((b[pos / 8] >> (7 - pos % 8)) & 1);
      ++pos;
    }
    return v;
  }
};

// An MPEG-4 descriptor length uses up to four bytes of 7 bits each, the high bit meaning another
// follows; 0x81 0x22 gives (1 << 7) | 0x22 = 162.
size_t DescriptorLength(ByteReader& r) {
  size_t len = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t b = r.u8();
    len = (len << 7) | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  return len;
}

// Channels and rate from the AudioSpecificConfig inside an esds body.
void ParseEsds(std::span<const uint8_t> body, uint16_t& channels, uint32_t& rate) {
  ByteReader r(body);
  // The version and flags of the esds full atom.
  r.skip(4);
  // Tag 3 is the ES descriptor; anything else leaves channels and rate untouched.
  if (r.u8() != 3) return;
  ByteReader es = r.sub(DescriptorLength(r));
  // The 2-byte ES_ID; the flags byte after it announces an optional depends-on ID, a
  // length-prefixed URL and an OCR stream ID, skipped in that order.
  es.skip(2);
  uint8_t flags = es.u8();
  if (flags & 0x80) es.skip(2);
  if (flags & 0x40) es.skip(es.u8());
  if (flags & 0x20) es.skip(2);
  // Tag 4 is the decoder config descriptor; its first 13 bytes are the object type, stream type,
  // 3-byte buffer size and the two 4-byte bit rates.
  if (es.u8() != 4) return;
  ByteReader dc = es.sub(DescriptorLength(es));
  dc.skip(13);
  // Tag 5 holds the AudioSpecificConfig.
  if (dc.u8() != 5) return;
  size_t len = DescriptorLength(dc);
  auto asc = dc.bytes(len);
  // Stops when the declared length could not be read.
  if (!dc) return;
  TBits bits{asc};
  uint32_t aot = bits.get(5);
  // Object type 31 escapes to 32 plus six more bits.
  if (aot == 31) aot = 32 + bits.get(6);
  uint32_t idx = bits.get(4);
  // Index 15 means the rate follows as a literal 24-bit value.
  uint32_t freq = idx == 15 ? bits.get(24) : AacRate(idx);
  uint32_t cfg = bits.get(4);
  if (!bits.ok) return;
  // Channel configuration 7 means 8 channels; 0 (and 8 to 15) leaves `channels` as the caller
  // passed it.
  static const uint16_t cfgChannels[] = {0, 1, 2, 3, 4, 5, 6, 8};
  if (cfg >= 1 && cfg <= 7) channels = cfgChannels[cfg];
  rate = freq;
}

// Searches one level plus nested "wave" atoms, at most two levels down; the first match wins and
// `found` stays as it was when nothing matches.
void FindChild(std::span<const uint8_t> body, const char* type, std::span<const uint8_t>& found, int depth = 0) {
  std::vector<TChild> kids;
  if (depth > 2 || !Children(body, kids)) return;
  for (const auto& c : kids) {
    if (Is(c.type, type)) {
      found = Body(body, c);
      return;
    }
    if (Is(c.type, "wave")) FindChild(Body(body, c), type, found, depth + 1);
  }
}

void ParseSampleEntry(const TAtomName& type, std::span<const uint8_t> body, TMP4Tag& t) {
  bool aac = Is(type, "mp4a"), alac = Is(type, "alac"), ac3 = Is(type, "ac-3");
  if (!aac && !alac && !ac3) return;
  ByteReader r(body);
  // Six reserved bytes and the data reference index.
  r.skip(8);
  uint16_t version = r.u16be();
  // Revision level and vendor.
  r.skip(6);
  uint16_t channels = r.u16be();
  uint16_t bits = r.u16be();
  // Compression ID and packet size.
  r.skip(4);
  // The rate is 16.16 fixed point: 0xAC440000 >> 16 gives 44100.
  uint32_t rate = r.u32be() >> 16;
  if (!r) return;
  // The fixed part is 28 bytes in version 0; version 1 adds 16 bytes of packet fields, and version
  // 2 has a 64-byte layout with its own rate, channel and bit fields.
  size_t fixed = 28;
  if (version == 1) {
    fixed = 44;
  } else if (version == 2) {
    fixed = 64;
    ByteReader v2(body);
    // Version 2 keeps a 64-bit float rate at offset 32, then a 32-bit channel count, a constant,
    // and the bits per channel.
    v2.seek(32);
    uint64_t rbits = v2.u64be();
    uint32_t ch = v2.u32be();
    v2.skip(4);
    uint32_t b = v2.u32be();
    if (!v2) return;
    double d;
    // The big-endian integer is taken as an IEEE double; a non-finite, non-positive or implausibly
    // large rate gives 0.
    std::memcpy(&d, &rbits, sizeof d);
    rate = std::isfinite(d) && d > 0 && d < 4e9 ? uint32_t(d) : 0;
    channels = ch <= 0xFFFF ? uint16_t(ch) : 0;
    bits = b <= 0xFFFF ? uint16_t(b) : 0;
  }
  // The child atoms after the fixed part; empty when the body is not longer than that part.
  std::span<const uint8_t> rest = body.size() > fixed ? body.subspan(fixed) : std::span<const uint8_t>();
  if (aac) {
    std::span<const uint8_t> esds;
    FindChild(rest, "esds", esds);
    uint16_t ascChannels = 0;
    uint32_t ascRate = 0;
    if (!esds.empty()) ParseEsds(esds, ascChannels, ascRate);
    if (ascChannels) channels = ascChannels;
    // The 16.16 field cannot hold 65536 Hz or more.
    if (ascRate >= 65536 || (rate == 0 && ascRate)) rate = ascRate;
    t.AudioFormat = mp4afAAC;
  } else if (alac) {
    std::span<const uint8_t> cfg;
    FindChild(rest, "alac", cfg);
    // The body of the inner alac atom: version and flags, frame length and compatible version come
    // before the bit depth; an absent or short atom fails the reads, and the container values are
    // kept.
    ByteReader a(cfg);
    a.skip(4 + 4 + 1);
    uint8_t depth = a.u8();
    a.skip(3);
    uint8_t ch = a.u8();
    // Max run, max frame bytes and average bit rate come before the 32-bit sample rate.
    a.skip(2 + 4 + 4);
    uint32_t sr = a.u32be();
    if (a) {
      bits = depth;
      channels = ch;
      rate = sr;
    }
    t.AudioFormat = mp4afALAC;
  } else {
    // AC-3 keeps the container's channel, bit and rate fields.
    t.AudioFormat = mpfafAC3;
  }
  t.AudioChannelCount = channels;
  t.AudioResolution = bits;
  t.AudioSampleRate = rate;
}

// Recurses through mdia, minf and stbl at most four levels down.
void ParseTrak(std::span<const uint8_t> trak, TMP4Tag& t, int depth = 0) {
  std::vector<TChild> kids;
  if (depth > 4 || !Children(trak, kids)) return;
  for (const auto& c : kids) {
    auto body = Body(trak, c);
    if (Is(c.type, "tkhd")) {
      ByteReader r(body);
      uint8_t version = r.u8();
      // tkhd times, track ID and duration take 32 bytes in version 1 and 20 in version 0; with the
      // 3 flag bytes and 52 bytes of reserved fields, layer, group, volume and matrix skipped,
      // width and height follow.
      r.skip((version == 1 ? 32 : 20) + 3 + 52);
      uint32_t w = r.u32be() >> 16, h = r.u32be() >> 16;
      // Width and height are 16.16; they replace the stored size only when both are no smaller, so
      // a 0×0 audio track after a video track keeps the video size.
      if (r && int(w) >= t.VideoWidth && int(h) >= t.VideoHeight) {
        t.VideoWidth = int(w);
        t.VideoHeight = int(h);
      }
    } else if (Is(c.type, "mdia") || Is(c.type, "minf") || Is(c.type, "stbl")) {
      ParseTrak(body, t, depth + 1);
    } else if (Is(c.type, "stsd") && t.AudioFormat == mp4afUnknown) {
      ByteReader r(body);
      r.skip(4);
      uint32_t count = r.u32be();
      std::vector<TChild> entries;
      // A malformed entry list ends this whole call, so later siblings of stsd are not visited.
      if (!r || !Children(body.subspan(8), entries)) return;
      auto list = body.subspan(8);
      for (size_t i = 0; i < entries.size() && i < count; ++i) {
        ParseSampleEntry(entries[i].type, Body(list, entries[i]), t);
        // Stops at the first entry that ParseSampleEntry recognised.
        if (t.AudioFormat != mp4afUnknown) break;
      }
    }
  }
}

void ParseAttributes(std::span<const uint8_t> moov, TMP4Tag& t, int64_t mediaBytes) {
  std::vector<TChild> kids;
  if (!Children(moov, kids)) return;
  for (const auto& c : kids) {
    auto body = Body(moov, c);
    if (Is(c.type, "mvhd")) {
      ByteReader r(body);
      uint8_t version = r.u8();
      // Version 1 has 64-bit creation and modification times, version 0 32-bit ones, after the 3
      // flag bytes.
      r.skip(version == 1 ? 3 + 16 : 3 + 8);
      uint32_t scale = r.u32be();
      uint64_t duration = version == 1 ? r.u64be() : r.u32be();
      // An all-ones duration means unknown and leaves Playtime as it was; scale 1000 and duration
      // 215000 give 215 s.
      if (r && scale != 0 && duration != ~0ull && (version == 1 || duration != 0xFFFFFFFFull))
        t.Playtime = double(duration) / scale;
    } else if (Is(c.type, "trak")) {
      ParseTrak(body, t);
    } else if (Is(c.type, "mvex")) {
      t.Fragmented = true;
    }
  }
  // kbit/s is bytes × 8 / 1000 / seconds, rounded: 3,440,000 bytes over 215 s give 3440000 / 215 /
  // 125 = 128. mediaBytes includes the mdat headers.
  if (t.Playtime > 0 && mediaBytes > 0) t.BitRate = int(double(mediaBytes) / t.Playtime / 125 + 0.5);
}

// ---- Chunk offsets --------------------------------------------------------------------------------

// Moves every stco/co64 entry at or past `from` by `delta`, inside a moov body held in memory.
// Returns 0, 11 (an stco entry would leave 32 bits) or 12 (a co64 entry would overflow).
int ShiftOffsets(std::span<uint8_t> body, int64_t from, int64_t delta, int depth = 0) {
  std::vector<TChild> kids;
  // Only trak, mdia, minf and stbl are descended into; deeper nesting is left unchanged.
  if (depth > 6 || !Children(body, kids)) return 0;
  for (const auto& c : kids) {
    std::span<uint8_t> child = body.subspan(c.offset + c.header, c.size - c.header);
    if (Is(c.type, "trak") || Is(c.type, "mdia") || Is(c.type, "minf") || Is(c.type, "stbl")) {
      int rc = ShiftOffsets(child, from, delta, depth + 1);
      if (rc) return rc;
    } else if (Is(c.type, "stco") || Is(c.type, "co64")) {
      bool wide = Is(c.type, "co64");
      size_t width = wide ? 8 : 4;
      ByteReader r(child.data(), child.size());
      r.skip(4);
      uint32_t count = r.u32be();
      // Each entry needs `width` bytes of what follows the version, flags and count.
      if (!r || count > r.remaining() / width) return wide ? 12 : 11;
      for (uint32_t i = 0; i < count; ++i) {
        uint8_t* p = child.data() + 8 + i * width;
        uint64_t v = ReadBE({p, width});
        // Entries below `from` point at data ahead of the moved region and keep their value: with
        // from 5000 and delta 200, 6000 becomes 6200 while 40 stays.
        if (int64_t(v) < from || v > uint64_t(INT64_MAX)) continue;
        int64_t nv = int64_t(v) + delta;
        if (nv < 0 || (!wide && uint64_t(nv) > 0xFFFFFFFFull)) return wide ? 12 : 11;
        // Written back big-endian in place.
        for (size_t k = 0; k < width; ++k) p[k] = uint8_t(uint64_t(nv) >> (8 * (width - 1 - k)));
      }
    }
  }
  return 0;
}


}  // namespace

// ---- Names and sizes -------------------------------------------------------------------------------

TAtomName MakeAtomName(std::string_view text) {
  // Code points above 0xFF become '?' and names shorter than four are zero-padded; "\xC2\xA9gen"
  // becomes 0xA9 'g' 'e' 'n'.
  TAtomName n{};
  std::u32string cps = text::Utf8ToCodePoints(text);
  for (size_t i = 0; i < 4 && i < cps.size(); ++i) n[i] = cps[i] <= 0xFF ? uint8_t(cps[i]) : uint8_t('?');
  return n;
}

std::string AtomNameText(const TAtomName& name) {
  std::string s;
  // Each byte is taken as a Latin-1 code point, so 0xA9 becomes "©" again.
  for (uint8_t b : name) text::AppendUtf8(s, char32_t(b));
  return s;
}

// ---- Data atoms -----------------------------------------------------------------------------------

bool TMP4AtomData::GetAsInteger(uint64_t& value) const {
  switch (Data.size()) {
    case 1:
    case 2:
    case 4:
    case 8: value = ReadBE(Data); return true;
    // Six bytes are read as a 48-bit value: the first two as the high 16 bits, the next four as
    // the low 32.
    case 6: value = (ReadBE({Data.data(), 2}) << 32) | ReadBE({Data.data() + 2, 4}); return true;
    default: value = 0; return false;
  }
}

std::string TMP4AtomData::GetAsText() const {
  if (DataType == 1 || DataType == 4)
    return text::SanitizeUtf8(std::string_view(reinterpret_cast<const char*>(Data.data()), Data.size()));
  if (DataType == 2 || DataType == 5) return text::Utf16ToUtf8(Data, text::Endian::Big);
  uint64_t v;
  bool integerType = DataType == 0 || DataType == 21 || DataType == 22;
  // Six-byte integers are left out because track and disc pairs use that width; they fall through
  // to a byte size.
  if (integerType && Data.size() != 6 && GetAsInteger(v)) {
    if (DataType == 21) {
      int bits = int(Data.size()) * 8;
      // Type 21 is signed: a single byte 0xFF is shifted up 56 bits and arithmetically back down,
      // giving -1.
      int64_t s = bits == 64 ? int64_t(v) : (int64_t(v << (64 - bits)) >> (64 - bits));
      return std::to_string(s);
    }
    return std::to_string(v);
  }
  return FormatByteSize(Data.size());
}

void TMP4AtomData::SetAsText(const std::string& utf8) {
  Data.assign(utf8.begin(), utf8.end());
  DataType = 1;
}

void TMP4AtomData::SetAsInteger(uint64_t value, int width) {
  Data.clear();
  // Big-endian over `width` bytes; higher bits of `value` are dropped, and width 0 gives empty
  // data.
  for (int i = width - 1; i >= 0; --i) Data.push_back(uint8_t(value >> (8 * i)));
  DataType = 0;
}

// ---- Items ----------------------------------------------------------------------------------------

namespace {
std::string BodyText(const std::vector<uint8_t>& body) {
  // mean and name bodies begin with 4 bytes of version and flags, which the text leaves out.
  if (body.size() < 4) return {};
  return text::SanitizeUtf8(std::string_view(reinterpret_cast<const char*>(body.data()) + 4, body.size() - 4));
}
std::vector<uint8_t> TextBody(const std::string& s) {
  // An empty string clears the body, so Serialize writes no mean or name atom.
  if (s.empty()) return {};
  std::vector<uint8_t> b(4, 0);
  b.insert(b.end(), s.begin(), s.end());
  return b;
}
}  // namespace

std::string TMP4Atom::MeanText() const { return BodyText(Mean); }
std::string TMP4Atom::NameText() const { return BodyText(Name); }
void TMP4Atom::SetMeanText(const std::string& t) { Mean = TextBody(t); }
void TMP4Atom::SetNameText(const std::string& t) { Name = TextBody(t); }

std::vector<uint8_t> TMP4Atom::Serialize() const {
  // Items made by AddAtom or SetValues have no Original, so they are always built from their
  // fields.
  if (!Modified && !Original.empty()) return Original;
  ByteWriter body;
  if (!Mean.empty()) PutAtom(body, "mean", Mean);
  if (!Name.empty()) PutAtom(body, "name", Name);
  for (const auto& d : Datas) {
    ByteWriter v;
    // Each data atom holds its 4-byte type and 4-byte reserved value before the payload; mean,
    // name, data and other children are written in that order.
    v.u32be(d.DataType).u32be(d.Reserved).append(d.Data);
    PutAtom(body, "data", v.bytes());
  }
  for (const auto& o : Others) body.append(o);
  ByteWriter w;
  PutAtom(w, reinterpret_cast<const char*>(ID.data()), body.bytes());
  return w.bytes();
}

// ---- Xtra -----------------------------------------------------------------------------------------

bool TMP4XtraProperty::GetAsInteger(uint64_t& value) const {
  if (Data.size() != 1 && Data.size() != 2 && Data.size() != 4 && Data.size() != 8) return false;
  value = 0;
  // Xtra integers are little-endian: 0x10 0x27 gives 10000.
  for (size_t i = Data.size(); i-- > 0;) value = (value << 8) | Data[i];
  return true;
}

std::string TMP4XtraProperty::GetAsText() const {
  switch (PropType) {
    case 8: {
      std::string s = text::Utf16ToUtf8(Data, text::Endian::Little);
      while (!s.empty() && s.back() == '\0') s.pop_back();
      return s;
    }
    case 19: {
      uint64_t v;
      return GetAsInteger(v) ? std::to_string(v) : FormatByteSize(Data.size());
    }
    case 21: {
      uint64_t ticks;
      if (Data.size() != 8 || !GetAsInteger(ticks)) return FormatByteSize(Data.size());
      // 100 ns ticks since 1601-01-01 UTC.
      int64_t secs = int64_t(ticks / 10000000ull) - 11644473600ll;
      std::time_t tt = std::time_t(secs);
      std::tm tm{};
      if (!gmtime_r(&tt, &tm)) return {};
      char buf[32];
      std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
      return buf;
    }
    case 72: {
      if (Data.size() != 16) return FormatByteSize(Data.size());
      const uint8_t* g = Data.data();
      char buf[64];
      // A GUID: the first three fields are stored little-endian, the last eight bytes in order.
      std::snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g[3], g[2],
                    g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
      return buf;
    }
    default: return std::to_string(Data.size()) + " bytes";
  }
}

void TMP4XtraProperty::SetAsText(const std::string& utf8) {
  PropType = 8;
  Data = text::Utf8ToUtf16(utf8, text::Endian::Little, false);
}

void TMP4XtraProperty::SetAsInteger(uint64_t value) {
  PropType = 19;
  Data.clear();
  // Always 8 bytes, little-endian.
  for (int i = 0; i < 8; ++i) Data.push_back(uint8_t(value >> (8 * i)));
}

std::string TMP4Xtra::GetAsText(bool multipleValues) const {
  if (Properties.size() == 1) return Properties[0].GetAsText();
  if (Properties.empty() || !multipleValues) return {};
  std::string s;
  // Properties are joined with ';'; with several properties and multipleValues false the result is
  // empty.
  for (size_t i = 0; i < Properties.size(); ++i) s += (i ? ";" : "") + Properties[i].GetAsText();
  return s;
}

void TMP4Xtra::SetAsText(const std::string& value, bool multipleValues) {
  Properties.clear();
  if (!multipleValues) {
    Properties.emplace_back().SetAsText(value);
    return;
  }
  size_t start = 0;
  while (true) {
    size_t semi = value.find(';', start);
    // Splits on every ';': "a;;b" gives "a", "" and "b", and a trailing ';' gives an empty last
    // piece.
    Properties.emplace_back().SetAsText(value.substr(start, semi == std::string::npos ? semi : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
}

namespace {
// Parses an Xtra body; false when it does not parse (then it is kept as raw bytes).
bool ParseXtraBody(std::span<const uint8_t> body, std::vector<TMP4Xtra>& out) {
  ByteReader r(body);
  while (!r.atEnd()) {
    // Each entry: its size (including these 4 bytes), name length, name, value count, then values
    // of size (including their 6-byte header), type and data.
    uint32_t entrySize = r.u32be();
    if (!r || entrySize < 4 || entrySize - 4 > r.remaining()) return false;
    ByteReader e = r.sub(entrySize - 4);  // the next entry starts at this entry's own end
    uint32_t nameLen = e.u32be();
    if (!e || nameLen > e.remaining()) return false;
    TMP4Xtra x;
    x.Name = text::SanitizeUtf8(e.str(nameLen));
    uint32_t count = e.u32be();
    // Each value needs at least 6 bytes, which bounds the count before the loop.
    if (!e || count > e.remaining() / 6) return false;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t size = e.u32be();
      uint16_t type = e.u16be();
      if (!e || size < 6 || size - 6 > e.remaining()) return false;
      TMP4XtraProperty p;
      p.PropType = type;
      auto v = e.bytes(size - 6);
      p.Data.assign(v.begin(), v.end());
      x.Properties.push_back(std::move(p));
    }
    out.push_back(std::move(x));
  }
  return true;
}
}  // namespace

std::vector<uint8_t> TMP4Tag::CreateXtraAtom() const {
  ByteWriter body;
  bool any = false;
  for (const auto& x : Xtras) {
    ByteWriter values;
    uint32_t valid = 0;
    for (const auto& p : x.Properties) {
      // Properties of type 0 or without data are left out, as are entries left with none.
      if (p.PropType == 0 || p.Data.empty()) continue;
      // UTF-16 text gets a 2-byte NUL terminator unless its last two bytes are already zero.
      bool terminate = p.PropType == 8 && (p.Data.size() < 2 || p.Data[p.Data.size() - 1] != 0 ||
                                           p.Data[p.Data.size() - 2] != 0);
      values.u32be(uint32_t(p.Data.size() + 6 + (terminate ? 2 : 0))).u16be(p.PropType).append(p.Data);
      if (terminate) values.zeros(2);
      ++valid;
    }
    if (!valid) continue;
    any = true;
    // 12 covers the entry size, name length and value count fields.
    body.u32be(uint32_t(12 + x.Name.size() + values.size())).u32be(uint32_t(x.Name.size())).append(x.Name);
    body.u32be(valid).append(values.bytes());
  }
  // With nothing valid the atom is empty, so a save with XtraModified drops Xtra from udta.
  if (!any) return {};
  ByteWriter w;
  PutAtom(w, "Xtra", body.bytes());
  return w.bytes();
}

TMP4Xtra* TMP4Tag::FindXtra(const std::string& name) {
  for (auto& x : Xtras)
    if (text::SameText(x.Name, name)) return &x;
  return nullptr;
}

bool TMP4Tag::DeleteXtra(const std::string& name) {
  for (size_t i = 0; i < Xtras.size(); ++i) {
    if (text::SameText(Xtras[i].Name, name)) {
      // Removes only the first match and marks Xtra for rewriting on save.
      Xtras.erase(Xtras.begin() + long(i));
      XtraModified = true;
      return true;
    }
  }
  return false;
}

// ---- The tag --------------------------------------------------------------------------------------

void TMP4Tag::Clear() {
  // The parse and padding options survive the reset, since each load starts with Clear.
  bool cover = ParseCoverArts, xtra = ParseXtra, keep = KeepPadding;
  uint32_t pad = PaddingToWrite;
  *this = TMP4Tag();
  ParseCoverArts = cover;
  ParseXtra = xtra;
  KeepPadding = keep;
  PaddingToWrite = pad;
}

bool TMP4Tag::Assign(const TMP4Tag& source) {
  *this = source;
  return true;
}

int64_t TMP4Tag::CalculateSize() const {
  int64_t n = 0;
  for (const auto& a : Atoms) n += a.CalculateAtomSize();
  // The 8 bytes are the ilst header; no items gives 0.
  return n ? n + 8 : 0;
}

std::vector<uint8_t> TMP4Tag::BuildIlst() const {
  ByteWriter body;
  for (const auto& a : Atoms) body.append(a.Serialize());
  ByteWriter w;
  // An ilst atom is written even with no items.
  PutAtom(w, "ilst", body.bytes());
  return w.bytes();
}

TMP4Atom& TMP4Tag::AddAtom(const std::string& name) {
  TMP4Atom& a = Atoms.emplace_back();
  a.ID = MakeAtomName(name);
  return a;
}

TMP4Atom* TMP4Tag::FindAtom(const std::string& name) {
  TAtomName n = MakeAtomName(name);
  for (auto& a : Atoms)
    if (a.ID == n) return &a;
  return nullptr;
}

const TMP4Atom* TMP4Tag::FindAtom(const std::string& name) const {
  // Shares the lookup with the non-const overload; the pointer handed out is const.
  return const_cast<TMP4Tag*>(this)->FindAtom(name);
}

void TMP4Tag::DeleteAllAtoms(const std::string& name) {
  TAtomName n = MakeAtomName(name);
  std::erase_if(Atoms, [&](const TMP4Atom& a) { return a.ID == n; });
}

std::string TMP4Tag::GetText(const std::string& name) const {
  const TMP4Atom* a = FindAtom(name);
  return a ? a->GetAsText() : std::string();
}

bool TMP4Tag::GetInteger(const std::string& name, uint64_t& value) const {
  value = 0;
  const TMP4Atom* a = FindAtom(name);
  return a && !a->Datas.empty() && a->Datas[0].GetAsInteger(value);
}

std::vector<std::string> TMP4Tag::Values(const std::string& name) const {
  std::vector<std::string> out;
  TAtomName n = MakeAtomName(name);
  for (const auto& a : Atoms)
    if (a.ID == n)
      for (const auto& d : a.Datas) out.push_back(d.GetAsText());
  return out;
}

void TMP4Tag::SetValues(const std::string& name, const std::vector<TMP4AtomData>& values) {
  TAtomName n = MakeAtomName(name);
  // The new atoms go where the first old one stood, or at the end: [A, X, B, X] set to two X
  // values becomes [A, X1, X2, B]; an empty list just deletes.
  size_t at = Atoms.size();
  for (size_t i = 0; i < Atoms.size(); ++i)
    if (Atoms[i].ID == n) {
      at = i;
      break;
    }
  DeleteAllAtoms(name);
  if (at > Atoms.size()) at = Atoms.size();
  std::vector<TMP4Atom> fresh;
  for (const auto& v : values) {
    TMP4Atom a;
    a.ID = n;
    a.Datas.push_back(v);
    fresh.push_back(std::move(a));
  }
  Atoms.insert(Atoms.begin() + long(at), fresh.begin(), fresh.end());
}

namespace {
// Track and disc pairs: 2 zero bytes, number, total (and 2 more bytes for trkn).
bool Pair(const TMP4Tag& t, const char* name, uint16_t& number, uint16_t& total) {
  // Both are zero when the item is missing or its first data is shorter than 6 bytes.
  number = total = 0;
  const TMP4Atom* a = t.FindAtom(name);
  if (!a || a->Datas.empty() || a->Datas[0].Data.size() < 6) return false;
  const auto& d = a->Datas[0].Data;
  number = uint16_t(ReadBE({d.data() + 2, 2}));
  total = uint16_t(ReadBE({d.data() + 4, 2}));
  return true;
}
void SetPair(TMP4Tag& t, const char* name, uint16_t number, uint16_t total, bool track) {
  // A pair of zeros deletes the item rather than storing it.
  if (number == 0 && total == 0) {
    t.DeleteAllAtoms(name);
    return;
  }
  TMP4AtomData d;
  d.DataType = 0;
  // Two zero bytes, number and total big-endian; trkn takes two more zero bytes, giving 8 bytes
  // against disk's 6.
  d.Data = {0, 0, uint8_t(number >> 8), uint8_t(number), uint8_t(total >> 8), uint8_t(total)};
  if (track) d.Data.insert(d.Data.end(), {0, 0});
  // The reserved word of the existing first value is carried over.
  if (TMP4Atom* a = t.FindAtom(name); a && !a->Datas.empty()) d.Reserved = a->Datas[0].Reserved;
  t.SetValues(name, {d});
}
}  // namespace

uint16_t TMP4Tag::GetTrack() const {
  uint16_t n, t;
  // Pair's result is not needed: it sets both values to 0 first.
  Pair(*this, "trkn", n, t);
  return n;
}
uint16_t TMP4Tag::GetTotalTracks() const {
  uint16_t n, t;
  Pair(*this, "trkn", n, t);
  return t;
}
void TMP4Tag::SetTrack(uint16_t track, uint16_t total) { SetPair(*this, "trkn", track, total, true); }
uint16_t TMP4Tag::GetDisc() const {
  uint16_t n, t;
  Pair(*this, "disk", n, t);
  return n;
}
uint16_t TMP4Tag::GetTotalDiscs() const {
  uint16_t n, t;
  Pair(*this, "disk", n, t);
  return t;
}
void TMP4Tag::SetDisc(uint16_t disc, uint16_t total) { SetPair(*this, "disk", disc, total, false); }

std::string TMP4Tag::GetGenre() const {
  uint64_t n;
  // gnre stores the ID3v1 genre number plus one, so 1 to 192 map to 0 to 191; otherwise, or when
  // GenreName gives nothing, the ©gen text is used.
  if (GetInteger("gnre", n) && n >= 1 && n <= 192)
    if (const char* g = mp4::GenreName(int(n) - 1)) return g;
  return GetText("\xC2\xA9gen");
}

std::string TMP4Tag::GetMediaType() const {
  uint64_t v;
  if (!GetInteger("stik", v)) return {};
  // stik values not listed give an empty string.
  switch (v) {
    case 0:
    case 9: return "Movie";
    case 1: return "Music";
    case 2: return "Audiobook";
    case 6: return "Music Video";
    case 10: return "TV Show";
    case 11: return "Booklet";
    case 14: return "Ringtone";
    default: return {};
  }
}

namespace {
const char* kStoreFronts[] = {"United States", "France",     "Germany",     "United Kingdom", "Austria",
                              "Belgium",       "Finland",    "Greece",      "Ireland",        "Italy",
                              "Luxembourg",    "Netherlands", "Portugal",   "Spain",          "Canada",
                              "Sweden",        "Norway",     "Denmark",     "Switzerland",    "Australia",
                              "New Zealand",   "Japan"};
}  // namespace

std::string TMP4Tag::GetPurchaseCountry() const {
  uint64_t v;
  if (!GetInteger("sfID", v) || v == 0) return {};
  // The 22 storefront IDs from 143441 map in order onto kStoreFronts; other IDs come back as their
  // number.
  if (v >= 143441 && v <= 143462) return kStoreFronts[v - 143441];
  return std::to_string(v);
}

// ---- Loading --------------------------------------------------------------------------------------

int TMP4Tag::LoadFromFile(const std::string& fileName) {
  Clear();
  TOpenResult r;
  auto f = TFileStream::Open(fileName, TOpenMode::Read, r);
  // 4 when the file cannot be opened; FileName is still set afterwards, whatever the load returns.
  if (!f) return 4;
  TBufferedStream s(*f, 64 * 1024);
  int rc = LoadFromStream(s);
  FileName = fileName;
  return rc;
}

int TMP4Tag::LoadFromStream(TStream& stream) {
  Clear();
  try {
    return loadFrom(stream);
  } catch (...) {
    // An exception in the load drops the items and marks the tag unloaded; attribute fields
    // already set are kept.
    Atoms.clear();
    Loaded = false;
    return 5;
  }
}

namespace {
// The first mean and name are kept; repeats and unknown children go to Others so they are written
// back.
bool ParseItem(std::span<const uint8_t> whole, size_t header, TMP4Atom& a, bool skipCoverData) {
  std::vector<TChild> kids;
  auto body = whole.subspan(header);
  if (!Children(body, kids)) return false;
  for (const auto& c : kids) {
    auto b = Body(body, c);
    if (Is(c.type, "mean") && a.Mean.empty()) {
      a.Mean.assign(b.begin(), b.end());
    } else if (Is(c.type, "name") && a.Name.empty()) {
      a.Name.assign(b.begin(), b.end());
    } else if (Is(c.type, "data")) {
      // A data atom needs its 8 bytes of type and reserved; a shorter one makes the whole item
      // unparsed.
      if (b.size() < 8) return false;
      TMP4AtomData d;
      d.DataType = uint32_t(ReadBE(b.first(4)));
      d.Reserved = uint32_t(ReadBE(b.subspan(4, 4)));
      // Skipped cover data keeps only the type; the picture bytes stay in the item's Original.
      if (!skipCoverData) d.Data.assign(b.begin() + 8, b.end());
      a.Datas.push_back(std::move(d));
    } else {
      a.Others.push_back(KeptChild(body, c));
    }
  }
  return true;
}
}  // namespace

int TMP4Tag::loadFrom(TStream& s) {
  FileSize = s.Size();
  if (FileSize < 8) return 9;
  std::vector<TTop> top;
  if (!WalkTop(s, FileSize, top)) return 5;
  if (top.empty() || !Is(top[0].type, "ftyp")) return 9;
  // Where the walked atoms end; trailing bytes that are not atoms lie beyond it.
  AtomsEnd = top.back().pos + top.back().size;
  const TTop* moov = nullptr;
  int64_t media = 0;
  for (const auto& t : top) {
    if (Is(t.type, "mdat")) {
      // The first mdat is recorded, while `media` sums all mdat atoms, headers included, for the
      // bit rate.
      if (mdatAtomPosition < 0) {
        mdatAtomPosition = t.pos;
        mdatAtomSize = t.size;
      }
      media += t.size;
    } else if (Is(t.type, "moov") && !moov) {
      moov = &t;
    } else if (Is(t.type, "moof") || Is(t.type, "sidx") || Is(t.type, "mfra")) {
      Fragmented = true;
    }
  }
  // An MP4 file without a tag still has its stream attributes: "no tag" is told by Loaded alone.
  if (!moov) return 0;
  moovAtomPosition = moov->pos;
  moovAtomSize = moov->size;
  if (moov->size > kMaxMoovSize) return 5;
  std::vector<uint8_t> moovBytes;
  if (!s.ReadAt(moov->pos, size_t(moov->size), moovBytes)) return 5;
  // The moov header is 16 bytes when its size field is 1.
  size_t moovHeader = ReadBE({moovBytes.data(), 4}) == 1 ? 16 : 8;
  std::span<const uint8_t> moovBody(moovBytes.data() + moovHeader, moovBytes.size() - moovHeader);

  // The stream description is read apart from the tag: a malformed track costs only the attributes.
  try {
    ParseAttributes(moovBody, *this, media);
  } catch (...) {
    Playtime = 0;
    AudioChannelCount = 0;
    AudioSampleRate = 0;
    AudioResolution = 0;
  }

  std::vector<TChild> kids;
  // A moov whose children do not parse gives 5, though the attributes read above stay.
  if (!Children(moovBody, kids)) return 5;
  const TChild* udta = nullptr;
  for (const auto& c : kids)
    if (Is(c.type, "udta")) {
      udta = &c;
      break;
    }
  // Only the first udta is searched for a tag.
  if (!udta) return 0;
  auto udtaBody = Body(moovBody, *udta);
  std::vector<TChild> uk;
  if (!Children(udtaBody, uk)) return 5;
  int result = 0;
  bool seenMeta = false;
  for (const auto& c : uk) {
    if (Is(c.type, "Xtra") && !HasXtra) {
      HasXtra = true;
      auto whole = Whole(udtaBody, c);
      // The whole Xtra atom is kept, header included, so it can be written back unchanged.
      XtraOriginal.assign(whole.begin(), whole.end());
      if (ParseXtra) {
        std::vector<TMP4Xtra> xs;
        XtraParsed = ParseXtraBody(Body(udtaBody, c), xs);
        // When the Xtra body does not parse, Xtras stays empty and XtraParsed tells so.
        if (XtraParsed) Xtras = std::move(xs);
      }
    } else if (Is(c.type, "meta") && !seenMeta) {
      auto meta = Body(udtaBody, c);
      // A meta that lacks version and flags is read from its first byte; otherwise those four
      // bytes are stored and skipped.
      bool bare = MetaIsBare(meta);
      std::span<const uint8_t> children = meta;
      if (!bare) {
        if (meta.size() < 4) return 5;
        Version = meta[0];
        Flags = uint32_t(ReadBE(meta.subspan(1, 3)));
        children = meta.subspan(4);
      }
      MetaHasVersion = !bare;
      std::vector<TChild> mk;
      if (!Children(children, mk)) return 5;
      for (const auto& m : mk) {
        if (!Is(m.type, "ilst")) continue;
        // seenMeta is set only by a meta that holds an ilst, so a later meta can still supply one.
        seenMeta = true;
        auto ilst = Body(children, m);
        std::vector<TChild> items;
        if (!Children(ilst, items)) return 5;
        for (const auto& it : items) {
          TMP4Atom a;
          a.ID = it.type;
          a.Original = KeptChild(ilst, it);
          a.Modified = false;
          bool cover = Is(it.type, "covr");
          if (cover && !ParseCoverArts) CoversSkipped = true;
          // A failed item keeps its ID and Original bytes but no fields, and is marked Unparsed.
          if (!ParseItem(Whole(ilst, it), it.header, a, cover && !ParseCoverArts)) {
            a.Mean.clear();
            a.Name.clear();
            a.Datas.clear();
            a.Others.clear();
            a.Unparsed = true;
          }
          Atoms.push_back(std::move(a));
        }
        Loaded = true;
        result = 0;
        // Only the first ilst of a meta is read.
        break;
      }
    }
  }
  return result;
}

// ---- Saving ---------------------------------------------------------------------------------------

namespace {

struct TMoovPlan {
  bool nothingToDo = false;
  // The room is the old moov plus any free or skip atoms right after it; fileSize is the stream
  // size at planning.
  int64_t roomStart = 0, roomEnd = 0, fileSize = 0;
  std::vector<uint8_t> moov;  // the new moov (with its padding)
  bool inPlace = false;
};

// The new meta body (after its header).
bool BuildMeta(std::span<const uint8_t> oldMeta, bool exists, const std::vector<uint8_t>& ilst, uint32_t padding,
               std::vector<uint8_t>& out) {
  ByteWriter w;
  std::span<const uint8_t> children;
  if (exists) {
    // A full meta keeps its version and flags bytes, and a bare one stays bare.
    if (!MetaIsBare(oldMeta) && oldMeta.size() >= 4) {
      w.append(oldMeta.first(4));
      children = oldMeta.subspan(4);
    } else {
      children = oldMeta;
    }
  } else {
    // A new meta gets zero version and flags and an hdlr with handler type mdir, which is placed
    // before ilst.
    w.u32be(0);
    ByteWriter hdlr;
    hdlr.u32be(0).u32be(0).append("mdir").append("appl").u32be(0).u32be(0).u8(0);
    PutAtom(w, "hdlr", hdlr.bytes());
  }
  std::vector<TChild> kids;
  if (!children.empty() && !Children(children, kids)) return false;
  bool placed = false;
  for (const auto& c : kids) {
    if (Is(c.type, "ilst")) {
      // The new ilst takes the place of the first old one; later ilst atoms, and every free or
      // skip atom, are dropped.
      if (!placed) w.append(ilst);
      placed = true;
    } else if (!Is(c.type, "free") && !Is(c.type, "skip")) {
      CopyChild(w, children, c);
    }
  }
  if (!placed) w.append(ilst);
  // The padding is the whole free atom, header included: 1024 gives 1016 zero bytes; values from 1
  // to 7 add nothing.
  if (padding >= 8) {
    w.u32be(padding).append("free");
    w.zeros(padding - 8);
  }
  out = std::move(w.bytes());
  return true;
}

// The new moov, built around the old one's bytes; `padding` becomes a free atom at the end of meta.
bool BuildMoov(std::span<const uint8_t> moovBody, const TMP4Tag& tag, const std::vector<uint8_t>& ilst,
               const std::vector<uint8_t>& xtra, uint32_t padding, std::vector<uint8_t>& out) {
  std::vector<TChild> kids;
  if (!Children(moovBody, kids)) return false;
  ByteWriter body;
  bool udtaDone = false;
  auto buildUdta = [&](std::span<const uint8_t> udta) -> bool {
    std::vector<TChild> uk;
    if (!Children(udta, uk)) return false;
    ByteWriter ub;
    bool metaDone = false, xtraDone = false;
    for (const auto& c : uk) {
      if (Is(c.type, "meta") && !metaDone) {
        metaDone = true;
        std::vector<uint8_t> m;
        if (!BuildMeta(Body(udta, c), true, ilst, padding, m)) return false;
        PutAtom(ub, "meta", m);
      } else if (Is(c.type, "Xtra") && !xtraDone) {
        xtraDone = true;
        // Xtra is replaced only when modified; an unmodified one is copied as it was.
        if (tag.XtraModified)
          ub.append(xtra);
        else
          CopyChild(ub, udta, c);
      } else if (!Is(c.type, "free") && !Is(c.type, "skip")) {
        CopyChild(ub, udta, c);
      }
    }
    // A udta without meta gets a new one, and a moov without udta gets a udta below.
    if (!metaDone) {
      std::vector<uint8_t> m;
      BuildMeta({}, false, ilst, padding, m);
      PutAtom(ub, "meta", m);
    }
    if (!xtraDone && tag.XtraModified) ub.append(xtra);
    PutAtom(body, "udta", ub.bytes());
    return true;
  };
  for (const auto& c : kids) {
    if (Is(c.type, "udta") && !udtaDone) {
      udtaDone = true;
      if (!buildUdta(Body(moovBody, c))) return false;
    } else if (!Is(c.type, "free") && !Is(c.type, "skip")) {
      CopyChild(body, moovBody, c);
    }
  }
  if (!udtaDone && !buildUdta({})) return false;
  ByteWriter w;
  PutAtom(w, "moov", body.bytes());
  out = std::move(w.bytes());
  return true;
}

// The ilst and Xtra atoms currently in a moov body (empty when absent).
void CurrentTagAtoms(std::span<const uint8_t> moovBody, const TMP4Tag& tag, std::vector<uint8_t>& ilst, bool& hasIlst) {
  // Looks only at the first udta, its first meta and that meta's first ilst, the ones a save
  // replaces.
  hasIlst = false;
  std::vector<TChild> mk, uk, ek;
  if (!Children(moovBody, mk)) return;
  for (const auto& c : mk) {
    if (!Is(c.type, "udta")) continue;
    auto udta = Body(moovBody, c);
    if (!Children(udta, uk)) return;
    for (const auto& u : uk) {
      if (!Is(u.type, "meta")) continue;
      auto meta = Body(udta, u);
      auto children = !MetaIsBare(meta) && meta.size() >= 4 ? meta.subspan(4) : meta;
      if (!Children(children, ek)) return;
      for (const auto& e : ek)
        if (Is(e.type, "ilst")) {
          auto w = Whole(children, e);
          ilst.assign(w.begin(), w.end());
          hasIlst = true;
          return;
        }
      return;
    }
    return;
  }
}

int MakePlan(TStream& s, const TMP4Tag& tag, TMoovPlan& plan) {
  int64_t size = s.Size();
  plan.fileSize = size;
  if (size < 8) return 9;
  std::vector<TTop> top;
  if (!WalkTop(s, size, top)) return 5;
  if (top.empty() || !Is(top[0].type, "ftyp")) return 9;
  size_t moovIndex = top.size();
  bool fragmented = false;
  for (size_t i = 0; i < top.size(); ++i) {
    if (Is(top[i].type, "moov") && moovIndex == top.size()) moovIndex = i;
    if (Is(top[i].type, "moof") || Is(top[i].type, "sidx") || Is(top[i].type, "mfra")) fragmented = true;
  }
  // 9 when there is no moov to put a tag in.
  if (moovIndex == top.size()) return 9;
  const TTop& moov = top[moovIndex];
  if (moov.size > kMaxMoovSize) return 5;
  std::vector<uint8_t> moovBytes;
  if (!s.ReadAt(moov.pos, size_t(moov.size), moovBytes)) return 5;
  size_t header = ReadBE({moovBytes.data(), 4}) == 1 ? 16 : 8;
  std::span<const uint8_t> moovBody(moovBytes.data() + header, moovBytes.size() - header);
  {
    std::vector<TChild> kids;
    if (!Children(moovBody, kids)) return 5;
    for (const auto& c : kids)
      if (Is(c.type, "mvex")) fragmented = true;
  }

  std::vector<uint8_t> ilst = tag.BuildIlst();
  std::vector<uint8_t> xtra = tag.XtraModified ? tag.CreateXtraAtom() : std::vector<uint8_t>();
  std::vector<uint8_t> oldIlst;
  bool hasIlst = false;
  CurrentTagAtoms(moovBody, tag, oldIlst, hasIlst);
  // Nothing is written when Xtra is unchanged and the new ilst equals the stored bytes, or when
  // there is neither an ilst nor any item.
  if (!tag.XtraModified && ((hasIlst && oldIlst == ilst) || (!hasIlst && tag.Atoms.empty()))) {
    plan.nothingToDo = true;
    return 0;
  }

  plan.roomStart = moov.pos;
  plan.roomEnd = moov.pos + moov.size;
  for (size_t i = moovIndex + 1; i < top.size(); ++i) {
    // Free and skip atoms right after moov join the room it can grow into.
    if (!Is(top[i].type, "free") && !Is(top[i].type, "skip")) break;
    plan.roomEnd += top[i].size;
  }
  int64_t room = plan.roomEnd - plan.roomStart;
  std::vector<uint8_t> bare;
  if (!BuildMoov(moovBody, tag, ilst, xtra, 0, bare)) return 5;
  int64_t m = int64_t(bare.size());
  // A moov with no padding that exactly fills the room is written in place.
  if (tag.KeepPadding && m == room) {
    plan.moov = std::move(bare);
    plan.inPlace = true;
    return 0;
  }
  // Otherwise the gap becomes a free atom in meta; it needs at least 8 bytes for its header. Room
  // 10000 and a bare moov of 9200 give 800 bytes of padding. The size is compared again rather
  // than assumed.
  if (tag.KeepPadding && room - m >= 8 && room - m <= 0xFFFFFFFFll) {
    if (!BuildMoov(moovBody, tag, ilst, xtra, uint32_t(room - m), plan.moov)) return 5;
    if (int64_t(plan.moov.size()) == room) {
      plan.inPlace = true;
      return 0;
    }
  }
  // Padding from 1 to 7 is raised to 8, the least a free atom takes.
  uint32_t padding = tag.PaddingToWrite == 0 ? 0 : std::max<uint32_t>(tag.PaddingToWrite, 8);
  if (!BuildMoov(moovBody, tag, ilst, xtra, padding, plan.moov)) return 5;
  // Example: room from 32 to 8032 and a 9000-byte moov give delta 1000.
  int64_t delta = plan.roomStart + int64_t(plan.moov.size()) - plan.roomEnd;
  // Whatever follows the room moves, atoms or not (a truncated mdat is still media).
  bool mediaAfter = plan.roomEnd < size;
  if (delta != 0 && mediaAfter) {
    // Fragments address media by positions this save cannot correct.
    if (fragmented) return 11;
    size_t h = ReadBE({plan.moov.data(), 4}) == 1 ? 16 : 8;
    std::span<uint8_t> body(plan.moov.data() + h, plan.moov.size() - h);
    // Only offsets at or past the old room end move; data before moov keeps its positions.
    int rc = ShiftOffsets(body, plan.roomEnd, delta);
    if (rc) return rc;
  }
  return 0;
}

int FromReplace(TReplaceResult r) {
  switch (r) {
    case TReplaceResult::Ok: return 0;
    case TReplaceResult::NotFound:
    case TReplaceResult::NotRegular:
    case TReplaceResult::AccessDenied: return 4;
    case TReplaceResult::Busy: return 10;
    case TReplaceResult::ReadFailed: return 5;
    default: return 6;
  }
}

}  // namespace

int TMP4Tag::SaveToFile(const std::string& fileName) {
  TMoovPlan plan;
  try {
    TOpenResult open;
    auto f = TFileStream::Open(fileName, TOpenMode::Read, open, /*exclusive=*/true);
    // Opened for reading and exclusively; a busy file gives 10, any other open failure 4.
    if (!f) return open == TOpenResult::Busy ? 10 : 4;
    TBufferedStream s(*f, 32 * 1024);  // sized as the load's blocks, so their memory is reused
    int rc = MakePlan(s, *this, plan);
    if (rc) return rc;
  } catch (...) {
    return 5;
  }
  // FileName changes only after the plan succeeds.
  FileName = fileName;
  if (plan.nothingToDo) return 0;
  // In place only the moov bytes at roomStart are patched.
  if (plan.inPlace) return FromReplace(WriteInPlace(fileName, {TPatch{plan.roomStart, std::move(plan.moov)}}));
  std::vector<TPiece> pieces;
  pieces.push_back(TPiece::Range(0, plan.roomStart));
  pieces.push_back(TPiece::Bytes(std::move(plan.moov)));
  // Otherwise the file is rebuilt from the bytes before the room, the new moov and everything
  // after the room.
  pieces.push_back(TPiece::Range(plan.roomEnd, plan.fileSize - plan.roomEnd));
  return FromReplace(ReplaceFile(fileName, pieces));
}

int TMP4Tag::SaveToStream(TStream& s) {
  TMoovPlan plan;
  try {
    int rc = MakePlan(s, *this, plan);
    if (rc) return rc;
  } catch (...) {
    return 5;
  }
  if (plan.nothingToDo) return 0;
  // Here the stream itself must be writable; the tail is what lies after the old room.
  int64_t tail = plan.fileSize - plan.roomEnd;
  int64_t newTail = plan.roomStart + int64_t(plan.moov.size());
  if (!plan.inPlace && newTail != plan.roomEnd) {
    // Shift the bytes behind the room, in blocks, from the side that does not overwrite them.
    constexpr int64_t kBlock = 1 << 20;
    std::vector<uint8_t> buf;
    if (newTail > plan.roomEnd) {
      // Growing: blocks move from the end backwards so no source is overwritten before it is read.
      // With roomEnd 8032 and newTail 9032, each block is written 1000 bytes later than it was
      // read.
      for (int64_t done = 0; done < tail;) {
        int64_t n = std::min(kBlock, tail - done);
        int64_t from = plan.roomEnd + tail - done - n;
        if (!s.ReadAt(from, size_t(n), buf)) return 5;
        if (!s.Seek(from + (newTail - plan.roomEnd)) || !s.WriteAll(buf.data(), buf.size())) return 6;
        done += n;
      }
    } else {
      // Shrinking: blocks move from the front, then the stream is cut to its new length.
      for (int64_t done = 0; done < tail;) {
        int64_t n = std::min(kBlock, tail - done);
        if (!s.ReadAt(plan.roomEnd + done, size_t(n), buf)) return 5;
        if (!s.Seek(newTail + done) || !s.WriteAll(buf.data(), buf.size())) return 6;
        done += n;
      }
      if (!s.Truncate(newTail + tail)) return 6;
    }
  }
  if (!s.Seek(plan.roomStart) || !s.WriteAll(plan.moov.data(), plan.moov.size()) || !s.Flush()) return 6;
  // Leaves the position right after the new moov.
  s.Seek(plan.roomStart + int64_t(plan.moov.size()));
  return 0;
}

}  // namespace bexo
