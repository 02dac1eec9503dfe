#pragma once
// Shared helpers for the tests: temporary folders, corpus copies, file bytes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bexo::test {

// The folder of reference audio files.
std::filesystem::path CorpusDir();
std::filesystem::path CorpusFile(const std::string& name);

// A fresh temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Copies a corpus file into the folder (writable) and returns its path.
  std::filesystem::path CopyFromCorpus(const std::string& name, const std::string& as = {}) const;
  // Files in the folder, names only, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::filesystem::path path_;
};

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& p);
void WriteFileBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes);

// Runs bexo-tag in-process with the given arguments; captures both streams.
struct CliResult {
  int status = 0;
  std::string out, err;
};
CliResult RunCli(const std::vector<std::string>& args);

}  // namespace bexo::test
