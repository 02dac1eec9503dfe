/*
 * Checks the list view's column table, the texts shown for file and detail rows, the static texts
 * controlled by TListOptions, and the star rating read from the popularimeter text. Sample fills
 * one song with distinct values, so each column's source field can be told apart.
 */
#include <gtest/gtest.h>

#include "model/list/Columns.h"

namespace bexo::model {
namespace {

TMp3Song Sample() {
  TMp3Song s;
  s.TPE1_LeadPerformerSoloist = "Artist";
  s.TIT2_TitleSongName = "Title";
  s.TALB_AlbumMovieShowTitle = "Album";
  s.TSTU_Studio = "Studio";
  s.TCOP_CopyRight = "C";
  s.TrackNo = "3";
  s.TrackCount = "12";
  s.TPOS_PartOfSet = "1/2";
  s.DiscNo = "1";
  s.DiscCount = "2";
  s.TCON_GenreCOntentType = "Rock";
  s.Playtime = "03 min 07 sec";
  s.sFileName = "/music/a b/song.mp3";
  s.FileSize = 37833;
  s.TPUB_Publisher = "Label";
  s.BitsPerSample = 16;
  s.TDRC_RecordingTime = EncodeDateTime(2019, 5, 4, 13, 7);
  return s;
}

TEST(Columns, TitlesWidthsAndVisibility) {
  EXPECT_STREQ(ColumnInfo(0).title, "Stream information");
  EXPECT_EQ(ColumnInfo(0).width, 500);
  EXPECT_STREQ(ColumnInfo(24).title, "Lyrics");
  EXPECT_STREQ(ColumnInfo(24).headerEntry, "Lyricist");
  EXPECT_STREQ(ColumnInfo(25).title, "Episone ID");
  EXPECT_STREQ(ColumnInfo(25).headerEntry, "Episode ID");
  int visible = 0;
  // Counts the columns shown before any setting is changed.
  for (int c = 0; c < kColumnCount; ++c) visible += ColumnInfo(c).visibleAtStart;
  EXPECT_EQ(visible, 5);
}

TEST(Columns, FileAndDetailTexts) {
  TMp3Song s = Sample();
  TListOptions o;
  EXPECT_EQ(CellText(s, TRowKind::File, 0, o), "Artist-Title");
  EXPECT_EQ(CellText(s, TRowKind::File, 3, o), "");
  EXPECT_EQ(CellText(s, TRowKind::Detail, 0, o),
            "Album: Album\r\nStudio: Studio\r\nRecording date: 2019-05-04T13:07:00.000\r\nCopyright: C Studio\r\n"
            "Track: 3/12, CD 1/2\r\nGenre: Rock\r\nLength: 03 min 07 sec");
  struct Case {
    int column;
    const char* text;
  } cases[] = {{5, "16"}, {7, ""}, {12, "3 of 12"}, {15, "Album-Artist"}, {19, "1\\2"}, {22, "Label"}, {23, "No"}, {29, ""}};
  for (const auto& c : cases) EXPECT_EQ(CellText(s, TRowKind::Detail, c.column, o), c.text) << c.column;
  // With this recording time, the detail text drops its date line.
  s.TDRC_RecordingTime = EncodeDateTime(1900, 12, 31);
  EXPECT_EQ(CellText(s, TRowKind::Detail, 0, o).find("Recording date"), std::string::npos);
  s.PCNT_PlayCounter = "7";
  EXPECT_NE(CellText(s, TRowKind::Detail, 1, o).find("\r\nPlayed: 7 times"), std::string::npos);
}

TEST(Columns, StaticTextsFollowTheSettings) {
  TMp3Song s = Sample();
  TListOptions o;
  // The default options put the full path in parentheses followed by a size text. detailsMode 1
  // keeps only the file name, and staticText false empties the text for every row kind.
  EXPECT_EQ(CellStaticText(s, TRowKind::File, 0, o), "(/music/a b/song.mp3)- 37 kbs");
  EXPECT_EQ(CellStaticText(s, TRowKind::Detail, 1, o), "/music/a b/song.mp3");
  EXPECT_EQ(CellStaticText(s, TRowKind::Detail, 0, o), "");
  o.detailsMode = 1;
  EXPECT_EQ(CellStaticText(s, TRowKind::File, 0, o), "(song.mp3)");
  o.staticText = false;
  EXPECT_EQ(CellStaticText(s, TRowKind::File, 0, o), "");
  EXPECT_EQ(CellStaticText(s, TRowKind::File, 1, o), "");
}

TEST(Columns, StarsFromThePopularimeterText) {
  struct Case {
    const char* text;
    int stars;  // -1: no image
  } cases[] = {{"0", 0}, {"1", 1}, {"31", 1}, {"32", 2}, {"159", 3}, {"196", 4}, {"255", 5}, {"258", 5}, {"300", 4}, {"-3", 4}, {"x", -1}, {"", -1}};
  // Non-numeric or empty text gives no image, while values above 255 and negative ones still yield
  // a count.
  for (const auto& c : cases) {
    TMp3Song s;
    s.POPM_Popularimete = c.text;
    auto stars = RatingStars(s);
    EXPECT_EQ(stars ? *stars : -1, c.stars) << c.text;
  }
}

}  // namespace
}  // namespace bexo::model
