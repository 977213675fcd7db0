// Turns an in-memory object graph into a relocatable blob: one contiguous byte block whose internal
// pointers are relative offsets (target address minus the field's own address, 0 for null), so the
// block can be copied, stored or mapped and used in place. Each record is laid out at an aligned
// position at the end of the growing buffer; scalars are written into their record's slot in the
// target's byte order; every pointer field receives the distance to where its target will be placed.
// Targets with 64-bit pointers get 8-byte offset fields.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "foundation/containers/dynamic_array.h"
#include "serialization/archives/archive_flags.h"

constexpr uint32_t kBlobNullPosition = 0xFFFFF;

struct BlobFrame {
  uint32_t position;  // of the record in the output
  uint32_t cursor;    // bytes of the record written so far
  const void* source;
  uint32_t size;
};

struct BlobPointerRecord {
  uint32_t fieldPosition;
  uint32_t targetPosition;
  uint32_t lengthBefore;
};

class RelocatableBlobWriter {
 public:
  // output is not owned; its memory label is the caller's.
  void Init(DynamicArray<uint8_t>* output, ArchiveFlags flags, int32_t targetPlatform);
  ~RelocatableBlobWriter();

  static bool UsesWideOffsets(int32_t targetPlatform);

  // Opens a record slot of size bytes at the output's end rounded up to alignment (a power of two).
  // False (reported) when the output cannot grow; nothing changes then.
  bool Reserve(uint32_t size, const void* source, uint32_t alignment);
  void CloseRecord();
  uint32_t CurrentPosition() const;
  // Moves the cursor of the innermost open record to an offset, or up to a multiple of alignment (a
  // power of two); nothing without an open record.
  void SetCursor(uint32_t cursor);
  void AlignCursor(uint32_t alignment);
  void WriteOffsetAt(uint32_t fieldPosition, uint32_t low, uint32_t high);
  void WritePointer(bool hasTarget, BlobPointerRecord* record, uint32_t alignment);
  void ShareTarget(const BlobPointerRecord& record, uint32_t step);

  // A scalar of 1, 2, 4 or 8 bytes at the current position (its own slot when standalone).
  template <class T>
  void WriteScalar(const T& value) {
    static_assert(std::is_arithmetic_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8));
    bool reserved = standalone != 0;
    if (reserved && !Reserve(sizeof(T), &value, sizeof(T))) return;
    StoreBytes(&value, sizeof(T));
    if (reserved) CloseRecord();
  }
  // A pointer field to count values of T (count 0 or a null target: a null pointer): the field's
  // offset, then the values at the aligned end.
  template <class T>
  void WriteArrayPointer(const T* values, uint32_t count) {
    bool ownSlot = standalone != 0;
    if (ownSlot && !Reserve(wideOffsets != 0 ? 8 : 4, &values, 4)) return;
    bool hasTarget = values != nullptr && count != 0;
    BlobPointerRecord record;
    WritePointer(hasTarget, &record, alignof(T) > 4 ? alignof(T) : 4);
    if (hasTarget && Reserve(static_cast<uint32_t>(sizeof(T) * count), values, alignof(T) > 4 ? alignof(T) : 4)) {
      for (uint32_t i = 0; i < count; ++i) StoreBytes(values + i, sizeof(T));
      CloseRecord();
    }
    ShareTarget(record, 4);
    if (ownSlot) CloseRecord();
  }

  ArchiveFlags flags = 0;
  uint32_t reserved[2] = {0, 0};
  DynamicArray<uint8_t>* output = nullptr;
  int32_t targetPlatform = -2;
  uint8_t standalone = 1;
  uint8_t deduplicate = 0;
  uint8_t wideOffsets = 0;
  uint8_t swapBytes = 0;
  DynamicArray<BlobFrame> frames;  // innermost last

 private:
  void StoreBytes(const void* value, uint32_t size);
};
