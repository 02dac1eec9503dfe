#include <gtest/gtest.h>

#include <filesystem>

#include "model/search/CollectionRules.h"
#include "support/TestSupport.h"

namespace bexo::model {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Paths(const std::vector<TCollectionNode>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(std::string(size_t(n.depth), '\t') + n.path);
  return out;
}

struct Folders {
  test::TempDir dir;
  std::string music, other, saved;
  Folders() {
    music = (dir / "Music").string();
    other = (dir / "Other").string();
    saved = (dir / "Saved").string();
    for (const auto& d : {music + "/Rock/Live", music + "/Jazz", other, saved + "/A"}) fs::create_directories(d);
  }
};

TEST(CollectionRules, StartUpAddsTheMusicFolderOnceAndKeepsAStoredNode) {
  Folders f;
  // A collection file of one node: it stays, and the music folder comes beside it, filled.
  std::vector<TCollectionNode> nodes = ParseCollection(f.saved + "\r\n\tA\r\n");
  EXPECT_EQ(AddMusicFolderAtStartup(nodes, f.music), 2);
  EXPECT_EQ(Paths(nodes), (std::vector<std::string>{f.saved, "\t" + f.saved + "/A", f.music, "\t" + f.music + "/Jazz",
                                                    "\t" + f.music + "/Rock", "\t\t" + f.music + "/Rock/Live"}));
  // The next start reads that tree back: nothing is added and no stored node is filled again.
  std::string text, error;
  ASSERT_TRUE(CollectionText(nodes, text, &error));
  auto again = ParseCollection(text);
  EXPECT_EQ(AddMusicFolderAtStartup(again, f.music), -1);
  EXPECT_EQ(Paths(again), Paths(nodes));
  // Without a music folder nothing happens.
  auto one = ParseCollection(f.saved + "\n");
  EXPECT_EQ(AddMusicFolderAtStartup(one, (f.dir / "NoMusic").string()), -1);
  EXPECT_EQ(AddMusicFolderAtStartup(one, ""), -1);
  EXPECT_EQ(Paths(one), (std::vector<std::string>{f.saved}));
}

TEST(CollectionRules, AddFolderTwiceAndAFolderWithoutSubFolders) {
  Folders f;
  std::vector<TCollectionNode> nodes;
  // A folder without sub-folders is the only node; the next folder comes beside it.
  EXPECT_EQ(AddFolderToCollections(nodes, f.other), 0);
  EXPECT_EQ(AddFolderToCollections(nodes, f.music + "/"), 1);
  EXPECT_EQ(AddFolderToCollections(nodes, f.music), -1);
  EXPECT_EQ(AddFolderToCollections(nodes, f.music + "/Rock"), -1);  // already in the tree as a sub-folder
  EXPECT_EQ(Paths(nodes), (std::vector<std::string>{f.other, f.music, "\t" + f.music + "/Jazz", "\t" + f.music + "/Rock",
                                                    "\t\t" + f.music + "/Rock/Live"}));
  EXPECT_EQ(CollectionChildren(nodes, 1), (std::vector<int>{2, 3}));
  EXPECT_EQ(CollectionChildren(nodes, -1), (std::vector<int>{0, 1}));
  RemoveCollectionNode(nodes, 3);
  EXPECT_EQ(Paths(nodes), (std::vector<std::string>{f.other, f.music, "\t" + f.music + "/Jazz"}));
  RemoveCollectionNode(nodes, 0);
  EXPECT_EQ(nodes.front().path, f.music);
}

TEST(CollectionRules, ParentFolderAndFolderPicture) {
  Folders f;
  EXPECT_EQ(ParentFolder(f.music + "/Rock/"), f.music);
  EXPECT_EQ(ParentFolder("/"), "/");
  EXPECT_EQ(ParentFolder("/a"), "/");
  test::WriteFileBytes(fs::path(f.music) / "Folder.jpg", {0xFF, 0xD8});
  EXPECT_EQ(FolderPicture(f.music, "Folder.jpg"), f.music + "/Folder.jpg");
  EXPECT_EQ(FolderPicture(f.music, "folder.jpg"), "");
  EXPECT_EQ(FolderPicture(f.music, "Rock"), "");  // a folder is no picture
  EXPECT_EQ(FolderPicture(f.music, ""), "");
}

}  // namespace
}  // namespace bexo::model
