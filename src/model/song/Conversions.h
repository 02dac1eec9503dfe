#pragma once
// Value conversions shared by the file list, the inspector and the editors: play times, dates held as
// day counts from 30 December 1899 (the time of day as the fraction), rating, popularity, quality and
// release-type classes, and genre ordinals.

#include <cstdint>
#include <string>
#include <string_view>

namespace bexo::model {

// ---- Play times ----
// "03 min 07 sec": seconds rounded half to even; a negative, non-finite or absurd time counts as 0.
std::string MakePlayTime(double seconds);
// "01:02:03.45" from milliseconds; 4294967295 counts as 0.
std::string FormatPlayTimeMS(int64_t milliseconds);

// ---- Numbers ----
// True when the text is an optional sign and digits whose value fits in 32 bits.
bool IsStrInt(std::string_view text);
bool StrToInt32(std::string_view text, int32_t& out);

// ---- Dates ----
using TDateTime = double;  // days since 1899-12-30; a negative count's fraction is still the time
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0);
bool DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second, int& ms);
// "YYYY-MM-DDTHH:MM:SS.mmm"
std::string FormatIsoDateTime(TDateTime value);
// ISO dates ("2019-05-04", "2019-05-04T13:07:00", "2019-05-04 13:07") are dates in any locale.
bool IsStringDate(std::string_view text);
bool ParseDate(std::string_view text, TDateTime& out);
// 1 January of the year that leads the text at 01:01:01.001 ("2019-05-04" gives 2019); year 1899 when
// the text holds no year from 1 to 9999.
TDateTime MakeDate(std::string_view text);
// The hidden default of a new record's dates: 1 January 1880, 13:07.
constexpr TDateTime kDefaultRecordDate = -7303.546533032408;

// ---- Classes ----
enum TRating : uint8_t { UnRated = 0, OneStar, TwoStars, ThreeStars, FourStars, FiveStars };
enum TPopularity : uint8_t { NotRated = 0, BelowKnown, Known, BelowWellKnown, WellKnown, BelowFamous, Famous, VeryFamous };
enum TQuality : uint8_t { NotSet = 0, Poor, Fair, Good, VeryGood, Excellent };

TRating GetRating(int value);
int GetRatingAsIndex(std::string_view text);
// The star class of a RATING item's value: the editors' star values 102, 127, 153, 178, 255 give
// 1-5 stars; any other value is classed by its band.
TRating GetRatingFromItemValue(int value);
TPopularity GetPopularity(int value);
// 0 when the text is missing or not a number.
int GetPopularityAsIndex(std::string_view text);
std::string GetPopularityFromindex(int index);
int GetQuality(int value);
std::string GetReleaseTypeAsText(int code);
int GetReleaseTypeAsIndex(int code);

// ---- Genres ----
constexpr int kGenreCount = 148;
const char* GenreMemberName(int ordinal);  // "Acid_Jazz"
int GetGenre(std::string_view text);

// ---- Summary lines of the record's lists ----
struct TSummaryParts {
  std::string caption, item1, item2;
};
TSummaryParts ParseCOMM(std::string_view line);
TSummaryParts ParseWXXX(std::string_view line);
TSummaryParts ParseUFID(std::string_view line);
TSummaryParts ParseList(std::string_view line);

}  // namespace bexo::model
