/*
 * Serves reads of one archive member by turning offsets within the member into positions in the
 * archive's uncompressed data, which PackArchive::ReadData then delivers. Reads and seeks share
 * one position, and a failed read also moves it, to the offset asked for. Close must run once per
 * reader, and the destructor makes sure of it.
 */
#include "files/archives/pack_entry_reader.h"

PackEntryReader::PackEntryReader(PackArchive* archive, const PackEntry* entry)
    : archive_(archive), entry_(entry), position_(0), fileOpen_(false) {
  archive_->AddReference();
  fileOpen_ = archive_->AcquireFile();
}

PackEntryReader::~PackEntryReader() { Close(); }

bool PackEntryReader::Close() {
  if (archive_ == nullptr) return true;
  // The file is released first, while this reader's reference still holds the archive.
  archive_->ReleaseFile();
  archive_->ReleaseOwn();
  archive_ = nullptr;
  return true;
}

bool PackEntryReader::Read(uint64_t size, void* buffer, uint64_t* count) {
  return ReadAt(position_, size, buffer, count);
}

bool PackEntryReader::ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* count) {
  *count = 0;
  if (archive_ == nullptr || offset >= entry_->size) return false;
  // Subtracting avoids the overflow that offset + size could have.
  if (size > entry_->size - offset) size = entry_->size - offset;
  if (!archive_->ReadData(entry_->offset + offset, size, buffer, count)) {
    *count = 0;
    position_ = offset;
    return false;
  }
  position_ = offset + *count;
  return true;
}

bool PackEntryReader::Seek(uint64_t offset, int32_t origin) {
  uint64_t target;
  if (origin == kFileSeekFromCurrent) {
    target = position_ + offset;
    if (target < position_) return false;
  } else if (origin == kFileSeekFromEnd) {
    // With a size of 100, offset 1 from the end gives 99, while offset 0 gives 100 and is refused
    // below.
    if (offset > entry_->size) return false;
    target = entry_->size - offset;
  } else {
    target = offset;
  }
  if (target >= entry_->size) return false;
  position_ = target;
  return true;
}
