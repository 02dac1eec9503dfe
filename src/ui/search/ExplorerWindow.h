#pragma once
// "BEXO: File explorer": the ID3v2 frames of one file with their sizes, flags and bytes. Compressing
// and unsynchronising change the window's own copy of the tag only; nothing is written to the file.

#include <QDialog>

#include <array>
#include <string>

#include "model/search/Explorer.h"

class QComboBox;
class QFormLayout;
class QLabel;
class QPushButton;

namespace bexo::ui {

class FrameDumpView;

class TAdvanced_f : public QDialog {
  Q_OBJECT
 public:
  explicit TAdvanced_f(QWidget* parent = nullptr);
  // Loads the file's tag and shows its first frame; 0 or the unified result code (shown in the window).
  int LoadFile(const std::string& file);
  void SelectFrame(int index);
  int SelectedFrame() const;

  QComboBox* Frames() const { return frames_; }
  QLabel* SizeLabel() const { return size_; }
  QLabel* FlagLabel(int i) const { return flags_[size_t(i)]; }
  QLabel* Message() const { return message_; }
  FrameDumpView* Dump() const { return dump_; }
  QPushButton* Button(const QString& caption) const;
  // The file facts as shown, "Label: value" each.
  QStringList FactTexts() const;

 private:
  void ShowFrame();
  void Change(bool (model::TFileExplorer::*action)(int), const char* what);

  model::TFileExplorer explorer_;
  QFormLayout* facts_;
  QComboBox* frames_;
  QLabel* size_;
  std::array<QLabel*, 8> flags_{};
  QLabel* message_;
  FrameDumpView* dump_;
  QPushButton *compress_, *decompress_, *applyUnsync_, *removeUnsync_, *close_;
};

}  // namespace bexo::ui
