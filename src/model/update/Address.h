#pragma once
// The addresses the update check uses and the local names it writes. Only https is trusted, or
// plain http to the machine itself (a test server, a local mirror); the installer's local name comes
// from the server and is checked like any other hostile input before it names a file.

#include <string>
#include <string_view>

namespace bexo::model {

class TSettings;

// Paths of the two small files below the update server's base address.
constexpr const char* kVersionFilePath = "/downloads/updates/BEXO/versionchk.cfg";
constexpr const char* kNewsFilePath = "/downloads/updates/BEXO/news.cfg";

struct TUrl {
  std::string scheme;  // lower case: "https" or "http"
  std::string host;    // lower case; an IPv6 address without its brackets
  int port = -1;       // -1 when the address names none
  std::string path;    // from the first "/" after the host, up to "?" or "#"
  bool hasQuery = false, hasFragment = false;
  bool ipv6 = false;

  int EffectivePort() const { return port >= 0 ? port : scheme == "https" ? 443 : 80; }
};

// Splits an absolute http or https address. Refused (with the reason): other schemes, blanks,
// control characters, bytes outside ASCII, a backslash, a user name, an empty or malformed host, a
// port outside 1-65535.
bool ParseUrl(std::string_view url, TUrl& out, std::string& why);

// 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackHost(const TUrl& url);

// An address the update check may fetch: https, or http to a loopback host.
bool CheckAddress(std::string_view url, TUrl* parsed, std::string& why);
// The base address also takes no query or fragment, as paths are appended to it.
bool CheckBaseAddress(std::string_view base, TUrl* parsed, std::string& why);

// The base with one trailing "/" dropped, then `path` appended.
std::string UpdateFileUrl(std::string_view base, std::string_view path);

// The installer's local name: the text after the last "/" of the address's path, without query or
// fragment, percent-decoded. Refused when empty, "." or "..", holding "/", NUL or another control
// character, or longer than 255 bytes.
bool InstallerFileName(std::string_view url, std::string& name, std::string& why);

// The free-name rule: 0 gives `name`, n gives "STEM (n).EXT" (the extension from the last "." that
// does not start the name), the stem shortened when needed so the result stays within 255 bytes.
std::string NumberedName(const std::string& name, int n);

// The update server's base address: BEXO_UPDATE_URL when set, else UpdateServer_URL in section
// Update_f of "BEXO.ini", else the build's default.
struct TUpdateServer {
  std::string base;
  std::string from;  // "BEXO_UPDATE_URL", "BEXO.ini" or "build"
};
TUpdateServer UpdateServer(const TSettings& settings);

// The server's name for messages: the base address's host, or the address itself when it has none.
std::string ServerName(std::string_view base);

// Text from a hostile source made printable for a message: at most `max` bytes, control characters
// and invalid UTF-8 shown as "?".
std::string Printable(std::string_view text, size_t max = 80);

}  // namespace bexo::model
