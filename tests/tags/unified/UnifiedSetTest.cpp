/*
 * Tests the in-memory unified tag set: name lookups, list values, item and picture edits, picture
 * detection, refusal of paths that are not regular files, result translation, and change tracking.
 * Each test builds its own TTags, so no test depends on another. In the last test, ResetBaseline
 * fixes the reference state, and Changes compares the current items and pictures against it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "core/Text.h"
#include "support/TestSupport.h"
#include "tags/Tags.h"

namespace bexo {
namespace {

// "Artist", "ARTIST" and "artist" count as one name. Exists therefore returns the first index, 0,
// and TypeCount returns 3.
TEST(UnifiedSet, ItemLookupsFoldOnlyAsciiCase) {
  TTags t;
  t.Add("Artist")->Value = "A";
  t.Add("ARTIST")->Value = "a";
  t.Add("artist")->Value = "B";
  t.Add("TITLE")->Value = "T";
  EXPECT_EQ(t.Exists("artist"), 0);
  EXPECT_EQ(t.TypeCount("ARTIST"), 3);
  EXPECT_EQ(t.GetTag("title"), "T");
  // An empty name matches no item and gives -1.
  EXPECT_EQ(t.Exists(""), -1);
  std::vector<std::string> values;
  // The expected list leaves out "a", the value that differs from "A" only in case.
  EXPECT_TRUE(t.GetMultipleList("artist", values));
  EXPECT_EQ(values, (std::vector<std::string>{"A", "B"}));
  // SetTag changes only the first item of a name.
  EXPECT_EQ(t.SetTag("ARTIST", "X"), 0);
  EXPECT_EQ(t.Tags[1]->Value, "a");
  // ALBUM is not present, so SetTag appends it after the four items at 0..3 and returns its index,
  // 4.
  EXPECT_EQ(t.SetTag("ALBUM", "New"), 4);
  // Clear removes every ARTIST item in any case and returns how many it removed. Five items minus
  // three leaves TITLE and ALBUM, so Count is 2.
  EXPECT_EQ(t.Clear("artist"), 3);
  EXPECT_EQ(t.Count(), 2);
  // An index past the end, a negative index and an unknown name each return false.
  EXPECT_FALSE(t.Delete(5));
  EXPECT_FALSE(t.Remove(-1));
  EXPECT_FALSE(t.Delete("missing"));
}

TEST(UnifiedSet, ListItemsAreLinesEndingInCrLf) {
  TTags t;
  // Each value is followed by CRLF, the last one included. GetAsList splits the text back without
  // the terminators.
  int i = t.SetList("TIPL", {"producer=A", "mix=B"});
  EXPECT_EQ(t.Tags[size_t(i)]->Value, "producer=A\r\nmix=B\r\n");
  std::vector<std::string> back;
  t.Tags[size_t(i)]->GetAsList(back);
  EXPECT_EQ(back, (std::vector<std::string>{"producer=A", "mix=B"}));
}

TEST(UnifiedSet, RemoveEmptyTagsAndTagSelfOperations) {
  TTags t;
  t.Add("A")->Value = "";
  t.Add("B")->Value = "b";
  t.Add("C")->Value = "";
  // Both items with an empty Value go. B moves to index 0, and GetIndex reports that new place.
  t.RemoveEmptyTags();
  ASSERT_EQ(t.Count(), 1);
  EXPECT_EQ(t.Tags[0]->Name, "B");
  EXPECT_EQ(t.Tags[0]->GetIndex(), 0);
  TTag copy;
  // The second Assign, made after the source changes to ettTXXX, shows that ExtTagType is copied.
  // Clear then resets it to ettUnknown.
  copy.Assign(t.Tags[0].get());
  t.Tags[0]->ExtTagType = ettTXXX;
  copy.Assign(t.Tags[0].get());
  EXPECT_EQ(copy.ExtTagType, ettTXXX);
  copy.Clear();
  EXPECT_EQ(copy.ExtTagType, ettUnknown);
  // An item's own Delete removes it from the set that holds it.
  EXPECT_TRUE(t.Tags[0]->Delete());
  EXPECT_EQ(t.Count(), 0);
}

TEST(UnifiedSet, PictureKindsByTheirFirstBytes) {
  struct Case {
    std::vector<uint8_t> bytes;
    TTagPictureFormat format;
  } cases[] = {
      {{0xFF, 0xD8, 0xFF}, tpfJPEG},
      {{0x89, 0x50, 0x4E, 0x47}, tpfPNG},
      {{'G', 'I', 'F', '8'}, tpfGIF},
      {{'B', 'M', 0}, tpfBMP},
      {{'I', 'I', '*', 0}, tpfTIFF},
      {{'M', 'M', 0, '*'}, tpfTIFF},
      {{'M', 'M', 0}, tpfUnknown},  // three bytes cannot be TIFF
      {{0xFF, 0xD8}, tpfUnknown},   // two bytes are too few
      {{}, tpfUnknown},
  };
  // Only the leading bytes decide. JPEG needs three bytes and TIFF needs four ("II*\0" or
  // "MM\0*"), so shorter or empty streams give tpfUnknown.
  for (const auto& c : cases) EXPECT_EQ(TTags::PictureStreamType(c.bytes), c.format);
  // The MIME match ignores case and accepts "jpg". A type with no known format gives tpfUnknown.
  EXPECT_EQ(TTags::MIMETypeToPictureFormat("IMAGE/JPG"), tpfJPEG);
  EXPECT_EQ(TTags::MIMETypeToPictureFormat("image/webp"), tpfUnknown);
}

TEST(UnifiedSet, AddCoverArtFromAFile) {
  test::TempDir dir;
  auto png = dir / "front.png";
  test::WriteFileBytes(png, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});
  TTags t;
  // Loading from a path fills the MIME type and format as PNG and uses the file's base name as the
  // description. The stream holds all 8 written bytes.
  TCoverArt* c = t.AddCoverArt("Cover art 1", png.string());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->MIMEType, "image/png");
  EXPECT_EQ(c->PictureFormat, tpfPNG);
  EXPECT_EQ(c->Description, "front.png");
  EXPECT_EQ(c->Stream.size(), 8u);
  // CoverArt finds the picture by name regardless of ASCII case.
  EXPECT_EQ(t.CoverArt("COVER ART 1"), c);
  // A missing file and a directory both give nullptr and add nothing, so the count stays 1.
  EXPECT_EQ(t.AddCoverArt("x", (dir / "missing.png").string()), nullptr);
  EXPECT_EQ(t.AddCoverArt("x", dir.path().string()), nullptr);
  EXPECT_EQ(t.CoverArtCount(), 1);
  // A picture added with no source gets "No description".
  TCoverArt* bare = t.AddCoverArt("Cover art 2");
  EXPECT_EQ(bare->Description, "No description");
  EXPECT_TRUE(bare->Delete());
  // After bare is deleted, one picture is left, so index 3 is out of range.
  EXPECT_FALSE(t.DeleteCoverArt(3));
}

TEST(UnifiedSet, LoadAndSaveRefuseWhatIsNotARegularFile) {
  test::TempDir dir;
  auto fifo = dir / "pipe.mp3";
  // The FIFO has an .mp3 name, so only a check of the file's type, not its extension, can refuse
  // it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TTags t;
  t.Add("TITLE")->Value = "x";
  // A failed load empties the set: the TITLE item added before it is gone.
  EXPECT_EQ(t.LoadFromFile((dir / "missing.mp3").string()), urCannotOpen);
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(t.LoadFromFile(dir.path().string()), urCannotOpen);
  EXPECT_EQ(t.LoadFromFile(fifo.string()), urCannotOpen);
  t.Add("TITLE")->Value = "x";
  EXPECT_EQ(t.SaveToFile((dir / "missing.mp3").string()), urCannotOpen);
  EXPECT_EQ(t.SaveToFile(fifo.string()), urCannotOpen);
  // A directory is refused even when the tag type is given explicitly.
  EXPECT_EQ(t.SaveToFile(dir.path().string(), ttID3v1), urCannotOpen);
  // The refused save to a missing path must not create the file.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.mp3"));
  TMemoryStream empty;
  EXPECT_EQ(t.LoadFromStream(empty), urCannotOpen);
}

TEST(UnifiedSet, ResultTranslationTables) {
  // The same reader code maps differently per tag type. For example, 10 gives 13 for ID3v2, 14 for
  // Ogg and 65535 for APEv2.
  EXPECT_EQ(TTags::TranslateResult(ttID3v2, 10), 13);
  EXPECT_EQ(TTags::TranslateResult(ttWAV, 11), 14);
  EXPECT_EQ(TTags::TranslateResult(ttAPEv2, 10), 65535);
  EXPECT_EQ(TTags::TranslateResult(ttOpusVorbis, 10), 14);
  EXPECT_EQ(TTags::TranslateResult(ttFlac, 7), 9);
  EXPECT_EQ(TTags::TranslateResult(ttMP4, 12), 20);
  EXPECT_EQ(TTags::TranslateResult(ttID3v1, 3), 5);
  EXPECT_EQ(TTags::TranslateResult(ttID3v1, 1), 65535);
  EXPECT_EQ(TTags::TranslateResult(ttWMA, 1), 2);
  // 65535 becomes 255 so that it fits an exit status, while a small code such as 7 passes through
  // unchanged.
  EXPECT_EQ(ExitStatusFor(65535), 255);
  EXPECT_EQ(ExitStatusFor(7), 7);
}

TEST(UnifiedSet, WmaCannotBeWrittenToAStream) {
  TTags t;
  TMemoryStream s(std::vector<uint8_t>(100, 0));
  // Even a 100-byte stream is refused for WMA.
  EXPECT_EQ(t.SaveToStream(s, true, ttWMA), urFormatNotSupported);
}

TEST(UnifiedSet, AssignOfItselfChangesNothing) {
  TTags t;
  t.Add("TITLE")->Value = "kept";
  EXPECT_TRUE(t.Assign(t));
  EXPECT_EQ(t.GetTag("TITLE"), "kept");
}

TEST(UnifiedSet, ChangesAreJudgedNameByNameAgainstTheBaseline) {
  TTags t;
  auto add = [&](const char* name, const char* value, const char* lang = "", const char* desc = "") {
    TTag* i = t.Add(name);
    i->Value = value;
    i->Language = lang;
    i->Description = desc;
  };
  add("TITLE", "T");
  add("ARTIST", "A");
  add("ARTIST", "B");
  add("COMMENT", "c", "eng", "d");
  add("GENRE", "G");
  t.AddCoverArt("Cover art 1", std::vector<uint8_t>{1, 2, 3}, "image/png");
  // The state recorded here is what every later Changes call compares against.
  t.ResetBaseline();
  EXPECT_FALSE(t.Changes().Any());

  struct Case {
    const char* what;
    std::function<void(TTags&)> edit;
    std::vector<std::string> names;
    bool pictures;
  };
  // The first five cases count as no change: the same value again, a value a name already holds, a
  // blank value, a language padded with blanks, and items of different names moved past each
  // other. Value order within a name, description and language do count. Picture bytes, picture
  // type and picture removal set pictures, but renaming a picture does not.
  const Case cases[] = {
      {"same value set again", [](TTags& s) { s.SetTag("title", "T"); }, {}, false},
      {"a value repeated", [](TTags& s) { s.Add("ARTIST")->Value = "B"; }, {}, false},
      {"a blank value", [](TTags& s) { s.Add("MOOD")->Value = " "; }, {}, false},
      {"language blanks", [](TTags& s) { s.Tags[3]->Language = " eng "; }, {}, false},
      {"interleaving of names", [](TTags& s) { std::swap(s.Tags[0], s.Tags[4]); }, {}, false},
      {"a new value", [](TTags& s) { s.SetTag("TITLE", "U"); }, {"TITLE"}, false},
      {"values reordered", [](TTags& s) { std::swap(s.Tags[1], s.Tags[2]); }, {"ARTIST"}, false},
      {"a value added", [](TTags& s) { s.Add("Artist")->Value = "C"; }, {"ARTIST"}, false},
      {"a new name", [](TTags& s) { s.Add("Mood")->Value = "calm"; }, {"Mood"}, false},
      {"a name removed", [](TTags& s) { s.Remove(4); }, {"GENRE"}, false},
      {"a description", [](TTags& s) { s.Tags[3]->Description = "e"; }, {"COMMENT"}, false},
      {"a language", [](TTags& s) { s.Tags[3]->Language = "deu"; }, {"COMMENT"}, false},
      {"picture bytes", [](TTags& s) { s.CoverArts[0]->Stream.push_back(4); }, {}, true},
      {"picture type", [](TTags& s) { s.CoverArts[0]->CoverType = 4; }, {}, true},
      {"picture removed", [](TTags& s) { s.DeleteCoverArt(0); }, {}, true},
      {"picture renamed only", [](TTags& s) { s.CoverArts[0]->Name = "Front"; }, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TTags s;
    // Each case starts from a fresh copy of t, so one case's edit cannot leak into the next.
    for (const auto& i : t.Tags) s.Add(i->Name)->Assign(i.get());
    for (const auto& p : t.CoverArts) s.AddCoverArt(p->Name)->Assign(p.get());
    s.ResetBaseline();
    c.edit(s);
    TTagChanges ch = s.Changes();
    EXPECT_EQ(ch.names, c.names);
    EXPECT_EQ(ch.pictures, c.pictures);
    EXPECT_EQ(ch.Any(), !c.names.empty() || c.pictures);
    // Has is given the upper-cased name, such as "MOOD" for "Mood".
    for (const auto& n : c.names) EXPECT_TRUE(ch.Has(text::AsciiUpper(n)));
  }
}

}  // namespace
}  // namespace bexo
