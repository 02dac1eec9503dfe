#pragma once
// Screenshots of the picture windows and the editors list, with the loaded files (scripts/screenshots.sh).

#include <QString>

namespace bexo::ui {
class TMain_f;
void TakeWindowShots(TMain_f& main, const QString& folder);
}  // namespace bexo::ui
