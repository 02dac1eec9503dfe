#pragma once
// Placeholder slot for this format until its reader and writer are wired in: it never loads, and
// every save reports "format not supported".

#include <cstdint>
#include <string>

#include "core/Stream.h"

namespace bexo {

class TMP4Tag {
 public:
  bool Loaded = false;
  bool ParseCoverArts = true;
  uint32_t PaddingToWrite = 4096;
  bool KeepPadding = true;

  void Clear() { Loaded = false; }
  bool Assign(const TMP4Tag& source) {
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
