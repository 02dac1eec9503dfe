// The ID3v1 mapping between the unified tag set and the native tag: seven fixed fields, "TITLE",
// "ARTIST", "ALBUM", "YEAR", "COMMENT", "TRACKNUMBER" and "GENRE". A Lyrics3 block is not mapped into
// the unified set; it stays in the native tag and is described for `bexo-tag show`.

#include <string>

#include "core/Text.h"
#include "formats/id3v1/ID3v1Tag.h"
#include "tags/Tags.h"

namespace bexo {

using text::SameText;

namespace {

// A track text as ID3v1 can store it: the number before any "/", and 0 for anything that is not a
// number from 1 to 255 (a larger number would otherwise come back as its low 8 bits, a wrong track).
uint8_t TrackByte(const std::string& value) {
  std::string number = text::Trim(value.substr(0, value.find('/')));
  uint64_t n = 0;
  if (!text::ParseUInt64(number, n) || n > 255) return 0;
  return uint8_t(n);
}

// The first `count` characters of a UTF-8 text; ID3v1 stores one byte per character.
std::string FirstCharacters(const std::string& s, size_t count) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((uint8_t(s[i]) & 0xC0) == 0x80) continue;
    if (chars == count) return s.substr(0, i);
    ++chars;
  }
  return s;
}

}  // namespace

void TTags::LoadID3v1Tags() {
  const TID3v1Tag& v1 = *ID3v1Tag;
  auto put = [&](const char* name, const std::string& value) {
    if (value.empty()) return;
    RemoveAll(name);
    Add(name)->Value = value;
  };
  put("TITLE", v1.Title);
  put("ARTIST", v1.Artist);
  put("ALBUM", v1.Album);
  put("YEAR", v1.Year);
  put("COMMENT", v1.Comment);
  if (v1.Track != 0) {
    RemoveAll("TRACK");
    put("TRACKNUMBER", std::to_string(v1.Track));
  }
  put("GENRE", v1.Genre);
  Loaded = true;
}

void TTags::PrepareID3v1Tag() {
  TID3v1Tag& v1 = *ID3v1Tag;
  v1.Revision1 = true;
  if (Writes("TITLE")) v1.Title = GetTag("TITLE");
  if (Writes("ARTIST")) v1.Artist = GetTag("ARTIST");
  if (Writes("ALBUM")) v1.Album = GetTag("ALBUM");
  if (Writes("GENRE")) v1.Genre = GetTag("GENRE");
  if (Writes("COMMENT")) {
    // The plain comment first: one with a description belongs to some program or purpose.
    const TTag* comment = nullptr;
    for (const auto& t : Tags) {
      if (!SameText(t->Name, "COMMENT")) continue;
      if (t->Description.empty()) {
        comment = t.get();
        break;
      }
      if (!comment) comment = t.get();
    }
    v1.Comment = comment ? comment->Value : std::string();
  }
  // The year field takes a date where no year is given.
  if (Writes("YEAR") || Writes("RELEASEDATE") || Writes("RECORDINGDATE")) {
    v1.Year = GetTag("YEAR");
    if (v1.Year.empty()) v1.Year = GetTag("RELEASEDATE");
    if (v1.Year.empty()) v1.Year = GetTag("RECORDINGDATE");
  }
  if (Writes("TRACKNUMBER")) {
    v1.Track = TrackByte(GetTag("TRACKNUMBER"));
    if (v1.Track == 0) v1.Track = TrackByte(GetTag("TRACK"));
    v1.TrackString = v1.Track ? std::to_string(v1.Track) : std::string();
  }
  // With a track number the comment has 28 bytes; a longer one would push the track out.
  if (v1.Track != 0) v1.Comment = FirstCharacters(v1.Comment, 28);
}

int TTags::SaveID3v1Tag(const std::string& fileName, TStream* stream) {
  PrepareID3v1Tag();
  return stream ? ID3v1Tag->SaveToStream(*stream) : ID3v1Tag->SaveToFile(fileName, false);
}

void TTags::DeleteNativeID3v1(const TTag& item, bool lastOfName) {
  TID3v1Tag& v1 = *ID3v1Tag;
  const std::string& n = item.Name;
  auto clear = [&](std::string& field) {
    if (lastOfName || SameText(field, item.Value)) field.clear();
  };
  if (SameText(n, "TITLE")) clear(v1.Title);
  else if (SameText(n, "ARTIST")) clear(v1.Artist);
  else if (SameText(n, "ALBUM")) clear(v1.Album);
  else if (SameText(n, "YEAR")) clear(v1.Year);
  else if (SameText(n, "COMMENT")) clear(v1.Comment);
  else if (SameText(n, "GENRE")) clear(v1.Genre);
  else if (SameText(n, "TRACKNUMBER") || SameText(n, "TRACK")) {
    if (lastOfName || (v1.Track != 0 && TrackByte(item.Value) == v1.Track)) {
      v1.Track = 0;
      v1.TrackString.clear();
    }
  }
}

void TTags::DescribeID3v1(std::vector<TNativeTagInfo>& out) const {
  const TID3v1Tag& v1 = *ID3v1Tag;
  if (!v1.Loaded) return;
  TNativeTagInfo info;
  info.type = "ID3v1";
  info.version = v1.Track != 0 ? "1.1" : "1.0";
  info.size = 128;
  out.push_back(std::move(info));
  if (v1.LyricsSize() > 0) {
    TNativeTagInfo lyrics;
    lyrics.type = "Lyrics3";
    lyrics.version = "2.00";
    lyrics.size = v1.LyricsSize();
    for (const auto& f : v1.LyricsFrames) lyrics.fields.push_back({f.ID, f.Data, {}});
    out.push_back(std::move(lyrics));
  }
}

}  // namespace bexo
