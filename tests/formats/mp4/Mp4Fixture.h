/*
 * Builds MP4 files byte by byte from an Options description, and reads back the sample bytes that
 * a file's sample tables point to, so tests can check what a tag save leaves of the media. Build
 * lays out ftyp, moov, an optional free, the mdat pieces and an optional moof. It measures moov
 * once with zero chunk offsets and then rebuilds it with the real ones. Samples walks the boxes
 * with Boxes and Find and gathers each trak's samples chunk by chunk. Media gives the bytes each
 * track's samples should hold, for comparison.
 */
#pragma once
// Byte-built MP4 files for the tests, and an independent reader of the sample table that finds every
// audio sample's bytes through stco/co64, stsc and stsz.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "formats/mp4/MP4Tag.h"

namespace mp4fx {

using Bytes = std::vector<uint8_t>;

// Big-endian writers: U32(0x200) gives 00 00 02 00, and U64 emits its eight bytes from the most
// significant down.
inline Bytes U16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes U32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes U64(uint64_t v) {
  Bytes b;
  for (int i = 7; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
  return b;
}
inline Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Joins the parts in the order given. Most builders below nest Atom calls inside Cat, so a box's
// bytes follow its children's order.
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes Zeros(size_t n) { return Bytes(n, 0); }

// An atom; `type` is the text form of its name ("©nam").
inline Bytes Atom(const std::string& type, const Bytes& body, bool large = false) {
  // The plain form's size adds 8 for the header, which holds only if the name comes out as four
  // bytes.
  bexo::TAtomName n = bexo::MakeAtomName(type);
  Bytes name(n.begin(), n.end());
  // A large atom writes 1 in the 32-bit size field, then the real size after the name, counted
  // with the 16-byte header.
  if (large) return Cat({U32(1), name, U64(body.size() + 16), body});
  return Cat({U32(uint32_t(body.size() + 8)), name, body});
}
// The full-box prefix: the version byte, then three zero flag bytes.
inline Bytes Full(uint8_t version, const Bytes& body) { return Cat({Bytes{version, 0, 0, 0}, body}); }
// A data atom: its type, its locale, then the value. TextItem uses type 1 for text.
inline Bytes Data(uint32_t type, const Bytes& value, uint32_t locale = 0) {
  return Atom("data", Cat({U32(type), U32(locale), value}));
}
inline Bytes TextItem(const std::string& name, const std::string& text) { return Atom(name, Data(1, Str(text))); }
// A "----" atom holds a mean, a name and a type-1 data atom, in that order; mean and name are full
// boxes with version 0.
inline Bytes FreeForm(const std::string& mean, const std::string& name, const std::string& text) {
  return Atom("----", Cat({Atom("mean", Full(0, Str(mean))), Atom("name", Full(0, Str(name))), Data(1, Str(text))}));
}

// One audio track: the fields of its sample entry, and the count and size of its samples. The asc
// fields are used only for mp4a entries and the alac fields only for alac.
struct Track {
  std::string entry = "mp4a";  // mp4a, alac, ac-3
  uint16_t entryVersion = 0;
  uint16_t entryChannels = 2;
  uint32_t entryRate = 44100;  // written as 16.16 (truncated to 32 bits)
  uint16_t entryBits = 16;
  int ascChannels = 2;   // AAC channel configuration
  int ascRateIndex = 4;  // 44100
  uint8_t alacBits = 16, alacChannels = 2;
  uint32_t alacRate = 44100;
  // Every sample has the same size. The defaults give 5 × 7 = 35 bytes of media.
  int samples = 5;
  int sampleSize = 7;
  // Seeds the sample bytes; see Media.
  uint8_t fill = 0x10;
  bool co64 = false;
  bool tkhdV1 = false;
  uint32_t width = 0, height = 0;
};

// The layout and content of the file that Build writes.
struct Options {
  std::vector<Track> tracks = {Track{}};
  bool moovFirst = true;
  // Reads media[1], so the file needs at least two tracks.
  bool twoMdats = false;  // track 0 in an mdat before moov, track 1 in one after it
  bool mdat64 = false;
  // The last mdat gets 0 in its size field, which means that it runs to the end of the file.
  bool lastSizeZero = false;
  bool truncatedMdat = false;  // the last mdat claims more bytes than the file has
  bool metaBare = false;
  bool fragmented = false;
  bool mvhdV1 = false;
  bool withTag = true;
  uint32_t timescale = 1000;
  uint64_t duration = 2000;
  Bytes items = TextItem("\xC2\xA9nam", "Title");
  // The size of the free atom, header included. A non-zero value must be at least 8.
  uint32_t freeInMeta = 0;
  uint32_t freeAfterMoov = 0;
  // Appended to udta after meta, unchanged.
  Bytes xtra;  // the Xtra atom, whole
  Bytes trailing;
};

// Byte k of sample i is fill + 3i + k, modulo 256. With the default fill 0x10, sample 1 starts
// 0x13, 0x14, so samples and tracks differ from one another.
inline Bytes Media(const Track& t) {
  Bytes b;
  for (int i = 0; i < t.samples; ++i)
    for (int k = 0; k < t.sampleSize; ++k) b.push_back(uint8_t(t.fill + i * 3 + k));
  return b;
}

inline Bytes SampleEntry(const Track& t) {
  // The sound sample entry: six reserved zeros, data reference index 1, version, revision and
  // vendor, channels, sample size, two zero fields and the 16.16 rate. The shift keeps only the
  // low 16 bits of the rate, so 96000 would come out as 30464.0.
  Bytes head = Cat({Zeros(6), U16(1), U16(t.entryVersion), U16(0), U32(0), U16(t.entryChannels), U16(t.entryBits),
                    U16(0), U16(0), U32(uint32_t(uint64_t(t.entryRate) << 16))});
  // A version-1 entry carries 16 more bytes, all written as zeros here.
  if (t.entryVersion == 1) head = Cat({head, Zeros(16)});
  Bytes child;
  if (t.entry == "mp4a") {
    // The AudioSpecificConfig: object type 2 in the top five bits, then the rate index, then the
    // channel configuration. The defaults 4 and 2 give 0x1000 | 0x200 | 0x10 = 0x1210.
    uint16_t asc = uint16_t((2 << 11) | (t.ascRateIndex << 7) | (t.ascChannels << 3));
    Bytes dsi = Cat({Bytes{5, 2}, U16(asc)});
    // The DecoderConfigDescriptor length is 13 fixed bytes plus the 4-byte DecoderSpecificInfo,
    // which makes 17. The fixed bytes are the type byte, the stream byte, a 3-byte buffer size and
    // two 32-bit bit rates.
    Bytes dcd = Cat({Bytes{4, uint8_t(13 + dsi.size()), 0x40, 0x15}, Zeros(3), U32(128000), U32(128000), dsi});
    // The ES_Descriptor length counts the ES_ID and flags (3), the config descriptor (19) and the
    // 3-byte SLConfig, which makes 25. All lengths here stay below 128, so each fits one byte.
    Bytes es = Cat({Bytes{3, uint8_t(3 + dcd.size() + 3)}, U16(1), Bytes{0}, dcd, Bytes{6, 1, 2}});
    child = Atom("esds", Full(0, es));
  } else if (t.entry == "alac") {
    // The ALAC configuration: frame length 4096, a zero byte, the bit depth, three fixed tuning
    // bytes, channels, a 16-bit 255, two zero words, then the rate.
    child = Atom("alac", Full(0, Cat({U32(4096), Bytes{0, t.alacBits, 40, 10, 14, t.alacChannels}, U16(255), U32(0),
                                      U32(0), U32(t.alacRate)})));
  } else {
    // Any other entry name gets the same fixed three-byte dac3 body.
    child = Atom("dac3", Bytes{0x10, 0x3d, 0xe0});
  }
  return Atom(t.entry, Cat({head, child}));
}

inline Bytes Trak(const Track& t, uint64_t chunkOffset) {
  // The track duration is fixed at 2000. Width and height are written as 16.16, so they must be
  // below 65536.
  Bytes tkhd = t.tkhdV1 ? Full(1, Cat({U64(0), U64(0), U32(1), U32(0), U64(2000), Zeros(8), Zeros(8), Zeros(36),
                                       U32(t.width << 16), U32(t.height << 16)}))
                        : Full(0, Cat({U32(0), U32(0), U32(1), U32(0), U32(2000), Zeros(8), Zeros(8), Zeros(36),
                                       U32(t.width << 16), U32(t.height << 16)}));
  Bytes sizes;
  for (int i = 0; i < t.samples; ++i) sizes = Cat({sizes, U32(uint32_t(t.sampleSize))});
  // All samples sit in one chunk. stsc has one entry (chunk 1, every sample, description 1), stts
  // gives each sample a delta of 1024, and stsz has fixed size 0 so that each size is listed.
  Bytes stbl = Cat({Atom("stsd", Full(0, Cat({U32(1), SampleEntry(t)}))),
                    Atom("stts", Full(0, Cat({U32(1), U32(uint32_t(t.samples)), U32(1024)}))),
                    Atom("stsc", Full(0, Cat({U32(1), U32(1), U32(uint32_t(t.samples)), U32(1)}))),
                    Atom("stsz", Full(0, Cat({U32(0), U32(uint32_t(t.samples)), sizes}))),
                    t.co64 ? Atom("co64", Full(0, Cat({U32(1), U64(chunkOffset)})))
                           : Atom("stco", Full(0, Cat({U32(1), U32(uint32_t(chunkOffset))})))});
  Bytes minf = Atom("minf", Cat({Atom("smhd", Full(0, Zeros(4))), Atom("stbl", stbl)}));
  Bytes mdia = Atom("mdia", Cat({Atom("hdlr", Full(0, Cat({U32(0), Str("soun"), Zeros(13)}))), minf}));
  return Atom("trak", Cat({Atom("tkhd", tkhd), mdia}));
}

// Track i is given offsets[i] as its chunk offset. Every field has a fixed width, so the result's
// size does not depend on the offset values.
inline Bytes Moov(const Options& o, const std::vector<uint64_t>& offsets) {
  Bytes mvhd = o.mvhdV1 ? Full(1, Cat({U64(0), U64(0), U32(o.timescale), U64(o.duration), Zeros(80)}))
                        : Full(0, Cat({U32(0), U32(0), U32(o.timescale), U32(uint32_t(o.duration)), Zeros(80)}));
  Bytes body = Atom("mvhd", mvhd);
  for (size_t i = 0; i < o.tracks.size(); ++i) body = Cat({body, Trak(o.tracks[i], offsets[i])});
  // Fragmented files announce their fragments with an mvex holding a zeroed trex.
  if (o.fragmented) body = Cat({body, Atom("mvex", Atom("trex", Full(0, Zeros(20))))});
  if (o.withTag) {
    Bytes metaKids = Cat({Atom("hdlr", Full(0, Cat({U32(0), Str("mdir"), Str("appl"), Zeros(9)}))), Atom("ilst", o.items)});
    if (o.freeInMeta) metaKids = Cat({metaKids, Atom("free", Zeros(o.freeInMeta - 8))});
    // A bare meta holds its children directly, without the version-and-flags prefix of a full box.
    Bytes meta = Atom("meta", o.metaBare ? metaKids : Full(0, metaKids));
    body = Cat({body, Atom("udta", Cat({meta, o.xtra}))});
  }
  return Atom("moov", body);
}

inline Bytes Build(const Options& o) {
  // ftyp is 8 + 16 = 24 bytes.
  Bytes ftyp = Atom("ftyp", Cat({Str("M4A "), U32(0x200), Str("M4A isom")}));
  std::vector<Bytes> media;
  for (const auto& t : o.tracks) media.push_back(Media(t));
  std::vector<uint64_t> offsets(o.tracks.size(), 0);
  // First pass with zero offsets. The moov built later with the real offsets has this same size,
  // so the offsets computed from it stay correct.
  size_t moovSize = Moov(o, offsets).size();
  Bytes freeAfter = o.freeAfterMoov ? Atom("free", Zeros(o.freeAfterMoov - 8)) : Bytes();
  size_t mdatHeader = o.mdat64 ? 16 : 8;
  // Only the mdat marked last takes lastSizeZero and truncatedMdat.
  auto mdat = [&](const Bytes& body, bool last) {
    Bytes a = Atom("mdat", body, o.mdat64);
    if (last && o.lastSizeZero) std::memset(a.data(), 0, 4);
    // With an 8-byte header, raising byte 2 adds 256 to the size, so the box claims 256 bytes more
    // than follow it.
    if (last && o.truncatedMdat) a[2] = uint8_t(a[2] + 1);
    return a;
  };
  Bytes frag = o.fragmented ? Atom("moof", Atom("mfhd", Full(0, U32(1)))) : Bytes();
  Bytes file;
  if (o.twoMdats) {
    offsets[0] = ftyp.size() + mdatHeader;
    // Track 1's data starts after the first mdat, the moov, the free and the second mdat's own
    // header.
    offsets[1] = ftyp.size() + mdatHeader + media[0].size() + moovSize + freeAfter.size() + mdatHeader;
    file = Cat({ftyp, mdat(media[0], false), Moov(o, offsets), freeAfter, mdat(media[1], true)});
  } else {
    Bytes all;
    for (const auto& m : media) all = Cat({all, m});
    // Where the single mdat's body starts. With moov last and defaults, that is 24 + 8 = 32, and a
    // second default track would then start at 32 + 35 = 67.
    uint64_t base = o.moovFirst ? ftyp.size() + moovSize + freeAfter.size() + mdatHeader : ftyp.size() + mdatHeader;
    for (size_t i = 0; i < media.size(); ++i) {
      offsets[i] = base;
      base += media[i].size();
    }
    if (o.moovFirst)
      file = Cat({ftyp, Moov(o, offsets), freeAfter, mdat(all, !o.fragmented), frag});
    else
      file = Cat({ftyp, mdat(all, false), frag, Moov(o, offsets), freeAfter});
  }
  return Cat({file, o.trailing});
}

// ---- The sample table, read independently ----

struct Box {
  // pos is where the box starts, header is 8 or 16, and size is the whole box.
  std::string type;
  size_t pos, header, size;
};

// Reads n big-endian bytes. at() throws std::out_of_range if they run past the end.
inline uint64_t Be(const Bytes& b, size_t at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | b.at(at + size_t(i));
  return v;
}

// Lists the sibling boxes in [from, to). Size 1 reads a 64-bit size, and size 0 stretches the box
// to `to`. A box that is smaller than its header or runs past `to` ends the walk, so a truncated
// last mdat is left out while the boxes before it remain.
inline std::vector<Box> Boxes(const Bytes& b, size_t from, size_t to) {
  std::vector<Box> out;
  while (from + 8 <= to) {
    uint64_t size = Be(b, from, 4);
    size_t header = 8;
    if (size == 1) {
      size = Be(b, from + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = to - from;
    }
    if (size < header || size > to - from) break;
    out.push_back({std::string(b.begin() + long(from) + 4, b.begin() + long(from) + 8), from, header, size_t(size)});
    from += size;
  }
  return out;
}

// The first box of that type, or null. The pointer is only valid while `boxes` lives.
inline const Box* Find(const std::vector<Box>& boxes, const std::string& type) {
  for (const auto& x : boxes)
    if (x.type == type) return &x;
  return nullptr;
}

// Every sample of every track, read where the sample table says it is.
inline std::vector<Bytes> Samples(const Bytes& f) {
  std::vector<Bytes> out;
  auto top = Boxes(f, 0, f.size());
  const Box* moov = Find(top, "moov");
  if (!moov) return out;
  // The range-for keeps the temporary list alive for the whole loop.
  for (const auto& trak : Boxes(f, moov->pos + moov->header, moov->pos + moov->size)) {
    if (trak.type != "trak") continue;
    Box cur = trak;
    for (const char* p : {"mdia", "minf", "stbl"}) {
      auto kids = Boxes(f, cur.pos + cur.header, cur.pos + cur.size);
      const Box* n = Find(kids, p);
      // A trak without mdia, minf or stbl ends the walk, and only the tracks gathered so far are
      // returned.
      if (!n) return out;
      // Copied, because `kids` is destroyed at the end of this iteration.
      cur = *n;
    }
    const Box* b = &cur;
    auto st = Boxes(f, b->pos + b->header, b->pos + b->size);
    const Box* stsz = Find(st, "stsz");
    const Box* stsc = Find(st, "stsc");
    const Box* stco = Find(st, "stco");
    const Box* co64 = Find(st, "co64");
    std::vector<uint64_t> chunks;
    // The count sits at pos + 12, after an 8-byte header and the full-box prefix. Offsets from
    // stco come first, then any from co64.
    if (stco)
      for (uint32_t i = 0, n = uint32_t(Be(f, stco->pos + 12, 4)); i < n; ++i)
        chunks.push_back(Be(f, stco->pos + 16 + i * 4, 4));
    if (co64)
      for (uint32_t i = 0, n = uint32_t(Be(f, co64->pos + 12, 4)); i < n; ++i)
        chunks.push_back(Be(f, co64->pos + 16 + i * 8, 8));
    // stsz and stsc are assumed present. A non-zero fixed size gives every sample that size.
    uint32_t fixed = uint32_t(Be(f, stsz->pos + 12, 4)), count = uint32_t(Be(f, stsz->pos + 16, 4));
    std::vector<uint32_t> sizes;
    for (uint32_t i = 0; i < count; ++i) sizes.push_back(fixed ? fixed : uint32_t(Be(f, stsz->pos + 20 + i * 4, 4)));
    uint32_t entries = uint32_t(Be(f, stsc->pos + 12, 4));
    Bytes track;
    size_t sample = 0;
    for (size_t c = 0; c < chunks.size() && sample < sizes.size(); ++c) {
      uint32_t perChunk = 0;
      // The samples per chunk come from the last stsc entry whose first chunk is at most this
      // chunk's 1-based number, which needs the entries in ascending order.
      for (uint32_t e = 0; e < entries; ++e)
        if (Be(f, stsc->pos + 16 + e * 12, 4) <= c + 1) perChunk = uint32_t(Be(f, stsc->pos + 20 + e * 12, 4));
      uint64_t at = chunks[c];
      for (uint32_t k = 0; k < perChunk && sample < sizes.size(); ++k, ++sample) {
        // A sample that runs past the end of the file makes the whole result empty, not only this
        // track.
        if (at + sizes[sample] > f.size()) return {};
        track.insert(track.end(), f.begin() + long(at), f.begin() + long(at + sizes[sample]));
        at += sizes[sample];
      }
    }
    // For a Build file this equals Media(track), because each track is one chunk of its samples
    // back to back.
    out.push_back(track);
  }
  return out;
}

}  // namespace mp4fx
