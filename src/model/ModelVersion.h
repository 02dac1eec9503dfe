#pragma once

namespace bexo::model {

// The program's version as shown in the caption and compared by the update check.
const char* ProgramVersion();

}  // namespace bexo::model
