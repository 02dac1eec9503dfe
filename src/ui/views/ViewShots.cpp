#include "ui/views/ViewShots.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPixmap>
#include <QTreeView>

#include <string>

#include "ui/main/MainWindow.h"
#include "ui/views/PlayerWindow.h"
#include "ui/views/ViewWindows.h"
#include "ui/main/Screenshots.h"

namespace bexo::ui {

namespace {

model::TMp3Song* Find(TMain_f& main, const std::string& prefix) {
  for (int i = 0; i < main.List().Count(); ++i) {
    model::TMp3Song& s = main.List().Song(i);
    const size_t slash = s.sFileName.rfind('/');
    if (s.sFileName.compare(slash == std::string::npos ? 0 : slash + 1, prefix.size(), prefix) == 0) return &s;
  }
  return nullptr;
}

// A tool window drawn on its own, floating at a readable size, then docked in its area again.
void Shoot(TMain_f& main, const QString& key, int width, int height, const QString& file) {
  main.Tools()->Dock(key);
  ToolDock* w = main.Tools()->Window(key);
  w->setFloating(true);
  w->resize(width, height);
  w->show();
  SaveShot(w, file);
  w->setFloating(false);
}

}  // namespace

void TakeViewScreenshots(TMain_f& main, const QString& folder) {
  main.Action("showFrameExplorer")->setChecked(true);
  for (const char* name : {"p19", "p02"}) {
    if (model::TMp3Song* s = Find(main, name)) {
      main.SetFocusedNode(s);
      Shoot(main, "inspector", 460, 980, folder + "/inspector-" + name + ".png");
    }
  }
  // A copy of the p02 record given two people pairs, as an MP3 file's involved-people list holds them.
  if (model::TMp3Song* s = Find(main, "p02")) {
    model::TMp3Song copy = *s;
    copy.InvolvedPeople = {"producer", "Ann Example", "engineer", "Bo Example"};
    main.Inspector()->ShowRecord(&copy);
    main.Inspector()->ChooseCategory(3);
    main.Inspector()->Tree()->expandAll();
    Shoot(main, "inspector", 460, 300, folder + "/inspector-p02-people.png");
    main.Inspector()->ChooseCategory(0);
    main.Inspector()->ShowRecord(s);
  }
  for (const char* name : {"p02", "p19", "p27"}) {
    if (model::TMp3Song* s = Find(main, name)) {
      main.SetFocusedNode(s);
      if (std::string(name) == "p02") main.FrameExplorer()->SelectFrame(1);
      Shoot(main, "frameExplorer", 900, 520, folder + "/frame-explorer-" + name + ".png");
    }
  }
  for (const char* name : {"p01", "p19", "p30"}) {
    if (model::TMp3Song* s = Find(main, name)) {
      main.SetFocusedNode(s);
      Shoot(main, "fileInfo", 420, 340, folder + "/file-info-" + name + ".png");
    }
  }
  // The player docked on the left edge, in the main window.
  main.Tools()->Dock("player");
  main.Player()->show();
  main.resize(1366, 768);
  SaveShot(&main, folder + "/player-docked.png");
}

}  // namespace bexo::ui
