/*
 * Drives the TUpdate_f dialog against a TTestServer the way a user would: it clicks the check
 * label, waits, then checks the text, state, colour, font and tooltips of its widgets, and finally
 * opens it from the main window's action. WaitFor pumps the event loop because the client and the
 * server both work through it, so every test clicks and then waits. Environment gives each dialog
 * options aimed at the server and a cache folder in a temporary folder, and records the open-file
 * and close-main-window requests in calls instead of carrying them out.
 */
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "model/ModelVersion.h"
#include "ui/main/MainWindow.h"
#include "ui/update/TestServer.h"
#include "ui/update/UpdateWindow.h"

namespace bexo::ui {
namespace {

using model::TUpdateState;
using test::TTestServer;

// Lets the event loop run until `done` holds, at most 5 s.
bool WaitFor(const std::function<bool()>& done) {
  // Processes events for up to 20 ms per round until done holds; returns done() once more, so a
  // timeout gives false to the ASSERT that calls it.
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Press and release at the widget's centre, sent at once with sendEvent; the check label is a
// QLabel, which has no click() to call.
void Click(QWidget* w) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

bool IsBold(QLabel* l) { return l->font().bold(); }
// The text colour the label draws with.
QColor Color(QLabel* l) { return l->palette().color(QPalette::WindowText); }

class UpdateWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { server.Set("/downloads/updates/BEXO/news.cfg", {200, "First line\n<b>not bold</b>\n"}); }

  void Publish(const char* version, qint64 size, const QByteArray& sha = {}) {
    server.Set("/downloads/updates/BEXO/versionchk.cfg", {200, test::VersionFileFor(server, version, size, sha)});
  }

  // openFile and closeMainWindow only log, so a finished download can be checked without starting
  // an installer or closing anything.
  TUpdateEnvironment Environment(const QString& base) {
    TUpdateEnvironment e;
    e.options.base = base;
    e.options.downloadFolder = (folder.path() + "/cache").toStdString();
    e.openFile = [this](const QString& path) { calls << "open " + path; };
    e.closeMainWindow = [this] { calls << "close main window"; };
    return e;
  }

  // False when the state is still Checking after 5 s.
  bool CheckAndWait(TUpdate_f& w) {
    Click(w.CheckLabel());
    return WaitFor([&] { return w.State() != TUpdateState::Checking; });
  }

  QStringList CacheFiles() const {
    return QDir(folder.path() + "/cache").entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  }

  TTestServer server;
  QTemporaryDir folder;
  QStringList calls;
};

TEST_F(UpdateWindowTest, IdleShowsTheCurrentVersion) {
  TUpdate_f w(Environment(server.Base()));
  const std::string build = std::to_string(model::ProgramVersionNumbers().build);
  EXPECT_EQ(w.windowTitle(), "BEXO - WebUpdate");
  EXPECT_EQ(w.CurrentVersionLabel()->text().toStdString(), "v0.1.0 (Build " + build + ")");
  const QString date = w.CurrentDateLabel()->text();
  // Only the frame and the day and year are checked, not the full date format.
  EXPECT_TRUE(date.startsWith("- ") && date.endsWith(" -") && date.contains("30") && date.contains("2021"))
      << date.toStdString();
  EXPECT_TRUE(w.LatestVersionLabel()->isHidden());
  EXPECT_TRUE(w.LatestDateLabel()->isHidden());
  EXPECT_EQ(w.CheckLabel()->text(), "CHECK NOW!");
  EXPECT_EQ(w.CheckLabel()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(w.News()->toPlainText(), " *** You'll have to check for updates in order to receive the latest news! ***");
  EXPECT_EQ(w.DownloadGroup()->title(), "Download && install");
  EXPECT_FALSE(w.DownloadGroup()->isEnabled());
  EXPECT_FALSE(w.DownloadButton()->isEnabled());
  EXPECT_EQ(w.DownloadButton()->text(), "Download updates");
  EXPECT_EQ(w.StatusLabel()->text(), "Idle...");
  EXPECT_EQ(w.PercentLabel()->text(), "0 %");
}

TEST_F(UpdateWindowTest, ANewerVersionIsShownInBoldRedWithItsNews) {
  Publish("1.0.2.4294967297", 1000);
  TUpdate_f w(Environment(server.Base()));
  w.show();
  ASSERT_TRUE(CheckAndWait(w));
  ASSERT_EQ(w.State(), TUpdateState::Checked);
  EXPECT_EQ(w.CheckButton()->text(), "Check complete!");
  EXPECT_FALSE(w.CheckButton()->isEnabled());
  EXPECT_FALSE(w.CheckLabel()->isVisible());
  // 4294967297 is 2^32 + 1, shown whole.
  EXPECT_EQ(w.LatestVersionLabel()->text(), "v1.0.2 (Build 4294967297)");
  EXPECT_TRUE(w.LatestDateLabel()->text().startsWith("- ") && w.LatestDateLabel()->text().contains("2021"));
  EXPECT_TRUE(w.LatestVersionLabel()->isVisible() && w.LatestDateLabel()->isVisible());
  EXPECT_TRUE(IsBold(w.LatestVersionLabel()) && IsBold(w.LatestDateLabel()));
  EXPECT_EQ(Color(w.LatestVersionLabel()), QColor(Qt::red));
  EXPECT_NE(Color(w.LatestDateLabel()), QColor(Qt::red));
  EXPECT_TRUE(w.DownloadButton()->isEnabled());
  // The news text is set as plain text: the tags show as written.
  EXPECT_EQ(w.News()->toPlainText(), "First line\n<b>not bold</b>\n");  // markup shown, never rendered
  EXPECT_EQ(w.News()->textCursor().position(), 0);
  EXPECT_EQ(w.focusWidget(), w.News());
}

TEST_F(UpdateWindowTest, TheSameBuildWithAHigherMajorIsNotOffered) {
  // The same build as the running program with a larger major version: only the build decides, so
  // nothing is offered.
  Publish(("9.0.0." + std::to_string(model::ProgramVersionNumbers().build)).c_str(), 1000);
  TUpdate_f w(Environment(server.Base()));
  ASSERT_TRUE(CheckAndWait(w));
  ASSERT_EQ(w.State(), TUpdateState::Checked);
  EXPECT_FALSE(w.DownloadButton()->isEnabled());
  EXPECT_FALSE(IsBold(w.LatestVersionLabel()));
  EXPECT_NE(Color(w.LatestVersionLabel()), QColor(Qt::red));
}

TEST_F(UpdateWindowTest, AFailedCheckOffersARetry) {
  quint16 port;
  {
    TTestServer gone;
    port = gone.Port();
  }
  TUpdate_f w(Environment(QString("http://127.0.0.1:%1").arg(port)));
  ASSERT_TRUE(CheckAndWait(w));
  ASSERT_EQ(w.State(), TUpdateState::Failed);
  EXPECT_EQ(w.CheckLabel()->text(), "FAILED... RETRY?");
  EXPECT_FALSE(w.CheckLabel()->isHidden());
  EXPECT_EQ(Color(w.CheckLabel()), QColor(Qt::red));
  EXPECT_EQ(w.CheckButton()->text(), "Failed... Retry?");
  EXPECT_TRUE(w.CheckButton()->isEnabled());
  EXPECT_EQ(w.CheckButton()->toolTip(),
            "Connection to the 127.0.0.1 server has failed... Do you want to retry now? (please make sure you are "
            "connected to the Internet!)");
  // The label's tooltip carries the failed step's name before the reason.
  EXPECT_TRUE(w.CheckLabel()->toolTip().startsWith("probe: ")) << w.CheckLabel()->toolTip().toStdString();
  EXPECT_FALSE(w.DownloadButton()->isEnabled());
}

TEST_F(UpdateWindowTest, AVerifiedDownloadIsOpenedAndEndsTheProgram) {
  const QByteArray installer(50000, 'b');
  const QByteArray sha = test::Sha256Of(installer);
  // Size 0 and no Content-Length leave no maximum, so each Progress must leave the percent label
  // empty.
  Publish("1.0.2.4294967297", 0, sha);  // size not published: no percentage
  server.Set("/dl/BEXO-setup-x86.exe", {200, installer, {}, -1});
  TUpdate_f w(Environment(server.Base()));
  ASSERT_TRUE(CheckAndWait(w));
  QStringList percents;
  QStringList statusAtOpen;
  // Reads the label at each Progress, after the dialog has had its chance to update it.
  QObject::connect(&w.Client(), &TUpdateClient::Progress, [&] { percents << w.PercentLabel()->text(); });
  w.DownloadButton()->click();
  EXPECT_EQ(w.DownloadButton()->text(), "Downloading...");
  EXPECT_TRUE(w.DownloadGroup()->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return !calls.isEmpty() || w.State() == TUpdateState::Failed; }));
  const QString path = folder.path() + "/cache/BEXO-setup-x86.exe";
  // The file is opened first and only then is the main window asked to close.
  EXPECT_EQ(calls, QStringList({"open " + path, "close main window"}));
  EXPECT_EQ(w.StatusLabel()->text(), "Installing in progress... Please wait!");
  EXPECT_EQ(w.DownloadButton()->text(), "Installing...");
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_EQ(CacheFiles(), QStringList({"BEXO-setup-x86.exe"}));
  ASSERT_FALSE(percents.isEmpty());
  for (const QString& p : percents) EXPECT_EQ(p, "") << p.toStdString();
}

TEST_F(UpdateWindowTest, AFailedDownloadOffersARetryAndLeavesNothing) {
  // A hash of 64 'c' characters that cannot match the 50000 'b' bytes.
  Publish("1.0.2.4294967297", 50000, QByteArray(64, 'c'));
  server.Set("/dl/BEXO-setup-x86.exe", {200, QByteArray(50000, 'b')});
  TUpdate_f w(Environment(server.Base()));
  ASSERT_TRUE(CheckAndWait(w));
  w.DownloadButton()->click();
  ASSERT_TRUE(WaitFor([&] { return w.State() == TUpdateState::Failed; }));
  EXPECT_EQ(w.DownloadButton()->text(), "Failed... Retry?");
  EXPECT_TRUE(w.DownloadButton()->isEnabled());
  EXPECT_EQ(w.DownloadButton()->toolTip(),
            "127.0.0.1 server cannot be reached or takes too long to respond... Do you want to retry now? (please check "
            "the firewall settings and make sure you are connected to the Internet!)");
  EXPECT_EQ(w.StatusLabel()->text(), "Idle...");
  EXPECT_TRUE(w.StatusLabel()->toolTip().contains("SHA-256"));
  EXPECT_FALSE(w.DownloadGroup()->isEnabled());
  EXPECT_EQ(w.ProgressBar()->value(), 0);
  // The checked latest version stays on show after the failure.
  EXPECT_FALSE(w.LatestVersionLabel()->isHidden());
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_TRUE(CacheFiles().isEmpty());
}

TEST_F(UpdateWindowTest, CloseMidDownloadLeavesNoFile) {
  Publish("1.0.2.4294967297", 100000);
  // Half of the 100000 bytes, then the connection stalls, so the download stays at 50 % until
  // closed.
  server.Set("/dl/BEXO-setup-x86.exe", {200, QByteArray(100000, 'b'), {}, -2, 50000, true});
  TUpdate_f w(Environment(server.Base()));
  ASSERT_TRUE(CheckAndWait(w));
  w.DownloadButton()->click();
  ASSERT_TRUE(WaitFor([&] { return w.ProgressBar()->value() == 50000; }));
  EXPECT_EQ(w.PercentLabel()->text(), "50 %");
  EXPECT_EQ(CacheFiles().size(), 1);
  // Closing while the download runs must abort it and delete the partial file before click()
  // returns.
  w.CloseButton()->click();
  EXPECT_EQ(w.result(), QDialog::Rejected);
  EXPECT_TRUE(CacheFiles().isEmpty());
  EXPECT_FALSE(w.Client().Busy());
  EXPECT_TRUE(calls.isEmpty());
}

TEST_F(UpdateWindowTest, TheMainWindowOpensItModallyAndShowsThrough) {
  TMain_f main;
  const std::string build = std::to_string(model::ProgramVersionNumbers().build);
  EXPECT_EQ(main.windowTitle().toStdString(), "BEXO: 0.1.0. Build " + build);
  EXPECT_TRUE(TMain_f::AboutText().contains(QString::fromStdString("0.1.0. Build " + build)));
  QAction* check = main.Action("checkUpdates");
  ASSERT_NE(check, nullptr);
  main.UpdateEnabling();
  EXPECT_TRUE(check->isEnabled());
  QString title;
  double opacity = 0;
  // trigger() blocks while the dialog runs modally, so this zero-time timer fires inside the
  // dialog's own event loop: it records the title and the main window's opacity, then closes the
  // dialog. Without a modal widget it returns and the empty title fails the test.
  QTimer::singleShot(0, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    title = modal->windowTitle();
    opacity = main.windowOpacity();
    modal->close();
  });
  check->trigger();
  EXPECT_EQ(title, "BEXO - WebUpdate");
  // 200 / 255 is about 0.784, the opacity of the main window while the dialog is open.
  EXPECT_NEAR(opacity, 200.0 / 255.0, 0.01);
  // Fully opaque again once the dialog has closed.
  EXPECT_EQ(main.windowOpacity(), 1.0);
}

}  // namespace
}  // namespace bexo::ui
