// Writing ID3v1 and Lyrics3 v2: the bytes, where they go, and that the file is never at risk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/IoFault.h"
#include "formats/id3v1/ID3v1Tag.h"
#include "formats/id3v1/Id3v1Bytes.h"
#include "support/TestSupport.h"

namespace bexo {
namespace {

using test::Audio;
using test::Bytes;
using test::Concat;
using test::LyricsBlock;
using test::V1Block;
using test::V1Fields;

// Returns the last n bytes; n must not exceed b.size().
std::vector<uint8_t> Tail(const std::vector<uint8_t>& b, size_t n) {
  return {b.end() - std::ptrdiff_t(n), b.end()};
}
bool StartsWith(const std::vector<uint8_t>& b, const std::vector<uint8_t>& prefix) {
  return b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin());
}

TID3v1Tag Reload(const std::vector<uint8_t>& bytes) {
  TMemoryStream s(bytes);
  TID3v1Tag t;
  // EXPECT rather than ASSERT, so a failed load still returns the tag and the caller's checks
  // report what differs.
  EXPECT_EQ(t.LoadFromStream(s), 0);
  return t;
}

// Fails the test if any file is ever truncated while the guard lives.
struct NoTruncation {
  iofault::ScopedHook hook{[](iofault::Op op) {
    EXPECT_NE(op, iofault::Op::Truncate) << "a file was truncated";
    // Returning false lets every operation go through; the hook only watches for truncation.
    return false;
  }};
};

// The block layout the offsets rely on: "TAG" at 0, title at 3, artist at 33, album at 63, each 30
// bytes, the 4-byte year at 93, then the comment, a zero at 125, the track at 126 and the genre at
// 127.
TEST(ID3v1Save, BlockBytes) {
  TID3v1Tag t;
  t.Title = "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x99\xAB";  // é and € exist in Windows-1252, ♫ does not
  t.Artist = std::string(40, 'a');
  t.Album = "Album";
  t.Year = "2019-05-04";
  t.Comment = "Comment";
  t.Track = 7;
  t.Genre = "Electronic";
  auto b = t.BuildTagBlock();
  ASSERT_EQ(b.size(), 128u);
  auto field = [&](size_t at, size_t n) { return std::string(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n)); };
  EXPECT_EQ(field(0, 3), "TAG");
  // é and € become the single bytes 0xE9 and 0x80, the character with no Windows-1252 byte becomes
  // "?", and the remaining 22 bytes are zeros.
  EXPECT_EQ(field(3, 30), std::string("Caf\xE9 \x80 ?") + std::string(22, '\0'));
  EXPECT_EQ(field(33, 30), std::string(30, 'a'));
  // The year is cut to its first 4 bytes, just as the 40-byte artist is cut to 30.
  EXPECT_EQ(field(93, 4), "2019");
  EXPECT_EQ(b[125], 0);
  EXPECT_EQ(b[126], 7);
  EXPECT_EQ(b[127], 52);
}

// A comment of at most 28 bytes leaves room for the zero at 125 and the track at 126; from 29
// bytes on, the comment fills those bytes, so the track is dropped and the comment is cut at 30.
TEST(ID3v1Save, CommentLengthDecidesTheTrackByte) {
  struct {
    size_t commentBytes;
    bool trackWritten;
  } cases[] = {{0, true}, {28, true}, {29, false}, {30, false}, {31, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commentBytes);
    TID3v1Tag t;
    t.Comment = std::string(c.commentBytes, 'c');
    t.Track = 9;
    TID3v1Tag back = Reload(t.BuildTagBlock());
    EXPECT_EQ(back.Track, c.trackWritten ? 9 : 0);
    EXPECT_EQ(back.Comment, std::string(std::min<size_t>(c.commentBytes, 30), 'c'));
  }
}

// Blank text maps to 255; names match without regard to case or surrounding blanks; decimal
// numbers up to 255 are taken as the byte; larger or overflowing numbers and unknown names map to
// 12, the index of "Other".
TEST(ID3v1Save, GenreIndex) {
  struct {
    std::string text;
    int byte;
  } cases[] = {
      {"", 255},           {"  ", 255},           {"Rock", 17},        {"rOCK", 17},       {"17", 17},
      {"0", 0},            {"255", 255},          {"256", 12},         {"99999999999999999999", 12},
      {"Psychadelic", 67}, {"psychadelic rock", 93}, {"Pop/Funk", 62}, {"Rock/Pop", 17},   {"Jazz/Nonsense", 8},
      {std::string("Rock\0junk", 9), 17},         {"Unknown Style", 12}, {" Rock ", 17},   {"Other", 12},
  };
  for (const auto& c : cases) EXPECT_EQ(GenreIndex(c.text), c.byte) << c.text;
  // A genre byte outside the list survives a load and save.
  TMemoryStream s(V1Block({"", "", "", "", "", -1, 200}));
  TID3v1Tag t;
  ASSERT_EQ(t.LoadFromStream(s), 0);
  // The unlisted byte loads as the text "200", and GenreIndex("200") returns 200 when the block is
  // built.
  EXPECT_EQ(t.BuildTagBlock()[127], 200);
}

TEST(ID3v1Save, LowBytesWithoutAnsiText) {
  TID3v1Tag t;
  // With SetANSIText off, each code point is written as its low byte: U+20AC gives 0xAC and U+00E9
  // gives 0xE9.
  t.SetANSIText = false;
  t.Title = "\xE2\x82\xAC\xC3\xA9";  // U+20AC, U+00E9
  auto b = t.BuildTagBlock();
  EXPECT_EQ(b[3], 0xAC);
  EXPECT_EQ(b[4], 0xE9);
}

// ---- Where the block goes ------------------------------------------------------------------------

struct PlaceCase {
  const char* name;
  std::vector<uint8_t> original;
  // Growth is 0 when an existing block is overwritten and 128 when one is appended.
  size_t keptPrefix;  // bytes of the original that stay as they are
  int64_t growth;
};

TEST(ID3v1Save, PlacementInFilesAndStreams) {
  V1Fields old{"Old", "", "", "", "", 1, 17};
  std::vector<uint8_t> tagLike(60, 'x');
  std::memcpy(tagLike.data(), "TAG", 3);
  // The Lyrics3 block {"LYR", "la"} is 11 + (3 + 5 + 2) + 15 = 36 bytes, and it stays in front of
  // the appended ID3v1 block.
  const PlaceCase cases[] = {
      {"over an existing tag", Concat({Audio(1000), V1Block(old)}), 1000, 0},
      {"behind audio without a tag", Audio(1000), 1000, 128},
      {"behind a file under 128 bytes that starts with TAG", tagLike, 60, 128},
      {"into an empty file", {}, 0, 128},
      {"behind a Lyrics3 block without ID3v1", Concat({Audio(300), LyricsBlock({{"LYR", "la"}})}), 300 + 36, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TID3v1Tag t;
    t.Title = "New";
    t.Track = 4;
    t.Genre = "Jazz";
    auto expectNew = [&](const std::vector<uint8_t>& after) {
      EXPECT_EQ(int64_t(after.size()), int64_t(c.original.size()) + c.growth);
      EXPECT_TRUE(StartsWith(after, {c.original.begin(), c.original.begin() + std::ptrdiff_t(c.keptPrefix)}));
      EXPECT_EQ(Tail(after, 128), t.BuildTagBlock());
      TID3v1Tag back = Reload(after);
      EXPECT_EQ(back.Title, "New");
      EXPECT_EQ(back.Track, 4);
      EXPECT_EQ(back.Genre, "Jazz");
    };
    TMemoryStream s(c.original);
    // Each case is saved once to a memory stream and once to a file; both must give the same
    // layout.
    ASSERT_EQ(t.SaveToStream(s), 0);
    expectNew(s.bytes());

    test::TempDir dir;
    auto p = dir / "f.mp3";
    test::WriteFileBytes(p, c.original);
    {
      // The guard spans only the file save; no path may truncate the file, even when the block is
      // overwritten in place.
      NoTruncation guard;
      ASSERT_EQ(t.SaveToFile(p.string()), 0);
    }
    EXPECT_EQ(t.SourceFileName, p.string());
    expectNew(test::ReadFileBytes(p));
    // Only f.mp3 may remain, so no temporary file outlives the save.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"f.mp3"});
  }
}

// An unchanged load-and-save writes the very bytes that were there, padding, odd blanks and all.
TEST(ID3v1Save, UnchangedTagKeepsItsBytes) {
  auto block = V1Block({"  Padded title ", "Art\xE9", "Album", "2020", "comment", 12, 255});
  block[120] = 'z';  // bytes behind a field's zero
  auto original = Concat({Audio(100), block});
  TMemoryStream s(original);
  TID3v1Tag t;
  ASSERT_EQ(t.LoadFromStream(s), 0);
  // Byte 120 lies in the zero padding after "comment" (97 to 124), so the round trip must keep
  // bytes that no field shows.
  ASSERT_EQ(t.SaveToStream(s), 0);
  EXPECT_EQ(s.bytes(), original);
}

// ---- The file is never at risk -------------------------------------------------------------------

TEST(ID3v1Save, InjectedFailuresLeaveTheOriginal) {
  // With writeLyrics set, this file takes the path that replaces an existing Lyrics3 block.
  auto withLyrics = Concat({Audio(5000), LyricsBlock({{"LYR", "x"}}), V1Block(test::Titled("Old"))});
  struct {
    const char* name;
    std::vector<uint8_t> original;
    bool writeLyrics;
    iofault::Op op;
    // Defaults to true, so only the row that sets false skips the byte comparison.
    bool originalKept = true;
  } cases[] = {
      {"write fails while appending", Audio(5000), false, iofault::Op::Write},
      {"rename fails while appending", Audio(5000), false, iofault::Op::Rename},
      {"fsync fails while appending", Audio(5000), false, iofault::Op::Fsync},
      {"write fails in place", Concat({Audio(5000), V1Block(test::Titled("Old"))}), false, iofault::Op::Write},
      // The bytes are already down when the sync fails; what matters is that it is reported.
      {"fsync fails in place", Concat({Audio(5000), V1Block(test::Titled("Old"))}), false, iofault::Op::Fsync,
       false},
      {"write fails replacing Lyrics3", withLyrics, true, iofault::Op::Write},
      {"rename fails replacing Lyrics3", withLyrics, true, iofault::Op::Rename},
      {"fsync fails replacing Lyrics3", withLyrics, true, iofault::Op::Fsync},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    auto p = dir / "f.mp3";
    test::WriteFileBytes(p, c.original);
    TID3v1Tag t;
    t.Title = "New";
    t.SetLyrics("changed");
    int rc;
    {
      // The hook fails only the chosen operation, so each row tests one step of one save path.
      iofault::ScopedHook hook([&](iofault::Op op) { return op == c.op; });
      rc = t.SaveToFile(p.string(), c.writeLyrics);
    }
    EXPECT_NE(rc, 0);
    if (c.originalKept) {
      EXPECT_EQ(test::ReadFileBytes(p), c.original);
    }
    // A failed save must not leave any temporary file behind.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"f.mp3"});
  }
}

TEST(ID3v1Save, BusyFileIsReported) {
  test::TempDir dir;
  auto p = dir / "f.mp3";
  auto original = Concat({Audio(100), V1Block(test::Titled("Old"))});
  test::WriteFileBytes(p, original);
  int fd = ::open(p.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // A second descriptor holds an exclusive lock without waiting, so the save must see the file as
  // busy.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  TID3v1Tag t;
  t.Title = "New";
  // 6 is the code both save modes must return while the lock is held.
  EXPECT_EQ(t.SaveToFile(p.string()), 6);
  t.SetLyrics("x");
  EXPECT_EQ(t.SaveToFile(p.string(), true), 6);
  ::close(fd);
  // Checked after the lock is released: neither refused save may have changed a byte.
  EXPECT_EQ(test::ReadFileBytes(p), original);
}

// ---- Lyrics3 -------------------------------------------------------------------------------------

const std::vector<std::pair<std::string, std::string>> kFields = {
    {"IND", "10"},
    {"LYR", "Line one\r\nLine two caf\xE9"},
    {"INF", "Information"},
    {"EAL", "Album of Old - the extended album"},
    {"EAR", "Somebody Else Entirely"},
    {"ETT", "A Title That Goes On Well Beyond Thirty Characters"},
};
const V1Fields kV1{"A Title That Goes On Well Bey", "Short Artist", "Album of Old", "2001", "c", 5, 8};
const std::vector<uint8_t> kAudio = Audio(900);

std::vector<uint8_t> LyricsFile() { return Concat({kAudio, LyricsBlock(kFields), V1Block(kV1)}); }

// Loads the file, lets `edit` change the tag, saves, and returns the new bytes.
template <class Edit>
std::vector<uint8_t> SaveEdited(const std::vector<uint8_t>& original, bool writeLyrics, Edit edit) {
  test::TempDir dir;
  auto p = dir / "f.mp3";
  test::WriteFileBytes(p, original);
  TID3v1Tag t;
  int loaded = t.LoadFromFile(p.string());
  // A file without any tag yields a no-tag code instead of 0, and the save must still succeed.
  EXPECT_TRUE(loaded == 0 || TID3v1Tag::IsNoTagResult(loaded)) << loaded;
  edit(t);
  {
    NoTruncation guard;
    EXPECT_EQ(t.SaveToFile(p.string(), writeLyrics), 0);
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"f.mp3"});
  return test::ReadFileBytes(p);
}

// The block's own sizes must describe it exactly, whatever was written.
void ExpectTrueSizes(const std::vector<uint8_t>& file) {
  TMemoryStream s(file);
  TID3v1Tag t;
  ASSERT_EQ(t.LoadFromStream(s), 0);
  ASSERT_GT(t.LyricsSize(), 0u);
  // The block must end exactly where the final 128-byte ID3v1 block starts, and its own size must
  // count every byte it occupies.
  EXPECT_EQ(t.LyricsOffset() + int64_t(t.LyricsSize()) + 128, int64_t(file.size()));
}

TEST(Lyrics3Save, UnchangedSavesKeepEveryByte) {
  auto original = LyricsFile();
  // Both with and without writeLyrics, saving an unchanged tag must reproduce the file byte for
  // byte.
  EXPECT_EQ(SaveEdited(original, false, [](TID3v1Tag&) {}), original);
  EXPECT_EQ(SaveEdited(original, true, [](TID3v1Tag&) {}), original);
}

TEST(Lyrics3Save, SavingTextsRewritesTheExtendedFields) {
  struct Case {
    const char* name;
    bool writeLyrics;
    // The rows use captureless lambdas, which convert to this plain function pointer.
    void (*edit)(TID3v1Tag&);
    std::string title, artist, album;
    std::vector<std::pair<std::string, std::string>> fields;  // as the reload shows them
  };
  const std::string longTitle = "A Title That Goes On Well Beyond Thirty Characters";
  const std::string longAlbum = "Album of Old - the extended album";
  const Case cases[] = {
      {"shorter title", false, [](TID3v1Tag& t) { t.Title = "Short"; }, "Short", "Short Artist", longAlbum,
       {{"IND", "10"}, {"LYR", "Line one\r\nLine two caf\xC3\xA9"}, {"INF", "Information"}, {"EAL", longAlbum},
        {"EAR", "Somebody Else Entirely"}, {"ETT", "Short"}}},
      // Without the fix a prefix of the old extended album would come back as that album.
      {"album cut to a prefix of its long form", false, [](TID3v1Tag& t) { t.Album = "Album"; }, longTitle,
       "Short Artist", "Album",
       {{"IND", "10"}, {"LYR", "Line one\r\nLine two caf\xC3\xA9"}, {"INF", "Information"}, {"EAL", "Album"},
        {"EAR", "Somebody Else Entirely"}, {"ETT", longTitle}}},
      {"artist changed, emptied album drops EAL", true,
       [](TID3v1Tag& t) {
         t.Artist = "A new artist with a name of more than thirty characters";
         t.Album.clear();
       },
       longTitle, "A new artist with a name of more than thirty characters", "",
       {{"IND", "10"}, {"LYR", "Line one\r\nLine two caf\xC3\xA9"}, {"INF", "Information"},
        {"EAR", "A new artist with a name of more than thirty characters"}, {"ETT", longTitle}}},
      {"new lyrics and flags", true,
       [](TID3v1Tag& t) {
         t.SetLyrics("Neue Zeile \xC3\xBC");
         t.LyricsHasTimeStamp = true;
       },
       longTitle, "Short Artist", longAlbum,
       {{"IND", "110"}, {"LYR", "Neue Zeile \xC3\xBC"}, {"INF", "Information"}, {"EAL", longAlbum},
        {"EAR", "Somebody Else Entirely"}, {"ETT", longTitle}}},
      {"lyrics removed", true, [](TID3v1Tag& t) { t.SetLyrics(""); }, longTitle, "Short Artist", longAlbum,
       {{"IND", "000"}, {"INF", "Information"}, {"EAL", longAlbum}, {"EAR", "Somebody Else Entirely"},
        {"ETT", longTitle}}},
  };
  auto original = LyricsFile();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto after = SaveEdited(original, c.writeLyrics, c.edit);
    // The audio must come through untouched, however the block shrinks or grows.
    EXPECT_TRUE(StartsWith(after, kAudio));
    ExpectTrueSizes(after);
    TID3v1Tag back = Reload(after);
    EXPECT_EQ(back.Title, c.title);
    EXPECT_EQ(back.Artist, c.artist);
    EXPECT_EQ(back.Album, c.album);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& f : back.LyricsFrames) got.emplace_back(f.ID, f.Data);
    EXPECT_EQ(got, c.fields);
  }
}

TEST(Lyrics3Save, UnchangedFieldsKeepTheirBytes) {
  auto original = LyricsFile();
  auto after = SaveEdited(original, true, [](TID3v1Tag& t) { t.Title = "Other"; });
  // The Windows-1252 lyrics are not re-encoded as UTF-8, and IND keeps its two characters.
  std::string s(after.begin(), after.end());
  // LYR has length 23: "Line one" 8, CR LF 2, "Line two caf" 12 and the single byte 0xE9 1.
  EXPECT_NE(s.find("IND0000210LYR00023Line one\r\nLine two caf\xE9"), std::string::npos);
}

TEST(Lyrics3Save, WritingLyricsIntoFilesWithout) {
  struct {
    const char* name;
    std::vector<uint8_t> original;
    size_t kept;
  } cases[] = {
      {"file with ID3v1", Concat({kAudio, V1Block(kV1)}), kAudio.size()},
      {"file without any tag", kAudio, kAudio.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto after = SaveEdited(c.original, true, [](TID3v1Tag& t) {
      t.SetLyrics("la la");
      t.InhibitTracksForRandomSelection = true;
    });
    // The new block goes right after the audio, in front of the existing or appended ID3v1 block.
    EXPECT_TRUE(StartsWith(after, {c.original.begin(), c.original.begin() + std::ptrdiff_t(c.kept)}));
    ExpectTrueSizes(after);
    TID3v1Tag back = Reload(after);
    EXPECT_EQ(back.Lyrics(), "la la");
    EXPECT_TRUE(back.InhibitTracksForRandomSelection);
    // IND is created as "101": lyrics present, no time stamps, inhibit on.
    EXPECT_EQ(back.FindLyricsFrame("IND")->Data, "101");
  }
  // Without lyrics to write nothing is added.
  auto plain = Concat({kAudio, V1Block(kV1)});
  EXPECT_EQ(SaveEdited(plain, true, [](TID3v1Tag&) {}), plain);
}

TEST(Lyrics3Save, DeletingEveryFieldRemovesTheBlock) {
  auto after = SaveEdited(LyricsFile(), true, [](TID3v1Tag& t) {
    while (!t.LyricsFrames.empty()) t.DeleteLyricsFrame(0);
    t.Title = "T";
    t.Artist = "A";
    t.Album = "B";
  });
  EXPECT_EQ(after.size(), kAudio.size() + 128);
  EXPECT_TRUE(StartsWith(after, kAudio));
  EXPECT_EQ(Reload(after).LyricsSize(), 0u);
}

// The five-digit field lengths and the six-digit block size cap what can be written; the cut falls
// on a character boundary and the sizes stay true.
TEST(Lyrics3Save, CapsKeepTheSizesTrue) {
  std::string twoByteChars;
  while (twoByteChars.size() < 150000) twoByteChars += "\xC3\xA9";
  // 150000 bytes of two-byte characters, well past the 99999 that a five-digit length can state.
  auto oneField = SaveEdited(Concat({kAudio, V1Block(kV1)}), true, [&](TID3v1Tag& t) { t.SetLyrics(twoByteChars); });
  ExpectTrueSizes(oneField);
  TID3v1Tag back = Reload(oneField);
  ASSERT_FALSE(back.Lyrics().empty());
  EXPECT_EQ(back.Lyrics().size(), 99998u);  // 99999 would split a character
  EXPECT_EQ(back.Lyrics(), twoByteChars.substr(0, 99998));

  auto many = SaveEdited(Concat({kAudio, V1Block(kV1)}), true, [&](TID3v1Tag& t) {
    // Twelve fields of 150000 bytes each overrun the content cap: each field is cut to 99998
    // bytes, later fields are dropped, and the IND field is added without being asked for.
    for (int i = 0; i < 12; ++i) t.AddLyricsFrame("INF")->Data = twoByteChars;
  });
  ExpectTrueSizes(many);
  back = Reload(many);
  // The 15 extra bytes are the six size digits and the nine-byte end marker.
  EXPECT_LE(back.LyricsSize(), TID3v1Tag::kMaxLyricsContentSize + 15);
  EXPECT_GT(back.LyricsSize(), TID3v1Tag::kMaxLyricsContentSize - 100);
  EXPECT_EQ(back.LyricsFrames.size(), 11u);  // IND and ten fields, the last one cut
}

TEST(Lyrics3Save, ToStreams) {
  // SaveToStream writes ID3v1; the extended fields follow, and a shrinking block ends the stream.
  TMemoryStream s(LyricsFile());
  TID3v1Tag t;
  ASSERT_EQ(t.LoadFromStream(s), 0);
  t.Title = "Short";
  // The shorter title rewrites ETT, so the block shrinks; the size check shows that no stale bytes
  // are left past the new ID3v1 block.
  ASSERT_EQ(t.SaveToStream(s), 0);
  EXPECT_TRUE(StartsWith(s.bytes(), kAudio));
  ExpectTrueSizes(s.bytes());
  EXPECT_EQ(Reload(s.bytes()).Title, "Short");

  // LyricsTagSaveToStream appends a block, replacing one at the very end.
  TMemoryStream audio(kAudio);
  TID3v1Tag l;
  l.SetLyrics("one");
  ASSERT_EQ(l.LyricsTagSaveToStream(audio), 0);
  l.SetLyrics("two, longer");
  // The second save must replace the block left by the first, not add another after it.
  ASSERT_EQ(l.LyricsTagSaveToStream(audio), 0);
  EXPECT_EQ(audio.bytes(), Concat({kAudio, l.BuildLyricsBlock()}));
}

TEST(Lyrics3Save, LyricsProperty) {
  TID3v1Tag t;
  EXPECT_EQ(t.Lyrics(), "");
  t.SetLyrics("");
  EXPECT_TRUE(t.LyricsFrames.empty());
  t.SetLyrics("a");
  t.AddLyricsFrame("LYR")->Data = "b";
  // Lyrics() reads the last LYR frame, while SetLyrics writes to the first.
  EXPECT_EQ(t.Lyrics(), "b");  // the last one reads
  t.SetLyrics("c");            // the first one changes
  EXPECT_EQ(t.LyricsFrames[0].Data, "c");
  // Setting empty lyrics deletes only the first LYR frame; on a tag with no frames it adds
  // nothing.
  t.SetLyrics("");
  ASSERT_EQ(t.LyricsFrames.size(), 1u);
  EXPECT_EQ(t.LyricsFrames[0].Data, "b");
  // Deleting at an index past the end returns false instead of failing.
  EXPECT_FALSE(t.DeleteLyricsFrame(1));
  EXPECT_EQ(t.FindLyricsFrame("XYZ"), nullptr);
}

}  // namespace
}  // namespace bexo
