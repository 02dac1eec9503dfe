// ID3v2 tags inside WAV, RF64, AIFF, DSF and DFF files built byte by byte: found by walking every
// chunk (odd sizes and pad bytes included), replaced keeping their chunk ID, container sizes
// recomputed, padding reused in place, removed when empty; sound data never touched.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "Id3v2Bytes.h"
#include "core/ByteReader.h"
#include "support/TestSupport.h"

namespace bexo::test {
namespace {

// Each kind picks the width and byte order of chunk sizes in Chunk and Walk, and the header layout
// in Container.
enum class Kind { WAV, RF64, AIFF, DFF, DSF };

Bytes Chunk(Kind k, const std::string& id, const Bytes& data) {
  // DFF chunk sizes are 64-bit big-endian, AIFF sizes 32-bit big-endian, and WAV and RF64 sizes
  // 32-bit little-endian; the size counts the data only, never the pad byte.
  Bytes size = k == Kind::DFF ? BE64(data.size()) : k == Kind::AIFF ? BE32(uint32_t(data.size())) : LE32(uint32_t(data.size()));
  Bytes out = Cat({B(id), size, data});
  // Odd data gets one zero pad byte so the next chunk starts on an even offset: kSound's chunk is
  // 4 + 4 + 1001 + 1 = 1010 bytes, while its size field still says 1001.
  if (data.size() & 1) out.push_back(0);
  return out;
}

// SoundKept compares sound chunks against these exact bytes to show that a save left the audio
// alone.
const Bytes kSound = Audio(1001, 3);  // odd: its chunk gets a pad byte

// A container holding `tag` in a chunk named `tagID` (no chunk when the tag is empty).
Bytes Container(Kind k, const Bytes& tag, const std::string& tagID = "") {
  // An empty tag gives no chunk at all, so tagID is ignored; a DSF tag never goes through Chunk.
  Bytes tagChunk = tag.empty() ? Bytes() : Chunk(k, tagID, tag);
  switch (k) {
    case Kind::WAV: {
      Bytes body = Cat({B("WAVE"), Chunk(k, "fmt ", Audio(16, 1)), Chunk(k, "junk", Audio(3, 2)),
                        Chunk(k, "data", kSound), tagChunk});
      // The RIFF size counts everything after itself: "WAVE" plus every chunk, pad bytes included.
      return Cat({B("RIFF"), LE32(uint32_t(body.size())), body});
    }
    case Kind::RF64: {
      // The RF64 data size holds the 0xFFFFFFFF marker, so the sound and its pad byte are written
      // inline here and the real length goes into ds64.
      Bytes rest = Cat({Chunk(k, "fmt ", Audio(16, 1)), B("data"), LE32(0xFFFFFFFF), kSound, {0}, tagChunk});
      // The RIFF size for ds64 is "WAVE" (4) plus ds64 with its header (8 + 28) plus the rest;
      // Walk reads it back at offset 20 and adds 8 for the end of the file.
      uint64_t riff = 4 + 36 + rest.size();
      // The second 64-bit field is the real data length, the same value Walk substitutes for the
      // marker.
      Bytes ds64 = Cat({B("ds64"), LE32(28), LE64(riff), LE64(kSound.size()), LE64(500), LE32(0)});
      return Cat({B("RF64"), LE32(0xFFFFFFFF), B("WAVE"), ds64, rest});
    }
    case Kind::AIFF: {
      Bytes body = Cat({B("AIFF"), Chunk(k, "COMM", Audio(18, 1)), Chunk(k, "NAME", Audio(5, 2)),
                        Chunk(k, "SSND", kSound), tagChunk});
      return Cat({B("FORM"), BE32(uint32_t(body.size())), body});
    }
    case Kind::DFF: {
      Bytes body = Cat({B("DSD "), Chunk(k, "FVER", {1, 5, 0, 0}), Chunk(k, "DSD ", kSound), tagChunk});
      // The FRM8 size is 64-bit, so the file header is 12 bytes, which is why Walk adds 12 for
      // DFF.
      return Cat({B("FRM8"), BE64(body.size()), body});
    }
    case Kind::DSF: {
      // DSF chunk sizes count their own 12-byte header: 12 + 40 = 52.
      Bytes fmt = Cat({B("fmt "), LE64(52), Audio(40, 5)});
      Bytes data = Cat({B("data"), LE64(12 + kSound.size()), kSound});
      // With a tag the pointer is 28 + 52 + 1013 = 1093, just past the data chunk; 0 marks a file
      // with no tag.
      uint64_t pointer = tag.empty() ? 0 : 28 + fmt.size() + data.size();
      // The DSF tag is appended bare, with no chunk around it, and the total counts it.
      uint64_t total = 28 + fmt.size() + data.size() + tag.size();
      return Cat({B("DSD "), LE64(28), LE64(total), LE64(pointer), fmt, data, tag});
    }
  }
  return {};
}

// ok turns false once any size field disagrees with the bytes; chunks lists every chunk ID with
// its data in file order, pad bytes and ds64 left out.
struct Found {
  bool ok = true;
  std::vector<std::pair<std::string, Bytes>> chunks;
};

// An independent walk of the result, checking every size field.
Found Walk(Kind k, const Bytes& f) {
  Found out;
  ByteReader r(f);
  if (k == Kind::DSF) {
    // Skipping "DSD " and its 64-bit header size reaches the total at offset 12 and the pointer at
    // offset 20.
    r.skip(12);
    uint64_t total = r.u64le();
    uint64_t pointer = r.u64le();
    out.ok = total == f.size() && r;
    // Everything from the pointer to the end is the DSF tag, listed under "ID3" so that TagChunks
    // counts it.
    if (pointer) out.chunks.push_back({"ID3", Bytes(f.begin() + long(pointer), f.end())});
    return out;
  }
  r.skip(4);
  uint64_t size = k == Kind::DFF ? r.u64be() : k == Kind::AIFF ? r.u32be() : r.u32le();
  r.skip(4);
  // The file end the header implies: a WAV body of 100 bytes gives 100 + 8 = 108.
  uint64_t end = k == Kind::DFF ? size + 12 : size + 8;
  if (k == Kind::RF64) {
    // RF64 must carry the marker in its header; the real size comes from ds64 at offset 20, after
    // "RF64", the size, "WAVE", "ds64" and the ds64 size.
    out.ok = size == 0xFFFFFFFF;
    ByteReader d(f);
    d.seek(20);
    end = d.u64le() + 8;
  }
  out.ok = out.ok && end == f.size();
  while (r.position() < end && r) {
    std::string id = r.str(4);
    uint64_t n = k == Kind::DFF ? r.u64be() : k == Kind::AIFF ? r.u32be() : r.u32le();
    if (k == Kind::RF64 && id == "data" && n == 0xFFFFFFFF) n = kSound.size();
    // A chunk claiming more bytes than remain is skipped, not listed.
    if (id == "ds64" || !r.has(size_t(n))) {
      r.skip(size_t(n));
      continue;
    }
    auto b = r.bytes(size_t(n));
    out.chunks.push_back({id, Bytes(b.begin(), b.end())});
    // Steps over the pad byte that Chunk adds after odd data.
    if (n & 1) r.skip(1);
  }
  // The walk has to land exactly on the implied end, so a single wrong size or missing pad byte
  // anywhere fails it.
  out.ok = out.ok && r && r.position() == end;
  return out;
}

// Counts chunks under any ID the cases use for a tag; id receives the last one matched.
int TagChunks(const Found& w, std::string* id = nullptr) {
  int n = 0;
  for (const auto& [cid, data] : w.chunks)
    if (cid == "id3 " || cid == "ID3 " || cid == "ID32" || cid == "ID3") {
      ++n;
      if (id) *id = cid;
    }
  return n;
}

// DSF always passes, since Walk lists only the tag for it.
bool SoundKept(Kind k, const Found& w) {
  for (const auto& [cid, data] : w.chunks)
    if ((cid == "data" || cid == "SSND" || cid == "DSD ") && data == kSound) return true;
  return k == Kind::DSF;
}

// The inode tells an in-place rewrite from a file replaced by a new one; the stat result is not
// checked.
ino_t Inode(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_ino;
}

struct Case {
  const char* name;
  Kind kind;
  const char* tagID;
};

// Every tag chunk ID the WAV and AIFF cases accept is tried; DSF has no chunk ID.
const Case kCases[] = {
    {"WAV id3", Kind::WAV, "id3 "},   {"WAV ID3", Kind::WAV, "ID3 "},   {"WAV ID32", Kind::WAV, "ID32"},
    {"RF64", Kind::RF64, "id3 "},     {"AIFF", Kind::AIFF, "ID3 "},     {"AIFF id3", Kind::AIFF, "id3 "},
    {"DFF", Kind::DFF, "ID3 "},       {"DSF", Kind::DSF, ""},
};

TEST(Id3v2Container, EditGrowShrinkAndRemove) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto path = dir / "f.bin";
    // The body is a 20-byte frame plus 7 bytes of padding, for a 37-byte tag, so its chunk also
    // needs a pad byte.
    Bytes tag = Tag(3, 0, Frame23("TIT2", Latin("old title")), 7);  // odd tag size
    WriteFileBytes(path, Container(c.kind, tag, c.tagID));
    TID3v2Tag t;
    ASSERT_EQ(t.LoadFromFile(path), 0);
    ASSERT_EQ(t.GetUnicodeText("TIT2"), "old title");
    EXPECT_NE(t.Location.container, sftUnknown);

    // Growing: the chunk is replaced (keeping its ID), with PaddingToWrite padding.
    t.SetText(0, std::string(300, 'g'));
    ASSERT_EQ(t.SaveToFile(path), 0);
    Bytes grown = ReadFileBytes(path);
    Found w = Walk(c.kind, grown);
    EXPECT_TRUE(w.ok);
    std::string id;
    EXPECT_EQ(TagChunks(w, &id), 1);
    // DSF has no chunk ID to keep; Walk names its tag "ID3".
    if (c.kind != Kind::DSF) {
      EXPECT_EQ(id, c.tagID);
    }
    EXPECT_TRUE(SoundKept(c.kind, w));
    TID3v2Tag again;
    ASSERT_EQ(again.LoadFromFile(path), 0);
    EXPECT_EQ(again.GetUnicodeText("TIT2"), std::string(300, 'g'));
    EXPECT_GE(again.PaddingSize, 4096u);
    // The tag fills its chunk exactly.
    for (const auto& [cid, data] : w.chunks)
      if (cid == id) {
        // The chunk size equals the whole tag, padding included, with no slack after it.
        EXPECT_EQ(int64_t(data.size()), again.TagSize());
      }

    // A change inside the padding is written in place; saving it twice changes nothing.
    ino_t inode = Inode(path);
    // The 50 extra bytes fit in the padding left after the 300-byte title, so the save must
    // rewrite in place: same inode, same length.
    again.SetText(0, std::string(350, 's'));
    ASSERT_EQ(again.SaveToFile(path), 0);
    EXPECT_EQ(Inode(path), inode);
    Bytes small = ReadFileBytes(path);
    EXPECT_EQ(small.size(), grown.size());
    // A second save of an unchanged tag must give identical bytes.
    ASSERT_EQ(again.SaveToFile(path), 0);
    EXPECT_EQ(ReadFileBytes(path), small);

    // No frames: the tag chunk goes, sizes follow.
    again.DeleteAllFrames();
    ASSERT_EQ(again.SaveToFile(path), 0);
    Found gone = Walk(c.kind, ReadFileBytes(path));
    EXPECT_TRUE(gone.ok);
    EXPECT_EQ(TagChunks(gone), 0);
    EXPECT_TRUE(SoundKept(c.kind, gone));
    TID3v2Tag none;
    // 1 is what a file with no tag loads as, just as in the tagless test below.
    EXPECT_EQ(none.LoadFromFile(path), 1);
  }
}

TEST(Id3v2Container, NewTagInATaglessContainer) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto path = dir / "f.bin";
    Bytes original = Container(c.kind, {});
    WriteFileBytes(path, original);
    TID3v2Tag t;
    EXPECT_EQ(t.LoadFromFile(path), 1);
    t.SetText(t.AddFrame("TIT2"), "new");
    ASSERT_EQ(t.SaveToFile(path), 0);
    Bytes now = ReadFileBytes(path);
    Found w = Walk(c.kind, now);
    EXPECT_TRUE(w.ok);
    EXPECT_EQ(TagChunks(w), 1);
    if (c.kind != Kind::DSF) {
      // Bytes 12 to 15 are the first ID after the file header, the first chunk ID or, for DFF, the
      // form type, and must be unchanged.
      EXPECT_EQ(Bytes(now.begin() + 12, now.begin() + 16), Bytes(original.begin() + 12, original.begin() + 16));
    }
    TID3v2Tag again;
    ASSERT_EQ(again.LoadFromFile(path), 0);
    EXPECT_EQ(again.GetUnicodeText("TIT2"), "new");
    // Through a stream the same bytes come out.
    TMemoryStream ms(original);
    TID3v2Tag s;
    s.LoadFromStream(ms);
    s.SetText(s.AddFrame("TIT2"), "new");
    ASSERT_EQ(s.SaveToStream(ms), 0);
    EXPECT_EQ(ms.bytes(), now);
  }
}

TEST(Id3v2Container, BrokenStructuresAreNotWritten) {
  struct Broken {
    const char* name;
    Bytes file;
  };
  Bytes tag = Tag(3, 0, Frame23("TIT2", Latin("x")));
  Bytes wav = Container(Kind::WAV, tag, "id3 ");
  Bytes wavCut = wav;
  // The WAV header, fmt and junk chunks end at 48, so a cut at 60 falls 4 bytes into the sound.
  wavCut.resize(60);  // the data chunk runs past the end of the file
  Bytes dsfBefore = Container(Kind::DSF, tag);
  // The metadata pointer lands inside the sound data.
  std::memcpy(dsfBefore.data() + 20, LE64(100).data(), 8);
  Bytes dsfNoTag = Container(Kind::DSF, tag);
  dsfNoTag[dsfNoTag.size() - tag.size()] = 'X';  // the pointer points at something that is no tag
  // The tag claims more than its chunk.
  Bytes big = Tag(3, 0, Frame23("TIT2", Latin("x")));
  Bytes bigChunk = Container(Kind::AIFF, big, "ID3 ");
  // The 22-byte tag is even and last, so it ends the file; +6 skips "ID3", the two version bytes
  // and the flags to reach the size.
  size_t at = bigChunk.size() - big.size() + 6;
  std::memcpy(bigChunk.data() + at, Syncsafe(5000).data(), 4);
  const Broken cases[] = {
      {"truncated WAV", wavCut},
      {"DSF pointer inside the sound", dsfBefore},
      {"DSF pointer at no tag", dsfNoTag},
      {"tag larger than its chunk", bigChunk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto path = dir / "f.bin";
    WriteFileBytes(path, c.file);
    TID3v2Tag t;
    t.LoadFromFile(path);
    t.DeleteAllFrames();
    t.SetText(t.AddFrame("TIT2"), "y");
    // Each broken case must return 7 and leave every byte of the file as it was.
    EXPECT_EQ(t.SaveToFile(path), 7);
    EXPECT_EQ(ReadFileBytes(path), c.file);
  }
}

TEST(Id3v2Container, OversizedPaddingIsRefusedBeforeAnythingIsWritten) {
  Bytes head = Container(Kind::WAV, {});
  TMemoryStream ms(head);
  TID3v2Tag t;
  t.LoadFromStream(ms);
  t.SetText(t.AddFrame("TIT2"), "x");
  // A value this large passes the 28-bit syncsafe maximum of 0x0FFFFFFF, and the save must fail
  // before the stream changes.
  t.PaddingToWrite = 0xFFFFFFF0u;
  EXPECT_NE(t.SaveToStream(ms), 0);
  EXPECT_EQ(ms.bytes(), head);
}

// A stream that stands for a RIFF file of almost 4 GiB: a real header, zeros behind it.
class HugeRiff : public TStream {
 public:
  explicit HugeRiff(Bytes head, int64_t size) : head_(std::move(head)), size_(size) {}
  int64_t Size() const override { return size_; }
  int64_t Position() const override { return pos_; }
  bool Seek(int64_t p) override {
    pos_ = p;
    // Any position is stored, but a position outside 0..size is reported as a failure.
    return p >= 0 && p <= size_;
  }
  size_t Read(void* buf, size_t n) override {
    // A read stops at size_, and bytes past the real header come back as zeros, so nearly 4 GiB
    // need no memory.
    size_t got = size_t(std::max<int64_t>(0, std::min<int64_t>(int64_t(n), size_ - pos_)));
    auto* out = static_cast<uint8_t*>(buf);
    for (size_t i = 0; i < got; ++i) out[i] = size_t(pos_) + i < head_.size() ? head_[size_t(pos_) + i] : 0;
    pos_ += int64_t(got);
    return got;
  }
  // Written bytes are discarded but counted, so the test can see that nothing was written.
  size_t Write(const void*, size_t n) override {
    writes_ += n;
    return n;
  }
  bool Truncate(int64_t) override { return true; }
  size_t writes_ = 0;

 private:
  Bytes head_;
  int64_t size_;
  int64_t pos_ = 0;
};

TEST(Id3v2Container, RiffSizeLimit) {
  // The RIFF size becomes 0xFFFFF00C, which leaves only 4083 bytes below 2^32, too few for a tag
  // chunk that carries at least 4096 bytes of padding.
  const uint32_t dataSize = 0xFFFFF000u;
  Bytes head = Cat({B("RIFF"), LE32(4 + 8 + dataSize), B("WAVE"), B("data"), LE32(dataSize)});
  HugeRiff s(head, int64_t(12) + 8 + dataSize);
  TID3v2Tag t;
  t.ParseAudioAttributes = false;
  EXPECT_EQ(t.LoadFromStream(s), 1);
  t.SetText(t.AddFrame("TIT2"), "x");
  // 10 marks the size overflow; writes_ being zero shows the refusal comes before any write.
  EXPECT_EQ(t.SaveToStream(s), 10);
  EXPECT_EQ(s.writes_, 0u);
}

}  // namespace
}  // namespace bexo::test
