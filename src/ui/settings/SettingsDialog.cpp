#include "ui/settings/SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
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
  QMap<QString, QFormLayout*> groups;
  for (const auto& d : model::SettingDefs()) {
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
        s->setRange(d.minimum, d.maximum);
        form->addRow(Q(d.onText.empty() ? d.name : d.onText), s);
        w = s;
        break;
      }
      case model::TSettingKind::Index: {
        auto* c = new QComboBox(page);
        for (const auto& item : d.items) c->addItem(Q(item));
        form->addRow(Q(d.onText.empty() ? d.name : d.onText), c);
        w = c;
        break;
      }
      case model::TSettingKind::FolderList: {
        folders_ = new QListWidget(page);
        auto* row = new QHBoxLayout;
        auto* add = new QPushButton("Add", page);
        auto* remove = new QPushButton("Remove", page);
        row->addWidget(add);
        row->addWidget(remove);
        form->addRow(folders_);
        form->addRow(row);
        connect(add, &QPushButton::clicked, this, [this] {
          QString dir = QFileDialog::getExistingDirectory(this, "Add folder");
          if (!dir.isEmpty()) folders_->addItem(dir);
        });
        connect(remove, &QPushButton::clicked, this, [this] { delete folders_->currentItem(); });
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
  }
  pageLayout->addStretch();
  scroll->setWidget(page);
  outer->addWidget(scroll);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  outer->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (SaveControls()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  LoadControls();
}

void SettingsDialog::LoadControls() {
  for (const auto& d : model::SettingDefs()) {
    QWidget* w = controls_.value(Q(d.name));
    if (!w) continue;
    std::string v = settings_.Value(d.name);
    if (auto* c = qobject_cast<QCheckBox*>(w)) {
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
      settings_.ClearFolders();
      for (int i = 0; i < folders_->count(); ++i) settings_.AddFolder(folders_->item(i)->text().toStdString());
      continue;
    }
    std::string why;
    if (!settings_.Set(d.name, value, &why)) {
      QMessageBox::critical(this, "Error", Q(why));
      return false;
    }
  }
  std::string error;
  if (!model::SaveSettingsFile(settings_, iniPath_, &error)) {
    QMessageBox::critical(this, "Error", Q(error));
    return false;
  }
  return true;
}

}  // namespace bexo::ui
