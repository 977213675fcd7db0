/*
 * Describes boxes, 4x4 matrices and bit masks as array elements in the layout tree, and reads them
 * back by field name. Each describing method has a reading method that uses the same names, so the
 * two must change together. A box gets a nested node for each of its vectors, while matrix
 * elements and the mask word sit directly under the element.
 */
#include "serialization/transfers/value_array_elements.h"

#include "serialization/transfers/value_transfers.h"

const char* const kBitMaskBitsFieldName = "bits";
const AABB kAABBFill = {{0, 0, 0}, {0, 0, 0}};

namespace {
const char* const kBoxCenterName = "center";
const char* const kBoxExtentName = "extent";

void DescribeBoxVector(const char* name, Float3& v, LayoutTreeBuilder& builder) {
  builder.BeginField(name, kTypeNameFloat3, &v, 0);
  DescribeVector3(&v.x, builder);
  builder.EndField();
}

// An absent field returns before EndField, since there is nothing to close, and keeps the vector.
// A found field that does not match goes through its converter if there is one, and is closed
// either way.
void ReadNamedBoxVector(const char* name, Float3& v, NamedFieldReader& reader) {
  NamedFieldConverter converter = nullptr;
  int found = reader.BeginField(name, kTypeNameFloat3, &converter, true);
  if (found == kFieldAbsent) return;
  if (found > 0) {
    ReadNamedVector3(&v.x, reader);
  } else if (converter != nullptr) {
    converter(&v, reader);
  }
  reader.EndField();
}
}  // namespace

void AABBElement::DescribeContents(AABB& value, LayoutTreeBuilder& builder) {
  DescribeBoxVector(kBoxCenterName, value.center, builder);
  DescribeBoxVector(kBoxExtentName, value.extent, builder);
}

void AABBElement::ReadNamedContents(AABB& value, NamedFieldReader& reader) {
  ReadNamedBoxVector(kBoxCenterName, value.center, reader);
  ReadNamedBoxVector(kBoxExtentName, value.extent, reader);
}

namespace {
// Element (row r, column c) is stored as e<r><c>; memory is column-major.
int MemoryIndex(int stored) { return (stored % 4) * 4 + stored / 4; }
}  // namespace

void Matrix44Element::DescribeContents(Matrix44& value, LayoutTreeBuilder& builder) {
  // Position 6 is row 1, column 2, and lives in memory at 2 * 4 + 1 = 9.
  for (int i = 0; i < 16; ++i) builder.Transfer(value.m[MemoryIndex(i)], kMatrixElementNames[i / 4][i % 4]);
}

void Matrix44Element::ReadNamedContents(Matrix44& value, NamedFieldReader& reader) {
  for (int i = 0; i < 16; ++i) reader.Transfer(value.m[MemoryIndex(i)], kMatrixElementNames[i / 4][i % 4]);
}

void BitMaskElement::DescribeContents(BitMask32& value, LayoutTreeBuilder& builder) { WriteNamedBitMask(value, builder); }

void BitMaskElement::ReadNamedContents(BitMask32& value, NamedFieldReader& reader) {
  // Without this branch an old element would be searched for an inner field it does not have. Bit
  // 5 is not widened here, unlike in ReadNamedBitMaskUpgrading.
  if (reader.IsStoredVersionAtMost(1)) {
    reader.ReadFieldValue(&value.bits, 4);  // the element itself is the word
    return;
  }
  ReadNamedUInt32(&value.bits, kBitMaskBitsFieldName, 0, reader);
}
