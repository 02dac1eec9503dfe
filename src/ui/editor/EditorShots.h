#pragma once
// Screenshots of the tag editor and its dialogs, for scripts/screenshots.sh.

#include <QString>

namespace bexo::ui {

class TMain_f;

// Nine pages of an MP3 file's editor, "Basic info" and "Cover art" of a FLAC and an M4A file, and
// every dialog of the editor, with the listed corpus files loaded.
void TakeEditorScreenshots(TMain_f& w, const QString& folder);

}  // namespace bexo::ui
