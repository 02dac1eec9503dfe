/*
 * Drives the main window and its dialogs through a fixed sequence and saves a PNG of each state
 * into one folder. TakeScreenshots defers the work until the list has finished loading, or to the
 * next event-loop turn, then runs one lambda that shows, grabs and hides each window in turn. It
 * then hands over to the other screenshot helpers and ends with the duplicates pictures, whose
 * callback quits the application. SaveShot and WaitFor pump the event loop so that layout,
 * painting and network replies land before a grab.
 */
#include "ui/main/Screenshots.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTcpServer>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <functional>

#include "model/ModelVersion.h"
#include "model/list/Columns.h"
#include "model/duplicates/FileOps.h"
#include "ui/duplicates/ManagerScreenshots.h"
#include "ui/editor/EditorShots.h"
#include "ui/main/LogWindow.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SongTreeModel.h"
#include "ui/views/ViewShots.h"
#include "ui/main/WindowShots.h"
#include "ui/settings/SettingsDialog.h"
#include "ui/update/UpdateWindow.h"
#include "ui/search/FindingScreenshots.h"
#include "ui/rename/RenameShots.h"
#include "ui/editor/MultipleShots.h"

namespace bexo::ui {

void SaveShot(QWidget* w, const QString& file) {
  // Five rounds of event processing let queued show, resize, layout and paint events run, so a
  // widget shown or resized just before is grabbed in its settled form.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  w->grab().save(file);
}

namespace {
// Pumps events in 20 ms slices until done() holds or 15 seconds pass; it returns either way, so a
// picture of whatever state was reached is still saved if the server never answers.
void WaitFor(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 15000) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The web-update window against the server BEXO_UPDATE_URL names (scripts/screenshots.sh starts one
// that publishes a newer version and sends half of its installer): idle, checked, downloading, and a
// check that fails against a closed port.
void UpdateScreenshots(QWidget* parent, const QString& folder) {
  // Receives the partial download and is removed with its contents when the function returns.
  QTemporaryDir downloads;
  TUpdateEnvironment environment;
  environment.options.base = qEnvironmentVariable("BEXO_UPDATE_URL");
  environment.options.downloadFolder = downloads.path().toStdString();
  // Both callbacks do nothing, so whatever the update window calls them for has no effect on the
  // run or on the main window.
  environment.openFile = [](const QString&) {};
  environment.closeMainWindow = [] {};
  {
    TUpdate_f w(environment, parent);
    w.show();
    SaveShot(&w, folder + "/update-idle.png");
    w.CheckNow();
    WaitFor([&] { return w.State() != model::TUpdateState::Checking; });
    SaveShot(&w, folder + "/update-checked.png");
    w.DownloadNow();
    // Stops once the download leaves Downloading or the bar has reached half: with maximum 1000
    // that needs value 500. The value > 0 test keeps 0 * 2 >= 0 from passing while both are still
    // zero.
    WaitFor([&] {
      return w.State() != model::TUpdateState::Downloading ||
             (w.ProgressBar()->value() * 2 >= w.ProgressBar()->maximum() && w.ProgressBar()->value() > 0);
    });
    SaveShot(&w, folder + "/update-downloading.png");
    w.reject();
  }
  // Port 0 lets the system pick a free port; closing at once leaves a port number with nothing
  // listening, so the check fails against it.
  QTcpServer closed;
  closed.listen(QHostAddress::LocalHost, 0);
  environment.options.base = QString("http://127.0.0.1:%1").arg(closed.serverPort());
  closed.close();
  TUpdate_f w(environment, parent);
  w.show();
  w.CheckNow();
  WaitFor([&] { return w.State() != model::TUpdateState::Checking; });
  SaveShot(&w, folder + "/update-failed.png");
  w.reject();
}
}  // namespace

void TakeScreenshots(TMain_f& w, const QString& folder) {
  // w is captured by reference and folder by copy, because the lambda runs after TakeScreenshots
  // has returned, from the LoadFinished signal or a queued timer.
  auto run = [&w, folder] {
    SetFindingDocksVisible(w, false);  // the list's pictures show the list alone
    w.resize(1600, 1000);
    w.View()->expandAll();
    if (w.Model()->rowCount() > 0) w.View()->setCurrentIndex(w.Model()->index(0, 0));
    SaveShot(&w, folder + "/main-default-columns.png");

    QMenu* header = w.HeaderMenu();
    header->popup(w.mapToGlobal(QPoint(200, 120)));
    SaveShot(header, folder + "/header-popup.png");
    header->hide();

    // Triggering each unchecked entry of the header menu toggles it on, so every column is shown
    // for the next picture.
    for (QAction* a : header->actions())
      if (!a->isChecked()) a->trigger();
    // Column 0 gets 360 px and columns 1 to 29 get 150 px each; the loops here assume 30 columns.
    for (int c = 0; c < 30; ++c) w.View()->header()->resizeSection(c, c == 0 ? 360 : 150);
    w.resize(5000, 1000);
    SaveShot(&w, folder + "/main-all-columns.png");

    // Every file in every column, readable: column 0 with ten others at a time, the whole list in
    // pages of 1000 pixels.
    const int listHeight = std::min(w.Model()->rowCount(), 40) * (model::kFileRowHeight + model::kDetailRowHeight + 8) + 200;
    // Group 0 shows columns 1-10, group 1 shows 11-20 and group 2 shows 21-29, each beside column
    // 0; the window width is 360 + 1520 + 40 = 1920 px, and listHeight counts at most 40 files.
    for (int group = 0; group < 3; ++group) {
      for (int c = 1; c < 30; ++c) w.View()->header()->setSectionHidden(c, c < 1 + group * 10 || c > group * 10 + 10);
      w.resize(360 + 10 * 152 + 40, listHeight);
      QApplication::processEvents();
      QPixmap all = w.grab();
      // Cuts the grab into pages of 1000 px, the last one shorter: a 2500 px grab gives pages of
      // 1000, 1000 and 500.
      for (int page = 0, y = 0; y < all.height(); ++page, y += 1000)
        all.copy(0, y, all.width(), std::min(1000, all.height() - y))
            .save(QString("%1/columns-%2-%3-page%4.png").arg(folder).arg(group * 10 + 1).arg(std::min(group * 10 + 10, 29)).arg(page + 1));
    }
    // Shows every column again so that later pictures see the full list.
    for (int c = 0; c < 30; ++c) w.View()->header()->setSectionHidden(c, false);

    w.Settings()->LoadControls();
    w.Settings()->resize(800, 2400);
    w.Settings()->show();
    SaveShot(w.Settings(), folder + "/settings.png");
    w.Settings()->hide();

    w.Log()->ShowLog();
    SaveShot(w.Log(), folder + "/log.png");

    // A box built here is shown without being modal, so it can be grabbed and hidden without
    // blocking the run.
    QMessageBox about(&w);
    about.setWindowTitle("About");
    about.setText(TMain_f::AboutText());
    about.setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    about.show();
    SaveShot(&about, folder + "/about.png");
    about.hide();

    TakeWindowShots(w, folder);
    // The web-update pictures are taken only when BEXO_UPDATE_URL is set.
    if (!qEnvironmentVariableIsEmpty("BEXO_UPDATE_URL")) UpdateScreenshots(&w, folder);
    TakeEditorScreenshots(w, folder);
    TakeRenameScreenshots(w, folder);
    TakeMultipleEditorScreenshots(w, folder);
    TakeFindingScreenshots(w, folder);
    TakeViewScreenshots(w, folder);
    // The duplicates manager over a tree made from the loaded files.
    const std::string source = w.List().Count() > 0 ? model::dups::FolderOf(w.List().Song(0).sFileName) : std::string(".");
    // Must stay last: its callback quits the application.
    TakeDuplicatesScreenshots(*w.Duplicates(), source, folder, [] { QApplication::quit(); });
  };
  // While loading, the run waits for LoadFinished; otherwise it is queued so the caller returns
  // first.
  if (w.IsLoading())
    QObject::connect(&w, &TMain_f::LoadFinished, &w, run);
  else
    QTimer::singleShot(0, &w, run);
}

}  // namespace bexo::ui
