// Screen text over the layout tests' font: the pixel-correct block's corner at the rounded position
// plus the pixel offset, equal elements sharing one cached mesh, the default font standing in for a
// missing one (with the element's own material), the reports when there is none, and the stored form.
#include "ui/text/screen_text_element.h"

#include "app/modules/builtin_asset_table.h"
#include "graphics/device/view/device_view.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"
#include "render/textures/materials/material.h"
#include "serialization/tests/stored_object.h"
#include "ui/tests/text/text_mesh_cache_fixture.h"
#include "ui/text/font_names.h"

namespace {

bool Display640x480(int32_t* width, int32_t* height) {
  *width = 640;
  *height = 480;
  return true;
}

class ScreenTextTest : public TextMeshCacheTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineScreenElementClasses());
    ASSERT_TRUE(DefineMaterialClass());
    SetModuleClassRegistration(&RegisterScreenTextElementClass);
    TextMeshCacheTest::SetUp();
    SetDisplaySizeSource(&Display640x480);
  }
  void TearDown() override {
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    for (Object* object : objects) DestroyObjectNow(object);
    if (GetBuiltinAssetTable() != nullptr) DestroyBuiltinAssetTable();
    SetDisplaySizeSource(nullptr);
    TextMeshCacheTest::TearDown();
    SetModuleClassRegistration(nullptr);
    UndefineMaterialClass();
    UndefineScreenElementClasses();
  }
  ScreenTextElement* NewText(const char* value, Float3 position = {0.5f, 0.25f, 0}) {
    Entity* entity = CreateEntityWithComponents(CoreString("text"), "TransformComponent", "ScreenTextElement", nullptr);
    EXPECT_NE(entity, nullptr);
    entities.push_back(entity);
    GetTransformOfEntity(entity)->SetLocalPosition(position);
    auto* element = static_cast<ScreenTextElement*>(FindComponentOfType(entity, &ScreenTextElement::typeInfo));
    element->text = value;
    return element;
  }
  Material* NewMaterial() {
    Material* material = Material::CreateRuntime();
    objects.push_back(material);
    return material;
  }
  // The built-in asset table with the test's font as the default font.
  void InstallDefaultFont() {
    CreateBuiltinAssetTable();
    BuiltinAssetTable* table = GetBuiltinAssetTable();
    table->entries.PushBack(BuiltinAssetEntry{kBuiltinFontName, &FontAsset::typeInfo, 1, 0, font->GetObjectId(), 0});
    table->ready = true;
  }
  std::vector<Entity*> entities;
  std::vector<Object*> objects;
};

TEST_F(ScreenTextTest, APixelCorrectLowerRightAnchorPutsTheCornerAtTheRoundedPosition) {
  ScreenTextElement* element = NewText("abc");
  element->SetFont(font->GetObjectId());
  element->anchor = 8;
  element->pixelOffset = {3.2f, -2.0f};
  const FloatRect r = element->GetScreenRect({0, 0, 640, 480});
  // floor(640 x 0.5 + 3.2 + 0.5) = 323, floor(480 x 0.25 - 2 + 0.5) = 118: the block's right and
  // bottom edges (three 6-pixel glyphs, one line of ascent 8 and descent -2).
  EXPECT_FLOAT_EQ(r.x + r.width, 323.0f);
  EXPECT_FLOAT_EQ(r.width, 18.0f);
  EXPECT_FLOAT_EQ(r.y, 118.0f);
  EXPECT_FLOAT_EQ(r.height, 10.0f);
  // The hit test sees the same rectangle: the left edge in, the right edge out.
  EXPECT_TRUE(element->HitTest({305.0f, 120.0f}, {0, 0, 640, 480}));
  EXPECT_FALSE(element->HitTest({323.0f, 120.0f}, {0, 0, 640, 480}));
}

TEST_F(ScreenTextTest, TwoElementsOfEqualSettingsShareOneMesh) {
  ScreenTextElement* a = NewText("same");
  ScreenTextElement* b = NewText("same", {0.1f, 0.9f, 0});
  a->SetFont(font->GetObjectId());
  b->SetFont(font->GetObjectId());
  TextMeshCacheEntry* first = a->GetTextMesh(a->GetFont());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(b->GetTextMesh(b->GetFont()), first);
  b->colour = {1, 2, 3, 255};
  EXPECT_NE(b->GetTextMesh(b->GetFont()), first);
  EXPECT_EQ(NewText("")->GetTextMesh(font), nullptr);
}

TEST_F(ScreenTextTest, AMaterialWithoutAFontDrawsWithTheDefaultFontAndThatMaterial) {
  ScreenTextElement* element = NewText("abc");
  Material* own = NewMaterial();
  element->SetMaterial(own);
  FontAsset* usedFont = nullptr;
  Material* usedMaterial = nullptr;
  // No default font: nothing to draw with, said at log severity.
  const size_t before = reports.Count();
  EXPECT_FALSE(element->GetFontAndMaterial(&usedFont, &usedMaterial));
  EXPECT_EQ(usedFont, nullptr);
  EXPECT_EQ(reports.Count(), before + 1);
  // A default font without a material of its own does not help either.
  InstallDefaultFont();
  EXPECT_FALSE(element->GetFontAndMaterial(&usedFont, &usedMaterial));
  EXPECT_EQ(reports.Count(), before + 2);
  EXPECT_NE(reports.Last().find("no material"), std::string::npos) << reports.Last();
  Material* fontMaterial = NewMaterial();
  font->material = fontMaterial->GetObjectId();
  ASSERT_TRUE(element->GetFontAndMaterial(&usedFont, &usedMaterial));
  EXPECT_EQ(usedFont, font);
  EXPECT_EQ(usedMaterial, own);
  // Without a material of its own the font's is used.
  element->SetMaterial(nullptr);
  element->SetFont(font->GetObjectId());
  ASSERT_TRUE(element->GetFontAndMaterial(&usedFont, &usedMaterial));
  EXPECT_EQ(usedMaterial, fontMaterial);
}

TEST_F(ScreenTextTest, TheStoredFormIsVersionThreeWithTheColourBytesInStoredOrder) {
  ScreenTextElement* element = NewText("hi");
  element->colour = {1, 2, 3, 4};
  element->anchor = 7;
  element->fontSize = 32;
  element->pixelOffset = {5, 6};
  StoredObject stored;
  stored.Store(*element, "ScreenTextElement");
  EXPECT_EQ(stored.tree.Root().Node().version, kScreenTextTransferVersion);
  const std::vector<uint8_t>& bytes = stored.Bytes();
  // Owner and switch (16), the text (4 + 2, aligned to 8), anchor, alignment, offset (8), spacing,
  // tab size, font and material references (12 each), size, style, colour, two flag bytes.
  ASSERT_EQ(bytes.size(), 16u + 8u + 4u + 8u + 8u + 24u + 8u + 4u + 2u);
  const size_t colourAt = bytes.size() - 6;
  EXPECT_EQ(bytes[colourAt], 1);
  EXPECT_EQ(bytes[colourAt + 3], 4);
  ScreenTextElement* read = NewText("");
  stored.ReadBinary<BinaryReader>(*read);
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(read->colour.r, 1);
  EXPECT_EQ(read->colour.a, 4);
  ScreenTextElement* named = NewText("");
  stored.ReadNamed(*named, "ScreenTextElement");
  EXPECT_FALSE(stored.failed);
  EXPECT_STREQ(named->text.CStr(), "hi");
  EXPECT_EQ(named->anchor, 7);
  EXPECT_EQ(named->fontSize, 32);
  EXPECT_EQ(named->pixelOffset.y, 6.0f);
  EXPECT_EQ(named->colour.b, 3);
}

}  // namespace
