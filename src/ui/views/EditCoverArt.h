#pragma once
// "Edit cover art": one of the editor's pictures with its type and description to change.
//
// How an editor uses it:
//   uint32_t type = ...; std::string description = ...;
//   if (TfrmCoverArt::Edit(this, pictureBytes, type, description)) ... store the new type and description
// or create the dialog itself and read Type() and Description() after "Apply" (exec() == Accepted).

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;

namespace bexo::ui {

class PicturePane;

class TfrmCoverArt : public QDialog {
  Q_OBJECT
 public:
  TfrmCoverArt(const std::vector<uint8_t>& picture, uint32_t type, const std::string& description,
               QWidget* parent = nullptr);
  uint32_t Type() const;
  std::string Description() const;

  // Runs the dialog; true (with the new values) after "Apply".
  static bool Edit(QWidget* parent, const std::vector<uint8_t>& picture, uint32_t& type, std::string& description);

  PicturePane* Picture() const { return picture_; }
  QCheckBox* StretchBox() const { return stretch_; }
  QComboBox* TypeBox() const { return type_; }
  QPlainTextEdit* DescriptionEdit() const { return description_; }

 private:
  PicturePane* picture_ = nullptr;
  QCheckBox* stretch_ = nullptr;
  QComboBox* type_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
};

}  // namespace bexo::ui
