/*
 * Checks how StartSearch turns duplicate-search options into a start result: the scan filter's
 * kinds and byte bounds, the roots, the effective mask list and the comparison keys, along with
 * the failure for a search with no location. It also tests the mask helpers, number-field parsing
 * and whole-day date bounds. Finally it checks the store that saves options and manager
 * preferences to an ini file under the home folder taken from BEXO_HOME.
 */
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "model/duplicates/SearchOptions.h"
#include "model/duplicates/Store.h"

namespace bexo::model::dups {
namespace {

// Gives the options one root so StartSearch passes its location check; every other option keeps
// its default.
TSearchOptions WithFolder() {
  TSearchOptions o;
  o.paths = {"/music"};
  return o;
}

TEST(DuplicateStart, SizeUnitsAndTheLastFilterKindWin) {
  struct Case {
    const char* what;
    bool minOn, maxOn, fromOn, toOn;
    unsigned kinds;
    int64_t minSize, maxSize;
  };
  // Each case sets sizes 1 and 5 and switches on the listed flags, and the expected bounds show
  // the unit. With only one limit on, 1 becomes 1000000, but with both on, 1 becomes 1023000 and 5
  // becomes 5115000. A date flag replaces the size kind, and with both dates on only
  // fkChangedBefore stays, while minSize is still converted.
  const std::vector<Case> cases = {
      {"nothing", false, false, false, false, fkMask, 0, 0},
      {"minimum alone: 1000000 per unit", true, false, false, false, fkMask | fkMinSize, 1000000, 0},
      {"maximum alone", false, true, false, false, fkMask | fkMaxSize, 0, 5000000},
      {"both: 1023000 per unit", true, true, false, false, fkMask | fkMinSize | fkMaxSize, 1023000, 5115000},
      {"minimum and from: only the date", true, false, true, false, fkMask | fkChangedAfter, 1000000, 0},
      {"from and to: only to", false, false, true, true, fkMask | fkChangedBefore, 0, 0},
  };
  for (const auto& c : cases) {
    TSearchOptions o = WithFolder();
    o.minSizeOn = c.minOn;
    o.minSize = 1;
    o.maxSizeOn = c.maxOn;
    o.maxSize = 5;
    o.dateFromOn = c.fromOn;
    o.dateToOn = c.toOn;
    TStartResult r = StartSearch(o);
    ASSERT_TRUE(r.ok) << c.what;
    EXPECT_EQ(r.filter.kinds, c.kinds) << c.what;
    EXPECT_EQ(r.filter.minSize, c.minSize) << c.what;
    EXPECT_EQ(r.filter.maxSize, c.maxSize) << c.what;
  }
  // The bounds are inclusive.
  TSearchOptions o = WithFolder();
  TScanFilter f = StartSearch(o).filter;
  // The default options already apply a minimum that converts to 1000000. With the masks cleared
  // only that bound is in play, so 999999 fails and 1000000 passes.
  f.masks.clear();
  EXPECT_FALSE(f.Passes("a.mp3", 999999, 0));
  EXPECT_TRUE(f.Passes("a.mp3", 1000000, 0));
  // A huge number saturates instead of wrapping.
  o.minSize = INT64_MAX / 10;
  EXPECT_EQ(StartSearch(o).filter.minSize, INT64_MAX);
}

TEST(DuplicateStart, FoldersMasksAndCriteria) {
  TSearchOptions empty;
  // With neither paths nor pathText set, the start fails and reports this message.
  TStartResult r = StartSearch(empty);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "Please specify a location to continue");

  TSearchOptions typed;
  typed.pathText = "/typed/folder";
  // Typed text becomes the only root and is also written back into the options' paths, so
  // StartSearch changes its argument.
  r = StartSearch(typed);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.roots, std::vector<std::string>{"/typed/folder"});
  EXPECT_EQ(typed.paths, std::vector<std::string>{"/typed/folder"});

  TSearchOptions o = WithFolder();
  // Unchecking row 1 leaves the masks of the other checked row. There are 32 of them, from first
  // to last, with the empty piece after a trailing semicolon dropped.
  o.maskRows[1].checked = false;  // "Music" off, "Videos" on
  r = StartSearch(o);
  EXPECT_EQ(r.effectiveMasks.front(), "*.3g");
  EXPECT_EQ(r.effectiveMasks.back(), "*.swf");
  EXPECT_EQ(r.effectiveMasks.size(), 32u) << "the empty piece after the last \";\" is skipped";
  EXPECT_EQ(r.keys.content, TContentKey::None) << "contents are ignored by default";

  // fileContent 0 selects MD5 content keys, compare 1 switches to byte comparison, and sameModDate
  // adds the mtimeHi key.
  o.fileContent = 0;
  o.sameModDate = true;
  EXPECT_EQ(StartSearch(o).keys.content, TContentKey::Md5);
  EXPECT_TRUE(StartSearch(o).keys.mtimeHi);
  o.compare = 1;
  EXPECT_EQ(StartSearch(o).keys.content, TContentKey::Bytes);
  // Turning subfolders off disables recursion even though a depth is set.
  o.includeSubfolders = false;
  o.depth = 4;
  EXPECT_FALSE(StartSearch(o).filter.recurse);
}

TEST(DuplicateStart, MaskCategoriesAndMatching) {
  // DefaultMaskRows gives two rows, so one added category brings the count to 3. AddMaskCategory
  // drops the & from a menu caption and splits the rest into category and masks. A caption already
  // present and "Custom" both return false and add nothing.
  std::vector<TMaskRow> rows = DefaultMaskRows();
  ASSERT_EQ(AddMenuCaptions().size(), 6u);
  EXPECT_EQ(AddMenuCaptions()[4], "Everything *.*");
  EXPECT_TRUE(AddMaskCategory(rows, "Every&thing *.*"));
  EXPECT_EQ(rows.back().category, "Everything");
  EXPECT_EQ(rows.back().masks, "*.*");
  EXPECT_FALSE(AddMaskCategory(rows, "Everything *.*")) << "one row per category";
  EXPECT_FALSE(AddMaskCategory(rows, "Custom"));
  EXPECT_EQ(rows.size(), 3u);

  struct Case {
    const char* name;
    const char* mask;
    bool match;
  };
  // Matching folds ASCII case, lets * span dots and match a name with no dot, and lets ? take
  // exactly one character. The whole name must match, so a .bak suffix fails.
  for (const Case& c : std::vector<Case>{{"a.mp3", "*.MP3", true},
                                         {"A.Mp3", "*.mp3", true},
                                         {"README", "*.*", true},
                                         {"a.mp3.bak", "*.mp3", false},
                                         {"x.flac", "?.flac", true},
                                         {"xy.flac", "?.flac", false},
                                         {"\xc3\xa9.mp3", "*.mp3", true},
                                         {"\xc3\xa9.mp3", "\xc3\x89.mp3", false}})  // only ASCII folds
    EXPECT_EQ(MatchMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
  // Pieces are trimmed and empty ones dropped.
  EXPECT_EQ(SplitMasks(";*.a;; *.b ;"), (std::vector<std::string>{"*.a", "*.b"}));
}

TEST(DuplicateStart, NumberFieldsAndWholeDays) {
  // Empty and partly numeric text give 0; values beyond int64 clamp to INT64_MAX.
  EXPECT_EQ(ParseNumberField(""), 0);
  EXPECT_EQ(ParseNumberField("12"), 12);
  EXPECT_EQ(ParseNumberField("1x"), 0);
  EXPECT_EQ(ParseNumberField("99999999999999999999999"), INT64_MAX);
  EXPECT_EQ(ParseNumberField("4294967296"), 4294967296LL) << "64-bit, not 32";

  // "Files from:" and "Files to:" take whole local days, both included.
  struct tm first {};
  // tm_mon counts from zero, so 2 is March, matching CivilDay(2024, 3, 10), and tm_isdst -1 lets
  // mktime choose daylight time. Times are in nanoseconds, so the day runs from startOfDay to the
  // last nanosecond of 23:59:59.
  first.tm_year = 2024 - 1900;
  first.tm_mon = 2;
  first.tm_mday = 10;
  first.tm_hour = 0;
  first.tm_min = 0;
  first.tm_isdst = -1;
  const int64_t startOfDay = int64_t(mktime(&first)) * 1000000000;
  struct tm last = first;
  last.tm_hour = 23;
  last.tm_min = 59;
  last.tm_sec = 59;
  last.tm_isdst = -1;
  const int64_t endOfDay = int64_t(mktime(&last)) * 1000000000 + 999999999;
  TScanFilter f;
  f.kinds = fkChangedAfter;
  f.changedAfterDay = CivilDay(2024, 3, 10);
  EXPECT_TRUE(f.Passes("a", 1, startOfDay));
  EXPECT_FALSE(f.Passes("a", 1, startOfDay - 1));
  f.kinds = fkChangedBefore;
  f.changedBeforeDay = CivilDay(2024, 3, 10);
  EXPECT_TRUE(f.Passes("a", 1, endOfDay));
  EXPECT_FALSE(f.Passes("a", 1, endOfDay + 1));
}

TEST(DuplicateStore, PathsAndListsRoundTrip) {
  test::TempDir home;
  // BEXO_HOME points every store path at a temporary home for the length of this test.
  test::ScopedEnv env("BEXO_HOME", home.path().string());
  EXPECT_EQ(WorkListFile(), home.path().string() + "/Quelm/Temp/clist.cln");
  EXPECT_EQ(SavedNodeFile(), home.path().string() + "/Quelm/System/Duplicates/CLONE_FILE_LIST.CLP");
  EXPECT_EQ(VaultFolder(), home.path().string() + "/Quelm/System/Rescue");
  EXPECT_EQ(StoreFile(), home.path().string() + "/Quelm.ini");

  TSearchOptions o;
  // The semicolon in "/b;c" checks that history entries and the typed path are saved and read back
  // whole.
  o.pathHistory = {"/a", "/b;c"};
  o.pathText = "/b;c";
  o.exclusions = {"/proc"};
  TManagerPrefs prefs;
  prefs.removeOrphans = false;
  TIniFile ini;
  SaveStore(ini, o, prefs);
  TSearchOptions back;
  TManagerPrefs backPrefs;
  LoadStore(ini, back, backPrefs);
  EXPECT_EQ(back.pathHistory, o.pathHistory);
  EXPECT_EQ(back.pathText, "/b;c");
  EXPECT_EQ(back.exclusions, o.exclusions);
  EXPECT_FALSE(backPrefs.removeOrphans);
  EXPECT_TRUE(backPrefs.multipleGroups);

  TIniFile bad;
  // Invalid stored values fall back: history index 7 with no history leaves pathText empty, a
  // non-boolean flag keeps its default true, and absent exclusions give DefaultExclusions.
  bad.LoadFromText("[System]\ncbPath_ItemIndex=7\n[MainForm_f]\nfRemoveOrphans=perhaps\n");
  TSearchOptions d;
  TManagerPrefs dp;
  LoadStore(bad, d, dp);
  EXPECT_TRUE(d.pathText.empty());
  EXPECT_TRUE(dp.removeOrphans);
  EXPECT_EQ(d.exclusions, DefaultExclusions());
}

}  // namespace
}  // namespace bexo::model::dups
