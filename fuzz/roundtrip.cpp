// Fuzz target: load a file from memory, save every tag it carries back into memory, load it again,
// and demand the same unified items and pictures. A second pass sets a few items (title, two
// artists, track "3/12", a comment with description and language, a picture) before the save and
// demands exactly those plus every other item the first load gave.
//
// The input is the file itself, found by content. An input whose content is not recognised and
// whose first byte is below kSkeletonCount is instead the tag bytes of a small built-in file (MPEG
// frames with a tag in front or behind, a WAV, AIFF, RF64, DSF or DFF with an ID3v2 or any other
// chunk, a FLAC stream with metadata blocks, an MP4 with a moov box), so short inputs reach every
// writer without a real audio file as a seed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <iterator>
#include <tuple>
#include <vector>

#include "core/ByteReader.h"
#include "core/Stream.h"
#include "core/Text.h"
#include "formats/id3v1/ID3v1Tag.h"
#include "formats/wma/WMATag.h"
#include "formats/common/FileKind.h"
#include "tags/Tags.h"

namespace {

using namespace bexo;

constexpr int kSkeletonCount = 10;

// Two MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz, 417 bytes each): enough for detection.
void MpegFrames(ByteWriter& w) {
  for (int i = 0; i < 2; ++i) {
    w.u8(0xFF).u8(0xFB).u8(0x90).u8(0x00);
    w.zeros(417 - 4);
  }
}

std::vector<uint8_t> Skeleton(int kind, const uint8_t* p, size_t n) {
  ByteWriter w;
  std::span<const uint8_t> tag(p, n);
  uint32_t pad = uint32_t(n & 1);
  switch (kind) {
    case 0:  // ID3v2 (or anything) in front of MPEG audio
      w.append(tag);
      MpegFrames(w);
      break;
    case 1:  // APEv2, Lyrics3, ID3v1 behind MPEG audio
      MpegFrames(w);
      w.append(tag);
      break;
    case 2:  // chunks of a RIFF WAVE file after "fmt " and "data"
      w.append("RIFF").u32le(uint32_t(4 + 24 + 12 + n + pad)).append("WAVE");
      w.append("fmt ").u32le(16).u16le(1).u16le(2).u32le(44100).u32le(176400).u16le(4).u16le(16);
      w.append("data").u32le(4).zeros(4);
      w.append(tag);
      if (pad) w.u8(0);
      break;
    case 3:  // an "id3 " chunk of a RIFF WAVE file
      w.append("RIFF").u32le(uint32_t(4 + 24 + 12 + 8 + n + pad)).append("WAVE");
      w.append("fmt ").u32le(16).u16le(1).u16le(2).u32le(44100).u32le(176400).u16le(4).u16le(16);
      w.append("data").u32le(4).zeros(4);
      w.append("id3 ").u32le(uint32_t(n)).append(tag);
      if (pad) w.u8(0);
      break;
    case 4: {  // chunks of an RF64 file
      uint64_t riff = 4 + 36 + 24 + 12 + n + pad;
      w.append("RF64").u32le(0xFFFFFFFF).append("WAVE");
      w.append("ds64").u32le(28).u64le(riff).u64le(4).u64le(1).u32le(0);
      w.append("fmt ").u32le(16).u16le(1).u16le(2).u32le(44100).u32le(176400).u16le(4).u16le(16);
      w.append("data").u32le(0xFFFFFFFF).zeros(4);
      w.append(tag);
      if (pad) w.u8(0);
      break;
    }
    case 5:  // an "ID3 " chunk of an AIFF file
      w.append("FORM").u32be(uint32_t(4 + 26 + 16 + 8 + n + pad)).append("AIFF");
      w.append("COMM").u32be(18).u16be(2).u32be(1).u16be(16).u8(0x40).u8(0x0E).u8(0xAC).u8(0x44).zeros(6);
      w.append("SSND").u32be(8).zeros(8);
      w.append("ID3 ").u32be(uint32_t(n)).append(tag);
      if (pad) w.u8(0);
      break;
    case 6: {  // the ID3v2 tag a DSF file points to
      uint64_t dataEnd = 28 + 52 + 16;
      w.append("DSD ").u64le(28).u64le(dataEnd + n).u64le(n ? dataEnd : 0);
      w.append("fmt ").u64le(52).u32le(1).u32le(0).u32le(2).u32le(2).u32le(2822400).u32le(1).u64le(32)
          .u32le(4096).u32le(0);
      w.append("data").u64le(16).zeros(4).append(tag);
      break;
    }
    case 7:  // an "ID3 " chunk of a DFF file
      w.append("FRM8").u64be(4 + 16 + 12 + 3 + 1 + 12 + n + pad).append("DSD ");
      w.append("FVER").u64be(4).u32be(0x01050000).append("DSD ").u64be(3).zeros(4);
      w.append("ID3 ").u64be(n).append(tag);
      if (pad) w.u8(0);
      break;
    case 8:  // FLAC metadata blocks after STREAMINFO, then a little audio
      w.append("fLaC").u8(0).u8(0).u8(0).u8(34);
      w.u16be(4096).u16be(4096).zeros(6).u8(0x0A).u8(0xC4).u8(0x42).u8(0xF0).zeros(4).zeros(16);
      w.append(tag);
      w.u8(0xFF).u8(0xF8).zeros(14);
      break;
    default:  // the boxes of an MP4 file after "ftyp"
      w.u32be(20).append("ftypM4A ").u32be(0).append("M4A ");
      w.append(tag);
      w.u32be(16).append("mdat").zeros(8);
      break;
  }
  return std::move(w.bytes());
}

// An item is its name and value: language and description are kept by the formats that have them,
// and a tag newly written for a file (the ID3v2 tag of an MP3 that had only ID3v1) fills in its own.
struct Item {
  std::string name, value;
  bool operator<(const Item& o) const { return std::tie(name, value) < std::tie(o.name, o.value); }
  bool operator==(const Item& o) const { return std::tie(name, value) == std::tie(o.name, o.value); }
};

struct Picture {
  std::vector<uint8_t> bytes;
  std::string description;
  uint32_t type = 0;
  bool operator<(const Picture& o) const {
    return std::tie(bytes, description, type) < std::tie(o.bytes, o.description, o.type);
  }
  bool operator==(const Picture& o) const {
    return std::tie(bytes, description, type) == std::tie(o.bytes, o.description, o.type);
  }
};

struct Snapshot {
  std::vector<Item> items;
  std::vector<Picture> pictures;
};

// What the unified set means, in one spelling, so that the first and the second load compare:
// - item order is the merge order of the native tags, which a save may change: the set counts;
// - "TRACK" and "DISC" are other names of "TRACKNUMBER" and "DISCNUMBER" ("TRACKTOTAL" and
//   "DISCTOTAL" of "TOTALTRACKS" and "TOTALDISCS"), and "3/12" is the same
//   as a number 3 and a total 12 (formats store one or the other, and a write of one tag may give a
//   file both spellings side by side);
// - a value repeated under one name (ignoring letter case) is one value: a list holds it once.
Snapshot Take(const TTags& t) {
  Snapshot s;
  auto add = [&](const std::string& name, const std::string& value) {
    if (text::Trim(value).empty()) return;  // "3/" has no total, "/12" no number
    for (const auto& i : s.items)
      if (i.name == name && text::SameText(i.value, value)) return;
    s.items.push_back({name, value});
  };
  for (const auto& i : t.Tags) {
    // A blank value is no value: the writers store none (an ID3v2 text frame of "" and "  " loads as
    // blank items and saves as nothing), so a blank item is not asked to come back.
    if (text::Trim(i->Value).empty()) continue;
    std::string name = text::AsciiUpper(i->Name);
    if (name == "TRACK") name = "TRACKNUMBER";
    if (name == "DISC") name = "DISCNUMBER";
    if (name == "TRACKTOTAL") name = "TOTALTRACKS";
    if (name == "DISCTOTAL") name = "TOTALDISCS";
    size_t slash = i->Value.find('/');
    if ((name == "TRACKNUMBER" || name == "DISCNUMBER") && slash != std::string::npos) {
      add(name, i->Value.substr(0, slash));
      add(name == "TRACKNUMBER" ? "TOTALTRACKS" : "TOTALDISCS", i->Value.substr(slash + 1));
      continue;
    }
    add(name, i->Value);
  }
  for (const auto& c : t.CoverArts) s.pictures.push_back({c->Stream, c->Description, c->CoverType});
  std::sort(s.items.begin(), s.items.end());
  std::sort(s.pictures.begin(), s.pictures.end());
  return s;
}

// A Vorbis comment (FLAC, Ogg) reads control characters other than CR and LF as blanks: a value
// that holds one comes back with a blank in its place once such a tag carries it.
void AsVorbisCommentsRead(Snapshot& s, const std::vector<TTagType>& writes) {
  bool vorbis = false;
  for (TTagType type : writes) vorbis = vorbis || type == ttFlac || type == ttOpusVorbis;
  if (!vorbis) return;
  for (auto& i : s.items)
    for (char& c : i.value)
      if (uint8_t(c) < 0x20 && c != '\r' && c != '\n') c = ' ';
  std::sort(s.items.begin(), s.items.end());
}

// Rewrites every item as `read` says a format gives it back (dropping it when `read` returns false),
// then counts a value repeated under one name once, as Take does.
template <typename Read>
void AsRead(Snapshot& s, Read read) {
  std::vector<Item> out;
  for (Item i : s.items) {
    if (!read(i)) continue;
    bool repeated = false;
    for (const auto& o : out) repeated = repeated || (o.name == i.name && text::SameText(o.value, i.value));
    if (!repeated) out.push_back(i);
  }
  std::sort(out.begin(), out.end());
  s.items = std::move(out);
}

bool Carries(const std::vector<TTagType>& writes, TTagType type) {
  return std::find(writes.begin(), writes.end(), type) != writes.end();
}

// The year an ID3v1 tag gives back for `date`: its first four characters in the tag's single-byte
// text, read as the tag reads them.
std::string AsId3v1Year(const std::string& date) {
  TID3v1Tag written;
  written.Year = date;
  TMemoryStream ms;
  written.SaveToStream(ms);
  TID3v1Tag read;
  ms.Seek(0);
  read.LoadFromStream(ms);
  return read.Year;
}

// The differences a format imposes on what comes back once it carries a value:
// - an ID3v2 tag separates the values of a text frame with a zero byte, so a value holding one comes
//   back as several, and it reads its text trimmed of leading and trailing blanks and control
//   characters (its TrimText option, on by default);
// - an ID3v1 tag takes its year from the first four characters of a release or recording date when
//   there is no YEAR item, and gives it back as YEAR: such a YEAR is not counted;
// - MP4 writes YEAR, RELEASE DATE and RELEASEDATE into one atom (©day, read as RELEASEDATE, a year
//   that a date starts with dropped), and so ALBUM ARTIST and PART OF COMPILATION; its trkn and
//   disk atoms hold numbers: "03" comes back as "3";
// - WMA keeps a year in WM/Year, which reads as RECORDINGDATE.
void AsFormatsRead(Snapshot& s, const std::vector<TTagType>& writes) {
  if (Carries(writes, ttID3v2)) {
    std::vector<Item> split;
    for (const auto& i : s.items)
      for (size_t from = 0;;) {
        size_t zero = i.value.find('\0', from);
        split.push_back({i.name, i.value.substr(from, zero == std::string::npos ? zero : zero - from)});
        if (zero == std::string::npos) break;
        from = zero + 1;
      }
    s.items = std::move(split);
    AsRead(s, [](Item& i) {
      i.value = text::Trim(i.value);
      return !i.value.empty();
    });
  }
  if (Carries(writes, ttID3v1)) {
    std::vector<std::string> dates;
    for (const auto& i : s.items)
      if (i.name == "RELEASEDATE" || i.name == "RECORDINGDATE") dates.push_back(AsId3v1Year(i.value));
    AsRead(s, [&](Item& i) {
      return i.name != "YEAR" || std::find(dates.begin(), dates.end(), i.value) == dates.end();
    });
  }
  if (Carries(writes, ttMP4)) {
    AsRead(s, [](Item& i) {
      if (i.name == "YEAR" || i.name == "RELEASE DATE") i.name = "RELEASEDATE";
      if (i.name == "ALBUM ARTIST") i.name = "ALBUMARTIST";
      if (i.name == "PART OF COMPILATION") i.name = "PARTOFCOMPILATION";
      return true;
    });
    std::vector<std::string> dates;
    for (const auto& i : s.items)
      if (i.name == "RELEASEDATE") dates.push_back(i.value);
    AsRead(s, [&](Item& i) {
      return i.name != "RELEASEDATE" || std::none_of(dates.begin(), dates.end(), [&](const std::string& d) {
               return d.size() > i.value.size() && d.compare(0, i.value.size(), i.value) == 0;
             });
    });
  }
  if (Carries(writes, ttMP4)) AsRead(s, [](Item& i) {
      int64_t n = 0;
      if ((i.name == "TRACKNUMBER" || i.name == "TOTALTRACKS" || i.name == "DISCNUMBER" || i.name == "TOTALDISCS") &&
          text::ParseInt64(text::Trim(i.value), n) && n >= 1 && n <= 0xFFFF)
        i.value = std::to_string(n);
      return true;
    });
  if (Carries(writes, ttWMA)) AsRead(s, [](Item& i) {
      if (i.name == "YEAR") i.name = "RECORDINGDATE";
      return true;
    });
}

std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s.substr(0, 80)) {
    if (c >= 0x20 && c < 0x7F) out += char(c);
    else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    }
  }
  return out;
}

// Prints what only `a` holds (both sorted; a repeated item counts as often as it repeats).
void PrintMissing(const char* label, const Snapshot& a, const Snapshot& b) {
  std::vector<Item> items;
  std::set_difference(a.items.begin(), a.items.end(), b.items.begin(), b.items.end(), std::back_inserter(items));
  for (const auto& i : items)
    std::fprintf(stderr, "  %s %s = \"%s\"\n", label, Printable(i.name).c_str(), Printable(i.value).c_str());
  std::vector<Picture> pictures;
  std::set_difference(a.pictures.begin(), a.pictures.end(), b.pictures.begin(), b.pictures.end(),
                      std::back_inserter(pictures));
  for (const auto& p : pictures)
    std::fprintf(stderr, "  %s picture %u, %zu bytes, \"%s\"\n", label, p.type, p.bytes.size(),
                 Printable(p.description).c_str());
}

// Which file and tags a failure is about.
std::string gContext;

[[noreturn]] void Fail(const char* what, const Snapshot& expected, const Snapshot& got) {
  std::fprintf(stderr, "round trip (%s): %s (%zu items, %zu pictures expected; %zu and %zu found)\n", gContext.c_str(), what,
               expected.items.size(), expected.pictures.size(), got.items.size(), got.pictures.size());
  PrintMissing("lost", expected, got);
  PrintMissing("gained", got, expected);
  std::abort();
}

// The tags a save writes: every native tag that loaded, and the ones the content calls for, in the
// order of the automatic save. A tag whose load failed is left alone, as the automatic save does.
std::vector<TTagType> Writes(const TTags& t, TFileKind kind) {
  TTagTypes want = 0;
  for (TTagType type : {ttAPEv2, ttFlac, ttID3v1, ttID3v2, ttMP4, ttOpusVorbis, ttWAV, ttWMA})
    if (t.LoadStates[size_t(type)] == TLoadState::Loaded) want |= TagBit(type);
  switch (kind) {
    case fkMPEG: case fkAIFF: case fkAIFC: case fkDSF: case fkDFF: want |= TagBit(ttID3v2); break;
    case fkWAV: case fkRF64: want |= TagBit(ttID3v2) | TagBit(ttWAV); break;
    case fkFLAC: case fkOggFLAC: want |= TagBit(ttFlac); break;
    case fkVorbis: case fkOpus: want |= TagBit(ttOpusVorbis); break;
    case fkMP4: want = TagBit(ttMP4); break;  // an MP4 file only ever gets its atoms
    case fkWMA:  // nor an ASF file more than its header and the tail tags it already has
      want = TagBit(ttWMA) | (want & (TagBit(ttID3v1) | TagBit(ttAPEv2)));
      break;
    default: break;
  }
  std::vector<TTagType> out;
  for (TTagType type : {ttAPEv2, ttFlac, ttID3v1, ttID3v2, ttMP4, ttOpusVorbis, ttWAV, ttWMA}) {
    if (!(want & TagBit(type))) continue;
    if (t.LoadStates[size_t(type)] == TLoadState::Failed) continue;
    // A Theora stream's comment header is not rewritten in memory (the automatic save skips it too).
    if (type == ttOpusVorbis && kind == fkTheora) continue;
    out.push_back(type);
  }
  return out;
}

// Saves every tag of `writes` into `ms`; false when one of them failed.
bool SaveAll(TTags& t, TMemoryStream& ms, const std::vector<TTagType>& writes) {
  bool ok = true;
  for (TTagType type : writes) {
    int code;
    if (type == ttWMA) {
      t.PrepareWMATag();
      code = t.WMATag->SaveToStream(ms);
    } else {
      code = t.SaveToStream(ms, true, type);
    }
    if (code != 0) ok = false;
  }
  return ok;
}

void Load(TTags& t, TMemoryStream& ms) {
  t.ParseAudioAttributes = false;
  ms.Seek(0);
  t.LoadFromStream(ms);
}

// Saves `t` into `ms`, loads the result into `again` and takes both sides as the Vorbis-comment
// reading rule sees them; false when the save failed (nothing to compare).
bool SaveAndReload(TTags& t, TMemoryStream& ms, const std::vector<TTagType>& writes, TTags& again,
                   Snapshot& expected, Snapshot& got) {
  bool saved = SaveAll(t, ms, writes);
  Load(again, ms);
  if (!saved) return false;
  got = Take(again);
  AsVorbisCommentsRead(expected, writes);
  AsVorbisCommentsRead(got, writes);
  AsFormatsRead(expected, writes);
  AsFormatsRead(got, writes);
  // A bext chunk of version 0 is written as version 1, whose UMID the old reserved bytes then give.
  if (Carries(writes, ttWAV) && std::erase(expected.items, Item{"BEXT VERSION", "0"})) {
    expected.items.push_back({"BEXT VERSION", "1"});
    for (auto* side : {&expected, &got}) {
      std::erase_if(side->items, [](const Item& i) { return i.name == "BEXT UMID"; });
      std::sort(side->items.begin(), side->items.end());
    }
  }
  return true;
}

void PlainRoundTrip(const std::vector<uint8_t>& file, TFileKind kind) {
  TMemoryStream ms(file);
  TTags first;
  Load(first, ms);
  Snapshot before = Take(first);
  std::vector<TTagType> writes = Writes(first, kind);
  gContext = FileKindName(kind);
  gContext += ", loaded";
  for (TTagType type : {ttAPEv2, ttFlac, ttID3v1, ttID3v2, ttMP4, ttOpusVorbis, ttWAV, ttWMA})
    if (first.LoadStates[size_t(type)] == TLoadState::Loaded) gContext += std::string(" ") + TagTypeName(type);
  gContext += ", written";
  for (TTagType type : writes) gContext += std::string(" ") + TagTypeName(type);
  TTags second;
  Snapshot after;
  if (!SaveAndReload(first, ms, writes, second, before, after)) return;
  if (!(before.items == after.items)) Fail("items changed without an edit", before, after);
  if (!(before.pictures == after.pictures)) Fail("pictures changed without an edit", before, after);
}

// The smallest PNG file: a 1x1 grey image.
const std::vector<uint8_t> kPng = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3A, 0x7E, 0x9B, 0x55, 0x00, 0x00, 0x00,
    0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x48, 0xAF, 0xA4,
    0x71, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

void EditedRoundTrip(const std::vector<uint8_t>& file, TFileKind kind) {
  TMemoryStream ms(file);
  TTags t;
  Load(t, ms);
  std::vector<TTagType> writes = Writes(t, kind);
  // ID3v1 and WAV chunks hold neither several artists nor pictures: the edit is checked only where
  // a tag that holds all of it is written.
  bool full = false;
  for (TTagType type : writes) full = full || (type != ttID3v1 && type != ttWAV);
  if (!full) return;

  Snapshot expected = Take(t);
  const char* edited[] = {"TITLE", "ARTIST", "TRACKNUMBER", "TRACK", "TOTALTRACKS", "TRACKTOTAL", "COMMENT"};
  for (const char* name : edited) {
    t.Clear(name);
    auto gone = std::remove_if(expected.items.begin(), expected.items.end(),
                               [&](const Item& i) { return i.name == name; });
    expected.items.erase(gone, expected.items.end());
  }
  t.SetTag("TITLE", "Fuzzed title \xC3\xBC");
  t.Add("ARTIST")->Value = "First Artist";
  t.Add("ARTIST")->Value = "Second Artist";
  t.SetTag("TRACKNUMBER", "3/12");
  TTag* comment = t.Add("COMMENT");
  comment->Value = "Fuzzed comment";
  comment->Description = "fuzz";
  comment->Language = "eng";
  TCoverArt* cover = t.AddCoverArt("COVER ART (FRONT)", kPng, "image/png");
  cover->CoverType = 3;
  cover->Description = "fuzz cover";
  for (Item i : {Item{"TITLE", "Fuzzed title \xC3\xBC"}, Item{"ARTIST", "First Artist"},
                 Item{"ARTIST", "Second Artist"}, Item{"TRACKNUMBER", "3"}, Item{"TOTALTRACKS", "12"},
                 Item{"COMMENT", "Fuzzed comment"}})
    expected.items.push_back(i);
  expected.pictures.push_back({kPng, "fuzz cover", 3});
  std::sort(expected.items.begin(), expected.items.end());
  std::sort(expected.pictures.begin(), expected.pictures.end());

  TTags again;
  Snapshot got;
  if (!SaveAndReload(t, ms, writes, again, expected, got)) return;
  if (!(expected.items == got.items)) Fail("items differ from the edit", expected, got);
  // A comment's description and language come back wherever the format keeps them.
  for (const auto& i : again.Tags) {
    if (!text::SameText(i->Name, "COMMENT") || i->Value != "Fuzzed comment") continue;
    if (!i->Description.empty() && i->Description != "fuzz") Fail("the comment's description changed", expected, got);
    if (!text::Trim(i->Language).empty() && i->Language != "eng") Fail("the comment's language changed", expected, got);
  }
  if (kind == fkMP4) {
    // A "covr" atom holds the image and its format, no description.
    for (auto* s : {&expected, &got}) {
      for (auto& p : s->pictures) p.description.clear();
      std::sort(s->pictures.begin(), s->pictures.end());
    }
  }
  if (!(expected.pictures == got.pictures)) Fail("pictures differ from the edit", expected, got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> file(data, data + size);
  TFileKind kind;
  {
    TMemoryStream probe(file);
    kind = DetectFileKind(probe);
  }
  if (kind == fkUnknown && data[0] < kSkeletonCount) {
    file = Skeleton(data[0], data + 1, size - 1);
    TMemoryStream probe(file);
    kind = DetectFileKind(probe);
  }
  PlainRoundTrip(file, kind);
  EditedRoundTrip(file, kind);
  return 0;
}
