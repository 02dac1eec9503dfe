#pragma once
// What `editor save` and `batch-edit` share: the plan as JSON and dates given on the command line.

#include <nlohmann/json.hpp>
#include <string>

#include "model/editor/SavePlanner.h"

namespace bexo::cli {

// The plan's "version", "writes", "skipped" and "pictures" of `editor save --json`.
nlohmann::ordered_json EditorPlanJson(const model::TSavePlanResult& plan, model::TEditorPath path);
// A date given as YYYY, YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS merged into the shown one (a year alone
// where `yearOnly`); false when it is none of these.
bool MergeEditorDate(const std::string& given, const std::string& shown, bool yearOnly, std::string& out);
// The plan of one file as text, as `editor save` prints it.
void PrintEditorPlan(std::ostream& out, const model::TSavePlanResult& plan);

}  // namespace bexo::cli
