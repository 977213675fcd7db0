// Appends zero-terminated texts into a caller's buffer of fixed size: the position moves past each
// text, and a text that does not fit is cut so that the terminator always has its byte.
#pragma once

#include <cstddef>

class BoundedTextWriter {
 public:
  BoundedTextWriter(char* buffer, size_t capacity) : position_(buffer), free_(buffer != nullptr ? capacity : 0) {}

  // Null without a buffer. With no free byte at all nothing is written (not even a terminator,
  // which would land past the buffer) and the position comes back unchanged; otherwise the
  // characters that fit before the last free byte, then the terminator. Answers the position of
  // the terminator, where the next text goes.
  char* Append(const char* text);

  size_t FreeBytes() const { return free_; }

 private:
  char* position_;
  size_t free_;  // the terminator's byte included
};
