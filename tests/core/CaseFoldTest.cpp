#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/Text.h"

namespace bexo::text {
namespace {

// Checks every line of CaseFolding.txt text: C and S map one code point to another, F and T never
// apply (they are full or Turkic foldings).
int CheckLines(const std::string& lines) {
  std::istringstream in(lines);
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    if (line.find(';') == std::string::npos) continue;
    std::istringstream f(line);
    std::string code, status, target;
    std::getline(f, code, ';');
    std::getline(f, status, ';');
    std::getline(f, target, ';');
    const char32_t cp = char32_t(std::stoul(code, nullptr, 16));
    status = Trim(status);
    if (status == "C" || status == "S") {
      EXPECT_EQ(uint32_t(SimpleCaseFold(cp)), std::stoul(target, nullptr, 16)) << line;
      std::string s, t;
      AppendUtf8(s, cp);
      AppendUtf8(t, SimpleCaseFold(cp));
      EXPECT_EQ(SimpleCaseFold(s), t) << line;
      ++checked;
    }
  }
  return checked;
}

TEST(SimpleCaseFold, FoldsAsTheUnicodeDataFileSays) {
  // Lines of CaseFolding.txt (Unicode 15.0.0).
  const char* lines =
      "0049; C; 0069; # LATIN CAPITAL LETTER I\n"
      "0049; T; 0131; # LATIN CAPITAL LETTER I\n"
      "00DF; F; 0073 0073; # LATIN SMALL LETTER SHARP S\n"
      "0130; F; 0069 0307; # LATIN CAPITAL LETTER I WITH DOT ABOVE\n"
      "0130; T; 0069; # LATIN CAPITAL LETTER I WITH DOT ABOVE\n"
      "0345; C; 03B9; # COMBINING GREEK YPOGEGRAMMENI\n"
      "0386; C; 03AC; # GREEK CAPITAL LETTER ALPHA WITH TONOS\n"
      "03A3; C; 03C3; # GREEK CAPITAL LETTER SIGMA\n"
      "03C2; C; 03C3; # GREEK SMALL LETTER FINAL SIGMA\n"
      "13F8; C; 13F0; # CHEROKEE SMALL LETTER YE\n"
      "1E9E; F; 0073 0073; # LATIN CAPITAL LETTER SHARP S\n"
      "1E9E; S; 00DF; # LATIN CAPITAL LETTER SHARP S\n"
      "1F88; F; 1F00 03B9; # GREEK CAPITAL LETTER ALPHA WITH PSILI AND PROSGEGRAMMENI\n"
      "1F88; S; 1F80; # GREEK CAPITAL LETTER ALPHA WITH PSILI AND PROSGEGRAMMENI\n"
      "212A; C; 006B; # KELVIN SIGN\n"
      "AB70; C; 13A0; # CHEROKEE SMALL LETTER A\n"
      "FF21; C; FF41; # FULLWIDTH LATIN CAPITAL LETTER A\n"
      "10400; C; 10428; # DESERET CAPITAL LETTER LONG I\n";
  EXPECT_EQ(CheckLines(lines), 12);
  // Full and Turkic foldings never apply; code points without a line stay.
  for (char32_t same : {U'\u00DF', U'\u0130', U'\u0131', U'a', U'\u00E9', U'\u4E2D', U'\U0001F600', U'\u0101'})
    EXPECT_EQ(SimpleCaseFold(same), same) << uint32_t(same);
}

TEST(SimpleCaseFold, AgreesWithTheWholeDataFileWhereItIsInstalled) {
  const char* file = "/usr/share/unicode/CaseFolding.txt";  // Debian's unicode-data
  std::ifstream in(file);
  if (!in) GTEST_SKIP() << file << " is not installed";
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_GT(CheckLines(ss.str()), 1400);
}

TEST(SimpleCaseFold, TextsEqualIgnoringCaseFoldAlike) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"björk", "BJÖRK", true},
      {"bjork", "BJÖRK", false},          // accents count
      {"αλέξης", "ΑΛΈΞΗΣ", true},         // final sigma and capital sigma fold alike
      {"ABBA", "abba", true},
      {"Stra\u00DFe", "STRASSE", false},  // no full folding
      {"e\u0301", "\u00E9", false},       // no normalisation
  };
  for (const auto& c : cases) EXPECT_EQ(SimpleCaseFold(c.a) == SimpleCaseFold(c.b), c.same) << c.a << " / " << c.b;
  // Bytes that are not UTF-8 stay as they are; what follows is still folded.
  EXPECT_EQ(SimpleCaseFold(std::string("A\xFF\xC3" "B\xC3\x89")), std::string("a\xFF\xC3" "b\xC3\xA9"));
}

}  // namespace
}  // namespace bexo::text
