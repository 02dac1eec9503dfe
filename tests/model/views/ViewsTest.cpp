/*
 * Tests the model's view layer against a `TMp3Song` and corpus files. It covers Inspector
 * categories and the edits written back through `ApplyInspectorEdit`, frame and grid-row deletion
 * that checks the file against what was shown, file-information lines for each format, and
 * playlist entries and text. `FindCategory` and `FindItem` search the vectors that
 * `InspectorCategories` returns. Deletion and playlist tests use `iofault::ScopedHook` to make
 * chosen file operations fail, then check that the file on disk keeps its bytes. `FrameListTest`
 * copies corpus files into a temporary folder so that deleting never touches the corpus.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/IoFault.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "formats/wma/WMATag.h"
#include "model/list/Columns.h"
#include "model/views/FileInformation.h"
#include "model/views/FrameList.h"
#include "model/views/Inspector.h"
#include "model/views/Playlist.h"
#include "support/TestSupport.h"

namespace bexo::model {
namespace {

namespace fs = std::filesystem;

// Linear search by category name; the first match wins. The returned pointer points into `cats`,
// so it is valid only while that vector lives unchanged.
const TInspectorCategory* FindCategory(const std::vector<TInspectorCategory>& cats, const std::string& name) {
  for (const auto& c : cats)
    if (c.name == name) return &c;
  return nullptr;
}
// Searches every category's items and returns the first caption match across all of them, or
// nullptr; callers that dereference without `ASSERT_NE` rely on the caption being present.
const TInspectorItem* FindItem(const std::vector<TInspectorCategory>& cats, const std::string& caption) {
  for (const auto& c : cats)
    for (const auto& i : c.items)
      if (i.caption == caption) return &i;
  return nullptr;
}

// ---- Inspector ----

TEST(Inspector, DatesPeopleAndPicturesShowOnlyWhenTheRecordHasThem) {
  TMp3Song s;
  s.TDRL_ReleaseDate = kDefaultRecordDate;  // 1880: no item
  s.TDRC_RecordingTime = EncodeDateTime(2019, 5, 4);
  s.InvolvedPeople = {"producer", "Ann", "engineer"};  // an odd last line is left out
  // With no chooser index several categories come back; with an index, as below, only the category
  // it selects.
  auto cats = InspectorCategories(s);
  EXPECT_EQ(FindItem(cats, "Release date"), nullptr);
  // The original release date is always listed; the default date shows as not set, not as 1880.
  s.TDOR_OriginalReleaseDate = kDefaultRecordDate;
  // Rebuilt from `s`, because `cats` was taken before `TDOR` was set and does not see it.
  ASSERT_NE(FindItem(InspectorCategories(s), "Original release date"), nullptr);
  EXPECT_EQ(FindItem(InspectorCategories(s), "Original release date")->value, "");
  // Still the first `cats`: the recording date was set before it was built.
  ASSERT_NE(FindItem(cats, "Recording date"), nullptr);
  EXPECT_EQ(FindItem(cats, "Recording date")->value.substr(0, 10), "2019-05-04");
  const auto* people = FindCategory(cats, "Involvedpeople");
  ASSERT_NE(people, nullptr);
  EXPECT_FALSE(people->expanded);
  // The three lines pair up as role then name, so only "producer"/"Ann" forms an item.
  ASSERT_EQ(people->items.size(), 1u);
  EXPECT_EQ(people->items[0].caption, "producer");
  EXPECT_EQ(people->items[0].value, "Ann");
  EXPECT_EQ(FindCategory(cats, "Lyrics"), nullptr);
  EXPECT_EQ(FindCategory(cats, "AlbumArt"), nullptr);

  // "role=name" lines, as the FLAC and unified loaders give them: one item a line, split at the first "=".
  s.InvolvedPeople = {"producer=Ann", "mix=Bo=Jo", "engineer=Cy"};
  cats = InspectorCategories(s, 3);
  ASSERT_EQ(cats.size(), 1u);
  ASSERT_EQ(cats[0].items.size(), 3u);
  EXPECT_EQ(cats[0].items[1].caption, "mix");  // sorted by caption: engineer, mix, producer
  // Only the first "=" splits, so the value keeps the rest: "Bo=Jo".
  EXPECT_EQ(cats[0].items[1].value, "Bo=Jo");
}

TEST(Inspector, ItemsAreSortedAndBoundToTheirOwnFields) {
  TMp3Song s;
  s.TENC_EncodedBy = "enc";
  s.COMM_Catalog = "cat";
  s.TSST_AlbumSubTitle = "sub";
  // A distinct value in an unrelated field: if a caption were bound to the wrong field, one of the
  // checks below would see "wrong".
  s.ENCR_Encryption_Method_Registration = "wrong";
  const auto cats = InspectorCategories(s, 2);
  ASSERT_EQ(cats.size(), 1u);
  // Order is `std::string`'s `operator<`, that is byte order.
  EXPECT_TRUE(std::is_sorted(cats[0].items.begin(), cats[0].items.end(),
                             [](const auto& a, const auto& b) { return a.caption < b.caption; }));
  EXPECT_EQ(FindItem(cats, "Encoded by")->value, "enc");
  EXPECT_EQ(FindItem(cats, "Catalog")->value, "cat");
  EXPECT_EQ(FindItem(cats, "Album subtitle")->value, "sub");
}

TEST(Inspector, ChoicesWriteTheirDependentFields) {
  TMp3Song s;
  auto cats = InspectorCategories(s);
  // The choice is passed as its enum name in text; `accepted` tells whether it was taken.
  auto change = ApplyInspectorEdit(s, *FindItem(cats, "Rating"), "FiveStars");
  EXPECT_TRUE(change.accepted);
  EXPECT_EQ(s.Rating, FiveStars);
  // One choice writes several fields: `Rating`, the `POPM` value and the star count read back
  // through `RatingStars`.
  EXPECT_EQ(s.POPM_Popularimete, "240");
  EXPECT_EQ(RatingStars(s), 5);

  ApplyInspectorEdit(s, *FindItem(cats, "Genre"), "Acid_Jazz");
  // Underscores in the choice name become spaces in the stored genre.
  EXPECT_EQ(s.TCON_GenreCOntentType, "Acid Jazz");
  ApplyInspectorEdit(s, *FindItem(cats, "Popularity"), "Famous");
  EXPECT_EQ(s.PopularityIndex, 6);
  // The stored popularity must match what `GetPopularityFromindex` gives for the new index; both
  // are compared as text.
  EXPECT_EQ(std::to_string(s.Popularity), GetPopularityFromindex(6));
  ApplyInspectorEdit(s, *FindItem(cats, "Quality"), "Good");
  EXPECT_EQ(s.QualityIndex, 3);
  // Unknown choice names and a value that is not a choice are refused, and the rating keeps its
  // earlier value.
  EXPECT_FALSE(ApplyInspectorEdit(s, *FindItem(cats, "Rating"), "SixStars").accepted);
  EXPECT_FALSE(ApplyInspectorEdit(s, *FindItem(cats, "Initial key"), "C").accepted);
  EXPECT_EQ(s.Rating, FiveStars);
}

TEST(Inspector, PartOfSetFollowsOnlyTheDiscFields) {
  // One edit per case: the caption edited, the value typed and the `TPOS` text expected
  // afterwards.
  struct Case {
    const char* caption;
    const char* value;
    const char* tpos;
  };
  // Starting from disc 1 of 5: disc "2" gives "2/5"; clearing the disc clears `TPOS`; clearing the
  // count leaves just "1".
  const Case cases[] = {
      {"Song title", "x", "7/9 as read"},  // any other change keeps the part of set
      {"CD #", "2", "2/5"},
      {"CD #", "", ""},
      {"Number of CDs", "", "1"},
  };
  for (const auto& c : cases) {
    TMp3Song s;
    s.TPOS_PartOfSet = "7/9 as read";
    s.DiscNo = "1";
    s.DiscCount = "5";
    auto cats = InspectorCategories(s);
    auto change = ApplyInspectorEdit(s, *FindItem(cats, c.caption), c.value);
    EXPECT_TRUE(change.accepted);
    EXPECT_EQ(s.TPOS_PartOfSet, c.tpos) << c.caption << "=" << c.value;
    // `change.fields` names what the edit wrote: `TPOS` once for a disc edit, never for any other
    // caption.
    EXPECT_EQ(std::count(change.fields.begin(), change.fields.end(), "TPOS_PartOfSet"),
              std::string(c.caption) == "Song title" ? 0 : 1);
  }
}

TEST(Inspector, MenuEntriesSelectTheCategoryTheyName) {
  const auto& captions = CategoryChooserCaptions();
  ASSERT_EQ(captions.size(), 10u);
  EXPECT_EQ(captions[4], "Classification & Comment");
  // Menu captions are compared exactly, trailing space included, and each must point at the
  // chooser caption of the same category.
  for (const auto& e : CategoryMenuEntries()) {
    if (e.caption == "Unique File Identifiers and User Text Information frames ") EXPECT_EQ(captions[size_t(e.chooserIndex)], "UFID & TXXX");
    if (e.caption == "Internet and radio") EXPECT_EQ(captions[size_t(e.chooserIndex)], "Internet & Radio");
  }
  TMp3Song s;
  s.UFID.push_back({"owner", "id-1"});
  s.TXXX.push_back({"MOOD", "calm"});
  // Index 8 is the `UFID` & `TXXX` category; one entry of each gives two items.
  auto cats = InspectorCategories(s, 8);
  ASSERT_EQ(cats.size(), 1u);
  EXPECT_EQ(cats[0].items.size(), 2u);
  EXPECT_EQ(InspectorCategories(s, 7)[0].name, "InternetAndRadio");
}

// ---- Frame list and deletion ----

struct FrameListTest : ::testing::Test {
  // Each test owns a temporary folder; `Copy` returns the copied file's path as text.
  test::TempDir dir;
  std::string Copy(const std::string& name) { return dir.CopyFromCorpus(name).string(); }
};

TEST_F(FrameListTest, DeletesTheSelectedSecondOfTwoComments) {
  const std::string file = Copy("p02-mpeg1-l3-vbr-xing-id3v24.mp3");
  TFrameList list;
  ASSERT_EQ(list.Load(file), 0);
  std::vector<int> comments;
  for (int i = 0; i < list.Count(); ++i)
    if (list.Frame(i).id == "COMM") comments.push_back(i);
  ASSERT_EQ(comments.size(), 2u);
  // The two comments' bytes must differ, so deleting the second cannot be mistaken for deleting
  // the first.
  const auto first = std::vector<uint8_t>(list.Data(comments[0]).begin(), list.Data(comments[0]).end());
  const auto second = std::vector<uint8_t>(list.Data(comments[1]).begin(), list.Data(comments[1]).end());
  ASSERT_NE(first, second);

  // The request names the file and frame index; `shownId` and `shownData` are what was displayed,
  // and `DeleteFrameAt` compares them with the file before deleting.
  TFrameDeleteRequest r{file, comments[1]};
  r.shownId = "COMM";
  r.shownData = second;
  const auto out = DeleteFrameAt(r);
  EXPECT_EQ(out.status, TDeleteStatus::Deleted);
  TFrameList after;
  ASSERT_EQ(after.Load(file), 0);
  ASSERT_EQ(after.Count(), list.Count() - 1);
  // `i` walks the old list and `j` the new one; skipping the deleted index, every other frame
  // keeps its id and bytes in the same order.
  for (int i = 0, j = 0; i < list.Count(); ++i) {
    if (i == comments[1]) continue;
    EXPECT_EQ(after.Frame(j).id, list.Frame(i).id);
    EXPECT_TRUE(std::ranges::equal(after.Data(j), list.Data(i))) << i;
    ++j;
  }
}

TEST_F(FrameListTest, RefusesAChangedFileAMissingFileAndAFailedWrite) {
  const std::string file = Copy("p02-mpeg1-l3-vbr-xing-id3v24.mp3");
  const auto before = test::ReadFileBytes(file);
  TFrameList list;
  ASSERT_EQ(list.Load(file), 0);
  const auto data = std::vector<uint8_t>(list.Data(0).begin(), list.Data(0).end());

  TFrameDeleteRequest changed{file, 0};
  changed.shownId = "TIT2";
  // Shown data one byte shorter than the frame on disk, so the file no longer holds what was
  // shown.
  changed.shownData = std::vector<uint8_t>(data.begin(), data.end() - 1);
  EXPECT_EQ(DeleteFrameAt(changed).status, TDeleteStatus::Changed);
  TFrameDeleteRequest wrongId{file, 0};
  // `onlyId` limits the deletion to a frame with that id; frame 0 does not carry it.
  wrongId.onlyId = "TPE1";
  EXPECT_EQ(DeleteFrameAt(wrongId).status, TDeleteStatus::WrongId);
  // `Count()` is one past the last index.
  EXPECT_EQ(DeleteFrameAt({file, list.Count()}).status, TDeleteStatus::NoFrame);
  TFrameDeleteRequest dry{file, 0};
  // A dry run reports `Deleted` without writing; the byte check further down covers it too.
  dry.dryRun = true;
  EXPECT_EQ(DeleteFrameAt(dry).status, TDeleteStatus::Deleted);
  {
    // Returning true fails that operation: with writes and renames failing, the save cannot finish
    // and reports a nonzero result.
    iofault::ScopedHook fail([](iofault::Op op) { return op == iofault::Op::Rename || op == iofault::Op::Write; });
    const auto out = DeleteFrameAt({file, 0});
    EXPECT_EQ(out.status, TDeleteStatus::Failed);
    EXPECT_NE(out.result, 0);
  }
  // None of the refused, dry or failed requests changed the file.
  EXPECT_TRUE(test::ReadFileBytes(file) == before);

  const std::string gone = (dir / "gone.mp3").string();
  // A missing path is reported, and no file is created for it.
  EXPECT_EQ(DeleteFrameAt({gone, 0}).status, TDeleteStatus::Missing);
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_EQ(DeleteFrameAt({Copy("p09-mpeg1-l3-notags.mp3"), 0}).status, TDeleteStatus::NoTag);
}

TEST_F(FrameListTest, DeletingTheLastFrameRemovesTheTag) {
  const std::string file = Copy("p09-mpeg1-l3-notags.mp3");
  // The audio alone, read before any tag is added.
  const auto audio = test::ReadFileBytes(file);
  {
    TID3v2Tag tag;
    tag.SetUnicodeText(tag.AddFrame("TIT2"), "only");
    ASSERT_EQ(tag.SaveToFile(file), 0);
  }
  // Removing the only frame takes away the whole tag, so the file is again the audio bytes.
  const auto out = DeleteFrameAt({file, 0, std::string("TIT2")});
  EXPECT_EQ(out.status, TDeleteStatus::Deleted);
  EXPECT_TRUE(out.tagRemoved);
  EXPECT_TRUE(test::ReadFileBytes(file) == audio);
}

TEST_F(FrameListTest, GridRowsAreDeletedOnlyWhileTheFileStillHoldsThem) {
  const std::string flac = Copy("p19-flac-16-44k-rich.flac");
  int rc = -1;
  auto rows = LoadNameValueRows(flac, TRowSource::Flac, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_GE(rows.size(), 3u);
  // Row 1 paired with row 2's content does not match the file, so nothing is deleted.
  EXPECT_EQ(DeleteRowAt(flac, TRowSource::Flac, 1, rows[2]).status, TDeleteStatus::Changed);
  EXPECT_EQ(DeleteRowAt(flac, TRowSource::Flac, 1, rows[1]).status, TDeleteStatus::Deleted);
  auto after = LoadNameValueRows(flac, TRowSource::Flac);
  // The expected rows: the first list without index 1, compared as name plus value.
  rows.erase(rows.begin() + 1);
  ASSERT_EQ(after.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(after[i].name + after[i].value, rows[i].name + rows[i].value);

  const std::string m4a = Copy("p27-m4a-aac-moov-last.m4a");
  auto items = LoadNameValueRows(m4a, TRowSource::Unified);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(DeleteRowAt(m4a, TRowSource::Unified, 0, items[0]).status, TDeleteStatus::Deleted);
  EXPECT_EQ(LoadNameValueRows(m4a, TRowSource::Unified).size(), items.size() - 1);
}

// ---- File information ----

TEST(FileInformation, LinesOfEachKind) {
  auto mp3 = ReadFileInformation(test::CorpusFile("p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3").string());
  EXPECT_EQ(mp3.view, TInfoView::Mpeg);
  ASSERT_EQ(mp3.lines.size(), 8u);
  // The path line holds the folder with a trailing slash.
  EXPECT_EQ(mp3.lines[0], "Path: " + test::CorpusDir().string() + "/");
  EXPECT_EQ(mp3.lines[6], "Bitrate: 128 kbs , 78 Frames");
  EXPECT_EQ(mp3.lines[7], "Emphasis: None");
  // Every MPEG file counts its frames, with or without a Xing, Info or VBRI frame.
  for (const char* f : {"p02-mpeg1-l3-vbr-xing-id3v24.mp3", "p03-mpeg2-l3-22k-mono-cbr64-id3v24.mp3",
                        "p09-mpeg1-l3-notags.mp3", "p07-mpeg1-l3-id3v24-unsync-footer.mp3"}) {
    auto i = ReadFileInformation(test::CorpusFile(f).string());
    ASSERT_EQ(i.view, TInfoView::Mpeg) << f;
    // Frames are counted whether or not a Xing, Info or VBRI frame gives the count.
    EXPECT_EQ(i.lines[6].find(" , 0 Frames"), std::string::npos) << f;
  }

  // A FLAC file's lines come from that file, whatever was read before.
  auto a = ReadFileInformation(test::CorpusFile("p19-flac-16-44k-rich.flac").string());
  // Read right after another FLAC file, so a value carried over from the first file would show.
  auto b = ReadFileInformation(test::CorpusFile("p20-flac-24-96k-nopadding.flac").string());
  EXPECT_EQ(a.lines[4], "Embeded cover art: 2");
  EXPECT_EQ(b.lines[5], "Bit rate: 24");
  EXPECT_EQ(b.lines[6], "Sample rate: 96000");
  EXPECT_EQ(b.lines[8], "Type: Free Lossless Audio Codec.");
  EXPECT_FALSE(b.explorer.empty());
}

TEST(FileInformation, AnMp3WithoutMpegFramesGetsTheUnifiedLines) {
  test::TempDir dir;
  // WAV bytes under an .mp3 name: no MPEG frames are found, so the unified view is used.
  const auto file = dir.CopyFromCorpus("p11-wav-pcm16-44k-info.wav", "really-a-wave.mp3").string();
  auto i = ReadFileInformation(file);
  EXPECT_EQ(i.view, TInfoView::Unified);
  // `rfind(x, 0) == 0` is a starts-with test.
  for (const auto& l : i.lines) EXPECT_TRUE(l.rfind("Header at:", 0) != 0 && l.rfind("Mpeg:", 0) != 0) << l;
  EXPECT_EQ(i.lines.back().rfind("Sample count: ", 0), 0u);
}

TEST(FileInformation, WmaFlagsComeFromTheHeaderAndItsAttributes) {
  test::TempDir dir;
  const auto file = dir.CopyFromCorpus("p30-wma-wmav2-128k.wma").string();
  auto plain = ReadFileInformation(file);
  ASSERT_GE(plain.lines.size(), 5u);
  // The WMA flags are the last five lines.
  const std::vector<std::string> tail(plain.lines.end() - 5, plain.lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Number of cover art: 2", "Is seekable?: True", "Is stridable?: Not set",
                                            "Is trustec?: Not set", "Is protected: not set"}));
  {
    TWMATag wma;
    ASSERT_EQ(wma.LoadFromFile(file), 0);
    // Sets the three boolean attributes and saves; `WmaFlagLines` then reads the saved file again.
    wma.SetAsInteger("Stridable", 1, WMT_TYPE_BOOL);
    wma.SetAsInteger("Is_Trusted", 1, WMT_TYPE_BOOL);
    wma.SetAsInteger("Is_Protected", 1, WMT_TYPE_BOOL);
    ASSERT_EQ(wma.SaveToFile(file), 0);
  }
  const auto flags = WmaFlagLines(file);
  EXPECT_EQ(flags, (std::vector<std::string>{"Number of cover art: 2", "Is seekable?: True", "Is stridable?: True",
                                             "Is trusted?: True", "Is protected?: True"}));
}

// ---- Playlist ----

TEST(Playlist, EntriesAndPathsThatALineCannotHold) {
  TMp3Song s;
  s.sFileName = "/music/a b.mp3";
  // 3 × 60 + 7 = 187 seconds; the fraction is dropped.
  s.Playtime = "00:03:07.60";
  s.TPE1_LeadPerformerSoloist = "Ann";
  s.TIT2_TitleSongName = "Song";
  TPlaylistEntry e = PlaylistEntryFor(s);
  EXPECT_EQ(e.seconds, 187);
  EXPECT_EQ(e.title, "Ann - Song");
  s.TPE1_LeadPerformerSoloist.clear();
  // The "min"/"sec" form gives the same 187.
  s.Playtime = "03 min 07 sec";
  EXPECT_EQ(PlaylistEntryFor(s).title, "Song");
  EXPECT_EQ(PlaylistEntryFor(s).seconds, 187);
  s.TIT2_TitleSongName.clear();
  s.Playtime.clear();
  // With no title and no artist, the title is the file name without its folder; with no playtime
  // the seconds are -1.
  EXPECT_EQ(PlaylistEntryFor(s).title, "a b.mp3");
  EXPECT_EQ(PlaylistEntryFor(s).seconds, -1);

  const std::vector<TPlaylistEntry> entries = {
      {"/music/a #b?c%20d é.mp3", 3, "x"}, {"/music/line\nbreak.mp3", -1, "y\nz"}, {std::string("/music/\xFF.mp3"), 1, "w"}};
  EXPECT_EQ(PlaylistText(entries),
            "#EXTM3U\n"
            "#EXTINF:3,x\n/music/a #b?c%20d é.mp3\n"
            "#EXTINF:-1,y z\nfile:///music/line%0Abreak.mp3\n"
            "#EXTINF:1,w\nfile:///music/%FF.mp3\n");
}

TEST(Playlist, AFailedWriteKeepsTheOldPlaylist) {
  test::TempDir dir;
  const std::string path = (dir / kPlaylistName).string();
  ASSERT_TRUE(WritePlaylist(path, "#EXTM3U\nold\n"));
  {
    // Only the rename fails, so the new text never replaces the old file.
    iofault::ScopedHook fail([](iofault::Op op) { return op == iofault::Op::Rename; });
    std::string error;
    EXPECT_FALSE(WritePlaylist(path, "#EXTM3U\nnew\n", &error));
    EXPECT_FALSE(error.empty());
  }
  const auto bytes = test::ReadFileBytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "#EXTM3U\nold\n");
  // No temporary file is left beside the playlist.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{kPlaylistName});
}

}  // namespace
}  // namespace bexo::model
