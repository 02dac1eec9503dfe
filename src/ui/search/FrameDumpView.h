#pragma once
// A monospaced view of a frame's dump that makes only the lines it shows, so a frame of many
// megabytes shows at once and scrolls smoothly.

#include <QAbstractScrollArea>

#include <cstdint>
#include <span>

namespace bexo::ui {

class FrameDumpView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit FrameDumpView(QWidget* parent = nullptr);
  // The bytes stay owned by the caller and must live until the next SetData.
  void SetData(std::span<const uint8_t> data);
  size_t LineCount() const;
  // The lines currently in view: the first one's number and how many fit.
  size_t FirstVisibleLine() const;
  size_t VisibleLineCount() const;
  // The text of the lines in view, as drawn.
  QStringList VisibleText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void UpdateScrollBars();
  std::span<const uint8_t> data_;
};

}  // namespace bexo::ui
