// Start-up: the splash while the windows are made, the "Light" look, then the main window with any
// files and folders named on the command line.

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QSplashScreen>
#include <QStyleFactory>

#include <cstdio>
#include <cstring>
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

// The program's icon, built into it so the window and the about box show it also when run from the
// build folder; the same pictures are installed into the icon theme for the menus.
QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {48, 128, 256}) icon.addFile(QString(":/icons/%1/org.bexo.Bexo.png").arg(size), QSize(size, size));
  return icon;
}

const char* kUsage =
    "Usage: bexo [FILE|FOLDER]...\n\n"
    "Starts the BEXO tag editor and adds the files and folders given to its list (folders are walked:\n"
    "files first, then sub-folders, each in byte order; files of other kinds are skipped).\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n\n"
    "       bexo --check-updates [--json]\n"
    "       bexo --download-update [--json] [--dry-run]\n\n"
    "Asks the update server for the latest version and its news without opening a window\n"
    "(bexo --check-updates --help tells more).\n"
    "  --check-updates    compare this version with the latest one and print the news\n"
    "  --download-update  also fetch a newer installer, verified, into the download folder\n"
    "  --json             print one JSON object\n"
    "  --dry-run          print the path the installer would take and write nothing\n\n"
    "Settings: ~/.config/BEXO/BEXO.ini; log, collections and playlist: ~/.local/share/BEXO/;\n"
    "downloads: ~/.cache/BEXO/. BEXO_HOME=DIR keeps all of them in DIR.\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt starts, so they work without a display. Only as the sole argument: any other
  // word is a file or folder to add.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("bexo %s\n", bexo::model::ProgramVersion());
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // The update check from the shell: no window, no display.
  if (auto status = bexo::ui::RunUpdateCommand(argc, argv)) return *status;
  QApplication app(argc, argv);
  app.setApplicationName("BEXO");
  // The menus' entry and the Wayland app id; on X11 the window class is "BEXO", the name above.
  app.setDesktopFileName("org.bexo.Bexo");
  app.setWindowIcon(ApplicationIcon());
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
