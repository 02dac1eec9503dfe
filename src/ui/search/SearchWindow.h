#pragma once
// "Search for files": finds the audio files under a folder whose tags hold the given values. A worker
// thread with its own tag set walks and reads; rows come in walk order while the window stays usable,
// and "Cancel" stops the walk before the next file.

#include <QWidget>

#include <atomic>
#include <memory>
#include <thread>

#include "model/search/Search.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;

namespace bexo::ui {

class TMain_f;

class TSearch_f : public QWidget {
  Q_OBJECT
 public:
  TSearch_f(TMain_f& main, std::string iniPath, QWidget* parent = nullptr);
  ~TSearch_f() override;

  // The main window's "Search": the location becomes the music folder (else Documents) and the window
  // shows, restored when minimised.
  void ShowForSearch();
  void SetLocation(const QString& folder);
  // Starts the search; false (after the "BEXO" box) when the location is no folder.
  bool StartSearch();
  void CancelSearch();
  bool IsSearching() const { return worker_.joinable(); }
  // Tests read files through their own readers.
  void SetReaderFactory(model::TReaderFactory factory) { readerFactory_ = std::move(factory); }

  // Rows to add: the selected ones, or all.
  std::vector<std::string> RowFiles(bool selectedOnly) const;
  void AddRows(bool selectedOnly);
  void ClearResults();
  void ClearAll();
  void ClearSelected();

  QTreeWidget* Results() const { return results_; }
  QLabel* ProgressLine() const { return progress_; }
  QLineEdit* Field(const QString& name) const;
  QCheckBox* IgnoreCase(const QString& name) const;
  QPushButton* Button(const QString& caption) const;
  QMenu* ContextMenu() const { return menu_; }

 signals:
  void SearchFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  model::TSearchCriteria Criteria() const;
  void AddRow(const model::TSearchHit& hit);
  void Finish(const model::TSearchTotals& totals);
  void SaveIgnoreCase();
  void UpdateButtons();
  void JoinWorker();

  TMain_f& main_;
  std::string iniPath_;
  QLineEdit *artist_, *album_, *genre_, *year_, *location_;
  QCheckBox *artistCase_, *albumCase_, *genreCase_, *clearPrevious_;
  QPushButton *search_, *cancelButton_, *clearResults_, *clearAll_, *add_, *close_;
  QTreeWidget* results_;
  QLabel* progress_;
  QMenu* menu_;
  model::TReaderFactory readerFactory_ = model::MakeTagsReader;
  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> cancelSearch_;
};

}  // namespace bexo::ui
