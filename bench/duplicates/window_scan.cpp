// The duplicates manager's scan as the window runs it (off screen): from "Start" to the lists shown,
// with the counters of the content reads, and how long a "Cancel" takes to stop a scan that is
// reading. Usage: bench_duplicates_window TREE [name,size|md5|cancel]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <string>

#include "model/duplicates/SearchOptions.h"
#include "model/settings/Settings.h"
#include "ui/duplicates/ListModels.h"
#include "ui/duplicates/MainForm.h"

namespace dups = bexo::model::dups;

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_duplicates_window TREE [name,size|md5|cancel]\n");
    return 64;
  }
  const std::string mode = argc > 2 ? argv[2] : "name,size";
  bexo::model::TSettings settings;
  bexo::ui::TMainForm_f m(settings);
  m.SearchOptions().paths = {argv[1]};
  m.SearchOptions().minSizeOn = false;
  m.SearchOptions().ignoreReadOnly = false;
  if (mode != "name,size") m.SearchOptions().fileContent = 0;
  const dups::TStartResult start = dups::StartSearch(m.SearchOptions());
  QEventLoop loop;
  QObject::connect(&m, &bexo::ui::TMainForm_f::ScanFinished, &loop, &QEventLoop::quit);
  QElapsedTimer clock;
  clock.start();
  m.StartScan(start);
  qint64 cancelledAt = -1;
  if (mode == "cancel") {
    // Cancel once the content reading is under way.
    auto* poll = new QTimer(&m);
    QObject::connect(poll, &QTimer::timeout, &m, [&] {
      const auto* p = m.ScanProgress();
      if (cancelledAt >= 0 || !p || p->bytesRead.load() == 0) return;
      cancelledAt = clock.nsecsElapsed();
      m.CancelScan();
    });
    poll->start(1);
  }
  loop.exec();
  const qint64 ns = clock.nsecsElapsed();
  const auto* p = m.ScanProgress();
  if (mode == "cancel") {
    std::printf("cancel took %.3f s (after %.3f s of scanning, %lld bytes read)\n", (ns - cancelledAt) / 1e9,
                cancelledAt / 1e9, static_cast<long long>(p->bytesRead.load()));
    return 0;
  }
  std::printf("window scan (%s): %.3f s, %lld files found, %d entries listed, %lld candidates, %lld opened, %lld bytes read\n",
              mode.c_str(), ns / 1e9, static_cast<long long>(p->filesScanned.load()), m.AllList()->rowCount(),
              static_cast<long long>(p->candidates.load()), static_cast<long long>(p->filesOpened.load()),
              static_cast<long long>(p->bytesRead.load()));
  return 0;
}
