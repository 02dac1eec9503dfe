#pragma once
// The playlist "BEXO": the file BEXO.m3u8 in the data folder. UTF-8 with "\n" line ends: "#EXTM3U",
// then for each file "#EXTINF:" + play time in whole seconds (-1 when unknown) + "," + the title
// text, and the file's absolute path on its own line. A path that a line cannot hold (a CR or LF in
// it, or bytes that are not UTF-8) is written as one percent-encoded file:// URI instead.

#include <string>
#include <vector>

#include "model/song/Song.h"

namespace bexo::model {

struct TPlaylistEntry {
  std::string path;    // absolute
  int64_t seconds = -1;
  std::string title;   // "artist - title", one alone if the other is empty, else the file name
};

constexpr const char* kPlaylistName = "BEXO.m3u8";
// BEXO.m3u8 in DataFolder().
std::string DefaultPlaylistPath();

TPlaylistEntry PlaylistEntryFor(const TMp3Song& song);
// Whole seconds of a record's play time text ("01:02:03.45" or "03 min 07 sec"); -1 when it has none.
int64_t PlayTimeSeconds(const std::string& playtime);
// The line that stands for a path.
std::string PlaylistLocation(const std::string& absolutePath);
std::string PlaylistText(const std::vector<TPlaylistEntry>& entries);
// Writes the text through a temporary file renamed over the old playlist. False (and `error`) when
// it could not be written; the old playlist then stays as it was.
bool WritePlaylist(const std::string& path, const std::string& text, std::string* error = nullptr);

}  // namespace bexo::model
