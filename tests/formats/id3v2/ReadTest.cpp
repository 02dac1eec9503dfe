// Reading ID3v2 tags built byte by byte: versions, encodings, unsynchronisation, extended headers,
// footers, compression, damaged frames.

#include <gtest/gtest.h>
#include <zlib.h>

#include "Id3v2Bytes.h"
#include "formats/id3v1/ID3v1Tag.h"

namespace bexo::test {
namespace {

struct TextCase {
  const char* name;
  Bytes data;
  std::vector<std::string> values;
};

TEST(Id3v2Read, TextEncodings) {
  const TextCase cases[] = {
      {"latin1", {0, 'C', 0xE9, 'a'}, {"C\xC3\xA9" "a"}},
      {"latin1 two strings", {0, 'A', 0, 'B'}, {"A", "B"}},
      {"utf16 bom le", {1, 0xFF, 0xFE, 'h', 0, 'i', 0, 0, 0}, {"hi"}},
      {"utf16 bom be", {1, 0xFE, 0xFF, 0, 'h', 0, 'i'}, {"hi"}},
      // The zero after 0x40 is the high byte of '@', not a terminator: only even offsets end a string.
      {"utf16 even terminator", {1, 0xFF, 0xFE, 0x40, 0x00, 0x00, 0x01}, {"@\xC4\x80"}},
      // The second string has no mark and keeps the first string's byte order.
      {"utf16 order carried", {1, 0xFE, 0xFF, 0, 'A', 0, 0, 0, 'B'}, {"A", "B"}},
      {"utf16 be no bom", {2, 0, 'X', 0, 0, 0, 'Y'}, {"X", "Y"}},
      {"utf8", {3, 0xC3, 0xA9, 0, 'b'}, {"\xC3\xA9", "b"}},
      // Not UTF-8 after all: read as Windows-1252 (0x80 is the euro sign).
      {"utf8 invalid", {3, 0x80, 'x'}, {"\xE2\x82\xAC" "x"}},
      // No encoding byte: the whole data is ISO-8859-1 text.
      {"no encoding byte", {'2', '0', '1', '9'}, {"2019"}},
      {"empty strings dropped at the end", {0, 'a', 0, 0}, {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TID3v2Tag tag;
    ASSERT_EQ(LoadBytes(tag, Tag(3, 0, Frame23("TPE1", c.data))), 0);
    std::vector<std::string> v;
    tag.GetUnicodeTextMultiple(0, v);
    EXPECT_EQ(v, c.values);
  }
}

TEST(Id3v2Read, EveryVersion) {
  struct Case {
    const char* name;
    Bytes file;
    uint8_t major;
  };
  const Case cases[] = {
      {"2.2", Tag(2, 0, Cat({Frame22("TT2", Latin("Title")), Frame22("TP1", Latin("Artist"))}), 20), 2},
      {"2.3", Tag(3, 0, Cat({Frame23("TIT2", Latin("Title")), Frame23("TPE1", Latin("Artist"))}), 20), 3},
      {"2.4", Tag(4, 0, Cat({Frame24("TIT2", Latin("Title")), Frame24("TPE1", Latin("Artist"))}), 20), 4},
      {"2.4 footer", Tag(4, 0x10, Cat({Frame24("TIT2", Latin("Title")), Frame24("TPE1", Latin("Artist"))}), 0, true),
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TID3v2Tag tag;
    ASSERT_EQ(LoadBytes(tag, Cat({c.file, Audio(100)})), 0);
    EXPECT_EQ(tag.MajorVersion, c.major);
    ASSERT_EQ(tag.FrameCount(), 2);
    EXPECT_EQ(tag.Frames[0]->ID, "TIT2");
    EXPECT_EQ(tag.GetUnicodeText("TIT2"), "Title");
    EXPECT_EQ(tag.GetUnicodeText("TPE1"), "Artist");
    EXPECT_EQ(tag.TagSize(), int64_t(c.file.size()));
    EXPECT_FALSE(tag.Error);
  }
}

TEST(Id3v2Read, VersionOutsideTwoToFourIsRefused) {
  TID3v2Tag tag;
  EXPECT_EQ(LoadBytes(tag, Tag(5, 0, Frame24("TIT2", Latin("x")))), 8);
  EXPECT_FALSE(tag.Loaded);
  EXPECT_EQ(LoadBytes(tag, Audio(50)), 1);
}

TEST(Id3v2Read, V22PictureBecomesApic) {
  Bytes pic = Cat({{0}, B("PNG"), {3}, B("desc"), {0}, {0x89, 'P', 'N', 'G', 1, 2, 3}});
  TID3v2Tag tag;
  ASSERT_EQ(LoadBytes(tag, Tag(2, 0, Cat({Frame22("PIC", pic), Frame22("XYZ", Latin("unknown"))}))), 0);
  ASSERT_EQ(tag.FrameCount(), 2);
  Bytes bytes;
  std::string mime, desc;
  uint32_t type = 0;
  ASSERT_TRUE(tag.GetUnicodeCoverPictureStream(0, bytes, mime, desc, type));
  EXPECT_EQ(mime, "image/png");
  EXPECT_EQ(desc, "desc");
  EXPECT_EQ(type, 3u);
  EXPECT_EQ(bytes, Bytes({0x89, 'P', 'N', 'G', 1, 2, 3}));
  // The unknown 3-character frame cannot be written as 2.3.
  EXPECT_EQ(tag.Frames[1]->ID, "XYZ");
  EXPECT_FALSE(tag.FrameIsWritten(1));
}

TEST(Id3v2Read, Unsynchronisation) {
  Bytes raw = {0, 'a', 0xFF, 0xE0, 'b'};           // a latin-1 text holding FF E0
  Bytes unsynced = {0, 'a', 0xFF, 0x00, 0xE0, 'b'};  // the same, unsynchronised
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      // 2.3 unsynchronised over the whole body: the frame size counts the bytes after removal.
      {"2.3 whole body", Tag(3, 0x80, Cat({B("TIT2"), BE32(uint32_t(raw.size())), {0, 0}, unsynced}))},
      // 2.3 as some writers do it: each frame on its own, its size counting the inserted zero.
      {"2.3 per frame", Tag(3, 0x80, Frame23("TIT2", unsynced))},
      {"2.4 tag flag", Tag(4, 0x80, Frame24("TIT2", unsynced))},
      {"2.4 frame flag", Tag(4, 0, Frame24("TIT2", unsynced, 0x0002))},
      {"2.4 frame flag with length", Tag(4, 0, Frame24("TIT2", Cat({Syncsafe(5), unsynced}), 0x0003))},
      {"2.2 whole body", Tag(2, 0x80, Cat({B("TT2"), {0, 0, uint8_t(raw.size())}, unsynced}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TID3v2Tag tag;
    ASSERT_EQ(LoadBytes(tag, c.file), 0);
    ASSERT_EQ(tag.FrameCount(), 1);
    EXPECT_EQ(tag.Frames[0]->Data, raw);
    EXPECT_FALSE(tag.Frames[0]->Unsynchronised);
    // A second removal, as the unified set calls it, changes nothing.
    tag.RemoveUnsynchronisationOnAllFrames();
    EXPECT_EQ(tag.Frames[0]->Data, raw);
  }
}

TEST(Id3v2Read, UnsyncRoundTrip) {
  TID3v2Frame f;
  f.Data = {0xFF, 0x00, 0xFF, 0x41, 0xFF};
  f.ApplyUnsynchronisation();
  EXPECT_EQ(f.Data, Bytes({0xFF, 0x00, 0x00, 0xFF, 0x41, 0xFF, 0x00}));
  f.RemoveUnsynchronisation();
  EXPECT_EQ(f.Data, Bytes({0xFF, 0x00, 0xFF, 0x41, 0xFF}));
}

TEST(Id3v2Read, ExtendedHeaders) {
  // 2.3: size 6, flags, padding size.
  Bytes ext3 = Cat({BE32(6), {0, 0}, BE32(0)});
  TID3v2Tag t3;
  ASSERT_EQ(LoadBytes(t3, Tag(3, 0x40, Cat({ext3, Frame23("TIT2", Latin("x"))}))), 0);
  EXPECT_EQ(t3.GetUnicodeText("TIT2"), "x");
  // 2.4: the header ends at its stated size even when its flags promise less.
  Bytes ext4 = Cat({Syncsafe(10), {1, 0x00}, {9, 9, 9, 9}});
  TID3v2Tag t4;
  ASSERT_EQ(LoadBytes(t4, Tag(4, 0x40, Cat({ext4, Frame24("TIT2", Latin("y"))}))), 0);
  EXPECT_EQ(t4.GetUnicodeText("TIT2"), "y");
  // The flag is set but a frame follows directly: the flag was wrong.
  TID3v2Tag t5;
  ASSERT_EQ(LoadBytes(t5, Tag(3, 0x40, Frame23("TIT2", Latin("z")))), 0);
  EXPECT_EQ(t5.GetUnicodeText("TIT2"), "z");
  // An extended header claiming more than the tag holds reads no frames but crashes nothing.
  TID3v2Tag t6;
  EXPECT_EQ(LoadBytes(t6, Tag(3, 0x40, Cat({BE32(0x7FFFFFFF), Frame23("TIT2", Latin("z"))}))), 0);
  EXPECT_EQ(t6.FrameCount(), 0);
}

TEST(Id3v2Read, DamagedFrames) {
  // A frame with an invalid ID whose size fits is kept; the walk goes on to the frame behind it.
  TID3v2Tag a;
  ASSERT_EQ(LoadBytes(a, Tag(3, 0, Cat({Frame23("t!t2", Latin("odd")), Frame23("TALB", Latin("Album"))}), 10)), 0);
  ASSERT_EQ(a.FrameCount(), 2);
  EXPECT_EQ(a.GetUnicodeText("TALB"), "Album");
  EXPECT_EQ(a.PaddingSize, 10u);
  // A frame claiming more than the tag ends the walk with the error flag; the frames before stay.
  TID3v2Tag b;
  Bytes body = Cat({Frame23("TIT2", Latin("ok")), B("TALB"), BE32(5000), {0, 0}, Latin("x")});
  ASSERT_EQ(LoadBytes(b, Tag(3, 0, body)), 0);
  EXPECT_TRUE(b.Error);
  ASSERT_EQ(b.FrameCount(), 1);
  // A tag of countless tiny frames stops at a sane number of them.
  Bytes many;
  Bytes one = Frame23("PRIV", {1});
  for (int i = 0; i < 70000; ++i) many.insert(many.end(), one.begin(), one.end());
  TID3v2Tag d;
  ASSERT_EQ(LoadBytes(d, Tag(3, 0, many)), 0);
  EXPECT_EQ(d.FrameCount(), 65536);
  EXPECT_TRUE(d.Error);
  // A tag claiming more than the file reads what is there.
  Bytes whole = Tag(3, 0, Frame23("TIT2", Latin("cut")), 100);
  whole.resize(whole.size() - 60);
  TID3v2Tag c;
  ASSERT_EQ(LoadBytes(c, whole), 0);
  EXPECT_EQ(c.GetUnicodeText("TIT2"), "cut");
  EXPECT_TRUE(c.Error);
}

TEST(Id3v2Read, PlainSizesIn24) {
  // A 2.4 writer that stored a size of 200 plain (00 00 00 C8) instead of syncsafe (00 00 01 48).
  Bytes data = Latin(std::string(199, 'x'));
  Bytes frame = Cat({B("TIT2"), BE32(200), {0, 0}, data});
  TID3v2Tag tag;
  ASSERT_EQ(LoadBytes(tag, Tag(4, 0, Cat({frame, Frame24("TALB", Latin("After"))}))), 0);
  ASSERT_EQ(tag.FrameCount(), 2);
  EXPECT_EQ(tag.GetUnicodeText("TALB"), "After");

  // Syncsafe sizes throughout, but the frame behind the first has an odd ID (kept by the walk, and
  // written back so by a save) while the plain reading of the first size lands in the padding: the
  // sizes chain up as syncsafe, so that reading stands.
  Bytes odd = Cat({Frame24("TIT2", Latin(std::string(199, 'y'))), Frame24("TR@K", Latin("3/12")),
                   Frame24("TALB", Latin("Kept"))});
  TID3v2Tag chained;
  ASSERT_EQ(LoadBytes(chained, Tag(4, 0, odd, 200)), 0);
  ASSERT_EQ(chained.FrameCount(), 3);
  EXPECT_EQ(chained.GetUnicodeText("TIT2"), std::string(199, 'y'));
  EXPECT_EQ(chained.GetUnicodeText("TALB"), "Kept");
}

Bytes Deflate(const Bytes& in) {
  uLongf n = compressBound(uLong(in.size()));
  Bytes out(n);
  compress2(out.data(), &n, in.data(), uLong(in.size()), 9);
  out.resize(n);
  return out;
}

TEST(Id3v2Read, CompressedAndEncryptedFrames) {
  Bytes text = Latin("Compressed title, compressed title, compressed title");
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"2.3 plain length", Tag(3, 0, Frame23("TIT2", Cat({BE32(uint32_t(text.size())), Deflate(text)}), 0x0080))},
      {"2.4 syncsafe length", Tag(4, 0, Frame24("TIT2", Cat({Syncsafe(uint32_t(text.size())), Deflate(text)}), 0x0009))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TID3v2Tag tag;
    ASSERT_EQ(LoadBytes(tag, c.file), 0);
    // Still compressed: never read as content.
    EXPECT_EQ(tag.GetUnicodeText("TIT2"), "");
    ASSERT_TRUE(tag.DeCompressAllFrames());
    EXPECT_EQ(tag.GetUnicodeText("TIT2"), "Compressed title, compressed title, compressed title");
  }
  // Data that does not inflate stays as it was and is never content.
  Bytes junk = {1, 2, 3, 4, 5, 6, 7, 8};
  TID3v2Tag bad;
  ASSERT_EQ(LoadBytes(bad, Tag(3, 0, Frame23("TIT2", Cat({BE32(100), junk}), 0x0080))), 0);
  bad.DeCompressAllFrames();
  EXPECT_TRUE(bad.Frames[0]->Compressed);
  EXPECT_EQ(bad.Frames[0]->Data, junk);
  EXPECT_FALSE(bad.Frames[0]->Readable());
  // Encrypted: method byte kept, data opaque.
  TID3v2Tag enc;
  ASSERT_EQ(LoadBytes(enc, Tag(4, 0, Frame24("TIT2", Cat({{0x80}, junk}), 0x0004))), 0);
  EXPECT_TRUE(enc.Frames[0]->Encrypted);
  EXPECT_EQ(enc.Frames[0]->EncryptionMethod, 0x80);
  EXPECT_EQ(enc.GetUnicodeText("TIT2"), "");
  // A setter writing into it makes it plain content.
  enc.SetUnicodeText(0, "new");
  EXPECT_FALSE(enc.Frames[0]->Encrypted);
  EXPECT_EQ(enc.GetUnicodeText("TIT2"), "new");
}

TEST(Id3v2Read, ContentFrames) {
  Bytes comm = Cat({{1}, B("deu"), {0xFF, 0xFE, 'D', 0, 0, 0}, {0xFF, 0xFE, 'C', 0, 0, 0}});
  Bytes txxx = Cat({{3}, B("MOOD"), {0}, B("a"), {0}, B(" "), {0}, B("b")});
  Bytes wxxx = Cat({{0}, B("site"), {0}, B("http://x")});
  Bytes popm = Cat({B("me@x"), {0}, {196}, {0, 0, 0, 1, 0, 0}});
  Bytes apic = Cat({{0}, B("image/png"), {0}, {4}, B("d"), {0}, {0x89, 'P'}});
  Bytes ufid = Cat({B("owner"), {0}, B("ID-1")});
  Bytes tipl = Cat({{0}, B("guitar"), {0}, B("Ann"), {0}, B("drums"), {0}, B("Bo")});
  TID3v2Tag tag;
  ASSERT_EQ(LoadBytes(tag, Tag(4, 0,
                               Cat({Frame24("COMM", comm), Frame24("TXXX", txxx), Frame24("WXXX", wxxx),
                                    Frame24("POPM", popm), Frame24("APIC", apic), Frame24("UFID", ufid),
                                    Frame24("TIPL", tipl), Frame24("PCNT", {0, 0, 1, 2}),
                                    Frame24("WOAR", B("http://artist"))}))),
            0);
  std::string lang, desc;
  EXPECT_EQ(tag.GetUnicodeContent(0, lang, desc), "C");
  EXPECT_EQ(lang, "deu");
  EXPECT_EQ(desc, "D");
  std::vector<std::string> v;
  tag.GetUnicodeUserDefinedTextInformationMultiple(1, desc, v);
  EXPECT_EQ(desc, "MOOD");
  EXPECT_EQ(v, std::vector<std::string>({"a", "", "b"}));
  EXPECT_EQ(tag.GetUnicodeUserDefinedURLLink(2, desc), "http://x");
  EXPECT_EQ(desc, "site");
  std::string email;
  uint8_t rating = 0;
  int64_t count = 0;
  tag.GetPopularimeter(3, email, rating, count);
  EXPECT_EQ(email, "me@x");
  EXPECT_EQ(rating, 196);
  EXPECT_EQ(count, 0x00010000);
  Bytes pic;
  std::string mime;
  uint32_t type = 0;
  tag.GetUnicodeCoverPictureStream(4, pic, mime, desc, type);
  EXPECT_EQ(mime, "image/png");
  EXPECT_EQ(pic, Bytes({0x89, 'P'}));
  std::string owner;
  EXPECT_EQ(tag.GetUFID(5, owner), "ID-1");
  EXPECT_EQ(tag.GetUnicodeListFrameText(6), "guitar=Ann\r\ndrums=Bo\r\n");
  EXPECT_EQ(tag.GetPlayCount(7), 0x102u);
  EXPECT_EQ(tag.GetURL(8), "http://artist");
}

TEST(Id3v2Read, GenreReferences) {
  auto g = [](int n) -> std::string {
    const char* s = ID3v1GenreName(n);
    return s ? s : std::to_string(n);
  };
  const std::pair<std::string, std::string> cases[] = {
      {"(17)", g(17)},          {"(17)" + g(17), g(17)}, {"(4)(RX)", g(4) + " Remix"},
      {"17", g(17)},            {"0", g(0)},       {"192", "192"},
      {"(255)", ""},            {"Trip-Hop", "Trip-Hop"}, {"(CR)", "Cover"},
      {"()Jazz", "Jazz"},       {"(300)", "(300)"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(DecodeGenreReferences(in), out);
  }
}

}  // namespace
}  // namespace bexo::test

namespace bexo::test {
namespace {

TEST(Id3v2Read, FrameValidation) {
  TID3v2Tag tag;
  ASSERT_EQ(LoadBytes(tag, Tag(3, 0,
                               Cat({Frame23("TALB", {}), Frame23("TIT2", {7, 'x'}), Frame23("TPE1", Latin("a"), 0x0001),
                                    Frame23("TPE2", Latin("ok"))}))),
            0);
  ASSERT_EQ(tag.FrameCount(), 4);
  EXPECT_EQ(tag.CheckValidFrame(0), TID3v2FrameErrors(id3v2feNoContent));
  EXPECT_EQ(tag.CheckValidFrame(1), TID3v2FrameErrors(id3v2feInvalidTextEncoding));
  EXPECT_EQ(tag.CheckValidFrame(2), TID3v2FrameErrors(id3v2feInvalidFlags));
  EXPECT_EQ(tag.CheckValidFrame(3), 0u);
  EXPECT_EQ(tag.CheckValidFrame(9), 0u);
  // The empty frame is not written, and the CRC covers what would be.
  EXPECT_FALSE(tag.FrameIsWritten(0));
  EXPECT_EQ(tag.CalculateTagSize(0), 10 + (10 + 2) + (10 + 2) + (10 + 3));
  EXPECT_NE(tag.CalculateTagCRC32(), 0u);
}

}  // namespace
}  // namespace bexo::test
