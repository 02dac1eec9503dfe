// Times the frame explorer from selecting a frame to showing its first dump lines.
// Usage: bench_views_window FILE [RUNS]: FILE's ID3v2 tag is listed once; each run selects its
// largest frame (after selecting another one) and waits until the dump draws its first lines.
// Prints one line per run and the best and median.

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ui/search/FrameDumpView.h"
#include "ui/views/ViewWindows.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_views_window FILE [RUNS]\n");
    return 64;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  bexo::ui::TFrameExplorer_f explorer;
  explorer.resize(900, 600);
  explorer.show();
  QElapsedTimer load;
  load.start();
  explorer.Refresh(argv[1]);
  const double listed = load.nsecsElapsed() / 1e9;
  int largest = -1;
  size_t size = 0;
  for (int i = 0; i < explorer.Frames()->count(); ++i) {
    explorer.Frames()->setCurrentRow(-1);
    explorer.SelectFrame(i);
    if (explorer.Dump()->LineCount() >= size) {
      size = explorer.Dump()->LineCount();
      largest = i;
    }
  }
  if (largest < 0) {
    std::fprintf(stderr, "bench_views_window: %s has no ID3v2 frame\n", argv[1]);
    return 1;
  }
  std::printf("listing the tag: %.3f s; largest frame %d, %zu dump lines\n", listed, largest + 1,
              explorer.Dump()->LineCount());
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::vector<double> seconds;
  for (int r = 0; r < runs; ++r) {
    explorer.Frames()->setCurrentRow(-1);  // nothing selected, no dump shown
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    explorer.SelectFrame(largest);
    QStringList shown;
    while ((shown = explorer.Dump()->VisibleText()).isEmpty()) QApplication::processEvents();
    explorer.Dump()->repaint();
    seconds.push_back(t.nsecsElapsed() / 1e9);
    std::printf("run %d: %.4f s to the first %lld lines\n", r + 1, seconds.back(), (long long)shown.size());
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("best %.4f s, median %.4f s\n", seconds.front(), seconds[seconds.size() / 2]);
  return 0;
}
