// Native FLAC files built byte by byte: the block walk, the comment block, pictures and the save paths.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/ByteReader.h"
#include "core/IoFault.h"
#include "formats/flac/FlacTag.h"
#include "support/TestSupport.h"
#include "tags/Tags.h"

namespace bexo {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds a 34-byte STREAMINFO body: two 16-bit fields, two 24-bit fields, the packed 64-bit word
// below and 16 zero bytes. The mask keeps only the low 36 bits of samples.
std::vector<uint8_t> StreamInfo(uint64_t samples = 44100) {
  ByteWriter w;
  w.u16be(4096).u16be(4096).u24be(0).u24be(0);
  // 20 bits rate 44100, 3 bits channels-1 = 1, 5 bits bps-1 = 15, 36 bits samples.
  uint64_t v = (uint64_t(44100) << 44) | (uint64_t(1) << 41) | (uint64_t(15) << 36) | (samples & 0xFFFFFFFFFull);
  w.u64be(v);
  w.zeros(16);
  return w.bytes();
}

// One metadata block as its 7-bit type and its body, in the form that Flac takes and Blocks
// returns.
struct Block {
  uint8_t type;
  std::vector<uint8_t> body;
};

// Stands for the audio after the metadata; EndsWithAudio looks for these bytes at the end of a
// file to show that a save left the audio alone.
const std::vector<uint8_t> kAudio = {0xFF, 0xF8, 0x69, 0x08, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A};

// Writes the prefix and "fLaC", then each block as a type byte, a 24-bit big-endian length and the
// body, with 0x80 set on the type byte of the last block only. kAudio follows the blocks.
std::vector<uint8_t> Flac(const std::vector<Block>& blocks, std::vector<uint8_t> prefix = {}) {
  ByteWriter w;
  w.append(prefix).append(std::string_view("fLaC"));
  for (size_t i = 0; i < blocks.size(); ++i) {
    w.u8(uint8_t(blocks[i].type | (i + 1 == blocks.size() ? 0x80 : 0))).u24be(uint32_t(blocks[i].body.size()));
    w.append(blocks[i].body);
  }
  w.append(kAudio);
  return w.bytes();
}

std::vector<uint8_t> Comments(const std::vector<std::string>& entries, std::string vendor = "test") {
  ByteWriter w;
  w.u32le(uint32_t(vendor.size())).append(vendor).u32le(uint32_t(entries.size()));
  for (const auto& e : entries) w.u32le(uint32_t(e.size())).append(e);
  return w.bytes();
}

std::vector<uint8_t> Picture(uint32_t type, size_t size) {
  TFlacPicture p;
  p.PictureType = type;
  p.MIMEType = "image/png";
  p.Description = "d";
  p.Data.assign(size, 0x42);
  p.Data[0] = 0x89;
  p.Data[1] = 0x50;
  return EncodePictureBlock(p);
}

// The blocks of a native file as (type, body).
std::vector<Block> Blocks(const std::vector<uint8_t>& file, size_t start = 0) {
  // Skips the prefix and the 4-byte marker, then reads headers until a block carries the 0x80 last
  // flag. A header or body cut short stops the walk and drops that block.
  ByteReader r(file);
  r.skip(start + 4);
  std::vector<Block> out;
  while (r) {
    uint8_t h = r.u8();
    uint32_t n = r.u24be();
    auto b = r.bytes(n);
    if (!r) break;
    out.push_back({uint8_t(h & 0x7F), {b.begin(), b.end()}});
    if (h & 0x80) break;
  }
  return out;
}

bool EndsWithAudio(const std::vector<uint8_t>& file) {
  return file.size() >= kAudio.size() && std::equal(kAudio.begin(), kAudio.end(), file.end() - long(kAudio.size()));
}

// After a save, the same inode means the file was written in place and a new one means a
// replacement file took its place.
ino_t Inode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

TEST(FlacTag, ReadsWhatTheBlocksHold) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int code;
    std::vector<std::pair<std::string, std::string>> items;
    int pictures;
  };
  // The ID3v2 header declares a 2-byte body, "xy", and the loop adds a 10-byte footer starting
  // "3DI", so the reader must skip all 22 bytes to find "fLaC".
  std::vector<uint8_t> id3WithFooter = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 2, 'x', 'y'};
  for (int b : {int('3'), int('D'), int('I'), 4, 0, 0x10, 0, 0, 0, 2}) id3WithFooter.push_back(uint8_t(b));
  std::vector<uint8_t> overlong = Comments({"TITLE=a"});
  // The block is 4 + 4 + 4 + 4 + 7 = 23 bytes, so index 15 is the high byte of the entry's
  // little-endian length, turning 7 into 0xFF000007.
  overlong[overlong.size() - 8] = 0xFF;  // the comment's length runs past the block
  // A broken structure anywhere, such as a block of type 127 or a STREAMINFO of 20 bytes instead
  // of 34, leaves no items at all. The overflowing comment costs only its own items: the picture
  // after it still loads.
  const std::vector<Case> cases = {
      {"streaminfo only", Flac({{0, StreamInfo()}}), 1, {}, 0},
      {"two comment blocks", Flac({{0, StreamInfo()}, {4, Comments({"TITLE=a"})}, {4, Comments({"ARTIST=b"})}}), 0,
       {{"TITLE", "a"}, {"ARTIST", "b"}}, 0},
      {"latin-1", Flac({{0, StreamInfo()}, {4, Comments({"TITLE=Caf\xE9"})}}), 0, {{"TITLE", "Caf\xC3\xA9"}}, 0},
      {"id3v2 with footer", Flac({{0, StreamInfo()}, {4, Comments({"TITLE=a"})}}, id3WithFooter), 0, {{"TITLE", "a"}}, 0},
      {"comment bounded by its block", Flac({{0, StreamInfo()}, {4, overlong}, {6, Picture(3, 10)}}), 0, {}, 1},
      {"empty block", Flac({{0, StreamInfo()}, {2, {}}, {4, Comments({"A=1"})}}), 0, {{"A", "1"}}, 0},
      {"reserved type kept", Flac({{0, StreamInfo()}, {9, {1, 2, 3}}, {4, Comments({"A=1"})}}), 0, {{"A", "1"}}, 0},
      {"no '=' dropped, control byte shown as blank",
       Flac({{0, StreamInfo()}, {4, Comments({"JUNK", std::string("X=a\tb\r\nc", 8)})}}), 0, {{"X", "a b\r\nc"}}, 0},
      {"type 127", Flac({{0, StreamInfo()}, {127, {}}, {4, Comments({"A=1"})}}), 8, {}, 0},
      {"first block not streaminfo", Flac({{4, Comments({"A=1"})}, {0, StreamInfo()}}), 8, {}, 0},
      {"streaminfo too short", Flac({{0, std::vector<uint8_t>(20)}, {4, Comments({"A=1"})}}), 8, {}, 0},
      {"cut short", [] { auto f = Flac({{0, StreamInfo()}, {4, Comments({"A=1"})}}); f.resize(50); return f; }(), 8, {}, 0},
      {"empty", {}, 4, {}, 0},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    auto path = (dir / "f.flac").string();
    test::WriteFileBytes(path, c.file);
    TFlacTag t;
    EXPECT_EQ(t.LoadFromFile(path), c.code) << c.name;
    std::vector<std::pair<std::string, std::string>> items;
    for (auto& i : t.Tags) items.emplace_back(i.Name, i.GetAsText());
    EXPECT_EQ(items, c.items) << c.name;
    EXPECT_EQ(t.CoverArtCount(), c.pictures) << c.name;
    // Loaded must be true exactly when the code is 0.
    EXPECT_EQ(t.Loaded, c.code == 0) << c.name;
  }
}

TEST(FlacTag, SampleCountKeepsAll36Bits) {
  test::TempDir dir;
  auto path = (dir / "f.flac").string();
  // 2^32 + 44100 = 4295011396 needs bit 32, so a 32-bit count would read back as 44100. At 44100
  // Hz that is about 97392.5 seconds.
  uint64_t samples = (uint64_t(1) << 32) + 44100;
  test::WriteFileBytes(path, Flac({{0, StreamInfo(samples)}, {4, Comments({})}}));
  TFlacTag t;
  ASSERT_EQ(t.LoadFromFile(path), 0);
  EXPECT_EQ(t.SampleCount, samples);
  EXPECT_NEAR(t.Playtime(), double(samples) / 44100, 1e-6);
  // AudioOffset is where kAudio begins: the file size minus its 10 bytes.
  EXPECT_EQ(t.AudioOffset, int64_t(test::ReadFileBytes(path).size() - kAudio.size()));
}

// Saves through the unified set and returns the new file's blocks.
struct Saved {
  int code;
  std::vector<uint8_t> bytes;
  bool sameInode;
};
// Runs in its own TempDir, so only the bytes, the code and the inode comparison outlive the call.
// The edit works on the unified TTags loaded from the file, ttFlac makes the save write FLAC, and
// the load result is not checked.
Saved SaveWith(const std::vector<uint8_t>& file, const std::function<void(TTags&)>& edit) {
  test::TempDir dir;
  auto path = (dir / "f.flac").string();
  test::WriteFileBytes(path, file);
  ino_t inode = Inode(path);
  TTags t;
  t.LoadFromFile(path);
  edit(t);
  int code = t.SaveToFile(path, ttFlac);
  return {code, test::ReadFileBytes(path), Inode(path) == inode};
}

TEST(FlacTag, SavePaths) {
  // STREAMINFO alone: a full rewrite adds the comment block and the configured padding.
  auto s = SaveWith(Flac({{0, StreamInfo()}}), [](TTags& t) { t.SetTag("TITLE", "x"); });
  ASSERT_EQ(s.code, 0);
  auto blocks = Blocks(s.bytes);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[1].type, 4);
  EXPECT_EQ(blocks[2].type, 1);
  EXPECT_EQ(blocks[2].body.size(), 4096u);
  EXPECT_TRUE(EndsWithAudio(s.bytes));
  // The file grew, so a new file replaced it.
  EXPECT_FALSE(s.sameInode);

  // Two comment blocks: one comment block after the save, items not doubled.
  s = SaveWith(Flac({{0, StreamInfo()}, {4, Comments({"TITLE=a"})}, {4, Comments({"ARTIST=b"})}, {1, std::vector<uint8_t>(500)}}),
               [](TTags& t) { t.SetTag("TITLE", "c"); });
  ASSERT_EQ(s.code, 0);
  int commentBlocks = 0;
  for (const auto& b : Blocks(s.bytes)) commentBlocks += b.type == 4;
  EXPECT_EQ(commentBlocks, 1);
  TTags back;
  test::TempDir d2;
  test::WriteFileBytes(d2 / "g.flac", s.bytes);
  back.LoadFromFile((d2 / "g.flac").string());
  // TITLE and ARTIST came from two blocks, and each appears once, so the merged block neither lost
  // nor repeated them.
  EXPECT_EQ(back.TypeCount("TITLE"), 1);
  EXPECT_EQ(back.TypeCount("ARTIST"), 1);

  // Fits the padding: in place, same size, audio untouched, reserved block kept.
  auto file = Flac({{0, StreamInfo()}, {9, {7, 7}}, {4, Comments({"TITLE=a"})}, {1, std::vector<uint8_t>(300)}});
  s = SaveWith(file, [](TTags& t) { t.SetTag("TITLE", "a longer title"); });
  ASSERT_EQ(s.code, 0);
  EXPECT_TRUE(s.sameInode);
  // The size is unchanged because the padding shrinks by exactly what the comment grows.
  EXPECT_EQ(s.bytes.size(), file.size());
  EXPECT_TRUE(EndsWithAudio(s.bytes));
  blocks = Blocks(s.bytes);
  // The reserved type-9 block keeps its place before the comment block.
  EXPECT_EQ(blocks[1].type, 9);

  // Stray bytes deep in a padding larger than one read block are zeroed (changes in several pages:
  // the file is rebuilt whole, at the same size).
  Bytes padding(150000, 0);
  // Nonzero bytes at offset 100000 and at the last byte of the padding.
  padding[100000] = 0x55;
  padding.back() = 0xAA;
  file = Flac({{0, StreamInfo()}, {4, Comments({"TITLE=a"})}, {1, padding}});
  s = SaveWith(file, [](TTags& t) { t.SetTag("TITLE", "b"); });
  ASSERT_EQ(s.code, 0);
  EXPECT_EQ(s.bytes.size(), file.size());
  blocks = Blocks(s.bytes);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[2].body, Bytes(150000, 0));
  EXPECT_TRUE(EndsWithAudio(s.bytes));

  // A picture type change of equal size reaches the file.
  file = Flac({{0, StreamInfo()}, {6, Picture(3, 100)}, {4, Comments({"TITLE=a"})}, {1, std::vector<uint8_t>(300)}});
  // Only the picture type changes, so the block keeps its size; decoding it after the save shows
  // type 4 was written.
  s = SaveWith(file, [](TTags& t) { t.CoverArts[0]->CoverType = 4; });
  ASSERT_EQ(s.code, 0);
  TFlacPicture p;
  ASSERT_TRUE(DecodePictureBlock(Blocks(s.bytes)[1].body, p));
  EXPECT_EQ(p.PictureType, 4u);

  // A picture block that does not decode stays.
  auto broken = Picture(3, 100);
  // Cut to 50 bytes, the picture no longer decodes, and its bytes must come back unchanged at
  // index 1.
  broken.resize(50);
  file = Flac({{0, StreamInfo()}, {6, broken}, {4, Comments({"TITLE=a"})}, {1, std::vector<uint8_t>(300)}});
  s = SaveWith(file, [](TTags& t) { t.SetTag("TITLE", "b"); });
  ASSERT_EQ(s.code, 0);
  EXPECT_EQ(Blocks(s.bytes)[1].body, broken);

  // A Latin-1 comment nobody changed keeps its bytes; an ID3v2 tag with a footer in front stays.
  Bytes id3 = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 1, 'z'};
  // The prefix is a 10-byte ID3v2 header, a 1-byte body and a 10-byte footer, 21 bytes that Blocks
  // skips below.
  for (int b : {int('3'), int('D'), int('I'), 4, 0, 0x10, 0, 0, 0, 1}) id3.push_back(uint8_t(b));
  s = SaveWith(Flac({{0, StreamInfo()}, {4, Comments({"ARTIST=Caf\xE9"})}}, id3), [](TTags& t) { t.SetTag("TITLE", "t"); });
  ASSERT_EQ(s.code, 0);
  EXPECT_TRUE(std::equal(id3.begin(), id3.end(), s.bytes.begin()));
  auto comment = Blocks(s.bytes, id3.size())[1].body;
  std::string text(comment.begin(), comment.end());
  // The raw byte 0xE9 is still there, not converted to UTF-8, because only TITLE was set.
  EXPECT_NE(text.find("ARTIST=Caf\xE9"), std::string::npos);
  EXPECT_TRUE(EndsWithAudio(s.bytes));

  // A split TRACK=n/m keeps its form when its total changes; a split comment nobody touched stays.
  s = SaveWith(Flac({{0, StreamInfo()}, {4, Comments({"TRACK=3/12", "DISCNUMBER=1/2"})}}),
               [](TTags& t) { t.SetTag("TOTALTRACKS", "13"); });
  ASSERT_EQ(s.code, 0);
  TFlacTag native;
  test::WriteFileBytes(d2 / "h.flac", s.bytes);
  ASSERT_EQ(native.LoadFromFile((d2 / "h.flac").string()), 0);
  std::vector<std::string> names;
  for (auto& c : native.Tags) names.push_back(c.Name + "=" + c.Value);
  EXPECT_EQ(names, (std::vector<std::string>{"TRACK=3/13", "DISCNUMBER=1/2"}));
}

TEST(FlacTag, RefusedSavesWriteNothing) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::function<void(TFlacTag&)> edit;
    int code;
  };
  const std::vector<Case> cases = {
      {"type 127", Flac({{0, StreamInfo()}, {127, {}}}), [](TFlacTag& t) { t.AddTextTag("A", "1"); }, 8},
      {"not flac", {'a', 'b', 'c', 'd', 'e'}, [](TFlacTag& t) { t.AddTextTag("A", "1"); }, 8},
      {"16 MiB block", Flac({{0, StreamInfo()}, {4, Comments({})}}),
       [](TFlacTag& t) {
         TFlacPicture p;
         // 16 << 20 = 16777216 bytes of image data alone exceed 16777215, the largest length a
         // 24-bit block header holds, so the save is refused and the file is left alone.
         p.Data.assign(16 << 20, 0);
         t.AddCoverArt(p);
       },
       0xFFFF},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    auto path = (dir / "f.flac").string();
    test::WriteFileBytes(path, c.file);
    TFlacTag t;
    c.edit(t);
    EXPECT_EQ(t.SaveToFile(path), c.code) << c.name;
    EXPECT_EQ(test::ReadFileBytes(path), c.file) << c.name;
  }
  TFlacTag t;
  // A path that does not exist gives code 4, the same code an empty file gives on load.
  EXPECT_EQ(t.SaveToFile((dir / "missing.flac").string()), 4);
  // An empty value is refused with -1 and adds nothing.
  EXPECT_EQ(t.AddTextTag("A", ""), -1);
  EXPECT_EQ(t.Count(), 0);
}

TEST(FlacTag, FailedWritesAreReportedAndLeaveTheFile) {
  test::TempDir dir;
  auto path = (dir / "f.flac").string();
  auto file = Flac({{0, StreamInfo()}, {4, Comments({"TITLE=a"})}});
  test::WriteFileBytes(path, file);
  TFlacTag t;
  ASSERT_EQ(t.LoadFromFile(path), 0);
  // 5000 bytes cannot fit a file without padding, so the save must write a new file; each pass
  // makes one step of that fail.
  t.SetTextFrameText("TITLE", std::string(5000, 'x'));
  for (auto op : {iofault::Op::Write, iofault::Op::Fsync, iofault::Op::Rename}) {
    iofault::ScopedHook hook([op](iofault::Op o) { return o == op; });
    EXPECT_NE(t.SaveToFile(path), 0);
    EXPECT_EQ(test::ReadFileBytes(path), file);
  }
  // No temporary file is left behind after any of the failures.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"f.flac"});
}

TEST(FlacTag, SaveToStreamRewritesTheStream) {
  auto file = Flac({{0, StreamInfo()}, {4, Comments({"TITLE=a"})}});
  TMemoryStream s(file);
  TFlacTag t;
  ASSERT_EQ(t.LoadFromStream(s), 0);
  t.SetTextFrameText("TITLE", std::string(100, 'y'));
  // The 100-byte title grows the comment block, so the whole stream is rewritten, and it must
  // still end with the audio bytes.
  ASSERT_EQ(t.SaveToStream(s), 0);
  TFlacTag back;
  ASSERT_EQ(back.LoadFromStream(s), 0);
  EXPECT_EQ(back.ReadFrameByNameAsText("TITLE"), std::string(100, 'y'));
  EXPECT_TRUE(EndsWithAudio(s.bytes()));
}

}  // namespace
}  // namespace bexo
