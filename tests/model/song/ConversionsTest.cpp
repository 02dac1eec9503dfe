/*
 * Tests the conversions used for song records: play-time texts, the integer check, day-count dates
 * and their ISO texts, the mappings of rating, popularity, quality, release type and genre, and
 * the parsing of summary lines back into their parts. Each test pins exact outputs, including edge
 * inputs that must fall back to zero, empty text or a default date.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/song/Conversions.h"

namespace bexo::model {
namespace {

TEST(PlayTime, MinutesAndSecondsRoundHalfToEven) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {187, "03 min 07 sec"},    {59.5, "01 min 00 sec"}, {58.5, "00 min 58 sec"}, {3725, "62 min 05 sec"},
      {0, "00 min 00 sec"},      {-5, "00 min 00 sec"},   {NAN, "00 min 00 sec"},  {INFINITY, "00 min 00 sec"},
      {1e300, "00 min 00 sec"},
  };
  // Seconds round half to even: 59.5 rounds to 60 and shows 01 min 00 sec, while 58.5 rounds to
  // 58. Minutes are not carried into hours, so 3725 is 62 min 05 sec. Negative, NaN, infinite and
  // huge inputs all show zero.
  for (const auto& c : cases) EXPECT_EQ(MakePlayTime(c.seconds), c.text) << c.seconds;
  // 3723456 ms is 1 h 2 min 3.456 s. Hundredths are truncated to 45, not rounded, which is also
  // why 5 ms shows .00.
  EXPECT_EQ(FormatPlayTimeMS(3723456), "01:02:03.45");
  EXPECT_EQ(FormatPlayTimeMS(4294967295LL), "00:00:00.00");
  EXPECT_EQ(FormatPlayTimeMS(5), "00:00:00.00");
}

TEST(Numbers, IsStrIntIsSignAndDigitsWithin32Bits) {
  // Accepted text is an optional sign followed by digits that fit in 32 bits; 2147483648 is one
  // past the range.
  for (const char* yes : {"0", "-1", "+7", "2147483647", "-2147483648"}) EXPECT_TRUE(IsStrInt(yes)) << yes;
  for (const char* no : {"", " 1", "1 ", "2147483648", "1.0", "0x10", "$10", "-"}) EXPECT_FALSE(IsStrInt(no)) << no;
}

TEST(Dates, DayCountsFrom1899WithTheTimeAsFraction) {
  // Day 0 is 1899-12-30, so 1900-01-01 is day 2, and noon adds 0.5.
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30), 0.0);
  EXPECT_DOUBLE_EQ(EncodeDateTime(1900, 1, 1), 2.0);
  EXPECT_NEAR(EncodeDateTime(2019, 5, 4, 12), 43589.5, 1e-9);
  // Before the epoch the fraction still counts as the time of day.
  EXPECT_EQ(FormatIsoDateTime(kDefaultRecordDate), "1880-01-01T13:07:00.454");
  EXPECT_NEAR(EncodeDateTime(1880, 1, 1, 13, 7, 0, 454), kDefaultRecordDate, 1e-8);
  // A leap day with 999 ms round-trips exactly.
  EXPECT_EQ(FormatIsoDateTime(EncodeDateTime(2024, 2, 29, 23, 59, 59, 999)), "2024-02-29T23:59:59.999");
}

TEST(Dates, IsoTextsAreDatesAndMakeDateTakesTheLeadingYear) {
  TDateTime d;
  ASSERT_TRUE(ParseDate("2019-05-04", d));
  EXPECT_EQ(FormatIsoDateTime(d), "2019-05-04T00:00:00.000");
  ASSERT_TRUE(ParseDate("2019-05-04T13:07:00", d));
  EXPECT_EQ(FormatIsoDateTime(d), "2019-05-04T13:07:00.000");
  // Only a full year-month-day date, with an optional T and time, is a date. Invalid months, days
  // and hours are rejected.
  for (const char* no : {"2019", "2019-13-01", "2019-02-30", "04/05/2019", "2019-05-04X", "2019-05-04T25:00"})
    EXPECT_FALSE(IsStringDate(no)) << no;
  struct Case {
    const char* text;
    const char* date;
  } cases[] = {
      {"2019", "2019-01-01T01:01:01.001"},       {"2019-05-04", "2019-01-01T01:01:01.001"},
      {"abc", "1899-01-01T01:01:01.001"},        {"", "1899-01-01T01:01:01.001"},
      {"0", "1899-01-01T01:01:01.001"},          {"12345", "1899-01-01T01:01:01.001"},
      {"-5", "1899-01-01T01:01:01.001"},         {"850", "0850-01-01T01:01:01.001"},
  };
  // MakeDate keeps only the leading year and sets January 1 at 01:01:01.001, so the month and day
  // of a full date are dropped. Text without a usable year, such as 0, 12345 or -5, gives 1899,
  // while 850 becomes 0850.
  for (const auto& c : cases) EXPECT_EQ(FormatIsoDateTime(MakeDate(c.text)), c.date) << c.text;
}

TEST(Classes, RatingPopularityQualityAndReleaseType) {
  struct Band {
    int value;
    TRating rating;
  } bands[] = {{0, UnRated}, {1, OneStar}, {31, OneStar}, {32, TwoStars}, {95, TwoStars}, {96, ThreeStars},
               {159, ThreeStars}, {160, FourStars}, {223, FourStars}, {224, FiveStars}, {255, FiveStars}, {999, FiveStars}};
  // Ratings fall into bands: 0 is unrated, 1-31 one star, 32-95 two, 96-159 three, 160-223 four,
  // and 224 and above five.
  for (const auto& b : bands) EXPECT_EQ(GetRating(b.value), b.rating) << b.value;
  EXPECT_EQ(GetRatingAsIndex("224"), 5);
  // 256 is out of range and, like text that is not a number, gives index 0.
  EXPECT_EQ(GetRatingAsIndex("256"), 0);
  EXPECT_EQ(GetRatingAsIndex("x"), 0);
  // The editors write 1-5 stars as these values.
  EXPECT_EQ(GetRatingFromItemValue(102), OneStar);
  EXPECT_EQ(GetRatingFromItemValue(127), TwoStars);
  EXPECT_EQ(GetRatingFromItemValue(153), ThreeStars);
  EXPECT_EQ(GetRatingFromItemValue(178), FourStars);
  EXPECT_EQ(GetRatingFromItemValue(255), FiveStars);
  // 196 lies between the four-star and five-star values and counts as four stars.
  EXPECT_EQ(GetRatingFromItemValue(196), FourStars);

  EXPECT_EQ(GetPopularity(178), BelowKnown);
  EXPECT_EQ(GetPopularity(25), VeryFamous);
  // Popularity maps exact values only: 25 is known but 26 is not.
  EXPECT_EQ(GetPopularity(26), NotRated);
  EXPECT_EQ(GetPopularityAsIndex(""), 0);
  EXPECT_EQ(GetPopularityAsIndex("abc"), 0);
  EXPECT_EQ(GetPopularityAsIndex("51"), 6);
  // Each index from 1 to 7 round-trips through its value. Outside that range the index comes back
  // as its own digits.
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(GetPopularity(std::stoi(GetPopularityFromindex(i))), i);
  EXPECT_EQ(GetPopularityFromindex(9), "9");
  EXPECT_EQ(GetQuality(5), 5);
  // Quality above 5, and release-type inputs outside the table, give 0 or empty text.
  EXPECT_EQ(GetQuality(6), 0);
  EXPECT_EQ(GetReleaseTypeAsText(1), "Single/Maxi");
  EXPECT_EQ(GetReleaseTypeAsText(15), "");
  EXPECT_EQ(GetReleaseTypeAsIndex(14), 7);
  EXPECT_EQ(GetReleaseTypeAsIndex(-1), 0);
}

TEST(Classes, GenresMatchTheirDisplaySpellingsExactly) {
  EXPECT_EQ(GetGenre("Alt. Rock"), 6);
  EXPECT_EQ(GetGenre("Alt Rock"), 6);
  EXPECT_EQ(GetGenre("Rock"), 117);
  // Matching is exact and case-sensitive: lowercase rock and the spelling Tango are not found,
  // while the alternative Alt Rock is.
  EXPECT_EQ(GetGenre("rock"), 0);
  EXPECT_EQ(GetGenre("R&B"), 110);
  EXPECT_EQ(GetGenre("Tagno"), 137);
  EXPECT_EQ(GetGenre("Tango"), 0);
  EXPECT_EQ(GetGenre("Vocal"), 147);
  EXPECT_STREQ(GenreMemberName(3), "Acid_Jazz");
  // 148 lies past the last genre, so there is no name.
  EXPECT_EQ(GenreMemberName(148), nullptr);
}

TEST(SummaryLines, PartsComeBackOutOfTheirLines) {
  // Each part is read after its marker and trimmed. Markers may come in any order, as ParseList
  // shows with Frame first, and text without markers gives empty parts.
  auto c = ParseCOMM("Description= note Comment= hello Frame= 4");
  EXPECT_EQ(c.caption, "note");
  EXPECT_EQ(c.item1, "hello");
  EXPECT_EQ(c.item2, "4");
  auto w = ParseWXXX("Description=site URL= http://x Frame= 2");
  EXPECT_EQ(w.caption, "site");
  EXPECT_EQ(w.item1, "http://x");
  EXPECT_EQ(w.item2, "2");
  auto u = ParseUFID("Owner=o Identifier= abc Frame=1");
  EXPECT_EQ(u.caption, "o");
  EXPECT_EQ(u.item1, "abc");
  auto l = ParseList("Frame=3 Content=v Description=d");
  EXPECT_EQ(l.caption, "d");
  EXPECT_EQ(l.item1, "v");
  EXPECT_EQ(l.item2, "3");
  auto none = ParseCOMM("no markers");
  EXPECT_EQ(none.caption, "");
  EXPECT_EQ(none.item1, "");
}

}  // namespace
}  // namespace bexo::model
