// Array element policies for the engine's value types (see array_transfers.h): four-float values
// (quaternions, four-float vectors, colours) stored as their named components, 4x4 matrices as their
// sixteen named elements, and 32-bit bit masks as one word under a versioned node.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/fixed_size_transfers.h"

// The element names of a stored 4x4 matrix, by row and column.
extern const char* const kMatrixElementNames[4][4];
extern const char* const kBitMaskBitsFieldName;

// Four floats in memory (Quat, Float4, a colour): 16 bytes, byte-reversed word by word when swapped.
template <class T, const char* const* kTypeName>
struct FourFloatElement {
  static_assert(sizeof(T) == 16);
  static const char* TypeName() { return *kTypeName; }
  static constexpr uint32_t kMinimumStoredSize = 16;
  static constexpr int32_t kFixedStoredSize = -1;
  static constexpr bool kBlockCopy = true;
  static constexpr bool kAcceptAnyType = true;
  template <class Archive>
  static void Binary(T& value, Archive& archive) {
    if constexpr (Archive::kKind == ArchiveKind::kBinaryWriter) {
      WriteFourWordsTo(&value, archive);
    } else if constexpr (Archive::kKind == ArchiveKind::kSwappedBinaryReader) {
      ReadFourWordsSwapped(&value, archive);
    } else {
      archive.ReadBytes(&value, 16);
    }
  }
  static void DescribeContents(T& value, LayoutTreeBuilder& builder) {
    DescribeVector4(reinterpret_cast<const float*>(&value), builder);
  }
  static void ReadNamedContents(T& value, NamedFieldReader& reader) {
    ReadNamedVector4(reinterpret_cast<float*>(&value), reader);
  }
  static void Remap(T&, ReferenceRemapper&) {}
};
using QuatArrayElement = FourFloatElement<Quat, &kTypeNameQuat>;

// Three-float vectors: 12 bytes; the native reader takes the whole array in one block read.
struct Float3ArrayElement {
  static const char* TypeName() { return kTypeNameFloat3; }
  static constexpr uint32_t kMinimumStoredSize = 12;
  static constexpr int32_t kFixedStoredSize = -1;
  static constexpr bool kBlockCopy = true;
  static constexpr bool kAcceptAnyType = true;
  template <class Archive>
  static void Binary(Float3& value, Archive& archive) {
    if constexpr (Archive::kKind == ArchiveKind::kBinaryWriter) {
      WriteThreeWords(&value, archive);
    } else if constexpr (Archive::kKind == ArchiveKind::kSwappedBinaryReader) {
      ReadThreeWordsSwapped(&value, archive);
    } else {
      archive.ReadBytes(&value, 12);
    }
  }
  static void DescribeContents(Float3& value, LayoutTreeBuilder& builder) { DescribeVector3(&value.x, builder); }
  static void ReadNamedContents(Float3& value, NamedFieldReader& reader) { ReadNamedVector3(&value.x, reader); }
  static void Remap(Float3&, ReferenceRemapper&) {}
};
using Float4ArrayElement = FourFloatElement<Float4, &kTypeNameFloat4>;

struct Matrix44Element {
  static const char* TypeName() { return kTypeNameMatrix44; }
  static constexpr uint32_t kMinimumStoredSize = 64;
  static constexpr int32_t kFixedStoredSize = -1;
  static constexpr bool kBlockCopy = false;  // one element at a time through the matrix's own transfer
  static constexpr bool kAcceptAnyType = true;
  // In the stored order, row by row, as the elements are described.
  template <class Archive>
  static void Binary(Matrix44& value, Archive& archive) {
    for (int i = 0; i < 16; ++i) {
      float& element = value.m[(i % 4) * 4 + i / 4];
      if constexpr (Archive::kKind == ArchiveKind::kBinaryWriter) {
        archive.WriteScalar(element);
      } else {
        archive.ReadScalar(element);
      }
    }
  }
  static void DescribeContents(Matrix44& value, LayoutTreeBuilder& builder);
  static void ReadNamedContents(Matrix44& value, NamedFieldReader& reader);
  static void Remap(Matrix44&, ReferenceRemapper&) {}
};

// A centre/extent box: six words in memory order (centre x, y, z, extent x, y, z); new elements start
// as the box fill before they are read.
struct AABBElement {
  static const char* TypeName() { return kTypeNameAABB; }
  static constexpr uint32_t kMinimumStoredSize = 24;
  static constexpr int32_t kFixedStoredSize = -1;
  static constexpr bool kBlockCopy = true;
  static constexpr bool kAcceptAnyType = true;
  template <class Archive>
  static void Binary(AABB& value, Archive& archive) {
    if constexpr (Archive::kKind == ArchiveKind::kBinaryWriter) {
      WriteThreeWords(&value.center, archive);
      WriteThreeWords(&value.extent, archive);
    } else if constexpr (Archive::kKind == ArchiveKind::kSwappedBinaryReader) {
      ReadThreeWordsSwapped(&value.center, archive);
      ReadThreeWordsSwapped(&value.extent, archive);
    } else {
      archive.ReadBytes(&value, 24);
    }
  }
  static void DescribeContents(AABB& value, LayoutTreeBuilder& builder);
  static void ReadNamedContents(AABB& value, NamedFieldReader& reader);
  static void Remap(AABB&, ReferenceRemapper&) {}
};
// What new bounds elements hold before they are read: an empty box at the origin.
extern const AABB kAABBFill;

struct BitMaskElement {
  static const char* TypeName() { return kTypeNameBitMask; }
  static constexpr uint32_t kMinimumStoredSize = 4;
  static constexpr int32_t kFixedStoredSize = -1;
  static constexpr bool kBlockCopy = true;
  static constexpr bool kAcceptAnyType = true;
  template <class Archive>
  static void Binary(BitMask32& value, Archive& archive) {
    if constexpr (Archive::kKind == ArchiveKind::kBinaryWriter) {
      archive.WriteScalar(value.bits);
    } else {
      archive.ReadScalar(value.bits);
    }
  }
  static void DescribeContents(BitMask32& value, LayoutTreeBuilder& builder);
  // Version 1 stored a bare 32-bit value; both read into the word.
  static void ReadNamedContents(BitMask32& value, NamedFieldReader& reader);
  static void Remap(BitMask32&, ReferenceRemapper&) {}
};
