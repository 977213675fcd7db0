// The stored form of a four-integer record (Int4): four 4-byte words; by name four int32 fields
// under kTypeNameInt4, each converted through the registered converters when stored otherwise.
#pragma once

#include "foundation/math/small_value_types.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/value_transfers.h"


struct Int4Element {
  static const char* TypeName() { return kTypeNameInt4; }
  static constexpr uint32_t kMinimumStoredSize = 16;
  static constexpr int32_t kFixedStoredSize = -1;
  static constexpr bool kBlockCopy = true;
  static constexpr bool kAcceptAnyType = true;
  template <class Archive>
  static void Binary(Int4& value, Archive& archive) {
    int32_t* words[4] = {&value.first, &value.second, &value.third, &value.fourth};
    for (int32_t* word : words) {
      if constexpr (Archive::kKind == ArchiveKind::kBinaryWriter) {
        archive.WriteScalar(*word);
      } else {
        archive.ReadScalar(*word);
      }
    }
  }
  static void DescribeContents(Int4& value, LayoutTreeBuilder& builder) { WriteNamedInt4(value, builder); }
  static void ReadNamedContents(Int4& value, NamedFieldReader& reader) { ReadNamedInt4(value, reader); }
  static void Remap(Int4&, ReferenceRemapper&) {}
};
