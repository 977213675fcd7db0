// Text written from a signal handler: a fixed buffer of 8 KiB that goes to a file descriptor in
// pieces, with number formatting of its own (printf is not safe there). Nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

class CrashReportText {
 public:
  static constexpr size_t kCapacity = 8192;
  // Before each item, more pending bytes than this are written out first.
  static constexpr size_t kFlushThreshold = 7168;

  // buffer holds capacity bytes (at least 64); a signal handler passes static storage, since the
  // stack it runs on may be small.
  CrashReportText(int fd, char* buffer, size_t capacity = kCapacity)
      : fd_(fd), capacity_(capacity), threshold_(capacity < kCapacity ? capacity * 7 / 8 : kFlushThreshold),
        buffer_(buffer) {}
  CrashReportText(const CrashReportText&) = delete;
  CrashReportText& operator=(const CrashReportText&) = delete;

  CrashReportText& Text(const char* text);
  CrashReportText& Text(const char* text, size_t length);
  CrashReportText& Char(char c);
  CrashReportText& Decimal(uint64_t value);
  CrashReportText& SignedDecimal(int64_t value);
  // At least digits hexadecimal digits, upper case, no prefix.
  CrashReportText& Hex(uint64_t value, int digits);
  CrashReportText& Line() { return Char('\n'); }
  // Writes the pending bytes; false when a write failed.
  bool Flush();
  bool Failed() const { return failed_; }

 private:
  void MakeRoom(size_t length);

  int fd_;
  size_t capacity_;
  size_t threshold_;
  size_t pending_ = 0;
  bool failed_ = false;
  char* buffer_;
};

// Writes all of text to fd, retrying short writes; false on an error.
bool WriteAllToDescriptor(int fd, const void* data, size_t size);
