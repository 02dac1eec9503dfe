#include "model/ModelVersion.h"

namespace bexo::model {

const char* ProgramVersion() { return "0.1.0"; }

}  // namespace bexo::model
