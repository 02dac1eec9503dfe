// `bexo --check-updates` and `bexo --download-update` run as the program itself, against a server in
// this process.

#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/ModelVersion.h"
#include "ui/update/TestServer.h"

namespace bexo::ui {
namespace {

using test::TTestServer;

// Status stays -1 until the process has run; crashed is set when it ended by a signal or a crash
// rather than by exit.
struct Result {
  int status = -1;
  bool crashed = false;
  std::string out, err;
};

class UpdateCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Set("/downloads/updates/BEXO/news.cfg", {200, "Caf\xe9 news <i>as served</i>\n"});
    installer = QByteArray(300000, 'i');
    sha = test::Sha256Of(installer);
    server.Set("/dl/BEXO-setup-x86.exe", {200, installer});
    // The build 9223372036854775807 is INT64_MAX, so the JSON output must carry it as an exact
    // integer.
    Publish("1.0.2.9223372036854775807", installer.size(), sha);
  }

  void Publish(const char* version, qint64 size, const QByteArray& hash) {
    server.Set("/downloads/updates/BEXO/versionchk.cfg", {200, test::VersionFileFor(server, version, size, hash)});
  }

  // Runs bexo with the arguments; `whileRunning` is polled every 20 ms and may stop it.
  Result Bexo(const QStringList& args, const std::function<void(QProcess&)>& whileRunning = {}) {
    // Home and update URL point at this test's folder and server; without DISPLAY and
    // QT_QPA_PLATFORM the commands must run with no display.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BEXO_HOME", home.path());
    env.insert("BEXO_UPDATE_URL", server.Base());
    env.remove("DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    // The server lives on this thread and answers only while events are processed, so the wait
    // spins a loop instead of a blocking waitForFinished.
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer poll;
    if (whileRunning) QObject::connect(&poll, &QTimer::timeout, [&] { whileRunning(p); });
    poll.start(20);
    QTimer::singleShot(8000, &loop, &QEventLoop::quit);
    p.start(BEXO_APP_EXE, args);
    loop.exec();
    Result r;
    // Still running after 8 s: kill it so the next test starts clean, and record a failure.
    if (p.state() != QProcess::NotRunning) {
      p.kill();
      p.waitForFinished();
      ADD_FAILURE() << "bexo did not finish";
    }
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.status = p.exitCode();
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
  }

  // Includes hidden entries, so an empty list means no settings, no cache folder and no partial
  // download were left in the home.
  QStringList HomeEntries(const QString& sub = {}) const {
    QStringList all;
    QDir dir(home.path() + sub);
    for (const QString& e : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
      all << e;
    return all;
  }

  TTestServer server;
  QTemporaryDir home;
  QByteArray installer, sha;
};

TEST_F(UpdateCommandTest, CheckPrintsTheShapesAndWritesNothing) {
  Result r = Bexo({"--check-updates", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  const int64_t build = model::ProgramVersionNumbers().build;
  EXPECT_EQ(j["result"], 0);
  EXPECT_TRUE(j["step"].is_null() && j["error"].is_null() && j["download"].is_null());
  EXPECT_EQ(j["url"], server.Base().toStdString());
  EXPECT_EQ(j["current"], nlohmann::json({{"version", "0.1.0"}, {"build", build}, {"date", "2021-04-30"}, {"platform", "x86"}}));
  const std::string url = server.Base().toStdString() + "/dl/BEXO-setup-x86.exe";
  EXPECT_EQ(j["latest"], nlohmann::json({{"version", "1.0.2"},
                                         {"build", INT64_MAX},  // exact, not a double
                                         {"date", "2021-05-30"},
                                         {"size", 300000},
                                         {"file_name", "BEXO-setup-x86.exe"},
                                         {"installer_url", url},
                                         {"download_url", url},
                                         {"sha256", sha.toStdString()}}));
  EXPECT_EQ(j["newer"], true);
  EXPECT_EQ(j["news"], "Caf\xc3\xa9 news <i>as served</i>\n");  // Windows-1252 read as such
  // The first 12 characters are the brace, a newline, two spaces and the quoted key, so result
  // must be the first key.
  EXPECT_EQ(r.out.substr(0, 12), "{\n  \"result\"");                 // keys in the documented order
  EXPECT_TRUE(HomeEntries().isEmpty());

  r = Bexo({"--check-updates"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "current: 0.1.0." + std::to_string(build) + " (2021-04-30)\nlatest: 1.0.2.9223372036854775807 (2021-05-30)\n"
                   "newer: yes\n\nCaf\xe9 news <i>as served</i>\n");

  // Build 0 is below the current build; the larger major, minor and patch do not make it newer.
  Publish("9.9.9.0", 300000, sha);  // higher numbers, lower build: not newer, nothing downloaded
  r = Bexo({"--download-update", "--json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(nlohmann::json::parse(r.out)["newer"], false);
  EXPECT_TRUE(nlohmann::json::parse(r.out)["download"].is_null());
  EXPECT_TRUE(HomeEntries().isEmpty());

  // 64 is the usage-error status; --dry-run is accepted only with --download-update.
  EXPECT_EQ(Bexo({"--check-updates", "--bogus"}).status, 64);
  EXPECT_EQ(Bexo({"--check-updates", "--dry-run"}).status, 64);
  // Three runs asked the server, each for the version file and the news: 3 × 2 = 6.
  EXPECT_TRUE(server.Requests().size() == 6);  // the usage errors asked nothing
}

TEST_F(UpdateCommandTest, DownloadDryRunThenForReal) {
  Result r = Bexo({"--download-update", "--json", "--dry-run"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string file = home.path().toStdString() + "/cache/BEXO-setup-x86.exe";
  const std::string url = server.Base().toStdString() + "/dl/BEXO-setup-x86.exe";
  EXPECT_EQ(nlohmann::json::parse(r.out)["download"],
            nlohmann::json({{"file", file}, {"url", url}, {"size", 300000}, {"sha256", sha.toStdString()}, {"written", false}}));
  EXPECT_TRUE(HomeEntries().isEmpty());
  // The dry run never asks for the installer itself.
  EXPECT_FALSE(server.Requests().contains("/dl/BEXO-setup-x86.exe"));

  r = Bexo({"--download-update", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["download"],
            nlohmann::json({{"file", file}, {"url", url}, {"size", 300000}, {"sha256", sha.toStdString()}, {"written", true}}));
  EXPECT_EQ(HomeEntries("/cache"), QStringList({"BEXO-setup-x86.exe"}));

  r = Bexo({"--download-update"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The first file is still there, so the third run writes beside it under the " (1)" name.
  EXPECT_NE(r.out.find("\nfile: " + home.path().toStdString() + "/cache/BEXO-setup-x86 (1).exe\n\nCaf"), std::string::npos)
      << r.out;
}

TEST_F(UpdateCommandTest, TamperedOrInterruptedDownloadsLeaveNothing) {
  QByteArray tampered = installer;
  // One changed byte keeps the length at 300000, so only the SHA-256 check can fail it.
  tampered[1000] = 'X';
  server.Set("/dl/BEXO-setup-x86.exe", {200, tampered});
  Result r = Bexo({"--download-update", "--json"});
  EXPECT_EQ(r.status, 1);
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["result"], 1);
  EXPECT_EQ(j["step"], "installer");
  EXPECT_NE(j["error"].get<std::string>().find("SHA-256"), std::string::npos);
  EXPECT_TRUE(j["download"].is_null());
  EXPECT_EQ(j["newer"], true);
  // The 17 characters are the program name, colon, space, the step name, colon and space.
  EXPECT_EQ(r.err.substr(0, 17), "bexo: installer: ");
  EXPECT_TRUE(HomeEntries().isEmpty());

  // SIGTERM once half the installer is on the disk.
  server.Set("/dl/BEXO-setup-x86.exe", {200, installer, {}, -2, 150000, true});
  bool sent = false;
  r = Bexo({"--download-update"}, [&](QProcess& p) {
    const QFileInfoList partial = QDir(home.path() + "/cache").entryInfoList({".bexo-download-*"}, QDir::Files | QDir::Hidden);
    // Polled every 20 ms; sent makes sure terminate() is called only once.
    if (!sent && !partial.isEmpty() && partial[0].size() == 150000) {
      p.terminate();
      sent = true;
    }
  });
  EXPECT_TRUE(sent);
  EXPECT_TRUE(r.crashed);  // ended by the signal, as the shell expects
  EXPECT_TRUE(HomeEntries().isEmpty());
}

}  // namespace
}  // namespace bexo::ui
