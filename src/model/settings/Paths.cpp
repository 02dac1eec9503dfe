/*
 * Works out the configuration, data and cache folders and the settings file. When BEXO_HOME is set
 * and non-empty it is used for all three, with the cache in its "cache" subfolder. Otherwise each
 * folder is the XDG variable, or its default below HOME, followed by "BEXO".
 */
#include "model/settings/Paths.h"

#include <cstdlib>

namespace bexo::model {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset.
  return v && *v ? std::string(v) : std::string();
}

std::string Xdg(const char* variable, const char* fallbackBelowHome) {
  std::string base = Env(variable);
  if (base.empty()) {
    std::string home = Env("HOME");
    // With no HOME the default sits under /tmp, for example /tmp/.cache/BEXO. With HOME=/home/u
    // and no XDG_CONFIG_HOME, the config folder is /home/u/.config/BEXO.
    if (home.empty()) home = "/tmp";
    base = home + "/" + fallbackBelowHome;
  }
  return base + "/BEXO";
}

}  // namespace

std::string ConfigFolder() {
  std::string home = Env("BEXO_HOME");
  return home.empty() ? Xdg("XDG_CONFIG_HOME", ".config") : home;
}

std::string DataFolder() {
  std::string home = Env("BEXO_HOME");
  return home.empty() ? Xdg("XDG_DATA_HOME", ".local/share") : home;
}

std::string CacheFolder() {
  std::string home = Env("BEXO_HOME");
  return home.empty() ? Xdg("XDG_CACHE_HOME", ".cache") : home + "/cache";
}

std::string SettingsFile() { return ConfigFolder() + "/BEXO.ini"; }

}  // namespace bexo::model
