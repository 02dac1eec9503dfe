#include <gtest/gtest.h>

#include <filesystem>

#include "cli/Loading.h"
#include "support/TestSupport.h"
#include "tags/Tags.h"

namespace bexo {
namespace {

// Items, pictures and stream attributes as one text, so a difference shows in the failure.
std::string Take(const TTags& t) {
  std::string s;
  for (const auto& i : t.Tags) s += i->Name + "=" + i->Value + "|" + i->Language + "|" + i->Description + "\n";
  for (const auto& c : t.CoverArts)
    s += c->Name + "|" + std::to_string(c->CoverType) + "|" + c->MIMEType + "|" + std::to_string(c->Stream.size()) + "\n";
  const auto& a = *t.SourceAudioAttributes;
  s += std::to_string(a.Channels()) + "/" + std::to_string(a.SamplesPerSec()) + "/" +
            std::to_string(a.BitsPerSample()) + "/" + std::to_string(a.PlayTime()) + "/" +
            std::to_string(a.SampleCount()) + "/" + std::to_string(a.BitRate()) + "\n";
  return s;
}

// A copy of a loaded set reports what the original reports: items, pictures and stream attributes,
// also for files without any tag.
TEST(UnifiedSetCorpus, ACopyReportsWhatTheOriginalReports) {
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(test::CorpusDir())) {
    if (!e.is_regular_file() || e.path().extension() == ".json" || e.path().extension() == ".md") continue;
    SCOPED_TRACE(e.path().filename().string());
    TTags original;
    ASSERT_EQ(cli::LoadForReading(original, e.path().string()), 0);
    TTags copy;
    cli::ConfigureLikeFileList(copy);
    ASSERT_TRUE(copy.Assign(original));
    EXPECT_EQ(Take(copy), Take(original));
    EXPECT_EQ(copy.GetSize(), original.GetSize());
    ++files;
  }
  EXPECT_GE(files, 32);
}

}  // namespace
}  // namespace bexo
