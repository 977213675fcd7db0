// The stored form of the rig description for every archive kind. Binary streams hold each record's
// fields in offset order with nested records in place of their offsets (always present: a missing
// record is written, and read, as a default one); the named form has a node per record and field,
// pointer fields as a pointer node around the target, and version 3 on the root, with the upgrades of
// versions 1 and 2 made after all fields are read. Readers bound every stored count by the bytes
// left before they allocate, keep at most the capacity of fixed tables, and end with the validator:
// a description that fails it is not to be bound.
#pragma once

#include <cstdint>

#include "animation/rig/rig_description.h"

class BinaryReader;
class SwappedBinaryReader;
class BinaryWriter;
class NamedFieldReader;
class LayoutTreeBuilder;
class ReferenceRemapper;

// The root record of the transfer: the description (allocated by the owner before a read) and the
// allocator its records are read into. After a read, valid says whether the description may be used.
struct RigDescriptionTransfer {
  static const char* const kTransferTypeName;
  static constexpr int16_t kTransferVersion = 3;

  RigDescription* description = nullptr;
  BlobAllocator* allocator = nullptr;
  bool valid = true;

  template <class Archive>
  void Transfer(Archive& archive);
};

// The stored names of the rig description's fields, and the older names of two of them.
extern const char* const kRigSkeletonFieldName;
extern const char* const kRigReferencePoseFieldName;
extern const char* const kRigSkeletonOldFieldName;
extern const char* const kRigReferencePoseOldFieldName;
// Registers the two older field names for named reading; at module start-up.
void RegisterRigDescriptionRenames();

// A new description with the defaults of a fresh record (root node -1, identity root transform), for
// an owner that reads one; null (reported) when memory runs out.
RigDescription* NewRigDescription(BlobAllocator& allocator);
