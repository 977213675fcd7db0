// libmpg123 reading an MPEG audio stream from memory, as the independent decoder the MPEG tests and
// benchmarks compare with: 16-bit interleaved output at the stream's own rate and channels, nothing
// trimmed (no gapless removal), so that its samples line up with a decoder that outputs every frame.
#pragma once

#include <mpg123.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

class Mpg123Decoder {
 public:
  Mpg123Decoder() {
    static const bool initialised = mpg123_init() == MPG123_OK;
    (void)initialised;
    handle_ = mpg123_new(nullptr, nullptr);
    if (handle_ == nullptr) return;
    mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_param(handle_, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_replace_reader_handle(handle_, &ReadBytes, &SeekBytes, nullptr);
  }
  ~Mpg123Decoder() {
    Close();
    if (handle_ != nullptr) mpg123_delete(handle_);
  }
  Mpg123Decoder(const Mpg123Decoder&) = delete;
  Mpg123Decoder& operator=(const Mpg123Decoder&) = delete;

  bool Open(const std::vector<unsigned char>& bytes) {
    Close();
    if (handle_ == nullptr) return false;
    source_ = {bytes.data(), bytes.size(), 0};
    if (mpg123_open_handle(handle_, &source_) != MPG123_OK) return false;
    open_ = true;
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) return false;
    mpg123_format_none(handle_);
    return mpg123_format(handle_, rate, channels, MPG123_ENC_SIGNED_16) == MPG123_OK;
  }
  // Scans the whole stream for its exact length in samples per channel (-1 on failure).
  off_t ScanLength() {
    if (!open_ || mpg123_scan(handle_) != MPG123_OK) return -1;
    return mpg123_length(handle_);
  }
  // Decodes up to the stream's end into out (appending); the bytes decoded.
  size_t DecodeAll(std::vector<unsigned char>* buffer, std::vector<int16_t>* out = nullptr) {
    size_t total = 0;
    for (;;) {
      size_t done = 0;
      const int result = mpg123_read(handle_, buffer->data(), buffer->size(), &done);
      total += done;
      if (out != nullptr) {
        const int16_t* samples = reinterpret_cast<const int16_t*>(buffer->data());
        out->insert(out->end(), samples, samples + done / 2);
      }
      if (result == MPG123_NEW_FORMAT) continue;
      if (result != MPG123_OK || done == 0) break;
    }
    return total;
  }
  void Close() {
    if (open_) mpg123_close(handle_);
    open_ = false;
  }

 private:
  struct Source {
    const unsigned char* data;
    size_t size;
    size_t at;
  };
  static ssize_t ReadBytes(void* handle, void* destination, size_t bytes) {
    Source* source = static_cast<Source*>(handle);
    const size_t n = bytes < source->size - source->at ? bytes : source->size - source->at;
    std::memcpy(destination, source->data + source->at, n);
    source->at += n;
    return static_cast<ssize_t>(n);
  }
  static off_t SeekBytes(void* handle, off_t offset, int whence) {
    Source* source = static_cast<Source*>(handle);
    off_t target = offset;
    if (whence == SEEK_CUR) target += static_cast<off_t>(source->at);
    if (whence == SEEK_END) target += static_cast<off_t>(source->size);
    if (target < 0 || target > static_cast<off_t>(source->size)) return -1;
    source->at = static_cast<size_t>(target);
    return target;
  }

  mpg123_handle* handle_ = nullptr;
  Source source_{};
  bool open_ = false;
};
