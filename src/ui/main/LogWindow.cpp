/*
 * Shows the lines of a TLog in a read-only, unwrapped text view with Save and Clear buttons,
 * reading the log file once at construction and writing it back whenever Save runs.
 */
#include "ui/main/LogWindow.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/Text.h"
#include "model/settings/IniFile.h"
#include "model/settings/Paths.h"

namespace bexo::ui {

// The path is asked of the model on each call, so the window keeps no copy of it.
std::string LogWindow::LogFile() { return model::LogFile(); }

// Qt::Window makes this its own top-level window even though it has a parent, and the parent still
// owns and deletes it.
LogWindow::LogWindow(model::TLog& log, QWidget* parent) : QWidget(parent, Qt::Window), log_(log) {
  setWindowTitle("Log");
  resize(800, 500);
  auto* layout = new QVBoxLayout(this);
  text_ = new QPlainTextEdit(this);
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(text_);
  auto* buttons = new QHBoxLayout;
  auto* save = new QPushButton("Save", this);
  auto* clear = new QPushButton("Clear", this);
  buttons->addStretch();
  buttons->addWidget(save);
  buttons->addWidget(clear);
  layout->addLayout(buttons);
  connect(save, &QPushButton::clicked, this, [this] { Save(); });
  connect(clear, &QPushButton::clicked, this, [this] {
    // Nothing is written here; the file changes only at the next Save.
    log_.Clear();
    Refresh();
  });
  // Lines of earlier runs come first.
  log_.Load(LogFile());
}

void LogWindow::Refresh() {
  QStringList lines;
  // The whole text is rebuilt from the model on each call, with every line read as UTF-8.
  for (const auto& l : log_.Lines()) lines << QString::fromUtf8(l.c_str());
  text_->setPlainText(lines.join('\n'));
}

QString LogWindow::Text() const { return text_->toPlainText(); }

bool LogWindow::Save() {
  std::string error;
  // A failed save shows the model's error text and returns false, so SaveState can report the
  // overall result.
  if (!log_.Save(LogFile(), &error)) {
    QMessageBox::critical(this, "Error", QString::fromStdString(error));
    return false;
  }
  return true;
}

void LogWindow::ShowLog() {
  if (log_.ApplyLineLimit()) Save();
  // Refresh runs after any trim, so the view shows what was just saved.
  Refresh();
  show();
  raise();
}

}  // namespace bexo::ui
