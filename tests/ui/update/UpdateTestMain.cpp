// The update tests' own main: before anything runs, BEXO_UPDATE_URL points at a closed port of this
// machine and BEXO_HOME at a fresh folder, so no test can ever reach a real server or the user's files.

#include <QApplication>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("BEXO_HOME", home.path().toUtf8());
  {
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    qputenv("BEXO_UPDATE_URL", QString("http://127.0.0.1:%1").arg(closed.serverPort()).toUtf8());
  }
  qunsetenv("BEXO_UPDATE_CA_FILE");
  // Listing the tests makes the application too: never ask for a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
