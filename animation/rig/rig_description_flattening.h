// The flattened form of a rig description (and of the controller's root state): the whole record tree laid out by the relocatable blob
// writer as one contiguous run of bytes (depth-first in field order, each record at its alignment)
// for a target platform's byte order and offset width. A size pass predicts each record's flattened
// size before it is reserved: with 4-byte offsets that is the in-memory size, with 8-byte offsets the
// records grow where their offset fields are.
#pragma once

#include <cstdint>

#include "animation/rig/rig_description.h"
#include "animation/rig/root_state_record.h"

class RelocatableBlobWriter;

// The running byte count of one record's own fields (pointed-to data is not counted).
struct BlobSizePass {
  int32_t count = 0;
  bool wideOffsets = false;

  void Word();
  void Byte();
  void Vector();  // three- and four-lane vectors alike take 16 bytes
  void Transform();
  void Offset();
  void CountAndOffset();
  void Table(int entries);  // a fixed table of words, written in place
  // The final count rounded up to the record's alignment.
  uint32_t Size(uint32_t alignment) const;
};

// Flattened sizes of the records.
uint32_t FlattenedSize(const RigDescription&, bool wideOffsets);
uint32_t FlattenedSize(const HumanoidDescription&, bool wideOffsets);
uint32_t FlattenedSize(const Skeleton&, bool wideOffsets);
uint32_t FlattenedSize(const SkeletonPose&, bool wideOffsets);
uint32_t FlattenedSize(const RootStateRecord&, bool wideOffsets);

// Appends root and everything below it to the writer's output, the root record first at its
// alignment. False when the output could not grow (reported).
bool WriteFlattenedRigDescription(RelocatableBlobWriter& writer, const RigDescription& root);
// The same for the controller's root state (a record without offsets).
// entry point for tests' checks of the root state's flattened form; nothing in game flattens one.
bool WriteFlattenedRootState(RelocatableBlobWriter& writer, const RootStateRecord& record);

// A flattened copy of root for this platform (4-byte offsets, native order) in one block of
// allocator; *size receives the blob's byte size. Null (reported) when memory runs out; the size is
// set in either case.
RigDescription* FlattenRigDescription(const RigDescription* root, BlobAllocator& allocator, uint32_t* size);
