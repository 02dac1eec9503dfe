#pragma once
// The duplicates manager's progress window: what runs ("Working on it...", "Cancelling...",
// "Opening list..."), the counters "Files scanned", "Processed" and "Compared", an activity indicator
// and a progress bar, and a "Cancel" that stops the scan or the action.

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace bexo::ui {

class TWork_f : public QDialog {
  Q_OBJECT
 public:
  explicit TWork_f(QWidget* parent = nullptr);
  void SetCaption(const QString& caption);
  QString Caption() const;
  void SetCounts(qint64 scanned, qint64 processed, qint64 compared);
  // A maximum of 0 shows a busy bar.
  void SetProgress(qint64 value, qint64 maximum);
  QPushButton* CancelButton() const { return cancel_; }

 signals:
  void CancelRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* caption_;
  QLabel* scanned_;
  QLabel* processed_;
  QLabel* compared_;
  QProgressBar* activity_;
  QProgressBar* progress_;
  QPushButton* cancel_;
};

}  // namespace bexo::ui
