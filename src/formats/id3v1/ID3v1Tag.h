#pragma once
// ID3v1 / ID3v1.1: the 128-byte tag at the end of a file, and the Lyrics3 v2 block that may stand
// directly before it. Also holds the ID3v1 genre list.
//
// Layout of the ID3v1 block (the last 128 bytes of the file):
//   0 "TAG" | 3 title[30] | 33 artist[30] | 63 album[30] | 93 year[4] | 97 comment[30] | 127 genre
// In the ID3v1.1 layout the comment has 28 bytes, byte 125 is zero and byte 126 is the track number.
// Text fields end at their first zero byte; the bytes are Windows-1252.
//
// Layout of the Lyrics3 v2 block (directly before the ID3v1 block):
//   "LYRICSBEGIN" | fields: ID[3] length[5 decimal digits] data[length] ... | size[6 digits] | "LYRICS200"
// where size counts the bytes from "LYRICSBEGIN" up to the end of the last field. Fields are read as
// UTF-8 where the bytes are valid UTF-8, else as Windows-1252. EAL, EAR and ETT carry the album,
// artist and title in full when they do not fit in the 30 bytes of the ID3v1 block.
//
// Writing never truncates a file: an ID3v1 block is overwritten in place only where one already
// stands; appending one, or any change to the Lyrics3 block, rebuilds the file through the safe
// replacement helper.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Stream.h"

namespace bexo {

struct TID3LyricsFrame {
  std::string ID;    // 3 characters: "LYR", "IND", "EAL", ...
  std::string Data;  // UTF-8
  // The field's bytes as they stood in the file. A field whose Data still decodes from them is
  // written back byte for byte, so a save never re-encodes what nobody changed.
  std::string RawData;
  bool FromFile = false;
};

class TID3v1Tag {
 public:
  TID3v1Tag();

  std::string SourceFileName;
  bool Loaded = false;
  bool Revision1 = false;  // the tag carries a track number (ID3v1.1 layout)
  std::string Title, Artist, Album, Year, Comment;  // UTF-8
  uint8_t Track = 0;        // 0 = none
  std::string TrackString;  // Track in decimal, empty when there is none
  std::string Genre;        // a list name, or a number in decimal for bytes outside the list
  std::vector<TID3LyricsFrame> LyricsFrames;
  bool LyricsHasTimeStamp = false;
  bool InhibitTracksForRandomSelection = false;
  // Options.
  bool TrimText = true;                    // strip blanks and control characters from loaded texts
  bool TreatUnknownGenresAsOther = false;  // genre bytes 192..255 load as "Other"
  bool ReturnANSIText = true;              // decode as Windows-1252 (else ISO-8859-1)
  bool SetANSIText = true;                 // encode as Windows-1252 (else the low byte of each character)

  // Byte size of the Lyrics3 block found (content plus 15), 0 when there is none.
  uint32_t LyricsSize() const { return FLyricsTagSize; }
  int64_t FileSize() const { return FFileSize; }
  // Offset of the Lyrics3 block in the stream last read, or -1.
  int64_t LyricsOffset() const { return FLyricsOffset; }

  // The data of the last "LYR" field; setting changes the first one, deletes it for an empty text,
  // or appends one.
  std::string Lyrics() const;
  void SetLyrics(const std::string& text);

  // Result codes: 0 success; 3 the file does not exist or cannot be opened; 4 read error; 5 write
  // error; 6 another process holds the file; 65535 no tag (loading) or an unexpected failure.
  int LoadFromFile(const std::string& fileName);
  int LoadFromStream(TStream& stream);
  // Writes the ID3v1 block and, with `writeLyricsTag`, the Lyrics3 block built from LyricsFrames.
  // Without it, a Lyrics3 block already in the file is kept, except that its EAL, EAR and ETT fields
  // follow the album, artist and title being saved.
  int SaveToFile(const std::string& fileName, bool writeLyricsTag = false);
  // As SaveToFile without the Lyrics3 fields, into a stream.
  int SaveToStream(TStream& stream);
  // Reads the Lyrics3 block that ends 128 bytes before the end of the stream: 0, or 65535 when
  // there is none or it is malformed (then nothing of it is kept).
  int LoadLyricsTag(TStream& stream);
  // Writes the Lyrics3 block built from LyricsFrames at the end of the stream, replacing one that
  // ends there: 0, or 65535.
  int LyricsTagSaveToStream(TStream& stream);
  void Clear();
  bool Assign(const TID3v1Tag& source);
  TID3LyricsFrame* AddLyricsFrame(const std::string& id);
  bool DeleteLyricsFrame(int index);
  TID3LyricsFrame* FindLyricsFrame(const std::string& id);

  // The 128 bytes the current fields give.
  std::vector<uint8_t> BuildTagBlock() const;
  // The Lyrics3 block LyricsFrames give (empty when there is no field to write).
  std::vector<uint8_t> BuildLyricsBlock() const;

  static bool IsNoTagResult(int code) { return code == 65535; }
  int64_t TagSize() const { return Loaded ? 128 : 0; }

  // Size limits of the Lyrics3 v2 decimal size fields.
  static constexpr size_t kMaxLyricsFieldSize = 99999;
  static constexpr size_t kMaxLyricsContentSize = 999999;

 private:
  struct TTailPlan;
  struct TLyricsField {
    std::string id;
    std::string bytes;
  };

  bool planTail(TStream& stream, bool writeLyricsTag, TTailPlan& plan) const;
  std::string decodeField(const uint8_t* p, size_t n) const;
  std::string encodeSingleByte(const std::string& utf8) const;
  std::string restoreLong(const std::string& shortText, const std::string& fieldData) const;
  // The bytes an EAL, EAR or ETT field gets when `tagBlock` is saved beside it; empty to drop it.
  std::string extendedFieldBytes(const std::string& id, const std::string& rawData, bool fromFile,
                                 const std::vector<uint8_t>& tagBlock) const;
  std::string indBytes(const TID3LyricsFrame* oldInd) const;
  static std::vector<uint8_t> serializeLyrics(const std::vector<TLyricsField>& fields);

  uint32_t FLyricsTagSize = 0;
  int64_t FFileSize = 0;
  int64_t FLyricsOffset = -1;
  // The texts as the last load gave them, to tell which the caller changed since, and the block they
  // came from: an unchanged field is written back with its own bytes.
  std::string FLoadedTitle, FLoadedArtist, FLoadedAlbum, FLoadedYear, FLoadedComment;
  std::vector<uint8_t> FLoadedBlock;
};

// The 192 ID3v1 genre names, numbered from 0.
constexpr int kID3v1GenreCount = 192;
const char* ID3v1GenreName(int index);  // nullptr outside 0..191
// The genre byte for a genre text: empty gives 255; a number up to 255 gives itself; otherwise the
// list entry matching the text before the first "/" or zero byte, ignoring ASCII case; else 12.
uint8_t GenreIndex(const std::string& genre);

}  // namespace bexo
