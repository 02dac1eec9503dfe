// The genre list that the gnre atom numbers from 1: entry n - 1 of the ID3v1 genre list.

#include "core/Text.h"
#include "formats/id3v1/ID3v1Tag.h"
#include "formats/mp4/MP4Tag.h"

namespace bexo::mp4 {

const char* GenreName(int index) { return ID3v1GenreName(index); }

int GenreListIndex(const std::string& name) {
  for (int i = 0; i < kID3v1GenreCount; ++i)
    if (text::SameText(ID3v1GenreName(i), name)) return i;
  return -1;
}

}  // namespace bexo::mp4
