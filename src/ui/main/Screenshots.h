#pragma once
// Saves pictures of the program's windows for the documentation (scripts/screenshots.sh): the main
// window with default and with all columns, the header pop-up, settings, the log, "About" and, when
// BEXO_UPDATE_URL names a server, the web update.

#include <QString>

class QWidget;

namespace bexo::ui {

class TMain_f;
// Runs once the window's load has finished; quits the application when done.
void TakeScreenshots(TMain_f& window, const QString& folder);
// Lets pending events settle, then saves a picture of `w` to `file`.
void SaveShot(QWidget* w, const QString& file);

}  // namespace bexo::ui
