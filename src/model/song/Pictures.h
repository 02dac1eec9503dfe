#pragma once
// The picture a file row's thumbnail is made from, and the rules that choose it: the file's own
// front picture, or else a picture file found in the file's folder. Decoding and scaling are the
// window layer's; here is only which picture, which size and which fit.
//
// Nothing is written anywhere: pictures are read into memory and converted there, so loading never
// puts working files into the user's music folders and two loads never race over one file name.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bexo {
class TID3v2Tag;
class TFlacTag;
class TTags;
}

namespace bexo::model {

using TPictureBytes = std::vector<uint8_t>;

// What the record remembers of the file's own front picture.
struct TCoverPicture {
  std::string MIMEType;
  std::string Description;
  uint32_t CoverType = 0;
  int64_t Size = 0;  // bytes
};

enum class TPictureOrigin { Embedded, Folder };
// Stretch: exactly the thumbnail size of the settings, aspect ratio not kept. Fit: into a fixed
// 150 x 150 box, aspect ratio kept and centred (the unified loader's pictures).
enum class TThumbnailFit { Stretch, Fit };
constexpr int kFitBoxSize = 150;

// Where a record's thumbnail comes from, and the thumbnail once the window layer has made it. It
// belongs to the record, so removing or reordering records can never show one file's picture on
// another file's row.
struct TThumbnailSource {
  TPictureOrigin origin = TPictureOrigin::Embedded;
  TThumbnailFit fit = TThumbnailFit::Stretch;
  std::string file;    // the audio file (embedded) or the picture file (folder)
  std::string loader;  // "mp3", "flac" or "unified": how an embedded picture is read again
  std::string MIMEType;
  // The picture's bytes, kept only until the thumbnail is made (and not at all for large pictures);
  // ReadThumbnailBytes reads them again when a thumbnail must be remade.
  std::shared_ptr<const TPictureBytes> bytes;
  // The thumbnail as the window layer made it, and the size it was made at.
  std::shared_ptr<void> image;
  int width = 0, height = 0;
};

// Pictures up to this size stay in memory with the record until the thumbnail is made.
constexpr size_t kKeepPictureBytesUpTo = 64 * 1024;
// Nothing larger is read as a picture.
constexpr size_t kMaxPictureBytes = 32 * 1024 * 1024;

struct TThumbnailSize {
  int width = 0, height = 0;
};
// The size a thumbnail is made at, for the settings' spWidth x spHeight.
TThumbnailSize ThumbnailSizeFor(const TThumbnailSource& source, int spWidth, int spHeight);

// A picture of w x h fitted into a box: a landscape picture takes the full width, any other the full
// height; the other side is proportional (truncated) and the picture is centred.
struct TFitRect {
  int x = 0, y = 0, width = 0, height = 0;
};
TFitRect FitInto(int pictureWidth, int pictureHeight, int boxWidth, int boxHeight);

// The MIME types the MP3 and FLAC loaders make a thumbnail of (compared in lower case): JPEG, PNG
// and BMP.
bool IsThumbnailMIMEType(const std::string& mime);

// The folder-picture fallback. The picture files (".png", ".jpg", ".jpeg", ".bmp", any letter case)
// in the file's folder, then in each immediate sub-folder, each folder's files in byte order.
std::vector<std::string> FolderPictureCandidates(const std::string& folder);
// The folder picture of the collection folder clicked last serves the files of that folder only.
bool FolderCoverArtServes(const std::string& folderCoverArt, const std::string& audioFile);
// The chosen picture: `folderCoverArt` when it serves the file; else, with no candidate, "No Poster.png" in
// `programFolder`; else the first candidate whose name below the folder contains "FRONT", "FOLDER"
// or "POSTER" (any letter case), else the first candidate. Empty when nothing exists.
std::string ChooseFolderPicture(const std::string& audioFile, const std::string& folderCoverArt,
                                const std::string& programFolder);

// Which of a file's pictures is its front picture: the first of type 3 "Cover (front)", else the
// first one. -1 when there is none.
int FrontPictureIndex(const std::vector<uint32_t>& pictureTypes);
// The same choice among the APIC frames of an ID3v2 tag; the frame's index, -1 when none.
int FrontPictureFrame(const TID3v2Tag& tag);
int FrontFlacPicture(const TFlacTag& tag);
int FrontCoverArt(const TTags& tags);

// Reads a picture file whole (capped); null when it cannot be read or is empty.
std::shared_ptr<const TPictureBytes> ReadPictureFile(const std::string& path);
// The source's picture bytes again: the picture file, or the file's own front picture read afresh.
std::shared_ptr<const TPictureBytes> ReadThumbnailBytes(const TThumbnailSource& source);

// Folder pictures chosen and read once per folder during a load, shared by the records of a folder.
class TFolderPictures {
 public:
  struct TEntry {
    std::string path;
    std::shared_ptr<const TPictureBytes> bytes;
  };
  const TEntry& Lookup(const std::string& audioFile, const std::string& folderCoverArt, const std::string& programFolder);
  void Forget() { byFolder_.clear(); }

 private:
  std::map<std::string, TEntry> byFolder_;
};

// The folder of the running program ("No Poster.png" is looked for there).
std::string ProgramFolder();

}  // namespace bexo::model
