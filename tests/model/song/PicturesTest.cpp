/*
 * Tests how a song gets its picture: which image file in the audio file's folder is chosen, how a
 * picture is fitted into a box, which embedded cover an MP3, FLAC, Ogg or WMA file yields, and
 * when the folder's picture is used instead. Each test builds files in a fresh TempDir or takes
 * them from the test corpus, then runs a loader or the open flow and checks the song's Thumbnail,
 * CoverArtFront and fNoCover. A TFileOpener keeps the folder pictures it has read until
 * ForgetFolderPictures is called, so in the last test the order of writes and opens decides what
 * each song gets.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/flac/FlacTag.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "model/list/Columns.h"
#include "model/main/OpenFlow.h"
#include "model/song/Loaders.h"
#include "model/song/Pictures.h"
#include "support/TestSupport.h"
#include "tags/Tags.h"

namespace bexo::model {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Creates any missing parent folders first, so a nested name such as scans/folder.jpg needs one
// call; the default content is plain text because the choice tests look only at names, never at
// picture data.
void Touch(const fs::path& p, const std::string& bytes = "picture") {
  fs::create_directories(p.parent_path());
  test::WriteFileBytes(p, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Turns a chosen absolute path into a name relative to base so expectations stay short; an empty
// result, meaning nothing was chosen, is kept empty so it can be compared with "".
std::string Name(const std::string& path, const fs::path& base) {
  return path.empty() ? std::string() : fs::path(path).lexically_relative(base).string();
}

TEST(FolderPicture, ChoiceFollowsNamesThenSearchOrder) {
  struct Case {
    std::vector<std::string> files;  // below the music folder
    std::string expected;            // below the music folder; "" none
  };
  // Every case runs in its own TempDir, so no file from one case can be picked in another; the
  // last case shows a POSTER name winning over a file found earlier.
  const Case cases[] = {
      {{"back.jpg", "Front.png"}, "Front.png"},          // FRONT in the name wins
      {{"a.jpg", "b.jpg"}, "a.jpg"},                     // else the first found
      {{"b.JPEG", "a.txt", "c.gif"}, "b.JPEG"},          // extensions in any case; other kinds skipped
      {{"z.bmp", "scans/folder.jpg"}, "scans/folder.jpg"},  // immediate sub-folders are searched too
      {{"scans/a.png", "z.png"}, "z.png"},               // the folder's own files come first
      {{"deep/er/front.png"}, ""},                        // only one level down
      {{"x.jpg", "POSTER.bmp"}, "POSTER.bmp"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path music = dir / "Front Line";  // the folder's own name must not count
    fs::create_directories(music);
    for (const auto& f : c.files) Touch(music / f);
    const std::string audio = (music / "song.mp3").string();
    // With empty chosen-picture and program-folder arguments only the folder search is left, so
    // the result depends on the touched files alone; the first file name is streamed to tell
    // failing cases apart.
    EXPECT_EQ(Name(ChooseFolderPicture(audio, "", ""), music), c.expected) << c.files.front();
  }
}

TEST(FolderPicture, ChosenFolderPictureAndNoPosterFallback) {
  TempDir dir;
  fs::create_directories(dir / "music");
  Touch(dir / "music" / "a.jpg");
  Touch(dir / "elsewhere" / "Folder.jpg");
  const std::string audio = (dir / "music" / "song.mp3").string();
  // The collection folder's picture wins in its own folder, and serves no other folder.
  Touch(dir / "elsewhere" / "front.png");
  const std::string chosen = (dir / "elsewhere" / "Folder.jpg").string();
  // The chosen picture wins in its own folder even though front.png there would otherwise win by
  // its name.
  EXPECT_EQ(ChooseFolderPicture((dir / "elsewhere" / "song.mp3").string(), chosen, ""), chosen);
  EXPECT_EQ(ChooseFolderPicture(audio, chosen, ""), (dir / "music" / "a.jpg").string());
  // The cache must give the same answers as ChooseFolderPicture, returned through the path field
  // of its entry.
  TFolderPictures cache;
  EXPECT_EQ(cache.Lookup((dir / "elsewhere" / "x.mp3").string(), chosen, "").path, chosen);
  EXPECT_EQ(cache.Lookup(audio, chosen, "").path, (dir / "music" / "a.jpg").string());
  // A folder without pictures takes "No Poster.png" beside the program, when there is one.
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "program");
  const std::string lonely = (dir / "empty" / "song.mp3").string();
  // Without "No Poster.png" in the program folder an empty folder gets no picture at all.
  EXPECT_EQ(ChooseFolderPicture(lonely, "", (dir / "program").string()), "");
  Touch(dir / "program" / "No Poster.png");
  EXPECT_EQ(ChooseFolderPicture(lonely, "", (dir / "program").string()), (dir / "program" / "No Poster.png").string());
  // A link to a folder is not followed.
  fs::create_directories(dir / "linked");
  Touch(dir / "pictures" / "front.png");
  // The link makes front.png reachable one level down, so an empty result shows the search does
  // not enter linked folders.
  fs::create_directory_symlink(dir / "pictures", dir / "linked" / "sub");
  EXPECT_EQ(ChooseFolderPicture((dir / "linked" / "song.mp3").string(), "", ""), "");
}

// The picture is scaled to fill one side of the box and centred on the other; for 300x150 in
// 150x150 the height is 150 * 150 / 300 = 75 and y is 150 / 2 - 75 / 2 = 75 - 37 = 38, and a zero
// side gives an all-zero rectangle.
TEST(FolderPicture, FitKeepsTheAspectRatioCentred) {
  struct Case {
    int pw, ph, bw, bh;
    TFitRect r;
  };
  const Case cases[] = {
      {300, 150, 150, 150, {0, 38, 150, 75}},   // landscape: full width
      {150, 300, 150, 150, {38, 0, 75, 150}},   // portrait: full height
      {500, 500, 150, 150, {0, 0, 150, 150}},   // square
      {301, 100, 150, 150, {0, 51, 150, 49}},   // truncating: 150 * 100 / 301 = 49, 75 - 24 = 51
      {0, 10, 150, 150, {0, 0, 0, 0}},
  };
  // Each field is checked on its own, with the picture size streamed, so a failure names its case.
  for (const auto& c : cases) {
    TFitRect r = FitInto(c.pw, c.ph, c.bw, c.bh);
    EXPECT_EQ(r.x, c.r.x) << c.pw << "x" << c.ph;
    EXPECT_EQ(r.y, c.r.y) << c.pw << "x" << c.ph;
    EXPECT_EQ(r.width, c.r.width) << c.pw << "x" << c.ph;
    EXPECT_EQ(r.height, c.r.height) << c.pw << "x" << c.ph;
  }
}

// An MP3 with one APIC frame of the given MIME type and bytes.
std::string Mp3WithPicture(const TempDir& dir, const std::string& mime, const std::vector<uint8_t>& picture) {
  // Starts from a corpus MP3 without tags so the only picture in the file is the one added here.
  auto path = dir.CopyFromCorpus("p09-mpeg1-l3-notags.mp3", "song.mp3").string();
  TID3v2Tag tag;
  tag.MajorVersion = 3;
  tag.SetText("TIT2", "Song");
  int apic = tag.AddFrame("APIC");
  // Cover type 3 is the front cover among ID3v2 picture types, the type the loaders look for.
  EXPECT_TRUE(tag.SetUnicodeCoverPictureFromStream(apic, "cover", picture, mime, 3));
  // SaveToFile returns 0 on success.
  EXPECT_EQ(tag.SaveToFile(path), 0);
  return path;
}

TEST(RecordPicture, Mp3PictureByMimeTypeElseFolderPicture) {
  // The same six bytes are stored under every MIME type, so only the declared type decides whether
  // the picture is taken.
  const std::vector<uint8_t> bytes = {'B', 'M', 1, 2, 3, 4};
  struct Case {
    const char* mime;
    bool embedded;
  };
  for (const Case& c : {Case{"image/jpeg", true}, Case{"IMAGE/PNG", true}, Case{"image/bmp", true},
                        Case{"image/gif", false}, Case{"text/plain", false}}) {
    TempDir dir;
    const std::string path = Mp3WithPicture(dir, c.mime, bytes);
    // A folder picture is always present, so a refused MIME type shows up as a fall back to it
    // rather than as no thumbnail.
    Touch(dir / "folder.jpg", "folder picture");
    TID3v2Tag tag;
    TLoadResult r = LoadMP3File(tag, path, {});
    ASSERT_TRUE(r.song) << c.mime;
    const TMp3Song& s = *r.song;
    ASSERT_TRUE(s.Thumbnail) << c.mime;
    EXPECT_EQ(s.AlbumArtDisplay, 0);
    // Detail column 23 reads "Yes" whether the thumbnail came from the tag or from the folder.
    EXPECT_EQ(CellText(s, TRowKind::Detail, 23, {}), "Yes");
    EXPECT_EQ(s.fNoCover, !c.embedded) << c.mime;
    EXPECT_EQ(bool(s.CoverArtFront), c.embedded) << c.mime;
    if (c.embedded) {
      EXPECT_EQ(s.Thumbnail->origin, TPictureOrigin::Embedded);
      EXPECT_EQ(*s.Thumbnail->bytes, bytes);
      EXPECT_EQ(*ReadThumbnailBytes(*s.Thumbnail), bytes);  // read again from the file
      EXPECT_EQ(s.CoverArtFront->Description, "cover");
    } else {
      EXPECT_EQ(s.Thumbnail->origin, TPictureOrigin::Folder);
      EXPECT_EQ(s.Thumbnail->file, (dir / "folder.jpg").string());
    }
    // A Stretch fit fills the whole box, so a 200x120 box gives a 200x120 thumbnail.
    EXPECT_EQ(s.Thumbnail->fit, TThumbnailFit::Stretch);
    EXPECT_EQ(ThumbnailSizeFor(*s.Thumbnail, 200, 120).width, 200);
    EXPECT_EQ(ThumbnailSizeFor(*s.Thumbnail, 200, 120).height, 120);
  }
}

TEST(RecordPicture, TheFrontCoverWinsOverPicturesStoredBeforeIt) {
  // Given the cover types in stored order, the first type 3 wins, a list without one falls back to
  // index 0, and an empty list gives -1.
  EXPECT_EQ(FrontPictureIndex({}), -1);
  EXPECT_EQ(FrontPictureIndex({4, 0}), 0);
  EXPECT_EQ(FrontPictureIndex({4, 3, 3}), 1);
  // The corpus files store their back cover first.
  for (const char* name : {"p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3", "p24-ogg-vorbis-q3-mbp.ogg",
                           "p30-wma-wmav2-128k.wma", "p19-flac-16-44k-rich.flac"}) {
    TSongList list;
    TFileOpener opener;
    TLog log;
    TOpenOutcome o = DoOpenAudioFile(list, opener, log, test::CorpusFile(name).string());
    ASSERT_EQ(o.status, TOpenStatus::Added) << name;
    const TMp3Song& s = list.Song(0);
    ASSERT_TRUE(s.CoverArtFront) << name;
    EXPECT_EQ(s.CoverArtFront->CoverType, 3u) << name;
    EXPECT_EQ(s.CoverArtFront->MIMEType, "image/jpeg") << name;
    // Reading the thumbnail again from the file must give the bytes kept at load time, which shows
    // the index found points at the front cover.
    auto again = ReadThumbnailBytes(*s.Thumbnail);
    ASSERT_TRUE(again) << name;
    EXPECT_EQ(*again, *s.Thumbnail->bytes) << name;
  }
}

TEST(RecordPicture, LargePicturesAreReadAgainRatherThanKept) {
  TempDir dir;
  // One byte over the keep limit; the first two bytes are set and the rest is filler.
  std::vector<uint8_t> big(kKeepPictureBytesUpTo + 1, 0x55);
  big[0] = 0xFF;
  big[1] = 0xD8;
  const std::string path = Mp3WithPicture(dir, "image/jpeg", big);
  TID3v2Tag tag;
  TLoadResult r = LoadMP3File(tag, path, {});
  ASSERT_TRUE(r.song && r.song->Thumbnail);
  // No bytes are kept for a picture this large; ReadThumbnailBytes goes back to the file instead.
  EXPECT_FALSE(r.song->Thumbnail->bytes);
  auto again = ReadThumbnailBytes(*r.song->Thumbnail);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, big);
}

TEST(RecordPicture, FlacAndUnifiedLoaders) {
  TempDir dir;
  // FLAC with its own picture.
  {
    TFlacTag tag;
    TLoadResult r = LoadFLACFile(tag, test::CorpusFile("p19-flac-16-44k-rich.flac").string(), {});
    ASSERT_TRUE(r.song && r.song->Thumbnail);
    EXPECT_EQ(r.song->Thumbnail->origin, TPictureOrigin::Embedded);
    EXPECT_FALSE(r.song->fNoCover);
    EXPECT_EQ(r.song->CoverArtFront->MIMEType, "image/jpeg");
    ASSERT_TRUE(r.song->Thumbnail->bytes);
    EXPECT_EQ(*ReadThumbnailBytes(*r.song->Thumbnail), *r.song->Thumbnail->bytes);
  }
  // FLAC without one: the folder's picture, no front picture of its own.
  {
    // This corpus file carries no FLAC picture of its own, so the cover.png beside it is all the
    // loader can use.
    const std::string flac = dir.CopyFromCorpus("p22-flac-16-id3v23-in-front.flac").string();
    Touch(dir / "cover.png", "png bytes");
    TFlacTag tag;
    TLoadResult r = LoadFLACFile(tag, flac, {});
    ASSERT_TRUE(r.song && r.song->Thumbnail);
    EXPECT_EQ(r.song->Thumbnail->origin, TPictureOrigin::Folder);
    EXPECT_TRUE(r.song->fNoCover);
    EXPECT_FALSE(r.song->CoverArtFront);
    EXPECT_EQ(CellText(*r.song, TRowKind::Detail, 23, {}), "Yes");
  }
  // Through the unified set: the first cover fitted into 150 x 150 whatever the settings say.
  {
    TTags tags;
    // The unified loader sets a Fit thumbnail of 150x150, which stays 150x150 in a 200x200 box.
    TLoadResult r = LoadTaggedFile(tags, test::CorpusFile("p30-wma-wmav2-128k.wma").string(), {});
    ASSERT_TRUE(r.song && r.song->Thumbnail);
    EXPECT_EQ(r.song->Thumbnail->fit, TThumbnailFit::Fit);
    EXPECT_EQ(ThumbnailSizeFor(*r.song->Thumbnail, 200, 200).width, 150);
    EXPECT_EQ(ThumbnailSizeFor(*r.song->Thumbnail, 200, 200).height, 150);
    EXPECT_FALSE(r.song->fNoCover);
  }
  // Through the unified set without a cover: no thumbnail, though the folder has a picture.
  {
    // Copied into the folder that already holds cover.png, yet the unified loader takes no folder
    // picture.
    const std::string mp3 = dir.CopyFromCorpus("p10-mpeg1-l3-id3v11-only.mp3").string();
    TTags tags;
    TLoadResult r = LoadTaggedFile(tags, mp3, {});
    ASSERT_TRUE(r.song);
    EXPECT_FALSE(r.song->Thumbnail);
    EXPECT_EQ(CellText(*r.song, TRowKind::Detail, 23, {}), "No");
  }
}

TEST(RecordPicture, FilesOfOneFolderShareOneReadOfItsPicture) {
  TempDir dir;
  dir.CopyFromCorpus("p22-flac-16-id3v23-in-front.flac", "a.flac");
  dir.CopyFromCorpus("p22-flac-16-id3v23-in-front.flac", "b.flac");
  Touch(dir / "front.jpg", "one");
  TSongList list;
  TFileOpener opener;
  TLog log;
  // The first open reads front.jpg and the opener keeps what it read for that folder.
  DoOpenAudioFile(list, opener, log, (dir / "a.flac").string());
  // Replaced after the first file: the load goes on with what it read.
  Touch(dir / "front.jpg", "two");
  DoOpenAudioFile(list, opener, log, (dir / "b.flac").string());
  ASSERT_EQ(list.Count(), 2);
  // The second song gets the first read, not the rewritten "two", because the opener does not look
  // at the folder again.
  EXPECT_EQ(list.Song(0).Thumbnail->bytes, list.Song(1).Thumbnail->bytes);
  // A new load looks again.
  opener.ForgetFolderPictures();
  dir.CopyFromCorpus("p22-flac-16-id3v23-in-front.flac", "c.flac");
  DoOpenAudioFile(list, opener, log, (dir / "c.flac").string());
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(std::string(list.Song(2).Thumbnail->bytes->begin(), list.Song(2).Thumbnail->bytes->end()), "two");
}

}  // namespace
}  // namespace bexo::model
