// bexo-tag on copies of the corpus MP3 files that carry ID3v1 (and Lyrics3): what `show` reads
// against what independent readers found, and `edit --tag id3v1` round trips that leave every byte
// before the ID3v1/Lyrics3 region alone.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "formats/id3v1/ID3v1Tag.h"
#include "support/TestSupport.h"

namespace bexo {
namespace {

using json = nlohmann::json;
using P = std::pair<std::string, std::string>;

// Runs the command-line tool on temp copies of three corpus MP3 files and checks what it shows and
// writes for ID3v1 and Lyrics3. Show parses one file's object from `show --json`, and NativeOf and
// LyricsFieldsOf pick native entries out of it. RegionStart finds where the ID3v1/Lyrics3 region
// begins, so an edit can be checked to leave every earlier byte alone. Each edit runs once with
// --dry-run, which must not change the file, then for real. The result is read back both through
// TID3v1Tag and through `show`.
const std::string kP01 = "p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3";
const std::string kP08 = "p08-mpeg1-l3-lyrics3v2-id3v11.mp3";
const std::string kP10 = "p10-mpeg1-l3-id3v11-only.mp3";

json Expected(const std::string& file) {
  // The expected JSON lives in the "expected" folder under the corpus directory.
  std::ifstream f(test::CorpusDir() / "expected" / (file + ".json"));
  return json::parse(f);
}

json Show(const std::string& path) {
  auto r = test::RunCli({"show", "--json", path});
  // The status and the one-element array are checked but not asserted; at(0) throws if the array
  // is empty.
  EXPECT_EQ(r.status, 0) << r.err;
  json all = json::parse(r.out);
  EXPECT_EQ(all.size(), 1u);
  return all.at(0);
}

std::vector<P> TagsOf(const json& file) {
  std::vector<P> out;
  // Items keep the order in which show lists them, so comparisons of TagsOf results also check
  // order.
  for (const auto& t : file.at("tags")) out.emplace_back(t.at("name"), t.at("value"));
  return out;
}

json NativeOf(const json& file, const std::string& type) {
  for (const auto& n : file.at("native"))
    if (n.at("type") == type) return n;
  // A missing native type gives a null json, which callers test with is_null().
  return nullptr;
}

std::vector<P> LyricsFieldsOf(const json& file) {
  std::vector<P> out;
  json l = NativeOf(file, "Lyrics3");
  // With no Lyrics3 entry the list is empty, the same as a Lyrics3 block with no fields.
  if (l.is_null()) return out;
  for (const auto& f : l.at("fields")) out.emplace_back(f.at("id"), f.at("value"));
  return out;
}

TID3v1Tag NativeTag(const std::filesystem::path& p) {
  TID3v1Tag t;
  // A failed load is reported as a test failure, but the tag is still returned.
  EXPECT_EQ(t.LoadFromFile(p.string()), 0);
  return t;
}

// Where the ID3v1/Lyrics3 region of a file begins.
int64_t RegionStart(const std::filesystem::path& p) {
  TID3v1Tag t = NativeTag(p);
  // With a Lyrics3 block the region starts at its offset; otherwise it is the last 128 bytes. For
  // example, a 100000-byte file without Lyrics3 gives 99872.
  return t.LyricsOffset() >= 0 ? t.LyricsOffset() : int64_t(std::filesystem::file_size(p)) - 128;
}

// ---- Reading the corpus --------------------------------------------------------------------------

TEST(Id3v1Cli, CorpusMatchesIndependentReaders) {
  for (const auto& name : {kP01, kP08, kP10}) {
    SCOPED_TRACE(name);
    json want = Expected(name).at("extra_tags");
    const json& v1 = want.at("id3v1");
    TID3v1Tag tag = NativeTag(test::CorpusFile(name));
    // Title and album may have been restored in full from Lyrics3; the ID3v1 text starts them.
    EXPECT_EQ(tag.Title.rfind(v1.at("title").get<std::string>(), 0), 0u) << tag.Title;
    EXPECT_EQ(tag.Album.rfind(v1.at("album").get<std::string>(), 0), 0u) << tag.Album;
    EXPECT_EQ(tag.Artist, v1.at("artist").get<std::string>());
    EXPECT_EQ(tag.Year, v1.at("year").get<std::string>());
    EXPECT_EQ(tag.Comment, v1.at("comment").get<std::string>());
    EXPECT_EQ(int(tag.Track), v1.at("track").get<int>());
    // GenreIndex maps the genre text back to its ID3v1 number, the form the expected file holds.
    EXPECT_EQ(int(GenreIndex(tag.Genre)), v1.at("genre").get<int>());

    json shown = Show(test::CorpusFile(name).string());
    EXPECT_EQ(shown.at("kind"), "fkMPEG");
    json native = NativeOf(shown, "ID3v1");
    ASSERT_FALSE(native.is_null());
    EXPECT_EQ(native.at("version"), v1.at("version"));
    // An ID3v1 tag has a fixed size of 128 bytes.
    EXPECT_EQ(native.at("size"), 128);
    if (want.contains("lyrics3v2")) {
      const json& l3 = want.at("lyrics3v2");
      json lyrics = NativeOf(shown, "Lyrics3");
      ASSERT_FALSE(lyrics.is_null());
      EXPECT_EQ(lyrics.at("version"), "2.00");
      EXPECT_EQ(lyrics.at("size"), l3.at("size"));
      EXPECT_EQ(tag.LyricsOffset(), l3.at("offset").get<int64_t>());
      std::vector<P> fields;
      // Each expected field is an [id, value] pair.
      for (const auto& f : l3.at("fields")) fields.emplace_back(f.at(0), f.at(1));
      EXPECT_EQ(LyricsFieldsOf(shown), fields);
    } else {
      EXPECT_TRUE(NativeOf(shown, "Lyrics3").is_null());
    }
  }
}

// p08 and p10 carry nothing but ID3v1 (and Lyrics3), so the unified items are theirs alone.
TEST(Id3v1Cli, UnifiedItemsOfTheId3v1OnlyFiles) {
  // The four items both files share come after the title, artist and album, in the order show
  // lists them.
  const std::vector<P> common = {{"YEAR", "2019"}, {"COMMENT", "ID3v1.1 comment here"}, {"TRACKNUMBER", "3"},
                                 {"GENRE", "Electronic"}};
  auto with = [&](std::vector<P> head) {
    head.insert(head.end(), common.begin(), common.end());
    return head;
  };
  EXPECT_EQ(TagsOf(Show(test::CorpusFile(kP10).string())),
            with({{"TITLE", "Nocturne for a Public Corpus"}, {"ARTIST", "Bjork G."}, {"ALBUM", "Unicode Album Vol. 2"}}));
  // p08: the title from ETT, the album from EAL; EAR does not hold the ID3v1 artist.
  EXPECT_EQ(TagsOf(Show(test::CorpusFile(kP08).string())),
            with({{"TITLE", "Nocturne for a Public Corpus, the long extended title beyond thirty chars"},
                  {"ARTIST", "Bjork G."},
                  {"ALBUM", "Unicode Album Vol. 2 - the extended album name"}}));
}

TEST(Id3v1Cli, ShowOfManyFilesIsShowOfEach) {
  std::vector<std::string> paths;
  // p08 appears twice, so a repeated path must show the same result both times.
  for (const auto& n : {kP08, kP01, kP10, kP08}) paths.push_back(test::CorpusFile(n).string());
  std::vector<std::string> args = {"show", "--json"};
  args.insert(args.end(), paths.begin(), paths.end());
  auto all = test::RunCli(args);
  ASSERT_EQ(all.status, 0);
  json many = json::parse(all.out);
  ASSERT_EQ(many.size(), paths.size());
  std::string text;
  for (size_t i = 0; i < paths.size(); ++i) {
    // Each element of the combined JSON must equal that file's single-file output, and the text
    // output for all paths must equal the per-file text outputs joined in order.
    EXPECT_EQ(many[i], Show(paths[i])) << paths[i];
    text += test::RunCli({"show", paths[i]}).out;
  }
  std::vector<std::string> textArgs = {"show"};
  textArgs.insert(textArgs.end(), paths.begin(), paths.end());
  EXPECT_EQ(test::RunCli(textArgs).out, text);
}

// ---- Editing -------------------------------------------------------------------------------------

struct EditCase {
  const char* name;
  std::string file;
  std::vector<std::string> edits;
  // What the ID3v1 tag holds afterwards (restored texts included); "-" leaves a field unchecked.
  std::string title, artist, album, year, comment, genre;
  // A track of -1 leaves the track unchecked, and 0 means no track.
  int track;
  std::string version;
  std::vector<P> lyricsChanges;  // Lyrics3 fields whose value changes ("" value: the field goes)
};

// Apply edits a copy of fields. Each change affects only the first field with its id, an empty
// value erases that field, and an id with no matching field is ignored, so changes never add
// fields.
std::vector<P> Apply(std::vector<P> fields, const std::vector<P>& changes) {
  for (const auto& [id, value] : changes) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].first != id) continue;
      if (value.empty()) fields.erase(fields.begin() + std::ptrdiff_t(i));
      else fields[i].second = value;
      break;
    }
  }
  return fields;
}

TEST(Id3v1Cli, EditRoundTrips) {
  const std::string longTitle = "A title that is longer than the thirty bytes of ID3v1";
  const std::string longAlbum = "Completely different album, also far too long for ID3v1";
  // With a track present, only the first 28 bytes of this 30-byte comment are kept, because
  // ID3v1.1 uses the last two bytes of the comment field for a zero byte and the track.
  const std::string c30(30, 'c');
  const EditCase cases[] = {
      {"p10 set title", kP10, {"--set", "TITLE=New Title"}, "New Title", "Bjork G.", "Unicode Album Vol. 2", "2019",
       "ID3v1.1 comment here", "Electronic", 3, "1.1", {}},
      {"p10 long title is cut to 30 bytes", kP10, {"--set", "TITLE=" + longTitle}, longTitle.substr(0, 30), "-", "-",
       "-", "-", "-", 3, "1.1", {}},
      {"p10 an added artist does not displace the first", kP10, {"--add", "ARTIST=Second"}, "-", "Bjork G.", "-", "-",
       "-", "-", 3, "1.1", {}},
      {"p10 remove comment and genre, set track", kP10,
       {"--remove", "COMMENT", "--remove", "GENRE", "--set", "TRACKNUMBER=9/12"}, "-", "-", "-", "-", "", "", 9, "1.1",
       {}},
      {"p10 genre and year, Windows-1252 text", kP10,
       {"--set", "GENRE=jazz", "--set", "YEAR=1987", "--set", "ARTIST=Bj\xC3\xB6rk \xE2\x82\xAC"}, "-",
       "Bj\xC3\xB6rk \xE2\x82\xAC", "-", "1987", "-", "Jazz", 3, "1.1", {}},
      {"p10 a 30-byte comment leaves room for the track", kP10, {"--set", "COMMENT=" + c30}, "-", "-", "-", "-",
       c30.substr(0, 28), "-", 3, "1.1", {}},
      {"p10 remove the track", kP10, {"--remove", "TRACKNUMBER"}, "-", "-", "-", "-", "-", "-", 0, "1.0", {}},
      {"p08 shorter title rewrites ETT", kP08, {"--set", "TITLE=Short"}, "Short", "Bjork G.",
       "Unicode Album Vol. 2 - the extended album name", "2019", "-", "-", 3, "1.1", {{"ETT", "Short"}}},
      {"p08 long album goes to EAL", kP08, {"--set", "ALBUM=" + longAlbum}, "-", "-", longAlbum, "-", "-", "-", 3,
       "1.1", {{"EAL", longAlbum}}},
      {"p08 removed title drops ETT", kP08, {"--remove", "TITLE"}, "", "-", "-", "-", "-", "-", 3, "1.1",
       {{"ETT", ""}}},
      {"p08 artist change rewrites EAR", kP08, {"--set", "ARTIST=Someone"}, "-", "Someone", "-", "-", "-", "-", 3,
       "1.1", {{"EAR", "Someone"}}},
      {"p01 only the ID3v1 tag is written", kP01, {"--set", "TITLE=Plain title", "--set", "YEAR=1977"}, "Plain title",
       "-", "-", "1977", "-", "-", -1, "-", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    auto p = dir.CopyFromCorpus(c.file);
    auto original = test::ReadFileBytes(p);
    // The region start is taken from the fresh copy, before any edit.
    int64_t region = RegionStart(p);
    json before = Show(p.string());

    std::vector<std::string> args = {"edit"};
    args.insert(args.end(), c.edits.begin(), c.edits.end());
    // The edit is limited to the ID3v1 tag, and the path stays the last argument.
    for (const char* a : {"--tag", "id3v1"}) args.push_back(a);
    args.push_back(p.string());
    auto dry = args;
    // --dry-run goes right after "edit", leaving every other argument the same.
    dry.insert(dry.begin() + 1, "--dry-run");
    auto r = test::RunCli(dry);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::ReadFileBytes(p), original) << "--dry-run changed the file";

    r = test::RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto after = test::ReadFileBytes(p);
    ASSERT_GE(after.size(), size_t(region));
    // Every byte before the region must be unchanged; the region itself may grow, shrink or be
    // rewritten.
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + region, after.begin()))
        << "bytes before the ID3v1/Lyrics3 region changed";
    // The temp dir must hold only the edited file afterwards, so the edit left no other files
    // behind.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{c.file});

    TID3v1Tag tag = NativeTag(p);
    auto check = [&](const std::string& want, const std::string& got, const char* field) {
      // "-" skips a field, while "" checks that the field is empty.
      if (want != "-") {
        EXPECT_EQ(got, want) << field;
      }
    };
    check(c.title, tag.Title, "title");
    check(c.artist, tag.Artist, "artist");
    check(c.album, tag.Album, "album");
    check(c.year, tag.Year, "year");
    check(c.comment, tag.Comment, "comment");
    check(c.genre, tag.Genre, "genre");
    if (c.track >= 0) {
      EXPECT_EQ(tag.Track, c.track);
    }

    json shown = Show(p.string());
    json native = NativeOf(shown, "ID3v1");
    ASSERT_FALSE(native.is_null());
    if (c.version != "-") {
      EXPECT_EQ(native.at("version"), c.version);
    }
    // The expected Lyrics3 fields are those shown before the edit with the case's changes applied;
    // fields not named keep their value and order.
    EXPECT_EQ(LyricsFieldsOf(shown), Apply(LyricsFieldsOf(before), c.lyricsChanges));
    if (json lyrics = NativeOf(shown, "Lyrics3"); !lyrics.is_null()) {
      // The Lyrics3 block must start at the original region start and end where the 128-byte ID3v1
      // tag begins. For example, a region at 5000 with a 300-byte block needs a 5428-byte file.
      EXPECT_EQ(int64_t(after.size()) - 128 - lyrics.at("size").get<int64_t>(), region);
    }

    // Saving again without a change is a no-op on the bytes, where the ID3v1 tag is the file's only
    // source of these values (p01's ID3v2 tag still holds the old title, which the set shows).
    if (std::string(c.file) != kP01) {
      args = {"edit", "--tag", "id3v1", p.string()};
      ASSERT_EQ(test::RunCli(args).status, 0);
      // The second save, with nothing changed, must leave the bytes exactly as the first edit
      // wrote them.
      EXPECT_EQ(test::ReadFileBytes(p), after);
    }
  }
}

TEST(Id3v1Cli, UnchangedSaveKeepsEveryByte) {
  for (const auto& name : {kP01, kP08, kP10}) {
    SCOPED_TRACE(name);
    test::TempDir dir;
    auto p = dir.CopyFromCorpus(name);
    auto r = test::RunCli({"edit", "--tag", "id3v1", p.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    auto saved = test::ReadFileBytes(p);
    auto original = test::ReadFileBytes(test::CorpusFile(name));
    if (std::string(name) == kP01) {
      // p01's ID3v2 tag carries fuller values than its ID3v1 tag, and the set shows those: the ID3v1
      // fields take them, nothing else moves.
      ASSERT_EQ(saved.size(), original.size());
      // Everything except the last 128 bytes, the ID3v1 tag, must match the original.
      EXPECT_TRUE(std::equal(original.begin(), original.end() - 128, saved.begin()));
    } else {
      // p08 and p10 must come back byte for byte.
      EXPECT_EQ(saved, original);
    }
  }
}

TEST(Id3v1Cli, NothingIsWrittenToWhatIsNotAFile) {
  test::TempDir dir;
  auto missing = (dir / "missing.mp3").string();
  auto r = test::RunCli({"edit", "--set", "TITLE=x", "--tag", "id3v1", missing});
  // Exit status 5 is expected for a missing path, and the error must name the file.
  EXPECT_EQ(r.status, 5);
  EXPECT_NE(r.err.find("missing.mp3"), std::string::npos);
  std::filesystem::create_directory(dir / "folder.mp3");
  r = test::RunCli({"edit", "--set", "TITLE=x", "--tag", "id3v1", (dir / "folder.mp3").string()});
  EXPECT_EQ(r.status, 5);
  // After both attempts the temp dir holds only the folder, so nothing was created for the missing
  // path.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"folder.mp3"});
}

}  // namespace
}  // namespace bexo
