/*
 * Reads, edits and writes APEv2 tags at the end of a stream or file. LocateAPEv2Tail finds where
 * an APEv2 tag, a Lyrics3 v2 block and an ID3v1 tag lie, and where a new tag would go. CheckFooter
 * validates a footer's size, header and item count before ReadItems parses the items into
 * TAPEv2Frame objects. A TAPEv2Tag owns its frames, each pointing back to it through Parent, and
 * offers text, list, multi-value and cover-art views of a frame's raw bytes. Saving rebuilds the
 * whole tag in BuildTag. The result is patched in place when the size is unchanged, copied around
 * through a replacement, or written over the stream's tail.
 */
#include "formats/ape/APEv2Tag.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/ByteReader.h"
#include "core/SafeReplace.h"
#include "core/Text.h"

namespace bexo {

using text::SameText;

namespace {

// Both flag words set kHasHeader. The header's word also sets bit 29, which the footer's leaves
// clear.
constexpr uint32_t kHeaderFlags = 0xA0000000u;
constexpr uint32_t kFooterFlags = 0x80000000u;
constexpr uint32_t kHasHeader = 0x80000000u;
constexpr int64_t kFooterSize = 32;
// value size, item flags, one key byte, the zero byte
constexpr int64_t kSmallestItem = 10;
// The bytes a Lyrics3 v2 block may take: "LYRICSBEGIN", fields, six digits and "LYRICS200".
constexpr int64_t kLyricsTrailer = 15;

// Indexed by picture type 0..20. APEv2PictureKey wraps an entry, so type 3 becomes the key "Cover
// Art (Front)".
const char* const kPictureKeys[21] = {
    "Other",       "Png Icon",          "Icon",        "Front",          "Back",
    "Leaflet",     "Media",             "Lead Artist", "Artist",         "Conductor",
    "Band",        "Composer",          "Lyricist",    "Recording Location", "During Recording",
    "During Performance", "Video Capture", "Fish",     "Illustration",   "Band Logotype",
    "Publisher Logotype"};

// Values that validate are read as UTF-8, anything else as Windows-1252, so any byte sequence
// yields UTF-8 text.
std::string Decode(const uint8_t* p, size_t n) {
  std::string_view s(reinterpret_cast<const char*>(p), n);
  return text::IsValidUtf8(s) ? std::string(s) : text::Cp1252ToUtf8(s);
}

std::string Encode(const std::string& text) {
  // Text inside the library is UTF-8 already; invalid bytes would make the value unreadable elsewhere.
  return text::IsValidUtf8(text) ? text : text::SanitizeUtf8(text);
}

// Bounds are checked first, so `at` may lie anywhere, even past the end; a short vector simply
// fails to match.
bool StartsWith(const std::vector<uint8_t>& v, size_t at, std::initializer_list<uint8_t> sig) {
  if (at > v.size() || v.size() - at < sig.size()) return false;
  size_t i = at;
  for (uint8_t b : sig)
    if (v[i++] != b) return false;
  return true;
}

// Only the bytes at `at` are looked at. The result is pfUnknown when none of the four known
// signatures starts there.
TAPEv2PictureFormat SignatureAt(const std::vector<uint8_t>& v, size_t at) {
  if (StartsWith(v, at, {0xFF, 0xD8})) return pfJPEG;
  if (StartsWith(v, at, {0x89, 0x50, 0x4E, 0x47})) return pfPNG;
  if (StartsWith(v, at, {0x47, 0x49, 0x46, 0x38})) return pfGIF;
  if (StartsWith(v, at, {0x42, 0x4D})) return pfBMP;
  return pfUnknown;
}

struct TFooter {
  uint32_t version = 0, size = 0, count = 0, flags = 0;
};

// Reads the 32 bytes at `at`; apeNoTag without "APETAGEX", apeShortFooter when the fields are cut off.
int ReadFooter(TStream& s, int64_t at, TFooter& f) {
  // A negative offset means the footer would lie before the start of the stream, which counts as
  // no tag.
  if (at < 0) return apeNoTag;
  std::vector<uint8_t> b = s.ReadUpTo(at, 32);
  // Fewer than eight bytes or a wrong preamble means no tag. A correct preamble with the rest cut
  // off is apeShortFooter, so a damaged tag is not mistaken for an absent one.
  if (b.size() < 8 || std::memcmp(b.data(), "APETAGEX", 8) != 0) return apeNoTag;
  if (b.size() < 32) return apeShortFooter;
  ByteReader r(b);
  r.skip(8);
  f.version = r.u32le();
  f.size = r.u32le();
  f.count = r.u32le();
  f.flags = r.u32le();
  return r ? apeSuccess : apeShortFooter;
}

// Checks a footer's claims against the stream: the tag must fit before the footer, a header the
// flags announce must stand where they say with the same size, and the count must fit the size.
void CheckFooter(TStream& s, int64_t footerOffset, TAPEv2TailLayout& L) {
  TFooter f;
  int code = ReadFooter(s, footerOffset, f);
  L.footerOffset = footerOffset;
  if (code != apeSuccess) {
    L.status = code;
    return;
  }
  // Only versions 1000 and 2000 are accepted. footerOffset is recorded even on failure, and the
  // status names the test that failed.
  if (f.version != 1000 && f.version != 2000) {
    L.status = apeBadVersion;
    return;
  }
  int64_t footerEnd = footerOffset + kFooterSize;
  int64_t size = f.size;
  // The stored size counts the items and the footer but not the header. Example: a footer at 968
  // gives footerEnd 1000; size 232 puts the items at 768, and with a header the tag starts at 736.
  if (size < kFooterSize || size > kAPEv2MaxTagSize || size > footerEnd) {
    L.status = apeCorrupt;
    return;
  }
  int64_t start = footerEnd - size;
  if (f.flags & kHasHeader) {
    start -= kFooterSize;
    TFooter h;
    // The header must be a readable APEv2 block with the same size; its version, count and flags
    // are not compared.
    if (start < 0 || ReadFooter(s, start, h) != apeSuccess || h.size != f.size) {
      L.status = apeCorrupt;
      return;
    }
  }
  // Each item takes at least kSmallestItem bytes, so a count the region cannot hold is refused
  // before any item is parsed. Example: size 232 leaves 200 bytes, room for at most 20 items.
  if (int64_t(f.count) > (size - kFooterSize) / kSmallestItem) {
    L.status = apeCorrupt;
    return;
  }
  L.tagStart = start;
  L.tagEnd = footerEnd;
  L.status = apeSuccess;
}

// A Lyrics3 v2 block ending at `end`: six digits of size and "LYRICS200", with "LYRICSBEGIN" where
// the size says the block starts.
bool FindLyrics(TStream& s, int64_t end, int64_t& start) {
  // At least the 15-byte trailer and the 11-byte "LYRICSBEGIN" must fit before `end`.
  if (end < kLyricsTrailer + 11) return false;
  std::vector<uint8_t> t = s.ReadUpTo(end - kLyricsTrailer, size_t(kLyricsTrailer));
  // The trailer is six decimal digits followed by "LYRICS200". The digits give the block's length
  // without the trailer, counted from the start of "LYRICSBEGIN".
  if (t.size() != size_t(kLyricsTrailer) || std::memcmp(t.data() + 6, "LYRICS200", 9) != 0) return false;
  int64_t len = 0;
  for (int i = 0; i < 6; ++i) {
    if (t[size_t(i)] < '0' || t[size_t(i)] > '9') return false;
    len = len * 10 + (t[size_t(i)] - '0');
  }
  int64_t begin = end - kLyricsTrailer - len;
  // A length below 11 could not hold "LYRICSBEGIN" itself.
  if (len < 11 || begin < 0) return false;
  std::vector<uint8_t> b = s.ReadUpTo(begin, 11);
  if (b.size() != 11 || std::memcmp(b.data(), "LYRICSBEGIN", 11) != 0) return false;
  start = begin;
  return true;
}

// Parses `count` items from the bytes between header and footer. Every size is checked against what
// is left; a key must be 1..255 bytes of printable ASCII. False for a tag that breaks any bound.
bool ParseItems(const std::vector<uint8_t>& region, uint32_t count, TAPEv2Tag* parent,
                std::vector<std::unique_ptr<TAPEv2Frame>>& out) {
  ByteReader r(region);
  for (uint32_t i = 0; i < count; ++i) {
    // Each item starts with two little-endian 32-bit words: the value size, then the item flags.
    if (!r.has(8)) return false;
    uint32_t valueSize = r.u32le();
    uint32_t flags = r.u32le();
    std::span<const uint8_t> rest = r.peek(r.remaining());
    size_t keyLen = 0;
    while (keyLen < rest.size() && keyLen <= 255 && rest[keyLen] != 0) ++keyLen;
    // Refuses an empty key, a key over 255 bytes, and a key with no zero byte after it inside the
    // region.
    if (keyLen == 0 || keyLen > 255 || keyLen >= rest.size()) return false;
    std::string key = r.str(keyLen);
    r.skip(1);
    if (!IsValidAPEv2Key(key)) return false;
    // The value size is checked against the bytes left before they are taken, so a huge size
    // cannot run past the region.
    if (!r.has(valueSize)) return false;
    std::span<const uint8_t> value = r.bytes(valueSize);
    if (!r) return false;
    auto frame = std::make_unique<TAPEv2Frame>(parent);
    frame->Name = key;
    frame->StoredName = key;
    // Keeps the low three flag bits; bits 1..2 give the item type. Any other type makes the format
    // ffUnknown, whose flags BuildTag writes back unchanged.
    frame->ItemFlags = flags & 7u;
    switch ((flags >> 1) & 3u) {
      case aitText: frame->Format = ffText; break;
      case aitBinary: frame->Format = ffBinary; break;
      default: frame->Format = ffUnknown; break;
    }
    // Any bytes left in the region after `count` items are ignored.
    frame->Stream.assign(value.begin(), value.end());
    out.push_back(std::move(frame));
  }
  return true;
}

// Reads and parses the items of a trusted tag; apeCorrupt when they break a bound.
int ReadItems(TStream& s, const TAPEv2TailLayout& L, TAPEv2Tag* parent, TFooter& f,
              std::vector<std::unique_ptr<TAPEv2Frame>>& out) {
  // The footer is read again here, because the layout keeps only offsets and status, not the
  // footer's fields.
  int code = ReadFooter(s, L.footerOffset, f);
  if (code != apeSuccess) return code;
  // Items start `size` bytes before the tag's end, which skips the header when there is one. The
  // region excludes the footer.
  int64_t itemsStart = L.tagEnd - int64_t(f.size);
  std::vector<uint8_t> region;
  size_t regionSize = size_t(int64_t(f.size) - kFooterSize);
  // A size of exactly 32 means an empty region, which is not read at all.
  if (regionSize > 0 && !s.ReadAt(itemsStart, regionSize, region)) return apeCorrupt;
  if (!ParseItems(region, f.count, parent, out)) {
    // A partly parsed list is discarded, so callers get all items or none.
    out.clear();
    return apeCorrupt;
  }
  return apeSuccess;
}

// Every failure to open maps to apeCannotOpen, and every other result that is not Ok maps to
// apeWriteFailed.
int FromReplaceResult(TReplaceResult r) {
  switch (r) {
    case TReplaceResult::Ok: return apeSuccess;
    case TReplaceResult::NotFound:
    case TReplaceResult::NotRegular:
    case TReplaceResult::AccessDenied:
    case TReplaceResult::Busy: return apeCannotOpen;
    default: return apeWriteFailed;
  }
}

}  // namespace

// ---- helpers -------------------------------------------------------------------------------------

std::string APEv2PictureKey(uint32_t type) {
  // Types above 20 have no key and give an empty string.
  if (type > 20) return {};
  return std::string("Cover Art (") + kPictureKeys[type] + ")";
}

int APEv2PictureTypeOfKey(const std::string& key) {
  // Case-insensitive match; -1 when the key names no picture type.
  for (uint32_t t = 0; t <= 20; ++t)
    if (SameText(key, APEv2PictureKey(t))) return int(t);
  return -1;
}

bool IsValidAPEv2Key(const std::string& key) {
  // The same rule applies when reading in ParseItems and before writing in BuildTag: 1..255 bytes,
  // each in 0x20..0x7E.
  if (key.empty() || key.size() > 255) return false;
  for (unsigned char c : key)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// ---- TAPEv2Frame ---------------------------------------------------------------------------------

int TAPEv2Frame::Index() const {
  // Linear search of the parent's list. The result is -1 for a frame without a parent or one no
  // longer in the list.
  if (!Parent) return -1;
  for (size_t i = 0; i < Parent->Frames.size(); ++i)
    if (Parent->Frames[i].get() == this) return int(i);
  return -1;
}

TAPEv2ItemType TAPEv2Frame::ItemType() const {
  if (Format == ffText) return aitText;
  if (Format == ffBinary) return aitBinary;
  // ffUnknown falls back to the type bits of the stored flags.
  return TAPEv2ItemType((ItemFlags >> 1) & 3u);
}

std::string TAPEv2Frame::GetAsText(const std::string& sep) {
  // Marks the frame as read; ReSetAlreadyParsedState clears the mark on every frame.
  AlreadyParsed = true;
  if (Format == ffBinary) return "BINARY " + FormatByteSize(Stream.size(), sep);
  if (Stream.empty()) return {};
  // Trailing blanks and control bytes are cut, including zero bytes after the last value; zero
  // bytes between values stay.
  return text::TrimRight(Decode(Stream.data(), Stream.size()));
}

std::string TAPEv2Frame::GetAsTextANSI(const std::string& sep) {
  AlreadyParsed = true;
  if (Format == ffBinary) return "BINARY " + FormatByteSize(Stream.size(), sep);
  if (Stream.empty()) return {};
  // Unlike GetAsText, the bytes are always taken as Windows-1252, even when they are valid UTF-8.
  return text::TrimRight(text::Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(Stream.data()), Stream.size())));
}

bool TAPEv2Frame::SetAsText(const std::string& t) {
  // Text is stored as UTF-8, with invalid bytes replaced by U+FFFD.
  std::string v = Encode(t);
  Stream.assign(v.begin(), v.end());
  Format = ffText;
  // Only bit 0 of the flags survives. BuildTag rebuilds the type bits from Format when writing.
  ItemFlags = ItemFlags & 1u;
  return true;
}

std::vector<std::string> TAPEv2Frame::GetValues() const {
  std::vector<std::string> out;
  size_t start = 0;
  // A value is the bytes up to each zero byte or the end, and values that trim to nothing are
  // dropped. Example: 'a', 0, 0, 'b' gives ["a", "b"].
  for (size_t i = 0; i <= Stream.size(); ++i) {
    if (i == Stream.size() || Stream[i] == 0) {
      std::string v = text::TrimRight(Decode(Stream.data() + start, i - start));
      if (!v.empty()) out.push_back(std::move(v));
      start = i + 1;
    }
  }
  return out;
}

bool TAPEv2Frame::SetValues(const std::vector<std::string>& values) {
  std::string joined;
  for (size_t i = 0; i < values.size(); ++i) {
    // Values are joined by single zero bytes, the separator GetValues splits on. An empty list
    // stores an empty value, which RemoveEmptyFrames discards when the tag is built.
    if (i) joined.push_back('\0');
    joined += Encode(values[i]);
  }
  Stream.assign(joined.begin(), joined.end());
  Format = ffText;
  ItemFlags = ItemFlags & 1u;
  return true;
}

namespace {

// Lines of the list form, each ended by CR LF; false when the value does not end with CR LF.
bool ListLines(const std::vector<uint8_t>& v, std::vector<std::string>& lines) {
  lines.clear();
  std::string cur;
  size_t i = 0;
  while (i < v.size()) {
    // Only CR LF ends a line. Each line is decoded and right-trimmed on its own.
    if (v[i] == '\r') {
      if (i + 1 < v.size() && v[i + 1] == '\n') {
        lines.push_back(text::TrimRight(Decode(reinterpret_cast<const uint8_t*>(cur.data()), cur.size())));
        cur.clear();
        i += 2;
        continue;
      }
      ++i;  // a lone CR is dropped
      continue;
    }
    cur.push_back(char(v[i]));
    ++i;
  }
  // True only when no bytes follow the last CR LF; an empty value counts as complete, with no
  // lines.
  return cur.empty();
}

}  // namespace

bool TAPEv2Frame::IsCompleteList() const {
  std::vector<std::string> lines;
  // Complete means a text value that ends in CR LF and holds a non-zero, even number of lines,
  // read as name and value pairs.
  return Format == ffText && ListLines(Stream, lines) && !lines.empty() && lines.size() % 2 == 0;
}

bool TAPEv2Frame::GetAsList(std::vector<std::string>& list) {
  list.clear();
  AlreadyParsed = true;
  if (Format != ffText) return false;
  std::vector<std::string> lines;
  ListLines(Stream, lines);
  // Lines pair up as name then value. Example: "Artist", "A", "Year" gives ["Artist=A"]; the
  // unpaired last line is dropped.
  for (size_t i = 0; i + 1 < lines.size(); i += 2) list.push_back(lines[i] + "=" + lines[i + 1]);
  return !list.empty();
}

bool TAPEv2Frame::SetAsList(const std::vector<std::string>& list) {
  std::string v;
  for (const auto& line : list) {
    // Splits at the first '=' only, so "Mix=A=B" keeps "A=B" as the value. A line without '=' gets
    // an empty value.
    size_t eq = line.find('=');
    std::string name = eq == std::string::npos ? line : line.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    v += Encode(name) + "\r\n" + Encode(value) + "\r\n";
  }
  Stream.assign(v.begin(), v.end());
  Format = ffText;
  ItemFlags = ItemFlags & 1u;
  return true;
}

int64_t TAPEv2Frame::imageOffset() const {
  if (Format != ffBinary) return -1;
  // Only the first zero byte is looked at. A description ends there when a known image signature
  // follows. Example: a four-byte description, its zero at index 4 and an image from index 5 give
  // 5.
  for (size_t i = 0; i < Stream.size(); ++i) {
    if (Stream[i] != 0) continue;
    if (SignatureAt(Stream, i + 1) != pfUnknown) return int64_t(i) + 1;
    break;
  }
  // Otherwise the value counts as a bare image with no description, but only when it starts with a
  // signature.
  return SignatureAt(Stream, 0) != pfUnknown ? 0 : -1;
}

bool TAPEv2Frame::IsCoverArt() const { return imageOffset() >= 0; }

bool TAPEv2Frame::GetCoverArt(std::vector<uint8_t>& image, TAPEv2PictureFormat& format,
                              std::string& description) const {
  image.clear();
  description.clear();
  format = pfUnknown;
  int64_t off = imageOffset();
  if (off < 0) return false;
  format = SignatureAt(Stream, size_t(off));
  image.assign(Stream.begin() + off, Stream.end());
  // The description is the bytes before the zero separator, decoded like text values.
  if (off > 0) description = Decode(Stream.data(), size_t(off - 1));
  return true;
}

void TAPEv2Frame::Clear() {
  // Name, flags and Parent stay; only the value and its format are cleared.
  Format = ffUnknown;
  Stream.clear();
}

bool TAPEv2Frame::Assign(const TAPEv2Frame* source) {
  if (!source) return false;
  // Self-assignment does nothing. Parent is not copied, so the frame stays with its own tag.
  if (source == this) return true;
  Name = source->Name;
  StoredName = source->StoredName;
  Format = source->Format;
  ItemFlags = source->ItemFlags;
  Stream = source->Stream;
  return true;
}

// ---- Tail layout ---------------------------------------------------------------------------------

TAPEv2TailLayout LocateAPEv2Tail(TStream& s) {
  TAPEv2TailLayout L;
  // An unknown size (-1) is treated as an empty stream.
  L.fileSize = std::max<int64_t>(0, s.Size());
  int64_t end = L.fileSize;
  if (L.fileSize >= 128) {
    // An ID3v1 tag is the last 128 bytes and starts with "TAG". When one is found, everything else
    // is searched for before it.
    std::vector<uint8_t> t = s.ReadUpTo(L.fileSize - 128, 3);
    if (t.size() == 3 && std::memcmp(t.data(), "TAG", 3) == 0) {
      L.id3v1Offset = L.fileSize - 128;
      end = L.id3v1Offset;
    }
  }
  int64_t lyricsStart = -1;
  // A Lyrics3 block ending at `end` is looked for first, because an APEv2 tag may stand in front
  // of it.
  bool lyricsAtEnd = FindLyrics(s, end, lyricsStart);

  CheckFooter(s, end - kFooterSize, L);
  // No tag right at `end`, but a Lyrics3 block is there: the footer may stand directly before that
  // block.
  if (L.status == apeNoTag && lyricsAtEnd) {
    // audio, APE, Lyrics3, ID3v1
    L.lyricsOffset = lyricsStart;
    L.lyricsEnd = end;
    L.lyricsBeforeTag = false;
    CheckFooter(s, lyricsStart - kFooterSize, L);
  }
  if (L.status == apeNoTag && L.id3v1Offset >= 0) {
    // "TAG" that happened to stand 128 bytes before the end inside a tag that ends the file.
    TAPEv2TailLayout alt;
    alt.fileSize = L.fileSize;
    // Checks for a footer at the very end of the file. When that validates, the "TAG" match and
    // any Lyrics3 match made before it are dropped.
    CheckFooter(s, L.fileSize - kFooterSize, alt);
    if (alt.status == apeSuccess) {
      L = alt;
      L.id3v1Offset = -1;
      L.lyricsOffset = L.lyricsEnd = -1;
      lyricsAtEnd = false;
      end = L.fileSize;
    }
  }
  // footerOffset is kept for a damaged tag and set to -1 when there is no tag at all.
  if (L.status == apeNoTag) L.footerOffset = -1;

  if (L.status == apeSuccess && L.lyricsOffset < 0) {
    // audio, Lyrics3, APE, ID3v1
    int64_t before = -1;
    // Looks for a Lyrics3 block that ends exactly where the tag starts.
    if (FindLyrics(s, L.tagStart, before)) {
      L.lyricsOffset = before;
      L.lyricsEnd = L.tagStart;
      L.lyricsBeforeTag = true;
    }
  } else if (L.status != apeSuccess && lyricsAtEnd) {
    // Without a valid tag, a Lyrics3 block found at the end is still recorded.
    L.lyricsOffset = lyricsStart;
    L.lyricsEnd = end;
  }

  // A new tag goes before the Lyrics3 block, which must stay directly before the ID3v1 tag.
  L.newTagOffset = L.lyricsOffset >= 0 && !L.lyricsBeforeTag ? L.lyricsOffset
                   : L.id3v1Offset >= 0                      ? L.id3v1Offset
                                                             : L.fileSize;
  // The audio ends at the earliest of the tag, the Lyrics3 block and the ID3v1 tag; parts that are
  // absent are -1 and ignored.
  L.audioEnd = L.fileSize;
  for (int64_t o : {L.tagStart, L.lyricsOffset, L.id3v1Offset})
    if (o >= 0 && o < L.audioEnd) L.audioEnd = o;
  return L;
}

// ---- TAPEv2Tag -----------------------------------------------------------------------------------

TAPEv2Tag::TAPEv2Tag() { Clear(); }
TAPEv2Tag::~TAPEv2Tag() = default;

void TAPEv2Tag::Clear() {
  Frames.clear();
  FileName.clear();
  Loaded = false;
  // LastError and UpperCaseFieldNamesToWrite keep their values across Clear.
  Version = Flags = Size = 0;
  FFileSize = 0;
  PicturesInUnifiedSet = false;
  tagStart_ = tagEnd_ = -1;
}

bool TAPEv2Tag::Assign(const TAPEv2Tag& source) {
  if (&source == this) return true;
  Clear();
  FileName = source.FileName;
  Loaded = source.Loaded;
  Version = source.Version;
  Flags = source.Flags;
  Size = source.Size;
  FFileSize = source.FFileSize;
  tagStart_ = source.tagStart_;
  tagEnd_ = source.tagEnd_;
  UpperCaseFieldNamesToWrite = source.UpperCaseFieldNamesToWrite;
  PicturesInUnifiedSet = source.PicturesInUnifiedSet;
  // Frames are copied into new objects whose Parent is this tag; none are shared with `source`.
  for (const auto& f : source.Frames) {
    auto copy = std::make_unique<TAPEv2Frame>(this);
    copy->Assign(f.get());
    Frames.push_back(std::move(copy));
  }
  return true;
}

int64_t TAPEv2Tag::TagSize() const {
  // Size excludes the header, so 32 is added when one is present; 0 means no tag was loaded.
  if (Size == 0) return 0;
  return int64_t(Size) + (HasHeader() ? kFooterSize : 0);
}

int TAPEv2Tag::LoadFromFile(const std::string& fileName) {
  Clear();
  TOpenResult r;
  auto f = TFileStream::Open(fileName, TOpenMode::Read, r);
  if (!f) return apeCannotOpen;
  // The buffered reader serves the many short reads near the end of the file.
  TBufferedStream b(*f, 32 * 1024);
  int code = LoadFromStream(b);
  // FileName is also set for apeBadVersion, where a tag exists but its items are not read.
  if (code == apeSuccess || code == apeBadVersion) FileName = fileName;
  return code;
}

int TAPEv2Tag::LoadFromStream(TStream& s) {
  Clear();
  // The stream position is restored afterwards, whatever the outcome.
  int64_t pos = s.Position();
  int code = apeAnyOther;
  try {
    FFileSize = std::max<int64_t>(0, s.Size());
    TAPEv2TailLayout L = LocateAPEv2Tail(s);
    code = L.status;
    if (code == apeSuccess) {
      TFooter f;
      std::vector<std::unique_ptr<TAPEv2Frame>> frames;
      code = ReadItems(s, L, this, f, frames);
      if (code == apeSuccess) {
        Frames = std::move(frames);
        Version = f.version;
        Flags = f.flags;
        Size = f.size;
        tagStart_ = L.tagStart;
        tagEnd_ = L.tagEnd;
        // Version 1.0 text values that are not valid UTF-8 are converted from Windows-1252 once,
        // at load. GetAsTextANSI also trims trailing blanks and marks these frames as parsed.
        if (Version == 1000) {
          // 1.0 values were meant as plain text; bytes that are not UTF-8 are the legacy code page.
          for (auto& fr : Frames)
            if (fr->Format == ffText && !text::IsValidUtf8(fr->Stream)) fr->SetAsText(fr->GetAsTextANSI());
        }
        // A valid tag with no items loads successfully but leaves Loaded false.
        Loaded = !Frames.empty();
      }
    }
  } catch (...) {
    Frames.clear();
    code = apeAnyOther;
  }
  if (code != apeSuccess) {
    Frames.clear();
    Loaded = false;
  }
  s.Seek(pos);
  return code;
}

int TAPEv2Tag::BuildTag(std::vector<uint8_t>& out) {
  out.clear();
  // Items with empty values are removed from the tag itself, not only from the output.
  RemoveEmptyFrames();
  if (Frames.empty()) return apeNothingToWrite;
  int64_t total = CalculateTotalFramesSize();
  if (total <= 0) return apeNoBytes;
  // The limit applies to the stored size, items plus footer, which excludes the header. Example:
  // items of 1000 bytes give a stored size of 1032.
  if (total + kFooterSize > kAPEv2MaxTagSize) {
    LastError = "the tag would exceed 256 MiB";
    return apeWriteFailed;
  }
  std::vector<std::string> keys;
  for (const auto& f : Frames) {
    std::string key = f->Name;
    // Upper-casing applies only to text items whose Name differs from StoredName; a name read
    // unchanged from the file is written as stored.
    if (UpperCaseFieldNamesToWrite && f->Format == ffText && key != f->StoredName) key = text::AsciiUpper(key);
    if (!IsValidAPEv2Key(key)) {
      LastError = "item name \"" + text::SanitizeUtf8(key) + "\" is empty, longer than 255 bytes or not printable ASCII";
      return apeWriteFailed;
    }
    // Each key is compared case-insensitively with every earlier one, so "Title" and "TITLE"
    // cannot both be written. The error names the picture type when the key is a cover key.
    for (const auto& k : keys) {
      if (!SameText(k, key)) continue;
      int type = APEv2PictureTypeOfKey(key);
      LastError = type >= 0 ? "two pictures of type " + std::to_string(type) + " (\"" + key + "\")"
                            : "two items named \"" + key + "\"";
      return apeWriteFailed;
    }
    keys.push_back(key);
  }
  // Each item is key plus value plus 9 bytes (two 32-bit words and the zero byte), as
  // CalculateTotalFramesSize counts. Upper-casing does not change key lengths, so total + 32 is
  // the exact stored size.
  uint32_t size = uint32_t(total + kFooterSize);
  uint32_t count = uint32_t(Frames.size());
  ByteWriter w;
  auto frame = [&](uint32_t flags) {
    // Header and footer share one layout: preamble, version 2000, size, count, flags and eight
    // zero bytes. A tag is always written as version 2.0 with a header.
    w.append("APETAGEX").u32le(2000).u32le(size).u32le(count).u32le(flags).zeros(8);
  };
  frame(kHeaderFlags);
  for (size_t i = 0; i < Frames.size(); ++i) {
    const auto& f = Frames[i];
    uint32_t flags = f->ItemFlags & 1u;
    if (f->Format == ffText) flags |= aitText << 1;
    else if (f->Format == ffBinary) flags |= aitBinary << 1;
    else flags = f->ItemFlags & 7u;
    w.u32le(uint32_t(f->Stream.size())).u32le(flags).append(keys[i]).u8(0).append(f->Stream);
  }
  frame(kFooterFlags);
  out = std::move(w.bytes());
  return apeSuccess;
}

int TAPEv2Tag::SaveToFile(const std::string& fileName) {
  LastError.clear();
  try {
    TReplaceResult rr;
    // The original's tail must be readable and its tag intact before anything is written; a
    // damaged tag is reported and the file is left as it is.
    auto rep = TSafeReplace::Begin(fileName, rr);
    if (!rep) return FromReplaceResult(rr);
    TStream& orig = rep->Original();
    TAPEv2TailLayout L = LocateAPEv2Tail(orig);
    if (L.status != apeSuccess && L.status != apeNoTag) {
      LastError = "the tag in the file is damaged; it is left as it is";
      return L.status;
    }
    bool hasTag = L.status == apeSuccess;
    if (hasTag) {
      TFooter f;
      std::vector<std::unique_ptr<TAPEv2Frame>> scratch;
      // The items are parsed into a scratch list only to prove the old tag reads; the result is
      // thrown away.
      int code = ReadItems(orig, L, nullptr, f, scratch);
      if (code != apeSuccess) {
        LastError = "the tag in the file is damaged; it is left as it is";
        return code;
      }
    }
    std::vector<uint8_t> tag;
    int code = BuildTag(tag);
    // With no items left, the old tag's bytes are left out and the rest is copied unchanged.
    // Without an old tag, apeNothingToWrite is returned instead.
    if (code == apeNothingToWrite && hasTag) {
      // No items left: the tag goes, whatever followed it stays.
      if (!rep->CopyRange(0, L.tagStart) || !rep->CopyRange(L.tagEnd, L.fileSize - L.tagEnd))
        return apeWriteFailed;
      return FromReplaceResult(rep->Commit());
    }
    if (code != apeSuccess) return code;
    // A new tag of the same length as the old one is patched over it in place instead of
    // rebuilding the file. The replacement is released before the patch is written.
    if (hasTag && int64_t(tag.size()) == L.tagEnd - L.tagStart) {
      rep.reset();
      return FromReplaceResult(WriteInPlace(fileName, {TPatch{L.tagStart, std::move(tag)}}));
    }
    // Otherwise the file is rebuilt: the bytes before `at`, the new tag, then the bytes from
    // `after` on. Without an old tag both are newTagOffset, so the tag goes in before any Lyrics3
    // block or ID3v1 tag.
    int64_t at = hasTag ? L.tagStart : L.newTagOffset;
    int64_t after = hasTag ? L.tagEnd : L.newTagOffset;
    if (!rep->CopyRange(0, at) || !rep->Write(tag) || !rep->CopyRange(after, L.fileSize - after))
      return apeWriteFailed;
    return FromReplaceResult(rep->Commit());
  } catch (...) {
    return apeAnyOther;
  }
}

int TAPEv2Tag::SaveToStream(TStream& s) {
  LastError.clear();
  try {
    TAPEv2TailLayout L = LocateAPEv2Tail(s);
    // A damaged tag is returned as its status before anything is read or written.
    if (L.status != apeSuccess && L.status != apeNoTag) return L.status;
    bool hasTag = L.status == apeSuccess;
    if (hasTag) {
      TFooter f;
      std::vector<std::unique_ptr<TAPEv2Frame>> scratch;
      int code = ReadItems(s, L, nullptr, f, scratch);
      if (code != apeSuccess) return code;
    }
    std::vector<uint8_t> tag;
    int code = BuildTag(tag);
    // Removing every item while a tag is present writes an empty tag, which deletes the old one.
    if (code == apeNothingToWrite && hasTag) code = apeSuccess;
    else if (code != apeSuccess) return code;
    int64_t at = hasTag ? L.tagStart : L.newTagOffset;
    int64_t after = hasTag ? L.tagEnd : L.newTagOffset;
    // What follows the tag is a Lyrics3 block and an ID3v1 tag at most.
    int64_t tailLen = L.fileSize - after;
    // The tail is held in memory, so more than 2 MiB after the tag is refused as corrupt.
    if (tailLen < 0 || tailLen > 2 * 1024 * 1024) return apeCorrupt;
    std::vector<uint8_t> tail;
    // The tail is read before anything is written, since writing the new tag may overwrite it.
    if (tailLen > 0 && !s.ReadAt(after, size_t(tailLen), tail)) return apeWriteFailed;
    if (!s.Seek(at) || (!tag.empty() && !s.WriteAll(tag)) || (!tail.empty() && !s.WriteAll(tail)))
      return apeWriteFailed;
    // Truncation drops leftover bytes when the new content is shorter. Flush reports whether the
    // bytes reached the stream below.
    if (!s.Truncate(at + int64_t(tag.size()) + tailLen) || !s.Flush()) return apeWriteFailed;
    return apeSuccess;
  } catch (...) {
    return apeAnyOther;
  }
}

TAPEv2Frame* TAPEv2Tag::AddFrame(const std::string& name) {
  // Names are neither checked nor deduplicated here; BuildTag refuses invalid or repeated keys
  // when saving.
  Frames.push_back(std::make_unique<TAPEv2Frame>(this));
  Frames.back()->Name = name;
  return Frames.back().get();
}

int TAPEv2Tag::AddTextFrame(const std::string& name, const std::string& t) {
  AddFrame(name)->SetAsText(t);
  // Returns the new frame's index, which is always the last one.
  return int(Frames.size()) - 1;
}

int TAPEv2Tag::AddBinaryFrame(const std::string& name, const std::vector<uint8_t>& bytes) {
  TAPEv2Frame* f = AddFrame(name);
  f->Format = ffBinary;
  // Only the binary type bits are set; bit 0 is clear.
  f->ItemFlags = aitBinary << 1;
  f->Stream = bytes;
  return int(Frames.size()) - 1;
}

bool TAPEv2Tag::DeleteFrame(int index) {
  if (index < 0 || index >= int(Frames.size())) return false;
  Frames.erase(Frames.begin() + index);
  return true;
}

void TAPEv2Tag::DeleteAllFrames() { Frames.clear(); }

int TAPEv2Tag::FrameExists(const std::string& name) const {
  // Exact, case-sensitive match, unlike the SameText lookups that follow.
  for (size_t i = 0; i < Frames.size(); ++i)
    if (Frames[i]->Name == name) return int(i);
  return -1;
}

int TAPEv2Tag::FrameTypeCount(const std::string& name) const {
  int n = 0;
  for (const auto& f : Frames)
    if (SameText(f->Name, name)) ++n;
  return n;
}

std::string TAPEv2Tag::ReadFrameByNameAsText(const std::string& name) {
  for (auto& f : Frames)
    if (SameText(f->Name, name)) return f->Format == ffText ? f->GetAsText() : std::string();
  return {};
}

bool TAPEv2Tag::ReadFrameByNameAsList(const std::string& name, std::vector<std::string>& list) {
  list.clear();
  for (auto& f : Frames)
    if (SameText(f->Name, name)) return f->Format == ffText && f->GetAsList(list);
  return false;
}

void TAPEv2Tag::SetTextFrameText(const std::string& name, const std::string& t) {
  for (auto& f : Frames)
    if (SameText(f->Name, name)) {
      f->SetAsText(t);
      return;
    }
  AddTextFrame(name, t);
}

void TAPEv2Tag::SetListFrameText(const std::string& name, const std::vector<std::string>& list) {
  for (auto& f : Frames)
    if (SameText(f->Name, name)) {
      f->SetAsList(list);
      return;
    }
  AddFrame(name)->SetAsList(list);
}

bool TAPEv2Tag::DeleteFrameByName(const std::string& name) {
  for (size_t i = 0; i < Frames.size(); ++i)
    if (SameText(Frames[i]->Name, name)) return DeleteFrame(int(i));
  return false;
}

void TAPEv2Tag::RemoveEmptyFrames() {
  // Runs backwards so that erasing does not shift the indices still to be visited.
  for (int i = int(Frames.size()) - 1; i >= 0; --i)
    if (Frames[size_t(i)]->Stream.empty()) Frames.erase(Frames.begin() + i);
}

int64_t TAPEv2Tag::CalculateTotalFramesSize() const {
  int64_t n = 0;
  // Uses Name, not the key BuildTag may upper-case; both have the same length.
  for (const auto& f : Frames) n += int64_t(f->Name.size()) + int64_t(f->Stream.size()) + 9;
  return n;
}

// Counts items plus footer only, leaving out the header that BuildTag also writes.
int64_t TAPEv2Tag::CalculateTagSize() const { return CalculateTotalFramesSize() + kFooterSize; }

int TAPEv2Tag::CoverArtCount() const {
  int n = 0;
  for (const auto& f : Frames)
    if (f->IsCoverArt()) ++n;
  return n;
}

int TAPEv2Tag::GetFrameIndexOfCoverArtIndex(int coverArtIndex) const {
  int n = 0;
  for (size_t i = 0; i < Frames.size(); ++i)
    if (Frames[i]->IsCoverArt() && n++ == coverArtIndex) return int(i);
  return -1;
}

void TAPEv2Tag::DeleteAllCoverArts() {
  for (int i = int(Frames.size()) - 1; i >= 0; --i)
    if (Frames[size_t(i)]->IsCoverArt()) Frames.erase(Frames.begin() + i);
}

namespace {
// Stores the description, a zero byte, then the image. imageOffset finds the image only when it
// starts with a known signature.
std::vector<uint8_t> PictureValue(const std::vector<uint8_t>& picture, const std::string& description) {
  std::string d = Encode(description);
  std::vector<uint8_t> v(d.begin(), d.end());
  v.push_back(0);
  v.insert(v.end(), picture.begin(), picture.end());
  return v;
}
}  // namespace

int TAPEv2Tag::AddCoverArtFrame(const std::string& name, const std::vector<uint8_t>& picture,
                                const std::string& description) {
  return AddBinaryFrame(name, PictureValue(picture, description));
}

bool TAPEv2Tag::SetCoverArtFrame(int index, const std::vector<uint8_t>& picture, const std::string& description) {
  if (index < 0 || index >= int(Frames.size())) return false;
  Frames[size_t(index)]->Format = ffBinary;
  // Keeps bit 0 of the old flags and sets the binary type.
  Frames[size_t(index)]->ItemFlags = (Frames[size_t(index)]->ItemFlags & 1u) | (aitBinary << 1);
  Frames[size_t(index)]->Stream = PictureValue(picture, description);
  return true;
}

bool TAPEv2Tag::GetCoverArtFromFrame(int index, std::vector<uint8_t>& picture, TAPEv2PictureFormat& format,
                                     std::string& description) const {
  picture.clear();
  description.clear();
  format = pfUnknown;
  if (index < 0 || index >= int(Frames.size())) return false;
  return Frames[size_t(index)]->GetCoverArt(picture, format, description);
}

void TAPEv2Tag::ReSetAlreadyParsedState() {
  for (auto& f : Frames) f->AlreadyParsed = false;
}

// ---- TReadMemoryStream ---------------------------------------------------------------------------

bool TReadMemoryStream::Seek(int64_t pos) {
  // Positions past the end are allowed; Read then returns 0.
  if (pos < 0) return false;
  pos_ = pos;
  return true;
}

size_t TReadMemoryStream::Read(void* buf, size_t n) {
  // Nothing is copied at or past size_; otherwise up to the bytes remaining are copied.
  if (pos_ >= int64_t(size_)) return 0;
  size_t avail = size_ - size_t(pos_);
  size_t k = std::min(n, avail);
  if (k) std::memcpy(buf, data_ + pos_, k);
  pos_ += int64_t(k);
  return k;
}

}  // namespace bexo
