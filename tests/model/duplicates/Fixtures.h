#pragma once
// Small trees of files for the duplicates tests.

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "model/duplicates/Scan.h"
#include "support/TestSupport.h"

namespace bexo::test {

namespace fs = std::filesystem;

// Writes `bytes` to dir/rel (making folders) and returns the path.
inline std::string Put(const TempDir& dir, const std::string& rel, const std::string& bytes) {
  fs::path p = dir.path() / rel;
  fs::create_directories(p.parent_path());
  WriteFileBytes(p, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  return p.string();
}

inline void SetMtime(const std::string& path, int64_t unixNs) {
  struct timespec t[2];
  t[0].tv_sec = t[1].tv_sec = time_t(unixNs / 1000000000);
  t[0].tv_nsec = t[1].tv_nsec = long(unixNs % 1000000000);
  ::utimensat(AT_FDCWD, path.c_str(), t, 0);
}

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// A scan of the given roots with every file listed (no masks, no limits).
inline model::dups::TScanResult ScanAll(const std::vector<std::string>& roots, model::dups::TDuplicateKeys keys = {},
                                        int threads = 0) {
  model::dups::TScanRequest r;
  r.roots = roots;
  r.keys = keys;
  r.threads = threads;
  return model::dups::ScanForDuplicates(r);
}

// Each group as its paths relative to `base`.
inline std::vector<std::vector<std::string>> Groups(const model::dups::TScanResult& s, const fs::path& base) {
  std::vector<std::vector<std::string>> out;
  const std::string prefix = fs::canonical(base).string() + "/";
  for (const auto& g : s.groups) {
    std::vector<std::string> files;
    for (const auto& f : g.files) files.push_back(f.path.substr(f.path.rfind(prefix) == 0 ? prefix.size() : 0));
    out.push_back(files);
  }
  return out;
}

}  // namespace bexo::test
