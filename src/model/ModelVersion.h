#pragma once
// The program's version: CMake's project version (major.minor.release) and the build number, both
// fixed when the build is configured (-DBEXO_BUILD=N, else the number of commits, 0 without git).

#include <cstdint>
#include <string>

namespace bexo::model {

// The dotted version, "0.1.0".
const char* ProgramVersion();

struct TProgramVersion {
  int32_t major = 0, minor = 0, release = 0;
  int64_t build = 0;
};
TProgramVersion ProgramVersionNumbers();

// "0.1.0. Build 199": the about box, and after "BEXO: " the main window's caption.
std::string ProgramVersionAndBuild();

// The update server this build asks when neither BEXO_UPDATE_URL nor the settings name one.
const char* DefaultUpdateUrl();

}  // namespace bexo::model
