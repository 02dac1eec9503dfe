// The reference WAV and RF64 files: what they read as, and what survives a save.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "formats/wav/WAVTag.h"
#include "formats/wav/WavFixtures.h"
#include "support/TestSupport.h"
#include "tags/Tags.h"

namespace bexo::test {
namespace {

using json = nlohmann::json;

// Each file has its expected values in a JSON file that Expected reads.
const char* kWavFiles[] = {"p11-wav-pcm16-44k-info.wav", "p12-wav-pcm24-48k-bext-info.wav",
                           "p13-rf64-pcm16-info.wav", "p14-wav-pcm16-info-cart-id3v23.wav"};

json Expected(const std::string& file) {
  std::ifstream in(CorpusDir() / "expected" / (file + ".json"));
  return json::parse(in);
}

// Collects everything the shell command writes to stdout. If popen fails, the result is empty and
// the caller's comparison fails.
std::string Run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The output is exactly "yes\n" only when both tools are found on the path.
bool HaveFfmpeg() { return Run("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1 && echo yes") == "yes\n"; }

std::string AudioMd5(const std::string& path) {
  // The md5 output format prints "MD5=" followed by 32 hex digits. Only those digits are returned;
  // if the prefix is missing, the raw output is returned instead, so a failed decode just compares
  // unequal.
  std::string out = Run("ffmpeg -v error -i '" + path + "' -map 0:a -f md5 - 2>/dev/null");
  return out.rfind("MD5=", 0) == 0 ? out.substr(4, 32) : out;
}

std::string ProbeTag(const std::string& path, const std::string& key) {
  // nw=1:nk=1 prints only the tag's value, with no section wrapper or key. Trailing newlines are
  // then trimmed so the value compares directly.
  std::string out = Run("ffprobe -v error -show_entries format_tags=" + key + " -of default=nw=1:nk=1 '" + path + "'");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Checks a loaded file against its expected INFO, bext, cart and stream values.
void ExpectReadsAsExpected(const TTags& tags, const json& e, const std::string& skipInfo = {}) {
  // A non-empty skipInfo names the INFO item an edit changed. That item is not compared, and the
  // item count is not checked, since the edit may have added the item.
  bool exactCount = skipInfo.empty();
  const TWAVTag& w = *tags.WAVTag;
  const json& extra = e["extra_tags"];
  for (const auto& [id, value] : extra["riff_info"].items()) {
    if (id == skipInfo) continue;
    EXPECT_EQ(w.ReadFrameByNameAsText(id), value.get<std::string>()) << id;
  }
  if (exactCount) {
    EXPECT_EQ(w.Count(), int(extra["riff_info"].size()));
  }
  if (extra.contains("bext")) {
    const json& b = extra["bext"];
    // bext fields are read through unified items named "BEXT ...". TimeReference and Version are
    // numbers in the JSON but strings in the set, hence the conversions.
    EXPECT_EQ(tags.GetTag("BEXT Description"), b["description"]);
    EXPECT_EQ(tags.GetTag("BEXT Originator"), b["originator"]);
    EXPECT_EQ(tags.GetTag("BEXT OriginatorReference"), b["originator_reference"]);
    EXPECT_EQ(tags.GetTag("BEXT OriginationDate"), b["origination_date"]);
    EXPECT_EQ(tags.GetTag("BEXT OriginationTime"), b["origination_time"]);
    EXPECT_EQ(tags.GetTag("BEXT TimeReference"), std::to_string(b["time_reference"].get<uint64_t>()));
    EXPECT_EQ(tags.GetTag("BEXT Version"), std::to_string(b["version"].get<int>()));
    EXPECT_EQ(tags.GetTag("BEXT CodingHistory"), b["coding_history"]);
  }
  if (extra.contains("cart")) {
    const json& c = extra["cart"];
    std::pair<const char*, const char*> texts[] = {
        {"CART Version", "version"},     {"CART Title", "title"},           {"CART Artist", "artist"},
        {"CART CutID", "cutid"},         {"CART ClientID", "clientid"},     {"CART Category", "category"},
        {"CART Classification", "classification"}, {"CART OutCue", "outcue"}, {"CART StartDate", "startdate"},
        {"CART StartTime", "starttime"}, {"CART EndDate", "enddate"},       {"CART EndTime", "endtime"},
        {"CART ProducerAppID", "appid"}, {"CART ProducerAppVersion", "appversion"}, {"CART UserDef", "userdef"},
        {"CART URL", "url"},             {"CART TagText", "tagtext"}};
    for (auto [name, key] : texts) EXPECT_EQ(tags.GetTag(name), c[key].get<std::string>()) << name;
    // The JSON holds the level reference as a signed 32-bit number, but the set shows it unsigned,
    // so -32768 must read as 4294934528.
    EXPECT_EQ(tags.GetTag("CART LevelReference"), std::to_string(uint32_t(c["level_reference"].get<int32_t>())));
    for (size_t i = 0; i < c["post_timers"].size(); ++i) {
      const json& t = c["post_timers"][i];
      // A timer reads as its usage id, a space, then its value. An id that ends in a space
      // therefore gives two spaces, as in "SEG  44100".
      EXPECT_EQ(tags.GetTag("CART PostTimer" + std::to_string(i)),
                t[0].get<std::string>() + " " + std::to_string(t[1].get<uint32_t>()));
    }
  }
  const json& s = e["stream"];
  const TSourceAudioAttributes& a = *tags.SourceAudioAttributes;
  EXPECT_EQ(a.Channels(), s["channels"].get<int>());
  EXPECT_EQ(a.SamplesPerSec(), s["sample_rate"].get<uint32_t>());
  EXPECT_EQ(a.BitsPerSample(), s["bits_per_sample"].get<int>());
  double seconds = e["source"]["seconds"].get<double>();
  // Play time may be off by 0.5 percent of the expected seconds, but the sample count must match
  // exactly.
  EXPECT_NEAR(a.PlayTime(), seconds, seconds * 0.005);
  EXPECT_EQ(a.SampleCount(), e["source"]["samples_per_channel"].get<int64_t>());
}

TEST(WavCorpus, ReadsAsTheIndependentReadersDid) {
  for (const char* file : kWavFiles) {
    SCOPED_TRACE(file);
    TTags tags;
    ASSERT_EQ(tags.LoadFromFile(CorpusFile(file).string()), 0);
    ExpectReadsAsExpected(tags, Expected(file));
    // TITLE must equal the INAM text, so INAM is the source of the title.
    EXPECT_EQ(tags.GetTag("TITLE"), Expected(file)["extra_tags"]["riff_info"]["INAM"]);
  }
}

TEST(WavCorpus, ShowListsEveryNativeItemInFileOrder) {
  // RunCli runs the command-line tool. "show --json" prints an array with one entry per file, each
  // with a "native" list of tags.
  auto r = RunCli({"show", "--json", CorpusFile("p14-wav-pcm16-info-cart-id3v23.wav").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  json doc = json::parse(r.out);
  json wav;
  for (const auto& n : doc[0]["native"])
    if (n["type"] == "WAV") wav = n;
  ASSERT_FALSE(wav.is_null());
  EXPECT_EQ(wav["version"], "RIFF");
  // The WAV tag's size is two 8-byte chunk headers plus bodies of 314 and 2092 bytes.
  EXPECT_EQ(wav["size"], 8 + 314 + 8 + 2092);
  const json& f = wav["fields"];
  // The first nine fields are INFO items in file order, with IART first and IPRT eighth. The 27
  // fields from index 9 on start with the cart version.
  ASSERT_EQ(f.size(), 9u + 27u);
  EXPECT_EQ(f[0]["id"], "IART");
  EXPECT_EQ(f[7]["id"], "IPRT");
  EXPECT_EQ(f[7]["value"], "3");
  EXPECT_EQ(f[9]["id"], "CART Version");
  EXPECT_EQ(f[9]["value"], "0101");

  r = RunCli({"show", "--json", CorpusFile("p13-rf64-pcm16-info.wav").string()});
  doc = json::parse(r.out);
  bool rf64 = false;
  // Only the RF64 file's WAV tag should report version "RF64".
  for (const auto& n : doc[0]["native"]) rf64 = rf64 || (n["type"] == "WAV" && n["version"] == "RF64");
  EXPECT_TRUE(rf64);
}

struct Edit {
  const char* what;
  void (*apply)(TTags&);
  // nullptr marks the edit that removes every item and so changes no single INFO item.
  const char* changedInfo;  // the INFO identifier the edit changes, if any
};

// Four hundred numbered lines with non-ASCII text, about 15 KB of UTF-8.
const std::string kLongComment = [] {
  std::string s;
  for (int i = 0; i < 400; ++i) s += "Long comment line " + std::to_string(i) + " — ünïcödé. ";
  return s;
}();

const Edit kEdits[] = {
    {"title change", [](TTags& t) { t.SetTag("TITLE", "A new title"); }, "INAM"},
    {"long comment", [](TTags& t) { t.SetTag("COMMENT", kLongComment); }, "ICMT"},
    {"every item removed",
     [](TTags& t) {
       // Deleting from the end keeps each remaining index valid when the loop reaches it.
       for (int i = t.Count() - 1; i >= 0; --i) t.Delete(i);
     },
     nullptr},
};

TEST(WavCorpus, EditedCopiesKeepTheirAudioAndTheirOtherChunks) {
  bool ffmpeg = HaveFfmpeg();
  for (const char* file : kWavFiles) {
    json e = Expected(file);
    // The reference chunk list comes from the corpus file, and every edit works on its own fresh
    // copy.
    auto original = ReadFileBytes(CorpusFile(file));
    auto originalChunks = ListChunks(original);
    for (const auto& edit : kEdits) {
      SCOPED_TRACE(std::string(file) + ": " + edit.what);
      TempDir dir;
      auto path = dir.CopyFromCorpus(file).string();
      TTags tags;
      ASSERT_EQ(tags.LoadFromFile(path), 0);
      edit.apply(tags);
      ASSERT_EQ(tags.SaveToFile(path), 0);
      auto saved = ReadFileBytes(path);

      // Structure: sizes match the file, every chunk on an even offset, untouched chunks intact.
      bool rf64 = saved[0] == 'R' && saved[1] == 'F';
      // A RIFF file keeps a 32-bit size at offset 4. An RF64 file keeps the 64-bit RIFF size in
      // ds64 at offset 20. Either must equal the file length minus 8.
      EXPECT_EQ(rf64 ? U64At(saved, 20) : U32At(saved, 4), saved.size() - 8);
      auto chunks = ListChunks(saved);
      // An odd-sized chunk must be padded so that the next chunk still starts on an even offset.
      for (const auto& c : chunks) EXPECT_EQ(c.offset % 2, 0u) << c.id;
      for (const auto& oc : originalChunks) {
        // The tag chunks are rebuilt; the "id3 " chunk too, since the automatic save also writes the
        // ID3v2 tag the file carries.
        if (oc.id == "LIST" || oc.id == "bext" || oc.id == "cart" || oc.id == "id3 ") continue;
        // Bytes 28..48 of ds64 (data size, sample count, table length) must be unchanged. Only the
        // RIFF size before them may differ.
        if (oc.id == "ds64") {  // only its RIFF size changes
          EXPECT_TRUE(std::equal(original.begin() + 28, original.begin() + 48, saved.begin() + 28));
          continue;
        }
        bool found = false;
        for (const auto& nc : chunks) {
          if (nc.id != oc.id) continue;
          // An RF64 data chunk stores 0xFFFFFFFF as its size, so its real length comes from the
          // data size in ds64 at offset 28. The 8-byte header is added to it.
          size_t len = 8 + size_t(oc.id == "data" && oc.size == 0xFFFFFFFF ? U64At(original, 28) : oc.size);
          // Compares the original chunk, header included, with the bytes at the new chunk's
          // offset.
          found = std::equal(original.begin() + long(oc.offset), original.begin() + long(oc.offset + len),
                             saved.begin() + long(nc.offset));
        }
        EXPECT_TRUE(found) << oc.id << " chunk bytes";
      }

      // Reads as expected.
      TTags back;
      ASSERT_EQ(back.LoadFromFile(path), 0);
      if (edit.changedInfo) {
        // The edited INFO item is left out there and checked through its unified name instead.
        ExpectReadsAsExpected(back, e, edit.changedInfo);
        bool title = std::string(edit.changedInfo) == "INAM";
        EXPECT_EQ(back.GetTag(title ? "TITLE" : "COMMENT"), title ? std::string("A new title") : kLongComment);
      } else {
        // What is left is what the unified set does not show (such as IPRT).
        for (const auto& f : back.WAVTag->Frames) EXPECT_EQ(f->Name, "IPRT");
        EXPECT_FALSE(back.WAVTag->BEXT.Loaded);
        EXPECT_FALSE(back.WAVTag->CART.Loaded);
      }

      // A second identical save changes no byte.
      TTags again;
      ASSERT_EQ(again.LoadFromFile(path), 0);
      ASSERT_EQ(again.SaveToFile(path), 0);
      EXPECT_EQ(ReadFileBytes(path), saved);

      // Without ffmpeg, the decode and probe checks are skipped for each edit, and the skip is
      // reported once at the end.
      if (!ffmpeg) continue;
      // Matching the reference MD5 shows that the decoded samples are untouched.
      EXPECT_EQ(AudioMd5(path), e["audio_md5"].get<std::string>());
      if (edit.changedInfo && std::string(edit.changedInfo) == "INAM") {
        EXPECT_EQ(ProbeTag(path, "title"), "A new title");
      }
      // ffprobe shows a bext description as the comment.
      if (edit.changedInfo && std::string(edit.changedInfo) == "ICMT" && !e["extra_tags"].contains("bext")) {
        EXPECT_EQ(ProbeTag(path, "comment"), kLongComment);
      }
    }
  }
  if (!ffmpeg) GTEST_SKIP() << "ffmpeg/ffprobe not installed: the decode and probe checks did not run";
}

TEST(WavCorpus, UnchangedTextKeepsItsBytes) {
  TempDir dir;
  const char* file = "p14-wav-pcm16-info-cart-id3v23.wav";
  auto path = dir.CopyFromCorpus(file).string();
  auto original = ReadFileBytes(path);
  TTags tags;
  ASSERT_EQ(tags.LoadFromFile(path), 0);
  // A non-ASCII title tests that the save keeps the INFO text encoding the file already uses.
  tags.SetTag("TITLE", "Café");
  ASSERT_EQ(tags.SaveToFile(path), 0);
  auto saved = ReadFileBytes(path);
  // Returns a chunk's header and body, or an empty vector when no chunk has that id.
  auto find = [](const std::vector<uint8_t>& b, const char* id) {
    for (const auto& c : ListChunks(b))
      if (c.id == id) return std::vector<uint8_t>(b.begin() + long(c.offset), b.begin() + long(c.offset + 8 + c.size));
    return std::vector<uint8_t>();
  };
  // The cart chunk is not edited, so it must keep its exact bytes.
  EXPECT_EQ(find(saved, "cart"), find(original, "cart"));
  TWAVTag before, after;
  TMemoryStream s1(original), s2(saved);
  ASSERT_EQ(before.LoadFromStream(s1), 0);
  ASSERT_EQ(after.LoadFromStream(s2), 0);
  // The save may add INFO items for values the file's other tags hold; the items it had keep their
  // place and bytes.
  ASSERT_GE(after.Count(), before.Count());
  for (int i = 0; i < before.Count(); ++i) {
    ASSERT_EQ(after.Frames[size_t(i)]->Name, before.Frames[size_t(i)]->Name);
    if (before.Frames[size_t(i)]->Name == "INAM") {
      // The file's INFO text is UTF-8: new text stays UTF-8.
      EXPECT_EQ(after.Frames[size_t(i)]->Stream, Bytes(std::string("Caf\xC3\xA9\0", 6)));
    } else {
      EXPECT_EQ(after.Frames[size_t(i)]->Stream, before.Frames[size_t(i)]->Stream) << before.Frames[size_t(i)]->Name;
    }
  }
}

}  // namespace
}  // namespace bexo::test
