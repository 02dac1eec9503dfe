/*
 * Reads a file's tag of the kind its path calls for (an ID3v2 tag, a FLAC tag, or the unified tag
 * set) to fill the editor state and its picture list. Open must run first because it sets the file
 * name and loader options that Reload, Plan and Save use. Plan and Save load the file again into a
 * fresh TWork and plan the changes against that copy with PlanSave. Save then checks file access
 * and version confirmation, applies the plan, writes the file, restores its date when asked and
 * reads the record again. The free functions read and write the lyrics and picture files.
 */
#include "model/editor/EditorSession.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/FileInfo.h"
#include "core/Stream.h"
#include "core/Text.h"
#include "formats/flac/FlacTag.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "formats/ogg/OggTag.h"
#include "model/editor/PictureInfo.h"
#include "model/settings/IniFile.h"
#include "tags/ResultCodes.h"
#include "tags/Tags.h"

namespace bexo::model {

const char* const kBusyFileMessage =
    "The file you are trying to save is not available for editing. Check to make sure you have permission to modify "
    "the file or that it is being used by another program, is not \"Read Only\", or is opened in the music player.";
const char* const kVersion22Question =
    "The tag in the file is an ID3v2.2 tag, if you click 'Yes' it will be saved as an ID3v2.3 tag. Do you want to save "
    "the tag?";
const char* const kId3SaveErrorMessage = "Error whilst saving ID3v2 tags to file.";

std::string MissingFileMessage(const std::string& file) { return "Could not locate file " + file; }
std::string SaveErrorMessage(const std::string& file) { return "Error saving file: " + file; }

namespace {

// Any kind other than Missing counts as present, folders included.
bool Exists(const std::string& file) { return fileinfo::KindOf(file) != fileinfo::Kind::Missing; }

// Only the unified path of LoadWork uses these settings.
void ConfigureTags(TTags& tags) {
  tags.ParseCoverArts = true;
  tags.ParseAudioAttributes = true;
  tags.ParseWavPackAudioAttributes = true;
  tags.ParseMusePackAudioAttributes = true;
  if (tags.OggVorbisAndOpusTag) tags.OggVorbisAndOpusTag->ParsePlayTime = true;
}

std::string ResultWords(int code) {
  const char* t = ResultText(code);
  return t ? t : "unknown failure";
}

// 0 when the file can be opened for reading and writing and no other program holds its lock. A
// file nobody may write is read-only, also for the administrator.
int BusyResult(const std::string& file) {
  struct stat st {};
  // When every write bit of the mode is off, the file is reported as not openable even though the
  // open below might succeed for a privileged user.
  if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) return urCannotOpen;
  int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return urCannotOpen;
  // The lock is tried without waiting and is dropped when the descriptor closes. The result only
  // describes the file at the moment of the call.
  int r = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : int(urNoExclusiveAccess);
  ::close(fd);
  return r;
}

}  // namespace

// The tag objects of one Plan or Save call. LoadWork fills only the one its path needs, so Target
// passes null for the other two.
struct TEditorSession::TWork {
  std::unique_ptr<TID3v2Tag> id3;
  std::unique_ptr<TFlacTag> flac;
  std::unique_ptr<TTags> tags;
  TNativeTarget Target(TEditorPath path) { return {path, id3.get(), flac.get(), tags.get()}; }
};

TEditorSession::TEditorSession() = default;
TEditorSession::~TEditorSession() = default;

// The name and options are stored before the existence check, so they are set even when Open
// fails.
bool TEditorSession::Open(const TMp3Song& record, const TLoaderOptions& options, TLog& log, std::string* message) {
  fileName_ = record.sFileName;
  options_ = options;
  if (!Exists(fileName_)) {
    if (message) *message = MissingFileMessage(fileName_);
    return false;
  }
  log.Append("Tag editor started for " + fileName_);
  state = TEditorState();
  ReadFile(record, &log);
  return true;
}

// ReadFile resets the state, so the field locks and the chosen picture type are saved first and
// put back afterwards.
void TEditorSession::Reload(const TMp3Song& record) {
  std::vector<bool> locks;
  for (int i = 0; i < FieldCount(); ++i) locks.push_back(state.Locked(i));
  const uint32_t pictureType = state.currentPictureType;
  ReadFile(record, nullptr);
  for (int i = 0; i < FieldCount(); ++i) state.SetLocked(i, locks[size_t(i)]);
  state.currentPictureType = pictureType;
}

void TEditorSession::ReadFile(const TMp3Song& shown, TLog* log) {
  const TEditorPath path = EditorPathForFile(fileName_);
  // The record read leaves out pictures. ListPictures takes them from the tag objects kept in
  // id3_, flac_ or tags_.
  TLoaderOptions quiet = options_;
  quiet.pictures = false;
  quiet.folderPictures = nullptr;
  id3_.reset();
  flac_.reset();
  tags_.reset();
  TLoadResult read;
  bool failed = false;
  switch (path) {
    case TEditorPath::ID3v2:
      id3_ = std::make_unique<TID3v2Tag>();
      read = LoadMP3File(*id3_, fileName_, quiet);
      // On the MP3 path only result 4 counts as a failure. Other results, such as a file without a
      // tag, still go on with whatever was read.
      failed = read.result == 4;  // the file could not be opened
      break;
    case TEditorPath::FLAC:
      flac_ = std::make_unique<TFlacTag>();
      read = LoadFLACFile(*flac_, fileName_, quiet);
      failed = read.result != 0;
      break;
    default:
      tags_ = std::make_unique<TTags>();
      read = LoadTaggedFile(*tags_, fileName_, quiet);
      failed = read.result != 0;
      break;
  }
  if (log) log->Append((failed ? "Could not load tags for " : "Successfully loaded tags for ") + fileName_);
  // Without a tag of the path's kind every field reads empty, so the record's values (from another
  // tag) are changes a save writes.
  TMp3Song blank;
  const TMp3Song& asRead = read.song ? *read.song : blank;
  const TID3v2Tag* id3 = id3_.get();
  // Gives the language of an ID3v2 frame by its index. The result is empty when no ID3v2 tag is
  // held or the index is out of range.
  state.Reset(path, shown, asRead, [id3](int frame) {
    std::string language, description;
    if (id3 && frame >= 0 && frame < id3->FrameCount()) id3->GetUnicodeContent(frame, language, description);
    return language;
  });
  ListPictures();
  if (log) log->Append("Successfully loaded Cover art ");
}

void TEditorSession::ListPictures() {
  state.pictures.clear();
  // A picture with no bytes is dropped. The MIME type comes from the tag when it has one, else
  // from the bytes, and is lower-cased. The handle is the tag's own index (for ID3v2, the frame
  // index among all frames, so an APIC at frame 5 gets handle 5), while readIndex is the position
  // in the list.
  auto add = [&](int handle, std::vector<uint8_t>&& bytes, const std::string& mime, const std::string& description,
                 uint32_t type) {
    if (bytes.empty()) return;
    const TPictureInfo info = ReadPictureInfo(bytes);
    // The list shows what the program can draw.
    if (info.kind != TPictureKind::JPEG && info.kind != TPictureKind::PNG && info.kind != TPictureKind::GIF &&
        info.kind != TPictureKind::BMP)
      return;
    TEditorPicture p;
    p.handle = handle;
    p.type = type;
    p.description = description;
    p.mime = text::AsciiLower(mime.empty() ? info.MIMEType : mime);
    p.width = info.Width;
    p.height = info.Height;
    p.depth = info.ColorDepth;
    p.colors = info.NoOfColors;
    p.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    p.readIndex = int(state.pictures.size());
    state.pictures.push_back(std::move(p));
  };
  if (id3_) {
    for (int i = 0; i < id3_->FrameCount(); ++i) {
      if (id3_->Frames[size_t(i)]->ID != "APIC") continue;
      std::vector<uint8_t> data;
      std::string mime, description;
      uint32_t type = 0;
      if (id3_->GetUnicodeCoverPictureStream(i, data, mime, description, type)) add(i, std::move(data), mime, description, type);
    }
  } else if (flac_) {
    for (int i = 0; i < flac_->CoverArtCount(); ++i) {
      TFlacPicture p;
      if (flac_->GetCoverArt(i, p)) add(i, std::move(p.Data), p.MIMEType, p.Description, p.PictureType);
    }
  } else if (tags_) {
    for (int i = 0; i < tags_->CoverArtCount(); ++i) {
      const TCoverArt& c = *tags_->CoverArts[size_t(i)];
      // A copy, because add takes the bytes by move and the tag keeps its stream.
      std::vector<uint8_t> data = c.Stream;
      add(i, std::move(data), c.MIMEType, c.Description, c.CoverType);
    }
  }
}

// MajorVersion 3 gives "2.3". Without a loaded ID3v2 tag the result is empty.
std::string TEditorSession::TagVersion() const {
  if (!id3_ || !id3_->Loaded) return {};
  return "2." + std::to_string(id3_->MajorVersion);
}

// Only a loaded ID3v2.2 tag needs the question, because the save writes it as ID3v2.3.
bool TEditorSession::NeedsVersionConfirmation() const { return id3_ && id3_->Loaded && id3_->MajorVersion == 2; }

int TEditorSession::LoadWork(TWork& work) {
  switch (Path()) {
    case TEditorPath::ID3v2: {
      work.id3 = std::make_unique<TID3v2Tag>();
      work.id3->BeginningSearchLength = 128;
      const int r = work.id3->LoadFromFile(fileName_);
      // A file without a tag, or with an empty one, gets its tag from the save.
      if (r == 0 || r == 1 || r == 2 || r == 3) return 0;
      // A translation of 0 becomes urAnyOther, so a failed load never reads as success.
      const int u = TTags::TranslateResult(ttID3v2, r);
      return u ? u : int(urAnyOther);
    }
    case TEditorPath::FLAC: {
      work.flac = std::make_unique<TFlacTag>();
      const int r = work.flac->LoadFromFile(fileName_);
      if (r == 0 || TFlacTag::IsNoTagResult(r)) return 0;
      const int u = TTags::TranslateResult(ttFlac, r);
      return u ? u : int(urAnyOther);
    }
    default: {
      work.tags = std::make_unique<TTags>();
      ConfigureTags(*work.tags);
      const int r = work.tags->LoadFromFile(fileName_);
      // A unified file without a tag is loaded as an empty set that the save fills.
      return r == 0 || r == urNoTag ? 0 : r;
    }
  }
}

// Results are Missing when the file is gone, Failed when it cannot be loaded, Nothing when the
// plan is empty, and otherwise DryRun, meaning ready to write. The work keeps the loaded tag for
// Save to change.
TSaveOutcome TEditorSession::Prepare(const TSaveRequest& request, TWork& work) {
  TSaveOutcome out;
  if (!Exists(fileName_)) {
    out.status = TSaveStatus::Missing;
    out.result = urSourceMissing;
    out.error = ResultWords(urSourceMissing);
    out.message = MissingFileMessage(fileName_);
    return out;
  }
  if (int r = LoadWork(work); r != 0) {
    out.status = TSaveStatus::Failed;
    out.result = r;
    out.error = ResultWords(r);
    out.message = Path() == TEditorPath::ID3v2 ? kId3SaveErrorMessage : SaveErrorMessage(fileName_);
    return out;
  }
  out.plan = PlanSave(state, work.Target(Path()), request.writable);
  out.status = out.plan.Empty() ? TSaveStatus::Nothing : TSaveStatus::DryRun;
  return out;
}

// The loaded work is dropped on return, so the file is never written.
TSaveOutcome TEditorSession::Plan(const TSaveRequest& request) {
  TWork work;
  return Prepare(request, work);
}

TSaveOutcome TEditorSession::Save(const TSaveRequest& request, TLog& log) {
  TWork work;
  TSaveOutcome out = Prepare(request, work);
  // Missing, Failed and Nothing come back unchanged, and so does a ready plan when the request is
  // only a dry run.
  if (out.status != TSaveStatus::DryRun || request.dryRun) return out;
  auto fail = [&](TSaveStatus status, int result, const std::string& error, const std::string& message) {
    out.status = status;
    out.result = result;
    out.error = error;
    out.message = message;
    return std::move(out);
  };
  // The access check runs before the version question, so a busy file is reported even for an
  // ID3v2.2 tag.
  if (int busy = BusyResult(fileName_); busy != 0)
    return fail(TSaveStatus::Busy, busy, ResultWords(busy), kBusyFileMessage);
  if (!out.plan.versionFrom.empty() && !request.confirmVersion)
    return fail(TSaveStatus::NeedsConfirmation, urVersionNotSupported,
                "an ID3v2.2 tag is saved as ID3v2.3 only when confirmed (--yes)", kVersion22Question);

  const std::string failedMessage = Path() == TEditorPath::ID3v2 ? kId3SaveErrorMessage : SaveErrorMessage(fileName_);
  std::string why;
  if (!ApplySavePlan(out.plan, work.Target(Path()), &why)) {
    log.Append("Failed to save tags for   " + fileName_);
    // The cover-art error text is shown as it is. Every other failure shows the general message of
    // the path.
    return fail(TSaveStatus::Failed, urAnyOther, why, why == "Error while adding cover art." ? why : failedMessage);
  }
  // The unified set knows which names now differ from the file; when none does, nothing is written.
  if (Path() == TEditorPath::Unified && !work.tags->Changes().Any()) {
    out.status = TSaveStatus::Nothing;
    return out;
  }
  timespec mtime{};
  // The date is read before writing and restored only after a successful write. If reading it
  // fails, the date is not kept. The FLAC and unified writers also get the flag for their own
  // handling.
  const bool keepDate = request.preserveDate && fileinfo::GetModifiedTime(fileName_, mtime);
  int result = 0;
  switch (Path()) {
    case TEditorPath::ID3v2:
      result = TTags::TranslateResult(ttID3v2, work.id3->SaveToFile(fileName_));
      break;
    case TEditorPath::FLAC:
      work.flac->PreserveDate = request.preserveDate;
      result = TTags::TranslateResult(ttFlac, work.flac->SaveToFile(fileName_));
      break;
    default:
      work.tags->PreserveFileDate = request.preserveDate;
      result = work.tags->SaveToFile(fileName_, ttAutomatic);
      break;
  }
  if (result != 0) {
    log.Append("Failed to save tags for   " + fileName_);
    return fail(TSaveStatus::Failed, result, ResultWords(result), failedMessage);
  }
  if (keepDate) fileinfo::SetModifiedTime(fileName_, mtime);
  log.Append("Successfully saved tags for  " + fileName_);
  out.status = TSaveStatus::Saved;
  // The record is read again the way the list reads it.
  TFileOpener opener;
  opener.options = options_;
  std::string loader;
  TLoadResult r = opener.Read(fileName_, loader);
  if (r.song) {
    r.song->sFileName = fileName_;
    r.song->fSaved = true;
    out.record = std::move(r.song);
  }
  return out;
}

// ---- Files of the lyrics and picture pages ----

bool ReadLyricsFile(const std::string& file, std::string& textOut, std::string* why) {
  // The bytes are read through ReadPictureFileBytes, so the same regular-file check and
  // kMaxPictureBytes limit apply to lyrics.
  std::vector<uint8_t> bytes;
  if (!ReadPictureFileBytes(file, bytes, why)) return false;
  std::string raw(bytes.begin(), bytes.end());
  // A leading UTF-8 byte-order mark is removed before the text is taken as UTF-8 or converted from
  // CP1252.
  if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
  textOut = text::Utf8OrCp1252(raw);
  return true;
}

bool WriteLyricsFile(const std::string& file, const std::string& body, std::string* why) {
  std::string error;
  // The reason is set only on failure.
  if (WriteFileAtomically(file, body, &error)) return true;
  if (why) *why = error;
  return false;
}

bool ExportPicture(const TEditorPicture& picture, const std::string& file, std::string* why) {
  if (!picture.bytes || picture.bytes->empty()) {
    if (why) *why = "the picture holds no bytes";
    return false;
  }
  // The picture bytes are written unchanged through the same atomic write as lyrics.
  return WriteLyricsFile(file, std::string(picture.bytes->begin(), picture.bytes->end()), why);
}

bool ReadPictureFileBytes(const std::string& file, std::vector<uint8_t>& bytes, std::string* why) {
  TOpenResult r;
  auto f = TFileStream::Open(file, TOpenMode::Read, r);
  // The open stream is also checked for a regular file, so a folder or device is refused.
  if (!f || fileinfo::KindOf(file) != fileinfo::Kind::Regular) {
    if (why) *why = file + ": cannot be read";
    return false;
  }
  const int64_t size = f->Size();
  // A negative size reported by the stream is refused the same way as one above kMaxPictureBytes.
  if (size < 0 || size > int64_t(kMaxPictureBytes)) {
    if (why) *why = file + ": too large";
    return false;
  }
  if (!f->ReadAt(0, size_t(size), bytes)) {
    if (why) *why = file + ": cannot be read";
    return false;
  }
  return true;
}

}  // namespace bexo::model
