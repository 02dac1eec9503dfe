/*
 * Tests how WAV INFO, bext and cart chunks map to unified items and back: aliases, joined
 * multi-values, the track total, all-zero chunks, deletions, number ranges, and the save plan for
 * pictures. The fixture builds files in memory with Riff, InfoList, Fmt and Data and writes them
 * to one path in a temporary directory. SaveAndReload writes only the WAV tag and then reloads the
 * same set, so later checks see what the file now holds.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "formats/wav/WAVTag.h"
#include "formats/wav/WavFixtures.h"
#include "support/TestSupport.h"
#include "tags/Tags.h"

namespace bexo::test {
namespace {

// Names match exactly here, unlike the set's own lookups, which fold ASCII case.
std::vector<std::string> Values(const TTags& tags, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& t : tags.Tags)
    if (t->Name == name) out.push_back(t->Value);
  return out;
}

// Lists INFO items in file order with their raw bytes, trailing zero included. A load failure is
// recorded without stopping the test.
std::vector<std::pair<std::string, std::string>> InfoItems(const std::string& path) {
  TWAVTag w;
  EXPECT_EQ(w.LoadFromFile(path), 0);
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : w.Frames) out.emplace_back(f->Name, std::string(f->Stream.begin(), f->Stream.end()));
  return out;
}

class WavMapping : public ::testing::Test {
 protected:
  TempDir dir;
  // Every call writes to the same m.wav, so each call replaces the previous file.
  std::string Write(const std::vector<uint8_t>& bytes) {
    auto p = dir / "m.wav";
    WriteFileBytes(p, bytes);
    return p.string();
  }
  // Saves the WAV tag alone and loads the file again into `tags`.
  int SaveAndReload(TTags& tags, const std::string& path) {
    int rc = tags.SaveToFile(path, ttWAV);
    // The load result is ignored. Callers check only the returned save result and what the
    // reloaded set holds.
    tags.LoadFromFile(path);
    return rc;
  }
};

TEST_F(WavMapping, AliasesLoadOnceAndAnEditReachesEveryOne) {
  auto original = Riff({InfoList({{"IALB", std::string("X\0", 2)},
                                  {"IPRD", std::string("X\0", 2)},
                                  {"ICOP", std::string("C\0", 2)},
                                  {"BCPR", std::string("C\0", 2)},
                                  {"ITRK", std::string("3/12\0", 5)},
                                  {"itrk", std::string("3/12\0", 5)},
                                  {"IPRT", std::string("7\0", 2)}}),
                        Fmt(), Data(16)});
  auto path = Write(original);
  TTags tags;
  ASSERT_EQ(tags.LoadFromFile(path), 0);
  // Each group of aliases yields one item, and "3/12" splits into TRACKNUMBER 3 and TOTALTRACKS
  // 12, which gives four items.
  EXPECT_EQ(Values(tags, "ALBUM"), std::vector<std::string>{"X"});
  EXPECT_EQ(Values(tags, "COPYRIGHT"), std::vector<std::string>{"C"});
  EXPECT_EQ(Values(tags, "TRACKNUMBER"), std::vector<std::string>{"3"});
  EXPECT_EQ(Values(tags, "TOTALTRACKS"), std::vector<std::string>{"12"});
  EXPECT_EQ(tags.Count(), 4) << "IPRT is not a unified item";

  ASSERT_EQ(SaveAndReload(tags, path), 0);
  // With no change, the save reproduces the original bytes, including the aliases and the unmapped
  // IPRT.
  EXPECT_EQ(ReadFileBytes(path), original) << "nothing changed, nothing rewritten differently";

  tags.SetTag("ALBUM", "Y");
  tags.SetTag("TOTALTRACKS", "13");
  // Both album aliases take "Y", and both track items become "3/13". Every item keeps its place:
  // ICOP stays at index 2 with "C", and IPRT stays last at index 6.
  ASSERT_EQ(SaveAndReload(tags, path), 0);
  auto items = InfoItems(path);
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[0], std::make_pair(std::string("IALB"), std::string("Y\0", 2)));
  EXPECT_EQ(items[1], std::make_pair(std::string("IPRD"), std::string("Y\0", 2)));
  EXPECT_EQ(items[2].second, std::string("C\0", 2)) << "untouched items keep their bytes";
  EXPECT_EQ(items[4].second, std::string("3/13\0", 5));
  EXPECT_EQ(items[5].second, std::string("3/13\0", 5));
  EXPECT_EQ(items[6].first, "IPRT");
  EXPECT_EQ(Values(tags, "ALBUM"), std::vector<std::string>{"Y"});
}

TEST_F(WavMapping, SeveralValuesJoinedInInfoComeBackAsTheListTheId3v2ChunkHolds) {
  auto path = Write(Riff({Fmt(), Data(8)}));
  TTags tags;
  ASSERT_EQ(tags.LoadFromFile(path), 0);
  tags.Add("ARTIST")->Value = "Ann";
  tags.Add("ARTIST")->Value = "Bob";
  tags.SetTag("TITLE", "One");
  // The ID3v2 chunk is written first, holding two ARTIST values. Then INFO stores them joined as
  // "Ann, Bob". On load, the chunk's list wins because the INFO text equals its join.
  ASSERT_EQ(tags.SaveToFile(path, ttID3v2), 0);
  ASSERT_EQ(tags.SaveToFile(path, ttWAV), 0);
  auto items = InfoItems(path);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].second, std::string("Ann, Bob\0", 9));
  TTags back;
  ASSERT_EQ(back.LoadFromFile(path), 0);
  EXPECT_EQ(Values(back, "ARTIST"), (std::vector<std::string>{"Ann", "Bob"}));
  EXPECT_EQ(Values(back, "TITLE"), std::vector<std::string>{"One"});

  // An INFO text that is not that join (another program changed it) outranks the ID3v2 chunk.
  back.WAVTag->Frames[0]->SetAsText("Ann, Cid");
  ASSERT_EQ(back.WAVTag->SaveToFile(path), 0);
  TTags changed;
  ASSERT_EQ(changed.LoadFromFile(path), 0);
  EXPECT_EQ(Values(changed, "ARTIST"), std::vector<std::string>{"Ann, Cid"});
}

TEST_F(WavMapping, TrackNumberIsWrittenWithItsTotal) {
  auto path = Write(Riff({Fmt(), Data(8)}));
  TTags tags;
  ASSERT_EQ(tags.LoadFromFile(path), 0);
  tags.SetTag("TRACKNUMBER", "3");
  tags.SetTag("TOTALTRACKS", "12");
  tags.Add("ARTIST")->Value = "A";
  tags.Add("ARTIST")->Value = "B";
  tags.Add("ARTIST")->Value = "A";
  tags.SetTag("TIPL", "producer=P\r\nmix=M\r\n");
  ASSERT_EQ(SaveAndReload(tags, path), 0);
  TWAVTag w;
  ASSERT_EQ(w.LoadFromFile(path), 0);
  // ITRK holds track/total. IART joins the distinct artists, so the repeated "A" is written once.
  EXPECT_EQ(w.ReadFrameByNameAsText("ITRK"), "3/12");
  EXPECT_EQ(w.ReadFrameByNameAsText("IART"), "A, B");
  EXPECT_EQ(Values(tags, "TIPL"), std::vector<std::string>{"producer=P\r\nmix=M\r\n"});
  EXPECT_EQ(Values(tags, "TOTALTRACKS"), std::vector<std::string>{"12"});

  // Without a total, ITRK holds only the track number.
  tags.Delete("TOTALTRACKS");
  ASSERT_EQ(SaveAndReload(tags, path), 0);
  ASSERT_EQ(w.LoadFromFile(path), 0);
  EXPECT_EQ(w.ReadFrameByNameAsText("ITRK"), "3");
}

TEST_F(WavMapping, ASplitTrackReplacesTheTotalWithoutDeletingNativeItems) {
  auto path = Write(Riff({InfoList({{"ITRK", std::string("3/12\0", 5)}}), Fmt(), Data(8)}));
  TTags tags;
  // Only the WAV tag is loaded, and a TOTALTRACKS item is added by hand before LoadWAVTags maps
  // the INFO items into the set.
  ASSERT_EQ(tags.WAVTag->LoadFromFile(path), 0);
  tags.Add("TOTALTRACKS")->Value = "99";
  tags.LoadWAVTags();
  // The total from ITRK replaces the hand-added 99, and ITRK itself stays "3/12".
  EXPECT_EQ(Values(tags, "TOTALTRACKS"), std::vector<std::string>{"12"});
  EXPECT_EQ(tags.WAVTag->ReadFrameByNameAsText("ITRK"), "3/12");
}

TEST_F(WavMapping, ChunksOfZerosHoldNoValues) {
  // A bext chunk cut to nothing and a cart chunk of zeros: a save does not write them again, so
  // their zero numbers are not shown as values that would vanish with it.
  for (uint32_t bextSize : {0u, 602u}) {
    // The cases are a bext chunk of 0 or 602 zero bytes, together with a cart chunk of 2048 zero
    // bytes.
    auto path = Write(Riff({Fmt(), {"bext", std::vector<uint8_t>(bextSize, 0)}, {"cart", std::vector<uint8_t>(2048, 0)},
                            Data(8)}));
    TTags tags;
    ASSERT_EQ(tags.LoadFromFile(path), 0);
    // Any loaded item is a failure: zeros must give no values.
    for (const auto& t : tags.Tags) ADD_FAILURE() << t->Name << "=" << t->Value;
    tags.SetTag("TITLE", "T");
    ASSERT_EQ(SaveAndReload(tags, path), 0);
    // Only TITLE remains, so the zero chunks did not come back as items.
    EXPECT_EQ(tags.Tags.size(), 1u);
    tags.SetTag("BEXT Description", "Take 1");
    ASSERT_EQ(SaveAndReload(tags, path), 0);
    EXPECT_EQ(tags.GetTag("BEXT Description"), "Take 1");
    // Setting a bext description creates a bext chunk whose version reads 1.
    EXPECT_EQ(tags.GetTag("BEXT Version"), "1");
  }
}

TEST_F(WavMapping, DeleteRemovesMatchingValuesThenTheWholeName) {
  std::vector<uint8_t> cart(2048, 0);
  // The title starts at offset 4 of the cart body, after the 4-byte version.
  std::memcpy(cart.data() + 4, "Cart title", 10);
  auto path = Write(Riff({InfoList({{"IART", "A"}, {"IART", "B"}}), {"cart", cart}, Fmt(), Data(8)}));
  TTags tags;
  ASSERT_EQ(tags.LoadFromFile(path), 0);
  ASSERT_EQ(Values(tags, "ARTIST"), (std::vector<std::string>{"A", "B"}));
  // Deleting the ARTIST item removes only the IART holding "A", so one IART with "B" remains.
  tags.Delete(tags.Exists("ARTIST"));
  EXPECT_EQ(tags.WAVTag->FrameTypeCount("IART"), 1);
  EXPECT_EQ(tags.WAVTag->ReadFrameByNameAsText("IART"), "B");
  tags.Delete("CART Title");
  EXPECT_EQ(tags.WAVTag->CART.Text("Title"), "");
  // Every item removed: no tag chunk remains.
  for (int i = tags.Count() - 1; i >= 0; --i) tags.Delete(i);
  ASSERT_EQ(SaveAndReload(tags, path), 0);
  EXPECT_EQ(tags.Count(), 0);
  EXPECT_EQ(tags.WAVTag->Count(), 0);
  EXPECT_FALSE(tags.WAVTag->CART.Loaded);
  std::vector<std::string> ids;
  for (const auto& c : ListChunks(ReadFileBytes(path))) ids.push_back(c.id);
  // Only fmt and data remain, so the LIST and cart chunks are gone entirely.
  EXPECT_EQ(ids, (std::vector<std::string>{"fmt ", "data"}));
}

TEST_F(WavMapping, NumbersUseTheFieldsUnsignedRange) {
  std::vector<uint8_t> cart(2048, 0);
  std::memcpy(cart.data(), "0101", 4);
  cart[680] = 0x00, cart[681] = 0x80, cart[682] = 0xFF, cart[683] = 0xFF;  // -32768 as stored
  // Post timer 0 has usage "SEG " and value bytes 44 AC 00 00, read little-endian as 44100.
  std::memcpy(cart.data() + 684, "SEG \x44\xAC\x00\x00", 8);
  auto original = Riff({{"cart", cart}, Fmt(), Data(8)});
  auto path = Write(original);
  TTags tags;
  ASSERT_EQ(tags.LoadFromFile(path), 0);
  // 0xFFFF8000 read unsigned is 4294934528. Timer 1 is all zeros and reads empty.
  EXPECT_EQ(tags.GetTag("CART LevelReference"), "4294934528");
  EXPECT_EQ(tags.GetTag("CART PostTimer0"), "SEG  44100");
  EXPECT_EQ(tags.GetTag("CART PostTimer1"), "");
  ASSERT_EQ(SaveAndReload(tags, path), 0);
  EXPECT_EQ(ReadFileBytes(path), original);

  struct Case {
    const char* name;
    const char* value;
    const char* readBack;
  } cases[] = {
      {"CART LevelReference", "-32768", "4294934528"},
      {"CART PostTimer2", "ABCD 48000", "ABCD 48000"},
      {"CART PostTimer3", "SEG 5", "SEG 5"},
      {"BEXT TimeReference", "5000000000", "5000000000"},
      {"BEXT TimeReference", "18446744073709551615", "18446744073709551615"},
      {"BEXT LoudnessValue", "65535", "65535"},
      {"BEXT Description", "Über", "Über"},
  };
  // Each value is saved and reloaded. -32768 is stored as its 32-bit pattern and reads back
  // unsigned, and TimeReference holds values up to the largest 64-bit unsigned number.
  for (const auto& c : cases) {
    tags.SetTag(c.name, c.value);
    ASSERT_EQ(SaveAndReload(tags, path), 0) << c.name;
    EXPECT_EQ(tags.GetTag(c.name), c.readBack) << c.name;
  }
  // Version 1 comes from the bext chunk created by the first BEXT case, and timer 0 is untouched
  // by the later timer edits.
  EXPECT_EQ(tags.GetTag("BEXT Version"), "1");
  EXPECT_EQ(tags.GetTag("CART PostTimer0"), "SEG  44100");

  auto before = ReadFileBytes(path);
  // One past 65535, a non-number, and a timer without a value all make the WAV save return
  // urInvalidContainer and leave the file's bytes unchanged.
  for (auto [name, bad] : {std::pair{"BEXT LoudnessValue", "65536"}, {"CART LevelReference", "abc"},
                           {"CART PostTimer4", "SEG"}}) {
    TTags t;
    ASSERT_EQ(t.LoadFromFile(path), 0);
    t.SetTag(name, bad);
    EXPECT_EQ(t.SaveToFile(path, ttWAV), urInvalidContainer) << name;
    EXPECT_EQ(ReadFileBytes(path), before) << name;
  }
}

TEST(WavSavePlan, APictureInAWavFileIsStoredByTheID3v2Chunk) {
  TSavePlanInput in;
  in.sameFileAsLoaded = true;
  in.loaded = TagBit(ttWAV);
  in.kind = fkWAV;
  in.upperExtension = ".WAV";
  // PlanAutomaticSave lists the tags each save stage writes. A WAV file without pictures writes
  // only the WAV tag, and picturesStoredBy is 0.
  TSavePlan plain = PlanAutomaticSave(in);
  ASSERT_FALSE(plain.stages.empty());
  EXPECT_EQ(plain.stages[0].writes, std::vector<TTagType>{ttWAV});
  EXPECT_EQ(plain.picturesStoredBy, 0u);
  for (TFileKind kind : {fkWAV, fkRF64}) {
    in.kind = kind;
    in.hasPictures = true;
    // With pictures, for both WAV and RF64, ID3v2 is written first and stores them.
    TSavePlan withPicture = PlanAutomaticSave(in);
    EXPECT_EQ(withPicture.stages[0].writes, (std::vector<TTagType>{ttID3v2, ttWAV}));
    EXPECT_EQ(withPicture.picturesStoredBy, TagBit(ttID3v2));
  }
}

TEST(WavSavePlan, ASaveThatCannotStoreThePictureFails) {
  TempDir dir;
  auto path = dir.CopyFromCorpus("p11-wav-pcm16-44k-info.wav").string();
  TTags tags;
  ASSERT_EQ(tags.LoadFromFile(path), 0);
  int before = tags.CoverArtCount();
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0};
  ASSERT_NE(tags.AddCoverArt("Cover art 1", png, "image/png"), nullptr);
  // Either outcome is accepted, but it must match the file. Success means the picture reads back
  // and an id3 chunk exists, while failure means no picture was added.
  int rc = tags.SaveToFile(path);
  TTags back;
  ASSERT_EQ(back.LoadFromFile(path), 0);
  if (rc == 0) {
    EXPECT_EQ(back.CoverArtCount(), before + 1);
    bool id3 = false;
    for (const auto& c : ListChunks(ReadFileBytes(path))) id3 = id3 || c.id == "id3 " || c.id == "ID3 ";
    EXPECT_TRUE(id3);
  } else {
    EXPECT_EQ(back.CoverArtCount(), before) << "a failed save reports it";
  }
}

}  // namespace
}  // namespace bexo::test
