// Writing ID3v2 tags: frame layout per version, setters' encodings, the fit rule for in-place saves,
// removal of an empty tag, and that a failed save leaves the file untouched.

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include "Id3v2Bytes.h"
#include "core/IoFault.h"
#include "support/TestSupport.h"

namespace bexo::test {
namespace {

Bytes Built(TID3v2Tag& tag, uint32_t padding = 0) {
  Bytes out;
  EXPECT_EQ(tag.BuildTag(padding, out), 0);
  return out;
}

TEST(Id3v2Write, SettersEncodings) {
  TID3v2Tag tag;
  int i = tag.AddFrame("TIT2");
  tag.SetUnicodeText(i, "");
  EXPECT_EQ(tag.Frames[0]->Data, Bytes({1, 0xFF, 0xFE, 0, 0}));
  // Every string written as UTF-16 carries its own byte-order mark.
  tag.SetUnicodeTextMultiple(i, {"A", "B"});
  EXPECT_EQ(tag.Frames[0]->Data, Bytes({1, 0xFF, 0xFE, 'A', 0, 0, 0, 0xFF, 0xFE, 'B', 0, 0, 0}));
  // The plain setter writes ISO-8859-1, and encoding 1 for text outside it.
  tag.SetText(i, "Caf\xC3\xA9");
  EXPECT_EQ(tag.Frames[0]->Data, Bytes({0, 'C', 'a', 'f', 0xE9, 0}));
  tag.SetText(i, "\xE2\x82\xAC");
  EXPECT_EQ(tag.Frames[0]->Data, Bytes({1, 0xFF, 0xFE, 0xAC, 0x20, 0, 0}));
  EXPECT_EQ(tag.GetUnicodeText(i), "\xE2\x82\xAC");
  int p = tag.AddFrame("POPM");
  tag.SetPopularimeter(p, "a", 5, 0);
  EXPECT_EQ(tag.Frames[size_t(p)]->Data, Bytes({'a', 0, 5}));
}

TEST(Id3v2Write, TimeStamps) {
  TID3v2Tag tag;
  int i = tag.AddFrame("TDRC");
  const std::pair<const char*, double> cases[] = {
      {"2011-07", 40725.0},                    // 2011-07-01
      {"2019-05-04T12:30:15", 43589.0 + (12 * 3600 + 30 * 60 + 15) / 86400.0},
      {"2019-02-30", 43497.0},                 // no such day: the first
      {"", 36526.0},                           // 2000-01-01
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    tag.SetText(i, in);
    EXPECT_NEAR(tag.GetTime(i), want, 1e-6);
  }
  ASSERT_TRUE(tag.SetTime(i, 43589.0 + 0.5));
  EXPECT_EQ(tag.GetUnicodeText(i), "2019-05-04T12:00:00");
  EXPECT_EQ(tag.Frames[size_t(i)]->Data[0], 0);
}

TEST(Id3v2Write, FrameLayoutPerVersion) {
  auto make = [](int version) {
    auto tag = std::make_unique<TID3v2Tag>();
    tag->MajorVersion = uint8_t(version);
    int i = tag->AddFrame("TIT2");
    tag->SetText(i, "x");
    TID3v2Frame& f = *tag->Frames[size_t(i)];
    f.TagAlterPreservation = true;
    f.GroupingIdentity = true;
    f.GroupIdentifier = 7;
    return tag;
  };
  auto t3 = make(3);
  // 2.3: tag-alter is the first byte's top bit, grouping the second byte's bit 5; one group byte.
  EXPECT_EQ(Built(*t3), Tag(3, 0, Cat({B("TIT2"), BE32(4), {0x80, 0x20}, {7}, {0, 'x', 0}})));
  auto t4 = make(4);
  EXPECT_EQ(Built(*t4), Tag(4, 0, Cat({B("TIT2"), Syncsafe(4), {0x40, 0x40}, {7}, {0, 'x', 0}})));
  // 2.2 is written as 2.3.
  auto t2 = make(2);
  EXPECT_EQ(Built(*t2)[3], 3);
}

TEST(Id3v2Write, FlagsSurviveARoundTrip) {
  // 2.3 tag-alter and read-only come back as themselves, never as compression.
  Bytes file = Tag(3, 0, Frame23("TIT2", Latin("x"), 0xA000), 5);
  TID3v2Tag tag;
  ASSERT_EQ(LoadBytes(tag, file), 0);
  EXPECT_EQ(Built(tag, 5), file);
  // 2.4 with a data length indicator: rewritten with the true length after a change.
  Bytes file4 = Tag(4, 0, Frame24("TIT2", Cat({Syncsafe(99), Latin("x")}), 0x0001));
  TID3v2Tag t4;
  ASSERT_EQ(LoadBytes(t4, file4), 0);
  t4.SetText(0, "abc");
  EXPECT_EQ(Built(t4), Tag(4, 0, Frame24("TIT2", Cat({Syncsafe(5), Latin("abc"), {0}}), 0x0001)));
  // A compressed frame that failed to inflate is written back byte for byte.
  Bytes junk = Cat({BE32(100), {1, 2, 3, 4, 5}});
  Bytes file3 = Tag(3, 0, Cat({Frame23("TIT2", junk, 0x0080), Frame23("TALB", Latin("a"))}));
  TID3v2Tag t3;
  ASSERT_EQ(LoadBytes(t3, file3), 0);
  t3.DeCompressAllFrames();
  EXPECT_EQ(Built(t3), file3);
  // Encryption and grouping bytes are counted in the frame's size.
  Bytes file5 = Tag(3, 0, Frame23("TIT2", Cat({{0x81, 0x05}, {9, 9, 9}}), 0x0060));
  TID3v2Tag t5;
  ASSERT_EQ(LoadBytes(t5, file5), 0);
  EXPECT_EQ(Built(t5), file5);
  // Flags asking for more extra bytes than the frame holds: the frame is no content, and a save
  // writes it back as it was rather than as a plain frame whose bytes would then read as a count.
  for (int version : {3, 4}) {
    Bytes pcnt = version == 3 ? Frame23("PCNT", {0, 0, 0, 7}, 0x00E0) : Frame24("PCNT", {0, 0, 0, 7}, 0x004D);
    Bytes file6 = Tag(version, 0, Cat({Frame23("TIT2", Latin("a")), pcnt}));
    if (version == 4) file6 = Tag(4, 0, Cat({Frame24("TIT2", Latin("a")), pcnt}));
    TID3v2Tag t6;
    ASSERT_EQ(LoadBytes(t6, file6), 0);
    ASSERT_EQ(t6.FrameCount(), 2);
    EXPECT_FALSE(t6.Frames[1]->Readable());
    t6.SetText(0, "b");
    Bytes saved = Built(t6);
    EXPECT_NE(std::search(saved.begin(), saved.end(), pcnt.begin(), pcnt.end()), saved.end()) << version;
    TID3v2Tag again;
    ASSERT_EQ(LoadBytes(again, saved), 0);
    ASSERT_EQ(again.FrameCount(), 2);
    EXPECT_FALSE(again.Frames[1]->Readable());
    EXPECT_EQ(again.GetPlayCount(1), 0u);
  }
}

TEST(Id3v2Write, UnsynchronisedTagsAreWrittenPlain) {
  Bytes unsynced = {0, 'a', 0xFF, 0x00, 0xE0};
  TID3v2Tag tag;
  ASSERT_EQ(LoadBytes(tag, Tag(3, 0x80, Frame23("TIT2", unsynced))), 0);
  EXPECT_EQ(Built(tag), Tag(3, 0, Frame23("TIT2", {0, 'a', 0xFF, 0xE0})));
  TID3v2Tag t4;
  ASSERT_EQ(LoadBytes(t4, Tag(4, 0x90, Frame24("TIT2", unsynced, 0x0002), 0, true)), 0);
  EXPECT_EQ(Built(t4), Tag(4, 0, Frame24("TIT2", {0, 'a', 0xFF, 0xE0})));
}

TEST(Id3v2Write, TagsOf256MiBAreRefused) {
  TID3v2Tag tag;
  int i = tag.AddFrame("GEOB");
  tag.Frames[size_t(i)]->Data.assign(size_t(1) << 28, 1);
  Bytes out;
  EXPECT_NE(tag.BuildTag(0, out), 0);
}

struct FileCase {
  const char* name;
  size_t oldPadding;
  size_t titleLength;
  bool inPlace;
};

TEST(Id3v2Write, PlainFileFitRule) {
  const FileCase cases[] = {
      {"grows into padding", 500, 100, true},
      {"outgrows padding", 50, 300, false},
      {"shrinks a little", 100, 1, true},
      // 5000 bytes left over is more than the 4096 a save may leave as padding.
      {"shrinks a lot", 10, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto path = dir / "a.mp3";
    std::string longTitle(c.name == std::string("shrinks a lot") ? 5200 : 20, 't');
    Bytes tagBytes = Tag(3, 0, Frame23("TIT2", Latin(longTitle)), c.oldPadding);
    Bytes audio = Audio(3000);
    WriteFileBytes(path, Cat({tagBytes, audio}));
    struct stat before {};
    ::stat(path.c_str(), &before);
    TID3v2Tag tag;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    tag.SetText(0, std::string(c.titleLength, 'n'));
    ASSERT_EQ(tag.SaveToFile(path), 0);
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(before.st_ino == after.st_ino, c.inPlace);
    Bytes now = ReadFileBytes(path);
    TID3v2Tag again;
    ASSERT_EQ(again.LoadFromFile(path), 0);
    EXPECT_EQ(again.GetUnicodeText("TIT2"), std::string(c.titleLength, 'n'));
    // Audio untouched.
    ASSERT_GE(now.size(), audio.size());
    EXPECT_EQ(Bytes(now.end() - long(audio.size()), now.end()), audio);
    EXPECT_EQ(again.TagSize(), int64_t(now.size() - audio.size()));
    if (!c.inPlace) {
      EXPECT_EQ(again.PaddingSize, 4096u);
    }
    // A second identical save changes nothing.
    ASSERT_EQ(again.SaveToFile(path), 0);
    EXPECT_EQ(ReadFileBytes(path), now);
  }
}

// A second tag right behind the first (a file tagged twice) is audio to the reader: emptying the
// first tag keeps an empty tag in front of it, so the second never takes its place.
TEST(Id3v2Write, NoFramesKeepsAnEmptyTagInFrontOfAnotherTag) {
  Bytes second = Tag(3, 0, Frame23("TIT2", Latin("second")));
  TMemoryStream s(Cat({Tag(3, 0, Frame23("TIT2", Latin("first"))), second, Audio(500)}));
  TID3v2Tag tag;
  ASSERT_EQ(tag.LoadFromStream(s), 0);
  tag.DeleteAllFrames();
  ASSERT_EQ(tag.SaveToStream(s), 0);
  TID3v2Tag again;
  ASSERT_EQ(again.LoadFromStream(s), 0);
  EXPECT_EQ(again.FrameCount(), 0);
  ASSERT_GT(s.bytes().size(), second.size());
  EXPECT_TRUE(std::search(s.bytes().begin(), s.bytes().end(), second.begin(), second.end()) != s.bytes().end());
}

TEST(Id3v2Write, NoFramesRemovesTheTag) {
  TempDir dir;
  auto path = dir / "a.mp3";
  Bytes audio = Audio(500);
  WriteFileBytes(path, Cat({Tag(4, 0x10, Frame24("TIT2", Latin("x")), 0, true), audio}));
  TID3v2Tag tag;
  ASSERT_EQ(tag.LoadFromFile(path), 0);
  tag.DeleteAllFrames();
  EXPECT_EQ(tag.SaveToFile(path), 0);
  EXPECT_EQ(ReadFileBytes(path), audio);
  // Nothing to remove: nothing happens.
  EXPECT_EQ(tag.SaveToFile(path), 0);
  EXPECT_EQ(ReadFileBytes(path), audio);
}

TEST(Id3v2Write, TagFoundFurtherInIsReplacedWhereItStands) {
  TempDir dir;
  auto path = dir / "a.mp3";
  Bytes junk = Audio(37, 9);
  Bytes audio = Audio(400);
  WriteFileBytes(path, Cat({junk, Tag(3, 0, Frame23("TIT2", Latin("old")), 20), audio}));
  TID3v2Tag tag;
  tag.BeginningSearchLength = 100;
  ASSERT_EQ(tag.LoadFromFile(path), 0);
  EXPECT_EQ(tag.Position(), 37);
  tag.SetText(0, std::string(200, 'n'));
  ASSERT_EQ(tag.SaveToFile(path), 0);
  Bytes now = ReadFileBytes(path);
  EXPECT_EQ(Bytes(now.begin(), now.begin() + 37), junk);
  EXPECT_EQ(Bytes(now.end() - 400, now.end()), audio);
  TID3v2Tag again;
  again.BeginningSearchLength = 100;
  ASSERT_EQ(again.LoadFromFile(path), 0);
  EXPECT_EQ(again.GetUnicodeText("TIT2"), std::string(200, 'n'));
}

TEST(Id3v2Write, StoredSizesAreNeverTrusted) {
  // A tag claiming more bytes than the file holds is not overwritten.
  TempDir dir;
  auto path = dir / "a.mp3";
  Bytes file = Cat({B("ID3"), {3, 0, 0}, Syncsafe(100000), Frame23("TIT2", Latin("x")), Audio(50)});
  WriteFileBytes(path, file);
  TID3v2Tag tag;
  ASSERT_EQ(tag.LoadFromFile(path), 0);
  tag.SetText(0, "y");
  EXPECT_NE(tag.SaveToFile(path), 0);
  EXPECT_EQ(ReadFileBytes(path), file);
}

TEST(Id3v2Write, FailedWritesLeaveTheFileUntouched) {
  for (auto op : {iofault::Op::Write, iofault::Op::Fsync, iofault::Op::Rename}) {
    TempDir dir;
    auto path = dir / "a.mp3";
    Bytes file = Cat({Tag(3, 0, Frame23("TIT2", Latin("x"))), Audio(800)});
    WriteFileBytes(path, file);
    TID3v2Tag tag;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    tag.SetText(0, "a much longer title that needs a rewrite");
    {
      iofault::ScopedHook hook([op](iofault::Op o) { return o == op; });
      EXPECT_EQ(tag.SaveToFile(path), 6);
    }
    EXPECT_EQ(ReadFileBytes(path), file);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>({"a.mp3"}));
  }
}

TEST(Id3v2Write, StreamSaveMatchesFileSave) {
  Bytes file = Cat({Tag(4, 0, Frame24("TIT2", Latin("x"))), Audio(300000)});
  for (size_t title : {size_t(3), size_t(6000)}) {
    TempDir dir;
    auto path = dir / "a.mp3";
    WriteFileBytes(path, file);
    TID3v2Tag a;
    ASSERT_EQ(a.LoadFromFile(path), 0);
    a.SetText(0, std::string(title, 'q'));
    ASSERT_EQ(a.SaveToFile(path), 0);
    TMemoryStream ms(file);
    TID3v2Tag b;
    ASSERT_EQ(b.LoadFromStream(ms), 0);
    b.SetText(0, std::string(title, 'q'));
    ASSERT_EQ(b.SaveToStream(ms), 0);
    EXPECT_EQ(ms.bytes(), ReadFileBytes(path));
  }
}

}  // namespace
}  // namespace bexo::test
