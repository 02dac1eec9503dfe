#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (plain or TLS) for the update tests: each path answers as its
// route says, whole, cut short, stalled, redirected or with a false Content-Length.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace bexo::test {

struct TRoute {
  int status = 200;
  QByteArray body;
  QByteArray location;          // sent as Location (a redirect)
  qint64 contentLength = -2;    // -2: the body's size; -1: no Content-Length, the end of the body closes
  qint64 sendOnly = -1;         // send only this many body bytes, then close (or stall)
  bool stall = false;           // after sendOnly bytes keep the connection open, silent
};

class TTestServer : public QObject {
 public:
  // With a TLS configuration (certificate and key), an https server.
  explicit TTestServer(const QSslConfiguration* tls = nullptr);
  ~TTestServer() override;

  quint16 Port() const;
  QString Base() const;  // "http://127.0.0.1:PORT" or "https://..."
  void Set(const QByteArray& path, TRoute route) { routes_[path] = std::move(route); }
  // The request paths in the order they came.
  const QStringList& Requests() const { return requests_; }

 private:
  void Serve(QTcpSocket* socket);
  void Answer(QTcpSocket* socket, const QByteArray& path);

  std::unique_ptr<QTcpServer> server_;
  bool tls_ = false;
  QMap<QByteArray, TRoute> routes_;
  QStringList requests_;
  QList<QPointer<QTcpSocket>> held_;
};

// The lower-case SHA-256 of `bytes`.
QByteArray Sha256Of(const QByteArray& bytes);
// A version file for `version` whose installer (and its download) is `server`'s /dl/NAME.
QByteArray VersionFileFor(const TTestServer& server, const char* version, qint64 size, const QByteArray& sha = {},
                          const QByteArray& name = "BEXO-setup-Flag_Platform.exe");

// A self-signed certificate for 127.0.0.1 made with the openssl command; false when it cannot be.
bool MakeCertificate(const QString& folder, QSslConfiguration& serverConfig, QList<QSslCertificate>& trust);

}  // namespace bexo::test
