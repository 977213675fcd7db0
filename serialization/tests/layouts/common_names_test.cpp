#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "objects/core/shared_string.h"
#include "serialization/layouts/common_names.h"

namespace {

// Stored layout trees refer to pool names by their offsets: this table is the pool as files hold
// it. Names appended to the table are appended here too; nothing listed may move or change.
struct PinnedName {
  const char* constant;
  uint32_t offset;
  const char* text;
};

TEST(CommonNamePool, BytesAndOffsetsArePinned) {
  const PinnedName pinned[] = {
      {kEmptyName, 0, ""},
      {kTypeNameBool, 1, "bool"},
      {kTypeNameInt8, 6, "int8"},
      {kTypeNameUInt8, 11, "uint8"},
      {kTypeNameInt16, 17, "int16"},
      {kTypeNameUInt16, 23, "uint16"},
      {kTypeNameInt32, 30, "int32"},
      {kTypeNameUInt32, 36, "uint32"},
      {kTypeNameInt64, 43, "int64"},
      {kTypeNameUInt64, 49, "uint64"},
      {kTypeNameFloat, 56, "float"},
      {kTypeNameDouble, 62, "double"},
      {kTypeNameChar, 69, "char"},
      {kRetiredTypeNameInt32, 74, "int"},
      {kRetiredTypeNameUInt32, 78, "unsigned int"},
      {kTypeNameString, 91, "string"},
      {kTypeNameVector, 98, "vector"},
      {kTypeNameMap, 105, "map"},
      {kTypeNameSet, 109, "set"},
      {kTypeNamePair, 113, "pair"},
      {kTypeNameByteBlock, 118, "bytes"},
      {kTypeNameObjectArray, 124, "object[]"},
      {kRootFieldName, 133, "root"},
      {kArrayFieldName, 138, "array"},
      {kArraySizeFieldName, 144, "size"},
      {kArrayElementFieldName, 149, "element"},
      {kPairFirstFieldName, 157, "first"},
      {kPairSecondFieldName, 163, "second"},
      {kTypeNameObjectReference, 170, "Ref<Object>"},
      {kTypeNameGenericReference, 182, "Ref<$Object>"},
      {kReferenceFileIndexFieldName, 195, "fileIndex"},
      {kReferenceObjectIdFieldName, 205, "objectId"},
      {kTypeNameFloat2, 214, "float2"},
      {kTypeNameFloat3, 221, "float3"},
      {kTypeNameFloat4, 228, "float4"},
      {kTypeNameRect, 235, "rect"},
      {kTypeNameQuat, 240, "quat"},
      {kTypeNameMatrix44, 245, "float4x4"},
      {kTypeNameAABB, 254, "aabb"},
      {kTypeNameColor, 259, "color"},
      {kTypeNameBitMask, 265, "mask32"},
      {kTypeNameInt4, 272, "int4"},
      {kTypeNameGradient, 277, "gradient"},
      {kTypeNameKeyframeCurve, 286, "curve"},
      {kTypeNameCurveKey, 292, "curveKey"},
      {kFieldNameX, 301, "x"},
      {kFieldNameY, 303, "y"},
      {kFieldNameZ, 305, "z"},
      {kFieldNameW, 307, "w"},
      {kFieldNameR, 309, "r"},
      {kFieldNameG, 311, "g"},
      {kFieldNameB, 313, "b"},
      {kFieldNameA, 315, "a"},
      {kFieldNameWidth, 317, "width"},
      {kFieldNameHeight, 323, "height"},
      {kTypeNameStreamedDataLocation, 330, "streamLocation"},
      {kFieldNameOffset, 345, "offset"},
      {kFieldNamePath, 352, "path"},
      {kTypeNameContentPackage, 357, "ContentPackage"},
      {kTypeNameContentEntry, 372, "ContentEntry"},
      {kPackageCompatibilityFieldName, 385, "compatibility"},
      {kPackageMainEntryFieldName, 399, "mainEntry"},
      {kPackageReferencesFieldName, 409, "references"},
      {kPackageEntriesFieldName, 420, "entries"},
      {kPackageNameFieldName, 428, "packageName"},
      {kPackageDependenciesFieldName, 440, "dependencies"},
      {kPackageNoAssetLoadingFieldName, 453, "noAssetLoading"},
      {kEntryFirstReferenceFieldName, 468, "firstReference"},
      {kEntryReferenceCountFieldName, 483, "referenceCount"},
      {kEntryAssetFieldName, 498, "asset"},
  };
  std::string expected;
  for (const PinnedName& name : pinned) {
    SCOPED_TRACE(name.text);
    EXPECT_EQ(name.constant, GetCommonNamePool() + name.offset);
    EXPECT_STREQ(name.constant, name.text);
    EXPECT_EQ(expected.size(), name.offset);
    expected.append(name.text);
    expected.push_back('\0');
  }
  ASSERT_EQ(GetCommonNamePoolSize(), expected.size());
  EXPECT_EQ(std::memcmp(GetCommonNamePool(), expected.data(), expected.size()), 0);
}

TEST(CommonNamePool, TextsFindTheirPoolCopy) {
  std::string copy = "uint16";
  EXPECT_EQ(FindCommonName(copy.c_str()), kTypeNameUInt16);
  EXPECT_EQ(FindCommonName(kTypeNameUInt16), kTypeNameUInt16);
  EXPECT_EQ(FindCommonName("not a stored name"), nullptr);
  EXPECT_EQ(FindCommonName(nullptr), nullptr);
  EXPECT_TRUE(IsCommonName(kEntryAssetFieldName));
  EXPECT_FALSE(IsCommonName(copy.c_str()));

  // The shared strings use the same pool: a common text is held in place, never copied.
  SharedString held;
  EXPECT_EQ(held.AssignText(copy.c_str(), kMemoryTagString), kTypeNameUInt16);
  EXPECT_TRUE(held.IsLiteral());
  held.Reset();
  EXPECT_EQ(held.CStr(), kEmptyName);
}

TEST(CommonNamePool, ReferencesAndTheLegacyMapping) {
  EXPECT_EQ(static_cast<uint32_t>(CommonNameReference(kTypeNameInt32)), 0x80000000u | 30u);
  EXPECT_EQ(ResolveCommonNameReference(CommonNameReference(kArrayFieldName)), kArrayFieldName);
  EXPECT_EQ(ResolveCommonNameReference(static_cast<int32_t>(0x80000000u | GetCommonNamePoolSize())), nullptr);

  EXPECT_EQ(MapLegacyTypeName(CommonNameReference(kRetiredTypeNameInt32)), CommonNameReference(kTypeNameInt32));
  EXPECT_EQ(MapLegacyTypeName(CommonNameReference(kRetiredTypeNameUInt32)), CommonNameReference(kTypeNameUInt32));
  EXPECT_EQ(MapLegacyTypeName(CommonNameReference(kTypeNameInt16)), CommonNameReference(kTypeNameInt16));
  EXPECT_EQ(MapLegacyTypeName(5), 5);  // a name of the tree's own buffer
}

}  // namespace
