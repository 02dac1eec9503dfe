#include "model/ModelVersion.h"

// Set for this file alone by CMakeLists.txt, so a new build number recompiles nothing else.
#ifndef BEXO_VERSION_MAJOR
#error "BEXO_VERSION_MAJOR and the other version macros come from the build"
#endif

#define BEXO_STR2(x) #x
#define BEXO_STR(x) BEXO_STR2(x)

namespace bexo::model {

const char* ProgramVersion() {
  return BEXO_STR(BEXO_VERSION_MAJOR) "." BEXO_STR(BEXO_VERSION_MINOR) "." BEXO_STR(BEXO_VERSION_RELEASE);
}

TProgramVersion ProgramVersionNumbers() {
  return {BEXO_VERSION_MAJOR, BEXO_VERSION_MINOR, BEXO_VERSION_RELEASE, BEXO_BUILD_NUMBER};
}

std::string ProgramVersionAndBuild() {
  return std::string(ProgramVersion()) + ". Build " + std::to_string(ProgramVersionNumbers().build);
}

const char* DefaultUpdateUrl() { return BEXO_DEFAULT_UPDATE_URL; }

}  // namespace bexo::model
