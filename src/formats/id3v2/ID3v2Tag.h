#pragma once
// Placeholder slot for this format until its reader and writer are wired in: it never loads, and
// every save reports "format not supported".

#include <cstdint>
#include <string>

#include "core/Stream.h"
#include "formats/id3v2/StreamAttributes.h"

namespace bexo {

class TID3v2Tag {
 public:
  bool Loaded = false;
  bool ParseAudioAttributes = true;
  bool ParseCoverArts = true;
  uint32_t PaddingToWrite = 4096;
  // What the reader learnt about the audio stream while looking for the tag.
  TStreamAttributes Attributes;
  void RemoveUnsynchronisationOnAllFrames() {}
  void DeCompressAllFrames() {}

  void Clear() {
    Loaded = false;
    Attributes.Clear();
  }
  bool Assign(const TID3v2Tag& source) {
    Loaded = source.Loaded;
    return true;
  }
  int LoadFromFile(const std::string& fileName) { return 1; }
  int LoadFromStream(TStream& stream) { return 1; }
  int SaveToFile(const std::string& fileName) { return 9; }
  int SaveToStream(TStream& stream) { return 9; }
  static bool IsNoTagResult(int code) { return code == 1; }
  int64_t TagSize() const { return 0; }
};

}  // namespace bexo
