/*
 * Assembles small ASF files in memory for the WMA tests. Put writes little-endian integers, and
 * Object wraps a body in its GUID and 64-bit size. The object builders return such wrapped
 * objects, which File gathers under a Header object followed by a Data object. Sizes and counts
 * are computed from the bodies, so a test that wants broken lengths edits the returned bytes
 * afterwards. Strings are written by W as UTF-16LE with a two-byte terminator.
 */
#pragma once
// Builds small ASF files byte by byte for the tests: objects, attribute records and a Data object.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Text.h"
#include "formats/wma/AsfHeader.h"

namespace bexo::asftest {

using Bytes = std::vector<uint8_t>;

// Writes the low n bytes of v, lowest first; any higher bytes are dropped.
inline void Put(Bytes& b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline Bytes U16(uint16_t v) {
  Bytes b;
  Put(b, v, 2);
  return b;
}
inline Bytes U32(uint32_t v) {
  Bytes b;
  Put(b, v, 4);
  return b;
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes W(const std::string& s) {  // UTF-16LE with its 0
  Bytes b = text::Utf8ToUtf16(s, text::Endian::Little, false);
  b.push_back(0);
  b.push_back(0);
  return b;
}
inline Bytes G(const asf::TGuid& g) { return Bytes(g.begin(), g.end()); }

// The 64-bit size counts the 24-byte head of GUID and size as well as the body.
inline Bytes Object(const asf::TGuid& g, const Bytes& body) {
  Bytes b = G(g);
  Put(b, 24 + body.size(), 8);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// One attribute record for ExtendedContent or MetadataObject; only MetadataObject writes stream
// and language.
struct Attr {
  std::string name;
  uint16_t type = asf::adtString;
  Bytes value;
  uint16_t stream = 0, language = 0;
};
inline Attr Str(const std::string& name, const std::string& v, uint16_t stream = 0) {
  return {name, asf::adtString, W(v), stream, 0};
}

// Fields in ASF File Properties order: file id, file size, creation date, packet count, play and
// send durations in 100-ns units, preroll in ms, flags, minimum and maximum packet size, and
// maximum bit rate. A play duration of 30000000 is thus 3 s.
inline Bytes FileProperties(uint64_t playDuration, uint64_t prerollMs, uint32_t flags = 2, uint64_t fileSize = 0) {
  Bytes b(16, 0x11);  // file id
  Put(b, fileSize, 8);
  Put(b, 0, 8);  // creation
  Put(b, 1, 8);  // packets
  Put(b, playDuration, 8);
  Put(b, playDuration, 8);  // send duration
  Put(b, prerollMs, 8);
  Put(b, flags, 4);
  Put(b, 100, 4);
  Put(b, 100, 4);
  Put(b, 128000, 4);
  return Object(asf::kFilePropertiesGuid, b);
}

// The type-specific data is a WAVEFORMATEX-style record: format tag, channels, rate, average bytes
// per second, block align, bits and a zero extra size.
inline Bytes AudioStream(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t avgBytes) {
  Bytes fmt;
  Put(fmt, 0x0161, 2);
  Put(fmt, channels, 2);
  Put(fmt, rate, 4);
  Put(fmt, avgBytes, 4);
  Put(fmt, 4096, 2);
  Put(fmt, bits, 2);
  Put(fmt, 0, 2);
  Bytes b = G(asf::kAudioMediaGuid);
  Bytes ec(16, 0);
  b.insert(b.end(), ec.begin(), ec.end());
  // Time offset, the lengths of the type-specific and error-correction data, the flags word
  // carrying stream number 1, and a reserved word.
  Put(b, 0, 8);
  Put(b, fmt.size(), 4);
  Put(b, 0, 4);
  Put(b, 1, 2);
  Put(b, 0, 4);
  b.insert(b.end(), fmt.begin(), fmt.end());
  return Object(asf::kStreamPropertiesGuid, b);
}

inline Bytes ContentDescription(const std::string& title, const std::string& author = "",
                                const std::string& copyright = "", const std::string& description = "",
                                const std::string& rating = "") {
  Bytes b, s;
  for (const auto* t : {&title, &author, &copyright, &description, &rating}) {
    // An empty field is written with length 0 and no terminator; a non-empty one counts its
    // terminator, so "T" takes 4 bytes.
    Bytes w = t->empty() ? Bytes{} : W(*t);
    // All five lengths come first, then the strings in the same order.
    Put(b, w.size(), 2);
    s.insert(s.end(), w.begin(), w.end());
  }
  b.insert(b.end(), s.begin(), s.end());
  return Object(asf::kContentDescriptionGuid, b);
}

inline Bytes ExtendedContent(const std::vector<Attr>& attrs) {
  Bytes b;
  Put(b, attrs.size(), 2);
  for (const auto& a : attrs) {
    Bytes n = W(a.name);
    // Name and value lengths are 16-bit in this object, which limits what it can hold.
    Put(b, n.size(), 2);
    b.insert(b.end(), n.begin(), n.end());
    Put(b, a.type, 2);
    Put(b, a.value.size(), 2);
    b.insert(b.end(), a.value.begin(), a.value.end());
  }
  return Object(asf::kExtendedContentDescriptionGuid, b);
}

inline Bytes MetadataObject(const asf::TGuid& g, const std::vector<Attr>& attrs) {
  Bytes b;
  Put(b, attrs.size(), 2);
  for (const auto& a : attrs) {
    Bytes n = W(a.name);
    // Each record holds language, stream, name length, type and a 32-bit value length, then the
    // name and the value.
    Put(b, a.language, 2);
    Put(b, a.stream, 2);
    Put(b, n.size(), 2);
    Put(b, a.type, 2);
    Put(b, a.value.size(), 4);
    b.insert(b.end(), n.begin(), n.end());
    b.insert(b.end(), a.value.begin(), a.value.end());
  }
  return Object(g, b);
}

inline Bytes Extension(const Bytes& children) {
  // The extension's head is 46 bytes: 24 for the object head, 16 for the reserved GUID, 2 for the
  // reserved word and 4 for the children's size, which the tests read back at offset 42.
  Bytes b = G(asf::kHeaderExtensionReservedGuid);
  Put(b, 6, 2);
  Put(b, children.size(), 4);
  b.insert(b.end(), children.begin(), children.end());
  return Object(asf::kHeaderExtensionGuid, b);
}

inline Bytes Padding(size_t dataBytes) { return Object(asf::kPaddingGuid, Bytes(dataBytes, 0)); }

// The Header object over `children` (with their count), then a Data object holding `audio`.
inline Bytes File(const std::vector<Bytes>& children, const Bytes& audio = Bytes(200, 0x5A)) {
  // The Header object's head is 30 bytes: GUID, 64-bit size, 32-bit child count and two reserved
  // bytes, here 1 and 2.
  Bytes body;
  for (const auto& c : children) body.insert(body.end(), c.begin(), c.end());
  Bytes h = G(asf::kHeaderGuid);
  Put(h, 30 + body.size(), 8);
  Put(h, children.size(), 4);
  h.push_back(1);
  h.push_back(2);
  h.insert(h.end(), body.begin(), body.end());
  Bytes data = G(asf::kDataGuid);
  // The Data object's head is 24 bytes plus 26 more: a 16-byte file id, a 64-bit packet count and
  // two reserved bytes, all zero here.
  Put(data, 24 + 26 + audio.size(), 8);
  Bytes dataHead(26, 0);
  data.insert(data.end(), dataHead.begin(), dataHead.end());
  data.insert(data.end(), audio.begin(), audio.end());
  h.insert(h.end(), data.begin(), data.end());
  return h;
}

}  // namespace bexo::asftest
