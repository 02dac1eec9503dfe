// What the bytes of the frames mean: text in its four encodings, user-defined text and links,
// comments and lyrics, pictures, counters, identifiers, involved-people lists; and genre references.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/ByteReader.h"
#include "core/Text.h"
#include "formats/id3v1/ID3v1Tag.h"
#include "formats/id3v2/ID3v2Tag.h"

namespace bexo {

using text::Endian;

namespace {

// Views the bytes as characters without copying, so the span must outlive the view.
std::string_view AsView(std::span<const uint8_t> b) {
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

// Reads the terminated strings of a frame in one encoding. A UTF-16 string ends only at a zero code
// unit that starts on an even offset of the string; a string without a byte-order mark keeps the
// byte order of the one before it.
class TextCursor {
 public:
  // Encoding 2 (UTF-16BE, no mark) starts big-endian; encoding 1 starts little-endian until a
  // byte-order mark says otherwise.
  TextCursor(std::span<const uint8_t> data, uint8_t encoding) : data_(data), enc_(encoding) {
    if (enc_ == 2) order_ = Endian::Big;
  }
  bool atEnd() const { return pos_ >= data_.size(); }
  size_t position() const { return pos_; }
  std::span<const uint8_t> rest() const { return data_.subspan(std::min(pos_, data_.size())); }

  std::string next() {
    if (enc_ == 1 || enc_ == 2) {
      size_t start = pos_, i = pos_;
      while (i + 1 < data_.size() && !(data_[i] == 0 && data_[i + 1] == 0)) i += 2;
      size_t end = std::min(i, data_.size());
      // Without a terminator the string runs to the data end, less one byte when an odd count
      // remains, so no half code unit is decoded.
      if (i + 1 >= data_.size()) end = data_.size() - ((data_.size() - start) & 1);
      auto s = data_.subspan(start, end - start);
      // Skips the two terminator bytes; with no terminator the cursor moves to the end, so atEnd
      // turns true.
      pos_ = i + 1 < data_.size() ? i + 2 : data_.size();
      // A mark sets the byte order for this string and every later string of the same cursor.
      if (s.size() >= 2 && s[0] == 0xFF && s[1] == 0xFE) {
        order_ = Endian::Little;
        s = s.subspan(2);
      } else if (s.size() >= 2 && s[0] == 0xFE && s[1] == 0xFF) {
        order_ = Endian::Big;
        s = s.subspan(2);
      }
      return text::Utf16ToUtf8(s, order_);
    }
    size_t start = pos_, i = pos_;
    while (i < data_.size() && data_[i] != 0) ++i;
    auto s = data_.subspan(start, i - start);
    // Skips the zero terminator; an unterminated string ends the data.
    pos_ = i < data_.size() ? i + 1 : data_.size();
    // Text that claims to be UTF-8 but is not is taken as Windows-1252, as the writers that do this meant.
    if (enc_ == 3) return text::Utf8OrCp1252(AsView(s));
    // Encoding 0 is ISO-8859-1; callers also pass 0 for encoding bytes above 3.
    return text::Latin1ToUtf8(s);
  }

 private:
  std::span<const uint8_t> data_;
  uint8_t enc_;
  size_t pos_ = 0;
  Endian order_ = Endian::Little;
};

// Writes the text as little-endian UTF-16, followed by a two-byte zero terminator.
void PutUtf16(std::vector<uint8_t>& out, const std::string& s) {
  auto u = text::Utf8ToUtf16(s, Endian::Little, true);
  out.insert(out.end(), u.begin(), u.end());
  out.push_back(0);
  out.push_back(0);
}

// ISO-8859-1 bytes of a text when it fits, else its UTF-8 bytes.
std::string Latin1OrRaw(const std::string& s) {
  std::string l;
  // A text that ISO-8859-1 cannot hold keeps its UTF-8 bytes instead of losing characters.
  if (text::Utf8ToLatin1(s, l)) return l;
  return s;
}

void PutLatin1(std::vector<uint8_t>& out, const std::string& s, bool terminate) {
  std::string l = Latin1OrRaw(s);
  out.insert(out.end(), l.begin(), l.end());
  if (terminate) out.push_back(0);
}

void PutLanguage(std::vector<uint8_t>& out, const std::string& lang) {
  // Always writes three bytes: a longer code is cut and a shorter one is padded with blanks.
  for (size_t i = 0; i < 3; ++i) out.push_back(i < lang.size() ? uint8_t(lang[i]) : uint8_t(' '));
}

std::string LanguageText(std::span<const uint8_t> b) {
  // Zero bytes are dropped, so a language field of zeros gives an empty string.
  std::string s;
  for (uint8_t c : b)
    if (c) s += char(c);
  return s;
}

std::vector<std::string> Strings(std::span<const uint8_t> data, bool trim) {
  std::vector<std::string> out;
  if (data.empty()) return out;
  // Byte 0 is the encoding; for a value above 3 the whole data, byte 0 included, is read as
  // ISO-8859-1. Trailing empty strings are dropped, so "A\0" gives one string and an all-zero body
  // gives none.
  uint8_t enc = data[0];
  TextCursor c = enc <= 3 ? TextCursor(data.subspan(1), enc) : TextCursor(data, 0);
  while (!c.atEnd()) out.push_back(trim ? text::Trim(c.next()) : c.next());
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

std::string Join(const std::vector<std::string>& v, const char* sep) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) s += sep;
    s += v[i];
  }
  return s;
}

}  // namespace

// Names the APIC picture types 0..20; any larger type gives "Other".
const char* PictureTypeName(uint32_t type) {
  static const char* names[] = {"Other",
                                "32x32 pixels \"file icon\" (PNG only)",
                                "Other file icon",
                                "Cover (front)",
                                "Cover (back)",
                                "Leaflet page",
                                "Media (e.g. label side of CD)",
                                "Lead artist/lead performer/soloist",
                                "Artist/performer",
                                "Conductor",
                                "Band/orchestra",
                                "Composer",
                                "Lyricist/text writer",
                                "Recording location",
                                "During recording",
                                "During performance",
                                "Movie/video screen capture",
                                "A bright coloured fish",
                                "Illustration",
                                "Band/artist logotype",
                                "Publisher/studio logotype"};
  return type <= 20 ? names[type] : "Other";
}

namespace {
// A number outside the ID3v1 list comes back as its decimal text; e.g. 200 gives "200".
std::string GenreName(uint64_t n) {
  const char* name = ID3v1GenreName(int(n));
  return name ? name : std::to_string(n);
}
}  // namespace

// Turns a TCON text into genre names joined by blanks: "(17)(CR)Live" gives the list name of 17,
// then "Cover", then "Live". Text after the references is added unless it equals the names already
// collected, ignoring case.
std::string DecodeGenreReferences(const std::string& in) {
  std::string t = text::Trim(in);
  uint64_t n = 0;
  // The 2.4 form: a bare number stands for the ID3v1 genre.
  if (!t.empty() && t.size() <= 3 && text::ParseUInt64(t, n) && t[0] != '+' && t[0] != '-' && n <= 191)
    return GenreName(n);
  std::string names;
  size_t i = 0;
  auto add = [&](const std::string& s) {
    if (s.empty()) return;
    if (!names.empty()) names += ' ';
    names += s;
  };
  // Reads the leading "(...)" references one after another.
  while (i < t.size() && t[i] == '(') {
    if (i + 1 < t.size() && t[i + 1] == '(') break;  // "((" starts a refinement
    size_t close = t.find(')', i);
    if (close == std::string::npos) break;
    std::string inner = t.substr(i + 1, close - i - 1);
    // An empty "()" is skipped.
    if (inner.empty()) {
      i = close + 1;
      continue;
    }
    uint64_t v = 0;
    if (std::all_of(inner.begin(), inner.end(), [](char c) { return c >= '0' && c <= '9'; }) && inner.size() <= 3 &&
        text::ParseUInt64(inner, v) && v < 256) {
      // 0..191 become list names, 192..254 keep their number text, and 255 is dropped.
      if (v <= 191) add(GenreName(v));
      else if (v != 255) add(inner);
    } else if (inner == "CR") {
      add("Cover");
    } else if (inner == "RX") {
      add("Remix");
    } else {
      // Any other text in parentheses ends the reference list and is kept with the rest as plain
      // text.
      break;
    }
    i = close + 1;
  }
  std::string rest = text::Trim(t.substr(i));
  // A leading "((" is an escaped parenthesis: one is removed, so "((text)" gives "(text)".
  if (rest.size() >= 2 && rest[0] == '(' && rest[1] == '(') rest = rest.substr(1);
  if (!rest.empty() && !text::SameText(rest, names)) add(rest);
  return names;
}

// Returns the first frame with this ID, or adds one when none exists, so every setter that takes
// an ID changes only the first match.
int TID3v2Tag::frameForSet(const std::string& frameID) {
  int i = FrameExists(frameID);
  return i >= 0 ? i : AddFrame(frameID);
}

// ---- Text frames ------------------------------------------------------------------------------------

bool TID3v2Tag::GetUnicodeTextMultiple(int index, std::vector<std::string>& list) const {
  list.clear();
  const TID3v2Frame* f = frame(index);
  if (!f || !f->Readable()) return false;
  // Only readable frames give strings; false when the list is empty, so a frame holding only
  // terminators reads as having no text.
  list = Strings(f->Data, TrimText);
  return !list.empty();
}

std::string TID3v2Tag::GetUnicodeText(int index) const {
  std::vector<std::string> v;
  GetUnicodeTextMultiple(index, v);
  // Multiple strings are joined with CR LF.
  return Join(v, "\r\n");
}

std::string TID3v2Tag::GetUnicodeText(const std::string& frameID) const { return GetUnicodeText(FrameExists(frameID)); }

bool TID3v2Tag::SetUnicodeText(int index, const std::string& text) {
  return SetUnicodeTextMultiple(index, std::vector<std::string>{text});
}

bool TID3v2Tag::SetUnicodeText(const std::string& frameID, const std::string& text) {
  return SetUnicodeText(frameForSet(frameID), text);
}

bool TID3v2Tag::SetUnicodeTextMultiple(int index, const std::vector<std::string>& list) {
  TID3v2Frame* f = frame(index);
  if (!f) return false;
  f->ResetContentFlags();
  // The data is rewritten as encoding 1 (UTF-16). An empty list still writes one empty string, so
  // the frame never holds only the encoding byte.
  f->Data.assign(1, 1);
  for (const auto& s : list) PutUtf16(f->Data, s);
  if (list.empty()) PutUtf16(f->Data, "");
  return true;
}

bool TID3v2Tag::SetUnicodeTextMultiple(const std::string& frameID, const std::vector<std::string>& list) {
  return SetUnicodeTextMultiple(frameForSet(frameID), list);
}

bool TID3v2Tag::SetText(int index, const std::string& text) {
  TID3v2Frame* f = frame(index);
  if (!f) return false;
  std::string l;
  // Text that ISO-8859-1 cannot hold falls back to UTF-16, so the frame gets encoding 0 only when
  // every character fits.
  if (!text::Utf8ToLatin1(text, l)) return SetUnicodeText(index, text);
  f->ResetContentFlags();
  f->Data.assign(1, 0);
  f->Data.insert(f->Data.end(), l.begin(), l.end());
  f->Data.push_back(0);
  return true;
}

bool TID3v2Tag::SetText(const std::string& frameID, const std::string& text) {
  return SetText(frameForSet(frameID), text);
}

bool TID3v2Tag::SetUTF8Text(int index, const std::string& text) {
  TID3v2Frame* f = frame(index);
  if (!f) return false;
  f->ResetContentFlags();
  // Encoding 3: the UTF-8 bytes are stored as given, with one zero terminator.
  f->Data.assign(1, 3);
  f->Data.insert(f->Data.end(), text.begin(), text.end());
  f->Data.push_back(0);
  return true;
}

// ---- TXXX --------------------------------------------------------------------------------------

bool TID3v2Tag::GetUnicodeUserDefinedTextInformationMultiple(int index, std::string& description,
                                                             std::vector<std::string>& list) const {
  description.clear();
  list.clear();
  const TID3v2Frame* f = frame(index);
  if (!f || !f->Readable() || f->Data.empty()) return false;
  uint8_t enc = f->Data[0];
  TextCursor c = enc <= 3 ? TextCursor(std::span<const uint8_t>(f->Data).subspan(1), enc) : TextCursor(f->Data, 0);
  // The first string is the description and is never trimmed; the values follow it.
  description = c.next();
  while (!c.atEnd()) list.push_back(TrimText ? text::Trim(c.next()) : c.next());
  while (!list.empty() && list.back().empty()) list.pop_back();
  // Unlike GetUnicodeTextMultiple, this is true even with no values, as long as the encoding byte
  // is there.
  return true;
}

std::string TID3v2Tag::GetUnicodeUserDefinedTextInformation(int index, std::string& description) const {
  std::vector<std::string> v;
  GetUnicodeUserDefinedTextInformationMultiple(index, description, v);
  return Join(v, "\r\n");
}

bool TID3v2Tag::SetUnicodeUserDefinedTextInformationMultiple(int index, const std::string& description,
                                                             const std::vector<std::string>& list) {
  TID3v2Frame* f = frame(index);
  if (!f) return false;
  f->ResetContentFlags();
  f->Data.assign(1, 1);
  PutUtf16(f->Data, description);
  for (const auto& s : list) PutUtf16(f->Data, s);
  if (list.empty()) PutUtf16(f->Data, "");
  return true;
}

bool TID3v2Tag::SetUnicodeUserDefinedTextInformation(int index, const std::string& description,
                                                     const std::string& text) {
  return SetUnicodeUserDefinedTextInformationMultiple(index, description, {text});
}

bool TID3v2Tag::SetUserDefinedTextInformation(int index, const std::string& description, const std::string& t) {
  TID3v2Frame* f = frame(index);
  if (!f) return false;
  std::string d, v;
  // Both the description and the value must fit ISO-8859-1, otherwise the whole frame is written
  // as UTF-16.
  if (!text::Utf8ToLatin1(description, d) || !text::Utf8ToLatin1(t, v))
    return SetUnicodeUserDefinedTextInformation(index, description, t);
  f->ResetContentFlags();
  f->Data.assign(1, 0);
  f->Data.insert(f->Data.end(), d.begin(), d.end());
  f->Data.push_back(0);
  f->Data.insert(f->Data.end(), v.begin(), v.end());
  f->Data.push_back(0);
  return true;
}

int TID3v2Tag::FindTXXXByDescriptionMultiple(const std::string& description, std::vector<std::string>& list) const {
  list.clear();
  for (int i = 0; i < FrameCount(); ++i) {
    if (Frames[size_t(i)]->ID != "TXXX") continue;
    std::string d;
    std::vector<std::string> v;
    // Descriptions compare ignoring case, and the first match wins.
    if (GetUnicodeUserDefinedTextInformationMultiple(i, d, v) && text::SameText(d, description)) {
      list = v;
      return i;
    }
  }
  return -1;
}

int TID3v2Tag::FindTXXXByDescription(const std::string& description, std::string& t) const {
  std::vector<std::string> v;
  int i = FindTXXXByDescriptionMultiple(description, v);
  t = Join(v, "\r\n");
  return i;
}

int TID3v2Tag::SetUnicodeTXXXByDescriptionMultiple(const std::string& description,
                                                   const std::vector<std::string>& list) {
  std::vector<std::string> old;
  int i = FindTXXXByDescriptionMultiple(description, old);
  // A missing TXXX is appended; an existing one is overwritten as UTF-16, whatever its old
  // encoding.
  if (i < 0) i = AddFrame("TXXX");
  SetUnicodeUserDefinedTextInformationMultiple(i, description, list);
  return i;
}

int TID3v2Tag::SetUnicodeTXXXByDescription(const std::string& description, const std::string& t) {
  return SetUnicodeTXXXByDescriptionMultiple(description, {t});
}

int TID3v2Tag::FindCustomFrame(const std::string& frameID, const std::string& description) const {
  for (int i = 0; i < FrameCount(); ++i) {
    if (Frames[size_t(i)]->ID != frameID) continue;
    std::string d;
    std::vector<std::string> v;
    // Unlike the TXXX lookup, the description must match exactly, case included.
    if (GetUnicodeUserDefinedTextInformationMultiple(i, d, v) && d == description) return i;
  }
  return -1;
}

// ---- URLs --------------------------------------------------------------------------------------

std::string TID3v2Tag::GetURL(int index) const {
  const TID3v2Frame* f = frame(index);
  if (!f || !f->Readable()) return {};
  // URL frames have no encoding byte: the whole data is ISO-8859-1, up to the first zero byte.
  TextCursor c(f->Data, 0);
  return text::Trim(c.next());
}

bool TID3v2Tag::SetURL(int index, const std::string& url) {
  TID3v2Frame* f = frame(index);
  if (!f) return false;
  f->ResetContentFlags();
  f->Data.clear();
  PutLatin1(f->Data, url, false);
  return true;
}

std::string TID3v2Tag::GetUnicodeUserDefinedURLLink(int index, std::string& description) const {
  description.clear();
  const TID3v2Frame* f = frame(index);
  if (!f || !f->Readable() || f->Data.empty()) return {};
  uint8_t enc = f->Data[0];
  TextCursor c = enc <= 3 ? TextCursor(std::span<const uint8_t>(f->Data).subspan(1), enc) : TextCursor(f->Data, 0);
  description = c.next();
  // The URL after the description is always read as ISO-8859-1, whatever the frame's encoding.
  TextCursor u(c.rest(), 0);
  return text::Trim(u.next());
}

bool TID3v2Tag::SetUnicodeUserDefinedURLLink(int index, const std::string& url, const std::string& description) {
  TID3v2Frame* f = frame(index);
  if (!f) return false;
  f->ResetContentFlags();
  f->Data.assign(1, 1);
  PutUtf16(f->Data, description);
  // No terminator follows the URL; it runs to the frame end.
  PutLatin1(f->Data, url, false);
  return true;
}

bool TID3v2Tag::SetUserDefinedURLLink(int index, const std::string& url, const std::string& description) {
  TID3v2Frame* f = frame(index);
  if (!f) return false;
  std::string d;
  // Only the description decides the encoding; the URL is written by PutLatin1 in either case.
  if (!text::Utf8ToLatin1(description, d)) return SetUnicodeUserDefinedURLLink(index, url, description);
  f->ResetContentFlags();
  f->Data.assign(1, 0);
  f->Data.insert(f->Data.end(), d.begin(), d.end());
  f->Data.push_back(0);
  PutLatin1(f->Data, url, false);
  return true;
}

int TID3v2Tag::FindUnicodeUserDefinedURLLinkByDescription(const std::string& description, std::string& url) const {
  url.clear();
  for (int i = 0; i < FrameCount(); ++i) {
    if (Frames[size_t(i)]->ID != "WXXX") continue;
    std::string d;
    std::string u = GetUnicodeUserDefinedURLLink(i, d);
    if (text::SameText(d, description)) {
      url = u;
      return i;
    }
  }
  return -1;
}

int TID3v2Tag::SetUnicodeUserDefinedURLLinkByDescription(const std::string& description, const std::string& url) {
  std::string old;
  int i = FindUnicodeUserDefinedURLLinkByDescription(description, old);
  if (i < 0) i = AddFrame("WXXX");
  SetUnicodeUserDefinedURLLink(i, url, description);
  return i;
}

// ---- Comments and lyrics -----------------------------------------------------------------------

std::string TID3v2Tag::GetUnicodeContent(int index, std::string& language, std::string& description) const {
  // The language is three blanks when the frame cannot be read; otherwise it is the stored code
  // with zero bytes removed.
  language = "   ";
  description.clear();
  const TID3v2Frame* f = frame(index);
  // The frame must hold at least the encoding byte and the three language bytes.
  if (!f || !f->Readable() || f->Data.size() < 4) return {};
  uint8_t enc = f->Data[0];
  language = LanguageText(std::span<const uint8_t>(f->Data).subspan(1, 3));
  auto rest = std::span<const uint8_t>(f->Data).subspan(4);
  TextCursor c = enc <= 3 ? TextCursor(rest, enc) : TextCursor(rest, 0);
  description = c.next();
  // A frame that ends after the description gives empty content.
  std::string t = c.atEnd() ? std::string() : c.next();
  return TrimText ? text::Trim(std::move(t)) : t;
}

bool TID3v2Tag::SetUnicodeContent(int index, const std::string& content, const std::string& language,
                                  const std::string& description) {
  TID3v2Frame* f = frame(index);
  if (!f) return false;
  f->ResetContentFlags();
  f->Data.assign(1, 1);
  PutLanguage(f->Data, language);
  PutUtf16(f->Data, description);
  PutUtf16(f->Data, content);
  return true;
}

bool TID3v2Tag::SetContent(int index, const std::string& content, const std::string& language,
                           const std::string& description) {
  TID3v2Frame* f = frame(index);
  if (!f) return false;
  std::string c, d;
  // If either text falls outside ISO-8859-1, the whole frame is written as UTF-16.
  if (!text::Utf8ToLatin1(content, c) || !text::Utf8ToLatin1(description, d))
    return SetUnicodeContent(index, content, language, description);
  f->ResetContentFlags();
  f->Data.assign(1, 0);
  PutLanguage(f->Data, language);
  f->Data.insert(f->Data.end(), d.begin(), d.end());
  f->Data.push_back(0);
  f->Data.insert(f->Data.end(), c.begin(), c.end());
  f->Data.push_back(0);
  return true;
}

bool TID3v2Tag::SetUTF8Content(int index, const std::string& content, const std::string& language,
                               const std::string& description) {
  TID3v2Frame* f = frame(index);
  if (!f) return false;
  f->ResetContentFlags();
  f->Data.assign(1, 3);
  PutLanguage(f->Data, language);
  // Encoding 3: the description and content are stored as their UTF-8 bytes, each zero-terminated.
  f->Data.insert(f->Data.end(), description.begin(), description.end());
  f->Data.push_back(0);
  f->Data.insert(f->Data.end(), content.begin(), content.end());
  f->Data.push_back(0);
  return true;
}

int TID3v2Tag::FindContent(const std::string& frameID, const std::string& description,
                           const std::string& language) const {
  std::vector<int> all = FindContents(frameID, description, language);
  return all.empty() ? -1 : all.front();
}

std::vector<int> TID3v2Tag::FindContents(const std::string& frameID, const std::string& description,
                                         const std::string& language) const {
  std::vector<int> out;
  for (int i = 0; i < FrameCount(); ++i) {
    // Unreadable frames are skipped. The language must match exactly, while the description is
    // compared ignoring case.
    if (Frames[size_t(i)]->ID != frameID || !Frames[size_t(i)]->Readable()) continue;
    std::string l, d;
    GetUnicodeContent(i, l, d);
    if (text::SameText(d, description) && l == language) out.push_back(i);
  }
  return out;
}

int TID3v2Tag::FindUnicodeCommentByDescription(const std::string& description, std::string& language,
                                               std::string& comment) const {
  comment.clear();
  for (int i = 0; i < FrameCount(); ++i) {
    // Unlike FindContents, the language is not compared: it is returned from the first COMM whose
    // description matches.
    if (Frames[size_t(i)]->ID != "COMM") continue;
    std::string l, d;
    std::string c = GetUnicodeContent(i, l, d);
    if (text::SameText(d, description)) {
      language = l;
      comment = c;
      return i;
    }
  }
  return -1;
}

int TID3v2Tag::SetUnicodeCommentByDescription(const std::string& description, const std::string& language,
                                              const std::string& comment) {
  std::string l, c;
  int i = FindUnicodeCommentByDescription(description, l, c);
  if (i < 0) i = AddFrame("COMM");
  // A found COMM is overwritten with the given language, so this call can change a frame's
  // language.
  SetUnicodeContent(i, comment, language, description);
  return i;
}

// ---- Pictures ----------------------------------------------------------------------------------

bool TID3v2Tag::GetUnicodeCoverPictureInfo(int index, std::string& mimeType, std::string& description,
                                           uint32_t& coverType, size_t& pictureBytes) const {
  mimeType.clear();
  description.clear();
  coverType = 0;
  pictureBytes = 0;
  const TID3v2Frame* f = frame(index);
  // The frame must hold at least the encoding byte and one byte more.
  if (!f || !f->Readable() || f->Data.size() < 2) return false;
  uint8_t enc = f->Data[0];
  // The MIME type is always ISO-8859-1; the encoding byte governs only the description.
  TextCursor m(std::span<const uint8_t>(f->Data).subspan(1), 0);
  mimeType = m.next();
  auto rest = m.rest();
  if (rest.empty()) return false;
  // The picture type byte follows directly after the MIME type's terminator.
  coverType = rest[0];
  TextCursor d(rest.subspan(1), enc <= 3 ? enc : 0);
  description = d.next();
  // Everything after the description's terminator is the picture, so its size is the rest of the
  // data.
  pictureBytes = d.rest().size();
  return true;
}

bool TID3v2Tag::GetUnicodeCoverPictureStream(int index, std::vector<uint8_t>& picture, std::string& mimeType,
                                             std::string& description, uint32_t& coverType) const {
  picture.clear();
  size_t n = 0;
  if (!GetUnicodeCoverPictureInfo(index, mimeType, description, coverType, n)) return false;
  const auto& data = Frames[size_t(index)]->Data;
  // The picture is the last n bytes of the frame data, as the info call measured them.
  picture.assign(data.end() - long(n), data.end());
  return true;
}

bool TID3v2Tag::SetUnicodeCoverPictureFromStream(int index, const std::string& description,
                                                 const std::vector<uint8_t>& picture, const std::string& mimeType,
                                                 uint32_t coverType) {
  TID3v2Frame* f = frame(index);
  if (!f) return false;
  f->ResetContentFlags();
  // Encoding 1 applies to the description only; the MIME type goes first as zero-terminated
  // ISO-8859-1, then the type byte.
  f->Data.assign(1, 1);
  PutLatin1(f->Data, mimeType, true);
  // Only the low byte of coverType is stored.
  f->Data.push_back(uint8_t(coverType));
  PutUtf16(f->Data, description);
  f->Data.insert(f->Data.end(), picture.begin(), picture.end());
  return true;
}

int TID3v2Tag::GetFrameIndexOfCoverArtIndex(int coverArtIndex) const {
  int n = 0;
  for (int i = 0; i < FrameCount(); ++i)
    if (Frames[size_t(i)]->ID == "APIC" && n++ == coverArtIndex) return i;
  return -1;
}

// ---- Counters ----------------------------------------------------------------------------------

bool TID3v2Tag::GetPopularimeter(int index, std::string& email, uint8_t& rating, int64_t& playCounter) const {
  email.clear();
  rating = 0;
  playCounter = 0;
  const TID3v2Frame* f = frame(index);
  if (!f || !f->Readable()) return false;
  TextCursor c(f->Data, 0);
  email = c.next();
  auto rest = c.rest();
  // A POPM holding only the email still reads successfully, with rating and count 0.
  if (rest.empty()) return true;
  rating = rest[0];
  uint32_t v = 0;
  // The bytes after the rating are read big-endian into 32 bits; e.g. 00 00 01 00 gives 256.
  for (size_t i = 1; i < rest.size(); ++i) v = (v << 8) | rest[i];
  playCounter = v;
  return true;
}

bool TID3v2Tag::SetPopularimeter(int index, const std::string& email, uint8_t rating, uint32_t playCounter) {
  TID3v2Frame* f = frame(index);
  if (!f) return false;
  f->ResetContentFlags();
  f->Data.clear();
  PutLatin1(f->Data, email, true);
  f->Data.push_back(rating);
  // A zero count is left out; any other count takes four big-endian bytes.
  if (playCounter != 0)
    for (int i = 3; i >= 0; --i) f->Data.push_back(uint8_t(playCounter >> (8 * i)));
  return true;
}

int TID3v2Tag::FindPopularimeter(const std::string& email, uint8_t& rating, int64_t& playCounter) const {
  for (int i = 0; i < FrameCount(); ++i) {
    if (Frames[size_t(i)]->ID != "POPM") continue;
    std::string e;
    if (GetPopularimeter(i, e, rating, playCounter) && text::SameText(e, email)) return i;
  }
  // The outputs are cleared on a miss, because GetPopularimeter wrote them for each POPM it tried.
  rating = 0;
  playCounter = 0;
  return -1;
}

int TID3v2Tag::SetPopularimeterByEmail(const std::string& email, uint8_t rating, uint32_t playCounter) {
  uint8_t r;
  int64_t c;
  int i = FindPopularimeter(email, r, c);
  if (i < 0) i = AddFrame("POPM");
  SetPopularimeter(i, email, rating, playCounter);
  return i;
}

uint32_t TID3v2Tag::GetPlayCount(int index) const {
  const TID3v2Frame* f = frame(index);
  if (!f || !f->Readable()) return 0;
  uint32_t v = 0;
  // The whole data is read big-endian; e.g. 01 02 gives 258.
  for (uint8_t b : f->Data) v = (v << 8) | b;
  return v;
}

bool TID3v2Tag::SetPlayCount(int index, uint32_t count) {
  TID3v2Frame* f = frame(index);
  if (!f) return false;
  f->ResetContentFlags();
  f->Data.clear();
  // Always four bytes, even for a count of 0.
  for (int i = 3; i >= 0; --i) f->Data.push_back(uint8_t(count >> (8 * i)));
  return true;
}

// ---- UFID --------------------------------------------------------------------------------------

std::vector<uint8_t> TID3v2Tag::GetUFIDBytes(int index, std::string& owner) const {
  owner.clear();
  const TID3v2Frame* f = frame(index);
  if (!f || !f->Readable()) return {};
  TextCursor c(f->Data, 0);
  owner = c.next();
  auto rest = c.rest();
  // The identifier is the bytes after the owner's terminator, as stored.
  return std::vector<uint8_t>(rest.begin(), rest.end());
}

std::string TID3v2Tag::GetUFID(int index, std::string& owner) const {
  std::string s;
  for (uint8_t b : GetUFIDBytes(index, owner))
    if (b) s += char(b);
  return text::Latin1ToUtf8(s);
}

bool TID3v2Tag::SetUFID(int index, const std::string& owner, const std::string& identifier) {
  TID3v2Frame* f = frame(index);
  if (!f) return false;
  f->ResetContentFlags();
  f->Data.clear();
  // The owner is zero-terminated; the identifier runs to the frame end without one.
  PutLatin1(f->Data, owner, true);
  PutLatin1(f->Data, identifier, false);
  return true;
}

int TID3v2Tag::FindUFIDByOwnerIdentifier(const std::string& owner, std::string& identifier) const {
  identifier.clear();
  for (int i = 0; i < FrameCount(); ++i) {
    if (Frames[size_t(i)]->ID != "UFID") continue;
    std::string o;
    std::string id = GetUFID(i, o);
    if (text::SameText(o, owner)) {
      identifier = id;
      return i;
    }
  }
  return -1;
}

int TID3v2Tag::SetUFIDByOwnerIdentifier(const std::string& owner, const std::string& identifier) {
  std::string old;
  int i = FindUFIDByOwnerIdentifier(owner, old);
  if (i < 0) i = AddFrame("UFID");
  SetUFID(i, owner, identifier);
  return i;
}

// ---- Involved-people lists ---------------------------------------------------------------------

bool TID3v2Tag::GetUnicodeListFrame(int index, std::vector<std::string>& list) const {
  list.clear();
  const TID3v2Frame* f = frame(index);
  if (!f || !f->Readable()) return false;
  std::vector<std::string> s = Strings(f->Data, false);
  // The strings pair up as role and name; an odd last string gets an empty name, so "a","b","c"
  // gives "a=b" and "c=".
  for (size_t i = 0; i < s.size(); i += 2) list.push_back(s[i] + "=" + (i + 1 < s.size() ? s[i + 1] : std::string()));
  return !list.empty();
}

std::string TID3v2Tag::GetUnicodeListFrameText(int index) const {
  std::vector<std::string> v;
  GetUnicodeListFrame(index, v);
  std::string s;
  // Each pair ends with CR LF, the last one too.
  for (const auto& l : v) s += l + "\r\n";
  return s;
}

bool TID3v2Tag::SetUnicodeListFrame(int index, const std::vector<std::string>& list) {
  TID3v2Frame* f = frame(index);
  if (!f) return false;
  f->ResetContentFlags();
  f->Data.assign(1, 1);
  for (const auto& line : list) {
    size_t eq = line.find('=');
    // Text before the first "=" is the role and the rest is the name; a line without "=" gives an
    // empty name.
    PutUtf16(f->Data, line.substr(0, eq));
    PutUtf16(f->Data, eq == std::string::npos ? std::string() : line.substr(eq + 1));
  }
  return true;
}

// ---- Time stamps -------------------------------------------------------------------------------

namespace {

// Gives the days since 1970-01-01 of a Gregorian date, counting whole 400-year eras of 146097
// days, with years taken to start in March so that the leap day comes last.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

// Inverse of DaysFromCivil: splits a day count since 1970-01-01 into year, month and day.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

constexpr int64_t kDelphiEpoch = 25569;  // days from 1899-12-30 to 1970-01-01

// The number at 1-based character positions [from, from + len), or `fallback`.
int Part(const std::string& s, size_t from, size_t len, int fallback, int lo, int hi) {
  // `from` is 1-based; a text too short to hold the part gives the fallback.
  if (s.size() < from - 1 + len) return fallback;
  int v = 0;
  for (size_t i = from - 1; i < from - 1 + len; ++i) {
    if (s[i] < '0' || s[i] > '9') return fallback;
    v = v * 10 + (s[i] - '0');
  }
  // An out-of-range value also gives the fallback, not a clamped value.
  return v < lo || v > hi ? fallback : v;
}

}  // namespace

double TID3v2Tag::GetTime(int index) const {
  std::string s = GetUnicodeText(index);
  // The expected form is YYYY-MM-DDTHH:MM:SS. Each part that is missing, not digits or out of
  // range takes its default, so "2004" alone gives 2004-01-01 00:00:00.
  int year = Part(s, 1, 4, 2000, 1, 9999);
  int month = Part(s, 6, 2, 1, 1, 12);
  int day = Part(s, 9, 2, 1, 1, 31);
  static const int kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int length = kLength[month - 1] + (month == 2 && leap ? 1 : 0);
  // A day past the month's end, such as 31 April or 29 February in a common year, becomes 1.
  if (day > length) day = 1;
  int hour = Part(s, 12, 2, 0, 0, 23);
  int minute = Part(s, 15, 2, 0, 0, 59);
  int second = Part(s, 18, 2, 0, 0, 59);
  // The result counts days from 1899-12-30, with the time as a fraction of a day; e.g. 1970-01-01
  // 12:00 gives 25569.5.
  double days = double(DaysFromCivil(year, unsigned(month), unsigned(day)) + kDelphiEpoch);
  return days + (hour * 3600 + minute * 60 + second) / 86400.0;
}

bool TID3v2Tag::SetTime(int index, double dateTime) {
  if (!frame(index) || !std::isfinite(dateTime)) return false;
  int64_t days = int64_t(std::floor(dateTime));
  // Rounding to whole seconds can reach a full day: a fraction of 0.999999 gives 86400, which is
  // carried into the next day below.
  int64_t seconds = int64_t(std::llround((dateTime - double(days)) * 86400.0));
  if (seconds >= 86400) {
    ++days;
    seconds -= 86400;
  }
  int64_t y;
  unsigned m, d;
  CivilFromDays(days - kDelphiEpoch, y, m, d);
  char buf[128];
  // Always the full YYYY-MM-DDTHH:MM:SS form, stored as zero-terminated encoding 0 text.
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                static_cast<long long>(seconds % 60));
  TID3v2Frame* f = frame(index);
  f->ResetContentFlags();
  f->Data.assign(1, 0);
  f->Data.insert(f->Data.end(), buf, buf + std::strlen(buf));
  f->Data.push_back(0);
  return true;
}

// ---- Raw data, validation and listings ---------------------------------------------------------

std::vector<uint8_t> TID3v2Tag::GetBytes(int index) const {
  const TID3v2Frame* f = frame(index);
  return f ? f->Data : std::vector<uint8_t>();
}

TID3v2FrameErrors TID3v2Tag::CheckValidFrame(int index) const {
  const TID3v2Frame* f = frame(index);
  if (!f) return 0;
  TID3v2FrameErrors e = 0;
  // ID checks apply the version 3 rules to both 2.3 and 2.4 tags; 2.2 IDs are not checked.
  if (MajorVersion >= 3 && !IsValidFrameID(f->ID, 3)) e |= id3v2feInvalidFrameID;
  // Only frames whose ID starts with T have their encoding byte checked.
  if (!f->ID.empty() && f->ID[0] == 'T' && !f->Data.empty() && f->Data[0] > 3) e |= id3v2feInvalidTextEncoding;
  if (MajorVersion == 3 && (f->Flags & 0x1F1F)) e |= id3v2feInvalidFlags;
  if (MajorVersion == 4 && (f->Flags & 0x8FB0)) e |= id3v2feInvalidFlags;
  if (f->Data.empty()) e |= id3v2feNoContent;
  // 2.2 frame sizes are 24-bit; for the later versions a 28-bit limit is applied.
  uint64_t limit = MajorVersion == 2 ? (uint64_t(1) << 24) - 1 : 0x0FFFFFFF;
  if (f->Data.size() > limit) e |= id3v2feContentToLarge;
  // Size is the size the frame stated, checked against the same limit as its data.
  if (uint64_t(f->Size) > limit) e |= id3v2feSizeSpecifiedToLarge;
  return e;
}

std::string TID3v2Tag::FrameSummary(int index, size_t maxChars) const {
  const TID3v2Frame* f = frame(index);
  if (!f) return {};
  std::string s;
  // Encrypted and unreadable frames show only their byte count.
  if (f->Encrypted) {
    s = "(encrypted, method " + std::to_string(f->EncryptionMethod) + ", " + std::to_string(f->Data.size()) + " bytes)";
  } else if (!f->Readable()) {
    s = "(compressed, " + std::to_string(f->Data.size()) + " bytes)";
  } else {
    switch (FrameKindOf(f->ID)) {
      case ftText: s = GetUnicodeText(index); break;
      case ftUserText: {
        std::string d;
        std::string v = GetUnicodeUserDefinedTextInformation(index, d);
        s = d + ": " + v;
        break;
      }
      case ftContent: {
        std::string l, d;
        std::string v = GetUnicodeContent(index, l, d);
        s = "[" + l + "] " + d + ": " + v;
        break;
      }
      case ftList: s = GetUnicodeListFrameText(index); break;
      case ftURL: s = GetURL(index); break;
      case ftUserURL: {
        std::string d;
        std::string u = GetUnicodeUserDefinedURLLink(index, d);
        s = d + ": " + u;
        break;
      }
      case ftCounter: s = std::to_string(GetPlayCount(index)); break;
      default:
        if (f->ID == "APIC") {
          std::string m, d;
          uint32_t t = 0;
          size_t n = 0;
          GetUnicodeCoverPictureInfo(index, m, d, t, n);
          s = m + ", type " + std::to_string(t) + ", \"" + d + "\", " + std::to_string(n) + " bytes";
        } else if (f->ID == "POPM") {
          std::string e;
          uint8_t r = 0;
          int64_t c = 0;
          GetPopularimeter(index, e, r, c);
          s = e + ", rating " + std::to_string(r) + ", count " + std::to_string(c);
        } else if (f->ID == "UFID") {
          std::string o;
          std::string id = GetUFID(index, o);
          s = o + ": " + id;
        } else {
          s = std::to_string(f->Data.size()) + " bytes";
        }
    }
  }
  // Frame text may hold invalid UTF-8; it is sanitised first, so the line splitting and
  // TruncateUtf8 work on valid text.
  if (!text::IsValidUtf8(s)) s = text::SanitizeUtf8(s);
  // One line: CRs dropped, each LF shown as " / ".
  std::string out;
  size_t from = 0;
  for (size_t at = 0; at < s.size(); ++at) {
    if (s[at] != '\r' && s[at] != '\n') continue;
    out.append(s, from, at - from);
    if (s[at] == '\n') out += " / ";
    from = at + 1;
  }
  // When there is no line break, the text is taken whole without copying.
  if (from == 0) out = std::move(s);
  else out.append(s, from, std::string::npos);
  // The length check counts bytes, and "..." is added after the cut text.
  if (out.size() > maxChars) out = text::TruncateUtf8(out, maxChars) + "...";
  return out;
}

}  // namespace bexo
