// Faces found for characters: a font's own file, the style words of its names, its fallback fonts,
// the system's fonts and nothing for a character no face has; metrics from the first face; the name
// list changes and the activation of a font without names.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <filesystem>

#include "ui/tests/text/text_test_support.h"
#include "ui/text/face_cache.h"
#include "ui/text/font_names.h"
#include "ui/text/system_font_registry.h"

namespace {

using FaceLookupTest = TextTest;

void SetNames(FontAsset* font, std::initializer_list<const char*> names) {
  DynamicArray<CoreString> list;
  list.tag = kMemoryTagDefault;
  for (const char* name : names) list.PushBack(CoreString(name));
  font->fontData->SetFontNames(list);
  for (CoreString& name : list) name.~CoreString();
  list.FreeStorage();
}

TEST_F(FaceLookupTest, AStyleWordInTheNameFindsTheFamilyWithThatStyle) {
  FontAsset* font = NewFont();
  font->fontData->characterMapping = kCharacterMappingDynamic;
  SetNames(font, {"DejaVu Sans Bold"});
  FT_Face face = font->fontData->FindFaceForCharacter(0, 'A');
  ASSERT_NE(face, nullptr);
  EXPECT_STREQ(face->family_name, "DejaVu Sans");
  EXPECT_NE(face->style_flags & FT_STYLE_FLAG_BOLD, 0);
  EXPECT_EQ(face->style_flags & FT_STYLE_FLAG_ITALIC, 0);
  // The system face is cached under the cut key.
  FT_Face cached = nullptr;
  EXPECT_TRUE(font->fontData->faceCache->Lookup(FontKey{"DejaVu Sans", 1}, &cached));
  EXPECT_EQ(cached, face);
}

TEST_F(FaceLookupTest, AFileWhoseOnlyFaceIsBoldServesBoldAndRegularRequests) {
  FontAsset* font = NewMemoryFont("DejaVuSans-Bold.ttf");
  ASSERT_NE(font, nullptr);
  FontData& data = *font->fontData;
  ASSERT_EQ(data.fontNames.size, 1u);
  EXPECT_STREQ(data.fontNames[0].CStr(), "DejaVu Sans");
  FT_Face bold = nullptr, regular = nullptr;
  ASSERT_TRUE(data.faceCache->Lookup(FontKey{"DejaVu Sans", 1}, &bold));
  ASSERT_TRUE(data.faceCache->Lookup(FontKey{"DejaVu Sans", 0}, &regular));
  ASSERT_TRUE(bold != nullptr && regular != nullptr);
  EXPECT_EQ(data.FindFaceForCharacter(1, 'A'), bold);
  EXPECT_EQ(data.FindFaceForCharacter(0, 'A'), regular);
  EXPECT_NE(regular->style_flags & FT_STYLE_FLAG_BOLD, 0);
  // Both read the font's own bytes.
  EXPECT_EQ(data.faceCache->Size(), 2u);
}

TEST_F(FaceLookupTest, FallbackFontsAreSearchedBeforeTheSystem) {
  FontAsset* own = NewMemoryFont("DejaVuSans-Oblique.ttf");
  ASSERT_NE(own, nullptr);
  FontAsset* font = NewFont();
  font->fontData->characterMapping = kCharacterMappingDynamic;
  SetNames(font, {"DejaVu Sans"});
  font->fontData->fallbackFonts.PushBack(own->GetObjectId());
  FT_Face expected = nullptr;
  ASSERT_TRUE(own->fontData->faceCache->Lookup(FontKey{"DejaVu Sans", 2}, &expected));
  EXPECT_EQ(font->fontData->FindFaceForCharacter(kFontStyleItalic, 'x'), expected);
}

TEST_F(FaceLookupTest, ACharacterNoFaceHasGivesNothing) {
  FontAsset* font = NewMemoryFont("DejaVuSans.ttf");
  ASSERT_NE(font, nullptr);
  RenderedGlyph glyph{-7, -7, -7, {-7, -7, -7, -7}, -7};
  EXPECT_EQ(font->fontData->FindFaceForCharacter(0, 0x4E00), nullptr);
  EXPECT_EQ(font->fontData->RenderGlyph(0x4E00, 16, 1.0f, 0, &glyph), nullptr);
  EXPECT_EQ(glyph.width, -7);
  EXPECT_EQ(glyph.height, -7);
  EXPECT_EQ(glyph.advance, -7);
  EXPECT_EQ(glyph.vertexRect.x, -7);
}

TEST_F(FaceLookupTest, MetricsComeFromTheFirstFaceAtTheFontSize) {
  FontAsset* font = NewMemoryFont("DejaVuSans.ttf", 16);
  ASSERT_NE(font, nullptr);
  EXPECT_FLOAT_EQ(font->fontData->ascent, 14.8515625f);
  EXPECT_FLOAT_EQ(font->lineSpacing, 18.625f);
  // A font of system names measures its first family found.
  FontAsset* named = NewFont(16);
  named->fontData->characterMapping = kCharacterMappingDynamic;
  SetNames(named, {"No Such Family", "DejaVu Sans Bold", "DejaVu Sans"});
  named->fontData->LoadMemoryFaces();
  EXPECT_FLOAT_EQ(named->fontData->ascent, 14.8515625f);
}

TEST_F(FaceLookupTest, NamesChangeOnlyOnDynamicFontsAndEmptyTheAtlasOnlyWhenTheyDiffer) {
  FontAsset* font = NewFont();
  SetNames(font, {"DejaVu Sans"});
  EXPECT_EQ(font->fontData->fontNames.size, 0u);
  EXPECT_EQ(reports.Count(), 1u);

  font->fontData->characterMapping = kCharacterMappingDynamic;
  SetNames(font, {"DejaVu Sans", "DejaVu Serif"});
  ASSERT_EQ(font->fontData->fontNames.size, 2u);
  EXPECT_STREQ(font->fontData->fontNames[1].CStr(), "DejaVu Serif");
  font->fontData->glyphs.PushBack(GlyphRecord());
  SetNames(font, {"DejaVu Sans", "DejaVu Serif"});
  EXPECT_EQ(font->fontData->glyphs.size, 1u);
  SetNames(font, {"DejaVu Serif"});
  EXPECT_EQ(font->fontData->glyphs.size, 0u);
  EXPECT_EQ(font->fontData->fontNames.size, 1u);
}

TEST_F(FaceLookupTest, ADynamicFontWithoutNamesSearchesTheDefaultFamily) {
  FontAsset* font = NewFont();
  font->fontData->characterMapping = kCharacterMappingDynamic;
  font->CompleteSetup(0);
  ASSERT_EQ(font->fontData->fontNames.size, 1u);
  EXPECT_STREQ(font->fontData->fontNames[0].CStr(), kDefaultFontFamily);
  EXPECT_GE(reports.Count(), 1u);
  // The global fallback names still find a face, and its metrics.
  EXPECT_NE(font->fontData->FindFaceForCharacter(0, 'A'), nullptr);
  EXPECT_GT(font->fontData->ascent, 0);
}

TEST_F(FaceLookupTest, TheFallbackNamesAreFilledOnce) {
  const DynamicArray<CoreString>* names = GetFallbackFontNames();
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(names->size, kFallbackFontNameCount);
  EXPECT_STREQ((*names)[0].CStr(), "DejaVu Sans");
  const CoreString* first = names->data;
  EXPECT_EQ(GetFallbackFontNames()->data, first);
  EXPECT_EQ(GetFallbackFontNames()->size, kFallbackFontNameCount);
}

}  // namespace

namespace {

// A system face that cannot be opened is remembered as missing and not tried again. A copy of a face
// without a standard style name, met before the installed files, stands for its (family, style);
// the copy is then damaged.
TEST_F(FaceLookupTest, ASystemFaceThatFailsToOpenIsNotTriedAgain) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("text_faces_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path copy = folder / "Light.ttf";
  std::filesystem::copy_file(FontPath("DejaVuSans-ExtraLight.ttf"), copy,
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(copy.c_str())));
  DestroySystemFontRegistry();
  const FontKey key{"DejaVu Sans", 0};
  ASSERT_EQ(std::string(LookupSystemFont(key).path.CStr()), copy.string());

  std::filesystem::resize_file(copy, 64);
  FontAsset* font = NewFont();
  DynamicArray<GlobalObjectId> none;
  none.tag = kMemoryTagDefault;
  EXPECT_EQ(font->fontData->faceCache->FindFace(key, none), nullptr);
  FT_Face remembered = reinterpret_cast<FT_Face>(1);
  EXPECT_TRUE(font->fontData->faceCache->Lookup(key, &remembered));
  EXPECT_EQ(remembered, nullptr);

  std::filesystem::copy_file(FontPath("DejaVuSans-ExtraLight.ttf"), copy,
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(font->fontData->faceCache->FindFace(key, none), nullptr);
  EXPECT_NE(NewFont()->fontData->faceCache->FindFace(key, none), nullptr);

  DestroySystemFontRegistry();
  FcConfigAppFontClear(nullptr);
  std::filesystem::remove_all(folder);
}

}  // namespace
