#pragma once
// The copy-tags panel (TTagMulti_f, "Copy tags..."): up to nine common values of a source file, each
// with a "Yes"/"No" toggle, copied into the ticked target files, docked at the bottom of the main
// window. What a copy writes is TCopyTagsPlan's (src/model/batch).

#include <QMessageBox>
#include <array>
#include <functional>

#include "model/batch/CopyTags.h"
#include "model/main/OpenFlow.h"
#include "ui/main/Docking.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace bexo::ui {

struct TTagMultiHost {
  model::TSongList* list = nullptr;
  model::TLog* log = nullptr;
  model::TLoaderOptions options;
  std::string iniPath;                 // "BEXO.ini": the toggles and the check box, section "TagMulti_f"
  std::function<void()> saved;         // records were replaced: views draw them again
};

class TTagMulti_f : public ToolDock {
  Q_OBJECT
 public:
  TTagMulti_f(TTagMultiHost host, QWidget* parent = nullptr);

  // Opening: the source record fills the fields (when "Fill automatically from selected song" is
  // on), the targets are listed ticked.
  void OpenFor(const model::TMp3Song& source, const std::vector<std::string>& targets);
  // "Fill automatically from selected song": the fields from a record.
  void PopulateFields(const model::TMp3Song& song);
  // "<Change>": another source file (from a dialog unless given); false after saying why.
  bool ChangeSource(const std::string& file = {});
  // "Apply": the toggled fields into every ticked target; the outcomes.
  std::vector<model::TBatchFileOutcome> Apply();
  // "Clear": empty texts, numbers 1, dates not set.
  void Clear();

  model::TCopyTagsValues Values() const;
  std::array<bool, model::kCopyFieldCount> Toggles() const;
  QPushButton* Toggle(model::TCopyField f) const { return toggles_[size_t(f)]; }
  QListWidget* Targets() const { return targets_; }
  QLabel* SourceLabel() const { return source_; }
  QLineEdit* Text(model::TCopyField f) const;

  // Message boxes and the file dialog; tests answer them.
  using Messenger = std::function<void(QWidget*, QMessageBox::Icon, const QString&, const QString&)>;
  static Messenger& Message();
  using Chooser = std::function<QString(QWidget*, const QString& folder)>;
  static Chooser& ChooseSource();

 private:
  void SetValues(const model::TCopyTagsValues& v);
  void StoreSettings();

  TTagMultiHost host_;
  std::string sourceFile_;
  QLineEdit* artist_ = nullptr;
  QLineEdit* album_ = nullptr;
  QLineEdit* totalTracks_ = nullptr;
  QSpinBox* cd_ = nullptr;
  QSpinBox* cds_ = nullptr;
  QDateEdit* year_ = nullptr;
  QLineEdit* genre_ = nullptr;
  QDateEdit* releaseYear_ = nullptr;
  QLineEdit* studio_ = nullptr;
  QLineEdit* copyright_ = nullptr;
  std::array<QPushButton*, model::kCopyFieldCount> toggles_{};
  std::array<std::vector<QWidget*>, model::kCopyFieldCount> rowWidgets_;
  QListWidget* targets_ = nullptr;
  QLabel* source_ = nullptr;
  QCheckBox* fill_ = nullptr;
  QPushButton* change_ = nullptr;
};

}  // namespace bexo::ui
