/*
 * Exercises TWAVTag on WAV and RF64 files built with the WavFixtures helpers. Loading reads INFO
 * lists, bext, cart, EVNT, fmt, fact and ds64 from memory streams. Saving rewrites files in a
 * TempDir, and ListChunks and ExpectWellFormed then check chunk order, even offsets and the outer
 * size. Results are checked by return code: 0 on success, 7 for identifiers that are not four
 * bytes, 9 for a container that cannot be walked, 6 when a write, fsync or rename fails, and 10
 * past the 32-bit RIFF limit. A failing save must leave the file's bytes and the directory as they
 * were.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "core/IoFault.h"
#include "formats/wav/WAVTag.h"
#include "formats/wav/WavFixtures.h"
#include "support/TestSupport.h"

namespace bexo::test {
namespace {

// Returns LoadFromStream's code, 0 on success.
int Load(TWAVTag& tag, const std::vector<uint8_t>& bytes) {
  TMemoryStream s(bytes);
  return tag.LoadFromStream(s);
}

std::vector<std::string> Names(const TWAVTag& tag) {
  std::vector<std::string> out;
  for (const auto& f : tag.Frames) out.push_back(f->Name);
  return out;
}

// Drops only trailing NULs, so text stored with a terminator compares equal to a plain string.
std::string TrimZeros(const std::vector<uint8_t>& b) {
  std::string s(b.begin(), b.end());
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// at + n must not pass the end of b.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return std::vector<uint8_t>(b.begin() + long(at), b.begin() + long(at + n));
}

// Every chunk of a saved file starts on an even offset and the RIFF (or ds64) size is the file's.
void ExpectWellFormed(const std::vector<uint8_t>& file) {
  ASSERT_GE(file.size(), 12u);
  // RF64 keeps 0xFFFFFFFF at offset 4, so the size is read from the ds64 body at 20, right after
  // the 12-byte header and the 8-byte ds64 header.
  bool rf64 = file[0] == 'R' && file[1] == 'F';
  EXPECT_EQ(rf64 ? U64At(file, 20) : U32At(file, 4), file.size() - 8);
  uint64_t end = 12;
  // ListChunks advances by each size plus its pad byte, so a missing pad shows up as an odd
  // offset.
  for (const auto& c : ListChunks(file)) {
    EXPECT_EQ(c.offset % 2, 0u) << c.id;
    // end ends at the last chunk's start, which must lie inside the file.
    end = c.offset;
  }
  EXPECT_LE(end, file.size());
}

TEST(WavTagLoad, InfoTextLosesOnlyTrailingZeroBytes) {
  struct Case {
    std::string stored, text;
  } cases[] = {
      {std::string("Foo\0", 4), "Foo"},
      {"Foo", "Foo"},  // no terminator: the last letter stays
      {std::string("ab\0\0", 4), "ab"},
      {"", ""},
      {std::string("Ünï\0", 6), "Ünï"},
      {std::string("\xE9t\xE9\0", 4), "été"},  // not UTF-8: the single-byte code page
  };
  for (const auto& c : cases) {
    TWAVTag tag;
    // Each stored value becomes the single IART item of an INFO list ahead of 8 data bytes.
    ASSERT_EQ(Load(tag, Riff({Fmt(), InfoList({{"IART", c.stored}}), Data(8)})), 0);
    ASSERT_EQ(tag.Count(), 1);
    EXPECT_EQ(tag.Frames[0]->GetAsText(), c.text) << c.stored;
  }
}

TEST(WavTagLoad, EveryInfoListIsReadAndOtherListsAreNot) {
  ByteWriter adtl;
  adtl.append("adtl").append(ChunkBytes({"INAM", Bytes("nested")}));
  // The adtl list holds an INAM that must not become a frame, and the INFO list after data must
  // still be read.
  auto file = Riff({Fmt(), InfoList({{"IART", "A"}}), {"LIST", adtl.bytes()}, Data(8), InfoList({{"INAM", "T"}})});
  TWAVTag tag;
  ASSERT_EQ(Load(tag, file), 0);
  EXPECT_EQ(Names(tag), (std::vector<std::string>{"IART", "INAM"}));
  EXPECT_EQ(tag.Frames[1]->GetAsText(), "T");
  EXPECT_TRUE(tag.Loaded);
  // Each INFO list is 8 LIST header + 4 INFO + 8 item header + 2 for the one-byte item and its
  // pad; two lists give 44.
  EXPECT_EQ(tag.Size, 2 * (8 + 4 + 8 + 2));
}

TEST(WavTagLoad, MalformedChunksAreBounded) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int code;
  };
  ByteWriter shortDs64;
  // The ds64 body is 20 bytes, short of the 28 its three sizes and table count need.
  shortDs64.append("RF64").u32le(0xFFFFFFFF).append("WAVE").append("ds64").u32le(20).zeros(20);
  ByteWriter itemPastList;
  // IART fits its list, while INAM claims 100 bytes of which 2 exist.
  itemPastList.append("INFO").append("IART").u32le(2).append("A").u8(0).append("INAM").u32le(100).append("xx");
  // Code 9 marks a container that is not read at all; the cases with 0 load what fits and skip the
  // rest.
  std::vector<Case> cases = {
      {"short ds64", shortDs64.bytes(), 9},
      {"ID3v2 in front", [] { auto b = Bytes("ID3"); auto r = Riff({Fmt()}); b.insert(b.end(), r.begin(), r.end()); return b; }(), 9},
      {"not WAVE", [] { auto b = Riff({Fmt()}); b[8] = 'X'; return b; }(), 9},
      {"bext of 4 bytes", Riff({{"bext", Bytes("Desc")}, Data(4)}), 0},
      {"cart of 10 bytes", Riff({{"cart", Bytes("0101Title")}, Data(4)}), 0},
      {"fmt of 6 bytes", Riff({{"fmt ", std::vector<uint8_t>(6, 1)}, Data(4)}), 0},
      {"item past its list", Riff({{"LIST", itemPastList.bytes()}}), 0},
      {"data past the end", Riff({Fmt(), {"data", std::vector<uint8_t>(10, 1), 1000}}), 0},
      {"EVNT with stray bytes", Riff({{"EVNT", std::vector<uint8_t>(24 + 24 + 5, 0)}, Data(4)}), 0},
      {"EVNT bookmark without end", [] {
         std::vector<uint8_t> ev(24 + 7, 0x41);
         ev[0] = 4;
         ev[1] = 0;
         return Riff({{"EVNT", ev}});
       }(), 0},
      {"RIFF size beyond the file", Riff({Fmt(), Data(4)}, 0x7FFFFFFF), 0},
      {"header only", Riff({}), 0},
      {"empty EVNT and bext", Riff({{"EVNT", {}}, {"bext", {}}, Data(4)}), 0},
  };
  for (const auto& c : cases) {
    TWAVTag tag;
    EXPECT_EQ(Load(tag, c.file), c.code) << c.what;
  }
  // The same tag is reused below. Loading cases[5] right after cases[7], which had a valid fmt,
  // still reports AttributesLoaded false, so that flag does not carry over between loads.
  TWAVTag tag;
  ASSERT_EQ(Load(tag, cases[3].file), 0);
  EXPECT_EQ(tag.BEXT.Description(), "Desc");
  ASSERT_EQ(Load(tag, cases[6].file), 0);
  EXPECT_EQ(Names(tag), std::vector<std::string>{"IART"});
  ASSERT_EQ(Load(tag, cases[7].file), 0);
  EXPECT_EQ(tag.SampleDataSize, 10u);  // limited to the file
  ASSERT_EQ(Load(tag, cases[5].file), 0);
  EXPECT_FALSE(tag.AttributesLoaded);
  ASSERT_EQ(Load(tag, cases[8].file), 0);
  // 53 EVNT bytes hold two whole 24-byte events, and the 5 left over are ignored.
  EXPECT_EQ(tag.EVNT.SPEVENTS.size(), 2u);
}

TEST(WavTagLoad, Rf64SizesComeFromDs64AndAreLimitedToTheFile) {
  TWAVTag tag;
  // The ds64 sample count of 100 gives 100 / 44100 s.
  ASSERT_EQ(Load(tag, Rf64({Fmt(), InfoList({{"INAM", "T"}}), Data(400)}, -1, 100)), 0);
  EXPECT_TRUE(tag.IsRF64);
  EXPECT_EQ(tag.SampleDataSize, 400u);
  EXPECT_EQ(tag.SampleCount, 100u);
  EXPECT_NEAR(tag.PlayTime, 100.0 / 44100, 1e-9);
  // ds64 claims 2^40 data bytes, but only the 400 present count.
  ASSERT_EQ(Load(tag, Rf64({Fmt(), Data(400)}, int64_t(1) << 40)), 0);
  EXPECT_EQ(tag.SampleDataSize, 400u);
}

TEST(WavTagLoad, CompressedPlayTimeComesFromFact) {
  ByteWriter fact;
  fact.u32le(22050);
  Chunk fmt = Fmt(2, 1, 44100, 4);  // ADPCM: the data size says little about the sample count
  ByteWriter f;
  // Fmt would give block align 0 for 1 channel × 4 bits, so the body is replaced with align 1024
  // and byte rate 22311.
  f.u16le(2).u16le(1).u32le(44100).u32le(22311).u16le(1024).u16le(4);
  fmt.data = f.bytes();
  TWAVTag tag;
  ASSERT_EQ(Load(tag, Riff({fmt, {"fact", fact.bytes()}, Data(11300)})), 0);
  // 22050 samples from fact at 44100 Hz give 0.5 s.
  EXPECT_EQ(tag.SampleCount, 22050u);
  EXPECT_NEAR(tag.PlayTime, 0.5, 1e-9);
  EXPECT_EQ(tag.Codec(), "Microsoft ADPCM");
}

class WavTagSave : public ::testing::Test {
 protected:
  TempDir dir;
  // Writes the bytes to name in the temporary directory and returns the path for LoadFromFile and
  // SaveToFile.
  std::string Write(const std::vector<uint8_t>& bytes, const std::string& name = "f.wav") {
    auto p = dir / name;
    WriteFileBytes(p, bytes);
    return p.string();
  }
};

TEST_F(WavTagSave, TagChunksKeepTheirPlacesAndEverythingElseIsCopied) {
  ByteWriter adtl;
  adtl.append("adtl").append(ChunkBytes({"labl", Bytes("odd")}));
  Chunk secondBext{"bext", std::vector<uint8_t>(603, 7)};
  Chunk junk{"junk", Bytes("abc")};  // odd size with its pad byte
  Chunk data = Data(101);
  std::vector<uint8_t> firstBext(602, 0);
  firstBext[0] = 'D';
  firstBext[346] = 1;  // Version 1: a version 0 would be written as 1
  // The two INFO lists, IART before data and INAM after, load as 2 frames; adtl, junk and the
  // second bext are not the tag's.
  auto path = Write(Riff({Fmt(), {"LIST", adtl.bytes()}, InfoList({{"IART", "A"}}), {"bext", firstBext}, junk,
                          secondBext, data, InfoList({{"INAM", "T"}})}));
  TWAVTag tag;
  ASSERT_EQ(tag.LoadFromFile(path), 0);
  ASSERT_EQ(tag.Count(), 2);
  // ICMT is new, making three items in the merged INFO list.
  tag.SetTextFrameText("ICMT", "new");
  ASSERT_EQ(tag.SaveToFile(path), 0);
  auto out = ReadFileBytes(path);
  ExpectWellFormed(out);
  auto chunks = ListChunks(out);
  std::vector<std::string> ids;
  for (const auto& c : chunks) ids.push_back(c.id);
  // The INFO list takes the place of the first one (the second goes into it); only the first bext is
  // the tag's, the second one is copied where it was.
  EXPECT_EQ(ids, (std::vector<std::string>{"fmt ", "LIST", "LIST", "bext", "junk", "bext", "data"}));
  // The tag's bext is rewritten byte for byte at its old place: 602 bytes, even, no pad.
  EXPECT_EQ(Slice(out, chunks[3].offset, 8 + 602), ChunkBytes({"bext", firstBext}));
  EXPECT_EQ(Slice(out, chunks[1].offset, 8 + adtl.size()), ChunkBytes({"LIST", adtl.bytes()}));
  EXPECT_EQ(Slice(out, chunks[2].offset + 8, 4), Bytes("INFO"));
  // 12 bytes are the 8-byte header, 3 body bytes and the pad.
  EXPECT_EQ(Slice(out, chunks[4].offset, 12), ChunkBytes(junk));
  // 603 is odd, so the copy includes its pad; the same holds for the 101 data bytes below.
  EXPECT_EQ(Slice(out, chunks[5].offset, 8 + 603 + 1), ChunkBytes(secondBext));
  EXPECT_EQ(Slice(out, chunks[6].offset, 8 + 101 + 1), ChunkBytes(data));

  // A reload shows the merged order: IART, INAM, ICMT.
  TWAVTag again;
  ASSERT_EQ(again.LoadFromFile(path), 0);
  EXPECT_EQ(Names(again), (std::vector<std::string>{"IART", "INAM", "ICMT"}));
  ASSERT_EQ(again.SaveToFile(path), 0);
  EXPECT_EQ(ReadFileBytes(path), out) << "a second identical save changes no byte";
}

TEST_F(WavTagSave, Rf64KeepsItsAudioAndGrowsItsDs64Size) {
  // ds64 carries sample count 250, and a 12-byte chunk follows data.
  auto original = Rf64({Fmt(), InfoList({{"INAM", "T"}}), Data(1001), {"id3 ", Bytes("ID3 stand-in")}}, -1, 250);
  auto path = Write(original);
  TWAVTag tag;
  ASSERT_EQ(tag.LoadFromFile(path), 0);
  // A 5000-byte comment grows the INFO list, so everything after it moves.
  tag.SetTextFrameText("ICMT", std::string(5000, 'c'));
  ASSERT_EQ(tag.SaveToFile(path), 0);
  auto out = ReadFileBytes(path);
  ExpectWellFormed(out);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "RF64");
  EXPECT_EQ(U32At(out, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Slice(out, 28, 20), Slice(original, 28, 20)) << "ds64 data size, sample count, table";
  auto chunks = ListChunks(out);
  // ds64, fmt, LIST, data and the trailing chunk.
  ASSERT_EQ(chunks.size(), 5u);
  EXPECT_EQ(chunks[0].id, "ds64");
  EXPECT_EQ(chunks[2].id, "LIST");
  auto oldChunks = ListChunks(original);
  // 1001 data bytes plus a pad make 8 + 1002, copied unchanged; the trailing chunk is 8 + 12.
  EXPECT_EQ(Slice(out, chunks[3].offset, 8 + 1002), Slice(original, oldChunks[3].offset, 8 + 1002));
  EXPECT_EQ(Slice(out, chunks[4].offset, 20), Slice(original, oldChunks[4].offset, 20));
  TWAVTag again;
  ASSERT_EQ(again.LoadFromFile(path), 0);
  EXPECT_EQ(again.ReadFrameByNameAsText("ICMT"), std::string(5000, 'c'));
  // The data size still comes from ds64 after the move.
  EXPECT_EQ(again.SampleDataSize, 1001u);
}

TEST_F(WavTagSave, IdentifiersAreWrittenAsFourBytes) {
  // One identifier holds a NUL byte and the other a non-ASCII byte.
  auto path = Write(Riff({Fmt(), InfoList({{std::string("IA\0T", 4), "zero"}, {"I\xE9RT", "high"}}), Data(4)}));
  TWAVTag tag;
  ASSERT_EQ(tag.LoadFromFile(path), 0);
  // The NUL is dropped from the name but kept in the raw id.
  EXPECT_EQ(Names(tag), (std::vector<std::string>{"IAT", "I\xE9RT"}));
  tag.Frames[0]->SetAsText("changed");
  ASSERT_EQ(tag.SaveToFile(path), 0);
  auto out = ReadFileBytes(path);
  auto chunks = ListChunks(out);
  ASSERT_EQ(chunks[1].id, "LIST");
  // offset + 12 skips the LIST header and INFO to the first item's id, whose NUL is written back.
  EXPECT_EQ(Slice(out, chunks[1].offset + 12, 4), Bytes(std::string("IA\0T", 4)));

  auto before = ReadFileBytes(path);
  tag.AddTextFrame("ABC", "three letters");
  // An id of three letters makes the save fail with 7, as does the five-letter one below, and the
  // file stays as before.
  EXPECT_EQ(tag.SaveToFile(path), 7);
  tag.DeleteFrame("ABC");
  tag.AddTextFrame("ABCDE", "five letters");
  EXPECT_EQ(tag.SaveToFile(path), 7);
  EXPECT_EQ(ReadFileBytes(path), before);
}

TEST_F(WavTagSave, RefusesWhatItCannotWalkAndLeavesTheFile) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int code;
  } cases[] = {
      {"truncated data", Riff({Fmt(), {"data", std::vector<uint8_t>(10, 1), 1000}}), 9},
      {"not RIFF", Bytes("not a wav file at all"), 9},
      {"ID3v2 in front", [] { auto b = Bytes("ID3"); auto r = Riff({Fmt()}); b.insert(b.end(), r.begin(), r.end()); return b; }(), 9},
  };
  for (const auto& c : cases) {
    auto path = Write(c.file, "refuse.wav");
    TWAVTag tag;
    // The tag is not loaded from the file, so the save alone decides to refuse it.
    tag.AddTextFrame("INAM", "x");
    EXPECT_EQ(tag.SaveToFile(path), c.code) << c.what;
    EXPECT_EQ(ReadFileBytes(path), c.file) << c.what;
  }
  // No temporary file is left beside it.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"refuse.wav"});
}

TEST_F(WavTagSave, AFailedReplacementLeavesTheOriginal) {
  auto original = Riff({Fmt(), InfoList({{"INAM", "T"}}), Data(64)});
  for (auto op : {iofault::Op::Write, iofault::Op::Fsync, iofault::Op::Rename}) {
    auto path = Write(original);
    TWAVTag tag;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    tag.SetTextFrameText("INAM", "changed");
    {
      // The hook fails only the chosen operation and is removed when the block ends, before the
      // file is read back.
      iofault::ScopedHook hook([op](iofault::Op o) { return o == op; });
      EXPECT_EQ(tag.SaveToFile(path), 6);
    }
    EXPECT_EQ(ReadFileBytes(path), original);
    // Neither the changed bytes nor a temporary file survive the failure.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"f.wav"});
  }
}

TEST_F(WavTagSave, ARiffPastFourGiBFailsWithTen) {
  // A sparse file whose data chunk brings it just under the 32-bit limit.
  auto path = (dir / "big.wav").string();
  // With fmt at 24 bytes (8 + 16), WAVE 4 and the data header 8, the RIFF size field is 0xFFFFFFFF
  // − 100, leaving 100 bytes of headroom.
  uint32_t dataSize = 0xFFFFFFFFu - 4 - 24 - 8 - 100;
  auto head = Riff({Fmt()}, 4 + 24 + 8 + int64_t(dataSize));
  ByteWriter w;
  // Only the 44-byte header is written; truncate then extends the file sparsely to its full
  // length.
  w.append(head).append("data").u32le(dataSize);
  WriteFileBytes(path, w.bytes());
  ASSERT_EQ(::truncate(path.c_str(), off_t(w.size()) + dataSize), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  TWAVTag tag;
  ASSERT_EQ(tag.LoadFromFile(path), 0);
  // The new list needs 8 + 4 + 8 + 200 = 220 bytes, more than the 100 left, so the save fails with
  // 10.
  tag.AddTextFrame("ICMT", std::string(200, 'x'));
  EXPECT_EQ(tag.SaveToFile(path), 10);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // An unchanged size and mtime show the file was not rewritten.
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  TOpenResult r;
  auto f = TFileStream::Open(path, TOpenMode::Read, r);
  ASSERT_TRUE(f);
  std::vector<uint8_t> head44;
  ASSERT_TRUE(f->ReadAt(0, w.size(), head44));
  EXPECT_EQ(head44, w.bytes());
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"big.wav"});
}

TEST_F(WavTagSave, ANewFileHoldsTheHeaderAndTheTagChunks) {
  auto path = (dir / "new.wav").string();
  TWAVTag tag;
  tag.AddTextFrame("IART", "Ab");
  ASSERT_EQ(tag.SaveToFile(path), 0);
  ByteWriter expected;
  // RIFF size 28 = WAVE 4 + LIST header 8 + INFO 4 + item header 8 + 4 item bytes.
  expected.append("RIFF").u32le(4 + 8 + 4 + 8 + 4).append("WAVE").append("LIST").u32le(4 + 8 + 4).append("INFO");
  // IART's size 3 counts "Ab" and its terminating zero; the second zero is the pad.
  expected.append("IART").u32le(3).append("Ab").u8(0).u8(0);
  EXPECT_EQ(ReadFileBytes(path), expected.bytes());
}

TEST_F(WavTagSave, AMissingPadByteAtTheEndIsSupplied) {
  // data is the last chunk, with an odd size and its pad byte left off.
  auto original = Riff({Fmt(), InfoList({{"INAM", "T"}}), {"data", Bytes("odd"), -1, false}});
  auto path = Write(original);
  TWAVTag tag;
  ASSERT_EQ(tag.LoadFromFile(path), 0);
  ASSERT_EQ(tag.SaveToFile(path), 0);
  auto out = ReadFileBytes(path);
  ExpectWellFormed(out);
  // The last 12 bytes are the header, "odd" and the pad the save wrote.
  EXPECT_EQ(std::vector<uint8_t>(out.end() - 12, out.end()), Bytes(std::string("data\x03\0\0\0odd\0", 12)));
}

TEST(WavTagFields, UnchangedTextKeepsItsBytesAndNumbersUseTheWholeRange) {
  TWAVTag tag;
  std::vector<uint8_t> bext(610, 0);
  // The description field holds "Desc", a NUL and leftover bytes after it.
  std::memcpy(bext.data(), "Desc\0garbage", 12);
  ASSERT_EQ(Load(tag, Riff({{"bext", bext}})), 0);
  auto fixed = tag.BEXT.BEXTChunk.bytes;
  tag.BEXT.SetDescription("Desc");
  // Setting the same text keeps the leftover bytes.
  EXPECT_EQ(tag.BEXT.BEXTChunk.bytes, fixed);
  tag.BEXT.SetDescription("Other");
  EXPECT_EQ(tag.BEXT.Description(), "Other");
  EXPECT_EQ(tag.BEXT.BEXTChunk.bytes[5], 0);  // the rest of the field is cleared

  // Values at the top of the unsigned 64- and 32-bit ranges round-trip.
  tag.BEXT.SetTimeReference(~uint64_t(0));
  EXPECT_EQ(tag.BEXT.TimeReference(), ~uint64_t(0));
  tag.CART.SetLevelReference(4294934528u);
  EXPECT_EQ(tag.CART.LevelReference(), 4294934528u);

  TCART_TIMER t{"SEG ", 44100};
  ASSERT_TRUE(tag.CART.SetPostTimer(7, t));
  TCART_TIMER back;
  ASSERT_TRUE(tag.CART.GetPostTimer(7, back));
  EXPECT_EQ(back.Usage, "SEG ");
  EXPECT_EQ(back.Value, 44100u);
  // Post timer indexes run 0 to 7; 8 and −1 are rejected.
  EXPECT_FALSE(tag.CART.SetPostTimer(8, t));
  EXPECT_FALSE(tag.CART.GetPostTimer(-1, back));

  tag.BEXT.SetVersion(1);
  tag.BEXT.SetUMID("0A ff zz 1");
  // Hex pairs are read in either case and written in upper case; a pair that is not hex becomes 00
  // and a single digit becomes one byte.
  EXPECT_EQ(tag.BEXT.UMID().substr(0, 12), "0A FF 00 01 ");
  tag.BEXT.SetOriginator(std::string(40, 'o'));
  // The field holds 32 bytes, so the rest is cut.
  EXPECT_EQ(tag.BEXT.Originator(), std::string(32, 'o'));
  tag.BEXT.PreferUtf8 = true;
  tag.BEXT.SetOriginationTime("ééééé");  // eight bytes hold four characters, never half of one
  EXPECT_EQ(tag.BEXT.OriginationTime(), "éééé");
}

TEST(WavTagFields, ListItemsUseNameAndValueLines) {
  TWAVTag tag;
  TWAVTagFrame* f = tag.AddFrame("TIPL");
  // Each item is split at its first '=' into a name line and a value line, each ending in CRLF, so
  // "mix=M=2" keeps "M=2" as its value.
  f->SetAsList({"producer=P", "mix=M=2"});
  EXPECT_EQ(TrimZeros(f->Stream), "producer\r\nP\r\nmix\r\nM=2\r\n");
  std::vector<std::string> list;
  ASSERT_TRUE(f->GetAsList(list));
  // Reading back joins each pair with '=' again.
  EXPECT_EQ(list, (std::vector<std::string>{"producer=P", "mix=M=2"}));
}

TEST(WavTagFields, AssignCopiesEverythingAsItIs) {
  TWAVTag src;
  // fmt tag 2, mono 4-bit at 22050 Hz; a 24-byte EVNT holding one event; an INFO list with a
  // duplicate IART and an id containing NUL.
  ASSERT_EQ(Load(src, Riff({Fmt(2, 1, 22050, 4), {"bext", std::vector<uint8_t>(602, 1)},
                             {"cart", std::vector<uint8_t>(2050, 2)}, {"EVNT", std::vector<uint8_t>(24, 0)},
                             InfoList({{"IART", "A"}, {"IART", "B"}, {std::string("I\0RT", 4), "z"}}), Data(100)})),
            0);
  src.AddBinaryFrame("IBIN", {1, 2, 3});
  TWAVTag copy;
  ASSERT_TRUE(copy.Assign(src));
  // Two IART, the NUL id and the binary IBIN.
  ASSERT_EQ(copy.Count(), 4);
  EXPECT_EQ(Names(copy), Names(src));
  EXPECT_EQ(copy.Frames[1]->GetAsText(), "B");
  EXPECT_EQ(copy.Frames[2]->RawID, std::string("I\0RT", 4));
  EXPECT_EQ(copy.Frames[3]->Format, ffBinary);
  EXPECT_EQ(copy.BEXT.BEXTChunk.bytes, src.BEXT.BEXTChunk.bytes);
  EXPECT_EQ(copy.CART.TagTextBytes, src.CART.TagTextBytes);
  EXPECT_EQ(copy.EVNT.SPEVENTS.size(), 1u);
  EXPECT_EQ(copy.Attributes.SamplesPerSec, 22050u);
  EXPECT_EQ(copy.SampleDataSize, 100u);
  std::vector<uint8_t> a, b;
  // Equal tag chunks show the copy writes what the source would.
  ASSERT_EQ(src.CreateTagChunks(a), 0);
  ASSERT_EQ(copy.CreateTagChunks(b), 0);
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace bexo::test
