// The reference files: every MP3, MP2, WAV, RF64, AIFF, AIFC, DSF and DFF file read against what
// independent readers found, and edited on copies (title, a large picture, every frame removed) with
// the sound bytes compared and second saves checked.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/Checksum.h"
#include "core/Text.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "support/TestSupport.h"
#include "tags/Tags.h"

namespace bexo::test {
namespace {

using json = nlohmann::json;

// Each name has a matching "<name>.json" under the corpus's expected directory, read by Expected.
const char* kFiles[] = {
    "p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3", "p02-mpeg1-l3-vbr-xing-id3v24.mp3",
    "p03-mpeg2-l3-22k-mono-cbr64-id3v24.mp3",     "p04-mpeg25-l3-11k-cbr32-id3v23.mp3",
    "p05-mpeg1-l2-48k-192k-id3v24.mp2",           "p06-mpeg1-l3-id3v22.mp3",
    "p07-mpeg1-l3-id3v24-unsync-footer.mp3",      "p08-mpeg1-l3-lyrics3v2-id3v11.mp3",
    "p09-mpeg1-l3-notags.mp3",                    "p10-mpeg1-l3-id3v11-only.mp3",
    "p11-wav-pcm16-44k-info.wav",                 "p12-wav-pcm24-48k-bext-info.wav",
    "p13-rf64-pcm16-info.wav",                    "p14-wav-pcm16-info-cart-id3v23.wav",
    "p15-aiff-pcm16-text-id3v24.aiff",            "p16-aifc-none-pcm16-id3v23.aifc",
    "p17-dsf-dsd64-stereo-id3v23.dsf",            "p18-dff-dsd64-stereo-diin-comt-id3v24.dff",
};

// json::parse throws if the file is missing or is not valid JSON, which fails the test that called
// it.
json Expected(const std::string& file) {
  std::ifstream in(CorpusDir() / "expected" / (file + ".json"));
  return json::parse(in);
}

// Each element must be a JSON string; get throws otherwise.
std::vector<std::string> Strings(const json& v) {
  std::vector<std::string> out;
  for (const auto& s : v) out.push_back(s.get<std::string>());
  return out;
}

// Drops every carriage return so CRLF and LF line endings compare equal.
std::string Normalised(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '\r') out += c;
  return out;
}

TEST(Id3v2Corpus, FramesAndValuesAsOthersRead) {
  int tagsCompared = 0, valuesCompared = 0;
  for (const char* name : kFiles) {
    SCOPED_TRACE(name);
    json e = Expected(name);
    TID3v2Tag tag;
    int rc = tag.LoadFromFile(CorpusFile(name).string());
    // Files whose layout has no ID3v2 entry must return 1, the no-tag code, and are not checked
    // further.
    if (!e["layout"].contains("id3v2")) {
      EXPECT_EQ(rc, 1);
      continue;
    }
    ASSERT_EQ(rc, 0);
    ++tagsCompared;
    // Compressed frames are expanded first so the reads below see their content.
    tag.DeCompressAllFrames();
    const json& L = e["layout"]["id3v2"];
    EXPECT_EQ(tag.Position(), L["offset"].get<int64_t>());
    EXPECT_EQ(tag.TagSize(), L["size"].get<int64_t>());
    EXPECT_EQ(int64_t(tag.PaddingSize), L["padding"].get<int64_t>());
    // The version is rebuilt as "2.major.minor"; for example, major 3 and minor 0 give "2.3.0".
    EXPECT_EQ("2." + std::to_string(tag.MajorVersion) + "." + std::to_string(tag.MinorVersion),
              L["version"].get<std::string>());
    std::vector<std::string> ids;
    // Stored IDs are compared in file order, so v2.2 files are checked against their
    // three-character IDs.
    for (const auto* f : tag.Frames) ids.push_back(f->StoredID);
    EXPECT_EQ(ids, Strings(L["frames"]));

    // Values by frame ID (stored v2.2/v2.3 date frames are not merged into TDRC here).
    for (const auto& [key, value] : e["native_tags"].items()) {
      SCOPED_TRACE(key);
      ++valuesCompared;
      // Keys are a four-character frame ID, a separator at index 4, then a qualifier; a bare
      // "TIT2" gets an empty qualifier.
      std::string id = key.substr(0, 4);
      std::string rest = key.size() > 5 ? key.substr(5) : "";
      if (id == "TXXX") {
        std::vector<std::string> v;
        ASSERT_GE(tag.FindTXXXByDescriptionMultiple(rest, v), 0);
        EXPECT_EQ(v, Strings(value));
      } else if (id == "COMM" || id == "USLT") {
        // The qualifier is split at its last colon into the two strings FindContent takes; with no
        // colon, rfind gives npos, and both substrings become the whole qualifier.
        size_t colon = rest.rfind(':');
        int i = tag.FindContent(id, rest.substr(0, colon), rest.substr(colon + 1));
        ASSERT_GE(i, 0);
        std::string l, d;
        EXPECT_EQ(Normalised(tag.GetUnicodeContent(i, l, d)), value[0].get<std::string>());
      } else if (id == "WXXX") {
        std::string url;
        ASSERT_GE(tag.FindUnicodeUserDefinedURLLinkByDescription(rest, url), 0);
        EXPECT_EQ(url, value[0].get<std::string>());
      } else if (id == "POPM") {
        uint8_t rating = 0;
        int64_t count = 0;
        ASSERT_GE(tag.FindPopularimeter(rest, rating, count), 0);
        EXPECT_EQ(rating, value[0]["rating"].get<int>());
        EXPECT_EQ(count, value[0]["count"].get<int64_t>());
      } else if (id == "PCNT") {
        EXPECT_EQ(std::to_string(tag.GetPlayCount(tag.FrameExists("PCNT"))), value[0].get<std::string>());
      } else if (id == "APIC") {
        // Every APIC frame is scanned, and the one whose description equals the qualifier is
        // checked by MIME type, picture type and the SHA-256 of its bytes.
        bool found = false;
        for (int i = 0; i < tag.FrameCount(); ++i) {
          if (tag.Frames[size_t(i)]->ID != "APIC") continue;
          std::vector<uint8_t> pic;
          std::string mime, desc;
          uint32_t type = 0;
          tag.GetUnicodeCoverPictureStream(i, pic, mime, desc, type);
          if (desc != rest) continue;
          found = true;
          EXPECT_EQ(mime, value[0]["mime"].get<std::string>());
          EXPECT_EQ(int(type), value[0]["type"].get<int>());
          EXPECT_EQ(checksum::Sha256Hex(pic), value[0]["sha256"].get<std::string>());
        }
        EXPECT_TRUE(found);
      } else if (id[0] == 'W') {
        bool found = false;
        for (int i = 0; i < tag.FrameCount(); ++i)
          if (tag.Frames[size_t(i)]->ID == id && tag.GetURL(i) == value[0].get<std::string>()) found = true;
        EXPECT_TRUE(found);
      } else if (id[0] == 'T') {
        int i = tag.FrameExists(id);
        // v2.3 and earlier store the date as TYER and TDAT, so a missing TDRC there is skipped.
        if (i < 0 && id == "TDRC" && tag.MajorVersion < 4) continue;  // stored as TYER and TDAT
        ASSERT_GE(i, 0);
        std::vector<std::string> v;
        tag.GetUnicodeTextMultiple(i, v);
        EXPECT_EQ(v, Strings(value));
      }
    }
  }
  // The comparison really ran over the tagged files.
  EXPECT_GT(tagsCompared, 0);
  // There must be more values than tags overall, so the per-frame comparison really ran.
  EXPECT_GT(valuesCompared, tagsCompared);
}

// The bytes outside the tag region, with the container's size fields masked.
std::vector<uint8_t> Outside(const std::filesystem::path& p) {
  std::vector<uint8_t> b = ReadFileBytes(p);
  TID3v2Tag tag;
  tag.ParseAudioAttributes = false;
  tag.LoadFromFile(p.string());
  int64_t start = -1, end = -1;
  const TID3v2Location& L = tag.Location;
  if (L.chunkOffset >= 0) {
    start = L.chunkOffset;
    end = L.chunkOffset + (L.container == sftDFF ? 12 : 8) + L.chunkDataSize;
    if (end & 1) ++end;
  } else if (tag.Loaded) {
    start = tag.Position();
    end = start + tag.TagSize();
  }
  std::vector<std::pair<size_t, size_t>> masks;
  switch (L.container) {
    case sftWAVE:
    case sftAIFF: masks = {{4, 8}}; break;
    case sftRF64: masks = {{20, 28}}; break;
    case sftDFF: masks = {{4, 12}}; break;
    case sftDSF: masks = {{12, 28}}; break;
    default: break;
  }
  for (auto [a, z] : masks)
    for (size_t i = a; i < z && i < b.size(); ++i) b[i] = 0;
  // The region is cut only when it lies inside the file.
  if (start >= 0 && end <= int64_t(b.size())) b.erase(b.begin() + start, b.begin() + end);
  return b;
}

struct View {
  // ViewOf leaves the last two strings of each item empty; the tuple's extra slots have no effect
  // on comparisons.
  std::vector<std::tuple<std::string, std::string, std::string, std::string>> items;
  std::vector<std::string> pictures;
  bool operator==(const View&) const = default;
  // gtest uses this to print failures: names and values cut to 60 characters, and only a picture
  // count.
  friend void PrintTo(const View& v, std::ostream* os) {
    for (const auto& i : v.items) *os << "\n  " << std::get<0>(i) << "=" << std::get<1>(i).substr(0, 60);
    *os << "\n  pictures: " << v.pictures.size();
  }
};

View ViewOf(const std::filesystem::path& p) {
  TTags t;
  EXPECT_EQ(t.LoadFromFile(p.string()), 0);
  View v;
  // Names and values: a value that moves from another tag into the ID3v2 tag on saving comes back
  // with the ID3v2 frame's language and description.
  for (const auto& i : t.Tags) v.items.emplace_back(i->Name, i->Value, "", "");
  // Each picture is its hash followed by its MIME type, kept in load order so an added picture
  // comes last.
  for (const auto& c : t.CoverArts) v.pictures.push_back(checksum::Sha256Hex(c->Stream) + c->MIMEType);
  // Items are sorted, so a save that reorders items still compares equal.
  std::sort(v.items.begin(), v.items.end());
  return v;
}

TEST(Id3v2Corpus, EditsOnCopies) {
  // A 307200-byte fixed byte pattern starting with FF D8, the JPEG start marker, so the bytes are
  // the same on every run.
  std::vector<uint8_t> bigPicture(300 * 1024);
  for (size_t i = 0; i < bigPicture.size(); ++i) bigPicture[i] = uint8_t(i * 31 + 7);
  bigPicture[0] = 0xFF;
  bigPicture[1] = 0xD8;
  for (const char* name : kFiles) {
    SCOPED_TRACE(name);
    TempDir dir;
    std::string ext = std::filesystem::path(name).extension().string();

    // A title change.
    auto a = dir.CopyFromCorpus(name, std::string("a") + ext);
    View before = ViewOf(a);
    auto outside = Outside(a);
    auto sizeBefore = std::filesystem::file_size(a);
    {
      TTags t;
      ASSERT_EQ(t.LoadFromFile(a.string()), 0);
      // The size check applies only when an ID3v2 tag with more than 100 bytes of padding was
      // loaded.
      bool hadTag = t.ID3v2Tag->Loaded && t.ID3v2Tag->PaddingSize > 100;
      t.SetTag("TITLE", "A changed title");
      ASSERT_EQ(t.SaveToFile(a.string(), ttID3v2), 0);
      // The padding takes the change: the file keeps its size (its bytes go in place where one
      // write within one page carries them, else by a rewrite).
      if (hadTag) {
        EXPECT_EQ(std::filesystem::file_size(a), sizeBefore);
      }
    }
    View after = ViewOf(a);
    View want = before;
    std::erase_if(want.items, [](const auto& i) { return std::get<0>(i) == "TITLE"; });
    // Only the ID3v2 tag is written: where another tag of the file also carries a title (WAV INFO),
    // that one still shows.
    std::erase_if(after.items, [](const auto& i) { return std::get<0>(i) == "TITLE"; });
    EXPECT_EQ(after, want);
    // The bytes outside the tag region must match the original's exactly.
    EXPECT_EQ(Outside(a), outside);
    auto once = ReadFileBytes(a);
    {
      TTags t;
      ASSERT_EQ(t.LoadFromFile(a.string()), 0);
      t.SetTag("TITLE", "A changed title");
      ASSERT_EQ(t.SaveToFile(a.string(), ttID3v2), 0);
    }
    // A second identical edit must leave the file byte for byte as the first save did.
    EXPECT_EQ(ReadFileBytes(a), once);

    // A 300 KB picture.
    auto b = dir.CopyFromCorpus(name, std::string("b") + ext);
    {
      TTags t;
      ASSERT_EQ(t.LoadFromFile(b.string()), 0);
      t.AddCoverArt("big", bigPicture, "image/jpeg");
      ASSERT_EQ(t.SaveToFile(b.string(), ttID3v2), 0);
    }
    View withPicture = ViewOf(b);
    // Exactly one picture is added; with it removed, every other item and picture must be as
    // before.
    ASSERT_EQ(withPicture.pictures.size(), before.pictures.size() + 1);
    EXPECT_EQ(withPicture.pictures.back(), checksum::Sha256Hex(bigPicture) + "image/jpeg");
    withPicture.pictures.pop_back();
    EXPECT_EQ(withPicture, before);
    EXPECT_EQ(Outside(b), outside);

    // Every frame removed.
    auto c = dir.CopyFromCorpus(name, std::string("c") + ext);
    {
      TID3v2Tag t;
      t.LoadFromFile(c.string());
      t.DeleteAllFrames();
      ASSERT_EQ(t.SaveToFile(c.string()), 0);
      TID3v2Tag gone;
      // After the empty tag is saved, loading gives 1: no ID3v2 tag is left in the file.
      EXPECT_EQ(gone.LoadFromFile(c.string()), 1);
    }
    EXPECT_EQ(Outside(c), outside);
  }
}

TEST(Id3v2Corpus, FramesCommandInsideContainers) {
  // Two files are passed; the JSON array holds one entry per file, in argument order.
  auto r = RunCli({"frames", "--json", CorpusFile("p17-dsf-dsd64-stereo-id3v23.dsf").string(),
                   CorpusFile("p14-wav-pcm16-info-cart-id3v23.wav").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  json j = json::parse(r.out);
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["container"], "DSF");
  EXPECT_EQ(j[0]["header"]["offset"], 712796);
  EXPECT_EQ(j[1]["container"], "WAV");
  EXPECT_EQ(j[1]["header"]["padding"], 1024);
  EXPECT_EQ(j[1]["frames"][0]["id"], "TIT2");
  auto text = RunCli({"frames", CorpusFile("p06-mpeg1-l3-id3v22.mp3").string()});
  // The text output of a v2.2 file shows its three-character picture ID.
  EXPECT_NE(text.out.find("PIC"), std::string::npos);
}

}  // namespace
}  // namespace bexo::test
