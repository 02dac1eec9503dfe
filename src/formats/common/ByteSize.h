#pragma once
// The size text shown for binary values by the formats that list them.

#include <cstdint>
#include <string>

namespace bexo {

// "1.50 KB" and the like (four significant digits, always two decimals); sizes below 1024 as
// "N Byte". The caller supplies the decimal separator.
std::string FormatByteSize(uint64_t bytes, const std::string& decimalSeparator = ".");

}  // namespace bexo
