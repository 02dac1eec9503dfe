#pragma once
// The one application object of this test program, made off screen on first use.

#include <QApplication>

namespace bexo::ui {

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "test_ui_windows";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace bexo::ui
