// The named forms of the two colour records, both stored under kTypeNameColor: a float colour as
// its channels r, g, b and a; a byte colour (type version 2) as one 32-bit word whose four bytes keep
// their stored order in every byte order. Their array element policies.
#pragma once

#include "foundation/math/small_value_types.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/fixed_size_transfers.h"
#include "serialization/transfers/value_array_elements.h"
#include "serialization/transfers/value_transfers.h"

// One stored word of a byte colour read by the swapping reader: its bytes in stored order.
void ReadByteColorSwapped(Rgba8Color& value, SwappedBinaryReader& archive);

struct FloatColorElement : FourFloatElement<FloatColor, &kTypeNameColor> {
  static void DescribeContents(FloatColor& value, LayoutTreeBuilder& builder) { WriteNamedColor(value, builder); }
  static void ReadNamedContents(FloatColor& value, NamedFieldReader& reader) { ReadNamedColor(value, reader); }
};

struct ByteColorElement {
  static const char* TypeName() { return kTypeNameColor; }
  static constexpr uint32_t kMinimumStoredSize = 4;
  static constexpr int32_t kFixedStoredSize = -1;
  static constexpr bool kBlockCopy = true;
  static constexpr bool kAcceptAnyType = true;
  template <class Archive>
  static void Binary(Rgba8Color& value, Archive& archive) {
    if constexpr (Archive::kKind == ArchiveKind::kBinaryWriter) {
      archive.writer.WriteInline(&value, 4);
    } else if constexpr (Archive::kKind == ArchiveKind::kSwappedBinaryReader) {
      ReadByteColorSwapped(value, archive);
    } else {
      archive.ReadBytes(&value, 4);
    }
  }
  static void DescribeContents(Rgba8Color& value, LayoutTreeBuilder& builder) { WriteNamedColor32(value, builder); }
  static void ReadNamedContents(Rgba8Color& value, NamedFieldReader& reader) { ReadNamedColor32(value, reader); }
  static void Remap(Rgba8Color&, ReferenceRemapper&) {}
};
