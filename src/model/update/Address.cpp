/*
 * Validates and splits the web addresses used for updates and names the files they deliver.
 * ParseUrl checks the syntax and fills a TUrl with scheme, host, port, path and query/fragment
 * flags. CheckAddress adds the https rule, which only loopback hosts escape, and CheckBaseAddress
 * also refuses a query or fragment, because UpdateFileUrl appends path text directly.
 * InstallerFileName decodes the last path segment into a local file name, and NumberedName makes "
 * (n)" variants that stay within 255 bytes. UpdateServer picks the server from the environment,
 * the settings or the build default.
 */
#include "model/update/Address.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "core/Text.h"
#include "model/ModelVersion.h"
#include "model/settings/Settings.h"

namespace bexo::model {

namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Four decimal parts 0-255, as the address is written; shorthand forms are no IPv4 address here.
bool ParseDottedQuad(std::string_view host, int& firstPart) {
  int parts = 0;
  size_t i = 0;
  for (;;) {
    size_t j = i;
    int value = 0;
    while (j < host.size() && IsDigit(host[j]) && j - i < 3) value = value * 10 + (host[j++] - '0');
    if (j == i || value > 255) return false;
    if (parts++ == 0) firstPart = value;
    if (j == host.size()) return parts == 4;
    if (host[j] != '.' || parts == 4) return false;
    i = j + 1;
  }
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Printable(std::string_view text, size_t max) {
  // Control bytes become '?', and "..." is appended only when the input was longer than `max`.
  std::string s = text::SanitizeUtf8(text::TruncateUtf8(text, max));
  for (char& c : s)
    if (uint8_t(c) < 0x20 || c == 0x7F) c = '?';
  return text.size() > max ? s + "..." : s;
}

bool ParseUrl(std::string_view url, TUrl& out, std::string& why) {
  out = TUrl();
  if (url.empty()) {
    why = "the address is empty";
    return false;
  }
  // Whitespace, control bytes, non-ASCII and backslashes are refused before any splitting, so
  // later steps only ever see printable ASCII.
  for (char c : url) {
    if (uint8_t(c) <= 0x20 || uint8_t(c) >= 0x7F || c == '\\') {
      why = "'" + Printable(url) + "' holds a blank, a control character, a backslash or a byte outside ASCII";
      return false;
    }
  }
  const size_t colon = url.find("://");
  // A leading "://" has no scheme and is refused here.
  if (colon == std::string_view::npos || colon == 0) {
    why = "'" + Printable(url) + "' is no absolute web address";
    return false;
  }
  out.scheme = text::AsciiLower(url.substr(0, colon));
  for (char c : out.scheme)
    if (!IsAlpha(c)) {
      why = "'" + Printable(url) + "' is no absolute web address";
      return false;
    }
  if (out.scheme != "https" && out.scheme != "http") {
    why = "'" + Printable(url) + "' is not an https address";
    return false;
  }
  std::string_view rest = url.substr(colon + 3);
  // The authority ends at the first '/', '?' or '#'; without one, it runs to the end.
  const size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authorityEnd);
  rest = rest.substr(authorityEnd);
  // Any '@' in the authority is refused, so no "user@host" form can hide the real host.
  if (authority.find('@') != std::string_view::npos) {
    why = "'" + Printable(url) + "' carries a user name";
    return false;
  }
  std::string_view portText;
  bool hasPort = false;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      why = "'" + Printable(url) + "' has a malformed IPv6 host";
      return false;
    }
    // The IPv6 host is kept lower-cased and without brackets, and is accepted only when inet_pton
    // parses it.
    out.host = text::AsciiLower(authority.substr(1, close - 1));
    out.ipv6 = true;
    in6_addr a;
    if (out.host.empty() || inet_pton(AF_INET6, out.host.c_str(), &a) != 1) {
      why = "'" + Printable(url) + "' has a malformed IPv6 host";
      return false;
    }
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') {
        why = "'" + Printable(url) + "' has a malformed host";
        return false;
      }
      hasPort = true;
      portText = after.substr(1);
    }
  } else {
    const size_t portColon = authority.find(':');
    out.host = text::AsciiLower(authority.substr(0, portColon));
    if (portColon != std::string_view::npos) {
      hasPort = true;
      portText = authority.substr(portColon + 1);
    }
    for (char c : out.host)
      if (!IsAlpha(c) && !IsDigit(c) && c != '-' && c != '.' && c != '_') {
        why = "'" + Printable(url) + "' has a malformed host";
        return false;
      }
    // A trailing dot, as in "example.org.", is still accepted.
    if (out.host.empty() || out.host.front() == '.' || out.host.find("..") != std::string::npos) {
      why = "'" + Printable(url) + "' names no host";
      return false;
    }
  }
  if (hasPort) {
    int port = 0;
    for (char c : portText) {
      // Checking for a value above 65535 before the next multiplication keeps `port` from
      // overflowing. Leading zeros pass ("080" is 80); "0" and an empty port fail.
      if (!IsDigit(c) || port > 65535) {
        port = -1;
        break;
      }
      port = port * 10 + (c - '0');
    }
    if (portText.empty() || port < 1 || port > 65535) {
      why = "'" + Printable(url) + "' has a port outside 1-65535";
      return false;
    }
    out.port = port;
  }
  const size_t queryOrFragment = std::min(rest.find_first_of("?#"), rest.size());
  out.path = std::string(rest.substr(0, queryOrFragment));
  rest = rest.substr(queryOrFragment);
  out.hasQuery = !rest.empty() && rest.front() == '?';
  // Any '#' after the path, even one inside the query, sets hasFragment.
  out.hasFragment = rest.find('#') != std::string_view::npos;
  return true;
}

bool IsLoopbackHost(const TUrl& url) {
  if (url.ipv6) {
    in6_addr a;
    return inet_pton(AF_INET6, url.host.c_str(), &a) == 1 && std::memcmp(&a, &in6addr_loopback, sizeof a) == 0;
  }
  if (url.host == "localhost") return true;
  int first = -1;
  return ParseDottedQuad(url.host, first) && first == 127;
}

bool CheckAddress(std::string_view url, TUrl* parsed, std::string& why) {
  TUrl u;
  if (!ParseUrl(url, u, why)) return false;
  if (u.scheme != "https" && !IsLoopbackHost(u)) {
    why = "'" + Printable(url) + "' is not an https address (plain http is allowed to this machine only)";
    return false;
  }
  if (parsed) *parsed = u;
  return true;
}

bool CheckBaseAddress(std::string_view base, TUrl* parsed, std::string& why) {
  TUrl u;
  if (!CheckAddress(base, &u, why)) return false;
  if (u.hasQuery || u.hasFragment) {
    why = "'" + Printable(base) + "' has a query or fragment, so no path can be appended to it";
    return false;
  }
  if (parsed) *parsed = u;
  return true;
}

std::string UpdateFileUrl(std::string_view base, std::string_view path) {
  if (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base) + std::string(path);
}

bool InstallerFileName(std::string_view url, std::string& name, std::string& why) {
  TUrl u;
  if (!ParseUrl(url, u, why)) return false;
  std::string_view last = u.path;
  const size_t slash = last.rfind('/');
  // An address ending in '/' leaves an empty last segment, which is refused below as naming no
  // file.
  if (slash != std::string_view::npos) last = last.substr(slash + 1);
  std::string decoded;
  for (size_t i = 0; i < last.size(); ++i) {
    if (last[i] != '%') {
      decoded += last[i];
      continue;
    }
    // Example: "a%20b.deb" decodes to "a b.deb", while a truncated "%2" at the end is refused. A
    // decoded "%2F" becomes '/' and is caught by the check below.
    const int hi = i + 2 < last.size() ? HexValue(last[i + 1]) : -1;
    const int lo = i + 2 < last.size() ? HexValue(last[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      why = "the installer's name '" + Printable(last) + "' has a malformed percent escape";
      return false;
    }
    decoded += char(hi * 16 + lo);
    i += 2;
  }
  // "." and ".." would name the folder itself or its parent, not a file.
  if (decoded.empty() || decoded == "." || decoded == "..") {
    why = "the installer address '" + Printable(url) + "' names no file";
    return false;
  }
  if (decoded.size() > 255) {
    why = "the installer's name is longer than 255 bytes";
    return false;
  }
  for (char c : decoded)
    if (c == '/' || uint8_t(c) < 0x20 || c == 0x7F) {
      why = "the installer's name '" + Printable(decoded) + "' holds a \"/\" or a control character";
      return false;
    }
  name = decoded;
  return true;
}

std::string NumberedName(const std::string& name, int n) {
  // Example: "setup.deb" with n 2 gives "setup (2).deb"; n 0 or below returns the name unchanged.
  if (n <= 0) return name;
  const std::string suffix = " (" + std::to_string(n) + ")";
  size_t dot = name.rfind('.');
  // With no dot, a leading dot (".config"), or an extension too long for the suffix to fit, the
  // suffix goes at the very end.
  if (dot == 0 || dot == std::string::npos || name.size() - dot + suffix.size() + 1 > 255) dot = name.size();
  std::string stem = name.substr(0, dot);
  const std::string ext = name.substr(dot);
  if (stem.size() + suffix.size() + ext.size() > 255) {
    // The stem is cut so that stem, suffix and extension total at most 255 bytes.
    size_t cut = 255 - suffix.size() - ext.size();
    // Never half a UTF-8 sequence.
    while (cut > 0 && (uint8_t(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  return stem + suffix + ext;
}

TUpdateServer UpdateServer(const TSettings& settings) {
  // A non-empty BEXO_UPDATE_URL wins over everything; the second value names where the address
  // came from.
  if (const char* env = std::getenv("BEXO_UPDATE_URL"); env && *env) return {env, "BEXO_UPDATE_URL"};
  const std::string stored = settings.Value("UpdateServer");
  // A stored value equal to the default is labelled as the build's own default, not as a setting.
  if (!stored.empty() && stored != DefaultUpdateUrl()) return {stored, "BEXO.ini"};
  return {DefaultUpdateUrl(), "build"};
}

std::string ServerName(std::string_view base) {
  TUrl u;
  std::string why;
  // For an address that doesn't parse, the printable form of the whole text stands in for the
  // host.
  if (ParseUrl(base, u, why)) return u.host;
  return Printable(base);
}

}  // namespace bexo::model
