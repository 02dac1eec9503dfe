/*
 * Sets the tag reader to parse pictures and every stream attribute before loading, and checks that
 * a write target is a regular file that opens for reading.
 */
#include "cli/Loading.h"

#include "core/FileInfo.h"
#include "formats/ogg/OggTag.h"

namespace bexo::cli {

void ConfigureLikeFileList(TTags& tags) {
  tags.ParseCoverArts = true;
  tags.ParseAudioAttributes = true;
  tags.ParseWavPackAudioAttributes = true;
  tags.ParseMusePackAudioAttributes = true;
  tags.OggVorbisAndOpusTag->ParsePlayTime = true;
}

int LoadForReading(TTags& tags, const std::string& path) {
  ConfigureLikeFileList(tags);
  return tags.LoadFromFile(path);
}

int CheckWritableTarget(const std::string& path) {
  // Anything that is not a regular file, missing paths included, fails as cannot-open.
  if (fileinfo::KindOf(path) != fileinfo::Kind::Regular) return urCannotOpen;
  TOpenResult r;
  auto f = TFileStream::Open(path, TOpenMode::Read, r);
  return f ? 0 : int(urCannotOpen);
}

}  // namespace bexo::cli
