/*
 * Serves canned HTTP or HTTPS replies on a local port for update tests. The constructor chooses a
 * plain or TLS server by whether a configuration is given. Each accepted socket is kept in held_
 * and buffers bytes until the header ends, then is answered from routes_ by request path. Route
 * fields set status, Location, a given or computed Content-Length, a cut body and stalling.
 * Helpers give a SHA-256 hex digest, a version file pointing at this server's downloads, and a
 * self-signed certificate made with openssl.
 */
#include "ui/update/TestServer.h"

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>

#include "core/Checksum.h"

namespace bexo::test {

TTestServer::TTestServer(const QSslConfiguration* tls) : tls_(tls != nullptr) {
  if (tls) {
    auto* ssl = new QSslServer;
    ssl->setSslConfiguration(*tls);
    server_.reset(ssl);
  } else {
    server_ = std::make_unique<QTcpServer>();
  }
  // Port 0 lets the system choose a free port, which Port() and Base() then report.
  server_->listen(QHostAddress::LocalHost, 0);
  // Draining nextPendingConnection in a loop serves every socket queued when the signal fires.
  connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
    while (QTcpSocket* s = server_->nextPendingConnection()) Serve(s);
  });
}

TTestServer::~TTestServer() {
  // Held sockets are aborted so stalled connections end with the server; null entries are skipped.
  for (auto& s : held_)
    if (s) s->abort();
}

quint16 TTestServer::Port() const { return server_->serverPort(); }

QString TTestServer::Base() const { return QString("%1://127.0.0.1:%2").arg(tls_ ? "https" : "http").arg(Port()); }

void TTestServer::Serve(QTcpSocket* socket) {
  held_.append(socket);
  auto request = std::make_shared<QByteArray>();
  connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
    *request += socket->readAll();
    const qsizetype end = request->indexOf("\r\n\r\n");
    if (end < 0) return;
    // A request line such as GET /dl/a HTTP/1.1 splits into three parts; element 1 is the path,
    // empty if the line has no space.
    const QList<QByteArray> line = request->left(request->indexOf("\r\n")).split(' ');
    // Clearing the buffer lets a later request on the same socket start fresh.
    request->clear();
    Answer(socket, line.size() > 1 ? line[1] : QByteArray());
  });
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void TTestServer::Answer(QTcpSocket* socket, const QByteArray& path) {
  requests_ << QString::fromUtf8(path);
  TRoute r;
  if (routes_.contains(path)) r = routes_[path];
  else r.status = 404, r.body = "not here";
  // Any status other than 200 or 404 gets the reason text Moved.
  QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + (r.status == 200 ? " OK" : r.status == 404 ? " Not Found" : " Moved") +
                    "\r\nConnection: close\r\n";
  if (!r.location.isEmpty()) head += "Location: " + r.location + "\r\n";
  // contentLength -2 means use the body size and any other negative omits the header; a 10-byte
  // body with -2 sends Content-Length: 10.
  const qint64 length = r.contentLength == -2 ? r.body.size() : r.contentLength;
  if (length >= 0) head += "Content-Length: " + QByteArray::number(length) + "\r\n";
  socket->write(head + "\r\n");
  // sendOnly of 4 with a 10-byte body sends only 4 bytes, so a client sees less than the declared
  // length.
  socket->write(r.sendOnly >= 0 ? r.body.left(r.sendOnly) : r.body);
  // A stalled route keeps the socket open until the client gives up or the destructor aborts it.
  if (!r.stall) socket->disconnectFromHost();
}

QByteArray Sha256Of(const QByteArray& bytes) {
  return QByteArray::fromStdString(
      checksum::Sha256Hex({reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())}));
}

QByteArray VersionFileFor(const TTestServer& server, const char* version, qint64 size, const QByteArray& sha,
                          const QByteArray& name) {
  const QByteArray url = server.Base().toUtf8() + "/dl/" + name;
  // The download URL appears twice, around the size, and the SHA-256 ends the file, one value per
  // line.
  return QByteArray(version) + "\n30.5.2021\n" + url + "\n" + QByteArray::number(size) + "\n" + url + "\n" + sha + "\n";
}

bool MakeCertificate(const QString& folder, QSslConfiguration& serverConfig, QList<QSslCertificate>& trust) {
  const QString key = folder + "/key.pem", cert = folder + "/cert.pem";
  QProcess openssl;
  openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                            "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                            "subjectAltName=IP:127.0.0.1"});
  // Fails if openssl cannot start, exits non-zero or takes over 10 seconds.
  if (!openssl.waitForFinished(10000) || openssl.exitCode() != 0) return false;
  trust = QSslCertificate::fromPath(cert, QSsl::Pem);
  QFile keyFile(key);
  if (trust.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) return false;
  serverConfig = QSslConfiguration::defaultConfiguration();
  serverConfig.setLocalCertificate(trust.first());
  // The key is read as EC to match the ec key requested above, and clients are not asked for
  // certificates.
  serverConfig.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
  serverConfig.setPeerVerifyMode(QSslSocket::VerifyNone);
  return true;
}

}  // namespace bexo::test
