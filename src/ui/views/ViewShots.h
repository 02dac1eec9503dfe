#pragma once
// Screenshots of the inspector, frame explorer, file information and player (scripts/screenshots.sh).

#include <QString>

namespace bexo::ui {
class TMain_f;
void TakeViewScreenshots(TMain_f& main, const QString& folder);
}  // namespace bexo::ui
