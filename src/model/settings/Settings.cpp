/*
 * Defines every setting once in a static table built on first use, keeps the current values of a
 * run in TSettings, and moves them to and from an INI file. Each value is held as a string in its
 * stored form, keyed by control name. Set and Load both pass input through NormaliseSettingValue,
 * so a value that gets in is always canonical. The music folder list and the main window placement
 * live outside that map and have their own sections and keys. SaveSettingsFile reads the existing
 * file before overlaying the kept settings, so keys the table does not own are written back
 * unchanged.
 */
#include "model/settings/Settings.h"

#include <algorithm>
#include <filesystem>

#include "core/Text.h"
#include "model/ModelVersion.h"
#include "model/song/Conversions.h"

namespace bexo::model {

namespace {

// A two-state switch stored as "tssOn" or "tssOff" under the key name_State in "Options_f". Only
// toggles use both onText and offText.
TSettingDef Toggle(const char* name, bool on, const char* onText, const char* offText, const char* group,
                   bool stored = true, bool hidden = false) {
  TSettingDef d{name, "Options_f", "State", TSettingKind::Toggle, stored, on ? "tssOn" : "tssOff"};
  d.onText = onText;
  d.offText = offText;
  d.group = group;
  d.hidden = hidden;
  return d;
}

// Inclusive range lo..hi, which NormaliseSettingValue enforces; the caption goes in onText.
TSettingDef Number(const char* name, int def, int lo, int hi, const char* caption, const char* group, bool stored) {
  TSettingDef d{name, "Options_f", "Value", TSettingKind::Number, stored, std::to_string(def)};
  d.minimum = lo;
  d.maximum = hi;
  d.onText = caption;
  d.group = group;
  return d;
}

// The range is taken from the item count, so two items allow 0..1. An empty list would give a
// maximum of -1, so no value could then be set.
TSettingDef Index(const char* name, int def, std::vector<std::string> items, const char* caption, const char* group,
                  bool stored) {
  TSettingDef d{name, "Options_f", "ItemIndex", TSettingKind::Index, stored, std::to_string(def)};
  d.items = std::move(items);
  d.minimum = 0;
  d.maximum = int(d.items.size()) - 1;
  d.onText = caption;
  d.group = group;
  return d;
}

// Stored as "TRUE" or "FALSE"; Checked tests for the exact text "TRUE".
TSettingDef Check(const char* name, bool checked, const char* caption, const char* group, bool stored) {
  TSettingDef d{name, "Options_f", "Checked", TSettingKind::Check, stored, checked ? "TRUE" : "FALSE"};
  d.onText = caption;
  d.group = group;
  return d;
}

// For kinds with no helper of their own (folder list, text, date, colour), the caller names the
// property that forms the key.
TSettingDef Other(const char* name, const char* property, TSettingKind kind, const char* def, const char* caption,
                  const char* group, bool stored, bool hidden = false) {
  TSettingDef d{name, "Options_f", property, kind, stored, def};
  d.onText = caption;
  d.group = group;
  d.hidden = hidden;
  return d;
}

// The order here is the window's order and the order Save writes keys in. FindSetting returns the
// first match, so a repeated name would hide any later entry.
std::vector<TSettingDef> BuildDefs() {
  const char* tools = "Tool windows";
  const char* folders = "Folders";
  const char* files = "Files and folders";
  const char* app = "Application";
  const char* theme = "Theme";
  const char* language = "Language";
  const char* colors = "Duplicate file checker group colors";
  const char* rescue = "Rescue Center";
  std::vector<TSettingDef> d;
  d.push_back(Toggle("tgLoad", false, "Automatically load audio files when folder/album is selected",
                     "Manually select files to load ", folders));
  d.push_back(Toggle("tgClearEditor", true, "Multiple albums/folders will be loaded in the editor",
                     "Only one album/folder will be loaded", folders));
  d.push_back(Toggle("tgLoadOnStart", false, "The last album/folder will be loaded on startup",
                     "The last album/folder will not be loaded on startup", folders));
  d.push_back(Toggle("tgPlayer", false, "The default /Audio/Media will be used for playing audio files",
                     "The internal player will be used for playing audio files.", app));
  d.push_back(Number("spWidth", 150, 80, 300, "Width", "Album art display", true));
  d.push_back(Number("spHeight", 150, 80, 300, "Height", "Album art display", true));
  d.push_back(Toggle("tgInspector", true, "The Tag inspector will  be shown when file is selected",
                     "The Tag inspector will not be shown when file is selected", tools));
  d.push_back(Toggle("tgFolders", true, "The folder tree window will be shown",
                     "The folder tree window will not be shown", tools));
  d.push_back(Toggle("tgEditors", true, "The editors will be shown", "The Editors will not be shown", tools));
  d.push_back(Toggle("tgFiles", true, "Files list will be shown", "Files list will not be shown", tools));
  d.push_back(Toggle("tgOrganize", true, "Show organized views", "Do not show organized views", files));
  d.push_back(Index("rgOrganize", 0, {"Year-Artist-Album", "Genre-Artist-Album"}, "Display organizer by", files, true));
  // Marked as stored, but the generic loops in Load and Save skip FolderList and handle the list
  // in its own section.
  d.push_back(Other("lbFolders", "Items", TSettingKind::FolderList, "", "", folders, true));
  d.push_back(Toggle("tgStaticText", true, "Show file details location and size next to song caption",
                     "Do not show additional file details ", files));
  d.push_back(Index("rgDetails", 0, {"Show full path", "Show only file name"}, "Filename", files, true));
  d.push_back(Toggle("tgZero", true, "Add leading '0' to track numbers or CD numbers less than 10",
                     "Do not add leading '0' to track and CD numbers less than 10", "Frame management"));
  // Entries with stored false are never read or written, so each run starts them at their default.
  d.push_back(Other("edAPIC", "Text", TSettingKind::Text, "Folder.jpg", "Folder cover art", files, false));
  d.push_back(Check("cbAPIC", false, "Use folder covert if no embeded APIC frame", files, false));
  d.push_back(Toggle("tgDetails", true, "Tag details will be displayed in the browser when a file is added",
                     "Summary tags only will be displayed when a file is added", files));
  d.push_back(Toggle("tgFrameExplorer", false, "Show frame explorer", "Do not show frame explorer", tools, false));
  // Items come from DefaultStyleNames, so with its three names the valid range is 0..2.
  d.push_back(Index("cbxVCLStyles", 0, DefaultStyleNames(), "", theme, true));
  d.push_back(Index("cbLanguage", 0, {"English", "French", "German", "Spanish", "Chinese", "Japanese"}, "", language,
                    true));
  d.push_back(Toggle("tgDialogs", false, "Use custom dialogs to browse and open audio files",
                     "Use Windows dialogs when browsing and opening files", app, true, true));
  // The default is in the form IsStringDate accepts, so Set can put it back unchanged.
  d.push_back(Other("DateTimePicker1", "Date", TSettingKind::Date, "1880-01-01T13:07:00.454", "", app, false, true));
  d.push_back(Other("cbColor1", "Selected", TSettingKind::Color, "clScrollBar", "Color group 1", colors, false));
  d.push_back(Other("cbColor2", "Selected", TSettingKind::Color, "clWhite", "Color group 2", colors, false));
  d.push_back(Index("rgHighlight", 0, {"Highlight in bold font", "Highlight in Strikeout font"}, "Selected duplicates",
                    colors, false));
  d.push_back(Index("rgPlaceGroup", 1,
                    {"Alternate group header and footer", "Left Justify Headers and Footers", "Center Header and Footers"},
                    "Groups Headers and Footers", colors, false));
  d.push_back(Check("cbDeleteBackup", true, "Delete backups after restoration", rescue, false));
  d.push_back(Check("cbSaveDuplicates", false, "Automatically save duplicate lists on exit", rescue, false));
  d.push_back(Check("cbLoadLists", false, "Load last save duplicates search list into the duplicates finder", rescue,
                    false));
  d.push_back(Check("cbDays", false, "Keep backups for", rescue, false));
  d.push_back(Number("spBackUpLife", 30, 0, 365, "days", rescue, false));
  d.push_back(Number("spMaxDisk", 500, 50, 10000, "Max disk space", rescue, false));
  // The update server (a private mirror); kept in the file by hand, shown in no window.
  TSettingDef server{"UpdateServer", "Update_f", "URL", TSettingKind::Text, true, DefaultUpdateUrl()};
  server.onText = "Update server";
  server.group = "Web update";
  server.hidden = true;
  // Save removes this key while the value equals its default, rather than writing it.
  server.savedWhenDefault = false;
  d.push_back(server);
  // Each check mark becomes a stored Check in "Main_f" with key mark_Checked, default "FALSE" and
  // no group.
  for (const auto& mark : MainCheckMarks()) {
    TSettingDef m{mark, "Main_f", "Checked", TSettingKind::Check, true, "FALSE"};
    m.onText = mark;
    d.push_back(m);
  }
  return d;
}

// The folder list is held under keys "Count" and "Item0".."Item{Count-1}" in this section.
constexpr const char* kFolderListSection = "Options_f\\lbFolders_Items";

}  // namespace

// A function-local static is built on the first call; every later call returns the same vector.
const std::vector<std::string>& MainCheckMarks() {
  static const std::vector<std::string> marks = {
      "ShowInspector1", "Showlocations1", "Showplayer1",    "Singlefile1",    "Songinspector1",
      "File1",          "FrameExplore1",  "Frameexplorer1", "Frameexplorer2", "FrameExplorer3",
      "FrameExplorer4", "Genre1",         "Inspector1",     "Editors1"};
  return marks;
}

const std::vector<std::string>& DefaultStyleNames() {
  static const std::vector<std::string> names = {"Light", "Fusion", "Windows"};
  return names;
}

// Built once and never changed afterwards, so the pointers FindSetting returns stay valid for the
// rest of the program.
const std::vector<TSettingDef>& SettingDefs() {
  static const std::vector<TSettingDef> defs = BuildDefs();
  return defs;
}

// Linear search by control name; returns nullptr for a name not in the table.
const TSettingDef* FindSetting(const std::string& name) {
  for (const auto& d : SettingDefs())
    if (d.name == name) return &d;
  return nullptr;
}

// Trims the input first, then rebuilds it in canonical form. For example, " 150 " for spWidth
// (80..300) gives "150", while "2" for rgOrganize (0..1) gives nullopt.
std::optional<std::string> NormaliseSettingValue(const TSettingDef& def, const std::string& value) {
  std::string v = text::Trim(value);
  switch (def.kind) {
    case TSettingKind::Toggle:
      if (v == "tssOn" || v == "tssOff") return v;
      return std::nullopt;
    case TSettingKind::Number:
    case TSettingKind::Index: {
      int32_t n;
      if (!StrToInt32(v, n) || n < def.minimum || n > def.maximum) return std::nullopt;
      return std::to_string(n);
    }
    case TSettingKind::Check: {
      auto b = ParseIniBool(v);
      if (!b) return std::nullopt;
      return *b ? "TRUE" : "FALSE";
    }
    case TSettingKind::Text:
    case TSettingKind::Color:
      // Text and colour keep the raw, untrimmed value. A CR or LF would split the value across
      // lines of the INI file, so either one is rejected.
      if (!text::IsValidUtf8(value) || value.find_first_of("\r\n") != std::string::npos) return std::nullopt;
      return value;
    case TSettingKind::Date:
      if (!IsStringDate(v)) return std::nullopt;
      return v;
    // A folder list is never one value; it changes only through AddFolder and RemoveFolder.
    case TSettingKind::FolderList: return std::nullopt;
  }
  return std::nullopt;
}

// Resolves the path against the current directory; if that fails, the text is used as given.
// Example: "/music/rock/../jazz/" becomes "/music/jazz". The loop strips trailing '/' but keeps
// the root "/" itself.
std::string NormaliseFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(folder, ec);
  if (ec) p = folder;
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Existing search entries are normalised only for the comparison and are left as written. Appended
// entries are normalised. A folder repeated in musicFolders is added once, because the first copy
// is already in the list when the second is checked.
int AddMusicFoldersToSearch(std::vector<std::string>& searchFolders, const std::vector<std::string>& musicFolders) {
  int added = 0;
  for (const auto& folder : musicFolders) {
    const std::string f = NormaliseFolder(folder);
    if (f.empty()) continue;
    bool listed = false;
    for (const auto& s : searchFolders) listed = listed || NormaliseFolder(s) == f;
    if (!listed) {
      searchFolders.push_back(f);
      ++added;
    }
  }
  return added;
}

// Every defined name starts with its default value and source Default. The folder list starts
// empty and Placement takes its member defaults.
TSettings::TSettings() {
  for (const auto& d : SettingDefs()) {
    values_[d.name] = d.defaultValue;
    sources_[d.name] = TSettingSource::Default;
  }
}

// An unknown name gives an empty string rather than an error.
std::string TSettings::Value(const std::string& name) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::string() : it->second;
}

TSettingSource TSettings::Source(const std::string& name) const {
  auto it = sources_.find(name);
  return it == sources_.end() ? TSettingSource::Default : it->second;
}

// Gives 0 when the value is not a 32-bit integer, because StrToInt32 assigns n only on success.
int TSettings::Number(const std::string& name) const {
  int32_t n = 0;
  StrToInt32(Value(name), n);
  return n;
}

bool TSettings::Checked(const std::string& name) const { return Value(name) == "TRUE"; }

// Set changes only the value; Source keeps reporting where the value read by Load came from. The
// error text names the allowed form, for example "(80 to 300)".
bool TSettings::Set(const std::string& name, const std::string& value, std::string* why) {
  const TSettingDef* def = FindSetting(name);
  if (!def) {
    if (why) *why = "unknown setting '" + name + "'";
    return false;
  }
  if (def->kind == TSettingKind::FolderList) {
    if (why) *why = "folders are added with --add-folder";
    return false;
  }
  auto v = NormaliseSettingValue(*def, value);
  if (!v) {
    if (why) {
      *why = "invalid value '" + value + "' for " + name;
      if (def->kind == TSettingKind::Toggle) *why += " (tssOn or tssOff)";
      if (def->kind == TSettingKind::Number || def->kind == TSettingKind::Index)
        *why += " (" + std::to_string(def->minimum) + " to " + std::to_string(def->maximum) + ")";
      if (def->kind == TSettingKind::Check) *why += " (TRUE or FALSE)";
    }
    return false;
  }
  values_[name] = *v;
  return true;
}

// Returns false for an empty path or one already listed. Inserting at upper_bound keeps folders_
// sorted by plain string order.
bool TSettings::AddFolder(const std::string& folder) {
  std::string f = NormaliseFolder(folder);
  if (f.empty() || std::find(folders_.begin(), folders_.end(), f) != folders_.end()) return false;
  folders_.insert(std::upper_bound(folders_.begin(), folders_.end(), f), f);
  return true;
}

// The argument is normalised first, so a relative or unnormalised spelling of a listed folder
// still matches.
bool TSettings::RemoveFolder(const std::string& folder) {
  auto it = std::find(folders_.begin(), folders_.end(), NormaliseFolder(folder));
  if (it == folders_.end()) return false;
  folders_.erase(it);
  return true;
}

// Resets everything first, including the folders and Placement, so a key missing from the file
// means that setting is at its default. A value that fails validation keeps the default and is
// marked Ignored.
void TSettings::Load(const TIniFile& ini) {
  *this = TSettings();
  for (const auto& d : SettingDefs()) {
    if (!d.stored || d.kind == TSettingKind::FolderList) continue;
    auto raw = ini.Get(d.section, d.Key());
    if (!raw) continue;
    auto v = NormaliseSettingValue(d, *raw);
    if (v) {
      values_[d.name] = *v;
      sources_[d.name] = TSettingSource::File;
    } else {
      sources_[d.name] = TSettingSource::Ignored;
    }
  }
  // When Count is absent, lbFolders stays at Default. Missing and empty items are skipped, and the
  // loop stops at 100000 items. AddFolder deduplicates and sorts, so the order in the file is not
  // kept.
  if (auto count = ini.Get(kFolderListSection, "Count")) {
    int32_t n = 0;
    if (StrToInt32(*count, n) && n >= 0) {
      for (int32_t i = 0; i < n && i < 100000; ++i) {
        auto item = ini.Get(kFolderListSection, "Item" + std::to_string(i));
        if (item && !item->empty()) AddFolder(*item);
      }
      sources_["lbFolders"] = TSettingSource::File;
    } else {
      sources_["lbFolders"] = TSettingSource::Ignored;
    }
  }
  // An absent, unparsable or out-of-range key leaves that member at its default; state accepts
  // only 0..2.
  auto placement = [&](const char* key, int& out, int lo, int hi) {
    auto raw = ini.Get("Main_f", key);
    int32_t n;
    if (raw && StrToInt32(text::Trim(*raw), n) && n >= lo && n <= hi) out = n;
  };
  placement("Placement_Left", Placement.left, -100000, 100000);
  placement("Placement_Top", Placement.top, -100000, 100000);
  placement("Placement_Width", Placement.width, 100, 100000);
  placement("Placement_Height", Placement.height, 100, 100000);
  placement("Placement_State", Placement.state, 0, 2);
}

// Writes keys in table order. Keys that the table does not name are never touched.
void TSettings::Save(TIniFile& ini) const {
  for (const auto& d : SettingDefs()) {
    if (!d.stored || d.kind == TSettingKind::FolderList) continue;
    if (!d.savedWhenDefault && Value(d.name) == d.defaultValue) {
      ini.RemoveKey(d.section, d.Key());
      continue;
    }
    ini.Set(d.section, d.Key(), Value(d.name));
  }
  // Clearing the section first drops stale items: a list that shrinks from 5 to 3 would otherwise
  // leave Item3 and Item4 behind.
  ini.RemoveSection(kFolderListSection);
  ini.Set(kFolderListSection, "Count", std::to_string(folders_.size()));
  for (size_t i = 0; i < folders_.size(); ++i) ini.Set(kFolderListSection, "Item" + std::to_string(i), folders_[i]);
  ini.Set("Main_f", "Placement_Left", std::to_string(Placement.left));
  ini.Set("Main_f", "Placement_Top", std::to_string(Placement.top));
  ini.Set("Main_f", "Placement_Width", std::to_string(Placement.width));
  ini.Set("Main_f", "Placement_Height", std::to_string(Placement.height));
  ini.Set("Main_f", "Placement_State", std::to_string(Placement.state));
}

// Loads the existing file before overlaying the settings, so foreign keys survive. When reading
// fails, nothing is written.
bool SaveSettingsFile(const TSettings& settings, const std::string& path, std::string* error) {
  TIniFile ini;
  std::string why;
  if (!ini.Load(path, &why)) {
    if (error) *error = path + ": cannot be read (" + why + "); not written";
    return false;
  }
  settings.Save(ini);
  if (!ini.Save(path, &why)) {
    if (error) *error = path + ": cannot be written (" + why + ")";
    return false;
  }
  return true;
}

}  // namespace bexo::model
