#pragma once
// JSON written as it is produced: one value after another into a bounded buffer that goes to the
// output stream as it fills, so printing thousands of files never builds a document in memory.
// Every text is made valid UTF-8 on the way (bytes that are not become U+FFFD).

#include <rapidjson/writer.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "core/Text.h"

namespace bexo::cli {

// The writer's output: characters gathered in a buffer, handed to the std::ostream a block at a time.
// The writer reserves room before each value and then puts characters unchecked (PutReserve,
// PutUnsafe below, found by the writer through argument-dependent lookup).
class TJsonSink {
 public:
  using Ch = char;
  explicit TJsonSink(std::ostream& out) : out_(&out) { grow(kBlock); }
  // Appends to a text instead.
  explicit TJsonSink(std::string& text) : text_(&text) { grow(kBlock); }
  ~TJsonSink() { Flush(); }
  TJsonSink(const TJsonSink&) = delete;
  TJsonSink& operator=(const TJsonSink&) = delete;

  void Put(char c) {
    if (next_ == end_) Flush();
    *next_++ = c;
  }
  void PutUnchecked(char c) { *next_++ = c; }
  // Makes room for n more characters: a value longer than the block gets a larger buffer.
  void Reserve(size_t n) {
    if (size_t(end_ - next_) >= n) return;
    Flush();
    if (size_t(end_ - next_) < n) grow(n);
  }
  void Flush() {
    if (next_ == buf_.get()) return;
    if (text_) text_->append(buf_.get(), size_t(next_ - buf_.get()));
    else out_->write(buf_.get(), std::streamsize(next_ - buf_.get()));
    next_ = buf_.get();
  }
  // Characters outside the JSON value (the line break after the document).
  void Raw(std::string_view s) {
    Reserve(s.size());
    std::memcpy(next_, s.data(), s.size());
    next_ += s.size();
  }

 private:
  static constexpr size_t kBlock = 64 * 1024;
  void grow(size_t n) {
    buf_ = std::make_unique_for_overwrite<char[]>(n);  // only what is written is ever read
    next_ = buf_.get();
    end_ = next_ + n;
  }
  std::ostream* out_ = nullptr;
  std::string* text_ = nullptr;
  std::unique_ptr<char[]> buf_;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

inline void PutReserve(TJsonSink& s, size_t n) { s.Reserve(n); }
inline void PutUnsafe(TJsonSink& s, char c) { s.PutUnchecked(c); }

// The writer with a quicker way for the common text: one that holds no character JSON escapes
// (controls, the quote, the backslash) is copied into the output whole, where the writer looks at
// each character in turn. The output is the same either way.
class TJsonWriter : public rapidjson::Writer<TJsonSink> {
 public:
  explicit TJsonWriter(TJsonSink& sink) : rapidjson::Writer<TJsonSink>(sink) {}
  // `s` is valid UTF-8 and needs no escape.
  void PlainString(std::string_view s) {
    Prefix(rapidjson::kStringType);
    os_->Reserve(s.size() + 2);
    os_->PutUnchecked('"');
    os_->Raw(s);
    os_->PutUnchecked('"');
    EndValue(true);
  }
};

// Reports whether any byte of `s` is one JSON escapes (below 0x20, '"', '\\') and whether any is
// outside ASCII; sixteen bytes at a time where SSE2 is there, then eight.
inline void ScanJsonText(std::string_view s, bool& needsEscape, bool& nonAscii) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  auto hasZero = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  uint64_t escape = 0, high = 0;
  const char* p = s.data();
  size_t n = s.size(), i = 0;
#if defined(__SSE2__)
  if (n >= 16) {
    const __m128i zero = _mm_setzero_si128(), blank = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'),
                  backslash = _mm_set1_epi8('\\');
    __m128i esc = zero, hi = zero;
    for (; i + 16 <= n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      hi = _mm_or_si128(hi, v);
      // Signed compares: a byte of 0x80 or more is negative, so "below 0x20" keeps only those that
      // are not.
      const __m128i control = _mm_andnot_si128(_mm_cmplt_epi8(v, zero), _mm_cmplt_epi8(v, blank));
      esc = _mm_or_si128(esc, _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(v, quote),
                                                                   _mm_cmpeq_epi8(v, backslash))));
    }
    escape = uint64_t(_mm_movemask_epi8(esc));
    high = _mm_movemask_epi8(hi) ? kHigh : 0;
  }
#endif
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, p + i, 8);
    high |= v;
    // A byte below 0x20 (its top bit clear), or equal to '"' or '\\'.
    escape |= (((v & ~kHigh) - 0x2020202020202020ull) & ~v & kHigh) | hasZero(v ^ (kOnes * '"')) |
              hasZero(v ^ (kOnes * '\\'));
  }
  for (; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    high |= c;
    if (c < 0x20 || c == '"' || c == '\\') escape = 1;
  }
  needsEscape = escape != 0;
  nonAscii = (high & kHigh) != 0;
}

// A JSON array of one value per item (per file), each item on a line of its own: the array's
// brackets and commas are written here, each item by a writer started afresh.
class TJsonOut {
 public:
  explicit TJsonOut(std::ostream& out) : sink_(out), writer_(sink_) {}
  // Items appended to `text` that continue an array whose first `itemsBefore` items (and its opening
  // bracket) were written elsewhere: the first item here is preceded by a comma when itemsBefore > 0.
  TJsonOut(std::string& text, size_t itemsBefore) : sink_(text), writer_(sink_), items_(itemsBefore) {}

  void StartList() { sink_.Raw("["); }
  void StartItem() {
    sink_.Raw(items_++ == 0 ? "\n" : ",\n");
    writer_.Reset(sink_);
  }
  // Ends the array and the output's last line, and hands everything to the stream.
  void EndList() {
    sink_.Raw(items_ == 0 ? "]\n" : "\n]\n");
    sink_.Flush();
  }

  void StartObject() { writer_.StartObject(); }
  void EndObject() { writer_.EndObject(); }
  void StartArray() { writer_.StartArray(); }
  void EndArray() { writer_.EndArray(); }
  // A key is a text like any other (the writer treats both alike).
  void Key(std::string_view k) { Value(k); }
  // A key written in the program as a literal is plain ASCII that needs no escape: it is copied as it
  // is.
  template <size_t N>
  void Key(const char (&k)[N]) {
    writer_.PlainString(std::string_view(k, N - 1));
  }
  void Null() { writer_.Null(); }

  void Value(std::string_view s) {
    bool needsEscape = false, nonAscii = false;
    ScanJsonText(s, needsEscape, nonAscii);
    if (!nonAscii || text::IsValidUtf8(s)) {
      if (needsEscape) writer_.String(s.data(), rapidjson::SizeType(s.size()));
      else writer_.PlainString(s);
    } else {
      scratch_ = text::SanitizeUtf8(s);
      writer_.String(scratch_.data(), rapidjson::SizeType(scratch_.size()));
    }
  }
  void Value(const std::string& s) { Value(std::string_view(s)); }
  void Value(const char* s) { Value(std::string_view(s)); }
  void Value(bool b) { writer_.Bool(b); }
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  void Value(T n) {
    if constexpr (std::is_signed_v<T>) writer_.Int64(int64_t(n));
    else writer_.Uint64(uint64_t(n));
  }
  // A number that is not finite is written as null (JSON has no form for it).
  void Value(double d) {
    if (std::isfinite(d)) writer_.Double(d);
    else writer_.Null();
  }

  // A key and its value.
  template <typename T>
  void Field(std::string_view key, const T& v) {
    Key(key);
    Value(v);
  }
  template <size_t N, typename T>
  void Field(const char (&key)[N], const T& v) {
    Key(key);
    Value(v);
  }
  void NullField(std::string_view key) {
    Key(key);
    Null();
  }

 private:
  TJsonSink sink_;
  TJsonWriter writer_;
  size_t items_ = 0;
  std::string scratch_;
};

}  // namespace bexo::cli
