// Little-endian readers and writers over byte blocks for the package and linked formats. The reader
// checks every length against what is left and stays failed after the first short read, so parsers
// test once at the end of a record.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class GenByteReader {
 public:
  GenByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Failed() const { return failed_; }
  size_t Position() const { return position_; }
  size_t Left() const { return failed_ ? 0 : size_ - position_; }
  void Fail() { failed_ = true; }

  bool Bytes(void* out, size_t count) {
    if (failed_ || count > size_ - position_) {
      failed_ = true;
      std::memset(out, 0, count);
      return false;
    }
    std::memcpy(out, data_ + position_, count);
    position_ += count;
    return true;
  }
  uint32_t U32() {
    uint8_t b[4];
    Bytes(b, 4);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  float F32() {
    const uint32_t bits = U32();
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
  }
  // A count that each element of which takes at least minElementBytes: refused when the rest of the
  // block cannot hold it.
  uint32_t Count(size_t minElementBytes, uint32_t limit) {
    const uint32_t count = U32();
    if (failed_ || count > limit || (minElementBytes != 0 && count > Left() / minElementBytes)) {
      failed_ = true;
      return 0;
    }
    return count;
  }
  std::string String(uint32_t limit) {
    const uint32_t length = Count(1, limit);
    std::string text(length, '\0');
    if (length != 0) Bytes(text.data(), length);
    return failed_ ? std::string() : text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  bool failed_ = false;
};

class GenByteWriter {
 public:
  explicit GenByteWriter(std::vector<uint8_t>& out) : out_(out) {}
  void U32(uint32_t value) {
    const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    out_.insert(out_.end(), b, b + 4);
  }
  void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
  void F32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    U32(bits);
  }
  void String(const std::string& text) {
    U32(static_cast<uint32_t>(text.size()));
    out_.insert(out_.end(), text.begin(), text.end());
  }
  // Writes value at an earlier position.
  void PatchU32(size_t position, uint32_t value) {
    for (int i = 0; i < 4; ++i) out_[position + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  size_t Size() const { return out_.size(); }

 private:
  std::vector<uint8_t>& out_;
};
