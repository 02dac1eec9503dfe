/*
 * Runs the shell update commands: the arguments are checked first, and a usage error ends with
 * status 64 before any Qt object exists. Only then does it build a QCoreApplication and a
 * TUpdateClient from settings it reads but never writes. The client's signals fill one TReport,
 * and a success or failure goes through finish, which prints the report and stops the loop.
 * CheckDone either ends the run or, for --download-update with a newer version, chains into
 * Download. SIGINT and SIGTERM become bytes on a socket pair, so the abort runs on the loop before
 * the signal is raised again.
 */
#include "ui/update/UpdateCommand.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/Text.h"
#include "model/ModelVersion.h"
#include "model/settings/IniFile.h"
#include "model/settings/Paths.h"
#include "model/settings/Settings.h"
#include "model/update/Address.h"
#include "ui/update/UpdateClient.h"

namespace bexo::ui {

namespace {

using json = nlohmann::ordered_json;

const char* const kUsage =
    "Usage: bexo --check-updates [--json]\n"
    "       bexo --download-update [--json] [--dry-run]\n"
    "\n"
    "Asks the update server for the latest version and its news. --download-update then fetches a newer\n"
    "installer into the cache folder, checked against the size and SHA-256 the server publishes.\n"
    "The server: BEXO_UPDATE_URL, else UpdateServer_URL in section Update_f of BEXO.ini, else the build's\n"
    "default. BEXO_UPDATE_CA_FILE names PEM certificates trusted besides the system's.\n"
    "  --json     print one JSON object\n"
    "  --dry-run  print the path the installer would take and write nothing\n"
    "Exit status: 0 when all that was asked succeeded, 1 on a failure, 64 for a usage error.\n";

// SIGINT and SIGTERM reach the event loop through this pipe, so the partial file is removed first.
int gSignalPipe[2] = {-1, -1};

// Runs in signal context, so it only writes the signal number as one byte to the pipe; the write's
// result is deliberately ignored.
void OnSignal(int sig) {
  const unsigned char s = static_cast<unsigned char>(sig);
  [[maybe_unused]] ssize_t n = write(gSignalPipe[1], &s, 1);
}

// Filled in piece by piece by the client's signal handlers; optional members stay empty for steps
// that never completed, and Print turns them into JSON null or leaves out their text line.
struct TReport {
  std::string base;
  bool download = false, dryRun = false;
  model::TVersion current = model::CurrentVersion();
  std::optional<model::TVersion> latest;
  std::optional<std::string> news;
  struct Installer {
    std::string file, sha256;
    int64_t size = 0;
    bool written = false;
  };
  std::optional<Installer> installer;
  model::TUpdateStep failedStep = model::TUpdateStep::None;
  std::string error;
};

json VersionJson(const model::TVersion& v) {
  return {{"version", model::DottedVersion(v)}, {"build", v.Build}, {"date", model::IsoDate(v.ReleaseDate)}};
}

void Print(const TReport& r, bool asJson) {
  const bool failed = r.failedStep != model::TUpdateStep::None;
  // False when no version arrived, so a failed check never claims a newer version.
  const bool newer = r.latest && model::IsNewerVersion(&*r.latest, &r.current);
  if (asJson) {
    json j;
    j["result"] = failed ? 1 : 0;
    // Step and error are JSON null on success, so a reader can test either one alone.
    j["step"] = failed ? json(model::UpdateStepName(r.failedStep)) : json(nullptr);
    j["error"] = failed ? json(text::SanitizeUtf8(r.error)) : json(nullptr);
    j["url"] = text::SanitizeUtf8(r.base);
    j["current"] = VersionJson(r.current);
    j["current"]["platform"] = r.current.Platform;
    j["latest"] = nullptr;
    j["newer"] = nullptr;
    if (r.latest) {
      json l = VersionJson(*r.latest);
      l["size"] = r.latest->Size;
      l["file_name"] = text::SanitizeUtf8(r.latest->FileName);
      l["installer_url"] = r.latest->UpdateInstallerURL;
      l["download_url"] = r.latest->UpdateInstallerURL2;
      l["sha256"] = r.latest->Sha256.empty() ? json(nullptr) : json(r.latest->Sha256);
      j["latest"] = l;
      j["newer"] = newer;
    }
    // The JSON news goes through Utf8OrCp1252, so the dump always gets valid UTF-8; the plain text
    // output below prints the bytes as received.
    j["news"] = r.news ? json(text::Utf8OrCp1252(*r.news)) : json(nullptr);
    j["download"] = nullptr;
    if (r.installer) {
      // Dereferencing r.latest holds because installer is only set by DownloadDone, which only
      // follows a CheckDone that already set latest.
      j["download"] = {{"file", text::SanitizeUtf8(r.installer->file)},
                       {"url", r.latest->UpdateInstallerURL2},
                       {"size", r.installer->size},
                       {"sha256", r.installer->sha256.empty() ? json(nullptr) : json(r.installer->sha256)},
                       {"written", r.installer->written}};
    }
    std::cout << j.dump(2) << "\n";
  } else {
    std::cout << "current: " << model::FullVersion(r.current) << " (" << model::IsoDate(r.current.ReleaseDate) << ")\n";
    if (r.latest) {
      std::cout << "latest: " << model::FullVersion(*r.latest) << " (" << model::IsoDate(r.latest->ReleaseDate) << ")\n";
      std::cout << "newer: " << (newer ? "yes" : "no") << "\n";
    }
    if (r.installer) std::cout << "file: " << r.installer->file << "\n";
    if (r.news) std::cout << "\n" << *r.news;
  }
  std::cout.flush();
  // Stdout is flushed before the error goes to stderr, so on a shared terminal the report comes
  // first; the JSON on stdout stays a single parseable object.
  if (failed) std::cerr << "bexo: " << model::UpdateStepName(r.failedStep) << ": " << r.error << "\n";
}

}  // namespace

std::optional<int> RunUpdateCommand(int argc, char** argv) {
  bool check = false, download = false, json = false, dryRun = false, help = false;
  std::string unknown;
  // Order does not matter and repeated flags are harmless; only the first unrecognised argument is
  // kept for the message.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--check-updates") check = true;
    else if (a == "--download-update") download = true;
    else if (a == "--json") json = true;
    else if (a == "--dry-run") dryRun = true;
    else if (a == "--help" || a == "-h") help = true;
    else if (unknown.empty()) unknown = a;
  }
  // Without either command flag the caller starts normally, so a lone --help is not handled here.
  if (!check && !download) return std::nullopt;
  if (help) {
    std::cout << kUsage;
    return 0;
  }
  // Usage errors are tested in this order: unknown option, both commands at once, then --dry-run
  // without --download-update.
  std::string usage;
  if (!unknown.empty()) usage = "unknown option '" + unknown + "'";
  else if (check && download) usage = "--check-updates and --download-update exclude each other";
  else if (dryRun && !download) usage = "--dry-run goes with --download-update";
  if (!usage.empty()) {
    std::cerr << "bexo: " << usage << "\n" << kUsage;
    return 64;
  }

  QCoreApplication app(argc, argv);
  app.setApplicationName("BEXO");
  // Read the settings, never write them: the installer is the only file this command makes.
  model::TIniFile ini;
  ini.Load(model::SettingsFile());
  model::TSettings settings;
  settings.Load(ini);
  TUpdateClient client(DefaultUpdateOptions(settings));

  TReport report;
  report.base = client.Options().base.toStdString();
  report.download = download;
  report.dryRun = dryRun;
  int status = 0;
  // The status is kept for the return because app.exec()'s result is not used.
  auto finish = [&](int code) {
    status = code;
    Print(report, json);
    app.exit(code);
  };
  QObject::connect(&client, &TUpdateClient::Failed, &app, [&](model::TUpdateStep step, const QString& reason) {
    report.failedStep = step;
    report.error = reason.toStdString();
    finish(1);
  });
  QObject::connect(&client, &TUpdateClient::CheckDone, &app, [&](const model::TVersion& latest, const QByteArray& news) {
    report.latest = latest;
    report.news = news.toStdString();
    // Without a newer version, --download-update succeeds with no download, and the report has no
    // installer.
    if (download && model::IsNewerVersion(&latest, &report.current))
      client.Download(latest, dryRun);
    else
      finish(0);
  });
  QObject::connect(&client, &TUpdateClient::DownloadDone, &app,
                   [&](const QString& path, const QString& sha256, qint64 size, bool written) {
                     report.installer = TReport::Installer{path.toStdString(), sha256.toStdString(), size, written};
                     finish(0);
                   });

  // Ctrl-C or SIGTERM: abort (which removes a partial installer), then end as the signal would.
  int caught = 0;
  // If socketpair fails, neither the notifier nor the handlers are installed, and both signals
  // keep their default action.
  std::unique_ptr<QSocketNotifier> notifier;
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) == 0) {
    notifier = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &app, [&] {
      unsigned char s = 0;
      if (read(gSignalPipe[0], &s, 1) == 1) caught = s;
      client.Abort();
      // 128 plus the signal number, e.g. 130 for SIGINT; this is only the loop's result, since the
      // signal is raised again below.
      app.exit(128 + caught);
    });
    // The handlers are installed only after the notifier is connected, so a byte written by
    // OnSignal always has a reader.
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
  }

  // Started from the loop: a failure at once must find the loop running to end it.
  QTimer::singleShot(0, &client, [&client] { client.Check(); });
  app.exec();
  // Restoring the default action and raising the signal again ends the process by that signal, as
  // the parent would expect; the return is reached only when no signal was caught.
  if (caught) {
    signal(caught, SIG_DFL);
    raise(caught);
  }
  return status;
}

}  // namespace bexo::ui
