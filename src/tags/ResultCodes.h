#pragma once
// The unified result codes of the tag library and their words.

namespace bexo {

enum TUnifiedResult : int {
  urSuccess = 0,
  urNoTag = 1,
  urSourceMissing = 2,
  urTagEmpty = 3,
  urFramesEmpty = 4,
  urCannotOpen = 5,
  urReadError = 6,
  urWriteError = 7,
  urInvalidContainer = 8,
  urVersionNotSupported = 9,
  urFormatNotSupported = 10,
  urTooLargeForRiff = 13,
  urNoExclusiveAccess = 14,
  urWmaRuntime = 15,
  urWmaEditor = 16,
  urWmaHeaderInfo = 17,
  urWmaNative5 = 18,
  urMp4Native11 = 19,
  urMp4Native12 = 20,
  urAnyOther = 65535,
};

// "file does not exist or cannot be opened", ...
const char* ResultText(int unifiedCode);
// The process exit status for a unified code: the code itself, 255 for 65535.
int ExitStatusFor(int unifiedCode);

}  // namespace bexo
