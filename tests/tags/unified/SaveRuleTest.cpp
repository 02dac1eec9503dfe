// A save writes what the edit changed into every tag the file carries, and leaves every other item,
// frame, atom, chunk field, attribute and picture of those tags as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "cli/Loading.h"
#include "core/Text.h"
#include "formats/ape/APEv2Tag.h"
#include "formats/flac/FlacTag.h"
#include "formats/id3v1/ID3v1Tag.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "formats/ogg/OggTag.h"
#include "support/TestSupport.h"
#include "tags/Tags.h"

namespace bexo {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;  // field id, everything it holds

std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Every native tag of a loaded set, field by field, as stored.
std::map<std::string, Fields> Natives(const TTags& t) {
  std::map<std::string, Fields> out;
  for (const auto& info : t.NativeTagInfos()) {
    Fields& f = out[info.type];
    for (const auto& field : info.fields) {
      std::string v = field.value;
      for (const auto& [k, x] : field.extra) v += "|" + k + "=" + x;
      f.emplace_back(field.id, v);
    }
  }
  if (t.ID3v2Tag->Loaded) {
    Fields& f = out["ID3v2"];
    f.clear();
    for (const auto* frame : t.ID3v2Tag->Frames) f.emplace_back(frame->ID, Text(frame->Data));
  }
  if (t.APEv2Tag->Loaded) {
    Fields& f = out["APEv2"];
    for (const auto& frame : t.APEv2Tag->Frames)
      f.emplace_back(text::AsciiUpper(frame->Name), frame->Name + "|" + std::to_string(frame->ItemFlags) + "|" + Text(frame->Stream));
  }
  // Comments with the bytes a save writes for them (the name's case, bytes that are not UTF-8).
  if (t.FlacTag->Loaded) {
    Fields& f = out["FLAC"];
    f.clear();
    for (const auto& c : t.FlacTag->Tags) f.emplace_back(c.Name, c.Bytes());
  }
  if (t.OggVorbisAndOpusTag->Loaded) {
    Fields& f = out["Ogg"];
    f.clear();
    for (const auto& c : t.OggVorbisAndOpusTag->Frames) f.emplace_back(c.Name, c.Bytes());
  }
  if (t.ID3v1Tag->Loaded) {
    const TID3v1Tag& v1 = *t.ID3v1Tag;
    out["ID3v1"] = {{"TITLE", v1.Title},   {"ARTIST", v1.Artist}, {"ALBUM", v1.Album},
                    {"YEAR", v1.Year},     {"COMMENT", v1.Comment}, {"TRACK", std::to_string(v1.Track)},
                    {"GENRE", v1.Genre}};
  }
  if (t.FlacTag->Loaded)
    for (const auto& p : t.FlacTag->Pictures) out["FLAC"].emplace_back("PICTURE", Text(p));
  return out;
}

// The fields of each format an edit of a name (or of the pictures) may change.
using Allowed = std::map<std::string, std::vector<std::string>>;
const Allowed kTitleFields = {{"ID3v2", {"TIT2"}}, {"APEv2", {"TITLE"}},   {"FLAC", {"TITLE"}},
                              {"Ogg", {"TITLE"}},   {"MP4", {"\xC2\xA9nam"}}, {"WAV", {"INAM"}},
                              {"WMA", {"Title"}},   {"Lyrics3", {"ETT"}},     {"ID3v1", {"TITLE"}}};
const Allowed kArtistFields = {{"ID3v2", {"TPE1"}}, {"APEv2", {"ARTIST"}},   {"FLAC", {"ARTIST"}},
                               {"Ogg", {"ARTIST"}},  {"MP4", {"\xC2\xA9" "ART"}}, {"WAV", {"IART"}},
                               {"WMA", {"Author"}},  {"Lyrics3", {"EAR"}},     {"ID3v1", {"ARTIST"}}};
const Allowed kPictureFields = {{"ID3v2", {"APIC"}},
                                {"APEv2", {"COVER ART (FRONT)", "COVER ART (BACK)", "COVER ART (MEDIA)"}},
                                {"FLAC", {"PICTURE"}},
                                {"Ogg", {"METADATA_BLOCK_PICTURE"}},
                                {"MP4", {"covr"}},
                                {"WMA", {"WM/Picture"}}};

Fields Without(const Fields& f, const std::vector<std::string>& ids) {
  Fields out;
  for (const auto& x : f)
    if (std::find(ids.begin(), ids.end(), x.first) == ids.end()) out.push_back(x);
  return out;
}

const std::vector<uint8_t> kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

struct Edit {
  const char* what;
  std::function<void(TTags&)> apply;
  const Allowed& fields;
  std::function<void(const TTags&)> check;  // what the edited file reads back
  bool twiceIsOnce;                           // a second time changes nothing
};

TEST(SaveRule, EachTagTheFileCarriesChangesOnlyWhatTheEditNamed) {
  const std::string kTitle = "Neuer Titel \xE2\x80\x94 \xE6\x96\xB0";
  const Edit edits[] = {
      {"set TITLE", [&](TTags& t) { t.SetTag("TITLE", kTitle); }, kTitleFields,
       [&](const TTags& t) { EXPECT_EQ(t.GetTag("TITLE"), kTitle); }, true},
      {"add ARTIST", [](TTags& t) { t.Add("ARTIST")->Value = "Zweiter"; }, kArtistFields,
       [](const TTags& t) {
         std::vector<std::string> v;
         t.GetMultipleList("ARTIST", v);
         // A WAV INFO item holds one text: several values are joined.
         EXPECT_TRUE(std::any_of(v.begin(), v.end(), [](const std::string& s) { return s.ends_with("Zweiter"); }));
       },
       true},
      {"add a picture",
       [](TTags& t) {
         TCoverArt* c = t.AddCoverArt("Cover art", kPng, "image/png");
         c->CoverType = 6;
         c->Description = "media";
       },
       kPictureFields,
       [](const TTags& t) {
         EXPECT_TRUE(std::any_of(t.CoverArts.begin(), t.CoverArts.end(),
                                 [](const auto& c) { return c->Stream == kPng; }));
       },
       false},
  };
  test::TempDir dir;
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(test::CorpusDir())) {
    if (!e.is_regular_file() || e.path().extension() == ".json" || e.path().extension() == ".md") continue;
    ++files;
    for (const auto& edit : edits) {
      SCOPED_TRACE(e.path().filename().string() + ": " + edit.what);
      auto path = dir.CopyFromCorpus(e.path().filename().string()).string();
      TTags t;
      ASSERT_EQ(cli::LoadForReading(t, path), 0);
      auto before = Natives(t);
      auto bytes = test::ReadFileBytes(path);
      // No edit: not a byte written.
      ASSERT_EQ(t.SaveToFile(path), 0);
      EXPECT_FALSE(t.Changes().Any());
      EXPECT_EQ(test::ReadFileBytes(path), bytes);

      edit.apply(t);
      ASSERT_EQ(t.SaveToFile(path), 0);
      EXPECT_FALSE(t.Changes().Any()) << "the saved set is the new baseline";
      TTags back;
      ASSERT_EQ(cli::LoadForReading(back, path), 0);
      edit.check(back);
      auto after = Natives(back);
      for (const auto& [type, fields] : after) {
        if (!before.count(type)) {
          // A file without its own kind's tag gets one, holding the whole set.
          EXPECT_EQ(type, "ID3v2");
          continue;
        }
        auto allowed = edit.fields.count(type) ? edit.fields.at(type) : std::vector<std::string>{};
        EXPECT_EQ(Without(fields, allowed), Without(before[type], allowed)) << type;
      }
      for (const auto& [type, fields] : before) EXPECT_TRUE(after.count(type)) << type << " is gone";

      // The same edit once more changes nothing.
      if (edit.twiceIsOnce) {
        auto saved = test::ReadFileBytes(path);
        edit.apply(back);
        ASSERT_EQ(back.SaveToFile(path), 0);
        EXPECT_EQ(test::ReadFileBytes(path), saved);
      }
    }
  }
  EXPECT_GE(files, 32);
}

// A file carrying a Unicode ID3v2 tag beside ID3v1 and Lyrics3: the ID3v1 fields and the extended
// Lyrics3 fields keep their own spellings; only the title follows the edit.
TEST(SaveRule, Id3v1AndLyrics3KeepTheirOwnSpellings) {
  test::TempDir dir;
  auto path = dir.CopyFromCorpus("p08-mpeg1-l3-lyrics3v2-id3v11.mp3").string();
  {
    TTags t;
    ASSERT_EQ(t.LoadFromFile(path), 0);
    TTags unicode;
    unicode.SetTag("ARTIST", "\xD0\x91\xD1\x8C\xD0\xBE\xD1\x80\xD0\xBA");
    unicode.SetTag("ALBUM", "\xE5\xA4\x9C\xE3\x81\xAE");
    unicode.FileName = path;
    ASSERT_EQ(unicode.SaveToFile(path, ttID3v2), 0);
  }
  TTags t;
  ASSERT_EQ(t.LoadFromFile(path), 0);
  ASSERT_TRUE(t.ID3v2Tag->Loaded && t.ID3v1Tag->Loaded && t.ID3v1Tag->LyricsSize() > 0);
  const TID3v1Tag old = *t.ID3v1Tag;
  t.SetTag("TITLE", "Plain title");
  ASSERT_EQ(t.SaveToFile(path), 0);
  TID3v1Tag v1;
  ASSERT_EQ(v1.LoadFromFile(path), 0);
  EXPECT_EQ(v1.Title, "Plain title");
  EXPECT_EQ(v1.Artist, old.Artist);
  EXPECT_EQ(v1.Album, old.Album);
  EXPECT_EQ(v1.Comment, old.Comment);
  auto field = [](TID3v1Tag& tag, const char* id) {
    auto* f = tag.FindLyricsFrame(id);
    return f ? f->Data : std::string("(none)");
  };
  TID3v1Tag oldCopy = old;
  EXPECT_EQ(field(v1, "EAR"), field(oldCopy, "EAR"));
  EXPECT_EQ(field(v1, "EAL"), field(oldCopy, "EAL"));
  EXPECT_EQ(field(v1, "ETT"), "Plain title");
}

// Files of no kind the library knows get no tag, unless their extension names a format whose files
// carry APEv2 tags.
TEST(SaveRule, FilesOfUnknownKindGetNoTag) {
  test::TempDir dir;
  std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  jpeg.resize(600, 0x20);
  const std::pair<const char*, int> cases[] = {
      {"cover.jpg", urFormatNotSupported}, {"notes.txt", urFormatNotSupported}, {"clip.mkv", urFormatNotSupported},
      {"stream.ac3", urFormatNotSupported}, {"module.xm", urFormatNotSupported},
      {"a.tak", 0}, {"a.TTA", 0}, {"a.ofs", 0}, {"a.aac", 0}};
  for (const auto& [name, result] : cases) {
    SCOPED_TRACE(name);
    auto path = (dir / name).string();
    test::WriteFileBytes(path, jpeg);
    TTags t;
    ASSERT_EQ(t.LoadFromFile(path), 0);
    t.SetTag("TITLE", "x");
    EXPECT_EQ(t.SaveToFile(path), result);
    TTags back;
    ASSERT_EQ(back.LoadFromFile(path), 0);
    if (result != 0) {
      EXPECT_EQ(test::ReadFileBytes(path), jpeg);
      continue;
    }
    EXPECT_TRUE(back.APEv2Tag->Loaded);
    EXPECT_EQ(back.GetTag("TITLE"), "x");
  }
}

}  // namespace
}  // namespace bexo
