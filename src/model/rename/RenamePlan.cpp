/*
 * Builds new file names from a song's tags and carries the renames out as one batch, then loads
 * and stores the rename window's settings and words the outcome. PresetFileName joins the tag
 * fields in one of six layouts, padding disc and track numbers and keeping the file's own
 * extension. TRenameBatch::Plan checks the wanted name, then picks it, a numbered variant, a skip
 * or no change. Plan records nothing itself: Assume (dry run) or Apply (real move) must follow
 * each step, so that later steps see the names it took and freed. Apply retries with a new number
 * when a name is taken between planning and moving.
 */
#include "model/rename/RenamePlan.h"

#include <sys/stat.h>

#include <cstdlib>

#include "model/main/OpenFlow.h"
#include "model/settings/IniFile.h"

namespace bexo::model {

namespace {
// Indexed by TRenameOptions::preset; RenamePreset clamps any index outside 0..5 to entry 0.
constexpr TRenamePreset kPresets[kRenamePresetCount] = {
    {"Artist-Title", "%Artist%-%Title%"},
    {"Artist-Album-Title", "%Artist%-%Album%-%Title%"},
    {"Track #.-Artist-Title", "%Track No%-%Artist%-%Title%"},
    {"Disc #.-Track#-Artist-Title", "%Disc No.%-%Track%-%Title%"},
    {"Artist-Album-Track#-Title", "%Artist%-%Album%-%Track%-%Title%"},
    {"Artist-Album-Disc#Track#-Title", "%Artist%-%Album%-%Disc No%-%Title%"},
};

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é" is two bytes, C3 A9, and
// counts as 1.
size_t Utf8Characters(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}
}  // namespace

const TRenamePreset& RenamePreset(int index) {
  // Out-of-range indexes, negative ones included, fall back to the first preset rather than
  // failing.
  if (index < 0 || index >= kRenamePresetCount) index = 0;
  return kPresets[index];
}

std::string PadNumber(const std::string& number, TRenamePad pad) {
  // None gives width 0, so no number is ever padded.
  const size_t width = pad == TRenamePad::Two ? 2 : pad == TRenamePad::Three ? 3 : 0;
  const size_t have = Utf8Characters(number);
  // Two: "7" becomes "07", "" becomes "00", and "123" stays "123" because it already has at least
  // the width.
  return have >= width ? number : std::string(width - have, '0') + number;
}

std::string NameExtension(const std::string& fileName) {
  // Only the last path component is searched, so a dot in a folder name is never taken as the
  // extension.
  const size_t slash = fileName.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = fileName.rfind('.');
  // A leading dot makes a hidden name, not an extension.
  if (dot == std::string::npos || dot <= start) return {};
  return fileName.substr(dot);
}

std::string PresetFileName(const TMp3Song& s, const TRenameOptions& o, const std::string& e) {
  const std::string& a = s.TPE1_LeadPerformerSoloist;
  const std::string& l = s.TALB_AlbumMovieShowTitle;
  const std::string& t = s.TIT2_TitleSongName;
  // Disc and track are padded here; artist, album and title go in exactly as the tag holds them.
  const std::string d = PadNumber(s.DiscNo, o.pad);
  const std::string k = PadNumber(s.TrackNo, o.pad);
  if (o.descriptions) {
    // Presets outside 1..5 take the default branch, the Artist-Title layout.
    switch (o.preset) {
      case 1: return "Artist- " + a + ", Album- " + l + ", Title- " + t + e;
      case 2: return "Track- " + k + ", Artist- " + a + ", Title- " + t + e;
      case 3: return "Disc- " + d + ", Track- " + k + ", Title- " + t + e;
      case 4: return "Artist- " + a + ", Album- " + l + ", Track- " + k + ", Title- " + t + e;
      case 5: return "Artist- " + a + ", Album- " + l + ", Disc " + d + ", Title " + t + e;
      default: return "Artist- " + a + ", Title- " + t + e;
    }
  }
  // Without descriptions the fields are joined with "-" only; empty tag fields still leave their
  // separators.
  switch (o.preset) {
    case 1: return a + "-" + l + "-" + t + e;
    case 2: return k + "-" + a + "-" + t + e;
    case 3: return d + "-" + k + "-" + t + e;
    case 4: return a + "-" + l + "-" + k + "-" + t + e;
    case 5: return a + "-" + l + "-" + d + "-" + t + e;
    default: return a + "-" + t + e;
  }
}

std::string RefusedNameReason(const std::string& name) {
  // Checks run in this order, so the first problem found is the one reported.
  if (name.empty()) return "the new name is empty";
  if (name == "." || name == "..") return "the new name is \"" + name + "\", which names a folder";
  if (name.find('\0') != std::string::npos) return "the new name holds a NUL character";
  if (name.find('/') != std::string::npos) return "the new name holds \"/\", which would move the file into another folder";
  // The limit counts bytes, not characters, so a name of 200 two-byte characters (400 bytes) is
  // refused.
  if (name.size() > 255) return "the new name is " + std::to_string(name.size()) + " bytes long (at most 255)";
  return {};
}

std::string NumberedFileName(const std::string& name, int number) {
  const std::string e = NameExtension(name);
  // "song.mp3", 2 gives "song(2).mp3"; "song" gives "song(2)"; ".hidden" has no extension and
  // gives ".hidden(2)".
  return name.substr(0, name.size() - e.size()) + "(" + std::to_string(number) + ")" + e;
}

// "/m/a.mp3" gives folder "/m/" and name "a.mp3"; "a.mp3" gives folder "" and name "a.mp3".
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder.clear();
    name = path;
  } else {
    folder = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
  }
}

const char* RenameStatusName(TRenameStatus s) {
  switch (s) {
    case TRenameStatus::Rename: return "rename";
    case TRenameStatus::Renamed: return "renamed";
    case TRenameStatus::Unchanged: return "unchanged";
    case TRenameStatus::Skipped: return "skipped";
    case TRenameStatus::Refused: return "refused";
    case TRenameStatus::Failed: return "failed";
  }
  // Reached only for a value outside the listed enumerators.
  return "failed";
}

TRenameBatch::TRenameBatch(TRenameOptions options) : options_(options) {
  // lstat does not follow symbolic links, so a link, even one pointing nowhere, counts as taking
  // its name.
  exists = [](const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  };
  move = [](const std::string& from, const std::string& to, std::string* why) { return RenameNoReplace(from, to, why); };
}

// Taken and Moved both look paths up through Key, so a query and a recorded entry always meet in
// the same form.
std::string TRenameBatch::Key(const std::string& path) { return NormalisePath(path); }

bool TRenameBatch::Taken(const std::string& path) const {
  // What the batch recorded wins over the file system; a path it never touched is asked of exists.
  if (!changed_.empty()) {
    auto it = changed_.find(Key(path));
    if (it != changed_.end()) return it->second;
  }
  return exists(path);
}

void TRenameBatch::Moved(const std::string& from, const std::string& to) {
  // from is cleared before to is set, so if both give the same key the entry ends up taken.
  changed_[Key(from)] = false;
  changed_[Key(to)] = true;
}

std::string TRenameBatch::FreeNumberedName(const TRenameStep& step) const {
  // No upper bound: n rises until a name is free. With "a.mp3" and "a(1).mp3" taken, "a(2).mp3" is
  // returned.
  for (int n = 1;; ++n) {
    std::string candidate = NumberedFileName(step.wanted, n);
    // The file itself holds that name: it stays where it is.
    if (candidate == step.oldName || !Taken(step.folder + candidate)) return candidate;
  }
}

TRenameStep TRenameBatch::Plan(const std::string& oldPath, const std::string& wanted) {
  TRenameStep step;
  step.oldPath = oldPath;
  SplitPath(oldPath, step.folder, step.oldName);
  step.wanted = wanted;
  // Returns a copy of the step marked Refused with result 255, and no new name.
  auto refuse = [&](std::string why) {
    step.status = TRenameStatus::Refused;
    step.result = 255;
    step.error = std::move(why);
    step.newName.clear();
    return step;
  };
  if (std::string why = RefusedNameReason(wanted); !why.empty()) return refuse(why);
  // Compared before the taken check, because the file itself would make its own name look taken.
  if (wanted == step.oldName) {
    step.newName = wanted;
    step.status = TRenameStatus::Unchanged;
    return step;
  }
  // A free name keeps the default status Rename.
  if (!Taken(step.folder + wanted)) {
    step.newName = wanted;
    return step;
  }
  if (options_.ifExists == TIfExists::Skip) {
    step.status = TRenameStatus::Skipped;
    step.error = "a file named \"" + wanted + "\" exists";
    return step;
  }
  // The numbered name may be the file's current one: "a(1).mp3" wanting "a.mp3" while "a.mp3" is
  // taken ends here as Unchanged.
  step.newName = FreeNumberedName(step);
  if (step.newName == step.oldName) {
    step.status = TRenameStatus::Unchanged;
    return step;
  }
  // Checked again because appending "(n)" can push a name that passed over 255 bytes.
  if (std::string why = RefusedNameReason(step.newName); !why.empty()) return refuse(why);
  return step;
}

TRenameStep TRenameBatch::PlanRecord(const TMp3Song& song) {
  std::string folder, name;
  SplitPath(song.sFileName, folder, name);
  // The extension comes from the file's current name and is kept exactly as spelt.
  return Plan(song.sFileName, PresetFileName(song, options_, NameExtension(name)));
}

void TRenameBatch::Assume(const TRenameStep& step) {
  // Skipped, Refused, Unchanged and Failed steps move nothing, so they leave the batch's view as
  // it was.
  if (step.status == TRenameStatus::Rename || step.status == TRenameStatus::Renamed)
    Moved(step.oldPath, step.NewPath());
}

void TRenameBatch::Apply(TRenameStep& step) {
  // Any status other than Rename, including one already Renamed, is left untouched.
  if (step.status != TRenameStatus::Rename) return;
  for (;;) {
    std::string why;
    const TMoveResult r = move(step.oldPath, step.NewPath(), &why);
    if (r == TMoveResult::Ok) {
      step.status = TRenameStatus::Renamed;
      Moved(step.oldPath, step.NewPath());
      return;
    }
    if (r == TMoveResult::Taken) {
      // Another program took the name since the plan: it is never replaced.
      changed_[Key(step.NewPath())] = true;
      if (options_.ifExists == TIfExists::Skip) {
        step.status = TRenameStatus::Skipped;
        step.error = "a file named \"" + step.newName + "\" exists";
        step.newName.clear();
        return;
      }
      step.newName = FreeNumberedName(step);
      if (step.newName == step.oldName) {
        step.status = TRenameStatus::Unchanged;
        return;
      }
      if (std::string refused = RefusedNameReason(step.newName); !refused.empty()) {
        step.status = TRenameStatus::Refused;
        step.result = 255;
        step.error = refused;
        step.newName.clear();
        return;
      }
      // Retries the move with the new number; the loop ends on success, on any other move result,
      // or when a skip, no change or refusal is decided.
      continue;
    }
    step.status = TRenameStatus::Failed;
    // Result 5 when the source file is gone, 7 for any other failure; in the latter case the
    // move's own reason is kept.
    step.result = r == TMoveResult::NotFound ? 5 : 7;
    step.error = r == TMoveResult::NotFound ? "file does not exist" : why;
    return;
  }
}

}  // namespace bexo::model

namespace bexo::model {

// Also the section named in the INI file for every key read and written below.
const char* const kRenameSection = "Rename_f";

namespace {
// Returns fallback when the key is missing, empty, longer than 9 characters, has trailing text or
// lies outside lo..hi. The length cap keeps strtol well inside int range. Example: "3x" or "12"
// for presets gives fallback.
int IntOr(const TIniFile& ini, const char* key, int fallback, int lo, int hi) {
  auto v = ini.Get(kRenameSection, key);
  if (!v || v->empty() || v->size() > 9) return fallback;
  char* end = nullptr;
  long n = std::strtol(v->c_str(), &end, 10);
  if (*end != '\0' || n < lo || n > hi) return fallback;
  return int(n);
}
bool BoolOr(const TIniFile& ini, const char* key, bool fallback) {
  auto v = ini.Get(kRenameSection, key);
  if (!v) return fallback;
  // A value ParseIniBool cannot read yields the fallback too.
  return ParseIniBool(*v).value_or(fallback);
}
}  // namespace

TRenameFormValues LoadRenameFormValues(const TIniFile& ini) {
  TRenameFormValues v;
  // Each key falls back on its own; the pad and if-exists defaults of 1 are Two and Number, the
  // same as TRenameOptions' defaults.
  v.options.preset = IntOr(ini, "cbPresets_ItemIndex", 0, 0, kRenamePresetCount - 1);
  v.options.pad = TRenamePad(IntOr(ini, "rgPadding_ItemIndex", 1, 0, 2));
  v.options.ifExists = TIfExists(IntOr(ini, "rgFileExists_ItemIndex", 1, 0, 1));
  v.options.descriptions = BoolOr(ini, "cbDescriptions_Checked", false);
  v.useTemplates = BoolOr(ini, "cbUseTemplates_Checked", true);
  // Width and height 0 and left and top -1 stand for "no placement kept".
  v.width = IntOr(ini, "Placement_Width", 0, 0, 100000);
  v.height = IntOr(ini, "Placement_Height", 0, 0, 100000);
  v.left = IntOr(ini, "Placement_Left", -1, -100000, 100000);
  v.top = IntOr(ini, "Placement_Top", -1, -100000, 100000);
  return v;
}

void StoreRenameFormValues(TIniFile& ini, const TRenameFormValues& v) {
  ini.Set(kRenameSection, "cbPresets_ItemIndex", std::to_string(v.options.preset));
  ini.Set(kRenameSection, "rgPadding_ItemIndex", std::to_string(int(v.options.pad)));
  ini.Set(kRenameSection, "rgFileExists_ItemIndex", std::to_string(int(v.options.ifExists)));
  ini.Set(kRenameSection, "cbDescriptions_Checked", v.options.descriptions ? "TRUE" : "FALSE");
  ini.Set(kRenameSection, "cbUseTemplates_Checked", v.useTemplates ? "TRUE" : "FALSE");
  // Placement is written only when both sizes are positive, so an unknown size leaves the stored
  // placement as it was.
  if (v.width > 0 && v.height > 0) {
    ini.Set(kRenameSection, "Placement_Left", std::to_string(v.left));
    ini.Set(kRenameSection, "Placement_Top", std::to_string(v.top));
    ini.Set(kRenameSection, "Placement_Width", std::to_string(v.width));
    ini.Set(kRenameSection, "Placement_Height", std::to_string(v.height));
  }
}

// Example: five steps with two renamed and one skipped give "2 of 5 renamed" and one "skipped:
// path (reason)" line. Unchanged and still-planned steps are counted in the total but not listed.
std::string RenameReport(const std::vector<TRenameStep>& steps) {
  size_t renamed = 0;
  for (const auto& s : steps)
    if (s.status == TRenameStatus::Renamed) ++renamed;
  std::string text = std::to_string(renamed) + " of " + std::to_string(steps.size()) + " renamed";
  for (const auto& s : steps) {
    if (s.status != TRenameStatus::Refused && s.status != TRenameStatus::Skipped && s.status != TRenameStatus::Failed)
      continue;
    text += "\n" + std::string(RenameStatusName(s.status)) + ": " + s.oldPath + " (" + s.error + ")";
  }
  return text;
}

std::string RenameLogLine(const TRenameStep& s) {
  switch (s.status) {
    // Shows the old full path but only the new bare name.
    case TRenameStatus::Renamed: return "Successfully renamed... " + s.oldPath + " to " + s.newName;
    case TRenameStatus::Failed:
    case TRenameStatus::Refused: return "Failed to rename... " + s.oldPath + ": " + s.error;
    // Skipped, Unchanged and planned steps give "", so callers can drop them from the log.
    default: return {};
  }
}

}  // namespace bexo::model
