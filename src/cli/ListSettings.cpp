/*
 * Loads the settings file (the given path, else the default one), then copies the leading-zero
 * toggle and the default record date into the opener's options.
 */
#include "cli/ListSettings.h"

#include "model/settings/IniFile.h"
#include "model/settings/Paths.h"

namespace bexo::cli {

void LoadListSettings(const std::string& iniPath, model::TSettings& settings, model::TFileOpener& opener) {
  model::TIniFile ini;
  ini.Load(iniPath.empty() ? model::SettingsFile() : iniPath);  // a missing file leaves the defaults
  settings.Load(ini);
  opener.options.leadingZero = settings.Toggle("tgZero");
  model::TDateTime defaultDate;
  opener.options.defaultDate =
      model::ParseDate(settings.Value("DateTimePicker1"), defaultDate) ? defaultDate : model::kDefaultRecordDate;
}

}  // namespace bexo::cli
