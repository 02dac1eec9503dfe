#pragma once
// A version of the program as the update check sees it: the running one, and the latest one the
// update server publishes in its version file.

#include <cstdint>
#include <string>
#include <string_view>

#include "model/song/Conversions.h"

namespace bexo::model {

class TVersion {
 public:
  int32_t MajorVersion = 0, MinorVersion = 0, Release = 0;
  int64_t Build = 0;
  std::string Platform;
  TDateTime ReleaseDate = 0;
  std::string UpdateInstallerURL;   // names the local installer file
  std::string UpdateInstallerURL2;  // the address downloaded
  int32_t Size = 0;                 // 0: not published
  std::string Sha256;               // lower-case hex; empty when not published
  std::string FileName;             // the local name taken from UpdateInstallerURL
};

// Getters that give the neutral value (0, empty) for a missing version.
int32_t GetMajorVersion(const TVersion* v);
int32_t GetMinorVersion(const TVersion* v);
int32_t GetRelease(const TVersion* v);
int64_t GetBuild(const TVersion* v);
std::string GetPlatform(const TVersion* v);
TDateTime GetReleaseDate(const TVersion* v);
int32_t GetSize(const TVersion* v);
std::string GetUpdateInstallerURL(const TVersion* v);
std::string GetUpdateInstallerURL2(const TVersion* v);

// The running program: its version and build, released 30 April 2021 for "x86".
TVersion CurrentVersion();

// Only the build number counts: the latest version is newer exactly when its build is greater.
bool IsNewerVersion(const TVersion* latest, const TVersion* current);

// "1.0.2", "1.0.2.131", "v1.0.2 (Build 131)", "2021-05-30".
std::string DottedVersion(const TVersion& v);
std::string FullVersion(const TVersion& v);
std::string VersionLabel(const TVersion& v);
std::string IsoDate(TDateTime date);

// Reads a version file: major.minor.release.build; day.month.year; the first installer address; the
// size in bytes (0: not published); the address downloaded; optionally a sixth line with the
// installer's SHA-256 (64 hex digits). "Flag_Platform" in lines 3 and 5 becomes `platform`. A UTF-8
// byte-order mark and CR LF line ends are accepted; further lines are ignored. False with the
// reason when the file cannot be trusted; `out` is then left alone.
bool ParseVersionFile(std::string_view text, std::string_view platform, TVersion& out, std::string& why);

}  // namespace bexo::model
