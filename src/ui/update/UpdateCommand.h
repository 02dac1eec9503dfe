#pragma once
// `bexo --check-updates [--json]` and `bexo --download-update [--json] [--dry-run]`: the update check
// from the shell, on a QCoreApplication (no display), before any window exists.

#include <optional>

namespace bexo::ui {

// The exit status when the arguments ask for one of these commands; nothing otherwise.
std::optional<int> RunUpdateCommand(int argc, char** argv);

}  // namespace bexo::ui
