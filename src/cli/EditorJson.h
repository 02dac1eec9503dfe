#pragma once
// What `editor save` and `batch-edit` share: the plan as JSON and dates given on the command line.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/editor/SavePlanner.h"

namespace bexo::cli {

// The plan's "version", "writes", "skipped" and "pictures" of `editor save --json`.
nlohmann::ordered_json EditorPlanJson(const model::TSavePlanResult& plan, model::TEditorPath path);
// A date given as YYYY, YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS merged into the shown one (a year alone
// where `yearOnly`); false when it is none of these.
bool MergeEditorDate(const std::string& given, const std::string& shown, bool yearOnly, std::string& out);
// A `--set` argument KEY=VALUE: the field KEY names and its value; false and `why` (the usage
// message) when it is not valid UTF-8, has no "=" or names no field.
bool ParseSetArgument(const std::string& given, int& field, std::string& value, std::string& why);
// True when one of the files goes the ID3v2 path (its dates take a year alone).
bool AnyMp3File(const std::vector<std::string>& files);
// Whether a field can take the value in any file, before anything is read; false and `why` (the
// usage message) when not. Dates are YYYY or YYYY-MM-DD[THH:MM:SS], a year alone where `anyMp3`.
bool CheckSetValue(int field, const std::string& value, bool anyMp3, std::string& why);
// The plan of one file as text, as `editor save` prints it.
void PrintEditorPlan(std::ostream& out, const model::TSavePlanResult& plan);

}  // namespace bexo::cli
