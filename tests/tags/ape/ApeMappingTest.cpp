/*
 * Checks how APEv2 tags in MP3, WavPack and Musepack files map to the unified tag set. It reads
 * corpus files against their JSON expectation files, saves edits to copies and checks which bytes
 * moved, and tests mapping rules on small files built byte by byte. ExpectAsInCorpus compares a
 * loaded set key by key with the JSON. LocateAPEv2Tail gives the tag's byte range, which the copy
 * tests use to show that the bytes before the tag, and an ID3v1 tag after it, survive each save.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "../../formats/ape/ApeBytes.h"
#include "cli/Loading.h"
#include "core/Checksum.h"
#include "core/Text.h"
#include "formats/ape/APEv2Tag.h"
#include "formats/wavpack/WavPackFile.h"
#include "support/TestSupport.h"
#include "tags/ApeMapping.h"
#include "tags/Tags.h"

namespace bexo::test {
namespace {

using json = nlohmann::json;

const char* kApeFiles[] = {"p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3", "p31-wavpack-16-stereo.wv",
                           "p32-musepack-sv8-q5.mpc"};

json Expected(const std::string& file) {
  std::ifstream in(CorpusDir() / "expected" / (file + ".json"));
  return json::parse(in);
}

// The APE part of an expected file: mutagen's view for WavPack and Musepack, the extra reader's on MP3.
json ExpectedApe(const std::string& file) {
  json e = Expected(file);
  if (e["extra_tags"].contains("apev2")) return e["extra_tags"]["apev2"];
  return e["native_tags"];
}

std::vector<std::string> Values(const TTags& t, const std::string& name) {
  std::vector<std::string> v;
  for (const auto& i : t.Tags)
    if (text::SameText(i->Name, name)) v.push_back(i->Value);
  return v;
}

// Loads with the APE tag merged last, so that its items are what the unified set shows.
void LoadApeFirst(TTags& tags, const std::string& path) {
  cli::ConfigureLikeFileList(tags);
  tags.TagLoadPriority = {ttAPEv2, ttFlac, ttOpusVorbis, ttMP4, ttWAV, ttID3v2, ttID3v1, ttWMA, ttNone};
  // These ASSERTs return only from this helper; the caller carries on, with the test already
  // marked failed.
  ASSERT_EQ(tags.LoadFromFile(path), 0);
  ASSERT_TRUE(tags.APEv2Tag->Loaded);
}

// Every item, picture and locator the expected file lists.
void ExpectAsInCorpus(TTags& tags, const json& ape, const std::string& path) {
  for (auto it = ape.begin(); it != ape.end(); ++it) {
    const std::string& key = it.key();
    SCOPED_TRACE(key);
    const json& vals = it.value();
    // An object carrying sha256 describes a picture. It is checked through the cover-art list by
    // digest, size, description and the picture type the key implies, not as a text item.
    if (vals[0].is_object() && vals[0].contains("sha256")) {
      TCoverArt* c = tags.CoverArt(key);
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(checksum::Sha256Hex(c->Stream), vals[0]["sha256"].get<std::string>());
      EXPECT_EQ(c->Stream.size(), vals[0]["size"].get<size_t>());
      EXPECT_EQ(c->Description, vals[0]["description"].get<std::string>());
      EXPECT_EQ(int(c->CoverType), APEv2PictureTypeOfKey(key));
      continue;
    }
    if (vals[0].is_object()) {  // external locator: not a unified item, listed by show
      EXPECT_TRUE(Values(tags, key).empty());
      // The locator must appear in the show --json output, among the locators of an APEv2 entry in
      // the first file's native list.
      auto r = RunCli({"show", "--json", path});
      json shown = json::parse(r.out);
      bool found = false;
      for (const auto& n : shown[0]["native"])
        if (n["type"] == "APEv2") {
          for (const auto& l : n["locators"]) found |= l["key"] == key && l["value"] == vals[0]["external"];
        }
      EXPECT_TRUE(found);
      continue;
    }
    // The JSON keeps Track as one "N/M" string while the set splits it: "3/12" expects TRACKNUMBER
    // 3 and TOTALTRACKS 12. Without a '/', find returns npos and both substrings are the whole
    // value.
    if (key == "Track") {
      std::string v = vals[0];
      EXPECT_EQ(Values(tags, "TRACKNUMBER"), std::vector<std::string>{v.substr(0, v.find('/'))});
      EXPECT_EQ(Values(tags, "TOTALTRACKS"), std::vector<std::string>{v.substr(v.find('/') + 1)});
      continue;
    }
    // Any other key must give exactly the listed values, in order.
    EXPECT_EQ(Values(tags, key), vals.get<std::vector<std::string>>());
  }
}

TEST(ApeCorpus, ReadsWhatTheExpectedFilesList) {
  for (const char* f : kApeFiles) {
    SCOPED_TRACE(f);
    TTags tags;
    LoadApeFirst(tags, CorpusFile(f).string());
    ExpectAsInCorpus(tags, ExpectedApe(f), CorpusFile(f).string());
    TAPEv2TailLayout L;
    {
      TOpenResult r;
      auto s = TFileStream::Open(CorpusFile(f).string(), TOpenMode::Read, r);
      L = LocateAPEv2Tail(*s);
    }
    // The loaded tag's size must equal the located range, and the range must end 32 bytes (the
    // APEv2 footer) after the footer offset the JSON records.
    EXPECT_EQ(tags.APEv2Tag->TagSize(), L.tagEnd - L.tagStart);
    EXPECT_EQ(L.tagEnd - 32, Expected(f)["layout"]["apev2_footer_offset"].get<int64_t>());
  }
}

TEST(ApeCorpus, WavPackAndMusepackThroughTheUnifiedSet) {
  struct Case {
    const char* file;
    TFileKind kind;
  } cases[] = {{"p31-wavpack-16-stereo.wv", fkWavPack}, {"p32-musepack-sv8-q5.mpc", fkMusepack}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    json e = Expected(c.file);
    TTags tags;
    cli::ConfigureLikeFileList(tags);
    ASSERT_EQ(tags.LoadFromFile(CorpusFile(c.file).string()), 0);
    // The file kind comes from the content: one of the cases is WavPack and the other Musepack.
    EXPECT_EQ(tags.LoadedKind, c.kind);
    const auto& a = *tags.SourceAudioAttributes;
    EXPECT_EQ(a.Channels(), e["stream"]["channels"].get<int>());
    EXPECT_EQ(a.SamplesPerSec(), e["stream"]["sample_rate"].get<uint32_t>());
    // A null bits_per_sample in the JSON stands for 0 in the attributes.
    EXPECT_EQ(a.BitsPerSample(), e["stream"]["bits_per_sample"].is_null() ? 0 : e["stream"]["bits_per_sample"].get<int>());
    double seconds = e["source"]["samples_per_channel"].get<double>() / e["source"]["sample_rate"].get<double>();
    // The duration may differ from samples over rate by 0.5%: 441000 samples at 44100 Hz allows 10
    // s ± 0.05 s.
    EXPECT_NEAR(a.PlayTime(), seconds, seconds * 0.005);
    EXPECT_GT(a.BitRate(), 0);
  }
  // A PCM WAV file read with the WavPack option on is no WavPack file.
  TTags tags;
  cli::ConfigureLikeFileList(tags);
  TOpenResult r;
  auto f = TFileStream::Open(CorpusFile("p11-wav-pcm16-44k-info.wav").string(), TOpenMode::Read, r);
  ASSERT_TRUE(f);
  tags.LoadFromStream(*f);
  EXPECT_EQ(tags.SourceAudioAttributes->WAVPackAttributes, nullptr);
}

class ApeCopies : public ::testing::Test {
 protected:
  TempDir dir;
  static TAPEv2TailLayout Layout(const std::filesystem::path& p) {
    TOpenResult r;
    auto s = TFileStream::Open(p.string(), TOpenMode::Read, r);
    return LocateAPEv2Tail(*s);
  }
  static bool SamePrefix(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int64_t n) {
    // False when either vector is shorter than n, so a file that shrank below the old tag start
    // fails instead of being compared out of range.
    return int64_t(a.size()) >= n && int64_t(b.size()) >= n && std::equal(a.begin(), a.begin() + n, b.begin());
  }
};

TEST_F(ApeCopies, TitleChangePictureAddedEverythingRemoved) {
  for (const char* f : kApeFiles) {
    SCOPED_TRACE(f);
    auto p = dir.CopyFromCorpus(f);
    auto original = ReadFileBytes(p);
    TAPEv2TailLayout before = Layout(p);
    json ape = ExpectedApe(f);

    // A title change.
    {
      TTags tags;
      LoadApeFirst(tags, p.string());
      tags.SetTag("Title", "A new title");
      ASSERT_EQ(tags.SaveToFile(p.string(), ttAPEv2), 0);
    }
    auto now = ReadFileBytes(p);
    // Bytes before the old tag start must be unchanged.
    EXPECT_TRUE(SamePrefix(now, original, before.tagStart));
    if (before.id3v1Offset >= 0) {
      // When an ID3v1 tag was present, the last 128 bytes must also match.
      EXPECT_TRUE(std::equal(original.end() - 128, original.end(), now.end() - 128));
    }
    {
      TTags tags;
      LoadApeFirst(tags, p.string());
      EXPECT_EQ(Values(tags, "Title"), std::vector<std::string>{"A new title"});
      // The other expected items are checked with Title dropped from the expectation.
      json rest = ape;
      rest.erase("Title");
      ExpectAsInCorpus(tags, rest, p.string());
    }

    // A picture added (a type the file does not hold yet).
    std::string png = PngBytes();
    {
      TTags tags;
      LoadApeFirst(tags, p.string());
      // The name given here is not kept. With type 6, the picture must come back under the key
      // "Cover Art (Media)", so the stored key follows the type.
      TCoverArt* c = tags.AddCoverArt("Cover art 3", std::vector<uint8_t>(png.begin(), png.end()), "image/png");
      c->CoverType = 6;
      c->Description = "disc";
      ASSERT_EQ(tags.SaveToFile(p.string(), ttAPEv2), 0);
    }
    {
      TTags tags;
      LoadApeFirst(tags, p.string());
      // Each of the three files held two pictures before, so three are expected now.
      ASSERT_EQ(tags.CoverArtCount(), 3);
      TCoverArt* c = tags.CoverArt("Cover Art (Media)");
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(c->CoverType, 6u);
      EXPECT_EQ(c->Description, "disc");
      EXPECT_EQ(std::string(c->Stream.begin(), c->Stream.end()), png);
      json rest = ape;
      rest.erase("Title");
      ExpectAsInCorpus(tags, rest, p.string());
    }
    now = ReadFileBytes(p);
    EXPECT_TRUE(SamePrefix(now, original, before.tagStart));

    // Every item removed: the tag goes, what followed it stays.
    {
      TTags tags;
      LoadApeFirst(tags, p.string());
      while (tags.Count() > 0) tags.Delete(0);
      tags.DeleteAllCoverArts();
      // The external locator is no unified item: it goes through the native tag.
      while (tags.APEv2Tag->DeleteFrameByName("Related")) {
      }
      ASSERT_EQ(tags.SaveToFile(p.string(), ttAPEv2), 0);
    }
    now = ReadFileBytes(p);
    // With every item gone, the expected file is the original with the tag's range cut out: the
    // bytes before tagStart, then the bytes from tagEnd on. Any ID3v1 tag therefore moves up.
    std::vector<uint8_t> expect(original.begin(), original.begin() + before.tagStart);
    expect.insert(expect.end(), original.begin() + before.tagEnd, original.end());
    EXPECT_EQ(now, expect);
    TTags tags;
    cli::ConfigureLikeFileList(tags);
    ASSERT_EQ(tags.LoadFromFile(p.string()), 0);
    EXPECT_FALSE(tags.APEv2Tag->Loaded);
    // status apeNoTag confirms that no APEv2 tail is found at all, beyond the loader reporting
    // none.
    EXPECT_EQ(Layout(p).status, apeNoTag);
  }
}

// Two saves, the second with a longer title, must place the APE tag at the old Lyrics3 offset,
// with the Lyrics3 block and the ID3v1 tag following it unchanged.
TEST_F(ApeCopies, Lyrics3BlockStaysBeforeTheID3v1Tag) {
  auto p = dir.CopyFromCorpus("p08-mpeg1-l3-lyrics3v2-id3v11.mp3");
  auto original = ReadFileBytes(p);
  TAPEv2TailLayout before = Layout(p);
  ASSERT_GE(before.lyricsOffset, 0);
  ASSERT_EQ(before.id3v1Offset, int64_t(original.size()) - 128);
  for (const char* title : {"With an APE tag", "Longer title, same place"}) {
    TTags tags;
    cli::ConfigureLikeFileList(tags);
    ASSERT_EQ(tags.LoadFromFile(p.string()), 0);
    tags.SetTag("TITLE", title);
    ASSERT_EQ(tags.SaveToFile(p.string(), ttAPEv2), 0);
  }
  auto now = ReadFileBytes(p);
  TAPEv2TailLayout after = Layout(p);
  ASSERT_EQ(after.status, apeSuccess);
  EXPECT_EQ(after.tagStart, before.lyricsOffset);
  EXPECT_TRUE(SamePrefix(now, original, before.lyricsOffset));
  // "LYRICSBEGIN" ... "LYRICS200" then "TAG", byte for byte as before.
  std::vector<uint8_t> tail(original.begin() + before.lyricsOffset, original.end());
  ASSERT_GE(now.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), now.end() - int64_t(tail.size())));
  EXPECT_EQ(after.lyricsOffset, after.tagEnd);
  // The range end-137 to end-125 spans the 9-byte "LYRICS200" end marker and the first 3 bytes of
  // the 128-byte ID3v1 tag.
  EXPECT_EQ(std::string(now.end() - 128 - 9, now.end() - 125), "LYRICS200TAG");
  TTags tags;
  cli::ConfigureLikeFileList(tags);
  ASSERT_EQ(tags.LoadFromFile(p.string()), 0);
  // The longer second title confirms that the second save, not only the first, reached the file.
  EXPECT_EQ(tags.APEv2Tag->ReadFrameByNameAsText("TITLE"), "Longer title, same place");
}

// ---- Mapping rules on byte-built files -----------------------------------------------------------

class ApeMapping : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path File(const ApeTagSpec& shape, bool id3v1 = true) {
    auto p = dir / "t.mpc";
    // Every call writes the same t.mpc: synthetic audio, the APE tag built from the spec, then an
    // optional ID3v1 tag. The previous file is overwritten.
    WriteFileBytes(p, id3v1 ? Cat({AudioBytes(), ApeTagBytes(shape), Id3v1Bytes()}) : Cat({AudioBytes(), ApeTagBytes(shape)}));
    return p;
  }
  static void Load(TTags& tags, const std::filesystem::path& p) { ASSERT_EQ(tags.LoadFromFile(p.string()), 0); }
  static TAPEv2Tag Native(const std::filesystem::path& p) {
    // Reads the native tag without the unified set, so the stored item names, order and formats
    // can be checked.
    TAPEv2Tag t;
    EXPECT_EQ(t.LoadFromFile(p.string()), apeSuccess);
    return t;
  }
  static std::string Raw(const TAPEv2Frame& f) { return {f.Stream.begin(), f.Stream.end()}; }
};

TEST_F(ApeMapping, TrackSplitAndJoin) {
  auto p = File({{{"Track", "3/12"}, {"Title", "T"}}}, /*id3v1=*/false);
  TTags tags;
  Load(tags, p);
  EXPECT_EQ(Values(tags, "TRACKNUMBER"), std::vector<std::string>{"3"});
  EXPECT_EQ(Values(tags, "TOTALTRACKS"), std::vector<std::string>{"12"});
  tags.SetTag("TOTALTRACKS", "13");
  ASSERT_EQ(tags.SaveToFile(p.string(), ttAPEv2), 0);
  TAPEv2Tag n = Native(p);
  ASSERT_EQ(n.Count(), 2);
  // The two unified fields go back into the one stored Track item as "3/13"; no TRACKNUMBER or
  // TOTALTRACKS item is written.
  EXPECT_EQ(n.Frames[0]->Name, "Track");  // the stored spelling stays
  EXPECT_EQ(Raw(*n.Frames[0]), "3/13");
  EXPECT_EQ(n.FrameTypeCount("TRACKNUMBER") + n.FrameTypeCount("TOTALTRACKS"), 0);

  TTags again;
  Load(again, p);
  again.Delete(again.Exists("TOTALTRACKS"));
  ASSERT_EQ(again.SaveToFile(p.string(), ttAPEv2), 0);
  n = Native(p);
  // With TOTALTRACKS deleted, only the number remains, with no slash.
  EXPECT_EQ(Raw(*n.Frames[0]), "3");

  // Items of those names already in the set (from a tag merged earlier) give way to the split.
  TTags merged;
  merged.APEv2Tag->AddTextFrame("Track", "4/9");
  merged.APEv2Tag->Loaded = true;
  merged.Add("TRACKNUMBER")->Value = "4";
  merged.Add("TOTALTRACKS")->Value = "10";
  merged.LoadAPEv2Tags();
  EXPECT_EQ(Values(merged, "TRACKNUMBER"), std::vector<std::string>{"4"});
  // The set held 4 and 10 while the APE item says 4/9. After the merge each name has exactly one
  // value, 4 and 9, so the earlier items were replaced, not added to.
  EXPECT_EQ(Values(merged, "TOTALTRACKS"), std::vector<std::string>{"9"});
}

TEST_F(ApeMapping, SeveralValuesOfOneKey) {
  // A NUL byte separates values inside one APE text item, so the 3-byte value A, NUL, B loads as
  // two Artist values.
  auto p = File({{{"Artist", std::string("A\0B", 3)}, {"Genre", "Rock"}}}, /*id3v1=*/false);
  TTags tags;
  Load(tags, p);
  EXPECT_EQ(Values(tags, "Artist"), (std::vector<std::string>{"A", "B"}));
  tags.Add("Genre")->Value = "Pop";
  tags.Delete(tags.Exists("Artist"));  // only the value A goes
  ASSERT_EQ(tags.SaveToFile(p.string(), ttAPEv2), 0);
  TAPEv2Tag n = Native(p);
  ASSERT_EQ(n.Count(), 2);
  EXPECT_EQ(Raw(*n.Frames[0]), "B");
  // The added Pop joins the stored Rock in a single item, NUL-separated: 8 bytes.
  EXPECT_EQ(Raw(*n.Frames[1]), std::string("Rock\0Pop", 8));

  TTags copy;
  copy.Assign(tags);
  // Assign copies both Genre values of the set. The native tag below, with two separate Genre
  // items, stays at two items after its own Assign.
  EXPECT_EQ(Values(copy, "Genre"), (std::vector<std::string>{"Rock", "Pop"}));
  TAPEv2Tag twice;
  twice.AddTextFrame("Genre", "Rock");
  twice.AddTextFrame("Genre", "Pop");
  TAPEv2Tag c;
  c.Assign(twice);
  EXPECT_EQ(c.Count(), 2);
}

TEST_F(ApeMapping, BinaryDataLocatorsAndTextThatLooksBinary) {
  std::string blob = "notes" + std::string(1, '\0') + "raw";
  // The items given a third value are the ones the checks below expect as binary data and as a
  // locator; neither enters the unified set.
  auto p = File({{{"Blob", blob, 2}, {"Related", "https://example.org", 4}, {"Note", "BINARY but text"}}}, /*id3v1=*/false);
  TTags tags;
  Load(tags, p);
  EXPECT_TRUE(Values(tags, "Blob").empty());
  EXPECT_TRUE(Values(tags, "Related").empty());
  EXPECT_EQ(Values(tags, "Note"), std::vector<std::string>{"BINARY but text"});
  tags.SetTag("Note", "BINARY 12 KB");
  ASSERT_EQ(tags.SaveToFile(p.string(), ttAPEv2), 0);
  TAPEv2Tag n = Native(p);
  ASSERT_EQ(n.Count(), 3);
  EXPECT_EQ(Raw(*n.Frames[0]), blob);
  EXPECT_EQ(n.Frames[0]->Format, ffBinary);
  EXPECT_EQ(n.Frames[1]->ItemType(), aitLocator);
  EXPECT_EQ(Raw(*n.Frames[2]), "BINARY 12 KB");
  // A text value that begins with "BINARY" stays text on load and on save. The binary and locator
  // items, which the set never held, are written back with their bytes and kinds.
  EXPECT_EQ(n.Frames[2]->Format, ffText);
}

TEST_F(ApeMapping, PicturesByTypeAndKeptWhenNotParsed) {
  std::string jpeg = JpegBytes();
  auto p = File({{{"Title", "T"}, {"Cover Art (Back)", "b.jpg" + std::string(1, '\0') + jpeg, 2}}});
  TTags plain;
  plain.ParseCoverArts = false;
  Load(plain, p);
  // With ParseCoverArts off, no picture enters the set, yet the title save keeps the stored back
  // cover. A parsing load then finds it with type 4 and the description that preceded the NUL.
  EXPECT_EQ(plain.CoverArtCount(), 0);
  plain.SetTag("Title", "U");
  ASSERT_EQ(plain.SaveToFile(p.string(), ttAPEv2), 0);
  TTags tags;
  Load(tags, p);
  ASSERT_EQ(tags.CoverArtCount(), 1);
  EXPECT_EQ(tags.CoverArts[0]->CoverType, 4u);
  EXPECT_EQ(tags.CoverArts[0]->MIMEType, "image/jpeg");
  EXPECT_EQ(tags.CoverArts[0]->Description, "b.jpg");

  // A second back cover cannot share the key: the save fails and names the type.
  auto bytes = ReadFileBytes(p);
  TCoverArt* c = tags.AddCoverArt("x", std::vector<uint8_t>(jpeg.begin(), jpeg.end()), "image/jpeg");
  c->CoverType = 4;
  // A second type-4 picture would need the key the first already uses. The save is refused,
  // LastError names the type, and the file's bytes stay as they were.
  EXPECT_NE(tags.SaveToFile(p.string(), ttAPEv2), 0);
  EXPECT_NE(tags.APEv2Tag->LastError.find("type 4"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(p), bytes);
  // As type 3, the same picture saves under the Front key next to the Back one.
  c->CoverType = 3;
  ASSERT_EQ(tags.SaveToFile(p.string(), ttAPEv2), 0);
  TAPEv2Tag n = Native(p);
  EXPECT_GE(n.FrameExists("Cover Art (Back)"), 0);
  EXPECT_GE(n.FrameExists("Cover Art (Front)"), 0);

  TTags other;
  // The function returns true when it added pictures, giving 2 here, and false for an empty tag.
  EXPECT_TRUE(LoadAPEv2CoverArts(other, n));
  EXPECT_EQ(other.CoverArtCount(), 2);
  EXPECT_FALSE(LoadAPEv2CoverArts(other, TAPEv2Tag()));
}

TEST_F(ApeMapping, InvolvedPeopleLists) {
  auto p = File({{{"TIPL", "producer\r\nAnn\r\n"}, {"TMCL", "guitar only"}}});
  TTags tags;
  Load(tags, p);
  // A TIPL stored as role and name on CRLF-terminated lines loads as "producer=Ann" followed by a
  // CRLF. A TMCL value without line breaks passes through unchanged.
  EXPECT_EQ(Values(tags, "TIPL"), std::vector<std::string>{"producer=Ann\r\n"});
  EXPECT_EQ(Values(tags, "TMCL"), std::vector<std::string>{"guitar only"});
  tags.SetList("TIPL", {"producer=Ann", "engineer=Bo"});
  ASSERT_EQ(tags.SaveToFile(p.string(), ttAPEv2), 0);
  TAPEv2Tag n = Native(p);
  // SetList writes each role=name pair as role CRLF name CRLF, one after another in a single item.
  EXPECT_EQ(Raw(*n.Frames[0]), "producer\r\nAnn\r\nengineer\r\nBo\r\n");
  EXPECT_EQ(Raw(*n.Frames[1]), "guitar only");
}

TEST_F(ApeMapping, DamagedTagIsNeitherLoadedNorOverwritten) {
  ApeTagSpec bad{{{"Title", "T"}}};
  // With a header size of 999, the loader records Failed for APEv2. The save then refuses with
  // urInvalidContainer and leaves every byte in place.
  bad.headerSize = 999;
  auto p = File(bad);
  auto bytes = ReadFileBytes(p);
  TTags tags;
  Load(tags, p);
  EXPECT_FALSE(tags.APEv2Tag->Loaded);
  EXPECT_EQ(tags.LoadStates[ttAPEv2], TLoadState::Failed);
  tags.SetTag("TITLE", "X");
  EXPECT_EQ(tags.SaveToFile(p.string(), ttAPEv2), urInvalidContainer);
  EXPECT_EQ(ReadFileBytes(p), bytes);
}

TEST_F(ApeMapping, ShowDescribesVersionSizeAndLocators) {
  // The show output for this spec must report version "1.0", the tag's exact byte size and the
  // Related locator; for the second file only the size is checked.
  ApeTagSpec v1{{{"Title", "T"}, {"Related", "file:///x", 4}}, 1000, false};
  auto p = File(v1);
  auto r = RunCli({"show", "--json", p.string()});
  json j = json::parse(r.out);
  json ape;
  for (const auto& n : j[0]["native"])
    if (n["type"] == "APEv2") ape = n;
  ASSERT_FALSE(ape.is_null());
  EXPECT_EQ(ape["version"], "1.0");
  EXPECT_EQ(ape["size"], ApeTagBytes(v1).size());
  EXPECT_EQ(ape["locators"][0]["key"], "Related");
  EXPECT_EQ(ape["locators"][0]["value"], "file:///x");

  auto p2 = File({{{"Title", "T"}}});
  j = json::parse(RunCli({"show", "--json", p2.string()}).out);
  for (const auto& n : j[0]["native"]) {
    if (n["type"] == "APEv2") {
      EXPECT_EQ(n["size"], ApeTagBytes({{{"Title", "T"}}}).size());
    }
  }
}

}  // namespace
}  // namespace bexo::test
