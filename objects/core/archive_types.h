// The archive kinds that objects transfer their state through. They are defined by the serialisation
// layer above the object model; the object model only needs their names so that the six transfer
// operations of Object keep their place among its virtual operations.
#pragma once

class NamedFieldReader;
class SwappedBinaryReader;
class LayoutTreeBuilder;
class ReferenceRemapper;
class BinaryReader;
class BinaryWriter;

// Declares a class's six transfer operations and the one Transfer template they expand; the bodies
// live beside the archives (ENGINE_DEFINE_TRANSFER_OPERATIONS).
#define ENGINE_DECLARE_TRANSFER_OPERATIONS                        \
  void ReadNamed(NamedFieldReader& archive) override;             \
  void ReadSwapped(SwappedBinaryReader& archive) override;        \
  void DescribeLayout(LayoutTreeBuilder& archive) override;       \
  void RemapReferences(ReferenceRemapper& archive) override;      \
  void ReadBinary(BinaryReader& archive) override;                \
  void WriteBinary(BinaryWriter& archive) override;               \
  template <class Archive>                                        \
  void Transfer(Archive& archive)
