/*
 * Reads and rebuilds the Header object of an ASF file. ReadAsfHeader loads the whole header, and
 * ParseAsfHeader copies it into TAsfHeader. The copy records each top-level child and each child
 * of the first Header Extension as offsets into that copy. It also gathers attributes from the
 * Content Description, Extended Content Description, Metadata and Metadata Library objects, plus
 * stream, codec and file properties. BuildAsfHeader takes that parsed header and an edited
 * attribute list and writes a new header: unchanged objects are copied byte for byte, changed
 * attribute objects are rebuilt, one Padding object closes it, and the File Properties file size
 * is patched. The builder's offsets are valid only against the bytes of the TAsfHeader the parser
 * filled.
 */
#include "formats/wma/AsfHeader.h"

#include <algorithm>
#include <cstring>

#include "core/ByteReader.h"
#include "core/Text.h"

namespace bexo::asf {

namespace {

// Maps one hex character to 0..15, or to -1 so ParseGuid can reject it.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Builds the GUID constants below from their text form during static initialisation.
TGuid G(const char* text) {
  TGuid g{};
  ParseGuid(text, g);
  return g;
}

// A Header object bigger than this is refused rather than read into memory.
constexpr uint64_t kMaxHeaderSize = uint64_t(512) << 20;
constexpr size_t kHeadSize = 30;       // GUID, size, object count, two reserved bytes
constexpr size_t kExtensionHead = 46;  // GUID, size, reserved GUID, reserved word, data size

// Compares 16 raw bytes; p must have at least 16 readable bytes.
bool Is(const uint8_t* p, const TGuid& g) { return std::memcmp(p, g.data(), 16) == 0; }

// Trailing NULs are dropped from the UTF-16 name so it compares as plain text.
std::string NameText(std::span<const uint8_t> b) {
  std::string s = text::Utf16ToUtf8(b, text::Endian::Little);
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

const char* const kContentFields[5] = {"Title", "Author", "Copyright", "Description", "Rating"};

// Also the field's storage position in the Content Description; -1 for any other name.
int ContentField(const std::string& name) {
  for (int i = 0; i < 5; ++i)
    if (name == kContentFields[i]) return i;
  return -1;
}

// Encodes a field name as little-endian UTF-16 and appends a two-byte zero terminator.
std::vector<uint8_t> Utf16Name(const char* s) {
  auto b = text::Utf8ToUtf16(s, text::Endian::Little, false);
  b.push_back(0);
  b.push_back(0);
  return b;
}

bool ParseContentDescription(ByteReader r, std::vector<TAsfAttribute>& out) {
  // The body holds five 16-bit lengths first, then the five values back to back in kContentFields
  // order.
  uint16_t len[5];
  for (auto& l : len) l = r.u16le();
  if (!r) return false;
  for (int i = 0; i < 5; ++i) {
    auto b = r.bytes(len[i]);
    if (!r) return false;
    // A field of only its terminator (as some writers store every field they do not fill) holds
    // no value: it is not an attribute.
    if (std::all_of(b.begin(), b.end(), [](uint8_t c) { return c == 0; })) continue;
    // Zero-length fields never get here either, since all_of holds on an empty range.
    TAsfAttribute a;
    a.name = kContentFields[i];
    a.nameBytes = Utf16Name(kContentFields[i]);
    a.type = adtString;
    a.value.assign(b.begin(), b.end());
    a.object = TAsfObject::ContentDescription;
    out.push_back(std::move(a));
  }
  return true;
}

bool ParseExtendedContent(ByteReader r, std::vector<TAsfAttribute>& out) {
  // Each record is a name length, the name, a value type, a value length and the value; a record
  // running past the body fails the whole object.
  uint16_t count = r.u16le();
  for (uint16_t i = 0; i < count && r; ++i) {
    TAsfAttribute a;
    uint16_t nameLen = r.u16le();
    auto name = r.bytes(nameLen);
    a.type = r.u16le();
    uint16_t valueLen = r.u16le();
    auto value = r.bytes(valueLen);
    if (!r) return false;
    a.nameBytes.assign(name.begin(), name.end());
    a.name = NameText(name);
    a.value.assign(value.begin(), value.end());
    a.object = TAsfObject::ExtendedContentDescription;
    out.push_back(std::move(a));
  }
  return bool(r);
}

bool ParseMetadata(ByteReader r, TAsfObject object, std::vector<TAsfAttribute>& out) {
  // Both metadata objects share this record layout: language index, stream number, name length,
  // type, a 32-bit data length, then name and value; object records which list the record came
  // from.
  uint16_t count = r.u16le();
  for (uint16_t i = 0; i < count && r; ++i) {
    TAsfAttribute a;
    a.language = r.u16le();
    a.stream = r.u16le();
    uint16_t nameLen = r.u16le();
    a.type = r.u16le();
    uint32_t dataLen = r.u32le();
    auto name = r.bytes(nameLen);
    auto value = r.bytes(dataLen);
    if (!r) return false;
    a.nameBytes.assign(name.begin(), name.end());
    a.name = NameText(name);
    a.value.assign(value.begin(), value.end());
    a.object = object;
    out.push_back(std::move(a));
  }
  return bool(r);
}

void ParseStreamProperties(ByteReader r, TAsfHeader& h) {
  // The stream type GUID comes first; the fields after it are skipped up to the type-specific
  // data, whose length is read on the way.
  auto type = r.bytes(16);
  r.skip(16 + 8);  // error correction type, time offset
  uint32_t specificLen = r.u32le();
  r.u32le();  // error correction data length
  r.u16le();  // flags (stream number)
  r.u32le();  // reserved
  auto specific = r.bytes(specificLen);
  if (!r) return;
  if (Is(type.data(), kVideoMediaGuid)) h.hasVideo = true;
  if (!Is(type.data(), kAudioMediaGuid)) return;
  // Only the first audio stream fills the format fields; if its data is too short, they stay
  // unset.
  bool first = !h.hasAudio;
  h.hasAudio = true;
  ByteReader w(specific);
  uint16_t tag = w.u16le();
  uint16_t channels = w.u16le();
  uint32_t rate = w.u32le();
  uint32_t avg = w.u32le();
  w.u16le();  // block align
  uint16_t bits = w.u16le();
  if (!w) return;
  // Every audio stream with readable data adds its average bytes per second × 8 to the sum.
  h.streamsBitrate += uint64_t(avg) * 8;
  if (!first) return;
  h.formatTag = tag;
  h.channels = channels;
  h.sampleRate = rate;
  h.avgBytesPerSec = avg;
  h.bitsPerSample = bits;
}

void ParseCodecList(ByteReader r, TAsfHeader& h) {
  // Skips a 16-byte field; only the first codec entry is read, and its lengths count UTF-16
  // characters, so the byte counts are doubled.
  r.skip(16);
  uint32_t count = r.u32le();
  if (!r || count == 0) return;
  r.u16le();  // codec type
  uint16_t nameChars = r.u16le();
  auto name = r.bytes(size_t(nameChars) * 2);
  uint16_t descChars = r.u16le();
  auto desc = r.bytes(size_t(descChars) * 2);
  if (!r) return;
  h.codecName = NameText(name);
  h.codecDescription = NameText(desc);
}

void ParseStreamBitrates(ByteReader r, TAsfHeader& h) {
  // Each record is a 16-bit word and a 32-bit average bitrate; the sum is stored only when every
  // record was read.
  uint16_t count = r.u16le();
  uint64_t sum = 0;
  for (uint16_t i = 0; i < count; ++i) {
    r.u16le();
    sum += r.u32le();
  }
  if (!r) return;
  h.hasStreamBitrates = true;
  h.streamBitrateSum = sum;
}

// Walks objects laid end to end in `r`; each must have a head and a size within what remains.
bool WalkObjects(ByteReader r, uint64_t baseOffset, std::vector<TAsfChild>& out) {
  // Sizes include the 24-byte GUID-and-size head; one below 24 or past the remaining bytes fails
  // the walk, so each recorded child lies inside the buffer, at baseOffset plus its position in r.
  while (!r.atEnd()) {
    size_t at = r.position();
    auto guid = r.bytes(16);
    uint64_t size = r.u64le();
    if (!r || size < 24 || size - 24 > r.remaining()) return false;
    r.skip(size_t(size - 24));
    TAsfChild c;
    std::memcpy(c.guid.data(), guid.data(), 16);
    c.offset = baseOffset + at;
    c.size = size;
    out.push_back(c);
  }
  return true;
}

ByteReader Body(const TAsfHeader& h, const TAsfChild& c) {
  // Relies on c coming from WalkObjects over h.bytes, which bounds offset plus size.
  return ByteReader(h.bytes.data() + c.offset + 24, size_t(c.size - 24));
}

}  // namespace

bool ParseGuid(std::string_view t, TGuid& out) {
  // A 38-character braced form is trimmed to its 36 inner characters; the bare form is taken as
  // is.
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return false;
  uint8_t raw[16];
  size_t k = 0;
  // Reads hex pairs and skips dashes; the dash checks above fix where each pair starts.
  for (size_t i = 0; i < t.size();) {
    if (t[i] == '-') {
      ++i;
      continue;
    }
    int hi = HexDigit(t[i]), lo = HexDigit(t[i + 1]);
    if (hi < 0 || lo < 0) return false;
    raw[k++] = uint8_t(hi << 4 | lo);
    i += 2;
  }
  // The first three groups are stored little-endian.
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) out[size_t(i)] = raw[order[i]];
  return true;
}

// Reverses ParseGuid's byte order and writes the result in upper case, with braces and dashes.
std::string GuidText(const uint8_t* b) {
  static const char* hex = "0123456789ABCDEF";
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string s = "{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    uint8_t v = b[order[i]];
    s += hex[v >> 4];
    s += hex[v & 15];
  }
  s += '}';
  return s;
}

const TGuid kHeaderGuid = G("75B22630-668E-11CF-A6D9-00AA0062CE6C");
const TGuid kDataGuid = G("75B22636-668E-11CF-A6D9-00AA0062CE6C");
const TGuid kFilePropertiesGuid = G("8CABDCA1-A947-11CF-8EE4-00C00C205365");
const TGuid kStreamPropertiesGuid = G("B7DC0791-A9B7-11CF-8EE6-00C00C205365");
const TGuid kHeaderExtensionGuid = G("5FBF03B5-A92E-11CF-8EE3-00C00C205365");
const TGuid kContentDescriptionGuid = G("75B22633-668E-11CF-A6D9-00AA0062CE6C");
const TGuid kExtendedContentDescriptionGuid = G("D2D0A440-E307-11D2-97F0-00A0C95EA850");
const TGuid kMetadataGuid = G("C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA");
const TGuid kMetadataLibraryGuid = G("44231C94-9498-49D1-A141-1D134E457054");
const TGuid kCodecListGuid = G("86D15240-311D-11D0-A3A4-00A0C90348F6");
const TGuid kStreamBitratePropertiesGuid = G("7BF875CE-468D-11D1-8D82-006097C9A2B2");
const TGuid kPaddingGuid = G("1806D474-CADF-4509-A4BA-9AABCB96AAE8");
const TGuid kAudioMediaGuid = G("F8699E40-5B4D-11CF-A8FD-00805F5C442B");
const TGuid kVideoMediaGuid = G("BC19EFC0-5B4D-11CF-A8FD-00805F5C442B");
const TGuid kHeaderExtensionReservedGuid = G("ABD3D211-A9BA-11CF-8EE6-00C00C205365");

const char* AsfObjectName(TAsfObject o) {
  switch (o) {
    case TAsfObject::ContentDescription: return "Content Description";
    case TAsfObject::ExtendedContentDescription: return "Extended Content Description";
    case TAsfObject::Metadata: return "Metadata";
    case TAsfObject::MetadataLibrary: return "Metadata Library";
  }
  // Any value outside the four named objects gives "".
  return "";
}

TAsfRead ParseAsfHeader(const uint8_t* data, size_t size, uint64_t streamSize, TAsfHeader& h) {
  // Resetting first means that after a failure h holds nothing from an earlier parse.
  h = TAsfHeader{};
  if (size < 16 || !Is(data, kHeaderGuid)) return TAsfRead::NotAsf;
  ByteReader r(data, size);
  r.skip(16);
  uint64_t headerSize = r.u64le();
  h.storedObjectCount = r.u32le();
  h.reserved1 = r.u8();
  h.reserved2 = r.u8();
  // The declared size must cover the 30-byte head and fit both the given buffer and the stream.
  if (!r || headerSize < kHeadSize || headerSize > size || headerSize > streamSize) return TAsfRead::Malformed;
  h.headerSize = headerSize;
  // Only the header's own bytes are kept; every child and extension offset indexes into this copy.
  h.bytes.assign(data, data + headerSize);
  ByteReader all(h.bytes);
  all.skip(kHeadSize);
  // Children begin after the 30-byte head, and their offsets count from the header start.
  if (!WalkObjects(all.sub(size_t(headerSize) - kHeadSize), 0 + kHeadSize, h.children)) return TAsfRead::Malformed;

  // Attributes are gathered per object and joined in this fixed order, whatever order the objects
  // have in the file.
  std::vector<TAsfAttribute> content, extended, metadata, library;
  for (size_t i = 0; i < h.children.size(); ++i) {
    const TAsfChild& c = h.children[i];
    ByteReader body = Body(h, c);
    if (Is(c.guid.data(), kFilePropertiesGuid)) {
      body.skip(16);
      uint64_t fileSize = body.u64le();
      body.skip(16);  // creation date, data packets count
      uint64_t play = body.u64le();
      body.u64le();  // send duration
      uint64_t preroll = body.u64le();
      uint32_t flags = body.u32le();
      body.skip(8);  // minimum and maximum data packet size
      uint32_t maxBitrate = body.u32le();
      if (!body) return TAsfRead::Malformed;
      // Each File Properties object must be long enough, but only the first one's values are kept.
      if (h.hasFileProperties) continue;
      h.hasFileProperties = true;
      h.fileSizeField = fileSize;
      h.playDuration = play;
      h.preroll = preroll;
      h.flags = flags;
      h.maxBitrate = maxBitrate;
      // The builder finds this object again by this offset to patch its file size.
      h.filePropertiesOffset = c.offset;
    } else if (Is(c.guid.data(), kStreamPropertiesGuid)) {
      ParseStreamProperties(body, h);
    } else if (Is(c.guid.data(), kContentDescriptionGuid)) {
      if (!ParseContentDescription(body, content)) return TAsfRead::Malformed;
    } else if (Is(c.guid.data(), kExtendedContentDescriptionGuid)) {
      if (!ParseExtendedContent(body, extended)) return TAsfRead::Malformed;
    } else if (Is(c.guid.data(), kCodecListGuid)) {
      // The first codec list that yields a name wins.
      if (h.codecName.empty()) ParseCodecList(body, h);
    } else if (Is(c.guid.data(), kStreamBitratePropertiesGuid)) {
      ParseStreamBitrates(body, h);
    } else if (Is(c.guid.data(), kHeaderExtensionGuid)) {
      if (h.extensionIndex >= 0) continue;  // only the first one is ever rebuilt
      // Skips the 16-byte reserved GUID and the 2-byte word of the extension head; the 32-bit data
      // size must fit the body.
      body.skip(16 + 2);
      uint32_t dataSize = body.u32le();
      if (!body || dataSize > body.remaining()) return TAsfRead::Malformed;
      h.extensionIndex = int(i);
      // Nested offsets start after the extension's 46-byte head and are again relative to the
      // header copy.
      if (!WalkObjects(body.sub(dataSize), c.offset + kExtensionHead, h.extensionChildren))
        return TAsfRead::Malformed;
      for (const TAsfChild& e : h.extensionChildren) {
        ByteReader eb = Body(h, e);
        if (Is(e.guid.data(), kMetadataGuid)) {
          if (!ParseMetadata(eb, TAsfObject::Metadata, metadata)) return TAsfRead::Malformed;
        } else if (Is(e.guid.data(), kMetadataLibraryGuid)) {
          if (!ParseMetadata(eb, TAsfObject::MetadataLibrary, library)) return TAsfRead::Malformed;
        }
      }
    }
  }
  for (auto* list : {&content, &extended, &metadata, &library})
    for (auto& a : *list) h.attributes.push_back(std::move(a));
  return TAsfRead::Ok;
}

int64_t AsfObjectsEnd(TStream& s) {
  // Walks top-level objects by their size fields and returns where the last consistent one ends;
  // fewer than 24 bytes left also end the walk at pos.
  const int64_t size = s.Size();
  int64_t pos = 0;
  std::vector<uint8_t> head;
  while (size - pos >= 24) {
    // A failed read counts the whole stream.
    if (!s.ReadAt(pos, 24, head)) return size;
    ByteReader r(head);
    r.skip(16);
    uint64_t n = r.u64le();
    if (n < 24 || n > uint64_t(size - pos))
      return Is(head.data(), kHeaderGuid) || Is(head.data(), kDataGuid) ? size : pos;
    pos += int64_t(n);
  }
  return pos;
}

TAsfRead ReadAsfHeader(TStream& s, TAsfHeader& h) {
  h = TAsfHeader{};
  int64_t size = s.Size();
  // A negative size means the stream could not be measured.
  if (size < 0) return TAsfRead::ReadFailed;
  std::vector<uint8_t> head = s.ReadUpTo(0, kHeadSize);
  // Fewer than 16 bytes or another GUID is not ASF; a matching GUID with a short head is
  // malformed.
  if (head.size() < 16 || !Is(head.data(), kHeaderGuid)) return TAsfRead::NotAsf;
  if (head.size() < kHeadSize) return TAsfRead::Malformed;
  ByteReader r(head);
  r.skip(16);
  uint64_t headerSize = r.u64le();
  // Sizes above kMaxHeaderSize are refused before any buffer is allocated for them.
  if (headerSize < kHeadSize || headerSize > uint64_t(size) || headerSize > kMaxHeaderSize) return TAsfRead::Malformed;
  std::vector<uint8_t> bytes;
  if (!s.ReadAt(0, size_t(headerSize), bytes)) return TAsfRead::ReadFailed;
  return ParseAsfHeader(bytes.data(), bytes.size(), uint64_t(size), h);
}

std::vector<uint8_t> BoolBytesFor(TAsfObject object, bool value) {
  // Booleans take 4 bytes in the Extended Content Description and 2 in the metadata objects.
  if (object == TAsfObject::ExtendedContentDescription) return {uint8_t(value), 0, 0, 0};
  return {uint8_t(value), 0};
}

bool ObjectAdmits(TAsfObject object, const TAsfAttribute& a) {
  // These length limits apply to every object; each case below adds its own rules.
  if (a.nameBytes.size() > 0xFFFF || a.value.size() > 0xFFFFFFFFull) return false;
  switch (object) {
    case TAsfObject::ContentDescription:
      // Only the five named fields, as strings, with no stream or language.
      return ContentField(a.name) >= 0 && a.type == adtString && a.stream == 0 && a.language == 0 &&
             a.value.size() <= 0xFFFF;
    case TAsfObject::ExtendedContentDescription:
      // No GUID values, no stream or language, values of at most 65,535 bytes, and booleans of 4
      // bytes.
      return a.type != adtGuid && a.stream == 0 && a.language == 0 && a.value.size() <= 0xFFFF &&
             (a.type != adtBool || a.value.size() == 4);
    case TAsfObject::Metadata:
      // A stream number is allowed, but no language or GUID value; booleans take 2 bytes.
      return a.type != adtGuid && a.language == 0 && (a.type != adtBool || a.value.size() == 2);
    case TAsfObject::MetadataLibrary: return a.type != adtBool || a.value.size() == 2;
  }
  return false;
}

namespace {

void PutGuidHead(ByteWriter& w, const TGuid& g, uint64_t size) {
  // The 64-bit size counts this 24-byte head as well.
  w.append(std::span<const uint8_t>(g.data(), 16));
  w.u64le(size);
}

void PutU64At(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  // Writes 8 bytes little-endian; the caller must leave room up to at + 8.
  for (int i = 0; i < 8; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Object bodies from attributes. Each returns false when a size field cannot hold a length.
bool BuildContent(const std::vector<const TAsfAttribute*>& list, ByteWriter& w) {
  // One slot per field; an unknown name, a second attribute for the same field or a value over
  // 65,535 bytes fails.
  const TAsfAttribute* field[5] = {};
  for (const auto* a : list) {
    int f = ContentField(a->name);
    if (f < 0 || field[f] || a->value.size() > 0xFFFF) return false;
    field[f] = a;
  }
  ByteWriter body;
  // Lengths for all five slots come first (0 for empty ones), then the present values in field
  // order.
  for (auto* a : field) body.u16le(a ? uint16_t(a->value.size()) : 0);
  for (auto* a : field)
    if (a) body.append(a->value);
  PutGuidHead(w, kContentDescriptionGuid, 24 + body.size());
  w.append(body.bytes());
  return true;
}

bool BuildExtended(const std::vector<const TAsfAttribute*>& list, ByteWriter& w) {
  // The record count is a 16-bit field.
  if (list.size() > 0xFFFF) return false;
  ByteWriter body;
  body.u16le(uint16_t(list.size()));
  for (const auto* a : list) {
    if (a->nameBytes.size() > 0xFFFF || a->value.size() > 0xFFFF) return false;
    body.u16le(uint16_t(a->nameBytes.size())).append(a->nameBytes);
    body.u16le(a->type).u16le(uint16_t(a->value.size())).append(a->value);
  }
  PutGuidHead(w, kExtendedContentDescriptionGuid, 24 + body.size());
  w.append(body.bytes());
  return true;
}

bool BuildMetadata(const TGuid& guid, const std::vector<const TAsfAttribute*>& list, ByteWriter& w) {
  if (list.size() > 0xFFFF) return false;
  ByteWriter body;
  body.u16le(uint16_t(list.size()));
  for (const auto* a : list) {
    if (a->nameBytes.size() > 0xFFFF || a->value.size() > 0xFFFFFFFFull) return false;
    // The field order matches what ParseMetadata reads.
    body.u16le(a->language).u16le(a->stream).u16le(uint16_t(a->nameBytes.size())).u16le(a->type);
    body.u32le(uint32_t(a->value.size())).append(a->nameBytes).append(a->value);
  }
  PutGuidHead(w, guid, 24 + body.size());
  w.append(body.bytes());
  return true;
}

bool SameList(const std::vector<const TAsfAttribute*>& a, const std::vector<const TAsfAttribute*>& b) {
  // Lists match only when their lengths match and each position compares equal by SameStored, so a
  // reordering counts as a change.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!a[i]->SameStored(*b[i])) return false;
  return true;
}

}  // namespace

TAsfBuildResult BuildAsfHeader(const TAsfHeader& old, const std::vector<TAsfAttribute>& attributes,
                               uint64_t fileSize, uint32_t paddingToWrite) {
  TAsfBuildResult res;
  // Returns a copy of res marked CannotStore with an empty header.
  auto fail = [&](std::string why) {
    res.result = TAsfBuild::CannotStore;
    res.reason = std::move(why);
    res.header.clear();
    return res;
  };
  std::vector<const TAsfAttribute*> now[4], before[4];
  // Buckets by the object's enum value; below, 0 and 1 are the Content and Extended Content kinds,
  // 2 is Metadata and 3 is Metadata Library.
  for (const auto& a : attributes) now[int(a.object)].push_back(&a);
  for (const auto& a : old.attributes) before[int(a.object)].push_back(&a);
  // The Content Description stores its five fields in a fixed order.
  std::stable_sort(now[0].begin(), now[0].end(), [](const TAsfAttribute* x, const TAsfAttribute* y) {
    return ContentField(x->name) < ContentField(y->name);
  });
  bool changed[4];
  // Only changed kinds are rebuilt; unchanged objects are copied exactly as they were.
  for (int k = 0; k < 4; ++k) changed[k] = !SameList(now[k], before[k]);

  const auto cd = TAsfObject::ContentDescription, ecd = TAsfObject::ExtendedContentDescription;
  bool emitted[4] = {};
  ByteWriter body;
  uint32_t count = 0;
  // Offset of the copied File Properties object within body; it stays -1 if none is copied.
  int64_t fpAt = -1;
  auto copy = [&](const TAsfChild& c) {
    body.append(std::span<const uint8_t>(old.bytes.data() + c.offset, size_t(c.size)));
  };
  // Emits the rebuilt object of kind k once; an emptied object is left out.
  auto emitRebuilt = [&](int k, ByteWriter& w, uint32_t& n) -> bool {
    // Lets a kind be written at its old position during the walk without being appended again
    // afterwards.
    if (emitted[k]) return true;
    emitted[k] = true;
    // An emptied kind is marked emitted but neither written nor counted, so its object disappears.
    if (now[k].empty()) return true;
    bool ok = k == int(cd)    ? BuildContent(now[k], w)
              : k == int(ecd) ? BuildExtended(now[k], w)
              : k == 2        ? BuildMetadata(kMetadataGuid, now[k], w)
                              : BuildMetadata(kMetadataLibraryGuid, now[k], w);
    // n counts child objects for the enclosing object's count field.
    ++n;
    return ok;
  };
  auto buildExtension = [&](const TAsfChild* oldExt) -> bool {
    ByteWriter data;
    uint32_t n = 0;
    if (oldExt) {
      // Unrelated nested objects are copied, while Metadata and Metadata Library objects are
      // replaced in place by their rebuilt forms.
      for (const TAsfChild& e : old.extensionChildren) {
        int k = Is(e.guid.data(), kMetadataGuid) ? 2 : Is(e.guid.data(), kMetadataLibraryGuid) ? 3 : -1;
        if (k < 0) {
          data.append(std::span<const uint8_t>(old.bytes.data() + e.offset, size_t(e.size)));
        } else if (!emitRebuilt(k, data, n)) {
          return false;
        }
      }
    }
    // Kinds that had no object in the old extension are appended after the walk.
    if (!emitRebuilt(2, data, n) || !emitRebuilt(3, data, n)) return false;
    if (data.size() > 0xFFFFFFFFull) return false;
    ByteWriter head;
    if (oldExt) {
      head.append(std::span<const uint8_t>(old.bytes.data() + oldExt->offset, kExtensionHead));
    } else {
      PutGuidHead(head, kHeaderExtensionGuid, 0);
      // A new head carries kHeaderExtensionReservedGuid, the word 6 and a zero data size; both
      // sizes are patched below.
      head.append(std::span<const uint8_t>(kHeaderExtensionReservedGuid.data(), 16)).u16le(6).u32le(0);
    }
    std::vector<uint8_t> ext = std::move(head.bytes());
    // The object size at offset 16 and the data size at offset 42 are rewritten for the new data,
    // whether the head was copied or built.
    PutU64At(ext, 16, kExtensionHead + data.size());
    uint32_t dataSize = uint32_t(data.size());
    for (int i = 0; i < 4; ++i) ext[42 + size_t(i)] = uint8_t(dataSize >> (8 * i));
    ext.insert(ext.end(), data.bytes().begin(), data.bytes().end());
    body.append(ext);
    ++count;
    return true;
  };

  bool extensionChanged = changed[2] || changed[3];
  for (size_t i = 0; i < old.children.size(); ++i) {
    const TAsfChild& c = old.children[i];
    const uint8_t* g = c.guid.data();
    if (Is(g, kPaddingGuid)) continue;  // one Padding object closes the new header
    int k = Is(g, kContentDescriptionGuid) ? int(cd) : Is(g, kExtendedContentDescriptionGuid) ? int(ecd) : -1;
    // A changed Content or Extended Content object is rebuilt where the old one stood.
    if (k >= 0 && changed[k]) {
      if (!emitRebuilt(k, body, count)) return fail("an attribute is too long for its object");
      continue;
    }
    if (int(i) == old.extensionIndex && extensionChanged) {
      if (!buildExtension(&c)) return fail("an attribute is too long for its object");
      continue;
    }
    // Records where File Properties lands in the new body before copying it.
    if (int64_t(c.offset) == int64_t(old.filePropertiesOffset) && old.hasFileProperties) fpAt = int64_t(body.size());
    copy(c);
    ++count;
  }
  // Changed kinds with no old object are appended after the copied children.
  for (int k : {int(cd), int(ecd)})
    if (changed[k] && !emitRebuilt(k, body, count)) return fail("an attribute is too long for its object");
  // A new extension is made only when the header had none and some Metadata or Library attribute
  // remains.
  if (extensionChanged && old.extensionIndex < 0 && (!now[2].empty() || !now[3].empty()))
    if (!buildExtension(nullptr)) return fail("an attribute is too long for its object");

  uint64_t contentSize = kHeadSize + body.size();
  uint64_t padding;
  // E.g. with an old header of 5000 bytes and new content of 4500, a 500-byte Padding fills it to
  // 5000, so it can be written in place; content of 4990 leaves no room for a 24-byte Padding
  // head, so the header grows.
  if (old.headerSize >= contentSize + 24) {
    padding = old.headerSize - contentSize;
    res.inPlace = true;
  } else {
    padding = 24 + uint64_t(paddingToWrite);
  }
  PutGuidHead(body, kPaddingGuid, padding);
  body.zeros(size_t(padding - 24));
  ++count;

  ByteWriter out;
  uint64_t headerSize = kHeadSize + body.size();
  PutGuidHead(out, kHeaderGuid, headerSize);
  // count includes every copied, rebuilt and Padding object; the two reserved bytes are kept from
  // the old header.
  out.u32le(count).u8(old.reserved1).u8(old.reserved2);
  out.append(body.bytes());
  res.header = std::move(out.bytes());
  // The file-size field sits 40 bytes into File Properties; e.g. a 1,000,000-byte file whose
  // 5000-byte header becomes 6024 gets 1,001,024. It is skipped when old.Broadcast() is true.
  if (fpAt >= 0 && !old.Broadcast()) {
    uint64_t newFileSize = headerSize + (fileSize - old.headerSize);
    PutU64At(res.header, kHeadSize + size_t(fpAt) + 40, newFileSize);
  }
  return res;
}

}  // namespace bexo::asf
