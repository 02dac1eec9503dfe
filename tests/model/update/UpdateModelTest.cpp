/*
 * Tests the update model: the program's own version, parsing of the published version file, which
 * server addresses and installer names are accepted, the texts and switches shown in each update
 * state, where the server address comes from, and how a download is written to a private partial
 * file and kept only once verified. ParseVersionFile fills a TVersion only on success and
 * otherwise writes a reason into why; IsNewerVersion then compares two parsed versions. A
 * TPartialDownload is created, written and committed in that order, and leaves nothing behind when
 * the commit fails or the object goes away unused.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "core/Checksum.h"
#include "model/ModelVersion.h"
#include "model/settings/Settings.h"
#include "model/update/Address.h"
#include "model/update/Download.h"
#include "model/update/UpdateView.h"
#include "model/update/Version.h"
#include "support/TestSupport.h"

namespace bexo::model {
namespace {

// Sixty-four hex digits: a well-formed SHA-256 that matches no test body, used both to force a
// hash mismatch and as a valid sixth line.
const std::string kHash(64, 'a');

// Builds a version file of five lines, each ending in a newline, followed by the optional tail;
// the defaults form a valid file, so each case changes just the line under test, and the default
// installer address carries the Flag_Platform placeholder.
std::string VersionFile(const std::string& line1, const std::string& line2 = "30.5.2021",
                        const std::string& line3 = "https://dl.example.com/BEXO-setup-Flag_Platform.exe",
                        const std::string& line4 = "1048576", const std::string& line5 = "https://dl.example.com/get",
                        const std::string& tail = "") {
  return line1 + "\n" + line2 + "\n" + line3 + "\n" + line4 + "\n" + line5 + "\n" + tail;
}

TEST(UpdateVersion, ProgramVersionComesFromTheBuild) {
  EXPECT_STREQ(ProgramVersion(), "0.1.0");
  const TProgramVersion p = ProgramVersionNumbers();
  // The build number is taken from ProgramVersionNumbers instead of being written out, so the test
  // holds for any build.
  EXPECT_EQ(ProgramVersionAndBuild(), "0.1.0. Build " + std::to_string(p.build));
  const TVersion current = CurrentVersion();
  EXPECT_EQ(VersionLabel(current), "v0.1.0 (Build " + std::to_string(p.build) + ")");
  EXPECT_EQ(IsoDate(current.ReleaseDate), "2021-04-30");
  EXPECT_EQ(current.Platform, "x86");
}

TEST(UpdateVersion, NullVersionGivesNeutralValues) {
  const TVersion* none = nullptr;
  // Every getter gives 0 or an empty string for a null version instead of failing.
  EXPECT_EQ(GetMajorVersion(none), 0);
  EXPECT_EQ(GetMinorVersion(none), 0);
  EXPECT_EQ(GetRelease(none), 0);
  EXPECT_EQ(GetBuild(none), 0);
  EXPECT_EQ(GetSize(none), 0);
  EXPECT_EQ(GetReleaseDate(none), 0);
  EXPECT_EQ(GetPlatform(none), "");
  EXPECT_EQ(GetUpdateInstallerURL(none), "");
  EXPECT_EQ(GetUpdateInstallerURL2(none), "");
  TVersion one;
  one.Build = 7;
  // Any version counts as newer than none, and none is never newer than a version.
  EXPECT_TRUE(IsNewerVersion(&one, none));
  EXPECT_FALSE(IsNewerVersion(none, &one));
}

TEST(UpdateVersion, ParsesAFileWithMarkCrLfAndExtraLines) {
  // Starts with a mark before the first digit, ends lines in CR LF, has a build above 32 bits, an
  // upper-case hash and a trailing line, all of which must be accepted.
  const std::string text = "\xEF\xBB\xBF" "1.0.2.4294967297\r\n30.5.2021\r\n"
                           "https://dl.example.com/Flag_Platform/BEXO-setup-Flag_Platform.exe\r\n"
                           "1048576\r\nhttps://mirror.example.com/get?p=Flag_Platform\r\n" +
                           std::string(64, 'B') + "\r\nignored\r\n";
  TVersion v;
  std::string why;
  ASSERT_TRUE(ParseVersionFile(text, "x86", v, why)) << why;
  EXPECT_EQ(FullVersion(v), "1.0.2.4294967297");
  EXPECT_EQ(IsoDate(v.ReleaseDate), "2021-05-30");
  EXPECT_EQ(v.UpdateInstallerURL, "https://dl.example.com/x86/BEXO-setup-x86.exe");  // replaced twice
  EXPECT_EQ(v.UpdateInstallerURL2, "https://mirror.example.com/get?p=x86");
  // FileName is the last path segment of the installer address after the placeholder is replaced.
  EXPECT_EQ(v.FileName, "BEXO-setup-x86.exe");
  EXPECT_EQ(v.Size, 1048576);
  // The hash is stored in lower case whatever case the file uses.
  EXPECT_EQ(v.Sha256, std::string(64, 'b'));
  EXPECT_EQ(v.Platform, "x86");
}

TEST(UpdateVersion, OnlyTheBuildDecidesNewer) {
  struct Case {
    const char* latest;
    int64_t currentBuild;
    bool newer;
  } cases[] = {
      {"9.0.0.199", 199, false},            // same build, higher major
      {"0.0.0.200", 199, true},             // lower version numbers, higher build
      {"0.1.0.4294967297", 4294967296, true},  // above 32 bits
      {"0.1.0.4294967296", 4294967297, false},
      {"0.1.0.9223372036854775807", 9223372036854775806, true},
  };
  for (const auto& c : cases) {
    TVersion latest, current;
    std::string why;
    // Only the build is compared: a higher major with the same build is not newer, a lower version
    // with a higher build is, and builds up to the largest int64 are compared without loss.
    ASSERT_TRUE(ParseVersionFile(VersionFile(c.latest), "x86", latest, why)) << why;
    current.Build = c.currentBuild;
    EXPECT_EQ(IsNewerVersion(&latest, &current), c.newer) << c.latest;
  }
}

// Each case breaks one rule and the reason must name the line at fault: a version of exactly four
// non-negative parts with the first within a 32-bit int and the build within int64, a real
// calendar date, https-only installer addresses naming a file, a digits-only size within a 32-bit
// int, an https or loopback mirror, and a sixth line of exactly 64 hex digits.
TEST(UpdateVersion, RefusesUntrustworthyFiles) {
  struct Case {
    std::string text;
    const char* reason;
  } cases[] = {
      {"1.0.1.130\n30.4.2021\nhttps://h/a.exe\n5\n", "has 4 lines"},
      {"", "has 0 lines"},
      {VersionFile("1.0.1"), "line 1"},
      {VersionFile("1.0.1.x"), "line 1"},
      {VersionFile("1.0.1.130.4"), "line 1"},
      {VersionFile("-1.0.1.130"), "line 1"},
      {VersionFile("2147483648.0.1.130"), "line 1"},
      {VersionFile("1.0.1.9223372036854775808"), "line 1"},
      {VersionFile("1..1.130"), "line 1"},
      {VersionFile("1.0.1.130", "31.4.2021"), "line 2"},
      {VersionFile("1.0.1.130", "29.2.2021"), "line 2"},
      {VersionFile("1.0.1.130", "30/4/2021"), "line 2"},
      {VersionFile("1.0.1.130", "30.4.2021.1"), "line 2"},
      {VersionFile("1.0.1.130", "30.4.2021", "http://dl.example.com/a.exe"), "line 3: "},
      {VersionFile("1.0.1.130", "30.4.2021", "https://dl.example.com/dir/"), "line 3: "},
      {VersionFile("1.0.1.130", "30.4.2021", "https://dl.example.com/%2e%2e"), "line 3: "},
      {VersionFile("1.0.1.130", "30.4.2021", "https://h/a.exe", "-5"), "line 4"},
      {VersionFile("1.0.1.130", "30.4.2021", "https://h/a.exe", "2147483648"), "line 4"},
      {VersionFile("1.0.1.130", "30.4.2021", "https://h/a.exe", "12ab"), "line 4"},
      {VersionFile("1.0.1.130", "30.4.2021", "https://h/a.exe", "5", "ftp://h/a.exe"), "line 5: "},
      {VersionFile("1.0.1.130", "30.4.2021", "https://h/a.exe", "5", "http://10.0.0.1/a.exe"), "line 5: "},
      {VersionFile("1.0.1.130", "30.4.2021", "https://h/a.exe", "5", "https://h/a", std::string(63, 'a')), "line 6"},
      {VersionFile("1.0.1.130", "30.4.2021", "https://h/a.exe", "5", "https://h/a", std::string(63, 'a') + "g"),
       "line 6"},
      {VersionFile("1.0.1.130", "30.4.2021", "https://h/a.exe", "0", "https://h/a"), "not published"},
  };
  for (const auto& c : cases) {
    TVersion v;
    // A sentinel build that must survive a refused parse, showing the output is written only on
    // success.
    v.Build = 42;
    std::string why;
    EXPECT_FALSE(ParseVersionFile(c.text, "x86", v, why)) << c.text;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.text << " -> " << why;
    EXPECT_EQ(v.Build, 42);  // left alone
  }
  // Size 0 is fine once the hash is there; an empty sixth line means no hash.
  TVersion v;
  std::string why;
  // A size of 0 is accepted when a hash is given; without one it is refused as not published.
  EXPECT_TRUE(ParseVersionFile(VersionFile("1.0.1.130", "1.1.2000", "https://h/a.exe", "0", "https://h/a", kHash), "x86",
                               v, why))
      << why;
  // The tail "\n" makes an empty sixth line, which counts as no hash; 29.2 is accepted here
  // because 2000 is a leap year.
  EXPECT_TRUE(ParseVersionFile(VersionFile("1.0.1.130", "29.2.2000", "https://h/a.exe", "5", "https://h/a", "\n"), "x86",
                               v, why))
      << why;
  EXPECT_EQ(v.Sha256, "");
}

// Accepts https to any plain host with an optional valid port, and http only to loopback: a full
// dotted 127 address, [::1] or localhost in any case; user info, ports 0, 65536 or empty, spaces,
// non-ASCII or backslash bytes, short or hex IPv4 forms, mapped IPv6, an empty host or a missing
// scheme are refused.
TEST(UpdateAddress, HttpsOrLoopbackOnly) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://updates.example.com", true},
      {"HTTPS://Updates.Example.com:8443/mirror/", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.200.3.4", true},
      {"http://[::1]:8080/x", true},
      {"http://LocalHost", true},
      {"http://example.com", false},
      {"http://128.0.0.1", false},
      {"http://127.0.0.1.example.com", false},
      {"http://127.1", false},
      {"http://0x7f.0.0.1", false},
      {"http://[::2]", false},
      {"http://[::ffff:127.0.0.1]", false},
      {"ftp://updates.example.com", false},
      {"file:///etc/passwd", false},
      {"https://user@updates.example.com", false},
      {"https://127.0.0.1@evil.example.com", false},
      {"https://updates.example.com:0", false},
      {"https://updates.example.com:65536", false},
      {"https://updates.example.com:", false},
      {"https:// updates.example.com", false},
      {"https://upd\xC3\xA4tes.example.com", false},
      {"https://updates.example.com\\@evil", false},
      {"https://", false},
      {"https:///path", false},
      {"updates.example.com", false},
  };
  for (const auto& c : cases) {
    std::string why;
    // With a null TUrl only the yes or no and the reason are wanted; every refusal must leave a
    // reason.
    EXPECT_EQ(CheckAddress(c.url, nullptr, why), c.ok) << c.url << " " << why;
    if (!c.ok) {
      EXPECT_FALSE(why.empty());
    }
  }
  std::string why;
  TUrl u;
  // The brackets around an IPv6 host are dropped in the parsed TUrl.
  ASSERT_TRUE(CheckBaseAddress("http://[::1]:8080/mirror", &u, why));
  EXPECT_EQ(u.host, "::1");
  EXPECT_EQ(u.EffectivePort(), 8080);
  EXPECT_EQ(u.path, "/mirror");
  // A base address may carry a path but no query or fragment.
  EXPECT_FALSE(CheckBaseAddress("https://h/mirror?x=1", nullptr, why));
  EXPECT_FALSE(CheckBaseAddress("https://h/mirror#top", nullptr, why));
  // Joining gives exactly one slash between base and file path whether or not the base ends in
  // one.
  EXPECT_EQ(UpdateFileUrl("https://h/mirror/", kVersionFilePath), "https://h/mirror/downloads/updates/BEXO/versionchk.cfg");
  EXPECT_EQ(UpdateFileUrl("https://h", kNewsFilePath), "https://h/downloads/updates/BEXO/news.cfg");
  // ServerName lowercases the host and drops scheme, port and path.
  EXPECT_EQ(ServerName("https://Updates.Example.com:8443/x"), "updates.example.com");
}

// The name is the last path segment, percent-decoded, with query and fragment ignored; it must be
// non-empty, at most 255 bytes after decoding, not "." or ".." even when encoded, and free of
// encoded slashes, control bytes and bad escapes, while a name merely starting with ".." is
// allowed.
TEST(UpdateAddress, InstallerNameRules) {
  const std::string refused = "(refused)";
  struct Case {
    std::string url;
    std::string name;
  } cases[] = {
      {"https://h/dl/BEXO-setup-x86.exe", "BEXO-setup-x86.exe"},
      {"https://h/dl/setup%20v2.exe?name=other.exe#x", "setup v2.exe"},
      {"https://h/dl/%C3%A9t%C3%A9.exe", "\xC3\xA9t\xC3\xA9.exe"},
      {"https://h/dl/..a", "..a"},
      {"https://h/" + std::string(255, 'n'), std::string(255, 'n')},
      {"https://h/" + std::string(256, 'n'), refused},
      {"https://h/" + std::string(255, 'n') + "%41", refused},  // 256 bytes once decoded
      {"https://h/x/", refused},
      {"https://h", refused},
      {"https://h?a.exe", refused},
      {"https://h/.", refused},
      {"https://h/..", refused},
      {"https://h/%2e%2E", refused},
      {"https://h/a%2Fb.exe", refused},
      {"https://h/a%00.exe", refused},
      {"https://h/a%0A.exe", refused},
      {"https://h/a%7F.exe", refused},
      {"https://h/a%zz.exe", refused},
      {"https://h/a%4", refused},
  };
  for (const auto& c : cases) {
    std::string name, why;
    const bool ok = InstallerFileName(c.url, name, why);
    EXPECT_EQ(ok, c.name != refused) << c.url << " " << why;
    if (ok) {
      EXPECT_EQ(name, c.name);
    }
  }
}

TEST(UpdateAddress, FreeNameRule) {
  struct Case {
    std::string name;
    int n;
    std::string expected;
  } cases[] = {
      {"setup.exe", 0, "setup.exe"},
      {"setup.exe", 1, "setup (1).exe"},
      {"setup.tar.gz", 2, "setup.tar (2).gz"},
      {"README", 3, "README (3)"},
      {".hidden", 1, ".hidden (1)"},
      {"dot.", 1, "dot (1)."},
  };
  // Number 0 leaves the name alone; otherwise " (n)" goes before the last extension, a leading dot
  // alone is not an extension, and a trailing dot keeps its place.
  for (const auto& c : cases) EXPECT_EQ(NumberedName(c.name, c.n), c.expected);
  // A name at the limit loses stem bytes, never the number or the extension, and no UTF-8 sequence is split.
  const std::string longName = std::string(248, 'a') + "\xC3\xA9.exe";  // 255 bytes
  const std::string numbered = NumberedName(longName, 12);
  EXPECT_LE(numbered.size(), 255u);
  EXPECT_EQ(numbered.substr(numbered.size() - 9), " (12).exe");
  EXPECT_NE(numbered.find(std::string(240, 'a') + " (12)"), std::string::npos);
  // 250 bytes plus the two bytes of the letter plus " (1)" make 256, one over the limit; dropping
  // one byte would split the letter, so both go and 254 bytes remain.
  EXPECT_EQ(NumberedName(std::string(250, 'a') + "\xC3\xA9", 1).size(), 254u);  // "é" dropped whole
}

// UpdateView maps a TUpdateViewInput to every text and switch on the update page, so each state is
// checked by changing in and rendering again.
TEST(UpdateView, EachStateShowsItsTexts) {
  TUpdateViewInput in;
  in.server = "updates.example.com";
  TUpdateView idle = UpdateView(in);
  EXPECT_EQ(idle.checkLabelText, "CHECK NOW!");
  EXPECT_TRUE(idle.checkLabelVisible && idle.checkEnabled && idle.newsIdle);
  EXPECT_FALSE(idle.latestVisible || idle.downloadEnabled || idle.groupEnabled);
  EXPECT_EQ(idle.status, "Idle...");
  EXPECT_EQ(idle.percent, "0 %");
  EXPECT_EQ(idle.downloadText, "Download updates");

  in.state = TUpdateState::Checking;
  TUpdateView checking = UpdateView(in);
  EXPECT_EQ(checking.checkText, "Please wait...");
  EXPECT_FALSE(checking.checkEnabled || checking.checkLabelVisible);

  in.state = TUpdateState::Failed;
  TUpdateView failed = UpdateView(in);
  EXPECT_EQ(failed.checkText, "Failed... Retry?");
  EXPECT_TRUE(failed.checkEnabled && failed.checkLabelVisible && failed.checkLabelRed);
  EXPECT_EQ(failed.checkLabelText, "FAILED... RETRY?");
  EXPECT_EQ(failed.checkHint,
            "Connection to the updates.example.com server has failed... Do you want to retry now? (please make sure you "
            "are connected to the Internet!)");
  EXPECT_FALSE(failed.downloadEnabled);

  for (bool newer : {false, true}) {
    in.state = TUpdateState::Checked;
    in.newer = newer;
    TUpdateView checked = UpdateView(in);
    EXPECT_EQ(checked.checkText, "Check complete!");
    EXPECT_TRUE(checked.latestVisible);
    EXPECT_FALSE(checked.newsIdle || checked.checkLabelVisible || checked.checkEnabled);
    EXPECT_EQ(checked.latestBold, newer);
    EXPECT_EQ(checked.latestRed, newer);
    EXPECT_EQ(checked.downloadEnabled, newer);
  }

  in.state = TUpdateState::Downloading;
  // Half of the maximum, so the percentage reads "50 %".
  in.position = 524288;
  in.maximum = 1048576;
  TUpdateView downloading = UpdateView(in);
  EXPECT_EQ(downloading.downloadText, "Downloading...");
  EXPECT_FALSE(downloading.downloadEnabled);
  EXPECT_TRUE(downloading.groupEnabled);
  EXPECT_EQ(downloading.percent, "50 %");
  in.maximum = 0;  // size not published: no percentage, a busy bar
  EXPECT_EQ(UpdateView(in).percent, "");
  EXPECT_EQ(UpdateView(in).barMaximum, 0);

  in.state = TUpdateState::Failed;
  // A failed download differs from a failed check: the download button is offered again and the
  // latest version stays shown.
  in.downloadFailed = true;
  TUpdateView downloadFailed = UpdateView(in);
  EXPECT_EQ(downloadFailed.downloadText, "Failed... Retry?");
  EXPECT_TRUE(downloadFailed.downloadEnabled);
  EXPECT_FALSE(downloadFailed.groupEnabled);
  EXPECT_EQ(downloadFailed.status, "Idle...");
  EXPECT_EQ(downloadFailed.downloadHint,
            "updates.example.com server cannot be reached or takes too long to respond... Do you want to retry now? "
            "(please check the firewall settings and make sure you are connected to the Internet!)");
  EXPECT_TRUE(downloadFailed.latestVisible);

  in.state = TUpdateState::Installing;
  TUpdateView installing = UpdateView(in);
  EXPECT_EQ(installing.status, "Installing in progress... Please wait!");
  EXPECT_EQ(installing.downloadText, "Installing...");

  // Rounds half up: 1 of 200 is exactly half a percent and gives 1, 1 of 201 is below half and
  // gives 0, and the largest int position and maximum still give 100 %.
  EXPECT_EQ(PercentText(1, 200), "1 %");  // 0.5 rounds up
  EXPECT_EQ(PercentText(1, 201), "0 %");
  EXPECT_EQ(PercentText(2147483647, 2147483647), "100 %");
}

TEST(UpdateServerAddress, EnvironmentThenSettingsThenBuild) {
  // The variable is saved and put back at the end so tests that run later see the original
  // environment.
  const char* saved = std::getenv("BEXO_UPDATE_URL");
  const std::string keep = saved ? saved : "";
  unsetenv("BEXO_UPDATE_URL");
  TSettings s;
  EXPECT_EQ(UpdateServer(s).base, DefaultUpdateUrl());
  // The build's default lies under the reserved .invalid name.
  EXPECT_NE(std::string(DefaultUpdateUrl()).find(".invalid"), std::string::npos);
  ASSERT_TRUE(s.Set("UpdateServer", "https://mirror.example.com/bexo"));
  EXPECT_EQ(UpdateServer(s).base, "https://mirror.example.com/bexo");
  // from names where the address came from, here the settings file.
  EXPECT_EQ(UpdateServer(s).from, "BEXO.ini");
  // The environment variable wins over the setting that was just made.
  setenv("BEXO_UPDATE_URL", "http://127.0.0.1:9", 1);
  EXPECT_EQ(UpdateServer(s).base, "http://127.0.0.1:9");
  if (saved) setenv("BEXO_UPDATE_URL", keep.c_str(), 1); else unsetenv("BEXO_UPDATE_URL");

  // The build's default is never pinned in the file; a mirror is kept.
  TIniFile ini;
  TSettings d;
  d.Save(ini);
  // Saving default settings writes no server entry, so a later change of the build's default still
  // takes effect.
  EXPECT_FALSE(ini.Get("Update_f", "UpdateServer_URL"));
  s.Save(ini);
  EXPECT_EQ(ini.Get("Update_f", "UpdateServer_URL").value_or(""), "https://mirror.example.com/bexo");
  TSettings back;
  back.Load(ini);
  EXPECT_EQ(back.Value("UpdateServer"), "https://mirror.example.com/bexo");
  // The server setting exists but is marked hidden.
  EXPECT_TRUE(FindSetting("UpdateServer")->hidden);
}

// A byte view over the string's own storage, valid only while that string lives.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(UpdateDownload, CommitsUnderAFreeNameOnlyWhenVerified) {
  test::TempDir dir;
  const std::string folder = dir.path().string();
  test::WriteFileBytes(dir / "setup.exe", {'o', 'l', 'd'});
  // A dangling link still takes its name, so the free name after setup.exe and it is number 2.
  ASSERT_EQ(symlink("/nonexistent/target", (dir / "setup (1).exe").c_str()), 0);  // dangling, still a name
  const std::string body = "installer bytes";
  const std::string hash = checksum::Sha256Hex(Bytes(body));
  EXPECT_EQ(FreePath(folder, "setup.exe"), folder + "/setup (2).exe");

  TPartialDownload d;
  std::string why, path;
  // Create opens a partial file named ".bexo-download-..." in the target folder, readable and
  // writable by the owner only.
  ASSERT_TRUE(d.Create(folder, why)) << why;
  struct stat st;
  ASSERT_EQ(stat(d.PartialPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(d.PartialPath().substr(folder.size() + 1, 15), ".bexo-download-");
  // Two writes in pieces must hash and count the same as one.
  ASSERT_TRUE(d.Write(Bytes(body.substr(0, 5)), why));
  ASSERT_TRUE(d.Write(Bytes(body.substr(5)), why));
  // Commit checks the written size and SHA-256, then moves the partial file to the first free
  // name; the old setup.exe stays untouched and no partial file is left.
  ASSERT_TRUE(d.Commit(int64_t(body.size()), hash, "setup.exe", path, why)) << why;
  EXPECT_EQ(path, folder + "/setup (2).exe");
  EXPECT_EQ(d.Sha256(), hash);
  EXPECT_EQ(test::ReadFileBytes(dir / "setup.exe"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(test::ReadFileBytes(path), std::vector<uint8_t>(body.begin(), body.end()));
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"setup (1).exe", "setup (2).exe", "setup.exe"}));
}

TEST(UpdateDownload, AWrongSizeOrHashLeavesNothing) {
  test::TempDir dir;
  const std::string folder = dir.path().string();
  const std::string body = "installer bytes";
  struct Case {
    int64_t size;
    std::string hash;
    const char* reason;
  } cases[] = {
      {int64_t(body.size()) + 1, "", "bytes"},
      {int64_t(body.size()) - 1, "", "bytes"},
      {int64_t(body.size()), kHash, "SHA-256"},
      {-1, kHash, "SHA-256"},
  };
  for (const auto& c : cases) {
    TPartialDownload d;
    std::string why, path;
    ASSERT_TRUE(d.Create(folder, why));
    ASSERT_TRUE(d.Write(Bytes(body), why));
    EXPECT_FALSE(d.Commit(c.size, c.hash, "setup.exe", path, why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    // A failed commit removes the partial file, so the folder stays empty after every case.
    EXPECT_TRUE(dir.Entries().empty());
  }
  {
    // Dropped without Commit, the partial download removes its file when it goes out of scope.
    TPartialDownload abandoned;
    std::string why;
    ASSERT_TRUE(abandoned.Create(folder, why));
    ASSERT_TRUE(abandoned.Write(Bytes(body), why));
  }
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(UpdateDownload, PrivateFolderIsMadeAndTakenBack) {
  test::TempDir dir;
  const std::string folder = (dir / "a").string() + "/b/cache";
  std::vector<std::string> created;
  std::string why;
  // Each folder made on the way is recorded, three here, and the last one is made readable by the
  // owner only.
  ASSERT_TRUE(MakePrivateFolder(folder, created, why)) << why;
  ASSERT_EQ(created.size(), 3u);
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // RemoveCreatedFolders takes back exactly the recorded folders, leaving the test folder empty.
  RemoveCreatedFolders(created);
  EXPECT_TRUE(dir.Entries().empty());
  test::WriteFileBytes(dir / "file", {});
  // A path through an existing file cannot be made into a folder.
  EXPECT_FALSE(MakePrivateFolder((dir / "file").string() + "/x", created, why));
}

}  // namespace
}  // namespace bexo::model
