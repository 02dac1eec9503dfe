/*
 * Checks how collection trees are read from and written to tab-indented text, extended with music
 * folders, and filled by a directory walk. Each node holds a name, a depth and the full path made
 * by joining its ancestors' names with slashes. ParseCollection builds these paths, and saving and
 * loading must keep them through a round trip.
 */
#include <gtest/gtest.h>

#include "model/main/Collections.h"
#include "support/TestSupport.h"

namespace bexo::model {
namespace {

TEST(Collections, ReadingClampsDepthSkipsEmptyLinesAndAcceptsBomAndCp1252) {
  // A leading byte-order mark, CRLF and LF endings, a blank line, a 0xE9 byte and indents that
  // jump more than one level.
  std::string bytes = "\xEF\xBB\xBF/music\r\n\t\t\tRock\r\n\r\n\t\tCaf\xE9\n\tJazz\n/other";
  auto nodes = ParseCollection(bytes);
  ASSERT_EQ(nodes.size(), 5u);
  struct Want {
    const char* text;
    int depth;
    const char* path;
  } want[] = {{"/music", 0, "/music"},
              {"Rock", 1, "/music/Rock"},
              {"Caf\xC3\xA9", 2, "/music/Rock/Caf\xC3\xA9"},
              {"Jazz", 1, "/music/Jazz"},
              {"/other", 0, "/other"}};
  // Three tabs under depth 0 read as depth 1, and two under depth 1 read as depth 2, so each node
  // sits at most one level below the one before; the 0xE9 byte comes back as UTF-8 C3 A9.
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(nodes[i].text, want[i].text);
    EXPECT_EQ(nodes[i].depth, want[i].depth) << i;
    EXPECT_EQ(nodes[i].path, want[i].path);
  }
  // The first line has no parent, so its tab still gives depth 0.
  EXPECT_EQ(ParseCollection("\tfirst\n")[0].depth, 0);
}

TEST(Collections, SavingRoundTripsAndRefusesBreaksInNames) {
  test::TempDir dir;
  auto file = (dir / "Collections" / "DefCollect.myp").string();
  std::vector<TCollectionNode> nodes = {{"/music", 0, ""}, {"Rock", 1, ""}, {"Live", 2, ""}};
  std::string error;
  // The paths given are empty, and loading rebuilds them from the depths.
  ASSERT_TRUE(SaveCollection(file, nodes, &error)) << error;
  std::vector<TCollectionNode> back;
  ASSERT_TRUE(LoadCollection(file, back, &error));
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[2].path, "/music/Rock/Live");
  auto before = test::ReadFileBytes(file);
  nodes.push_back({"bad\tname", 1, ""});
  // A tab in a name would read back as an extra level, so the save fails, names the bad entry in
  // the error and leaves the file untouched.
  EXPECT_FALSE(SaveCollection(file, nodes, &error));
  EXPECT_NE(error.find("bad"), std::string::npos);
  EXPECT_EQ(test::ReadFileBytes(file), before);  // the old file stays
}

// A first name that starts with a byte-order mark (a file that had two) keeps it through a save.
TEST(Collections, AFirstNameStartingWithAByteOrderMarkSurvivesASave) {
  // In the first string only the leading mark is taken as a byte-order mark, and the second stays
  // in the name. In the second string the mark follows a blank line, so the only node's name is
  // the mark itself. CollectionText must write text that parses back to these same names.
  for (std::string bytes : {"\xEF\xBB\xBF\xEF\xBB\xBF/music\n\tRock\n", "\n\xEF\xBB\xBF"}) {
    auto first = ParseCollection(bytes);
    ASSERT_EQ(first.size(), bytes.size() > 5 ? 2u : 1u);
    EXPECT_EQ(first[0].text.substr(0, 3), "\xEF\xBB\xBF");
    std::string text, error;
    ASSERT_TRUE(CollectionText(first, text, &error));
    auto second = ParseCollection(text);
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
      EXPECT_EQ(second[i].text, first[i].text);
      EXPECT_EQ(second[i].path, first[i].path);
    }
  }
  std::string text;
  ASSERT_TRUE(CollectionText(ParseCollection("/music\n"), text, nullptr));
  EXPECT_EQ(text, "/music\r\n");  // no mark where none is needed
}

}  // namespace
}  // namespace bexo::model

namespace bexo::model {
namespace {

TEST(Collections, MusicFoldersBecomeRootEntriesOnce) {
  std::vector<TCollectionNode> nodes = ParseCollection("/music\n\tRock\n");
  // "/music/" and "/music/Rock/.." name the root already held, and "/music/Rock" lies below it, so
  // none of them is added. The comparison is case-sensitive, so "/Music" becomes a new root at the
  // end.
  EXPECT_FALSE(AddCollectionFolder(nodes, "/music/"));
  EXPECT_FALSE(AddCollectionFolder(nodes, "/music/Rock/.."));
  EXPECT_FALSE(AddCollectionFolder(nodes, "/music/Rock"));  // already below /music
  EXPECT_TRUE(AddCollectionFolder(nodes, "/Music"));        // another folder: case counts
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[2].path, "/Music");
  EXPECT_EQ(nodes[2].depth, 0);
}

}  // namespace
}  // namespace bexo::model

#include <filesystem>

#include "support/TestSupport.h"

namespace bexo::model {
namespace {

TEST(Collections, DirectoryToTreeWalksFoldersThenRoybgFilesWithoutFollowingLinks) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  const fs::path music = dir / "music";
  fs::create_directories(music / "b" / "inner");
  fs::create_directories(music / "a");
  fs::create_directories(dir / "elsewhere" / "hidden");
  test::WriteFileBytes(music / "z.roybg", {'x'});
  test::WriteFileBytes(music / "Y.ROYBG", {'x'});
  test::WriteFileBytes(music / "song.mp3", {'x'});
  test::WriteFileBytes(music / "b" / "c.roybg", {'x'});
  fs::create_directory_symlink(dir / "elsewhere", music / "link");
  std::vector<TCollectionNode> nodes;
  DirectoryToTree(music.string(), nodes);
  std::vector<std::string> got;
  // Turns each node back into its indented line for comparison.
  for (const auto& n : nodes) got.push_back(std::string(size_t(n.depth), '\t') + n.text);
  // At each level, folders come before files, and only .roybg files are listed, matched in any
  // case. song.mp3 and the link to elsewhere are left out.
  EXPECT_EQ(got, (std::vector<std::string>{music.string(), "\ta", "\tb", "\t\tinner", "\t\tc.roybg", "\tY.ROYBG",
                                           "\tz.roybg"}));
  EXPECT_EQ(nodes[3].path, (music / "b" / "inner").string());
  // Below an existing node, after its subtree.
  std::vector<TCollectionNode> tree = ParseCollection("/x\n\told\n/y\n");
  // With parent index 0, the contents of b go below /x after its existing child, at depth 1, with
  // /x as the root of their paths; b itself gets no node.
  DirectoryToTree((music / "b").string(), tree, 0);
  ASSERT_EQ(tree.size(), 5u);
  EXPECT_EQ(tree[2].text, "inner");
  EXPECT_EQ(tree[2].depth, 1);
  EXPECT_EQ(tree[2].path, "/x/inner");
  EXPECT_EQ(tree[4].text, "/y");
}

}  // namespace
}  // namespace bexo::model
