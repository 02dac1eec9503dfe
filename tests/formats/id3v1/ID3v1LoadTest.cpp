// Loading ID3v1 and Lyrics3 v2 from byte-built streams and files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/id3v1/Id3v1Bytes.h"
#include "formats/id3v1/ID3v1Tag.h"
#include "support/TestSupport.h"

namespace bexo {
namespace {

using test::Audio;
using test::Bytes;
using test::Concat;
using test::LyricsBlock;
using test::V1Block;
using test::V1Fields;

struct LoadCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int code;
  std::string title, artist, album, year, comment, genre;
  int track;
};

// Every row loads into a fresh tag from a memory stream; rows that expect 65535 find no block, so
// every text field must stay empty, Loaded false and the track 0.
TEST(ID3v1Load, Table) {
  // The fields run title, artist, album, year, comment, track, genre byte, so this row is a v1.1
  // block with track 3 and genre byte 52, which loads as "Electronic".
  V1Fields plain{"Title", "Artist", "Album", "2019", "Comment", 3, 52};
  // Track -1 builds a v1.0 block whose comment fills all 30 bytes, so the loader must read the
  // whole comment and report no track rather than take the last comment byte as one.
  V1Fields v10{"T", "A", "B", "1999", std::string(30, 'c'), -1, 17};
  V1Fields zeroTrack{"T", "", "", "", "short", 0, 0};
  // The Windows-1252 bytes 0xE9 and 0x80 must come back as UTF-8, and genre byte 255 must give an
  // empty genre rather than a name or a number.
  V1Fields cp1252{"Caf\xE9 \x80", "", "", "", "", -1, 255};
  // Leading and trailing blanks and the control byte 0x01 are trimmed by default, so "  Spaced
  // \x01" becomes "Spaced"; genre 200 lies past the list and comes back as the text "200".
  V1Fields padded{"  Spaced \x01", " A ", "", "", "", -1, 200};
  V1Fields lastGenre{"", "", "", "", "", -1, 191};
  auto tagOnly = V1Block(plain);
  // The stream starts with "TAG" but is 28 bytes short of a whole block, so the load must report
  // no tag instead of reading before the stream's start.
  std::vector<uint8_t> under128(100, 0);
  std::memcpy(under128.data(), "TAG", 3);
  const LoadCase cases[] = {
      {"v1.1 behind audio", Concat({Audio(500), V1Block(plain)}), 0, "Title", "Artist", "Album", "2019", "Comment",
       "Electronic", 3},
      {"only the block", tagOnly, 0, "Title", "Artist", "Album", "2019", "Comment", "Electronic", 3},
      {"v1.0 with a 30-byte comment", Concat({Audio(10), V1Block(v10)}), 0, "T", "A", "B", "1999",
       std::string(30, 'c'), "Rock", 0},
      {"zero track is no track", V1Block(zeroTrack), 0, "T", "", "", "", "short", "Blues", 0},
      {"Windows-1252 text, genre 255 empty", V1Block(cp1252), 0, "Caf\xC3\xA9 \xE2\x82\xAC", "", "", "", "", "", 0},
      {"trimmed text, genre 200 as number", V1Block(padded), 0, "Spaced", "A", "", "", "", "200", 0},
      {"last genre of the list", V1Block(lastGenre), 0, "", "", "", "", "", "Psybient", 0},
      {"no TAG", Audio(300), 65535, "", "", "", "", "", "", 0},
      {"TAG in a file under 128 bytes", under128, 65535, "", "", "", "", "", "", 0},
      {"empty stream", {}, 65535, "", "", "", "", "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream s(c.bytes);
    TID3v1Tag tag;
    EXPECT_EQ(tag.LoadFromStream(s), c.code);
    // Loaded must track the return code exactly; a failed load must not leave it set.
    EXPECT_EQ(tag.Loaded, c.code == 0);
    EXPECT_EQ(tag.Title, c.title);
    EXPECT_EQ(tag.Artist, c.artist);
    EXPECT_EQ(tag.Album, c.album);
    EXPECT_EQ(tag.Year, c.year);
    EXPECT_EQ(tag.Comment, c.comment);
    EXPECT_EQ(tag.Genre, c.genre);
    EXPECT_EQ(tag.Track, c.track);
    EXPECT_EQ(tag.Revision1, c.track != 0);
    EXPECT_EQ(tag.TrackString, c.track ? std::to_string(c.track) : "");
    // FileSize reports the whole stream length whether or not a tag was found, including the 0 of
    // the empty stream.
    EXPECT_EQ(tag.FileSize(), int64_t(c.bytes.size()));
  }
}

// With trimming and ANSI conversion off, the blanks stay and byte 0x80 maps to U+0080 (UTF-8 C2
// 80) instead of the euro sign; TreatUnknownGenresAsOther turns genre byte 230 into "Other"
// instead of "230".
TEST(ID3v1Load, Options) {
  V1Fields f{" \x80 ", "", "", "", "", -1, 230};
  TMemoryStream s(V1Block(f));
  TID3v1Tag tag;
  tag.TrimText = false;
  tag.ReturnANSIText = false;
  tag.TreatUnknownGenresAsOther = true;
  ASSERT_EQ(tag.LoadFromStream(s), 0);
  EXPECT_EQ(tag.Title, " \xC2\x80 ");  // the byte's own code point, untrimmed
  EXPECT_EQ(tag.Genre, "Other");
}

// A stream that ends in an APEv2 footer has no ID3v1 tag (it would follow the APEv2 tag): a "TAG"
// 128 bytes before its end is a piece of that tag or of what lies before it, and a save appends a
// new block instead of overwriting it.
TEST(ID3v1Load, NoTagWhereTheStreamEndsInAnApeFooter) {
  // A "TAG" sits exactly 128 bytes before the end, where a real block would begin, and the last 32
  // bytes are then made into an APEv2 footer.
  std::vector<uint8_t> file(300, 0);
  std::memcpy(file.data() + file.size() - 128, "TAGsomething", 12);
  uint8_t* footer = file.data() + file.size() - 32;
  std::memcpy(footer, "APETAGEX", 8);
  // The version is stored little-endian: 0xD0 + 0x07 * 256 = 2000.
  footer[8] = 0xD0, footer[9] = 0x07;  // version 2000
  footer[12] = 32;                      // size: the footer alone
  TMemoryStream s(file);
  TID3v1Tag tag;
  // The footer alone must outweigh the "TAG" that lies where a block would begin.
  EXPECT_NE(tag.LoadFromStream(s), 0);
  EXPECT_TRUE(tag.Title.empty());
  tag.Title = "new";
  ASSERT_EQ(tag.SaveToStream(s), 0);
  EXPECT_EQ(s.bytes().size(), file.size() + 128);
  // The first 300 bytes, the stray "TAG" among them, must be untouched; the new block only follows
  // them.
  EXPECT_TRUE(std::equal(file.begin(), file.end(), s.bytes().begin()));
}

// The list has 192 names at indexes 0 to 191, with nullptr on either side; because GenreIndex maps
// each name back to its own index, no two names can be equal.
TEST(ID3v1Load, GenreNames) {
  EXPECT_EQ(kID3v1GenreCount, 192);
  EXPECT_STREQ(ID3v1GenreName(0), "Blues");
  EXPECT_STREQ(ID3v1GenreName(62), "Pop/Funk");
  EXPECT_STREQ(ID3v1GenreName(133), "Negerpunk");
  EXPECT_STREQ(ID3v1GenreName(191), "Psybient");
  EXPECT_EQ(ID3v1GenreName(192), nullptr);
  EXPECT_EQ(ID3v1GenreName(-1), nullptr);
  for (int i = 0; i < kID3v1GenreCount; ++i) EXPECT_EQ(GenreIndex(ID3v1GenreName(i)), i) << i;
}

// ---- Lyrics3 v2 ----------------------------------------------------------------------------------

const std::vector<std::pair<std::string, std::string>> kFields = {
    {"IND", "10"},
    {"LYR", "Line one\r\nLine two caf\xE9"},
    {"AUT", "Lyricist P\xC3\xBA" "blico"},  // UTF-8
    {"EAL", "Album of Old - the extended album"},
    {"EAR", "Somebody Else Entirely"},
    {"ETT", "A Title That Goes On Well Beyond Thirty Characters"},
};
// The ID3v1 title and album are the starts of ETT and EAL, so the long texts replace them on load;
// "Short Artist" is not the start of EAR, so the artist stays.
const V1Fields kV1{"A Title That Goes On Well Bey", "Short Artist", "Album of Old", "2001", "c", 5, 8};

std::vector<uint8_t> LyricsFile(const std::vector<std::pair<std::string, std::string>>& fields = kFields) {
  // The Lyrics3 block begins at offset 700 and ends right where the final 128-byte ID3v1 block
  // starts.
  return Concat({Audio(700), LyricsBlock(fields), V1Block(kV1)});
}

TEST(Lyrics3Load, FieldsFlagsAndLongTexts) {
  auto bytes = LyricsFile();
  TMemoryStream s(bytes);
  TID3v1Tag tag;
  ASSERT_EQ(tag.LoadFromStream(s), 0);
  auto block = LyricsBlock(kFields);
  // LyricsSize counts the whole block as built, from its start marker through its end marker.
  EXPECT_EQ(tag.LyricsSize(), block.size());
  EXPECT_EQ(tag.LyricsOffset(), 700);
  ASSERT_EQ(tag.LyricsFrames.size(), kFields.size());
  for (size_t i = 0; i < kFields.size(); ++i) EXPECT_EQ(tag.LyricsFrames[i].ID, kFields[i].first);
  EXPECT_EQ(tag.LyricsFrames[1].Data, "Line one\r\nLine two caf\xC3\xA9");  // Windows-1252
  EXPECT_EQ(tag.LyricsFrames[2].Data, "Lyricist P\xC3\xBA" "blico");    // UTF-8 kept
  // Lyrics() returns the data of the LYR frame.
  EXPECT_EQ(tag.Lyrics(), tag.LyricsFrames[1].Data);
  // In IND "10" the second digit, the time-stamp flag, is 0, and there is no third digit for the
  // inhibit flag.
  EXPECT_FALSE(tag.LyricsHasTimeStamp);
  EXPECT_FALSE(tag.InhibitTracksForRandomSelection);
  EXPECT_EQ(tag.Album, "Album of Old - the extended album");
  EXPECT_EQ(tag.Title, "A Title That Goes On Well Beyond Thirty Characters");
  EXPECT_EQ(tag.Artist, "Short Artist");  // EAR does not hold the ID3v1 artist
}

// The second IND digit sets LyricsHasTimeStamp and the third sets InhibitTracksForRandomSelection;
// missing digits count as 0, and an empty IND still lets the block load.
TEST(Lyrics3Load, IndFlags) {
  struct {
    std::string ind;
    bool timeStamp, inhibit;
  } cases[] = {{"1", false, false}, {"11", true, false}, {"011", true, true}, {"001", false, true}, {"", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ind);
    TMemoryStream s(LyricsFile({{"IND", c.ind}, {"LYR", "x"}}));
    TID3v1Tag tag;
    ASSERT_EQ(tag.LoadFromStream(s), 0);
    EXPECT_GT(tag.LyricsSize(), 0u);
    EXPECT_EQ(tag.LyricsHasTimeStamp, c.timeStamp);
    EXPECT_EQ(tag.InhibitTracksForRandomSelection, c.inhibit);
  }
}

// Where a character has no Windows-1252 byte, the ID3v1 block holds "?"; the long text still
// matches through the same encoding.
TEST(Lyrics3Load, LongTextMatchesThroughTheSingleByteForm) {
  V1Fields v1{"", "", "\xC5lbum ? Vol. 2", "", "", -1, 255};
  // Encoding the EAL text to the single-byte form gives the ID3v1 album bytes followed by "
  // (long)", so the start still matches and EAL becomes the album.
  auto bytes = Concat({Audio(50), LyricsBlock({{"EAL", "\xC3\x85lbum \xE2\x99\xAB Vol. 2 (long)"}}), V1Block(v1)});
  TMemoryStream s(bytes);
  TID3v1Tag tag;
  ASSERT_EQ(tag.LoadFromStream(s), 0);
  EXPECT_EQ(tag.Album, "\xC3\x85lbum \xE2\x99\xAB Vol. 2 (long)");
}

// Every malformed block is no block at all; the ID3v1 tag behind it loads regardless.
TEST(Lyrics3Load, MalformedBlocksAreIgnored) {
  // Byte offsets used by the tweaks: fields start at byte 11, right after the start marker, each
  // as a 3-byte ID followed by 5 decimal digits of length; the last 15 bytes are a 6-digit size
  // counting every byte before it, then a 9-byte end marker.
  auto good = LyricsBlock({{"LYR", "hello"}, {"ETT", "A Title That Goes On Well Beyond"}});
  auto tweak = [&](auto f) {
    auto b = good;
    f(b);
    return b;
  };
  size_t n = good.size();
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
  } cases[] = {
      {"size not decimal", tweak([&](auto& b) { b[n - 15] = 'x'; })},
      {"size beyond the file", tweak([&](auto& b) { std::memcpy(&b[n - 15], "999999", 6); })},
      {"size below the start marker", tweak([&](auto& b) { std::memcpy(&b[n - 15], "000005", 6); })},
      {"size misses the start marker",
       tweak([&](auto& b) { std::memcpy(&b[n - 15], test::Digits(n - 15 + 1, 6).data(), 6); })},
      {"field length beyond the block", tweak([&](auto& b) { std::memcpy(&b[11 + 3], "00099", 5); })},
      {"field length short of the block", tweak([&](auto& b) { std::memcpy(&b[11 + 3], "00004", 5); })},
      {"field length not decimal", tweak([&](auto& b) { b[11 + 5] = ' '; })},
      {"field ID not printable", tweak([&](auto& b) { b[11] = 0; })},
      {"bad end marker", tweak([&](auto& b) { b[n - 1] = '1'; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = Concat({Audio(20), c.block, V1Block(kV1)});
    TMemoryStream s(bytes);
    TID3v1Tag tag;
    ASSERT_EQ(tag.LoadFromStream(s), 0);
    EXPECT_TRUE(tag.Loaded);
    // A rejected block leaves the no-lyrics state: size 0, offset -1 and no frames, and ETT is not
    // applied to the title.
    EXPECT_EQ(tag.LyricsSize(), 0u);
    EXPECT_EQ(tag.LyricsOffset(), -1);
    EXPECT_TRUE(tag.LyricsFrames.empty());
    EXPECT_EQ(tag.Title, "A Title That Goes On Well Bey");
  }
  // The block as built is fine, so the cases above fail for their own fault alone.
  auto bytes = Concat({Audio(20), good, V1Block(kV1)});
  TMemoryStream s(bytes);
  TID3v1Tag tag;
  ASSERT_EQ(tag.LoadFromStream(s), 0);
  EXPECT_EQ(tag.LyricsFrames.size(), 2u);
  // ETT replaces the ID3v1 title because the 29-character title is its start.
  EXPECT_EQ(tag.Title, "A Title That Goes On Well Beyond");
}

// A block that starts at the very first byte of the file still counts.
TEST(Lyrics3Load, BlockAtTheStartOfTheFile) {
  // The start-marker search must accept offset 0 and not require a byte before the block.
  auto bytes = Concat({LyricsBlock({{"LYR", "x"}}), V1Block(kV1)});
  TMemoryStream s(bytes);
  TID3v1Tag tag;
  ASSERT_EQ(tag.LoadFromStream(s), 0);
  EXPECT_EQ(tag.LyricsOffset(), 0);
  EXPECT_EQ(tag.Lyrics(), "x");
}

// Comparing both built blocks checks that a save from either tag would write the same bytes, so
// Assign must carry the raw Lyrics3 state as well as the texts.
TEST(ID3v1Load, AssignCopiesEverything) {
  TMemoryStream s(LyricsFile());
  TID3v1Tag a, b;
  ASSERT_EQ(a.LoadFromStream(s), 0);
  ASSERT_TRUE(b.Assign(a));
  EXPECT_TRUE(b.Loaded);
  EXPECT_EQ(b.Title, a.Title);
  EXPECT_EQ(b.Track, 5);
  EXPECT_EQ(b.LyricsFrames.size(), a.LyricsFrames.size());
  EXPECT_EQ(b.LyricsSize(), a.LyricsSize());
  EXPECT_EQ(b.BuildTagBlock(), a.BuildTagBlock());
  EXPECT_EQ(b.BuildLyricsBlock(), a.BuildLyricsBlock());
}

// ---- Files ---------------------------------------------------------------------------------------

TEST(ID3v1File, LoadsFromAFile) {
  test::TempDir dir;
  auto p = dir / "a.mp3";
  test::WriteFileBytes(p, LyricsFile());
  TID3v1Tag tag;
  ASSERT_EQ(tag.LoadFromFile(p.string()), 0);
  // LoadFromFile records the path it read from.
  EXPECT_EQ(tag.SourceFileName, p.string());
  EXPECT_EQ(tag.Track, 5);
  EXPECT_EQ(tag.LyricsFrames.size(), kFields.size());
}

// The paths are a missing file, a directory, a FIFO with no writer (where a plain blocking open
// for reading would wait), two device files and an unreadable file; each must fail with 3 on load
// and on both save modes.
TEST(ID3v1File, PathsThatAreNotFilesFailWithoutBlockingOrCreating) {
  test::TempDir dir;
  auto fifo = dir / "fifo.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.mp3");
  auto noRead = dir / "noread.mp3";
  test::WriteFileBytes(noRead, LyricsFile());
  ::chmod(noRead.c_str(), 0);
  std::vector<std::string> paths = {(dir / "missing.mp3").string(), (dir / "folder.mp3").string(), fifo.string(),
                                    "/dev/null", "/dev/zero"};
  // Permissions do not bind root.
  if (::geteuid() != 0) paths.push_back(noRead.string());
  auto before = dir.Entries();
  for (const auto& p : paths) {
    SCOPED_TRACE(p);
    TID3v1Tag tag;
    EXPECT_EQ(tag.LoadFromFile(p), 3);
    EXPECT_FALSE(tag.Loaded);
    tag.Title = "x";
    EXPECT_EQ(tag.SaveToFile(p, false), 3);
    EXPECT_EQ(tag.SaveToFile(p, true), 3);
  }
  // An unchanged listing shows no save created the missing file, a temporary file or anything
  // else.
  EXPECT_EQ(dir.Entries(), before);
}

}  // namespace
}  // namespace bexo
