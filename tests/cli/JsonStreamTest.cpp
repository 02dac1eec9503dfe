// `show --json` is written as a stream. These tests hold it to the document the command printed when
// it built one per file: the same keys, values and order, for every corpus file and for texts that
// need escaping or are not UTF-8.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <nlohmann/json.hpp>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "cli/Cli.h"
#include "cli/JsonOut.h"
#include "cli/Loading.h"
#include "core/Checksum.h"
#include "core/Text.h"
#include "support/TestSupport.h"
#include "tags/Tags.h"

namespace bexo {
namespace {

using json = nlohmann::ordered_json;

// The per-file document as it used to be built (then dumped with invalid UTF-8 replaced).
json ReferenceFile(const std::string& path) {
  TTags tags;
  int result = cli::LoadForReading(tags, path);
  auto clean = [](const std::string& s) { return text::SanitizeUtf8(s); };
  json o;
  o["file"] = cli::DisplayPath(path);
  if (!text::IsValidUtf8(path)) o["path_hex"] = cli::HexOf(path);
  o["result"] = result;
  if (result != 0) {
    o["error"] = ResultText(result);
    return o;
  }
  o["kind"] = FileKindName(tags.LoadedKind);
  json items = json::array();
  for (const auto& t : tags.Tags)
    items.push_back({{"name", clean(t->Name)},
                     {"value", clean(t->Value)},
                     {"language", clean(t->Language)},
                     {"description", clean(t->Description)}});
  o["tags"] = items;
  json pics = json::array();
  static const char* formats[] = {"unknown", "jpeg", "png", "bmp", "gif", "tiff"};
  for (const auto& c : tags.CoverArts) {
    TTagPictureFormat f = TTags::PictureStreamType(c->Stream);
    pics.push_back({{"name", clean(c->Name)},
                    {"type", c->CoverType},
                    {"mime", clean(c->MIMEType)},
                    {"description", clean(c->Description)},
                    {"format", formats[f == tpfJPEG ? 1 : f == tpfPNG ? 2 : f == tpfBMP ? 3 : f == tpfGIF ? 4 : f == tpfTIFF ? 5 : 0]},
                    {"size", c->Stream.size()},
                    {"width", c->Width},
                    {"height", c->Height},
                    {"sha256", checksum::Sha256Hex(c->Stream)}});
  }
  o["pictures"] = pics;
  const TSourceAudioAttributes& a = *tags.SourceAudioAttributes;
  double seconds = a.PlayTime();
  double duration = std::isfinite(seconds) && seconds >= 0 ? std::round(seconds * 1000.0) / 1000.0 : 0;
  o["audio"] = {{"channels", a.Channels()},         {"sample_rate", a.SamplesPerSec()},
                {"bits_per_sample", a.BitsPerSample()}, {"duration", duration},
                {"sample_count", a.SampleCount()},  {"bitrate", a.BitRate()}};
  auto fields = [&](const std::vector<TNativeField>& list, const char* keyName) {
    json arr = json::array();
    for (const auto& f : list) {
      json e;
      e[keyName] = clean(f.id);
      e["value"] = clean(f.value);
      for (const auto& [k, v] : f.extra) e[k] = clean(v);
      arr.push_back(e);
    }
    return arr;
  };
  json natives = json::array();
  for (const auto& n : tags.NativeTagInfos()) {
    json e = {{"type", n.type}, {"version", n.version}, {"size", n.size}};
    if (!n.fields.empty()) e["fields"] = fields(n.fields, "id");
    if (!n.locators.empty()) e["locators"] = fields(n.locators, "key");
    natives.push_back(e);
  }
  o["native"] = natives;
  return json::parse(o.dump(-1, ' ', false, json::error_handler_t::replace));
}

TEST(JsonStream, ShowEqualsThePerFileDocumentsOverTheCorpus) {
  test::TempDir dir;
  // Texts that must be escaped, and a name whose bytes are not UTF-8.
  std::string odd = (dir / "odd\xFF\x01name.flac").string();
  std::filesystem::copy_file(test::CorpusFile("p19-flac-16-44k-rich.flac"), odd);
  {
    TTags tags;
    ASSERT_EQ(cli::LoadForReading(tags, odd), 0);
    tags.SetTag("TITLE", "quote \" backslash \\ tab \t nl \n bell \x07 del \x7F end \xE2\x99\xAB");
    tags.SetTag("COMMENT", std::string("nul \0 inside", 12));
    ASSERT_EQ(tags.SaveToFile(odd), 0);
  }
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(test::CorpusDir()))
    if (e.is_regular_file() && e.path().extension() != ".md" && e.path().extension() != ".json")
      files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  files.push_back(odd);
  files.push_back((dir / "missing.mp3").string());

  std::vector<std::string> args = {"show", "--json"};
  args.insert(args.end(), files.begin(), files.end());
  auto r = test::RunCli(args);
  EXPECT_EQ(r.status, 5) << r.err;  // the missing file
  ASSERT_TRUE(text::IsValidUtf8(r.out));
  json streamed = json::parse(r.out);
  ASSERT_EQ(streamed.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(streamed[i], ReferenceFile(files[i])) << files[i];
  // Control characters are escaped, DEL and UTF-8 pass as they are.
  EXPECT_NE(r.out.find("bell \\u0007 del \x7F end \xE2\x99\xAB"), std::string::npos);
}

TEST(JsonStream, EmptyListsAndFailuresKeepTheirShape) {
  auto r = test::RunCli({"show", "--json", "/nonexistent/a.mp3", "/nonexistent/b.mp3"});
  EXPECT_EQ(r.status, 5);
  auto j = json::parse(r.out);
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[1], json::parse(R"({"file":"/nonexistent/b.mp3","result":5,
                                  "error":"file does not exist or cannot be opened"})"));
  auto l = test::RunCli({"list", "--json", "/nonexistent/a.mp3"});
  auto lj = json::parse(l.out);
  ASSERT_EQ(lj.size(), 1u);
  for (const char* k : {"error", "record", "file_row", "detail_row", "status_bar", "thumbnail"})
    EXPECT_TRUE(lj[0].contains(k)) << k;
  EXPECT_TRUE(lj[0]["record"].is_null());
}

// Texts are copied whole unless a character needs escaping, found sixteen or eight bytes at a time:
// every byte value at every place of a block and of the tail must come out as RapidJSON's own writer
// puts it.
TEST(JsonStream, EveryByteAtEveryPlaceIsWrittenAsTheWriterWould) {
  auto viaOut = [](const std::string& s) {
    std::ostringstream out;
    {
      cli::TJsonOut j(out);
      j.StartList();
      j.StartItem();
      j.StartObject();
      j.Field(s, s);
      j.EndObject();
      j.EndList();
    }
    return out.str();
  };
  auto reference = [](const std::string& s) {
    std::string clean = text::SanitizeUtf8(s);
    rapidjson::StringBuffer b;
    rapidjson::Writer<rapidjson::StringBuffer> w(b);
    w.StartObject();
    w.Key(clean.data(), rapidjson::SizeType(clean.size()));
    w.String(clean.data(), rapidjson::SizeType(clean.size()));
    w.EndObject();
    return "[\n" + std::string(b.GetString(), b.GetSize()) + "\n]\n";
  };
  // 11 bytes: one block of eight and a tail; 27: one of sixteen, one of eight and a tail.
  for (size_t length : {11, 27})
    for (int byte = 0; byte < 256; ++byte)
      for (size_t at : {0, 3, 7, 8, 10, 15, 16, 18, 23, 24, 26}) {
        if (at >= length) continue;
        std::string s(length, 'a');
        s[at] = char(byte);
        ASSERT_EQ(viaOut(s), reference(s)) << "byte " << byte << " at " << at << " of " << length;
      }
  // A valid multi-byte character beside a character to escape, in one block and across blocks.
  for (const std::string s : {"\xc3\xa9\"x", "abcdef\xc3\xa9\n", "\xe4\xb8\xad\x01" "abcdefgh", "abcdefg\\\xe4\xb8\xad"})
    EXPECT_EQ(viaOut(s), reference(s)) << s;
}

}  // namespace
}  // namespace bexo
