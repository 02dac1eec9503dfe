/*
 * Tests the program's settings: their defaults and display texts, loading from an ini file where
 * bad stored values fall back, saving without losing keys the settings do not define, the ini text
 * format, and the settings command. A second group checks that the settings file, the log and
 * collections are written whole through a temporary file, so that a failure at any step leaves the
 * old file as it was. A last test checks that music folders are normalised and then compared
 * exactly, both in the settings and when added to a search list.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/settings/Settings.h"
#include "support/TestSupport.h"

namespace bexo::model {
namespace {

TEST(Settings, DefaultsAndTextsAreTheWindowsOwn) {
  TSettings s;
  EXPECT_EQ(s.Value("tgZero"), "tssOn");
  // spWidth is numeric, and its default reads back as 150.
  EXPECT_EQ(s.Number("spWidth"), 150);
  EXPECT_EQ(s.Value("edAPIC"), "Folder.jpg");
  EXPECT_EQ(s.Value("rgPlaceGroup"), "1");
  const TSettingDef* inspector = FindSetting("tgInspector");
  ASSERT_NE(inspector, nullptr);
  EXPECT_EQ(inspector->onText, "The Tag inspector will  be shown when file is selected");  // two blanks
  // The off text keeps its trailing space.
  EXPECT_EQ(FindSetting("tgLoad")->offText, "Manually select files to load ");
  // A toggle's ini key is its name plus _State.
  EXPECT_EQ(FindSetting("tgZero")->Key(), "tgZero_State");
  EXPECT_EQ(MainCheckMarks().size(), 14u);
  EXPECT_EQ(FindSetting("Editors1")->section, "Main_f");
}

TEST(Settings, BadStoredValuesKeepTheirDefaults) {
  TIniFile ini;
  ini.LoadFromText(
      "[Options_f]\n"
      "spWidth_Value=400\n"          // out of 80-300
      "spHeight_Value=200\n"
      "rgOrganize_ItemIndex=7\n"     // no such item
      "tgZero_State=maybe\n"
      "tgLoad_State=tssOn\n"
      "edAPIC_Text=Cover.jpg\n"      // not kept between runs: ignored
      "[Main_f]\nGenre1_Checked=yes\n");
  TSettings s;
  s.Load(ini);
  // The out-of-range width keeps 150, and its source says the stored value was ignored. The height
  // of 200 is accepted and marked as coming from the file.
  EXPECT_EQ(s.Number("spWidth"), 150);
  EXPECT_EQ(s.Source("spWidth"), TSettingSource::Ignored);
  EXPECT_EQ(s.Number("spHeight"), 200);
  EXPECT_EQ(s.Source("spHeight"), TSettingSource::File);
  // Item index 7 does not exist, so the value stays 0.
  EXPECT_EQ(s.Value("rgOrganize"), "0");
  EXPECT_EQ(s.Value("tgZero"), "tssOn");
  // The stored tssOn reads back as a toggle that is on.
  EXPECT_TRUE(s.Toggle("tgLoad"));
  EXPECT_EQ(s.Value("edAPIC"), "Folder.jpg");
  // The text yes is read as checked.
  EXPECT_TRUE(s.Checked("Genre1"));
}

TEST(Settings, SavingKeepsKeysItDoesNotOwnAndRoundTrips) {
  test::TempDir dir;
  auto path = (dir / "BEXO.ini").string();
  test::WriteFileBytes(path, {});
  {
    TIniFile ini;
    // Rename_f and SomeoneElse are keys the settings do not define, and they must survive the
    // settings' Save.
    ini.LoadFromText("[Rename_f]\nPreset=3\n[Options_f]\nSomeoneElse=kept\ntgZero_State=tssOn\n");
    ASSERT_TRUE(ini.Save(path));
  }
  TIniFile ini;
  ASSERT_TRUE(ini.Load(path));
  TSettings s;
  s.Load(ini);
  ASSERT_TRUE(s.Set("tgZero", "tssOff"));
  std::string why;
  // A rejected value leaves a reason that names the allowed range.
  EXPECT_FALSE(s.Set("spWidth", "79", &why));
  EXPECT_NE(why.find("80 to 300"), std::string::npos);
  // Unknown setting names are refused.
  EXPECT_FALSE(s.Set("nope", "1"));
  // The .. and the trailing slash are removed, so the folder is stored as dir/Music.
  EXPECT_TRUE(s.AddFolder(dir.path().string() + "/Music/../Music/"));
  EXPECT_FALSE(s.AddFolder(dir.path().string() + "/Music"));  // the same folder once normalised
  EXPECT_TRUE(s.AddFolder(dir.path().string() + "/music"));   // another folder: names are exact
  // The settings are written into the ini object first, and the object then goes to disk.
  s.Save(ini);
  ASSERT_TRUE(ini.Save(path));

  TIniFile again;
  ASSERT_TRUE(again.Load(path));
  EXPECT_EQ(again.Get("Rename_f", "Preset"), "3");
  EXPECT_EQ(again.Get("Options_f", "SomeoneElse"), "kept");
  TSettings back;
  back.Load(again);
  EXPECT_EQ(back.Value("tgZero"), "tssOff");
  EXPECT_EQ(back.Folders().size(), 2u);
  // The first folder comes back in its normalised form.
  EXPECT_EQ(back.Folders()[0], dir.path().string() + "/Music");
}

TEST(Settings, AFailedWriteKeepsTheOldFile) {
  test::TempDir dir;
  auto blocker = dir / "notafolder";
  // A regular file stands where a folder is needed, so creating the ini inside it must fail.
  test::WriteFileBytes(blocker, {'x'});
  TIniFile ini;
  ini.Set("Options_f", "tgZero_State", "tssOff");
  std::string error;
  EXPECT_FALSE(ini.Save((blocker / "BEXO.ini").string(), &error));
  EXPECT_FALSE(error.empty());
  // Nothing appears besides the blocker, so no temporary file is left behind.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"notafolder"});
}

TEST(Settings, IniTextIsUtf8WithBomAndLegacyLinesAsWindows1252) {
  TIniFile ini;
  // The byte-order mark is dropped, a line that is not valid UTF-8 is converted to UTF-8, a valid
  // UTF-8 line is kept as it is, and blank and ; comment lines are skipped.
  ini.LoadFromText("\xEF\xBB\xBF[Options_f]\nedAPIC_Text=caf\xE9.jpg\n\n; comment\nlbX=\xC3\xA9\n");
  // Section and key lookups ignore case.
  EXPECT_EQ(ini.Get("options_f", "EDAPIC_TEXT"), "caf\xC3\xA9.jpg");
  EXPECT_EQ(ini.Get("Options_f", "lbX"), "\xC3\xA9");
  EXPECT_FALSE(ini.Get("Options_f", "missing"));
  // ParseIniBool gives true, false, or no value for text it cannot read.
  EXPECT_EQ(ParseIniBool("Y"), true);
  EXPECT_EQ(ParseIniBool("no"), false);
  EXPECT_FALSE(ParseIniBool("perhaps"));
}

TEST(SettingsCommand, EmptyHomeShowsDefaultsAndSetThenReadAgree) {
  test::TempDir dir;
  auto ini = (dir / "BEXO.ini").string();
  // Every run names its ini file with --ini, so nothing outside the temporary folder is touched.
  auto first = test::RunCli({"settings", "--json", "--ini", ini});
  ASSERT_EQ(first.status, 0) << first.err;
  auto j = nlohmann::json::parse(first.out);
  // With no file present, every setting reports its default as its source.
  for (const auto& s : j["settings"]) EXPECT_EQ(s["from"], "default") << s["name"];
  EXPECT_FALSE(std::filesystem::exists(ini));  // reading writes nothing

  auto set = test::RunCli({"settings", "--ini", ini, "--set", "tgZero=tssOff", "--set", "spWidth=200"});
  ASSERT_EQ(set.status, 0) << set.err;
  auto read = nlohmann::json::parse(test::RunCli({"settings", "--json", "--ini", ini}).out);
  for (const auto& s : read["settings"]) {
    if (s["name"] == "tgZero") EXPECT_EQ(s["value"], "tssOff");
    if (s["name"] == "spWidth") {
      EXPECT_EQ(s["value"], "200");
      EXPECT_EQ(s["from"], "file");
    }
  }
  auto before = test::ReadFileBytes(ini);
  // A value out of range and a setting not kept between runs both end with status 64, and the
  // file's bytes stay unchanged.
  EXPECT_EQ(test::RunCli({"settings", "--ini", ini, "--set", "spWidth=301"}).status, 64);
  EXPECT_EQ(test::RunCli({"settings", "--ini", ini, "--set", "edAPIC=x.jpg"}).status, 64);
  EXPECT_EQ(test::ReadFileBytes(ini), before);
}

}  // namespace
}  // namespace bexo::model

#include "core/IoFault.h"
#include "model/main/Collections.h"
#include "model/main/OpenFlow.h"

namespace bexo::model {
namespace {

// Every file the program writes for itself goes through a temporary file renamed over the old one:
// a failed write, sync or rename keeps the old file whole and names the file and the reason.
TEST(WholeWrites, SettingsLogAndCollectionsKeepTheOldFileOnAnyFailure) {
  test::TempDir dir;
  const std::string ini = (dir / "BEXO.ini").string();
  const std::string logFile = (dir / "bexo.log").string();
  const std::string collection = (dir / "DefCollect.myp").string();
  test::WriteFileBytes(ini, {'[', 'X', ']', '\n', 'k', '=', 'v', '\n'});
  test::WriteFileBytes(logFile, {'o', 'l', 'd', '\n'});
  test::WriteFileBytes(collection, {'/', 'm', '\n'});
  TSettings settings;
  ASSERT_TRUE(settings.Set("tgZero", "tssOff"));
  TLog log;
  log.Append("line");
  const std::vector<TCollectionNode> nodes = {{"/music", 0, ""}};
  // Each pass fails a different one of the four steps, because the hook returns true only for its
  // own operation.
  for (auto op : {iofault::Op::Open, iofault::Op::Write, iofault::Op::Fsync, iofault::Op::Rename}) {
    iofault::ScopedHook hook([op](iofault::Op o) { return o == op; });
    std::string error;
    EXPECT_FALSE(SaveSettingsFile(settings, ini, &error));
    EXPECT_NE(error.find(ini), std::string::npos) << error;
    EXPECT_FALSE(log.Save(logFile, &error));
    EXPECT_NE(error.find(logFile), std::string::npos) << error;
    EXPECT_FALSE(SaveCollection(collection, nodes, &error));
    EXPECT_FALSE(error.empty());
  }
  // After all four failures each file still has its original size: 8, 4 and 3 bytes.
  EXPECT_EQ(test::ReadFileBytes(ini).size(), 8u);
  EXPECT_EQ(test::ReadFileBytes(logFile).size(), 4u);
  EXPECT_EQ(test::ReadFileBytes(collection).size(), 3u);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"BEXO.ini", "DefCollect.myp", "bexo.log"}));  // no temporary left
  // Without faults all three are replaced; the settings keep the foreign section.
  std::string error;
  ASSERT_TRUE(SaveSettingsFile(settings, ini, &error)) << error;
  TIniFile back;
  ASSERT_TRUE(back.Load(ini));
  // The section X, written before the saves and not a settings section, survives the replacement.
  EXPECT_EQ(back.Get("X", "k"), "v");
  EXPECT_EQ(back.Get("Options_f", "tgZero_State"), "tssOff");
  ASSERT_TRUE(log.Save(logFile, &error));
  TLog read;
  ASSERT_TRUE(read.Load(logFile));
  ASSERT_EQ(read.Lines().size(), 1u);
  // The saved line carries text before ": line", so only that part is checked.
  EXPECT_NE(read.Lines()[0].find(": line"), std::string::npos);
}

TEST(WholeWrites, AnUnreadableSettingsFileIsNotOverwritten) {
  test::TempDir dir;
  // A folder where the file should be cannot be read as settings; writing must not replace it.
  std::filesystem::create_directories(dir / "BEXO.ini");
  TSettings settings;
  std::string error;
  // Saving refuses because the directory at the path cannot be read as settings, and the error
  // names the file.
  EXPECT_FALSE(SaveSettingsFile(settings, (dir / "BEXO.ini").string(), &error));
  EXPECT_NE(error.find("BEXO.ini"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "BEXO.ini"));
}

}  // namespace
}  // namespace bexo::model

namespace bexo::model {
namespace {

TEST(Names, FoldersAreNormalisedThenComparedExactly) {
  TSettings s;
  // rock/.. collapses and the trailing slash goes, giving /music/Pop.
  EXPECT_TRUE(s.AddFolder("/music/rock/../Pop/"));
  EXPECT_FALSE(s.AddFolder("/music//Pop"));  // the same folder
  EXPECT_TRUE(s.AddFolder("/music/pop"));    // another one: case counts
  EXPECT_EQ(s.Folders(), (std::vector<std::string>{"/music/Pop", "/music/pop"}));
  std::vector<std::string> search = {"/music/./Pop"};
  // The existing /music/./Pop counts as /music/Pop, so only /music/pop is added and the call
  // returns 1. The existing entry keeps its spelling.
  EXPECT_EQ(AddMusicFoldersToSearch(search, s.Folders()), 1);
  EXPECT_EQ(search, (std::vector<std::string>{"/music/./Pop", "/music/pop"}));
  // A second call finds both folders present and adds nothing.
  EXPECT_EQ(AddMusicFoldersToSearch(search, s.Folders()), 0);
}

}  // namespace
}  // namespace bexo::model
