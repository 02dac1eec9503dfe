#pragma once
// ID3v1 / ID3v1.1: the 128-byte tag at the end of a file, and the Lyrics3 v2 block that may stand
// directly before it. Also holds the ID3v1 genre list.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Stream.h"

namespace bexo {

struct TID3LyricsFrame {
  std::string ID;    // 3 characters: "LYR", "IND", "EAL", ...
  std::string Data;  // UTF-8
};

class TID3v1Tag {
 public:
  TID3v1Tag();

  std::string SourceFileName;
  bool Loaded = false;
  bool Revision1 = false;
  std::string Title, Artist, Album, Year, Comment;  // UTF-8
  uint8_t Track = 0;
  std::string TrackString;
  std::string Genre;
  std::vector<TID3LyricsFrame> LyricsFrames;
  bool LyricsHasTimeStamp = false;
  bool InhibitTracksForRandomSelection = false;
  bool TrimText = true;
  bool TreatUnknownGenresAsOther = false;
  bool ReturnANSIText = true;
  bool SetANSIText = true;

  uint32_t LyricsSize() const { return FLyricsTagSize; }
  int64_t FileSize() const { return FFileSize; }
  // Offset of the Lyrics3 block in the stream last read, or -1.
  int64_t LyricsOffset() const { return FLyricsOffset; }

  std::string Lyrics() const;
  void SetLyrics(const std::string& text);

  // Result codes: see the format's table (0, 3 missing, 4 read error, 5 write error, 65535).
  int LoadFromFile(const std::string& fileName);
  int LoadFromStream(TStream& stream);
  int SaveToFile(const std::string& fileName, bool writeLyricsTag = false);
  int SaveToStream(TStream& stream);
  int LoadLyricsTag(TStream& stream);
  int LyricsTagSaveToStream(TStream& stream);
  void Clear();
  bool Assign(const TID3v1Tag& source);
  TID3LyricsFrame* AddLyricsFrame(const std::string& id);
  bool DeleteLyricsFrame(int index);
  TID3LyricsFrame* FindLyricsFrame(const std::string& id);

  static bool IsNoTagResult(int code) { return code == 65535; }
  int64_t TagSize() const { return Loaded ? 128 : 0; }

 private:
  uint32_t FLyricsTagSize = 0;
  int64_t FFileSize = 0;
  int64_t FLyricsOffset = -1;
};

// The 192 ID3v1 genre names, numbered from 0.
constexpr int kID3v1GenreCount = 192;
const char* ID3v1GenreName(int index);  // nullptr outside 0..191
// The genre byte for a genre text (number, name, or 255 for empty).
uint8_t GenreIndex(const std::string& genre);

}  // namespace bexo
