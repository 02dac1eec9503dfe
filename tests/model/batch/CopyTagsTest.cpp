#include <gtest/gtest.h>

#include "cli/Cli.h"
#include "model/batch/CopyTags.h"
#include "model/main/OpenFlow.h"
#include "support/TestSupport.h"

namespace bexo::model {
namespace {

// Copies the toggled fields into one target as the panel's "Apply" does; returns the target's record
// read again.
std::unique_ptr<TMp3Song> CopyInto(const TCopyTagsPlan& plan, const std::string& file) {
  TSongList list;
  TFileOpener opener;
  TLog log;
  const TOpenOutcome o = DoOpenAudioFile(list, opener, log, file);
  EXPECT_GE(o.index, 0) << file;
  if (o.index < 0) return nullptr;
  TEditorSession session;
  EXPECT_TRUE(plan.Open(session, list.Song(o.index), opener.options, log));
  const TSaveOutcome saved = session.Save(plan.Request(), log);
  EXPECT_TRUE(saved.status == TSaveStatus::Saved || saved.status == TSaveStatus::Nothing) << file << ": " << saved.error;
  std::string loader;
  auto again = opener.Read(NormalisePath(file), loader).song;
  if (again) again->sFileName = NormalisePath(file);
  return again;
}

// A FLAC source read through "<Change>", "Album:" switched to "No": artist, total tracks, part of
// set and the recording date reach an MP3 without a tag (no "/12" without a track number), a FLAC and
// an M4A file, and TRCK 3/12 of an MP3 keeps its number; the album and the missing release date are
// not written.
TEST(CopyTags, ToggledFieldsThroughEachTargetsOwnPath) {
  test::TempDir dir;
  TFileOpener opener;
  TCopyTagsValues v;
  std::string why;
  ASSERT_TRUE(CopyTagsFromFile(opener, test::CorpusFile("p19-flac-16-44k-rich.flac").string(), v, &why)) << why;
  EXPECT_EQ(v.totalTracks, "12");
  EXPECT_EQ(v.disc, 1);
  EXPECT_EQ(v.discs, 2);
  EXPECT_EQ(v.recording.year, 2019);
  EXPECT_TRUE(v.release.Unset());
  EXPECT_FALSE(CopyTagsFromFile(opener, (dir / "none.flac").string(), v, &why));
  EXPECT_FALSE(why.empty());
  ASSERT_TRUE(CopyTagsFromFile(opener, test::CorpusFile("p19-flac-16-44k-rich.flac").string(), v, &why));
  v.artist = "Abba";
  v.totalTracks = "15";

  std::array<bool, kCopyFieldCount> toggles;
  toggles.fill(true);
  toggles[cfAlbum] = false;
  const TCopyTagsPlan plan(v, toggles);
  // Release year: the source has none, so it is not written.
  EXPECT_EQ(std::count(plan.EditorFields().begin(), plan.EditorFields().end(), FindFieldByKey("release-date")), 0);

  const std::vector<std::string> targets = {
      dir.CopyFromCorpus("p09-mpeg1-l3-notags.mp3").string(), dir.CopyFromCorpus("p20-flac-24-96k-nopadding.flac").string(),
      dir.CopyFromCorpus("p28-m4a-aac-moov-first-free.m4a").string(), dir.CopyFromCorpus("p04-mpeg25-l3-11k-cbr32-id3v23.mp3").string()};
  for (const auto& t : targets) {
    auto r = test::RunCli({"edit", "--set", "ALBUM=Keep me", t});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  for (const auto& t : targets) {
    auto after = CopyInto(plan, t);
    ASSERT_TRUE(after) << t;
    EXPECT_EQ(after->TPE1_LeadPerformerSoloist, "Abba") << t;
    EXPECT_EQ(after->TALB_AlbumMovieShowTitle, "Keep me") << t;
    EXPECT_EQ(CopyTagsFromRecord(*after).recording.year, 2019) << t;
    EXPECT_EQ(CopyTagsFromRecord(*after).disc, 1) << t;
    EXPECT_EQ(CopyTagsFromRecord(*after).discs, 2) << t;
  }
  auto frames = test::RunCli({"frames", "--json", targets[0], targets[3]});
  EXPECT_EQ(frames.out.find("\"/15\""), std::string::npos) << frames.out;  // no track number: no TRCK
  EXPECT_NE(frames.out.find("\"3/15\""), std::string::npos) << frames.out;
}

// A record's values: the recording year from TDRC, the release year from TDRL, dates below 1900 not
// set, disc numbers only when whole.
TEST(CopyTags, ValuesFromARecord) {
  TMp3Song s;
  s.sFileName = "/m/x.mp3";
  s.TDRC_RecordingTime = 36526;  // 2000-01-01
  s.TDRL_ReleaseDate = 100;      // 1900-04-09: set
  s.DiscNo = "x";
  s.DiscCount = "3";
  TCopyTagsValues v = CopyTagsFromRecord(s);
  EXPECT_EQ(v.recording.year, 2000);
  EXPECT_EQ(v.release.year, 1900);
  EXPECT_EQ(v.disc, 1);
  EXPECT_EQ(v.discs, 3);
  s.TDRL_ReleaseDate = 0;
  EXPECT_TRUE(CopyTagsFromRecord(s).release.Unset());
}

}  // namespace
}  // namespace bexo::model
