// Times the search window's search (its worker thread, rows posted to the window) over a folder.
// Usage: bench_search_window FOLDER ARTIST [RUNS]; prints one line per run and the best and median.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ui/main/MainWindow.h"
#include "ui/search/SearchWindow.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_search_window FOLDER ARTIST [RUNS]\n");
    return 64;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  bexo::ui::TMain_f main;
  bexo::ui::TSearch_f* s = main.SearchWindow();
  s->SetLocation(QString::fromLocal8Bit(argv[1]));
  s->Field("Artist:")->setText(QString::fromUtf8(argv[2]));
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer t;
    QEventLoop loop;
    auto c = QObject::connect(s, &bexo::ui::TSearch_f::SearchFinished, &loop, &QEventLoop::quit);
    t.start();
    if (!s->StartSearch()) return 1;
    loop.exec();
    QObject::disconnect(c);
    seconds.push_back(t.nsecsElapsed() / 1e9);
    std::printf("run %d: %.3f s, %d rows, %s\n", i + 1, seconds.back(), s->Results()->topLevelItemCount(),
                s->ProgressLine()->text().toUtf8().constData());
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("best %.3f s, median %.3f s\n", seconds.front(), seconds[seconds.size() / 2]);
  return 0;
}
