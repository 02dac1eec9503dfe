#pragma once
// The duplicates manager: "Analyze" runs the "Options" dialog and then the scan off the interface
// thread (TWork_f shows its progress; "Cancel" stops it), "All" lists every duplicate in group
// colours, "User" holds the groups picked from the navigator, and "Select", "Manage" and the pop-ups
// select files by rule and delete, archive, move or unlist them. The rules live in
// model/duplicates; this window binds them to widgets.

#include <QMainWindow>
#include <QMap>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "model/duplicates/Actions.h"
#include "model/duplicates/Commands.h"
#include "model/duplicates/Lists.h"
#include "model/duplicates/Scan.h"
#include "model/duplicates/SearchOptions.h"
#include "model/duplicates/Store.h"

class QLabel;
class QMenu;
class QStackedWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;

namespace bexo::model {
class TSettings;
}

namespace bexo::ui {

class AllDelegate;
class AllModel;
class FileTypes;
class TData_f;
class TNavigator_f;
class TWork_f;
class UserModel;

class TMainForm_f : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm_f(const model::TSettings& settings, QWidget* parent = nullptr);
  ~TMainForm_f() override;

  model::dups::TSearchOptions& SearchOptions() { return options_; }
  model::dups::TDuplicateLists& Lists() { return lists_; }
  model::dups::TManagerPrefs& Prefs() { return prefs_; }
  TData_f* Options() const { return data_; }
  TWork_f* Work() const { return work_; }
  TNavigator_f* Navigator() const { return navigator_; }
  QTreeView* AllView() const { return allView_; }
  QTreeView* UserView() const { return userView_; }
  AllModel* AllList() const { return allModel_; }
  UserModel* UserList() const { return userModel_; }
  QAction* Action(const QString& key) const { return actions_.value(key); }
  QMenu* Menu(const QString& key) const { return menus_.value(key); }
  QString PageTitle() const;
  bool UserShown() const;
  QString StatusText(int panel) const;
  bool Busy() const { return busy_; }
  // The running scan's progress (null when none ran yet).
  const model::dups::TScanProgress* ScanProgress() const { return scanProgress_.get(); }
  model::dups::TManagerState State() const;

  // "Analyze": the filter and empty-folder checks, the "Options" dialog, then the scan.
  void Analyze();
  // Runs a scan with the result of "Start" (Analyze does this after the dialog).
  void StartScan(const model::dups::TStartResult& start);
  void CancelScan();
  void ShowAll();
  void ShowUser();
  void AddNameToUser(const QString& name);
  void ApplyFilter();
  void CancelFilter();
  // A file action on the selection of "All" or the checked rows of "User".
  void RunAction(model::dups::TActionKind kind, model::dups::TListKind list);
  void UpdateEnabling();
  // Shows the lists anew after they changed.
  void RefreshLists();
  // Waits until the work lists of the last scan are written.
  void WaitForListFiles();
  // Loads the lists saved on exit.
  void LoadSavedLists();

  // The questions and messages, replaceable in tests: ask(caption, text, yesIsDefault) -> Yes?
  std::function<bool(const QString&, const QString&, bool)> ask;
  std::function<void(const QString&, const QString&)> inform;
  // The archive to write (empty: cancelled) and whether the user agreed to replace it.
  std::function<QString(bool& replace)> askArchive;

 signals:
  void ScanFinished();
  void ActionFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QAction* MakeAction(const QString& key, const QString& caption, std::function<void()> run);
  void BuildActions();
  void BuildMenus();
  void FinishScan();
  void ApplySelection(const std::vector<size_t>& rows);
  std::vector<int> SelectedEntryIndices() const;
  int FocusedEntryIndex() const;
  QString FocusedType() const;
  void UpdateSelectionStatus();
  void PollProgress();
  void SetNavigatorState(model::dups::TNavigatorState state);
  void TogglePanel(model::dups::TPanel panel);
  void ApplySettings();

  const model::TSettings& settings_;
  model::dups::TSearchOptions options_;
  model::dups::TManagerPrefs prefs_;
  model::dups::TDuplicateLists lists_;
  std::unique_ptr<FileTypes> types_;
  TData_f* data_ = nullptr;
  TWork_f* work_ = nullptr;
  TNavigator_f* navigator_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QToolButton* selectButton_ = nullptr;
  QToolButton* manageButton_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QLabel* pageTitle_ = nullptr;
  QTreeView* allView_ = nullptr;
  QTreeView* userView_ = nullptr;
  AllModel* allModel_ = nullptr;
  AllDelegate* allDelegate_ = nullptr;
  UserModel* userModel_ = nullptr;
  QLabel* status_[3] = {};
  QMap<QString, QAction*> actions_;
  QMap<QString, QMenu*> menus_;
  QTimer* poll_ = nullptr;

  // The work running off the interface thread.
  bool busy_ = false;
  bool scanning_ = false;
  std::thread worker_;
  std::thread listWriter_;  // writes the work lists of the last scan
  std::atomic<bool> workerDone_{false};
  std::unique_ptr<model::dups::TScanProgress> scanProgress_;
  std::unique_ptr<model::dups::TActionProgress> actionProgress_;
  std::unique_ptr<model::dups::TScanResult> scanResult_;
  std::function<void()> whenDone_;
  bool loadedSaved_ = false;
};

}  // namespace bexo::ui
