#pragma once
// The song record: a flat snapshot of one file's tags and stream attributes, taken when the file is
// added to the list. The list, the inspector, the editors and renaming read the record, never the file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/song/Conversions.h"
#include "model/song/Pictures.h"

namespace bexo::model {

// One frame of the comment, user-link, unique-identifier or user-text lists. The parts stay apart so
// that a value containing "Frame=" or "Comment=" can never shift another part; the summary line the
// editors parse is built from them only for display.
struct TSummaryItem {
  std::string description;  // UFID: the owner
  std::string value;        // comment text, URL, identifier or user text
  int frameIndex = -1;
};
enum class TSummaryKind { Comment, UserLink, UniqueFileID, UserText };
std::string SummaryLine(TSummaryKind kind, const TSummaryItem& item);

// The text fields, in declaration order. X(name) once each.
#define BEXO_SONG_TEXT_FIELDS(X)                                                                          \
  X(Version) X(Situation) X(Preference) X(Tempo)                                                          \
  X(AENC_AudioEncryption) X(Quality) X(APIC_AttachedPicture) X(COMM_Comments) X(COMR_CommercialFrame)     \
  X(ENCR_Encryption_Method_Registration) X(EQUA_Equalization) X(ETCO_EventTimingCodes)                    \
  X(GEOB_GeneralEncapsulationObject) X(GRID_GroupIdentificationRegistration) X(IPLS_InvolvedPeopleLists)  \
  X(LINK_LinkedInformation) X(MCDI_MusicCDIdentifier) X(MLLT_MPEGLocationLookupTable)                     \
  X(OWNE_OwnerShipFrame) X(PRIV_PrivateFrame) X(PCNT_PlayCounter) X(POPM_Popularimete)                    \
  X(POSS_PositionSyncFrame) X(RBUF_RecommendedBuffer_Size) X(RVAD_Relative_VolumeAdjustment)              \
  X(RVRB_Reverb) X(SYLT_SynchronisedLyrisText) X(SYTC_SynchronizedTempoCodes)                             \
  X(TALB_AlbumMovieShowTitle) X(TBPM_BeatsPerMinute) X(TMOO_Mood) X(TPRO_Producer) X(TCOM_Composer)       \
  X(TCON_GenreCOntentType) X(TCOP_CopyRight) X(TDAT_Date) X(TDLY_PlaylistDelay) X(TENC_EncodedBy)         \
  X(TEXT_Lyricist) X(TFLT_FileType) X(TIPL_PeopleInvolved) X(TMCL_PlayedInstruments)                      \
  X(TMEC_MusicianCredits) X(TIME_Time) X(TIT1_ContentGroupDescription) X(TIT2_TitleSongName)              \
  X(TIT3_SubTitleDescription) X(TKEY_InitialKey) X(TLAN_Language) X(TLEN_Length) X(TMED_MediaType)        \
  X(TOAL_OriginalAlbumMovieShotTitle) X(TOFN_OriginalFileName) X(TOLY_OriginalLyricist)                   \
  X(TOPE_OriginalArtistPerformer) X(TORY_OriginalReleaseYear) X(TOWN_FileOwnerLicensee)                   \
  X(TPE1_LeadPerformerSoloist) X(TPE2_BandOrchestraAccompaniment) X(TPE3_Conductor)                       \
  X(TPE4_InterpretedRemix) X(TPOS_PartOfSet) X(TXXX_PartOfSeries) X(TPUB_Publisher) X(TRCK_TrackInfo)     \
  X(TSST_AlbumSubTitle) X(TRSN_InternetRadioStationName) X(TRSO_InternetRadioStationOwner) X(TSIZ_Size)   \
  X(TSRC_RecordingCode) X(TSSE_HardwareSoftwareSettings) X(TYER_Year) X(TXXX_UserText)                    \
  X(UFID_UniqueFileID) X(USER_TermsofUse) X(USLT_UnsyncLyrics) X(WCOM_CommercialInfo) X(WCOP_Copyright)   \
  X(WOAF_OfficialWebpage) X(WOAR_OfficialArtistWebpage) X(WOAS_OffiialAudioSourceWebpage)                 \
  X(WORS_InternetRadioStationPage) X(WPAY_Payment) X(Playtime) X(WPUB_PublisherWebpage)                   \
  X(WXXX_User_Link) X(COMM_Catalog) X(TSOT_SortOrder) X(TSOP_SortArtist) X(TSO2_AlbumArtistSortOrder)     \
  X(DiscNo) X(DiscCount) X(TSOA_SortAlbum) X(TSTU_Studio) X(ClassCommentComment)                          \
  X(ClassCommentDescription) X(Lyrics) X(LyricsDescription) X(LyricsLanguage) X(sFileName) X(AlbumArtist) \
  X(TYP_layer) X(MediaConfig) X(ChannelMode) X(TrackNo) X(TrackCount) X(TKEY_KeyType)

#define BEXO_SONG_DATE_FIELDS(X) \
  X(TDRC_RecordingTime) X(TRDC_RecordingDate1) X(TDRL_ReleaseDate) X(TRDA_RecordingDates) X(TDOR_OriginalReleaseDate)

#define BEXO_SONG_NUMBER_FIELDS(X)                                                                      \
  X(Rating) X(pPopularity) X(pQuality) X(Genre) X(AlbumArtDisplay) X(Popularity) X(QualityIndex)         \
  X(ReleaseType) X(PopularityIndex) X(QualityImageIndex) X(RatingImageIndex) X(PopularityImageIndex)     \
  X(Frames) X(FLAC_Rating) X(BitsPerSample) X(FileSize)

#define BEXO_SONG_PLAIN_LIST_FIELDS(X) X(UnSynchLyrics) X(InvolvedPeople) X(InstrumentArtist)
#define BEXO_SONG_SUMMARY_LIST_FIELDS(X) X(Comments) X(UFID) X(TXXX) X(WXXX)

struct TMp3Song {
#define BEXO_DECLARE_TEXT(n) std::string n;
  BEXO_SONG_TEXT_FIELDS(BEXO_DECLARE_TEXT)
#undef BEXO_DECLARE_TEXT

  bool fNoCover = true;
  TRating Rating = UnRated;
  TPopularity pPopularity = NotRated;
  TQuality pQuality = NotSet;
  uint8_t Genre = 0;

  TDateTime TDRC_RecordingTime = 0, TRDC_RecordingDate1 = 0, TDRL_ReleaseDate = 0, TRDA_RecordingDates = 0,
            TDOR_OriginalReleaseDate = 0;

  // 0 when the record has a thumbnail (kept with the record in `Thumbnail`), -1 when none.
  int32_t AlbumArtDisplay = -1;
  int32_t Popularity = 0;
  int32_t QualityIndex = 0;
  int32_t ReleaseType = 0;
  int32_t PopularityIndex = 0;
  int32_t QualityImageIndex = 0, RatingImageIndex = 0, PopularityImageIndex = 0;
  int32_t Frames = 0;
  int32_t FLAC_Rating = 0;
  // The stream's bits per sample (0 when the format has none) and the file size in bytes, both
  // taken at load so that painting the list never touches the file.
  int32_t BitsPerSample = 0;
  int64_t FileSize = 0;

  std::vector<std::string> UnSynchLyrics, InvolvedPeople, InstrumentArtist;
  std::vector<TSummaryItem> Comments, UFID, TXXX, WXXX;

  // The file's own front picture, null when the file gave none; and where the thumbnail comes from
  // (the front picture or a folder picture), null when the file has no thumbnail.
  std::shared_ptr<const TCoverPicture> CoverArtFront;
  std::shared_ptr<TThumbnailSource> Thumbnail;

  bool fSaved = false;
  // Which loader built the record: "mp3", "flac" or "unified".
  std::string Loader;

  // The display lines of a summary list.
  static std::vector<std::string> Lines(TSummaryKind kind, const std::vector<TSummaryItem>& items);
};

// Reflection over the record's fields by name, for the command line, the inspector and tests.
enum class TSongFieldKind { Text, Date, Number, List, Boolean };
struct TSongField {
  const char* name;
  TSongFieldKind kind;
  std::string (*text)(const TMp3Song&);                      // Text
  TDateTime (*date)(const TMp3Song&);                        // Date
  int64_t (*number)(const TMp3Song&);                        // Number
  std::vector<std::string> (*list)(const TMp3Song&);         // List (summary lists as display lines)
  bool (*boolean)(const TMp3Song&);                          // Boolean
};
const std::vector<TSongField>& SongFields();
const TSongField* FindSongField(const std::string& name);

}  // namespace bexo::model
