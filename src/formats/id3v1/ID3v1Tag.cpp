#include "formats/id3v1/ID3v1Tag.h"

namespace bexo {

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
}

bool TID3v1Tag::Assign(const TID3v1Tag& s) {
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
  return true;
}

std::string TID3v1Tag::Lyrics() const { return {}; }
void TID3v1Tag::SetLyrics(const std::string&) {}
int TID3v1Tag::LoadFromFile(const std::string&) { return 65535; }
int TID3v1Tag::LoadFromStream(TStream&) { return 65535; }
int TID3v1Tag::SaveToFile(const std::string&, bool) { return 3; }
int TID3v1Tag::SaveToStream(TStream&) { return 5; }
int TID3v1Tag::LoadLyricsTag(TStream&) { return 65535; }
int TID3v1Tag::LyricsTagSaveToStream(TStream&) { return 65535; }
TID3LyricsFrame* TID3v1Tag::AddLyricsFrame(const std::string& id) {
  LyricsFrames.push_back({id, {}});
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
const char* ID3v1GenreName(int) { return nullptr; }
uint8_t GenreIndex(const std::string&) { return 255; }

}  // namespace bexo
