// bexo-tag settings: the program's settings as the settings window reads and writes them.

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/Cli.h"
#include "core/Text.h"
#include "model/settings/Paths.h"
#include "model/settings/Settings.h"
#include "tags/ResultCodes.h"

namespace bexo::cli {

using json = nlohmann::ordered_json;

namespace {

const char* kSettingsHelp =
    "Usage: bexo-tag settings [--json] [--ini FILE] [--set NAME=VALUE]... [--add-folder DIR]...\n\n"
    "Prints every setting with its section, key, default, current value and where the value came from\n"
    "(default, file, or ignored when the file's value was invalid). Values are given as they are stored\n"
    "(\"tssOn\", \"150\", \"TRUE\"). --set and --add-folder change settings as the settings window does and\n"
    "save the file, keeping every key they do not own; a bad value changes nothing (exit 64).\n"
    "Without --ini the user's settings file is used ($BEXO_HOME/BEXO.ini, else ~/.config/BEXO/BEXO.ini).\n";

// Any source other than File or Ignored, including the default, is shown as "default".
const char* SourceName(model::TSettingSource s) {
  switch (s) {
    case model::TSettingSource::File: return "file";
    case model::TSettingSource::Ignored: return "ignored";
    default: return "default";
  }
}

}  // namespace

int CmdSettings(const std::vector<std::string>& args, TContext& ctx) {
  bool asJson = false;
  std::string iniPath;
  std::vector<std::pair<std::string, std::string>> sets;
  std::vector<std::string> folders;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      ctx.out << kSettingsHelp;
      return 0;
    }
    if (a == "--json") {
      asJson = true;
      continue;
    }
    if (a == "--ini" || a == "--set" || a == "--add-folder") {
      if (i + 1 >= args.size()) {
        ctx.err << "bexo-tag settings: " << a << " needs a value\n";
        return kExitUsage;
      }
      const std::string& v = args[++i];
      if (a == "--ini") {
        iniPath = v;
      } else if (a == "--add-folder") {
        folders.push_back(v);
      } else {
        std::string name, value;
        // The argument must split into a NAME and a VALUE, and the whole argument must be valid
        // UTF-8.
        if (!SplitAssignment(v, name, value) || !text::IsValidUtf8(v)) {
          ctx.err << "bexo-tag settings: --set takes NAME=VALUE\n";
          return kExitUsage;
        }
        sets.emplace_back(name, value);
      }
      continue;
    }
    ctx.err << "bexo-tag settings: unknown argument '" << DisplayPath(a) << "'\n";
    return kExitUsage;
  }
  // Without --ini, the user's settings file from model::SettingsFile() is used.
  if (iniPath.empty()) iniPath = model::SettingsFile();

  model::TIniFile ini;
  std::string error;
  // A file that cannot be loaded only produces a warning. The command goes on with the settings
  // left at their defaults.
  if (!ini.Load(iniPath, &error)) {
    // An unreadable file leaves every setting at its default.
    ctx.err << "bexo-tag settings: " << DisplayPath(iniPath) << ": " << error << " (defaults used)\n";
  }
  model::TSettings settings;
  settings.Load(ini);

  // The --set assignments are applied in the order given. A known setting that is not stored is
  // refused, and other bad names or values are rejected by Set with its reason. Any rejection
  // exits 64 before the file is saved, so nothing is written.
  for (const auto& [name, value] : sets) {
    const model::TSettingDef* def = model::FindSetting(name);
    if (def && !def->stored) {
      ctx.err << "bexo-tag settings: " << name << " is not kept between runs\n";
      return kExitUsage;
    }
    std::string why;
    if (!settings.Set(name, value, &why)) {
      ctx.err << "bexo-tag settings: " << why << "\n";
      return kExitUsage;
    }
  }
  // Folders are added after all the --set values have been applied.
  for (const auto& f : folders) settings.AddFolder(f);
  // The file is written only when something was changed. A plain listing leaves the file
  // untouched.
  if (!sets.empty() || !folders.empty()) {
    // An unreadable file is left alone: writing it would lose the keys it holds.
    if (!model::SaveSettingsFile(settings, iniPath, &error)) {
      ReportFailure(ctx, iniPath, error);
      return ExitStatusFor(7);
    }
    // The file is reloaded after saving, so the printed values and their sources reflect what was
    // actually written.
    ini.Load(iniPath);
    settings.Load(ini);
  }

  if (asJson) {
    json list = json::array();
    for (const auto& d : model::SettingDefs()) {
      // Folder-list settings are left out of the table. The folders are printed separately from
      // settings.Folders().
      if (d.kind == model::TSettingKind::FolderList) continue;
      list.push_back({{"name", d.name},
                      {"section", d.section},
                      {"key", d.Key()},
                      {"stored", d.stored},
                      {"default", d.defaultValue},
                      {"value", settings.Value(d.name)},
                      {"from", SourceName(settings.Source(d.name))}});
    }
    // The JSON output has three parts: the file path, the settings table, and the folder list.
    json o = {{"file", DisplayPath(iniPath)}, {"settings", list}, {"folders", settings.Folders()}};
    ctx.out << o.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  } else {
    ctx.out << DisplayPath(iniPath) << "\n";
    for (const auto& d : model::SettingDefs()) {
      if (d.kind == model::TSettingKind::FolderList) continue;
      ctx.out << "  [" << d.section << "] " << d.Key() << " = " << settings.Value(d.name);
      // The source is shown only when the value did not come from the file, for example
      // "(default)" or "(ignored)".
      if (settings.Source(d.name) != model::TSettingSource::File) ctx.out << "  (" << SourceName(settings.Source(d.name)) << ")";
      if (!d.stored) ctx.out << "  (not kept)";
      ctx.out << "\n";
    }
    for (const auto& f : settings.Folders()) ctx.out << "  folder: " << DisplayPath(f) << "\n";
  }
  return 0;
}

}  // namespace bexo::cli
