/*
 * Lists the looks the program offers and switches the whole application to one by name. "Light" is
 * built here from the Fusion style and a fixed palette; every other name is created through
 * QStyleFactory and given that style's standard palette.
 */
#include "ui/settings/Style.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace bexo::ui {

QStringList StyleNames() {
  QStringList names{"Light"};
  for (const QString& k : QStyleFactory::keys())
    if (!names.contains(k, Qt::CaseInsensitive)) names << k;
  return names;
}

void ApplyStyle(const QString& name) {
  if (name != "Light") {
    // When QStyleFactory knows no style by this name it returns null, and the current style and
    // palette stay as they are.
    if (QStyle* style = QStyleFactory::create(name)) {
      QApplication::setStyle(style);
      QApplication::setPalette(style->standardPalette());
    }
    return;
  }
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  // A default QPalette starts from the application's defaults; only the roles set below are
  // replaced.
  QPalette p;
  p.setColor(QPalette::Window, QColor(0xF3, 0xF3, 0xF3));
  p.setColor(QPalette::WindowText, Qt::black);
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::AlternateBase, QColor(0xF7, 0xF7, 0xF7));
  p.setColor(QPalette::Text, Qt::black);
  p.setColor(QPalette::Button, QColor(0xF0, 0xF0, 0xF0));
  p.setColor(QPalette::ButtonText, Qt::black);
  p.setColor(QPalette::Highlight, QColor(0x33, 0x99, 0xFF));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
  p.setColor(QPalette::ToolTipText, Qt::black);
  // Disabled commands and controls must look disabled: the colours above were set for every state.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, QColor(0x9A, 0x9A, 0x9A));
  p.setColor(QPalette::Disabled, QPalette::Light, Qt::white);
  QApplication::setPalette(p);
}

}  // namespace bexo::ui
