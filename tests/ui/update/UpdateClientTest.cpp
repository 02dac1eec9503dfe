/*
 * Drives TUpdateClient against an in-process TTestServer and checks what each Check or Download
 * reports: the step and reason of a failure, the parsed version and news, the progress pairs, and
 * what stays in the download folder. RunUntilDone connects to the client's four result signals,
 * starts the call and spins a local event loop until one of them ends it or 5 s pass. Each test
 * makes a fresh cache folder through the fixture; download cases first run Check to get the
 * TVersion that Download needs. Cases reuse one server and overwrite its routes with Set, so its
 * Requests list keeps growing across cases.
 */
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "model/settings/Settings.h"
#include "ui/update/TestServer.h"
#include "ui/update/UpdateClient.h"

namespace bexo::ui {
namespace {

using model::TUpdateStep;
using test::TRoute;
using test::TTestServer;

const QByteArray kVersionPath = "/downloads/updates/BEXO/versionchk.cfg";
const QByteArray kNewsPath = "/downloads/updates/BEXO/news.cfg";

// Fills the buffer from its index; the i / 251 term stops the pattern from simply repeating every
// 256 bytes: i = 251 gives 1757 + 1 = 1758, whose low byte is 222, not the 221 that i * 7 alone
// gives.
QByteArray Installer(int size) {
  QByteArray b(size, '\0');
  for (int i = 0; i < size; ++i) b[i] = char(i * 7 + i / 251);
  return b;
}

QByteArray Sha(const QByteArray& b) { return test::Sha256Of(b); }

QByteArray VersionFile(const TTestServer& server, const char* version, qint64 size, const QByteArray& sha = {},
                       const QByteArray& name = "BEXO-setup-Flag_Platform.exe") {
  return test::VersionFileFor(server, version, size, sha, name);
}

// Whichever signal ended the run fills this; finished stays false when the wait ended by the 5 s
// limit or by onProgress returning true, and failed tells Failed apart from the two success
// signals.
struct Outcome {
  bool finished = false;
  bool failed = false;
  TUpdateStep step = TUpdateStep::None;
  QString reason;
  model::TVersion latest;
  QByteArray news;
  QString path, sha256;
  qint64 size = 0;
  bool written = false;
  QList<QPair<qint64, qint64>> progress;
};

// Runs until the client reports its end (at most 5 s); `onProgress` may act mid-download and end the
// wait by returning true.
Outcome RunUntilDone(TUpdateClient& client, const std::function<void()>& start,
            const std::function<bool(qint64, qint64)>& onProgress = {}) {
  Outcome o;
  QEventLoop loop;
  // The receiver context for all four connections: it is destroyed when this function returns,
  // which drops them, so a later signal from the same client never reaches lambdas that hold
  // references to the dead o and loop.
  QObject context;
  QObject::connect(&client, &TUpdateClient::Failed, &context, [&](TUpdateStep step, const QString& reason) {
    o.finished = o.failed = true;
    o.step = step;
    o.reason = reason;
    loop.quit();
  });
  QObject::connect(&client, &TUpdateClient::CheckDone, &context, [&](const model::TVersion& v, const QByteArray& news) {
    o.finished = true;
    o.latest = v;
    o.news = news;
    loop.quit();
  });
  QObject::connect(&client, &TUpdateClient::DownloadDone, &context,
                   [&](const QString& path, const QString& sha, qint64 size, bool written) {
                     o.finished = true;
                     o.path = path;
                     o.sha256 = sha;
                     o.size = size;
                     o.written = written;
                     loop.quit();
                   });
  QObject::connect(&client, &TUpdateClient::Progress, &context, [&](qint64 received, qint64 maximum) {
    o.progress.append({received, maximum});
    if (onProgress && onProgress(received, maximum)) loop.quit();
  });
  // Parented to the loop, so the timer is dropped with it when the run ends early.
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  start();
  // start() can emit its final signal before returning (an Address failure, for one); quit() on a
  // loop not yet running has no effect on a later exec(), so without this check such a run would
  // wait the full 5 s.
  if (!o.finished) loop.exec();
  return o;
}

class UpdateClientTest : public ::testing::Test {
 protected:
  TUpdateOptions Options(const TTestServer& server) {
    TUpdateOptions o;
    o.base = server.Base();
    // The cache subfolder does not exist yet: the tests check that the client creates it only for
    // a download and takes it away again when the download fails.
    o.downloadFolder = (cache.path() + "/cache").toStdString();
    // Generous, so a busy machine never fails a good transfer; the stall cases shorten it.
    o.idleTimeoutMs = 3000;
    o.smallFileTimeoutMs = 5000;
    return o;
  }
  // Hidden entries count too, so a partial ".bexo-download-" file is seen while a download runs.
  QStringList CacheFiles() const {
    return QDir(cache.path() + "/cache").entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  }
  // Uses its own client, so the Download that follows starts on a new one with only the returned
  // TVersion.
  model::TVersion Check(TTestServer& server) {
    TUpdateClient client(Options(server));
    Outcome o = RunUntilDone(client, [&] { client.Check(); });
    EXPECT_FALSE(o.failed) << o.reason.toStdString();
    return o.latest;
  }

  QTemporaryDir cache;
};

TEST_F(UpdateClientTest, ChecksAgainstABaseWithAPath) {
  TTestServer server;
  const QByteArray news = "Version 1.0.2 is out.\r\n<b>markup stays text</b>\n";
  // 4294967297 is 2^32 + 1, beyond 32 bits, so the build must be read into a 64-bit value; the
  // Flag_Platform parts of the name come back as x86 in the expected URL and file name.
  server.Set("/mirror" + kVersionPath, {200, VersionFile(server, "1.0.2.4294967297", 1000, {}, "Flag_Platform/setup-Flag_Platform.exe")});
  server.Set("/mirror" + kNewsPath, {200, news});
  TUpdateOptions options = Options(server);
  // The base gains a path and a trailing slash, yet the requests below have a single slash between
  // the mirror folder and the file path.
  options.base += "/mirror/";
  TUpdateClient client(options);
  QList<TUpdateStep> steps;
  QObject::connect(&client, &TUpdateClient::StepStarted, [&](TUpdateStep s) { steps << s; });
  Outcome o = RunUntilDone(client, [&] { client.Check(); });
  ASSERT_FALSE(o.failed) << o.reason.toStdString();
  EXPECT_EQ(o.latest.Build, 4294967297);
  EXPECT_EQ(o.latest.UpdateInstallerURL, (server.Base() + "/dl/x86/setup-x86.exe").toStdString());
  EXPECT_EQ(o.latest.FileName, "setup-x86.exe");
  EXPECT_EQ(o.news, news);
  EXPECT_EQ(server.Requests(), QStringList({"/mirror" + kVersionPath, "/mirror" + kNewsPath}));
  EXPECT_EQ(steps, QList<TUpdateStep>({TUpdateStep::Address, TUpdateStep::Probe, TUpdateStep::VersionFile,
                                       TUpdateStep::News}));
  EXPECT_TRUE(CacheFiles().isEmpty());  // the small files stay in memory
  EXPECT_FALSE(QDir(cache.path() + "/cache").exists());
}

TEST_F(UpdateClientTest, EachFailureNamesItsStep) {
  TTestServer server;
  const QByteArray good = VersionFile(server, "1.0.2.131", 1000);
  // Each row gives the version and news routes, the step that must fail and a piece its reason
  // must contain; an empty reason matches any text, so the "longer than announced" row checks only
  // the step. The limits are one past a boundary: 65537 bytes against 65536 and 1048577 against
  // 1048576, both once with a Content-Length and once without (-1), where the client has to count
  // while reading.
  struct Case {
    const char* what;
    TRoute version, news;
    TUpdateStep step;
    const char* reason;
  } cases[] = {
      {"missing news", {200, good}, {404}, TUpdateStep::News, "HTTP 404"},
      {"bad version file", {200, "1.0.2\n"}, {200, "n"}, TUpdateStep::VersionFile, "line"},
      {"version file over 64 KiB", {200, QByteArray(65537, '1')}, {200, "n"}, TUpdateStep::VersionFile, "65536"},
      {"over 64 KiB, no length given", {200, QByteArray(70000, '1'), {}, -1}, {200, "n"}, TUpdateStep::VersionFile,
       "65536"},
      {"news over 1 MiB", {200, good}, {200, QByteArray(1048577, 'n'), {}, -1}, TUpdateStep::News, "1048576"},
      {"cut short", {200, good, {}, -2, 40}, {200, "n"}, TUpdateStep::VersionFile, "cut short: 40 of"},
      {"longer than announced", {200, good, {}, 10}, {200, "n"}, TUpdateStep::VersionFile, ""},
      {"stalled", {200, good, {}, -2, 20, true}, {200, "n"}, TUpdateStep::VersionFile, "nothing received"},
      {"stalled news", {200, good}, {200, "news", {}, -2, 2, true}, TUpdateStep::News, "nothing received"},
  };
  for (const auto& c : cases) {
    server.Set(kVersionPath, c.version);
    server.Set(kNewsPath, c.news);
    TUpdateOptions options = Options(server);
    // Only the stall rows wait for the idle timer; 300 ms reports them as "nothing received" well
    // inside RunUntilDone's limit.
    if (QByteArray(c.reason) == "nothing received") options.idleTimeoutMs = 300;
    TUpdateClient client(options);
    Outcome o = RunUntilDone(client, [&] { client.Check(); });
    ASSERT_TRUE(o.finished) << c.what;
    EXPECT_TRUE(o.failed) << c.what;
    EXPECT_EQ(o.step, c.step) << c.what << ": " << o.reason.toStdString();
    EXPECT_TRUE(o.reason.contains(c.reason)) << c.what << ": " << o.reason.toStdString();
  }
}

TEST_F(UpdateClientTest, SlowTricklesHitTheTotalTime) {
  TTestServer server;
  // 30 bytes, then silence; with the whole-file limit at 300 ms and the idle limit at 2000 ms, the
  // total time must end it first.
  server.Set(kVersionPath, {200, VersionFile(server, "1.0.2.131", 1000), {}, -2, 30, true});
  TUpdateOptions options = Options(server);
  options.idleTimeoutMs = 2000;
  options.smallFileTimeoutMs = 300;
  TUpdateClient client(options);
  Outcome o = RunUntilDone(client, [&] { client.Check(); });
  EXPECT_EQ(o.step, TUpdateStep::VersionFile);
  EXPECT_TRUE(o.reason.contains("not complete within")) << o.reason.toStdString();
}

TEST_F(UpdateClientTest, AStoppedServerFailsTheProbe) {
  quint16 port;
  {
    // The server picks a free port and closes it when the scope ends, so the probe finds nothing
    // listening there; ServerName still gives the host afterwards.
    TTestServer gone;
    port = gone.Port();
  }
  TUpdateOptions options;
  options.base = QString("http://127.0.0.1:%1").arg(port);
  TUpdateClient client(options);
  Outcome o = RunUntilDone(client, [&] { client.Check(); });
  EXPECT_EQ(o.step, TUpdateStep::Probe);
  EXPECT_TRUE(o.reason.contains(QString("127.0.0.1:%1").arg(port))) << o.reason.toStdString();
  EXPECT_EQ(client.ServerName(), "127.0.0.1");

  // Each of these bases fails at the Address step, which comes before the Probe.
  for (const char* base : {"http://updates.example.com", "ftp://127.0.0.1", "https://h/x?y"}) {
    options.base = base;
    TUpdateClient refused(options);
    o = RunUntilDone(refused, [&] { refused.Check(); });
    EXPECT_EQ(o.step, TUpdateStep::Address) << base;
  }
}

TEST_F(UpdateClientTest, RedirectsStayOnTheServer) {
  TTestServer server;
  const QByteArray good = VersionFile(server, "1.0.2.131", 1000);
  server.Set(kNewsPath, {200, "news"});
  server.Set("/moved.cfg", {200, good});
  // Followed: the same scheme, host and port.
  server.Set(kVersionPath, {302, {}, "/moved.cfg"});
  // A 302 to a path on the same scheme, host and port is followed and the moved file parses.
  TUpdateClient followed(Options(server));
  Outcome o = RunUntilDone(followed, [&] { followed.Check(); });
  EXPECT_FALSE(o.failed) << o.reason.toStdString();
  EXPECT_EQ(o.latest.Build, 131);

  // Refused: another host name for the same machine, another port, another scheme, and a sixth hop.
  TTestServer other;
  other.Set("/moved.cfg", {200, good});
  // /hop1 begins a chain: with the first 302 from the version path, seven 302 answers come before
  // /hop7 gives the file.
  for (int i = 1; i <= 6; ++i) server.Set("/hop" + QByteArray::number(i), {302, {}, "/hop" + QByteArray::number(i + 1)});
  server.Set("/hop7", {200, good});
  for (const QByteArray& target :
       {"http://localhost:" + QByteArray::number(server.Port()) + "/moved.cfg", other.Base().toUtf8() + "/moved.cfg",
        "https://127.0.0.1:" + QByteArray::number(server.Port()) + "/moved.cfg", QByteArray("/hop1")}) {
    server.Set(kVersionPath, {302, {}, target});
    TUpdateClient refused(Options(server));
    o = RunUntilDone(refused, [&] { refused.Check(); });
    EXPECT_TRUE(o.failed) << target.toStdString();
    EXPECT_EQ(o.step, TUpdateStep::VersionFile) << target.toStdString() << " " << o.reason.toStdString();
  }
  // The redirect to the other port was refused without a request reaching it.
  EXPECT_TRUE(other.Requests().isEmpty());
}

TEST_F(UpdateClientTest, HttpsWithTheInjectedTrustOnly) {
  QTemporaryDir certs;
  QSslConfiguration serverTls;
  QList<QSslCertificate> trust;
  if (!test::MakeCertificate(certs.path(), serverTls, trust)) GTEST_SKIP() << "openssl cannot make a certificate";
  TTestServer server(&serverTls);
  server.Set(kVersionPath, {200, "1.0.2.131\n30.5.2021\nhttps://127.0.0.1/setup.exe\n5\nhttps://127.0.0.1/setup.exe\n"});
  server.Set(kNewsPath, {200, "secure news"});
  TUpdateOptions options = Options(server);
  TUpdateClient untrusted(options);
  Outcome o = RunUntilDone(untrusted, [&] { untrusted.Check(); });
  EXPECT_EQ(o.step, TUpdateStep::VersionFile);
  // The TLS handshake fails before any HTTP request is read, so the server logs nothing.
  EXPECT_TRUE(server.Requests().isEmpty());

  options.tls.addCaCertificates(trust);
  TUpdateClient trusted(options);
  o = RunUntilDone(trusted, [&] { trusted.Check(); });
  EXPECT_FALSE(o.failed) << o.reason.toStdString();
  EXPECT_EQ(o.news, "secure news");

  // The program's own options trust what BEXO_UPDATE_CA_FILE names; a file without a certificate
  // fails the check at once.
  qputenv("BEXO_UPDATE_CA_FILE", (certs.path() + "/cert.pem").toUtf8());
  // Every check from here to the unset is an EXPECT, so the variable is always removed before the
  // test ends.
  TUpdateOptions fromFile = DefaultUpdateOptions(model::TSettings());
  EXPECT_TRUE(fromFile.configError.isEmpty());
  fromFile.base = server.Base();
  TUpdateClient viaFile(fromFile);
  o = RunUntilDone(viaFile, [&] { viaFile.Check(); });
  EXPECT_FALSE(o.failed) << o.reason.toStdString();
  qputenv("BEXO_UPDATE_CA_FILE", (certs.path() + "/key.pem").toUtf8());
  fromFile = DefaultUpdateOptions(model::TSettings());
  fromFile.base = server.Base();
  TUpdateClient badFile(fromFile);
  o = RunUntilDone(badFile, [&] { badFile.Check(); });
  EXPECT_EQ(o.step, TUpdateStep::Address);
  EXPECT_TRUE(o.reason.contains("BEXO_UPDATE_CA_FILE"));
  qunsetenv("BEXO_UPDATE_CA_FILE");
}

TEST_F(UpdateClientTest, InstallerIsVerifiedBeforeItGetsItsName) {
  TTestServer server;
  const QByteArray installer = Installer(100000);
  server.Set(kNewsPath, {200, "news"});
  // A null reason marks the one case that must succeed; published is the size the version file
  // announces, against an installer of 100000 bytes.
  struct Case {
    const char* what;
    qint64 published;
    QByteArray sha;
    TRoute route;
    const char* reason;  // null: succeeds
  } cases[] = {
      {"too short, announced", 100001, {}, {200, installer}, "announces"},
      {"too short, not announced", 100001, {}, {200, installer, {}, -1}, "100000 bytes"},
      {"too long", 99999, {}, {200, installer, {}, -1}, "allowed"},
      {"cut short", 100000, {}, {200, installer, {}, -2, 5000}, "cut short"},
      {"wrong hash", 100000, QByteArray(64, 'a'), {200, installer}, "SHA-256"},
      {"missing", 100000, {}, {404}, "HTTP 404"},
      {"stalled", 100000, {}, {200, installer, {}, -2, 50000, true}, "nothing received"},
      {"good", 100000, Sha(installer).toUpper(), {200, installer}, nullptr},
  };
  for (const auto& c : cases) {
    // The default name's Flag_Platform part gives the /dl/BEXO-setup-x86.exe path this route
    // serves.
    server.Set(kVersionPath, {200, VersionFile(server, "1.0.2.131", c.published, c.sha)});
    server.Set("/dl/BEXO-setup-x86.exe", c.route);
    const model::TVersion latest = Check(server);
    TUpdateOptions options = Options(server);
    if (c.route.stall) options.idleTimeoutMs = 300;
    TUpdateClient client(options);
    Outcome o = RunUntilDone(client, [&] { client.Download(latest); });
    ASSERT_TRUE(o.finished) << c.what;
    if (!c.reason) {
      EXPECT_FALSE(o.failed) << o.reason.toStdString();
      EXPECT_EQ(o.path, cache.path() + "/cache/BEXO-setup-x86.exe");
      // The published hash was upper-case, while the reported one equals the lower-case Sha256Of
      // value.
      EXPECT_EQ(o.sha256.toUtf8(), Sha(installer));
      EXPECT_EQ(CacheFiles(), QStringList({"BEXO-setup-x86.exe"}));
      ASSERT_FALSE(o.progress.isEmpty());
      // The maximum is the published size, so the last pair is 100000 of 100000.
      EXPECT_EQ(o.progress.last(), (QPair<qint64, qint64>(100000, 100000)));
      continue;
    }
    EXPECT_TRUE(o.failed) << c.what;
    EXPECT_EQ(o.step, TUpdateStep::Installer) << c.what;
    EXPECT_TRUE(o.reason.contains(c.reason)) << c.what << ": " << o.reason.toStdString();
    EXPECT_TRUE(CacheFiles().isEmpty()) << c.what;
    EXPECT_FALSE(QDir(cache.path() + "/cache").exists()) << c.what;  // made for the download, taken back
  }
}

TEST_F(UpdateClientTest, UnpublishedSizeNeedsTheHashAndAFreeName) {
  TTestServer server;
  const QByteArray installer = Installer(30000);
  server.Set(kNewsPath, {200, "news"});
  // Size 0 leaves only the hash, and the route sends no Content-Length, so the client learns the
  // length only when the body ends.
  server.Set(kVersionPath, {200, VersionFile(server, "1.0.2.131", 0, Sha(installer))});
  server.Set("/dl/BEXO-setup-x86.exe", {200, installer, {}, -1});
  QDir().mkpath(cache.path() + "/cache");
  QFile existing(cache.path() + "/cache/BEXO-setup-x86.exe");
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("keep me");
  existing.close();

  const model::TVersion latest = Check(server);
  TUpdateClient client(Options(server));
  // The second argument makes it a dry run: it reports where the file would go and writes nothing.
  Outcome dry = RunUntilDone(client, [&] { client.Download(latest, true); });
  EXPECT_FALSE(dry.written);
  // The name is taken by "keep me", so the next free one gets " (1)" before the extension.
  EXPECT_EQ(dry.path, cache.path() + "/cache/BEXO-setup-x86 (1).exe");
  EXPECT_EQ(CacheFiles(), QStringList({"BEXO-setup-x86.exe"}));

  Outcome o = RunUntilDone(client, [&] { client.Download(latest); });
  ASSERT_FALSE(o.failed) << o.reason.toStdString();
  EXPECT_TRUE(o.written);
  EXPECT_EQ(o.path, dry.path);
  for (const auto& p : o.progress) EXPECT_EQ(p.second, 0);  // no maximum: no percentage
  ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
  EXPECT_EQ(existing.readAll(), "keep me");
}

TEST_F(UpdateClientTest, AbortMidDownloadLeavesNoFile) {
  TTestServer server;
  const QByteArray installer = Installer(200000);
  server.Set(kNewsPath, {200, "news"});
  server.Set(kVersionPath, {200, VersionFile(server, "1.0.2.131", 200000)});
  server.Set("/dl/BEXO-setup-x86.exe", {200, installer, {}, -2, 100000, true});
  const model::TVersion latest = Check(server);
  TUpdateClient client(Options(server));
  QStringList midway;
  bool aborted = false;
  // Acts once, when at least 100000 bytes have arrived (the server then stalls): it records the
  // cache folder, aborts, and returns true to end the wait; aborted keeps any later Progress from
  // repeating this.
  Outcome o = RunUntilDone(client, [&] { client.Download(latest); }, [&](qint64 received, qint64) {
    if (received < 100000 || aborted) return false;
    midway = CacheFiles();
    aborted = true;
    client.Abort();
    return true;
  });
  ASSERT_TRUE(aborted);
  // Abort emits none of the signals that set finished.
  EXPECT_FALSE(o.finished);
  ASSERT_EQ(midway.size(), 1);
  EXPECT_TRUE(midway[0].startsWith(".bexo-download-"));
  EXPECT_TRUE(CacheFiles().isEmpty());
  EXPECT_FALSE(client.Busy());
}

}  // namespace
}  // namespace bexo::ui
