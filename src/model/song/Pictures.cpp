/*
 * Chooses and reads the picture a song row's thumbnail is built from. It can be the audio file's
 * own front picture, read through the ID3v2, FLAC or general tag readers, which prefer picture
 * type 3. Otherwise it is a picture file from the audio file's folder or its immediate
 * sub-folders, or "No Poster.png" beside the program. TFolderPictures caches the chosen folder
 * picture and its bytes under a per-folder key, so the records of one folder share one read until
 * Forget is called. ReadThumbnailBytes reads the bytes again whenever a thumbnail must be remade,
 * and two helpers give the thumbnail size and the centred fit rectangle.
 */
#include "model/song/Pictures.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/Text.h"
#include "formats/flac/FlacTag.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "tags/Tags.h"

namespace fs = std::filesystem;

namespace bexo::model {

TThumbnailSize ThumbnailSizeFor(const TThumbnailSource& source, int spWidth, int spHeight) {
  // Fit sources always get the fixed box, whatever the settings say; only Stretch uses spWidth x
  // spHeight.
  if (source.fit == TThumbnailFit::Fit) return {kFitBoxSize, kFitBoxSize};
  return {spWidth, spHeight};
}

TFitRect FitInto(int pw, int ph, int bw, int bh) {
  TFitRect r;
  // Any non-positive side gives an all-zero rectangle rather than a division by zero.
  if (pw <= 0 || ph <= 0 || bw <= 0 || bh <= 0) return r;
  // Example: a 300x200 picture in a 150x150 box gets width 150 and height 150*200/300 = 100, at x
  // 0 and y 75-50 = 25. A square picture takes the else branch and fills the height. The int64_t
  // products keep large sizes from overflowing int.
  if (pw > ph) {
    r.width = bw;
    r.height = int(int64_t(bw) * ph / pw);
  } else {
    r.height = bh;
    r.width = int(int64_t(bh) * pw / ph);
  }
  r.x = bw / 2 - r.width / 2;
  r.y = bh / 2 - r.height / 2;
  return r;
}

bool IsThumbnailMIMEType(const std::string& mime) {
  // Trimming and lower-casing let " Image/JPEG " match as well.
  const std::string m = text::AsciiLower(text::Trim(mime));
  // BMP pictures get a thumbnail too: a file whose only picture is a bitmap has an embedded cover,
  // and the list says so.
  return m == "image/jpeg" || m == "image/jpg" || m == "image/png" || m == "image/bmp";
}

namespace {

bool IsPictureName(const fs::path& p) {
  // The extension is upper-cased, so "cover.Jpg" and "scan.JPEG" both count.
  const std::string ext = text::AsciiUpper(p.extension().string());
  return ext == ".PNG" || ext == ".JPG" || ext == ".JPEG" || ext == ".BMP";
}

// With `folders` set, this collects sub-folders; otherwise it collects picture files. A folder
// that can't be opened gives an empty list, an iteration error keeps what was gathered so far, and
// an entry whose status can't be read is skipped.
std::vector<fs::path> Entries(const fs::path& folder, bool folders) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code sec;
    const fs::file_status link = it->symlink_status(sec);
    if (sec) continue;
    if (folders) {
      // Links to folders are not followed, as in every other walk.
      if (fs::is_directory(link)) out.push_back(it->path());
    } else if (IsPictureName(it->path())) {
      // Picture symlinks are followed and kept only when their target is a regular file, so broken
      // links and links to folders drop out.
      fs::file_status target = fs::is_symlink(link) ? it->status(sec) : link;
      if (!sec && fs::is_regular_file(target)) out.push_back(it->path());
    }
  }
  // Sorting makes the order independent of the order in which the directory lists its entries.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// Top-level pictures come first, then each sub-folder's pictures in sorted sub-folder order. The
// search goes one level deep only.
std::vector<std::string> FolderPictureCandidates(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& p : Entries(folder, false)) out.push_back(p.string());
  for (const auto& sub : Entries(folder, true))
    for (const auto& p : Entries(sub, false)) out.push_back(p.string());
  return out;
}

bool FolderCoverArtServes(const std::string& folderCoverArt, const std::string& audioFile) {
  if (folderCoverArt.empty()) return false;
  // Both paths are normalised before their parent folders are compared, so "a/./x.mp3" is served
  // by "a/cover.jpg".
  return fs::path(folderCoverArt).lexically_normal().parent_path() == fs::path(audioFile).lexically_normal().parent_path();
}

std::string ChooseFolderPicture(const std::string& audioFile, const std::string& folderCoverArt,
                                const std::string& programFolder) {
  std::error_code ec;
  // Returns the path only if it is a regular file right now, otherwise empty. Filesystem errors
  // land in `ec` and read as "missing".
  auto existing = [&ec](const std::string& p) { return !p.empty() && fs::is_regular_file(fs::path(p), ec) ? p : std::string(); };
  const fs::path folder = fs::path(audioFile).parent_path();
  // When the clicked cover art serves this folder, no candidate is considered, even if that
  // picture has since gone.
  if (FolderCoverArtServes(folderCoverArt, audioFile)) return existing(folderCoverArt);
  const std::vector<std::string> hits = FolderPictureCandidates(folder.string());
  // The program-folder fallback is used only when the folder and its sub-folders hold no picture
  // at all.
  if (hits.empty()) return programFolder.empty() ? std::string() : existing((fs::path(programFolder) / "No Poster.png").string());
  // Only the part below the searched folder counts: a music folder that happens to be called
  // "Front Line" must not make its first picture win over a real Front.png.
  for (const auto& h : hits) {
    // Example: searching "/m/Front Line", the hit "/m/Front Line/a.jpg" gives "A.JPG" and is no
    // match, while ".../scans/Folder.png" gives "SCANS/FOLDER.PNG" and wins. Sub-folder names
    // below the folder count.
    const std::string below = text::AsciiUpper(fs::path(h).lexically_relative(folder).string());
    if (below.find("FRONT") != std::string::npos || below.find("FOLDER") != std::string::npos ||
        below.find("POSTER") != std::string::npos)
      return h;
  }
  // With no named match, the first top-level picture wins, or the first sub-folder picture if the
  // top level has none.
  return hits.front();
}

int FrontPictureIndex(const std::vector<uint32_t>& types) {
  // Example: types {0,4,3,3} give 2, {5} gives 0, and {} gives -1.
  for (size_t i = 0; i < types.size(); ++i)
    if (types[i] == 3) return int(i);
  return types.empty() ? -1 : 0;
}

int FrontPictureFrame(const TID3v2Tag& tag) {
  std::vector<int> frames;
  std::vector<uint32_t> types;
  for (int i = 0; i < tag.FrameCount(); ++i) {
    const TID3v2Frame* f = tag.Frames[size_t(i)];
    // Only readable APIC frames are candidates; `frames` maps each candidate position back to the
    // frame's index in the tag.
    if (f->ID != "APIC" || !f->Readable()) continue;
    std::string mime, description;
    uint32_t type = 0;
    size_t bytes = 0;
    // A frame whose info can't be read stays a candidate as type 0, so it can still be chosen as
    // "the first one".
    if (!tag.GetUnicodeCoverPictureInfo(i, mime, description, type, bytes)) type = 0;
    frames.push_back(i);
    types.push_back(type);
  }
  const int front = FrontPictureIndex(types);
  return front < 0 ? -1 : frames[size_t(front)];
}

int FrontFlacPicture(const TFlacTag& tag) {
  std::vector<uint32_t> types;
  for (int i = 0; i < tag.CoverArtCount(); ++i) {
    TFlacPicture p;
    // A picture that can't be read counts as type 0, keeping positions aligned with the tag's
    // cover-art indices.
    types.push_back(tag.GetCoverArt(i, p) ? p.PictureType : 0);
  }
  return FrontPictureIndex(types);
}

int FrontCoverArt(const TTags& tags) {
  std::vector<uint32_t> types;
  for (const auto& c : tags.CoverArts) types.push_back(c->CoverType);
  return FrontPictureIndex(types);
}

std::shared_ptr<const TPictureBytes> ReadPictureFile(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(fs::path(path), ec)) return nullptr;
  const auto size = fs::file_size(fs::path(path), ec);
  // Missing, empty or oversized files, and files whose size can't be read, give null before
  // anything is allocated.
  if (ec || size == 0 || size > kMaxPictureBytes) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  auto bytes = std::make_shared<TPictureBytes>(size_t(size));
  in.read(reinterpret_cast<char*>(bytes->data()), std::streamsize(size));
  // A short read, for instance from a file that shrank after its size was taken, gives null rather
  // than a partial picture.
  if (size_t(in.gcount()) != size) return nullptr;
  return bytes;
}

std::shared_ptr<const TPictureBytes> ReadThumbnailBytes(const TThumbnailSource& s) {
  // Any exception from the tag readers becomes null, so a damaged file simply loses its thumbnail.
  try {
    // Folder sources read the picture file itself; for embedded ones, `loader` picks the reader,
    // and any value other than "mp3" or "flac" uses the general tags.
    if (s.origin == TPictureOrigin::Folder) return ReadPictureFile(s.file);
    if (s.loader == "mp3") {
      TID3v2Tag tag;
      if (tag.LoadFromFile(s.file) != 0) return nullptr;
      const int frame = FrontPictureFrame(tag);
      std::vector<uint8_t> data;
      std::string mime, description;
      uint32_t type = 0;
      if (frame < 0 || !tag.GetUnicodeCoverPictureStream(frame, data, mime, description, type) || data.empty())
        return nullptr;
      return std::make_shared<const TPictureBytes>(std::move(data));
    }
    if (s.loader == "flac") {
      TFlacTag tag;
      tag.LoadFromFile(s.file);
      TFlacPicture picture;
      if (!tag.GetCoverArt(FrontFlacPicture(tag), picture) || picture.Data.empty()) return nullptr;
      return std::make_shared<const TPictureBytes>(std::move(picture.Data));
    }
    TTags tags;
    // A failed load counts as "no front picture".
    const int front = tags.LoadFromFile(s.file) == 0 ? FrontCoverArt(tags) : -1;
    if (front < 0 || tags.CoverArts[size_t(front)]->Stream.empty()) return nullptr;
    return std::make_shared<const TPictureBytes>(std::move(tags.CoverArts[size_t(front)]->Stream));
  } catch (...) {
    return nullptr;
  }
}

const TFolderPictures::TEntry& TFolderPictures::Lookup(const std::string& audioFile, const std::string& folderCoverArt,
                                                       const std::string& programFolder) {
  // The key is the folder, plus a newline and the cover-art path when that picture serves the
  // file. Example: "/m/A" and "/m/A\n/m/A/x.png" are separate entries, so clicking a collection
  // folder never reuses a choice made without it.
  const std::string key = fs::path(audioFile).parent_path().string() +
                          (FolderCoverArtServes(folderCoverArt, audioFile) ? "\n" + folderCoverArt : std::string());
  auto it = byFolder_.find(key);
  if (it != byFolder_.end()) return it->second;
  TEntry e;
  e.path = ChooseFolderPicture(audioFile, folderCoverArt, programFolder);
  if (!e.path.empty()) e.bytes = ReadPictureFile(e.path);
  // A chosen picture that can't be read is cached as an empty entry, so the folder isn't searched
  // again until Forget.
  if (!e.bytes) e.path.clear();
  // The returned reference stays valid across later lookups, because std::map never moves its
  // elements on insert; Forget invalidates it.
  return byFolder_.emplace(key, std::move(e)).first->second;
}

std::string ProgramFolder() {
  std::error_code ec;
  // This relies on Linux's /proc. On error the result is empty, and ChooseFolderPicture then skips
  // the "No Poster.png" fallback.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

}  // namespace bexo::model
