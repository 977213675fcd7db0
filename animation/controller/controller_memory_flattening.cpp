/*
 * Turns a live controller memory tree into one contiguous relocatable block and computes the
 * flattened size of single records. FlattenControllerMemory fills a temporary buffer through
 * FlattenControllerMemoryBytes, then copies it into the caller's allocator. MemoryFlattener walks
 * the tree depth first: it reserves each record at the size found by the SizeOf overloads, writes
 * the fields in declaration order, and writes a child as soon as its offset field is reached.
 * SizeOf and Write must therefore describe the same fields. The first failure sets a flag that
 * turns the pointers after it into null ones, and that flag becomes the result.
 */
#include "animation/controller/controller_memory_flattening.h"

#include <cstring>

#include "animation/rig/rig_description_flattening.h"
#include "foundation/reporting/report.h"
#include "serialization/archives/binary_writer.h"
#include "serialization/archives/flattened_blob_copy.h"
#include "serialization/archives/relocatable_blob_writer.h"

namespace {

constexpr MemoryTag kBuilderBufferLabel = 68;
constexpr uint32_t kWordAlignment = 4;
constexpr uint32_t kVectorAlignment = 16;

// The 18 table words are the fields from currentState to transitionOffset, and the 7 bytes run
// from sourceFrozen to rebindClips. With 4-byte offsets that is 8 + 72 + 7 = 87 bytes, which
// SizeOfRecord rounds up to 88, the size of the struct. A field added to the struct needs a change
// here and in Write.
void SizeOf(const StateMachineMemory&, BlobSizePass& pass) {
  pass.CountAndOffset();
  pass.Table(18);
  for (int i = 0; i < 7; ++i) pass.Byte();
}
void SizeOf(const ControllerMemory&, BlobSizePass& pass) {
  pass.CountAndOffset();
  pass.CountAndOffset();
  pass.Offset();
  pass.Word();
  pass.Byte();
}
void SizeOf(const AnimatedValueArray&, BlobSizePass& pass) {
  for (int i = 0; i < 6; ++i) pass.CountAndOffset();
}

// Counts the record's own fields without the arrays it points to, so the size depends on the
// record type and the offset width, not on the contents.
template <class T>
uint32_t SizeOfRecord(const T& record, bool wide) {
  BlobSizePass pass;
  pass.wideOffsets = wide;
  SizeOf(record, pass);
  return pass.Size(kWordAlignment);
}

// Writes the records field by field into the writer's current record.
class MemoryFlattener {
 public:
  explicit MemoryFlattener(RelocatableBlobWriter& writer) : writer_(writer) {}
  bool Failed() const { return failed_; }

  template <class T>
  void Root(const T& record) {
    if (failed_ || !writer_.Reserve(SizeOfRecord(record, Wide()), &record, kWordAlignment)) {
      failed_ = true;
      return;
    }
    Write(record);
    writer_.CloseRecord();
  }

 private:
  bool Wide() const { return writer_.wideOffsets != 0; }
  uint32_t OffsetSize() const { return Wide() ? 8u : 4u; }
  void AlignCursor() { writer_.AlignCursor(kWordAlignment); }
  // Aligning before each word lets a 4-byte field follow single bytes without landing on an odd
  // position.
  void Word(uint32_t value) {
    AlignCursor();
    writer_.WriteScalar(value);
  }
  void Word(int32_t value) { Word(static_cast<uint32_t>(value)); }
  // Copies the bit pattern instead of converting the number, so 1.0f is stored as 0x3F800000 and a
  // NaN keeps its payload.
  void Word(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Word(bits);
  }
  // Flags need this separate method: a uint8_t passed to Word would be promoted to int and take
  // four bytes.
  void Byte(uint8_t value) { writer_.WriteScalar(value); }

  // An offset field to count elements of elementSize bytes, written by write(i), as one record.
  // share false: the array stays beside its record, so that identical records compare equal whole.
  template <class Element>
  void Elements(uint32_t count, const Element* elements, uint32_t elementSize, uint32_t alignment,
                bool share = true) {
    AlignCursor();
    const bool present = count != 0 && elements != nullptr && !failed_;
    BlobPointerRecord record;
    // The offset field is written even for an empty or missing array, as a null pointer, so that
    // the fields after it keep their places.
    writer_.WritePointer(present, &record, alignment);
    if (!present) return;
    // The product is formed in 64 bits because the reserve takes a 32-bit size: 0x10000000 vectors
    // of 16 bytes would wrap to 0 in 32 bits.
    const uint64_t bytes = uint64_t{count} * elementSize;
    if (bytes > UINT32_MAX || !writer_.Reserve(static_cast<uint32_t>(bytes), elements, alignment)) {
      failed_ = true;
      return;
    }
    for (uint32_t i = 0; i < count; ++i) {
      // Places element i by its stride from the start of the array's record; the third Vector4f,
      // for example, starts at byte 32.
      writer_.SetCursor(i * elementSize);
      WriteElement(elements[i]);
    }
    writer_.CloseRecord();
    // Sharing comes after the array is closed, when its bytes are complete and can be compared
    // with earlier ones.
    if (share) writer_.ShareTarget(record, alignment);
  }
  void WriteElement(uint32_t value) { Word(value); }
  void WriteElement(int32_t value) { Word(value); }
  void WriteElement(float value) { Word(value); }
  void WriteElement(uint8_t value) { Byte(value); }
  void WriteElement(const Vector4f& value) {
    Word(value.x);
    Word(value.y);
    Word(value.z);
    Word(value.w);
  }

  template <class T>
  void Part(const ValueArrayPart& part, uint32_t elementSize, uint32_t alignment) {
    Word(part.count);
    Elements(part.count, part.Elements<T>(), elementSize, alignment);
  }

  // Writes the offset field into the open record, then the target as a record of its own through
  // Root. Closing the target returns to the parent, whose remaining fields are written next.
  template <class T>
  void Pointer(const T* target) {
    AlignCursor();
    BlobPointerRecord record;
    writer_.WritePointer(target != nullptr && !failed_, &record, kWordAlignment);
    if (target == nullptr || failed_) return;
    Root(*target);
    writer_.ShareTarget(record, kWordAlignment);
  }

  void Write(const AnimatedValueArray& values) {
    Part<Vector4f>(values.positions, 16, kVectorAlignment);
    Part<Vector4f>(values.rotations, 16, kVectorAlignment);
    Part<Vector4f>(values.scales, 16, kVectorAlignment);
    Part<float>(values.floats, 4, kWordAlignment);
    Part<int32_t>(values.ints, 4, kWordAlignment);
    Part<uint8_t>(values.bools, 1, kWordAlignment);
  }
  void Write(const StateMachineMemory& m) {
    Word(m.motionTrackCount);
    // The fades are left unshared so that each machine's record keeps its own array next to it.
    Elements(m.motionTrackCount, m.motionTrackFades.Get<float>(), 4, kWordAlignment, false);
    Word(m.currentState);
    Word(m.nextState);
    Word(m.previousState);
    Word(m.activeTransition);
    Word(m.activeTransitionSource);
    Word(m.pathFlags);
    Word(m.currentTime);
    Word(m.nextTime);
    Word(m.currentDuration);
    Word(m.nextDuration);
    Word(m.previousDuration);
    Word(m.currentSpeed);
    Word(m.nextSpeed);
    Word(m.unused60);
    Word(m.transitionStartTime);
    Word(m.transitionProgress);
    Word(m.transitionDuration);
    Word(m.transitionOffset);
    Byte(m.sourceFrozen);
    Byte(m.inTransition);
    Byte(m.requested);
    Byte(m.destinationTimePending);
    Byte(m.fixedDuration);
    Byte(m.completionPending);
    Byte(m.rebindClips);
  }
  // The field order has to match ControllerMemory exactly, since FlattenControllerMemory casts the
  // finished bytes straight to that struct.
  void Write(const ControllerMemory& memory) {
    Word(memory.stateMachineCount);
    MachineArray(memory);
    Word(memory.layerCount);
    Elements(memory.layerCount, memory.layerWeights.Get<float>(), 4, kWordAlignment);
    Pointer(memory.parameterValues.Get<AnimatedValueArray>());
    Word(memory.componentWord);
    Byte(memory.componentByte);
  }
  // The offset field of the machine array, then one record of offset fields, each to a machine.
  void MachineArray(const ControllerMemory& memory) {
    AlignCursor();
    const uint32_t count = memory.stateMachineCount;
    const bool present = count != 0 && !failed_;
    BlobPointerRecord record;
    writer_.WritePointer(present, &record, kWordAlignment);
    if (!present) return;
    // Room for the offset fields alone: three machines take 12 bytes with 4-byte offsets and 24
    // with 8-byte ones. The machines themselves are reserved one by one in Root.
    if (!writer_.Reserve(count * OffsetSize(), &memory, kWordAlignment)) {
      failed_ = true;
      return;
    }
    for (uint32_t i = 0; i < count; ++i) {
      Pointer(RecordArrayElement<StateMachineMemory>(memory.stateMachines, i));
    }
    writer_.CloseRecord();
    writer_.ShareTarget(record, kWordAlignment);
  }

  RelocatableBlobWriter& writer_;
  bool failed_ = false;
};

}  // namespace

uint32_t FlattenedSize(const ControllerMemory& record, bool wideOffsets) { return SizeOfRecord(record, wideOffsets); }
uint32_t FlattenedSize(const StateMachineMemory& record, bool wideOffsets) {
  return SizeOfRecord(record, wideOffsets);
}
uint32_t FlattenedSize(const AnimatedValueArray& record, bool wideOffsets) {
  return SizeOfRecord(record, wideOffsets);
}

bool WriteFlattenedControllerMemory(RelocatableBlobWriter& writer, const ControllerMemory& memory) {
  MemoryFlattener flattener(writer);
  flattener.Root(memory);
  return !flattener.Failed();
}

// The buffer gets its tag before the null check, so the caller can free it the same way on either
// result.
bool FlattenControllerMemoryBytes(const ControllerMemory* memory, DynamicArray<uint8_t>* bytes, bool share) {
  bytes->tag = kBuilderBufferLabel;
  if (memory == nullptr) return false;
  RelocatableBlobWriter writer;
  writer.Init(bytes, 0, kRunningPlatform);
  writer.deduplicate = share ? 1 : 0;
  return WriteFlattenedControllerMemory(writer, *memory);
}

ControllerMemory* FlattenControllerMemory(const ControllerMemory* memory, BlobAllocator& allocator,
                                          uint32_t* byteCount, bool share) {
  *byteCount = 0;
  if (memory == nullptr) return nullptr;
  DynamicArray<uint8_t> bytes;
  const bool written = FlattenControllerMemoryBytes(memory, &bytes, share);
  *byteCount = static_cast<uint32_t>(bytes.size);
  void* copy = written ? CopyFlattenedBytes(bytes, allocator, "controller memory") : nullptr;
  // The copy lives in the caller's allocator, so the temporary buffer is released whether or not
  // the write and the copy succeeded.
  bytes.FreeStorage();
  return static_cast<ControllerMemory*>(copy);
}
