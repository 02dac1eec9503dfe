// The editor's save: which frame or item each field writes, what is left alone, and what a failed
// save keeps.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "formats/flac/FlacTag.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "model/editor/EditorFixture.h"
#include "support/TestSupport.h"
#include "tags/Tags.h"

namespace bexo::model {
namespace {

using bexo::test::TempDir;

// An editor opened on a file, failing the test when it does not open.
struct Opened : test::OpenedEditor {
  // Uses EXPECT so a failed open is reported while construction still finishes; later steps then
  // fail on their own.
  explicit Opened(const std::string& path) { EXPECT_TRUE(Open(path)) << path; }
};

// Writes a fresh ID3v2 tag of the given major version onto a copy of an untagged MP3. Frames get
// indexes in the order fill adds them, and later tests read them back by those indexes.
std::string Mp3With(const TempDir& dir, const std::function<void(TID3v2Tag&)>& fill, int version = 3) {
  auto path = dir.CopyFromCorpus("p09-mpeg1-l3-notags.mp3", "song.mp3").string();
  TID3v2Tag tag;
  tag.MajorVersion = uint8_t(version);
  fill(tag);
  EXPECT_EQ(tag.SaveToFile(path), 0);
  return path;
}

// Loads the FLAC copy's tag, removes every item and adds the given ones in order, repeated names
// included.
std::string FlacWith(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& items) {
  auto path = dir.CopyFromCorpus("p20-flac-24-96k-nopadding.flac", "song.flac").string();
  TFlacTag tag;
  EXPECT_EQ(tag.LoadFromFile(path), 0);
  tag.DeleteAllFrames();
  for (const auto& [n, v] : items) tag.AddTag(n).Value = v;
  EXPECT_EQ(tag.SaveToFile(path), 0);
  return path;
}

// Returns the items in stored order, so comparisons also check order and repeated names.
std::vector<std::pair<std::string, std::string>> FlacItems(const std::string& path) {
  TFlacTag tag;
  EXPECT_EQ(tag.LoadFromFile(path), 0);
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& c : tag.Tags) out.emplace_back(c.Name, c.Value);
  return out;
}

// Keys lower-case the label, drop the trailing colon and turn each run of spaces or punctuation
// into one dash, as the double space and the brackets show. Every key in the table must be unique.
TEST(EditorFields, KeysAreTheLabelsLowerCasedWithOneDashPerRun) {
  EXPECT_EQ(FieldKeyFromLabel("Album Artist:"), "album-artist");
  EXPECT_EQ(FieldKeyFromLabel("Total CDs:"), "total-cds");
  EXPECT_EQ(FieldKeyFromLabel("Official audio file  web page"), "official-audio-file-web-page");
  EXPECT_EQ(FieldKeyFromLabel("Commercial (Buy CD url)"), "commercial-buy-cd-url");
  std::set<std::string> keys;
  for (const auto& f : EditorFieldTable()) EXPECT_TRUE(keys.insert(f.key).second) << f.key;
  for (const char* k : {"album-artist", "total-cds", "recording-date", "lyrics", "rating", "user-defined-url"})
    EXPECT_GE(FindFieldByKey(k), 0) << k;
}

TEST(EditorFields, StoredValuesSelectTheirListEntries) {
  // A stored key selects the entry of the same text, else its wheel code; anything else none.
  for (auto [text, position] : std::vector<std::pair<const char*, int>>{
           {"A Minor", 3}, {"G # Minor", 28}, {"8A", 3}, {"9B", 25}, {"1A", 0}, {"Am", 0}, {"", 0}})
    EXPECT_EQ(KeyPositionForText(text), position) << text;
  // The RATING values this program writes come back as the stars they were; POPM bytes by range.
  for (int p = 1; p <= 5; ++p) {
    // For each star count, the unified item value (true) and the POPM byte (false) written for it
    // map back to the same position.
    EXPECT_EQ(RatingPositionForValue(std::to_string(RatingItemValueForPosition(p)), true), p);
    EXPECT_EQ(RatingPositionForValue(std::to_string(RatingByteForPosition(p)), false), p);
  }
  // Other values land by range: byte 102 gives 3 stars, byte 255 gives 5, and item value 196 gives
  // 4.
  EXPECT_EQ(RatingPositionForValue("102", false), 3);
  EXPECT_EQ(RatingPositionForValue("255", false), 5);
  EXPECT_EQ(RatingPositionForValue("196", true), 4);
  // Release types map between list position and stored code: code 14 is position 7, and position 1
  // stores code 3.
  EXPECT_EQ(ReleaseTypePositionForCode(14), 7);
  EXPECT_EQ(ReleaseTypeCodeForPosition(1), 3);
  EXPECT_EQ(ReleaseTypePositionForCode(0), 0);  // none shows "Album"
}

TEST(EditorFields, DateItemsKeepTheirForm) {
  // DateItemText keeps the form of the old text. A bare year stays a year, and yearOnly swaps only
  // the year inside a longer stamp, so 2018-03-02T10:00 becomes 2019-03-02T10:00. An unset date
  // gives an empty item.
  TEditorDate year{2019}, date{2019, 5, 4}, stamp{2019, 5, 4, 10, 30, 0};
  struct Case {
    const char* old;
    TEditorDate d;
    bool yearOnly;
    const char* expected;
  } cases[] = {
      {"", year, false, "2019"},
      {"2018", year, false, "2019"},
      {"2018", date, false, "2019-05-04"},
      {"", stamp, false, "2019-05-04T10:30:00"},
      {"2018-03-02T10:00", year, true, "2019-03-02T10:00"},  // MP3 files change the year alone
      {"2018", date, true, "2019"},
      {"anything", TEditorDate{}, false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DateItemText(c.old, c.d, c.yearOnly), c.expected) << c.old;
  // An unset recording date shows the year of TYER or DATE.
  TMp3Song s;
  // A year-only TYER shows as 1 January at midnight, and a full date shows that day at midnight,
  // on the unified and FLAC paths alike.
  s.TYER_Year = "2017";
  EXPECT_EQ(ShowFields(s, TEditorPath::Unified)[size_t(Fields().recordingDate)], "2017-01-01T00:00:00");
  s.TYER_Year = "2016-07-08";
  EXPECT_EQ(ShowFields(s, TEditorPath::FLAC)[size_t(Fields().recordingDate)], "2016-07-08T00:00:00");
}

TEST(EditorSave, Id3FieldsWriteTheFrameTheyShowedAndNothingElse) {
  TempDir dir;
  // Frames land at indexes 0 to 6 in this order: two COMM, two POPM, two WXXX and one TDRC.
  const std::string path = Mp3With(dir, [](TID3v2Tag& t) {
    t.SetUnicodeContent(t.AddFrame("COMM"), "PUB-1", "fra", "Catalog Number");
    t.SetUnicodeContent(t.AddFrame("COMM"), "old comment", "deu", "");
    t.SetPopularimeter(t.AddFrame("POPM"), "first@example.org", 100, 3);
    t.SetPopularimeter(t.AddFrame("POPM"), "last@example.org", 50, 9);
    t.SetUnicodeUserDefinedURLLink(t.AddFrame("WXXX"), "https://one", "one");
    t.SetUnicodeUserDefinedURLLink(t.AddFrame("WXXX"), "https://two", "two");
    t.SetUnicodeText(t.AddFrame("TDRC"), "2018-03-02T10:00");
  });
  {
    Opened o(path);
    // The comment field reads the COMM with an empty description, not the one described as
    // "Catalog Number".
    EXPECT_EQ(o.state().Value(Fields().comment), "old comment");  // not the catalog number
    o.Set("comment", "new comment");
    o.Set("rating", "5");
    o.Set("user-defined-url", "https://new");
    o.Set("situation", "Party");
    o.Set("recording-date", "2019-03-02T10:00:00");
    ASSERT_EQ(o.Save().status, TSaveStatus::Saved);
  }
  TID3v2Tag t;
  ASSERT_EQ(t.LoadFromFile(path), 0);
  std::string language, description, email;
  uint8_t rating = 0;
  int64_t count = 0;
  // Index 0 is untouched, and index 1 keeps language deu while taking the new text.
  EXPECT_EQ(t.GetUnicodeContent(0, language, description), "PUB-1");
  EXPECT_EQ(t.GetUnicodeContent(1, language, description), "new comment");
  EXPECT_EQ(language, "deu");
  // The rating goes to the last POPM. The first keeps 100, while the last keeps its email and
  // count 9 and gets byte 240 for five stars.
  ASSERT_TRUE(t.GetPopularimeter(2, email, rating, count));
  EXPECT_EQ(rating, 100);
  ASSERT_TRUE(t.GetPopularimeter(3, email, rating, count));
  EXPECT_EQ(email, "last@example.org");
  EXPECT_EQ(rating, 240);
  EXPECT_EQ(count, 9);
  // Likewise only the last WXXX changes, and it keeps its description "two".
  EXPECT_EQ(t.GetUnicodeUserDefinedURLLink(4, description), "https://one");
  EXPECT_EQ(t.GetUnicodeUserDefinedURLLink(5, description), "https://new");
  EXPECT_EQ(description, "two");
  EXPECT_EQ(t.GetUnicodeText(6), "2019-03-02T10:00");  // the time stamp keeps all but its year
  // A new COMM takes the language of the last COMM.
  ASSERT_EQ(t.FrameCount(), 8);
  EXPECT_EQ(t.GetUnicodeContent(7, language, description), "Party");
  EXPECT_EQ(description, "MusicMatch_Situation");
  EXPECT_EQ(language, "deu");
}

TEST(EditorSave, EmptiedFieldsAreSkippedOnId3DeletedOnFlacAndKeptOnUnifiedButForTheAlwaysSetNames) {
  TempDir dir;
  {
    // "Clear all fields" on an MP3 file: nothing is written, no list frame goes.
    const std::string path = dir.CopyFromCorpus("p02-mpeg1-l3-vbr-xing-id3v24.mp3").string();
    // An MP3 save after ClearAll plans no writes, skips every field as empty and leaves the file
    // bytes unchanged.
    const auto before = bexo::test::ReadFileBytes(path);
    Opened o(path);
    o.state().ClearAll();
    TSaveOutcome r = o.Save();
    EXPECT_EQ(r.status, TSaveStatus::Nothing);
    EXPECT_TRUE(r.plan.writes.empty());
    EXPECT_FALSE(r.plan.skipped.empty());
    for (const auto& s : r.plan.skipped) EXPECT_EQ(s.reason, "empty");
    EXPECT_TRUE(bexo::test::ReadFileBytes(path) == before);
  }
  {
    // On FLAC an emptied field deletes the item it showed: TITLE and the first ARTIST go, while
    // the second ARTIST and TIPL remain.
    const std::string path = FlacWith(dir, {{"TITLE", "t"}, {"ARTIST", "a1"}, {"ARTIST", "a2"}, {"TIPL", "p\r\nq\r\n"}});
    Opened o(path);
    o.Set("title", "");
    o.Set("artist", "");  // the first of several values
    o.state().ClearAll();
    ASSERT_EQ(o.Save().status, TSaveStatus::Saved);
    EXPECT_EQ(FlacItems(path), (std::vector<std::pair<std::string, std::string>>{{"ARTIST", "a2"}, {"TIPL", "p\r\nq\r\n"}}));
  }
  {
    const std::string path = dir.CopyFromCorpus("p27-m4a-aac-moov-last.m4a").string();
    Opened o(path);
    o.Set("title", "");
    o.Set("track", "0");
    // Plan builds the write list without saving. On this M4A the emptied title is skipped, while
    // track 0 deletes TRACKNUMBER.
    TSaveOutcome r = o.session.Plan({});
    ASSERT_EQ(r.plan.writes.size(), 1u);
    EXPECT_EQ(r.plan.writes[0].item, "TRACKNUMBER");
    EXPECT_EQ(r.plan.writes[0].op, TWriteOp::Delete);
    ASSERT_EQ(r.plan.skipped.size(), 1u);
    EXPECT_EQ(r.plan.skipped[0].field, "title");
  }
}

TEST(EditorSave, FlacNumbersAndAlbumArtistGoToTheSpellingsTheFileHolds) {
  using Items = std::vector<std::pair<std::string, std::string>>;
  // Each case writes the items, applies the sets and expects the exact item list. Totals and album
  // artist go to whichever spelling exists, and combined "3/12" or "1/2" values are rewritten in
  // place. A new total uses TOTALTRACKS, a new disc uses DISC with any total joined by a slash,
  // and a new album artist uses "ALBUM ARTIST". An untouched RATING keeps its value, new items
  // follow existing ones, and only the first ARTIST changes.
  struct Case {
    Items before;
    std::vector<std::pair<const char*, const char*>> sets;
    Items after;
  } cases[] = {
      {{{"TRACKNUMBER", "3"}, {"TRACKTOTAL", "12"}}, {{"total-tracks", "14"}}, {{"TRACKNUMBER", "3"}, {"TRACKTOTAL", "14"}}},
      {{{"TRACKNUMBER", "3"}, {"TOTALTRACKS", "12"}}, {{"total-tracks", "14"}}, {{"TRACKNUMBER", "3"}, {"TOTALTRACKS", "14"}}},
      {{{"TRACKNUMBER", "3/12"}}, {{"total-tracks", "14"}}, {{"TRACKNUMBER", "3/14"}}},
      {{{"TRACKNUMBER", "3"}}, {{"total-tracks", "14"}}, {{"TRACKNUMBER", "3"}, {"TOTALTRACKS", "14"}}},
      {{{"DISC", "1/2"}}, {{"total-cds", "3"}}, {{"DISC", "1/3"}}},
      {{{"DISCNUMBER", "1"}, {"DISCTOTAL", "2"}}, {{"cd", "2"}}, {{"DISCNUMBER", "2"}, {"DISCTOTAL", "2"}}},
      {{}, {{"cd", "1"}}, {{"DISC", "1"}}},
      {{}, {{"cd", "1"}, {"total-cds", "2"}}, {{"DISC", "1/2"}}},
      {{{"ALBUM ARTIST", "x"}}, {{"album-artist", "y"}}, {{"ALBUM ARTIST", "y"}}},
      {{{"ALBUMARTIST", "x"}}, {{"album-artist", "y"}}, {{"ALBUMARTIST", "y"}}},
      {{}, {{"album-artist", "y"}}, {{"ALBUM ARTIST", "y"}}},
      {{{"RATING", "102"}}, {{"title", "t"}}, {{"RATING", "102"}, {"TITLE", "t"}}},  // one star stays one star
      {{{"ARTIST", "a1"}, {"ARTIST", "a2"}}, {{"artist", "b"}}, {{"ARTIST", "b"}, {"ARTIST", "a2"}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = FlacWith(dir, c.before);
    Opened o(path);
    for (auto [k, v] : c.sets) o.Set(k, v);
    ASSERT_EQ(o.Save().status, TSaveStatus::Saved);
    // The message names the first key set, to tell failing cases apart.
    EXPECT_EQ(FlacItems(path), c.after) << c.sets.front().first;
  }
}

TEST(EditorSave, RowsKeepTheirFramesWhenOthersAreDeleted) {
  TempDir dir;
  // The fourth TXXX, described #Helium Obscure, feeds the popularity field instead of the row
  // list, so only three rows show.
  const std::string path = Mp3With(dir, [](TID3v2Tag& t) {
    for (const char* d : {"a", "b", "c"}) t.SetUnicodeUserDefinedTextInformation(t.AddFrame("TXXX"), d, std::string(d) + "1");
    t.SetUnicodeUserDefinedTextInformation(t.AddFrame("TXXX"), "#Helium Obscure", "153");
    t.SetUnicodeListFrame(t.AddFrame("TIPL"), {"producer=Pat"});
  });
  {
    Opened o(path);
    ASSERT_EQ(o.state().Rows(TRowList::Txxx).size(), 3u);
    EXPECT_EQ(o.state().Value(Fields().popularity), "2");
    ASSERT_TRUE(o.state().DeleteRow(TRowList::Txxx, 1));
    // Row 1 is now "c": the edit reaches c's frame, not the frame that moved into b's place.
    ASSERT_TRUE(o.state().EditRow(TRowList::Txxx, 1, "c", "c2", ""));
    // A new row's frame goes after the existing frames, so d comes last in the saved tag.
    o.state().AddRow(TRowList::Txxx, {"d", "d1", "", -1, false});
    ASSERT_TRUE(o.state().DeleteRow(TRowList::People, 0));
    ASSERT_EQ(o.Save().status, TSaveStatus::Saved);
  }
  TID3v2Tag t;
  ASSERT_EQ(t.LoadFromFile(path), 0);
  std::vector<std::pair<std::string, std::string>> txxx;
  for (int i = 0; i < t.FrameCount(); ++i) {
    EXPECT_NE(t.Frames[size_t(i)]->ID, "TIPL");  // the last person went, and the frame with them
    std::string d;
    // The getter fills d, and argument evaluation order is unspecified, so the description is
    // copied into the pair after the call instead of being passed as its first argument.
    if (t.Frames[size_t(i)]->ID == "TXXX") txxx.emplace_back(d, t.GetUnicodeUserDefinedTextInformation(i, d)), txxx.back().first = d;
  }
  EXPECT_EQ(txxx, (std::vector<std::pair<std::string, std::string>>{
                      {"a", "a1"}, {"c", "c2"}, {"#Helium Obscure", "153"}, {"d", "d1"}}));
}

TEST(EditorSave, PicturesCarryTheirOwnTypeSizeAndDescription) {
  TempDir dir;
  const std::string path = dir.CopyFromCorpus("p19-flac-16-44k-rich.flac").string();
  TFlacTag original;
  ASSERT_EQ(original.LoadFromFile(path), 0);
  TFlacPicture back;
  // Picture 1 of this corpus file is a PNG, and its data is reused below as a new picture.
  ASSERT_TRUE(original.GetCoverArt(1, back));
  ASSERT_EQ(back.MIMEType, "image/png");
  {
    Opened o(path);
    ASSERT_EQ(o.state().pictures.size(), 2u);
    // A PNG under a ".jpg" name.
    ASSERT_TRUE(o.state().AddPicture(back.Data, "cover.jpg", 3, kNewPictureDescription, nullptr));
    // The type is taken from the bytes, not from the file name.
    EXPECT_EQ(o.state().pictures.back().mime, "image/png");
    // Index 0 is edited, index 1 (the original PNG) is deleted, and four bytes that form no image
    // are refused. The saved tag then holds the edited front picture and the added PNG.
    ASSERT_TRUE(o.state().EditPicture(0, 18, "Edited"));
    ASSERT_TRUE(o.state().DeletePicture(1));
    EXPECT_FALSE(o.state().AddPicture({'n', 'o', 'p', 'e'}, "x.jpg", 3, "", nullptr));
    ASSERT_EQ(o.Save().status, TSaveStatus::Saved);
  }
  TFlacTag t;
  ASSERT_EQ(t.LoadFromFile(path), 0);
  ASSERT_EQ(t.CoverArtCount(), 2);
  TFlacPicture p0, p1, front;
  ASSERT_TRUE(t.GetCoverArt(0, p0) && t.GetCoverArt(1, p1) && original.GetCoverArt(0, front));
  EXPECT_EQ(p0.PictureType, 18u);
  EXPECT_EQ(p0.Description, "Edited");
  EXPECT_TRUE(p0.Data == front.Data);
  EXPECT_EQ(p1.MIMEType, "image/png");
  // Width and height of the added picture match those stored for the same image data.
  EXPECT_EQ(p1.Width, back.Width);
  EXPECT_EQ(p1.Height, back.Height);
  EXPECT_EQ(p1.Description, "");  // the placeholder is never stored
  EXPECT_TRUE(p1.Data == back.Data);
}

TEST(EditorSave, AFailedSaveKeepsFileRecordAndEdits) {
  TempDir dir;
  const std::string path = dir.CopyFromCorpus("p02-mpeg1-l3-vbr-xing-id3v24.mp3").string();
  const auto before = bexo::test::ReadFileBytes(path);
  Opened o(path);
  const std::string title = o.list.Song(o.row).TIT2_TitleSongName;
  o.Set("title", "New");
  ::chmod(path.c_str(), 0444);
  TSaveOutcome r = o.Save();
  ::chmod(path.c_str(), 0644);
  {
    // A failed save reports Busy and leaves the file bytes, the list's record and the edited value
    // as they were.
    EXPECT_EQ(r.status, TSaveStatus::Busy);
    EXPECT_EQ(r.message, kBusyFileMessage);
    EXPECT_TRUE(bexo::test::ReadFileBytes(path) == before);
    EXPECT_EQ(o.list.Song(o.row).TIT2_TitleSongName, title);
    EXPECT_EQ(o.state().Value(Fields().title), "New");
  }
  // A file that went away is not created again.
  std::filesystem::remove(path);
  // Once the file is gone, the save reports Missing with the path and creates nothing. Opening a
  // new session on the record then fails with the same message.
  r = o.Save();
  EXPECT_EQ(r.status, TSaveStatus::Missing);
  EXPECT_EQ(r.message, "Could not locate file " + path);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(o.state().Value(Fields().title), "New");
  TEditorSession again;
  std::string message;
  EXPECT_FALSE(again.Open(o.list.Song(o.row), o.opener.options, o.log, &message));
  EXPECT_EQ(message, "Could not locate file " + path);
}

TEST(EditorSave, ASavedFileGetsItsRecordReadAgainInPlace) {
  TempDir dir;
  const std::string path = dir.CopyFromCorpus("p06-mpeg1-l3-id3v22.mp3").string();
  Opened o(path);
  const TMp3Song* record = &o.list.Song(o.row);
  int replaced = -1;
  o.list.afterReplace = [&](int row) { replaced = row; };
  o.Set("title", "Saved");
  TSaveOutcome r = o.Save();
  // An ID3v2.2 file needs confirmVersion before it is written, and the plan names the version it
  // starts from.
  EXPECT_EQ(r.status, TSaveStatus::NeedsConfirmation);  // ID3v2.2 becomes 2.3 only when confirmed
  EXPECT_EQ(r.plan.versionFrom, "2.2");
  TSaveRequest yes;
  yes.confirmVersion = true;
  r = o.session.Save(yes, o.log);
  ASSERT_EQ(r.status, TSaveStatus::Saved);
  // Replace fills the existing record in place: its address is unchanged, afterReplace gets the
  // row, and the record now shows the new title, version 3.0 and fSaved.
  o.list.Replace(o.row, std::move(r.record));
  EXPECT_EQ(replaced, o.row);
  EXPECT_EQ(&o.list.Song(o.row), record);
  EXPECT_EQ(record->TIT2_TitleSongName, "Saved");
  EXPECT_EQ(record->Version, "3.0");
  EXPECT_TRUE(record->fSaved);
  // After Reload the plan is empty, so nothing stays pending from the saved edits.
  o.session.Reload(*record);
  EXPECT_TRUE(o.session.Plan({}).plan.Empty());
  const auto& log = o.log.messages;
  // The log message has two spaces before the path and is matched exactly.
  EXPECT_EQ(log.back(), "Successfully saved tags for  " + path);
}

TEST(EditorFiles, LyricsReadAsUtf8ElseWindows1252) {
  TempDir dir;
  // The first file starts with a UTF-8 byte order mark. The second holds bytes that are not valid
  // UTF-8, so it is read as Windows-1252, where 0xFC is ü and 0x80 is €.
  bexo::test::WriteFileBytes(dir / "utf8.txt", {0xEF, 0xBB, 0xBF, 'G', 0xC3, 0xBC, 'n'});
  bexo::test::WriteFileBytes(dir / "ansi.txt", {'G', 0xFC, 'n', 0x80});
  std::string text;
  ASSERT_TRUE(ReadLyricsFile((dir / "utf8.txt").string(), text));
  EXPECT_EQ(text, "Gün");
  ASSERT_TRUE(ReadLyricsFile((dir / "ansi.txt").string(), text));
  EXPECT_EQ(text, "Gün€");
  EXPECT_FALSE(ReadLyricsFile((dir / "missing.txt").string(), text));
  // Writing fails when the parent path is a file.
  EXPECT_FALSE(WriteLyricsFile((dir / "utf8.txt" / "such.txt").string(), "x"));
  // "Export..." writes the bytes the file stores.
  TEditorPicture p;
  const std::vector<uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0,  0, 0, 12,
                                    0,   0,   0, 1, 0, 1, 0, 1, 0, 24, 0, 0, 0, 255};  // 1 x 1, 24 bits
  // DescribePicture takes the MIME type from the bytes, and ExportPicture writes those bytes
  // unchanged.
  ASSERT_TRUE(DescribePicture(bmp, p, nullptr));
  EXPECT_EQ(p.mime, "image/bmp");
  ASSERT_TRUE(ExportPicture(p, (dir / "out.bmp").string()));
  EXPECT_TRUE(bexo::test::ReadFileBytes(dir / "out.bmp") == *p.bytes);
}

}  // namespace
}  // namespace bexo::model
