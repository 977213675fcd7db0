// The GI output textures by kind, and the engine system's hand-over of new output to its set.
#include <gtest/gtest.h>

#include <algorithm>

#include "gi/integration/gi_engine_context.h"
#include "gi/integration/gi_output_texture.h"
#include "gi/tests/runtime/gi_test_support.h"
#include "objects/core/object_table.h"
#include "render/textures/tests/texture_test_support.h"
#include "render/textures/texture_image_data.h"

namespace {

// Checks how a GI output texture is set up for each kind, and how an engine system reports new
// output. Creation turns the kind into usage, colour space and filter, and gives a zeroed,
// registered texture without mipmaps, or null with an error for a refused size. CollectOutput asks
// the system whether it has new output, and only then updates it and marks the texture set it was
// assigned.
class GiOutputTextureTest : public TextureTest {};

TEST_F(GiOutputTextureTest, SettingsFollowTheKind) {
  Texture2D* plain = NewTexture2D();
  plain->ResetToDefaults();
  const int32_t defaultFilter = plain->settings.filterMode;
  ASSERT_NE(defaultFilter, 0) << "the default must differ from point filtering for the table to show anything";
  struct Case {
    int32_t kind;
    int32_t usage;
    int32_t colorSpace;
    bool point;
  };
  // Kinds 0, 1, 2 and 7 use point filtering, the others the default; only 2 and 3 have usage 2 and
  // colour space 0. The last two rows, 8 and -1, get the same settings as 4 to 6.
  const Case cases[] = {{0, 0, 1, true},   {1, 0, 1, true},   {2, 2, 0, true},   {3, 2, 0, false},
                        {4, 0, 1, false},  {5, 0, 1, false},  {6, 0, 1, false},  {7, 0, 1, true},
                        {8, 0, 1, false},  {-1, 0, 1, false}};
  for (const Case& c : cases) {
    Texture2D* texture = CreateGiOutputTexture(6, 3, c.kind, "GI output");
    ASSERT_NE(texture, nullptr) << c.kind;
    EXPECT_EQ(texture->usageMode, c.usage) << c.kind;
    EXPECT_EQ(texture->colorSpace, c.colorSpace) << c.kind;
    EXPECT_EQ(texture->settings.filterMode, c.point ? 0 : defaultFilter) << c.kind;
    EXPECT_EQ(texture->GetFormat(), 4) << c.kind;
    EXPECT_FALSE(texture->HasMipMap()) << c.kind;
    EXPECT_EQ(texture->GetDataWidth(), 6);
    EXPECT_EQ(texture->GetDataHeight(), 3);
    EXPECT_STREQ(texture->GetName(), "GI output");
    EXPECT_EQ(texture->GetPerObjectBits(), kPerObjectBitsEngineOwned);
    EXPECT_EQ(FindRegisteredObjectById(texture->GetObjectId()), texture) << c.kind;
    ASSERT_NE(texture->imageData, nullptr);
    const size_t bytes = texture->imageData->GetPixelByteCount();
    // At least 72 bytes for 6 by 3 texels of 4 bytes; the zero check below then covers the whole
    // buffer, whatever its size.
    ASSERT_GE(bytes, 6u * 3u * 4u);
    const uint8_t* pixels = texture->imageData->GetImagePixels(0);
    EXPECT_TRUE(std::all_of(pixels, pixels + bytes, [](uint8_t b) { return b == 0; })) << c.kind;
  }
  EXPECT_EQ(ErrorCount(), 0u);
}

TEST_F(GiOutputTextureTest, RefusedSizeIsReported) {
  EXPECT_EQ(CreateGiOutputTexture(-1, 4, 0, "bad"), nullptr);
  EXPECT_GE(ErrorCount(), 1u);
}

// A system whose output query and update a test controls and counts.
class CountingSystem : public GiEngineSystem {
 public:
  bool HasNewOutput() const override { return hasOutput; }
  void UpdateOutput() override { ++updates; }
  bool hasOutput = false;
  int updates = 0;
};

TEST(GiEngineSystemTest, CollectOutputMarksTheFirstTwoTexturesOnce) {
  ScopedCountingAllocator counting;
  GiOutputTextureSet set;
  // Built in memory from GiAllocate so that Release can give it back there, which the live count
  // at the end confirms.
  CountingSystem* system = new (GiAllocate(sizeof(CountingSystem), 16, __FILE__, __LINE__, "test")) CountingSystem;
  system->AssignOutputSet(&set);
  EXPECT_EQ(set.referenceCount.load(), 1);

  // Without new output nothing may happen: no update, and no texture marked as changed.
  EXPECT_FALSE(system->CollectOutput());
  EXPECT_EQ(system->updates, 0);
  for (const auto& changed : set.changed) EXPECT_EQ(changed.load(), 0);

  system->hasOutput = true;
  EXPECT_TRUE(system->CollectOutput());
  EXPECT_EQ(system->updates, 1);
  EXPECT_EQ(set.changed[0].load(), 1);
  EXPECT_EQ(set.changed[1].load(), 1);
  EXPECT_EQ(set.changed[2].load(), 0);

  // The runtime's own flag: the update takes it, so a second collection finds nothing.
  GiEngineSystem* plain = NewGiEngineSystem();
  plain->changeFlags = kGiSystemUpdated;
  EXPECT_TRUE(plain->CollectOutput());
  EXPECT_FALSE(plain->CollectOutput());
  plain->Release();
  // Destruction drops exactly the system's one reference.
  system->Release();
  EXPECT_EQ(set.referenceCount.load(), 0);
  EXPECT_EQ(counting.allocator.Live(), 0u);
}

}  // namespace
