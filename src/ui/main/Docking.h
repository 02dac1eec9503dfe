#pragma once
// Tool windows and the main window's dock areas (left, right, bottom; never the top).
//
// A tool window docks into its area below the windows already there, or fills the area when it is
// empty. Its close button floats it when it is docked; only a floating window closes. The menus'
// tool-window entries follow what the windows do (shown: checked; closed: unchecked).
//
// Windows of later tools take part by registering with ToolWindows::Register under their key; until
// a window is registered, its menu entries stay disabled.

#include <QDockWidget>
#include <QMap>
#include <QPointer>

#include <functional>

class QAction;
class QMainWindow;

namespace bexo::model {
class TSettings;
}

namespace bexo::ui {

class ToolDock : public QDockWidget {
  Q_OBJECT
 public:
  ToolDock(const QString& caption, QWidget* parent = nullptr);
  // True once the program has docked or floated the window; before that a close is refused.
  bool Placed() const { return placed_; }
  void SetPlaced() { placed_ = true; }
  bool StaysOnTop() const { return stayOnTop_; }
  // Keeps the window above others while it floats.
  void SetStaysOnTop(bool on);

 signals:
  void Shown();
  // `closed`: the window was closed, not just hidden.
  void Hidden(bool closed);
  void StaysOnTopChanged(bool on);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void ApplyStaysOnTop();
  bool placed_ = false;
  bool stayOnTop_ = false;
  bool closing_ = false;
};

// The dock areas of one main window.
class DockAreas {
 public:
  explicit DockAreas(QMainWindow* main) : main_(main) {}
  static constexpr int kDefaultHeight = 200;

  // Docks a window into an area: shown again when it is docked there already; else docked below
  // the area's last window (or filling the empty area) at `height` pixels.
  void HandleDocking(Qt::DockWidgetArea area, ToolDock* window, int height = kDefaultHeight);
  bool IsDocked(Qt::DockWidgetArea area, const ToolDock* window) const;
  // The windows docked in an area, visible or hidden, top to bottom (left to right in a row).
  QList<ToolDock*> Docked(Qt::DockWidgetArea area, bool visibleOnly = false) const;
  // Floats a docked window where it is on the screen.
  void Float(ToolDock* window);
  // Two windows as two tabs of one host in an area; the first becomes the current tab.
  void Tabs(Qt::DockWidgetArea area, ToolDock* first, ToolDock* second);
  // Two windows side by side in an area.
  void SideBySide(Qt::DockWidgetArea area, ToolDock* first, ToolDock* second);

 private:
  QMainWindow* main_;
};

// The tool windows of the main window, their menu entries and check marks.
class ToolWindows : public QObject {
  Q_OBJECT
 public:
  // Keys: "files", "locations", "player", "fileInfo" (left); "inspector", "editors", "frameExplorer",
  // "coverArt" (right); "multiEditor" (bottom).
  ToolWindows(QMainWindow* main, model::TSettings& settings, std::function<QAction*(const QString&)> action);

  // A window of a tool; its entries are enabled from now on.
  void Register(const QString& key, ToolDock* window);
  ToolDock* Window(const QString& key) const { return windows_.value(key); }
  Qt::DockWidgetArea AreaOf(const QString& key) const;
  // Docks a registered window into its area.
  void Dock(const QString& key);
  DockAreas& Areas() { return areas_; }
  // The menu entries that only work once their windows exist; each is enabled when its windows are
  // registered and the list's rules allow it.
  QList<QAction*> Entries() const;
  bool EntryAvailable(QAction* action) const;

  // "Tabs left", "Tabs right" (and the tool windows' "Arrange tabs"), "Layered".
  void TabsLeft();
  void TabsRight();
  void Layered();

 private:
  struct TEntry {
    QString action;   // action key of the main window
    QString window;   // tool key
    bool showFirst;   // checked: docked → show, else dock (the pop-up entries); else docked → dock, else show
    const char* setting;  // the setting the entry mirrors, or null
  };
  void Toggled(const TEntry& entry, bool on);
  void FollowWindow(const QString& key, ToolDock* window);

  QMainWindow* main_;
  model::TSettings& settings_;
  std::function<QAction*(const QString&)> action_;
  DockAreas areas_;
  QMap<QString, QPointer<ToolDock>> windows_;
  QList<TEntry> entries_;
};

}  // namespace bexo::ui
