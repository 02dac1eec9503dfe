/*
 * Checks how organize entries become a tree grouped first by year or genre, then by artist and
 * album, with songs as leaves, and how real tagged files become those entries. Lines flattens a
 * tree into indented text, so one expectation compares a whole tree. Entries supplies four songs,
 * one with every tag empty, to show the "Unknown" groups and the whole-thousand size texts.
 * Progress callbacks, category names and an entry's display texts are checked beside the trees.
 */
#include <gtest/gtest.h>

#include "model/search/Organize.h"
#include "support/TestSupport.h"
#include "tags/Tags.h"

namespace bexo::model {
namespace {

// The tree as indented lines: one per node, songs with their size.
std::string Lines(const std::vector<TOrganizeNode>& nodes, int depth = 0) {
  std::string out;
  for (const auto& n : nodes) {
    // Each depth adds two spaces, and the bracketed size is printed only when it is nonempty, so
    // group nodes show no brackets.
    out += std::string(size_t(depth) * 2, ' ') + n.text + (n.size.empty() ? "" : " [" + n.size + "]") + "\n";
    out += Lines(n.children, depth + 1);
  }
  return out;
}

// The sizes 4100, 999, 2000 and 12345 show the size text truncating to whole thousands: 4, 0, 2
// and 12 kbs. Entry 1 has every tag empty, so it lands in the Unknown groups.
std::vector<TOrganizeEntry> Entries() {
  return {
      {"/m/1.mp3", "Pop", "1999", "Gold", "ABBA", "Waterloo", 4100},
      {"/m/2.flac", "", "", "", "", "", 999},
      {"/m/3.ogg", "Pop", "1999", "Gold", "ABBA", "", 2000},
      {"/m/4.m4a", "Jazz", "1975", "", "Miles", "So What", 12345},
  };
}

TEST(OrganizeTree, YearArtistAlbumSongs) {
  std::vector<std::string> progress;
  auto tree = OrganizeTree(Entries(), TOrganizeBy::YearArtistAlbum, [&](const std::string& c, int done, int total) {
    progress.push_back(OrganizeProgressText(c, done, total));
  });
  // Within Gold the songs keep entry order, Waterloo (entry 0) before Unknown Title (entry 2),
  // rather than being sorted by title.
  EXPECT_EQ(Lines(tree),
            "Year: 1975\n"
            "  Artist: Miles\n"
            "    Album: Unknown Album\n"
            "      Title: So What [12 kbs]\n"
            "Year: 1999\n"
            "  Artist: ABBA\n"
            "    Album: Gold\n"
            "      Title: Waterloo [4 kbs]\n"
            "      Title: Unknown Title [2 kbs]\n"
            "Year: Unknown Year\n"
            "  Artist: Unknown Artist\n"
            "    Album: Unknown Album\n"
            "      Title: Unknown Title [0 kbs]\n");
  // Four entries each pass four levels (Year, Artist, Album, Songs), so there are 4 × 4 = 16
  // progress calls.
  ASSERT_EQ(progress.size(), 16u);
  EXPECT_EQ(progress.front(), "Organizing files: Adding \"Year\" processed: 1/ of 4");
  EXPECT_EQ(progress.back(), "Organizing files: Adding \"Songs\" processed: 4/ of 4");
  // tree[1] is Year 1999, and its second song leaf records index 2 into the entry list, which is
  // the Gold song without a title.
  EXPECT_EQ(tree[1].children[0].children[0].children[1].entry, 2);
  EXPECT_EQ(OrganizedText(4), "Organized: 4 files");
  EXPECT_EQ(OrganizeEntryTexts(Entries()[1]),
            (std::vector<std::string>{"Genre: Unknown Genre", "Year: Unknown Year", "Album: Unknown Album",
                                      "Artist: Unknown Artist", "Title: Unknown Title", "0 kbs"}));
}

TEST(OrganizeTree, GenreArtistAlbumSong) {
  auto tree = OrganizeTree(Entries(), TOrganizeBy::GenreArtistAlbum);
  EXPECT_EQ(Lines(tree),
            "Genre: Jazz\n"
            "  Artist: Miles\n"
            "    Album: Unknown Album\n"
            "      Title: So What [12 kbs]\n"
            "Genre: Pop\n"
            "  Artist: ABBA\n"
            "    Album: Gold\n"
            "      Title: Waterloo [4 kbs]\n"
            "      Title: Unknown Title [2 kbs]\n"
            "Genre: Unknown Genre\n"
            "  Artist: Unknown Artist\n"
            "    Album: Unknown Album\n"
            "      Title: Unknown Title [0 kbs]\n");
  EXPECT_EQ(OrganizeCategories(TOrganizeBy::GenreArtistAlbum).back(), "Song");
  // An empty entry list yields an empty tree, not a set of Unknown groups.
  EXPECT_TRUE(OrganizeTree({}, TOrganizeBy::GenreArtistAlbum).empty());
}

// Every format sits under its own values, not under "Unknown".
TEST(OrganizeTree, EntriesComeFromEveryTagAFileCarries) {
  TTags tags;
  for (const char* name : {"p19-flac-16-44k-rich.flac", "p24-ogg-vorbis-q3-mbp.ogg", "p27-m4a-aac-moov-last.m4a",
                           "p10-mpeg1-l3-id3v11-only.mp3"}) {
    const auto e = ReadOrganizeEntry(tags, test::CorpusFile(name).string());
    // Some of these files carry a full date, but the entry keeps only the four-digit year.
    EXPECT_EQ(e.year, "2019") << name;
    // Only the first ten characters are compared, because the genre text may hold more than one
    // genre.
    EXPECT_EQ(e.genre.substr(0, 10), "Electronic") << name;
    EXPECT_FALSE(e.artist.empty()) << name;
    EXPECT_FALSE(e.album.empty()) << name;
    EXPECT_FALSE(e.title.empty()) << name;
    EXPECT_GT(e.size, 0) << name;
  }
  // A file that cannot be opened still yields an entry, with empty fields.
  const auto none = ReadOrganizeEntry(tags, "/nonexistent/x.mp3");
  EXPECT_TRUE(none.year.empty() && none.artist.empty() && none.title.empty());
}

}  // namespace
}  // namespace bexo::model
