/*
 * Holds the formats the save-safety tests run over and the helpers they share. It builds a test
 * name and the arguments of one edit of the four-step cycle, runs that edit through the in-process
 * CLI, prepares the starting image and inspects the folder afterwards. EditArgs feeds both
 * SaveStep and the kill test's own load-edit-save loop, so the cycle is defined in one place. The
 * kill test reads the argument list from index 3 in option-value pairs, so that layout must stay
 * as built here.
 */
#include "safety/SafetyCases.h"

#include <sys/stat.h>

#include <cctype>
#include <regex>
#include <stdexcept>

namespace bexo::test {

const std::vector<TSafetyCase>& SafetyCases() {
  // A function-local static, built on the first call and returned by reference, so every suite
  // that instantiates over it sees the same objects. Only the two ID3v1 cases override bigField
  // and bigLength (TITLE, 200); the rest keep COMMENT and 20000 from the struct defaults.
  static const std::vector<TSafetyCase> cases = {
      {"ID3v1 (MP3)", "p10-mpeg1-l3-id3v11-only.mp3", "id3v1", "TITLE", 200},
      {"ID3v1+Lyrics3 (MP3)", "p08-mpeg1-l3-lyrics3v2-id3v11.mp3", "id3v1", "TITLE", 200},
      {"ID3v2 in MP3", "p02-mpeg1-l3-vbr-xing-id3v24.mp3", "id3v2"},
      {"ID3v2 in WAV", "p14-wav-pcm16-info-cart-id3v23.wav", "id3v2"},
      {"AIFF", "p15-aiff-pcm16-text-id3v24.aiff", "id3v2"},
      {"DSF", "p17-dsf-dsd64-stereo-id3v23.dsf", "id3v2"},
      {"DFF", "p18-dff-dsd64-stereo-diin-comt-id3v24.dff", "id3v2"},
      {"APEv2 in MP3", "p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3", "ape"},
      {"APEv2 in WavPack", "p31-wavpack-16-stereo.wv", "ape"},
      {"APEv2 in Musepack", "p32-musepack-sv8-q5.mpc", "ape"},
      {"FLAC", "p19-flac-16-44k-rich.flac", "flac"},
      {"Ogg FLAC", "p23-oggflac-16-pictures.oga", "flac"},
      {"Vorbis", "p24-ogg-vorbis-q3-mbp.ogg", "ogg"},
      {"Opus", "p25-opus-stereo-opusenc-tags.opus", "ogg"},
      {"MP4 moov first", "p28-m4a-aac-moov-first-free.m4a", "mp4"},
      {"MP4 moov last", "p27-m4a-aac-moov-last.m4a", "mp4"},
      {"WAV INFO", "p11-wav-pcm16-44k-info.wav", "wav"},
      {"RF64 INFO", "p13-rf64-pcm16-info.wav", "wav"},
      {"WMA", "p30-wma-wmav2-128k.wma", "wma"},
  };
  return cases;
}

std::string CaseName(const TSafetyCase& c) {
  std::string n;
  // Each byte that is not a letter or digit becomes '_', so "ID3v1+Lyrics3 (MP3)" gives
  // "ID3v1_Lyrics3__MP3_". The cast to unsigned char keeps isalnum defined for bytes above 127.
  for (char ch : std::string(c.label)) n += std::isalnum((unsigned char)ch) ? ch : '_';
  return n;
}

std::vector<std::string> EditArgs(const TSafetyCase& c, int step, const std::string& file) {
  std::vector<std::string> a = {"edit", "--tag", c.tagOption};
  // With the default bigLength this is 20000 'x' characters; the ID3v1 cases get 200.
  std::string big(c.bigLength, 'x');
  bool bigIsTitle = std::string(c.bigField) == "TITLE";
  // step is taken modulo kEditSteps, so steps 4, 5, … repeat the cycle from 0. A negative step
  // leaves a negative remainder that matches no case, and then only the --tag pair and the file
  // are passed.
  switch (step % kEditSteps) {
    case 0: a.insert(a.end(), {"--set", "TITLE=Safe A"}); break;
    case 1: a.insert(a.end(), {"--set", std::string(c.bigField) + "=" + big}); break;
    case 2: a.insert(a.end(), {"--set", "TITLE=Safe B"}); break;
    case 3:
      // When the big field is the title itself, removing it would leave no title, so step 3
      // shrinks the field by writing another short title instead.
      if (bigIsTitle) a.insert(a.end(), {"--set", "TITLE=Safe C"});
      else a.insert(a.end(), {"--remove", c.bigField});
      break;
  }
  // The file goes last, after the three leading words and one option-value pair; the kill test
  // stops its pair walk just before this element.
  a.push_back(file);
  return a;
}

int SaveStep(const TSafetyCase& c, int step, const std::filesystem::path& file) {
  return RunCli(EditArgs(c, step, file.string())).status;
}

std::vector<uint8_t> StartingImage(const TSafetyCase& c, const TempDir& dir) {
  auto file = dir.CopyFromCorpus(c.corpusFile, "start" + std::filesystem::path(c.corpusFile).extension().string());
  // The corpus file gets "Safe B", the same title that step 2 writes. A failed preparation throws
  // with the CLI's error text, which fails the calling test.
  CliResult r = RunCli({"edit", "--tag", c.tagOption, "--set", "TITLE=Safe B", file.string()});
  if (r.status != 0) throw std::runtime_error(std::string(c.label) + ": preparing the file failed: " + r.err);
  auto bytes = ReadFileBytes(file);
  // The preparation copy is deleted so that the folder holds only what the test creates itself;
  // otherwise OtherEntries would report it.
  std::filesystem::remove(file);
  return bytes;
}

bool IsSaveTemporaryName(const std::string& entry, const std::string& name) {
  std::string prefix = "." + name + ".bexo-save-";
  // Exactly six characters must follow the prefix. For "song.mp3" the prefix is
  // ".song.mp3.bexo-save-", so a 26-character entry is required, and then the regex admits only
  // alphanumerics in the last six.
  if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) return false;
  static const std::regex suffix("[A-Za-z0-9]{6}");
  return std::regex_match(entry.substr(prefix.size()), suffix);
}

std::vector<std::string> OtherEntries(const TempDir& dir, const std::string& name) {
  std::vector<std::string> out;
  for (auto& e : dir.Entries())
    if (e != name) out.push_back(e);
  return out;
}

unsigned long InodeOf(const std::filesystem::path& p) {
  struct stat st {};
  // A path that cannot be stat'ed yields 0, so two missing files compare as the same inode.
  if (::stat(p.c_str(), &st) != 0) return 0;
  return (unsigned long)st.st_ino;
}

}  // namespace bexo::test
