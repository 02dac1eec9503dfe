#pragma once

#include <QString>

namespace bexo::ui {

class TMain_f;

// Pictures of "Rename file" on the first listed file and "Rename files" with every listed file
// checked, both with preset 4 ("Artist-Album-Track#-Title"); the previews only, nothing is moved.
void TakeRenameScreenshots(TMain_f& w, const QString& folder);

}  // namespace bexo::ui
