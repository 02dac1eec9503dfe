#pragma once
// Pictures of the duplicates manager for scripts/screenshots.sh: "Options" ("Filters", "Duplicate
// criteria"), TWork_f during a scan, and the manager after it ("All" in group colours with the
// filters panel, "User" with two groups), over a tree made from the loaded files.

#include <QString>

#include <functional>
#include <string>

namespace bexo::ui {

class TMainForm_f;
// Builds the tree from the files in `sourceFolder`, scans it and saves the pictures into `folder`;
// calls `done` at the end.
void TakeDuplicatesScreenshots(TMainForm_f& manager, const std::string& sourceFolder, const QString& folder,
                               std::function<void()> done);

}  // namespace bexo::ui
