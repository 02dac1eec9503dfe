/*
 * Builds one song record (TMp3Song) from an audio file by one of three paths: the ID3v2 reader for
 * MP3, the FLAC reader, or the unified tag set for every other format. Each loader first loads the
 * tag object it is given, returns only a result code when that fails, and otherwise fills a record
 * that it hands back in TLoadResult. The FLAC and unified paths start from the same defaulted
 * record and share FillFromItems, which reads named items through a getter supplied by the caller.
 * Pictures come last: an embedded picture becomes the front picture and thumbnail source, and when
 * there is none the MP3 and FLAC paths fall back to a picture from the file's folder.
 */
#include "model/song/Loaders.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include "core/Stream.h"
#include "core/Text.h"
#include "formats/common/FileKind.h"
#include "formats/flac/FlacTag.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "formats/ogg/OggTag.h"
#include "formats/wma/WMATag.h"
#include "tags/ResultCodes.h"
#include "tags/Tags.h"

namespace bexo::model {

namespace {

// Returns 0 rather than throwing when the size cannot be read, because the non-throwing error_code
// overload is used.
int64_t FileSizeOf(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(std::filesystem::path(path), ec);
  return ec ? 0 : int64_t(size);
}

// A play time a file can state without being absurd: up to a thousand days.
double SanePlayTime(double seconds) {
  // NaN, infinities, negatives and anything above 86,400,000 seconds all become 0, so a damaged
  // header gives "no play time" instead of an absurd one.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 1000.0 * 86400) return 0;
  return seconds;
}

// Dates that do not convert, or whose year lies outside 1-9999, keep what the record holds.
void ReadDate(const std::string& text, TDateTime& field) {
  // Blank text leaves the field as it is, so a record keeps its starting date when a tag has no
  // such value.
  if (text::Trim(text).empty()) return;
  TDateTime d;
  // A full date that ParseDate accepts wins; the year-only check below is only a fallback.
  if (ParseDate(text, d)) {
    field = d;
    return;
  }
  std::string t = text::Trim(text);
  // The fallback takes exactly four leading digits not followed by a fifth: "1987" and
  // "1987-13-45" qualify, "19870" does not.
  if (t.size() >= 4 && std::isdigit((unsigned char)t[0]) && std::isdigit((unsigned char)t[1]) &&
      std::isdigit((unsigned char)t[2]) && std::isdigit((unsigned char)t[3]) &&
      (t.size() == 4 || !std::isdigit((unsigned char)t[4]))) {
    int year = std::stoi(t.substr(0, 4));
    // The whole trimmed text goes to MakeDate, not just the four digits; a year of 0000 leaves the
    // field unchanged.
    if (year >= 1 && year <= 9999) field = MakeDate(t);
  }
}

// 0 when the value cannot be decoded, which the MP3 loader's "year below 1900" test also treats as
// a missing date.
int YearOf(TDateTime d) {
  int y, m, day, h, mi, s, ms;
  return DecodeDateTime(d, y, m, day, h, mi, s, ms) ? y : 0;
}

// Splits at the first '/' and trims both halves: " 3 / 12" gives "3" and "12". Without a '/',
// second is left untouched, so callers see whatever it held before.
void SplitPair(const std::string& text, std::string& first, std::string& second) {
  auto slash = text.find('/');
  if (slash == std::string::npos) {
    first = text::Trim(text);
    return;
  }
  first = text::Trim(text.substr(0, slash));
  second = text::Trim(text.substr(slash + 1));
}

// Any version the switch does not name falls back to plain "MPEG".
std::string MpegVersionText(TMPEGVersion v) {
  switch (v) {
    case tmpegv1: return "MPEG 1";
    case tmpegv2: return "MPEG 2";
    case tmpegv25: return "MPEG 2.5";
    default: return "MPEG";
  }
}

const char* ChannelModeText(TMPEGChannelMode m) {
  switch (m) {
    case tmpegcmMono: return "Mono";
    case tmpegcmDualChannel: return "Dual Channel";
    case tmpegcmJointStereo: return "Joint Stereo";
    case tmpegcmStereo: return "Stereo";
    default: return "Unknown";
  }
}

// The text of one frame, read by its kind; empty when the frame cannot be read.
std::string FrameText(const TID3v2Tag& tag, int index) {
  try {
    // Any exception from the frame readers is caught below and turned into an empty string, so one
    // bad frame never aborts a load.
    const TID3v2Frame* f = tag.Frames[size_t(index)];
    if (!f->Readable()) return {};
    std::string description, language, owner;
    // UFID is checked before the kind switch and returns only the identifier; the owner is read
    // and dropped.
    if (f->ID == "UFID") return tag.GetUFID(index, owner);
    switch (FrameKindOf(f->ID)) {
      case ftText: {
        // Several values of a version 2.4 frame read as one "/"-joined text, as version 2.3 stores them.
        std::vector<std::string> values;
        // When the frame does not yield a value list, its single text is returned instead.
        if (!tag.GetUnicodeTextMultiple(index, values)) return tag.GetUnicodeText(index);
        std::string t;
        // Values {"Rock", "Pop"} become "Rock/Pop"; one value comes back with no slash.
        for (size_t i = 0; i < values.size(); ++i) t += (i ? "/" : "") + values[i];
        return t;
      }
      case ftUserText: return tag.GetUnicodeUserDefinedTextInformation(index, description);
      case ftContent: return tag.GetUnicodeContent(index, language, description);
      case ftList: return tag.GetUnicodeListFrameText(index);
      case ftURL: return tag.GetURL(index);
      case ftUserURL: return tag.GetUnicodeUserDefinedURLLink(index, description);
      // A play counter frame reads as its decimal count, e.g. "42".
      case ftCounter: return std::to_string(tag.GetPlayCount(index));
      default: return {};
    }
  } catch (...) {
    return {};
  }
}

// Index of the first frame with this ID, or -1 when there is none; later duplicates are ignored.
int FirstFrame(const TID3v2Tag& tag, const char* id) {
  for (int i = 0; i < tag.FrameCount(); ++i)
    if (tag.Frames[size_t(i)]->ID == id) return i;
  return -1;
}

std::string FirstFrameText(const TID3v2Tag& tag, const char* id) {
  int i = FirstFrame(tag, id);
  return i < 0 ? std::string() : FrameText(tag, i);
}

// The starting record for the FLAC and unified loaders: no cover, popularimeter "0", no album-art
// choice (-1), rating image 5, and all five date fields set to the options' default date so an
// unread date keeps that value.
std::unique_ptr<TMp3Song> NewItemRecord(const TLoaderOptions& o) {
  auto s = std::make_unique<TMp3Song>();
  s->fNoCover = true;
  s->POPM_Popularimete = "0";
  s->AlbumArtDisplay = -1;
  s->RatingImageIndex = 5;
  s->TDRC_RecordingTime = s->TRDC_RecordingDate1 = s->TDRL_ReleaseDate = s->TRDA_RecordingDates =
      s->TDOR_OriginalReleaseDate = o.defaultDate;
  return s;
}

using TItemGetter = std::function<std::string(const char*)>;
using TListGetter = std::function<std::vector<std::string>(const char*)>;

// Tries the names in the order given and returns the first non-empty value, or an empty string
// when every name is empty or absent.
std::string FirstOf(const TItemGetter& get, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    std::string v = get(n);
    if (!v.empty()) return v;
  }
  return {};
}

// The items both the FLAC and the unified loader read.
void FillFromItems(TMp3Song& s, const TItemGetter& get, bool flac) {
  s.TIT2_TitleSongName = get("TITLE");
  s.TPE1_LeadPerformerSoloist = get("ARTIST");
  s.TALB_AlbumMovieShowTitle = get("ALBUM");
  s.TCON_GenreCOntentType = get("GENRE");
  s.Genre = uint8_t(GetGenre(s.TCON_GenreCOntentType));
  // The year's source order differs by path: FLAC tries DATE then YEAR, the unified set
  // RELEASEDATE, YEAR, RECORDINGDATE, then DATE.
  s.TYER_Year = flac ? FirstOf(get, {"DATE", "YEAR"}) : FirstOf(get, {"RELEASEDATE", "YEAR", "RECORDINGDATE", "DATE"});
  s.COMM_Comments = get("COMMENT");
  s.ClassCommentComment = s.COMM_Comments;
  s.AlbumArtist = get("ALBUMARTIST");
  // A non-empty "ALBUM ARTIST" overrides "ALBUMARTIST"; an empty one leaves the first reading in
  // place.
  std::string spaced = get("ALBUM ARTIST");
  if (!spaced.empty()) s.AlbumArtist = spaced;
  s.TCOM_Composer = get("COMPOSER");
  s.TIT3_SubTitleDescription = get("SUBTITLE");
  s.TCOP_CopyRight = get("COPYRIGHT");
  s.TPE4_InterpretedRemix = get("MIXARTIST");
  s.TIT1_ContentGroupDescription = get("GROUPING");
  s.TPOS_PartOfSet = get("PARTOFSERIES");
  s.TXXX_PartOfSeries = s.TPOS_PartOfSet;
  s.TBPM_BeatsPerMinute = get("BPM");
  s.TKEY_InitialKey = get("KEY");
  s.TPE3_Conductor = get("CONDUCTOR");
  s.TEXT_Lyricist = get("LYRICIST");
  s.TPRO_Producer = get("PRODUCED");
  s.TSTU_Studio = get("STUDIO");
  s.TPUB_Publisher = FirstOf(get, {"LABEL", "PUBLISHER"});
  s.TENC_EncodedBy = get("ENCODEDBY");
  s.TSSE_HardwareSoftwareSettings = get("SOFTWARESETTINGS");
  s.COMM_Catalog = get("CATALOGNUMBER");
  s.TSRC_RecordingCode = get("ISRC");
  s.TSST_AlbumSubTitle = get("DISCSUBTITLE");
  s.TLAN_Language = get("LANGUAGE");
  s.TMED_MediaType = get("MEDIA");
  s.TMOO_Mood = get("MOOD");
  s.Preference = get("PREFERENCE");
  s.Tempo = get("TEMPO");
  s.Situation = get("SITUATION");
  s.TSOP_SortArtist = get("ARTISTSORT");
  s.TSO2_AlbumArtistSortOrder = get("ALBUMARTISTSORT");
  s.TSOA_SortAlbum = get("ALBUMSORT");
  s.TSOT_SortOrder = get("TITLESORT");
  s.TOPE_OriginalArtistPerformer = get("ORIGINALARTIST");
  s.TOAL_OriginalAlbumMovieShotTitle = get("ORIGINALTITLE");
  s.TOLY_OriginalLyricist = get("ORIGINALLYRICIST");
  s.TOFN_OriginalFileName = get("ORIGINALFILENAME");
  s.TORY_OriginalReleaseYear = get("ORIGINALRELEASEYEAR");
  s.WXXX_User_Link = get("URL");
  s.WOAR_OfficialArtistWebpage = get("ARTISTURL");
  s.WOAF_OfficialWebpage = get("AUDIOFILEURL");
  s.WPUB_PublisherWebpage = get("PUBLISHERURL");
  s.WORS_InternetRadioStationPage = FirstOf(get, {"RADIOURL", "RADIOSTATIONURL"});
  s.WCOP_Copyright = get("COPYRIGHTURL");
  s.WOAS_OffiialAudioSourceWebpage = get("OFFICIALAUDIOSOURCEURL");
  s.WCOM_CommercialInfo = get("BUYCDURL");
  s.WPAY_Payment = get("PAYMENTURL");
  s.TOWN_FileOwnerLicensee = get("FILEOWNER");
  s.TRSN_InternetRadioStationName = get("RADIOSTATIONNAME");
  s.TRSO_InternetRadioStationOwner = get("RADIOSTATIONOWNER");

  // Numbers: anything that is not an integer in range counts as unset.
  int32_t v = 0;
  std::string releaseType = get("RELEASETYPE");
  // Release type must be an integer from 0 to 14 and quality (below) one from 0 to 5; anything
  // else, including an empty item, becomes 0.
  s.ReleaseType = StrToInt32(releaseType, v) && v >= 0 && v <= 14 ? v : 0;
  std::string popularity = get("POPULARITY");
  s.Popularity = StrToInt32(popularity, v) ? v : 0;
  s.pPopularity = GetPopularity(s.Popularity);
  s.PopularityIndex = GetPopularityAsIndex(popularity);
  s.Quality = get("QUALITY");
  s.QualityIndex = StrToInt32(s.Quality, v) && v >= 0 && v <= 5 ? v : 0;
  s.pQuality = TQuality(s.QualityIndex);
  std::string rating = get("RATING");
  // Only the text after the first '=' is kept, so "x=80" reads as "80", while a plain "80" is kept
  // whole.
  if (auto eq = rating.find('='); eq != std::string::npos) rating = rating.substr(eq + 1);
  // When the rating does not parse, Rating and FLAC_Rating keep their starting values and
  // POPM_Popularimete stays "0".
  if (StrToInt32(text::Trim(rating), v)) {
    s.Rating = GetRatingFromItemValue(v);
    s.POPM_Popularimete = text::Trim(rating);
    s.FLAC_Rating = v;
  }

  // Track and disc: the first spelling present; "n/m" in a number item is split.
  std::string trackNo, trackCount, discNo, discCount;
  std::string track = FirstOf(get, {"TRACKNUMBER", "TRACK"});
  // "3/12" gives track "3" and count "12"; a total item, when present, replaces the count taken
  // from the slash.
  SplitPair(track, trackNo, trackCount);
  std::string totalTracks = FirstOf(get, {"TOTALTRACKS", "TRACKTOTAL"});
  if (!totalTracks.empty()) trackCount = totalTracks;
  std::string disc = FirstOf(get, {"DISCNUMBER", "DISC"});
  SplitPair(disc, discNo, discCount);
  std::string totalDiscs = FirstOf(get, {"TOTALDISCS", "DISCTOTAL"});
  if (!totalDiscs.empty()) discCount = totalDiscs;
  s.TrackNo = trackNo;
  s.TrackCount = trackCount;
  s.DiscNo = discNo;
  s.DiscCount = discCount;
  // FLAC keeps the track item verbatim and reads its dates only from RELEASEYEAR, which sets both
  // the release date and the recording time.
  if (flac) {
    s.TRCK_TrackInfo = track;
    s.TMCL_PlayedInstruments = get("TMCL");
    std::string releaseYear = get("RELEASEYEAR");
    if (IsStringDate(releaseYear)) {
      ReadDate(releaseYear, s.TDRL_ReleaseDate);
      ReadDate(releaseYear, s.TDRC_RecordingTime);
    }
  } else {
    // The unified path rebuilds the track text from its parts: number "3" with count "12" gives
    // "3/12", and with no count "3/".
    s.TRCK_TrackInfo = s.TrackNo + "/" + s.TrackCount;
    ReadDate(get("RELEASEDATE"), s.TDRL_ReleaseDate);
    ReadDate(get("RECORDINGDATE"), s.TDRC_RecordingTime);
    ReadDate(get("ORIGINALRELEASEDATE"), s.TDOR_OriginalReleaseDate);
  }
}


// The file's own picture becomes the record's front picture and the thumbnail's source.
void TakeEmbeddedPicture(TMp3Song& s, const std::string& loader, TThumbnailFit fit, std::vector<uint8_t>&& data,
                         const std::string& mime, const std::string& description, uint32_t coverType) {
  auto front = std::make_shared<TCoverPicture>();
  front->MIMEType = mime;
  front->Description = description;
  front->CoverType = coverType;
  // The size is taken before the bytes are moved away below.
  front->Size = int64_t(data.size());
  s.CoverArtFront = std::move(front);
  s.fNoCover = false;
  auto source = std::make_shared<TThumbnailSource>();
  source->origin = TPictureOrigin::Embedded;
  source->fit = fit;
  source->file = s.sFileName;
  source->loader = loader;
  source->MIMEType = mime;
  // Large pictures are read again when drawn rather than held by every listed record.
  if (data.size() <= kKeepPictureBytesUpTo) source->bytes = std::make_shared<const TPictureBytes>(std::move(data));
  s.Thumbnail = std::move(source);
  // 0 marks that the record now has a picture to show.
  s.AlbumArtDisplay = 0;
}

// No usable picture in the file: a picture file of its folder gives the thumbnail, while the record
// keeps no front picture of its own.
void TakeFolderPicture(TMp3Song& s, const TLoaderOptions& o) {
  s.fNoCover = true;
  s.CoverArtFront = nullptr;
  TFolderPictures local;
  // Without a shared cache from the caller, a local one is used that lasts only for this call, so
  // nothing is remembered between files.
  TFolderPictures& pictures = o.folderPictures ? *o.folderPictures : local;
  const TFolderPictures::TEntry& e = pictures.Lookup(s.sFileName, o.folderCoverArt, o.programFolder);
  // When no folder picture is found, the record stays coverless and gets no thumbnail.
  if (e.path.empty() || !e.bytes) return;
  auto source = std::make_shared<TThumbnailSource>();
  source->origin = TPictureOrigin::Folder;
  source->fit = TThumbnailFit::Stretch;
  source->file = e.path;
  source->MIMEType = "";
  source->bytes = e.bytes;
  s.Thumbnail = std::move(source);
  s.AlbumArtDisplay = 0;
}

}  // namespace

// Pads only texts shorter than two characters: "3" becomes "03", an empty text becomes "0", while
// "12" and "123" are returned unchanged.
std::string LeadingZero(const std::string& text, bool on) {
  return on && text.size() < 2 ? "0" + text : text;
}

TLoadResult LoadMP3File(TID3v2Tag& tag, const std::string& fileName, const TLoaderOptions& options) {
  TLoadResult out;
  // Set before loading, as it must take effect during LoadFromFile.
  tag.BeginningSearchLength = 128;
  int r = tag.LoadFromFile(fileName);
  // A nonzero load result is passed back as is, with no record.
  if (r != 0) {
    out.result = r;
    return out;
  }
  auto s = std::make_unique<TMp3Song>();
  TMp3Song& song = *s;
  song.Loader = "mp3";
  song.Frames = tag.FrameCount();
  song.AlbumArtDisplay = -1;
  // Falls back to the file system when the tag reports no size.
  song.FileSize = tag.FileSize > 0 ? tag.FileSize : FileSizeOf(fileName);
  song.TIT2_TitleSongName = "Song name: not specified";
  song.TALB_AlbumMovieShowTitle = "Album: not specified";
  song.TSTU_Studio = "Studio: not specified";
  song.TPUB_Publisher = "Publisher: not specified";
  song.TRCK_TrackInfo = "Track no.: not specified";
  song.TPOS_PartOfSet = "Part of set: not specified";
  song.TCON_GenreCOntentType = "Content type: not specified";
  song.TMED_MediaType = "Media type: not specified";
  song.TYP_layer = "MPEG layer: not spcified";
  song.ChannelMode = "Channel mode: not specified ";
  song.MediaConfig = "Media config.: not specified media";
  // Frames are decompressed before any text is read from them.
  tag.DeCompressAllFrames();

  const TStreamAttributes& a = tag.Attributes;
  // Seconds become milliseconds: 215.5 s gives 215500 ms to format.
  song.Playtime = FormatPlayTimeMS(int64_t(SanePlayTime(a.PlayTime) * 1000));
  song.POPM_Popularimete = "0";
  // Major 3 and minor 0 give "3.0".
  song.Version = std::to_string(tag.MajorVersion) + "." + std::to_string(tag.MinorVersion);
  song.sFileName = fileName;

// Each use assigns the field the text of the first frame with that ID, or an empty string when the
// tag has none, replacing the placeholder texts set above for such fields.
#define BEXO_FRAME(field, id) song.field = FirstFrameText(tag, id);
  BEXO_FRAME(TMOO_Mood, "TMOO") BEXO_FRAME(TSTU_Studio, "TSTU") BEXO_FRAME(TPRO_Producer, "TPRO")
  BEXO_FRAME(AENC_AudioEncryption, "AENC") BEXO_FRAME(COMM_Comments, "COMM") BEXO_FRAME(COMR_CommercialFrame, "COMR")
  BEXO_FRAME(ENCR_Encryption_Method_Registration, "ENCR") BEXO_FRAME(EQUA_Equalization, "EQUA")
  BEXO_FRAME(ETCO_EventTimingCodes, "ETCO") BEXO_FRAME(GEOB_GeneralEncapsulationObject, "GEOB")
  BEXO_FRAME(GRID_GroupIdentificationRegistration, "GRID") BEXO_FRAME(IPLS_InvolvedPeopleLists, "IPLS")
  BEXO_FRAME(LINK_LinkedInformation, "LINK") BEXO_FRAME(MCDI_MusicCDIdentifier, "MCDI")
  BEXO_FRAME(MLLT_MPEGLocationLookupTable, "MLLT") BEXO_FRAME(OWNE_OwnerShipFrame, "OWNE")
  BEXO_FRAME(PRIV_PrivateFrame, "PRIV") BEXO_FRAME(PCNT_PlayCounter, "PCNT") BEXO_FRAME(POSS_PositionSyncFrame, "POSS")
  BEXO_FRAME(RBUF_RecommendedBuffer_Size, "RBUF") BEXO_FRAME(RVAD_Relative_VolumeAdjustment, "RVAD")
  BEXO_FRAME(RVRB_Reverb, "RVRB") BEXO_FRAME(SYLT_SynchronisedLyrisText, "SYLT")
  BEXO_FRAME(SYTC_SynchronizedTempoCodes, "SYTC") BEXO_FRAME(TALB_AlbumMovieShowTitle, "TALB")
  BEXO_FRAME(TBPM_BeatsPerMinute, "TBPM") BEXO_FRAME(TCOM_Composer, "TCOM") BEXO_FRAME(TCOP_CopyRight, "TCOP")
  BEXO_FRAME(TDAT_Date, "TDAT") BEXO_FRAME(TMCL_PlayedInstruments, "TMCL") BEXO_FRAME(TDLY_PlaylistDelay, "TDLY")
  BEXO_FRAME(TENC_EncodedBy, "TENC") BEXO_FRAME(TEXT_Lyricist, "TEXT") BEXO_FRAME(TFLT_FileType, "TFLT")
  BEXO_FRAME(TIME_Time, "TIME") BEXO_FRAME(TIT1_ContentGroupDescription, "TIT1") BEXO_FRAME(TIT2_TitleSongName, "TIT2")
  BEXO_FRAME(TIT3_SubTitleDescription, "TIT3") BEXO_FRAME(TLAN_Language, "TLAN") BEXO_FRAME(TLEN_Length, "TLEN")
  BEXO_FRAME(TMED_MediaType, "TMED") BEXO_FRAME(TOAL_OriginalAlbumMovieShotTitle, "TOAL")
  BEXO_FRAME(TOFN_OriginalFileName, "TOFN") BEXO_FRAME(TOLY_OriginalLyricist, "TOLY")
  BEXO_FRAME(TOPE_OriginalArtistPerformer, "TOPE") BEXO_FRAME(TORY_OriginalReleaseYear, "TORY")
  BEXO_FRAME(TOWN_FileOwnerLicensee, "TOWN") BEXO_FRAME(TPE1_LeadPerformerSoloist, "TPE1")
  BEXO_FRAME(TPE2_BandOrchestraAccompaniment, "TPE2") BEXO_FRAME(TPE3_Conductor, "TPE3")
  BEXO_FRAME(TPE4_InterpretedRemix, "TPE4") BEXO_FRAME(TPOS_PartOfSet, "TPOS") BEXO_FRAME(TSST_AlbumSubTitle, "TSST")
  BEXO_FRAME(TPUB_Publisher, "TPUB") BEXO_FRAME(TRCK_TrackInfo, "TRCK") BEXO_FRAME(TRSN_InternetRadioStationName, "TRSN")
  BEXO_FRAME(TRSO_InternetRadioStationOwner, "TRSO") BEXO_FRAME(TSIZ_Size, "TSIZ") BEXO_FRAME(TSRC_RecordingCode, "TSRC")
  BEXO_FRAME(TSSE_HardwareSoftwareSettings, "TSSE") BEXO_FRAME(TYER_Year, "TYER") BEXO_FRAME(UFID_UniqueFileID, "UFID")
  BEXO_FRAME(USER_TermsofUse, "USER") BEXO_FRAME(USLT_UnsyncLyrics, "USLT") BEXO_FRAME(WCOM_CommercialInfo, "WCOM")
  BEXO_FRAME(WCOP_Copyright, "WCOP") BEXO_FRAME(WOAF_OfficialWebpage, "WOAF") BEXO_FRAME(WOAR_OfficialArtistWebpage, "WOAR")
  BEXO_FRAME(WOAS_OffiialAudioSourceWebpage, "WOAS") BEXO_FRAME(WORS_InternetRadioStationPage, "WORS")
  BEXO_FRAME(WPAY_Payment, "WPAY") BEXO_FRAME(WPUB_PublisherWebpage, "WPUB") BEXO_FRAME(TMEC_MusicianCredits, "TMEC")
  BEXO_FRAME(TIPL_PeopleInvolved, "TIPL") BEXO_FRAME(TSOT_SortOrder, "TSOT") BEXO_FRAME(TSOP_SortArtist, "TSOP")
  BEXO_FRAME(TSO2_AlbumArtistSortOrder, "TSO2") BEXO_FRAME(TSOA_SortAlbum, "TSOA") BEXO_FRAME(TKEY_InitialKey, "TKEY")
#undef BEXO_FRAME
  // Version 2.4 tags carry the year only inside the recording time.
  if (FirstFrame(tag, "TYER") < 0) song.TYER_Year = FirstFrameText(tag, "TDRC");

  // Popularimeter: the last one counts.
  uint8_t ratingByte = 0;
  // Every readable POPM frame is read; each successful read overwrites the rating byte, so the
  // last one counts, and 0 remains when none reads.
  for (int i = 0; i < tag.FrameCount(); ++i) {
    if (tag.Frames[size_t(i)]->ID != "POPM" || !tag.Frames[size_t(i)]->Readable()) continue;
    std::string email;
    uint8_t rating = 0;
    int64_t count = 0;
    if (tag.GetPopularimeter(i, email, rating, count)) ratingByte = rating;
  }
  song.POPM_Popularimete = std::to_string(ratingByte);
  song.Rating = GetRating(ratingByte);

  // The placeholder genre text is replaced only when a TCON frame exists; the genre number is then
  // derived from whichever text remains.
  if (FirstFrame(tag, "TCON") >= 0)
    song.TCON_GenreCOntentType = DecodeGenreReferences(FirstFrameText(tag, "TCON"));
  song.Genre = uint8_t(GetGenre(song.TCON_GenreCOntentType));

  // Disc: a number without "/" is the disc number.
  if (song.TPOS_PartOfSet.empty()) song.TPOS_PartOfSet = "0/0";
  // "2/3" gives disc "2" of "3"; a bare "2" sets only the disc number, and the count keeps its
  // prior value until the empty checks below set "0".
  SplitPair(song.TPOS_PartOfSet, song.DiscNo, song.DiscCount);
  // The disc count is cut to its first five characters.
  if (song.DiscCount.size() > 5) song.DiscCount = song.DiscCount.substr(0, 5);
  if (song.DiscNo.empty()) song.DiscNo = "0";
  if (song.DiscCount.empty()) song.DiscCount = "0";
  // With leading zeros on, the part-of-set text is rebuilt from the padded parts: "1/2" becomes
  // "01/02".
  if (options.leadingZero) {
    song.DiscNo = LeadingZero(song.DiscNo, true);
    song.DiscCount = LeadingZero(song.DiscCount, true);
    song.TPOS_PartOfSet = song.DiscNo + "/" + song.DiscCount;
  }

  // Track.
  if (song.TRCK_TrackInfo.find('/') == std::string::npos) {
    // A track number without '/' is kept as written: no padding, and TrackCount is not touched.
    song.TrackNo = song.TRCK_TrackInfo;
  } else {
    // "3/12" gives "03" and "12" with leading zeros on.
    SplitPair(song.TRCK_TrackInfo, song.TrackNo, song.TrackCount);
    song.TrackNo = LeadingZero(song.TrackNo, options.leadingZero);
    song.TrackCount = LeadingZero(song.TrackCount, options.leadingZero);
  }

  // Dates.
  ReadDate(FirstFrameText(tag, "TRDA"), song.TRDA_RecordingDates);
  // The frames' own dates replace the record's values only when they read as dates.
  ReadDate(FirstFrameText(tag, "TDRC"), song.TDRC_RecordingTime);
  int32_t year = 0;
  // A TYER of 1 to 9999 replaces the recording time when that time has a year below 1900 or cannot
  // be decoded: TYER "1987" with no TDRC gives a date built from year 1987.
  if (StrToInt32(song.TYER_Year, year) && year >= 1 && year <= 9999 && YearOf(song.TDRC_RecordingTime) < 1900)
    song.TDRC_RecordingTime = EncodeDateTime(year, 1, 1, 1, 1, 1, 1);
  ReadDate(FirstFrameText(tag, "TDOR"), song.TDOR_OriginalReleaseDate);
  ReadDate(FirstFrameText(tag, "TDRL"), song.TDRL_ReleaseDate);

  // The album artist here joins album title and lead performer with a space: album "X" by "Y"
  // gives "X Y".
  song.AlbumArtist = song.TALB_AlbumMovieShowTitle + " " + song.TPE1_LeadPerformerSoloist;

  // Frames walked in order: lists, comment and lyrics, the summary lists. The comment is the first
  // COMM that does not hold one of the editor's own values (a catalog number is no comment).
  song.COMM_Comments.clear();
  bool haveComment = false, haveLyrics = false;
  bool havePopularity = false;
  // The comment read by the frame macro was cleared just above, so only this loop decides it.
  for (int i = 0; i < tag.FrameCount(); ++i) {
    const TID3v2Frame* f = tag.Frames[size_t(i)];
    if (!f->Readable()) continue;
    const std::string& id = f->ID;
    std::string description, language, owner;
    try {
      if (id == "TIPL" || id == "TMCL") {
        std::vector<std::string> list;
        if (tag.GetUnicodeListFrame(i, list))
          for (auto& v : list) (id == "TIPL" ? song.InvolvedPeople : song.InstrumentArtist).push_back(v);
      } else if (id == "COMM") {
        std::string text = tag.GetUnicodeContent(i, language, description);
        if (description == "MusicMatch_Situation") {
          song.Situation = text;
        } else if (description == "MusicMatch_Preference") {
          song.Preference = text;
        } else if (description == "MusicMatch_Tempo") {
          song.Tempo = text;
        } else if (description == "Catalog Number") {
          song.COMM_Catalog = text;
        } else if (description == "Songs-DB_Preference") {
          // These quality texts map to indexes 1 to 5: "Good copy" gives 3; any other text leaves
          // the index as it was.
          static const char* kQualities[] = {"Poor copy", "Fair copy", "Good copy", "Very good copy", "Excellent copy"};
          for (int q = 0; q < 5; ++q)
            if (text == kQualities[q]) song.QualityIndex = q + 1;
        } else {
          // Only the first ordinary COMM sets the comment, but every one with a description is
          // also kept in the comment list with its frame index.
          if (!haveComment) {
            haveComment = true;
            song.COMM_Comments = song.ClassCommentComment = text;
            song.ClassCommentDescription = description;
          }
          if (!description.empty()) song.Comments.push_back({description, text, i});
        }
      } else if (id == "USLT" && !haveLyrics) {
        haveLyrics = true;
        song.Lyrics = tag.GetUnicodeContent(i, language, description);
        song.LyricsDescription = description;
        song.LyricsLanguage = language;
        song.UnSynchLyrics.push_back(song.Lyrics);
      } else if (id == "UFID") {
        // Each UFID frame is kept with its owner and frame index.
        std::string identifier = tag.GetUFID(i, owner);
        song.UFID.push_back({owner, identifier, i});
      } else if (id == "WXXX") {
        std::string url = tag.GetUnicodeUserDefinedURLLink(i, description);
        // Every WXXX frame is listed, while the single link field ends up with the last one read.
        song.WXXX_User_Link = url;
        song.WXXX.push_back({description, url, i});
      } else if (id == "TXXX") {
        std::string value = tag.GetUnicodeUserDefinedTextInformation(i, description);
        int32_t n = 0;
        if (description == "#Helium Obscure") {
          // Only the first such TXXX frame is taken, and then only when its value is an integer.
          if (!havePopularity) {
            havePopularity = true;
            if (StrToInt32(value, n)) {
              song.Popularity = n;
              song.pPopularity = GetPopularity(n);
              song.PopularityIndex = GetPopularityAsIndex(value);
            }
          }
        } else if (description == "#Helium2 ReleaseType") {
          // A release type outside 0 to 14 leaves the earlier value.
          if (StrToInt32(value, n) && n >= 0 && n <= 14) song.ReleaseType = n;
        } else if (description == "#Helium2 PartOfSeries") {
          song.TXXX_PartOfSeries = value;
        } else {
          song.TXXX.push_back({description, value, i});
        }
      }
    } catch (...) {
      // A frame that cannot be read leaves its field empty.
    }
  }
  // The index gathered from the COMM frames is mapped to the record's quality value.
  song.pQuality = TQuality(GetQuality(song.QualityIndex));

  // Stream attributes.
  const TMPEGHeader& h = a.MPEGInfo;
  // An unknown layer is shown as text; otherwise the version text is followed by the layer's enum
  // value as a number.
  song.TYP_layer = h.Layer == tmpeglUnknown ? std::string("Unknown layer")
                                            : MpegVersionText(h.Version) + " Layer " + std::to_string(int(h.Layer));
  song.Quality = std::to_string(h.Quality);
  // A 192 kbps stream reads as "VBR 192 kbps" when variable, else "Bit rate: 192 kbps".
  song.MediaConfig = h.VBR ? "VBR " + std::to_string(a.BitRate) + " kbps" : "Bit rate: " + std::to_string(a.BitRate) + " kbps";
  song.ChannelMode = ChannelModeText(h.ChannelMode);
  song.BitsPerSample = 0;

  // Picture: the front cover (else the first APIC frame) when it holds a picture we can show, else
  // the folder's.
  bool picture = !options.pictures;
  // With pictures off, picture starts true, so neither the embedded nor the folder picture is
  // read; otherwise the index from FrontPictureFrame is used, and -1 skips to the folder.
  if (int apic = picture ? -1 : FrontPictureFrame(tag); apic >= 0) {
    std::vector<uint8_t> data;
    std::string mime, description;
    uint32_t coverType = 0;
    try {
      // The picture is used only when it reads, holds bytes and has a MIME type fit for a
      // thumbnail; a failed read or a throw falls through to the folder picture.
      if (tag.GetUnicodeCoverPictureStream(apic, data, mime, description, coverType) && !data.empty() &&
          IsThumbnailMIMEType(mime)) {
        TakeEmbeddedPicture(song, "mp3", TThumbnailFit::Stretch, std::move(data), mime, description, coverType);
        picture = true;
      }
    } catch (...) {
    }
  }
  if (!picture) TakeFolderPicture(song, options);

  out.song = std::move(s);
  return out;
}

TLoadResult LoadFLACFile(TFlacTag& tag, const std::string& fileName, const TLoaderOptions& options) {
  TLoadResult out;
  // The record is built before loading so its starting values come from the options.
  auto s = NewItemRecord(options);
  s->Loader = "flac";
  int r = tag.LoadFromFile(fileName);
  // A "no tag" result is not a failure: the record is still built, with empty items.
  if (r != 0 && !TFlacTag::IsNoTagResult(r)) {
    out.result = TTags::TranslateResult(ttFlac, r);
    // A FLAC code that translates to 0 becomes urAnyOther, so a failed load never reports success.
    if (out.result == 0) out.result = urAnyOther;
    return out;
  }
  TMp3Song& song = *s;
  // Items are read by name from the FLAC tag; the true flag selects the FLAC year, track and date
  // rules.
  FillFromItems(song, [&](const char* n) { return tag.ReadFrameByNameAsText(n); }, true);
  song.Playtime = MakePlayTime(SanePlayTime(tag.Playtime()));
  song.Frames = tag.Count();
  song.sFileName = fileName;
  song.FileSize = tag.FileSize > 0 ? tag.FileSize : FileSizeOf(fileName);
  for (auto& c : tag.Tags) {
    try {
      std::vector<std::string> lines;
      // The people lists are pairs: one "function=name" line each.
      if (text::SameText(c.Name, "TIPL") && c.GetAsList(lines))
        song.InvolvedPeople.insert(song.InvolvedPeople.end(), lines.begin(), lines.end());
      else if (text::SameText(c.Name, "TMCL") && c.GetAsList(lines))
        song.InstrumentArtist.insert(song.InstrumentArtist.end(), lines.begin(), lines.end());
      else if (text::SameText(c.Name, "LYRICS")) song.UnSynchLyrics.push_back(c.Value);
    } catch (...) {
    }
  }
  switch (tag.StreamType) {
    case fstNativeFlac: song.TYP_layer = "Free Lossless Audio Codec"; break;
    case fstOggFlac: song.TYP_layer = "Ogg Flac"; break;
    default: song.TYP_layer = "Unknown"; break;
  }
  // Integer division: 44100 Hz reads as "44 KHz".
  song.MediaConfig = std::to_string(tag.SampleRate / 1000) + " KHz";
  std::string mode;
  // For 2 channels in a valid stream this gives "2 Channels Stereo FLAC"; when Valid() is false
  // the mode word is left empty.
  if (tag.Valid()) mode = tag.Channels == 1 ? "Mono" : tag.Channels == 2 ? "Stereo" : "Multi Channel";
  song.ChannelMode = std::to_string(tag.Channels) + " Channels " + mode + " FLAC";
  song.BitsPerSample = tag.BitsPerSample;
  bool picture = !options.pictures;
  TFlacPicture cover;
  // FrontFlacPicture chooses the picture; it must read, hold bytes and carry a thumbnail MIME
  // type, else the folder picture is tried.
  if (!picture && tag.GetCoverArt(FrontFlacPicture(tag), cover) && !cover.Data.empty() && IsThumbnailMIMEType(cover.MIMEType)) {
    TakeEmbeddedPicture(song, "flac", TThumbnailFit::Stretch, std::move(cover.Data), cover.MIMEType, cover.Description,
                        cover.PictureType);
    picture = true;
  }
  if (!picture) TakeFolderPicture(song, options);
  out.song = std::move(s);
  return out;
}

TLoadResult LoadTaggedFile(TTags& tags, const std::string& fileName, const TLoaderOptions& options) {
  TLoadResult out;
  auto s = NewItemRecord(options);
  s->Loader = "unified";
  // These parse switches are set before LoadFromFile because the stream attributes are read during
  // the load.
  if (tags.OggVorbisAndOpusTag) tags.OggVorbisAndOpusTag->ParsePlayTime = true;
  tags.ParseMusePackAudioAttributes = true;
  tags.ParseWavPackAudioAttributes = true;
  tags.ParseAudioAttributes = true;
  // A nonzero load result returns with no record.
  int r = tags.LoadFromFile(fileName);
  if (r != 0) {
    out.result = r;
    return out;
  }
  // The attribute set is read through a reference; the values taken from it below may be replaced
  // by the stream scan.
  const TSourceAudioAttributes& a = *tags.SourceAudioAttributes;
  TMp3Song& song = *s;
  FillFromItems(song, [&](const char* n) { return tags.GetTag(n); }, false);
  song.Frames = tags.Count();
  song.sFileName = fileName;
  // The size always comes from the file system here, not from the tag set.
  song.FileSize = FileSizeOf(fileName);
  bool wma = tags.LoadedKind == fkWMA;
  for (auto& t : tags.Tags) {
    std::vector<std::string> lines;
    if (text::SameText(t->Name, "TIPL") || text::SameText(t->Name, "TMCL")) {
      t->GetAsList(lines);
      auto& list = text::SameText(t->Name, "TIPL") ? song.InvolvedPeople : song.InstrumentArtist;
      // Unlike the FLAC path, empty list lines are dropped.
      for (auto& l : lines)
        if (!l.empty()) list.push_back(l);
    } else if (text::SameText(t->Name, "LYRICS")) song.UnSynchLyrics.push_back(t->Value);
  }
  // A negative bit rate is clamped to 0 before it becomes unsigned.
  uint32_t sampleRate = a.SamplesPerSec(), bitRate = uint32_t(std::max(0, a.BitRate()));
  uint16_t channels = a.Channels();
  double playTime = a.PlayTime();
  if (sampleRate == 0) {
    // An MPEG file without an ID3v2 tag: the set describes no stream, so read its first frames.
    TOpenResult opened;
    if (auto file = TFileStream::Open(fileName, TOpenMode::Read, opened)) {
      // 16 KiB of buffering for the kind detection and header scan that follow.
      TBufferedStream stream(*file, 16 * 1024);
      TFileKind kind = DetectFileKind(stream);
      // Back to the start, as detection has moved the position.
      stream.Seek(0);
      // The MPEG frames are searched from the end of any leading ID3v2 tag.
      int64_t tagEnd = LeadingID3v2Size(stream);
      TStreamAttributes attributes;
      ReadStreamAttributes(stream, kind, tagEnd, attributes);
      // The scan's values replace the set's only for an MPEG stream with a sample rate; mono gives
      // 1 channel, any other mode 2.
      if (attributes.SourceFileType == sftMPEG && attributes.MPEGInfo.SampleRate > 0) {
        sampleRate = attributes.MPEGInfo.SampleRate;
        bitRate = attributes.BitRate;
        channels = attributes.MPEGInfo.ChannelMode == tmpegcmMono ? 1 : 2;
        playTime = attributes.PlayTime;
      }
    }
    // Fails with urFormatNotSupported only when no tag loaded, the kind is unknown and no sample
    // rate was found, whether or not the file opened.
    if (!tags.Loaded && tags.LoadedKind == fkUnknown && sampleRate == 0) {
      out.result = urFormatNotSupported;
      return out;
    }
  }
  song.Playtime = MakePlayTime(SanePlayTime(playTime));
  // A 320 kbps file reads as "320 kbs".
  song.MediaConfig = std::to_string(bitRate) + " kbs";
  if (wma && tags.WMATag)
    song.TYP_layer = tags.WMATag->CodecInfo + " " + tags.WMATag->CodecDescription;
  else
    song.TYP_layer = std::to_string(sampleRate) + "Hz";
  song.ChannelMode = std::to_string(channels);
  song.BitsPerSample = a.BitsPerSample();
  // Picture: the set's front cover (else its first), fitted into 150 x 150 whatever the thumbnail settings say. A file
  // without one gets no thumbnail (no folder picture either).
  if (const int front = options.pictures ? FrontCoverArt(tags) : -1; front >= 0) {
    // The stated format wins; otherwise it is detected from the picture bytes.
    TCoverArt& c = *tags.CoverArts[size_t(front)];
    const TTagPictureFormat f = c.PictureFormat != tpfUnknown ? c.PictureFormat : TTags::PictureStreamType(c.Stream);
    if (!c.Stream.empty() && (f == tpfJPEG || f == tpfPNG || f == tpfBMP || f == tpfGIF)) {
      std::string mime = c.MIMEType;
      // A missing MIME type is filled from the format, e.g. PNG gives "image/png".
      if (mime.empty()) mime = f == tpfJPEG ? "image/jpeg" : f == tpfPNG ? "image/png" : f == tpfBMP ? "image/bmp" : "image/gif";
      // A copy is moved into the record, so the tag set keeps its own picture bytes.
      std::vector<uint8_t> data = c.Stream;
      TakeEmbeddedPicture(song, "unified", TThumbnailFit::Fit, std::move(data), mime, c.Description, c.CoverType);
    }
  }
  out.song = std::move(s);
  return out;
}

}  // namespace bexo::model
