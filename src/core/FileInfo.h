#pragma once
// File facts the tag library needs: kind of a path, modification times.

#include <cstdint>
#include <ctime>
#include <string>

namespace bexo::fileinfo {

enum class Kind { Missing, Regular, Directory, Other };
Kind KindOf(const std::string& path);  // follows symbolic links
bool IsRegularFile(const std::string& path);

// Modification time with nanoseconds; false when it cannot be read or set.
bool GetModifiedTime(const std::string& path, timespec& out);
bool SetModifiedTime(const std::string& path, const timespec& mtime);

// The extension with its dot, in upper case ASCII (".MP3"); empty when there is none.
std::string UpperExtension(const std::string& path);

}  // namespace bexo::fileinfo
