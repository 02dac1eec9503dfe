/*
 * Checks TFileExplorer, which loads a file's tag frames for inspection and in-memory edits,
 * against the `frames --json` output of the command-line tool. The explorer shows each frame's ID,
 * size and eight flag values derived from the stored flag bytes. A version 2.2 picture frame is
 * shown under its APIC form. Compress, DeCompress and the unsynchronisation actions change only
 * the loaded copy. A file without a tag gives zero frames, and a missing file makes Load return
 * nonzero.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/search/Explorer.h"
#include "support/TestSupport.h"

namespace bexo::model {
namespace {

// The explorer lists what `bexo-tag frames --json` lists: IDs as stored, sizes and flag bytes.
TEST(FileExplorer, ListsTheFramesAsTheFramesCommandDoes) {
  for (const char* name : {"p06-mpeg1-l3-id3v22.mp3", "p07-mpeg1-l3-id3v24-unsync-footer.mp3",
                           "p14-wav-pcm16-info-cart-id3v23.wav", "p18-dff-dsd64-stereo-diin-comt-id3v24.dff"}) {
    const std::string file = test::CorpusFile(name).string();
    // The CLI's JSON is an array with one object per file. The first object's "frames" gives the
    // expected frames.
    auto cli = test::RunCli({"frames", "--json", file});
    ASSERT_EQ(cli.status, 0) << cli.err;
    const auto frames = nlohmann::json::parse(cli.out)[0]["frames"];
    TFileExplorer ex;
    ASSERT_EQ(ex.Load(file), 0);
    ASSERT_EQ(size_t(ex.FrameCount()), frames.size()) << name;
    const int version = ex.Tag().MajorVersion;
    for (int i = 0; i < ex.FrameCount(); ++i) {
      const auto& want = frames[size_t(i)];
      const TExplorerFrame f = ex.Frame(i);
      std::string id = want["id"];
      // When the CLI reports an "as" form, the explorer shows it in parentheses after the stored
      // ID, for example "PIC (APIC)".
      if (want.contains("as")) id += " (" + want["as"].get<std::string>() + ")";
      EXPECT_EQ(f.id, id);
      EXPECT_EQ(f.size, want["size"].get<uint32_t>());
      // The CLI gives the flag word as a hex string.
      const unsigned w = unsigned(std::stoul(want["flags"].get<std::string>(), nullptr, 16));
      std::array<bool, 8> flags{};
      // Version 3 has no bit for index 6, so it stays false, and index 7 reads the same 0x80 bit
      // as index 4. Version 4 takes its indexes from other bits, as listed.
      if (version == 3) flags = {bool(w & 0x8000), bool(w & 0x4000), bool(w & 0x2000), bool(w & 0x20), bool(w & 0x80),
                                 bool(w & 0x40), false, bool(w & 0x80)};
      if (version == 4) flags = {bool(w & 0x4000), bool(w & 0x2000), bool(w & 0x1000), bool(w & 0x40), bool(w & 8),
                                 bool(w & 4), bool(w & 2), bool(w & 1)};
      EXPECT_EQ(f.flags, flags) << name << " " << id;
    }
  }
}

TEST(FileExplorer, AVersion22PictureIsShownInItsApicForm) {
  TFileExplorer ex;
  ASSERT_EQ(ex.Load(test::CorpusFile("p06-mpeg1-l3-id3v22.mp3").string()), 0);
  // In this corpus file, the picture is the second-to-last frame.
  const int pic = ex.FrameCount() - 2;
  EXPECT_EQ(ex.Frame(pic).id, "PIC (APIC)");
  auto data = ex.Data(pic);
  // Bytes 1 to 11 of the frame data must be the MIME text with its zero terminator.
  const std::string head(data.begin() + 1, data.begin() + 12);
  EXPECT_EQ(head, std::string("image/jpeg\0", 11));
  EXPECT_EQ(ex.Facts()[3].first, "Header at:");
  EXPECT_EQ(ex.Facts()[5].second, "MPEG Version 1 Layer 3");
}

TEST(FileExplorer, ChangesApplyToItsOwnTagOnlyAndOneActionAtATime) {
  test::TempDir dir;
  const auto file = dir.CopyFromCorpus("p07-mpeg1-l3-id3v24-unsync-footer.mp3");
  const auto before = test::ReadFileBytes(file);
  TFileExplorer ex;
  ASSERT_EQ(ex.Load(file.string()), 0);
  // The frame's data is copied before any change, so the round trips can be compared with it.
  const std::vector<uint8_t> plain(ex.Data(0).begin(), ex.Data(0).end());
  TExplorerFrame f = ex.Frame(0);
  EXPECT_TRUE(f.canCompress && f.canApplyUnsync);
  EXPECT_FALSE(f.canDeCompress || f.canRemoveUnsync);

  ASSERT_TRUE(ex.Compress(0));
  f = ex.Frame(0);
  EXPECT_TRUE(f.flags[4]);  // compressed
  // After compression, the shown size follows the new data.
  EXPECT_EQ(f.size, ex.Data(0).size());
  EXPECT_FALSE(f.canCompress);
  EXPECT_TRUE(f.canDeCompress);
  EXPECT_FALSE(ex.Compress(0));
  ASSERT_TRUE(ex.DeCompress(0));
  EXPECT_EQ(std::vector<uint8_t>(ex.Data(0).begin(), ex.Data(0).end()), plain);

  ASSERT_TRUE(ex.ApplyUnsynchronisation(0));
  f = ex.Frame(0);
  EXPECT_TRUE(f.flags[6]);
  EXPECT_TRUE(f.canRemoveUnsync);
  EXPECT_FALSE(f.canApplyUnsync || f.canCompress);
  ASSERT_TRUE(ex.RemoveUnsynchronisation(0));
  EXPECT_EQ(std::vector<uint8_t>(ex.Data(0).begin(), ex.Data(0).end()), plain);
  // An index past the last frame is refused rather than acted on.
  EXPECT_FALSE(ex.DeCompress(99));
  // All the actions above worked on memory only, so the file's bytes are unchanged.
  EXPECT_EQ(test::ReadFileBytes(file), before);  // nothing is written
  EXPECT_STREQ(FlagText(true), "True");
  EXPECT_STREQ(FlagText(false), "False");
}

TEST(FileExplorer, AFileWithoutTagHasNoFramesAndAMissingFileFails) {
  TFileExplorer ex;
  EXPECT_EQ(ex.Load(test::CorpusFile("p09-mpeg1-l3-notags.mp3").string()), 0);
  EXPECT_EQ(ex.FrameCount(), 0);
  // A failed load leaves no frames from an earlier load.
  EXPECT_NE(ex.Load("/nonexistent/x.mp3"), 0);
  EXPECT_EQ(ex.FrameCount(), 0);
}

}  // namespace
}  // namespace bexo::model
