// Ogg files built page by page: which stream is edited, how the header packets are read, and what a
// save leaves of the pages around them.

#include <gtest/gtest.h>

#include "core/ByteReader.h"
#include "formats/ogg/OggPage.h"
#include "formats/ogg/OggTag.h"
#include "support/TestSupport.h"
#include "tags/Tags.h"
#include "tags/flacogg/OggAudit.h"

namespace bexo {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Str(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A packet gets size / 255 values of 255, then the remainder, so a packet of exact multiple length
// ends with 0. BuildOggPage takes flags, granule, serial and sequence in its second to fifth
// arguments.
Bytes Page(uint32_t serial, uint32_t seq, uint8_t flags, uint64_t granule, const std::vector<Bytes>& packets,
           const Bytes& continuedTail = {}) {
  Bytes lacing, payload;
  for (const auto& p : packets) {
    lacing.insert(lacing.end(), p.size() / 255, 255);
    lacing.push_back(uint8_t(p.size() % 255));
    payload.insert(payload.end(), p.begin(), p.end());
  }
  // An unfinished packet at the page's end: only full lacing values.
  lacing.insert(lacing.end(), continuedTail.size() / 255, 255);
  payload.insert(payload.end(), continuedTail.begin(), continuedTail.end());
  return BuildOggPage(0, flags, granule, serial, seq, lacing, payload);
}

Bytes VorbisId() {
  ByteWriter w;
  // The Vorbis identification header: the type byte and "vorbis", version 0, 2 channels, 44100 Hz,
  // bit rates 0, 128000 and 0, the block-size byte and the framing byte, 30 bytes in all.
  w.append(std::string_view("\x01vorbis", 7)).u32le(0).u8(2).u32le(44100).u32le(0).u32le(128000).u32le(0).u8(0xB8).u8(1);
  return w.bytes();
}
Bytes OpusId() {
  ByteWriter w;
  // OpusHead: version 1, 2 channels, a pre-skip of 312, input rate 44100, gain 0 and mapping
  // family 0.
  w.append(std::string_view("OpusHead")).u8(1).u8(2).u16le(312).u32le(44100).u16le(0).u8(0);
  return w.bytes();
}
// Only the leading magic and version bytes look like a Theora header; the rest is filler text.
Bytes TheoraId() { return Str(std::string_view("\x80theora\x03\x02\x01 rest of header", 24)); }

Bytes Comments(std::string_view magic, const std::vector<std::string>& entries, const Bytes& tail = {}) {
  ByteWriter w;
  // A comment packet: the magic, a 6-byte vendor string, the entry count, then each entry after
  // its 32-bit length. The tail follows the entries.
  w.append(magic).u32le(6).append(std::string_view("vendor")).u32le(uint32_t(entries.size()));
  for (const auto& e : entries) w.u32le(uint32_t(e.size())).append(e);
  w.append(tail);
  return w.bytes();
}
// The Vorbis comment ends with the framing byte 1.
Bytes VorbisComments(const std::vector<std::string>& e) { return Comments(std::string_view("\x03vorbis", 7), e, {1}); }
Bytes SetupPacket(size_t n, std::string_view magic = std::string_view("\x05vorbis", 7)) {
  Bytes b = Str(magic);
  for (size_t i = 0; i < n; ++i) b.push_back(uint8_t(i * 13));
  return b;
}
Bytes Audio(size_t n, uint8_t seed) {
  Bytes b(n);
  // The mask makes every byte even, so a packet's first byte never has the low bit that marks a
  // Vorbis header packet.
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t((seed + i * 3) & 0xFE);
  return b;
}

// A Vorbis stream: identification page, comment and setup on one page, two audio pages.
Bytes VorbisFile(uint32_t serial = 5, const std::string& title = "TITLE=old") {
  Bytes f;
  auto add = [&](const Bytes& b) { f.insert(f.end(), b.begin(), b.end()); };
  add(Page(serial, 0, kOggFirst, 0, {VorbisId()}));
  add(Page(serial, 1, 0, 0, {VorbisComments({title, "ARTIST=x"}), SetupPacket(300)}));
  add(Page(serial, 2, 0, 22050, {Audio(100, 2), Audio(80, 4)}));
  add(Page(serial, 3, kOggLast, 44100, {Audio(90, 6)}));
  return f;
}

struct Result {
  int code;
  Bytes bytes;
};

// Writes the file to a temporary path, loads it with play-time parsing, sets TITLE, saves as
// ttOpusVorbis and returns the save's code with the bytes saved. When `loaded` is given, that
// object loads the saved file too.
Result SaveTitle(const Bytes& file, const std::string& title, TTags* loaded = nullptr) {
  test::TempDir dir;
  auto path = (dir / "f.ogg").string();
  test::WriteFileBytes(path, file);
  TTags t;
  t.OggVorbisAndOpusTag->ParsePlayTime = true;
  t.LoadFromFile(path);
  t.SetTag("TITLE", title);
  int code = t.SaveToFile(path, ttOpusVorbis);
  Result r{code, test::ReadFileBytes(path)};
  if (loaded) {
    loaded->OggVorbisAndOpusTag->ParsePlayTime = true;
    loaded->LoadFromFile(path);
  }
  return r;
}

bool EndsWith(const Bytes& whole, const Bytes& tail) {
  // An empty tail always matches.
  return whole.size() >= tail.size() && std::equal(tail.begin(), tail.end(), whole.end() - long(tail.size()));
}

TEST(OggTag, FixturesSaveAsTheyShould) {
  struct Case {
    const char* name;
    Bytes file;
    Bytes keptTail;  // bytes that must end the saved file unchanged
    Bytes keptHead;  // bytes that must begin it unchanged
  };
  Bytes link2 = VorbisFile(9, "TITLE=second link");
  Bytes junk = Str("this is no page at all");
  Bytes cut = Page(5, 4, 0, 50000, {Audio(200, 8)});
  // Drops the last 20 bytes, so the final page is incomplete.
  cut.resize(cut.size() - 20);
  // An ID3v2.4 header with the footer flag, a 3-byte body and a footer: 10 + 3 + 10 = 23 bytes
  // before the first page.
  Bytes id3 = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 3, 'a', 'b', 'c', '3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 3};
  Bytes base = VorbisFile();
  auto cat = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Case> cases = {
      {"plain", base, {}, {}},
      {"chained", cat(base, link2), link2, {}},
      {"bytes after the last page", cat(base, junk), junk, {}},
      {"page cut short at the end", cat(base, cut), cut, {}},
      {"id3v2 with footer first", cat(id3, base), {}, id3},
  };
  for (const auto& c : cases) {
    // One title with little growth and one that needs more room in the header pages.
    for (const std::string title : {"TITLE=new", "a much longer title than before, which needs more room"}) {
      TTags back;
      auto r = SaveTitle(c.file, title, &back);
      ASSERT_EQ(r.code, 0) << c.name;
      EXPECT_EQ(back.GetTag("TITLE"), title) << c.name;
      EXPECT_EQ(back.GetTag("ARTIST"), "x") << c.name;
      EXPECT_EQ(back.SourceAudioAttributes->Channels(), 2) << c.name;
      EXPECT_NEAR(back.SourceAudioAttributes->PlayTime(), 1.0, 1e-9) << c.name;
      EXPECT_TRUE(EndsWith(r.bytes, c.keptTail)) << c.name;
      EXPECT_TRUE(std::equal(c.keptHead.begin(), c.keptHead.end(), r.bytes.begin())) << c.name;
      // The audit starts after any leading bytes kept in front of the pages.
      auto audit = test::AuditOgg(r.bytes, int64_t(c.keptHead.size()));
      EXPECT_TRUE(audit.allPagesOk) << c.name;
      auto before = test::AuditOgg(c.file, int64_t(c.keptHead.size()));
      // Stream 5's audio packets must survive the save, and the chained stream 9 must come out
      // entirely unchanged.
      EXPECT_EQ(test::AudioPackets(audit.packets[5]), test::AudioPackets(before.packets[5])) << c.name;
      EXPECT_EQ(audit.packets[9], before.packets[9]) << c.name;
    }
  }
}

TEST(OggTag, SkeletonFirstAndTheoraWithAVorbisPageAmongItsHeaders) {
  Bytes f;
  auto add = [&](const Bytes& b) { f.insert(f.end(), b.begin(), b.end()); };
  // Stream 1 stands in for a skeleton stream, 2 is Theora and 3 is Vorbis. Stream 3's comment page
  // sits between Theora's header pages.
  Bytes skeletonHead = Page(1, 0, kOggFirst, 0, {Str(std::string_view("fishead\0 skeleton head", 22))});
  Bytes vorbisHeaders = Page(3, 1, 0, 0, {VorbisComments({"TITLE=audio"}), SetupPacket(100)});
  Bytes skeletonEnd = Page(1, 1, kOggLast, 0, {Bytes()});
  add(skeletonHead);
  add(Page(2, 0, kOggFirst, 0, {TheoraId()}));
  add(Page(3, 0, kOggFirst, 0, {VorbisId()}));
  add(Page(2, 1, 0, 0, {Comments(std::string_view("\x81theora", 7), {"TITLE=video"})}));
  add(vorbisHeaders);
  add(Page(2, 2, 0, 0, {SetupPacket(400, std::string_view("\x82theora", 7))}));
  add(skeletonEnd);
  add(Page(2, 3, 0, 64, {Audio(50, 1)}));
  add(Page(3, 2, 0, 88200, {Audio(60, 2)}));
  add(Page(2, 4, kOggLast, 128, {Audio(40, 3)}));
  add(Page(3, 3, kOggLast, 132300, {Audio(30, 4)}));
  TTags back;
  auto r = SaveTitle(f, "a new and longer video title", &back);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(back.GetTag("TITLE"), "a new and longer video title");
  // The new title goes into the Theora stream's comments.
  EXPECT_EQ(back.OggVorbisAndOpusTag->Format, TOggFormat::Theora);
  // The audio stream's attributes, its play time from its own last granule position.
  EXPECT_EQ(back.SourceAudioAttributes->Channels(), 2);
  EXPECT_EQ(back.SourceAudioAttributes->SamplesPerSec(), 44100u);
  // The Vorbis stream's last granule, 132300 at 44100 Hz, gives 3.0 s.
  EXPECT_NEAR(back.SourceAudioAttributes->PlayTime(), 3.0, 1e-9);
  auto before = test::AuditOgg(f), after = test::AuditOgg(r.bytes);
  EXPECT_TRUE(after.allPagesOk);
  // The Vorbis stream's packets and the skeleton's packets are unchanged. Theora's audio and its
  // third header packet also stay the same.
  EXPECT_EQ(after.packets[1], before.packets[1]);
  EXPECT_EQ(after.packets[3], before.packets[3]);
  EXPECT_EQ(test::AudioPackets(after.packets[2]), test::AudioPackets(before.packets[2]));
  EXPECT_EQ(after.packets[2][2], before.packets[2][2]);  // the setup header
  // The other streams' pages are there byte for byte.
  for (const Bytes* page : {&skeletonHead, &vorbisHeaders, &skeletonEnd})
    EXPECT_NE(std::search(r.bytes.begin(), r.bytes.end(), page->begin(), page->end()), r.bytes.end());
}

TEST(OggTag, SetupOnFurtherPagesAndAudioSharingTheLastHeaderPage) {
  // The setup is 7 + 700 = 707 bytes: 510 end the comment's page as two 255 values, and 197 open
  // the next page.
  Bytes setup = SetupPacket(700);
  Bytes comment = VorbisComments({"TITLE=t"});
  Bytes f;
  auto add = [&](const Bytes& b) { f.insert(f.end(), b.begin(), b.end()); };
  add(Page(5, 0, kOggFirst, 0, {VorbisId()}));
  // The setup starts on the comment's page and ends on the next, which an audio packet shares.
  Bytes firstPart(setup.begin(), setup.begin() + 510);
  Bytes rest(setup.begin() + 510, setup.end());
  add(Page(5, 1, 0, ~uint64_t(0), {comment}, firstPart));
  add(Page(5, 2, kOggContinued, 1000, {rest, Audio(120, 9)}));
  add(Page(5, 3, kOggLast, 44100, {Audio(90, 6)}));
  TOpusTag loaded;
  TMemoryStream s(f);
  // The layout must load by itself before the save.
  ASSERT_EQ(loaded.LoadFromStream(s), 0);
  TTags back;
  auto r = SaveTitle(f, "TITLE=changed", &back);
  ASSERT_EQ(r.code, 0);
  auto before = test::AuditOgg(f), after = test::AuditOgg(r.bytes);
  EXPECT_TRUE(after.allPagesOk);
  // The third packet of stream 5 is the setup, rebuilt whole from both pages.
  EXPECT_EQ(after.packets[5][2], setup);
  EXPECT_EQ(test::AudioPackets(after.packets[5]), test::AudioPackets(before.packets[5]));
  // The shared audio packet sits on a page of its own keeping the granule position.
  TMemoryStream out(r.bytes);
  int64_t pos = 0;
  TOggPage page;
  bool found = false;
  while (ReadOggPage(out, pos, page)) {
    // The 120-byte audio packet must end up alone on a page that keeps granule 1000.
    if (page.Granule == 1000 && page.Lacing == Bytes{120}) found = true;
    pos += page.TotalSize();
  }
  EXPECT_TRUE(found);
}

TEST(OggTag, OpusKeepsItsDataBehindTheCommentsAndSubtractsThePreSkip) {
  Bytes kept = {0x01, 'k', 'e', 'p', 't'};
  Bytes f;
  auto add = [&](const Bytes& b) { f.insert(f.end(), b.begin(), b.end()); };
  add(Page(7, 0, kOggFirst, 0, {OpusId()}));
  add(Page(7, 1, 0, 0, {Comments("OpusTags", {"TITLE=o"}, kept)}));
  add(Page(7, 2, 0, 48312, {Audio(100, 1)}));
  // A last page of another stream and one whose CRC is wrong do not decide the play time.
  add(Page(8, 0, kOggFirst | kOggLast, 999999, {Audio(10, 1)}));
  // Flipping a bit at offset 22 changes the page's stored CRC, so the page fails its check.
  Bytes bad = Page(7, 3, kOggLast, 960312, {Audio(10, 2)});
  bad[22] ^= 1;
  add(bad);
  TTags back;
  auto r = SaveTitle(f, "TITLE=p", &back);
  ASSERT_EQ(r.code, 0);
  // Only stream 7's last good page counts: 48312 minus the pre-skip of 312 is 48000 samples. At
  // the 48000 Hz checked below, that is 1.0 s.
  EXPECT_NEAR(back.SourceAudioAttributes->PlayTime(), 1.0, 1e-9);
  EXPECT_EQ(back.SourceAudioAttributes->SamplesPerSec(), 48000u);
  auto after = test::AuditOgg(r.bytes);
  // Bytes after the comment entries must survive at the end of the rewritten OpusTags packet.
  EXPECT_TRUE(EndsWith(after.packets[7][1], kept));
}

TEST(OggTag, RefusedSavesWriteNothing) {
  test::TempDir dir;
  Bytes badComment;
  auto add = [&](const Bytes& b) { badComment.insert(badComment.end(), b.begin(), b.end()); };
  Bytes comment = VorbisComments({"TITLE=a"});
  // Offset 21 is the low byte of the first entry's length, after 7 + 4 + 6 + 4 bytes. The length 7
  // of "TITLE=a" becomes 255, more than the packet holds.
  comment[21] = 0xFF;
  add(Page(5, 0, kOggFirst, 0, {VorbisId()}));
  add(Page(5, 1, 0, 0, {comment, SetupPacket(20)}));
  struct Case {
    const char* name;
    Bytes file;
    int load, save;
  } cases[] = {{"corrupt comment", badComment, 7, 7}, {"not ogg", Str("RIFF....WAVEfmt "), 1, 9},
               {"headers cut short", Bytes(badComment.begin(), badComment.begin() + 58), 7, 7}};
  for (const auto& c : cases) {
    auto path = (dir / "f.ogg").string();
    test::WriteFileBytes(path, c.file);
    TOpusTag t;
    EXPECT_EQ(t.LoadFromFile(path), c.load) << c.name;
    t.AddTextFrame("TITLE", "x");
    EXPECT_EQ(t.SaveToFile(path), c.save) << c.name;
    // Each failed save must leave the file byte for byte as it was.
    EXPECT_EQ(test::ReadFileBytes(path), c.file) << c.name;
  }
  TOpusTag t;
  t.AddTextFrame("TITLE", "x");
  EXPECT_EQ(t.SaveToFile((dir / "missing.ogg").string()), 4);
  TMemoryStream empty;
  // Saving to an empty stream fails with the same code as a missing file, and writes nothing.
  EXPECT_EQ(t.SaveToStream(empty), 4);
  EXPECT_EQ(empty.Size(), 0);
}

TEST(OggTag, SaveToStreamAndPicturesThatDoNotDecode) {
  Bytes f = VorbisFile();
  TMemoryStream s(f);
  TOpusTag t;
  ASSERT_EQ(t.LoadFromStream(s), 0);
  // The value does not decode to a picture, so TTags counts no cover art, yet the frame must
  // survive two saves unchanged.
  t.AddFrame("COVERART").Value = "bm90IGEgcGljdHVyZSBibG9jaw==";
  t.Frames.back().Format = otffCoverArt;
  ASSERT_EQ(t.SaveToStream(s), 0);
  TTags tags;
  ASSERT_EQ(tags.LoadFromStream(s), 0);
  EXPECT_EQ(tags.CoverArtCount(), 0);
  tags.SetTag("TITLE", "y");
  ASSERT_EQ(tags.SaveToStream(s, true, ttOpusVorbis), 0);
  TOpusTag back;
  ASSERT_EQ(back.LoadFromStream(s), 0);
  EXPECT_EQ(back.ReadFrameByNameAsText("TITLE"), "y");
  ASSERT_GE(back.FrameExists("COVERART"), 0);
  EXPECT_EQ(back.Frames[size_t(back.FrameExists("COVERART"))].Value, "bm90IGEgcGljdHVyZSBibG9jaw==");
}

}  // namespace
}  // namespace bexo
