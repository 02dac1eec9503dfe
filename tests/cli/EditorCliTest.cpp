/*
 * Runs the "editor" subcommand with fields and save on corpus copies and checks its JSON. Bad
 * keys, values and places give the usage status and leave every byte as it was. A value equal to
 * the shown one, or a locked field, writes nothing. An ID3v2.2 tag is upgraded only with --yes,
 * and an added picture is described by its contents rather than its file name.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/Cli.h"
#include "support/TestSupport.h"

namespace bexo {
namespace {

using json = nlohmann::json;
using test::RunCli;

TEST(EditorCli, BadKeysValuesAndPlacesExit64WithNothingChanged) {
  test::TempDir dir;
  auto mp3 = dir.CopyFromCorpus("p02-mpeg1-l3-vbr-xing-id3v24.mp3").string();
  auto flac = dir.CopyFromCorpus("p19-flac-16-44k-rich.flac").string();
  const auto mp3Before = test::ReadFileBytes(mp3), flacBefore = test::ReadFileBytes(flac);
  {
    // An edits file that deletes row 9 of the TXXX list, a row the file does not have.
    std::string e = R"({"rows": [{"list": "txxx", "op": "delete", "row": 9}]})";
    test::WriteFileBytes(dir / "row.json", std::vector<uint8_t>(e.begin(), e.end()));
  }
  const std::vector<std::vector<std::string>> cases = {
      {"editor"},
      {"editor", "wipe", mp3},
      {"editor", "save", "--set", "no-such-field=1", mp3},
      {"editor", "save", "--set", "rating=6", flac},
      {"editor", "save", "--set", "track=x", flac},
      {"editor", "save", "--set", "recording-date=2019-13-01", flac},
      {"editor", "save", "--set", "recording-date=2019-05-04", flac, mp3},  // MP3 files edit the year
      {"editor", "save", "--lock", "nothing", mp3},
      {"editor", "fields", "--set", "title=x", mp3},
      {"editor", "save", "--edits", (dir / "row.json").string(), flac, mp3},  // row 9 is not in the file
      {"editor", "save", "--edits", (dir / "missing.json").string(), mp3},
  };
  // The message names the last argument of the case, its file or option, to show which case was
  // accepted.
  for (const auto& c : cases) EXPECT_EQ(RunCli(c).status, cli::kExitUsage) << c.back();
  // The check runs once after all cases, including those that name two files where the FLAC alone
  // would be valid; so a rejection must leave every file in the run untouched.
  EXPECT_TRUE(test::ReadFileBytes(mp3) == mp3Before);
  EXPECT_TRUE(test::ReadFileBytes(flac) == flacBefore);
}

TEST(EditorCli, FieldsAndPlansAsJson) {
  test::TempDir dir;
  auto mp3 = dir.CopyFromCorpus("p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3").string();
  const auto before = test::ReadFileBytes(mp3);
  auto r = RunCli({"editor", "fields", "--json", mp3});
  ASSERT_EQ(r.status, 0) << r.err;
  json f = json::parse(r.out)[0];
  EXPECT_EQ(f["path"], "id3v2");
  EXPECT_EQ(f["fields"].size(), 62u);
  EXPECT_EQ(f["fields"][0]["key"], "artist");
  EXPECT_EQ(f["fields"][0]["page"], "Basic info");
  EXPECT_TRUE(f["lists"].contains("txxx"));
  EXPECT_TRUE(f["lyrics"].contains("language"));

  // A field set to the value it shows changes nothing; a locked one is listed as skipped.
  std::string title;
  for (const auto& field : f["fields"])
    if (field["key"] == "title") title = field["value"];
  // The title set to the value it already shows gives no write, and the locked album is listed as
  // skipped, so nothing is saved.
  r = RunCli({"editor", "save", "--json", "--set", "title=" + title, "--lock", "album", "--set", "album=x", mp3});
  ASSERT_EQ(r.status, 0) << r.err;
  json s = json::parse(r.out)[0];
  EXPECT_TRUE(s["writes"].empty());
  EXPECT_EQ(s["saved"], false);
  EXPECT_EQ(s["skipped"][0]["field"], "album");
  EXPECT_EQ(s["skipped"][0]["reason"], "locked");
  EXPECT_TRUE(test::ReadFileBytes(mp3) == before);

  // The rating reaches the last POPM's rating byte alone.
  r = RunCli({"editor", "save", "--json", "--set", "rating=5", mp3});
  ASSERT_EQ(r.status, 0) << r.err;
  s = json::parse(r.out)[0];
  ASSERT_EQ(s["writes"].size(), 1u);
  EXPECT_EQ(s["writes"][0]["item"], "POPM");
  EXPECT_EQ(s["writes"][0]["new"], "240");
  EXPECT_EQ(s["saved"], true);
  r = RunCli({"frames", "--json", mp3});
  bool found = false;
  const json frames = json::parse(r.out)[0]["frames"];
  for (const auto& fr : frames)
    if (fr["id"] == "POPM") found = fr["text"] == "rater@example.org, rating 240, count 7";
  EXPECT_TRUE(found) << r.out;
}

TEST(EditorCli, AnId3v22TagBecomes23OnlyWithYes) {
  test::TempDir dir;
  auto mp3 = dir.CopyFromCorpus("p06-mpeg1-l3-id3v22.mp3").string();
  const auto before = test::ReadFileBytes(mp3);
  auto r = RunCli({"editor", "save", "--json", "--set", "title=New", mp3});
  // Without --yes the save stops with status 9, reports the 2.2 version in JSON and changes no
  // byte.
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(json::parse(r.out)[0]["version"]["from"], "2.2");
  EXPECT_TRUE(test::ReadFileBytes(mp3) == before);
  r = RunCli({"editor", "save", "--yes", "--set", "title=New", mp3});
  EXPECT_EQ(r.status, 0) << r.err;
  r = RunCli({"frames", "--json", mp3});
  EXPECT_EQ(json::parse(r.out)[0]["header"]["version"].get<std::string>().substr(0, 3), "2.3");
}

TEST(EditorCli, APictureAddedReadsAsWhatItIs) {
  test::TempDir dir;
  auto flac = dir.CopyFromCorpus("p19-flac-16-44k-rich.flac").string();
  auto mp3 = dir.CopyFromCorpus("p02-mpeg1-l3-vbr-xing-id3v24.mp3").string();
  // The back cover of the FLAC file is a PNG: export it under a ".jpg" name.
  auto png = (dir / "cover.jpg").string();
  // Exports picture 2, the PNG back cover, under a ".jpg" name, so the name and the contents
  // disagree.
  ASSERT_EQ(RunCli({"picture", "export", "2", png, flac}).status, 0);
  std::string edits = R"({"pictures": [{"op": "add", "file": ")" + png + R"(", "type": 3, "description": "new"}]})";
  test::WriteFileBytes(dir / "edits.json", std::vector<uint8_t>(edits.begin(), edits.end()));
  auto r = RunCli({"editor", "save", "--edits", (dir / "edits.json").string(), flac, mp3});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& file : {flac, mp3}) {
    json p = json::parse(RunCli({"show", "--json", file}).out)[0]["pictures"].back();
    // Both formats record the PNG type taken from the contents, not from the ".jpg" name.
    EXPECT_EQ(p["mime"], "image/png") << file;
    EXPECT_EQ(p["description"], "new") << file;
    EXPECT_EQ(p["format"], "png");
  }
  json p = json::parse(RunCli({"editor", "fields", "--json", mp3}).out)[0]["pictures"].back();
  // The editor's fields report the image's own size of 40 by 40 pixels.
  EXPECT_EQ(p["width"], 40);
  EXPECT_EQ(p["height"], 40);
}

}  // namespace
}  // namespace bexo
