/*
 * C stdio calls carry out the stream interface on one FILE that the object owns from constructor
 * to destructor. A failed open leaves it null, and each operation then answers as a failure or as
 * the end.
 */
#include "gi/runtime/streams/gi_file_stream.h"

#include <sys/types.h>

GiFileStream::GiFileStream(const char* path, Mode mode) : file_(std::fopen(path, mode == Mode::kRead ? "rb" : "w+b")) {}

GiFileStream::~GiFileStream() {
  if (file_ != nullptr) std::fclose(file_);
}

uint32_t GiFileStream::Write(const void* data, uint32_t elementSize, uint32_t count) {
  if (file_ == nullptr || elementSize == 0) return 0;
  return static_cast<uint32_t>(std::fwrite(data, elementSize, count, file_));
}

uint32_t GiFileStream::Read(void* data, uint32_t elementSize, uint32_t count) {
  if (file_ == nullptr || elementSize == 0) return 0;
  return static_cast<uint32_t>(std::fread(data, elementSize, count, file_));
}

uint64_t GiFileStream::Tell() {
  if (file_ == nullptr) return 0;
  const off_t at = ftello(file_);
  // A failed ftello also gives 0, so 0 does not prove that the position is the start.
  return at < 0 ? 0 : static_cast<uint64_t>(at);
}

bool GiFileStream::Seek(uint64_t position, int32_t origin) {
  // The upper bound keeps the cast to a signed offset from turning negative.
  if (file_ == nullptr || origin != 0 || position > static_cast<uint64_t>(INT64_MAX)) return false;
  return fseeko(file_, static_cast<off_t>(position), SEEK_SET) == 0;
}

bool GiFileStream::AtEnd() {
  if (file_ == nullptr) return true;
  if (std::feof(file_) != 0) return true;
  // Peek one byte, so that a file read to its last byte answers true without a further read.
  const int next = std::fgetc(file_);
  // A read error gives EOF too, so loops that run until AtEnd still stop; IsGood then tells the
  // error from a real end.
  if (next == EOF) return true;
  std::ungetc(next, file_);
  return false;
}
