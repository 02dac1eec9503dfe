// bench_tags: the tag library's side of bench/peers. One process reads (or retitles) every file named
// in a list, one path a line, the way the file list loads them: unified items, pictures and stream
// attributes. Every value is touched so that nothing can be skipped, and a summary line is printed
// that the peers' drivers print in the same shape.
//
// Usage: bench_tags read LIST
//        bench_tags write LIST     (sets TITLE to a value of the same length in every file)

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/SafeReplace.h"
#include "formats/ogg/OggTag.h"
#include "tags/Tags.h"

namespace {

struct Totals {
  long files = 0, failed = 0, items = 0, pictures = 0;
  uint64_t textBytes = 0, pictureBytes = 0, check = 0;
};

void Touch(const std::string& s, Totals& t) {
  t.textBytes += s.size();
  for (unsigned char c : s) t.check = t.check * 31 + c;
}

void Configure(bexo::TTags& tags) {
  tags.ParseCoverArts = true;
  tags.ParseAudioAttributes = true;
  tags.ParseWavPackAudioAttributes = true;
  tags.ParseMusePackAudioAttributes = true;
  tags.OggVorbisAndOpusTag->ParsePlayTime = true;
}

void ReadOne(bexo::TTags& tags, const std::string& path, Totals& t) {
  Configure(tags);
  if (tags.LoadFromFile(path) != 0) {
    ++t.failed;
    return;
  }
  for (const auto& item : tags.Tags) {
    ++t.items;
    Touch(item->Name, t);
    Touch(item->Value, t);
    Touch(item->Language, t);
    Touch(item->Description, t);
  }
  for (const auto& pic : tags.CoverArts) {
    ++t.pictures;
    t.pictureBytes += pic->Stream.size();
    for (uint8_t b : pic->Stream) t.check += b;
    Touch(pic->MIMEType, t);
    Touch(pic->Description, t);
    t.check += pic->CoverType + pic->Width + pic->Height;
  }
  const bexo::TSourceAudioAttributes& a = *tags.SourceAudioAttributes;
  t.check += a.Channels() + a.SamplesPerSec() + a.BitsPerSample() + uint64_t(a.PlayTime() * 1000) +
             uint64_t(a.SampleCount()) + uint64_t(a.BitRate());
}

void WriteOne(bexo::TTags& tags, const std::string& path, long n, Totals& t) {
  Configure(tags);
  char title[32];
  std::snprintf(title, sizeof title, "Bench title %06ld", n % 1000000);
  if (tags.LoadFromFile(path) != 0 || tags.SetTag("TITLE", title) < 0 || tags.SaveToFile(path) != 0) ++t.failed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::string(argv[1]) != "read" && std::string(argv[1]) != "write")) {
    std::cerr << "usage: bench_tags read|write LIST\n";
    return 64;
  }
  const bool write = std::string(argv[1]) == "write";
  std::ifstream list(argv[2]);
  if (!list) {
    std::cerr << "bench_tags: cannot read " << argv[2] << "\n";
    return 1;
  }
  Totals t;
  bexo::TTags tags;
  std::string path;
  // Writes in place are made durable a batch at a time, as bexo-tag edit does for many files.
  bexo::TSyncBatch batch;
  while (std::getline(list, path)) {
    if (path.empty()) continue;
    if (write)
      WriteOne(tags, path, t.files, t);
    else
      ReadOne(tags, path, t);
    ++t.files;
  }
  if (!batch.Sync()) t.failed += long(batch.Failures().size());
  std::cout << "files=" << t.files << " failed=" << t.failed << " items=" << t.items << " pictures=" << t.pictures
            << " text_bytes=" << t.textBytes << " picture_bytes=" << t.pictureBytes << " check=" << (t.check & 0xffff)
            << "\n";
  return t.failed ? 1 : 0;
}
