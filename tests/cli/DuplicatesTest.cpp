/*
 * Builds a small tree of corpus copies, an altered copy and two links under a TempDir, then runs
 * the "duplicates" command over it to check how each --by key groups files, the JSON and text
 * reports, the trash, archive and move actions, and the option sets it rejects. XDG_DATA_HOME and
 * BEXO_HOME point into a second TempDir through ScopedEnv for as long as a CorpusTree lives, so
 * the trash, vault and archives land outside the scanned tree. Reports give canonical paths, so
 * expected paths are built from the canonical root.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "model/duplicates/Fixtures.h"
#include "support/TestSupport.h"

namespace bexo::test {
namespace {

using json = nlohmann::json;

const char* kMp3 = "p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3";
const char* kFlac = "p19-flac-16-44k-rich.flac";

// Two copies of two corpus files (a/, b/), a third copy of the MP3 with one byte changed (c/), a hard
// link to a/'s FLAC (c/) and a symbolic link to a/'s MP3 (d/); the trash and the vault in folders of
// their own.
struct CorpusTree {
  TempDir dir, data;
  // Members are built in declaration order, so data already exists when xdg and home read its
  // path.
  ScopedEnv xdg{"XDG_DATA_HOME", data.path().string()};
  ScopedEnv home{"BEXO_HOME", (data.path() / "home").string()};
  std::string root;
  // A time in the middle of a step of the upper 32 bits of the 100 ns count since 1601.
  const int64_t t0 = (((int64_t(30800001) << 32) + (int64_t(1) << 31)) - 116444736000000000LL) * 100;

  CorpusTree() {
    // The canonical form is what the command prints, so P() and GroupFiles match its paths only
    // through this root.
    root = fs::canonical(dir.path()).string();
    for (const char* d : {"a", "b", "c", "d"}) fs::create_directories(dir.path() / d);
    for (const char* f : {kMp3, kFlac})
      for (const char* d : {"a", "b"}) {
        fs::copy_file(CorpusFile(f), dir.path() / d / f);
        SetMtime((dir.path() / d / f).string(), t0);
      }
    auto bytes = ReadFileBytes(CorpusFile(kMp3));
    // Flipping one byte keeps the name and the size, so "name,size" still groups c/'s copy with a/
    // and b/, while "md5" and "bytes" leave it out.
    bytes[bytes.size() / 2] ^= 0x55;
    WriteFileBytes(dir.path() / "c" / kMp3, bytes);
    // One step of the upper 32 bits is 2^32 ticks of 100 ns, about 429.5 s, and t0 sits 2^31
    // ticks, about 214.7 s, from either edge; so two seconds later stays in the same step, and
    // "mtime-hi" groups this copy while "mtime" does not.
    SetMtime((dir.path() / "c" / kMp3).string(), t0 + 2000000000);  // two seconds later
    ::link((dir.path() / "a" / kFlac).c_str(), (dir.path() / "c" / kFlac).c_str());
    fs::create_symlink(dir.path() / "a" / kMp3, dir.path() / "d" / kMp3);
  }
  std::string P(const std::string& rel) const { return root + "/" + rel; }
};

// Cuts the root and its slash so groups compare as relative paths; every reported file must lie
// under root.
std::vector<std::vector<std::string>> GroupFiles(const json& j, const std::string& root) {
  std::vector<std::vector<std::string>> out;
  for (const auto& g : j["groups"]) {
    std::vector<std::string> files;
    for (const auto& f : g["files"]) files.push_back(f["file"].get<std::string>().substr(root.size() + 1));
    out.push_back(files);
  }
  return out;
}

TEST(CliDuplicates, GroupsForEachKey) {
  CorpusTree t;
  using G = std::vector<std::vector<std::string>>;
  const std::string mp3 = kMp3, flac = kFlac;
  struct Case {
    const char* by;
    G groups;
  };
  const std::vector<Case> cases = {
      {"name,size", {{"a/" + mp3, "b/" + mp3, "c/" + mp3}, {"a/" + flac, "b/" + flac}}},
      {"md5", {{"a/" + mp3, "b/" + mp3}, {"a/" + flac, "b/" + flac}}},
      {"bytes", {{"a/" + mp3, "b/" + mp3}, {"a/" + flac, "b/" + flac}}},
      {"mtime", {{"a/" + mp3, "b/" + mp3}, {"a/" + flac, "b/" + flac}}},
      {"mtime-hi", {{"a/" + mp3, "b/" + mp3, "c/" + mp3}, {"a/" + flac, "b/" + flac}}},
  };
  for (const auto& c : cases) {
    auto r = RunCli({"duplicates", "--json", "--by", c.by, t.root});
    ASSERT_EQ(r.status, 0) << c.by << r.err;
    json j = json::parse(r.out);
    EXPECT_EQ(GroupFiles(j, t.root), c.groups) << c.by;
    // Five: the MP3 and the FLAC in a/ and b/, plus c/'s altered MP3; c/'s hard link and d/'s
    // symbolic link add nothing.
    EXPECT_EQ(j["scanned"], 5) << "the hard link counts once, the symbolic link not at all";
    EXPECT_EQ(j["roots"], json::array({t.root}));
    EXPECT_EQ(j["skipped"], json::array());
    EXPECT_FALSE(j.contains("actions"));
    // Only the md5 key puts a digest into each group.
    EXPECT_EQ(j["groups"][0].contains("md5"), std::string(c.by) == "md5") << c.by;
  }
  auto r = RunCli({"duplicates", "--json", "--by", "md5", t.root});
  json g = json::parse(r.out)["groups"][1];
  EXPECT_EQ(g["id"], 1);
  EXPECT_EQ(g["color"], 2);
  EXPECT_EQ(g["name"], kFlac);
  EXPECT_EQ(g["size"], fs::file_size(CorpusFile(kFlac)));
  EXPECT_EQ(g["md5"].get<std::string>().size(), 32u);
  EXPECT_EQ(g["files"][0]["mtime_ns"], t.t0);
  EXPECT_EQ(json::parse(RunCli({"duplicates", "--json", "--by", "name,size,mtime,mtime-hi", t.root}).out)["by"],
            json::array({"name", "size", "mtime", "mtime-hi"}));

  // Text: a line per group, then its paths.
  r = RunCli({"duplicates", "--mask", "*.FLAC", t.root});
  // The mask "*.FLAC" matches the lowercase .flac names, and the hard link in c/ is not listed a
  // second time.
  EXPECT_EQ(r.out, "Group 0: " + flac + ", " + std::to_string(fs::file_size(CorpusFile(kFlac))) + " bytes, 2 files\n  " +
                       t.P("a/" + flac) + "\n  " + t.P("b/" + flac) + "\n");
  // Without recursion only a/ and c/ are read; c/'s hard link counts once, so its FLAC finds no
  // second file.
  r = RunCli({"duplicates", "--json", "--no-recurse", t.P("a"), t.P("c")});
  EXPECT_EQ(json::parse(r.out)["groups"].size(), 1u);
  // A minimum above the MP3 size leaves only the FLAC files of a/ and b/.
  r = RunCli({"duplicates", "--json", "--min-size", std::to_string(fs::file_size(CorpusFile(kMp3)) + 1), t.root});
  EXPECT_EQ(json::parse(r.out)["scanned"], 2);
}

TEST(CliDuplicates, ActionsFromADryRunToTheEnd) {
  CorpusTree t;
  const std::string mp3 = kMp3, flac = kFlac;
  auto r = RunCli({"duplicates", "--json", "--action", "delete", "--dry-run", t.root});
  // Status 255 because c/'s altered MP3 is reported as skipped while the other actions go on.
  EXPECT_EQ(r.status, 255) << "the changed copy is skipped as no longer matching";
  json j = json::parse(r.out);
  ASSERT_EQ(j["actions"].size(), 3u);
  EXPECT_EQ(j["actions"][0]["file"], t.P("b/" + mp3));
  EXPECT_EQ(j["actions"][0]["status"], "planned");
  // A delete without --permanent is planned as trash, with no destination.
  EXPECT_EQ(j["actions"][0]["action"], "trash");
  EXPECT_EQ(j["actions"][0]["kept"], t.P("a/" + mp3));
  EXPECT_EQ(j["actions"][0]["to"], nullptr);
  EXPECT_EQ(j["actions"][1]["status"], "skipped");
  EXPECT_EQ(j["actions"][1]["result"], 255);
  EXPECT_NE(r.err.find("c/" + mp3), std::string::npos);
  EXPECT_TRUE(fs::exists(t.P("b/" + mp3)));

  const std::string zip = (t.data.path() / "dups.zip").string();
  r = RunCli({"duplicates", "--json", "--action", "archive", "--archive", zip, "--permanent", t.root});
  EXPECT_EQ(r.status, 255);
  j = json::parse(r.out);
  EXPECT_EQ(j["actions"][0]["status"], "done");
  EXPECT_EQ(j["actions"][0]["action"], "delete");
  // The archive entry is the absolute path without its leading slash; with --permanent the action
  // shows as delete.
  EXPECT_EQ(j["actions"][0]["archive_entry"], t.P("b/" + mp3).substr(1));
  EXPECT_EQ(j["actions"][2]["status"], "done");
  EXPECT_FALSE(fs::exists(t.P("b/" + mp3)));
  EXPECT_FALSE(fs::exists(t.P("b/" + flac)));
  EXPECT_TRUE(fs::exists(t.P("c/" + mp3)));
  EXPECT_GT(fs::file_size(zip), 0u);

  // Move the changed copy's twin back in and send it to the vault.
  fs::copy_file(t.P("a/" + mp3), t.P("b/" + mp3));
  // With md5 the altered copy is in no group, so nothing is skipped and the status is 0; the vault
  // path is the BEXO_HOME subfolder followed by the file's full original path.
  r = RunCli({"duplicates", "--by", "md5", "--action", "move", t.root});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.find("done move")),
            "done move " + t.P("b/" + mp3) + " -> " + (t.data.path() / "home/Quelm/System/Rescue").string() +
                t.P("b/" + mp3) + "\n");
}

TEST(CliDuplicates, UsageErrorsChangeNothing) {
  CorpusTree t;
  const std::string zip = (t.data.path() / "x.zip").string();
  WriteFileBytes(t.data.path() / "exists.zip", {'z'});
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--by", "crc", t.root},
           {"--by", "md5,bytes", t.root},
           {t.P("a/") + kMp3},
           {(t.data.path() / "missing").string()},
           {"--action", "archive", t.root},
           {"--action", "archive", "--archive", (t.data.path() / "exists.zip").string(), t.root},
           {"--action", "archive", "--archive", t.P("a/nope/x.zip"), t.root},
           {"--action", "move", "--permanent", t.root},
           {"--action", "shred", t.root},
           {"--archive", zip, t.root},
           {"--depth", "2", "--no-recurse", t.root},
           {"--depth", "-1", t.root},
           {"--min-size", "1k", t.root},
           {"--ignore", "system", t.root},
           {"--bogus", t.root},
           {}}) {
    std::vector<std::string> full = {"duplicates", "--action", "delete"};
    // Every case runs with "--action delete" unless it names its own action, so an option set that
    // was wrongly accepted would delete something; the checks below then find b/'s MP3 gone or the
    // zip made.
    if (std::find(args.begin(), args.end(), "--action") != args.end()) full = {"duplicates"};
    full.insert(full.end(), args.begin(), args.end());
    auto r = RunCli(full);
    // 64 is the usage status, and it must come with a message on stderr.
    EXPECT_EQ(r.status, 64) << ::testing::PrintToString(args) << r.err;
    EXPECT_FALSE(r.err.empty());
    EXPECT_TRUE(fs::exists(t.P("b/") + kMp3));
    EXPECT_FALSE(fs::exists(zip));
  }
  EXPECT_EQ(RunCli({"duplicates", "--help"}).status, 0);
}

TEST(CliDuplicates, NamesThatAreNotUtf8GetTheirBytes) {
  TempDir dir;
  const std::string odd = "\xff\xfe.mp3";
  Put(dir, "a/" + odd, "x");
  Put(dir, "b/" + odd, "x");
  auto r = RunCli({"duplicates", "--json", dir.path().string()});
  ASSERT_EQ(r.status, 0);
  json f = json::parse(r.out)["groups"][0]["files"][0];
  // The expected hex is two lowercase digits for each byte of the canonical path.
  const std::string path = fs::canonical(dir.path()).string() + "/a/" + odd;
  std::string hex;
  for (unsigned char c : path) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  EXPECT_EQ(f["path_hex"], hex);
  // The JSON "file" shows the undecodable bytes as the replacement character.
  EXPECT_NE(f["file"].get<std::string>().find("\xef\xbf\xbd"), std::string::npos);
}

}  // namespace
}  // namespace bexo::test
