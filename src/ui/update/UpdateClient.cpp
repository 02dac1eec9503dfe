/*
 * Checks for and downloads program updates as a chain of asynchronous steps. Check and Download
 * each abort earlier work, validate the base address, and open a bare TCP connection to the host
 * as a probe; only then do they fetch files through TTransfer. TTransfer wraps one QNetworkReply
 * with a byte cap, idle and total timers and Content-Length checks, and reports exactly once
 * through onDone. The client holds the current step, at most one transfer, probe socket and probe
 * timer, and the body_ and partial_ buffers. Every failure goes through Fail, which releases all
 * of these, resets the step and emits Failed with the step that was running.
 */
#include "ui/update/UpdateClient.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <cstdlib>

#include "model/ModelVersion.h"
#include "model/settings/Paths.h"
#include "model/update/Address.h"

namespace bexo::ui {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }

// The address as Qt will fetch it, refused unless Qt reads the same scheme, host and port as the
// rules that let it through.
bool ToQUrl(const std::string& address, QUrl& out, QString& why) {
  model::TUrl parsed;
  std::string reason;
  if (!model::CheckAddress(address, &parsed, reason)) {
    why = Q(reason);
    return false;
  }
  // The address is parsed again the way Qt will fetch it, and refused unless scheme, host and port
  // agree with the checked result; port(-1) yields -1 when there is none, so parsed.port must then
  // be -1 too.
  QUrl url(Q(address), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().toLower() != Q(parsed.scheme) || url.host() != Q(parsed.host) ||
      url.port(-1) != parsed.port) {
    why = "'" + Q(model::Printable(address)) + "' is not a well-formed address";
    return false;
  }
  out = url;
  return true;
}

}  // namespace

// One GET into memory or a file: capped, timed, and checked against its Content-Length.
class TTransfer : public QObject {
 public:
  struct Limits {
    int64_t cap = 0;            // more bytes than this fail
    int64_t expectedSize = -1;  // the size the reply must have, when known beforehand
    int idleMs = 0;             // nothing received this long fails
    int totalMs = 0;            // the whole reply within this (0: no limit)
  };
  // Gets each chunk; false with a reason stops the transfer.
  std::function<bool(const QByteArray&, QString&)> onData;
  // An empty reason: the reply arrived whole.
  std::function<void(const QString&)> onDone;

  TTransfer(QNetworkAccessManager& network, const QUrl& url, const QSslConfiguration& tls, Limits limits, QObject* parent)
      : QObject(parent), limits_(limits) {
    QNetworkRequest request(url);
    // Qt follows a redirect only to the same scheme, host and port; any other ends the reply with
    // InsecureRedirectError, which OnFinished reports.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // The bytes counted and hashed are the bytes sent: no transparent decompression.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setHeader(QNetworkRequest::UserAgentHeader, QString("BEXO/") + model::ProgramVersion());
    if (url.scheme() == "https") request.setSslConfiguration(tls);
    reply_ = network.get(request);
    // Bounds how much Qt buffers before OnData drains the reply.
    reply_->setReadBufferSize(256 * 1024);
    connect(reply_, &QNetworkReply::readyRead, this, [this] { OnData(); });
    // start() without an argument reuses the idle interval, so headers arriving also count as
    // activity.
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { idle_.start(); });
    connect(reply_, &QNetworkReply::finished, this, [this] { OnFinished(); });
    idle_.setSingleShot(true);
    connect(&idle_, &QTimer::timeout, this, [this] {
      Finish(QString("nothing received for %1 s").arg(limits_.idleMs / 1000.0));
    });
    // Unlike totalMs, idleMs has no no-limit value: this timer is started with whatever it holds.
    idle_.start(limits_.idleMs);
    if (limits_.totalMs > 0) {
      total_.setSingleShot(true);
      connect(&total_, &QTimer::timeout, this,
              [this] { Finish(QString("not complete within %1 s").arg(limits_.totalMs / 1000.0)); });
      total_.start(limits_.totalMs);
    }
  }

  ~TTransfer() override { Stop(); }

  // Stops without a word.
  void Stop() {
    done_ = true;
    idle_.stop();
    total_.stop();
    if (reply_) {
      // Disconnected before abort so the finished signal from aborting does not reach OnFinished;
      // deleteLater because the reply may be inside one of its own signals.
      reply_->disconnect(this);
      reply_->abort();
      reply_->deleteLater();
      reply_ = nullptr;
    }
  }

 private:
  // A reply with no HTTP status yields 0 here, which OnFinished treats as no status at all.
  int StatusCode() const { return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

  QString HttpStatusText() const {
    return QString("HTTP %1 %2")
        .arg(StatusCode())
        .arg(reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
        .trimmed();
  }

  void OnData() {
    if (done_) return;
    // Status and announced length are checked on the first chunk, before any byte is counted; with
    // cap 1000 and a Content-Length of 2000 the transfer fails without reading a byte.
    if (received_ == 0) {
      if (StatusCode() != 200) return Finish(HttpStatusText());
      const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
      if (length.isValid()) {
        contentLength_ = length.toLongLong();
        if (contentLength_ > limits_.cap)
          return Finish(QString("the server announces %1 bytes, more than the %2 allowed").arg(contentLength_).arg(limits_.cap));
        if (limits_.expectedSize >= 0 && contentLength_ != limits_.expectedSize)
          return Finish(QString("the server announces %1 bytes; the version file gives %2")
                            .arg(contentLength_)
                            .arg(limits_.expectedSize));
      }
    }
    const QByteArray chunk = reply_->readAll();
    // An empty read counts as no progress and does not restart the idle timer.
    if (chunk.isEmpty()) return;
    idle_.start();
    received_ += chunk.size();
    if (received_ > limits_.cap) return Finish(QString("more than the %1 bytes allowed").arg(limits_.cap));
    // An announced length acts as a second cap, below cap itself.
    if (contentLength_ >= 0 && received_ > contentLength_)
      return Finish(QString("more bytes than the %1 announced").arg(contentLength_));
    QString why;
    if (onData && !onData(chunk, why)) return Finish(why);
  }

  void OnFinished() {
    if (done_) return;
    // On success the bytes still buffered are handed to OnData first; OnData may finish the
    // transfer, hence the second done_ check.
    if (reply_->error() == QNetworkReply::NoError) OnData();
    if (done_) return;
    // A connection closed before the announced length arrived is reported with the counts, for
    // example "cut short: 400 of 1000 bytes".
    if (reply_->error() == QNetworkReply::RemoteHostClosedError && contentLength_ >= 0 && received_ < contentLength_)
      return Finish(QString("cut short: %1 of %2 bytes").arg(received_).arg(contentLength_));
    switch (reply_->error()) {
      case QNetworkReply::NoError: break;
      case QNetworkReply::InsecureRedirectError:
        return Finish("a redirect to another server or scheme was refused");
      case QNetworkReply::TooManyRedirectsError:
        return Finish("more than 5 redirects");
      default: {
        const int status = StatusCode();
        return Finish(status != 0 && status != 200 ? HttpStatusText() : reply_->errorString());
      }
    }
    if (StatusCode() != 200) return Finish(HttpStatusText());
    // An empty reason tells onDone that the reply arrived whole and matched its announced length.
    if (contentLength_ >= 0 && received_ != contentLength_)
      return Finish(QString("cut short: %1 of %2 bytes").arg(received_).arg(contentLength_));
    Finish(QString());
  }

  void Finish(const QString& reason) {
    if (done_) return;
    Stop();
    // The owner may delete this transfer from the callback.
    auto done = std::move(onDone);
    if (done) done(reason);
  }

  Limits limits_;
  QNetworkReply* reply_ = nullptr;
  QTimer idle_, total_;
  int64_t received_ = 0;
  int64_t contentLength_ = -1;
  bool done_ = false;
};

TUpdateOptions DefaultUpdateOptions(const model::TSettings& settings) {
  TUpdateOptions o;
  o.base = Q(model::UpdateServer(settings).base);
  o.downloadFolder = model::CacheFolder();
  // When set, the PEM certificates in this file are added to o.tls; a file yielding none records
  // configError, which fails Check and Download at their first step.
  const QString caFile = qEnvironmentVariable("BEXO_UPDATE_CA_FILE");
  if (!caFile.isEmpty()) {
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(caFile, QSsl::Pem);
    if (certificates.isEmpty())
      o.configError = "BEXO_UPDATE_CA_FILE: no PEM certificate could be read from " + caFile;
    else
      o.tls.addCaCertificates(certificates);
  }
  return o;
}

TUpdateClient::TUpdateClient(TUpdateOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), network_(new QNetworkAccessManager(this)) {
  network_->setCache(nullptr);
  // With HSTS off, Qt does not rewrite an http base address to https because of a header seen
  // earlier.
  network_->setStrictTransportSecurityEnabled(false);
}

TUpdateClient::~TUpdateClient() { Cleanup(); }

QString TUpdateClient::ServerName() const { return Q(model::ServerName(options_.base.toStdString())); }

void TUpdateClient::Begin(model::TUpdateStep step) {
  // Recorded so that Fail can report which step was running.
  step_ = step;
  emit StepStarted(step);
}

void TUpdateClient::Cleanup() {
  if (transfer_) {
    transfer_->Stop();
    transfer_->deleteLater();
    transfer_ = nullptr;
  }
  if (probe_) {
    // The probe is disconnected before abort so its error signal cannot call Fail again during
    // cleanup.
    probe_->disconnect(this);
    probe_->abort();
    probe_->deleteLater();
    probe_ = nullptr;
  }
  if (probeTimer_) {
    probeTimer_->stop();
    probeTimer_->deleteLater();
    probeTimer_ = nullptr;
  }
  // A discarded partial download and removed folders leave nothing of an unfinished download
  // behind.
  partial_.Discard();
  model::RemoveCreatedFolders(createdFolders_);
  body_.clear();
}

void TUpdateClient::Abort() {
  Cleanup();
  step_ = model::TUpdateStep::None;
}

void TUpdateClient::Fail(const QString& reason) {
  // The step is captured before Cleanup and the reset, so Failed names the step that failed while
  // step_ is already None when receivers run.
  const model::TUpdateStep step = step_;
  Cleanup();
  step_ = model::TUpdateStep::None;
  emit Failed(step, reason);
}

void TUpdateClient::Probe(std::function<void()> next) {
  Begin(model::TUpdateStep::Probe);
  model::TUrl base;
  std::string why;
  // The caller has already checked the base address, so only the parsed host and port are used
  // here.
  model::CheckBaseAddress(options_.base.toStdString(), &base, why);
  // An IPv6 host is bracketed for the messages, for example "[::1]:8443".
  const QString where = (base.ipv6 ? "[" + Q(base.host) + "]" : Q(base.host)) + ":" + QString::number(base.EffectivePort());
  probe_ = new QTcpSocket(this);
  // The probe connects directly, never through a proxy.
  probe_->setProxy(QNetworkProxy::NoProxy);
  probeTimer_ = new QTimer(this);
  probeTimer_->setSingleShot(true);
  connect(probeTimer_, &QTimer::timeout, this, [this, where] {
    Fail(QString("%1 did not answer within %2 s").arg(where).arg(options_.probeTimeoutMs / 1000.0));
  });
  connect(probe_, &QTcpSocket::connected, this, [this, next] {
    // The connection only proves the host answers; it is dropped and the timer released before the
    // next step runs.
    probe_->disconnect(this);
    probe_->abort();
    probe_->deleteLater();
    probe_ = nullptr;
    probeTimer_->stop();
    probeTimer_->deleteLater();
    probeTimer_ = nullptr;
    next();
  });
  connect(probe_, &QTcpSocket::errorOccurred, this,
          [this, where] { Fail("cannot connect to " + where + ": " + probe_->errorString()); });
  // The timer starts before the connection attempt, so a host that never answers fails after
  // probeTimeoutMs.
  probeTimer_->start(options_.probeTimeoutMs);
  probe_->connectToHost(Q(base.host), quint16(base.EffectivePort()));
}

void TUpdateClient::Fetch(const std::string& address, int64_t cap, int64_t expectedSize, int totalTimeoutMs,
                          std::function<bool(const QByteArray&, QString&)> onData, std::function<void()> done) {
  QUrl url;
  QString why;
  if (!ToQUrl(address, url, why)) return Fail(why);
  TTransfer::Limits limits;
  limits.cap = cap;
  limits.expectedSize = expectedSize;
  limits.idleMs = options_.idleTimeoutMs;
  limits.totalMs = totalTimeoutMs;
  transfer_ = new TTransfer(*network_, url, options_.tls, limits, this);
  transfer_->onData = std::move(onData);
  // transfer_ is cleared before Fail so Cleanup does not stop it again; deleteLater because this
  // runs inside the transfer's own callback.
  transfer_->onDone = [this, done](const QString& reason) {
    if (transfer_) {
      transfer_->deleteLater();
      transfer_ = nullptr;
    }
    if (!reason.isEmpty()) return Fail(reason);
    done();
  };
}

void TUpdateClient::FetchSmall(const std::string& address, int64_t cap, std::function<void()> done) {
  // body_ gathers the whole reply in memory; cap bounds its size.
  body_.clear();
  Fetch(
      address, cap, -1, options_.smallFileTimeoutMs,
      [this](const QByteArray& chunk, QString&) {
        body_ += chunk;
        return true;
      },
      std::move(done));
}

void TUpdateClient::Check() {
  // Abort drops any earlier probe or transfer without emitting Failed.
  Abort();
  Begin(model::TUpdateStep::Address);
  std::string why;
  if (!options_.configError.isEmpty()) return Fail(options_.configError);
  if (!model::CheckBaseAddress(options_.base.toStdString(), nullptr, why)) return Fail(Q(why));
  const std::string base = options_.base.toStdString();
  Probe([this, base] {
    Begin(model::TUpdateStep::VersionFile);
    FetchSmall(model::UpdateFileUrl(base, model::kVersionFilePath), kVersionFileCap, [this, base] {
      std::string reason;
      // The version file is parsed for the running program's platform into latest_, which
      // CheckDone reports.
      if (!model::ParseVersionFile(body_.toStdString(), model::CurrentVersion().Platform, latest_, reason))
        return Fail(Q(reason));
      Begin(model::TUpdateStep::News);
      FetchSmall(model::UpdateFileUrl(base, model::kNewsFilePath), kNewsCap, [this] {
        // The news is copied out and body_ emptied before the step is reset and the signal sent.
        const QByteArray news = body_;
        body_.clear();
        step_ = model::TUpdateStep::None;
        emit CheckDone(latest_, news);
      });
    });
  });
}

void TUpdateClient::Download(const model::TVersion& latest, bool dryRun) {
  Abort();
  Begin(model::TUpdateStep::Address);
  std::string why;
  if (!options_.configError.isEmpty()) return Fail(options_.configError);
  if (!model::CheckBaseAddress(options_.base.toStdString(), nullptr, why)) return Fail(Q(why));
  latest_ = latest;
  // dryRun still probes the server but fetches nothing and writes no file.
  Probe([this, dryRun] {
    Begin(model::TUpdateStep::Installer);
    const std::string& folder = options_.downloadFolder;
    if (dryRun) {
      // FreePath picks an unused name in the download folder; the signal then carries the
      // published hash and size, with false as its last argument.
      const std::string path = model::FreePath(folder, latest_.FileName);
      if (path.empty()) return Fail(Q("every name for " + latest_.FileName + " in " + folder + " is taken"));
      step_ = model::TUpdateStep::None;
      emit DownloadDone(Q(path), Q(latest_.Sha256), latest_.Size, false);
      return;
    }
    std::string reason;
    if (!model::MakePrivateFolder(folder, createdFolders_, reason) || !partial_.Create(folder, reason))
      return Fail(Q(reason));
    // A published size of 0 or less counts as unknown: the cap becomes kUnpublishedSizeCap and no
    // exact length is demanded; a total timeout of 0 leaves only the idle timer.
    const int64_t published = latest_.Size > 0 ? latest_.Size : -1;
    Fetch(
        latest_.UpdateInstallerURL2, published >= 0 ? published : kUnpublishedSizeCap, published, 0,
        [this](const QByteArray& chunk, QString& why) {
          std::string reason;
          // Each chunk goes straight into partial_; a write failure stops the transfer with the
          // write's reason.
          if (!partial_.Write({reinterpret_cast<const uint8_t*>(chunk.constData()), size_t(chunk.size())}, reason)) {
            why = Q(reason);
            return false;
          }
          emit Progress(partial_.Size(), latest_.Size);
          return true;
        },
        [this, published] {
          std::string path, reason;
          // Commit checks the received file against the published size and SHA-256 before it takes
          // its final name.
          if (!partial_.Commit(published, latest_.Sha256, latest_.FileName, path, reason)) return Fail(Q(reason));
          createdFolders_.clear();  // they hold the installer now
          // Hash and size are read from partial_ after the commit, so the signal reports what was
          // actually written.
          const QString sha256 = Q(partial_.Sha256());
          const qint64 size = partial_.Size();
          step_ = model::TUpdateStep::None;
          emit DownloadDone(Q(path), sha256, size, true);
        });
  });
}

}  // namespace bexo::ui
