// Start-up: the splash while the windows are made, the "Light" look, then the main window with any
// files and folders named on the command line.

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QSplashScreen>
#include <QStyleFactory>

#include <string>
#include <vector>

#include "model/ModelVersion.h"
#include "ui/main/MainWindow.h"
#include "ui/main/Screenshots.h"
#include "ui/settings/Style.h"
#include "ui/update/UpdateCommand.h"

namespace {

QPixmap SplashPicture() {
  QPixmap pm(520, 300);
  QPainter p(&pm);
  QLinearGradient g(0, 0, 0, 300);
  g.setColorAt(0, Qt::white);
  g.setColorAt(1, QColor(0, 0, 0x80));
  p.fillRect(pm.rect(), g);
  p.setPen(QColor(0, 0, 0x60));
  QFont title = p.font();
  title.setPointSize(32);
  title.setBold(true);
  p.setFont(title);
  p.drawText(QRect(0, 30, 520, 60), Qt::AlignCenter, "BEXO");
  QFont body = p.font();
  body.setPointSize(11);
  body.setBold(false);
  p.setFont(body);
  p.setPen(Qt::white);
  p.drawText(QRect(20, 150, 480, 80), Qt::AlignCenter | Qt::TextWordWrap,
             "Edit the tags of MP3, FLAC, Ogg, Opus, MP4, WMA, APE, WavPack, Musepack, WAV, AIFF, DSF and DFF files.");
  p.drawText(QRect(20, 250, 480, 30), Qt::AlignRight, QString("Version ") + bexo::model::ProgramVersion());
  return pm;
}

}  // namespace

int main(int argc, char** argv) {
  // The update check from the shell: no window, no display.
  if (auto status = bexo::ui::RunUpdateCommand(argc, argv)) return *status;
  QApplication app(argc, argv);
  app.setApplicationName("BEXO");
  QSplashScreen splash(SplashPicture());
  splash.show();
  app.processEvents();
  bexo::ui::ApplyStyle("Light");
  bexo::ui::TMain_f window;
  window.show();
  splash.finish(&window);
  // Names from the command line keep their bytes, whatever their encoding.
  std::vector<std::string> paths(argv + 1, argv + argc);
  if (!paths.empty()) window.AddFiles(paths);
  // scripts/screenshots.sh: pictures of every window once the files are in.
  QString shots = qEnvironmentVariable("BEXO_SCREENSHOTS");
  if (!shots.isEmpty()) bexo::ui::TakeScreenshots(window, shots);
  return app.exec();
}
