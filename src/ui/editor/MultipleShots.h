#pragma once

#include <QString>

namespace bexo::ui {

class TMain_f;

// The multiple-files editor over every listed file with "Genre:" and "Album:" unlocked, and the
// report of a Save over copies of three corpus files, one of them deleted after it was checked; the
// copy-tags panel docked at the bottom with every file checked.
void TakeMultipleEditorScreenshots(TMain_f& w, const QString& folder);

}  // namespace bexo::ui
