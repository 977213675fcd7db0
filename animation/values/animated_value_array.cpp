/*
 * Builds, frees of partial results, fills and copies the per-evaluation value records, each sized
 * from the kind counts of a binding set. The value array is a single block carved in the same
 * order its size is computed in, while masks and weights share one builder that makes a header
 * plus a storage block. Whole-record operations walk matching parts and depend on their counts
 * agreeing. The pull and push functions instead move single values between records of different
 * binding sets, following an index map and skipping pairs that do not fit.
 */
#include "animation/values/animated_value_array.h"

#include <algorithm>
#include <cstring>

#include "foundation/reporting/report.h"

namespace {

// Alignment must be a power of two, because the mask clears the low bits: 61 aligned to 4 gives
// (61 + 3) & ~3 = 64, and 64 stays 64.
size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Carves consecutive aligned pieces out of one block.
struct LinearCarver {
  uint8_t* start;
  size_t cursor;
  // Aligns the offset and not the address, so a piece is truly aligned only if the block itself
  // starts on at least that alignment. There is no bounds check: the block must have been sized
  // with the same sequence of counts and alignments.
  uint8_t* Take(size_t bytes, size_t alignment) {
    cursor = AlignUp(cursor, alignment);
    uint8_t* piece = start + cursor;
    cursor += bytes;
    return piece;
  }
};

// Points part at count elements of elementSize in the block; a part of count 0 keeps offset 0.
bool SetPart(ValueArrayPart& part, uint32_t count, LinearCarver& carver, size_t elementSize, size_t alignment) {
  part.count = count;
  part.data.Clear();
  // An empty part takes nothing, so it neither moves nor aligns the cursor.
  if (count == 0) return true;
  return part.data.Set(carver.Take(size_t{count} * elementSize, alignment));
}

// A part of a mask or weights record: always pointed at its stretch of the storage block (the next
// part's start when empty), unless there is no block.
bool SetStoragePart(ValueArrayPart& part, uint32_t count, uint8_t* storage, size_t& at, size_t elementSize) {
  part.count = count;
  part.data.Clear();
  if (storage == nullptr) return true;
  const bool set = part.data.Set(storage + at);
  // Moves on by the part's size, so the calls must follow the storage order; a count of 0 leaves
  // the next part at the same offset.
  at += size_t{count} * elementSize;
  return set;
}

template <class T>
void FillElements(T* elements, uint32_t count, const T& value) {
  for (uint32_t i = 0; i < count; ++i) elements[i] = value;
}

// The shorter part limits the copy, and destination elements beyond it keep their contents. With a
// count of 0 the offsets are never resolved, which matters because an empty part may have none.
void CopyBytes(const ValueArrayPart& source, const ValueArrayPart& destination, size_t elementSize) {
  const uint32_t count = std::min(source.count, destination.count);
  if (count != 0) std::memcpy(destination.Elements<uint8_t>(), source.Elements<uint8_t>(), count * elementSize);
}

// The loop is bounded by the destination count alone, so source and flags must each hold at least
// that many elements. Any nonzero flag counts as set; elements with flag 0 keep their value.
template <class T>
void CopyMaskedPart(const ValueArrayPart& source, const ValueArrayPart& destination, const ValueArrayPart& flags) {
  const T* from = source.Elements<T>();
  T* to = destination.Elements<T>();
  const uint8_t* flag = flags.Elements<uint8_t>();
  for (uint32_t i = 0; i < destination.count; ++i) {
    if (flag[i] != 0) to[i] = from[i];
  }
}

// Header records of masks and weights: the header, then one storage block of total elements.
template <class Header>
Header* AllocateSplitRecord(uint32_t total, size_t elementSize, size_t alignment, uint8_t** storage,
                            BlobAllocator& allocator, const char* what) {
  auto* header = static_cast<Header*>(allocator.Allocate(sizeof(Header), 4));
  if (header == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not allocate a %s", what);
    return nullptr;
  }
  // Zeroed parts mean count 0 everywhere until the caller places them.
  std::memset(static_cast<void*>(header), 0, sizeof(Header));
  *storage = nullptr;
  // With no elements there is no second allocation, and the null storage tells the caller to leave
  // the offsets cleared.
  if (total != 0) {
    *storage = static_cast<uint8_t*>(allocator.Allocate(size_t{total} * elementSize, alignment));
    if (*storage == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Could not allocate the %u entries of a %s", total, what);
      // The header is already allocated here, so it is given back before reporting failure through
      // null.
      allocator.Free(header);
      return nullptr;
    }
    std::memset(*storage, 0, size_t{total} * elementSize);
  }
  return header;
}

}  // namespace

// A null set counts as empty. Bools and triggers share one counter because they share one array,
// and kinds without storage are not counted at all.
ValueKindCounts CountValueKinds(const ValueBindingSet* bindings) {
  ValueKindCounts counts{};
  if (bindings == nullptr) return counts;
  const ValueBinding* records = bindings->Bindings();
  for (uint32_t i = 0; i < bindings->count; ++i) {
    switch (records[i].kind) {
      case kValueKindPosition: ++counts.positions; break;
      case kValueKindRotation: ++counts.rotations; break;
      case kValueKindScale: ++counts.scales; break;
      case kValueKindFloat: ++counts.floats; break;
      case kValueKindInt: ++counts.ints; break;
      case kValueKindBool:
      case kValueKindTrigger: ++counts.bools; break;
      default: break;
    }
  }
  return counts;
}

// Must mirror the carving in BuildValueArray. For 1 position, 1 float and 3 bools: the 48-byte
// header is already a multiple of 16, the position ends at 64, the float at 68 and the bools at
// 71.
size_t ValueArrayBytes(const ValueKindCounts& counts) {
  size_t bytes = sizeof(AnimatedValueArray);
  bytes = AlignUp(bytes, 16) + 16 * (size_t{counts.positions} + counts.rotations + counts.scales);
  bytes = AlignUp(bytes, 4) + 4 * (size_t{counts.floats} + counts.ints);
  return bytes + counts.bools;
}

AnimatedValueArray* BuildValueArray(const ValueBindingSet* bindings, BlobAllocator& allocator) {
  const ValueKindCounts counts = CountValueKinds(bindings);
  const size_t bytes = ValueArrayBytes(counts);
  auto* block = static_cast<uint8_t*>(allocator.Allocate(bytes, kValueArrayAlignment));
  if (block == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not allocate a value array of %zu bytes", bytes);
    return nullptr;
  }
  LinearCarver carver{block, 0};
  // The first piece starts at offset 0, so the record's address is the block's address and freeing
  // the record frees every part with it.
  auto* values = reinterpret_cast<AnimatedValueArray*>(carver.Take(sizeof(AnimatedValueArray), 4));
  std::memset(static_cast<void*>(values), 0, sizeof(AnimatedValueArray));
  // Parts go from the largest alignment to the smallest, so no padding arises between them. The
  // chain stops at the first part whose offset cannot be set.
  bool placed = SetPart(values->positions, counts.positions, carver, 16, 16) &&
                SetPart(values->rotations, counts.rotations, carver, 16, 16) &&
                SetPart(values->scales, counts.scales, carver, 16, 16) &&
                SetPart(values->floats, counts.floats, carver, 4, 4) &&
                SetPart(values->ints, counts.ints, carver, 4, 4) && SetPart(values->bools, counts.bools, carver, 1, 1);
  if (!placed) {
    allocator.Free(block);
    return nullptr;
  }
  // Unwritten values start neutral: zero positions, the identity quaternion with w = 1, and unit
  // scales. For empty parts the fill loop never runs, so their pointers are not dereferenced.
  FillElements(values->Positions(), counts.positions, Vector4f{0, 0, 0, 0});
  FillElements(values->Rotations(), counts.rotations, Vector4f{0, 0, 0, 1});
  FillElements(values->Scales(), counts.scales, Vector4f{1, 1, 1, 1});
  FillElements(values->Floats(), counts.floats, 0.0f);
  FillElements(values->Ints(), counts.ints, 0);
  FillElements(values->Bools(), counts.bools, uint8_t{0});
  return values;
}

namespace {

// Masks and weights: the header, then one storage block holding the parts in the order positions,
// rotations, scales, floats, ints (whatever the header's order), element bytes each.
template <class Header>
Header* BuildSplitRecord(const ValueBindingSet* bindings, size_t elementSize, BlobAllocator& allocator,
                         const char* what) {
  const ValueKindCounts counts = CountValueKinds(bindings);
  // Bools are counted but left out of the total, since these records have no part for them.
  const uint32_t total = counts.positions + counts.rotations + counts.scales + counts.floats + counts.ints;
  uint8_t* storage;
  auto* header = AllocateSplitRecord<Header>(total, elementSize, elementSize, &storage, allocator, what);
  if (header == nullptr) return nullptr;
  size_t at = 0;
  // With 2 positions, 1 rotation, 3 floats and 4-byte elements the parts start at bytes 0, 8, 12
  // (empty scales), 12 and 24 (empty ints).
  bool placed = SetStoragePart(header->positions, counts.positions, storage, at, elementSize) &&
                SetStoragePart(header->rotations, counts.rotations, storage, at, elementSize) &&
                SetStoragePart(header->scales, counts.scales, storage, at, elementSize) &&
                SetStoragePart(header->floats, counts.floats, storage, at, elementSize) &&
                SetStoragePart(header->ints, counts.ints, storage, at, elementSize);
  if (!placed) {
    // Header and storage are separate allocations here, so both must be released.
    BlobAllocator::FreeIfPresent(storage, allocator);
    allocator.Free(header);
    return nullptr;
  }
  return header;
}

}  // namespace

ValueMask* BuildValueMask(const ValueBindingSet* bindings, BlobAllocator& allocator) {
  ValueMask* mask = BuildSplitRecord<ValueMask>(bindings, 1, allocator, "value mask");
  if (mask != nullptr) ValueMask::Clear(mask);
  return mask;
}

// One 4-byte float per value, so a whole vector or quaternion shares a single weight. Zero bytes
// read back as 0.0f.
ValueWeights* BuildValueWeights(const ValueBindingSet* bindings, BlobAllocator& allocator) {
  ValueWeights* weights = BuildSplitRecord<ValueWeights>(bindings, 4, allocator, "value weights record");
  if (weights != nullptr) ValueWeights::Fill(weights, 0);
  return weights;
}

void ValueMask::Fill(ValueMask* mask, uint8_t value) {
  for (const ValueArrayPart* part : {&mask->positions, &mask->rotations, &mask->scales, &mask->floats, &mask->ints}) {
    if (part->count != 0) std::memset(part->Elements<uint8_t>(), value, part->count);
  }
}

// Results are normalized to 0 or 1, so flags 2 and 1 give 1. The source needs at least as many
// flags per kind as the destination.
void ValueMask::And(ValueMask* destination, const ValueMask* source) {
  const ValueArrayPart* to[] = {&destination->positions, &destination->rotations, &destination->scales,
                                &destination->floats, &destination->ints};
  const ValueArrayPart* from[] = {&source->positions, &source->rotations, &source->scales, &source->floats,
                                  &source->ints};
  // Parts are paired by position in the two lists, so both lists must keep the same order.
  for (int p = 0; p < 5; ++p) {
    uint8_t* flags = to[p]->Elements<uint8_t>();
    const uint8_t* other = from[p]->Elements<uint8_t>();
    for (uint32_t i = 0; i < to[p]->count; ++i) flags[i] = (flags[i] != 0 && other[i] != 0) ? 1 : 0;
  }
}

// Uses a comparison because a bitwise complement would turn 1 into 254, which still counts as set.
void ValueMask::Invert(ValueMask* mask) {
  for (const ValueArrayPart* part : {&mask->positions, &mask->rotations, &mask->scales, &mask->floats, &mask->ints}) {
    uint8_t* flags = part->Elements<uint8_t>();
    for (uint32_t i = 0; i < part->count; ++i) flags[i] = flags[i] == 0 ? 1 : 0;
  }
}

// CopyBytes takes the source first, the reverse of this function's parameters.
void ValueMask::Copy(ValueMask* destination, const ValueMask* source) {
  CopyBytes(source->positions, destination->positions, 1);
  CopyBytes(source->rotations, destination->rotations, 1);
  CopyBytes(source->scales, destination->scales, 1);
  CopyBytes(source->floats, destination->floats, 1);
  CopyBytes(source->ints, destination->ints, 1);
}

// The byte is repeated through each float, so 0 gives 0.0f, but 1 gives the bit pattern 0x01010101
// and not 1.0f.
void ValueWeights::Fill(ValueWeights* weights, uint8_t byte) {
  for (const ValueArrayPart* part :
       {&weights->positions, &weights->rotations, &weights->scales, &weights->ints, &weights->floats}) {
    if (part->count != 0) std::memset(part->Elements<uint8_t>(), byte, size_t{part->count} * 4);
  }
}

// The sizes passed must match the element types of the parts, as the copy is bytewise.
void CopyValues(const AnimatedValueArray* source, AnimatedValueArray* destination) {
  CopyBytes(source->positions, destination->positions, 16);
  CopyBytes(source->rotations, destination->rotations, 16);
  CopyBytes(source->scales, destination->scales, 16);
  CopyBytes(source->floats, destination->floats, 4);
  CopyBytes(source->ints, destination->ints, 4);
  CopyBytes(source->bools, destination->bools, 1);
}

void CopyValuesMasked(const AnimatedValueArray* source, AnimatedValueArray* destination, const ValueMask* mask) {
  CopyMaskedPart<Vector4f>(source->positions, destination->positions, mask->positions);
  CopyMaskedPart<Vector4f>(source->rotations, destination->rotations, mask->rotations);
  CopyMaskedPart<Vector4f>(source->scales, destination->scales, mask->scales);
  CopyMaskedPart<float>(source->floats, destination->floats, mask->floats);
  CopyMaskedPart<int32_t>(source->ints, destination->ints, mask->ints);
}

namespace {

// The kind's part of a value array and its element size; null for kinds without storage.
const ValueArrayPart* PartOfKind(const AnimatedValueArray* values, uint32_t kind, size_t* elementSize) {
  switch (kind) {
    case kValueKindPosition: *elementSize = 16; return &values->positions;
    case kValueKindRotation: *elementSize = 16; return &values->rotations;
    case kValueKindScale: *elementSize = 16; return &values->scales;
    case kValueKindFloat: *elementSize = 4; return &values->floats;
    case kValueKindInt: *elementSize = 4; return &values->ints;
    // Both kinds index into the same byte array.
    case kValueKindBool:
    case kValueKindTrigger: *elementSize = 1; return &values->bools;
    default: return nullptr;
  }
}

void CopyBoundValue(const ValueBinding& from, const AnimatedValueArray* sourceValues, const ValueBinding& to,
                    AnimatedValueArray* destinationValues) {
  // Kinds must match exactly: a bool is not copied to a trigger although both live in the same
  // array.
  if (from.kind != to.kind) return;
  size_t elementSize = 0;
  const ValueArrayPart* source = PartOfKind(sourceValues, from.kind, &elementSize);
  const ValueArrayPart* destination = PartOfKind(destinationValues, to.kind, &elementSize);
  // Kinds are equal by now, so a non-null source part implies a non-null destination part and one
  // element size serves both.
  if (source == nullptr || from.index >= source->count || to.index >= destination->count) return;
  // Offsets are in bytes: a rotation at index 2 starts at byte 2 * 16 = 32.
  std::memcpy(destination->Elements<uint8_t>() + to.index * elementSize,
              source->Elements<uint8_t>() + from.index * elementSize, elementSize);
}

}  // namespace

// The map needs one entry per destination binding. With map {1, -1}, destination 0 takes source 1
// and destination 1 keeps its value. Several destinations may read the same source.
void PullBoundValues(const ValueBindingSet* sourceBindings, const AnimatedValueArray* sourceValues,
                     const ValueBindingSet* destinationBindings, AnimatedValueArray* destinationValues,
                     const int32_t* map) {
  const ValueBinding* from = sourceBindings->Bindings();
  const ValueBinding* to = destinationBindings->Bindings();
  for (uint32_t i = 0; i < destinationBindings->count; ++i) {
    const int32_t j = map[i];
    // The sign is tested before the cast, so the unsigned comparison only sees non-negative
    // indices.
    if (j < 0 || static_cast<uint32_t>(j) >= sourceBindings->count) continue;
    CopyBoundValue(from[j], sourceValues, to[i], destinationValues);
  }
}

// Here the map needs one entry per source binding. When two sources name the same destination, the
// later one that can be copied wins, because the loop runs upwards.
void PushBoundValues(const ValueBindingSet* sourceBindings, const AnimatedValueArray* sourceValues,
                     const ValueBindingSet* destinationBindings, AnimatedValueArray* destinationValues,
                     const int32_t* map) {
  const ValueBinding* from = sourceBindings->Bindings();
  const ValueBinding* to = destinationBindings->Bindings();
  for (uint32_t i = 0; i < sourceBindings->count; ++i) {
    const int32_t j = map[i];
    if (j < 0 || static_cast<uint32_t>(j) >= destinationBindings->count) continue;
    CopyBoundValue(from[i], sourceValues, to[j], destinationValues);
  }
}
