#pragma once

#include <QString>

namespace bexo::ui {

class TMain_f;

// Pictures of the search window with results, the collections tree, "Select Files" flat and
// organised both ways, and the file explorer on an MP3 with its picture frame selected.
void TakeFindingScreenshots(TMain_f& w, const QString& folder);
// Shows or hides the collections and "Select Files" windows docked at the left.
void SetFindingDocksVisible(TMain_f& w, bool on);

}  // namespace bexo::ui
