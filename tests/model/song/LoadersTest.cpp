/*
 * Tests the loaders that turn a tagged audio file into a song record: the MP3 loader over ID3v2
 * frames, the FLAC loader over FLAC text items, and the unified loader over every format in the
 * corpus. Mp3With writes chosen ID3v2.3 frames into a copy of an untagged file, and LoadMp3 loads
 * it with or without leading zeros, so each field can be checked against known input. The failure
 * cases check that a nonzero result comes with no record, and a last test checks the song field
 * reflection table.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "formats/flac/FlacTag.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "model/song/Loaders.h"
#include "model/song/Song.h"
#include "support/TestSupport.h"
#include "tags/Tags.h"

namespace bexo::model {
namespace {

using test::CorpusFile;
using test::TempDir;

// An MP3 copy of the untagged corpus file with the given ID3v2.3 frames.
std::string Mp3With(const TempDir& dir, const std::function<void(TID3v2Tag&)>& fill) {
  auto path = dir.CopyFromCorpus("p09-mpeg1-l3-notags.mp3", "song.mp3").string();
  TID3v2Tag tag;
  tag.MajorVersion = 3;
  fill(tag);
  // The save must succeed before the copy is loaded.
  EXPECT_EQ(tag.SaveToFile(path), 0);
  return path;
}

// Only leadingZero is set; every other option keeps its default.
TLoadResult LoadMp3(const std::string& path, bool leadingZero = true) {
  TID3v2Tag tag;
  TLoaderOptions o;
  o.leadingZero = leadingZero;
  return LoadMP3File(tag, path, o);
}

TEST(Mp3Loader, TrackAndDiscFollowTheLeadingZeroSetting) {
  struct Case {
    const char* trck;
    const char* tpos;  // nullptr: no frame
    bool zero;
    const char *trackNo, *trackCount, *discNo, *discCount, *partOfSet;
  } cases[] = {
      {"7/12", nullptr, true, "07", "12", "00", "00", "00/00"},
      {"7", nullptr, true, "7", "", "00", "00", "00/00"},
      {"7/12", nullptr, false, "7", "12", "0", "0", "0/0"},
      {"3/12", "1/2", false, "3", "12", "1", "2", "1/2"},
      {"3/12", "2", true, "03", "12", "02", "00", "02/00"},  // a disc number alone is not disc 0
  };
  // With leading zeros on, a count makes the number padded (7/12 gives 07 and 12), but a number
  // alone stays 7. Missing disc values become 00 or 0 depending on the setting, and the
  // part-of-set text joins them with a slash.
  for (const auto& c : cases) {
    TempDir dir;
    auto path = Mp3With(dir, [&](TID3v2Tag& t) {
      t.SetUnicodeText("TRCK", c.trck);
      if (c.tpos) t.SetUnicodeText("TPOS", c.tpos);
    });
    auto r = LoadMp3(path, c.zero);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.song->TrackNo, c.trackNo) << c.trck;
    EXPECT_EQ(r.song->TrackCount, c.trackCount) << c.trck;
    EXPECT_EQ(r.song->DiscNo, c.discNo) << c.trck;
    EXPECT_EQ(r.song->DiscCount, c.discCount) << c.trck;
    EXPECT_EQ(r.song->TPOS_PartOfSet, c.partOfSet) << c.trck;
  }
}

TEST(Mp3Loader, SummaryListsKeepTheirPartsApart) {
  TempDir dir;
  auto path = Mp3With(dir, [](TID3v2Tag& t) {
    int i = t.AddFrame("COMM");
    // The comment value imitates the summary markers, showing that parts are kept in separate
    // fields rather than re-read from a joined line.
    t.SetUnicodeContent(i, "evil Frame= 99 Comment= x", "eng", "Note");
    i = t.AddFrame("TXXX");
    t.SetUnicodeUserDefinedTextInformation(i, "Mood Description=fake", "v Frame=7");
    i = t.AddFrame("TXXX");
    // A TXXX with the description #Helium Obscure becomes the popularity value 153 and is not
    // listed among the TXXX items.
    t.SetUnicodeUserDefinedTextInformation(i, "#Helium Obscure", "153");
    i = t.AddFrame("TKEY");
    t.SetUnicodeText(i, "Am");
    i = t.AddFrame("TPUB");
    t.SetUnicodeText(i, "Label Co");
  });
  auto r = LoadMp3(path);
  ASSERT_EQ(r.result, 0);
  const TMp3Song& s = *r.song;
  ASSERT_EQ(s.Comments.size(), 1u);
  EXPECT_EQ(s.Comments[0].description, "Note");
  EXPECT_EQ(s.Comments[0].value, "evil Frame= 99 Comment= x");
  // frameIndex is the frame's position in the tag: COMM is frame 0 and the first TXXX is frame 1.
  EXPECT_EQ(s.Comments[0].frameIndex, 0);
  // The summary line embeds the values unescaped, markers and all.
  EXPECT_EQ(SummaryLine(TSummaryKind::Comment, s.Comments[0]), "Description= Note Comment= evil Frame= 99 Comment= x Frame= 0");
  ASSERT_EQ(s.TXXX.size(), 1u);
  EXPECT_EQ(s.TXXX[0].value, "v Frame=7");
  EXPECT_EQ(s.TXXX[0].description, "Mood Description=fake");
  EXPECT_EQ(s.TXXX[0].frameIndex, 1);
  EXPECT_EQ(s.Popularity, 153);
  EXPECT_EQ(s.PopularityIndex, 2);
  EXPECT_EQ(s.TKEY_InitialKey, "Am");
  EXPECT_EQ(s.TPUB_Publisher, "Label Co");
  // All five frames count, including the one turned into popularity.
  EXPECT_EQ(s.Frames, 5);
}

TEST(Mp3Loader, CorpusFileGivesVersionLayerRatingAndDates) {
  struct Case {
    const char* file;
    const char* layer;
  } cases[] = {
      {"p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3", "MPEG 1 Layer 3"},
      {"p03-mpeg2-l3-22k-mono-cbr64-id3v24.mp3", "MPEG 2 Layer 3"},
      {"p04-mpeg25-l3-11k-cbr32-id3v23.mp3", "MPEG 2.5 Layer 3"},
  };
  for (const auto& c : cases) {
    auto r = LoadMp3(CorpusFile(c.file).string());
    ASSERT_EQ(r.result, 0) << c.file;
    const TMp3Song& s = *r.song;
    EXPECT_EQ(s.TYP_layer, c.layer);
    // The stored 196 falls in the 160-223 band, so the rating is four stars.
    EXPECT_EQ(s.POPM_Popularimete, "196");
    EXPECT_EQ(s.Rating, FourStars);
    EXPECT_EQ(s.TrackNo, "03");
    EXPECT_EQ(s.TrackCount, "12");
    int y, m, d, h, mi, sec, ms;
    ASSERT_TRUE(DecodeDateTime(s.TDRC_RecordingTime, y, m, d, h, mi, sec, ms));
    EXPECT_EQ(y, 2019) << c.file;
    EXPECT_GT(s.FileSize, 0);
    // Both artists and both genres, in one "/"-joined text whatever the tag version.
    EXPECT_EQ(s.TPE1_LeadPerformerSoloist, "Bj\xC3\xB6rk Gu\xC3\xB0mundsd\xC3\xB3ttir/\xCE\x91\xCE\xBB\xCE\xAD\xCE\xBE\xCE\xB7\xCF\x82 "
                                           "\xCE\x9A\xCF\x89\xCE\xBD\xCF\x83\xCF\x84\xCE\xB1\xCE\xBD\xCF\x84\xCE\xAF\xCE\xBD\xCE\xBF\xCF\x85")
        << c.file;
    // Both artists and both genres arrive as one slash-joined text in ID3v2.3 and ID3v2.4 files
    // alike.
    EXPECT_EQ(s.TCON_GenreCOntentType, "Electronic/Trip-Hop") << c.file;
  }
}

TEST(Mp3Loader, NoID3v2TagGivesNoRecord) {
  auto r = LoadMp3(CorpusFile("p10-mpeg1-l3-id3v11-only.mp3").string());
  // An ID3v1-only file has no ID3v2 tag, so loading fails and no record is made.
  EXPECT_NE(r.result, 0);
  EXPECT_FALSE(r.song);
}

TEST(FlacLoader, ItemsSpellingsAndRating) {
  TempDir dir;
  auto path = dir.CopyFromCorpus("p20-flac-24-96k-nopadding.flac", "x.flac").string();
  {
    TFlacTag t;
    ASSERT_EQ(t.LoadFromFile(path), 0);
    // Existing items are cleared so that the frame count is exactly the eleven items added.
    t.DeleteAllFrames();
    t.AddTextTag("TITLE", "T");
    t.AddTextTag("TRACKNUMBER", "4/9");
    t.AddTextTag("DISCNUMBER", "2");
    t.AddTextTag("DISCTOTAL", "3");
    t.AddTextTag("RATING", "rating=196");
    t.AddTextTag("ALBUMARTIST", "A");
    t.AddTextTag("ALBUM ARTIST", "B");
    t.AddTextTag("YEAR", "2001");
    t.AddTextTag("POPULARITY", "abc");
    t.AddTextTag("QUALITY", "9");
    t.AddTextTag("LABEL", "L");
    ASSERT_EQ(t.SaveToFile(path), 0);
  }
  TFlacTag tag;
  auto r = LoadFLACFile(tag, path, {});
  ASSERT_EQ(r.result, 0);
  const TMp3Song& s = *r.song;
  EXPECT_EQ(s.TrackNo, "4");
  EXPECT_EQ(s.TrackCount, "9");
  EXPECT_EQ(s.DiscNo, "2");
  EXPECT_EQ(s.DiscCount, "3");
  // rating=196 is read as 196 and shown as four stars.
  EXPECT_EQ(s.Rating, FourStars);
  EXPECT_EQ(s.FLAC_Rating, 196);
  // With both album-artist spellings present, the value B is the one kept.
  EXPECT_EQ(s.AlbumArtist, "B");
  EXPECT_EQ(s.TYER_Year, "2001");
  // Popularity abc is not a number and quality 9 is above 5, so both indexes are 0.
  EXPECT_EQ(s.PopularityIndex, 0);
  EXPECT_EQ(s.QualityIndex, 0);
  EXPECT_EQ(s.TPUB_Publisher, "L");
  EXPECT_EQ(s.Frames, 11);
  // Bits, sample rate and channels come from the stream of the 24-bit 96 kHz corpus file, not from
  // the items.
  EXPECT_EQ(s.BitsPerSample, 24);
  EXPECT_EQ(s.MediaConfig, "96 KHz");
  EXPECT_EQ(s.ChannelMode, "2 Channels Stereo FLAC");
  // A YEAR item alone does not set the recording time, which keeps the default date.
  EXPECT_EQ(s.TDRC_RecordingTime, kDefaultRecordDate);
  EXPECT_EQ(s.RatingImageIndex, 5);
}

TEST(FlacLoader, NotAFlacFileFails) {
  TempDir dir;
  auto path = (dir / "text.flac").string();
  test::WriteFileBytes(path, {'h', 'e', 'l', 'l', 'o', '\n'});
  TFlacTag tag;
  auto r = LoadFLACFile(tag, path, {});
  EXPECT_NE(r.result, 0);
  EXPECT_FALSE(r.song);
}

TEST(UnifiedLoader, EveryCorpusFormatGivesARecordWithItsStream) {
  struct Case {
    const char* file;
    const char* layerPrefix;
  } cases[] = {
      {"p08-mpeg1-l3-lyrics3v2-id3v11.mp3", "44100Hz"}, {"p09-mpeg1-l3-notags.mp3", "32000Hz"},
      {"p11-wav-pcm16-44k-info.wav", "44100Hz"},        {"p15-aiff-pcm16-text-id3v24.aiff", "44100Hz"},
      {"p17-dsf-dsd64-stereo-id3v23.dsf", "2822400Hz"}, {"p23-oggflac-16-pictures.oga", "44100Hz"},
      {"p24-ogg-vorbis-q3-mbp.ogg", "44100Hz"},         {"p25-opus-stereo-opusenc-tags.opus", "48000Hz"},
      {"p27-m4a-aac-moov-last.m4a", "44100Hz"},         {"p30-wma-wmav2-128k.wma", "Windows Media Audio"},
      {"p31-wavpack-16-stereo.wv", "44100Hz"},          {"p32-musepack-sv8-q5.mpc", "44100Hz"},
  };
  for (const auto& c : cases) {
    TTags tags;
    auto r = LoadTaggedFile(tags, CorpusFile(c.file).string(), {});
    ASSERT_EQ(r.result, 0) << c.file;
    // Each record's layer text starts with the stream's sample rate, or with the codec name for
    // WMA.
    EXPECT_EQ(r.song->TYP_layer.rfind(c.layerPrefix, 0), 0u) << c.file << ": " << r.song->TYP_layer;
    EXPECT_NE(r.song->ChannelMode, "0") << c.file;
    EXPECT_NE(r.song->Playtime, "00 min 00 sec") << c.file;
    // The frame count equals the number of items in the unified tag set.
    EXPECT_EQ(r.song->Frames, tags.Count()) << c.file;
  }
}

TEST(UnifiedLoader, UnknownContentFailsWithFormatNotSupported) {
  TempDir dir;
  auto path = (dir / "noise.m4a").string();
  // 4000 copies of one byte match no format, so loading fails with result 10 and no record.
  test::WriteFileBytes(path, std::vector<uint8_t>(4000, 0x11));
  TTags tags;
  auto r = LoadTaggedFile(tags, path, {});
  EXPECT_EQ(r.result, 10);
  EXPECT_FALSE(r.song);
}

TEST(SongFields, ReflectionCoversEveryFieldOnce) {
  std::set<std::string> names;
  // Inserting a name into a set fails on a repeat, so each field name must appear only once.
  for (const auto& f : SongFields()) EXPECT_TRUE(names.insert(f.name).second) << f.name;
  for (const char* n : {"TIT2_TitleSongName", "TDRC_RecordingTime", "Comments", "UFID", "UFID_UniqueFileID", "TXXX",
                        "WXXX", "UnSynchLyrics", "InvolvedPeople", "InstrumentArtist", "Frames", "TKEY_KeyType", "fNoCover"})
    EXPECT_NE(FindSongField(n), nullptr) << n;
  TMp3Song s;
  s.WXXX.push_back({"d", "http://x", 4});
  // List fields render each item as its summary line.
  EXPECT_EQ(FindSongField("WXXX")->list(s), std::vector<std::string>{"Description=d URL= http://x Frame= 4"});
}

}  // namespace
}  // namespace bexo::model
