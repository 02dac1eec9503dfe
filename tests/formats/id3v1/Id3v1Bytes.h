#pragma once
// Byte builders for ID3v1 blocks and Lyrics3 v2 blocks, so each case states its bytes plainly.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace bexo::test {

struct V1Fields {
  std::string title, artist, album, year, comment;  // raw bytes, cut to their width
  int track = -1;                                   // -1: ID3v1.0 layout (comment may use 30 bytes)
  uint8_t genre = 255;
};

inline V1Fields Titled(const std::string& title) {
  V1Fields f;
  f.title = title;
  return f;
}

inline std::vector<uint8_t> V1Block(const V1Fields& f) {
  std::vector<uint8_t> b(128, 0);
  std::memcpy(b.data(), "TAG", 3);
  auto put = [&](size_t at, size_t width, const std::string& s) {
    std::memcpy(b.data() + at, s.data(), std::min(width, s.size()));
  };
  put(3, 30, f.title);
  put(33, 30, f.artist);
  put(63, 30, f.album);
  put(93, 4, f.year);
  put(97, f.track >= 0 ? 28 : 30, f.comment);
  if (f.track >= 0) {
    b[125] = 0;
    b[126] = uint8_t(f.track);
  }
  b[127] = f.genre;
  return b;
}

inline std::string Digits(size_t v, size_t width) {
  std::string s = std::to_string(v);
  return std::string(width > s.size() ? width - s.size() : 0, '0') + s;
}

// A Lyrics3 v2 block with true sizes.
inline std::vector<uint8_t> LyricsBlock(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body = "LYRICSBEGIN";
  for (const auto& [id, data] : fields) body += id + Digits(data.size(), 5) + data;
  body += Digits(body.size(), 6) + "LYRICS200";
  return {body.begin(), body.end()};
}

inline std::vector<uint8_t> Audio(size_t n, uint8_t seed = 0x5A) {
  std::vector<uint8_t> a(n);
  for (size_t i = 0; i < n; ++i) a[i] = uint8_t(seed + i * 7);
  return a;
}

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace bexo::test
