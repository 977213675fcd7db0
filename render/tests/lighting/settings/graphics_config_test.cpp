// The graphics configuration: its stored form (the slots in their fixed kind order, the lists, the
// default material, the tiers) read back by every reader kind, cut short, and remapped; the slot
// getter's fallback; what reset keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/tests/loose_objects.h"
#include "render/tests/named_read_back.h"
#include "render/tests/remapped_references.h"
#include "serialization/tests/stored_object.h"

namespace {

class GraphicsConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DefineGraphicsConfigClass();
    ASSERT_TRUE(StartObjectSystem());
  }
  void TearDown() override {
    for (Object* object : objects) DestroyObjectNow(object);
    StopObjectSystem();
    UndefineGraphicsConfigClass();
  }
  GraphicsConfig* NewConfig() {
    return NewLooseObject<GraphicsConfig>(objects);
  }
  std::vector<Object*> objects;
};

// Every kind a shader and mode of its own, two list entries each, a material and three tiers.
void Fill(GraphicsConfig& config) {
  for (int32_t kind = 0; kind < kBuiltinShaderKindCount; ++kind) {
    config.builtinShaders[kind] = {static_cast<GlobalObjectId>(100 + kind), kind == 5 ? 0 : 10 + kind};
  }
  for (GlobalObjectId id : {201, 202}) config.shaders.PushBack(id);
  for (GlobalObjectId id : {301, 302}) config.prewarmSets.PushBack(id);
  config.defaultMaterial = 400;
  config.tiers[0] = {1, 0};
  config.tiers[1] = {2, 1};
  config.tiers[2] = {3, 1};
}

void ExpectFilled(const GraphicsConfig& config) {
  for (int32_t kind = 0; kind < kBuiltinShaderKindCount; ++kind) {
    EXPECT_EQ(config.builtinShaders[kind].shader, 100 + kind) << kind;
    EXPECT_EQ(config.builtinShaders[kind].mode, kind == 5 ? 0 : 10 + kind) << kind;
  }
  ASSERT_EQ(config.shaders.size, 2u);
  EXPECT_EQ(config.shaders[1], 202);
  ASSERT_EQ(config.prewarmSets.size, 2u);
  EXPECT_EQ(config.prewarmSets[0], 301);
  EXPECT_EQ(config.defaultMaterial, 400);
  EXPECT_EQ(config.tiers[1].renderingPath, 2);
  EXPECT_EQ(config.tiers[1].screenShadows, 1);
  EXPECT_EQ(config.tiers[2].renderingPath, 3);
  EXPECT_EQ(config.tiers[0].screenShadows, 0);
}

uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t word;
  std::memcpy(&word, bytes.data() + at, 4);
  return word;
}

}  // namespace

TEST_F(GraphicsConfigTest, StoredFormKeepsEachShaderInItsOwnKindThroughEveryReader) {
  GraphicsConfig* config = NewConfig();
  Fill(*config);
  StoredObject stored;
  stored.Store(*config, "GraphicsConfig");
  const std::vector<uint8_t> bytes = stored.Bytes();
  // Eight slots of a mode word and a 12-byte reference, stored in the kind order 0, 1, 3, 2, 4, ...
  const int32_t order[kBuiltinShaderKindCount] = {0, 1, 3, 2, 4, 5, 6, 7};
  for (int32_t i = 0; i < kBuiltinShaderKindCount; ++i) {
    const int32_t kind = order[i];
    EXPECT_EQ(WordAt(bytes, 16u * i), static_cast<uint32_t>(kind == 5 ? 0 : 10 + kind)) << i;
    EXPECT_EQ(WordAt(bytes, 16u * i + 4), static_cast<uint32_t>(100 + kind)) << i;
  }
  // Two lists of a count and two references, the material, three tiers of a word and a byte.
  EXPECT_EQ(WordAt(bytes, 128), 2u);
  EXPECT_EQ(WordAt(bytes, 132), 201u);
  EXPECT_EQ(WordAt(bytes, 156), 2u);
  EXPECT_EQ(WordAt(bytes, 184), 400u);
  ASSERT_EQ(bytes.size(), 184u + 12u + 3u * 8u);
  EXPECT_EQ(WordAt(bytes, 196 + 8), 2u);
  EXPECT_EQ(bytes[196 + 12], 1u);

  // The other byte order: every word reversed, the tier bytes and their padding kept.
  std::vector<uint8_t> swapped = bytes;
  for (size_t at = 0; at + 4 <= swapped.size(); at += 4) {
    const bool tierByte = at >= 196 && (at - 196) % 8 == 4;
    if (!tierByte) ReverseRange(swapped, at, 4);
  }
  ReadStoredByEveryReader(
      stored, "GraphicsConfig", swapped, [&] { return NewConfig(); },
      [](const GraphicsConfig& read) { ExpectFilled(read); });

  // Cut short, and with a list count the data cannot hold: a failed read, no crash.
  ReportCapture capture;
  stored.SetBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 70));
  GraphicsConfig* cut = NewConfig();
  stored.ReadBinary<BinaryReader>(*cut);
  EXPECT_TRUE(stored.failed);
  std::vector<uint8_t> oversized = bytes;
  const uint32_t huge = 0x40000000u;
  std::memcpy(oversized.data() + 128, &huge, 4);
  stored.SetBytes(oversized);
  GraphicsConfig* bad = NewConfig();
  stored.ReadBinary<BinaryReader>(*bad);
  EXPECT_TRUE(stored.failed);
  EXPECT_LE(bad->shaders.size, 16u);
}

TEST_F(GraphicsConfigTest, RemapperVisitsTheSlotsInStoredOrderThenTheListsAndTheMaterial) {
  GraphicsConfig* config = NewConfig();
  Fill(*config);
  const std::vector<GlobalObjectId> expected = {100, 101, 103, 102, 104, 105, 106, 107, 201, 202, 301, 302, 400};
  EXPECT_EQ(RemapReferencesBy(*config, 1000, true), expected);
  EXPECT_EQ(config->builtinShaders[3].shader, 1103);
  EXPECT_EQ(config->defaultMaterial, 1400);
}

TEST_F(GraphicsConfigTest, SlotGetterFallsBackToKindZeroAndResetKeepsShadersListsAndMaterial) {
  GraphicsConfig* config = NewConfig();
  for (int32_t kind : {0, 8, -1, 100}) EXPECT_EQ(config->GetBuiltinShaderSetting(kind), &config->builtinShaders[0]);
  for (int32_t kind = 1; kind < kBuiltinShaderKindCount; ++kind) {
    EXPECT_EQ(config->GetBuiltinShaderSetting(kind), &config->builtinShaders[kind]);
  }
  EXPECT_EQ(config->GetBuiltinShaderSetting(3)->mode, 1);
  Fill(*config);
  config->ResetToDefaults();
  for (int32_t kind = 0; kind < kBuiltinShaderKindCount; ++kind) {
    EXPECT_EQ(config->builtinShaders[kind].mode, 1);
    EXPECT_EQ(config->builtinShaders[kind].shader, 100 + kind);
  }
  EXPECT_EQ(config->shaders.size, 2u);
  EXPECT_EQ(config->prewarmSets.size, 2u);
  EXPECT_EQ(config->GetDefaultMaterial(false), 400);
  EXPECT_EQ(config->GetDefaultMaterial(true), 0);
  EXPECT_EQ(config->tiers[2].renderingPath, 0);
  EXPECT_EQ(config->tiers[2].screenShadows, 0);
  EXPECT_EQ(&config->GetTierRecord(7), &config->tiers[0]);
  // Prewarm sets that resolve to nothing are skipped.
  config->PrewarmShaderCollections();
}
