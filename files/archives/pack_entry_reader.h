// PackEntryReader: one open member of a pack archive, the open-file object a mounted archive's
// entry holds. Holds a reference to the archive and one acquire of its file while open.
#pragma once

#include "files/archives/pack_archive.h"
#include "files/streams/open_file_object.h"

class PackEntryReader final : public OpenFileObject {
 public:
  PackEntryReader(PackArchive* archive, const PackEntry* entry);
  ~PackEntryReader() override;

  // False when the archive's file could not be opened.
  bool IsOpen() override { return archive_ != nullptr && fileOpen_; }
  bool Close() override;
  bool Read(uint64_t size, void* buffer, uint64_t* count) override;
  // At or beyond the member's size: false with 0 bytes.
  bool ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* count) override;
  bool Write(uint64_t, const void*, uint64_t* count) override { return Refuse(count); }
  bool WriteAt(uint64_t, uint64_t, const void*, uint64_t* count) override { return Refuse(count); }
  // A target at or beyond the member's size fails and keeps the position.
  bool Seek(uint64_t offset, int32_t origin) override;
  uint64_t GetPosition() override { return position_; }
  bool SetLength(uint64_t) override { return false; }
  uint64_t GetLength() override { return entry_->size; }

 private:
  static bool Refuse(uint64_t* count) {
    *count = 0;
    return false;
  }

  PackArchive* archive_;
  const PackEntry* entry_;
  uint64_t position_;
  bool fileOpen_;
};
