/*
 * Turns the attributes of an ASF Header object into editable frames and writes frames back as a
 * new Header object. Loading reads the header, and takeHeader makes one TWMATagFrame per stored
 * attribute, recording its stored form and a snapshot of its value through MarkStored. Saving runs
 * BuildAttributes, which keeps the stored bytes of unchanged frames and picks an object for every
 * other frame, then BuildAsfHeader, then either a same-size patch at offset 0 or a full rewrite
 * that copies everything after the old header. Each frame keeps a Parent pointer to its tag, which
 * Index and Delete use to find it in the tag's list.
 */
#include "formats/wma/WMATag.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "core/ByteReader.h"
#include "core/SafeReplace.h"
#include "core/Text.h"

namespace bexo {

using asf::TAsfAttribute;
using asf::TAsfObject;
using text::SameText;

namespace {

// 7: writing the new header failed (a full disk, a failed replacement); the file is as it was.
constexpr int kOk = 0, kNoFile = 1, kNotAsf = 4, kCannotStore = 5, kWriteFailed = 7,
              kFailed = 0xFFFF;

// Any replacement outcome other than these three becomes kFailed.
int FromReplace(TReplaceResult r) {
  switch (r) {
    case TReplaceResult::Ok: return kOk;
    case TReplaceResult::NotFound: return kNoFile;
    case TReplaceResult::WriteFailed: return kWriteFailed;
    default: return kFailed;
  }
}

// Reads the Header object: kOk, kFailed when reading failed, kNotAsf when it is no ASF header.
int ReadHeader(TStream& stream, asf::TAsfHeader& h) {
  // Malformed and NotAsf both come back as kNotAsf.
  switch (asf::ReadAsfHeader(stream, h)) {
    case asf::TAsfRead::Ok: return kOk;
    case asf::TAsfRead::ReadFailed: return kFailed;
    default: return kNotAsf;
  }
}

// Stored names and strings carry a two-byte 0 terminator, so "ab" becomes 61 00 62 00 00 00.
std::vector<uint8_t> Utf16z(const std::string& s) {
  auto b = text::Utf8ToUtf16(s, text::Endian::Little, false);
  b.push_back(0);
  b.push_back(0);
  return b;
}

// Little-endian unit k; the caller keeps 2k+1 inside `b`.
uint16_t Unit(const std::vector<uint8_t>& b, size_t k) { return uint16_t(b[2 * k] | b[2 * k + 1] << 8); }

// UTF-16LE units to UTF-8, leaving out every 0 unit.
std::string UnitsText(const std::vector<uint8_t>& b, size_t from, size_t to) {
  // Dropping 0 units keeps a stored terminator or an embedded 0 out of the text.
  std::vector<uint8_t> keep;
  for (size_t k = from; k < to; ++k) {
    uint16_t u = Unit(b, k);
    if (u == 0) continue;
    keep.push_back(uint8_t(u));
    keep.push_back(uint8_t(u >> 8));
  }
  return text::Utf16ToUtf8(keep, text::Endian::Little);
}

// Stops at the end of `b`, so a short vector yields only its low bytes: {0x34, 0x12} with n = 4
// gives 0x1234.
uint64_t ReadLE(const std::vector<uint8_t>& b, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n && i < b.size(); ++i) v |= uint64_t(b[i]) << (8 * i);
  return v;
}

// Only the low n bytes survive: 0x10000 written with n = 2 gives 00 00.
std::vector<uint8_t> WriteLE(uint64_t v, size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(v >> (8 * i));
  return b;
}

// BOOL is held in a frame as 4 bytes, like DWORD. A result of 0 is how callers tell a non-integer
// format.
size_t IntegerSize(WMT_ATTR_DATATYPE f) {
  switch (f) {
    case WMT_TYPE_DWORD:
    case WMT_TYPE_BOOL: return 4;
    case WMT_TYPE_QWORD: return 8;
    case WMT_TYPE_WORD: return 2;
    default: return 0;
  }
}

// A UTF-16LE string that ends in a 16-bit 0 inside `r`; the reader moves past it.
bool ReadZString(ByteReader& r, std::string& out) {
  // The start is kept so the string's bytes can be sliced once the 0 unit is found; the slice
  // leaves out those 2 terminator bytes.
  size_t start = r.position();
  while (r) {
    uint16_t u = r.u16le();
    if (!r) return false;
    if (u == 0) {
      auto all = r.span();
      out = text::Utf16ToUtf8(all.subspan(start, r.position() - start - 2), text::Endian::Little);
      return true;
    }
  }
  // Reached when the reader runs out before any 0 unit.
  return false;
}

}  // namespace

// Types outside the list are stored as BYTES.
uint16_t WmtToStoredType(WMT_ATTR_DATATYPE t) {
  switch (t) {
    case WMT_TYPE_STRING: return asf::adtString;
    case WMT_TYPE_BINARY: return asf::adtBytes;
    case WMT_TYPE_BOOL: return asf::adtBool;
    case WMT_TYPE_DWORD: return asf::adtDword;
    case WMT_TYPE_QWORD: return asf::adtQword;
    case WMT_TYPE_WORD: return asf::adtWord;
    case WMT_TYPE_GUID: return asf::adtGuid;
    default: return asf::adtBytes;
  }
}

// Codes above GUID read as BINARY; the code itself survives in StoredType, which BuildAttributes
// writes back.
WMT_ATTR_DATATYPE StoredTypeToWmt(uint16_t code) {
  switch (code) {
    case asf::adtString: return WMT_TYPE_STRING;
    case asf::adtBytes: return WMT_TYPE_BINARY;
    case asf::adtBool: return WMT_TYPE_BOOL;
    case asf::adtDword: return WMT_TYPE_DWORD;
    case asf::adtQword: return WMT_TYPE_QWORD;
    case asf::adtWord: return WMT_TYPE_WORD;
    case asf::adtGuid: return WMT_TYPE_GUID;
    default: return WMT_TYPE_BINARY;
  }
}

const char* WmtTypeName(WMT_ATTR_DATATYPE t) {
  switch (t) {
    case WMT_TYPE_DWORD: return "DWORD";
    case WMT_TYPE_STRING: return "STRING";
    case WMT_TYPE_BINARY: return "BINARY";
    case WMT_TYPE_BOOL: return "BOOL";
    case WMT_TYPE_QWORD: return "QWORD";
    case WMT_TYPE_WORD: return "WORD";
    case WMT_TYPE_GUID: return "GUID";
    default: return "UNKNOWN";
  }
}

// ---- TWMATagFrame --------------------------------------------------------------------------------

int TWMATagFrame::Index() const {
  // Linear search by pointer; -1 when the frame has no parent or is not in the list.
  if (!Parent) return -1;
  for (size_t i = 0; i < Parent->Frames.size(); ++i)
    if (Parent->Frames[i].get() == this) return int(i);
  return -1;
}

std::string TWMATagFrame::GetAsText() const {
  switch (Format) {
    // Zero units are skipped, so the terminator never shows in the text.
    case WMT_TYPE_STRING: return UnitsText(Stream, 0, Stream.size() / 2);
    // Gives text only for exactly 16 bytes and an empty string otherwise.
    case WMT_TYPE_GUID: return Stream.size() == 16 ? asf::GuidText(Stream.data()) : std::string();
    // BINARY lands here and prints "0", because GetAsInteger has no width for it.
    default: return std::to_string(GetAsInteger());
  }
}

bool TWMATagFrame::SetAsText(const std::string& t) {
  // Always switches the frame to STRING and adds the terminator.
  Stream = Utf16z(t);
  Format = WMT_TYPE_STRING;
  return true;
}

// Keeps the current format when the text parses as that format, falls back to STRING otherwise,
// and refuses BINARY.
bool TWMATagFrame::SetAsTextKeepingType(const std::string& t) {
  switch (Format) {
    case WMT_TYPE_BINARY: return false;
    case WMT_TYPE_GUID: {
      asf::TGuid g;
      // Trimmed first, so surrounding spaces and braces still parse as a GUID.
      if (asf::ParseGuid(text::Trim(t), g)) return SetAsGUID(g);
      return SetAsText(t);
    }
    case WMT_TYPE_DWORD:
    case WMT_TYPE_QWORD:
    case WMT_TYPE_WORD:
    case WMT_TYPE_BOOL: {
      uint64_t v;
      size_t n = IntegerSize(Format);
      // Largest storable value: 1 for BOOL, all 64 bits for QWORD, otherwise 2^(8n)-1, e.g. 65535
      // for WORD.
      uint64_t max = Format == WMT_TYPE_BOOL ? 1 : n == 8 ? std::numeric_limits<uint64_t>::max() : (uint64_t(1) << (8 * n)) - 1;
      // Rejects surrounding spaces, a sign and empty text. "70000" for a WORD exceeds 65535, so
      // the frame turns into STRING.
      if (t == text::Trim(t) && text::ParseUInt64(t, v) && v <= max && !t.empty() && t[0] != '+' && t[0] != '-') {
        // Only the bytes change; Format stays.
        Stream = WriteLE(v, n);
        return true;
      }
      return SetAsText(t);
    }
    default: return SetAsText(t);
  }
}

int64_t TWMATagFrame::GetAsInteger() const {
  size_t n = IntegerSize(Format);
  // Returns 0 for non-integer formats and for values shorter than the width.
  if (n == 0 || Stream.size() < n) return 0;
  return int64_t(ReadLE(Stream, n));
}

bool TWMATagFrame::SetAsInteger(int64_t value, WMT_ATTR_DATATYPE format) {
  size_t n = IntegerSize(format);
  if (n == 0) return false;
  // Negative values are cast and cut to width: -1 as a WORD becomes FF FF.
  Stream = WriteLE(uint64_t(value), n);
  Format = format;
  return true;
}

bool TWMATagFrame::GetAsGUID(asf::TGuid& v) const {
  if (Stream.size() != 16) return false;
  std::copy(Stream.begin(), Stream.end(), v.begin());
  return true;
}

bool TWMATagFrame::SetAsGUID(const asf::TGuid& v) {
  Stream.assign(v.begin(), v.end());
  Format = WMT_TYPE_GUID;
  return true;
}

bool TWMATagFrame::GetAsList(std::vector<std::string>& list) const {
  list.clear();
  if (Format != WMT_TYPE_STRING) return false;
  // Lines end at the unit 0x0A0D (the bytes 0x0D 0x0A); name and value lines alternate.
  std::vector<std::string> lines;
  // Whole units only; an odd last byte is ignored.
  size_t n = Stream.size() / 2, start = 0;
  for (size_t k = 0; k < n; ++k) {
    if (Unit(Stream, k) == 0x0A0D) {
      lines.push_back(UnitsText(Stream, start, k));
      start = k + 1;
    }
  }
  // Text after the last CR LF forms one more line.
  if (start < n) lines.push_back(UnitsText(Stream, start, n));
  bool any = false;
  // Lines pair up as name, value; a last unpaired line is dropped.
  for (size_t i = 0; i + 1 < lines.size(); i += 2) {
    std::string name = lines[i], value = lines[i + 1];
    auto trimSpaces = [](std::string s) {
      while (!s.empty() && s.front() == ' ') s.erase(s.begin());
      while (!s.empty() && s.back() == ' ') s.pop_back();
      return s;
    };
    // A pair whose name or value is only spaces is skipped, but kept pairs are added untrimmed.
    if (trimSpaces(name).empty() || trimSpaces(value).empty()) continue;
    list.push_back(name + "=" + value);
    any = true;
  }
  // True only when at least one pair was found.
  return any;
}

// Each "name=value" entry becomes two CR LF-ended lines with no 0 terminator: "Artist=Bob" gives
// "Artist\r\nBob\r\n" in UTF-16LE. An entry without '=' gets an empty value line, which GetAsList
// then skips.
bool TWMATagFrame::SetAsList(const std::vector<std::string>& list) {
  std::vector<uint8_t> out;
  auto put = [&](const std::string& s) {
    auto b = text::Utf8ToUtf16(s, text::Endian::Little, false);
    out.insert(out.end(), b.begin(), b.end());
    out.push_back(0x0D);
    out.push_back(0x0A);
  };
  for (const auto& line : list) {
    size_t eq = line.find('=');
    put(eq == std::string::npos ? line : line.substr(0, eq));
    put(eq == std::string::npos ? std::string() : line.substr(eq + 1));
  }
  Stream = std::move(out);
  Format = WMT_TYPE_STRING;
  return true;
}

// An UNKNOWN format with no bytes makes BuildAttributes leave the frame out, which removes the
// attribute on save.
void TWMATagFrame::Clear() {
  Format = WMT_TYPE_UNKNOWN;
  Stream.clear();
}

// The parent's erase destroys this frame through its unique_ptr, so the frame must not be used
// after a true return.
bool TWMATagFrame::Delete() { return Parent && Parent->DeleteFrame(Index()); }

// The loaded snapshot is copied too, so the copy counts as Unchanged exactly when the source does;
// Parent is not copied.
bool TWMATagFrame::Assign(const TWMATagFrame& s) {
  if (&s == this) return true;
  Clear();
  Name = s.Name;
  Format = s.Format;
  Stream = s.Stream;
  Native = s.Native;
  Object = s.Object;
  StreamNumber = s.StreamNumber;
  LanguageIndex = s.LanguageIndex;
  StoredType = s.StoredType;
  stored_ = s.stored_;
  loadedName_ = s.loadedName_;
  loadedFormat_ = s.loadedFormat_;
  loadedValue_ = s.loadedValue_;
  return true;
}

// Only frames read from the file whose name, format and value still equal the snapshot.
bool TWMATagFrame::Unchanged() const {
  return Native && Name == loadedName_ && Format == loadedFormat_ && Stream == loadedValue_;
}

// takeHeader calls this after any rating scaling, so the snapshot holds the scaled value.
void TWMATagFrame::MarkStored(const TAsfAttribute& a) {
  stored_ = a;
  Native = true;
  Object = a.object;
  StreamNumber = a.stream;
  LanguageIndex = a.language;
  StoredType = a.type;
  loadedName_ = Name;
  loadedFormat_ = Format;
  loadedValue_ = Stream;
}

// ---- Pictures ------------------------------------------------------------------------------------

bool DecodeWMAPicture(const std::vector<uint8_t>& value, TWMAPicture& p, bool withData) {
  // Layout: a picture-type byte, a 32-bit data length, the MIME type and description as
  // 0-terminated UTF-16LE, then the data.
  ByteReader r(value);
  p.pictureType = r.u8();
  uint32_t length = r.u32le();
  if (!r || !ReadZString(r, p.mimeType) || !ReadZString(r, p.description)) return false;
  // Data shorter than `length` makes the reader fail, and then false; bytes past `length` are
  // ignored.
  auto data = r.bytes(length);
  if (!r) return false;
  // With `withData` false the value is still fully checked, but nothing is copied.
  if (withData) p.data.assign(data.begin(), data.end());
  return true;
}

// Writes the same layout that DecodeWMAPicture reads.
std::vector<uint8_t> EncodeWMAPicture(const TWMAPicture& p) {
  ByteWriter w;
  w.u8(p.pictureType).u32le(uint32_t(p.data.size()));
  w.append(Utf16z(p.mimeType)).append(Utf16z(p.description)).append(p.data);
  return std::move(w.bytes());
}

// ---- TWMATag -------------------------------------------------------------------------------------

int64_t TWMATag::Duration() const {
  // PlayDuration is in 100-ns units and Preroll in ms, which is 10000 units per ms. For
  // 1,850,000,000 units and a 3000 ms preroll the result is (1,850,000,000 - 30,000,000) / 10000 =
  // 182000 ms.
  uint64_t prerollUnits = Preroll * 10000;
  if (PlayDuration <= prerollUnits) return 0;
  return int64_t((PlayDuration - prerollUnits) / 10000);
}

// kbit/s, rounded: 127,500 bits/s gives 128.
int32_t TWMATag::BitRate() const { return int32_t(std::lround(double(BitRateBits) / 1000.0)); }

// NormalizeRatingTo255 and PaddingToWrite are not reset, so these settings survive a Clear.
void TWMATag::Clear() {
  Frames.clear();
  Loaded = false;
  FileName.clear();
  CodecInfo.clear();
  CodecDescription.clear();
  HeaderValid = false;
  FileSize = -1;
  HeaderObjectSize = 0;
  PlayDuration = Preroll = 0;
  FileFlags = 0;
  HasAudio = HasVideo = false;
  Channels = BitsPerSample = 0;
  SampleRate = 0;
  BitRateBits = 0;
  PicturesInUnifiedSet = false;
  LastError.clear();
}

// Frames are deep-copied, with this tag as their parent.
bool TWMATag::Assign(const TWMATag& s) {
  if (&s == this) return true;
  Clear();
  FileName = s.FileName;
  Loaded = s.Loaded;
  NormalizeRatingTo255 = s.NormalizeRatingTo255;
  PaddingToWrite = s.PaddingToWrite;
  HeaderValid = s.HeaderValid;
  FileSize = s.FileSize;
  HeaderObjectSize = s.HeaderObjectSize;
  CodecInfo = s.CodecInfo;
  CodecDescription = s.CodecDescription;
  PlayDuration = s.PlayDuration;
  Preroll = s.Preroll;
  FileFlags = s.FileFlags;
  HasAudio = s.HasAudio;
  HasVideo = s.HasVideo;
  Channels = s.Channels;
  BitsPerSample = s.BitsPerSample;
  SampleRate = s.SampleRate;
  BitRateBits = s.BitRateBits;
  for (const auto& f : s.Frames) {
    auto c = std::make_unique<TWMATagFrame>(this);
    c->Assign(*f);
    Frames.push_back(std::move(c));
  }
  return true;
}

void TWMATag::takeHeader(const asf::TAsfHeader& h) {
  HeaderValid = true;
  HeaderObjectSize = h.headerSize;
  CodecInfo = h.codecName;
  CodecDescription = h.codecDescription;
  PlayDuration = h.playDuration;
  Preroll = h.preroll;
  FileFlags = h.flags;
  HasAudio = h.hasAudio;
  HasVideo = h.hasVideo;
  Channels = h.channels;
  BitsPerSample = h.bitsPerSample;
  SampleRate = h.sampleRate;
  // Prefers the Stream Bitrate Properties sum, then the sum over Stream Properties, then the File
  // Properties maximum.
  BitRateBits = h.hasStreamBitrates ? h.streamBitrateSum : h.streamsBitrate ? h.streamsBitrate : h.maxBitrate;
  for (const auto& a : h.attributes) {
    auto f = std::make_unique<TWMATagFrame>(this);
    f->Name = a.name;
    f->Format = StoredTypeToWmt(a.type);
    f->Stream = a.value;
    // BOOL is 2 bytes in the Metadata objects; the item always holds 4.
    if (a.type == asf::adtBool && a.value.size() == 2) f->Stream = {a.value[0], a.value[1], 0, 0};
    // Scales a stored 0..99 rating to 0..255 and floors it: 99 gives 255, 50 gives 128.
    if (NormalizeRatingTo255 && a.name == "WM/SharedUserRating" && IntegerSize(f->Format) != 0) {
      int64_t v = f->GetAsInteger();
      f->SetAsInteger(int64_t(std::floor(double(v) / 99.0 * 255.0)), f->Format);
    }
    // Marked after scaling; BuildAttributes ignores Unchanged while normalizing, so the value is
    // scaled back on save.
    f->MarkStored(a);
    Frames.push_back(std::move(f));
  }
  // Set only when at least one attribute exists; HeaderValid tells whether a header was read.
  Loaded = !Frames.empty();
}

int TWMATag::LoadFromStream(TStream& stream) {
  Clear();
  try {
    asf::TAsfHeader h;
    // Returns before any field is filled, so the tag stays cleared.
    if (int code = ReadHeader(stream, h); code != kOk) return code;
    FileSize = stream.Size();
    takeHeader(h);
    return kOk;
  } catch (...) {
    // Clears again so frames added before an exception do not remain.
    Clear();
    return kFailed;
  }
}

int TWMATag::LoadFromFile(const std::string& fileName) {
  Clear();
  TOpenResult r;
  auto f = TFileStream::Open(fileName, TOpenMode::Read, r);
  if (!f) return r == TOpenResult::NotFound ? kNoFile : kFailed;
  TBufferedStream b(*f);
  int code = LoadFromStream(b);
  // Set after LoadFromStream, whose Clear empties FileName; it is kept even when loading failed.
  FileName = fileName;
  return code;
}

// Reads the header from `stream` itself rather than relying on what was loaded.
int TWMATag::SaveToStream(TStream& stream) {
  LastError.clear();
  try {
    asf::TAsfHeader old;
    if (int code = ReadHeader(stream, old); code != kOk) return code;
    int64_t size = stream.Size();
    std::vector<TAsfAttribute> attributes;
    if (!BuildAttributes(attributes, LastError)) return kCannotStore;
    asf::TAsfBuildResult built = asf::BuildAsfHeader(old, attributes, uint64_t(size), PaddingToWrite);
    if (built.result != asf::TAsfBuild::Ok) {
      LastError = built.reason;
      return kCannotStore;
    }
    // An identical header means nothing is written.
    if (built.header == old.bytes) return kOk;
    // Everything after the Header object goes over unchanged, as in a file save; the whole new
    // content is built before the stream is touched.
    std::vector<uint8_t> rest;
    // Everything from the end of the old Header object to the end of the stream.
    int64_t restSize = size - int64_t(old.headerSize);
    if (restSize > 0 && !stream.ReadAt(int64_t(old.headerSize), size_t(restSize), rest)) return kFailed;
    std::vector<uint8_t> out = std::move(built.header);
    out.insert(out.end(), rest.begin(), rest.end());
    // Truncate drops the old tail when the new content is shorter.
    if (!stream.Seek(0) || !stream.WriteAll(out) || !stream.Truncate(int64_t(out.size())) || !stream.Flush())
      return kWriteFailed;
    return kOk;
  } catch (...) {
    return kFailed;
  }
}

// Two passes: frames that keep a place come first, then frames needing a new object try objects in
// order. The result is sorted back into frame order.
bool TWMATag::BuildAttributes(std::vector<TAsfAttribute>& out, std::string& reason) const {
  out.clear();
  std::vector<int> pending;  // frames that need a new place, placed after the others
  auto storedForm = [&](const TWMATagFrame& f, TAsfObject object, TAsfAttribute& a) -> bool {
    a.name = f.Name;
    a.nameBytes = Utf16z(f.Name);
    a.object = object;
    // Frames not read from the file go to stream 0, language 0.
    a.stream = f.Native ? f.StreamNumber : 0;
    a.language = f.Native ? f.LanguageIndex : 0;
    // A BINARY frame from the file keeps a stored type code above GUID, so it is written back with
    // that code.
    a.type = (f.Format == WMT_TYPE_BINARY && f.Native && f.StoredType > asf::adtGuid) ? f.StoredType
                                                                                       : WmtToStoredType(f.Format);
    a.value = f.Stream;
    // A string with an odd byte count, an integer of the wrong width or a GUID that is not 16
    // bytes makes the frame unstorable.
    if (f.Format == WMT_TYPE_STRING && (a.value.size() % 2) != 0) return false;
    size_t n = IntegerSize(f.Format);
    if (n != 0 && a.value.size() != n) return false;
    if (f.Format == WMT_TYPE_GUID && a.value.size() != 16) return false;
    // BOOL is re-encoded at the width the chosen object uses.
    if (f.Format == WMT_TYPE_BOOL) a.value = asf::BoolBytesFor(object, ReadLE(f.Stream, 4) != 0);
    if (NormalizeRatingTo255 && f.Name == "WM/SharedUserRating" && n != 0) {
      int64_t v = f.GetAsInteger();
      // Back to 0..99, floored: 255 gives 99, 128 gives 49.
      a.value = WriteLE(uint64_t(std::floor(double(v) / 255.0 * 99.0)), n);
    }
    return true;
  };
  std::vector<std::pair<int, TAsfAttribute>> placed;
  for (size_t i = 0; i < Frames.size(); ++i) {
    const TWMATagFrame& f = *Frames[i];
    // Unchanged frames keep their exact stored form, except while normalizing, when the stored
    // value differs from the frame's.
    if (f.Unchanged() && !NormalizeRatingTo255) {
      placed.emplace_back(int(i), f.StoredForm());
      continue;
    }
    // Cleared or empty frames are left out.
    if (f.Format == WMT_TYPE_UNKNOWN || f.Stream.empty()) continue;
    TAsfAttribute a;
    // A changed frame from the file tries its own object first.
    if (f.Native && storedForm(f, f.Object, a) && asf::ObjectAdmits(f.Object, a)) {
      placed.emplace_back(int(i), std::move(a));
      continue;
    }
    pending.push_back(int(i));
  }
  // Case-sensitive match on name, object and stream among the attributes already placed.
  auto taken = [&](const std::string& name, TAsfObject o, uint16_t stream) {
    for (const auto& [_, a] : placed)
      if (a.object == o && a.stream == stream && a.name == name) return true;
    return false;
  };
  // Another frame of this name that will be written: unchanged, or holding a known format with
  // bytes.
  auto nameUsedElsewhere = [&](const std::string& name, int self) {
    for (size_t j = 0; j < Frames.size(); ++j)
      if (int(j) != self && Frames[j]->Name == name && (Frames[j]->Unchanged() || (!Frames[j]->Stream.empty() &&
          Frames[j]->Format != WMT_TYPE_UNKNOWN)))
        return true;
    return false;
  };
  for (int i : pending) {
    const TWMATagFrame& f = *Frames[size_t(i)];
    uint16_t stream = f.Native ? f.StreamNumber : 0;
    std::vector<TAsfObject> order;
    bool cdName = f.Name == "Title" || f.Name == "Author" || f.Name == "Copyright" || f.Name == "Description" ||
                  f.Name == "Rating";
    // Content Description names are offered to it only while its slot for that name is free.
    if (cdName && !taken(f.Name, TAsfObject::ContentDescription, 0)) order.push_back(TAsfObject::ContentDescription);
    // A name that repeats goes to the Metadata Library, where several values of one name belong.
    bool repeated = nameUsedElsewhere(f.Name, i) && !cdName;
    // For these names only a taken Content Description slot counts as a repeat, which then keeps
    // them out of the Extended Content Description.
    if (cdName) repeated = taken(f.Name, TAsfObject::ContentDescription, 0);
    if (!repeated) order.push_back(TAsfObject::ExtendedContentDescription);
    // Metadata is offered only for a nonzero stream.
    if (stream != 0) order.push_back(TAsfObject::Metadata);
    order.push_back(TAsfObject::MetadataLibrary);
    bool done = false;
    for (TAsfObject o : order) {
      TAsfAttribute a;
      // A malformed value fails in every object, so the frame is reported.
      if (!storedForm(f, o, a)) break;
      // With a nonzero stream, every object other than Metadata and Metadata Library is skipped.
      if (o != TAsfObject::MetadataLibrary && o != TAsfObject::Metadata && stream != 0) continue;
      if (!asf::ObjectAdmits(o, a)) continue;
      placed.emplace_back(i, std::move(a));
      done = true;
      break;
    }
    if (!done) {
      reason = "attribute \"" + f.Name + "\" cannot be stored";
      return false;
    }
  }
  // A stable sort by frame index returns placed frames to frame order; a frame's pending placement
  // lands among its neighbours.
  std::stable_sort(placed.begin(), placed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (auto& [_, a] : placed) out.push_back(std::move(a));
  return true;
}

int TWMATag::SaveToFile(const std::string& fileName) {
  LastError.clear();
  try {
    TOpenResult openResult;
    auto file = TFileStream::Open(fileName, TOpenMode::Read, openResult);
    if (!file) return openResult == TOpenResult::NotFound ? kNoFile : kFailed;
    asf::TAsfHeader old;
    if (int code = ReadHeader(*file, old); code != kOk) return code;
    int64_t fileSize = file->Size();
    // Closed before the write paths below open the file themselves.
    file.reset();

    std::vector<TAsfAttribute> attributes;
    if (!BuildAttributes(attributes, LastError)) return kCannotStore;
    asf::TAsfBuildResult built = asf::BuildAsfHeader(old, attributes, uint64_t(fileSize), PaddingToWrite);
    if (built.result != asf::TAsfBuild::Ok) {
      LastError = built.reason;
      return kCannotStore;
    }
    if (built.header == old.bytes) return kOk;  // nothing to change
    // Same size as before: only the header bytes at offset 0 are patched.
    if (built.inPlace) return FromReplace(WriteInPlace(fileName, {TPatch{0, built.header}}));
    TReplaceResult rr;
    auto rep = TSafeReplace::Begin(fileName, rr);
    if (!rep) return FromReplace(rr);
    int64_t now = rep->Original().Size();
    // The size is checked again; a different size means the file changed since it was read.
    if (now != fileSize) return kFailed;  // changed under us; nothing written
    // Everything after the Header object goes over unchanged, whatever the Data object's size says.
    if (!rep->Write(built.header) || !rep->CopyRange(int64_t(old.headerSize), fileSize - int64_t(old.headerSize)))
      return kWriteFailed;
    // Maps the commit outcome to a return code.
    return FromReplace(rep->Commit());
  } catch (...) {
    return kFailed;
  }
}

// An estimate per frame of value bytes, name bytes in UTF-16 and 7 bytes: "Title" with a 12-byte
// value gives 12 + 10 + 7 = 29.
int64_t TWMATag::CalculateTagSize() const {
  int64_t total = 0;
  for (const auto& f : Frames)
    total += int64_t(f->Stream.size()) + 2 * int64_t(text::Utf8ToUtf16(f->Name, text::Endian::Little, false).size() / 2) + 7;
  return total;
}

// Frames are held by unique_ptr, so the returned pointer stays valid while the vector grows.
TWMATagFrame* TWMATag::AddFrame(const std::string& name) {
  Frames.push_back(std::make_unique<TWMATagFrame>(this));
  Frames.back()->Name = name;
  return Frames.back().get();
}

bool TWMATag::DeleteFrame(int index) {
  if (index < 0 || index >= int(Frames.size())) return false;
  Frames.erase(Frames.begin() + index);
  return true;
}

// A missing name gives -1, which DeleteFrame turns into false.
bool TWMATag::DeleteFrameByName(const std::string& name) { return DeleteFrame(FrameExists(name)); }

void TWMATag::DeleteAllFrames() { Frames.clear(); }

// Case-insensitive; the first match wins.
int TWMATag::FrameExists(const std::string& name) const {
  for (size_t i = 0; i < Frames.size(); ++i)
    if (SameText(Frames[i]->Name, name)) return int(i);
  return -1;
}

std::string TWMATag::ReadFrameByNameAsText(const std::string& name) const {
  int i = FrameExists(name);
  if (i < 0) return {};
  const auto& f = *Frames[size_t(i)];
  // Non-string formats are read as integers, so GUID and BINARY give "0".
  return f.Format == WMT_TYPE_STRING ? f.GetAsText() : std::to_string(f.GetAsInteger());
}

bool TWMATag::ReadFrameByNameAsList(const std::string& name, std::vector<std::string>& list) const {
  int i = FrameExists(name);
  if (i < 0 || Frames[size_t(i)]->Format != WMT_TYPE_STRING) return false;
  return Frames[size_t(i)]->GetAsList(list);
}

int64_t TWMATag::ReadAsInteger(const std::string& name) const {
  int i = FrameExists(name);
  return i < 0 ? 0 : Frames[size_t(i)]->GetAsInteger();
}

void TWMATag::SetTextFrameText(const std::string& name, const std::string& t) {
  int i = FrameExists(name);
  // Empty text deletes the frame; an absent frame gives index -1, which does nothing.
  if (t.empty()) {
    DeleteFrame(i);
    return;
  }
  TWMATagFrame* f = i >= 0 ? Frames[size_t(i)].get() : AddFrame(name);
  f->SetAsText(t);
}

void TWMATag::SetListFrameText(const std::string& name, const std::vector<std::string>& list) {
  int i = FrameExists(name);
  TWMATagFrame* f = i >= 0 ? Frames[size_t(i)].get() : AddFrame(name);
  f->SetAsList(list);
}

// Returns true whatever the frame's SetAsInteger reports.
bool TWMATag::SetAsInteger(const std::string& name, int64_t value, WMT_ATTR_DATATYPE format) {
  int i = FrameExists(name);
  TWMATagFrame* f = i >= 0 ? Frames[size_t(i)].get() : AddFrame(name);
  f->SetAsInteger(value, format);
  return true;
}

// Matches the exact, case-sensitive name, unlike FrameExists.
int TWMATag::CoverArtCount() const {
  int n = 0;
  for (const auto& f : Frames)
    if (f->Name == "WM/Picture") ++n;
  return n;
}

// Maps the n-th picture frame to its index in Frames, or -1.
int TWMATag::GetFrameIndexOfCoverArtIndex(int coverArtIndex) const {
  int n = 0;
  for (size_t i = 0; i < Frames.size(); ++i)
    if (Frames[i]->Name == "WM/Picture" && n++ == coverArtIndex) return int(i);
  return -1;
}

void TWMATag::DeleteAllCoverArts() {
  // Walks backwards so an erase does not shift frames not yet visited.
  for (int i = int(Frames.size()) - 1; i >= 0; --i)
    if (Frames[size_t(i)]->Name == "WM/Picture") Frames.erase(Frames.begin() + i);
}

int TWMATag::AddCoverArtFrame(const std::vector<uint8_t>& picture, const std::string& mimeType, uint8_t pictureType,
                              const std::string& description) {
  AddFrame("WM/Picture");
  int index = int(Frames.size()) - 1;
  // A refused picture removes the frame just added.
  if (!SetCoverArtFrame(index, picture, mimeType, pictureType, description)) {
    DeleteFrame(index);
    return -1;
  }
  return index;
}

bool TWMATag::SetCoverArtFrame(int index, const std::vector<uint8_t>& picture, const std::string& mimeType,
                               uint8_t pictureType, const std::string& description) {
  if (index < 0 || index >= int(Frames.size())) return false;
  // The picture's length field is 32 bits.
  if (picture.size() > 0xFFFFFFFFull) return false;
  TWMAPicture p{pictureType, mimeType, description, picture};
  Frames[size_t(index)]->Stream = EncodeWMAPicture(p);
  Frames[size_t(index)]->Format = WMT_TYPE_BINARY;
  return true;
}

bool TWMATag::GetCoverArtFromFrame(int index, std::vector<uint8_t>& picture, std::string& mimeType,
                                   uint8_t& pictureType, std::string& description) const {
  if (index < 0 || index >= int(Frames.size()) || Frames[size_t(index)]->Format != WMT_TYPE_BINARY) return false;
  TWMAPicture p;
  if (!DecodeWMAPicture(Frames[size_t(index)]->Stream, p)) return false;
  // Appends to `picture` rather than replacing its contents.
  picture.insert(picture.end(), p.data.begin(), p.data.end());
  mimeType = p.mimeType;
  pictureType = p.pictureType;
  description = p.description;
  return true;
}

bool TWMATag::GetCoverArtInfo(int index, std::string& mimeType, uint8_t& pictureType, std::string& description,
                              uint64_t& coverArtSize) const {
  if (index < 0 || index >= int(Frames.size()) || Frames[size_t(index)]->Format != WMT_TYPE_BINARY) return false;
  TWMAPicture p;
  if (!DecodeWMAPicture(Frames[size_t(index)]->Stream, p, false)) return false;
  mimeType = p.mimeType;
  pictureType = p.pictureType;
  description = p.description;
  // Takes the size from the length field in bytes 1 to 4, which DecodeWMAPicture has already read,
  // without copying the data.
  coverArtSize = ReadLE(std::vector<uint8_t>(Frames[size_t(index)]->Stream.begin() + 1,
                                             Frames[size_t(index)]->Stream.begin() + 5),
                        4);
  return true;
}

void TWMATag::ReSetAlreadyParsedState() {
  // Resets the AlreadyParsed flag of every frame.
  for (auto& f : Frames) f->AlreadyParsed = false;
}

}  // namespace bexo
