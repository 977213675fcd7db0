#include "gi/integration/data/gi_data_reader.h"

#include <cstring>

#include "foundation/files/file.h"

GiDataReader* GiDataReader::Construct(GiDataReader* reader, File* file) {
  reader->file_ = file;
  reader->position_ = 0;
  reader->good_ = true;
  return reader;
}

uint64_t GiDataReader::Length() { return file_ != nullptr ? file_->GetLength() : 0; }

uint64_t GiDataReader::ReadBytes(uint64_t offset, void* destination, uint64_t size) {
  uint64_t count = 0;
  if (file_ == nullptr || !file_->ReadAt(offset, size, destination, &count)) return 0;
  return count;
}

uint64_t GiDataReader::Remaining() {
  const uint64_t length = Length();
  return position_ < length ? length - position_ : 0;
}

uint32_t GiDataReader::Read(void* destination, uint32_t elementSize, uint32_t count) {
  if (elementSize == 0 || count == 0) return 0;
  if (!good_) return 0;
  const uint64_t wanted = uint64_t{elementSize} * count;
  const uint64_t available = Remaining();
  const uint64_t asked = wanted < available ? wanted : available;
  const uint64_t whole = asked - asked % elementSize;
  const uint64_t got = whole != 0 ? ReadBytes(position_, destination, whole) : 0;
  const uint32_t elements = static_cast<uint32_t>(got / elementSize);
  position_ += uint64_t{elements} * elementSize;
  if (elements != count) good_ = false;
  return elements;
}

void GiDataReader::Seek(uint64_t position) {
  position_ = position;
  if (position > Length()) good_ = false;
}

uint64_t GiMemoryDataReader::ReadBytes(uint64_t offset, void* destination, uint64_t size) {
  if (offset >= size_) return 0;
  const uint64_t count = size < size_ - offset ? size : size_ - offset;
  std::memcpy(destination, bytes_ + offset, count);
  return count;
}
