/*
 * Turns the library's numeric result codes into short English messages and into process exit
 * statuses. Codes 11 and 12, and any code not listed, fall through to "unexpected failure".
 */
#include "tags/ResultCodes.h"

namespace bexo {

const char* ResultText(int code) {
  switch (code) {
    case 0: return "success";
    case 1: return "no tag found";
    case 2: return "source missing";
    case 3: return "tag is empty";
    case 4: return "frames are empty";
    case 5: return "file does not exist or cannot be opened";
    case 6: return "error while reading the file";
    case 7: return "error while writing the file";
    case 8: return "the container structure around the tag is invalid";
    case 9: return "tag version not supported";
    case 10: return "format not supported";
    case 13: return "result would exceed the 4 GiB limit of a RIFF file";
    case 14: return "exclusive access to the file not obtained";
    case 15: return "WMA support could not be loaded";
    case 16: return "WMA metadata editor could not be created";
    case 17: return "WMA header information not available";
    case 18: return "WMA attribute could not be stored";
    case 19: return "MP4 atom structure not supported";
    case 20: return "MP4 chunk offsets cannot be updated";
    default: return "unexpected failure";
  }
}

int ExitStatusFor(int code) {
  if (code == 0) return 0;
  // Exit statuses range from 0 to 255, so a negative code or one above 254 becomes 255: -1 and 300
  // give 255, while 7 stays 7.
  if (code < 0 || code > 254) return 255;
  return code;
}

}  // namespace bexo
