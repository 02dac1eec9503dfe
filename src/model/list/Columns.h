#pragma once
// The file list's 30 columns: titles, header-menu captions, widths, which show at start, and the
// texts, static texts and star counts of both rows a file occupies (the one-line file row with its
// check box and the tall detail row beneath it). Everything comes from the song record; nothing here
// touches the file.

#include <optional>
#include <string>

#include "model/song/Song.h"

namespace bexo::model {

constexpr int kColumnCount = 30;

struct TColumnInfo {
  const char* title;
  const char* headerEntry;  // the caption of its entry in the header pop-up
  int width;
  bool visibleAtStart;
};
const TColumnInfo& ColumnInfo(int column);

enum class TRowKind { File, Detail };

struct TListOptions {
  bool staticText = true;   // tgStaticText
  int detailsMode = 0;      // rgDetails: 0 full path and size, 1 file name only
  // How the recording time is written; the window passes the locale's form, the command line ISO.
  std::string (*formatDateTime)(TDateTime) = nullptr;
};

// The normal text of a cell ("\r\n" between lines of a detail cell).
std::string CellText(const TMp3Song& song, TRowKind row, int column, const TListOptions& options);
// The small blue text drawn after the normal text; empty when the cell has none.
std::string CellStaticText(const TMp3Song& song, TRowKind row, int column, const TListOptions& options);
// The star image of a detail row's column 1 (0-5), none when the rating text is not an integer.
std::optional<int> RatingStars(const TMp3Song& song);

// Row heights and fonts.
constexpr int kFileRowHeight = 30, kDetailRowHeight = 150;
constexpr int kFileRowPointSize = 12, kDetailRowPointSize = 10, kStaticTextPointSize = 7;

}  // namespace bexo::model
