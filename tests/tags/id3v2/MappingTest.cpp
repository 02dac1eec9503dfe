// The ID3v2 mapping through the unified set, on tags built byte by byte: what loads, what a save
// writes (and leaves alone), and what Delete removes.

#include <gtest/gtest.h>

#include "../../formats/id3v2/Id3v2Bytes.h"
#include "core/Text.h"
#include "formats/id3v1/ID3v1Tag.h"
#include "tags/Tags.h"

namespace bexo::test {
namespace {

struct Item {
  std::string name, value, lang, desc;
  bool operator==(const Item&) const = default;
};

std::vector<Item> Items(const TTags& t, const std::string& name) {
  std::vector<Item> out;
  for (const auto& i : t.Tags)
    if (text::SameText(i->Name, name)) out.push_back({i->Name, i->Value, i->Language, i->Description});
  return out;
}

// A file held in memory, loaded through the unified set and saved back as ID3v2.
struct MemFile {
  TMemoryStream ms;
  explicit MemFile(const Bytes& tag) : ms(Cat({tag, Audio(2000)})) {}
  void Load(TTags& t) { ASSERT_EQ(t.LoadFromStream(ms), 0); }
  int Save(TTags& t) { return t.SaveToStream(ms, true, ttID3v2); }
  Bytes TagBytes() {
    TID3v2Tag n;
    TMemoryStream copy(ms.bytes());
    n.LoadFromStream(copy);
    return Bytes(ms.bytes().begin(), ms.bytes().begin() + n.TagSize());
  }
};

Bytes Comm(const std::string& lang, const std::string& desc, const std::string& text) {
  return Cat({{0}, B(lang), B(desc), {0}, B(text)});
}
Bytes Txxx(const std::string& desc, std::initializer_list<const char*> values) {
  Bytes b = Cat({{0}, B(desc)});
  for (const char* v : values) b = Cat({b, {0}, B(v)});
  return b;
}

TEST(Id3v2Mapping, UnchangedTagSavesByteIdentical) {
  Bytes tag = Tag(4, 0,
                  Cat({Frame24("TIT2", {3, 'T', 0xC3, 0xA9}), Frame24("COMM", Comm("eng", "a", "x")),
                       Frame24("TXXX", Txxx("MOOD", {"calm"})), Frame24("TCON", Latin("(17)")),
                       Frame24("PRIV", B("opaque")), Frame24("WOAR", B("http://a"))}),
                  100);
  MemFile f(tag);
  TTags t;
  f.Load(t);
  ASSERT_EQ(f.Save(t), 0);
  EXPECT_EQ(f.TagBytes(), tag);
}

TEST(Id3v2Mapping, CommentsAndLyricsKeyedByDescriptionAndLanguage) {
  Bytes tag = Tag(3, 0,
                  Cat({Frame23("COMM", Comm("eng", "A", "first")), Frame23("COMM", Comm("deu", "B", "second")),
                       Frame23("COMM", Comm("eng", "B", "third")), Frame23("USLT", Comm("eng", "", "la la"))}),
                  400);
  MemFile f(tag);
  TTags t;
  f.Load(t);
  ASSERT_EQ(Items(t, "COMMENT").size(), 3u);
  for (auto& i : t.Tags)
    if (i->Name == "COMMENT" && i->Description == "B" && i->Language == "deu") i->Value = "changed";
  TTag* added = t.Add("COMMENT");
  added->Value = "new one";
  added->Description = "C";
  ASSERT_EQ(f.Save(t), 0);
  TTags r;
  f.Load(r);
  std::vector<Item> want = {{"COMMENT", "first", "eng", "A"},
                            {"COMMENT", "changed", "deu", "B"},
                            {"COMMENT", "third", "eng", "B"},
                            {"COMMENT", "new one", "eng", "C"}};
  EXPECT_EQ(Items(r, "COMMENT"), want);
  // Delete takes exactly the frame with that description and language.
  for (int i = 0; i < r.Count(); ++i)
    if (r.Tags[size_t(i)]->Description == "B" && r.Tags[size_t(i)]->Language == "eng") r.Delete(i);
  ASSERT_EQ(f.Save(r), 0);
  TTags r2;
  f.Load(r2);
  want.erase(want.begin() + 2);
  EXPECT_EQ(Items(r2, "COMMENT"), want);
  EXPECT_EQ(Items(r2, "LYRICS").size(), 1u);
}

// Several comments or lyrics with one description and language (a list from another format, or a
// tag that already held such frames) keep every value through a save, an edit of one of them and a
// delete of one of them.
TEST(Id3v2Mapping, SeveralCommentsWithOneDescriptionAndLanguage) {
  auto values = [](const TTags& t, const std::string& name) {
    std::vector<std::string> v;
    for (const auto& i : Items(t, name)) v.push_back(i.value);
    return v;
  };
  MemFile f(Tag(3, 0, Cat({Frame23("COMM", Comm("eng", "", "one")), Frame23("COMM", Comm("eng", "", "two"))}), 400));
  TTags t;
  f.Load(t);
  for (const char* v : {"verse", "chorus", "bridge"}) t.Add("LYRICS")->Value = v;  // no language, as APEv2 gives them
  ASSERT_EQ(f.Save(t), 0);
  TTags r;
  f.Load(r);
  EXPECT_EQ(values(r, "COMMENT"), std::vector<std::string>({"one", "two"}));
  EXPECT_EQ(values(r, "LYRICS"), std::vector<std::string>({"verse", "chorus", "bridge"}));

  for (auto& i : r.Tags)
    if (i->Value == "two") i->Value = "TWO";
  for (int i = 0; i < r.Count(); ++i)
    if (r.Tags[size_t(i)]->Value == "chorus") r.Delete(i);
  ASSERT_EQ(f.Save(r), 0);
  TTags r2;
  f.Load(r2);
  EXPECT_EQ(values(r2, "COMMENT"), std::vector<std::string>({"one", "TWO"}));
  EXPECT_EQ(values(r2, "LYRICS"), std::vector<std::string>({"verse", "bridge"}));
}

// A blank frame hides nothing another tag holds under its name: a save drops the blank frame, so the
// hidden value would otherwise appear only after the save.
TEST(Id3v2Mapping, ABlankFrameDoesNotHideAnotherTagsValue) {
  Bytes v1 = Cat({B("TAG"), B("Old title"), Bytes(21, 0), Bytes(30 + 30 + 4 + 30, 0), {255}});
  TMemoryStream ms(Cat({Tag(3, 0, Cat({Frame23("TIT2", Latin("  ")), Frame23("TALB", Latin("Album"))}), 200),
                        Audio(2000), v1}));
  TTags t;
  ASSERT_EQ(t.LoadFromStream(ms), 0);
  EXPECT_EQ(t.GetTag("TITLE"), "Old title");
  ASSERT_EQ(t.SaveToStream(ms, true, ttID3v2), 0);
  TTags r;
  ASSERT_EQ(r.LoadFromStream(ms), 0);
  EXPECT_EQ(Items(r, "TITLE").size(), 1u);
  EXPECT_EQ(r.GetTag("TITLE"), "Old title");
  EXPECT_EQ(r.GetTag("ALBUM"), "Album");
}

// Another format's field name may hold a zero byte, which no TXXX description can: such an item is
// not written into ID3v2 (a reload would read a cut-off name and the rest as a value).
TEST(Id3v2Mapping, ANameWithAZeroByteIsNotWrittenAsTxxx) {
  MemFile f(Tag(3, 0, Frame23("TIT2", Latin("T")), 200));
  TTags t;
  f.Load(t);
  t.Add(std::string("G\x01\0D", 4))->Value = "odd";
  t.Add("MOOD2")->Value = "kept";
  ASSERT_EQ(f.Save(t), 0);
  TTags r;
  f.Load(r);
  std::vector<std::string> names;
  for (const auto& i : r.Tags) names.push_back(i->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"TITLE", "MOOD2"}));
}

// A tag holding two frames of a kind that should appear once (two people lists, two play counters)
// keeps every value through a save: the k-th value goes into the k-th frame.
TEST(Id3v2Mapping, TwoFramesOfAOnceOnlyKindKeepTheirValues) {
  struct Case {
    const char* name;
    Bytes frames;
    size_t values;
  } cases[] = {
      {"TIPL",
       Cat({Frame23("TIPL", Cat({{0}, B("producer"), {0}, B("A")})), Frame23("TIPL", Cat({{0}, B("mixer"), {0}, B("B")}))}),
       2},
      {"PLAYCOUNT", Cat({Frame23("PCNT", {0, 0, 0, 7}), Frame23("PCNT", {0, 0, 0, 0, 9})}), 2},
  };
  for (const auto& c : cases) {
    MemFile f(Tag(3, 0, c.frames, 200));
    TTags t;
    f.Load(t);
    std::vector<std::string> before;
    t.GetMultipleList(c.name, before);
    ASSERT_EQ(before.size(), c.values) << c.name;
    t.SetTag("TITLE", "x");
    ASSERT_EQ(f.Save(t), 0);
    TTags r;
    f.Load(r);
    std::vector<std::string> after;
    r.GetMultipleList(c.name, after);
    EXPECT_EQ(after, before) << c.name;
  }
}

// A people list whose value holds a line break cannot be split back into the same pairs: an edit of
// another field leaves its frame as it is.
TEST(Id3v2Mapping, AnUntouchedPeopleListWithALineBreakStays) {
  Bytes tmcl = Frame24("TMCL", Cat({{3}, B("guitar"), {0}, B("A\nB"), {0}}));
  MemFile f(Tag(4, 0, tmcl, 200));
  TTags t;
  f.Load(t);
  const std::string before = t.GetTag("TMCL");
  ASSERT_NE(before.find('\n'), std::string::npos);
  t.SetTag("TITLE", "x");
  ASSERT_EQ(f.Save(t), 0);
  TTags r;
  f.Load(r);
  EXPECT_EQ(r.GetTag("TMCL"), before);
}

TEST(Id3v2Mapping, OneGenrePerValue) {
  auto g = [](int n) -> std::string {
    const char* s = ID3v1GenreName(n);
    return s ? s : std::to_string(n);
  };
  Bytes tcon = Cat({{3}, B("(4)(RX)"), {0}, B("Jazz"), {0}, B("17")});
  MemFile f(Tag(4, 0, Frame24("TCON", tcon)));
  TTags t;
  f.Load(t);
  std::vector<std::string> values;
  for (const auto& i : Items(t, "GENRE")) values.push_back(i.value);
  EXPECT_EQ(values, std::vector<std::string>({g(4) + " Remix", "Jazz", g(17)}));

  // A genre text that starts with "(" is written escaped, and reads back as it was, save after save.
  for (const std::string text : {"(((paren", "(21) is a number", "("}) {
    SCOPED_TRACE(text);
    MemFile m(Tag(4, 0, Frame24("TIT2", Latin("t")), 100));
    TTags a;
    m.Load(a);
    a.SetTag("GENRE", text);
    ASSERT_EQ(m.Save(a), 0);
    for (int round = 0; round < 2; ++round) {
      TTags b;
      m.Load(b);
      EXPECT_EQ(b.GetTag("GENRE"), text);
      b.SetTag("TITLE", "u" + std::to_string(round));
      ASSERT_EQ(m.Save(b), 0);
    }
  }
}

TEST(Id3v2Mapping, TrackAndDiscNumbers) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> items;
    const char* trck;
  };
  const Case cases[] = {
      {"both parts", {{"TRACKNUMBER", "5"}, {"TOTALTRACKS", "9"}}, "5/9"},
      {"number only", {{"TRACKNUMBER", "5"}}, "5"},
      {"already joined", {{"TRACKNUMBER", "1/2"}, {"TOTALTRACKS", "2"}}, "1/2"},
      {"alternative spellings", {{"TRACK", "7"}, {"TRACKTOTAL", "8"}}, "7/8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemFile f(Tag(3, 0, Frame23("TIT2", Latin("t"))));
    TTags t;
    f.Load(t);
    for (const auto& [n, v] : c.items) t.SetTag(n, v);
    ASSERT_EQ(f.Save(t), 0);
    EXPECT_EQ(t.ID3v2Tag->GetUnicodeText("TRCK"), c.trck);
  }
  // A stored total loads once, even beside the TXXX copy a save writes.
  MemFile f(Tag(3, 0, Frame23("TRCK", Latin("3/12")), 200));
  TTags t;
  f.Load(t);
  ASSERT_EQ(f.Save(t), 0);
  TTags r;
  f.Load(r);
  EXPECT_EQ(Items(r, "TRACKNUMBER"), std::vector<Item>({{"TRACKNUMBER", "3", "   ", ""}}));
  EXPECT_EQ(Items(r, "TOTALTRACKS"), std::vector<Item>({{"TOTALTRACKS", "12", "   ", ""}}));
  // Deleting the total takes it out of TRCK and the copy.
  r.Delete("TOTALTRACKS");
  ASSERT_EQ(f.Save(r), 0);
  TTags r2;
  f.Load(r2);
  EXPECT_EQ(r2.TypeCount("TOTALTRACKS"), 0);
  EXPECT_EQ(r2.GetTag("TRACKNUMBER"), "3");
  // A TXXX total that says something else than the frame is a value of its own.
  MemFile other(Tag(3, 0, Cat({Frame23("TPOS", Latin("1/2")), Frame23("TXXX", Txxx("TOTALDISCS", {"3"}))})));
  TTags o;
  other.Load(o);
  std::vector<std::string> totals;
  for (const auto& i : Items(o, "TOTALDISCS")) totals.push_back(i.value);
  std::sort(totals.begin(), totals.end());
  EXPECT_EQ(totals, (std::vector<std::string>{"2", "3"}));
}

// An APEv2 "Disc" or "Track" item merged in ahead of the frame's own item leaves the frame's value
// alone: only the number's own name is written into TPOS and TRCK.
TEST(Id3v2Mapping, AnotherTagsDiscOrTrackItemDoesNotOverwriteTheFrame) {
  MemFile f(Tag(3, 0, Cat({Frame23("TPOS", Latin("1/3")), Frame23("TRCK", Latin("4"))}), 200));
  TTags t;
  f.Load(t);
  for (auto [name, value] : {std::pair{"Disc", "1/2"}, std::pair{"Track", "9"}}) {
    t.Tags.insert(t.Tags.begin(), std::make_unique<TTag>(&t));
    t.Tags.front()->Name = name;
    t.Tags.front()->Value = value;
  }
  t.SetTag("TITLE", "x");
  ASSERT_EQ(f.Save(t), 0);
  TTags r;
  f.Load(r);
  EXPECT_EQ(r.GetTag("DISCNUMBER"), "1");
  EXPECT_EQ(r.GetTag("TOTALDISCS"), "3");
  EXPECT_EQ(r.GetTag("TRACKNUMBER"), "4");
}

// A TRCK or TPOS frame with several values keeps them all through a save, with or without a total.
TEST(Id3v2Mapping, EveryValueOfANumberFrameStays) {
  for (std::string trck : {std::string("3/12\0x", 6), std::string("3\0x\0y", 5)}) {
    MemFile f(Tag(4, 0, Frame24("TRCK", Cat({{3}, B(trck)})), 200));
    TTags t;
    f.Load(t);
    std::vector<std::string> before;
    t.GetMultipleList("TRACKNUMBER", before);
    ASSERT_EQ(before.size(), trck.size() == 6 ? 2u : 3u);
    t.SetTag("TITLE", "x");
    ASSERT_EQ(f.Save(t), 0);
    TTags r;
    f.Load(r);
    std::vector<std::string> after;
    r.GetMultipleList("TRACKNUMBER", after);
    EXPECT_EQ(after, before) << trck.size();
    EXPECT_EQ(r.GetTag("TOTALTRACKS"), t.GetTag("TOTALTRACKS"));
  }
  // Two TPOS frames (one too many): the second one's "1/2" stays whole, as the save keeps it.
  MemFile f(Tag(3, 0, Cat({Frame23("TPOS", Latin("3/12")), Frame23("TPOS", Latin("1/2"))}), 200));
  TTags t;
  f.Load(t);
  std::vector<std::string> discs, totals;
  t.GetMultipleList("DISCNUMBER", discs);
  t.GetMultipleList("TOTALDISCS", totals);
  EXPECT_EQ(discs, (std::vector<std::string>{"3", "1/2"}));
  EXPECT_EQ(totals, (std::vector<std::string>{"12"}));
  t.SetTag("TITLE", "x");
  ASSERT_EQ(f.Save(t), 0);
  TTags r;
  f.Load(r);
  std::vector<std::string> discsAfter, totalsAfter;
  r.GetMultipleList("DISCNUMBER", discsAfter);
  r.GetMultipleList("TOTALDISCS", totalsAfter);
  EXPECT_EQ(discsAfter, discs);
  EXPECT_EQ(totalsAfter, totals);
}

TEST(Id3v2Mapping, RatingGoesIntoThePopularimeter) {
  Bytes popm = Cat({B("me@x"), {0}, {100}, {0, 0, 0, 9}});
  MemFile f(Tag(3, 0, Cat({Frame23("POPM", popm), Frame23("PCNT", {0, 0, 0, 4})}), 200));
  TTags t;
  f.Load(t);
  EXPECT_EQ(t.GetTag("RATING"), "100");
  EXPECT_EQ(t.GetTag("PLAYCOUNT"), "4");
  t.SetTag("RATING", "50");
  ASSERT_EQ(f.Save(t), 0);
  EXPECT_EQ(t.ID3v2Tag->FrameExists("TXXX"), -1);
  TTags r;
  f.Load(r);
  EXPECT_EQ(Items(r, "RATING"), std::vector<Item>({{"RATING", "50", "   ", ""}}));
  std::string email;
  uint8_t rating = 0;
  int64_t count = 0;
  r.ID3v2Tag->GetPopularimeter(r.ID3v2Tag->FrameExists("POPM"), email, rating, count);
  EXPECT_EQ(count, 9);  // the counter bytes are kept
  // Delete removes the counter and the popularimeter.
  r.Delete("RATING");
  r.Delete("PLAYCOUNT");
  ASSERT_EQ(f.Save(r), 0);
  EXPECT_EQ(r.ID3v2Tag->FrameExists("POPM"), -1);
  EXPECT_EQ(r.ID3v2Tag->FrameExists("PCNT"), -1);

  // An empty counter holds no count: no item, and a lower-priority tag's count stays in view.
  MemFile empty(Tag(3, 0, Cat({Frame23("TIT2", Latin("t")), Frame23("PCNT", {})}), 200));
  TTags e;
  empty.Load(e);
  EXPECT_EQ(e.Exists("PLAYCOUNT"), -1);
  e.SetTag("TITLE", "u");
  ASSERT_EQ(empty.Save(e), 0);
  TTags e2;
  empty.Load(e2);
  EXPECT_EQ(e2.Exists("PLAYCOUNT"), -1);
  EXPECT_EQ(e2.GetTag("TITLE"), "u");

  // Nor does a popularimeter without its rating byte hold a rating, empty or cut after the e-mail.
  for (const Bytes& cut : {Bytes{}, Cat({B("me@x"), {0}}), B("me@x")}) {
    MemFile p(Tag(3, 0, Cat({Frame23("TIT2", Latin("t")), Frame23("POPM", cut)}), 200));
    TTags a;
    p.Load(a);
    EXPECT_EQ(a.Exists("RATING"), -1) << cut.size();
    a.SetTag("TITLE", "u");
    ASSERT_EQ(p.Save(a), 0);
    TTags b;
    p.Load(b);
    EXPECT_EQ(b.Exists("RATING"), -1) << cut.size();
    EXPECT_EQ(b.GetTag("TITLE"), "u");
  }
}

TEST(Id3v2Mapping, UserDefinedFramesGoBackToTheirKind) {
  Bytes tag = Tag(4, 0,
                  Cat({Frame24("TPE2", Latin("Band")), Frame24("TXXX", Txxx("ALBUMARTIST", {"Other"})),
                       Frame24("TXXX", Txxx("MULTI", {"a", "b"})), Frame24("WXXX", Cat({{0}, {0}, B("http://u")})),
                       Frame24("WXXX", Cat({{0}, B("home"), {0}, B("http://h")}))}),
                  300);
  MemFile f(tag);
  TTags t;
  f.Load(t);
  EXPECT_EQ(t.TypeCount("ALBUMARTIST"), 2);
  EXPECT_EQ(t.GetTag("URL"), "http://u");
  EXPECT_EQ(t.GetTag("home"), "http://h");
  t.SetTag("TITLE", "x");
  ASSERT_EQ(f.Save(t), 0);
  EXPECT_EQ(t.ID3v2Tag->GetUnicodeText("TPE2"), "Band");
  std::vector<std::string> v;
  EXPECT_GE(t.ID3v2Tag->FindTXXXByDescriptionMultiple("ALBUMARTIST", v), 0);
  EXPECT_EQ(v, std::vector<std::string>({"Other"}));
  // One value of a multi-valued TXXX goes alone; the URL item takes its own WXXX frame.
  for (int i = 0; i < t.Count(); ++i)
    if (t.Tags[size_t(i)]->Name == "MULTI" && t.Tags[size_t(i)]->Value == "a") t.Delete(i);
  t.Delete("URL");
  ASSERT_EQ(f.Save(t), 0);
  TTags r;
  f.Load(r);
  EXPECT_EQ(Items(r, "MULTI"), std::vector<Item>({{"MULTI", "b", "   ", "MULTI"}}));
  EXPECT_EQ(r.TypeCount("URL"), 0);
  EXPECT_EQ(r.GetTag("home"), "http://h");
}

TEST(Id3v2Mapping, PicturesNotLoadedAreKept) {
  Bytes apic = Cat({{0}, B("image/png"), {0}, {3}, {0}, {0x89, 'P', 'N', 'G'}});
  MemFile f(Tag(3, 0, Cat({Frame23("TIT2", Latin("t")), Frame23("APIC", apic)}), 100));
  TTags t;
  t.ParseCoverArts = false;
  f.Load(t);
  EXPECT_EQ(t.CoverArtCount(), 0);
  t.SetTag("TITLE", "changed");
  ASSERT_EQ(f.Save(t), 0);
  TTags r;
  f.Load(r);
  ASSERT_EQ(r.CoverArtCount(), 1);
  EXPECT_EQ(r.CoverArts[0]->Stream, Bytes({0x89, 'P', 'N', 'G'}));
  EXPECT_EQ(r.GetTag("TITLE"), "changed");
}

TEST(Id3v2Mapping, EncryptedFramesStayOutAndComeBackUnchanged) {
  Bytes enc = Frame24("TIT2", Cat({{0x80}, {1, 2, 3}}), 0x0004);
  Bytes tag = Tag(4, 0, Cat({enc, Frame24("TALB", Latin("a"))}), 100);
  MemFile f(tag);
  TTags t;
  f.Load(t);
  EXPECT_EQ(t.TypeCount("TITLE"), 0);
  t.SetTag("ALBUM", "b");
  ASSERT_EQ(f.Save(t), 0);
  Bytes now = f.TagBytes();
  EXPECT_NE(std::search(now.begin(), now.end(), enc.begin(), enc.end()), now.end());
}

TEST(Id3v2Mapping, NoFramesLeftRemovesTheTag) {
  MemFile f(Tag(3, 0, Frame23("TIT2", Latin("t")), 10));
  TTags t;
  f.Load(t);
  t.Delete("TITLE");
  ASSERT_EQ(f.Save(t), 0);
  EXPECT_EQ(f.ms.bytes(), Audio(2000));
}

TEST(Id3v2Mapping, SaveForContentDropsSeekAndLengthFrames) {
  MemFile f(Tag(3, 0, Cat({Frame23("TLEN", Latin("1000")), Frame23("SEFC", {0, 0, 0, 1}), Frame23("TIT2", Latin("t"))})));
  TTags t;
  f.Load(t);
  t.PrepareID3v2ForContentSave();
  EXPECT_EQ(t.ID3v2Tag->FrameExists("TLEN"), -1);
  EXPECT_EQ(t.ID3v2Tag->FrameExists("SEFC"), -1);
  std::vector<TNativeTagInfo> info;
  t.DescribeID3v2(info);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].type, "ID3v2");
  EXPECT_EQ(info[0].version, "2.3");
}

}  // namespace
}  // namespace bexo::test
