/*
 * Implements the shared test helpers: finding the corpus, a temporary folder that removes itself,
 * whole-file reads and writes, and running the CLI in-process with both streams captured. Tests
 * compare files as exact byte vectors through ReadFileBytes and WriteFileBytes.
 */
#include "support/TestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cli/Cli.h"

namespace bexo::test {

std::filesystem::path CorpusDir() {
  // When the environment variable is set, it takes precedence over the path fixed at build time.
  if (const char* env = std::getenv("BEXO_CORPUS_DIR")) return env;
  return BEXO_CORPUS_DIR;
}

std::filesystem::path CorpusFile(const std::string& name) { return CorpusDir() / name; }

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "bexo-test-XXXXXX").string();
  // mkdtemp fills in the trailing XXXXXX in place, so the template is copied into a writable
  // buffer ending in NUL. The filled-in name is then read back as the folder's path.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::CopyFromCorpus(const std::string& name, const std::string& as) const {
  auto dst = path_ / (as.empty() ? name : as);
  std::filesystem::copy_file(CorpusFile(name), dst, std::filesystem::copy_options::overwrite_existing);
  // The owner read and write bits are added, not set. A read-only corpus file thus becomes a copy
  // the saves can write, and its other permission bits stay as they were.
  std::filesystem::permissions(dst, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  return dst;
}

std::vector<std::string> TempDir::Entries() const {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename().string());
  // Sorted because directory iteration order is unspecified, and tests compare the result with
  // literal vectors.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  // A file that cannot be opened gives an empty vector, not an error.
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  // The existing file is truncated and written through the same directory entry, so its inode
  // stays. A shorter image leaves no trailing old bytes.
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

CliResult RunCli(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  CliResult r;
  r.status = cli::Run(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace bexo::test
