/*
 * Tests the `list` command against an ini file. With an empty ini, track numbers are zero-padded.
 * After tgZero_State=tssOff is written they are not, and the second naming of the same file in one
 * run reports "listed" rather than "added". A missing file exits with status 2 and names the file
 * on the error stream, while an unknown option exits with 64.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/TestSupport.h"

namespace bexo::test {
namespace {

TEST(CliList, CorpusIsAddedAndLeadingZeroFollowsTheIniFile) {
  TempDir dir;
  auto ini = (dir / "BEXO.ini").string();
  WriteFileBytes(ini, std::vector<uint8_t>{});
  auto mp3 = CorpusFile("p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3").string();

  auto on = RunCli({"list", "--json", "--ini", ini, mp3});
  ASSERT_EQ(on.status, 0) << on.err;
  auto j = nlohmann::json::parse(on.out);
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["status"], "added");
  EXPECT_EQ(j[0]["loader"], "mp3");
  // Entry 12 of the detail row holds the track as "NN of MM".
  EXPECT_EQ(j[0]["detail_row"]["text"][12], "03 of 12");
  EXPECT_EQ(j[0]["detail_row"]["stars"], 4);
  EXPECT_EQ(j[0]["record"]["POPM_Popularimete"], "196");
  EXPECT_EQ(j[0]["file_row"]["text"].size(), 30u);
  EXPECT_EQ(j[0]["status_bar"][1], "Version: 3.0");

  std::string body = "[Options_f]\ntgZero_State=tssOff\n";
  WriteFileBytes(ini, std::vector<uint8_t>(body.begin(), body.end()));
  // The same file appears twice, so the second entry shows it was already in the list.
  auto off = RunCli({"list", "--json", "--ini", ini, mp3, mp3});
  ASSERT_EQ(off.status, 0) << off.err;
  j = nlohmann::json::parse(off.out);
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["detail_row"]["text"][12], "3 of 12");
  EXPECT_EQ(j[1]["status"], "listed");

  // A folder argument lists every corpus file in it, and each one is new to this run.
  auto all = RunCli({"list", "--json", "--ini", ini, CorpusDir().string()});
  ASSERT_EQ(all.status, 0) << all.err;
  j = nlohmann::json::parse(all.out);
  EXPECT_EQ(j.size(), 32u);
  for (const auto& e : j) EXPECT_EQ(e["status"], "added") << e["file"];
}

TEST(CliList, FailureExitsWithTheResultCode) {
  TempDir dir;
  auto r = RunCli({"list", (dir / "missing.mp3").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("missing.mp3"), std::string::npos);
  EXPECT_EQ(RunCli({"list", "--bogus", "x"}).status, 64);
}

}  // namespace
}  // namespace bexo::test
