// The ID3v1 mapping through the unified tag set, and the automatic save's choice of tags.

#include <gtest/gtest.h>

#include <map>

#include "formats/id3v1/ID3v1Tag.h"
#include "formats/id3v1/Id3v1Bytes.h"
#include "support/TestSupport.h"
#include "tags/Tags.h"

namespace bexo {
namespace {

using test::Audio;
using test::Concat;
using test::LyricsBlock;
using test::V1Block;
using test::V1Fields;

// Flattens the unified set into (name, value) pairs in stored order, so each comparison checks
// order as well as content; descriptions and all other item fields are left out.
std::vector<std::pair<std::string, std::string>> Items(const TTags& tags) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& t : tags.Tags) out.emplace_back(t->Name, t->Value);
  return out;
}

// The 128-byte block sits after 400 bytes of audio; the tuple is title, artist, album, year,
// comment, track 12 and genre byte 17, which the set must show as the name "Rock".
TEST(Id3v1Mapping, LoadsTheSevenFieldsInOrder) {
  TMemoryStream s(Concat({Audio(400), V1Block({"Title", "Artist", "Album", "1999", "Note", 12, 17})}));
  TTags tags;
  // A return of 0 is success; the checks below then confirm the ID3v1 block was the one found.
  ASSERT_EQ(tags.LoadFromStream(s), 0);
  EXPECT_TRUE(tags.Loaded);
  EXPECT_EQ(tags.LoadStates[ttID3v1], TLoadState::Loaded);
  using P = std::pair<std::string, std::string>;
  // The seven items come in this fixed order, and the track byte comes back as decimal text.
  EXPECT_EQ(Items(tags), (std::vector<P>{{"TITLE", "Title"}, {"ARTIST", "Artist"}, {"ALBUM", "Album"},
                                         {"YEAR", "1999"}, {"COMMENT", "Note"}, {"TRACKNUMBER", "12"},
                                         {"GENRE", "Rock"}}));
  // GetSize counts only the tag block, not the 400 audio bytes before it.
  EXPECT_EQ(tags.GetSize(), 128);
}

// A block with only a title filled in: the empty fields yield no items at all, not items with
// empty values.
TEST(Id3v1Mapping, EmptyFieldsGiveNoItems) {
  TMemoryStream s(V1Block(test::Titled("Only a title")));
  TTags tags;
  ASSERT_EQ(tags.LoadFromStream(s), 0);
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(Items(tags), (std::vector<P>{{"TITLE", "Only a title"}}));
}

// Plain audio still loads with 0; absence shows as an unloaded ID3v1 tag and the NoTag state, not
// as an error code.
TEST(Id3v1Mapping, NoTagIsNoTagNotAFailure) {
  TMemoryStream s(Audio(1000));
  TTags tags;
  ASSERT_EQ(tags.LoadFromStream(s), 0);
  EXPECT_FALSE(tags.ID3v1Tag->Loaded);
  EXPECT_EQ(tags.LoadStates[ttID3v1], TLoadState::NoTag);
}

// One table row: items added to an empty set (name, value, description), then the year, comment
// and track the prepared ID3v1 tag must hold.
struct PrepareCase {
  const char* name;
  std::vector<std::tuple<std::string, std::string, std::string>> items;  // name, value, description
  std::string year, comment;
  int track;
};

TEST(Id3v1Mapping, Prepare) {
  // Thirty characters is the whole comment field when no track number takes its last two bytes.
  const std::string c30(30, 'x');
  const PrepareCase cases[] = {
      {"year falls back to the release date", {{"RELEASEDATE", "2001-02-03", ""}, {"RECORDINGDATE", "1990", ""}},
       "2001-02-03", "", 0},
      {"then to the recording date", {{"RECORDINGDATE", "1990", ""}}, "1990", "", 0},
      {"track before the slash", {{"TRACKNUMBER", "3/12", ""}}, "", "", 3},
      {"track above 255 is none", {{"TRACKNUMBER", "300", ""}}, "", "", 0},
      {"track 255", {{"TRACKNUMBER", "255", ""}}, "", "", 255},
      {"track that is no number falls back to TRACK", {{"TRACKNUMBER", "three", ""}, {"TRACK", " 7 ", ""}}, "", "", 7},
      {"the plain comment wins over one with a description",
       {{"COMMENT", "for a program", "iTunNORM"}, {"COMMENT", "plain", ""}}, "", "plain", 0},
      {"else the first comment", {{"COMMENT", "first", "a"}, {"COMMENT", "second", "b"}}, "", "first", 0},
      {"a track number cuts the comment to 28 characters", {{"COMMENT", c30, ""}, {"TRACKNUMBER", "2", ""}}, "",
       std::string(28, 'x'), 2},
      {"characters, not bytes", {{"COMMENT", std::string(15, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9" + std::string(12, 'b'), ""},
                                 {"TRACKNUMBER", "2", ""}},
       "", std::string(15, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9" + std::string(10, 'b'), 2},
      {"without a track the comment keeps 30", {{"COMMENT", c30, ""}}, "", c30, 0},
  };
  // For each row the set is built, PrepareID3v1Tag fills the native tag, and the result is then
  // encoded and reloaded. Traced rows: "3/12" gives 3, "300" gives 0, "255" is kept, and "three"
  // is no number, so TRACK's " 7 " is used with its spaces dropped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTags tags;
    for (const auto& [name, value, description] : c.items) {
      // Add appends even when the name is already present, which the two-comment rows need.
      TTag* t = tags.Add(name);
      t->Value = value;
      t->Description = description;
    }
    // The year takes RELEASEDATE whole ("2001-02-03" is not cut to four characters here) and uses
    // RECORDINGDATE only when no release date is present.
    tags.PrepareID3v1Tag();
    EXPECT_EQ(tags.ID3v1Tag->Year, c.year);
    EXPECT_EQ(tags.ID3v1Tag->Comment, c.comment);
    EXPECT_EQ(tags.ID3v1Tag->Track, c.track);
    // What is prepared is what a reload gives.
    TID3v1Tag back;
    TMemoryStream s(tags.ID3v1Tag->BuildTagBlock());
    ASSERT_EQ(back.LoadFromStream(s), 0);
    EXPECT_EQ(back.Track, c.track);
    EXPECT_EQ(back.Comment, c.comment);
  }
}

// Through TTags: edit, save only ID3v1, reload.
TEST(Id3v1Mapping, SaveThroughTheUnifiedSet) {
  test::TempDir dir;
  auto p = dir / "a.mp3";
  auto audio = Audio(3000);
  // A 3000-byte file whose ID3v1 block has track 12 and genre 17.
  test::WriteFileBytes(p, Concat({audio, V1Block({"Title", "Artist", "Album", "1999", "Note", 12, 17})}));
  TTags tags;
  ASSERT_EQ(tags.LoadFromFile(p.string()), 0);
  tags.SetTag("TITLE", "New title");
  tags.Delete("GENRE");
  tags.Delete("TRACKNUMBER");
  // A second ARTIST is added; after the reload the stored artist is still the first one, "Artist".
  tags.Add("ARTIST")->Value = "Second artist";
  // Only ID3v1 is written, so no other tag type is added to the file.
  ASSERT_EQ(tags.SaveToFile(p.string(), ttID3v1), 0);
  auto after = test::ReadFileBytes(p);
  // The old block is replaced, not appended to: the file stays at the audio plus one 128-byte
  // block.
  ASSERT_EQ(after.size(), audio.size() + 128);
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), after.begin()));
  // The block's last byte holds the genre; with GENRE deleted it is written as 255.
  EXPECT_EQ(after[127 + audio.size()], 255);  // no genre
  TTags back;
  ASSERT_EQ(back.LoadFromFile(p.string()), 0);
  using P = std::pair<std::string, std::string>;
  // The deleted track and genre give no items after the reload, and the new title is there.
  EXPECT_EQ(Items(back), (std::vector<P>{{"TITLE", "New title"}, {"ARTIST", "Artist"}, {"ALBUM", "Album"},
                                         {"YEAR", "1999"}, {"COMMENT", "Note"}}));
  // Into a stream as well.
  TMemoryStream s(audio);
  ASSERT_EQ(back.SaveToStream(s, false, ttID3v1), 0);
  EXPECT_EQ(s.bytes().size(), audio.size() + 128);
}

// Deleting a unified item clears the matching ID3v1 field only when the item carries that field's
// value or is the last item of its name.
TEST(Id3v1Mapping, DeleteClearsTheNativeFieldOnlyForItsValueOrTheLastItem) {
  TMemoryStream s(V1Block({"T", "Artist", "Album", "1999", "", 4, 17}));
  TTags tags;
  ASSERT_EQ(tags.LoadFromStream(s), 0);
  tags.Add("ARTIST")->Value = "Someone else";
  TID3v1Tag& v1 = *tags.ID3v1Tag;
  // The last item is the added "Someone else": another ARTIST remains and its value differs, so
  // v1.Artist is kept.
  ASSERT_TRUE(tags.Delete(tags.Count() - 1));  // "Someone else": not the ID3v1 value, not the last
  EXPECT_EQ(v1.Artist, "Artist");
  // Tag returns the remaining ARTIST; once its value no longer matches, only its being the last of
  // its name can clear the field.
  tags.Tag("ARTIST")->Value = "Changed";
  ASSERT_TRUE(tags.Delete("ARTIST"));  // the last of its name goes whatever its value
  EXPECT_EQ(v1.Artist, "");
  // Deleting TRACKNUMBER sets the track to 0 and deleting GENRE empties the genre, while the album
  // is left alone.
  ASSERT_TRUE(tags.Delete("TRACKNUMBER"));
  EXPECT_EQ(v1.Track, 0);
  ASSERT_TRUE(tags.Delete("GENRE"));
  EXPECT_EQ(v1.Genre, "");
  EXPECT_EQ(v1.Album, "Album");
}

// Fifty audio bytes, then a Lyrics3 block, then an ID3v1 block with no track byte, described as
// version "1.0".
TEST(Id3v1Mapping, Describe) {
  V1Fields v10 = test::Titled("T");
  auto lyrics = LyricsBlock({{"IND", "10"}, {"LYR", "la"}, {"ETT", "T extended"}});
  TMemoryStream s(Concat({Audio(50), lyrics, V1Block(v10)}));
  TTags tags;
  ASSERT_EQ(tags.LoadFromStream(s), 0);
  // Infos list ID3v1 first and Lyrics3 second; the Lyrics3 size is the whole block, and its fields
  // keep their stored order.
  auto infos = tags.NativeTagInfos();
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0].type, "ID3v1");
  EXPECT_EQ(infos[0].version, "1.0");
  EXPECT_EQ(infos[0].size, 128);
  EXPECT_EQ(infos[1].type, "Lyrics3");
  EXPECT_EQ(infos[1].version, "2.00");
  EXPECT_EQ(infos[1].size, int64_t(lyrics.size()));
  ASSERT_EQ(infos[1].fields.size(), 3u);
  EXPECT_EQ(infos[1].fields[0].id, "IND");
  EXPECT_EQ(infos[1].fields[2].id, "ETT");
  EXPECT_EQ(infos[1].fields[2].value, "T extended");
  // The ETT field's extended title replaces the ID3v1 title in the unified set.
  EXPECT_EQ(tags.GetTag("TITLE"), "T extended");
  TTags none;
  // A set that has loaded nothing describes no tags.
  EXPECT_TRUE(none.NativeTagInfos().empty());
}

// ---- The automatic save's choice -----------------------------------------------------------------

// Runs a plan as the save does: stage by stage until one completes, each tag written once, the first
// failure reported.
struct Outcome {
  // The tags in the order they were tried, each at most once.
  std::vector<TTagType> written;
  // The first nonzero write code; later failures do not replace it.
  int result = 0;
};
// Stages run in order. A tag already written by an earlier stage is skipped, and a successful
// write whose bit is in the stage's completesOn ends the save after the current stage finishes.
// For example, if ID3v1 fails with 7 and ID3v2 succeeds, both are written and 7 is reported. When
// nothing was written, the result is 6 if the plan skipped a tag whose load failed, else 10.
Outcome Execute(const TSavePlan& plan, const std::map<TTagType, int>& codes) {
  Outcome o;
  bool done = false;
  for (const auto& stage : plan.stages) {
    if (done) break;
    for (TTagType t : stage.writes) {
      if (std::find(o.written.begin(), o.written.end(), t) != o.written.end()) continue;
      o.written.push_back(t);
      auto it = codes.find(t);
      int code = it == codes.end() ? 0 : it->second;
      if (code != 0 && o.result == 0) o.result = code;
      // Setting done does not break the inner loop, so the rest of the completing stage's writes
      // still run.
      if (code == 0 && (stage.completesOn & TagBit(t))) done = true;
    }
  }
  if (o.written.empty()) o.result = plan.skippedBecauseLoadFailed.empty() ? 10 : 6;
  return o;
}

// One row: the planning input, the raw code of each write, and the expected writes, result and
// skipped tags.
struct PlanCase {
  const char* name;
  bool sameFile;
  TTagTypes loaded, failed;
  TFileKind kind;
  const char* ext;
  std::map<TTagType, int> codes;  // raw outcome of each write; missing means success
  std::vector<TTagType> written;
  int result;
  std::vector<TTagType> skipped;
};

TEST(SavePlan, Table) {
  // Tag sets are bit masks built from TagBit, combined with | in the rows below.
  const TTagTypes v1 = TagBit(ttID3v1), v2 = TagBit(ttID3v2), ape = TagBit(ttAPEv2);
  const PlanCase cases[] = {
      // An ID3v1 success alone never ends the save: the file's primary tag is written too.
      {"MP3 with only ID3v1", true, v1, 0, fkMPEG, ".MP3", {}, {ttID3v1, ttID3v2}, 0, {}},
      {"MP3 with ID3v1 and ID3v2", true, v1 | v2, 0, fkMPEG, ".MP3", {}, {ttID3v1, ttID3v2}, 0, {}},
      {"another file than the one loaded", false, v1, 0, fkMPEG, ".MP3", {}, {ttID3v2}, 0, {}},
      // A file of unknown kind gets a tag only where its extension names a format.
      {"unknown content, unknown extension", true, v1, 0, fkUnknown, ".XYZ", {}, {ttID3v1}, 0, {}},
      {"unknown content without a tag", true, 0, 0, fkUnknown, ".JPG", {}, {}, 10, {}},
      {"unknown content of an APEv2 format", true, 0, 0, fkUnknown, ".TAK", {}, {ttAPEv2}, 0, {}},
      {"WavPack with APEv2 and ID3v1", true, ape | v1, 0, fkWavPack, ".WV", {}, {ttAPEv2, ttID3v1}, 0, {}},
      {"MP2 by extension", true, v1, 0, fkUnknown, ".MP2", {}, {ttID3v1, ttID3v2}, 0, {}},
      // A failed write is reported even when a later one succeeds.
      {"ID3v1 write fails, ID3v2 succeeds", true, v1, 0, fkMPEG, ".MP3", {{ttID3v1, 7}}, {ttID3v1, ttID3v2}, 7, {}},
      {"a failed write does not stop the next", true, 0, 0, fkWAV, ".WAV", {{ttID3v2, 7}},
       {ttID3v2, ttWAV}, 7, {}},
      // A tag that could not be read is never written over.
      {"ID3v1 unreadable", true, 0, v1, fkMPEG, ".MP3", {}, {ttID3v2}, 0, {}},
      // The ID3v1 write is what happened; the tag left alone is named in the plan.
      {"ID3v2 unreadable", true, v1, v2, fkMPEG, ".MP3", {}, {ttID3v1}, 0, {ttID3v2}},
      {"only an unreadable tag to write", false, 0, v2, fkMPEG, ".MP3", {}, {}, 6, {ttID3v2}},
      // Content decides what a file can hold.
      {"ASF never gets ID3v1", true, 0, 0, fkWMA, ".MP3", {}, {ttWMA}, 0, {}},
      {"ASF keeps the tail tags it has up to date", true, v1 | ape, 0, fkWMA, ".WMA", {}, {ttAPEv2, ttID3v1, ttWMA}, 0, {}},
      {"MP4 never gets ID3v1", true, v1, 0, fkMP4, ".M4A", {}, {ttMP4}, 0, {}},
      {"FLAC with a stray ID3v1", true, v1, 0, fkFLAC, ".FLAC", {}, {ttID3v1, ttFlac}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSavePlanInput in;
    in.sameFileAsLoaded = c.sameFile;
    in.loaded = c.loaded;
    in.failed = c.failed;
    in.kind = c.kind;
    // The extension is passed upper-cased, dot included, as the rows give it.
    in.upperExtension = c.ext;
    TSavePlan plan = PlanAutomaticSave(in);
    Outcome o = Execute(plan, c.codes);
    EXPECT_EQ(o.written, c.written);
    EXPECT_EQ(o.result, c.result);
    // Tags skipped because their load failed are compared on their own, apart from what was
    // written.
    EXPECT_EQ(plan.skippedBecauseLoadFailed, c.skipped);
  }
}

// A stream save gets a single stage, numbered 2, that writes only ID3v2, even though ID3v1 was
// loaded.
TEST(SavePlan, StreamsRunOnlyTheContentStage) {
  TSavePlanInput in;
  in.toStream = true;
  in.sameFileAsLoaded = true;
  in.loaded = TagBit(ttID3v1);
  in.kind = fkMPEG;
  in.upperExtension = ".MP3";
  TSavePlan plan = PlanAutomaticSave(in);
  ASSERT_EQ(plan.stages.size(), 1u);
  EXPECT_EQ(plan.stages[0].stage, 2);
  EXPECT_EQ(plan.stages[0].writes, std::vector<TTagType>{ttID3v2});
}

}  // namespace
}  // namespace bexo
