/*
 * Turns a file's tag set into an entry of display texts, then groups a list of entries into a tree
 * of labelled nodes for the organized views. OrganizeEntry and ReadOrganizeEntry build entries
 * with FileValues, YearNumber and JoinValues from the search code. OrganizeTree then calls the
 * recursive Place, which sorts each level by one category's value and ends in song leaves at the
 * last category. Each placement is reported through a callback, so OrganizeTree can keep a count
 * per category and pass it on as progress.
 */
#include "model/search/Organize.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "core/Text.h"
#include "model/search/Search.h"
#include "tags/Tags.h"

namespace bexo::model {

TOrganizeEntry OrganizeEntry(const std::string& file, const TTags& tags, int64_t size) {
  const TFileValues v = FileValues(tags);
  TOrganizeEntry e;
  e.file = file;
  e.size = size;
  e.genre = JoinValues(v.genre);
  e.album = JoinValues(v.album);
  e.artist = JoinValues(v.artist);
  // A year text that YearNumber can read is shown as its number, so "1999-05-01" becomes "1999".
  // Any other text, such as "circa 1999", is kept with its tabs and line breaks turned into
  // blanks.
  if (auto y = YearNumber(v.year))
    e.year = std::to_string(*y);
  else
    e.year = OneLine(v.year);
  // Titles come straight from the tag list, not from FileValues: every non-empty TITLE value, each
  // once, in tag order.
  std::vector<std::string> titles;
  for (const auto& t : tags.Tags)
    if (text::SameText(t->Name, "TITLE") && !t->Value.empty() &&
        std::find(titles.begin(), titles.end(), t->Value) == titles.end())
      titles.push_back(t->Value);
  e.title = JoinValues(titles);
  return e;
}

TOrganizeEntry ReadOrganizeEntry(TTags& tags, const std::string& file) {
  std::error_code ec;
  // When the size cannot be read, ec is set and the entry carries 0 bytes instead of the failed
  // result.
  const auto size = std::filesystem::file_size(std::filesystem::path(file), ec);
  TFileValues ignored;
  // A failed read leaves every text empty, so the file lands in each "Unknown …" group.
  if (ReadFileValues(tags, file, ignored) != 0) {
    TOrganizeEntry e;
    e.file = file;
    e.size = ec ? 0 : int64_t(size);
    return e;
  }
  return OrganizeEntry(file, tags, ec ? 0 : int64_t(size));
}

std::vector<std::string> OrganizeCategories(TOrganizeBy by) {
  if (by == TOrganizeBy::GenreArtistAlbum) return {"Genre", "Artist", "Album", "Song"};
  return {"Year", "Artist", "Album", "Songs"};
}

std::string OrganizeLabel(const std::string& category, const std::string& value) {
  if (!value.empty()) return category + ": " + value;
  return category + ": Unknown " + category;
}

namespace {
// Whole thousands, rounded down: 123456 bytes gives "123 kbs", and anything under 1000 gives "0
// kbs".
std::string SizeText(int64_t bytes) { return std::to_string(bytes / 1000) + " kbs"; }
}  // namespace

std::vector<std::string> OrganizeEntryTexts(const TOrganizeEntry& e) {
  return {OrganizeLabel("Genre", e.genre),   OrganizeLabel("Year", e.year),   OrganizeLabel("Album", e.album),
          OrganizeLabel("Artist", e.artist), OrganizeLabel("Title", e.title), SizeText(e.size)};
}

namespace {

// Any category other than Year, Genre and Artist reads the album.
const std::string& FieldOf(const TOrganizeEntry& e, const std::string& category) {
  if (category == "Year") return e.year;
  if (category == "Genre") return e.genre;
  if (category == "Artist") return e.artist;
  return e.album;
}

void Place(std::vector<TOrganizeNode>& level, const std::vector<TOrganizeEntry>& entries,
           const std::vector<int>& members, const std::vector<std::string>& categories, size_t depth,
           const std::function<void(const std::string&, int)>& placed) {
  // The last category is the song level: members become leaves in the order given, with no
  // grouping.
  if (depth + 1 == categories.size()) {
    for (int i : members) {
      const TOrganizeEntry& e = entries[size_t(i)];
      TOrganizeNode song;
      song.text = OrganizeLabel("Title", e.title);
      song.size = SizeText(e.size);
      song.entry = i;
      level.push_back(std::move(song));
      placed(categories[depth], i);
    }
    return;
  }
  // Groups by their value; an empty value ("Unknown …") goes last.
  std::map<std::pair<bool, std::string>, std::vector<int>> groups;
  for (int i : members) {
    const std::string& v = FieldOf(entries[size_t(i)], categories[depth]);
    // The key's bool is false when there is a value, so every named group sorts before the empty
    // one. For example, "Rock", "" and "Jazz" come out as Jazz, Rock, then Unknown.
    groups[{v.empty(), v}].push_back(i);
    // Each file is reported once for every level it passes through, leaves included, so each
    // category's count ends at the number of entries.
    placed(categories[depth], i);
  }
  for (auto& [key, group] : groups) {
    TOrganizeNode node;
    node.text = OrganizeLabel(categories[depth], key.second);
    // Each child level recurses with only this group's indices, one category deeper.
    Place(node.children, entries, group, categories, depth + 1, placed);
    level.push_back(std::move(node));
  }
}

}  // namespace

std::vector<TOrganizeNode> OrganizeTree(const std::vector<TOrganizeEntry>& entries, TOrganizeBy by,
                                        const std::function<void(const std::string&, int, int)>& progress) {
  const auto categories = OrganizeCategories(by);
  // The top level starts with every entry's index, from 0 to n-1.
  std::vector<int> all(entries.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = int(i);
  std::map<std::string, int> done;
  const int total = int(entries.size());
  std::vector<TOrganizeNode> top;
  Place(top, entries, all, categories, 0, [&](const std::string& category, int) {
    // Counts are kept per category name. With 10 entries, the "Artist" count climbs from 1 to 10
    // separately from the "Year" count.
    const int n = ++done[category];
    if (progress) progress(category, n, total);
  });
  return top;
}

std::string OrganizeProgressText(const std::string& category, int done, int total) {
  return "Organizing files: Adding \"" + category + "\" processed: " + std::to_string(done) + "/ of " +
         std::to_string(total);
}

std::string OrganizedText(int files) { return "Organized: " + std::to_string(files) + " files"; }

}  // namespace bexo::model
