/*
 * Places tool windows in the main window's left, right and bottom dock areas and keeps the menu
 * check marks in step with them. ToolDock turns a close of a docked window into floating it in
 * place, and reports each show and hide the program makes through Shown and Hidden; closing_
 * carries a close from closeEvent to the hideEvent that follows, so a close can be told from a
 * plain hide. DockAreas stacks, tabs or splits windows through QMainWindow calls and sizes a newly
 * docked one. ToolWindows keeps registered windows by key, routes each checkable action to
 * Toggled, and through FollowWindow updates the actions when a window shows or hides.
 */
#include "ui/main/Docking.h"

#include <QAction>
#include <QCloseEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMessageBox>

#include <algorithm>

#include "model/settings/Settings.h"

namespace bexo::ui {

ToolDock::ToolDock(const QString& caption, QWidget* parent) : QDockWidget(caption, parent) {
  setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
  setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  // Docking or floating a window changes its top-level state, so the stay-on-top flag is applied
  // again; it takes effect only while floating.
  connect(this, &QDockWidget::topLevelChanged, this, [this] { ApplyStaysOnTop(); });
}

void ToolDock::SetStaysOnTop(bool on) {
  // An unchanged value returns early, so StaysOnTopChanged is emitted only on a real change.
  if (on == stayOnTop_) return;
  stayOnTop_ = on;
  ApplyStaysOnTop();
  emit StaysOnTopChanged(on);
}

void ToolDock::ApplyStaysOnTop() {
  // Only a floating window is a window of its own; a docked one is part of the main window.
  if (!isFloating() || bool(windowFlags() & Qt::WindowStaysOnTopHint) == stayOnTop_) return;
  // Changing a window flag hides the widget in Qt, so a window that was visible is shown again
  // afterwards.
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, stayOnTop_);
  if (visible) show();
}

void ToolDock::closeEvent(QCloseEvent* event) {
  // A docked window is floated where it is instead of closed; one the program never placed stays.
  if (!isFloating() && qobject_cast<QMainWindow*>(parentWidget())) {
    // The on-screen rectangle is taken before floating, which moves the window; setGeometry then
    // puts the floating window exactly where the docked one was.
    const QRect onScreen(mapToGlobal(QPoint(0, 0)), size());
    placed_ = true;
    setFloating(true);
    setGeometry(onScreen);
    event->ignore();
    return;
  }
  // A window never docked or floated by the program refuses the close and stays as it is.
  if (!placed_) {
    event->ignore();
    return;
  }
  // Set so that the hideEvent caused by this close emits Hidden(true); it is cleared again when
  // the base class left the event refused.
  closing_ = true;
  QDockWidget::closeEvent(event);
  if (!event->isAccepted()) closing_ = false;
}

void ToolDock::showEvent(QShowEvent* event) {
  QDockWidget::showEvent(event);
  // Spontaneous shows come from the window system, such as the main window being restored, and are
  // not reported.
  if (!event->spontaneous()) emit Shown();
}

void ToolDock::hideEvent(QHideEvent* event) {
  QDockWidget::hideEvent(event);
  // Only the window's own hiding counts, not its main window being hidden or minimised.
  const bool closed = closing_;
  // Cleared on every hide, so a later plain hide is not taken for a close.
  closing_ = false;
  if (isHidden() && !event->spontaneous()) emit Hidden(closed);
}

void DockAreas::HandleDocking(Qt::DockWidgetArea area, ToolDock* window, int height) {
  if (!window) return;
  // Marking the window placed lets a later close of it go through instead of being refused.
  window->SetPlaced();
  if (IsDocked(area, window)) {
    window->show();
    window->raise();
    return;
  }
  // Taken before the window is added, and without it, so last() is the window it goes below.
  QList<ToolDock*> there = Docked(area, true);
  there.removeAll(window);
  if (window->isFloating()) window->setFloating(false);
  main_->addDockWidget(area, window, Qt::Vertical);
  // Below the area's last window, or filling the empty area.
  if (!there.isEmpty()) main_->splitDockWidget(there.last(), window, Qt::Vertical);
  window->show();
  // The height is set once the new layout has been worked out. The windows above give up the
  // space in proportion to their heights (sizing one window alone would spread the difference
  // over that window only).
  if (QLayout* layout = main_->layout()) layout->activate();
  const QList<ToolDock*> column = Docked(area, true);
  QList<QDockWidget*> docks;
  QList<int> sizes;
  int others = 0;
  for (ToolDock* w : column)
    if (w != window) others += w->height();
  // The space the other windows keep. Example: others of 100 and 200 (300), the window at 150,
  // height 200: rest is 250, so they get 100*250/300 = 83 and 200*250/300 = 166; the 64-bit
  // product keeps large heights from overflowing.
  const int rest = std::max(0, others + window->height() - height);
  for (ToolDock* w : column) {
    docks << w;
    sizes << (w == window ? height : others > 0 ? int(int64_t(w->height()) * rest / others) : 0);
  }
  // When Docked finds no window in the column, the new window alone is sized.
  if (docks.isEmpty()) docks << window, sizes << height;
  main_->resizeDocks(docks, sizes, Qt::Vertical);
}

bool DockAreas::IsDocked(Qt::DockWidgetArea area, const ToolDock* window) const {
  // The parent check comes first, since a window outside this main window has no area there;
  // dockWidgetArea takes a non-const pointer, hence the cast.
  return window && window->parentWidget() == main_ && !window->isFloating() &&
         main_->dockWidgetArea(const_cast<ToolDock*>(window)) == area;
}

QList<ToolDock*> DockAreas::Docked(Qt::DockWidgetArea area, bool visibleOnly) const {
  QList<ToolDock*> out;
  for (ToolDock* w : main_->findChildren<ToolDock*>(Qt::FindDirectChildrenOnly))
    if (IsDocked(area, w) && (!visibleOnly || !w->isHidden())) out.push_back(w);
  // Top to bottom, ties broken left to right; the stable sort keeps the findChildren order for
  // windows at the same position.
  std::stable_sort(out.begin(), out.end(), [](ToolDock* a, ToolDock* b) {
    return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
  });
  return out;
}

void DockAreas::Float(ToolDock* window) {
  if (!window) return;
  window->SetPlaced();
  // The window counts as placed even when nothing is floated, so a close of it is honoured from
  // then on.
  if (window->isFloating() || window->parentWidget() != main_) return;
  const QRect onScreen(window->mapToGlobal(QPoint(0, 0)), window->size());
  window->setFloating(true);
  window->setGeometry(onScreen);
}

void DockAreas::Tabs(Qt::DockWidgetArea area, ToolDock* first, ToolDock* second) {
  if (!first || !second) return;
  for (ToolDock* w : {first, second}) {
    w->hide();
    w->SetPlaced();
    if (w->isFloating()) w->setFloating(false);  // a floating window comes back into the area
    main_->addDockWidget(area, w);
  }
  // Puts the second window in a tab on the first's host; raising the first then makes it the
  // current tab.
  main_->tabifyDockWidget(first, second);
  first->show();
  second->show();
  first->raise();
}

void DockAreas::SideBySide(Qt::DockWidgetArea area, ToolDock* first, ToolDock* second) {
  if (!first || !second) return;
  for (ToolDock* w : {first, second}) {
    w->hide();
    w->SetPlaced();
    if (w->isFloating()) w->setFloating(false);
  }
  main_->addDockWidget(area, first, Qt::Horizontal);
  // The first window is added to the area, then the area is split to put the second to its right.
  main_->splitDockWidget(first, second, Qt::Horizontal);
  first->show();
  second->show();
}

namespace {
struct TArea {
  const char* key;
  Qt::DockWidgetArea area;
  int height;
};
// The area and the docking height of each tool key; only "coverArt" docks at 150 pixels.
const TArea kAreas[] = {
    {"files", Qt::LeftDockWidgetArea, DockAreas::kDefaultHeight},
    {"locations", Qt::LeftDockWidgetArea, DockAreas::kDefaultHeight},
    {"player", Qt::LeftDockWidgetArea, DockAreas::kDefaultHeight},
    {"fileInfo", Qt::LeftDockWidgetArea, DockAreas::kDefaultHeight},
    {"inspector", Qt::RightDockWidgetArea, DockAreas::kDefaultHeight},
    {"editors", Qt::RightDockWidgetArea, DockAreas::kDefaultHeight},
    {"frameExplorer", Qt::RightDockWidgetArea, DockAreas::kDefaultHeight},
    {"coverArt", Qt::RightDockWidgetArea, 150},
    {"multiEditor", Qt::BottomDockWidgetArea, DockAreas::kDefaultHeight},
};
const TArea* FindArea(const QString& key) {
  for (const auto& a : kAreas)
    if (key == a.key) return &a;
  return nullptr;
}
}  // namespace

ToolWindows::ToolWindows(QMainWindow* main, model::TSettings& settings, std::function<QAction*(const QString&)> action)
    : QObject(main), main_(main), settings_(settings), action_(std::move(action)), areas_(main) {
  // Nested docks let a window go below or beside another inside one area, and tabbed docks allow
  // Tabs. The two corner calls give the bottom corners to the left and right areas, so the bottom
  // area lies between them.
  main_->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks);
  main_->setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
  main_->setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
  // The menu "Tool windows" and the list pop-up.
  entries_ = {
      {"tool:Files", "files", false, nullptr},
      {"tool:Music collections", "locations", false, nullptr},
      {"tool:Music player", "player", false, nullptr},
      {"tool:File information", "fileInfo", false, nullptr},
      {"tool:Inspector", "inspector", false, nullptr},
      {"tool:Editors", "editors", false, nullptr},
      {"tool:Frame Explorer", "frameExplorer", false, nullptr},
      {"tool:Cover art", "coverArt", false, nullptr},
      {"showFiles", "files", false, nullptr},
      {"showLocations", "locations", false, nullptr},
      {"showPlayer", "player", false, nullptr},
      {"showInspector", "inspector", true, "tgInspector"},
      {"showEditors", "editors", true, "tgEditors"},
      {"showFrameExplorer", "frameExplorer", true, "tgFrameExplorer"},
  };
  // Keys with "tool:" are the menu's entries and the "show" keys the pop-up's; only three entries
  // mirror a setting. Keys the action lookup does not know are skipped.
  for (const TEntry& e : entries_) {
    QAction* a = action_(e.action);
    if (!a) continue;
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, e](bool on) { Toggled(e, on); });
  }
  if (QAction* a = action_("tabsLeft")) connect(a, &QAction::triggered, this, &ToolWindows::TabsLeft);
  if (QAction* a = action_("tabsRight")) connect(a, &QAction::triggered, this, &ToolWindows::TabsRight);
  if (QAction* a = action_("layered")) connect(a, &QAction::triggered, this, &ToolWindows::Layered);
}

// An unknown key falls back to the right area.
Qt::DockWidgetArea ToolWindows::AreaOf(const QString& key) const {
  const TArea* a = FindArea(key);
  return a ? a->area : Qt::RightDockWidgetArea;
}

void ToolWindows::Register(const QString& key, ToolDock* window) {
  windows_[key] = window;
  window->setParent(main_);
  // A registered window stays hidden until it is docked or shown through an entry.
  window->hide();
  window->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
  FollowWindow(key, window);
}

void ToolWindows::Dock(const QString& key) {
  const TArea* a = FindArea(key);
  areas_.HandleDocking(AreaOf(key), Window(key), a ? a->height : DockAreas::kDefaultHeight);
}

void ToolWindows::FollowWindow(const QString& key, ToolDock* window) {
  // Showing checks every entry of the window; hiding unchecks the pop-up's, closing all of them.
  connect(window, &ToolDock::Shown, this, [this, key] {
    for (const TEntry& e : entries_)
      if (e.window == key)
        if (QAction* a = action_(e.action)) a->setChecked(true);
  });
  connect(window, &ToolDock::Hidden, this, [this, key](bool closed) {
    for (const TEntry& e : entries_)
      if (e.window == key && (closed || !e.action.startsWith("tool:")))
        if (QAction* a = action_(e.action)) a->setChecked(false);
  });
}

void ToolWindows::Toggled(const TEntry& entry, bool on) {
  ToolDock* w = Window(entry.window);
  if (!w) return;
  const bool docked = areas_.IsDocked(AreaOf(entry.window), w);
  if (on) {
    // The pop-up's entries show a docked window and dock any other; the menu's dock a docked window
    // again and show a floating one. A window never placed is docked either way.
    const bool show = entry.showFirst ? docked : (w->Placed() && !docked);
    if (show)
      w->show();
    else
      Dock(entry.window);
    w->raise();
  } else {
    // A docked window is floated first, since closing it while docked would only float it; marking
    // it placed keeps closeEvent from refusing, and the close then emits Hidden(true).
    if (docked) areas_.Float(w);
    w->SetPlaced();
    w->close();
  }
  // Only entries with a setting store "tssOn" or "tssOff" under it.
  if (entry.setting) settings_.Set(entry.setting, on ? "tssOn" : "tssOff");
}

QList<QAction*> ToolWindows::Entries() const {
  QList<QAction*> out;
  for (const TEntry& e : entries_)
    if (QAction* a = action_(e.action)) out.push_back(a);
  for (const char* k : {"tabsLeft", "tabsRight", "layered"})
    if (QAction* a = action_(k)) out.push_back(a);
  return out;
}

bool ToolWindows::EntryAvailable(QAction* action) const {
  // The first entry whose action matches decides, by whether its window is registered.
  for (const TEntry& e : entries_)
    if (action_(e.action) == action) return Window(e.window) != nullptr;
  // "Tabs left" and "Layered" both need the files and locations windows; "Tabs right" needs the
  // inspector and the frame explorer.
  if (action == action_("tabsLeft") || action == action_("layered")) return Window("files") && Window("locations");
  if (action == action_("tabsRight")) return Window("inspector") && Window("frameExplorer");
  return true;
}

void ToolWindows::TabsLeft() { areas_.Tabs(Qt::LeftDockWidgetArea, Window("locations"), Window("files")); }

void ToolWindows::TabsRight() { areas_.Tabs(Qt::RightDockWidgetArea, Window("inspector"), Window("frameExplorer")); }

void ToolWindows::Layered() {
  if (!Window("locations") || !Window("files")) {
    QMessageBox::critical(main_, "Error", "Error here");
    return;
  }
  // Locations goes on the left, files to its right, both in the left area.
  areas_.SideBySide(Qt::LeftDockWidgetArea, Window("locations"), Window("files"));
}

}  // namespace bexo::ui
