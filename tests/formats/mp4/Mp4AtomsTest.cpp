// MP4 atoms on byte-built files: layouts the corpus lacks, stream attributes, the Xtra atom,
// byte-exact round trips and the chunk-offset correction of saves that move the media data.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <map>

#include "core/IoFault.h"
#include "formats/mp4/MP4Tag.h"
#include "formats/mp4/Mp4Fixture.h"
#include "support/TestSupport.h"
#include "tags/Tags.h"

using namespace bexo;
using namespace mp4fx;

namespace {

// Writes the bytes to dir/name and returns the path. The default name means a second call in the
// same directory replaces the first file, so the malformed-Xtra case passes its own name to keep
// both files.
std::string Write(const test::TempDir& dir, const Bytes& b, const std::string& name = "a.m4a") {
  auto p = dir / name;
  test::WriteFileBytes(p, b);
  return p.string();
}

// True when needle occurs as one contiguous run anywhere in hay. The tests use it to show that an
// atom survived a save byte for byte, not just its name.
bool Contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// Counts every match, overlapping ones included, because the search restarts one byte after each
// match's start rather than after its end. For example, needle "aa" in "aaa" counts 2.
size_t CountOf(const Bytes& hay, const Bytes& needle) {
  size_t n = 0;
  for (auto it = hay.begin(); (it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end(); ++it) ++n;
  return n;
}

// A save that keeps the same inode rewrote the file in place. A save that wrote a new file and
// renamed it over the old one shows a new inode.
ino_t Inode(const std::string& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_ino;
}

}  // namespace

// The UTF-8 pair C2 A9 becomes the single byte A9, so a four-character name fits the four-byte
// atom name, and AtomNameText turns it back. Sizes below 1024 print as bytes, and 1536 / 1024 =
// 1.5 prints as "1.50 KB".
TEST(Mp4Atoms, NamesMapEachCharacterToOneByte) {
  TAtomName n = MakeAtomName("\xC2\xA9nam");
  EXPECT_EQ(n, (TAtomName{0xA9, 'n', 'a', 'm'}));
  EXPECT_EQ(AtomNameText(n), "\xC2\xA9nam");
  EXPECT_EQ(FormatByteSize(417), "417 Byte");
  EXPECT_EQ(FormatByteSize(1536), "1.50 KB");
}

// Layouts and sample entries: attributes are read, a title that does not fit is saved, and every
// sample is afterwards where the rewritten sample table says.
TEST(Mp4Atoms, LayoutsReadAndSaveWithSamplesInPlace) {
  // Holds the attributes each layout must report after loading, and the fixture options that
  // produce that layout.
  struct Case {
    const char* name;
    Options o;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    double seconds;
  };
  // Starts from default Options and applies one change, so each case lists only how it differs
  // from the default file.
  auto with = [](auto f) {
    Options o;
    f(o);
    return o;
  };
  // The second track for the "two mdats around moov" case, with fill set to 0x80.
  Track two;
  two.fill = 0x80;
  std::vector<Case> cases = {
      {"moov first", Options{}, 2, 44100, 16, 2.0},
      {"moov last", with([](Options& o) { o.moovFirst = false; }), 2, 44100, 16, 2.0},
      {"64-bit mdat header", with([](Options& o) { o.mdat64 = true; }), 2, 44100, 16, 2.0},
      {"last atom of size 0", with([](Options& o) { o.lastSizeZero = true; }), 2, 44100, 16, 2.0},
      {"truncated mdat", with([](Options& o) { o.truncatedMdat = true; }), 2, 44100, 16, 2.0},
      {"co64 tables", with([](Options& o) { o.tracks[0].co64 = true; }), 2, 44100, 16, 2.0},
      {"two mdats around moov", with([&](Options& o) { o.twoMdats = true, o.tracks.push_back(two); }), 2, 44100, 16, 2.0},
      {"meta without version", with([](Options& o) { o.metaBare = true; }), 2, 44100, 16, 2.0},
      {"bytes after the last atom",
       with([](Options& o) { o.moovFirst = false, o.trailing = Cat({Str("TAG"), Zeros(125)}); }), 2, 44100, 16, 2.0},
      {"mvhd and tkhd version 1", with([](Options& o) { o.mvhdV1 = true, o.tracks[0].tkhdV1 = true, o.duration = 3500; }),
       2, 44100, 16, 3.5},
      {"mono AAC, entry says 2", with([](Options& o) { o.tracks[0].ascChannels = 1; }), 1, 44100, 16, 2.0},
      {"AAC at 96 kHz", with([](Options& o) { o.tracks[0].entryRate = 0, o.tracks[0].ascRateIndex = 0; }), 2, 96000, 16,
       2.0},
      {"ALAC 24-bit", with([](Options& o) {
         // Comma operators chain the assignments into one expression statement inside the lambda.
         o.tracks[0].entry = "alac", o.tracks[0].entryVersion = 1, o.tracks[0].entryBits = 16;
         o.tracks[0].alacBits = 24, o.tracks[0].alacRate = 48000, o.tracks[0].alacChannels = 6;
       }),
       6, 48000, 24, 2.0},
      {"AC-3", with([](Options& o) { o.tracks[0].entry = "ac-3", o.tracks[0].entryRate = 48000; }), 2, 48000, 16, 2.0},
  };
  // Each case builds its file, checks the parsed attributes, then saves a title too long for the
  // existing space. It checks that every sample still sits where the rewritten table points and
  // that a reload returns the title and channel count.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    Bytes original = Build(c.o);
    std::string path = Write(dir, original);
    // These are the sample bytes as the original sample table locates them. After the save, the
    // same call on the new file must yield identical bytes, which only holds if the chunk offsets
    // were shifted by however far the media moved.
    auto before = Samples(original);
    ASSERT_FALSE(before.empty());

    TTags tags;
    ASSERT_EQ(tags.LoadFromFile(path), 0);
    EXPECT_EQ(tags.GetTag("TITLE"), "Title");
    EXPECT_EQ(tags.SourceAudioAttributes->Channels(), c.channels);
    EXPECT_EQ(tags.SourceAudioAttributes->SamplesPerSec(), c.rate);
    EXPECT_EQ(tags.SourceAudioAttributes->BitsPerSample(), c.bits);
    EXPECT_NEAR(tags.SourceAudioAttributes->PlayTime(), c.seconds, 1e-9);

    // At 3000 characters the title outgrows the space the fixture leaves, so the metadata must
    // grow.
    tags.SetTag("TITLE", std::string(3000, 'x'));
    ASSERT_EQ(tags.SaveToFile(path), 0);
    Bytes saved = test::ReadFileBytes(path);
    EXPECT_EQ(Samples(saved), before);
    // Bytes after the last atom must remain the file's tail.
    if (!c.o.trailing.empty()) {
      // Comparing from the reverse ends checks only the last trailing.size() bytes of the saved
      // file.
      EXPECT_TRUE(std::equal(c.o.trailing.rbegin(), c.o.trailing.rend(), saved.rbegin()));
    }
    TTags again;
    ASSERT_EQ(again.LoadFromFile(path), 0);
    EXPECT_EQ(again.GetTag("TITLE"), std::string(3000, 'x'));
    EXPECT_EQ(again.SourceAudioAttributes->Channels(), c.channels);
  }
}

// In version 1 the tkhd time fields are 64-bit, which shifts width and height to later offsets
// than in version 0. Reading them at version-0 offsets would not yield 640 and 360.
TEST(Mp4Atoms, TkhdVersion1SizeIsReadAtItsOwnOffsets) {
  Options o;
  o.tracks[0].tkhdV1 = true;
  o.tracks[0].width = 640;
  o.tracks[0].height = 360;
  TMemoryStream s(Build(o));
  TMP4Tag tag;
  ASSERT_EQ(tag.LoadFromStream(s), 0);
  EXPECT_EQ(tag.VideoWidth, 640);
  EXPECT_EQ(tag.VideoHeight, 360);
}

// A fragmented file's media must stay where it is. The first title fits the 600-byte free atom, so
// the size is unchanged. The 5000-character title does not fit, so the save fails with 19 and the
// file keeps the bytes from the first save.
TEST(Mp4Atoms, FragmentedFileNeverGetsItsMediaMoved) {
  test::TempDir dir;
  Options o;
  o.fragmented = true;
  o.freeAfterMoov = 600;
  Bytes original = Build(o);
  std::string path = Write(dir, original);
  TTags tags;
  ASSERT_EQ(tags.LoadFromFile(path), 0);
  tags.SetTag("TITLE", "Short enough for the room");
  EXPECT_EQ(tags.SaveToFile(path), 0);
  EXPECT_EQ(test::ReadFileBytes(path).size(), original.size());
  // This snapshot follows the successful save, so the refused save can be checked against it.
  Bytes fitted = test::ReadFileBytes(path);
  tags.SetTag("TITLE", std::string(5000, 'y'));
  EXPECT_EQ(tags.SaveToFile(path), 19);
  EXPECT_EQ(test::ReadFileBytes(path), fitted);
}

// Items nobody edited keep their bytes: unknown atoms, unknown children, UTF-16 text, a 1-byte stik,
// a free-form atom of another mean.
TEST(Mp4Atoms, UneditedItemsKeepTheirBytes) {
  test::TempDir dir;
  Bytes rtng = Atom("rtng", Data(21, Bytes{4}));
  Bytes plid = Atom("plID", Data(21, U64(0x1122334455667788ull)));
  Bytes st3 = Atom("\xC2\xA9st3", Data(1, Str("three")));
  Bytes other = FreeForm("org.example", "MOOD", "Calm");
  Bytes utf16 = Atom("\xC2\xA9" "ART", Data(2, Bytes{0, 'A', 0, 'b'}, 0x12345678));
  Bytes stik = Atom("stik", Data(21, Bytes{1}));
  Bytes odd = Atom("\xC2\xA9wrt", Cat({Data(1, Str("Composer")), Atom("itif", U32(7))}));
  Bytes broken = Atom("\xC2\xA9grp", Cat({U32(200), Str("data")}));
  Bytes oddTempo = Atom("tmpo", Data(0x150000, Bytes{0, 120}));  // a data type that holds no number
  Options o;
  // The title is the only item the test later edits. The other items are atoms the unified tag set
  // either does not map or must not rewrite.
  o.items = Cat({TextItem("\xC2\xA9nam", "Title"), rtng, plid, st3, other, utf16, stik, odd, broken, oddTempo});
  Bytes original = Build(o);
  std::string path = Write(dir, original);

  TTags tags;
  ASSERT_EQ(tags.LoadFromFile(path), 0);
  EXPECT_EQ(tags.GetTag("ARTIST"), "Ab");
  EXPECT_EQ(tags.GetTag("MEDIA"), "Music");
  EXPECT_EQ(tags.GetTag("MOOD"), "Calm");
  ASSERT_EQ(tags.SaveToFile(path), 0);
  EXPECT_EQ(test::ReadFileBytes(path), original);  // nothing changed, nothing written

  // Editing the title forces the item list to be written again, and every unedited item must then
  // reappear with its exact bytes.
  tags.SetTag("TITLE", std::string(2000, 't'));
  ASSERT_EQ(tags.SaveToFile(path), 0);
  Bytes saved = test::ReadFileBytes(path);
  // Each of these items must appear with its exact original bytes.
  for (const Bytes& item : {rtng, plid, st3, other, utf16, stik, odd, broken, oddTempo})
    EXPECT_TRUE(Contains(saved, item));
  EXPECT_EQ(CountOf(saved, Str("com.apple.iTunes")), 0u);  // no twin beside the org.example atom
  EXPECT_EQ(Samples(saved), Samples(original));

  // A fresh load followed by a save with no edits must reproduce the saved file exactly, so
  // reading and writing these items is stable.
  TTags second;
  ASSERT_EQ(second.LoadFromFile(path), 0);
  ASSERT_EQ(second.SaveToFile(path), 0);
  EXPECT_EQ(test::ReadFileBytes(path), saved);
}

// The numeric gnre value 18 reads as "Rock", and trkn data 0,3,12,0 reads as track 3 of 12.
TEST(Mp4Atoms, ValueConventions) {
  test::TempDir dir;
  Options o;
  o.items = Cat({TextItem("\xC2\xA9nam", "Title"), Atom("gnre", Data(0, U16(18))),
                 Atom("trkn", Data(0, Cat({U16(0), U16(3), U16(12), U16(0)}))), Atom("TPUB", Data(1, Str("Old pub"))),
                 Atom("\xC2\xA9" "cmt", Data(1, Str("line one\r\nline two"))), Atom("hdvd", Data(21, Bytes{2})),
                 Atom("\xC2\xA9lyr", Data(1, Bytes{'b', 0xFF, 'd'})), Atom("cpil", Data(21, Bytes{1}))});
  std::string path = Write(dir, Build(o));
  TTags tags;
  ASSERT_EQ(tags.LoadFromFile(path), 0);
  EXPECT_EQ(tags.GetTag("GENRE"), "Rock");
  EXPECT_EQ(tags.GetTag("TRACKNUMBER"), "3");
  EXPECT_EQ(tags.GetTag("TOTALTRACKS"), "12");
  EXPECT_EQ(tags.GetTag("HDVIDEO"), "2");
  // Byte 0xFF is not valid UTF-8 in a type-1 text, so it reads back as U+FFFD (EF BF BD) between
  // 'b' and 'd'.
  EXPECT_EQ(tags.GetTag("LYRICS"), "b\xEF\xBF\xBD" "d");

  // Replacing the numeric genre with free text removes gnre (523), and the two custom genres go to
  // two ©gen atoms (531).
  tags.Clear("GENRE");
  tags.Add("GENRE")->Value = "Electronic";
  tags.Add("GENRE")->Value = "My own";
  tags.SetTag("PUBLISHER", "New pub");
  tags.SetTag("MEDIA", "Audiobook");
  tags.SetTag("PARTOFCOMPILATION", "");
  // The CR LF separators and the trailing CR LF must survive the round trip unchanged (541).
  tags.Add("TIPL")->Value = "producer=Ann\r\nmixer=Bob\r\n";
  tags.Delete("TRACKNUMBER");
  // These bytes start with the PNG signature and are saved in a covr data atom of type 14, checked
  // at 529 with the MIME type at 545.
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 1, 2, 3};
  tags.AddCoverArt("c", png, "image/png");
  ASSERT_EQ(tags.SaveToFile(path), 0);

  Bytes saved = test::ReadFileBytes(path);
  EXPECT_FALSE(Contains(saved, Str("gnre")));
  // PUBLISHER is no longer stored in TPUB, and TypeCount 1 at 538 shows it is not written twice.
  EXPECT_FALSE(Contains(saved, Str("TPUB")));
  // Deleting the track number keeps the total the set still shows.
  EXPECT_TRUE(Contains(saved, Atom("trkn", Data(0, Cat({U16(0), U16(0), U16(12), U16(0)})))));
  EXPECT_FALSE(Contains(saved, Str("cpil")));
  // The new MEDIA value is stored as stik with a single byte 2 and data type 0.
  EXPECT_TRUE(Contains(saved, Atom("stik", Data(0, Bytes{2}))));
  EXPECT_TRUE(Contains(saved, Atom("covr", Data(14, png))));
  EXPECT_TRUE(Contains(saved, Atom("\xC2\xA9" "cmt", Data(1, Str("line one\r\nline two")))));
  EXPECT_EQ(CountOf(saved, Str("\xA9gen")), 2u);

  TTags back;
  ASSERT_EQ(back.LoadFromFile(path), 0);
  std::vector<std::string> genres;
  back.GetMultipleList("GENRE", genres);
  EXPECT_EQ(genres, (std::vector<std::string>{"Electronic", "My own"}));
  EXPECT_EQ(back.TypeCount("PUBLISHER"), 1);
  EXPECT_EQ(back.GetTag("PUBLISHER"), "New pub");
  EXPECT_EQ(back.GetTag("MEDIA"), "Audiobook");
  EXPECT_EQ(back.GetTag("TIPL"), "producer=Ann\r\nmixer=Bob\r\n");
  EXPECT_EQ(back.Exists("TRACKNUMBER"), -1);
  EXPECT_EQ(back.GetTag("TOTALTRACKS"), "12");
  ASSERT_EQ(back.CoverArtCount(), 1);
  EXPECT_EQ(back.CoverArts[0]->MIMEType, "image/png");
}

TEST(Mp4Atoms, NamesSharingAnAtomWriteItTogether) {
  // YEAR and RELEASEDATE both go to ©day: a year the date starts with adds nothing, another year is
  // a second value; neither replaces the date.
  for (const auto& [year, stored] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"2019", {"2019-05-04"}}, {"1999", {"2019-05-04", "1999"}}}) {
    test::TempDir dir;
    Options o;
    o.items = TextItem("\xC2\xA9" "day", "2019-05-04");
    std::string path = Write(dir, Build(o));
    TTags tags;
    ASSERT_EQ(tags.LoadFromFile(path), 0);
    tags.SetTag("YEAR", year);
    tags.SetTag("TITLE", "t");
    ASSERT_EQ(tags.SaveToFile(path), 0);
    // TMP4Tag gives the raw ©day values, so the test can check whether the year was added as a
    // second value or folded into the date.
    TMP4Tag back;
    ASSERT_EQ(back.LoadFromFile(path), 0);
    EXPECT_EQ(back.Values("\xC2\xA9" "day"), stored) << year;
  }
}

TEST(Mp4Atoms, TrackAndDiscValuesTheAtomsCannotHoldAreKept) {
  // trkn and disk hold one number and one total from 1 to 65535; any other value is kept as a
  // free-form atom of its name, and comes back.
  struct Case {
    std::vector<std::pair<std::string, std::string>> set;  // unified items before the save
    Bytes trkn, disk;                                      // the atoms' data (empty: no atom)
    std::vector<std::pair<std::string, std::string>> back;  // items after reloading, sorted
  };
  // Values that fit go to trkn or disk, and others are kept as free-form atoms. "A1" is not a
  // number, so trkn holds only the total 12. DISC "1/2Ã¿" splits into number 1 and a total that is
  // not a number, so disk holds 1 with total 0. A TOTALTRACKS of "0" is outside 1 to 65535 and is
  // kept while trkn stores 0.
  const Case cases[] = {
      {{{"TRACKNUMBER", "A1"}, {"TOTALTRACKS", "12"}}, Cat({U16(0), U16(0), U16(12), U16(0)}), {},
       {{"TOTALTRACKS", "12"}, {"TRACKNUMBER", "A1"}}},
      {{{"DISC", "1/2Ã¿"}}, {}, Cat({U16(0), U16(1), U16(0)}),
       {{"DISCNUMBER", "1"}, {"TOTALDISCS", "2Ã¿"}}},
      {{{"TOTALDISCS", "2"}}, {}, Cat({U16(0), U16(0), U16(2)}), {{"TOTALDISCS", "2"}}},
      {{{"TRACKTOTAL", "9"}}, Cat({U16(0), U16(0), U16(9), U16(0)}), {}, {{"TOTALTRACKS", "9"}}},
      {{{"TRACKNUMBER", "3/12"}, {"TRACKNUMBER", "4"}, {"TRACKNUMBER", "70000"}},
       Cat({U16(0), U16(3), U16(12), U16(0)}), {},
       {{"TOTALTRACKS", "12"}, {"TRACKNUMBER", "3"}, {"TRACKNUMBER", "4"}, {"TRACKNUMBER", "70000"}}},
      {{{"TRACKNUMBER", "03"}, {"TOTALTRACKS", "0"}}, Cat({U16(0), U16(3), U16(0), U16(0)}), {},
       {{"TOTALTRACKS", "0"}, {"TRACKNUMBER", "3"}}},
  };
  for (const auto& c : cases) {
    // Traces the first set item, since that item differs in every case.
    SCOPED_TRACE(c.set[0].first + "=" + c.set[0].second);
    test::TempDir dir;
    Options o;
    o.items = TextItem("\xC2\xA9nam", "Title");
    std::string path = Write(dir, Build(o));
    TTags tags;
    ASSERT_EQ(tags.LoadFromFile(path), 0);
    // Add rather than SetTag, so a repeated name becomes several items, as in the
    // three-TRACKNUMBER case.
    for (const auto& [n, v] : c.set) tags.Add(n)->Value = v;
    ASSERT_EQ(tags.SaveToFile(path), 0);
    Bytes saved = test::ReadFileBytes(path);
    // Searching for the bare name shows that no atom is written at all when the case expects none.
    EXPECT_EQ(Contains(saved, Str("trkn")), !c.trkn.empty());
    if (!c.trkn.empty()) {
      EXPECT_TRUE(Contains(saved, Atom("trkn", Data(0, c.trkn))));
    }
    EXPECT_EQ(Contains(saved, Str("disk")), !c.disk.empty());
    if (!c.disk.empty()) {
      EXPECT_TRUE(Contains(saved, Atom("disk", Data(0, c.disk))));
    }
    TTags back;
    ASSERT_EQ(back.LoadFromFile(path), 0);
    std::vector<std::pair<std::string, std::string>> got;
    // The title is skipped and the rest sorted, so the check does not depend on the order in which
    // items come back.
    for (const auto& i : back.Tags)
      if (i->Name != "TITLE") got.emplace_back(i->Name, i->Value);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.back);
  }

  // A number that becomes one again leaves no free-form copy behind.
  test::TempDir dir;
  // trkn holds number 0 and total 12, while a free-form TRACKNUMBER holds "A1", and the free-form
  // value is what reads back (625). After setting 5, trkn takes the number, keeps the total, and
  // the "A1" copy is gone.
  Options o;
  o.items = Cat({Atom("trkn", Data(0, Cat({U16(0), U16(0), U16(12), U16(0)}))),
                 FreeForm("com.apple.iTunes", "TRACKNUMBER", "A1")});
  std::string path = Write(dir, Build(o));
  TTags tags;
  ASSERT_EQ(tags.LoadFromFile(path), 0);
  EXPECT_EQ(tags.GetTag("TRACKNUMBER"), "A1");
  tags.SetTag("TRACKNUMBER", "5");
  ASSERT_EQ(tags.SaveToFile(path), 0);
  Bytes saved = test::ReadFileBytes(path);
  EXPECT_FALSE(Contains(saved, Str("A1")));
  EXPECT_TRUE(Contains(saved, Atom("trkn", Data(0, Cat({U16(0), U16(5), U16(12), U16(0)})))));
}

TEST(Mp4Atoms, NewMetaGetsItsHandler) {
  test::TempDir dir;
  Options o;
  // The file has no metadata atoms, so the save must create meta together with its handler.
  // "mdirappl" is the handler text also used at 923.
  o.withTag = false;
  std::string path = Write(dir, Build(o));
  TTags tags;
  ASSERT_EQ(tags.LoadFromFile(path), 0);
  EXPECT_EQ(tags.SourceAudioAttributes->SamplesPerSec(), 44100u);
  tags.SetTag("TITLE", "New");
  ASSERT_EQ(tags.SaveToFile(path), 0);
  Bytes saved = test::ReadFileBytes(path);
  EXPECT_TRUE(Contains(saved, Str("mdirappl")));
  TTags back;
  ASSERT_EQ(back.LoadFromFile(path), 0);
  EXPECT_EQ(back.GetTag("TITLE"), "New");
}

// The Xtra atom: every value type read, the atom kept whole, derived values not copied into ilst.
TEST(Mp4Atoms, XtraAtom) {
  // Builds one Xtra entry: a size counting its own four bytes, the name length, the name, the
  // value count, then for each value a size of its length + 6 (size and type fields), a type and
  // its bytes. For example, an eight-byte value gets size 14.
  auto entry = [](const std::string& name, std::vector<std::pair<uint16_t, Bytes>> values) {
    Bytes body = Cat({U32(uint32_t(name.size())), Str(name), U32(uint32_t(values.size()))});
    for (auto& [type, v] : values) body = Cat({body, U32(uint32_t(v.size() + 6)), U16(type), v});
    return Cat({U32(uint32_t(body.size() + 4)), body});
  };
  // "Enc" in UTF-16LE without a terminator. EncodedBy is given two extra zero bytes, while the
  // Mood values are not.
  Bytes le16 = {'E', 0, 'n', 0, 'c', 0};
  Bytes guid = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  Bytes date = {0x00, 0x40, 0x6D, 0x25, 0xEB, 0x53, 0xBF, 0x01};  // 2000-01-01 00:00:00 UTC
  Bytes xtra = Atom("Xtra", Cat({entry("WM/EncodedBy", {{8, Cat({le16, Zeros(2)})}}),
                                 entry("WM/Mood", {{8, le16}, {8, Bytes{'X', 0}}}),
                                 entry("WM/SharedUserRating", {{19, Bytes{99}}}),
                                 entry("Ints", {{19, Bytes{1, 2}}, {19, Bytes{1, 0, 0, 0}}, {19, U64(0x0100000000000000ull)}}),
                                 entry("WM/WMContentID", {{72, guid}}), entry("Date", {{21, date}}),
                                 entry("Odd", {{99, Bytes{1, 2, 3}}})}));
  test::TempDir dir;
  Options o;
  o.xtra = xtra;
  std::string path = Write(dir, Build(o));

  TTags tags;
  ASSERT_EQ(tags.LoadFromFile(path), 0);
  EXPECT_EQ(tags.GetTag("EncodedBy"), "Enc");
  // The two Mood values read as one text joined by ';'.
  EXPECT_EQ(tags.GetTag("Mood"), "Enc;X");
  EXPECT_EQ(tags.GetTag("SharedUserRating"), "255");
  EXPECT_EQ(tags.GetTag("WMContentID"), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
  // Gathers the displayed Xtra fields per id, joining repeated values with '|'. The reported size
  // must equal the whole atom, header included.
  std::map<std::string, std::string> shown;
  for (const auto& n : tags.NativeTagInfos())
    if (n.type == "MP4Xtra") {
      EXPECT_EQ(n.size, int64_t(xtra.size()));
      for (const auto& f : n.fields) shown[f.id] += f.value + "|";
    }
  // The two bytes {1, 2} read little-endian give 1 + 2 * 256 = 513.
  EXPECT_EQ(shown["Ints"], "513|1|1|");
  EXPECT_EQ(shown["Date"], "2000-01-01 00:00:00|");
  // A value of an unknown type is shown only by its byte count.
  EXPECT_EQ(shown["Odd"], "3 bytes|");

  // The long title forces a rewrite. The Xtra atom must survive whole, and values read from it
  // must not also appear as ©enc or free-form ---- atoms.
  tags.SetTag("TITLE", std::string(1000, 'z'));
  ASSERT_EQ(tags.SaveToFile(path), 0);
  Bytes saved = test::ReadFileBytes(path);
  EXPECT_TRUE(Contains(saved, xtra));
  EXPECT_FALSE(Contains(saved, Str("\xA9" "enc")));
  EXPECT_FALSE(Contains(saved, Str("----")));

  TTags again;
  ASSERT_EQ(again.LoadFromFile(path), 0);
  // Deleting Mood rewrites the Xtra without its WM/Mood entry and keeps the other entries.
  again.Delete("Mood");
  ASSERT_EQ(again.SaveToFile(path), 0);
  saved = test::ReadFileBytes(path);
  EXPECT_FALSE(Contains(saved, Str("WM/Mood")));
  EXPECT_TRUE(Contains(saved, Str("WM/EncodedBy")));
  // An Xtra text written anew carries its terminator, and its sizes count it.
  EXPECT_TRUE(Contains(saved, entry("WM/EncodedBy", {{8, Cat({le16, Zeros(2)})}})));
  TTags third;
  ASSERT_EQ(third.LoadFromFile(path), 0);
  EXPECT_EQ(third.Exists("Mood"), -1);
  EXPECT_EQ(third.GetTag("EncodedBy"), "Enc");

  // A malformed Xtra is kept as it is and costs the ilst nothing.
  Bytes bad = Atom("Xtra", Cat({U32(400), U32(3)}));
  o.xtra = bad;
  // A new file name keeps the earlier file, and o still carries every other option.
  path = Write(dir, Build(o), "bad.m4a");
  TTags b;
  ASSERT_EQ(b.LoadFromFile(path), 0);
  EXPECT_EQ(b.GetTag("TITLE"), "Title");
  b.SetTag("TITLE", std::string(900, 'q'));
  ASSERT_EQ(b.SaveToFile(path), 0);
  EXPECT_TRUE(Contains(test::ReadFileBytes(path), bad));
}

TEST(Mp4Atoms, SavingNeverInventsAFileAndReportsFailures) {
  test::TempDir dir;
  TTags tags;
  tags.SetTag("TITLE", "x");
  // The target file does not exist, so the save must fail with code 5 rather than create one.
  EXPECT_EQ(tags.SaveToFile((dir / "missing.m4a").string(), ttMP4), 5);

  // ftyp without moov: refused, and no APEv2 tag is appended by the automatic save either.
  Bytes noMoov = Cat({Atom("ftyp", Str("M4A ")), Atom("mdat", Zeros(40))});
  // A moov-less file is refused under both extensions, and its bytes stay exactly as they were.
  for (const char* name : {"nomoov.m4a", "nomoov.m4v"}) {
    std::string p = Write(dir, noMoov, name);
    TTags t;
    ASSERT_EQ(t.LoadFromFile(p), 0);
    t.SetTag("TITLE", "x");
    EXPECT_NE(t.SaveToFile(p), 0);
    EXPECT_EQ(test::ReadFileBytes(p), noMoov);
  }
  // An empty file gives code 9 and stays at zero bytes.
  std::string empty = Write(dir, {}, "empty.m4a");
  TMP4Tag m;
  EXPECT_EQ(m.SaveToFile(empty), 9);
  EXPECT_EQ(std::filesystem::file_size(empty), 0u);

  // A failed rename leaves the original untouched and reports a write error.
  Bytes original = Build(Options{});
  std::string path = Write(dir, original);
  TTags t;
  ASSERT_EQ(t.LoadFromFile(path), 0);
  // At 4000 characters the title cannot fit, so the save must write a new file and rename it over
  // the original.
  t.SetTag("TITLE", std::string(4000, 'w'));
  {
    // The hook fails only the rename, so writing the new file succeeds and the final step does
    // not.
    iofault::ScopedHook hook([](iofault::Op op) { return op == iofault::Op::Rename; });
    EXPECT_EQ(t.SaveToFile(path), 7);
  }
  EXPECT_EQ(test::ReadFileBytes(path), original);
  // The tag stays loaded after the failure, so once the hook is gone the same save succeeds.
  EXPECT_TRUE(t.MP4Tag->Loaded);
  EXPECT_EQ(t.SaveToFile(path), 0);
}

TEST(Mp4Atoms, ChangeThatFitsIsWrittenInPlace) {
  test::TempDir dir;
  Options o;
  // The 4096-byte free atom after moov absorbs the 1000-character title, so the save keeps the
  // inode, the file size and every sample in place.
  o.freeAfterMoov = 4096;
  Bytes original = Build(o);
  std::string path = Write(dir, original);
  ino_t inode = Inode(path);
  TTags tags;
  ASSERT_EQ(tags.LoadFromFile(path), 0);
  tags.SetTag("TITLE", std::string(1000, 'a'));
  ASSERT_EQ(tags.SaveToFile(path), 0);
  Bytes saved = test::ReadFileBytes(path);
  EXPECT_EQ(Inode(path), inode);
  EXPECT_EQ(saved.size(), original.size());
  EXPECT_EQ(Samples(saved), Samples(original));
}

// A stream that holds only the bytes written to it: zeros elsewhere, so a file past 4 GiB costs
// almost no memory.
class SparseStream : public TStream {
 public:
  // Storage comes in 64 KiB chunks keyed by chunk index. A chunk never written reads as zeros.
  static constexpr int64_t kChunk = 1 << 16;
  int64_t Size() const override { return size_; }
  int64_t Position() const override { return pos_; }
  // Any position is stored, but a negative one reports false.
  bool Seek(int64_t p) override {
    pos_ = p;
    return p >= 0;
  }
  size_t Read(void* buf, size_t n) override {
    // A read is clamped to the bytes before size_, so a position at or past the end returns 0.
    size_t got = size_t(std::max<int64_t>(0, std::min<int64_t>(int64_t(n), size_ - pos_)));
    auto* out = static_cast<uint8_t*>(buf);
    for (size_t i = 0; i < got;) {
      // For each piece, this finds the chunk and the offset inside it. A piece stops at the chunk
      // boundary: a read of 20 at 65530 takes 6 bytes from chunk 0, then 14 from chunk 1.
      int64_t at = pos_ + int64_t(i), c = at / kChunk, off = at % kChunk;
      size_t take = size_t(std::min<int64_t>(kChunk - off, int64_t(got - i)));
      auto it = chunks_.find(c);
      if (it == chunks_.end())
        std::memset(out + i, 0, take);
      else
        std::memcpy(out + i, it->second.data() + off, take);
      i += take;
    }
    pos_ += int64_t(got);
    return got;
  }
  size_t Write(const void* buf, size_t n) override {
    auto* in = static_cast<const uint8_t*>(buf);
    for (size_t i = 0; i < n;) {
      int64_t at = pos_ + int64_t(i), c = at / kChunk, off = at % kChunk;
      size_t take = size_t(std::min<int64_t>(kChunk - off, int64_t(n - i)));
      auto it = chunks_.find(c);
      // An all-zero piece aimed at an absent chunk allocates nothing, since the chunk already
      // reads as zeros. This is what lets a file past 4 GiB cost little memory.
      bool zero = std::all_of(in + i, in + i + take, [](uint8_t b) { return b == 0; });
      if (it == chunks_.end() && !zero) it = chunks_.emplace(c, Bytes(kChunk, 0)).first;
      if (it != chunks_.end()) std::memcpy(it->second.data() + off, in + i, take);
      i += take;
    }
    // Writing past the end extends size_ to the new position, and the skipped gap reads as zeros.
    pos_ += int64_t(n);
    size_ = std::max(size_, pos_);
    return n;
  }
  // Only size_ moves, and Read clamps to it.
  bool Truncate(int64_t s) override {
    size_ = s;
    return true;
  }
  // The buffer starts zeroed, so any part past size_ that Read does not fill stays zero.
  Bytes ReadRange(int64_t at, size_t n) {
    Bytes b(n);
    Seek(at);
    Read(b.data(), n);
    return b;
  }

 private:
  std::map<int64_t, Bytes> chunks_;
  int64_t size_ = 0, pos_ = 0;
};

// Media past 4 GiB: co64 entries move with it; an stco entry that would overflow refuses the save.
TEST(Mp4Atoms, MediaPast4GiB) {
  // The media starts 1000 bytes past 2^32, so its offset needs a 64-bit entry.
  const int64_t mediaAt = (int64_t(1) << 32) + 1000;
  const Bytes samples = Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "co64" : "stco");
    Options o;
    o.tracks[0].co64 = wide;
    o.tracks[0].samples = 1;
    o.tracks[0].sampleSize = int(samples.size());
    Bytes ftyp = Atom("ftyp", Cat({Str("M4A "), U32(0x200)}));
    // In the stco case the entry is 0xFFFFFF00, which fits 32 bits but leaves 256 bytes of room.
    // Moving the media by 256 gives exactly 2^32, so the 5000-character title must make the save
    // fail with code 11, and the header stays unchanged.
    uint64_t entry = wide ? uint64_t(mediaAt) : 0xFFFFFF00u;
    Bytes moov = Moov(o, {entry});
    // mdat follows moov directly.
    int64_t mdatAt = int64_t(ftyp.size() + moov.size());
    int64_t end = wide ? mediaAt + int64_t(samples.size()) : int64_t(0xFFFFFF00u) + int64_t(samples.size());
    SparseStream s;
    s.Write(ftyp.data(), ftyp.size());
    s.Write(moov.data(), moov.size());
    // A size of 1 means the 64-bit size follows. It spans from the mdat start to the end of the
    // samples, so the header alone describes the whole gap.
    Bytes mdatHeader = Cat({U32(1), Str("mdat"), U64(uint64_t(end - mdatAt))});
    s.Write(mdatHeader.data(), mdatHeader.size());
    // Only the ten sample bytes are stored at the far offset. Everything between reads as zeros.
    s.Seek(int64_t(entry));
    s.Write(samples.data(), samples.size());
    ASSERT_EQ(s.Size(), end);

    TMP4Tag tag;
    ASSERT_EQ(tag.LoadFromStream(s), 0);
    // Editing the first atom's data directly needs Modified set as well, so the save rewrites it.
    tag.Atoms[0].Datas[0].SetAsText(std::string(5000, 'n'));
    tag.Atoms[0].Modified = true;
    // The first mdatAt + 16 bytes cover ftyp, moov and the 16-byte mdat header.
    Bytes head = s.ReadRange(0, size_t(mdatAt + 16));
    int rc = tag.SaveToStream(s);
    if (!wide) {
      EXPECT_EQ(rc, 11);
      EXPECT_EQ(s.ReadRange(0, head.size()), head);
      continue;
    }
    ASSERT_EQ(rc, 0);
    // The rewritten moov is expected within the first 64 KiB.
    Bytes newHead = s.ReadRange(0, 64 * 1024);
    auto top = Boxes(newHead, 0, newHead.size());
    const Box* newMoov = Find(top, "moov");
    ASSERT_NE(newMoov, nullptr);
    // The growth of the stream is the distance the media moved.
    int64_t delta = int64_t(s.Size()) - end;
    EXPECT_GT(delta, 0);
    Bytes co64Name = Str("co64");
    // Past the name, co + 12 skips the version/flags word and the entry count to the first chunk
    // offset. That offset must equal the old one plus delta, and the samples must be found there.
    size_t co = size_t(std::search(newHead.begin(), newHead.end(), co64Name.begin(), co64Name.end()) - newHead.begin());
    uint64_t moved = Be(newHead, co + 12, 8);
    EXPECT_EQ(moved, uint64_t(mediaAt + delta));
    EXPECT_EQ(s.ReadRange(int64_t(moved), samples.size()), samples);
  }
}

TEST(Mp4Atoms, CoversNotParsedAreWrittenBackAsTheyWere) {
  test::TempDir dir;
  Bytes covr = Atom("covr", Cat({Data(13, Bytes{0xFF, 0xD8, 1, 2, 3}), Data(14, Bytes{0x89, 'P', 9})}));
  Options o;
  o.items = Cat({TextItem("\xC2\xA9nam", "Title"), covr});
  std::string path = Write(dir, Build(o));
  TTags tags;
  // With cover parsing off, no cover is loaded, so the save must carry the covr atom over as
  // stored.
  tags.ParseCoverArts = false;
  ASSERT_EQ(tags.LoadFromFile(path), 0);
  EXPECT_EQ(tags.CoverArtCount(), 0);
  tags.SetTag("TITLE", std::string(700, 'c'));
  ASSERT_EQ(tags.SaveToFile(path), 0);
  EXPECT_TRUE(Contains(test::ReadFileBytes(path), covr));
}

TEST(Mp4Atoms, WithoutKeepPaddingTheFreeAtomHasThePaddingToWrite) {
  test::TempDir dir;
  Options o;
  o.freeAfterMoov = 4096;
  Bytes original = Build(o);
  std::string path = Write(dir, original);
  TTags tags;
  tags.MP4KeepPadding = false;
  ASSERT_EQ(tags.LoadFromFile(path), 0);
  tags.SetTag("TITLE", "Other");
  ASSERT_EQ(tags.SaveToFile(path), 0);
  Bytes saved = test::ReadFileBytes(path);
  // A 4096 size field covers the 8-byte header plus 4088 zero bytes.
  EXPECT_TRUE(Contains(saved, Cat({U32(4096), Str("free"), Zeros(4088)})));
  EXPECT_EQ(Samples(saved), Samples(original));
}

namespace bexo {
namespace {

using namespace mp4fx;

// A box whose size field is 0 runs to its parent's end. A save that placed the new udta (or meta)
// after such a box as it stands would put the tag inside it, where no reader looks: the box gets its
// real size instead, and the tag is found again.
TEST(Mp4Atoms, ABoxRunningToItsParentsEndGetsItsSizeWhenTheTagGoesAfterIt) {
  Bytes toEnd = Cat({U32(0), Str("zzzz"), Bytes{1, 2, 3, 4, 5, 6}});
  Bytes mvhd = Atom("mvhd", Full(0, Zeros(96)));
  Bytes hdlr = Atom("hdlr", Cat({Zeros(8), Str("mdirappl"), Zeros(9)}));
  Bytes ilst = Atom("ilst", Cat({TextItem("\xC2\xA9" "alb", "Kept"), toEnd}));  // an item list ending in it
  // The size-0 box sits directly in moov, inside udta, or at the end of ilst. In each case the new
  // tag would land after it.
  for (const Bytes& moovBody : {Cat({mvhd, toEnd}), Cat({mvhd, Atom("udta", toEnd)}),
                                Cat({mvhd, Atom("udta", Atom("meta", Full(0, Cat({hdlr, ilst}))))})}) {
    Bytes file = Cat({Atom("ftyp", Cat({Str("M4A "), U32(0), Str("M4A ")})), Atom("moov", moovBody),
                      Atom("mdat", Zeros(8))});
    TMemoryStream s(file);
    TTags tags;
    ASSERT_EQ(tags.LoadFromStream(s), 0);
    tags.SetTag("TITLE", "Found again");
    ASSERT_EQ(tags.SaveToStream(s, true, ttMP4), 0);
    EXPECT_TRUE(Contains(s.bytes(), Cat({U32(14), Str("zzzz"), Bytes{1, 2, 3, 4, 5, 6}})));
    TTags back;
    ASSERT_EQ(back.LoadFromStream(s), 0);
    EXPECT_EQ(back.GetTag("TITLE"), "Found again");
    // Only the third layout has an album, so the first two compare empty values.
    EXPECT_EQ(back.GetTag("ALBUM"), tags.GetTag("ALBUM"));
  }
}

}  // namespace
}  // namespace bexo
