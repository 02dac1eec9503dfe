#pragma once
// The formats every save-safety test runs over, and the edits they make: each case saves one native
// tag the way `bexo-tag edit --tag TYPE` does (one native write, so one commit per save).

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace bexo::test {

struct TSafetyCase {
  const char* label;
  const char* corpusFile;
  const char* tagOption;  // the --tag value
  // A unified field that grows the tag past any padding (a long text); ID3v1 keeps only 30 bytes of
  // a title, so there the growth comes from the Lyrics3 block's extended title.
  const char* bigField = "COMMENT";
  size_t bigLength = 20000;
};

const std::vector<TSafetyCase>& SafetyCases();
inline void PrintTo(const TSafetyCase& c, std::ostream* os) { *os << c.label; }
// A test-name form of the label ("ID3v2 in MP3" -> "ID3v2_in_MP3").
std::string CaseName(const TSafetyCase& c);

// The arguments of `bexo-tag edit` for one edit of the cycle the tests use:
//   0: a short title (fits the tag's place: in place where the format allows)
//   1: the long value (forces a rewrite)
//   2: another short title of the same length
//   3: the long value removed again
std::vector<std::string> EditArgs(const TSafetyCase& c, int step, const std::string& file);
constexpr int kEditSteps = 4;

// The file every test starts from: the corpus file after one save of a short title, so that the
// tag already has the shape and padding this program writes.
std::vector<uint8_t> StartingImage(const TSafetyCase& c, const TempDir& dir);

// Saves `step` on `file` through bexo-tag; returns its exit status.
int SaveStep(const TSafetyCase& c, int step, const std::filesystem::path& file);

// True for a name of a temporary file of a save of `name`: ".NAME.bexo-save-XXXXXX".
bool IsSaveTemporaryName(const std::string& entry, const std::string& name);

// Names in `dir` other than `name`.
std::vector<std::string> OtherEntries(const TempDir& dir, const std::string& name);

// The file's inode: a change means the save replaced the file rather than wrote in place.
unsigned long InodeOf(const std::filesystem::path& p);

}  // namespace bexo::test
