// The array element policy of a two-float vector (Float2): two 4-byte words, named as the value
// transfers describe it.
#pragma once

#include "foundation/math/small_value_types.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/fixed_size_transfers.h"
#include "serialization/transfers/value_transfers.h"


// Binary picks its branch at compile time from the archive's kind, so each instantiation carries
// just one of the three paths.
struct Float2Element {
  static const char* TypeName() { return kTypeNameFloat2; }
  static constexpr uint32_t kMinimumStoredSize = 8;
  static constexpr int32_t kFixedStoredSize = -1;
  static constexpr bool kBlockCopy = true;
  static constexpr bool kAcceptAnyType = true;
  template <class Archive>
  static void Binary(Float2& value, Archive& archive) {
    if constexpr (Archive::kKind == ArchiveKind::kBinaryWriter) {
      archive.writer.WriteInline(&value.x, 4);
      archive.writer.WriteInline(&value.y, 4);
    } else if constexpr (Archive::kKind == ArchiveKind::kSwappedBinaryReader) {
      ReadTwoWordsSwapped(&value, archive);
    } else {
      // One 8-byte read fills both members, which relies on y following x in memory without
      // padding, and matches the writer's x, y order.
      archive.ReadBytes(&value, 8);
    }
  }
  static void DescribeContents(Float2& value, LayoutTreeBuilder& builder) { WriteNamedVector2(value, builder); }
  static void ReadNamedContents(Float2& value, NamedFieldReader& reader) { ReadNamedVector2(value, reader); }
  // Two floats hold no object references, so the remapper has nothing to visit here.
  static void Remap(Float2&, ReferenceRemapper&) {}
};
