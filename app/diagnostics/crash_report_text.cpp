/*
 * Formats report text into a caller's fixed buffer and sends it to a descriptor. The number
 * formatters build their digits backwards and pass them to Text, which copies in pieces; MakeRoom
 * flushes when the buffer runs short, and the caller does the last Flush.
 */
#include "app/diagnostics/crash_report_text.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

bool WriteAllToDescriptor(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    // A zero result counts as failure too, or the loop could spin without progress.
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

void CrashReportText::MakeRoom(size_t length) {
  if (pending_ > threshold_ || pending_ + length > capacity_) Flush();
}

bool CrashReportText::Flush() {
  if (pending_ > 0 && !WriteAllToDescriptor(fd_, buffer_, pending_)) failed_ = true;
  // Dropped even after a failed write, so later text finds room; failed_ keeps the error.
  pending_ = 0;
  return !failed_;
}

CrashReportText& CrashReportText::Text(const char* text, size_t length) {
  while (length > 0) {
    // With 8192 bytes, 7000 pending and 3000 to add, 1192 are copied first, then a flush makes
    // room for the other 1808.
    MakeRoom(length < 1024 ? length : 1024);
    size_t piece = capacity_ - pending_;
    if (piece > length) piece = length;
    std::memcpy(buffer_ + pending_, text, piece);
    pending_ += piece;
    text += piece;
    length -= piece;
  }
  return *this;
}

CrashReportText& CrashReportText::Text(const char* text) { return Text(text != nullptr ? text : "", text != nullptr ? std::strlen(text) : 0); }

CrashReportText& CrashReportText::Char(char c) { return Text(&c, 1); }

CrashReportText& CrashReportText::Decimal(uint64_t value) {
  char digits[24];
  size_t count = 0;
  do {
    digits[sizeof digits - 1 - count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return Text(digits + sizeof digits - count, count);
}

CrashReportText& CrashReportText::SignedDecimal(int64_t value) {
  if (value < 0) {
    Char('-');
    // Adding 1 before negating keeps the smallest int64_t from overflowing.
    return Decimal(static_cast<uint64_t>(-(value + 1)) + 1);
  }
  return Decimal(static_cast<uint64_t>(value));
}

CrashReportText& CrashReportText::Hex(uint64_t value, int digits) {
  char text[16];
  int count = 0;
  do {
    text[15 - count++] = "0123456789ABCDEF"[value & 15];
    value >>= 4;
  } while (value != 0 && count < 16);
  while (count < digits && count < 16) text[15 - count++] = '0';
  return Text(text + 16 - count, static_cast<size_t>(count));
}
