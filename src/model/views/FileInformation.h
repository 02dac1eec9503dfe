#pragma once
// The file information window's lines for one file, and the facts `bexo-tag info` adds:
// - MPEG (".MP3" files whose stream is MPEG audio): path, name, size, first header, length, version
//   and layer, bit rate and frame count, emphasis;
// - FLAC (".FLAC" files), read from the file itself: path, name, size, length, pictures, bits per
//   sample, sample rate and count, codec and vendor;
// - unified (every other file, and an ".MP3" without MPEG frames): path, name, size, length,
//   pictures, bit rate, sample rate and count; for ".WMA" files also the picture count and the
//   seekable, stridable, trusted and protected flags.
// A failure keeps the lines made so far and sets `result`.

#include <cstdint>
#include <string>
#include <vector>

#include "model/views/FrameList.h"

namespace bexo::model {

enum class TInfoView { Mpeg, Flac, Unified };
const char* InfoViewName(TInfoView view);  // "mpeg", "flac", "unified"

struct TAudioFacts {
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t bitsPerSample = 0;
  double duration = 0;  // seconds
  int64_t sampleCount = 0;
  int32_t bitrate = 0;  // kbit/s
};

struct TFileInformation {
  TInfoView view = TInfoView::Unified;
  int result = 0;  // unified code; 0 when every line could be made
  std::vector<std::string> lines;
  // The frame explorer's grid for the same file (FLAC comments, unified items); empty for MPEG.
  std::vector<TNameValueRow> explorer;
  // Stream facts as `bexo-tag show` gives them (filled when asked for).
  TAudioFacts audio;
};

// Reads the file and makes its lines. `withAudio` also fills `audio` (one more read of an MPEG or
// FLAC file).
TFileInformation ReadFileInformation(const std::string& file, bool withAudio = false);

// The WMA flag lines of an ASF file: "Number of cover art: ", "Is seekable?: ", "Is stridable?: ",
// "Is trusted?: ", "Is protected?: ". Empty when the file is no ASF file.
std::vector<std::string> WmaFlagLines(const std::string& file);

}  // namespace bexo::model
