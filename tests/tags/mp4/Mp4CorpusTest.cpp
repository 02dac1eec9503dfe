// The M4A files of the corpus through the unified tag set: what independent readers found, and
// edits on copies with moov before and after the media, checked sample by sample.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "core/Checksum.h"
#include "formats/mp4/MP4Tag.h"
#include "formats/mp4/Mp4Fixture.h"
#include "support/TestSupport.h"
#include "tags/Tags.h"

using namespace bexo;
using namespace mp4fx;

namespace {

// Each test runs over these corpus files, and the edit test builds both a moov-first and a
// moov-last copy of each, so a file's stored layout does not limit which layout gets tested.
const char* kFiles[] = {"p27-m4a-aac-moov-last.m4a", "p28-m4a-aac-moov-first-free.m4a",
                        "p29-m4a-alac-16-moov-last.m4a"};

// Reads the expected-results JSON for a corpus file from the "expected" folder beside it; a
// missing or malformed file makes the parse throw, which fails the test.
nlohmann::json Expected(const std::string& file) {
  std::ifstream in(test::CorpusDir() / "expected" / (file + ".json"));
  return nlohmann::json::parse(in);
}

// Writes the low n bytes of v most significant first: v = 0x0102 with n = 4 writes 00 00 01 02 at
// b[at..at+3], and higher bits than n bytes are dropped.
void PutBe(Bytes& b, size_t at, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * (n - 1 - i)));
}

// Moves every chunk offset with the top-level atom it points into.
void MapOffsets(Bytes& moov, size_t from, size_t to, const std::vector<std::pair<Box, int64_t>>& moves) {
  // Descends only through trak, mdia, minf and stbl to reach the chunk offset tables. In stco and
  // co64 the entry count sits 12 bytes into the box, past the 8-byte header and 4 bytes of version
  // and flags, and the entries start at 16.
  for (const auto& b : Boxes(moov, from, to)) {
    if (b.type == "trak" || b.type == "mdia" || b.type == "minf" || b.type == "stbl") {
      MapOffsets(moov, b.pos + b.header, b.pos + b.size, moves);
    } else if (b.type == "stco" || b.type == "co64") {
      int w = b.type == "stco" ? 4 : 8;
      uint32_t n = uint32_t(Be(moov, b.pos + 12, 4));
      for (uint32_t i = 0; i < n; ++i) {
        // Entry i of an stco box (4-byte entries) at b.pos = 100 lies at 100 + 16 + 4i, so entry 2
        // is at 124.
        size_t at = b.pos + 16 + i * size_t(w);
        uint64_t v = Be(moov, at, w);
        for (const auto& [box, delta] : moves)
          if (v >= box.pos && v < box.pos + box.size) PutBe(moov, at, uint64_t(int64_t(v) + delta), w);
      }
    }
  }
}

// The same file with moov put before (or after) every other atom but ftyp.
Bytes Relayout(const Bytes& f, bool moovFirst) {
  // top[0] is kept first (ftyp), and the relative order of the other atoms is kept.
  auto top = Boxes(f, 0, f.size());
  const Box* moov = Find(top, "moov");
  std::vector<Box> order;
  order.push_back(top[0]);
  if (moovFirst) order.push_back(*moov);
  for (size_t i = 1; i < top.size(); ++i)
    if (top[i].type != "moov") order.push_back(top[i]);
  if (!moovFirst) order.push_back(*moov);
  // Each move is new position minus old. With ftyp of 32 bytes, mdat at 32 (1000 bytes) and moov
  // at 1032 (500 bytes), moov first puts mdat at 532, so its delta is +500 and a chunk offset of
  // 40 becomes 540.
  std::vector<std::pair<Box, int64_t>> moves;
  size_t pos = 0;
  for (const auto& b : order) {
    moves.push_back({b, int64_t(pos) - int64_t(b.pos)});
    pos += b.size;
  }
  Bytes out;
  for (const auto& b : order) {
    Bytes part(f.begin() + long(b.pos), f.begin() + long(b.pos + b.size));
    // Only moov's copy is patched, scanning its children from just past its header; the moves hold
    // old positions, matching the offsets still stored in it.
    if (b.type == "moov") MapOffsets(part, b.header, part.size(), moves);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// Keeps load order, so the comparisons below also check that no item moved.
std::vector<std::pair<std::string, std::string>> Items(const TTags& t) {
  std::vector<std::pair<std::string, std::string>> v;
  for (const auto& i : t.Tags) v.emplace_back(i->Name, i->Value);
  return v;
}

}  // namespace

TEST(Mp4Corpus, ReadsWhatIndependentReadersFound) {
  for (const char* file : kFiles) {
    SCOPED_TRACE(file);
    auto exp = Expected(file);
    TTags tags;
    ASSERT_EQ(tags.LoadFromFile(test::CorpusFile(file).string()), 0);
    ASSERT_TRUE(tags.MP4Tag->Loaded);

    std::map<std::string, std::vector<std::string>> shown;
    // Groups the values shown for the MP4 entry by field id, in their order, to match the JSON's
    // lists.
    for (const auto& n : tags.NativeTagInfos())
      if (n.type == "MP4")
        for (const auto& f : n.fields) shown[f.id].push_back(f.value);
    for (const auto& [key, values] : exp["native_tags"].items()) {
      // Pictures are checked by SHA-256 and MIME type below, not by their shown text.
      if (key == "covr") continue;
      std::vector<std::string> want;
      for (const auto& v : values) want.push_back(v.get<std::string>());
      EXPECT_EQ(shown[key], want) << key;
    }

    const auto& covers = exp["native_tags"]["covr"];
    ASSERT_EQ(tags.CoverArtCount(), int(covers.size()));
    for (size_t i = 0; i < covers.size(); ++i) {
      EXPECT_EQ(checksum::Sha256Hex(tags.CoverArts[i]->Stream), covers[i]["sha256"].get<std::string>());
      EXPECT_EQ(tags.CoverArts[i]->MIMEType, covers[i]["mime"].get<std::string>());
    }

    std::vector<std::string> artists;
    tags.GetMultipleList("ARTIST", artists);
    // Only the count of artists is compared with the expected artist atom's values, not the texts.
    EXPECT_EQ(artists.size(), exp["native_tags"]["\xC2\xA9" "ART"].size());
    EXPECT_EQ(tags.GetTag("TRACKNUMBER") + "/" + tags.GetTag("TOTALTRACKS"), "3/12");

    const auto& src = exp["source"];
    EXPECT_EQ(tags.SourceAudioAttributes->Channels(), src["channels"].get<int>());
    // Sample rate and play time may differ from the independent readers' figures by up to 0.5 % of
    // the expected value.
    EXPECT_NEAR(tags.SourceAudioAttributes->SamplesPerSec(), src["sample_rate"].get<double>(),
                src["sample_rate"].get<double>() * 0.005);
    EXPECT_NEAR(tags.SourceAudioAttributes->PlayTime(), src["seconds"].get<double>(), src["seconds"].get<double>() * 0.005);
  }
}

// Title change, a 300 KB picture, every item removed: on copies with moov first and moov last.
TEST(Mp4Corpus, EditsKeepEverySampleWhereTheTableSays) {
  // Seed 7 gives the same picture on every run; its first two bytes are the JPEG start marker, to
  // match the MIME type passed.
  std::mt19937 rng(7);
  Bytes picture(300 * 1024);
  for (auto& b : picture) b = uint8_t(rng());
  picture[0] = 0xFF, picture[1] = 0xD8;
  for (const char* file : kFiles) {
    Bytes corpus = test::ReadFileBytes(test::CorpusFile(file));
    for (bool moovFirst : {true, false}) {
      Bytes original = Relayout(corpus, moovFirst);
      // The sample list of the unedited copy, the reference every save below is compared to.
      auto samples = Samples(original);
      ASSERT_FALSE(samples.empty());
      for (int scenario = 0; scenario < 3; ++scenario) {
        SCOPED_TRACE(std::string(file) + (moovFirst ? " moov first" : " moov last") + " scenario " +
                     std::to_string(scenario));
        // Each scenario writes a fresh copy in its own temp dir, so no scenario sees an earlier
        // save.
        test::TempDir dir;
        std::string path = (dir / "copy.m4a").string();
        test::WriteFileBytes(path, original);
        TTags tags;
        ASSERT_EQ(tags.LoadFromFile(path), 0);
        auto before = Items(tags);
        if (scenario == 0) tags.SetTag("TITLE", "A new title");
        if (scenario == 1) tags.AddCoverArt("big", picture, "image/jpeg");
        if (scenario == 2) {
          while (tags.Count() > 0) tags.Delete(0);
          tags.DeleteAllCoverArts();
        }
        ASSERT_EQ(tags.SaveToFile(path), 0);
        Bytes saved = test::ReadFileBytes(path);
        EXPECT_EQ(Samples(saved), samples);

        TTags back;
        ASSERT_EQ(back.LoadFromFile(path), 0);
        if (scenario == 0) {
          EXPECT_EQ(back.GetTag("TITLE"), "A new title");
          auto after = Items(back);
          for (auto& i : before)
            if (i.first == "TITLE") i.second = "A new title";
          EXPECT_EQ(after, before);
          // Every corpus file is expected to hold two pictures that a title change keeps; scenario
          // 1 expects the added one as the third.
          EXPECT_EQ(back.CoverArtCount(), 2);
        }
        if (scenario == 1) {
          EXPECT_EQ(Items(back), before);
          ASSERT_EQ(back.CoverArtCount(), 3);
          EXPECT_EQ(back.CoverArts[2]->Stream, picture);
        }
        if (scenario == 2) {
          EXPECT_EQ(back.Count(), 0);
          EXPECT_EQ(back.CoverArtCount(), 0);
        }
        EXPECT_EQ(back.SourceAudioAttributes->SamplesPerSec(), 44100u);

        // A second identical save changes nothing.
        ASSERT_EQ(back.SaveToFile(path), 0);
        EXPECT_EQ(test::ReadFileBytes(path), saved);
      }

      // A change that fits the room keeps the layout: the same size, every sample where it was.
      // (Its bytes go in place where one write within one page carries them, else by a rewrite.)
      test::TempDir dir;
      std::string path = (dir / "fit.m4a").string();
      test::WriteFileBytes(path, original);
      TTags tags;
      ASSERT_EQ(tags.LoadFromFile(path), 0);
      // A title of as many 'x' bytes as the old one has the same byte length, so the tag needs no
      // more room and the file size must not change.
      tags.SetTag("TITLE", std::string(tags.GetTag("TITLE").size(), 'x'));
      ASSERT_EQ(tags.SaveToFile(path), 0);
      Bytes saved = test::ReadFileBytes(path);
      EXPECT_EQ(saved.size(), original.size());
      EXPECT_EQ(Samples(saved), samples);
    }
  }
}

TEST(Mp4Corpus, ShowListsTheNativeEntry) {
  // The JSON output may be one object or an array of them; the test takes the first file and needs
  // an MP4 native entry with a positive size.
  auto r = test::RunCli({"show", "--json", test::CorpusFile(kFiles[0]).string()});
  ASSERT_EQ(r.status, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  const auto& file = j.is_array() ? j[0] : j;
  bool found = false;
  for (const auto& n : file["native"])
    if (n["type"] == "MP4") {
      found = true;
      EXPECT_GT(n["size"].get<int64_t>(), 0);
    }
  EXPECT_TRUE(found);
}
