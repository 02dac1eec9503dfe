#pragma once
// The program's looks: "Light" (the Fusion style with a light palette, the start-up look) and the
// styles Qt offers.

#include <QStringList>

namespace bexo::ui {

// "Light" first, then every style Qt reports.
QStringList StyleNames();
// Switches the whole program to the named style at once.
void ApplyStyle(const QString& name);

}  // namespace bexo::ui
