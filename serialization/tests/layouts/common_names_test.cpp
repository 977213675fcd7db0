/*
 * Pins the pool of common names byte by byte and checks the functions that search and address it.
 * The first test rebuilds the expected pool from a table and compares it with the real one,
 * covering addresses, texts, offsets and total size. The others go from a text to its pool copy,
 * and from a pool name to the 32-bit reference that stands for it and back. Throughout, a common
 * name is identified by its address inside the pool, so pointer equality and text equality are
 * different checks here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "objects/core/shared_string.h"
#include "serialization/layouts/common_names.h"

namespace {

// Stored layout trees refer to pool names by their offsets: this table is the pool as files hold
// it. Names appended to the table are appended here too; nothing listed may move or change.
struct PinnedName {
  // The pointer that code uses for the name. It must point into the pool itself, not at an equal
  // text elsewhere.
  const char* constant;
  // Distance in bytes from the start of the pool, and the low part of a stored reference to this
  // name.
  uint32_t offset;
  // Spelled out separately from the constant, so a changed spelling in the pool is noticed.
  const char* text;
};

TEST(CommonNamePool, BytesAndOffsetsArePinned) {
  // Rows stand in pool order, and an offset is the previous offset plus the length of the previous
  // text plus one for its NUL. The empty name takes byte 0, "bool" starts at 1, and "int8" at 1 +
  // 4 + 1 = 6. Changing the length of one text would therefore shift the names behind it and break
  // references that are already stored. The retired names "int" and "unsigned int" keep their
  // places at 74 and 78 for the same reason. A new name goes after the last row, at 2571 + 11 + 1
  // = 2583.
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
      {kTypeNameShaderReference, 504, "Ref<Shader>"},
      {kShaderNameFieldName, 516, "name"},
      {kShaderKindFieldName, 521, "kind"},
      {kShaderLodFieldName, 526, "lod"},
      {kShaderTagsFieldName, 530, "tags"},
      {kTypeNameShaderTagMap, 535, "ShaderTagMap"},
      {kTypeNameShaderStateValue, 548, "ShaderStateValue"},
      {kTypeNamePropertyNameText, 565, "PropertyNameText"},
      {kTypeNameShaderTargetState, 582, "ShaderTargetState"},
      {kTypeNameShaderStencilState, 600, "ShaderStencilState"},
      {kTypeNameShaderVectorState, 619, "ShaderVectorState"},
      {kTypeNameShaderStateBlock, 637, "ShaderStateBlock"},
      {kStateValueFieldName, 654, "value"},
      {kStatePropertyNameFieldName, 660, "propertyName"},
      {kTargetValue1FieldName, 673, "targetValue1"},
      {kTargetValue2FieldName, 686, "targetValue2"},
      {kTargetValue3FieldName, 699, "targetValue3"},
      {kTargetValue4FieldName, 712, "targetValue4"},
      {kTargetValue5FieldName, 725, "targetValue5"},
      {kTargetValue6FieldName, 738, "targetValue6"},
      {kTargetValue7FieldName, 751, "targetValue7"},
      {kStencilValue1FieldName, 764, "stencilValue1"},
      {kStencilValue2FieldName, 778, "stencilValue2"},
      {kStencilValue3FieldName, 792, "stencilValue3"},
      {kStencilValue4FieldName, 806, "stencilValue4"},
      {kTarget0FieldName, 820, "target0"},
      {kTarget1FieldName, 828, "target1"},
      {kTarget2FieldName, 836, "target2"},
      {kTarget3FieldName, 844, "target3"},
      {kTarget4FieldName, 852, "target4"},
      {kTarget5FieldName, 860, "target5"},
      {kTarget6FieldName, 868, "target6"},
      {kTarget7FieldName, 876, "target7"},
      {kSeparateTargetsFieldName, 884, "separateTargets"},
      {kStateValue1FieldName, 900, "stateValue1"},
      {kStateValue2FieldName, 912, "stateValue2"},
      {kStateValue3FieldName, 924, "stateValue3"},
      {kStateValue4FieldName, 936, "stateValue4"},
      {kStateValue5FieldName, 948, "stateValue5"},
      {kStateValue6FieldName, 960, "stateValue6"},
      {kStateValue7FieldName, 972, "stateValue7"},
      {kStateValue8FieldName, 984, "stateValue8"},
      {kStateValue9FieldName, 996, "stateValue9"},
      {kStateValue10FieldName, 1008, "stateValue10"},
      {kStateValue11FieldName, 1021, "stateValue11"},
      {kStateValue12FieldName, 1034, "stateValue12"},
      {kStencilState1FieldName, 1047, "stencilState1"},
      {kStencilState2FieldName, 1061, "stencilState2"},
      {kStencilState3FieldName, 1075, "stencilState3"},
      {kVectorStateFieldName, 1089, "vectorState"},
      {kIntValue1FieldName, 1101, "intValue1"},
      {kIntValue2FieldName, 1111, "intValue2"},
      {kBlockFlagFieldName, 1121, "blockFlag"},
      {kTypeNameShaderProgramVariant, 1131, "ShaderProgramVariant"},
      {kTypeNameShaderBytePairList, 1152, "ShaderBytePairList"},
      {kTypeNameShaderBytePair, 1171, "ShaderBytePair"},
      {kProgramIndexFieldName, 1186, "programIndex"},
      {kBytePairsFieldName, 1199, "pairs"},
      {kPairsExtraFieldName, 1205, "pairsExtra"},
      {kByteAFieldName, 1216, "byteA"},
      {kByteBFieldName, 1222, "byteB"},
      {kKeywordIndicesFieldName, 1228, "keywordIndices"},
      {kKindAFieldName, 1243, "kindA"},
      {kKindBFieldName, 1249, "kindB"},
      {kParameterListAFieldName, 1255, "parameterListA"},
      {kParameterListBFieldName, 1270, "parameterListB"},
      {kParameterListCFieldName, 1285, "parameterListC"},
      {kParameterListDFieldName, 1300, "parameterListD"},
      {kParameterBlocksFieldName, 1315, "parameterBlocks"},
      {kParameterListFFieldName, 1331, "parameterListF"},
      {kParameterListGFieldName, 1346, "parameterListG"},
      {kTypeNameShaderParameterRecordA, 1361, "ShaderParameterRecordA"},
      {kTypeNameShaderParameterRecordB, 1384, "ShaderParameterRecordB"},
      {kTypeNameShaderParameterRecordC, 1407, "ShaderParameterRecordC"},
      {kTypeNameShaderParameterRecordD, 1430, "ShaderParameterRecordD"},
      {kTypeNameShaderParameterRecordG, 1453, "ShaderParameterRecordG"},
      {kTypeNameShaderParameterBlock, 1476, "ShaderParameterBlock"},
      {kNameIndexFieldName, 1497, "nameIndex"},
      {kSlotIndexFieldName, 1507, "slotIndex"},
      {kCountAFieldName, 1517, "countA"},
      {kSubKindAFieldName, 1524, "subKindA"},
      {kSubKindBFieldName, 1533, "subKindB"},
      {kSecondIndexFieldName, 1542, "secondIndex"},
      {kThirdIndexFieldName, 1554, "thirdIndex"},
      {kByteSizeFieldName, 1565, "byteSize"},
      {kTypeNameShaderPassDescription, 1574, "ShaderPassDescription"},
      {kTypeNameShaderProgramSlot, 1596, "ShaderProgramSlot"},
      {kNameTableFieldName, 1614, "nameTable"},
      {kPassStateFieldName, 1624, "state"},
      {kProgramMaskFieldName, 1630, "programMask"},
      {kProgramSlot1FieldName, 1642, "programSlot1"},
      {kProgramSlot2FieldName, 1655, "programSlot2"},
      {kProgramSlot3FieldName, 1668, "programSlot3"},
      {kProgramSlot4FieldName, 1681, "programSlot4"},
      {kProgramSlot5FieldName, 1694, "programSlot5"},
      {kVariantsFieldName, 1707, "variants"},
      {kPassFlagFieldName, 1716, "passFlag"},
      {kUsePassNameFieldName, 1725, "usePassName"},
      {kTargetPropertyNameFieldName, 1737, "targetPropertyName"},
      {kTypeNameShaderDescription, 1756, "ShaderDescription"},
      {kTypeNameShaderPropertyList, 1774, "ShaderPropertyList"},
      {kTypeNameShaderPropertyDescription, 1793, "ShaderPropertyDescription"},
      {kTypeNameShaderTextureDefault, 1819, "ShaderTextureDefault"},
      {kTypeNameShaderDependencyName, 1840, "ShaderDependencyName"},
      {kTypeNameSubShaderDescription, 1861, "SubShaderDescription"},
      {kPropertiesFieldName, 1882, "properties"},
      {kItemsFieldName, 1893, "items"},
      {kSubShadersFieldName, 1899, "subShaders"},
      {kSecondaryNameFieldName, 1910, "secondaryName"},
      {kFallbackNameFieldName, 1924, "fallbackName"},
      {kSilentIfUnsupportedFieldName, 1937, "silentIfUnsupported"},
      {kDisplayTextFieldName, 1957, "displayText"},
      {kAttributesFieldName, 1969, "attributes"},
      {kPropertyFlagsFieldName, 1980, "flags"},
      {kDefaultValue0FieldName, 1986, "defaultValue0"},
      {kDefaultValue1FieldName, 2000, "defaultValue1"},
      {kDefaultValue2FieldName, 2014, "defaultValue2"},
      {kDefaultValue3FieldName, 2028, "defaultValue3"},
      {kTextureDefaultFieldName, 2042, "textureDefault"},
      {kTextureNameFieldName, 2057, "textureName"},
      {kDimensionFieldName, 2069, "dimension"},
      {kKeyNameFieldName, 2079, "keyName"},
      {kValueNameFieldName, 2087, "valueName"},
      {kPassesFieldName, 2097, "passes"},
      {kTypeNameShader, 2104, "Shader"},
      {kPlatformsFieldName, 2111, "platforms"},
      {kBlobOffsetsFieldName, 2121, "blobOffsets"},
      {kBlobCompressedSizesFieldName, 2133, "blobCompressedSizes"},
      {kBlobDecompressedSizesFieldName, 2153, "blobDecompressedSizes"},
      {kCompressedBlobFieldName, 2175, "compressedBlob"},
      {kKeepDependenciesFieldName, 2190, "keepDependencies"},
      {kDependencyEntriesFieldName, 2207, "dependencyEntries"},
      {kTypeNameResourceDependencyEntry, 2225, "ResourceDependencyEntry"},
      {kDependencyObjectFieldName, 2249, "object"},
      {kAssemblyNamesFieldName, 2256, "assemblyNames"},
      {kNamespaceNamesFieldName, 2270, "namespaceNames"},
      {kClassEntriesFieldName, 2285, "classEntries"},
      {kTypeNameManagedClassEntry, 2298, "ManagedClassEntry"},
      {kAssemblyIndexFieldName, 2316, "assemblyIndex"},
      {kNamespaceIndexFieldName, 2330, "namespaceIndex"},
      {kClassNameFieldName, 2345, "className"},
      {kAuxiliaryAFieldName, 2355, "auxiliaryA"},
      {kAuxiliaryBFieldName, 2366, "auxiliaryB"},
      {kAuxiliaryFlagFieldName, 2377, "auxiliaryFlag"},
      {kMethodEntriesFieldName, 2391, "methodEntries"},
      {kTypeNameManagedMethodEntry, 2405, "ManagedMethodEntry"},
      {kClassIndexFieldName, 2424, "classIndex"},
      {kMethodNameFieldName, 2435, "methodName"},
      {kAuxiliaryFieldName, 2446, "auxiliary"},
      {kBeforeListAFieldName, 2456, "beforeListA"},
      {kAfterListAFieldName, 2468, "afterListA"},
      {kBeforeListBFieldName, 2479, "beforeListB"},
      {kAfterListBFieldName, 2491, "afterListB"},
      {kBuiltinEntriesFieldName, 2502, "builtinEntries"},
      {kTypeNameBuiltinResourceEntries, 2517, "BuiltinResourceEntries"},
      {kObjectNamesFieldName, 2540, "objectNames"},
      {kForceEntryTransferFieldName, 2552, "forceEntryTransfer"},
      {kShaderDescriptionFieldName, 2571, "description"},
  };
  // Grows into the pool as the table describes it; its size is at the same time the offset the
  // next row has to have.
  std::string expected;
  for (const PinnedName& name : pinned) {
    // Adds the row's text to a failure message, since the checks in the loop look the same for the
    // whole table.
    SCOPED_TRACE(name.text);
    // Compares addresses, not characters: an equal text stored outside the pool fails here. The
    // next check compares the characters.
    EXPECT_EQ(name.constant, GetCommonNamePool() + name.offset);
    EXPECT_STREQ(name.constant, name.text);
    // Must run before the append, while the size still counts only the rows before this one. It
    // tests the table against itself, so a row that is missing, doubled or out of order shows up
    // at the first wrong offset.
    EXPECT_EQ(expected.size(), name.offset);
    expected.append(name.text);
    // The terminator belongs to the pool and counts towards the next offset. Without it "bool"
    // would end at 5 and "int8" would be expected there instead of at 6.
    expected.push_back('\0');
  }
  // Stops the test on a mismatch, because the comparison below reads expected.size() bytes from
  // the pool and would run past the end of a shorter one. It also catches a name that was added to
  // the pool but not to the table, which the loop cannot see.
  ASSERT_EQ(GetCommonNamePoolSize(), expected.size());
  // Compares raw bytes because the pool contains NULs, at which a string comparison would stop
  // after the empty first name.
  EXPECT_EQ(std::memcmp(GetCommonNamePool(), expected.data(), expected.size()), 0);
}

TEST(CommonNamePool, TextsFindTheirPoolCopy) {
  // Holds its own characters, so its address lies outside the pool although its text equals a
  // common name.
  std::string copy = "uint16";
  // The search goes by text and returns the pool's pointer, not the argument. A pointer that is
  // already in the pool, as in the next check, comes back unchanged.
  EXPECT_EQ(FindCommonName(copy.c_str()), kTypeNameUInt16);
  EXPECT_EQ(FindCommonName(kTypeNameUInt16), kTypeNameUInt16);
  // An unknown text gives null, and so does a null argument, so a caller has to test the result
  // before using it as a string.
  EXPECT_EQ(FindCommonName("not a stored name"), nullptr);
  EXPECT_EQ(FindCommonName(nullptr), nullptr);
  EXPECT_TRUE(IsCommonName(kEntryAssetFieldName));
  // IsCommonName asks where the pointer points, not what it says. The same copy that
  // FindCommonName matched above is not a common name itself; code that needs the pool pointer has
  // to use the one FindCommonName returns.
  EXPECT_FALSE(IsCommonName(copy.c_str()));

  // The shared strings use the same pool: a common text is held in place, never copied.
  SharedString held;
  // The returned pointer is the pool's own, so two strings given the same common text share one
  // address. IsLiteral then reports that the text is held in place.
  EXPECT_EQ(held.AssignText(copy.c_str(), kMemoryTagString), kTypeNameUInt16);
  EXPECT_TRUE(held.IsLiteral());
  held.Reset();
  // After a reset the string is the empty name at pool offset 0, not null, so its text can still
  // be read.
  EXPECT_EQ(held.CStr(), kEmptyName);
}

TEST(CommonNamePool, ReferencesAndTheLegacyMapping) {
  // A reference is the pool offset with the top bit set: "int32" is at 30, which gives 0x8000001E.
  // The cast is there because a reference is signed and would otherwise be negative in the
  // comparison.
  EXPECT_EQ(static_cast<uint32_t>(CommonNameReference(kTypeNameInt32)), 0x80000000u | 30u);
  // Resolving undoes this by address: "array" at 138 becomes 0x8000008A and returns as the very
  // same pointer, not just an equal text.
  EXPECT_EQ(ResolveCommonNameReference(CommonNameReference(kArrayFieldName)), kArrayFieldName);
  // The pool size is the first offset past the last byte, 2583 with the table above. It is the
  // smallest value that must be refused, so a bounds check that is off by one fails here.
  EXPECT_EQ(ResolveCommonNameReference(static_cast<int32_t>(0x80000000u | GetCommonNamePoolSize())), nullptr);

  // Works on references, not on texts: 0x8000004A for "int" turns into 0x8000001E for "int32". In
  // the next check "unsigned int" at 78 turns into "uint32" at 36 in the same way.
  EXPECT_EQ(MapLegacyTypeName(CommonNameReference(kRetiredTypeNameInt32)), CommonNameReference(kTypeNameInt32));
  EXPECT_EQ(MapLegacyTypeName(CommonNameReference(kRetiredTypeNameUInt32)), CommonNameReference(kTypeNameUInt32));
  // A name that is not retired passes through unchanged, so the mapping can be applied to a
  // current type name without harm.
  EXPECT_EQ(MapLegacyTypeName(CommonNameReference(kTypeNameInt16)), CommonNameReference(kTypeNameInt16));
  // The top bit is clear, so 5 is not a pool reference and must be left alone, even though the
  // pool has bytes at that offset too.
  EXPECT_EQ(MapLegacyTypeName(5), 5);  // a name of the tree's own buffer
}

}  // namespace
