#include <gtest/gtest.h>

#include "model/main/Collections.h"
#include "support/TestSupport.h"

namespace bexo::model {
namespace {

TEST(Collections, ReadingClampsDepthSkipsEmptyLinesAndAcceptsBomAndCp1252) {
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
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(nodes[i].text, want[i].text);
    EXPECT_EQ(nodes[i].depth, want[i].depth) << i;
    EXPECT_EQ(nodes[i].path, want[i].path);
  }
  EXPECT_EQ(ParseCollection("\tfirst\n")[0].depth, 0);
}

TEST(Collections, SavingRoundTripsAndRefusesBreaksInNames) {
  test::TempDir dir;
  auto file = (dir / "Collections" / "DefCollect.myp").string();
  std::vector<TCollectionNode> nodes = {{"/music", 0, ""}, {"Rock", 1, ""}, {"Live", 2, ""}};
  std::string error;
  ASSERT_TRUE(SaveCollection(file, nodes, &error)) << error;
  std::vector<TCollectionNode> back;
  ASSERT_TRUE(LoadCollection(file, back, &error));
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[2].path, "/music/Rock/Live");
  auto before = test::ReadFileBytes(file);
  nodes.push_back({"bad\tname", 1, ""});
  EXPECT_FALSE(SaveCollection(file, nodes, &error));
  EXPECT_NE(error.find("bad"), std::string::npos);
  EXPECT_EQ(test::ReadFileBytes(file), before);  // the old file stays
}

}  // namespace
}  // namespace bexo::model

namespace bexo::model {
namespace {

TEST(Collections, MusicFoldersBecomeRootEntriesOnce) {
  std::vector<TCollectionNode> nodes = ParseCollection("/music\n\tRock\n");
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
