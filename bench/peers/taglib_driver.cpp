// The TagLib side of bench/peers, through its public API only: the property map, the pictures where
// the format's API hands them out, and the audio properties. Prints the same summary as bench_tags.
//
// Usage: taglib_driver read LIST
//        taglib_driver write LIST     (sets the title to a value of the same length in every file)

#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// Holds the same fields as bench_tags' totals, so the two summary lines can be compared field for
// field.
struct Totals {
  long files = 0, failed = 0, items = 0, pictures = 0;
  uint64_t textBytes = 0, pictureBytes = 0, check = 0;
};

// Counts the UTF-8 form of the string. It folds each byte into check by multiplying by 31, so both
// the byte order and the content change the sum.
void Touch(const TagLib::String& s, Totals& t) {
  std::string u = s.to8Bit(true);
  t.textBytes += u.size();
  for (unsigned char c : u) t.check = t.check * 31 + c;
}

// Picture bytes are simply added, so only their sum and count enter the check.
void Picture(const TagLib::ByteVector& data, Totals& t) {
  ++t.pictures;
  t.pictureBytes += data.size();
  for (unsigned char b : data) t.check += b;
}

// Only frames that really are attached-picture frames are counted. A null tag adds nothing.
void Id3v2Pictures(TagLib::ID3v2::Tag* tag, Totals& t) {
  if (!tag) return;
  for (auto* f : tag->frameList("APIC"))
    if (auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(f)) {
      Picture(apic->picture(), t);
      Touch(apic->mimeType(), t);
      Touch(apic->description(), t);
    }
}

// Counts only the picture data of Xiph comments. MIME type and description are not touched here,
// unlike the ID3v2 path.
void XiphPictures(TagLib::Ogg::XiphComment* tag, Totals& t) {
  if (!tag) return;
  for (auto* p : tag->pictureList()) Picture(p->data(), t);
}

// The first class that matches decides which picture API is used. Formats outside this chain
// contribute no pictures.
void Pictures(TagLib::File* file, Totals& t) {
  if (auto* f = dynamic_cast<TagLib::MPEG::File*>(file)) {
    if (f->hasID3v2Tag()) Id3v2Pictures(f->ID3v2Tag(), t);
  } else if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file)) {
    for (auto* p : f->pictureList()) Picture(p->data(), t);
  } else if (auto* f = dynamic_cast<TagLib::MP4::File*>(file)) {
    if (f->tag() && f->tag()->contains("covr"))
      for (const auto& c : f->tag()->item("covr").toCoverArtList()) Picture(c.data(), t);
  } else if (auto* f = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
    XiphPictures(f->tag(), t);
  } else if (auto* f = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
    XiphPictures(f->tag(), t);
  } else if (auto* f = dynamic_cast<TagLib::Ogg::FLAC::File*>(file)) {
    XiphPictures(f->tag(), t);
  } else if (auto* f = dynamic_cast<TagLib::ASF::File*>(file)) {
    if (f->tag())
      for (const auto& a : f->tag()->attribute("WM/Picture")) {
        TagLib::ASF::Picture p = a.toPicture();
        Picture(p.picture(), t);
        Touch(p.mimeType(), t);
      }
  } else if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
    if (f->hasID3v2Tag()) Id3v2Pictures(f->ID3v2Tag(), t);
  }
}

// A file TagLib cannot open counts as failed and adds nothing else.
void ReadOne(const std::string& path, Totals& t) {
  TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
  if (ref.isNull()) {
    ++t.failed;
    return;
  }
  TagLib::PropertyMap props = ref.file()->properties();
  // Every value is one item, and its key is touched once per value. For example, a key with two
  // values adds 2 items and the key's bytes twice.
  for (const auto& [key, values] : props) {
    for (const auto& v : values) {
      ++t.items;
      Touch(key, t);
      Touch(v, t);
    }
  }
  Pictures(ref.file(), t);
  // Audio properties may be absent. When present, they add channels, sample rate, length in ms and
  // bitrate, e.g. 2 + 44100 + 180000 + 320.
  if (auto* a = ref.audioProperties())
    t.check += a->channels() + a->sampleRate() + a->lengthInMilliseconds() + a->bitrate();
}

// The title is "Bench title " plus n mod 1000000 in six digits, e.g. "Bench title 000042" for n =
// 42, so it always has 18 characters. A file without a tag counts as failed.
void WriteOne(const std::string& path, long n, Totals& t) {
  TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
  if (ref.isNull() || !ref.tag()) {
    ++t.failed;
    return;
  }
  char title[32];
  std::snprintf(title, sizeof title, "Bench title %06ld", n % 1000000);
  ref.tag()->setTitle(TagLib::String(title, TagLib::String::UTF8));
  // A save that returns false counts as a failure.
  if (!ref.save()) ++t.failed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::string(argv[1]) != "read" && std::string(argv[1]) != "write")) {
    std::cerr << "usage: taglib_driver read|write LIST\n";
    return 64;
  }
  const bool write = std::string(argv[1]) == "write";
  std::ifstream list(argv[2]);
  if (!list) {
    std::cerr << "taglib_driver: cannot read " << argv[2] << "\n";
    return 1;
  }
  Totals t;
  std::string path;
  while (std::getline(list, path)) {
    // Empty lines are skipped and not counted, so t.files numbers only real paths and feeds the
    // titles.
    if (path.empty()) continue;
    if (write)
      WriteOne(path, t.files, t);
    else
      ReadOne(path, t);
    ++t.files;
  }
  // Only the low 16 bits of check are printed.
  std::cout << "files=" << t.files << " failed=" << t.failed << " items=" << t.items << " pictures=" << t.pictures
            << " text_bytes=" << t.textBytes << " picture_bytes=" << t.pictureBytes << " check=" << (t.check & 0xffff)
            << "\n";
  return t.failed ? 1 : 0;
}
