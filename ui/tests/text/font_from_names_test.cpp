// Fonts made from system family names, as scripts make them: a dynamic font with its own atlas
// texture and material, all named after the first family, the size capped.
#include <gtest/gtest.h>

#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture2d.h"
#include "ui/tests/text/text_test_support.h"
#include "ui/text/font_asset.h"
#include "ui/text/font_names.h"

namespace {

class FontFromNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineFontMaterialClasses());
    ASSERT_TRUE(StartObjectSystem(&RegisterFontClass));
  }
  void TearDown() override {
    DestroyObjectsOfClasses({&FontAsset::typeInfo, &Material::typeInfo, &Texture::typeInfo});
    StopObjectSystem();
    UndefineFontMaterialClasses();
  }
};

TEST_F(FontFromNamesTest, AFontOfSystemNamesHasItsOwnAtlasAndMaterial) {
  DynamicArray<CoreString> names;
  names.tag = kMemoryTagDefault;
  names.PushBack(CoreString("DejaVu Serif"));
  names.PushBack(CoreString("DejaVu Sans"));
  FontAsset* font = CreateFontFromSystemFontNames(names, 900);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->GetMemoryTag(), kMemoryTagScriptFont);
  EXPECT_STREQ(font->GetName(), "DejaVu Serif");
  EXPECT_EQ(font->fontSize, kMaxFontSize);
  FontData& data = *font->fontData;
  EXPECT_EQ(data.characterMapping, kCharacterMappingDynamic);
  ASSERT_EQ(data.fontNames.size, 2u);
  EXPECT_STREQ(data.fontNames[1].CStr(), "DejaVu Sans");
  auto* texture = dynamic_cast<Texture2D*>(ResolveObjectReference(&font->texture));
  auto* material = dynamic_cast<Material*>(ResolveObjectReference(&font->material));
  ASSERT_TRUE(texture != nullptr && material != nullptr);
  EXPECT_STREQ(texture->GetName(), "DejaVu Serif");
  EXPECT_STREQ(material->GetName(), "DejaVu Serif");
  // The material's main texture needs the built-in font shader, which declares it; these tests have
  // no built-in resources, so only the font's own reference names the atlas.
  EXPECT_EQ(font->GetAtlasTexture(), texture->GetObjectId());
  // Measured with the first family at the font's size.
  EXPECT_GT(data.ascent, 0);
  EXPECT_NE(data.FindFaceForCharacter(0, 'A'), nullptr);
  for (CoreString& name : names) name.~CoreString();
  names.FreeStorage();

  // Without names the objects keep their default names.
  DynamicArray<CoreString> none;
  none.tag = kMemoryTagDefault;
  FontAsset* unnamed = CreateFontFromSystemFontNames(none, 12);
  ASSERT_NE(unnamed, nullptr);
  EXPECT_STREQ(unnamed->GetName(), "");
  EXPECT_EQ(unnamed->fontData->fontNames.size, 0u);
}

}  // namespace
