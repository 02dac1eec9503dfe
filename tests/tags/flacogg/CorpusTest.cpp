// Every FLAC, Ogg FLAC, Vorbis, Opus and Theora file of the corpus: what it reads, and what four
// edits on copies leave behind.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/ByteReader.h"
#include "core/Checksum.h"
#include "core/Text.h"
#include "formats/flac/FlacTag.h"
#include "formats/id3v1/ID3v1Tag.h"
#include "formats/ogg/OggPage.h"
#include "formats/ogg/OggTag.h"
#include "support/TestSupport.h"
#include "tags/Tags.h"
#include "tags/flacogg/OggAudit.h"

namespace bexo {
namespace {

using nlohmann::json;

// Tests that every FLAC and Ogg file in the list reads as its expected JSON file says, and that
// saving edited copies keeps the audio bytes and passes the flac decoder check where it is
// installed. Each test loads a file into TTags through Load, changes it, saves it, and reads it
// back into a fresh TTags. Audio and NativeComments turn a loaded file into maps that compare
// directly before and after a save. Inode tells a save in place from a rewrite into a new file.
// The suffix chooses the path: ".flac" is native FLAC, ".oga" is Ogg FLAC, and the rest are Ogg.
const char* const kFiles[] = {
    "p19-flac-16-44k-rich.flac",         "p20-flac-24-96k-nopadding.flac", "p21-flac-16-large-padding-metaflac.flac",
    "p22-flac-16-id3v23-in-front.flac",  "p23-oggflac-16-pictures.oga",    "p24-ogg-vorbis-q3-mbp.ogg",
    "p25-opus-stereo-opusenc-tags.opus", "p26-ogv-theora-vorbis.ogv",
};

// Only ".flac" names are native FLAC; ".oga" holds FLAC inside Ogg pages, so IsFlacCodec counts
// both suffixes and IsNativeFlac counts one.
bool IsNativeFlac(const std::string& f) { return f.ends_with(".flac"); }
bool IsFlacCodec(const std::string& f) { return f.ends_with(".flac") || f.ends_with(".oga"); }

json Expected(const std::string& file) {
  std::ifstream in(test::CorpusFile("expected/" + file + ".json"));
  return json::parse(in);
}

void Load(TTags& t, const std::string& path) {
  // This is set before LoadFromFile so it is in effect while the Vorbis or Opus stream is read;
  // the duration checks below read PlayTime.
  t.OggVorbisAndOpusTag->ParsePlayTime = true;
  // ASSERT_EQ inside a void helper returns only from Load, so the caller goes on with a TTags that
  // failed to load.
  ASSERT_EQ(t.LoadFromFile(path), 0);
}

// The native comments as name -> values, names upper-cased.
std::map<std::string, std::vector<std::string>> NativeComments(const TTags& t) {
  std::map<std::string, std::vector<std::string>> m;
  // FLAC and Ogg comments go into one map. Upper-casing makes "Title" and "TITLE" one key, and
  // each name keeps its values in read order.
  if (t.FlacTag->Loaded)
    for (const auto& c : t.FlacTag->Tags) m[text::AsciiUpper(c.Name)].push_back(c.Value);
  if (t.OggVorbisAndOpusTag->Loaded)
    for (const auto& f : t.OggVorbisAndOpusTag->Frames)
      if (f.Format == otffText) m[text::AsciiUpper(f.Name)].push_back(f.Value);
  return m;
}

json ExpectedPictures(const json& e) {
  // Pictures are looked up first under the two picture names in native_tags, then under
  // ogg_flac_pictures in extra_tags. The first key found wins; if none is found the array is
  // empty, meaning zero expected pictures.
  for (const char* key : {"PICTURE", "METADATA_BLOCK_PICTURE"})
    if (e["native_tags"].contains(key)) return e["native_tags"][key];
  if (e["extra_tags"].is_object() && e["extra_tags"].contains("ogg_flac_pictures"))
    return e["extra_tags"]["ogg_flac_pictures"];
  return json::array();
}

void ExpectReadsAsExpected(const TTags& t, const json& e, const std::string& file) {
  std::map<std::string, std::vector<std::string>> want;
  for (auto& [name, values] : e["native_tags"].items()) {
    // Picture entries are left out of the comment map because they are compared field by field
    // below.
    if (name == "PICTURE" || name == "METADATA_BLOCK_PICTURE") continue;
    for (const auto& v : values) want[text::AsciiUpper(name)].push_back(v.get<std::string>());
  }
  EXPECT_EQ(NativeComments(t), want) << file;
  json pictures = ExpectedPictures(e);
  // The count is asserted first so the loop never indexes CoverArts past what was read; a mismatch
  // ends only this helper.
  ASSERT_EQ(t.CoverArtCount(), int(pictures.size())) << file;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const auto& c = *t.CoverArts[i];
    EXPECT_EQ(c.CoverType, pictures[i]["type"].get<uint32_t>()) << file;
    EXPECT_EQ(c.MIMEType, pictures[i]["mime"].get<std::string>()) << file;
    EXPECT_EQ(c.Description, pictures[i]["description"].get<std::string>()) << file;
    // Image data is compared by its SHA-256 hex digest, the form in which the expected file stores
    // it.
    EXPECT_EQ(checksum::Sha256Hex(c.Stream), pictures[i]["sha256"].get<std::string>()) << file;
  }
}

std::vector<uint8_t> NativeFlacAudio(const std::string& path) {
  TFlacTag f;
  EXPECT_EQ(f.LoadFromFile(path), 0);
  auto bytes = test::ReadFileBytes(path);
  // Everything from AudioOffset to the end of the file counts as audio, including any bytes that
  // trail the frames.
  return {bytes.begin() + f.AudioOffset, bytes.end()};
}

// Audio frames or packets of the file, for comparing before and after a save.
std::map<uint32_t, std::vector<std::vector<uint8_t>>> Audio(const std::string& file, const std::string& path) {
  // Native FLAC gives one entry under key 0 holding the raw audio bytes. Ogg gives one entry per
  // stream serial holding the packets after its header packets. The maps compare equal only if no
  // audio packet changed, moved between streams or went missing.
  std::map<uint32_t, std::vector<std::vector<uint8_t>>> m;
  if (IsNativeFlac(file)) {
    m[0].push_back(NativeFlacAudio(path));
    return m;
  }
  auto audit = test::AuditOgg(test::ReadFileBytes(path));
  EXPECT_TRUE(audit.allPagesOk) << path;
  // pagedBytes equals the file size only when whole pages cover the file from its first byte to
  // its last, so stray bytes after the last page fail here.
  EXPECT_EQ(audit.pagedBytes, int64_t(std::filesystem::file_size(path))) << path;
  for (auto& [serial, packets] : audit.packets) m[serial] = test::AudioPackets(packets);
  return m;
}

ino_t Inode(const std::string& path) {
  // st starts zeroed and the result of stat is not checked, so a path that cannot be read by stat
  // gives inode 0.
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

bool FlacTestPasses(const std::string& path) {
  if (std::system("command -v flac >/dev/null 2>&1") != 0) return true;  // the checker is not installed
  // flac -t decodes the file without writing any output, and -s silences progress; exit status 0
  // means the decode succeeded. The path is placed inside single quotes for the shell.
  return std::system(("flac -t -s '" + path + "' 2>/dev/null").c_str()) == 0;
}

std::vector<uint8_t> BigJpeg() {
  // 300 * 1024 = 307200 bytes; the in-place test below expects adding this picture to force a
  // rewrite.
  std::vector<uint8_t> b(300 * 1024);
  // Byte i is the low 8 bits of i*31 + i/512. For example, i = 1000 gives 31000 + 1 = 31001, whose
  // low byte is 25. Each call yields the same bytes, so a read-back can compare against a fresh
  // BigJpeg().
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 31 + (i >> 9));
  // The first two bytes are overwritten after the pattern so the data opens with the JPEG start
  // marker, matching the "image/jpeg" type it is added with.
  b[0] = 0xFF;
  b[1] = 0xD8;
  return b;
}

TEST(FlacOggCorpus, ReadsWhatTheExpectedFilesList) {
  // Files are loaded straight from the corpus rather than copied, because this test only reads.
  for (const std::string file : kFiles) {
    json e = Expected(file);
    TTags t;
    Load(t, test::CorpusFile(file).string());
    ExpectReadsAsExpected(t, e, file);
    const auto& s = e["stream"];
    const auto& a = *t.SourceAudioAttributes;
    EXPECT_EQ(a.Channels(), s["channels"].get<int>()) << file;
    EXPECT_EQ(a.SamplesPerSec(), s["sample_rate"].get<uint32_t>()) << file;
    // A null bits_per_sample in the expected file is compared as 0 from BitsPerSample().
    EXPECT_EQ(a.BitsPerSample(), s["bits_per_sample"].is_null() ? 0 : s["bits_per_sample"].get<int>()) << file;
    double want = s["duration_seconds"].get<double>();
    if (file.starts_with("p25")) want = 2.0;  // granule position minus pre-skip, at 48 kHz
    // The tolerance is 0.5% of the expected duration, e.g. ±0.01 s for the 2.0 s Opus file.
    EXPECT_NEAR(a.PlayTime(), want, want * 0.005) << file;
  }
}

// One edit for the edit test: apply changes a loaded TTags before the save, and check compares
// that TTags with one freshly loaded from the saved file.
struct Edit {
  const char* name;
  std::function<bool(TTags&)> apply;  // false: not applicable to the file
  // check receives before as it is after apply, so before already shows the edit's result, not the
  // file's original state.
  std::function<void(const TTags& before, const TTags& after, const std::string& file)> check;
};

TEST(FlacOggCorpus, EditsOnCopiesKeepTheAudioAndReadBack) {
  // Each of the four edits runs on its own copy, so no edit sees another's result.
  const std::vector<Edit> edits = {
      {"title",
       [](TTags& t) {
         t.SetTag("TITLE", "Edited title");
         return true;
       },
       [](const TTags&, const TTags& after, const std::string& f) {
         EXPECT_EQ(after.GetTag("TITLE"), "Edited title") << f;
       }},
      {"picture300k",
       [](TTags& t) {
         // Type 3 is set on the added picture through the returned pointer before the save.
         t.AddCoverArt("Cover art big", BigJpeg(), "image/jpeg")->CoverType = 3;
         return true;
       },
       [](const TTags& before, const TTags& after, const std::string& f) {
         ASSERT_EQ(after.CoverArtCount(), before.CoverArtCount()) << f;  // `before` holds the added picture
         // After read-back the new picture is last in CoverArts, and its bytes equal a fresh
         // BigJpeg().
         EXPECT_EQ(after.CoverArts.back()->Stream, BigJpeg()) << f;
       }},
      {"removeAll",
       [](TTags& t) {
         while (t.Count() > 0) t.Delete(0);
         return true;
       },
       [](const TTags&, const TTags& after, const std::string& f) {
         // Only native comments must be empty; pictures are not checked here.
         EXPECT_TRUE(NativeComments(after).empty()) << f;
       }},
      {"pictureType",
       [](TTags& t) {
         // Files without pictures return false, so the loop skips their save and all their checks.
         if (t.CoverArtCount() == 0) return false;
         t.CoverArts[0]->CoverType = 6;
         return true;
       },
       [](const TTags& before, const TTags& after, const std::string& f) {
         ASSERT_EQ(after.CoverArtCount(), before.CoverArtCount()) << f;
         EXPECT_EQ(after.CoverArts[0]->CoverType, 6u) << f;
         // Only the type changes; the picture bytes read back unchanged.
         EXPECT_EQ(after.CoverArts[0]->Stream, before.CoverArts[0]->Stream) << f;
       }},
  };
  test::TempDir dir;
  for (const std::string file : kFiles) {
    auto original = test::CorpusFile(file).string();
    // The original's audio is read once, and every edited copy must match it.
    auto audioBefore = Audio(file, original);
    for (const auto& edit : edits) {
      // Each copy's name starts with the edit name, so every edit writes its own file in the
      // shared temp dir.
      std::string path = dir.CopyFromCorpus(file, std::string(edit.name) + "-" + file).string();
      TTags before;
      Load(before, path);
      // A skipped edit leaves its copy unsaved and unchecked.
      if (!edit.apply(before)) continue;
      ASSERT_EQ(before.SaveToFile(path), 0) << edit.name << " " << file;
      TTags after;
      Load(after, path);
      edit.check(before, after, file);
      // Values the edit did not touch survive.
      if (std::string(edit.name) != "removeAll") {
        // For every edit except removeAll, each name held before the save must still be present at
        // least once after it. TITLE is skipped because the title edit replaces it.
        for (const auto& t : before.Tags) {
          if (t->Name != "TITLE") {
            EXPECT_GE(after.TypeCount(t->Name), 1) << t->Name << " " << file;
          }
        }
      }
      EXPECT_EQ(Audio(file, path), audioBefore) << edit.name << " " << file;
      if (IsFlacCodec(file)) {
        // FLAC streams, native or inside Ogg, must still decode; the check passes silently where
        // flac is not installed.
        EXPECT_TRUE(FlacTestPasses(path)) << edit.name << " " << file;
      }
      if (file.ends_with(".oga")) {  // the comment block is the first packet after the mapping's first
        auto audit = test::AuditOgg(test::ReadFileBytes(path));
        ASSERT_FALSE(audit.packets.empty());
        // The first byte of that packet is a FLAC metadata block header. Masking with 0x7F drops
        // the last-block flag and leaves the block type, which must be 4, the Vorbis comment
        // block.
        EXPECT_EQ(audit.packets.begin()->second.at(1).at(0) & 0x7F, 4) << edit.name;
      }
    }
  }
}

TEST(FlacOggCorpus, NativeFlacIsWrittenInPlaceWhenItFitsElseWithTheConfiguredPadding) {
  test::TempDir dir;
  // Three native FLAC files are used, one of them with an ID3v2 tag ahead of the FLAC data.
  for (const std::string file : {"p19-flac-16-44k-rich.flac", "p21-flac-16-large-padding-metaflac.flac",
                                 "p22-flac-16-id3v23-in-front.flac"}) {
    std::string path = dir.CopyFromCorpus(file).string();
    auto size = std::filesystem::file_size(path);
    // The size and inode are recorded to show that the first save writes into the existing file.
    ino_t inode = Inode(path);
    TTags t;
    Load(t, path);
    // The longer title is expected to fit the padding, so the first save keeps both the inode and
    // the file size.
    t.SetTag("TITLE", "A title that is somewhat longer than before, still fitting the padding");
    ASSERT_EQ(t.SaveToFile(path, ttFlac), 0);
    EXPECT_EQ(Inode(path), inode) << file;
    EXPECT_EQ(std::filesystem::file_size(path), size) << file;

    // A 307200-byte picture is added, and this save must produce a new file, seen as a new inode.
    t.AddCoverArt("big", BigJpeg(), "image/jpeg");
    ASSERT_EQ(t.SaveToFile(path, ttFlac), 0);
    EXPECT_NE(Inode(path), inode) << file;
    // The last metadata block is the configured padding.
    auto bytes = test::ReadFileBytes(path);
    TFlacTag f;
    ASSERT_EQ(f.LoadFromFile(path), 0);
    // A FLAC metadata block header is 4 bytes: a last-block flag and a 7-bit type, then a 24-bit
    // big-endian length. This slice takes the 4 bytes ending 4096 bytes before the audio, which is
    // the header of the last block only when that block's body is 4096 bytes.
    std::vector<uint8_t> head(bytes.begin() + f.AudioOffset - 4100, bytes.begin() + f.AudioOffset - 4096);
    // 0x81 is the last-block flag 0x80 plus type 1, padding.
    EXPECT_EQ(head[0], 0x81) << file;
    // The 24-bit length must equal PaddingToWrite, which ties the 4096-byte offset above to the
    // configured padding.
    EXPECT_EQ((head[1] << 16) | (head[2] << 8) | head[3], int(t.PaddingToWrite)) << file;
    EXPECT_TRUE(FlacTestPasses(path)) << file;
  }
}

TEST(FlacOggCorpus, OggIsWrittenInPlaceExactlyWhenThePagesMatch) {
  test::TempDir dir;
  for (const std::string file : {"p23-oggflac-16-pictures.oga", "p24-ogg-vorbis-q3-mbp.ogg",
                                 "p25-opus-stereo-opusenc-tags.opus", "p26-ogv-theora-vorbis.ogv"}) {
    std::string path = dir.CopyFromCorpus(file).string();
    TTags t;
    Load(t, path);
    // "Title AAAA" and "Title BBBB" are both 10 bytes, so once the first save has set the layout,
    // the second save changes no page size.
    t.SetTag("TITLE", "Title AAAA");
    ASSERT_EQ(t.SaveToFile(path), 0) << file;  // our own layout from here on
    // The inode is taken after the first save, since that save may itself rewrite the file.
    ino_t inode = Inode(path);
    auto bytes = test::ReadFileBytes(path);
    TTags u;
    Load(u, path);
    u.SetTag("TITLE", "Title BBBB");
    ASSERT_EQ(u.SaveToFile(path), 0) << file;
    // The same inode and size show the second save was made in place, and the audit confirms that
    // CRCs and sequence numbers still hold.
    EXPECT_EQ(Inode(path), inode) << file;
    auto after = test::ReadFileBytes(path);
    ASSERT_EQ(after.size(), bytes.size()) << file;
    EXPECT_TRUE(test::AuditOgg(after).allPagesOk) << file;
    // A longer title changes the pages' size: a rewrite (Ogg FLAC's padding packet absorbs it).
    u.SetTag("TITLE", "Title BBBB plus a good deal more text");
    ASSERT_EQ(u.SaveToFile(path), 0) << file;
    if (IsFlacCodec(file)) {
      EXPECT_EQ(Inode(path), inode) << file;
      EXPECT_EQ(std::filesystem::file_size(path), bytes.size()) << file;
    } else {
      EXPECT_NE(Inode(path), inode) << file;
    }
    TTags w;
    Load(w, path);
    // Whether the file was written in place or rewritten, the long title must read back.
    EXPECT_EQ(w.GetTag("TITLE"), "Title BBBB plus a good deal more text") << file;
  }
}

TEST(FlacOggCorpus, OggFlacPaddingTakesWhateverRoomIsLeft) {
  test::TempDir dir;
  std::string path = dir.CopyFromCorpus("p23-oggflac-16-pictures.oga").string();
  TTags t;
  Load(t, path);
  t.AddCoverArt("big", BigJpeg(), "image/jpeg");  // a rewrite with the configured padding
  ASSERT_EQ(t.SaveToFile(path), 0);
  // The size after that rewrite is the fixed size every later save must keep.
  auto size = std::filesystem::file_size(path);
  // Every change keeps the file's size and layout; its bytes go in place where one write within one
  // page carries them and by a rewrite otherwise, so the inode is not compared.
  for (size_t length : {1u, 50u, 254u, 255u, 256u, 1000u, 2000u, 3u}) {
    // The title steps by single bytes around 255 and by larger amounts, so the comment packet's
    // size moves through several counts of 255-byte Ogg lacing segments. The final 3 shrinks it
    // back, so the padding must both give up room and take it back.
    t.SetTag("TITLE", std::string(length, 'x'));
    ASSERT_EQ(t.SaveToFile(path), 0) << length;
    EXPECT_EQ(std::filesystem::file_size(path), size) << length;
    EXPECT_TRUE(test::AuditOgg(test::ReadFileBytes(path)).allPagesOk) << length;
  }
  EXPECT_TRUE(FlacTestPasses(path));
}

TEST(FlacOggCorpus, ShowNamesTheNativeVersions) {
  struct Case {
    const char* file;
    const char* type;
    const char* version;
  } cases[] = {{"p19-flac-16-44k-rich.flac", "FLAC", "native"}, {"p23-oggflac-16-pictures.oga", "FLAC", "Ogg"},
               {"p24-ogg-vorbis-q3-mbp.ogg", "Ogg", "Vorbis"}, {"p25-opus-stereo-opusenc-tags.opus", "Ogg", "Opus"},
               {"p26-ogv-theora-vorbis.ogv", "Ogg", "Theora"}};
  for (const auto& c : cases) {
    // The command-line tool runs show --json on the corpus file itself, not on a copy.
    auto r = test::RunCli({"show", "--json", test::CorpusFile(c.file).string()});
    ASSERT_EQ(r.status, 0) << r.err;
    auto j = json::parse(r.out);
    bool found = false;
    // A file passes when any native entry matches both type and version with a positive size; on
    // failure the first 200 bytes of the output are printed.
    for (const auto& n : j[0]["native"])
      if (n["type"] == c.type && n["version"] == c.version && n["size"].get<int64_t>() > 0) found = true;
    EXPECT_TRUE(found) << c.file << r.out.substr(0, 200);
    EXPECT_GT(j[0]["audio"]["duration"].get<double>(), 0) << c.file;
  }
}

TEST(FlacOggCorpus, DeleteRemovesNativeValues) {
  for (const std::string file : {"p19-flac-16-44k-rich.flac", "p24-ogg-vorbis-q3-mbp.ogg"}) {
    TTags t;
    Load(t, test::CorpusFile(file).string());
    // One of two values: only that value goes.
    ASSERT_TRUE(t.Delete(t.Exists("ARTIST")));
    EXPECT_EQ(NativeComments(t)["ARTIST"], std::vector<std::string>{"Αλέξης Κωνσταντίνου"}) << file;
    // The last item of a name: the name goes, whatever the native value was.
    t.SetTag("TITLE", "edited");
    ASSERT_TRUE(t.Delete("TITLE"));
    // count is used because, unlike operator[] used for ARTIST, it does not create the key it
    // looks for.
    EXPECT_EQ(NativeComments(t).count("TITLE"), 0u) << file;
  }
}

TEST(FlacOggCorpus, ATagSignatureInsideTheLastPageIsNoTag) {
  // "TAG" 128 bytes before the end, inside the last page's audio (its CRC made to match).
  std::vector<uint8_t> whole = test::ReadFileBytes(test::CorpusFile("p24-ogg-vorbis-q3-mbp.ogg"));
  // 27 is the size of a fixed Ogg page header before its segment table, so the backward search for
  // "OggS" starts at the latest place a page could begin.
  size_t last = whole.size() - 27;
  while (last > 0 && std::memcmp(whole.data() + last, "OggS", 4) != 0) --last;
  // The last page must begin more than 128 bytes before the end, so the 13 written bytes land
  // inside it.
  ASSERT_LT(last, whole.size() - 128);
  // "TAGFake title" overwrites audio bytes at the place where a 128-byte ID3v1 tag would start.
  std::memcpy(whole.data() + whole.size() - 128, "TAGFake title", 13);
  std::vector<uint8_t> page(whole.begin() + long(last), whole.end());
  // Bytes 18 to 21 of an Ogg page header hold its sequence number, little-endian. The same number
  // is written back through SetOggPageSequence so that the page's CRC matches the altered bytes.
  uint32_t sequence = uint32_t(page[18]) | uint32_t(page[19]) << 8 | uint32_t(page[20]) << 16 | uint32_t(page[21]) << 24;
  SetOggPageSequence(page, sequence);
  std::copy(page.begin(), page.end(), whole.begin() + long(last));
  test::TempDir dir;
  std::string path = (dir / "a.ogg").string();
  test::WriteFileBytes(path, whole);
  TTags t;
  Load(t, path);
  // A tag signature inside a valid page must not load as ID3v1.
  EXPECT_FALSE(t.ID3v1Tag->Loaded);
  EXPECT_NE(t.GetTag("TITLE"), "Fake title");
  t.SetTag("TITLE", "Real title");
  ASSERT_EQ(t.SaveToFile(path), 0);
  std::vector<uint8_t> saved = test::ReadFileBytes(path);
  // The 13 bytes are still 128 bytes from the end after the save, so the last page's audio was
  // left as it was.
  EXPECT_EQ(std::string(saved.end() - 128, saved.end() - 115), "TAGFake title");
  TTags back;
  Load(back, path);
  EXPECT_EQ(back.GetTag("TITLE"), "Real title");
}

TEST(FlacOggCorpus, HeaderPagesRunningIntoAnAppendedTagAreNotTrusted) {
  // A file cut inside its setup header page, with an APEv2 tag appended that is long enough to
  // make that page whole again: the page's bytes are partly the tag's, and every save of the tag
  // would change what the headers read.
  // The same for FLAC metadata blocks cut short.
  for (const char* name : {"p24-ogg-vorbis-q3-mbp.ogg", "p19-flac-16-44k-rich.flac"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> file = test::ReadFileBytes(test::CorpusFile(name));
    TMemoryStream ms(file);
    int64_t end = 0;
    // Native FLAC headers end at AudioOffset, and Ogg Vorbis headers end at HeadersEnd.
    TTagType type = IsNativeFlac(name) ? ttFlac : ttOpusVorbis;
    if (type == ttFlac) {
      TFlacTag intact;
      ASSERT_EQ(intact.LoadFromStream(ms), 0);
      end = intact.AudioOffset;
    } else {
      TOpusTag intact;
      ASSERT_EQ(intact.LoadFromStream(ms), 0);
      end = intact.HeadersEnd;
    }
    // end must be over 200 so that cutting 100 bytes still leaves header data before the cut.
    ASSERT_GT(end, 200);
    // Cutting 100 bytes before the header end leaves the last header page or block short by those
    // bytes.
    file.resize(size_t(end - 100));
    std::string key = "Title", value = "From APE " + std::string(200, 'x');
    ByteWriter ape;
    // This builds one APEv2 item: value length, flags 0, key, a zero byte, then the value. "From
    // APE " plus 200 'x' is 209 bytes, so the item is 4 + 4 + 5 + 1 + 209 = 223 bytes.
    ape.u32le(uint32_t(value.size())).u32le(0).append(key).u8(0).append(value);
    uint32_t items = uint32_t(ape.bytes().size());
    // This is the APEv2 footer: version 2000, a size of items plus the 32-byte footer (223 + 32 =
    // 255), one item, flags 0, and 8 zero bytes. Its 255 bytes exceed the 100 cut away, so the
    // short page or block can read as whole again.
    ape.append("APETAGEX").u32le(2000).u32le(items + 32).u32le(1).u32le(0).zeros(8);
    file.insert(file.end(), ape.bytes().begin(), ape.bytes().end());
    test::TempDir dir;
    std::string path = (dir / (std::string("b") + (type == ttFlac ? ".flac" : ".ogg"))).string();
    test::WriteFileBytes(path, file);

    TTags t;
    ASSERT_EQ(t.LoadFromFile(path), 0);
    // The load as a whole succeeds while the native format's state is Failed, so the title can
    // only come from the APEv2 tag.
    EXPECT_EQ(t.LoadStates[type], TLoadState::Failed);
    EXPECT_EQ(t.GetTag("TITLE"), value);
    t.SetTag("TITLE", "Short");
    // Only the APEv2 tag is written, and on reload the native state must still be Failed.
    ASSERT_EQ(t.SaveToFile(path, ttAPEv2), 0);
    TTags back;
    ASSERT_EQ(back.LoadFromFile(path), 0);
    EXPECT_EQ(back.LoadStates[type], TLoadState::Failed);
    EXPECT_EQ(back.GetTag("TITLE"), "Short");
  }
}

TEST(FlacOggCorpus, PreserveDateRestoresTheExactTime) {
  test::TempDir dir;
  for (const std::string file : {"p19-flac-16-44k-rich.flac", "p25-opus-stereo-opusenc-tags.opus"}) {
    std::string path = dir.CopyFromCorpus(file).string();
    // times[0] is the access time, set to 0, and times[1] is the modification time. Its nonzero
    // nanosecond part makes a restore that is exact only to the second fail the check below.
    timespec times[2] = {{0, 0}, {1234567890, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    TTags t;
    Load(t, path);
    // PreserveFileDate is set after Load and before SaveToFile.
    t.PreserveFileDate = true;
    t.SetTag("TITLE", "x");
    ASSERT_EQ(t.SaveToFile(path), 0);
    struct stat st {};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1234567890) << file;
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789) << file;
  }
}

}  // namespace
}  // namespace bexo
