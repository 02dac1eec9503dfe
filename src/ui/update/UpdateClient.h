#pragma once
// The update check's network side: a one-second TCP probe of the update server, the version and news
// files into memory, and the installer streamed into a verified file in the download folder. All of
// it runs on the event loop, so a window stays responsive and can abort at any moment; the window and
// `bexo --check-updates` share it.

#include <QByteArray>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/update/Download.h"
#include "model/update/UpdateView.h"
#include "model/update/Version.h"

class QNetworkAccessManager;
class QTcpSocket;
class QTimer;

namespace bexo::model {
class TSettings;
}

namespace bexo::ui {

class TTransfer;

struct TUpdateOptions {
  QString base;  // the update server's base address
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  QString configError;         // a configuration that cannot work: the check fails at once with it
  std::string downloadFolder;  // where the installer goes (made 0700 when missing)
  int probeTimeoutMs = 1000;
  int idleTimeoutMs = 10000;       // a transfer that receives nothing this long is aborted
  int smallFileTimeoutMs = 30000;  // the version and news files arrive within this in all
};

// The running program's options: the base from BEXO_UPDATE_URL, the settings or the build; the
// system's certificates and those of the PEM file BEXO_UPDATE_CA_FILE names; the cache folder.
TUpdateOptions DefaultUpdateOptions(const model::TSettings& settings);

class TUpdateClient : public QObject {
  Q_OBJECT
 public:
  // Replies are capped: a version file at 64 KiB, the news at 1 MiB, an installer at its published
  // size (2 GiB - 1 when that is 0).
  static constexpr int64_t kVersionFileCap = 64 * 1024;
  static constexpr int64_t kNewsCap = 1024 * 1024;
  static constexpr int64_t kUnpublishedSizeCap = 2147483647;

  explicit TUpdateClient(TUpdateOptions options, QObject* parent = nullptr);
  ~TUpdateClient() override;

  const TUpdateOptions& Options() const { return options_; }
  // The update server's name for messages.
  QString ServerName() const;
  bool Busy() const { return step_ != model::TUpdateStep::None; }
  model::TUpdateStep Step() const { return step_; }

  // Address, probe, version file, news; ends in CheckDone or Failed.
  void Check();
  // Probe, installer; ends in DownloadDone or Failed. A dry run fetches nothing and reports the path
  // the installer would take.
  void Download(const model::TVersion& latest, bool dryRun = false);
  // Stops what runs and removes its partial file; reports nothing.
  void Abort();

 signals:
  void StepStarted(bexo::model::TUpdateStep step);
  void CheckDone(const bexo::model::TVersion& latest, const QByteArray& news);
  void Failed(bexo::model::TUpdateStep step, const QString& reason);
  // Bytes of the installer so far, and its published size (0: not published).
  void Progress(qint64 received, qint64 maximum);
  void DownloadDone(const QString& path, const QString& sha256, qint64 size, bool written);

 private:
  void Probe(std::function<void()> next);
  // A GET whose chunks go to `onData`; `done` runs when it arrived whole, Fail otherwise.
  void Fetch(const std::string& url, int64_t cap, int64_t expectedSize, int totalTimeoutMs,
             std::function<bool(const QByteArray&, QString&)> onData, std::function<void()> done);
  // The version and news files gather in body_.
  void FetchSmall(const std::string& url, int64_t cap, std::function<void()> done);
  void Begin(model::TUpdateStep step);
  void Fail(const QString& reason);
  void Cleanup();

  TUpdateOptions options_;
  QNetworkAccessManager* network_ = nullptr;
  QTcpSocket* probe_ = nullptr;
  QTimer* probeTimer_ = nullptr;
  TTransfer* transfer_ = nullptr;
  model::TUpdateStep step_ = model::TUpdateStep::None;
  QByteArray body_;
  model::TVersion latest_;
  model::TPartialDownload partial_;
  std::vector<std::string> createdFolders_;
};

}  // namespace bexo::ui
