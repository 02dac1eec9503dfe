#include "ui/main/Screenshots.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <QTreeView>

#include "model/ModelVersion.h"
#include "ui/main/LogWindow.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SongTreeModel.h"
#include "ui/settings/SettingsDialog.h"

namespace bexo::ui {

namespace {
void Save(QWidget* w, const QString& file) {
  QApplication::processEvents();
  w->grab().save(file);
}
}  // namespace

void TakeScreenshots(TMain_f& w, const QString& folder) {
  auto run = [&w, folder] {
    w.resize(1600, 1000);
    w.View()->expandAll();
    if (w.Model()->rowCount() > 0) w.View()->setCurrentIndex(w.Model()->index(0, 0));
    Save(&w, folder + "/main-default-columns.png");

    QMenu* header = w.HeaderMenu();
    header->popup(w.mapToGlobal(QPoint(200, 120)));
    Save(header, folder + "/header-popup.png");
    header->hide();

    for (QAction* a : header->actions())
      if (!a->isChecked()) a->trigger();
    for (int c = 0; c < 30; ++c) w.View()->header()->resizeSection(c, c == 0 ? 360 : 150);
    w.resize(5000, 1000);
    Save(&w, folder + "/main-all-columns.png");

    w.Settings()->LoadControls();
    w.Settings()->resize(800, 2400);
    w.Settings()->show();
    Save(w.Settings(), folder + "/settings.png");
    w.Settings()->hide();

    w.Log()->ShowLog();
    Save(w.Log(), folder + "/log.png");

    QMessageBox about(&w);
    about.setWindowTitle("About");
    about.setText(TMain_f::AboutText());
    about.show();
    Save(&about, folder + "/about.png");
    QApplication::quit();
  };
  if (w.IsLoading())
    QObject::connect(&w, &TMain_f::LoadFinished, &w, run);
  else
    QTimer::singleShot(0, &w, run);
}

}  // namespace bexo::ui
