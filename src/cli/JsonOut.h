#pragma once
// JSON written as it is produced: one value after another into a bounded buffer that goes to the
// output stream as it fills, so printing thousands of files never builds a document in memory.
// Every text is made valid UTF-8 on the way (bytes that are not become U+FFFD).

#include <rapidjson/prettywriter.h>

#include <cmath>
#include <concepts>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "core/Text.h"

namespace bexo::cli {

// The writer's output: characters gathered in a buffer, handed to the std::ostream a block at a time.
class TJsonSink {
 public:
  using Ch = char;
  explicit TJsonSink(std::ostream& out) : out_(out) { buf_.reserve(kBlock); }
  ~TJsonSink() { Flush(); }
  TJsonSink(const TJsonSink&) = delete;
  TJsonSink& operator=(const TJsonSink&) = delete;

  void Put(char c) {
    buf_.push_back(c);
    if (buf_.size() >= kBlock) Flush();
  }
  void Flush() {
    if (buf_.empty()) return;
    out_.write(buf_.data(), std::streamsize(buf_.size()));
    buf_.clear();
  }
  // Characters outside the JSON value (the line break after the document).
  void Raw(std::string_view s) {
    buf_.append(s);
    if (buf_.size() >= kBlock) Flush();
  }

 private:
  static constexpr size_t kBlock = 64 * 1024;
  std::ostream& out_;
  std::string buf_;
};

class TJsonOut {
 public:
  explicit TJsonOut(std::ostream& out) : sink_(out), writer_(sink_) { writer_.SetIndent(' ', 2); }

  void StartObject() { writer_.StartObject(); }
  void EndObject() { writer_.EndObject(); }
  void StartArray() { writer_.StartArray(); }
  void EndArray() { writer_.EndArray(); }
  void Key(std::string_view k) { writer_.Key(k.data(), rapidjson::SizeType(k.size())); }
  void Null() { writer_.Null(); }

  void Value(std::string_view s) {
    if (text::IsValidUtf8(s)) {
      writer_.String(s.data(), rapidjson::SizeType(s.size()));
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
  void NullField(std::string_view key) {
    Key(key);
    Null();
  }

  // Ends the document with a line break and hands everything to the stream.
  void Finish() {
    sink_.Raw("\n");
    sink_.Flush();
  }

 private:
  TJsonSink sink_;
  rapidjson::PrettyWriter<TJsonSink> writer_;
  std::string scratch_;
};

}  // namespace bexo::cli
