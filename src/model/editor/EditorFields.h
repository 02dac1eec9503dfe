#pragma once
// The single-file editor's fields: what each one is called, which page shows it, which record
// fields it shows, and which items it writes on each of the three save paths (the ID3v2 frames of an
// MP3 file, the Vorbis comments of a FLAC file, the unified items of every other file). Also the
// fixed lists the editor offers (genres, keys, release types, rating, popularity, quality) and the
// conversion of a song record into the values the fields show.
//
// Every value is held as text in one canonical form, so that "shown" and "as the file holds it"
// compare with ==:
//   text fields     the text
//   numbers         decimal, "0" when unset (track, total tracks, CD, total CDs)
//   fixed lists     the list position, decimal ("-1": no release type chosen)
//   dates           "YYYY-MM-DDTHH:MM:SS", year 0 when unset ("0000-01-01T00:00:00")

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/song/Song.h"

namespace bexo::model {

enum class TEditorPath { ID3v2, FLAC, Unified };
// "id3v2", "flac", "unified"
const char* EditorPathName(TEditorPath path);
// By extension: ".MP3" the ID3v2 path, ".FLAC" the FLAC path, everything else the unified path.
TEditorPath EditorPathForFile(const std::string& fileName);

// The nine pages, in the order of the page tree.
constexpr int kEditorPageCount = 9;
enum TEditorPage : int {
  epBasicInfo = 0,
  epExtendedInfo,
  epInvolvedPeople,
  epClassification,
  epLyrics,
  epSortOrder,
  epInternet,
  epUfidTxxx,
  epCoverArt,
};
const char* EditorPageName(int page);  // "Basic info", ...

enum class TFieldKind {
  Text,         // one-line text
  Memo,         // the comment
  Genre,        // editable drop-down
  Number,       // spin edit
  Date,         // year, month, day, hour, minute, second
  ReleaseType,  // fixed lists: the value is the position
  Rating,
  Popularity,
  Quality,
  Key,
  Lyrics,       // the lyrics page's text
};

// How a field is written on the ID3v2 path.
enum class TId3Write {
  Text,          // the first frame of `frame`, or a new one
  Url,           // the first URL frame of `frame`, or a new one
  UserUrl,       // the last WXXX: its URL only; a new one has an empty description
  Comment,       // the COMM the field showed (the first one not kept for the editor's own values)
  DescribedComm, // the COMM with `description` (the last one, as the loader shows it)
  DescribedTxxx, // the TXXX with `description`
  Popularimeter, // the last POPM: its rating byte only
  Track,         // TRCK "n/m" from track and total
  Disc,          // TPOS "n/m" from CD and total
  RecordingDate, // TDRC and TYER
  Date,          // `frame` (TDRL, TDOR): the year alone, or the frame's time stamp with the new year
  Lyrics,        // the first USLT
};

struct TEditorField {
  const char* label;    // "Artist:"
  const char* control;  // "edBasicArtist"
  int page;
  TFieldKind kind;
  const char* recordFields;  // the song record's fields it shows, as documentation
  // ID3v2 path.
  TId3Write id3;
  const char* frame;        // "TPE1"
  const char* description;  // for COMM and TXXX frames
  // FLAC and unified paths: the names the loader reads, first non-empty wins, and the name a new
  // item gets when the file holds none of them.
  std::vector<const char*> flacNames;
  const char* flacDefault;
  std::vector<const char*> unifiedNames;
  const char* unifiedDefault;
  // The key of the command line: the label lower-cased, every other run one "-".
  std::string key;
};

// The fields in page order; the index of a field in this table is its number everywhere.
const std::vector<TEditorField>& EditorFieldTable();
int FieldCount();
// -1 when no field has that key.
int FindFieldByKey(const std::string& key);
int FindFieldByControl(const std::string& control);
// Label -> key: "Album Artist:" gives "album-artist".
std::string FieldKeyFromLabel(const std::string& label);

// Fields by their part in pairs and dates (indexes into the table).
struct TFieldIndexes {
  int artist, albumArtist, title, genre, copyright, releaseType, releaseDate, recordingDate, track, totalTracks,
      cd, totalCds, initialKey, produced, catalog, partOfSeries, rating, popularity, quality, comment,
      originalDate, userUrl, lyrics;
};
const TFieldIndexes& Fields();

// ---- Fixed lists ----
const std::vector<std::string>& EditorGenreList();      // 148 entries
const std::vector<std::string>& KeyList();              // 29 entries, "Not specified" first
const std::vector<std::string>& ReleaseTypeList();      // 14 entries
const std::vector<std::string>& RatingList();           // 6 entries
const std::vector<std::string>& PopularityList();       // 8 entries
const std::vector<std::string>& QualityList();          // 6 entries

// The key list position a stored key selects: an entry of the same text, else a key code of the
// wheel notation ("8A"), else 0.
int KeyPositionForText(const std::string& stored);
// Release type: position -> stored code (-1 for none) and code -> position (a code not in the
// list shows position 0, "Album").
int ReleaseTypeCodeForPosition(int position);
int ReleaseTypePositionForCode(int code);
// Rating: the POPM byte written for a position (0: none) and the position a stored value shows.
int RatingByteForPosition(int position);
// The RATING item value written on the FLAC and unified paths (0: none).
int RatingItemValueForPosition(int position);
// The position of a POPM byte (by ranges) or, with `itemValue`, of a RATING item value (the
// values this program writes first, then the same ranges).
int RatingPositionForValue(const std::string& text, bool itemValue);
// Popularity: the stored value of a position (0 for none) and back.
int PopularityValueForPosition(int position);
// Quality: the comment text of the ID3v2 path ("Poor copy") and the item value ("1").
std::string QualityCommentForPosition(int position);

// ---- Dates ----
struct TEditorDate {
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  bool Unset() const { return year <= 0; }
  // True when only the year carries information (1 January, midnight).
  bool YearOnly() const { return month == 1 && day == 1 && hour == 0 && minute == 0 && second == 0; }
};
std::string FormatEditorDate(const TEditorDate& d);
bool ParseEditorDate(const std::string& text, TEditorDate& out);
// A record date as the editor shows it: unset below 1900; a year-only date (1 January at
// 01:01:01.001, as a year is read) shows midnight.
TEditorDate EditorDateFromRecord(TDateTime value);
// A year or date text of an item ("2019", "2019-05-04", "2019-05-04T10:00:00"); unset when neither.
TEditorDate EditorDateFromText(const std::string& text);
// The text a date item holds after an edit. `old` is what it held: a year alone or nothing keeps
// the year-alone form while the date is only a year; with `yearOnlyEditing` (MP3 files edit only
// the year) any other old time stamp keeps its text and takes the new year.
std::string DateItemText(const std::string& old, const TEditorDate& date, bool yearOnlyEditing);

// ---- Values shown ----
// The values the fields show for a record, in table order, on the given path.
std::vector<std::string> ShowFields(const TMp3Song& song, TEditorPath path);

// Is the value one the field accepts (numbers, positions and dates in range, UTF-8 text)? The
// message says why not.
bool ValidFieldValue(int field, const std::string& value, std::string* why = nullptr);
// The value a field holds when it is emptied ("Clear all fields").
std::string EmptyFieldValue(int field);
// Is the value empty for writing (empty text, number or position 0, no release type, year 0)?
bool FieldValueEmpty(int field, const std::string& value);

// "Produced © " and "Copyright © " in front of a producer and a copyright that lack them.
std::string ProducedText(const std::string& text);
std::string CopyrightText(const std::string& text);

}  // namespace bexo::model
