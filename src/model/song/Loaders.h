#pragma once
// The three loaders that build a song record: MP3 files through the ID3v2 reader, FLAC files through
// the FLAC reader, and every other format through the unified tag set. Each loader works on the tag
// object it is given (one per thread) and takes its settings as plain values.

#include <memory>
#include <string>

#include "model/song/Song.h"

namespace bexo {
class TID3v2Tag;
class TFlacTag;
class TTags;
}  // namespace bexo

namespace bexo::model {

struct TLoaderOptions {
  // The leading-zero setting: "3/12" becomes "03" and "12".
  bool leadingZero = true;
  // The date every FLAC and unified record starts with (the settings window's hidden date).
  TDateTime defaultDate = kDefaultRecordDate;
  // The folder picture of the collection folder clicked last (empty: search the file's folder), the
  // folder "No Poster.png" is looked for in, and the per-folder choices of the current load.
  std::string folderCoverArt;
  std::string programFolder;
  TFolderPictures* folderPictures = nullptr;
  // Off: no picture is read (the editor reads a file's values to compare them with its fields).
  bool pictures = true;
};

struct TLoadResult {
  // 0 on success, else the unified result code of the failure.
  int result = 0;
  std::unique_ptr<TMp3Song> song;
};

// MP3: a record only when the ID3v2 tag loads with result 0.
TLoadResult LoadMP3File(TID3v2Tag& tag, const std::string& fileName, const TLoaderOptions& options);
// FLAC: a record unless the file cannot be read as FLAC; "no tag" still gives one.
TLoadResult LoadFLACFile(TFlacTag& tag, const std::string& fileName, const TLoaderOptions& options);
// Everything else: a record when the set loaded a tag, or, for an untagged file, when the file's kind
// or stream is known; else result 10 (format not supported).
TLoadResult LoadTaggedFile(TTags& tags, const std::string& fileName, const TLoaderOptions& options);

// The text of a track or disc number with the leading-zero setting applied.
std::string LeadingZero(const std::string& text, bool on);

}  // namespace bexo::model
