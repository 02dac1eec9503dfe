#pragma once
// The settings window: one control per setting of the Options_f section, grouped by heading, bound
// to TSettings. A toggle shows the text of its state; OK saves "BEXO.ini" keeping foreign keys.

#include <QDialog>
#include <QMap>

#include "model/settings/IniFile.h"
#include "model/settings/Settings.h"

class QListWidget;

namespace bexo::ui {

class SettingsDialog : public QDialog {
  Q_OBJECT
 public:
  SettingsDialog(model::TSettings& settings, std::string iniPath, QWidget* parent = nullptr);
  // Sets every control from the settings.
  void LoadControls();
  // Stores every control into the settings and writes the file; false (after an "Error" box) when
  // the file could not be written.
  bool SaveControls();
  QWidget* Control(const QString& name) const { return controls_.value(name); }

 private:
  model::TSettings& settings_;
  std::string iniPath_;
  QMap<QString, QWidget*> controls_;
  QListWidget* folders_ = nullptr;
};

}  // namespace bexo::ui
