#include "formats/id3v1/ID3v1Tag.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/ByteReader.h"
#include "core/SafeReplace.h"
#include "core/Text.h"

namespace bexo {

namespace {

// The last 128 bytes of a stream that ends in an APEv2 footer: an ID3v1 tag would follow the APEv2
// tag, not end in its footer, so a "TAG" there is a piece of the APEv2 tag (its header's "APETAGEX"
// can stand just there) or of what lies before it, as the APEv2 reader takes it too.
bool InsideApeTail(const std::vector<uint8_t>& block) {
  if (block.size() != 128) return false;
  ByteReader r(block);
  r.skip(128 - 32);
  if (!r.expect("APETAGEX")) return false;
  uint32_t version = r.u32le();
  uint32_t size = r.u32le();
  return r && (version == 1000 || version == 2000) && size >= 32;
}

constexpr int64_t kTagBlockSize = 128;
constexpr size_t kLyricsFooterSize = 15;  // six size digits and "LYRICS200"
constexpr std::string_view kLyricsBegin = "LYRICSBEGIN";
constexpr std::string_view kLyricsEnd = "LYRICS200";

// Offsets inside the 128-byte block.
constexpr size_t kTitleAt = 3, kArtistAt = 33, kAlbumAt = 63, kYearAt = 93, kCommentAt = 97;
constexpr size_t kTextWidth = 30, kYearWidth = 4;
constexpr size_t kZeroBeforeTrackAt = 125, kTrackAt = 126, kGenreAt = 127;

const char* const kGenres[kID3v1GenreCount] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
    "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game",
    "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative",
    "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",
    "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40",
    "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave", "Psychedelic", "Rave",
    "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical",
    "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob",
    "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock",
    "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic",
    "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad",
    "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella", "Euro-House", "Dance Hall",
    "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie", "BritPop", "Negerpunk", "Polsk Punk",
    "Beat", "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian",
    "Christian Rock", "Merengue", "Salsa", "Trash Metal", "Anime", "JPop", "SynthPop", "Abstract", "Art Rock",
    "Baroque", "Bhangra", "Big Beat", "Breakbeat", "Chillout", "Downtempo", "Dub", "EBM", "Eclectic",
    "Electro", "Electroclash", "Emo", "Experimental", "Garage", "Global", "IDM", "Illbient", "Industro-Goth",
    "Jam Band", "Krautrock", "Leftfield", "Lounge", "Math Rock", "New Romantic", "Nu-Breakz", "Post-Punk",
    "Post-Rock", "Psytrance", "Shoegaze", "Space Rock", "Trop Rock", "World Music", "Neoclassical",
    "Audiobook", "Audio Theatre", "Neue Deutsche Welle", "Podcast", "Indie Rock", "G-Funk", "Dubstep",
    "Garage Rock", "Psybient",
};

bool AllDigits(std::span<const uint8_t> b) {
  if (b.empty()) return false;
  for (uint8_t c : b)
    if (c < '0' || c > '9') return false;
  return true;
}

uint32_t DigitsValue(std::span<const uint8_t> b) {
  uint32_t v = 0;
  for (uint8_t c : b) v = v * 10 + uint32_t(c - '0');
  return v;
}

std::string ZeroPadded(uint64_t v, size_t width) {
  std::string s = std::to_string(v);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

// Field IDs are three printable ASCII characters; anything else means the bytes are not a block.
bool PlausibleId(std::span<const uint8_t> id) {
  if (id.size() != 3) return false;
  for (uint8_t c : id)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

bool IsExtendedField(const std::string& id) { return id == "EAL" || id == "EAR" || id == "ETT"; }

struct TLyricsBlock {
  int64_t offset = -1;  // of "LYRICSBEGIN"
  int64_t size = 0;     // including the 15-byte footer
  std::vector<uint8_t> bytes;
  std::vector<TID3LyricsFrame> fields;
};

// Reads the Lyrics3 v2 block whose end marker ends at `end`. Every size is checked against the
// bytes that are really there, and the fields must fill the block exactly; any fault means there
// is no block, so a damaged one never costs the ID3v1 tag behind it.
bool ReadLyricsBlock(TStream& s, int64_t end, TLyricsBlock& out) {
  out = {};
  if (end < int64_t(kLyricsFooterSize + kLyricsBegin.size())) return false;
  std::vector<uint8_t> footer;
  if (!s.ReadAt(end - int64_t(kLyricsFooterSize), kLyricsFooterSize, footer)) return false;
  ByteReader fr(footer);
  auto digits = fr.bytes(6);
  if (!fr.expect(kLyricsEnd) || !AllDigits(digits)) return false;
  uint32_t contentSize = DigitsValue(digits);
  if (contentSize < kLyricsBegin.size() || int64_t(contentSize) > end - int64_t(kLyricsFooterSize)) return false;
  int64_t start = end - int64_t(kLyricsFooterSize) - int64_t(contentSize);
  std::vector<uint8_t> block;
  if (!s.ReadAt(start, contentSize + kLyricsFooterSize, block)) return false;
  ByteReader r(block.data(), contentSize);
  if (!r.expect(kLyricsBegin)) return false;
  std::vector<TID3LyricsFrame> fields;
  while (!r.atEnd()) {
    auto id = r.bytes(3);
    auto length = r.bytes(5);
    if (!r || !PlausibleId(id) || !AllDigits(length)) return false;
    auto data = r.bytes(DigitsValue(length));
    if (!r) return false;
    TID3LyricsFrame f;
    f.ID.assign(id.begin(), id.end());
    f.RawData.assign(data.begin(), data.end());
    f.Data = text::Utf8OrCp1252(f.RawData);
    f.FromFile = true;
    fields.push_back(std::move(f));
  }
  out.offset = start;
  out.size = int64_t(contentSize) + int64_t(kLyricsFooterSize);
  out.bytes = std::move(block);
  out.fields = std::move(fields);
  return true;
}

int CodeForReplace(TReplaceResult r) {
  switch (r) {
    case TReplaceResult::Ok: return 0;
    case TReplaceResult::NotFound:
    case TReplaceResult::NotRegular:
    case TReplaceResult::AccessDenied: return 3;
    case TReplaceResult::Busy: return 6;
    case TReplaceResult::ReadFailed: return 4;
    case TReplaceResult::WriteFailed: return 5;
  }
  return 65535;
}

// Writes `tail` at `from` and ends the stream behind it.
bool WriteTail(TStream& stream, int64_t from, const std::vector<uint8_t>& tail) {
  if (!stream.Seek(from) || !stream.WriteAll(tail.data(), tail.size())) return false;
  int64_t end = from + int64_t(tail.size());
  int64_t size = stream.Size();
  if (size < 0) return false;
  if (size > end && !stream.Truncate(end)) return false;
  return stream.Flush();
}

}  // namespace

// ---- Genres --------------------------------------------------------------------------------------

const char* ID3v1GenreName(int index) {
  if (index < 0 || index >= kID3v1GenreCount) return nullptr;
  return kGenres[index];
}

namespace {

int GenreByName(std::string name) {
  name = text::Trim(name);
  if (name.empty()) return -1;
  // A common misspelling of two list names.
  const std::string_view wrong = "Psychadelic";
  std::string lower = text::AsciiLower(name);
  size_t at = lower.find("psychadelic");
  if (at != std::string::npos) name.replace(at, wrong.size(), "Psychedelic");
  for (int i = 0; i < kID3v1GenreCount; ++i)
    if (text::SameText(kGenres[i], name)) return i;
  return -1;
}

}  // namespace

uint8_t GenreIndex(const std::string& genre) {
  // Text after a zero byte was never meant to be part of the genre.
  std::string g = text::Trim(std::string_view(genre).substr(0, genre.find('\0')));
  if (g.empty()) return 255;
  bool digits = std::all_of(g.begin(), g.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits) {
    uint64_t n = 0;
    if (text::ParseUInt64(g, n) && n <= 255) return uint8_t(n);
    return 12;  // no list name is a number
  }
  // The whole text first, so names holding a "/" ("Pop/Funk") still match; then the first of
  // several joined values ("Rock/Pop").
  int i = GenreByName(g);
  if (i < 0 && g.find('/') != std::string::npos) i = GenreByName(g.substr(0, g.find('/')));
  return i < 0 ? 12 : uint8_t(i);
}

// ---- The tag object ------------------------------------------------------------------------------

struct TID3v1Tag::TTailPlan {
  int64_t from = 0;           // where the new tail starts
  std::vector<uint8_t> tail;  // the bytes from there to the new end of the file
  bool inPlace = false;       // the tail overwrites an ID3v1 block of its own size at the end
};

TID3v1Tag::TID3v1Tag() { Clear(); }

void TID3v1Tag::Clear() {
  SourceFileName.clear();
  Loaded = false;
  Revision1 = false;
  Title.clear();
  Artist.clear();
  Album.clear();
  Year.clear();
  Comment.clear();
  Track = 0;
  TrackString.clear();
  Genre.clear();
  LyricsFrames.clear();
  LyricsHasTimeStamp = false;
  InhibitTracksForRandomSelection = false;
  FLyricsTagSize = 0;
  FFileSize = 0;
  FLyricsOffset = -1;
  FLoadedTitle.clear();
  FLoadedArtist.clear();
  FLoadedAlbum.clear();
  FLoadedYear.clear();
  FLoadedComment.clear();
  FLoadedBlock.clear();
}

bool TID3v1Tag::Assign(const TID3v1Tag& s) {
  if (&s == this) return true;
  Clear();
  SourceFileName = s.SourceFileName;
  Loaded = s.Loaded;
  Revision1 = s.Revision1;
  Title = s.Title;
  Artist = s.Artist;
  Album = s.Album;
  Year = s.Year;
  Comment = s.Comment;
  Track = s.Track;
  TrackString = s.TrackString;
  Genre = s.Genre;
  LyricsFrames = s.LyricsFrames;
  LyricsHasTimeStamp = s.LyricsHasTimeStamp;
  InhibitTracksForRandomSelection = s.InhibitTracksForRandomSelection;
  // What was found where travels with the copy, so it describes the same file.
  FLyricsTagSize = s.FLyricsTagSize;
  FFileSize = s.FFileSize;
  FLyricsOffset = s.FLyricsOffset;
  FLoadedTitle = s.FLoadedTitle;
  FLoadedArtist = s.FLoadedArtist;
  FLoadedAlbum = s.FLoadedAlbum;
  FLoadedYear = s.FLoadedYear;
  FLoadedComment = s.FLoadedComment;
  FLoadedBlock = s.FLoadedBlock;
  return true;
}

std::string TID3v1Tag::Lyrics() const {
  for (auto it = LyricsFrames.rbegin(); it != LyricsFrames.rend(); ++it)
    if (it->ID == "LYR") return it->Data;
  return {};
}

void TID3v1Tag::SetLyrics(const std::string& lyrics) {
  for (size_t i = 0; i < LyricsFrames.size(); ++i) {
    if (LyricsFrames[i].ID != "LYR") continue;
    if (lyrics.empty()) DeleteLyricsFrame(int(i));
    else LyricsFrames[i].Data = lyrics;
    return;
  }
  if (!lyrics.empty()) AddLyricsFrame("LYR")->Data = lyrics;
}

TID3LyricsFrame* TID3v1Tag::AddLyricsFrame(const std::string& id) {
  LyricsFrames.push_back({id, {}, {}, false});
  return &LyricsFrames.back();
}

bool TID3v1Tag::DeleteLyricsFrame(int index) {
  if (index < 0 || index >= int(LyricsFrames.size())) return false;
  LyricsFrames.erase(LyricsFrames.begin() + index);
  return true;
}

TID3LyricsFrame* TID3v1Tag::FindLyricsFrame(const std::string& id) {
  for (auto& f : LyricsFrames)
    if (f.ID == id) return &f;
  return nullptr;
}

// ---- Text ----------------------------------------------------------------------------------------

std::string TID3v1Tag::decodeField(const uint8_t* p, size_t n) const {
  size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  std::string_view bytes(reinterpret_cast<const char*>(p), len);
  std::string s = ReturnANSIText ? text::Cp1252ToUtf8(bytes) : text::Latin1ToUtf8(bytes);
  return TrimText ? text::Trim(s) : s;
}

std::string TID3v1Tag::encodeSingleByte(const std::string& utf8) const {
  std::string out;
  if (SetANSIText) {
    text::Utf8ToCp1252(utf8, out);
  } else {
    for (char32_t cp : text::Utf8ToCodePoints(utf8)) out.push_back(char(uint8_t(cp & 0xFF)));
  }
  return out;
}

// The long form of a field when the Lyrics3 field holds the short ID3v1 text. The match is also
// tried on the single-byte encoding, where characters outside the code page have become "?" in
// the ID3v1 block.
std::string TID3v1Tag::restoreLong(const std::string& shortText, const std::string& fieldData) const {
  if (shortText.empty() || fieldData.empty()) return shortText;
  if (fieldData.find(shortText) != std::string::npos) return fieldData;
  if (encodeSingleByte(fieldData).find(encodeSingleByte(shortText)) != std::string::npos) return fieldData;
  return shortText;
}

// ---- Loading -------------------------------------------------------------------------------------

int TID3v1Tag::LoadFromFile(const std::string& fileName) {
  try {
    Clear();
    TOpenResult open;
    auto file = TFileStream::Open(fileName, TOpenMode::Read, open);
    if (!file) return 3;
    int code = LoadFromStream(*file);
    if (code == 0) SourceFileName = fileName;
    return code;
  } catch (...) {
    Clear();
    return 65535;
  }
}

int TID3v1Tag::LoadFromStream(TStream& stream) {
  Clear();
  try {
    int64_t size = stream.Size();
    if (size < 0) return 4;
    FFileSize = size;
    // Shorter than the block itself: whatever is there is not an ID3v1 tag.
    if (size < kTagBlockSize) return 65535;
    std::vector<uint8_t> block;
    if (!stream.ReadAt(size - kTagBlockSize, size_t(kTagBlockSize), block)) {
      Clear();
      return 4;
    }
    ByteReader r(block);
    if (!r.expect("TAG") || InsideApeTail(block)) return 65535;
    const uint8_t* b = block.data();
    Title = decodeField(b + kTitleAt, kTextWidth);
    Artist = decodeField(b + kArtistAt, kTextWidth);
    Album = decodeField(b + kAlbumAt, kTextWidth);
    Year = decodeField(b + kYearAt, kYearWidth);
    Comment = decodeField(b + kCommentAt, kTextWidth);
    uint8_t genre = b[kGenreAt];
    if (genre < kID3v1GenreCount) Genre = kGenres[genre];
    else if (TreatUnknownGenresAsOther) Genre = "Other";
    else if (genre == 255) Genre.clear();
    else Genre = std::to_string(genre);
    if (TrimText) Genre = text::Trim(Genre);
    // A zero before the last byte of the comment marks the track byte; a zero track is no track.
    if (b[kZeroBeforeTrackAt] == 0 && b[kTrackAt] != 0) {
      Track = b[kTrackAt];
      TrackString = std::to_string(Track);
      Revision1 = true;
    }
    if (size > kTagBlockSize) LoadLyricsTag(stream);
    Loaded = true;
    FLoadedTitle = Title;
    FLoadedArtist = Artist;
    FLoadedAlbum = Album;
    FLoadedYear = Year;
    FLoadedComment = Comment;
    FLoadedBlock = std::move(block);
    return 0;
  } catch (...) {
    Clear();
    return 4;
  }
}

int TID3v1Tag::LoadLyricsTag(TStream& stream) {
  LyricsFrames.clear();
  LyricsHasTimeStamp = false;
  InhibitTracksForRandomSelection = false;
  FLyricsTagSize = 0;
  FLyricsOffset = -1;
  try {
    int64_t size = stream.Size();
    if (size < kTagBlockSize) return 65535;
    TLyricsBlock block;
    if (!ReadLyricsBlock(stream, size - kTagBlockSize, block)) return 65535;
    LyricsFrames = std::move(block.fields);
    FLyricsTagSize = uint32_t(block.size);
    FLyricsOffset = block.offset;
    for (const auto& f : LyricsFrames) {
      if (f.ID == "IND") {
        LyricsHasTimeStamp = f.Data.size() >= 2 && f.Data[1] == '1';
        InhibitTracksForRandomSelection = f.Data.size() >= 3 && f.Data[2] == '1';
      } else if (f.ID == "EAL") {
        Album = restoreLong(Album, f.Data);
      } else if (f.ID == "EAR") {
        Artist = restoreLong(Artist, f.Data);
      } else if (f.ID == "ETT") {
        Title = restoreLong(Title, f.Data);
      }
    }
    return 0;
  } catch (...) {
    LyricsFrames.clear();
    FLyricsTagSize = 0;
    FLyricsOffset = -1;
    return 65535;
  }
}

// ---- Building ------------------------------------------------------------------------------------

std::vector<uint8_t> TID3v1Tag::BuildTagBlock() const {
  std::vector<uint8_t> b(size_t(kTagBlockSize), 0);
  std::memcpy(b.data(), "TAG", 3);
  auto put = [&](size_t at, size_t width, const std::string& value, const std::string& loaded) {
    if (FLoadedBlock.size() == b.size() && value == loaded) {
      std::memcpy(b.data() + at, FLoadedBlock.data() + at, width);
      return;
    }
    std::string bytes = encodeSingleByte(value);
    std::memcpy(b.data() + at, bytes.data(), std::min(bytes.size(), width));
  };
  put(kTitleAt, kTextWidth, Title, FLoadedTitle);
  put(kArtistAt, kTextWidth, Artist, FLoadedArtist);
  put(kAlbumAt, kTextWidth, Album, FLoadedAlbum);
  put(kYearAt, kYearWidth, Year, FLoadedYear);
  put(kCommentAt, kTextWidth, Comment, FLoadedComment);
  b[kGenreAt] = GenreIndex(Genre);
  // A comment of 29 or 30 bytes leaves no room for the track number.
  if (b[kZeroBeforeTrackAt] == 0) b[kTrackAt] = Track;
  return b;
}

// An EAL, EAR or ETT field is kept byte for byte while its value is the one loaded and a reload
// would give that value back; otherwise it takes the value being saved, so the block never
// contradicts the ID3v1 fields beside it.
std::string TID3v1Tag::extendedFieldBytes(const std::string& id, const std::string& rawData, bool fromFile,
                                          const std::vector<uint8_t>& tagBlock) const {
  const std::string* value = &Title;
  const std::string* loaded = &FLoadedTitle;
  size_t at = kTitleAt;
  if (id == "EAL") {
    value = &Album;
    loaded = &FLoadedAlbum;
    at = kAlbumAt;
  } else if (id == "EAR") {
    value = &Artist;
    loaded = &FLoadedArtist;
    at = kArtistAt;
  }
  if (fromFile && *value == *loaded) {
    std::string shortText = decodeField(tagBlock.data() + at, kTextWidth);
    if (restoreLong(shortText, text::Utf8OrCp1252(rawData)) == *value) return rawData;
  }
  return *value;
}

std::string TID3v1Tag::indBytes(const TID3LyricsFrame* oldInd) const {
  bool lyrics = false;
  for (const auto& f : LyricsFrames)
    if (f.ID == "LYR" && !f.Data.empty()) lyrics = true;
  std::string ind = {lyrics ? '1' : '0', LyricsHasTimeStamp ? '1' : '0',
                     InhibitTracksForRandomSelection ? '1' : '0'};
  // An old IND that says the same (missing characters count as "0") stays as it was.
  if (oldInd && oldInd->FromFile && !oldInd->RawData.empty()) {
    const std::string& raw = oldInd->RawData;
    bool same = true;
    for (size_t i = 0; i < 3; ++i) same = same && (i < raw.size() ? raw[i] : '0') == ind[i];
    if (same) return raw;
  }
  return ind;
}

// Lays out the fields, capping each at the 5-digit length and the whole at the 6-digit size, cut at
// a character boundary, so the decimal sizes always tell the truth. A block with nothing but IND
// carries no information and is left out.
std::vector<uint8_t> TID3v1Tag::serializeLyrics(const std::vector<TLyricsField>& fields) {
  bool any = false;
  for (const auto& f : fields) any = any || f.id != "IND";
  if (!any) return {};
  std::string body(kLyricsBegin);
  for (const auto& f : fields) {
    if (f.id.size() != 3 || f.bytes.empty()) continue;
    if (body.size() + 8 >= kMaxLyricsContentSize) break;
    size_t room = std::min(kMaxLyricsFieldSize, kMaxLyricsContentSize - body.size() - 8);
    std::string data = f.bytes.size() > room ? text::TruncateUtf8(f.bytes, room) : f.bytes;
    if (data.empty()) break;
    body += f.id;
    body += ZeroPadded(data.size(), 5);
    body += data;
  }
  body += ZeroPadded(body.size(), 6);
  body += kLyricsEnd;
  return std::vector<uint8_t>(body.begin(), body.end());
}

std::vector<uint8_t> TID3v1Tag::BuildLyricsBlock() const {
  std::vector<uint8_t> tag = BuildTagBlock();
  std::vector<TLyricsField> fields;
  const TID3LyricsFrame* oldInd = nullptr;
  for (const auto& f : LyricsFrames)
    if (f.ID == "IND" && !oldInd) oldInd = &f;
  fields.push_back({"IND", indBytes(oldInd)});
  for (const auto& f : LyricsFrames) {
    if (f.ID == "IND" || f.ID.size() != 3) continue;
    std::string bytes;
    if (IsExtendedField(f.ID)) bytes = extendedFieldBytes(f.ID, f.RawData, f.FromFile, tag);
    else if (f.FromFile && text::Utf8OrCp1252(f.RawData) == f.Data) bytes = f.RawData;
    else bytes = f.Data;
    if (!bytes.empty()) fields.push_back({f.ID, std::move(bytes)});
  }
  return serializeLyrics(fields);
}

// Works out what the end of the stream becomes: the new ID3v1 block over the old one or behind the
// audio, and, where the Lyrics3 block changes, that block too.
bool TID3v1Tag::planTail(TStream& stream, bool writeLyricsTag, TTailPlan& plan) const {
  plan = {};
  int64_t size = stream.Size();
  if (size < 0) return false;
  bool hasTag = false;
  if (size >= kTagBlockSize) {
    std::vector<uint8_t> block;
    if (!stream.ReadAt(size - kTagBlockSize, size_t(kTagBlockSize), block)) return false;
    hasTag = std::memcmp(block.data(), "TAG", 3) == 0 && !InsideApeTail(block);
  }
  int64_t lyricsEnd = hasTag ? size - kTagBlockSize : size;
  TLyricsBlock old;
  bool hasLyrics = ReadLyricsBlock(stream, lyricsEnd, old);

  std::vector<uint8_t> tag = BuildTagBlock();
  std::vector<uint8_t> lyrics;
  bool lyricsChanged = false;
  if (writeLyricsTag) {
    lyrics = BuildLyricsBlock();
    lyricsChanged = hasLyrics ? lyrics != old.bytes : !lyrics.empty();
  } else if (hasLyrics) {
    // The block stays as the file has it, except the fields that repeat the ID3v1 texts.
    std::vector<TLyricsField> fields;
    for (const auto& f : old.fields) {
      std::string bytes = f.RawData;
      if (IsExtendedField(f.ID)) bytes = extendedFieldBytes(f.ID, f.RawData, true, tag);
      if (bytes != f.RawData) lyricsChanged = true;
      if (!bytes.empty()) fields.push_back({f.ID, std::move(bytes)});
    }
    if (lyricsChanged) lyrics = serializeLyrics(fields);
  }

  if (!lyricsChanged) {
    plan.from = hasTag ? size - kTagBlockSize : size;
    plan.inPlace = hasTag;
    plan.tail = std::move(tag);
  } else {
    plan.from = hasLyrics ? old.offset : lyricsEnd;
    plan.tail = std::move(lyrics);
    plan.tail.insert(plan.tail.end(), tag.begin(), tag.end());
  }
  return true;
}

// ---- Saving --------------------------------------------------------------------------------------

int TID3v1Tag::SaveToStream(TStream& stream) {
  try {
    TTailPlan plan;
    if (!planTail(stream, false, plan)) return 4;
    return WriteTail(stream, plan.from, plan.tail) ? 0 : 5;
  } catch (...) {
    return 5;
  }
}

int TID3v1Tag::LyricsTagSaveToStream(TStream& stream) {
  try {
    int64_t size = stream.Size();
    if (size < 0) return 65535;
    TLyricsBlock old;
    int64_t from = ReadLyricsBlock(stream, size, old) ? old.offset : size;
    return WriteTail(stream, from, BuildLyricsBlock()) ? 0 : 65535;
  } catch (...) {
    return 65535;
  }
}

int TID3v1Tag::SaveToFile(const std::string& fileName, bool writeLyricsTag) {
  try {
    TTailPlan plan;
    {
      // Never created: a missing path, a folder, a FIFO or a device is refused without blocking.
      TOpenResult open;
      auto file = TFileStream::Open(fileName, TOpenMode::Read, open);
      if (!file) return 3;
      if (!planTail(*file, writeLyricsTag, plan)) return 4;
    }
    TReplaceResult result;
    if (plan.inPlace) {
      result = WriteInPlace(fileName, {TPatch{plan.from, plan.tail}});
    } else {
      auto replace = TSafeReplace::Begin(fileName, result);
      if (replace) {
        // Planned again under the exclusive lock, from the very bytes that are copied.
        if (!planTail(replace->Original(), writeLyricsTag, plan)) return 4;
        if (replace->CopyRange(0, plan.from) && replace->Write(plan.tail)) result = replace->Commit();
        else result = TReplaceResult::WriteFailed;
      }
    }
    int code = CodeForReplace(result);
    if (code == 0) SourceFileName = fileName;
    return code;
  } catch (...) {
    return 65535;
  }
}

}  // namespace bexo
