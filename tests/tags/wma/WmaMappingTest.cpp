/*
 * Checks how ASF/WMA attributes are read into the native WMA tag and the unified TTags set, and
 * how edits are saved back. The corpus tests compare a real file with its expected JSON and with
 * the `show --json` command. A parameterised suite applies four edits and then checks several
 * things: the bytes from the Data object on are unchanged, the header's file size field is right,
 * a repeat save is byte-identical, and, when ffmpeg is present, the decoded audio and ffprobe's
 * tags still match. The WmaMapping fixture builds small files with the AsfBuilder helpers, and
 * Stored reads them back through a fresh native tag.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

#include "core/Checksum.h"
#include "formats/id3v1/ID3v1Tag.h"
#include "formats/wma/AsfBuilder.h"
#include "formats/wma/WMATag.h"
#include "support/TestSupport.h"
#include "tags/Tags.h"

namespace bexo {
namespace {

using namespace asftest;
using json = nlohmann::json;
constexpr const char* kP30 = "p30-wma-wmav2-128k.wma";

// The expected file keeps the media file's extension in its name, so kP30 maps to
// expected/p30-wma-wmav2-128k.wma.json.
json Expected(const std::string& name) {
  std::ifstream in(test::CorpusDir() / "expected" / (name + ".json"));
  return json::parse(in);
}

// The buffer length and the file size are both the full byte count, so the parser sees the whole
// file. A failed parse is a non-fatal failure and still returns h.
asf::TAsfHeader Header(const std::filesystem::path& p) {
  Bytes b = test::ReadFileBytes(p);
  asf::TAsfHeader h;
  EXPECT_EQ(asf::ParseAsfHeader(b.data(), b.size(), b.size(), h), asf::TAsfRead::Ok);
  return h;
}

// The Data object and everything after it.
Bytes Tail(const std::filesystem::path& p) {
  Bytes b = test::ReadFileBytes(p);
  asf::TAsfHeader h = Header(p);
  // headerSize is the offset where the Data object begins. It is cast to long for the iterator
  // offset, and the file is read a second time through Header.
  return Bytes(b.begin() + long(h.headerSize), b.end());
}

// Keeps the unified set's order and matches the name exactly, so it returns every value of a
// multi-valued field such as ARTIST.
std::vector<std::string> Values(const TTags& t, const std::string& name) {
  std::vector<std::string> v;
  for (const auto& i : t.Tags)
    if (i->Name == name) v.push_back(i->Value);
  return v;
}

// Collects the command's standard output in 4096-byte chunks until fread returns 0. It gives an
// empty string if popen fails and ignores the exit status.
std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// std::system gives 0 only when the probe command runs and exits successfully; its output is
// discarded.
bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// Each native frame gets its ASF type name recorded under its attribute name. Cover art is
// compared by the SHA-256 of the decoded picture data, and every other attribute by its text. Both
// are then checked per name against the expected JSON.
TEST(WmaCorpus, ReadsTheAttributesPicturesAndStream) {
  json e = Expected(kP30);
  TTags t;
  ASSERT_EQ(t.LoadFromFile(test::CorpusFile(kP30)), 0);
  const TWMATag& w = *t.WMATag;
  ASSERT_TRUE(w.Loaded);
  std::map<std::string, std::vector<std::string>> texts, types;
  std::vector<std::string> pictureHashes;
  for (const auto& f : w.Frames) {
    // Built once. at() throws for any format other than these four, which would fail the test.
    static const std::map<WMT_ATTR_DATATYPE, std::string> typeName = {
        {WMT_TYPE_STRING, "ASFUnicodeAttribute"}, {WMT_TYPE_DWORD, "ASFDWordAttribute"},
        {WMT_TYPE_BOOL, "ASFBoolAttribute"}, {WMT_TYPE_BINARY, "ASFByteArrayAttribute"}};
    types[f->Name].push_back(typeName.at(f->Format));
    if (f->IsCoverArt()) {
      TWMAPicture p;
      ASSERT_TRUE(DecodeWMAPicture(f->Stream, p));
      pictureHashes.push_back(checksum::Sha256Hex(p.data));
    } else {
      texts[f->Name].push_back(f->GetAsText());
    }
  }
  // Only names listed in the expected file are compared here; the count check below bounds how
  // many frames there may be in all.
  for (const auto& [name, values] : e["native_tags"].items()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(types[name], e["native_value_types"][name].get<std::vector<std::string>>());
    if (name == "WM/Picture") {
      std::vector<std::string> want;
      for (const auto& p : values) want.push_back(p["sha256"]);
      EXPECT_EQ(pictureHashes, want);
    } else {
      EXPECT_EQ(texts[name], values.get<std::vector<std::string>>());
    }
  }
  // 22 native attributes, counting repeated names such as both artists separately.
  EXPECT_EQ(w.Count(), 22);

  // The unified view: both artists and genres, both pictures with their types.
  EXPECT_EQ(Values(t, "ARTIST"), (std::vector<std::string>{"Björk Guðmundsdóttir", "Αλέξης Κωνσταντίνου"}));
  EXPECT_EQ(Values(t, "GENRE"), (std::vector<std::string>{"Electronic", "Trip-Hop"}));
  EXPECT_EQ(t.GetTag("TRACKNUMBER"), "3");
  EXPECT_EQ(t.GetTag("DISC"), "1/2");
  ASSERT_EQ(t.CoverArtCount(), 2);
  EXPECT_EQ(t.CoverArts[0]->CoverType, 3u);
  EXPECT_EQ(t.CoverArts[1]->MIMEType, "image/png");

  const TSourceAudioAttributes& a = *t.SourceAudioAttributes;
  EXPECT_EQ(a.Channels(), e["stream"]["channels"].get<int>());
  EXPECT_EQ(a.SamplesPerSec(), e["stream"]["sample_rate"].get<uint32_t>());
  EXPECT_EQ(a.BitsPerSample(), 16);  // the WAVEFORMATEX says 16; the expected file lists none
  // The tolerance is 0.5% of 2.042 s, about 0.0102 s.
  EXPECT_NEAR(a.PlayTime(), 2.042, 2.042 * 0.005);
  EXPECT_EQ(a.BitRate(), 128);
}

// Reads the first element of the CLI's JSON array. If several native entries had type WMA, the
// loop would keep the last one.
TEST(WmaCorpus, ShowListsEveryAttributeWithItsPlace) {
  auto r = test::RunCli({"show", "--json", test::CorpusFile(kP30).string()});
  ASSERT_EQ(r.status, 0) << r.err;
  json j = json::parse(r.out)[0];
  json wma;
  for (const auto& n : j["native"])
    if (n["type"] == "WMA") wma = n;
  ASSERT_FALSE(wma.is_null());
  EXPECT_EQ(wma["version"], "ASF");
  EXPECT_EQ(wma["size"], 3744);
  ASSERT_EQ(wma["fields"].size(), 22u);
  // Field positions follow the stored order: index 8 sits in the Extended Content Description
  // object, index 19 in the Metadata Library.
  json track = wma["fields"][8];
  EXPECT_EQ(track["id"], "WM/TrackNumber");
  EXPECT_EQ(track["type"], "DWORD");
  EXPECT_EQ(track["object"], "Extended Content Description");
  EXPECT_EQ(wma["fields"][19]["object"], "Metadata Library");
}

enum class Edit { Title, LongComment, RemoveAll, AddPicture };

class WmaCorpusEdit : public ::testing::TestWithParam<Edit> {};

// Each edit goes through the unified set on a copy of the corpus file. The header is captured
// before the edit so the edit can be checked against the untouched parts.
TEST_P(WmaCorpusEdit, SavesReadsBackAndKeepsTheRest) {
  test::TempDir dir;
  auto path = dir.CopyFromCorpus(kP30);
  asf::TAsfHeader before = Header(path);
  Bytes tailBefore = Tail(path);
  // 3000 characters is long enough to exercise a large string attribute, and the picture is eight
  // arbitrary bytes.
  const std::string comment(3000, 'c');
  const Bytes picture = {0x89, 0x50, 0x4E, 0x47, 1, 2, 3, 4};

  TTags t;
  ASSERT_EQ(t.LoadFromFile(path), 0);
  switch (GetParam()) {
    case Edit::Title: t.SetTag("TITLE", "A new title"); break;
    case Edit::LongComment: t.Add("COMMENT")->Value = comment; break;
    case Edit::RemoveAll:
      while (t.Count() > 0) t.Delete(t.Count() - 1);
      t.DeleteAllCoverArts();
      break;
    case Edit::AddPicture: t.AddCoverArt("new", picture, "image/png")->CoverType = 6; break;
  }
  ASSERT_EQ(t.SaveToFile(path), 0);
  // The header may grow or shrink, but the Data object and everything after it must move over
  // unchanged.
  EXPECT_EQ(Tail(path), tailBefore);
  asf::TAsfHeader after = Header(path);
  // After the header changes size, the stored file size must still equal the size on disk.
  EXPECT_EQ(after.fileSizeField, std::filesystem::file_size(path));

  TTags back;
  ASSERT_EQ(back.LoadFromFile(path), 0);
  switch (GetParam()) {
    case Edit::Title: EXPECT_EQ(back.GetTag("TITLE"), "A new title"); break;
    case Edit::LongComment:
      // Add appends, so the file's own comment stays first and the new one is the second value.
      EXPECT_EQ(Values(back, "COMMENT").size(), 2u);
      EXPECT_EQ(Values(back, "COMMENT")[1], comment);
      break;
    case Edit::RemoveAll:
      EXPECT_EQ(back.Count(), 0);
      EXPECT_EQ(back.CoverArtCount(), 0);
      break;
    case Edit::AddPicture:
      ASSERT_EQ(back.CoverArtCount(), 3);
      EXPECT_EQ(back.CoverArts[2]->Stream, picture);
      EXPECT_EQ(back.CoverArts[2]->CoverType, 6u);
      break;
  }
  if (GetParam() != Edit::RemoveAll) {
    // Unedited attributes keep object, type and bytes.
    for (const auto& a : before.attributes) {
      // Only the Title edit may change the Title attribute; every other attribute in the old
      // header needs a stored twin in the new one.
      if (GetParam() == Edit::Title && a.name == "Title") continue;
      bool found = false;
      for (const auto& b : after.attributes) found = found || a.SameStored(b);
      EXPECT_TRUE(found) << a.name;
    }
    EXPECT_EQ(back.GetTag("TRACKNUMBER"), "3");
    EXPECT_EQ(Values(back, "ARTIST").size(), 2u);
  }

  // A second identical save changes no byte.
  Bytes once = test::ReadFileBytes(path);
  // Saves the reloaded tags without changes; the file must come out byte for byte the same.
  ASSERT_EQ(back.SaveToFile(path), 0);
  EXPECT_EQ(test::ReadFileBytes(path), once);

  // Reached only after all the byte-level checks have run; without ffmpeg the remaining checks are
  // marked skipped.
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  json e = Expected(kP30);
  // ffmpeg's md5 muxer prints "MD5=<hex>" and a newline for the decoded audio stream, so any
  // damage to the Data object would change it.
  std::string md5 = Shell("ffmpeg -v error -i '" + path.string() + "' -map 0:a -f md5 - 2>/dev/null");
  EXPECT_EQ(md5, "MD5=" + e["audio_md5"].get<std::string>() + "\n");
  json probe = json::parse(Shell("ffprobe -v error -of json -show_entries format_tags '" + path.string() + "'"));
  // A file with no tags has no "tags" key; the empty-object default lets RemoveAll test contains.
  json tags = probe["format"].value("tags", json::object());
  switch (GetParam()) {
    case Edit::Title: EXPECT_EQ(tags["title"], "A new title"); break;
    case Edit::RemoveAll: EXPECT_FALSE(tags.contains("title")); break;
    // LongComment and AddPicture do not touch the title, so it must match the corpus file's
    // expected value.
    default: EXPECT_EQ(tags["title"], e["ffprobe_tags"]["format"]["title"]); break;
  }
  if (GetParam() != Edit::RemoveAll) {
    EXPECT_EQ(tags["album"], e["ffprobe_tags"]["format"]["album"]);
  }
}

INSTANTIATE_TEST_SUITE_P(Edits, WmaCorpusEdit,
                         ::testing::Values(Edit::Title, Edit::LongComment, Edit::RemoveAll, Edit::AddPicture));

// A file built byte by byte, saved through the unified set.
class WmaMapping : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::filesystem::path path = dir / "f.wma";

  // Each call overwrites the file with File Properties, an audio stream, and the given Extended
  // Content attributes. A Metadata Library object is added inside a header extension only when the
  // library list is non-empty. Padding comes last.
  void Write(const std::vector<Attr>& extended, const std::vector<Attr>& library = {}) {
    std::vector<Bytes> children = {FileProperties(30000000, 0), AudioStream(1, 22050, 16, 4000),
                                   ExtendedContent(extended)};
    if (!library.empty()) children.push_back(Extension(MetadataObject(asf::kMetadataLibraryGuid, library)));
    children.push_back(Padding(2000));
    test::WriteFileBytes(path, File(children));
  }
  // name → (type, text) of every stored attribute, in order.
  std::vector<std::pair<std::string, std::string>> Stored() {
    // A separate native tag reads the file exactly as stored, without the unified mapping. Each
    // entry is rendered as "TYPE:text".
    TWMATag w;
    EXPECT_EQ(w.LoadFromFile(path), 0);
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& f : w.Frames) out.emplace_back(f->Name, std::string(WmtTypeName(f->Format)) + ":" + f->GetAsText());
    return out;
  }
  using Pairs = std::vector<std::pair<std::string, std::string>>;
};

TEST_F(WmaMapping, TrackNumbersAndTotals) {
  // A "3/12" string is split into TRACKNUMBER 3 and TOTALTRACKS 12.
  Write({Str("WM/TrackNumber", "3/12")});
  TTags t;
  ASSERT_EQ(t.LoadFromFile(path), 0);
  EXPECT_EQ(t.GetTag("TRACKNUMBER"), "3");
  EXPECT_EQ(t.GetTag("TOTALTRACKS"), "12");
  // Nothing changed: nothing written.
  ASSERT_EQ(t.SaveToFile(path), 0);
  EXPECT_EQ(Stored(), (Pairs{{"WM/TrackNumber", "STRING:3/12"}}));

  // Changing the total keeps the track and writes the zero-based WM/Track beside it.
  t.SetTag("TOTALTRACKS", "14");
  ASSERT_EQ(t.SaveToFile(path), 0);
  // WM/Track is zero-based, so track 3 is written as 2.
  EXPECT_EQ(Stored(), (Pairs{{"WM/TrackNumber", "STRING:3/14"}, {"WM/Track", "STRING:2"}}));

  Write({{"WM/Track", asf::adtDword, U32(4)}});
  TTags only;
  ASSERT_EQ(only.LoadFromFile(path), 0);
  // A DWORD WM/Track of 4 gives track number 4 + 1 = 5.
  EXPECT_EQ(only.GetTag("TRACKNUMBER"), "5");

  // The zero-based attribute stands in only where the track number is missing, whichever comes first.
  Write({{"WM/Track", asf::adtDword, U32(2)}, Str("WM/TrackNumber", "3/12")});
  TTags both;
  ASSERT_EQ(both.LoadFromFile(path), 0);
  // Both attributes are present, but only one TRACKNUMBER appears, taken from WM/TrackNumber.
  EXPECT_EQ(both.TypeCount("TRACKNUMBER"), 1);
  EXPECT_EQ(both.GetTag("TRACKNUMBER"), "3");
  EXPECT_EQ(both.GetTag("TOTALTRACKS"), "12");
}

// Edits through the unified set must keep each stored attribute's type and its object. Names that
// are not mapped must survive untouched, and repeated names must stay separate values.
TEST_F(WmaMapping, ChangedValuesKeepTheirTypeAndSeveralValuesStay) {
  Write({{"WM/BeatsPerMinute", asf::adtDword, U32(120)}, Str("WM/Genre", "Rock"),
         {"WM/Blob", asf::adtBytes, Bytes{1, 2, 3}}, Str("WMFSDKVersion", "12.0"),
         {"WM/Weird", 9, Bytes{4, 5}}, {"WM/IsCompilation", asf::adtBool, U32(1)}},
        {Str("WM/Genre", "Pop"), Str("WM/Mood", "Calm", 2)});
  TTags t;
  ASSERT_EQ(t.LoadFromFile(path), 0);
  EXPECT_EQ(t.Exists("WMFSDKVersion"), -1);  // stream descriptions stay out of the unified set
  EXPECT_EQ(t.Exists("WM/Blob"), -1);
  EXPECT_EQ(t.Exists("WM/Mood"), -1);         // another stream's attribute
  // BPM maps to the existing DWORD WM/BeatsPerMinute, so "128" is stored as DWORD 128.
  t.SetTag("BPM", "128");
  // A native attribute name can be set directly; the BOOL type is kept.
  t.SetTag("WM/IsCompilation", "0");
  t.Add("GENRE")->Value = "Jazz";
  t.Add("Duration")->Value = "5";              // derived: never written
  t.Add("IsVBR")->Value = "1";                 // stored: written
  ASSERT_EQ(t.SaveToFile(path), 0);
  // Extended Content attributes come first with IsVBR appended to them, then the library's
  // entries. The added Jazz value comes last.
  EXPECT_EQ(Stored(), (Pairs{{"WM/BeatsPerMinute", "DWORD:128"},
                             {"WM/Genre", "STRING:Rock"},
                             {"WM/Blob", "BINARY:0"},
                             {"WMFSDKVersion", "STRING:12.0"},
                             {"WM/Weird", "BINARY:0"},
                             {"WM/IsCompilation", "BOOL:0"},
                             {"IsVBR", "STRING:1"},
                             {"WM/Genre", "STRING:Pop"},
                             {"WM/Mood", "STRING:Calm"},
                             {"WM/Genre", "STRING:Jazz"}}));
  // The unknown type 9 reads back as BINARY text but is written with its original type number.
  asf::TAsfHeader h = Header(path);
  for (const auto& a : h.attributes)
    if (a.name == "WM/Weird") {
      EXPECT_EQ(a.type, 9);
    }

  // Deleting one of several values removes only that one; the last removes the name.
  TTags d;
  ASSERT_EQ(d.LoadFromFile(path), 0);
  // Exists gives the first GENRE, Rock, so Pop and Jazz remain.
  d.Delete(d.Exists("GENRE"));
  ASSERT_EQ(d.SaveToFile(path), 0);
  TTags e;
  ASSERT_EQ(e.LoadFromFile(path), 0);
  EXPECT_EQ(Values(e, "GENRE"), (std::vector<std::string>{"Pop", "Jazz"}));
  // Clear drops every GENRE value, so no WM/Genre attribute may be stored afterwards.
  e.Clear("GENRE");
  ASSERT_EQ(e.SaveToFile(path), 0);
  for (const auto& [name, value] : Stored()) EXPECT_NE(name, "WM/Genre");
}

TEST_F(WmaMapping, ContentDescriptionRatingStaysApartFromTheSharedRating) {
  // The Content Description object holds the title "T" and the rating "PG", while
  // WM/SharedUserRating sits in Extended Content.
  test::WriteFileBytes(path, File({FileProperties(30000000, 0), ContentDescription("T", "", "", "", "PG"),
                                   ExtendedContent({Str("WM/SharedUserRating", "50")}), Padding(500)}));
  TTags t;
  ASSERT_EQ(t.LoadFromFile(path), 0);
  t.SetTag("TITLE", "U");
  ASSERT_EQ(t.SaveToFile(path), 0);
  // Editing the title leaves the Content Description rating and the shared rating as two separate
  // attributes.
  EXPECT_EQ(Stored(), (Pairs{{"Title", "STRING:U"}, {"Rating", "STRING:PG"}, {"WM/SharedUserRating", "STRING:50"}}));
}

TEST_F(WmaMapping, PicturesKeptWhenNotParsedOrNotDecodable) {
  // The first picture is a valid encoding; broken cannot be decoded as a picture.
  TWMAPicture p{3, "image/jpeg", "front", {0xFF, 0xD8, 0, 1}};
  Bytes broken{3, 0xFF, 0xFF, 0, 0, 'x', 0};
  Write({{"WM/Picture", asf::adtBytes, EncodeWMAPicture(p)}, {"WM/Picture", asf::adtBytes, broken}});
  TTags t;
  // With cover-art parsing off, neither picture reaches CoverArts, yet the save must still write
  // both.
  t.ParseCoverArts = false;
  ASSERT_EQ(t.LoadFromFile(path), 0);
  EXPECT_EQ(t.CoverArtCount(), 0);
  t.SetTag("TITLE", "x");
  ASSERT_EQ(t.SaveToFile(path), 0);
  int pictures = 0;
  for (const auto& [name, value] : Stored()) pictures += name == "WM/Picture";
  EXPECT_EQ(pictures, 2);

  TTags u;
  ASSERT_EQ(u.LoadFromFile(path), 0);
  // When parsing is on, only the decodable picture becomes cover art.
  ASSERT_EQ(u.CoverArtCount(), 1);
  // Deleting all cover art removes only the decoded picture; the undecodable one stays
  // byte-identical.
  u.DeleteAllCoverArts();
  ASSERT_EQ(u.SaveToFile(path), 0);
  asf::TAsfHeader h = Header(path);
  pictures = 0;
  for (const auto& a : h.attributes)
    if (a.name == "WM/Picture") {
      ++pictures;
      EXPECT_EQ(a.value, broken);
    }
  EXPECT_EQ(pictures, 1);
}

TEST_F(WmaMapping, NotAsfAndStreamsAreRefused) {
  // 500 bytes of 0x33 form no ASF header. Loading still returns 0, but a WMA save must fail and
  // leave the file as it was.
  Bytes junk(500, 0x33);
  test::WriteFileBytes(path, junk);
  TTags t;
  ASSERT_EQ(t.LoadFromFile(path), 0);
  t.SetTag("TITLE", "x");
  EXPECT_EQ(t.SaveToFile(path, ttWMA), urWmaHeaderInfo);
  EXPECT_EQ(test::ReadFileBytes(path), junk);

  Write({Str("WM/Genre", "Rock")});
  TTags w;
  ASSERT_EQ(w.LoadFromFile(path), 0);
  TMemoryStream s(test::ReadFileBytes(path));
  // A stream save as ttWMA is refused with urFormatNotSupported, and ttAutomatic with urAnyOther.
  EXPECT_EQ(w.SaveToStream(s, true, ttWMA), urFormatNotSupported);
  EXPECT_EQ(w.SaveToStream(s, true, ttAutomatic), urAnyOther);  // nothing else may go into ASF
}

// The native writer also rewrites an ASF header held in memory: the audio after it goes over unchanged.
TEST_F(WmaMapping, AnAppendedId3v1TagNeitherHidesNorOverwritesTheAttributes) {
  // A UTF-8 album; the ID3v1 copy appended below can hold only a single-byte form of it.
  const std::string kAlbum = "\xC3\x9C" "n" "\xC3\xAF" "c" "\xC3\xB6" "d" "\xC3\xA9" " \xE2\x99\xAB Vol. 2";
  Write({Str("WM/AlbumTitle", kAlbum), Str("WM/Year", "2019")});
  Bytes file = test::ReadFileBytes(path);
  auto field = [](const std::string& v, size_t n) {
    Bytes b(v.begin(), v.end());
    b.resize(n, 0);
    return b;
  };
  // The appended tag is 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128 bytes: the signature, title, artist,
  // album, year, an empty comment and genre byte 255.
  for (const Bytes& part : {field("TAG", 3), field("Old title", 30), field("Old artist", 30),
                            field("\xDC" "n" "\xEF" "c" "\xF6" "d" "\xE9" " ? Vol. 2", 30), field("1999", 4), field("", 30), Bytes{255}})
    file.insert(file.end(), part.begin(), part.end());
  test::WriteFileBytes(path, file);

  TTags t;
  ASSERT_EQ(t.LoadFromFile(path), 0);
  ASSERT_TRUE(t.ID3v1Tag->Loaded);
  // The album comes whole from the WMA attribute rather than from the shorter ID3v1 field.
  EXPECT_EQ(t.GetTag("ALBUM"), kAlbum);
  EXPECT_EQ(t.GetTag("TITLE"), "Old title");  // only the ID3v1 tag has one

  // An edit and a delete take, in both tags; the album the ID3v1 tag cannot hold stays whole.
  t.SetTag("TITLE", "New title");
  // ARTIST exists only in the ID3v1 tag, as "Old artist".
  t.Delete(t.Exists("ARTIST"));
  ASSERT_EQ(t.SaveToFile(path), 0);
  TTags back;
  ASSERT_EQ(back.LoadFromFile(path), 0);
  EXPECT_EQ(back.GetTag("TITLE"), "New title");
  EXPECT_EQ(back.Exists("ARTIST"), -1);
  EXPECT_EQ(back.GetTag("ALBUM"), kAlbum);
  EXPECT_EQ(back.ID3v1Tag->Title, "New title");
  // The new title must also reach the WMA side as a Content Description Title attribute.
  auto stored = Stored();
  EXPECT_NE(std::find(stored.begin(), stored.end(), std::pair<std::string, std::string>{"Title", "STRING:New title"}),
            stored.end());
}

TEST_F(WmaMapping, ATagSignatureInsideTheObjectsIsNoTag) {
  // "TAG" 128 bytes before the end, but inside an index object, or inside a Data object cut short.
  Bytes index(300, 0x11);
  // The padding object holds 300 bytes with "TAG" at offset 172. Appended as the file's last
  // object, this puts the signature exactly 128 bytes before the end.
  std::memcpy(index.data() + 300 - 128, "TAGFake title", 13);
  Bytes cut(400, 0x5A);
  // "TAG" sits at 400 - 50 - 128 = 222. Cutting 50 bytes off the file leaves it 128 bytes before
  // the new end.
  std::memcpy(cut.data() + 400 - 50 - 128, "TAGFake title", 13);
  Bytes withIndex = File({FileProperties(30000000, 0), AudioStream(1, 22050, 16, 4000), Padding(2000)});
  Bytes obj = Object(asf::kPaddingGuid, index);
  withIndex.insert(withIndex.end(), obj.begin(), obj.end());
  Bytes truncated = File({FileProperties(30000000, 0), AudioStream(1, 22050, 16, 4000), Padding(2000)}, cut);
  truncated.resize(truncated.size() - 50);
  for (const Bytes& file : {withIndex, truncated}) {
    test::WriteFileBytes(path, file);
    TTags t;
    ASSERT_EQ(t.LoadFromFile(path), 0);
    EXPECT_FALSE(t.ID3v1Tag->Loaded);
    EXPECT_EQ(t.Exists("TITLE"), -1);
    t.SetTag("TITLE", "Real title");
    ASSERT_EQ(t.SaveToFile(path), 0);
    Bytes saved = test::ReadFileBytes(path);
    ASSERT_GE(saved.size(), 128u);
    // The save must not treat the signature as a tag to overwrite, so the last 128 bytes stay as
    // they were.
    EXPECT_TRUE(std::equal(file.end() - 128, file.end(), saved.end() - 128));
  }
}

TEST_F(WmaMapping, NativeStreamSaveRewritesTheHeader) {
  Write({Str("WM/Genre", "Rock")});
  Bytes before = test::ReadFileBytes(path);
  TTags w;
  ASSERT_EQ(w.LoadFromFile(path), 0);
  // A title this long grows the header, so the Data object has to move within the stream.
  w.SetTag("TITLE", "A title long enough to move the Data object");
  // Called before the native save so the WMA tag holds the unified edits.
  w.PrepareWMATag();
  TMemoryStream s(before);
  ASSERT_EQ(w.WMATag->SaveToStream(s), 0);
  TTags again;
  ASSERT_EQ(again.LoadFromStream(s), 0);
  EXPECT_EQ(again.GetTag("TITLE"), "A title long enough to move the Data object");
  EXPECT_EQ(again.GetTag("GENRE"), "Rock");
  size_t oldTail = 100, n = s.bytes().size();
  ASSERT_GT(n, oldTail);
  // The last 100 bytes of the original stream must end the rewritten stream unchanged.
  EXPECT_TRUE(std::equal(before.end() - oldTail, before.end(), s.bytes().end() - oldTail));

  TMemoryStream junk(Bytes(500, 0x33));
  // Saving into a stream without an ASF header fails, TranslateResult maps the native code to
  // urWmaHeaderInfo, and the stream is left untouched.
  EXPECT_EQ(TTags::TranslateResult(ttWMA, w.WMATag->SaveToStream(junk)), urWmaHeaderInfo);
  EXPECT_EQ(junk.bytes(), Bytes(500, 0x33));
}

}  // namespace
}  // namespace bexo
