/*
 * Builds what the song list shows: a fixed table of column titles and widths, the text of each
 * cell for file rows and other rows, the optional static text beside a cell, and a star count
 * taken from the popularimeter value. The cell functions read only the song and options passed in
 * and keep no state, while ColumnInfo guards column indexes before they reach the table.
 */
#include "model/list/Columns.h"

#include <filesystem>

namespace bexo::model {

namespace {

// One entry per column, in column-index order, so CellText's case numbers must stay in step with
// these positions.
const TColumnInfo kColumns[kColumnCount] = {
    {"Stream information", "Stream information", 500, true},
    {"Classification", "Classification", 150, true},
    {"File format", "File format", 150, true},
    {"Involved people", "Involved people", 150, true},
    {"Comments", "Comments", 150, true},
    {"Bits per sample", "Bits per sample", 150, false},
    {"Channel mode", "Channel mode", 150, false},
    {"Codec", "Codec", 150, false},
    {"Duration", "Duration", 150, false},
    {"Bitrate", "Bitrate", 150, false},
    {"Artist", "Artist", 150, false},
    {"Album", "Album", 150, false},
    {"Track number", "Track number", 150, false},
    {"Date", "Date", 150, false},
    {"Genre", "Genre", 150, false},
    {"Album Artist", "Album Artist", 150, false},
    {"Lyricist", "Lyricist", 150, false},
    {"Composer", "Composer", 150, false},
    {"Languages", "Languages", 150, false},
    {"Disc number", "Disc number", 150, false},
    {"Original Album", "Original Album", 150, false},
    {"Original Artist", "Original Artist", 150, false},
    {"Label", "Label", 150, false},
    {"Embeded cover", "Embeded cover", 150, false},
    {"Lyrics", "Lyricist", 150, false},
    {"Episone ID", "Episode ID", 150, false},
    {"Podcast category", "Podcast Category", 150, false},
    {"Podcast url", "Podcast URL", 150, false},
    {"Season number", "Season number", 150, false},
    {"Video kind", "Video kind", 150, false},
};

const char* kCRLF = "\r\n";

// Gives the year when DecodeDateTime succeeds and 0 otherwise, so a date that cannot be decoded
// reads as year 0.
int YearOf(TDateTime d) {
  int y, m, day, h, mi, s, ms;
  return DecodeDateTime(d, y, m, day, h, mi, s, ms) ? y : 0;
}

}  // namespace

// An index outside 0..kColumnCount-1 gets a static empty entry with width 0, so the caller always
// receives a valid reference and never reads past the table.
const TColumnInfo& ColumnInfo(int column) {
  static const TColumnInfo kNone{"", "", 0, false};
  return column >= 0 && column < kColumnCount ? kColumns[column] : kNone;
}

std::string CellText(const TMp3Song& s, TRowKind row, int column, const TListOptions& o) {
  // A File row shows only "artist-title" in column 0, and every other column of that row is empty.
  if (row == TRowKind::File) return column == 0 ? s.TPE1_LeadPerformerSoloist + "-" + s.TIT2_TitleSongName : "";
  switch (column) {
    case 0: {
      std::string t = "Album: " + s.TALB_AlbumMovieShowTitle + kCRLF + "Studio: " + s.TSTU_Studio + kCRLF;
      // Dates before 1901, and undecodable ones (year 0), leave out the recording-date line
      // entirely.
      if (YearOf(s.TDRC_RecordingTime) >= 1901) {
        // A caller-supplied formatter wins; without one the date is shown in ISO form.
        std::string when = o.formatDateTime ? o.formatDateTime(s.TDRC_RecordingTime) : FormatIsoDateTime(s.TDRC_RecordingTime);
        t += "Recording date: " + when + kCRLF;
      }
      t += "Copyright: " + s.TCOP_CopyRight + " " + s.TSTU_Studio + kCRLF + "Track: " + s.TrackNo + "/" + s.TrackCount +
           ", CD " + s.TPOS_PartOfSet + kCRLF + "Genre: " + s.TCON_GenreCOntentType + kCRLF + "Length: " + s.Playtime;
      return t;
    }
    case 1: {
      std::string t = s.TMED_MediaType + kCRLF + "Mood: " + s.TMOO_Mood + kCRLF + "Situation: " + s.Situation + kCRLF +
                      "Preference: " + s.Preference + kCRLF + "Tempo: " + s.Tempo;
      // The play count line is added only when a counter was read, so an empty counter leaves no
      // dangling "Played:" text.
      if (!s.PCNT_PlayCounter.empty()) t += std::string(kCRLF) + "Played: " + s.PCNT_PlayCounter + " times";
      return t;
    }
    case 2: return "Format profile: " + s.TYP_layer + kCRLF + "Channel: " + s.ChannelMode + kCRLF + "~" + s.MediaConfig;
    case 3: return s.TIPL_PeopleInvolved + kCRLF + "Composer: " + s.TCOM_Composer;
    case 4: return s.ClassCommentComment;
    // The stream's own bits per sample; formats without them show nothing.
    case 5: return s.BitsPerSample > 0 ? std::to_string(s.BitsPerSample) : std::string();
    case 6: return s.ChannelMode;
    case 8: return s.Playtime;
    case 9: return "~" + s.MediaConfig;
    case 10: return s.TPE1_LeadPerformerSoloist;
    case 11: return s.TALB_AlbumMovieShowTitle;
    case 12: return s.TrackNo + " of " + s.TrackCount;
    case 13: return s.TYER_Year;
    case 14: return s.TCON_GenreCOntentType;
    case 15: return s.TALB_AlbumMovieShowTitle + "-" + s.TPE1_LeadPerformerSoloist;
    case 16: return s.TEXT_Lyricist;
    case 17: return s.TCOM_Composer;
    case 18: return s.TLAN_Language;
    case 19: return s.DiscNo + "\\" + s.DiscCount;
    case 20: return s.TOAL_OriginalAlbumMovieShotTitle;
    case 21: return s.TOPE_OriginalArtistPerformer;
    case 22: return s.TPUB_Publisher;
    case 23: return s.AlbumArtDisplay == -1 ? "No" : "Yes";
    case 24: return s.Lyrics;
    case 25: return s.Tempo;
    // Any column with no case here gets empty text.
    default: return {};
  }
}

std::string CellStaticText(const TMp3Song& s, TRowKind row, int column, const TListOptions& o) {
  // Static text is off unless the options enable it, and then every cell returns empty.
  if (!o.staticText) return {};
  if (column == 1) return s.sFileName;
  if (column == 0 && row == TRowKind::File) {
    if (o.detailsMode == 1) return "(" + std::filesystem::path(s.sFileName).filename().string() + ")";
    // FileSize is divided by 1000 in integer arithmetic, so 4,500,999 bytes shows as "4500 kbs".
    return "(" + s.sFileName + ")- " + std::to_string(s.FileSize / 1000) + " kbs";
  }
  return {};
}

std::optional<int> RatingStars(const TMp3Song& s) {
  int32_t v = 0;
  if (!StrToInt32(s.POPM_Popularimete, v)) return std::nullopt;
  if (v == 0) return 0;
  if (v >= 1 && v <= 31) return 1;
  if (v >= 32 && v <= 95) return 2;
  if (v >= 96 && v <= 159) return 3;
  if (v >= 160 && v <= 223) return 4;
  if (v >= 224 && v <= 258) return 5;
  return 4;
}

}  // namespace bexo::model
