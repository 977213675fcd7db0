// The named form of a rectangle (FloatRect, type version 2): the fields x, y, width and height
// inside the rectangle's node, and its array element policy (four 4-byte words).
#pragma once

#include "foundation/math/small_value_types.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/fixed_size_transfers.h"

constexpr int16_t kRectTypeVersion = 2;

// Called between the rectangle field's BeginField and EndField; sets the node's version.
void WriteNamedRect(const FloatRect& value, LayoutTreeBuilder& builder);
// Members absent from the stored rectangle keep their values.
void ReadNamedRect(FloatRect& value, NamedFieldReader& reader);

struct RectElement {
  static const char* TypeName() { return kTypeNameRect; }
  static constexpr uint32_t kMinimumStoredSize = 16;
  static constexpr int32_t kFixedStoredSize = -1;
  static constexpr bool kBlockCopy = true;
  static constexpr bool kAcceptAnyType = true;
  template <class Archive>
  static void Binary(FloatRect& value, Archive& archive) {
    if constexpr (Archive::kKind == ArchiveKind::kBinaryWriter) {
      WriteFourWordsTo(&value, archive);
    } else if constexpr (Archive::kKind == ArchiveKind::kSwappedBinaryReader) {
      ReadFourWordsSwapped(&value, archive);
    } else {
      archive.ReadBytes(&value, 16);
    }
  }
  static void DescribeContents(FloatRect& value, LayoutTreeBuilder& builder) { WriteNamedRect(value, builder); }
  static void ReadNamedContents(FloatRect& value, NamedFieldReader& reader) { ReadNamedRect(value, reader); }
  static void Remap(FloatRect&, ReferenceRemapper&) {}
};
