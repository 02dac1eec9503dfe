#pragma once
// The settings window: one control per setting of the Options_f section, grouped by heading, bound
// to TSettings. A toggle shows the text of its state. A change takes effect at once (Cancel keeps
// it); OK and the program's end save "BEXO.ini", keeping keys they do not own.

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

 signals:
  // A control changed a setting; it is in effect at once.
  void Changed();

 private:
  // Stores one control's value into the settings.
  void Store(const model::TSettingDef& def);
  void UpdateDependentControls();
  model::TSettings& settings_;
  bool loading_ = false;
  std::string iniPath_;
  QMap<QString, QWidget*> controls_;
  QListWidget* folders_ = nullptr;
};

}  // namespace bexo::ui
