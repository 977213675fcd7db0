// Atlas and layout stores that cannot be had, on the real heaps: the operation is refused with a
// report and nothing it would have changed is changed.
#include <gtest/gtest.h>

#include <string>

#include "foundation/tests/report_capture.h"
#include "graphics/device/graphics_capabilities.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "ui/text/font_asset.h"
#include "ui/text/text_layout.h"
#include "ui/text/text_layout_result.h"
#include "ui/text/text_mesh_cache.h"

namespace {

class TextMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineMeshClass());
    ASSERT_TRUE(StartObjectSystem(&RegisterFontClass));
    font = AsFontAsset(CreateObjectOfType(&FontAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(font, nullptr);
    font->fontSize = 10;
    data = font->fontData;
    data->ascent = 8;
    data->descent = -2;
    ASSERT_TRUE(data->AddGlyphRecord({0, 0, 1, 1}, {0, 8, 5, -8}, 5, 'a', false, 0, 0, 1.0f));
  }
  void TearDown() override {
    DestroyTextMeshCache();
    DestroyObjectNow(font);
    StopObjectSystem();
    UndefineMeshClass();
  }
  FontAsset* font = nullptr;
  FontData* data = nullptr;
};

TEST_F(TextMemoryTest, AnAtlasThatCannotBeClearedKeepsItsGlyphs) {
  data->characterMapping = kCharacterMappingDynamic;
  data->atlasWidth = data->atlasHeight = 4096;
  GetGraphicsCapabilities()->maxTextureSize = 4096;
  ReportCapture reports;
  {
    FailAllocationsAbove failing(1u << 20);
    EXPECT_FALSE(data->ResetAtlas());
  }
  EXPECT_GE(reports.Count(), 1u);
  EXPECT_EQ(data->glyphs.size, 1u);
  EXPECT_TRUE(data->HasGlyph('a', 0, 0, 1.0f, nullptr));
}

TEST_F(TextMemoryTest, ScriptTextWithoutRoomForItsVerticesIsRefused) {
  TextLayoutResult result;
  CoreString big;
  big.Assign(std::string(20000, 'a').c_str());
  TextGenerationSettings generation{};
  generation.text = &big;
  generation.fontData = data;
  generation.fontSize = 10;
  generation.scaleFactor = generation.lineSpacing = 1;
  generation.extents = Float2{100, 100};
  {
    FailAllocationsAbove failing(64u << 10);
    result.Populate(generation, nullptr);
  }
  EXPECT_FALSE(result.valid);
  EXPECT_EQ(result.vertices.size, 0u);
  result.Destroy();
}

// A text whose layout cannot be had: no entry, no mesh, a report; the cache is as it was.
TEST_F(TextMemoryTest, ATextMeshThatCannotBeBuiltLeavesTheCacheAsItWas) {
  const std::u16string small = u"a";
  WideBuffer first{const_cast<char16_t*>(small.data()), 1, false, kMemoryTagDefault};
  TextMeshCacheEntry* kept = GetOrCreateTextMesh(first, data, 0, 0, 0, 4, 1, false, true, {1, 2, 3, 4}, 1, 0, 0);
  ASSERT_NE(kept, nullptr);
  // Its vertices (four of 60 bytes per character) are more than any heap keeps in reserve.
  const std::u16string big(200000, u'a');
  WideBuffer text{const_cast<char16_t*>(big.data()), static_cast<uint32_t>(big.size()), false, kMemoryTagDefault};
  ReportCapture reports;
  {
    FailAllocationsAbove failing(1u << 20);
    EXPECT_EQ(GetOrCreateTextMesh(text, data, 0, 0, 0, 4, 1, false, true, {1, 2, 3, 4}, 1, 0, 0), nullptr);
  }
  ASSERT_EQ(GetTextMeshCacheEntries().size, 1u);
  EXPECT_EQ(GetTextMeshCacheEntries()[0], kept);
  EXPECT_GE(reports.Count(), 1u);
  DynamicArray<Object*> meshes;
  meshes.tag = kMemoryTagDefault;
  CollectObjectsOfClass(&Mesh::typeInfo, meshes, 0);
  EXPECT_EQ(meshes.size, 1u);
  meshes.FreeStorage();
}

}  // namespace
