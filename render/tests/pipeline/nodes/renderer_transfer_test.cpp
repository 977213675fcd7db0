// The renderer's stored form: the binary bytes against a hand-built buffer, the byte-swapped reader,
// the named form read back, reference remapping order and a damaged material count.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "render/tests/pipeline/nodes/renderer_test_support.h"
#include "serialization/tests/stored_object.h"
#include "serialization/tests/stored_words.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {

constexpr GlobalObjectId kMaterials[3] = {11, 0, 13};
constexpr GlobalObjectId kRoot = 21;
constexpr GlobalObjectId kAnchor = 22;
constexpr GlobalObjectId kOverride = 23;

// The stored renderer, with the offsets of its 16-bit values (the rest of the multi-byte values are
// 4-byte words from offset 0 up, except the single bytes at 12..17).
struct HandBuilt {
  std::vector<uint8_t> bytes;
  std::vector<size_t> shorts;
};
HandBuilt BuildStream(uint32_t materialCount = 3) {
  HandBuilt built;
  std::vector<uint8_t>& bytes = built.bytes;
  PutReference(bytes, 0);  // owner
  for (uint8_t value : {1, 2, 1, 2, 1, 1}) bytes.push_back(value);  // enabled, shadows .. reflection
  PutPadding(bytes);  // after field 7
  built.shorts.push_back(bytes.size());
  PutShort(bytes, 7);
  built.shorts.push_back(bytes.size());
  PutShort(bytes, 0xFFFF);
  for (float v : {0.5f, 0.25f, 0.125f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) PutFloat(bytes, v);
  PutWord(bytes, materialCount);
  for (GlobalObjectId id : kMaterials) PutReference(bytes, static_cast<uint32_t>(id));
  built.shorts.push_back(bytes.size());
  PutShort(bytes, 2);
  built.shorts.push_back(bytes.size());
  PutShort(bytes, 3);
  PutReference(bytes, kRoot);
  PutReference(bytes, kAnchor);
  PutReference(bytes, kOverride);
  PutPadding(bytes);  // after field 18 (already aligned)
  PutWord(bytes, 5);
  built.shorts.push_back(bytes.size());
  PutShort(bytes, static_cast<uint16_t>(-4));
  PutPadding(bytes);  // at the end
  return built;
}

std::vector<uint8_t> Swapped(const HandBuilt& built) {
  std::vector<uint8_t> bytes = built.bytes;
  auto isShort = [&](size_t at) {
    for (size_t s : built.shorts) {
      if (at == s) return true;
    }
    return false;
  };
  for (size_t at = 0; at + 4 <= bytes.size();) {
    if (at == 12) {  // the six single bytes and their padding
      at += 8;
      continue;
    }
    if (isShort(at)) {
      std::swap(bytes[at], bytes[at + 1]);
      at += 2;
      if (at == bytes.size() - 2) break;  // the padding at the end
      continue;
    }
    std::reverse(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4);
    at += 4;
    // The 8-byte object index of a reference is one value: its two zero words reverse as one.
  }
  return bytes;
}

void ExpectStoredFields(TestRenderer& renderer) {
  EXPECT_TRUE(renderer.GetEnabled());
  EXPECT_EQ(renderer.GetShadowCastingMode(), 2u);
  EXPECT_TRUE(renderer.GetReceivesShadows());
  EXPECT_EQ(renderer.GetMotionVectorMode(), 2u);
  EXPECT_EQ(renderer.GetLightProbeMode(), 1u);
  EXPECT_EQ(renderer.GetReflectionProbeMode(), 1u);
  EXPECT_EQ(renderer.GetLightmapIndexValue(0), 7);
  EXPECT_EQ(renderer.GetLightmapIndexValue(1), -1);
  EXPECT_EQ(renderer.GetLightmapScaleOffset(0).w, 2.0f);
  EXPECT_EQ(renderer.GetLightmapScaleOffset(1).x, 3.0f);
  ASSERT_EQ(renderer.GetMaterialCount(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(renderer.GetMaterialReference(i), kMaterials[i]);
  EXPECT_EQ(renderer.block.staticBatch.firstSubmesh, 2);
  EXPECT_EQ(renderer.block.staticBatch.submeshCount, 3);
  EXPECT_EQ(renderer.staticBatchRoot, kRoot);
  EXPECT_EQ(renderer.probeAnchor, kAnchor);
  EXPECT_EQ(renderer.proxyVolumeOverride, kOverride);
  EXPECT_EQ(renderer.GetSortingLayerId(), 5);
  EXPECT_EQ(renderer.GetSortingOrder(), -4);
}

TEST_F(RendererTest, BinaryFormMatchesTheHandBuiltBytesInEveryReader) {
  const HandBuilt built = BuildStream();
  TestRenderer* source = NewRenderer(false);
  StoredObject stored;
  stored.SetBytes(built.bytes);
  stored.ReadBinary<BinaryReader>(*source);
  ASSERT_FALSE(stored.failed);
  ExpectStoredFields(*source);

  // Written again: the same bytes, padding included.
  StoredObject written;
  written.Store(*source, "Renderer");
  EXPECT_EQ(written.Bytes(), built.bytes);

  // The other byte order gives the same object.
  TestRenderer* swapped = NewRenderer(false);
  stored.SetBytes(Swapped(built));
  stored.ReadBinary<SwappedBinaryReader>(*swapped, kArchiveSwapBytes);
  ASSERT_FALSE(stored.failed);
  ExpectStoredFields(*swapped);

  // The named form of what was written reads back the same fields.
  TestRenderer* named = NewRenderer(false);
  written.ReadNamed(*named, "Renderer");
  EXPECT_FALSE(written.failed);
  ExpectStoredFields(*named);
}

TEST_F(RendererTest, NamedFormCarriesTheFieldsMetaFlagsAndAlignmentMarks) {
  TestRenderer* renderer = NewRenderer(false);
  StoredObject stored;
  stored.Store(*renderer, "Renderer");
  std::map<std::string, uint32_t> flags;
  for (LayoutTreeIterator field = stored.tree.Root().FirstChild(); !field.IsNull(); field = field.NextSibling()) {
    flags[field.FieldName()] = field.Node().metaFlags;
  }
  struct Case {
    const char* field;
    uint32_t mask, value;
  } cases[] = {{"enabled", 0x1, 0x1},
               {"castShadows", 0x800101, 0},
               {"receiveShadows", 0x100, 0x100},
               {"reflectionProbeUsage", kFieldAlignedAfter, kFieldAlignedAfter},
               {"lightmapIndex", 0x800001, 0x800001},
               {"secondLightmapScaleOffset", 0x800001, 0x800001},
               {"materials", 0x800001, 0},
               {"staticBatchInfo", 0x1, 0x1},
               {"staticBatchRoot", 0x1, 0x1},
               {"probeAnchor", 0x1, 0},
               {"lightProbeVolumeOverride", kFieldAlignedAfter | 0x1, kFieldAlignedAfter},
               {"sortingLayerID", 0x1, 0x1},
               {"sortingOrder", kFieldAlignedAfter | 0x1, kFieldAlignedAfter | 0x1}};
  for (const Case& c : cases) {
    ASSERT_EQ(flags.count(c.field), 1u) << c.field;
    EXPECT_EQ(flags[c.field] & c.mask, c.value) << c.field;
  }
}

TEST_F(RendererTest, ReadingKeepsOnlyTheLowBitsOfTheSwitchBytes) {
  HandBuilt built = BuildStream();
  built.bytes[13] = 0xFE;  // shadow mode: low 2 bits 2
  built.bytes[14] = 0x02;  // receives: bit 0 clear
  TestRenderer* renderer = NewRenderer(false);
  StoredObject stored;
  stored.SetBytes(built.bytes);
  stored.ReadBinary<BinaryReader>(*renderer);
  EXPECT_EQ(renderer->GetShadowCastingMode(), 2u);
  EXPECT_FALSE(renderer->GetReceivesShadows());
  EXPECT_EQ(renderer->GetKind(), 1u);  // the bits outside the fields stay
}

TEST_F(RendererTest, AMaterialCountTheDataCannotHoldIsReportedOnceAndLeavesTheArray) {
  TestRenderer* renderer = NewRenderer(false);
  renderer->SetMaterialCount(2);
  renderer->SetMaterialAt(99, 1);
  StoredObject stored;
  stored.SetBytes(BuildStream(0x7FFFFFFF).bytes);
  ReportCapture reports;
  stored.ReadBinary<BinaryReader>(*renderer);
  EXPECT_TRUE(stored.failed);
  EXPECT_EQ(reports.Count(), 1u);
  ASSERT_EQ(renderer->GetMaterialCount(), 2);
  EXPECT_EQ(renderer->GetMaterialReference(1), 99);
  EXPECT_EQ(renderer->block.staticBatch.submeshCount, 0);  // the read stopped before the rest
}

TEST_F(RendererTest, EveryTruncationOfTheStoredFormFailsWithoutGoingPastTheData) {
  const std::vector<uint8_t> bytes = BuildStream().bytes;
  // The padding at the end is not read: the cuts that matter stop before the sorting order ends.
  for (size_t length = 0; length < bytes.size() - 2; ++length) {
    TestRenderer* renderer = NewRenderer(false);
    StoredObject stored;
    stored.SetBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(length)));
    ReportCapture reports;
    stored.ReadBinary<BinaryReader>(*renderer);
    EXPECT_TRUE(stored.failed) << length;
    EXPECT_LE(renderer->GetMaterialCount(), 3) << length;
  }
}

TEST_F(RendererTest, RemappingVisitsOwnerMaterialsRootAnchorAndOverrideInOrder) {
  TestRenderer* renderer = NewRenderer();
  StoredObject stored;
  stored.SetBytes(BuildStream().bytes);
  stored.ReadBinary<BinaryReader>(*renderer);
  renderer->SetOwner(owner);
  struct Visitor : RemapperFunctor {
    GlobalObjectId Remap(GlobalObjectId reference, uint32_t) override {
      seen.push_back(reference);
      return reference + 1000;
    }
    std::vector<GlobalObjectId> seen;
  } visitor;
  ReferenceRemapper remapper;
  remapper.Init(0, true);
  remapper.functor = &visitor;
  renderer->RemapReferences(remapper);
  const std::vector<GlobalObjectId> expected = {owner->GetObjectId(), 11, 0, 13, kRoot, kAnchor, kOverride};
  EXPECT_EQ(visitor.seen, expected);
  EXPECT_EQ(renderer->GetMaterialReference(0), 1011);
  EXPECT_EQ(renderer->probeAnchor, kAnchor + 1000);
}

}  // namespace
