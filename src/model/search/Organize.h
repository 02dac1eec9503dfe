#pragma once
// The "Organized" views of the file selection window: the files of a folder grouped by their tag
// values, Year → Artist → Album → Songs or Genre → Artist → Album → Song.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bexo {
class TTags;
}

namespace bexo::model {

// rgOrganize's two choices, by their index.
enum class TOrganizeBy { YearArtistAlbum = 0, GenreArtistAlbum = 1 };

// One file's texts; empty values read "Unknown …".
struct TOrganizeEntry {
  std::string file;
  std::string genre, year, album, artist, title;  // several values joined by "; "
  int64_t size = 0;                              // bytes
};
// The entry of a file from its unified set (every tag it carries); the year is the number its year
// text stands for where it stands for one.
TOrganizeEntry OrganizeEntry(const std::string& file, const TTags& tags, int64_t size);
// Reads the file (pictures and stream attributes off); a file that cannot be read keeps only its name
// and size, and sits under "Unknown …".
TOrganizeEntry ReadOrganizeEntry(TTags& tags, const std::string& file);

struct TOrganizeNode {
  std::string text;                     // "Year: 1999", "Artist: Unknown Artist", "Title: …"
  std::string size;                     // songs: "123 kbs"
  int entry = -1;                       // songs: the index of the file's entry
  std::vector<TOrganizeNode> children;  // groups in byte order of their texts, "Unknown …" last;
                                        // songs in the order of the entries
};

// The category names of a grouping, top down, as the progress text names them.
std::vector<std::string> OrganizeCategories(TOrganizeBy by);
// Groups the entries; `progress` is told each category and file as they are placed.
std::vector<TOrganizeNode> OrganizeTree(const std::vector<TOrganizeEntry>& entries, TOrganizeBy by,
                                        const std::function<void(const std::string& category, int done, int total)>& progress = {});

// "Organizing files: Adding \"Year\" processed: 3/ of 10" and "Organized: 10 files".
std::string OrganizeProgressText(const std::string& category, int done, int total);
std::string OrganizedText(int files);
// "Genre: Rock" or "Genre: Unknown Genre", and so on for Year, Album, Artist and Title.
std::string OrganizeLabel(const std::string& category, const std::string& value);
// A file's entry as text: its genre, year, album, artist and title labels and its size ("123 kbs").
std::vector<std::string> OrganizeEntryTexts(const TOrganizeEntry& entry);

}  // namespace bexo::model
