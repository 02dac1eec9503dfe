/*
 * Builds the playlist text from song records and writes it to disk. PlaylistEntryFor turns each
 * song into an entry with a normalized absolute path, whole seconds parsed from its play time
 * text, and a display title. PlaylistText renders each entry as an "#EXTINF" line followed by its
 * location line, using PlaylistLocation to turn unprintable paths into file URIs. WritePlaylist
 * then hands the finished text to an atomic file write.
 */
#include "model/views/Playlist.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>

#include "core/Text.h"
#include "model/settings/IniFile.h"
#include "model/settings/Paths.h"

namespace bexo::model {

std::string DefaultPlaylistPath() { return (std::filesystem::path(DataFolder()) / kPlaylistName).string(); }

int64_t PlayTimeSeconds(const std::string& t) {
  int h = 0, m = 0, s = 0, used = 0;
  double seconds = -1;
  // "%n" stores how many characters the three numbers used, so any fraction after them can be
  // found. For "01:02:03.45", used is 8, the fraction is atof("0.45") = 0.45, and seconds is 3600
  // + 120 + 3 + 0.45 = 3723.45.
  if (std::sscanf(t.c_str(), "%d:%d:%d%n", &h, &m, &s, &used) == 3 && used > 0) {
    double fraction = 0;
    if (size_t(used) < t.size() && t[size_t(used)] == '.') fraction = std::atof(("0" + t.substr(size_t(used))).c_str());
    seconds = h * 3600.0 + m * 60.0 + s + fraction;
  } else if (std::sscanf(t.c_str(), "%d min %d sec%n", &m, &s, &used) == 2 && used > 0) {
    // For "03 min 07 sec" this gives 3 * 60 + 7 = 187.
    seconds = m * 60.0 + s;
  }
  // A zero time such as "00:00:00", an unparsed text or a non-finite sum all give -1; anything
  // else is truncated, so 3723.45 becomes 3723.
  if (seconds <= 0 || !std::isfinite(seconds)) return -1;
  return int64_t(seconds);
}

TPlaylistEntry PlaylistEntryFor(const TMp3Song& song) {
  TPlaylistEntry e;
  std::error_code ec;
  // The error_code overload does not throw; if making the path absolute fails, the file name is
  // kept as given.
  const auto absolute = std::filesystem::absolute(song.sFileName, ec);
  e.path = ec ? song.sFileName : absolute.lexically_normal().string();
  e.seconds = PlayTimeSeconds(song.Playtime);
  const std::string& artist = song.TPE1_LeadPerformerSoloist;
  const std::string& title = song.TIT2_TitleSongName;
  if (!artist.empty() && !title.empty()) e.title = artist + " - " + title;
  else if (!artist.empty()) e.title = artist;
  else if (!title.empty()) e.title = title;
  else e.title = std::filesystem::path(song.sFileName).filename().string();
  return e;
}

std::string PlaylistLocation(const std::string& path) {
  // A path that is valid UTF-8 with no CR or LF can stand on its own line unchanged.
  const bool plain = text::IsValidUtf8(path) && path.find_first_of("\r\n") == std::string::npos;
  if (plain) return path;
  // RFC 8089 file URI: every byte but the unreserved ones and "/" percent-encoded.
  static const char* kHex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    const bool keep = std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (keep && c < 0x80) {
      uri += char(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

std::string PlaylistText(const std::vector<TPlaylistEntry>& entries) {
  std::string out = "#EXTM3U\n";
  for (const auto& e : entries) {
    // The title is one line of valid text whatever the tag held.
    std::string title = text::SanitizeUtf8(e.title);
    for (char& c : title)
      if (c == '\r' || c == '\n') c = ' ';
    // Unknown lengths are written as "-1" because PlayTimeSeconds returns -1 for them.
    out += "#EXTINF:" + std::to_string(e.seconds) + "," + title + "\n";
    out += PlaylistLocation(e.path) + "\n";
  }
  return out;
}

bool WritePlaylist(const std::string& path, const std::string& text, std::string* error) {
  return WriteFileAtomically(path, text, error);
}

}  // namespace bexo::model
