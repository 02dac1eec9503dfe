/*
 * Builds the settings window from the setting definitions and keeps every control bound to
 * TSettings. Each visible Options_f definition gets a control of its kind, placed in a form under
 * its group heading and recorded in controls_ under the setting's name. One shared change handler
 * writes each edit into TSettings at once, reapplies the style for cbxVCLStyles, updates which
 * controls are enabled and emits Changed. The loading_ flag stops LoadControls' own setChecked and
 * setValue calls from feeding back through that handler. OK runs SaveControls, which passes every
 * value through TSettings::Set and then writes the ini file.
 */
#include "ui/settings/SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ui/settings/Style.h"

namespace bexo::ui {

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }
}  // namespace

SettingsDialog::SettingsDialog(model::TSettings& settings, std::string iniPath, QWidget* parent)
    : QDialog(parent), settings_(settings), iniPath_(std::move(iniPath)) {
  setWindowTitle("Settings");
  resize(760, 640);
  auto* outer = new QVBoxLayout(this);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  auto* page = new QWidget;
  auto* pageLayout = new QVBoxLayout(page);
  // One form per group name, made the first time a definition names it, so the boxes appear in the
  // order their groups first occur in SettingDefs().
  QMap<QString, QFormLayout*> groups;
  for (const auto& d : model::SettingDefs()) {
    // Definitions skipped here get no widget, so LoadControls and SaveControls pass over them
    // because controls_ has no entry for them.
    if (d.section != "Options_f" || d.hidden) continue;
    QString group = Q(d.group.empty() ? std::string("General") : d.group);
    if (!groups.contains(group)) {
      auto* box = new QGroupBox(group, page);
      groups[group] = new QFormLayout(box);
      pageLayout->addWidget(box);
    }
    QFormLayout* form = groups[group];
    QWidget* w = nullptr;
    switch (d.kind) {
      case model::TSettingKind::Toggle: {
        auto* c = new QCheckBox(page);
        QString on = Q(d.onText), off = Q(d.offText);
        // A Toggle's text comes only from this slot, so it shows onText or offText for its state
        // only after a toggled signal has fired.
        connect(c, &QCheckBox::toggled, c, [c, on, off](bool checked) { c->setText(checked ? on : off); });
        form->addRow(c);
        w = c;
        break;
      }
      case model::TSettingKind::Check: {
        auto* c = new QCheckBox(Q(d.onText), page);
        form->addRow(c);
        w = c;
        break;
      }
      case model::TSettingKind::Number: {
        auto* s = new QSpinBox(page);
        // The spin box clamps to the definition's range, so Store can only ever hand Set a number
        // inside it.
        s->setRange(d.minimum, d.maximum);
        form->addRow(Q(d.onText.empty() ? d.name : d.onText), s);
        w = s;
        break;
      }
      case model::TSettingKind::Index: {
        auto* c = new QComboBox(page);
        // For cbxVCLStyles the entries come from StyleNames() instead of d.items, so the stored
        // index is a position in that list.
        if (d.name == "cbxVCLStyles") {
          c->addItems(StyleNames());
        } else {
          for (const auto& item : d.items) c->addItem(Q(item));
        }
        form->addRow(Q(d.onText), c);
        w = c;
        break;
      }
      case model::TSettingKind::FolderList: {
        // LoadControls recognises this list by comparing its pointer with folders_ and fills it
        // from settings_.Folders().
        folders_ = new QListWidget(page);
        auto* row = new QHBoxLayout;
        auto* add = new QPushButton("+", page);
        auto* remove = new QPushButton("-", page);
        auto* clear = new QPushButton("Clear", page);
        row->addWidget(add);
        row->addWidget(remove);
        row->addWidget(clear);
        form->addRow(folders_);
        form->addRow(row);
        connect(add, &QPushButton::clicked, this, [this] {
          QString dir = QFileDialog::getExistingDirectory(this, "Add folder");
          // An empty string means the folder dialog was cancelled.
          if (dir.isEmpty()) return;
          // The same folder (absolute, lexically normal) is listed once.
          if (settings_.AddFolder(QFile::encodeName(dir).toStdString())) LoadControls();
          // Changed is emitted even when AddFolder refused the folder and the list was left as it
          // was.
          emit Changed();
        });
        connect(remove, &QPushButton::clicked, this, [this] {
          if (!folders_->currentItem()) return;
          // The list shows the names decoded, so the chosen text is encoded back with
          // QFile::encodeName before TSettings is asked to remove it.
          settings_.RemoveFolder(QFile::encodeName(folders_->currentItem()->text()).toStdString());
          LoadControls();
          emit Changed();
        });
        connect(clear, &QPushButton::clicked, this, [this] {
          settings_.ClearFolders();
          LoadControls();
          emit Changed();
        });
        w = folders_;
        break;
      }
      default: {
        auto* e = new QLineEdit(page);
        form->addRow(Q(d.onText.empty() ? d.name : d.onText), e);
        w = e;
        break;
      }
    }
    w->setObjectName(Q(d.name));
    controls_[Q(d.name)] = w;
    // Every change is in effect at once.
    const model::TSettingDef* def = &d;
    auto changed = [this, def] {
      // Set while LoadControls is filling the controls, so loading values does not write them back
      // or emit Changed.
      if (loading_) return;
      Store(*def);
      if (def->name == "cbxVCLStyles") {
        ApplyStyle(qobject_cast<QComboBox*>(controls_.value("cbxVCLStyles"))->currentText());
        // raise brings this dialog back to the front after the program-wide style change.
        raise();
      }
      UpdateDependentControls();
      emit Changed();
    };
    // At most one of these casts succeeds for a given widget; the folder list matches none and
    // reports changes through its own buttons.
    if (auto* c = qobject_cast<QCheckBox*>(w)) connect(c, &QCheckBox::toggled, this, changed);
    if (auto* sp = qobject_cast<QSpinBox*>(w)) connect(sp, &QSpinBox::valueChanged, this, changed);
    if (auto* c = qobject_cast<QComboBox*>(w)) connect(c, &QComboBox::currentIndexChanged, this, changed);
    // editingFinished fires on Return or when focus leaves, so a half-typed value is not stored on
    // each keystroke.
    if (auto* e = qobject_cast<QLineEdit*>(w)) connect(e, &QLineEdit::editingFinished, this, changed);
  }
  pageLayout->addStretch();
  scroll->setWidget(page);
  outer->addWidget(scroll);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  outer->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (SaveControls()) accept();
  });
  // Cancel closes the window; the changes already made stay in effect.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  LoadControls();
}

void SettingsDialog::UpdateDependentControls() {
  // Yields false when the named control is missing or is not a checkbox, so the dependent group is
  // then disabled.
  auto on = [this](const char* name) {
    auto* c = qobject_cast<QCheckBox*>(controls_.value(name));
    return c && c->isChecked();
  };
  if (QWidget* w = controls_.value("rgDetails")) w->setEnabled(on("tgStaticText"));
  if (QWidget* w = controls_.value("rgOrganize")) w->setEnabled(on("tgOrganize"));
}

void SettingsDialog::Store(const model::TSettingDef& d) {
  QWidget* w = controls_.value(Q(d.name));
  std::string value;
  if (auto* c = qobject_cast<QCheckBox*>(w)) {
    // A Toggle is stored as "tssOn" or "tssOff", a Check as "TRUE" or "FALSE".
    value = d.kind == model::TSettingKind::Toggle ? (c->isChecked() ? "tssOn" : "tssOff") : (c->isChecked() ? "TRUE" : "FALSE");
  } else if (auto* s = qobject_cast<QSpinBox*>(w)) {
    value = std::to_string(s->value());
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    // A combo box stores its index as decimal text; for example, the third entry is stored as "2".
    value = std::to_string(c->currentIndex());
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    value = e->text().toStdString();
  } else {
    // The folder list falls through to here; its changes already went into TSettings through its
    // buttons.
    return;
  }
  settings_.Set(d.name, value);  // a control never holds a value out of its range
}

void SettingsDialog::LoadControls() {
  loading_ = true;
  for (const auto& d : model::SettingDefs()) {
    QWidget* w = controls_.value(Q(d.name));
    if (!w) continue;
    std::string v = settings_.Value(d.name);
    if (auto* c = qobject_cast<QCheckBox*>(w)) {
      // A Toggle's state is read by comparing the stored text with "tssOn", a Check's through
      // TSettings::Checked.
      bool on = d.kind == model::TSettingKind::Toggle ? v == "tssOn" : settings_.Checked(d.name);
      c->setChecked(!on);  // makes sure the toggled text is set
      c->setChecked(on);
    } else if (auto* s = qobject_cast<QSpinBox*>(w)) {
      s->setValue(settings_.Number(d.name));
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      c->setCurrentIndex(settings_.Number(d.name));
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      e->setText(Q(v));
    } else if (w == folders_) {
      folders_->clear();
      for (const auto& f : settings_.Folders()) folders_->addItem(Q(f));
    }
  }
  loading_ = false;
  // Run once after all the controls are filled, so the enabled states follow the loaded values.
  UpdateDependentControls();
}

bool SettingsDialog::SaveControls() {
  for (const auto& d : model::SettingDefs()) {
    QWidget* w = controls_.value(Q(d.name));
    if (!w) continue;
    std::string value;
    if (auto* c = qobject_cast<QCheckBox*>(w)) {
      value = d.kind == model::TSettingKind::Toggle ? (c->isChecked() ? "tssOn" : "tssOff") : (c->isChecked() ? "TRUE" : "FALSE");
    } else if (auto* s = qobject_cast<QSpinBox*>(w)) {
      value = std::to_string(s->value());
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      value = std::to_string(c->currentIndex());
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      value = e->text().toStdString();
    } else if (w == folders_) {
      continue;  // kept in the settings as it changes
    }
    std::string why;
    // The first value Set refuses stops the loop with an Error box and a false result, and the
    // file is not written; values set before it stay changed in TSettings.
    if (!settings_.Set(d.name, value, &why)) {
      QMessageBox::critical(this, "Error", Q(why));
      return false;
    }
  }
  std::string error;
  // The file is written only after every control's value has been accepted.
  if (!model::SaveSettingsFile(settings_, iniPath_, &error)) {
    QMessageBox::critical(this, "Error", Q(error));
    return false;
  }
  return true;
}

}  // namespace bexo::ui
