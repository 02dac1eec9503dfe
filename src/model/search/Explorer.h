#pragma once
// The file explorer: the ID3v2 frames of one file, each with its size, its eight flags and its data,
// and the changes it can try on its own copy of the tag (compress, decompress, apply or remove
// unsynchronisation). Nothing is ever written to the file.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formats/id3v2/ID3v2Tag.h"

namespace bexo::model {

const char* FlagText(bool on);  // "True", "False"

// The flag names in the order the window shows them.
const std::array<const char*, 8>& FrameFlagNames();

struct TExplorerFrame {
  std::string id;        // as stored, "PIC (APIC)" for a 2.2 frame with a 2.3 form
  uint32_t size = 0;     // as stored until the frame is changed, then the size of its data
  std::array<bool, 8> flags{};
  bool canCompress = false, canDeCompress = false;
  bool canApplyUnsync = false, canRemoveUnsync = false;
};

class TFileExplorer {
 public:
  TFileExplorer();
  // Loads the file's ID3v2 tag wherever `bexo-tag frames` finds it (also in WAV, AIFF, DSF and DFF
  // chunks), with the MPEG facts of the stream. 0 (also for a file without tag), or the unified
  // code of why it could not be read.
  int Load(const std::string& file);
  const TID3v2Tag& Tag() const { return tag_; }
  int FrameCount() const { return tag_.FrameCount(); }
  TExplorerFrame Frame(int index) const;
  std::span<const uint8_t> Data(int index) const;
  // The labels beside the list: "Path:", "Filename:", ... (MPEG facts where the stream is MPEG).
  std::vector<std::pair<std::string, std::string>> Facts() const { return facts_; }

  bool Compress(int index);
  bool DeCompress(int index);
  bool ApplyUnsynchronisation(int index);
  bool RemoveUnsynchronisation(int index);

 private:
  TID3v2Frame* frame(int index);
  bool Change(int index, bool TExplorerFrame::*allowed, const std::function<bool(TID3v2Frame&)>& change);
  TID3v2Tag tag_;
  std::vector<bool> changed_;
  std::vector<std::pair<std::string, std::string>> facts_;
};

// The MPEG lines of a stream: "Header at: ", "Length: ", "Mpeg: ", "Bitrate: ", the channel and
// emphasis texts; empty when the stream is no MPEG audio.
std::vector<std::pair<std::string, std::string>> MpegFacts(const TStreamAttributes& a);

}  // namespace bexo::model
