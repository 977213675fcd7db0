/*
 * Builds a relocatable blob in a growing byte array, with records linked by offsets relative to
 * the field that holds them. Reserve appends zeroed space and opens a frame, StoreBytes and
 * WritePointer fill the innermost frame at its cursor, and CloseRecord returns to the enclosing
 * one. For a referenced record, WritePointer comes first, then Reserve with the same alignment,
 * the contents and CloseRecord, and last ShareTarget, which may replace the new copy with an equal
 * earlier one. Places are kept as positions, not addresses, because the array can move as it
 * grows.
 */
#include "serialization/archives/relocatable_blob_writer.h"

#include "foundation/reporting/report.h"

namespace {
uint32_t RoundUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }
}  // namespace

void RelocatableBlobWriter::Init(DynamicArray<uint8_t>* out, ArchiveFlags archiveFlags, int32_t platform) {
  flags = archiveFlags;
  output = out;
  targetPlatform = platform;
  standalone = 1;
  deduplicate = 0;
  wideOffsets = UsesWideOffsets(platform) ? 1 : 0;
  swapBytes = (archiveFlags & kArchiveSwapBytes) != 0 ? 1 : 0;
  frames.size = 0;
}

RelocatableBlobWriter::~RelocatableBlobWriter() { frames.FreeStorage(); }

bool RelocatableBlobWriter::UsesWideOffsets(int32_t platform) { return platform == 19 || platform == 24 || platform == 25; }

bool RelocatableBlobWriter::Reserve(uint32_t size, const void* source, uint32_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) alignment = 4;
  uint32_t position = RoundUp(static_cast<uint32_t>(output->size), alignment);
  uint64_t end = static_cast<uint64_t>(position) + size;
  // Room is secured before the frame is pushed, so a failed call opens no record and must not be
  // paired with CloseRecord.
  if (end > UINT32_MAX || !output->ReserveElements(static_cast<size_t>(end)) ||
      frames.PushBack({position, 0, source, size}) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not grow a relocatable blob to %llu bytes",
                  static_cast<unsigned long long>(end));
    return false;
  }
  // From size 10, a record of 12 bytes at alignment 8 starts at 16 and ends at 28; bytes 10 to 27
  // are zeroed, padding included.
  std::memset(output->data + output->size, 0, static_cast<size_t>(end) - output->size);
  output->size = static_cast<size_t>(end);
  standalone = 0;
  return true;
}

void RelocatableBlobWriter::CloseRecord() {
  if (frames.size > 0) --frames.size;
}

uint32_t RelocatableBlobWriter::CurrentPosition() const {
  if (frames.size == 0) return static_cast<uint32_t>(output->size);
  const BlobFrame& frame = frames[frames.size - 1];
  return frame.position + frame.cursor;
}

void RelocatableBlobWriter::SetCursor(uint32_t cursor) {
  if (frames.size > 0) frames[frames.size - 1].cursor = cursor;
}

void RelocatableBlobWriter::AlignCursor(uint32_t alignment) {
  if (frames.size > 0) {
    BlobFrame& frame = frames[frames.size - 1];
    frame.cursor = (frame.cursor + alignment - 1) & ~(alignment - 1);
  }
}

void RelocatableBlobWriter::StoreBytes(const void* value, uint32_t size) {
  uint32_t at = CurrentPosition();
  if (frames.size == 0 || static_cast<uint64_t>(at) + size > output->size) return;  // no open slot
  uint8_t* target = output->data + at;
  const uint8_t* bytes = static_cast<const uint8_t*>(value);
  // Swapping reverses the whole value, so multi-byte scalars must be stored one per call.
  for (uint32_t i = 0; i < size; ++i) target[i] = swapBytes != 0 ? bytes[size - 1 - i] : bytes[i];
  frames[frames.size - 1].cursor += size;
}

void RelocatableBlobWriter::WriteOffsetAt(uint32_t fieldPosition, uint32_t low, uint32_t high) {
  uint32_t width = wideOffsets != 0 ? 8 : 4;
  if (static_cast<uint64_t>(fieldPosition) + width > output->size) return;
  uint8_t* field = output->data + fieldPosition;
  uint64_t value = wideOffsets != 0 ? (static_cast<uint64_t>(high) << 32) | low : low;
  for (uint32_t i = 0; i < width; ++i) {
    // Swapped fields get their most significant byte first: 0x18 in four bytes becomes 00 00 00
    // 18.
    uint32_t shift = swapBytes != 0 ? 8 * (width - 1 - i) : 8 * i;
    field[i] = static_cast<uint8_t>(value >> shift);
  }
}

void RelocatableBlobWriter::WritePointer(bool hasTarget, BlobPointerRecord* record, uint32_t alignment) {
  standalone = hasTarget ? 1 : 0;
  uint32_t here = CurrentPosition();
  // This predicts where the next Reserve will start: with here 8, size 20 and alignment 16, the
  // target is 32 and the stored offset 24.
  uint32_t target = RoundUp(static_cast<uint32_t>(output->size), alignment);
  // Offsets are signed distances; a target always lies after its field here, so high is 0.
  WriteOffsetAt(here, hasTarget ? target - here : 0, 0);
  if (hasTarget) {
    *record = {here, target, static_cast<uint32_t>(output->size)};
  } else {
    *record = {kBlobNullPosition, kBlobNullPosition, kBlobNullPosition};
  }
  if (frames.size > 0) frames[frames.size - 1].cursor += wideOffsets != 0 ? 8 : 4;
}

void RelocatableBlobWriter::ShareTarget(const BlobPointerRecord& record, uint32_t step) {
  if (deduplicate == 0 || record.targetPosition == kBlobNullPosition || record.targetPosition == 0 || step == 0) {
    return;
  }
  // Everything appended since the target counts as its bytes, so this must run before anything
  // else is appended.
  uint32_t n = static_cast<uint32_t>(output->size) - record.targetPosition;
  for (uint32_t candidate = 0; candidate < record.targetPosition; candidate += step) {
    if (static_cast<uint64_t>(candidate) + n > record.targetPosition) break;  // only before the new copy
    if (std::memcmp(output->data + candidate, output->data + record.targetPosition, n) == 0) {
      // A backward offset needs a high half of all ones when 8 bytes wide: from field 40 to
      // candidate 16 it is -24, with 0xFFFFFFE8 as the low half.
      WriteOffsetAt(record.fieldPosition, candidate - record.fieldPosition, candidate < record.fieldPosition ? 0xFFFFFFFFu : 0);
      // Drops the new copy together with the padding before it.
      output->size = record.lengthBefore;
      return;
    }
  }
}
