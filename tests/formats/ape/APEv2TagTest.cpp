/*
 * Tests the APEv2 tag reader and writer against byte images built by the ApeBytes.h helpers, held
 * in memory streams or written to temporary files. Read tests load a TAPEv2Tag from a stream and
 * check the status code and the frames, and that the stream position is put back. Frame tests set
 * Stream and Format directly. Write tests save into a file in a fresh TempDir and compare the
 * whole file with audio, new tag and trailing Lyrics3 and ID3v1 bytes, using inode numbers to tell
 * a patch in place from a replacement file. IoFault hooks make single write, fsync or rename steps
 * fail.
 */
#include "formats/ape/APEv2Tag.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ApeBytes.h"
#include "core/IoFault.h"
#include "support/TestSupport.h"

namespace bexo::test {
namespace {

// Turns a byte vector into a string, so frame streams can be compared with text literals.
std::string Str(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

// Two text items with the spec's defaults of version 2000 and a header; each damaged variant below
// copies it and changes one field.
ApeTagSpec Simple() { return {{{"Title", "Song"}, {"Artist", "Band"}}}; }

// One row of the read table: the file bytes, the status LoadFromStream must return and how many
// frames it must leave.
struct ReadCase {
  const char* name;
  std::vector<uint8_t> file;
  int code;
  size_t items;
};

TEST(APEv2Read, FooterHeaderAndPlacementTable) {
  auto audio = AudioBytes();
  ApeTagSpec v1 = Simple();
  // Version 1000 is accepted alongside the default 2000, while 3000 below is refused with
  // apeBadVersion.
  v1.version = 1000;
  v1.header = false;
  ApeTagSpec noHeader = Simple();
  noHeader.header = false;
  ApeTagSpec tooSmall = Simple();
  // 31 is one byte less than the 32-byte footer that the size must at least cover, so the tag is
  // corrupt.
  tooSmall.footerSize = 31;
  tooSmall.header = false;
  ApeTagSpec tooBig = Simple();
  // 100000 bytes reaches far before the start of a file of 700 audio bytes plus the tag.
  tooBig.footerSize = 100000;
  tooBig.header = false;
  ApeTagSpec missingHeader = Simple();
  missingHeader.header = false;
  // The footer claims a header that is not there, and the reader must reject the tag rather than
  // read items from the wrong place.
  missingHeader.headerFlagWithoutHeader = true;
  ApeTagSpec headerMismatch = Simple();
  // A header size of 40 disagrees with the footer's computed size, and the mismatch alone makes
  // the tag corrupt.
  headerMismatch.headerSize = 40;
  ApeTagSpec countTooBig = Simple();
  // A million items cannot fit the few bytes of the tag body.
  countTooBig.count = 1000000;
  ApeTagSpec badVersion = Simple();
  badVersion.version = 3000;
  // This value-initialised spec has no items, version 2000 and a header. It loads with apeSuccess,
  // yet Loaded stays false, because Loaded follows whether any frame was read.
  ApeTagSpec zeroItems{};

  const ReadCase cases[] = {
      {"header and footer at the end", Cat({audio, ApeTagBytes(Simple())}), apeSuccess, 2},
      {"footer only", Cat({audio, ApeTagBytes(noHeader)}), apeSuccess, 2},
      {"version 1.0", Cat({audio, ApeTagBytes(v1)}), apeSuccess, 2},
      {"before ID3v1", Cat({audio, ApeTagBytes(Simple()), Id3v1Bytes()}), apeSuccess, 2},
      {"before Lyrics3 and ID3v1", Cat({audio, ApeTagBytes(Simple()), Lyrics3Bytes(), Id3v1Bytes()}), apeSuccess, 2},
      {"behind Lyrics3, before ID3v1", Cat({audio, Lyrics3Bytes(), ApeTagBytes(Simple()), Id3v1Bytes()}), apeSuccess, 2},
      {"a tag that is the whole file", ApeTagBytes(Simple()), apeSuccess, 2},
      {"no tag", audio, apeNoTag, 0},
      {"only ID3v1", Cat({audio, Id3v1Bytes()}), apeNoTag, 0},
      {"size below 32", Cat({audio, ApeTagBytes(tooSmall)}), apeCorrupt, 0},
      {"size beyond the start of the file", Cat({audio, ApeTagBytes(tooBig)}), apeCorrupt, 0},
      {"header flag without header", Cat({audio, ApeTagBytes(missingHeader)}), apeCorrupt, 0},
      {"header with another size", Cat({audio, ApeTagBytes(headerMismatch)}), apeCorrupt, 0},
      {"count beyond the size", Cat({audio, ApeTagBytes(countTooBig)}), apeCorrupt, 0},
      {"unknown version", Cat({audio, ApeTagBytes(badVersion)}), apeBadVersion, 0},
      {"empty tag", Cat({audio, ApeTagBytes(zeroItems)}), apeSuccess, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream s(c.file);
    // Starting at position 5 shows that the outcome does not depend on where the stream stands;
    // the check below shows the reader puts that position back.
    s.Seek(5);
    TAPEv2Tag tag;
    EXPECT_EQ(tag.LoadFromStream(s), c.code);
    EXPECT_EQ(tag.Frames.size(), c.items);
    // Loaded is true only when items were read, so the empty tag and every failure leave it false.
    EXPECT_EQ(tag.Loaded, c.items > 0);
    EXPECT_EQ(s.Position(), 5);
  }
}

TEST(APEv2Read, ItemBoundsMakeTheWholeTagCorrupt) {
  auto audio = AudioBytes();
  // 256 bytes is one past the longest key accepted; the 255-byte key at the end of this test
  // loads.
  std::string longKey(256, 'K');
  struct Case {
    const char* name;
    std::vector<uint8_t> items;
  };
  // Each damaged case starts with this valid item, so the failure comes from the second item, and
  // the whole tag, good item included, must be dropped.
  auto good = ApeItemsBytes({{"Title", "Song"}});
  // value size larger than the bytes left
  ByteWriter over;
  // Declares a 500-byte value where only one byte remains before the footer.
  over.append(good).u32le(500).u32le(0).append("Artist").u8(0).append("x");
  ByteWriter unterminated;
  // The key runs straight into the footer, with no zero byte to end it.
  unterminated.append(good).u32le(0).u32le(0).append("NoZero");
  const Case cases[] = {
      {"value beyond the tag", over.bytes()},
      {"key of 256 bytes", Cat({good, ApeItemsBytes({{longKey, "v"}})})},
      {"key with a control character", Cat({good, ApeItemsBytes({{"Ti\ttle", "v"}})})},
      {"key with a non-ASCII byte", Cat({good, ApeItemsBytes({{"Tit\xC3\xA9", "v"}})})},
      {"empty key", Cat({good, ApeItemsBytes({{"", "v"}})})},
      {"key without its zero byte", unterminated.bytes()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The size field covers the items plus the 32-byte footer but not the header, the same rule
    // ApeTagBytes follows.
    uint32_t size = uint32_t(c.items.size() + 32);
    ByteWriter w;
    // Header and footer are written by hand with an item count of 2, for the good item and the
    // damaged one. Their flags match those ApeTagBytes puts on a header and on a footer that
    // announces one.
    w.append(audio).append("APETAGEX").u32le(2000).u32le(size).u32le(2).u32le(0xA0000000u).zeros(8);
    w.append(c.items).append("APETAGEX").u32le(2000).u32le(size).u32le(2).u32le(0x80000000u).zeros(8);
    TMemoryStream s(w.bytes());
    TAPEv2Tag tag;
    EXPECT_EQ(tag.LoadFromStream(s), apeCorrupt);
    // A corrupt tag leaves no frames behind, not even the valid first one.
    EXPECT_TRUE(tag.Frames.empty());
    EXPECT_FALSE(tag.Loaded);
  }
  // A key of exactly 255 printable bytes is fine.
  TMemoryStream s(Cat({audio, ApeTagBytes({{{std::string(255, 'K'), "v"}}})}));
  TAPEv2Tag tag;
  EXPECT_EQ(tag.LoadFromStream(s), apeSuccess);
}

TEST(APEv2Read, TextValuesBinarySizesAndLegacyText) {
  // Title ends in spaces and zero bytes, and Genre holds two zero-separated values. Data has flags
  // 2 and so reads as binary, and Empty has no value.
  ApeTagSpec shape{{{"Title", std::string("Song  \0\0", 8)},
                   {"Genre", std::string("Rock\0Pop\0", 9)},
                   {"Data", std::string(1536, 'x'), 2},
                   {"Empty", ""}}};
  TMemoryStream s(Cat({AudioBytes(), ApeTagBytes(shape)}));
  TAPEv2Tag tag;
  ASSERT_EQ(tag.LoadFromStream(s), apeSuccess);
  ASSERT_EQ(tag.Count(), 4);
  // Trailing spaces and zero bytes are dropped from the text.
  EXPECT_EQ(tag.Frames[0]->GetAsText(), "Song");
  // The trailing zero of "Rock\0Pop\0" yields no empty third value.
  EXPECT_EQ(tag.Frames[1]->GetValues(), (std::vector<std::string>{"Rock", "Pop"}));
  EXPECT_EQ(tag.Frames[2]->Format, ffBinary);
  // A binary item shows as its size: 1536 / 1024 = 1.50 KB. The optional argument replaces the
  // decimal point.
  EXPECT_EQ(tag.Frames[2]->GetAsText(), "BINARY 1.50 KB");
  EXPECT_EQ(tag.Frames[2]->GetAsText(","), "BINARY 1,50 KB");
  EXPECT_EQ(tag.Frames[3]->GetAsText(), "");
  // TagSize counts header, items and footer, the full bytes the builder produced.
  EXPECT_EQ(tag.TagSize(), int64_t(ApeTagBytes(shape).size()));

  // A 1.0 tag holding legacy single-byte text reads as UTF-8.
  ApeTagSpec v1{{{"Artist", "Bj\xF6rk"}}, 1000, false};
  // A version 1000, footer-only tag whose value "Bj\xF6rk" is not valid UTF-8, so the reader
  // converts it as single-byte text and ö comes back as two bytes.
  TMemoryStream s1(ApeTagBytes(v1));
  TAPEv2Tag old;
  ASSERT_EQ(old.LoadFromStream(s1), apeSuccess);
  EXPECT_EQ(old.Frames[0]->GetAsText(), "Bj\xC3\xB6rk");
  EXPECT_EQ(old.TagSize(), int64_t(ApeTagBytes(v1).size()));
}

// Cases below 1024 print as whole bytes. 1048575 bytes is 1023.999 KB, rounded to 1024.00 KB
// without moving up to MB, and 12345678 / 1048576 gives 11.77 MB. 2^62 bytes is 4 × 2^60, printed
// as 4.00 EB.
TEST(APEv2Read, FormatByteSize) {
  struct Case {
    uint64_t bytes;
    const char* sep;
    const char* text;
  } cases[] = {{0, ".", "0 Byte"},          {1023, ".", "1023 Byte"},
               {1024, ".", "1.00 KB"},      {1536, ",", "1,50 KB"},
               {1048575, ".", "1024.00 KB"}, {uint64_t(3) << 30, ".", "3.00 GB"},
               {uint64_t(1) << 62, ".", "4.00 EB"}, {12345678, ".", "11.77 MB"}};
  for (const auto& c : cases) EXPECT_EQ(FormatByteSize(c.bytes, c.sep), c.text) << c.bytes;
}

TEST(APEv2Read, PictureSignatures) {
  struct Case {
    const char* name;
    std::string value;
    bool picture;
    TAPEv2PictureFormat format;
    std::string description;
    size_t imageSize;
  };
  // Both images begin with their format's signature bytes; the PNG one holds no zero byte, so it
  // reads as a value without a description.
  std::string jpeg = JpegBytes(), png = PngBytes();
  const Case cases[] = {
      {"description, zero, JPEG", "cover.jpg" + std::string(1, '\0') + jpeg, true, pfJPEG, "cover.jpg", jpeg.size()},
      {"PNG from byte 0", png, true, pfPNG, "", png.size()},
      {"description BMW before a JPEG", "BMW" + std::string(1, '\0') + jpeg, true, pfJPEG, "BMW", jpeg.size()},
      {"empty description", std::string(1, '\0') + png, true, pfPNG, "", png.size()},
      {"signature only deep inside", "data" + std::string(1, '\0') + "xyzBM" + jpeg, false, pfUnknown, "", 0},
      {"no signature", "notes" + std::string(1, '\0') + "plain bytes", false, pfUnknown, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TAPEv2Frame f;
    f.Format = ffBinary;
    // The value goes straight into Stream with Format set to binary, without any loader.
    f.Stream.assign(c.value.begin(), c.value.end());
    EXPECT_EQ(f.IsCoverArt(), c.picture);
    std::vector<uint8_t> image;
    TAPEv2PictureFormat fmt;
    std::string desc;
    // fmt and desc start uninitialised, so GetCoverArt must set all three outputs even when it
    // returns false: pfUnknown, an empty description and no image bytes.
    EXPECT_EQ(f.GetCoverArt(image, fmt, desc), c.picture);
    // The "xyzBM" row shows that a signature further inside the data does not count, while "BMW"
    // as a description does not hide the JPEG right after its zero.
    EXPECT_EQ(fmt, c.format);
    EXPECT_EQ(desc, c.description);
    EXPECT_EQ(image.size(), c.imageSize);
  }
  // Text items are never pictures, whatever they hold.
  TAPEv2Frame t;
  // Format stays text after SetAsText, so even JPEG signature bytes at byte 0 do not make a
  // picture.
  t.SetAsText(JpegBytes());
  EXPECT_FALSE(t.IsCoverArt());
}

TEST(APEv2Read, ListForm) {
  TAPEv2Frame f;
  // Each "name=value" entry is stored as two CRLF-terminated lines, name then value, and GetAsList
  // joins them back with '='.
  f.SetAsList({"producer=Ann", "mix=Bob"});
  EXPECT_EQ(Str(f.Stream), "producer\r\nAnn\r\nmix\r\nBob\r\n");
  EXPECT_TRUE(f.IsCompleteList());
  std::vector<std::string> list;
  EXPECT_TRUE(f.GetAsList(list));
  EXPECT_EQ(list, (std::vector<std::string>{"producer=Ann", "mix=Bob"}));
  f.SetAsText("just a line");
  // A value with no CRLF-terminated lines is not a complete list.
  EXPECT_FALSE(f.IsCompleteList());
  f.SetAsText("name\r\nvalue\r\nodd\r\n");
  // Three lines leave the last name without a value, so the list is incomplete.
  EXPECT_FALSE(f.IsCompleteList());
}

TEST(APEv2Read, AssignCopiesEveryItemWhole) {
  // The flags give item types: 4 reads as aitLocator, 6 as aitReserved, and 1 marks read-only. The
  // two Title items check that duplicate keys are both kept, in order.
  ApeTagSpec shape{{{"Title", "A"}, {"Title", "B"}, {"Related", "https://x", 4}, {"Odd", "r", 6}, {"Locked", "v", 1}}};
  TMemoryStream s(ApeTagBytes(shape));
  // The tag fills the whole stream and the load starts at position 17, inside it, yet the result
  // is the same.
  s.Seek(17);
  TAPEv2Tag src;
  ASSERT_EQ(src.LoadFromStream(s), apeSuccess);
  TAPEv2Tag copy;
  copy.Assign(src);
  ASSERT_EQ(copy.Count(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(copy.Frames[size_t(i)]->Name, src.Frames[size_t(i)]->Name);
    EXPECT_EQ(copy.Frames[size_t(i)]->ItemFlags, src.Frames[size_t(i)]->ItemFlags);
    EXPECT_EQ(copy.Frames[size_t(i)]->Stream, src.Frames[size_t(i)]->Stream);
    // Every copied frame points to the new tag as its Parent, not to src.
    EXPECT_EQ(copy.Frames[size_t(i)]->Parent, &copy);
  }
  EXPECT_EQ(copy.Frames[2]->ItemType(), aitLocator);
  EXPECT_EQ(copy.Frames[3]->ItemType(), aitReserved);
  EXPECT_TRUE(copy.Frames[4]->ReadOnly());
}

// ---- Writing -------------------------------------------------------------------------------------

class APEv2Write : public ::testing::Test {
 protected:
  // Every file a test writes lives here, and dir.Entries() lists the directory to show that no
  // temporary file remains.
  TempDir dir;
  // Writes the bytes to a file in the test directory and returns its path. Another call with the
  // same name overwrites the file, which the table loops rely on.
  std::filesystem::path Write(const std::vector<uint8_t>& bytes, const char* name = "f.mpc") {
    auto p = dir / name;
    WriteFileBytes(p, bytes);
    return p;
  }
  // An unchanged inode number means a save patched the file where it stands; a new one means
  // another file was renamed over it.
  static ino_t Inode(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
  }
};

TEST_F(APEv2Write, PlacementTable) {
  auto audio = AudioBytes();
  auto id3v1 = Id3v1Bytes();
  auto lyrics = Lyrics3Bytes();
  // A 1.0 footer-only tag with a long comment, so the single-item tag written over it has a
  // different length.
  auto oldTag = ApeTagBytes({{{"Title", "Old"}, {"Comment", "A rather long comment that will go"}}, 1000, false});
  struct Case {
    const char* name;
    std::vector<uint8_t> before;
    std::vector<uint8_t> after;  // expected: before + new tag + after
    std::vector<uint8_t> file;
  };
  // The rows show the rule: a new tag takes the place of an old one wherever it stood, even behind
  // a Lyrics3 block. With no old tag it goes before Lyrics3 and ID3v1, or at the end.
  const Case cases[] = {
      {"no tag, no ID3v1", audio, {}, audio},
      {"no tag, ID3v1", audio, id3v1, Cat({audio, id3v1})},
      {"no tag, Lyrics3 and ID3v1: before the Lyrics3 block", audio, Cat({lyrics, id3v1}), Cat({audio, lyrics, id3v1})},
      {"1.0 tag replaced", audio, {}, Cat({audio, oldTag})},
      {"tag before ID3v1", audio, id3v1, Cat({audio, oldTag, id3v1})},
      {"tag behind Lyrics3", Cat({audio, lyrics}), id3v1, Cat({audio, lyrics, oldTag, id3v1})},
      {"tag before Lyrics3", audio, Cat({lyrics, id3v1}), Cat({audio, oldTag, lyrics, id3v1})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = Write(c.file);
    TAPEv2Tag tag;
    tag.AddTextFrame("Title", "New");
    ASSERT_EQ(tag.SaveToFile(p), apeSuccess);
    std::vector<uint8_t> expectTag;
    // BuildTag yields the same bytes SaveToFile wrote, so the expected file needs no hand-built
    // tag.
    ASSERT_EQ(tag.BuildTag(expectTag), apeSuccess);
    EXPECT_EQ(ReadFileBytes(p), Cat({c.before, expectTag, c.after}));
    TAPEv2Tag back;
    ASSERT_EQ(back.LoadFromFile(p), apeSuccess);
    // The stored name is "Title", so lookup by name ignores letter case.
    EXPECT_EQ(back.ReadFrameByNameAsText("TITLE"), "New");
    // An old 1.0 tag on disk is replaced by a version 2000 tag.
    EXPECT_EQ(back.Version, 2000u);
  }
}

TEST_F(APEv2Write, SameLengthInPlaceOtherwiseReplaced) {
  auto file = Cat({AudioBytes(), ApeTagBytes({{{"Title", "AAAA"}}}), Id3v1Bytes()});
  auto p = Write(file);
  ino_t ino = Inode(p);
  TAPEv2Tag tag;
  ASSERT_EQ(tag.LoadFromFile(p), apeSuccess);
  // "BBBB" has the length of "AAAA", so the tag keeps its size and is patched where it stands.
  tag.SetTextFrameText("Title", "BBBB");
  ASSERT_EQ(tag.SaveToFile(p), apeSuccess);
  EXPECT_EQ(Inode(p), ino);  // patched where it stands
  EXPECT_EQ(ReadFileBytes(p).size(), file.size());
  // A longer title changes the tag size, so the file is rebuilt and renamed over the old one,
  // giving a new inode.
  tag.SetTextFrameText("Title", "A longer title");
  ASSERT_EQ(tag.SaveToFile(p), apeSuccess);
  EXPECT_NE(Inode(p), ino);  // a new file took its place
  auto now = ReadFileBytes(p);
  // The 700 audio bytes at the front and the 128-byte ID3v1 tag at the end survive the rebuild.
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + 700, now.begin()));
  EXPECT_TRUE(std::equal(file.end() - 128, file.end(), now.end() - 128));
}

TEST_F(APEv2Write, NoItemsRemovesTheTag) {
  auto audio = AudioBytes();
  auto p = Write(Cat({audio, ApeTagBytes(Simple()), Lyrics3Bytes(), Id3v1Bytes()}));
  TAPEv2Tag tag;
  ASSERT_EQ(tag.LoadFromFile(p), apeSuccess);
  // With no frames left, the save cuts the tag out and closes the gap, keeping Lyrics3 and ID3v1.
  tag.DeleteAllFrames();
  EXPECT_EQ(tag.SaveToFile(p), apeSuccess);
  EXPECT_EQ(ReadFileBytes(p), Cat({audio, Lyrics3Bytes(), Id3v1Bytes()}));
  // Nothing to remove and nothing to write.
  EXPECT_EQ(tag.SaveToFile(p), apeNothingToWrite);
  // An item with an empty value is not written, so this tag still has nothing to save.
  tag.AddTextFrame("Empty", "");
  EXPECT_EQ(tag.SaveToFile(p), apeNothingToWrite);
}

TEST_F(APEv2Write, RefusesWithoutTouchingTheFile) {
  ApeTagSpec corrupt = Simple();
  corrupt.footerSize = 100000;
  corrupt.header = false;
  ByteWriter badItem;
  // The hand-built item declares a 900-byte value where the tag holds only a few bytes.
  badItem.append(AudioBytes()).append("APETAGEX").u32le(2000).u32le(32 + 20).u32le(1).u32le(0).zeros(8);
  badItem.u32le(900).u32le(0).append("Title").u8(0).append("abc");
  badItem.append("APETAGEX").u32le(2000).u32le(32 + 20).u32le(1).u32le(0).zeros(8);
  ApeTagSpec badVersion = Simple();
  // 1500 lies between the accepted 1000 and 2000 but is still refused.
  badVersion.version = 1500;

  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::string key;
    int code;
  };
  // The first three rows refuse because of the tag already in the file, the last three because of
  // the key to be written. Either way the file must keep every byte.
  const Case cases[] = {
      {"footer size beyond the file", Cat({AudioBytes(), ApeTagBytes(corrupt)}), "Title", apeCorrupt},
      {"item beyond the tag", badItem.bytes(), "Title", apeCorrupt},
      {"unknown version", Cat({AudioBytes(), ApeTagBytes(badVersion)}), "Title", apeBadVersion},
      {"empty key", AudioBytes(), "", apeWriteFailed},
      {"key of 256 bytes", AudioBytes(), std::string(256, 'k'), apeWriteFailed},
      {"key with a non-ASCII letter", AudioBytes(), "Titl\xC3\xA9", apeWriteFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = Write(c.file);
    TAPEv2Tag tag;
    tag.AddTextFrame(c.key, "value");
    EXPECT_EQ(tag.SaveToFile(p), c.code);
    EXPECT_EQ(ReadFileBytes(p), c.file);
  }
}

TEST_F(APEv2Write, TwoPicturesOfOneTypeFailNamingTheType) {
  auto file = AudioBytes();
  auto p = Write(file);
  TAPEv2Tag tag;
  std::string jpeg = JpegBytes();
  std::vector<uint8_t> img(jpeg.begin(), jpeg.end());
  tag.AddCoverArtFrame("Cover Art (Front)", img, "one");
  // The two keys differ only in the case of one letter and count as the same picture type, so the
  // save fails and LastError names that type.
  tag.AddCoverArtFrame("Cover Art (front)", img, "two");
  EXPECT_EQ(tag.SaveToFile(p), apeWriteFailed);
  EXPECT_NE(tag.LastError.find("type 3"), std::string::npos) << tag.LastError;
  EXPECT_EQ(ReadFileBytes(p), file);
}

TEST_F(APEv2Write, KeepsFlagsTypesAndBinaryData) {
  // Flags 1, 4, 6 and 2 cover read-only text, a locator, the reserved type and binary data; each
  // must survive a load and a save unchanged.
  ApeTagSpec shape{{{"Title", "Song", 1},
                   {"Related", "https://example.org", 4},
                   {"Reserved", "rrr", 6},
                   {"Blob", "notes" + std::string(1, '\0') + "raw data", 2}}};
  auto p = Write(Cat({AudioBytes(), ApeTagBytes(shape)}));
  TAPEv2Tag tag;
  ASSERT_EQ(tag.LoadFromFile(p), apeSuccess);
  tag.UpperCaseFieldNamesToWrite = true;
  tag.AddTextFrame("New", "x");
  ASSERT_EQ(tag.SaveToFile(p), apeSuccess);
  TAPEv2Tag back;
  ASSERT_EQ(back.LoadFromFile(p), apeSuccess);
  ASSERT_EQ(back.Count(), 5);
  // Upper case is for new names: a stored one keeps its spelling.
  EXPECT_EQ(back.Frames[0]->Name, "Title");
  EXPECT_EQ(back.Frames[4]->Name, "NEW");
  EXPECT_EQ(back.Frames[0]->ItemFlags, 1u);
  EXPECT_EQ(back.Frames[1]->Name, "Related");
  EXPECT_EQ(back.Frames[1]->ItemFlags, 4u);
  EXPECT_EQ(Str(back.Frames[1]->Stream), "https://example.org");
  EXPECT_EQ(back.Frames[2]->ItemFlags, 6u);
  EXPECT_EQ(back.Frames[3]->ItemFlags, 2u);
  // The binary value, zero byte included, comes back byte for byte.
  EXPECT_EQ(Str(back.Frames[3]->Stream), shape.items[3].value);
}

TEST_F(APEv2Write, FailedWriteLeavesTheOriginal) {
  auto file = Cat({AudioBytes(), ApeTagBytes(Simple()), Id3v1Bytes()});
  auto p = Write(file);
  TAPEv2Tag tag;
  ASSERT_EQ(tag.LoadFromFile(p), apeSuccess);
  // The added item makes the tag longer, so the save must write a new file; each pass makes one
  // step of that fail.
  tag.AddTextFrame("Album", "Longer now");
  for (auto op : {iofault::Op::Write, iofault::Op::Fsync, iofault::Op::Rename}) {
    // The hook returns true only for the operation meant to fail, and acts only while this pass's
    // hook object lives.
    iofault::ScopedHook hook([op](iofault::Op o) { return o == op; });
    EXPECT_NE(tag.SaveToFile(p), apeSuccess);
    EXPECT_EQ(ReadFileBytes(p), file);
  }
  // No temporary file is left behind after any of the failures.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"f.mpc"});
}

TEST(APEv2Stream, SaveToStreamKeepsWhatFollows) {
  auto audio = AudioBytes();
  TMemoryStream s(Cat({audio, ApeTagBytes(Simple()), Lyrics3Bytes(), Id3v1Bytes()}));
  TAPEv2Tag tag;
  ASSERT_EQ(tag.LoadFromStream(s), apeSuccess);
  // The longer title grows the tag inside the stream, so the Lyrics3 and ID3v1 bytes after it must
  // move back.
  tag.SetTextFrameText("Title", "A much longer title than before");
  ASSERT_EQ(tag.SaveToStream(s), apeSuccess);
  std::vector<uint8_t> t;
  ASSERT_EQ(tag.BuildTag(t), apeSuccess);
  EXPECT_EQ(s.bytes(), Cat({audio, t, Lyrics3Bytes(), Id3v1Bytes()}));
  tag.DeleteAllFrames();
  // Deleting every frame removes the tag from the stream, and the bytes after it close up.
  ASSERT_EQ(tag.SaveToStream(s), apeSuccess);
  EXPECT_EQ(s.bytes(), Cat({audio, Lyrics3Bytes(), Id3v1Bytes()}));
}

TEST(APEv2Stream, ReadMemoryStreamIsReadOnly) {
  const uint8_t bytes[] = {1, 2, 3, 4};
  // The stream reads over the caller's buffer. From position 1 only 3 of the 4 bytes remain, so a
  // read of 8 returns 3; writes and truncation are refused and the buffer stays as it was.
  TReadMemoryStream s(bytes, sizeof bytes);
  uint8_t buf[8];
  s.Seek(1);
  EXPECT_EQ(s.Read(buf, 8), 3u);
  EXPECT_EQ(buf[0], 2);
  EXPECT_EQ(s.Write(buf, 1), 0u);
  EXPECT_FALSE(s.Truncate(0));
  EXPECT_EQ(bytes[0], 1);
}

}  // namespace
}  // namespace bexo::test
