/*
 * Reads and writes the Vorbis comment list and converts comment values to and from their list
 * form. ParseVorbisComments walks the length-prefixed vendor and comments, splitting each comment
 * at its first "=". BuildVorbisComments writes already formed comment strings back, each after its
 * 32-bit little-endian length. TCommentItem::Bytes chooses between the stored bytes and a rebuilt
 * "NAME=value".
 */
#include "formats/flac/VorbisComments.h"

#include "core/Text.h"

namespace bexo {
using namespace text;

bool ParseVorbisComments(ByteReader& r, std::string& vendor, std::vector<TCommentEntry>& entries) {
  uint32_t vendorLength = r.u32le();
  if (!r.has(vendorLength)) return false;
  vendor = Utf8OrCp1252(r.str(vendorLength));
  uint32_t count = r.u32le();
  if (!r) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = r.u32le();
    if (!r.has(length)) return false;
    std::string raw = r.str(length);
    size_t eq = raw.find('=');
    if (eq == std::string::npos) continue;
    TCommentEntry e;
    e.Name = AsciiUpper(Utf8OrCp1252(raw.substr(0, eq)));
    e.Value = Utf8OrCp1252(raw.substr(eq + 1));
    // The raw bytes are kept only when decoding or upper-casing changed them. For example,
    // "title=X" gives Name "TITLE"; the sizes match, but the name compare fails, so raw is stored.
    if (raw.size() != e.Name.size() + 1 + e.Value.size() || raw.compare(0, eq, e.Name) != 0 ||
        raw.compare(eq + 1, std::string::npos, e.Value) != 0)
      e.Stored = std::move(raw);
    entries.push_back(std::move(e));
  }
  return true;
}

void BuildVorbisComments(std::vector<uint8_t>& out, const std::string& vendor,
                         const std::vector<std::string>& comments) {
  ByteWriter w;
  w.u32le(uint32_t(vendor.size())).append(vendor);
  w.u32le(uint32_t(comments.size()));
  for (const auto& c : comments) w.u32le(uint32_t(c.size())).append(c);
  out.insert(out.end(), w.bytes().begin(), w.bytes().end());
}

bool TCommentItem::GetAsList(std::vector<std::string>& list) {
  AlreadyParsed = true;
  list = SplitPairList(Value);
  return !list.empty();
}

std::string TCommentItem::Bytes() const {
  if (!Stored.empty()) {
    size_t eq = Stored.find('=');
    // Stored bytes are reused only while they still decode to the current Name and Value, so an
    // edited comment is rebuilt.
    if (eq != std::string::npos && AsciiUpper(Utf8OrCp1252(Stored.substr(0, eq))) == Name &&
        Utf8OrCp1252(Stored.substr(eq + 1)) == Value)
      return Stored;
  }
  return Name + "=" + Value;
}

std::vector<std::string> SplitPairList(const std::string& value) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < value.size(); ++i) {
    // A lone CR is dropped. "A\r\nB\r\nC\r\n" gives lines A, B and C.
    if (value[i] == '\r') {
      if (i + 1 < value.size() && value[i + 1] == '\n') {
        lines.push_back(cur);
        cur.clear();
        ++i;
      }
      continue;
    }
    cur += value[i];
  }
  if (!cur.empty()) lines.push_back(cur);
  std::vector<std::string> list;
  // Lines pair up in order, so that example yields just "A=B" and the unpaired C is dropped.
  for (size_t i = 0; i + 1 < lines.size(); i += 2) list.push_back(lines[i] + "=" + lines[i + 1]);
  return list;
}

std::string JoinPairList(const std::vector<std::string>& list) {
  std::string value;
  for (const auto& line : list) {
    size_t eq = line.find('=');
    value += (eq == std::string::npos ? line : line.substr(0, eq)) + "\r\n" +
             (eq == std::string::npos ? std::string() : line.substr(eq + 1)) + "\r\n";
  }
  return value;
}

}  // namespace bexo
