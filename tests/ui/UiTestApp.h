#pragma once
// The one QApplication of the widget tests, drawn off screen.

#include <QApplication>

namespace bexo::ui::uitest {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "test_ui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace bexo::ui::uitest
