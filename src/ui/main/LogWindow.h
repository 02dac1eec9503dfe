#pragma once
// The log window: the lines other windows append, kept in "bexo.log" in the data folder.

#include <QWidget>

#include "model/main/OpenFlow.h"

class QPlainTextEdit;

namespace bexo::ui {

class LogWindow : public QWidget {
  Q_OBJECT
 public:
  explicit LogWindow(model::TLog& log, QWidget* parent = nullptr);
  // Shows the log; above 2,000 lines it is emptied and the empty log saved first.
  void ShowLog();
  void Refresh();
  bool Save();
  QString Text() const;
  static std::string LogFile();

 private:
  model::TLog& log_;
  QPlainTextEdit* text_ = nullptr;
};

}  // namespace bexo::ui
